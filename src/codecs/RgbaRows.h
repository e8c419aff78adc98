// SPDX-License-Identifier: GPL-3.0-or-later
// Pictures decoded by a library into blue-green-red-alpha rows become the
// program's 24-bit bitmaps: every pixel laid over white, the surface the
// program draws pictures on, rows turned bottom-up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "imaging/Compose.h"

namespace lumivance {

class TBitmap;

// Colour value c of alpha a laid over white, rounded: the one rounding of
// every reader.
constexpr uint8_t OverWhite(int c, int a) { return ComposeOverWhite(unsigned(c), unsigned(a)); }

// Sets bitmap to width × height pf24bit from top-down BGRA rows of
// rowBytes each (8 bits a sample).
void BitmapFromBGRA(TBitmap& bitmap, const uint8_t* bgra, size_t rowBytes, int width, int height);

// The same from 16-bit BGRA samples (native byte order) holding values of
// depth bits (9 to 16), each reduced to 8 bits with rounding first.
void BitmapFromBGRA16(TBitmap& bitmap, const uint16_t* bgra, size_t rowSamples, int width, int height, int depth);

// The same from top-down red-green-blue rows of channels samples a pixel (3:
// opaque, 4: with alpha), 8 bits a sample, the layout libheif and libjxl give.
void BitmapFromRGBA(TBitmap& bitmap, const uint8_t* rgba, size_t rowBytes, int width, int height, int channels);
// And from 16-bit samples (native byte order) holding values of depth bits
// (9 to 16), each reduced to 8 bits with rounding first.
void BitmapFromRGBA16(TBitmap& bitmap, const uint16_t* rgba, size_t rowSamples, int width, int height, int channels,
                      int depth);

}  // namespace lumivance

namespace lumivance {

// Any bitmap as top-down blue-green-red rows of width × 3 bytes each, the
// layout the encoding libraries import.
std::vector<uint8_t> TopDownBGR(const TBitmap& bitmap);

}  // namespace lumivance
