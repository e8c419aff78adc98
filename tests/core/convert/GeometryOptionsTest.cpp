// SPDX-License-Identifier: GPL-3.0-or-later
// Geometry options read into steps (values refused with their option named),
// modifiers reaching every resize, steps run in the order given, and every
// frame of an animation resized with its delay and the loop count kept.
#include <gtest/gtest.h>

#include "convert/GeometryOptions.h"
#include "convert/Recipe.h"
#include "imaging/Steps.h"
#include "imaging/Bitmap.h"
#include "support/TestSupport.h"

using namespace lumivance;
using namespace lumivance::test;

namespace {

// Turns lists of command-line options into geometry steps and checks them as data, as picture
// sizes and as pixels. The parse helper collects modifiers apart from the steps and applies them
// after the last option, so a modifier also reaches resizes written before it. At the first
// refused option it returns an empty list and hands the message to failure, if the caller gave
// one. The rendering tests feed parsed steps to a picture, an animation or a list mixed with
// effects, and the pixel checks compare the result with the same operations called by hand in the
// expected order.
std::vector<TGeometryStep> parse(const std::vector<std::pair<std::string, std::string>>& options,
                                 std::string* failure = nullptr) {
    std::vector<TGeometryStep> steps;
    TResizeModifiers modifiers;
    std::string error;
    for (const auto& [option, value] : options)
        if (!ParseGeometryOption(option, value, steps, modifiers, error)) {
            if (failure) *failure = error;
            return {};
        }
    ApplyResizeModifiers(steps, modifiers);
    return steps;
}

TEST(GeometryOptions, ReadsStepsInOrderWithModifiersOnEveryResize) {
    auto steps = parse({{"--rotate", "90"},
                        {"--resize", "800x600^"},
                        {"--crop", "1:1"},
                        {"--filter", "mitchell"},
                        {"--long-edge", "100"},
                        {"--shrink-only", ""},
                        {"--sharpen", ""},
                        {"--flip", ""},
                        {"--flop", ""}});
    // Nine options give seven steps: --filter and --shrink-only change the resizes and add no step
    // of their own.
    ASSERT_EQ(steps.size(), 7u);
    EXPECT_EQ(steps[0].kind, TGeometryKind::Rotate);
    EXPECT_EQ(steps[0].degrees, 90);
    EXPECT_EQ(steps[1].size.mode, TSizeMode::Cover);
    EXPECT_EQ(steps[2].crop, (TCrop{true, 1, 1}));
    EXPECT_EQ(steps[3].size.mode, TSizeMode::LongEdge);
    // Steps 1 and 3 are the two resizes. --filter stands between them and --shrink-only after
    // both, so the loop shows that a modifier's position does not matter.
    for (int i : {1, 3}) {
        EXPECT_EQ(steps[size_t(i)].resample.filter, TResampleFilter::Mitchell) << i;
        EXPECT_TRUE(steps[size_t(i)].size.shrinkOnly) << i;
    }
    // An empty value selects the default sharpening.
    EXPECT_EQ(steps[4].sharpen, TSharpen{});
    EXPECT_EQ(steps[5].kind, TGeometryKind::Flip);
    EXPECT_EQ(steps[6].kind, TGeometryKind::Flop);
    // Written back as options, the steps read the same.
    std::vector<std::pair<std::string, std::string>> again;
    for (const auto& s : steps) {
        auto args = GeometryStepArguments(s);
        // An argument comes in one of three forms: --option=value, --option followed by its value,
        // or a bare flag. The ++i below consumes the value of the second form, so that the loop
        // does not look it up as an option.
        for (size_t i = 0; i < args.size(); ++i) {
            const std::string& a = args[i];
            // Without an equals sign find gives npos, and substr then returns the whole argument.
            const auto* info = FindGeometryOption(a.substr(0, a.find('=')));
            // Has to stop the test, because info is dereferenced below.
            ASSERT_NE(info, nullptr) << a;
            if (a.find('=') != std::string::npos) again.push_back({a.substr(0, a.find('=')), a.substr(a.find('=') + 1)});
            else if (info->value == TGeometryOptionInfo::TValue::Required) again.push_back({a, args[++i]});
            else again.push_back({a, ""});
        }
    }
    // The modifiers are written out with the resizes they changed, so the second parse must
    // rebuild filter and shrink-only too.
    EXPECT_EQ(parse(again), steps);
}

TEST(GeometryOptions, RefusesBadValuesNamingTheOption) {
    for (const auto& [option, value] : std::vector<std::pair<std::string, std::string>>{
             {"--resize", "big"}, {"--long-edge", "0"}, {"--width", "12px"}, {"--rotate", "45"},
             {"--rotate", "-90"}, {"--crop", "1:0"}, {"--filter", "cubic"}, {"--sharpen", "1"},
             {"--turn", "90"}}) {
        std::string error;
        EXPECT_TRUE(parse({{option, value}}, &error).empty());
        // error stays empty when an option is accepted, so this check fails in that case as well.
        EXPECT_NE(error.find(option), std::string::npos) << error;
    }
}

TEST(GeometryOptions, StepsRunInTheOrderGiven) {
    auto photo = MakePhotoBitmap(40, 20, 3);
    auto cropThenTurn = ApplyGeometrySteps(*photo, parse({{"--crop", "10x20+0+0"}, {"--rotate", "90"}}));
    auto turnThenCrop = ApplyGeometrySteps(*photo, parse({{"--rotate", "90"}, {"--crop", "10x20+0+0"}}));
    // Cropping 40 × 20 to 10 × 20 and then turning gives 20 × 10. Turned first, the picture is 20
    // × 40, and the same crop leaves 10 × 20.
    EXPECT_EQ(cropThenTurn->Width(), 20);
    EXPECT_EQ(cropThenTurn->Height(), 10);
    EXPECT_EQ(turnThenCrop->Width(), 10);
    EXPECT_EQ(turnThenCrop->Height(), 20);
    // The cover resize then the centred square: a 256 × 256 thumbnail.
    auto thumb = ApplyGeometrySteps(*photo, parse({{"--resize", "16x16^"}, {"--crop", "1:1"}}));
    // Covering 16 × 16 scales 40 × 20 by 0.8, the larger of 16/40 and 16/20, to 32 × 16; the 1:1
    // crop then keeps a 16 × 16 square.
    EXPECT_EQ(thumb->Width(), 16);
    EXPECT_EQ(thumb->Height(), 16);
    // An empty list gives null and not a copy, so a caller has to test the result and go on with
    // the picture it passed in.
    EXPECT_EQ(ApplyGeometrySteps(*photo, {}), nullptr);
}

TEST(GeometryOptions, EveryFrameOfAnAnimation) {
    TAnimation animation;
    animation.width = 30;
    animation.height = 20;
    animation.loopCount = 3;
    for (int i = 0; i < 3; ++i)
        animation.frames.push_back({std::shared_ptr<TBitmap>(MakePhotoBitmap(30, 20, uint32_t(i + 1))), 40 + i * 10});
    // Set aside now, since ApplyGeometrySteps changes the animation itself and the expected pixels
    // are computed from this frame.
    auto first = std::make_unique<TBitmap>();
    first->Assign(animation.frames[0].picture.get());
    ApplyGeometrySteps(animation, parse({{"--resize", "50%"}, {"--rotate", "270"}}));
    // Half of 30 × 20 is 15 × 10, and the quarter turn swaps the sides; the animation's own size
    // must follow its frames.
    EXPECT_EQ(animation.width, 10);
    EXPECT_EQ(animation.height, 15);
    EXPECT_EQ(animation.loopCount, 3);
    ASSERT_EQ(animation.frames.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(animation.frames[size_t(i)].delayMs, 40 + i * 10);
        EXPECT_EQ(animation.frames[size_t(i)].picture->Width(), 10);
        EXPECT_EQ(animation.frames[size_t(i)].picture->Height(), 15);
    }
    std::string why;
    EXPECT_TRUE(SamePixels(*animation.frames[0].picture,
                           *Rotated(*Resampled(*first, 15, 10), 270), &why)) << why;
}

// Effects and geometry in one step list: each run of effects renders on
// what the steps before it gave, as the options were given.
TEST(GeometryOptions, EffectsAndGeometryRenderInTheirOrder) {
    auto photo = MakePhotoBitmap(64, 48, 7);
    const TEffectSetting mosaic{TEffectKind::Mosaic, 4};
    const TEffectSetting bright{TEffectKind::Brightness, 40};
    const std::vector<TGeometryStep> half = parse({{"--resize", "50%"}});
    // Taking [0] relies on the option being valid, since parse returns an empty list for a refused
    // one.
    const TGeometryStep turn = parse({{"--rotate", "90"}})[0], flip = parse({{"--flip", ""}})[0];
    auto render = [](const std::vector<TStep>& steps, const TBitmap& original) {
        auto out = std::make_unique<TBitmap>();
        RenderSteps(steps, original, *out);
        return out;
    };
    std::string why;
    // Mosaic then resize: the mosaic of the full picture, reduced.
    auto a = render({mosaic, half[0]}, *photo);
    EXPECT_TRUE(SamePixels(*a, *Resampled(*render({mosaic}, *photo), 32, 24), &why)) << why;
    // Resize then mosaic: cells of 4 pixels on the reduced picture.
    auto b = render({half[0], mosaic}, *photo);
    EXPECT_TRUE(SamePixels(*b, *render({mosaic}, *Resampled(*photo, 32, 24)), &why)) << why;
    // Shows that the order is visible on this photo; if both orders gave equal pixels, the two
    // checks above could not tell them apart.
    EXPECT_FALSE(SamePixels(*a, *b));
    // Effects on both sides of a turn.
    auto c = render({bright, turn, mosaic}, *photo);
    // A geometry step ends a run of effects: bright is rendered, its result turned, and mosaic
    // starts anew on the turned picture.
    EXPECT_TRUE(SamePixels(*c, *render({mosaic}, *Rotated(*render({bright}, *photo), 90)), &why)) << why;

    // The twin's placed steps interleave with the effects as given.
    TRecipe recipe;
    // The number beside each geometry step counts the effects that go before it: 0 puts a resize
    // ahead of bright, 1 puts the flip between the two effects, and 2 puts the last resize after
    // mosaic.
    recipe.AddSteps({bright, mosaic}, {{0, half[0]}, {1, flip}, {2, half[0]}});
    ASSERT_EQ(recipe.steps.size(), 5u);
    EXPECT_TRUE(std::holds_alternative<TGeometryStep>(recipe.steps[0]));
    EXPECT_EQ(std::get<TEffectSetting>(recipe.steps[1]), bright);
    EXPECT_EQ(std::get<TGeometryStep>(recipe.steps[2]).kind, TGeometryKind::Flip);
    EXPECT_EQ(std::get<TEffectSetting>(recipe.steps[3]), mosaic);
    EXPECT_EQ(std::get<TGeometryStep>(recipe.steps[4]).kind, TGeometryKind::Resize);
}

}  // namespace
