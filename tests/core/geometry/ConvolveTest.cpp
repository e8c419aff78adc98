// SPDX-License-Identifier: GPL-3.0-or-later
// The convolution step: every level is the exact rounded quotient of its
// weighted sum (edges repeated), on the vectorised path for small divisors
// and the exact one for large; the kernel's text form.
#include <gtest/gtest.h>

#include <random>

#include "imaging/Bitmap.h"
#include "imaging/geometry/Convolve.h"

using namespace lumivance;

namespace {

std::unique_ptr<TBitmap> noise(int w, int h, uint32_t seed, TPixelFormat format = pf24bit) {
    auto b = std::make_unique<TBitmap>();
    b->SetPixelFormat(format);
    b->SetSizeUnfilled(w, h);
    std::mt19937 random(seed);
    const int bytes = format == pf32bit ? 4 : 3;
    for (int y = 0; y < h; ++y) {
        uint8_t* row = b->ScanLine(y);
        for (int i = 0; i < w * bytes; ++i) row[i] = uint8_t(random());
    }
    return b;
}

// The level by the definition: the sum over the kernel, the picture's edge
// pixels repeated, divided by the weights' sum (1 when 0), halves rounded
// away from zero, clamped.
uint8_t expected(const TBitmap& b, const TKernel& k, int x, int y, int c, int bytes) {
    const int r = k.Radius();
    int64_t sum = 0;
    for (int j = 0; j < k.size; ++j)
        for (int i = 0; i < k.size; ++i) {
            const int sx = std::clamp(x + i - r, 0, b.Width() - 1), sy = std::clamp(y + j - r, 0, b.Height() - 1);
            sum += int64_t(k.values[size_t(j * k.size + i)]) * b.ScanLineRead(sy)[sx * bytes + c];
        }
    const double q = double(sum) / k.Divisor();
    const double rounded = q >= 0 ? std::floor(q + 0.5) : -std::floor(-q + 0.5);
    return uint8_t(std::clamp(rounded, 0.0, 255.0));
}

}  // namespace

TEST(Convolve, EveryLevelIsTheRoundedQuotientOfItsSum) {
    std::mt19937 random(9);
    std::vector<TKernel> kernels = {*ParseKernel("-1,-1,-1,-1,16,-1,-1,-1,-1"), *ParseKernel("0,-1,0,-1,4,-1,0,-1,0"),
                                    *ParseKernel("1,2,1,2,4,2,1,2,1"), *ParseKernel("-1,-1,-1,-1,-8,-1,-1,-1,-1")};
    // Random weights: divisors from small (the vectorised path) to past
    // 2048 (the exact one), either sign.
    for (int n : {9, 25, 25, 9}) {
        TKernel k;
        k.size = n == 9 ? 3 : 5;
        for (int i = 0; i < n; ++i) k.values.push_back(int(random() % 2001) - 1000);
        kernels.push_back(k);
    }
    TKernel large;  // weights summing to 3,000
    large.size = 3;
    large.values = {300, 400, 300, 400, 200, 400, 300, 400, 300};
    kernels.push_back(large);
    for (const TKernel& k : kernels) {
        for (TPixelFormat format : {pf24bit, pf32bit}) {
            const int bytes = format == pf32bit ? 4 : 3;
            // Narrower than the kernel, and wide enough for the inside loop.
            for (int w : {1, 2, 37}) {
                auto b = noise(w, 6, uint32_t(w * 31 + k.Divisor()), format);
                auto out = Convolved(*b, k);
                ASSERT_EQ(out->PixelFormat(), format);
                for (int y = 0; y < b->Height(); ++y)
                    for (int x = 0; x < w; ++x) {
                        for (int c = 0; c < 3; ++c)
                            ASSERT_EQ(out->ScanLineRead(y)[x * bytes + c], expected(*b, k, x, y, c, bytes))
                                << "divisor " << k.Divisor() << " at " << x << "," << y << " channel " << c;
                        if (bytes == 4) {
                            ASSERT_EQ(out->ScanLineRead(y)[x * 4 + 3], b->ScanLineRead(y)[x * 4 + 3]);
                        }
                    }
            }
        }
    }
}

TEST(Convolve, KernelText) {
    const auto k = ParseKernel("-1,-1,-1,-1,16,-1,-1,-1,-1");
    ASSERT_TRUE(k);
    EXPECT_EQ(k->size, 3);
    EXPECT_EQ(k->Divisor(), 8);
    std::string ones = "1";
    for (int i = 1; i < 25; ++i) ones += ",1";
    ASSERT_TRUE(ParseKernel(ones));
    EXPECT_EQ(ParseKernel(ones)->size, 5);
    EXPECT_FALSE(ParseKernel(ones + ",1"));
    for (const char* bad : {"", "1", "1,2,3,4,5,6,7,8", "1,2,3,4,5,6,7,8,9,10", "1,2,3,4,5,6,7,8,x", "1,2,3,4,5,6,7,8,1001",
                            "1,2,3,4,5,6,7,8,", ",1,2,3,4,5,6,7,8", "1.5,2,3,4,5,6,7,8,9"})
        EXPECT_FALSE(ParseKernel(bad)) << bad;
}
