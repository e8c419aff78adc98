// SPDX-License-Identifier: GPL-3.0-or-later
// The per-pixel steps, one by one, and the table engine against them.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <tuple>

#include "imaging/Bitmap.h"
#include "imaging/effects/PointEffects.h"
#include "support/TestSupport.h"

using namespace lumivance;
using namespace lumivance::test;

namespace {

// One channel through the reference steps (the same value on all three, so
// saturation and the solarise mean see that value).
int grey(const TPointEffects& e, int c) {
    // c must lie in 0 to 255, since the casts keep only the low eight bits. Red alone is returned,
    // so a step that treated green or blue differently would not show here.
    uint8_t r = uint8_t(c), g = uint8_t(c), b = uint8_t(c);
    ReferencePixel(e, r, g, b);
    return r;
}

// One row pairs one changed effect with a grey level before and after it; what is printed when the
// row fails.
struct ChannelCase {
    const char* what;
    TPointEffects effects;
    int in;
    int want;
};

}  // namespace

TEST(PointEffects, ChannelTablesOfTheDocumentedExamples) {
    // Starts each row from default settings and lets set change one field, so the expected value
    // shows that step alone. This relies on the defaults leaving a pixel unchanged.
    auto with = [](auto set) {
        TPointEffects e;
        set(e);
        return e;
    };
    // The contrast rows fit a distance from 127 scaled by contrast / 255 and cut towards zero: 200
    // is 73 above, 73 × 100 / 255 = 28.6, so 228. The split light rows fit 255 × sin(c / 255 ×
    // 90°), rounded: 128 gives 180.9, so 181, and a second pass takes 181 to 229.
    const ChannelCase cases[] = {
        {"contrast 100, 200", with([](auto& e) { e.contrast = 100; }), 200, 228},
        {"contrast 100, 100", with([](auto& e) { e.contrast = 100; }), 100, 90},
        {"contrast 100, 127", with([](auto& e) { e.contrast = 100; }), 127, 127},
        {"contrast 100, 128", with([](auto& e) { e.contrast = 100; }), 128, 128},
        {"contrast -255, 0", with([](auto& e) { e.contrast = -255; }), 0, 127},
        {"contrast -255, 255", with([](auto& e) { e.contrast = -255; }), 255, 127},
        {"split light 1, 0", with([](auto& e) { e.splitlight = 1; }), 0, 0},
        {"split light 1, 1", with([](auto& e) { e.splitlight = 1; }), 1, 2},
        {"split light 1, 64", with([](auto& e) { e.splitlight = 1; }), 64, 98},
        {"split light 1, 128", with([](auto& e) { e.splitlight = 1; }), 128, 181},
        {"split light 1, 200", with([](auto& e) { e.splitlight = 1; }), 200, 241},
        {"split light 1, 254", with([](auto& e) { e.splitlight = 1; }), 254, 255},
        {"split light 1, 255", with([](auto& e) { e.splitlight = 1; }), 255, 255},
        {"split light 2, 128", with([](auto& e) { e.splitlight = 2; }), 128, 229},
        {"posterize 20, 50 (2.5 rounds to 2)", with([](auto& e) { e.posterize = 20; }), 50, 40},
        {"posterize 20, 70 (3.5 rounds to 4)", with([](auto& e) { e.posterize = 20; }), 70, 80},
        {"posterize 100, 255 (300 clamped)", with([](auto& e) { e.posterize = 100; }), 255, 255},
        {"brightness 255", with([](auto& e) { e.brightness = 255; }), 0, 255},
        {"brightness -255", with([](auto& e) { e.brightness = -255; }), 255, 0},
        {"solarise 255 inverts a mean above 0", with([](auto& e) { e.solarise = 255; }), 1, 254},
        {"solarise 255 keeps a mean of 0", with([](auto& e) { e.solarise = 255; }), 0, 0},
        {"lightness 255 gives white", with([](auto& e) { e.lightness = 255; }), 10, 255},
        {"darkness 255 gives black", with([](auto& e) { e.darkness = 255; }), 200, 0},
        {"invert", with([](auto& e) { e.invert = true; }), 10, 245},
    };
    for (const auto& c : cases) EXPECT_EQ(grey(c.effects, c.in), c.want) << c.what;
}

TEST(PointEffects, SaturationAndGreyScaleOfThePixelExamples) {
    TPointEffects e;
    // The mean of 200, 100, 0 is 100, and 255 doubles each distance from it: red reaches 300 and
    // is clamped to 255, green stays on the mean, blue lands on 0.
    e.saturation = 255;
    uint8_t r = 200, g = 100, b = 0;
    ReferencePixel(e, r, g, b);
    EXPECT_EQ(std::tuple(r, g, b), std::tuple(255, 100, 0));
    e.saturation = -255;
    // ReferencePixel works in place, so the channels must be set again before the next call.
    r = 200, g = 100, b = 1;
    ReferencePixel(e, r, g, b);
    EXPECT_EQ(std::tuple(r, g, b), std::tuple(100, 100, 100));  // the mean, truncated (301 div 3)
    // Grey scale wins over saturation.
    TPointEffects grey;
    grey.grayScale = true;
    // The two settings differ by saturation alone, so equal results show it ignored. The channels
    // must be unequal: a grey pixel would not move under saturation and would prove nothing.
    TPointEffects both = grey;
    both.saturation = 200;
    uint8_t r1 = 10, g1 = 150, b1 = 240, r2 = 10, g2 = 150, b2 = 240;
    ReferencePixel(grey, r1, g1, b1);
    ReferencePixel(both, r2, g2, b2);
    EXPECT_EQ(std::tuple(r1, g1, b1), std::tuple(r2, g2, b2));
    // The terms are 10 × 0.30, 150 × 0.59 and 240 × 0.11. Truncating would give 117, so this also
    // pins the rounding.
    EXPECT_EQ(r1, 118);  // round(3 + 88.5 + 26.4) = round(117.9)
}

TEST(PointEffects, HugeContrastDoesNotOverflow) {
    TPointEffects e;
    // Level 200 is 73 above 127, and 73 × 2000000000 is far beyond a 32-bit int, where signed
    // overflow is undefined. The result must stop at 255 or 0, while 127 has no distance to scale
    // and stays.
    e.contrast = 2000000000;
    EXPECT_EQ(grey(e, 200), 255);
    EXPECT_EQ(grey(e, 10), 0);
    EXPECT_EQ(grey(e, 127), 127);
    // Contrast is cleared so that the last check sees saturation alone.
    e = TPointEffects{};
    e.saturation = 2000000000;
    uint8_t r = 200, g = 100, b = 0;
    ReferencePixel(e, r, g, b);
    EXPECT_EQ(std::tuple(r, g, b), std::tuple(255, 100, 0));
}

// The table engine must give, for every pixel, exactly the step-by-step result.
TEST(PointEffects, EngineEqualsTheStepByStepRulesForMixedSettings) {
    auto src = MakePhotoBitmap(97, 61, 7);
    // Same size as the source, because the check below reads both at the same x and y.
    auto noise = MakePhotoBitmap(97, 61, 99);
    // The fixed seed repeats the same settings from run to run with a given standard library. Each
    // pick advances the generator, so adding or moving a draw changes the settings drawn after it.
    std::mt19937 rng(12345);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    for (int trial = 0; trial < 60; ++trial) {
        TPointEffects e;
        e.brightness = pick(-255, 255);
        // About one trial in four has no contrast. The upper limit of 600 goes past 255 on
        // purpose, as do the −300 limits below, so values beyond the slider range are compared
        // too.
        e.contrast = pick(0, 3) == 0 ? 0 : pick(-255, 600);
        e.grayScale = pick(0, 4) == 0;
        e.lightness = pick(0, 2) == 0 ? pick(-300, 255) : 0;
        e.darkness = pick(0, 2) == 0 ? pick(-300, 255) : 0;
        e.saturation = pick(0, 1) == 0 ? pick(-255, 600) : 0;
        e.splitlight = pick(0, 3) == 0 ? pick(0, 10) : 0;
        e.invert = pick(0, 1) == 0;
        // Posterize and solarise are never set together here: about a third of the trials get the
        // first, a third the second and a third neither.
        if (pick(0, 2) == 0) e.posterize = pick(1, 300);
        else if (pick(0, 1) == 0) e.solarise = pick(1, 255);
        // Noise follows trial % 3 and the thread count trial % 2, so both thread counts meet both
        // cases: trial 0 has noise on four threads, trial 3 noise on one.
        const bool withNoise = trial % 3 == 0;
        TBitmap out;
        out.Assign(src.get());
        ApplyPointEffects(e, *src, withNoise ? noise.get() : nullptr, out, /*threads=*/trial % 2 ? 1 : 4);
        for (int y = 0; y < src->Height(); ++y) {
            const uint8_t* s = src->ScanLineRead(y);
            const uint8_t* n = noise->ScanLineRead(y);
            const uint8_t* o = out.ScanLineRead(y);
            for (int x = 0; x < src->Width(); ++x) {
                // A pixel's bytes lie blue, green, red, so red is at offset 2. The noise bytes
                // below are read in the same order.
                uint8_t r = s[3 * x + 2], g = s[3 * x + 1], b = s[3 * x];
                if (withNoise)
                    ReferencePixel(e, r, g, b, n[3 * x + 2], n[3 * x + 1], n[3 * x]);
                else
                    ReferencePixel(e, r, g, b);
                // ASSERT ends the test at the first wrong pixel; a trial has 97 × 61 = 5917 of
                // them to report otherwise.
                ASSERT_EQ(std::tuple(o[3 * x + 2], o[3 * x + 1], o[3 * x]), std::tuple(r, g, b))
                    << "trial " << trial << " pixel " << x << "," << y << " brightness " << e.brightness
                    << " contrast " << e.contrast << " lightness " << e.lightness << " darkness " << e.darkness
                    << " saturation " << e.saturation << " splitlight " << e.splitlight << " posterize "
                    << e.posterize << " solarise " << e.solarise << " grey " << e.grayScale << " invert " << e.invert
                    << " noise " << withNoise;
            }
        }
    }
}

TEST(PointEffects, LargePicturesSplitAcrossThreadsGiveTheSameBytes) {
    auto src = MakePhotoBitmap(700, 500, 3);  // above the threading threshold
    TPointEffects e;
    e.brightness = 40;
    e.contrast = 20;
    e.saturation = -30;
    TBitmap one, many;
    one.Assign(src.get());
    many.Assign(src.get());
    ApplyPointEffects(e, *src, nullptr, one, 1);
    ApplyPointEffects(e, *src, nullptr, many, 0);
    // Whole rows are compared by stride, so any bytes beyond the 3 × 700 of pixel data must match
    // too.
    ASSERT_EQ(std::memcmp(one.Bits(), many.Bits(), one.Stride() * one.Height()), 0);
    // A bitmap shares storage with itself, which shows that the query can answer yes. The no that
    // follows then means the engine wrote to memory apart from the source.
    EXPECT_TRUE(src->SharesStorageWith(*src));
    EXPECT_FALSE(one.SharesStorageWith(*src));
}

// The slider settings take a faster road (arithmetic on whole rows, and
// saturation sixteen pixels at a time) where the processor allows it; at
// the edges of every range it must give the step-by-step bytes.
TEST(PointEffects, SliderSettingsAtTheirEdgesEqualTheStepByStepRules) {
    // 67 is four groups of sixteen plus three, so each row has pixels left over after the groups.
    // The casts wrap modulo 256, and blue, x + 64 × y, meets all 256 levels within four rows.
    auto src = MakeBitmap(67, 64, [](int x, int y) {
        return RGB(uint8_t(x * 11 + y * 7 + 3), uint8_t(x * 5 + y * 3), uint8_t(x + 64 * y));
    });
    const int contrasts[] = {-255, -254, -1, 1, 100, 254, 255};
    const int saturations[] = {-255, -254, -30, 0, 1, 128, 254, 255};
    struct Base {
        int brightness, lightness, darkness;
    } bases[] = {{0, 0, 0}, {-255, 255, -255}, {77, -254, 254}, {255, -1, 1}};
    // 4 × 7 × 8 × 2 = 448 combinations, each checked over the whole picture.
    for (const Base& base : bases)
        for (int contrast : contrasts)
            for (int saturation : saturations)
                for (bool invert : {false, true}) {
                    // Fresh settings leave grey scale, split light, posterize and solarise at
                    // their defaults, so only the slider fields and invert vary.
                    TPointEffects e;
                    e.brightness = base.brightness;
                    e.lightness = base.lightness;
                    e.darkness = base.darkness;
                    e.contrast = contrast;
                    e.saturation = saturation;
                    e.invert = invert;
                    TBitmap out;
                    out.Assign(src.get());
                    ApplyPointEffects(e, *src, nullptr, out, /*threads=*/1);
                    for (int y = 0; y < src->Height(); ++y) {
                        const uint8_t* s = src->ScanLineRead(y);
                        const uint8_t* o = out.ScanLineRead(y);
                        for (int x = 0; x < src->Width(); ++x) {
                            uint8_t r = s[3 * x + 2], g = s[3 * x + 1], b = s[3 * x];
                            ReferencePixel(e, r, g, b);
                            ASSERT_EQ(std::tuple(o[3 * x + 2], o[3 * x + 1], o[3 * x]), std::tuple(r, g, b))
                                << "pixel " << x << "," << y << " brightness " << e.brightness << " contrast "
                                << contrast << " lightness " << e.lightness << " darkness " << e.darkness
                                << " saturation " << saturation << " invert " << invert;
                        }
                    }
                }
}
