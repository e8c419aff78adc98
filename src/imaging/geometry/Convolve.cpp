// SPDX-License-Identifier: GPL-3.0-or-later
#include "imaging/geometry/Convolve.h"

#include <algorithm>
#include <charconv>

#include "imaging/RowStream.h"
#include "imaging/geometry/VectorClones.h"
#include "runtime/Exception.h"
#include "runtime/RowPool.h"

namespace lumivance {

namespace {

// The nearest whole number to sum / divisor (halves away from zero), as a level.
inline uint8_t levelOf(int64_t sum, int divisor) {
    // Turning both signs keeps the quotient and leaves a positive divisor, so only the sum's sign
    // picks the rounding branch. Sum 5 over 2 gives (10 + 2) / 4 = 3; sum -5 gives -3, which the
    // clamp makes 0.
    if (divisor < 0) sum = -sum, divisor = -divisor;
    const int64_t q = sum >= 0 ? (2 * sum + divisor) / (2 * int64_t(divisor))
                               : -((-2 * sum + divisor) / (2 * int64_t(divisor)));
    return static_cast<uint8_t>(std::clamp<int64_t>(q, 0, 255));
}

// What the sums are divided by. Each level is floor((2·sum + d) / 2d) with
// d = |divisor| (the sum's sign turned with the divisor's), clamped to
// 0–255; for d up to 2048 the quotient of x = 2·sum + d, held below 512·d
// (< 2^21, exact in a float), is x times the float reciprocal of 2d plus
// 2^-13: that product is within 2^-15 of x / 2d, whose fraction, when not
// 0, lies at least 1/2d ≥ 2^-12 below the next whole number, so the whole
// part is exact.
struct TDivision {
    // The order of these members matters: fast and reciprocal are initialised from d, so d has to
    // be declared before them.
    int sign = 1, d = 1;
    bool fast = true;
    float reciprocal = 0.5f;
    explicit TDivision(int divisor)
        : sign(divisor < 0 ? -1 : 1), d(divisor < 0 ? -divisor : divisor), fast(d <= 2048),
          reciprocal(1.0f / float(2 * d)) {}
};

inline uint8_t divided(int32_t sum, const TDivision& q) {
    if (!q.fast) return levelOf(sum, q.sign * q.d);
    // The lower clamp sends negative results to 0, as levelOf does. The upper one lets the
    // quotient reach 256, which the min below brings to 255. Sum 1000 over 9 gives x = 2009, and
    // 2009 / 18 = 111.6 is cut to 111.
    const int32_t x = std::clamp(2 * q.sign * sum + q.d, 0, 512 * q.d);
    return static_cast<uint8_t>(std::min(int(float(x) * q.reciprocal + 0x1p-13f), 255));
}

// The bytes from..to of a row (3 bytes a pixel) whose whole neighbourhood
// lies inside the row: plain loops over the bytes, the kernel unrolled.
template <int Size>
LUMIVANCE_VECTOR_CLONES void convolveInside(const uint8_t* const* rows, uint8_t* __restrict out, int from, int to,
                                            const int* k, TDivision q) {
    constexpr int r = Size / 2;
    const uint8_t* row[Size];
    int w[Size * Size];
    for (int j = 0; j < Size; ++j) row[j] = rows[j];
    // The divisor's sign goes into the weights once, so the byte loop works with a positive d.
    for (int i = 0; i < Size * Size; ++i) w[i] = k[i] * q.sign;
    const int d = q.d, high = 512 * q.d;
    const float reciprocal = q.reciprocal;
    for (int i = from; i < to; ++i) {
        int32_t sum = 0;
        // A step of 3 bytes reaches the same channel of the neighbouring pixel. Nothing is clamped
        // here, so from and to must stay at least r pixels away from both row ends.
        for (int j = 0; j < Size; ++j)
            for (int c = 0; c < Size; ++c) sum += w[j * Size + c] * int32_t(row[j][i + (c - r) * 3]);
        const int32_t x = std::clamp(2 * sum + d, 0, high);
        out[i] = static_cast<uint8_t>(std::min(int(float(x) * reciprocal + 0x1p-13f), 255));
    }
}

// Pixels within r of a row end go through the clamping lambda; the middle goes to convolveInside
// when the pixels have 3 bytes and the divisor suits the float path. Both ways give the same
// levels.
template <int Size, int Channels>
void convolveRow(const uint8_t* const* rows, uint8_t* out, int width, const int* k, int divisor) {
    constexpr int r = Size / 2;
    const TDivision q(divisor);
    auto pixel = [&](int x) {
        for (int c = 0; c < 3; ++c) {
            int32_t sum = 0;
            for (int j = 0; j < Size; ++j) {
                const uint8_t* row = rows[j];
                // Columns outside the row repeat its edge pixel: with r = 2, pixel 0 reads columns
                // 0, 0, 0, 1, 2.
                for (int i = 0; i < Size; ++i) sum += k[j * Size + i] * row[std::clamp(x + i - r, 0, width - 1) * Channels + c];
            }
            out[x * Channels + c] = divided(sum, q);
        }
        // The fourth byte is not filtered but copied from the centre row.
        if constexpr (Channels == 4) out[x * 4 + 3] = rows[r][x * 4 + 3];
    };
    // Taking the max keeps the three ranges disjoint in narrow rows: width 3 with r = 2 gives left
    // = right = 2, so pixels 0 and 1 come from the first loop and pixel 2 from the last.
    const int left = std::min(r, width), right = std::max(left, width - r);
    for (int x = 0; x < left; ++x) pixel(x);
    if constexpr (Channels == 3) {
        if (q.fast && right > left) {
            convolveInside<Size>(rows, out, left * 3, right * 3, k, q);
        } else {
            for (int x = left; x < right; ++x) pixel(x);
        }
    } else {
        for (int x = left; x < right; ++x) pixel(x);
    }
    for (int x = right; x < width; ++x) pixel(x);
}

bool parseWeight(std::string_view text, int& v) {
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    // The whole piece must be a number, so spaces or trailing characters fail. The bound keeps
    // sums in 32 bits: 25 × 1000 × 255 = 6,375,000, even when doubled.
    return !text.empty() && ec == std::errc() && end == text.data() + text.size() && v >= -1000 && v <= 1000;
}

// The source rows are held in a window from the first row the band's top
// needs (its top row minus the radius, clamped) to the last its bottom needs.
class TConvolveRows : public TRowSource {
public:
    TConvolveRows(std::unique_ptr<TRowSource> in, const TKernel& kernel)
        : TRowSource(in->Width(), in->Height()), in_(std::move(in)), kernel_(kernel) {}

    // Successive calls deliver successive bands. With radius 1 and bands of 4 in a tall picture,
    // the first call reads source rows 0 to 4; the second drops rows 0 to 2, keeps 3 and 4 and
    // reads 5 to 8.
    void Read(uint8_t* out, size_t stride, int count) override {
        const int r = kernel_.Radius(), rowBytes = int(RowBytes());
        const int lo = std::max(0, next_ - r), hi = std::min(height_, next_ + count + r);
        if (lo > windowStart_) {
            window_.erase(window_.begin(), window_.begin() + std::ptrdiff_t(size_t(lo - windowStart_) * size_t(rowBytes)));
            windowStart_ = lo;
        }
        if (read_ < hi) {
            // Kept rows now start at windowStart_, so new ones are appended right behind them.
            // This offset depends on the erase above having updated windowStart_.
            const size_t at = size_t(read_ - windowStart_) * size_t(rowBytes);
            window_.resize(size_t(hi - windowStart_) * size_t(rowBytes));
            in_->Read(window_.data() + at, size_t(rowBytes), hi - read_);
            read_ = hi;
        }
        // The bands only read the window, which is filled before they start; a and b count from
        // next_.
        auto rows = [&](int a, int b) {
            const uint8_t* around[5] = {};
            for (int y = next_ + a; y < next_ + b; ++y) {
                for (int j = 0; j < kernel_.size; ++j)
                    around[j] = window_.data() + size_t(std::clamp(y + j - r, 0, height_ - 1) - windowStart_) * size_t(rowBytes);
                ConvolveRow(around, out + size_t(y - next_) * stride, width_, 3, kernel_);
            }
        };
        if (double(count) * width_ < 200000)
            rows(0, count);
        else
            TRowPool::Shared().ParallelFor(count, rows);
        // Advanced only after the band is computed, since the lambda locates its rows through
        // next_.
        next_ += count;
    }

private:
    std::unique_ptr<TRowSource> in_;
    TKernel kernel_;
    // next_ is the next output row, read_ the number of rows taken from the input, and
    // windowStart_ the source row at the front of window_.
    int next_ = 0, read_ = 0, windowStart_ = 0;
    std::vector<uint8_t> window_;
};

}  // namespace

std::unique_ptr<TRowSource> ConvolvedRows(std::unique_ptr<TRowSource> source, const TKernel& kernel) {
    // Read has room for five row pointers, and ConvolveRow knows only these two sizes.
    if (kernel.size != 3 && kernel.size != 5) throw EConvertError("Filtre de convolution incorrect");
    return std::make_unique<TConvolveRows>(std::move(source), kernel);
}

int TKernel::Divisor() const {
    int sum = 0;
    for (int v : values) sum += v;
    // Weights that cancel out, such as eight -1 around an 8, would otherwise divide by zero. A
    // negative sum is returned as it is; TDivision handles its sign.
    return sum == 0 ? 1 : sum;
}

std::optional<TKernel> ParseKernel(std::string_view text) {
    TKernel kernel;
    while (true) {
        const size_t comma = text.find(',');
        int v = 0;
        // The count is tested before a 26th weight is added. A trailing comma leaves an empty
        // piece, which parseWeight rejects.
        if (kernel.values.size() == 25 || !parseWeight(text.substr(0, comma), v)) return std::nullopt;
        kernel.values.push_back(v);
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
    }
    if (kernel.values.size() != 9 && kernel.values.size() != 25) return std::nullopt;
    kernel.size = kernel.values.size() == 9 ? 3 : 5;
    return kernel;
}

// rows holds kernel.size pointers from top to bottom, with the output's own row in the middle. out
// must not overlap them, because convolveInside writes through a __restrict pointer.
void ConvolveRow(const uint8_t* const* rows, uint8_t* out, int width, int channels, const TKernel& kernel) {
    const int* k = kernel.values.data();
    const int d = kernel.Divisor();
    if (kernel.size == 3)
        channels == 4 ? convolveRow<3, 4>(rows, out, width, k, d) : convolveRow<3, 3>(rows, out, width, k, d);
    else
        channels == 4 ? convolveRow<5, 4>(rows, out, width, k, d) : convolveRow<5, 3>(rows, out, width, k, d);
}

std::unique_ptr<TBitmap> Convolved(const TBitmap& source, const TKernel& kernel) {
    if (source.Empty() || (kernel.size != 3 && kernel.size != 5) ||
        kernel.values.size() != size_t(kernel.size) * size_t(kernel.size))
        throw EConvertError("Filtre de convolution incorrect");
    std::unique_ptr<TBitmap> holder;
    const TBitmap* src = &source;
    // Other formats are converted in a private copy, so source stays unchanged and the result is
    // pf24bit.
    if (source.PixelFormat() != pf24bit && source.PixelFormat() != pf32bit) {
        holder = std::make_unique<TBitmap>();
        holder->Assign(&source);
        holder->SetPixelFormat(pf24bit);
        src = holder.get();
    }
    const int w = src->Width(), h = src->Height(), r = kernel.Radius();
    const int channels = src->PixelFormat() == pf32bit ? 4 : 3;
    auto out = std::make_unique<TBitmap>();
    out->SetPixelFormat(src->PixelFormat());
    out->SetSizeUnfilled(w, h);
    // Done once before the bands start, so the storage is already unshared when several threads
    // ask for their scan lines.
    out->MutableBits();
    auto band = [&](int y0, int y1) {
        const uint8_t* rows[5] = {};
        for (int y = y0; y < y1; ++y) {
            // Rows beyond the top or bottom repeat the edge row, as the columns do.
            for (int j = 0; j < kernel.size; ++j) rows[j] = src->ScanLineRead(std::clamp(y + j - r, 0, h - 1));
            ConvolveRow(rows, out->ScanLine(y), w, channels, kernel);
        }
    };
    // The product is taken in double because width times height could overflow an int.
    if (double(w) * h < 200000)
        band(0, h);
    else
        TRowPool::Shared().ParallelFor(h, band);
    return out;
}

}  // namespace lumivance
