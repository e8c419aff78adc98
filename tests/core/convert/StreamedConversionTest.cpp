// SPDX-License-Identifier: GPL-3.0-or-later
// JPEG inputs streamed in bands through row steps into PNG and JPEG files:
// the same bytes as the whole-picture road, and the whole road kept for
// everything that cannot go by rows.
#include <gtest/gtest.h>

#include "codecs/RegisterPictureKinds.h"
#include "codecs/jpeg/JPEGImage.h"
#include "codecs/meta/Blocks.h"
#include "convert/ConvertJob.h"
#include "imaging/Bitmap.h"
#include "runtime/Stream.h"
#include "support/InkJpegBuilder.h"
#include "support/PhotoMetadata.h"
#include "support/TestSupport.h"

using namespace lumivance;
using namespace lumivance::test;

namespace {

std::vector<uint8_t> jpegOf(const TBitmap& picture, bool progressive, bool grey = false,
                            const TPictureMetadata* meta = nullptr) {
    TJPEGImage jpeg;
    jpeg.SetCompressionQuality(88);
    jpeg.SetProgressiveEncoding(progressive);
    jpeg.SetGrayscale(grey);
    jpeg.Assign(&picture);
    TMemoryStream out;
    jpeg.SaveToStream(out);
    return meta ? SpliceJpegMetadata(out.Bytes(), *meta) : out.Bytes();
}

struct TRun {
    TConvertOutcome outcome;
    std::vector<uint8_t> bytes;
};

TRun run(const std::string& input, const TRecipe& recipe, const std::string& output, bool stream) {
    SetConversionStreaming(stream);
    TConvertJob job{input, recipe, output};
    TRun r;
    r.outcome = RunConvertJob(job);
    SetConversionStreaming(true);
    if (r.outcome.Ok()) r.bytes = ReadFile(output);
    return r;
}

bool streams(const std::string& input, const TRecipe& recipe) {
    TConvertJob job{input, recipe, "unused"};
    TConversion conversion(job);
    conversion.Load();
    return conversion.Streamed();
}

}  // namespace

TEST(StreamedConversion, SameBytesAsTheWholePicture) {
    RegisterPictureKinds();
    const std::string dir = MakeTempDir("streamed");
    // Wide enough and tall enough for several bands, the last one short.
    auto photo = MakePhotoBitmap(97, 611, 3);
    const auto meta = MakeTestMetadata(/*withProfile=*/true);
    ASSERT_FALSE(meta->icc.empty());
    std::vector<uint8_t> baseline = jpegOf(*photo, false);
    std::vector<uint8_t> cut(baseline.begin(), baseline.begin() + ptrdiff_t(baseline.size() * 2 / 3));
    TInkJpegRecipe inks;
    inks.width = 40;
    inks.height = 530;
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
    } inputs[] = {
        {"baseline", baseline},
        {"progressive", jpegOf(*photo, true)},
        // The profile is converted to sRGB, band by band; the blocks are kept.
        {"profile", jpegOf(*photo, true, false, meta.get())},
        {"inks", MakeInkJpeg(inks, MakeInkPattern(inks.width, inks.height))},
        // Cut short: the library ends it with grey rows and a warning.
        {"cut", cut},
    };
    using K = TEffectKind;
    const std::vector<std::vector<TEffectSetting>> effects = {
        {},
        {{K::Brightness, 40}, {K::Contrast, 25}, {K::Saturation, -60}},
        {{K::Posterize, 30}, {K::Invert}, {K::Splitlight, 2}},
        {{K::Solarise, 100}, {K::GrayScale}, {K::Lightness, 20}, {K::Darkness, 10}},
    };
    for (const auto& input : inputs) {
        const std::string in = dir + "/" + input.name + ".jpg";
        WriteFile(in, input.bytes);
        for (size_t e = 0; e < effects.size(); ++e) {
            for (TExportKind kind : {TExportKind::PNG, TExportKind::JPEG}) {
                for (TMetadataChoice choice : {TMetadataChoice::Keep, TMetadataChoice::Strip}) {
                    TRecipe recipe;
                    recipe.format = kind;
                    recipe.options.jpegQuality = 77;
                    recipe.metadata = choice;
                    recipe.AddEffects(effects[e]);
                    const std::string what = std::string(input.name) + " effects " + std::to_string(e) +
                                             (kind == TExportKind::PNG ? " png" : " jpeg") +
                                             (choice == TMetadataChoice::Keep ? " keep" : " strip");
                    ASSERT_TRUE(streams(in, recipe)) << what;
                    const TRun whole = run(in, recipe, dir + "/whole.out", false);
                    const TRun streamed = run(in, recipe, dir + "/streamed.out", true);
                    ASSERT_TRUE(whole.outcome.Ok()) << what << ": " << whole.outcome.message;
                    ASSERT_TRUE(streamed.outcome.Ok()) << what << ": " << streamed.outcome.message;
                    EXPECT_EQ(streamed.outcome.width, whole.outcome.width) << what;
                    EXPECT_EQ(streamed.outcome.warnings, whole.outcome.warnings) << what;
                    EXPECT_EQ(streamed.outcome.note, whole.outcome.note) << what;
                    EXPECT_TRUE(streamed.bytes == whole.bytes) << what;
                }
            }
        }
    }
}

TEST(StreamedConversion, OtherRecipesGoWhole) {
    RegisterPictureKinds();
    const std::string dir = MakeTempDir("streamed-whole");
    auto photo = MakePhotoBitmap(50, 40, 2);
    WriteFile(dir + "/in.jpg", jpegOf(*photo, false));
    photo->SaveToFile(dir + "/in.bmp");
    // A grey file decodes through the library's colour map.
    WriteFile(dir + "/grey.jpg", jpegOf(*photo, false, true));
    using K = TEffectKind;
    TRecipe plain;
    EXPECT_TRUE(streams(dir + "/in.jpg", plain));
    // The noise is one generator's sequence over the whole picture.
    TRecipe noise;
    noise.AddEffects({{K::ColorNoise, 20}});
    TRecipe blur;
    blur.AddEffects({{K::GaussianBlur, 2}});
    TRecipe resize;  // geometry
    TGeometryStep flip;
    flip.kind = TGeometryKind::Flip;
    resize.steps.push_back(flip);
    TRecipe webp;
    webp.format = TExportKind::WEBP;
    TRecipe budget;
    budget.format = TExportKind::JPEG;
    budget.maxBytes = 2000;
    for (const TRecipe* recipe : {&noise, &blur, &resize, &webp, &budget}) {
        EXPECT_FALSE(streams(dir + "/in.jpg", *recipe)) << (recipe - &noise);
        // And the whole road still converts it.
        EXPECT_TRUE(run(dir + "/in.jpg", *recipe, dir + "/out", true).outcome.Ok());
    }
    EXPECT_FALSE(streams(dir + "/in.bmp", plain));
    // An EXIF orientation that turns the picture needs it whole; one that
    // leaves it as stored does not.
    for (uint8_t orientation : {uint8_t(6), uint8_t(1)}) {
        TPictureMetadata meta;
        meta.exif = {'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0, 0x12, 0x01, 3, 0, 1, 0, 0, 0, orientation, 0, 0, 0, 0, 0, 0, 0};
        const std::string in = dir + "/oriented-" + std::to_string(orientation) + ".jpg";
        WriteFile(in, jpegOf(*photo, false, false, &meta));
        EXPECT_EQ(streams(in, plain), orientation == 1);
        const TRun r = run(in, plain, dir + "/oriented.png", true);
        ASSERT_TRUE(r.outcome.Ok()) << r.outcome.message;
        EXPECT_EQ(r.outcome.width, orientation == 1 ? 50 : 40);
    }
    EXPECT_FALSE(streams(dir + "/grey.jpg", plain));
}

TEST(StreamedConversion, ADamagedInputFailsInTheReadPhaseWithNoFileLeft) {
    RegisterPictureKinds();
    const std::string dir = MakeTempDir("streamed-damaged");
    auto photo = MakePhotoBitmap(64, 600, 4);
    std::vector<uint8_t> bytes = jpegOf(*photo, false);
    // A scan header whose table selector names a missing table: the decode
    // stops partway at a fatal error.
    for (size_t i = 2; i + 1 < bytes.size(); ++i)
        if (bytes[i] == 0xFF && bytes[i + 1] == 0xDA) {
            bytes[i + 6] = 0x33;
            break;
        }
    WriteFile(dir + "/bad.jpg", bytes);
    for (TExportKind kind : {TExportKind::PNG, TExportKind::JPEG}) {
        TRecipe recipe;
        recipe.format = kind;
        const TRun whole = run(dir + "/bad.jpg", recipe, dir + "/whole.out", false);
        const TRun streamed = run(dir + "/bad.jpg", recipe, dir + "/streamed.out", true);
        ASSERT_FALSE(whole.outcome.Ok());
        ASSERT_FALSE(streamed.outcome.Ok());
        EXPECT_EQ(streamed.outcome.failedPhase, TConvertPhase::Read);
        EXPECT_EQ(streamed.outcome.failedPhase, whole.outcome.failedPhase);
        EXPECT_EQ(streamed.outcome.message, whole.outcome.message);
        EXPECT_FALSE(IsRegularFile(dir + "/streamed.out"));
    }
}

// A first resize the reduced decode gives exactly streams without it; any
// other resize, or one filtering linear light, goes whole.
TEST(StreamedConversion, AReducedDecodeOfTheAskedSizeStreams) {
    RegisterPictureKinds();
    const std::string dir = MakeTempDir("streamed-reduced");
    auto photo = MakePhotoBitmap(96, 608, 5);
    WriteFile(dir + "/baseline.jpg", jpegOf(*photo, false));
    WriteFile(dir + "/progressive.jpg", jpegOf(*photo, true));
    auto resize = [](TSizeMode mode, int w, int h = 0, bool linear = false) {
        TGeometryStep s;
        s.kind = TGeometryKind::Resize;
        s.size.mode = mode;
        if (mode == TSizeMode::Percent) {
            s.size.percent = w;
        } else {
            s.size.width = w;
            s.size.height = h;
        }
        s.resample.linear = linear;
        return s;
    };
    const struct {
        TGeometryStep step;
        bool streams;
    } cases[] = {
        {resize(TSizeMode::Percent, 50), true},
        {resize(TSizeMode::Exact, 24, 152), true},   // a quarter
        {resize(TSizeMode::LongEdge, 76), true},     // an eighth
        {resize(TSizeMode::Percent, 40), false},     // decoded at half, then resampled
        {resize(TSizeMode::Percent, 50, 0, true), false},
    };
    for (const char* input : {"baseline.jpg", "progressive.jpg"}) {
        for (const auto& c : cases) {
            for (TExportKind kind : {TExportKind::PNG, TExportKind::JPEG}) {
                TRecipe recipe;
                recipe.format = kind;
                recipe.steps.push_back(c.step);
                recipe.AddEffects({{TEffectKind::Saturation, 40}});
                const std::string what = std::string(input) + " case " + std::to_string(&c - cases);
                const std::string in = dir + "/" + input;
                EXPECT_EQ(streams(in, recipe), c.streams) << what;
                const TRun whole = run(in, recipe, dir + "/whole.out", false);
                const TRun streamed = run(in, recipe, dir + "/streamed.out", true);
                ASSERT_TRUE(whole.outcome.Ok()) << what << ": " << whole.outcome.message;
                ASSERT_TRUE(streamed.outcome.Ok()) << what << ": " << streamed.outcome.message;
                EXPECT_TRUE(streamed.bytes == whole.bytes) << what;
            }
        }
    }
}
