// SPDX-License-Identifier: GPL-3.0-or-later
#include "codecs/RegisterPictureKinds.h"

#include <mutex>

#include "codecs/avif/AVIFImage.h"
#include "codecs/gif/GIFImage.h"
#include "codecs/ico/IconReader.h"
#include "codecs/jpeg/JPEGImage.h"
#include "codecs/multi/MultiFormat.h"
#include "codecs/pcx/PCXImage.h"
#include "codecs/png/pngimage.h"
#include "codecs/tga/TargaGraphic.h"
#include "codecs/webp/WebPImage.h"
#include "imaging/Icon.h"

namespace lumivance {

namespace {
bool registered = false;
}

void RegisterPictureKinds() {
    if (registered) return;
    registered = true;
    TIcon::SetIconFileReader(&ReadIconFile);  // row 3 is built in with the picture model
    RegisterJPEGKind();        // rows 5, 6
    RegisterPCXKind();         // row 7, clipboard "PCX Image"
    RegisterPNGKind();         // row 8
    RegisterTargaKind();
    RegisterMultiFormatKinds();  // rows 9 to 36
    RegisterGIFKind();         // row 37, clipboard "GIF Image"
    // Today's formats come after every row above, so they change no lookup
    // those rows answer.
    RegisterWebPKind();
    RegisterAVIFKind();
}

void UnregisterPictureKinds() {
    if (!registered) return;
    UnregisterGIFKind();
    registered = false;
}

}  // namespace lumivance
