// SPDX-License-Identifier: GPL-3.0-or-later
// The resampler and the unsharp mask: flat pictures stay flat up to the
// edges, box and nearest reductions against their plain definitions, the
// filtered result against a direct two-dimensional sum in double precision,
// light-linear averaging, alpha weighting and the same bytes on any number
// of threads.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "imaging/Bitmap.h"
#include "imaging/geometry/Resample.h"
#include "runtime/Exception.h"
#include "runtime/RowPool.h"
#include "support/TestSupport.h"

using namespace lumivance;
using namespace lumivance::test;

namespace {

// Checks the resampler and the sharpener by feeding them made-up pictures and comparing the result
// with an answer worked out independently: a known colour, a block mean, a picked source pixel or
// a slow double-precision sum. Pictures come from fixed seeds or formulas, so a failure repeats on
// the next run. Pixels are mostly compared byte by byte, with a tolerance only where rounding may
// differ. The tests share no state beyond this constant list, which the flat-picture and same-size
// tests walk through in full.
const TResampleFilter kFilters[] = {TResampleFilter::Lanczos3, TResampleFilter::Mitchell, TResampleFilter::Bilinear,
                                    TResampleFilter::Box, TResampleFilter::Nearest};

// Holds for pf24bit and pf32bit alone: any other format would be filled as if it had three bytes a
// pixel. Alpha is random too in pf32bit. Only the w * bytes pixel bytes of a row are written, not
// any padding after them.
std::unique_ptr<TBitmap> randomBitmap(TPixelFormat format, int w, int h, uint32_t seed) {
    auto b = std::make_unique<TBitmap>();
    b->SetImage(format, w, h, {});
    std::mt19937 random(seed);
    const int bytes = format == pf32bit ? 4 : 3;
    for (int y = 0; y < h; ++y) {
        uint8_t* row = b->ScanLine(y);
        for (int i = 0; i < w * bytes; ++i) row[i] = static_cast<uint8_t>(random());
    }
    return b;
}

// k counts bytes in stored order: 0 blue, 1 green, 2 red, and 3 alpha, which exists only in
// pf32bit. Nothing is range-checked, so k = 3 on a 24-bit picture would read the next pixel's
// blue.
int channel(const TBitmap& b, int x, int y, int k) {
    return b.ScanLineRead(y)[x * (b.PixelFormat() == pf32bit ? 4 : 3) + k];
}

TEST(Resample, FlatPictureStaysFlatToTheEdges) {
    const std::pair<int, int> sizes[] = {{1, 1}, {7, 3}, {1, 9}, {13, 1}, {64, 48}, {301, 5}};
    for (TResampleFilter filter : kFilters)
        for (auto [w, h] : sizes)
            for (bool linear : {false, true}) {
                // The three channel values differ, so a swapped channel shows as well as a
                // drifting level. Near an edge part of the filter window falls outside the
                // picture; weights that did not sum to 1 there would darken or brighten the
                // border. The linear pass also needs each level to survive the trip to light and
                // back.
                auto flat = MakeSolidBitmap(37, 23, TColor(0x2080C0));
                auto out = Resampled(*flat, w, h, {filter, linear});
                ASSERT_EQ(out->Width(), w);
                ASSERT_EQ(out->Height(), h);
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x)
                        ASSERT_EQ(out->GetPixel(x, y), TColor(0x2080C0))
                            << ResampleFilterName(filter) << (linear ? " linear " : " ") << w << "×" << h
                            << " at (" << x << ", " << y << ")";
            }
}

TEST(Resample, BoxHalvingIsTheMeanOfEachBlock) {
    auto src = randomBitmap(pf24bit, 40, 30, 5);
    auto out = Resampled(*src, 20, 15, {TResampleFilter::Box});
    for (int y = 0; y < 15; ++y)
        for (int x = 0; x < 20; ++x)
            for (int k = 0; k < 3; ++k) {
                const int sum = channel(*src, 2 * x, 2 * y, k) + channel(*src, 2 * x + 1, 2 * y, k) +
                                channel(*src, 2 * x, 2 * y + 1, k) + channel(*src, 2 * x + 1, 2 * y + 1, k);
                // Rounding to a whole level may move the mean by up to one half: a sum of 10 is
                // 2.5, and both 2 and 3 pass. The extra 0.001 leaves room for floating-point error
                // at such ties.
                ASSERT_NEAR(channel(*out, x, y, k), sum / 4.0, 0.5 + 1e-3) << x << "," << y;
            }
}

TEST(Resample, NearestTakesTheCentreSample) {
    auto src = randomBitmap(pf32bit, 9, 6, 2);
    auto down = Resampled(*src, 3, 2, {TResampleFilter::Nearest});  // centres of 3 × 3 blocks
    ASSERT_EQ(down->PixelFormat(), pf32bit);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            for (int k = 0; k < 4; ++k) EXPECT_EQ(channel(*down, x, y, k), channel(*src, 3 * x + 1, 3 * y + 1, k));
    // Doubling puts the centre of output x at (x + 0.5) / 2 in the source: x = 5 gives 2.75,
    // inside pixel 2, which is x / 2 in integer division.
    auto up = Resampled(*src, 18, 12, {TResampleFilter::Nearest});
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 18; ++x)
            for (int k = 0; k < 4; ++k) ASSERT_EQ(channel(*up, x, y, k), channel(*src, x / 2, y / 2, k));
}

// An equal size has to give the picture back untouched, whichever filter is asked for. This is not
// automatic: the usual Mitchell curve weighs a pixel 8/9 and its two neighbours 1/18 each at whole
// offsets, so running it at scale 1 would blur.
TEST(Resample, SameSizeIsTheSamePicture) {
    auto src = randomBitmap(pf24bit, 31, 17, 9);
    for (TResampleFilter filter : kFilters) {
        std::string why;
        EXPECT_TRUE(SamePixels(*Resampled(*src, 31, 17, {filter}), *src, &why)) << ResampleFilterName(filter) << why;
    }
}

// The filter written out as a direct sum over a two-dimensional window in
// double precision, from the same definition of the filter.
double lanczos(double x) {
    // sin(0) / 0 is NaN, so the limit value 1 is given for zero.
    auto sinc = [](double v) { return v == 0 ? 1 : std::sin(M_PI * v) / (M_PI * v); };
    return std::fabs(x) < 3 ? sinc(x) * sinc(x / 3) : 0;
}

// Weights of the source pixels that make output pixel i along one axis. Shrinking 37 to 11 gives a
// scale of 3.36, so pixel 0 is centred at 1.68 and the window reaches 3 × 3.36 = 10.1 source
// pixels each way. When enlarging, widen stays at 1 and the filter keeps its natural width.
std::vector<std::pair<int, double>> weights(int i, int in, int out) {
    const double scale = double(in) / out, widen = std::max(1.0, scale), center = (i + 0.5) * scale;
    std::vector<std::pair<int, double>> w;
    double sum = 0;
    for (int j = 0; j < in; ++j) {
        const double v = lanczos((j + 0.5 - center) / widen);
        if (v != 0) w.push_back({j, v}), sum += v;
    }
    // Dividing by the sum makes the weights add up to 1 even where the picture's edge cuts the
    // window short.
    for (auto& p : w) p.second /= sum;
    return w;
}

TEST(Resample, LanczosMatchesADirectSum) {
    for (auto [w, h, ow, oh] : {std::tuple{37, 23, 11, 7}, std::tuple{37, 23, 50, 31}, std::tuple{700, 400, 123, 77}}) {
        auto src = randomBitmap(pf24bit, w, h, 11);
        // No options are passed, so this also relies on the default being Lanczos3 on the stored
        // levels; changing that default breaks the comparison.
        auto out = Resampled(*src, ow, oh);
        int worst = 0;
        for (int y = 0; y < oh; ++y) {
            const auto wy = weights(y, h, oh);
            for (int x = 0; x < ow; ++x) {
                const auto wx = weights(x, w, ow);
                for (int k = 0; k < 3; ++k) {
                    double v = 0;
                    for (auto [sy, ky] : wy)
                        for (auto [sx, kx] : wx) v += ky * kx * channel(*src, sx, sy, k);
                    // Lanczos has negative lobes, so on noise the sum can leave 0 to 255 and has
                    // to be clamped as stored bytes are.
                    const int want = static_cast<int>(std::clamp(std::floor(v + 0.5), 0.0, 255.0));
                    // The largest error is gathered over the whole picture and judged once, which
                    // allows one level for differences in precision and rounding.
                    worst = std::max(worst, std::abs(channel(*out, x, y, k) - want));
                }
            }
        }
        EXPECT_LE(worst, 1) << w << "×" << h << " to " << ow << "×" << oh;
    }
}

TEST(Resample, SameBytesOnOneThreadAndOnThePool) {
    auto src = MakePhotoBitmap(900, 700, 3);
    auto shared = Resampled(*src, 301, 211, {TResampleFilter::Lanczos3, true});
    std::unique_ptr<TBitmap> alone;
    {
        // The limit lasts until the end of this block, so it covers this one call and later tests
        // get their helpers back. The result is declared outside the block because it is compared
        // after it.
        TRowPool::THelperLimit none(0);
        alone = Resampled(*src, 301, 211, {TResampleFilter::Lanczos3, true});
    }
    std::string why;
    EXPECT_TRUE(SamePixels(*shared, *alone, &why)) << why;
}

TEST(Resample, LinearLightAveragesLightNotLevels) {
    // One-pixel black and white stripes halved: half the light is level 188
    // in sRGB, where the stored levels average to 128.
    auto stripes = MakeBitmap(64, 8, [](int x, int) { return x % 2 ? clWhite : clBlack; });
    // Each output pixel covers one black and one white column. The plain mean is 127.5, which must
    // round up to 128; half light encodes to about 187.5 and must give 188.
    auto plain = Resampled(*stripes, 32, 8, {TResampleFilter::Box, false});
    auto linear = Resampled(*stripes, 32, 8, {TResampleFilter::Box, true});
    for (int x = 0; x < 32; ++x) {
        EXPECT_EQ(channel(*plain, x, 4, 1), 128);
        EXPECT_EQ(channel(*linear, x, 4, 1), 188);
    }
}

TEST(Resample, TransparentPixelsLendNoColour) {
    // Opaque red on the left, fully transparent green on the right: every
    // pixel that keeps some opacity is pure red.
    auto b = std::make_unique<TBitmap>();
    b->SetImage(pf32bit, 40, 10, {});
    for (int y = 0; y < 10; ++y) {
        uint8_t* row = b->ScanLine(y);
        for (int x = 0; x < 40; ++x) {
            uint8_t* p = row + 4 * x;
            if (x < 20) p[0] = 0, p[1] = 0, p[2] = 255, p[3] = 255;
            else p[0] = 0, p[1] = 255, p[2] = 0, p[3] = 0;
        }
    }
    // At 40 to 13 the scale is 3.08, and output column 6 is centred at 6.5 × 3.08 = 20, right on
    // the border, so it mixes both halves.
    auto out = Resampled(*b, 13, 4);
    bool sawEdge = false;
    for (int x = 0; x < 13; ++x) {
        const int a = channel(*out, x, 2, 3);
        if (a == 0) continue;
        // Without a partly transparent column the colour checks would pass on solid red alone and
        // prove nothing about mixing, hence the flag checked at the end.
        sawEdge |= a < 255;
        EXPECT_EQ(channel(*out, x, 2, 1), 0) << "green at column " << x << ", alpha " << a;
        EXPECT_EQ(channel(*out, x, 2, 2), 255) << "red at column " << x << ", alpha " << a;
    }
    EXPECT_TRUE(sawEdge);
}

TEST(Resample, OtherFormatsAndBadSizes) {
    auto src = MakePhotoBitmap(20, 10, 4);
    // An 8-bit picture stores table indices, whose averages mean nothing as colours, so the result
    // is expected in 24 bits.
    src->SetPixelFormat(pf8bit);
    auto out = Resampled(*src, 10, 5);
    EXPECT_EQ(out->PixelFormat(), pf24bit);
    EXPECT_THROW(Resampled(*src, 0, 5), EConvertError);
    EXPECT_THROW(Resampled(*src, 5, -1), EConvertError);
    EXPECT_THROW(Resampled(*src, 1000000, 1000000), EPictureTooLarge) << "refused before allocating";
}

TEST(Sharpen, ParsesAndLeavesFlatAreasAlone) {
    EXPECT_EQ(ParseSharpen(""), TSharpen{});
    EXPECT_EQ(ParseSharpen("1.5,0.8"), (TSharpen{1.5, 0.8, 0}));
    EXPECT_EQ(ParseSharpen("1,2,3"), (TSharpen{1, 2, 3}));
    // Covers too few or too many numbers, empty fields, a zero first value, a negative second one,
    // text, and second and third values above their limits.
    for (const char* bad : {"1", "1,", ",1", "1,2,3,4", "0,1", "1,-1", "1,11", "a,b", "1,2,300"})
        EXPECT_FALSE(ParseSharpen(bad)) << bad;

    auto flat = MakeSolidBitmap(30, 20, TColor(0x406080));
    std::string why;
    EXPECT_TRUE(SamePixels(*Sharpened(*flat), *flat, &why)) << why;
    auto photo = MakePhotoBitmap(50, 40, 2);
    EXPECT_TRUE(SamePixels(*Sharpened(*photo, {1, 0, 0}), *photo, &why)) << "amount 0: " << why;
}

TEST(Sharpen, StepEdgeGetsOvershootOnBothSides) {
    auto edge = MakeBitmap(40, 4, [](int x, int) { return x < 20 ? TColor(0x404040) : TColor(0xC0C0C0); });
    // The mask adds back the difference between a pixel and its blurred self. Blurring lifts
    // column 19 above 0x40, so its difference is negative and pushes it darker; column 20 goes the
    // other way.
    auto out = Sharpened(*edge, {1.0, 1.0, 0});
    EXPECT_LT(channel(*out, 19, 1, 0), 0x40);  // darker just before the edge
    EXPECT_GT(channel(*out, 20, 1, 0), 0xC0);  // brighter just after it
    EXPECT_EQ(channel(*out, 2, 1, 0), 0x40);   // far from it, unchanged
    EXPECT_EQ(channel(*out, 37, 1, 0), 0xC0);
    // The step is 0xC0 - 0x40 = 128 levels, so no difference from the blur can reach 200.
    auto kept = Sharpened(*edge, {1.0, 1.0, 200});  // every difference below the threshold
    std::string why;
    EXPECT_TRUE(SamePixels(*kept, *edge, &why)) << why;
}

}  // namespace
