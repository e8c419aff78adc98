// SPDX-License-Identifier: GPL-3.0-or-later
// The render function of a recipe's steps: the pictures the colorizer's
// setters give, with the noise drawn as they draw it; the cache the window
// keeps between slider moves; the view's settings as steps.
#include <gtest/gtest.h>

#include "convert/Recipe.h"
#include "imaging/Bitmap.h"
#include "imaging/ImageColorizer.h"
#include "imaging/Steps.h"
#include "imaging/effects/Neighbourhood.h"
#include "support/TestSupport.h"

using namespace lumivance;
using namespace lumivance::test;

namespace {

using K = TEffectKind;

std::vector<TStep> stepsOf(const std::vector<TEffectSetting>& settings) {
    TRecipe recipe;
    recipe.AddEffects(settings);
    return recipe.steps;
}

// The setters one by one, each with its own pass, as the sliders run them.
std::unique_ptr<TBitmap> throughSetters(const TBitmap& original, const std::vector<TEffectSetting>& settings) {
    SetRandomState(0);
    TImageColorizer c;
    c.PictureOriginal().Assign(&original);
    for (const auto& s : settings) {
        switch (s.kind) {
            case K::GrayScale: c.SetPicGrayScale(true); break;
            case K::Invert: c.SetPicInvert(true); break;
            case K::Emboss: c.SetPicEmboss(true); break;
            case K::Brightness: c.SetPicBrightness(s.value); break;
            case K::Contrast: c.SetPicContrast(s.value); break;
            case K::Saturation: c.SetPicSaturation(s.value); break;
            case K::Lightness: c.SetPicLightness(s.value); break;
            case K::Darkness: c.SetPicDarkness(s.value); break;
            case K::Splitlight: c.SetPicSplitlight(s.value); break;
            case K::Posterize: c.SetPicPosterize(s.value); break;
            case K::Solarise: c.SetPicSolorize(s.value); break;
            case K::ColorNoise: c.SetPicColorNoise(s.value); break;
            case K::MonoNoise: c.SetPicMonoNoise(s.value); break;
            case K::Mosaic: c.SetPicMosaic(s.value); break;
            case K::SplitBlur: c.SetPicSplitBlur(s.value); break;
            case K::GaussianBlur: c.SetPicGaussianBlur(s.value); break;
            case K::AntiAlias: c.SetPicAntiAlias(s.value); break;
            case K::Trace: c.SetPicTrace(s.value); break;
            case K::Tile: c.SetPicTile(s.value); break;
        }
    }
    auto out = std::make_unique<TBitmap>();
    out->Assign(c.Picture().Bitmap());
    return out;
}

}  // namespace

TEST(Recipe, RenderGivesWhatTheSettersGive) {
    const auto photo = MakePhotoBitmap(53, 37, 3);
    photo->SetPixelFormat(pf24bit);
    const std::vector<std::vector<TEffectSetting>> cases = {
        {},
        {{K::Brightness, 300}, {K::Contrast, -400}, {K::Saturation, 60}},  // clamped as the setters clamp
        {{K::Posterize, 40}, {K::Solarise, 90}},                          // the later one of a pair wins
        {{K::ColorNoise, 30}, {K::MonoNoise, 12}},  // the second noise drawn after the first
        {{K::MonoNoise, 12}, {K::ColorNoise, 0}},   // noise dropped
        {{K::Emboss}, {K::Mosaic, 4}, {K::Invert}},  // the last neighbourhood effect only
        {{K::Mosaic, 1000}, {K::Lightness, 20}},     // limited to the picture
        {{K::Tile, 3}, {K::GrayScale}},
        {{K::GaussianBlur, 2}, {K::Splitlight, 2}, {K::Darkness, 10}},
        {{K::Trace, 2}, {K::ColorNoise, 9}, {K::AntiAlias, 1}, {K::SplitBlur, 3}},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        const auto expected = throughSetters(*photo, cases[i]);
        SetRandomState(0);
        TBitmap rendered;
        RenderSteps(stepsOf(cases[i]), *photo, rendered);
        std::string why;
        EXPECT_TRUE(SamePixels(rendered, *expected, &why)) << why;
        EXPECT_EQ(rendered.PixelFormat(), pf24bit);
    }
}

// Only the last neighbourhood effect of a run shows; an earlier one it
// replaces still fails the picture where its setter failed (emboss needs two
// rows), as the twin always did.
TEST(Recipe, AReplacedNeighbourhoodEffectShowsNothingButStillFailsWhereItCannotRun) {
    const auto row = MakePhotoBitmap(4, 1, 2);
    row->SetPixelFormat(pf24bit);
    TBitmap out;
    EXPECT_ANY_THROW(RenderSteps(stepsOf({{K::Emboss}}), *row, out));
    EXPECT_ANY_THROW(RenderSteps(stepsOf({{K::Emboss}, {K::Mosaic, 4}}), *row, out));
    EXPECT_NO_THROW(RenderSteps(stepsOf({{K::Mosaic, 4}}), *row, out));
    const auto photo = MakePhotoBitmap(9, 7, 2);
    photo->SetPixelFormat(pf24bit);
    TBitmap both, alone;
    RenderSteps(stepsOf({{K::Emboss}, {K::Mosaic, 4}}), *photo, both);
    RenderSteps(stepsOf({{K::Mosaic, 4}}), *photo, alone);
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 9; ++x) EXPECT_EQ(both.GetPixel(x, y), alone.GetPixel(x, y)) << x << "," << y;
}

// Between slider moves the cache keeps the neighbourhood effect's result and
// the noise: only the per-pixel pass runs again, with the same pixels as a
// render from nothing; a new neighbourhood setting computes its result anew.
TEST(Recipe, TheCacheKeepsWhatAMoveDoesNotChange) {
    const auto photo = MakePhotoBitmap(41, 29, 4);
    photo->SetPixelFormat(pf24bit);
    TRenderCache cache;
    TBitmap shown;
    SetRandomState(0);
    RenderSteps(stepsOf({{K::GaussianBlur, 3}, {K::ColorNoise, 20}, {K::Brightness, 10}}), *photo, shown, cache);
    const TBitmap* effect = cache.Effect();
    const TBitmap* noise = cache.Noise();
    ASSERT_NE(effect, nullptr);
    ASSERT_NE(noise, nullptr);
    const uint32_t afterFirst = RandomState();

    // The brightness moves; the noise is the one drawn, not a new one.
    TEffectState moved;
    FoldEffect(moved, {K::GaussianBlur, 3}, photo->Width(), photo->Height());
    moved.colorNoise = 20;
    FoldEffect(moved, {K::Brightness, 60}, photo->Width(), photo->Height());
    RenderEffects(moved, *photo, shown, cache);
    EXPECT_EQ(cache.Effect(), effect);
    EXPECT_EQ(cache.Noise(), noise);
    EXPECT_EQ(RandomState(), afterFirst);
    SetRandomState(0);
    TBitmap fresh;
    RenderSteps(stepsOf({{K::GaussianBlur, 3}, {K::ColorNoise, 20}, {K::Brightness, 60}}), *photo, fresh);
    std::string why;
    EXPECT_TRUE(SamePixels(shown, fresh, &why)) << why;

    // Another blur: computed again.
    FoldEffect(moved, {K::GaussianBlur, 1}, photo->Width(), photo->Height());
    RenderEffects(moved, *photo, shown, cache);
    ASSERT_NE(cache.Effect(), nullptr);
    TBitmap blurred;
    blurred.Assign(photo.get());
    GaussianBlur(blurred, 1);
    EXPECT_TRUE(SamePixels(*cache.Effect(), blurred, &why)) << why;
}

// The window's settings, as steps, give the window's picture.
TEST(Recipe, TheColorizerSettingsAsStepsGiveItsPicture) {
    const auto photo = MakePhotoBitmap(30, 22, 6);
    photo->SetPixelFormat(pf24bit);
    TImageColorizer c;
    c.PictureOriginal().Assign(photo.get());
    c.SetPicMosaic(3);
    c.SetPicBrightness(-20);
    c.SetPicSolorize(100);
    c.SetPicInvert(true);
    c.SetPicSaturation(-50);
    const std::vector<TStep> steps = c.Steps();
    EXPECT_EQ(steps.size(), 5u);
    TBitmap rendered;
    RenderSteps(steps, *photo, rendered);
    std::string why;
    EXPECT_TRUE(SamePixels(rendered, *c.Picture().Bitmap(), &why)) << why;
    // Only the per-pixel steps work on rows alone.
    size_t rowSteps = 0;
    for (const TStep& s : steps) rowSteps += StepWorksOnRows(s);
    EXPECT_EQ(rowSteps, 4u);
}
