// SPDX-License-Identifier: GPL-3.0-or-later
#include "codecs/RegisterPictureKinds.h"

#include <mutex>

#include "codecs/FormatTable.h"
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
#include "imaging/Picture.h"

namespace lumivance {

namespace {
bool registered = false;
}

void RegisterPictureKinds() {
    if (registered) return;
    registered = true;
    TIcon::SetIconFileReader(&ReadIconFile);  // the built-in .ico kind gets its reader
    RegisterJPEGKind();          // .jpg, .jpeg
    RegisterPCXKind();           // .pcx, clipboard "PCX Image"
    RegisterPNGKind();           // .png
    RegisterTargaKind();
    RegisterMultiFormatKinds();  // the further extensions, .win to .bw
    RegisterGIFKind();           // .gif last, clipboard "GIF Image"
    // Today's formats come after every extension above, so they change no
    // lookup those answer.
    RegisterWebPKind();
    RegisterAVIFKind();
    // Inputs open by their content, their extension breaking ties.
    InstallContentRecognition();
}

void UnregisterPictureKinds() {
    if (!registered) return;
    UnregisterGIFKind();
    SetContentRecogniser(nullptr);
    registered = false;
}

}  // namespace lumivance
