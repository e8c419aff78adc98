// SPDX-License-Identifier: GPL-3.0-or-later
#include "codecs/gif/GIFImage.h"
#include "codecs/multi/MultiFormat.h"
#include "imaging/Canvas.h"

namespace lumivance {

// Loads a GIF by decoding it with TGIFImage and keeping a 24-bit bitmap copy.
LUMIVANCE_DEFINE_GRAPHIC_CLASS(TGIFGraphic, TBitmap)

void TGIFGraphic::LoadFromStream(TStream& stream) {
    TGIFImage gif;
    gif.LoadFromStream(stream);
    TBitmap picture;
    // Format and size come first so Draw has pixels to fill.
    picture.SetPixelFormat(pf24bit);
    picture.SetSize(gif.Width(), gif.Height());
    picture.Canvas().Draw(0, 0, &gif);
    Assign(&picture);
}

}  // namespace lumivance
