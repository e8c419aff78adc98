// SPDX-License-Identifier: GPL-3.0-or-later
// GIF writing: still GIF89a pictures from bitmaps and animated GIFs from
// composed frames, with our own LZW encoder and colour choice
// (GifQuantize.h).
//
// Colours: a picture (or every frame of an animation) with at most `colors`
// colours is written with exactly those colours; otherwise a palette is
// chosen for it and the pixels are mapped onto it, with error diffusion
// when asked (never in flat areas). A 32-bit bitmap whose fourth bytes are
// not all 0 carries alpha: pixels under 50 % (alpha below 128) become the
// transparent index; a 32-bit bitmap whose fourth bytes are all 0 is opaque.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "codecs/Animation.h"
#include "codecs/gif/GifQuantize.h"

namespace lumivance {

class TBitmap;
class TStream;
struct TExportOptions;

inline constexpr const char* kMsgGifColorsRange = "Nombre de couleurs GIF hors limites : %s (de 2 à 256)";
inline constexpr const char* kMsgGifTooLarge = "Image trop grande pour le GIF : %s × %s pixels (65535 au plus de chaque côté)";
inline constexpr const char* kMsgGifEmpty = "Rien à écrire en GIF : l'image est vide";
inline constexpr const char* kMsgGifFrameSize = "Image %s de l'animation : %s × %s pixels au lieu de %s × %s";

struct TGifWriteOptions {
    TGifDither dither = TGifDither::FloydSteinberg;
    int colors = 256;        // 2 to 256: the most entries a colour table may have
    bool interlace = false;  // rows in the four interlaced passes
};

// Checks the options (colors 2 to 256); EInvalidGraphicOperation otherwise.
void CheckGifWriteOptions(const TGifWriteOptions& options);

// The table-based image data of indices (all below 2^minimumCodeSize): the
// minimum code size byte, the LZW codes in data sub-blocks of 255 bytes
// (the last shorter), the block terminator. minimumCodeSize is 2 to 8.
// A clear code starts the data and follows every time the table fills;
// code widths grow as a decoder's table does, up to 12 bits.
void AppendGifImageData(std::vector<uint8_t>& out, std::span<const uint8_t> indices, int minimumCodeSize);

// The smallest minimum code size (2 to 8) for a table of that many entries.
int GifCodeSizeFor(int entries);

// Rows (width bytes each) in interlaced order: every 8th from 0, every
// 8th from 4, every 4th from 2, every 2nd from 1.
std::vector<uint8_t> GifInterlaceRows(std::span<const uint8_t> pixels, int width, int height);

// One picture as a still GIF89a file: one frame of the picture's size with a
// global colour table; a graphic control extension only when a pixel is
// transparent.
std::vector<uint8_t> EncodeGIF(const TBitmap& picture, const TGifWriteOptions& options = {});

// An animation (frames of the animation's size) as an animated GIF89a file.
// Delays: milliseconds rounded to the nearest centisecond (halves up, 5 ms
// gives 1), at most 65535. Loop count: 0 forever, 1 without looping
// extension (plays once), N written as N. The first frame covers the
// screen; each later frame covers the rectangle that changed since the
// frame before (1 × 1 when none did) and is drawn over it (disposal: do not
// dispose), its unchanged pixels transparent when that makes the frame's
// data smaller. One global colour table when one table of at most `colors`
// entries holds every frame's colours, or when frames are quantised;
// local tables when each frame has few enough colours but not all together.
std::vector<uint8_t> EncodeAnimatedGIF(const TAnimation& animation, const TGifWriteOptions& options = {});

// The writer's settings among the export options (gifDither, gifColors,
// gifInterlace), and the format table's writers (GIFExport.cpp).
TGifWriteOptions GifWriteOptionsOf(const TExportOptions& options);
void WriteAnimatedGIF(const TAnimation& animation, TStream& out, const TExportOptions& options);

// A bitmap as GIF keys, top-down (the alpha rule above). Checked against
// the GIF's size limit.
std::vector<uint32_t> GifKeysOf(const TBitmap& picture);

}  // namespace lumivance
