// SPDX-License-Identifier: GPL-3.0-or-later
// The colorizer's neighbourhood and noise setters: what they store, how they
// clear each other, the effect and noise buffers they build, and how those
// buffers live across slider moves and new pictures.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "imaging/Bitmap.h"
#include "imaging/ImageColorizer.h"
#include "imaging/effects/Neighbourhood.h"
#include "imaging/effects/PointEffects.h"
#include "runtime/Exception.h"
#include "support/TestSupport.h"

using namespace lumivance;
using namespace lumivance::test;

namespace {

// Drives TImageColorizer through its neighbourhood and noise setters and compares stored values,
// buffers and rendered pixels with expected ones. Typically a test opens a generated photo, calls
// setters and reads the result straight away, because the setter call itself brings the buffers
// and the processed picture up to date. The picture accessors require the colorizer's graphics to
// be TBitmap objects. Noise comes from one random generator shared by all colorizers, so a test
// that needs known draws sets its state first.
TBitmap& processed(TImageColorizer& c) { return *dynamic_cast<TBitmap*>(c.Picture().Graphic()); }
TBitmap& original(TImageColorizer& c) { return *dynamic_cast<TBitmap*>(c.PictureOriginal().Graphic()); }
// No separate render call follows: after this returns, the tests expect stored values, buffers and
// the processed picture to match the new picture already.
void open(TImageColorizer& c, const TBitmap& picture) { c.PictureOriginal().SetGraphic(&picture); }

// Takes whole rows, Stride() bytes each, so any padding counts too. That suits checking that one
// buffer was left alone, while channelsOf() suits comparing two separate bitmaps.
std::vector<uint8_t> bytesOf(const TBitmap& b) {
    return std::vector<uint8_t>(b.Bits(), b.Bits() + b.Stride() * static_cast<size_t>(b.Height()));
}

// Every channel byte of the picture (no row padding).
std::vector<uint8_t> channelsOf(const TBitmap& b) {
    std::vector<uint8_t> out;
    // Three bytes per pixel are assumed, so the bitmap must be 24-bit. Rows are joined without
    // their width, so pictures of different shape can only be told apart by size checks.
    for (int y = 0; y < b.Height(); ++y) out.insert(out.end(), b.ScanLineRead(y), b.ScanLineRead(y) + 3 * b.Width());
    return out;
}

// The effect functions work in place, so an expected picture is computed on such a copy while the
// photo stays available for comparison.
std::unique_ptr<TBitmap> copyOf(const TBitmap& b) {
    auto c = std::make_unique<TBitmap>();
    c->Assign(&b);
    return c;
}

// One row of the setter table, giving the seven setters a common int signature so that loops can
// pair them freely. For PicEmboss the getter yields 0 or 1, which is why its active value has to
// be 1.
struct Setter {
    const char* name;
    std::function<void(TImageColorizer&, int)> set;  // Emboss: value != 0
    std::function<int(const TImageColorizer&)> get;
    int active;  // a value that gives an effect on a 16 × 16 picture
};

const std::vector<Setter>& neighbourhoodSetters() {
    // Static storage keeps each element at one address for the whole run; the pair test relies on
    // that when it tells setters apart by pointer.
    static const std::vector<Setter> setters = {
        {"PicEmboss", [](TImageColorizer& c, int v) { c.SetPicEmboss(v != 0); },
         [](const TImageColorizer& c) { return int(c.PicEmboss()); }, 1},
        {"PicMosaic", [](TImageColorizer& c, int v) { c.SetPicMosaic(v); },
         [](const TImageColorizer& c) { return c.PicMosaic(); }, 3},
        {"PicSplitBlur", [](TImageColorizer& c, int v) { c.SetPicSplitBlur(v); },
         [](const TImageColorizer& c) { return c.PicSplitBlur(); }, 2},
        {"PicGaussianBlur", [](TImageColorizer& c, int v) { c.SetPicGaussianBlur(v); },
         [](const TImageColorizer& c) { return c.PicGaussianBlur(); }, 1},
        {"PicAntiAlias", [](TImageColorizer& c, int v) { c.SetPicAntiAlias(v); },
         [](const TImageColorizer& c) { return c.PicAntiAlias(); }, 2},
        {"PicTrace", [](TImageColorizer& c, int v) { c.SetPicTrace(v); },
         [](const TImageColorizer& c) { return c.PicTrace(); }, 1},
        {"PicTile", [](TImageColorizer& c, int v) { c.SetPicTile(v); },
         [](const TImageColorizer& c) { return c.PicTile(); }, 1},
    };
    return setters;
}

}  // namespace

TEST(ColorizerNeighbourhood, EverySetterClearsTheSixOthersAlsoWithZero) {
    auto photo = MakePhotoBitmap(16, 16, 3);
    const auto& setters = neighbourhoodSetters();
    for (const Setter& a : setters)
        for (const Setter& b : setters) {
            if (&a == &b) continue;
            // Zero must clear the others as well, so turning one effect "off" also removes a
            // different effect that was on.
            for (int value : {0, b.active}) {
                SCOPED_TRACE(testing::Message() << a.name << " then " << b.name << " " << value);
                // A new colorizer for each combination keeps an earlier pair's values from hiding
                // a setter that fails to clear.
                TImageColorizer c;
                open(c, *photo);
                a.set(c, a.active);
                // The active value must survive storing unchanged. PicTile shows why it is chosen
                // with care: 2 on 16 × 16 gives sides of 8, raised to 10, and would be stored as
                // 16 div 10 = 1.
                ASSERT_EQ(a.get(c), a.active);
                ASSERT_NE(c.EffectBuffer(), nullptr);
                b.set(c, value);
                // After the second call only b may hold a value; a, set just before, has to be
                // back at 0 like the rest.
                for (const Setter& s : setters) EXPECT_EQ(s.get(c), &s == &b ? value : 0) << s.name;
                EXPECT_EQ(c.EffectBuffer() != nullptr, value != 0);
                if (value == 0) {
                    EXPECT_EQ(channelsOf(processed(c)), channelsOf(*photo));
                }
            }
        }
}

TEST(ColorizerNeighbourhood, StoredValuesAreClamped) {
    TImageColorizer c;  // no picture: nothing but the stored values
    struct Case {
        const char* name;
        int given, stored;
    } cases[] = {
        {"PicMosaic", -5, 0},       {"PicMosaic", 1000, 1000},  // no picture, no limit
        {"PicSplitBlur", -1, 0},    {"PicSplitBlur", 300, 255}, {"PicGaussianBlur", 60, 50},
        {"PicGaussianBlur", -2, 0}, {"PicAntiAlias", 51, 50},   {"PicAntiAlias", -1, 0},
        {"PicTrace", 20, 10},       {"PicTrace", -3, 0},        {"PicTile", -4, 0},
        {"PicTile", 7, 7},  // without a picture the tiles are 10 × 10 and the value stays
    };
    // The join is by name, so a case has to spell its setter exactly as the table does; one
    // without a match checks nothing.
    for (const auto& k : cases)
        for (const Setter& s : neighbourhoodSetters())
            if (std::string(s.name) == k.name) {
                s.set(c, k.given);
                EXPECT_EQ(s.get(c), k.stored) << k.name << " " << k.given;
                // Even a non-zero stored value builds no buffer here, since there is no picture to
                // take pixels from.
                EXPECT_EQ(c.EffectBuffer(), nullptr);
            }
}

TEST(ColorizerNeighbourhood, MosaicIsLimitedToThePictureAndOneLeavesItUnchanged) {
    auto photo = MakePhotoBitmap(40, 30, 5);
    TImageColorizer c;
    c.SetPicMosaic(1000);  // no picture yet: stored as given
    EXPECT_EQ(c.PicMosaic(), 1000);
    // The stored 1000 is cut to 40, the picture's longer side. One cell of 40 then covers all 40 ×
    // 30 pixels, so each shows the colour of (0, 0).
    open(c, *photo);  // the first pass on the picture runs the setter again
    EXPECT_EQ(c.PicMosaic(), 40);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) ASSERT_EQ(processed(c).GetPixel(x, y), photo->GetPixel(0, 0));
    c.SetPicMosaic(1000);
    EXPECT_EQ(c.PicMosaic(), 40);
    c.SetPicMosaic(1);
    EXPECT_EQ(c.PicMosaic(), 1);
    // A buffer exists whenever the stored value is not zero, even if, as with cells of one pixel,
    // its content equals the photo.
    ASSERT_NE(c.EffectBuffer(), nullptr);
    EXPECT_EQ(channelsOf(processed(c)), channelsOf(*photo));
}

TEST(ColorizerNeighbourhood, TileSizesReplacementsAndTilePositions) {
    // given goes into the setter, stored is what the getter must return, and tw × th is the
    // expected tile. A side is the picture side div the value, raised to at least 10: 35 div 3 =
    // 11, while 12 div 3 = 4 becomes 10.
    struct Case {
        int w, h, given, stored, tw, th;
    } cases[] = {
        {24, 24, 3, 2, 10, 10},  // both sides 10: the value becomes 24 div 10
        {40, 30, 2, 2, 20, 15},  // tiles at x 0, 20, 40 and y 0, 15, 30
        {35, 12, 3, 3, 11, 10},  // one side above 10: the value stays
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << k.w << " × " << k.h << ", tile " << k.given);
        auto photo = MakePhotoBitmap(k.w, k.h, 8);
        TImageColorizer c;
        open(c, *photo);
        c.SetPicTile(k.given);
        EXPECT_EQ(c.PicTile(), k.stored);
        TBitmap thumbnail;
        thumbnail.SetPixelFormat(pf24bit);
        thumbnail.SetSize(k.tw, k.th);
        // The expected tile is the whole photo scaled down once; the modulo below repeats it from
        // the top left and cuts it at the edges. On 24 × 24 with tiles of 10, the third column
        // starts at x = 20 and shows 4 pixels.
        Resample(*photo, thumbnail);
        for (int y = 0; y < k.h; ++y)
            for (int x = 0; x < k.w; ++x)
                ASSERT_EQ(processed(c).GetPixel(x, y), thumbnail.GetPixel(x % k.tw, y % k.th)) << x << ", " << y;
    }
    // 5 on 8 × 8: both sides 10, and 8 div 10 is 0: no effect remains.
    auto small = MakePhotoBitmap(8, 8, 8);
    TImageColorizer c;
    open(c, *small);
    c.SetPicTile(5);
    EXPECT_EQ(c.PicTile(), 0);
    EXPECT_EQ(c.EffectBuffer(), nullptr);
    EXPECT_EQ(channelsOf(processed(c)), channelsOf(*small));
}

TEST(ColorizerNeighbourhood, TraceFiveGivesTheSamePictureAsTwo) {
    auto photo = MakePhotoBitmap(31, 19, 11);
    TImageColorizer c;
    open(c, *photo);
    c.SetPicTrace(1);
    const auto one = channelsOf(processed(c));
    c.SetPicTrace(2);
    const auto two = channelsOf(processed(c));
    // Passes beyond the second only repeat marks that are already there, so a higher value changes
    // nothing more.
    c.SetPicTrace(5);
    EXPECT_EQ(channelsOf(processed(c)), two);
    EXPECT_NE(one, two);  // the backward sweep of pass 2 adds marks
    EXPECT_NE(two, channelsOf(*photo));
}

TEST(ColorizerNeighbourhood, GaussianBlurZeroReleasesTheBufferAndOneIsTwoSplitBlurs) {
    auto photo = MakePhotoBitmap(20, 14, 2);
    TImageColorizer c;
    open(c, *photo);
    c.SetPicGaussianBlur(1);
    auto want = copyOf(*photo);
    // SplitBlur() needs a distance smaller than the height; 14 rows leave room for 3. A value g
    // stands for g + 1 such blurs, hence two calls for 1.
    SplitBlur(*want, 3);
    SplitBlur(*want, 3);
    EXPECT_EQ(channelsOf(processed(c)), channelsOf(*want));
    c.SetPicGaussianBlur(0);
    EXPECT_EQ(c.EffectBuffer(), nullptr);
    EXPECT_EQ(channelsOf(processed(c)), channelsOf(*photo));
}

TEST(ColorizerNeighbourhood, EmbossOnAOneRowPictureFailsBeforeTheRenderPass) {
    auto row = MakePhotoBitmap(9, 1);
    TImageColorizer c;
    open(c, *row);
    // Brightness makes the processed picture differ from the original, so the later comparison can
    // tell "last render kept" from "reset to the original".
    c.SetPicBrightness(40);
    const auto before = channelsOf(processed(c));
    int repaints = 0;
    // Attached only now, so that repaints from opening and from the brightness change are not
    // counted.
    c.OnRepaint = [&] { ++repaints; };
    try {
        // Emboss pairs the last row with the one above it; with a height of 1 that is row -1, and
        // the row access throws.
        c.SetPicEmboss(true);
        ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Indice ligne hors limites");
    }
    EXPECT_EQ(repaints, 0);
    // The flag is stored before the effect runs and is not rolled back when it throws.
    EXPECT_TRUE(c.PicEmboss());
    // No buffer passes for the embossed picture; the original is untouched.
    EXPECT_EQ(c.EffectBuffer(), nullptr);
    EXPECT_EQ(channelsOf(processed(c)), before);
    EXPECT_EQ(channelsOf(original(c)), channelsOf(*row));
}

TEST(ColorizerNoise, SmallAmplitudesGiveZerosAndThreeGivesZeroAndOne) {
    auto photo = MakePhotoBitmap(64, 48, 1);
    TImageColorizer c;
    open(c, *photo);
    // A noise value is a draw below n, minus n div 2, held to 0..255. For 1 that is 0 - 0; for 2
    // it is -1 or 0, held to 0; for 3 it is -1, 0 or 1, which leaves 0 and 1.
    for (int n : {1, 2}) {
        c.SetPicColorNoise(n);
        ASSERT_NE(c.NoiseBuffer(), nullptr);
        for (uint8_t v : channelsOf(*c.NoiseBuffer())) ASSERT_EQ(v, 0) << "amplitude " << n;
        EXPECT_EQ(channelsOf(processed(c)), channelsOf(*photo));
    }
    c.SetPicColorNoise(3);
    const auto noise = channelsOf(*c.NoiseBuffer());
    EXPECT_EQ(std::set<uint8_t>(noise.begin(), noise.end()), (std::set<uint8_t>{0, 1}));
}

TEST(ColorizerNoise, SettersClearEachOtherAndGreyNoiseFillsAllThreeChannels) {
    auto photo = MakePhotoBitmap(20, 10, 1);
    TImageColorizer c;
    open(c, *photo);
    c.SetPicColorNoise(-7);
    EXPECT_EQ(c.PicColorNoise(), 0);
    EXPECT_EQ(c.NoiseBuffer(), nullptr);
    c.SetPicColorNoise(90);
    c.SetPicMonoNoise(90);
    EXPECT_EQ(c.PicColorNoise(), 0);
    EXPECT_EQ(c.PicMonoNoise(), 90);
    ASSERT_NE(c.NoiseBuffer(), nullptr);
    EXPECT_EQ(c.NoiseBuffer()->Width(), 20);
    EXPECT_EQ(c.NoiseBuffer()->Height(), 10);
    EXPECT_EQ(c.NoiseBuffer()->PixelFormat(), pf24bit);
    // Equal channels would also be true of an all-zero buffer, so at least one non-zero pixel is
    // required. At 90 the values run from -45 to 44 before negatives are held to 0.
    bool lit = false;
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 20; ++x) {
            const uint8_t* p = c.NoiseBuffer()->ScanLineRead(y) + 3 * x;
            ASSERT_TRUE(p[0] == p[1] && p[1] == p[2]) << x << ", " << y;
            lit = lit || p[0] != 0;
        }
    EXPECT_TRUE(lit);
    c.SetPicColorNoise(0);  // either one at 0 clears both
    EXPECT_EQ(c.PicMonoNoise(), 0);
    EXPECT_EQ(c.NoiseBuffer(), nullptr);
    EXPECT_EQ(channelsOf(processed(c)), channelsOf(*photo));
}

TEST(ColorizerNoise, EverySettingDrawsAFreshPatternAndARestartRepeatsThem) {
    auto photo = MakePhotoBitmap(32, 24, 1);
    auto steps = [&] {
        TImageColorizer c;
        open(c, *photo);
        c.SetPicColorNoise(60);
        auto first = channelsOf(*c.NoiseBuffer());
        // Setting the value it already has is not skipped: the buffer is filled again from where
        // the generator now stands.
        c.SetPicColorNoise(60);
        auto second = channelsOf(*c.NoiseBuffer());
        return std::pair{first, second};
    };
    SetRandomState(0);  // as at program start
    auto run1 = steps();
    EXPECT_NE(run1.first, run1.second);
    SetRandomState(0);
    auto run2 = steps();
    EXPECT_EQ(run1, run2);
}

TEST(ColorizerBuffers, OutliveASliderMoveAndAreRebuiltForANewPicture) {
    auto photo = MakePhotoBitmap(30, 20, 4);
    TImageColorizer c;
    open(c, *photo);
    c.SetPicColorNoise(50);
    c.SetPicMosaic(3);
    const TBitmap* noise = c.NoiseBuffer();
    const TBitmap* effect = c.EffectBuffer();
    ASSERT_NE(noise, nullptr);
    ASSERT_NE(effect, nullptr);
    // Content is saved beside the pointers because an unchanged address alone would not reveal a
    // buffer refilled in place.
    const auto noiseBytes = bytesOf(*noise), effectBytes = bytesOf(*effect);
    const uint32_t state = RandomState();

    c.SetPicBrightness(25);  // only the per-pixel pass runs
    EXPECT_EQ(c.NoiseBuffer(), noise);
    EXPECT_EQ(c.EffectBuffer(), effect);
    EXPECT_EQ(bytesOf(*c.NoiseBuffer()), noiseBytes);
    EXPECT_EQ(bytesOf(*c.EffectBuffer()), effectBytes);
    EXPECT_EQ(RandomState(), state);  // no fresh draws
    TPointEffects e;
    e.brightness = 25;
    TBitmap want;
    want.Assign(photo.get());
    want.MutableBits();
    // Rebuilds the expected render by hand: the pass reads the mosaic buffer instead of the photo,
    // then applies brightness and noise per pixel.
    ApplyPointEffects(e, *c.EffectBuffer(), c.NoiseBuffer(), want);
    EXPECT_EQ(channelsOf(processed(c)), channelsOf(want));
    EXPECT_EQ(channelsOf(original(c)), channelsOf(*photo));  // effects work on the buffer only

    // A new picture releases both buffers; the first pass rebuilds them at
    // its size with fresh draws.
    auto next = MakePhotoBitmap(12, 9, 6);
    open(c, *next);
    ASSERT_NE(c.NoiseBuffer(), nullptr);
    ASSERT_NE(c.EffectBuffer(), nullptr);
    EXPECT_EQ(c.NoiseBuffer()->Width(), 12);
    EXPECT_EQ(c.EffectBuffer()->Height(), 9);
    // A moved generator state shows that the noise was drawn anew, not cropped or reused.
    EXPECT_NE(RandomState(), state);
    EXPECT_EQ(c.PicMosaic(), 3);
    EXPECT_EQ(processed(c).Width(), 12);
}
