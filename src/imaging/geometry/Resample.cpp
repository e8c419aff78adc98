// SPDX-License-Identifier: GPL-3.0-or-later
#include "imaging/geometry/Resample.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <vector>

#include "imaging/RowStream.h"
#include "imaging/geometry/VectorClones.h"
#include "runtime/Exception.h"
#include "runtime/ResourceLimit.h"
#include "runtime/RowPool.h"


namespace lumivance {

namespace {

// Resizes and sharpens pictures with separable filters, either on a whole bitmap or on rows as
// they arrive. A taps table is built for each axis; rows are loaded as floats, summed
// horizontally, then vertically, and stored back as bytes. separable does this for bitmaps and
// TResampleRows for row sources, sharing loadRow, horizontalRow, verticalRow and storeRow so that
// both give the same bytes. Nearest skips the sums and copies pixels. Sharpening runs the bitmap
// passes with Gaussian taps and adds back the difference from the blur.
constexpr const char* kMsgBadSize = "Taille de redimensionnement incorrecte : chaque côté doit valoir au moins 1 pixel";

// ---- Filters -------------------------------------------------------------

double sinc(double x) {
    // The limit at 0, where the division below would be 0 / 0.
    if (x == 0) return 1;
    x *= M_PI;
    return std::sin(x) / x;
}

// Half the filter's width, in source samples before any stretching. It must cover the range where
// filterAt is not 0, or resampleTaps would cut weights off.
double filterSupport(TResampleFilter f) {
    switch (f) {
        case TResampleFilter::Lanczos3: return 3;
        case TResampleFilter::Mitchell: return 2;
        case TResampleFilter::Bilinear: return 1;
        case TResampleFilter::Box: return 0.5;
        case TResampleFilter::Nearest: return 0.5;
    }
    return 1;
}

// The filter's height at distance x from its centre. The values need not sum to 1, since
// resampleTaps divides by their sum.
double filterAt(TResampleFilter f, double x) {
    switch (f) {
        case TResampleFilter::Lanczos3: return (x > -3 && x < 3) ? sinc(x) * sinc(x / 3) : 0;
        case TResampleFilter::Mitchell: {
            // The cubic of Mitchell and Netravali with B = C = 1/3.
            constexpr double B = 1.0 / 3, C = 1.0 / 3;
            x = std::fabs(x);
            if (x < 1)
                return ((12 - 9 * B - 6 * C) * x * x * x + (-18 + 12 * B + 6 * C) * x * x + (6 - 2 * B)) / 6;
            if (x < 2)
                return ((-B - 6 * C) * x * x * x + (6 * B + 30 * C) * x * x + (-12 * B - 48 * C) * x +
                        (8 * B + 24 * C)) /
                       6;
            return 0;
        }
        case TResampleFilter::Bilinear: x = std::fabs(x); return x < 1 ? 1 - x : 0;
        case TResampleFilter::Box:
        // Open on one side and closed on the other, so a sample lying exactly between two
        // neighbouring windows belongs to one of them and not to both.
        case TResampleFilter::Nearest: return (x > -0.5 && x <= 0.5) ? 1 : 0;
    }
    return 0;
}

// For each output index: the first source index, how many follow, and their
// weights (stride apart), summing to 1.
struct TTaps {
    std::vector<int> first, count;
    // The weights of index i start at i × stride; the places past count[i] are padding.
    std::vector<float> weights;
    int stride = 0;
};

// Each output sample copies the source sample of the same index. A stride of 1 comes from here
// alone (the other builders give 3 or more), and the passes read it as leave to skip the
// horizontal sums.
TTaps identityTaps(int n) {
    TTaps t;
    t.stride = 1;
    t.first.resize(size_t(n));
    for (int i = 0; i < n; ++i) t.first[size_t(i)] = i;
    t.count.assign(size_t(n), 1);
    t.weights.assign(size_t(n), 1.0f);
    return t;
}

// Output sample i sits at source position (i + 0.5) × in / out; when
// shrinking, the filter is stretched by the same factor so every source
// sample contributes.
TTaps resampleTaps(int in, int out, TResampleFilter filter) {
    // An unchanged side is copied, not filtered: Mitchell, for one, weighs its centre sample 8/9
    // and would soften the picture.
    if (in == out) return identityTaps(out);
    const double scale = double(in) / out;
    const double widen = std::max(scale, 1.0);
    // From 4000 to 1000 samples with Lanczos3, scale and widen are 4, support is 12 and stride is
    // 25. When enlarging, widen stays 1 and the filter keeps its own width.
    const double support = filterSupport(filter) * widen;
    TTaps t;
    t.stride = static_cast<int>(std::ceil(support)) * 2 + 1;
    t.first.resize(size_t(out));
    t.count.resize(size_t(out));
    t.weights.assign(size_t(out) * size_t(t.stride), 0.0f);
    std::vector<double> w(static_cast<size_t>(t.stride));
    for (int i = 0; i < out; ++i) {
        const double center = (i + 0.5) * scale;
        // Sample j has its centre at j + 0.5, hence the 0.5 in both bounds; hi is exclusive. The
        // window is cut at the picture's edges, and the division by sum makes up for the missing
        // weights.
        int lo = std::max(static_cast<int>(std::floor(center - support + 0.5)), 0);
        int hi = std::min(static_cast<int>(std::floor(center + support + 0.5)), in);
        // Keeps the window within w and within this index's share of weights, whatever the
        // rounding of the bounds.
        hi = std::min(hi, lo + t.stride);
        double sum = 0;
        for (int j = lo; j < hi; ++j) sum += w[size_t(j - lo)] = filterAt(filter, (j - center + 0.5) / widen);
        if (sum == 0) {  // no weight under the window: the nearest sample
            // The clamp keeps the index inside the source; in must be at least 1, which the
            // callers check.
            lo = std::clamp(static_cast<int>(std::floor(center)), 0, in - 1);
            hi = lo + 1;
            w[0] = sum = 1;
        }
        t.first[size_t(i)] = lo;
        t.count[size_t(i)] = hi - lo;
        for (int j = 0; j < hi - lo; ++j)
            t.weights[size_t(i) * size_t(t.stride) + size_t(j)] = static_cast<float>(w[size_t(j)] / sum);
    }
    return t;
}

// Weights of a Gaussian blur that keeps the size, cut at three sigma: sigma 0.6 gives radius 2 and
// stride 5. sigma must be above 0, as the exponent divides by its square. At the edges fewer
// samples count (three for i = 0 here) and they are scaled to sum to 1, so borders do not darken.
TTaps gaussianTaps(int n, double sigma) {
    const int radius = std::max(1, static_cast<int>(std::ceil(3 * sigma)));
    TTaps t;
    t.stride = 2 * radius + 1;
    t.first.resize(size_t(n));
    t.count.resize(size_t(n));
    t.weights.assign(size_t(n) * size_t(t.stride), 0.0f);
    for (int i = 0; i < n; ++i) {
        const int lo = std::max(0, i - radius), hi = std::min(n, i + radius + 1);
        double sum = 0;
        std::vector<double> w(static_cast<size_t>(hi - lo));
        for (int j = lo; j < hi; ++j) sum += w[size_t(j - lo)] = std::exp(-double(j - i) * (j - i) / (2 * sigma * sigma));
        t.first[size_t(i)] = lo;
        t.count[size_t(i)] = hi - lo;
        for (int j = lo; j < hi; ++j)
            t.weights[size_t(i) * size_t(t.stride) + size_t(j - lo)] = static_cast<float>(w[size_t(j - lo)] / sum);
    }
    return t;
}

// ---- Light -----------------------------------------------------------------

struct TLightTables {
    // Light from 0 to 1 for each sRGB level; loadRow multiplies it by 255.
    float toLinear[256];
    uint8_t toStored[65536];  // linear light in 1/65535 steps to sRGB levels
    TLightTables() {
        for (int v = 0; v < 256; ++v) {
            const double c = v / 255.0;
            // The sRGB curve, with its straight piece near black; the other table holds the
            // inverse.
            toLinear[v] = static_cast<float>(c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4));
        }
        for (int i = 0; i < 65536; ++i) {
            const double l = i / 65535.0;
            const double c = l <= 0.0031308 ? l * 12.92 : 1.055 * std::pow(l, 1 / 2.4) - 0.055;
            toStored[i] = static_cast<uint8_t>(std::clamp(std::floor(c * 255 + 0.5), 0.0, 255.0));
        }
    }
};

const TLightTables& lightTables() {
    // Built at the first call. C++ initialises a local static once even when several band threads
    // arrive together.
    static const TLightTables tables;
    return tables;
}

// ---- Rows ------------------------------------------------------------------
// Every row is held as four floats a pixel (blue, green, red, alpha or
// nothing), so the horizontal pass works on whole pixels at a time.

struct TRowForm {
    int channels = 3;          // stored bytes a pixel: 3 or 4
    bool premultiplied = false;  // the fourth byte weights the colours
    bool linear = false;
};

// Turns stored bytes into floats in the 0–255 range. Colours become light first and are weighted
// by alpha second; storeRow undoes the two in the opposite order, so a change here needs its
// mirror there.
void loadRow(const uint8_t* in, float* out, int width, const TRowForm& form) {
    const float* lin = lightTables().toLinear;
    for (int x = 0; x < width; ++x, in += form.channels, out += 4) {
        float a = form.channels == 4 ? float(in[3]) : 0.0f;
        // Light is scaled to 0–255 too, so that both forms share one range.
        float b = form.linear ? lin[in[0]] * 255 : float(in[0]);
        float g = form.linear ? lin[in[1]] * 255 : float(in[1]);
        float r = form.linear ? lin[in[2]] * 255 : float(in[2]);
        if (form.premultiplied) {
            // At alpha 128 a blue of 200 enters the sums as about 100.4, and at alpha 0 a pixel
            // adds no colour, so hidden colours do not bleed into visible edges.
            const float k = a / 255;
            b *= k, g *= k, r *= k;
        }
        out[0] = b, out[1] = g, out[2] = r, out[3] = a;
    }
}

// Rounds to the nearest level and clamps, because filters with negative weights such as Lanczos3
// can overshoot: -4.2 gives 0, 127.5 gives 128 and 260 gives 255.
uint8_t level(float v) { return static_cast<uint8_t>(v <= 0 ? 0 : v >= 255 ? 255 : static_cast<int>(v + 0.5f)); }

void storeRow(const float* in, uint8_t* out, int width, const TRowForm& form) {
    const uint8_t* stored = lightTables().toStored;
    for (int x = 0; x < width; ++x, in += 4, out += form.channels) {
        float b = in[0], g = in[1], r = in[2];
        const uint8_t a = level(in[3]);
        if (form.premultiplied) {
            // The test uses the rounded alpha and the division the exact one. An alpha below 0.5
            // is stored as 0 with black colours, which also keeps zero and negative sums out of
            // the division.
            const float k = a > 0 ? 255.0f / in[3] : 0.0f;
            b *= k, g *= k, r *= k;
        }
        if (form.linear) {
            auto back = [stored](float v) {
                // From 0–255 to the table's 0–65535 steps, a factor of 257. The index is clamped
                // before the conversion to int so that an overshoot stays inside the table.
                const float i = v * (65535.0f / 255.0f);
                return stored[i <= 0 ? 0 : i >= 65535 ? 65535 : static_cast<int>(i + 0.5f)];
            };
            out[0] = back(b), out[1] = back(g), out[2] = back(r);
        } else {
            out[0] = level(b), out[1] = level(g), out[2] = level(r);
        }
        if (form.channels == 4) out[3] = a;
    }
}

// Sums the taps of each output pixel over four floats at once. first and count are in pixels,
// hence the factor 4 on the source index. in and out must be different buffers.
LUMIVANCE_VECTOR_CLONES
void horizontalRow(const float* in, float* out, const int* first, const int* count, const float* weights,
                   int stride, int width) {
    for (int i = 0; i < width; ++i) {
        const float* p = in + size_t(first[i]) * 4;
        const float* w = weights + size_t(i) * size_t(stride);
        float a0 = 0, a1 = 0, a2 = 0, a3 = 0;
        for (int t = 0; t < count[i]; ++t) {
            a0 += w[t] * p[4 * t];
            a1 += w[t] * p[4 * t + 1];
            a2 += w[t] * p[4 * t + 2];
            a3 += w[t] * p[4 * t + 3];
        }
        out[4 * i] = a0, out[4 * i + 1] = a1, out[4 * i + 2] = a2, out[4 * i + 3] = a3;
    }
}

// Adds whole rows one tap at a time. The first tap writes and the others add, so out needs no
// clearing but taps must be at least 1. n counts floats, not pixels, and out must not overlap the
// rows. Float sums depend on their order, so both callers pass the rows from top to bottom.
LUMIVANCE_VECTOR_CLONES
void verticalRow(const float* const* rows, const float* weights, int taps, float* __restrict out, size_t n) {
    const float* r0 = rows[0];
    const float w0 = weights[0];
    for (size_t x = 0; x < n; ++x) out[x] = w0 * r0[x];
    for (int t = 1; t < taps; ++t) {
        const float* __restrict r = rows[t];
        const float w = weights[t];
        for (size_t x = 0; x < n; ++x) out[x] += w * r[x];
    }
}

// A bitmap in a form the passes read: pf24bit or pf32bit, converted when needed.
const TBitmap& directForm(const TBitmap& source, std::unique_ptr<TBitmap>& holder) {
    // The result refers to source itself or to the copy in holder, so the caller must keep both
    // alive while using it.
    if (source.PixelFormat() == pf24bit || source.PixelFormat() == pf32bit) return source;
    holder = std::make_unique<TBitmap>();
    holder->Assign(&source);
    holder->SetPixelFormat(pf24bit);
    return *holder;
}

// Decides whether the fourth byte of a pf32bit picture is transparency by looking at its values.
// The scan ends after the first row holding a value between 0 and 255, which settles the question.
TRowForm rowFormOf(const TBitmap& b, bool linear) {
    TRowForm form;
    form.linear = linear;
    if (b.PixelFormat() == pf32bit) {
        form.channels = 4;
        bool any0 = false, any255 = false, between = false;
        for (int y = 0; y < b.Height() && !between; ++y) {
            const uint8_t* row = b.ScanLineRead(y);
            for (int x = 0; x < b.Width(); ++x) {
                const uint8_t a = row[4 * x + 3];
                any0 |= a == 0;
                any255 |= a == 255;
                between |= a != 0 && a != 255;
            }
        }
        // A fourth byte that is 0 throughout is not taken as transparency: weighting by it would
        // turn the whole picture black. One that is 255 throughout would change nothing.
        form.premultiplied = between || (any0 && any255);
    }
    return form;
}

// bits holds the bottom row first, with rows BytesPerScanline apart; callers therefore write row y
// at height - 1 - y.
std::unique_ptr<TBitmap> newBitmap(TPixelFormat format, int width, int height, std::vector<uint8_t> bits) {
    auto b = std::make_unique<TBitmap>();
    b->SetImage(format, width, height, std::move(bits));
    return b;
}

// Runs both passes: output pixel (x, y) from the source through the
// horizontal taps h and the vertical taps v.
std::unique_ptr<TBitmap> separable(const TBitmap& src, int width, int height, const TTaps& h, const TTaps& v,
                                   const TRowForm& form) {
    const TPixelFormat format = src.PixelFormat();
    const size_t stride = BytesPerScanline(width, form.channels * 8);
    std::vector<uint8_t> bits(stride * size_t(height));
    const int inWidth = src.Width();
    // Skipped only for identity taps. A Gaussian blur also keeps the width, but its stride is at
    // least 3, so it still runs.
    const bool horizontal = !(inWidth == width && h.stride == 1);
    int maxTaps = 1;
    for (int c : v.count) maxTaps = std::max(maxTaps, c);
    const size_t rowFloats = size_t(width) * 4;

    auto band = [&](int y0, int y1) {
        // Each band has its own buffers and writes its own output rows, so threads share nothing
        // they write to. Source rows near a band's edge are filtered again by the neighbouring
        // band.
        std::vector<float> ring(rowFloats * size_t(maxTaps));
        std::vector<float> loaded(horizontal ? size_t(inWidth) * 4 : 0);
        std::vector<float> acc(rowFloats);
        std::vector<const float*> rows(static_cast<size_t>(maxTaps));
        int next = v.first[size_t(y0)];
        for (int y = y0; y < y1; ++y) {
            const int lo = v.first[size_t(y)], n = v.count[size_t(y)];
            // Jumps over source rows that no window of this band uses.
            next = std::max(next, lo);
            for (; next < lo + n; ++next) {
                // Source row r lives in slot r % maxTaps. With 7 taps, rows 10 to 16 take slots 3,
                // 4, 5, 6, 0, 1 and 2. A window never has more than maxTaps rows and only moves
                // down, so a new row replaces one already left behind.
                float* slot = ring.data() + size_t(next % maxTaps) * rowFloats;
                if (horizontal) {
                    loadRow(src.ScanLineRead(next), loaded.data(), inWidth, form);
                    horizontalRow(loaded.data(), slot, h.first.data(), h.count.data(), h.weights.data(), h.stride,
                                  width);
                } else {
                    loadRow(src.ScanLineRead(next), slot, inWidth, form);
                }
            }
            for (int t = 0; t < n; ++t) rows[size_t(t)] = ring.data() + size_t((lo + t) % maxTaps) * rowFloats;
            verticalRow(rows.data(), v.weights.data() + size_t(y) * size_t(v.stride), n, acc.data(), rowFloats);
            storeRow(acc.data(), bits.data() + size_t(height - 1 - y) * stride, width, form);
        }
    };
    // A band per thread; small pictures are done on this thread.
    if (double(width) * height + double(inWidth) * src.Height() < 200000)
        band(0, height);
    else
        TRowPool::Shared().ParallelFor(height, band);
    return newBitmap(format == pf32bit ? pf32bit : pf24bit, width, height, std::move(bits));
}

// Copies the source pixel under the centre of each output pixel: from 4 columns to 2, columns 1
// and 3. Bytes are copied unmixed, alpha included, so neither light nor premultiplying matters
// here.
std::unique_ptr<TBitmap> nearest(const TBitmap& src, int width, int height) {
    const int bytes = src.PixelFormat() == pf32bit ? 4 : 3;
    const int inW = src.Width(), inH = src.Height();
    // The column choice is the same for every row, so it is worked out once.
    std::vector<int> columns(static_cast<size_t>(width));
    for (int x = 0; x < width; ++x)
        columns[size_t(x)] = static_cast<int>(std::min<int64_t>((int64_t(2 * x + 1) * inW) / (2 * int64_t(width)), inW - 1));
    const size_t stride = BytesPerScanline(width, bytes * 8);
    std::vector<uint8_t> bits(stride * size_t(height));
    auto band = [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            const int sy = static_cast<int>(std::min<int64_t>((int64_t(2 * y + 1) * inH) / (2 * int64_t(height)), inH - 1));
            const uint8_t* in = src.ScanLineRead(sy);
            uint8_t* out = bits.data() + size_t(height - 1 - y) * stride;
            for (int x = 0; x < width; ++x) std::memcpy(out + size_t(x) * bytes, in + size_t(columns[size_t(x)]) * bytes, size_t(bytes));
        }
    };
    if (double(width) * height < 200000)
        band(0, height);
    else
        TRowPool::Shared().ParallelFor(height, band);
    return newBitmap(bytes == 4 ? pf32bit : pf24bit, width, height, std::move(bits));
}

// ---- Rows in, rows out -------------------------------------------------------
// The same passes over a picture given as rows: the source rows a band of
// output rows needs are filtered horizontally once (in parallel) into a
// window that slides down the picture, then the band's rows are summed
// from the window (in parallel). The sums are the whole picture's, in the
// same order, so the bytes are too.

class TResampleRows : public TRowSource {
public:
    // The taps are built from in_, not from in, which has been moved from by then. This relies on
    // in_ being declared before h_ and v_. form_ keeps three channels, so source rows are read as
    // three bytes a pixel.
    TResampleRows(std::unique_ptr<TRowSource> in, int width, int height, const TResampleOptions& options)
        : TRowSource(width, height), in_(std::move(in)), h_(resampleTaps(in_->Width(), width, options.filter)),
          v_(resampleTaps(in_->Height(), height, options.filter)) {
        form_.linear = options.linear;
        horizontal_ = !(in_->Width() == width && h_.stride == 1);
        rowFloats_ = size_t(width) * 4;
        // Bands of output rows whose window stays near 16 MB.
        const double scale = std::max(1.0, double(in_->Height()) / height);
        const double rows = double(size_t{16} << 20) / double(rowFloats_ * sizeof(float));
        // At width 10000 a row takes 160000 bytes, so about 104.9 rows fit. Shrinking by 4 with a
        // stride of 25 leaves (104.9 - 25) / 4, or 19 output rows a band. The lower bound of 1
        // keeps Read advancing when not even one window fits.
        bandRows_ = int(std::clamp((rows - v_.stride) / scale, 1.0, 64.0));
    }

    // Gives the next count rows, top row first, continuing where the last call stopped. How the
    // caller groups its calls changes the bands but not the sums.
    void Read(uint8_t* out, size_t stride, int count) override {
        for (int done = 0; done < count;) {
            const int n = std::min(bandRows_, count - done);
            band(next_, next_ + n, out + size_t(done) * stride, stride);
            next_ += n, done += n;
        }
        // After the last row the source is read to its end.
        if (next_ == height_ && read_ < in_->Height()) pull(in_->Height());
    }

private:
    // Reads and filters source rows up to (not including) end into the window.
    void pull(int end) {
        const int inWidth = in_->Width();
        const size_t inBytes = in_->RowBytes();
        while (read_ < end) {
            const int n = std::min(end - read_, BandRowsFor(inWidth));
            bytes_.resize(inBytes * size_t(n));
            in_->Read(bytes_.data(), inBytes, n);
            const size_t first = size_t(read_ - windowStart_);
            // Grown before the filter runs, since growing can move the storage the threads write
            // into.
            window_.resize((first + size_t(n)) * rowFloats_);
            auto filter = [&](int r0, int r1) {
                std::vector<float> loaded(horizontal_ ? size_t(inWidth) * 4 : 0);
                for (int r = r0; r < r1; ++r) {
                    float* slot = window_.data() + (first + size_t(r)) * rowFloats_;
                    const uint8_t* row = bytes_.data() + size_t(r) * inBytes;
                    if (horizontal_) {
                        loadRow(row, loaded.data(), inWidth, form_);
                        horizontalRow(loaded.data(), slot, h_.first.data(), h_.count.data(), h_.weights.data(),
                                      h_.stride, width_);
                    } else {
                        loadRow(row, slot, inWidth, form_);
                    }
                }
            };
            if (double(n) * (inWidth + width_) < 200000)
                filter(0, n);
            else
                TRowPool::Shared().ParallelFor(n, filter);
            // read_ moves on after filtering, because first and the slots are counted from its old
            // value.
            read_ += n;
        }
    }

    void band(int y0, int y1, uint8_t* out, size_t stride) {
        // Finds the source rows lo to hi - 1 that the band needs, then shifts the window down,
        // skips any gap and pulls the rest. The order matters: pull appends at read_, so the
        // window must already start at the right row.
        int lo = v_.first[size_t(y0)], hi = lo;
        for (int y = y0; y < y1; ++y) {
            lo = std::min(lo, v_.first[size_t(y)]);
            hi = std::max(hi, v_.first[size_t(y)] + v_.count[size_t(y)]);
        }
        // Rows above the band's window are no longer needed.
        if (lo > windowStart_) {
            // Limited to read_, as the window holds nothing beyond it. Rows from lo on stay,
            // because this band's windows overlap those of the band before.
            const int drop = std::min(lo, read_) - windowStart_;
            window_.erase(window_.begin(), window_.begin() + std::ptrdiff_t(size_t(drop) * rowFloats_));
            windowStart_ += drop;
        }
        if (read_ < lo) {  // rows no output row needs (a window gap): read past them
            while (read_ < lo) {
                const int n = std::min(lo - read_, BandRowsFor(in_->Width()));
                bytes_.resize(in_->RowBytes() * size_t(n));
                // Read takes no row number, so unwanted rows have to be read to get past them.
                in_->Read(bytes_.data(), in_->RowBytes(), n);
                read_ += n;
            }
            windowStart_ = read_;
            window_.clear();
        }
        pull(hi);
        auto sum = [&](int a, int b) {
            std::vector<float> acc(rowFloats_);
            // stride is enough room, since resampleTaps caps each count at it.
            std::vector<const float*> rows(size_t(v_.stride));
            for (int y = y0 + a; y < y0 + b; ++y) {
                const int first = v_.first[size_t(y)], n = v_.count[size_t(y)];
                for (int t = 0; t < n; ++t)
                    rows[size_t(t)] = window_.data() + size_t(first + t - windowStart_) * rowFloats_;
                // Weights are indexed by the row's place in the whole picture, the output below by
                // its place in the band. Output rows run downwards here, unlike the bottom-first
                // storage separable fills.
                verticalRow(rows.data(), v_.weights.data() + size_t(y) * size_t(v_.stride), n, acc.data(), rowFloats_);
                storeRow(acc.data(), out + size_t(y - y0) * stride, width_, form_);
            }
        };
        if (double(y1 - y0) * width_ * v_.stride < 200000)
            sum(0, y1 - y0);
        else
            TRowPool::Shared().ParallelFor(y1 - y0, sum);
    }

    std::unique_ptr<TRowSource> in_;
    TTaps h_, v_;
    TRowForm form_;
    bool horizontal_ = true;
    size_t rowFloats_ = 0;
    int bandRows_ = 1;
    int next_ = 0;         // the next output row
    int read_ = 0;         // source rows read so far
    int windowStart_ = 0;  // the source row of the window's first
    // Horizontally filtered source rows windowStart_ to read_ - 1, rowFloats_ floats each.
    std::vector<float> window_;
    std::vector<uint8_t> bytes_;
};

// Nearest for a picture given as rows, holding one source row at a time. It picks rows and columns
// by the same formula as nearest, so the pixels agree.
class TNearestRows : public TRowSource {
public:
    TNearestRows(std::unique_ptr<TRowSource> in, int width, int height)
        : TRowSource(width, height), in_(std::move(in)), columns_(size_t(width)), row_(in_->RowBytes()) {
        const int inW = in_->Width();
        for (int x = 0; x < width; ++x)
            columns_[size_t(x)] =
                static_cast<int>(std::min<int64_t>((int64_t(2 * x + 1) * inW) / (2 * int64_t(width)), inW - 1));
    }

    void Read(uint8_t* out, size_t stride, int count) override {
        const int inH = in_->Height();
        // row_ holds source row read_ - 1. From 2 rows to 4, sy runs 0, 0, 1, 1: a repeated row is
        // copied again without reading. Once the last output row is made, the remaining source
        // rows are read too.
        for (int i = 0; i < count; ++i, ++next_) {
            const int sy =
                static_cast<int>(std::min<int64_t>((int64_t(2 * next_ + 1) * inH) / (2 * int64_t(height_)), inH - 1));
            while (read_ <= sy) in_->Read(row_.data(), row_.size(), 1), ++read_;
            uint8_t* o = out + size_t(i) * stride;
            for (int x = 0; x < width_; ++x) std::memcpy(o + size_t(x) * 3, row_.data() + size_t(columns_[size_t(x)]) * 3, 3);
        }
        while (next_ == height_ && read_ < inH) in_->Read(row_.data(), row_.size(), 1), ++read_;
    }

private:
    std::unique_ptr<TRowSource> in_;
    std::vector<int> columns_;
    std::vector<uint8_t> row_;
    int next_ = 0, read_ = 0;
};

// The whole text must be one finite number. The fixed format stops at an exponent, so "1e3" is
// refused for its leftover characters, and isfinite refuses "inf" and "nan", which from_chars
// accepts.
bool parseDouble(std::string_view text, double& v) {
    if (text.empty()) return false;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v, std::chars_format::fixed);
    return ec == std::errc() && end == text.data() + text.size() && std::isfinite(v);
}

}  // namespace

std::optional<TResampleFilter> ParseResampleFilter(std::string_view name) {
    // Compares with the names ResampleFilterName gives, so the two directions agree. A new filter
    // has to be added to this list as well.
    for (TResampleFilter f : {TResampleFilter::Lanczos3, TResampleFilter::Mitchell, TResampleFilter::Bilinear,
                              TResampleFilter::Box, TResampleFilter::Nearest})
        if (name == ResampleFilterName(f)) return f;
    return std::nullopt;
}

const char* ResampleFilterName(TResampleFilter filter) {
    switch (filter) {
        case TResampleFilter::Lanczos3: return "lanczos3";
        case TResampleFilter::Mitchell: return "mitchell";
        case TResampleFilter::Bilinear: return "bilinear";
        case TResampleFilter::Box: return "box";
        case TResampleFilter::Nearest: return "nearest";
    }
    return "lanczos3";
}

std::unique_ptr<TBitmap> Resampled(const TBitmap& source, int width, int height, const TResampleOptions& options) {
    if (width < 1 || height < 1) throw EConvertError(kMsgBadSize);
    if (source.Empty()) throw EConvertError(kMsgBadSize);
    // Refused before anything of that size is allocated (and counted in a
    // batch's memory budget).
    CheckPictureSize(width, height);
    std::unique_ptr<TBitmap> holder;
    // holder must stay in scope until the passes are done, as src may refer to it.
    const TBitmap& src = directForm(source, holder);
    // Leaves before any taps are built; options.linear has no effect on this path.
    if (options.filter == TResampleFilter::Nearest) return nearest(src, width, height);
    const TTaps h = resampleTaps(src.Width(), width, options.filter);
    const TTaps v = resampleTaps(src.Height(), height, options.filter);
    return separable(src, width, height, h, v, rowFormOf(src, options.linear));
}

std::unique_ptr<TRowSource> ResampledRows(std::unique_ptr<TRowSource> source, int width, int height,
                                          const TResampleOptions& options) {
    if (width < 1 || height < 1 || source->Width() < 1 || source->Height() < 1) throw EConvertError(kMsgBadSize);
    if (options.filter == TResampleFilter::Nearest)
        return std::make_unique<TNearestRows>(std::move(source), width, height);
    return std::make_unique<TResampleRows>(std::move(source), width, height, options);
}

std::optional<TSharpen> ParseSharpen(std::string_view text) {
    TSharpen s;
    if (text.empty()) return s;
    // Starts from the defaults, so a threshold left out keeps its default value.
    double values[3] = {s.sigma, s.amount, s.threshold};
    int n = 0;
    while (true) {
        const size_t comma = text.find(',');
        // The count is tested first, so a fourth number is refused before values[3] could be
        // touched. A trailing comma leaves an empty text, which parseDouble refuses.
        if (n == 3 || !parseDouble(text.substr(0, comma), values[n])) return std::nullopt;
        ++n;
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
    }
    if (n < 2) return std::nullopt;
    s = {values[0], values[1], values[2]};
    // The lower limit keeps sigma above 0 for gaussianTaps, and the upper one holds its radius to
    // 300.
    if (s.sigma < 0.1 || s.sigma > 100 || s.amount < 0 || s.amount > 10 || s.threshold < 0 || s.threshold > 255)
        return std::nullopt;
    return s;
}

// Blurs a copy, then moves each colour away from its blurred value by amount times their
// difference. The result is written over the blurred picture, which works because each byte
// depends only on the same byte of the two pictures.
std::unique_ptr<TBitmap> Sharpened(const TBitmap& source, const TSharpen& sharpen) {
    std::unique_ptr<TBitmap> holder;
    const TBitmap& src = directForm(source, holder);
    if (src.Empty()) throw EConvertError(kMsgBadSize);
    const int w = src.Width(), h = src.Height();
    TRowForm form = rowFormOf(src, false);
    // Must follow rowFormOf, which may have set it.
    form.premultiplied = false;  // the colours are sharpened as stored, alpha left alone
    auto blurred = separable(src, w, h, gaussianTaps(w, sharpen.sigma), gaussianTaps(h, sharpen.sigma), form);
    const int bytes = form.channels;
    const float amount = static_cast<float>(sharpen.amount), threshold = static_cast<float>(sharpen.threshold);
    auto band = [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            const uint8_t* s = src.ScanLineRead(y);
            uint8_t* b = blurred->ScanLine(y);
            for (int x = 0; x < w; ++x)
                for (int k = 0; k < 3; ++k) {
                    const size_t i = size_t(x) * size_t(bytes) + size_t(k);
                    const float d = float(s[i]) - float(b[i]);
                    // With 120 in the source, 100 in the blur and an amount of 0.5, d is 20 and
                    // the result 130. A difference no larger than the threshold restores the
                    // source value, so faint noise is not amplified.
                    b[i] = std::fabs(d) > threshold ? level(float(s[i]) + amount * d) : s[i];
                }
            // The passes blurred alpha along with the colours, so the source's alpha is put back.
            if (bytes == 4)
                for (int x = 0; x < w; ++x) b[size_t(x) * 4 + 3] = s[size_t(x) * 4 + 3];
        }
    };
    // Detach the blurred picture's storage once, before the bands write rows.
    blurred->MutableBits();
    if (double(w) * h < 200000)
        band(0, h);
    else
        TRowPool::Shared().ParallelFor(h, band);
    return blurred;
}

}  // namespace lumivance
