// SPDX-License-Identifier: GPL-3.0-or-later
#include "codecs/pcx/PCXImage.h"

#include "imaging/Picture.h"

namespace lumivance {

LUMIVANCE_DEFINE_UNREADABLE_KIND(TPCXImage, "PCX")

void RegisterPCXKind() {
    TPicture::RegisterFileFormat("pcx", "PCX V3.0+ image", TPCXImage::StaticClass());
    TPicture::RegisterClipboardFormat(RegisterClipboardFormat("PCX Image"), TPCXImage::StaticClass());
}

}  // namespace lumivance
