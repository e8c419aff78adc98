// SPDX-License-Identifier: GPL-3.0-or-later
#include "codecs/png/pngimage.h"

#include "imaging/Picture.h"

namespace lumivance {

LUMIVANCE_DEFINE_UNREADABLE_KIND(TPNGObject, "PNG")

void RegisterPNGKind() {
    TPicture::RegisterFileFormat("png", "Portable Network Graphics", TPNGObject::StaticClass());
}

}  // namespace lumivance
