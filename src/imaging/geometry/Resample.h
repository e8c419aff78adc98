// SPDX-License-Identifier: GPL-3.0-or-later
// Resizing with a separable filter: a horizontal pass then a vertical pass,
// each output sample a weighted sum of the source samples under the filter
// (widened by the reduction factor when shrinking), the weights of a window
// cut by the picture's edge renormalised to 1 so the borders keep their
// level. Work is split in bands of output rows on the row pool; each band
// keeps only the filtered source rows its window needs.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "imaging/Bitmap.h"

namespace lumivance {

enum class TResampleFilter { Lanczos3, Mitchell, Bilinear, Box, Nearest };

// "lanczos3", "mitchell", "bilinear", "box", "nearest" (nullopt otherwise).
std::optional<TResampleFilter> ParseResampleFilter(std::string_view name);
const char* ResampleFilterName(TResampleFilter filter);

struct TResampleOptions {
    TResampleFilter filter = TResampleFilter::Lanczos3;
    // Filters the sRGB-decoded light instead of the stored values: a
    // reduction then keeps the brightness of fine light-on-dark detail.
    bool linear = false;
    bool operator==(const TResampleOptions&) const = default;
};

// source resized to width × height (each at least 1). A pf32bit picture stays
// pf32bit, its fourth byte filtered as alpha (colours weighted by it) when it
// varies and as a plain channel when it is all 0 or all 255; every other
// format gives pf24bit. The colour table and transparency settings of a
// 24-bit result are not kept (the pixels are new). Same size and filter
// nearest: a copy. EConvertError for a size below 1.
std::unique_ptr<TBitmap> Resampled(const TBitmap& source, int width, int height,
                                   const TResampleOptions& options = {});

// The same resize of a picture given as rows (24-bit), the output given as
// rows: the same bytes as Resampled, holding only the source rows the
// filter's window covers.
class TRowSource;
std::unique_ptr<TRowSource> ResampledRows(std::unique_ptr<TRowSource> source, int width, int height,
                                          const TResampleOptions& options = {});

// An unsharp mask: each channel moves away from its Gaussian blur of radius
// sigma by amount × the difference, where the difference exceeds threshold
// (in 0–255 levels). The defaults suit a photo just reduced by a few times.
struct TSharpen {
    double sigma = 0.6;
    double amount = 0.5;
    double threshold = 0;
    bool operator==(const TSharpen&) const = default;
};

// Reads "sigma,amount" or "sigma,amount,threshold" (sigma 0.1–100, amount
// 0–10, threshold 0–255); an empty text gives the defaults.
std::optional<TSharpen> ParseSharpen(std::string_view text);

// source sharpened; pf32bit stays pf32bit (alpha untouched), others give pf24bit.
std::unique_ptr<TBitmap> Sharpened(const TBitmap& source, const TSharpen& sharpen = {});

}  // namespace lumivance
