// SPDX-License-Identifier: GPL-3.0-or-later
// The GIF rows of the format table: still pictures and animations through
// the GIF writer, with the export options' GIF settings.
#include "codecs/Export.h"
#include "codecs/gif/GifWriter.h"
#include "runtime/Stream.h"

namespace lumivance {

TGifWriteOptions GifWriteOptionsOf(const TExportOptions& options) {
    TGifWriteOptions gif;
    gif.dither = options.gifDither ? TGifDither::FloydSteinberg : TGifDither::None;
    gif.colors = options.gifColors;
    gif.interlace = options.gifInterlace;
    return gif;
}

void WriteGIF(const TBitmap& picture, TStream& out, const TExportOptions& options) {
    out.WriteBuffer(EncodeGIF(picture, GifWriteOptionsOf(options)));
}

void WriteAnimatedGIF(const TAnimation& animation, TStream& out, const TExportOptions& options) {
    out.WriteBuffer(EncodeAnimatedGIF(animation, GifWriteOptionsOf(options)));
}

}  // namespace lumivance
