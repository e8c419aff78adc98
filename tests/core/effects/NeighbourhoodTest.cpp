// SPDX-License-Identifier: GPL-3.0-or-later
// The neighbourhood effects and the noise fill, each checked against a plain
// per-pixel reference written straight from the formulas (reading and
// writing one grid in the documented order), or against worked examples.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <utility>
#include <vector>

#include "imaging/Bitmap.h"
#include "imaging/effects/Neighbourhood.h"
#include "runtime/Exception.h"
#include "support/TestSupport.h"

using namespace lumivance;
using namespace lumivance::test;

namespace {

// One picture as plain integers: channel k (0 blue, 1 green, 2 red) of (x, y).
struct Grid {
    int w = 0, h = 0;
    std::vector<int> v;
    int& at(int x, int y, int k) { return v[static_cast<size_t>((y * w + x) * 3 + k)]; }
};

Grid gridOf(const TBitmap& b) {
    Grid g{b.Width(), b.Height(), std::vector<int>(static_cast<size_t>(b.Width() * b.Height() * 3))};
    for (int y = 0; y < g.h; ++y) {
        const uint8_t* row = b.ScanLineRead(y);
        for (int x = 0; x < g.w; ++x)
            for (int k = 0; k < 3; ++k) g.at(x, y, k) = row[3 * x + k];
    }
    return g;
}

::testing::AssertionResult sameAs(Grid want, const TBitmap& have) {
    if (have.Width() != want.w || have.Height() != want.h)
        return ::testing::AssertionFailure() << "size: have " << have.Width() << " × " << have.Height() << ", want "
                                             << want.w << " × " << want.h;
    Grid got = gridOf(have);
    for (int y = 0; y < want.h; ++y)
        for (int x = 0; x < want.w; ++x)
            for (int k = 0; k < 3; ++k)
                if (got.at(x, y, k) != want.at(x, y, k))
                    return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") channel " << k
                                                         << ": have " << got.at(x, y, k) << ", want "
                                                         << want.at(x, y, k);
    return ::testing::AssertionSuccess();
}

void referenceSplitBlur(Grid& g, int a) {
    for (int y = 0; y < g.h; ++y)
        for (int x = 0; x < g.w; ++x) {
            int u = y - a < 0 ? y : y - a;
            int v = y + a >= g.h ? g.h - y : y + a;
            int l = x - a < 0 ? x : x - a;
            int r = x + a >= g.w ? g.w - x : x + a;
            if (r > g.w - 1) r = g.w - 1;  // held inside the row
            for (int k = 0; k < 3; ++k)
                g.at(x, y, k) = (g.at(l, u, k) + g.at(l, v, k) + g.at(r, u, k) + g.at(r, v, k)) >> 2;
        }
}

void referenceAntiAlias(Grid& g, int passes) {
    for (int p = 0; p < passes; ++p)
        for (int y = 1; y <= g.h - 2; ++y)
            for (int x = 1; x <= g.w - 2; ++x)
                for (int k = 0; k < 3; ++k)
                    g.at(x, y, k) = (g.at(x, y - 1, k) + g.at(x, y + 1, k) + g.at(x - 1, y, k) + g.at(x + 1, y, k)) >> 2;
}

void referenceEmboss(Grid& g) {
    auto embossRow = [&](int y, int with) {
        for (int x = 0; x <= g.w - 4; ++x)
            for (int k = 0; k < 3; ++k) g.at(x, y, k) = (g.at(x, y, k) + 255 - g.at(x + 3, with, k)) >> 1;
        for (int x = g.w < 3 ? 0 : g.w - 3; x <= g.w - 1; ++x)
            for (int k = 0; k < 3; ++k) g.at(x, y, k) = (g.at(x, y, k) + 255 - g.at(x, with, k)) >> 1;
    };
    for (int y = 0; y <= g.h - 2; ++y) embossRow(y, y + 1);
    embossRow(g.h - 1, g.h - 2);
}

std::unique_ptr<TBitmap> copyOf(const TBitmap& b) {
    auto c = std::make_unique<TBitmap>();
    c->Assign(&b);
    return c;
}

void expectRowAccessFailure(const std::function<void()>& run) {
    try {
        run();
        ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Indice ligne hors limites");
    }
}

}  // namespace

TEST(SplitBlur, MatchesTheInPlaceReferenceIncludingDistancesAtOrBeyondTheWidth) {
    struct Case {
        int w, h, a;
    } cases[] = {
        {16, 12, 1}, {16, 12, 3}, {20, 9, 8},  // ordinary distances, lower rows folded back to H - y
        {9, 40, 5},                             // right columns folded back to W - x
        {3, 20, 3}, {2, 20, 7}, {1, 10, 4},     // distance at or beyond the width: reads stay in the row
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << " × " << c.h << ", distance " << c.a);
        auto photo = MakePhotoBitmap(c.w, c.h, 7);
        auto buffer = copyOf(*photo);
        Grid want = gridOf(*photo);
        referenceSplitBlur(want, c.a);
        SplitBlur(*buffer, c.a);
        EXPECT_TRUE(sameAs(want, *buffer));
        // The buffer was a copy sharing storage: the original is untouched.
        EXPECT_TRUE(sameAs(gridOf(*MakePhotoBitmap(c.w, c.h, 7)), *photo));
    }
}

TEST(SplitBlur, DistanceAtOrBeyondTheHeightFailsOnRowAccessWithoutWriting) {
    for (int a : {4, 9}) {
        auto photo = MakePhotoBitmap(10, 4, 3);
        auto buffer = copyOf(*photo);
        expectRowAccessFailure([&] { SplitBlur(*buffer, a); });
        EXPECT_TRUE(sameAs(gridOf(*photo), *buffer));
    }
    // The Gaussian blur's distance 3 needs more than three rows.
    auto low = MakePhotoBitmap(10, 3, 3);
    expectRowAccessFailure([&] { GaussianBlur(*low, 0); });
}

TEST(GaussianBlur, IsValuePlusOneSplitBlursOfDistanceThree) {
    auto photo = MakePhotoBitmap(23, 17, 2);
    for (int g : {0, 2}) {
        auto buffer = copyOf(*photo);
        Grid want = gridOf(*photo);
        for (int i = 0; i <= g; ++i) referenceSplitBlur(want, 3);
        GaussianBlur(*buffer, g);
        EXPECT_TRUE(sameAs(want, *buffer)) << "value " << g;
    }
}

TEST(AntiAlias, MatchesTheInPlaceReferenceAndLeavesTheBorder) {
    struct Case {
        int w, h, passes;
    } cases[] = {{12, 9, 1}, {12, 9, 3}, {3, 3, 2}, {2, 5, 3}, {5, 2, 3}, {1, 1, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << " × " << c.h << ", " << c.passes << " passes");
        auto photo = MakePhotoBitmap(c.w, c.h, 4);
        auto buffer = copyOf(*photo);
        Grid want = gridOf(*photo);
        referenceAntiAlias(want, c.passes);
        AntiAlias(*buffer, c.passes);
        EXPECT_TRUE(sameAs(want, *buffer));
    }
    // The outermost rows and columns keep their pixels; the inside changes.
    auto photo = MakePhotoBitmap(12, 9, 4);
    auto buffer = copyOf(*photo);
    AntiAlias(*buffer, 5);
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 12; ++x)
            if (x == 0 || y == 0 || x == 11 || y == 8) {
                EXPECT_EQ(buffer->GetPixel(x, y), photo->GetPixel(x, y)) << x << ", " << y;
            }
    EXPECT_NE(buffer->GetPixel(5, 4), photo->GetPixel(5, 4));
}

TEST(Emboss, MatchesTheReferenceAndTheLastRowUsesTheEmbossedRowAbove) {
    for (auto [w, h] : {std::pair{8, 6}, {4, 3}, {3, 4}, {2, 3}}) {
        auto photo = MakePhotoBitmap(w, h, 6);
        auto buffer = copyOf(*photo);
        Grid want = gridOf(*photo);
        referenceEmboss(want);
        Emboss(*buffer);
        EXPECT_TRUE(sameAs(want, *buffer)) << w << " × " << h;
    }
    // Worked example, one column: row 0 = (100 + 255 - 50) >> 1 = 152, then
    // row 1 = (50 + 255 - 152) >> 1 = 76.
    auto column = MakeBitmap(1, 2, [](int, int y) { return y == 0 ? RGB(100, 100, 100) : RGB(50, 50, 50); });
    Emboss(*column);
    EXPECT_EQ(column->GetPixel(0, 0), RGB(152, 152, 152));
    EXPECT_EQ(column->GetPixel(0, 1), RGB(76, 76, 76));
}

TEST(Emboss, AOneRowPictureFailsOnItsLastRowStep) {
    auto row = MakePhotoBitmap(5, 1);
    expectRowAccessFailure([&] { Emboss(*row); });
}

TEST(Mosaic, CellsTakeTheirTopLeftPixelAndAreCutAtTheEdges) {
    auto photo = MakePhotoBitmap(7, 5, 9);
    for (int s : {1, 3, 100}) {
        auto buffer = copyOf(*photo);
        Mosaic(*buffer, s);
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 7; ++x)
                ASSERT_EQ(buffer->GetPixel(x, y), photo->GetPixel(x - x % s, y - y % s))
                    << "cell " << s << " at " << x << ", " << y;
    }
}

TEST(Trace, MarksFollowTheFirstFoundReference) {
    constexpr TColor W = clWhite, R = clRed;
    struct Case {
        int w, h;
        std::vector<TColor> pixels;  // row by row
        int passes;
        std::set<std::pair<int, int>> black;
    } cases[] = {
        // Forward: (1,1) against its red right neighbour sets the reference
        // to red and is marked. Backward: white (2,2) and (3,1) beside the red
        // pixel are marked (not the reference); red (2,1) marks its white
        // left and upper neighbours. Passes beyond two repeat those marks.
        {4, 3, {W, W, W, W, W, W, R, W, W, W, W, W}, 1, {{1, 1}}},
        {4, 3, {W, W, W, W, W, W, R, W, W, W, W, W}, 2, {{1, 1}, {2, 2}, {3, 1}, {2, 0}}},
        {4, 3, {W, W, W, W, W, W, R, W, W, W, W, W}, 5, {{1, 1}, {2, 2}, {3, 1}, {2, 0}}},
        {4, 3, {W, W, W, W, W, W, R, W, W, W, W, W}, 10, {{1, 1}, {2, 2}, {3, 1}, {2, 0}}},
        // Two columns: forward only x = 0, backward only x = W - 1.
        {2, 2, {W, R, W, W}, 1, {{0, 0}}},
        {2, 2, {W, R, W, W}, 2, {{0, 0}, {1, 1}}},
        // One pixel wide or high: unchanged.
        {1, 4, {W, R, W, R}, 3, {}},
        {4, 1, {W, R, W, R}, 3, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << " × " << c.h << ", " << c.passes << " passes");
        TBitmap buffer;
        buffer.SetPixelFormat(pf24bit);
        buffer.SetSize(c.w, c.h);
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x) buffer.SetPixel(x, y, c.pixels[static_cast<size_t>(y * c.w + x)]);
        Trace(buffer, c.passes);
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x) {
                TColor want = c.black.count({x, y}) ? clBlack : c.pixels[static_cast<size_t>(y * c.w + x)];
                EXPECT_EQ(buffer.GetPixel(x, y), want) << x << ", " << y;
            }
    }
}

TEST(Resample, BilinearFifteenBitWorkedExamples) {
    // Red holds the values; green 0 and blue 255 stay as they are.
    auto fill = [](const std::vector<std::vector<int>>& red) {
        auto b = std::make_unique<TBitmap>();
        b->SetPixelFormat(pf24bit);
        b->SetSize(static_cast<int>(red[0].size()), static_cast<int>(red.size()));
        for (int y = 0; y < b->Height(); ++y)
            for (int x = 0; x < b->Width(); ++x) b->SetPixel(x, y, RGB(red[y][x], 0, 255));
        return b;
    };
    struct Case {
        std::vector<std::vector<int>> source;
        int dw, dh;
        std::vector<std::vector<int>> want;
    } cases[] = {
        // Steps of one pixel: plain samples, the last column never reached.
        {{{0, 100, 200}}, 2, 1, {{0, 100}}},
        // All four weights: 2 × 2 into 3 × 3, steps of 10922 / 32768.
        {{{0, 100}, {200, 40}}, 3, 3, {{0, 33, 66}, {66, 71, 75}, {133, 108, 84}}},
        // One column: x1 is x0 itself.
        {{{30}, {90}, {150}}, 2, 2, {{30, 30}, {90, 90}}},
        {{{77}}, 3, 2, {{77, 77, 77}, {77, 77, 77}}},
    };
    for (const auto& c : cases) {
        auto source = fill(c.source);
        TBitmap dest;
        dest.SetPixelFormat(pf24bit);
        dest.SetSize(c.dw, c.dh);
        Resample(*source, dest);
        for (int y = 0; y < c.dh; ++y)
            for (int x = 0; x < c.dw; ++x)
                EXPECT_EQ(dest.GetPixel(x, y), RGB(c.want[y][x], 0, 255)) << x << ", " << y;
    }
}

TEST(Random, DrawsFollowTheGeneratorFromStateZero) {
    SetRandomState(0);
    // state 1, 134775814, ...; each draw is (N × state) div 2^32.
    std::vector<uint32_t> draws;
    for (int i = 0; i < 5; ++i) draws.push_back(RandomBelow(1000));
    EXPECT_EQ(draws, (std::vector<uint32_t>{0, 31, 861, 202, 272}));
}

TEST(FillNoise, ColourDrawsRedGreenBlueAndGreyDrawsOncePerPixel) {
    // Draws below 1000 from state 0: 0, 31, 861, 202, 272, 671; minus 500,
    // held to 0..255: 0, 0, 255, 0, 0, 171.
    TBitmap colour;
    colour.SetPixelFormat(pf24bit);
    colour.SetSize(2, 1);
    SetRandomState(0);
    FillNoise(colour, 1000, /*grey=*/false);
    EXPECT_EQ(colour.GetPixel(0, 0), RGB(0, 0, 255));
    EXPECT_EQ(colour.GetPixel(1, 0), RGB(0, 0, 171));

    TBitmap grey;
    grey.SetPixelFormat(pf24bit);
    grey.SetSize(3, 2);
    SetRandomState(0);
    FillNoise(grey, 1000, /*grey=*/true);
    const int want[] = {0, 0, 255, 0, 0, 171};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(grey.GetPixel(i % 3, i / 3), RGB(want[i], want[i], want[i])) << i;
}
