// SPDX-License-Identifier: GPL-3.0-or-later
// A convolution with a small square kernel of whole numbers (3 × 3 or
// 5 × 5): each colour sample becomes the kernel-weighted sum of its
// neighbourhood divided by the sum of the weights (by 1 when they sum to
// 0), rounded to the nearest level and clamped to 0–255. Past the picture's
// edges the edge pixels repeat. Integer arithmetic throughout, so a picture
// convolved whole and one convolved band by band give the same bytes.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "imaging/Bitmap.h"

namespace lumivance {

struct TKernel {
    int size = 3;             // 3 or 5
    std::vector<int> values;  // size × size weights, row by row
    bool operator==(const TKernel&) const = default;
    int Radius() const { return size / 2; }
    int Divisor() const;
};

// Reads 9 or 25 whole numbers from -1000 to 1000 separated by commas
// ("-1,-1,-1,-1,16,-1,-1,-1,-1"); nullopt otherwise.
std::optional<TKernel> ParseKernel(std::string_view text);

// One output row from the kernel's size rows around it (rows[0] is the top
// one, already clamped to the picture), channels bytes a pixel (3 or 4; a
// fourth byte is copied from the centre row).
void ConvolveRow(const uint8_t* const* rows, uint8_t* out, int width, int channels, const TKernel& kernel);

// source convolved; pf32bit stays pf32bit (alpha untouched), others give pf24bit.
std::unique_ptr<TBitmap> Convolved(const TBitmap& source, const TKernel& kernel);

// The same convolution of a picture given as rows, keeping only the rows
// the kernel spans around each band.
class TRowSource;
std::unique_ptr<TRowSource> ConvolvedRows(std::unique_ptr<TRowSource> source, const TKernel& kernel);

}  // namespace lumivance
