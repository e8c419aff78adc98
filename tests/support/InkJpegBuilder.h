// SPDX-License-Identifier: GPL-3.0-or-later
// Four-ink JPEG files made through libjpeg: CMYK or YCCK, with or without
// the Adobe marker, from ink values given per pixel.
#pragma once

#include <cstdint>
#include <vector>

namespace lumivance::test {

struct TInkJpegRecipe {
    int width = 16;
    int height = 12;
    bool adobeMarker = true;  // without it the inks are stored plain (255 = full ink)
    bool ycck = false;        // stored as YCCK (needs the Adobe marker)
    bool progressive = false;
    int quality = 95;
};

// inks: width × height × 4 bytes (C, M, Y, K; 255 = full ink), top row first.
// With the Adobe marker the file stores them inverted, as such files do.
std::vector<uint8_t> MakeInkJpeg(const TInkJpegRecipe& recipe, const std::vector<uint8_t>& inks);

// Deterministic smooth inks with some detail, for fixtures.
std::vector<uint8_t> MakeInkPattern(int width, int height);

}  // namespace lumivance::test
