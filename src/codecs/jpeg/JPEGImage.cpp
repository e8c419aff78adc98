// SPDX-License-Identifier: GPL-3.0-or-later
#include "codecs/jpeg/JPEGImage.h"

#include "imaging/Picture.h"

namespace lumivance {

LUMIVANCE_DEFINE_UNREADABLE_KIND(TJPEGImage, "JPEG")

void RegisterJPEGKind() {
    TPicture::RegisterFileFormat("jpeg", "Fichier image JPEG", TJPEGImage::StaticClass());
    TPicture::RegisterFileFormat("jpg", "Fichier image JPEG", TJPEGImage::StaticClass());
}

}  // namespace lumivance
