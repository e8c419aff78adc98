// SPDX-License-Identifier: GPL-3.0-or-later
// Lossless geometry on bitmaps: quarter turns, mirrors, transposes, crops and
// the eight EXIF orientations. Each function leaves its source untouched and
// returns a new bitmap in the same pixel format with the same colour table,
// kept palette and transparent colour; pixels are moved, never recomputed,
// so every result is exact. Metadata is not copied: the caller decides what
// an orientation change means for it.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "imaging/Bitmap.h"

namespace lumivance {

// Where a source pixel lands. Each value names the transform that brings a
// stored picture upright, numbered as the EXIF Orientation tag numbers them.
enum class TOrientation {
    Normal = 1,
    Flop = 2,        // mirror left ↔ right
    Rotate180 = 3,
    Flip = 4,        // mirror top ↔ bottom
    Transpose = 5,   // mirror along the top-left to bottom-right diagonal
    Rotate90 = 6,    // a quarter turn clockwise
    Transverse = 7,  // mirror along the top-right to bottom-left diagonal
    Rotate270 = 8,   // three quarter turns clockwise
};

// Applies one of the eight transforms.
std::unique_ptr<TBitmap> Transformed(const TBitmap& source, TOrientation transform);

// Rotates clockwise by 0, 90, 180 or 270 degrees (negative and larger
// multiples of 90 are reduced); other angles raise EConvertError.
std::unique_ptr<TBitmap> Rotated(const TBitmap& source, int degreesClockwise);
std::unique_ptr<TBitmap> Flipped(const TBitmap& source);  // top ↔ bottom
std::unique_ptr<TBitmap> Flopped(const TBitmap& source);  // left ↔ right

// The picture as an EXIF Orientation value 1–8 says it is displayed
// (2 flop, 3 half turn, 4 flip, 5 transpose, 6 quarter turn clockwise,
// 7 transverse, 8 three quarter turns). Values outside 1–8 are treated as
// 1, as readers do for an unknown tag value: the pixels come back as stored.
std::unique_ptr<TBitmap> Oriented(const TBitmap& source, int exifOrientation);

// A crop: an explicit rectangle (WxH+X+Y) or a centred aspect ratio (W:H).
struct TCrop {
    bool aspect = false;  // true: width:height is a ratio, x and y unused
    int width = 0;
    int height = 0;
    int x = 0;
    int y = 0;
    bool operator==(const TCrop&) const = default;
};

// Reads "WxH+X+Y", "WxH" (from the top-left corner) or "W:H"; every number a
// positive decimal integer (offsets may be 0). nullopt for anything else.
std::optional<TCrop> ParseCrop(std::string_view text);

// The rectangle a crop keeps from a width × height picture: an explicit
// rectangle is clipped to the picture; a ratio gives the largest centred
// rectangle of that ratio (at least 1 × 1, the spare pixel of an odd margin
// on the right or bottom). Returns false when nothing is left.
struct TCropRect {
    int left = 0, top = 0, width = 0, height = 0;
    bool operator==(const TCropRect&) const = default;
};
bool CropRectangle(const TCrop& crop, int width, int height, TCropRect& rect);

// Cuts the rectangle CropRectangle gives. A crop wholly outside the picture
// raises EConvertError.
std::unique_ptr<TBitmap> Cropped(const TBitmap& source, const TCrop& crop);
std::unique_ptr<TBitmap> Cropped(const TBitmap& source, const TCropRect& rect);

}  // namespace lumivance
