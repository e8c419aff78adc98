// SPDX-License-Identifier: GPL-3.0-or-later
#include "codecs/gif/GIFImage.h"

#include "imaging/Picture.h"

namespace lumivance {

// Enters the GIF graphic class in the picture registry, by file extension and clipboard format,
// and withdraws it.
LUMIVANCE_DEFINE_UNREADABLE_KIND(TGIFImage, "GIF")

void RegisterGIFKind() {
    TPicture::RegisterFileFormat("gif", "GIF Image", TGIFImage::StaticClass());
    // The format has no fixed number; its name yields the id at run time.
    TPicture::RegisterClipboardFormat(RegisterClipboardFormat("GIF Image"), TGIFImage::StaticClass());
}

}  // namespace lumivance

namespace lumivance {
// Needs only the class, so registration keeps no format id.
void UnregisterGIFKind() { TPicture::UnregisterGraphicClass(TGIFImage::StaticClass()); }
}  // namespace lumivance
