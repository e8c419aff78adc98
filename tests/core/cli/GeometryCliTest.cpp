// SPDX-License-Identifier: GPL-3.0-or-later
// The twin's geometry, naming, budget and preset options run end to end:
// sizes written, a reduced JPEG decode next to a full one, animations kept
// whole, name clashes stopped before writing, --max-bytes on 50 photos, and
// presets saved, used and overridden.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <sstream>

#include "cli/Convert.h"
#include "codecs/AnimationFrames.h"
#include "codecs/Export.h"
#include "imaging/Bitmap.h"
#include "imaging/Picture.h"
#include "imaging/geometry/Resample.h"
#include "support/GifBuilder.h"
#include "support/TestSupport.h"

using namespace lumivance;
using namespace lumivance::test;

namespace {

// Runs the converter in process and judges it by its exit status, its messages and the files it
// leaves. Each test makes its inputs in a temporary folder of its own, passes an argument list to
// RunConvert, mostly through this helper, and reopens the results to measure them. The helper puts
// standard output before the errors in one string and replaces what that string held, so a test
// can reuse it from run to run. The budget test calls RunConvert directly, because it parses
// standard output line by line and needs the errors kept apart.
int run(const std::vector<std::string>& args, std::string* said = nullptr) {
    std::ostringstream out, err;
    const int status = RunConvert(args, out, err);
    if (said) *said = out.str() + err.str();
    return status;
}

// Assigning the decoded graphic to a TBitmap gives the tests one type to measure and read rows
// from, whatever the file's format. The TPicture ends with the call; the caller owns the bitmap.
std::unique_ptr<TBitmap> load(const std::string& file) {
    TPicture picture;
    picture.LoadFromFile(file);
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->Assign(picture.Graphic());
    return bitmap;
}

TEST(GeometryCli, SizesOfEachOption) {
    const std::string dir = MakeTempDir("geometry-cli");
    ExportPicture(TExportKind::PNG, *MakePhotoBitmap(300, 200, 2), dir + "/in.png", {});
    struct Case {
        // Needs at least two entries, since the failure messages below read options[0] and
        // options[1].
        std::vector<std::string> options;
        int w, h;
    };
    // The source is 300x200. A 150x150 box fits at the smaller ratio, 0.5, giving 150x100; with ^
    // it is covered at the larger, 0.75, giving 225x150; with ! the proportions are dropped. In
    // the last row 64x64^ gives 96x64, which the 1:1 crop cuts to 64x64.
    const std::vector<Case> cases = {
        {{"--resize", "150x150"}, 150, 100},   {{"--resize", "150x150^"}, 225, 150},
        {{"--resize", "10x10!"}, 10, 10},      {{"--resize", "50%"}, 150, 100},
        {{"--long-edge", "30"}, 30, 20},       {{"--short-edge", "30"}, 45, 30},
        {{"--width", "60"}, 60, 40},           {{"--height", "60"}, 90, 60},
        {{"--long-edge", "600", "--shrink-only"}, 300, 200},
        {{"--rotate", "90"}, 200, 300},        {{"--crop", "100x50+10+10"}, 100, 50},
        {{"--crop", "1:1", "--flip", "--flop"}, 200, 200},
        {{"--resize", "64x64^", "--crop", "1:1", "--sharpen", "--filter", "mitchell", "--linear"}, 64, 64},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {dir + "/in.png", dir + "/out.png"});
        std::string said;
        // Every case writes the same out.png, so a failed run has to end the test here; otherwise
        // load could measure the previous case's picture.
        ASSERT_EQ(run(args, &said), kConvertDone) << said;
        auto out = load(dir + "/out.png");
        EXPECT_EQ(out->Width(), c.w) << c.options[0] << " " << c.options[1];
        EXPECT_EQ(out->Height(), c.h) << c.options[0] << " " << c.options[1];
    }
    std::string said;
    // An angle of 45 is a usage error, and the message must name the option at fault.
    EXPECT_EQ(run({"--rotate", "45", dir + "/in.png", dir + "/x.png"}, &said), kConvertUsage);
    EXPECT_NE(said.find("--rotate"), std::string::npos) << said;
}

TEST(GeometryCli, ReducedJpegDecodeStaysCloseToTheFullOne) {
    const std::string dir = MakeTempDir("geometry-cli-jpeg");
    auto photo = MakePhotoBitmap(2000, 1500, 4);
    ExportPicture(TExportKind::JPEG, *photo, dir + "/in.jpg", {});
    ASSERT_EQ(run({"--long-edge", "400", dir + "/in.jpg", dir + "/reduced.png"}), kConvertDone);
    // The same reduction from the fully decoded picture (kept as PNG).
    ASSERT_EQ(run({dir + "/in.jpg", dir + "/full.png"}), kConvertDone);
    // Both routes end in the same 5:1 reduction, 2000x1500 to 400x300, and both are kept as PNG,
    // so saving adds no loss of its own to the comparison.
    ASSERT_EQ(run({"--long-edge", "400", dir + "/full.png", dir + "/fromfull.png"}), kConvertDone);
    auto a = load(dir + "/reduced.png"), b = load(dir + "/fromfull.png");
    ASSERT_EQ(a->Width(), 400);
    ASSERT_EQ(a->Height(), 300);
    // A row is 1200 samples: 400 pixels of 3 bytes. The size checks above must pass first, as
    // these loops use fixed bounds.
    double squares = 0;
    for (int y = 0; y < 300; ++y)
        for (int i = 0; i < 1200; ++i) {
            const double d = double(a->ScanLineRead(y)[i]) - b->ScanLineRead(y)[i];
            squares += d * d;
        }
    // The peak signal-to-noise ratio in decibels, from the mean squared error. The 45 dB asked for
    // below allows a mean square of about 2.06, or some 1.4 levels out of 255. The 1e-9 floor
    // avoids a division by zero.
    const double psnr = 10 * std::log10(255.0 * 255 / std::max(squares / (300.0 * 1200), 1e-9));
    EXPECT_GE(psnr, 45.0);
    EXPECT_LT(psnr, 200.0) << "the reduced decode was not used";
}

TEST(GeometryCli, EveryFrameOfAnAnimation) {
    const std::string dir = MakeTempDir("geometry-cli-anim");
    GifBuilder gif;
    gif.Header(8, 4, {clRed, clLime, clBlue, clWhite}).Loop(5);
    gif.GraphicControl(false, 0, 10, 1).Frame(0, 0, 8, 4).Pixels(2, std::vector<uint8_t>(32, 0));
    // This frame covers only the left half of the 8x4 canvas, hence 16 pixels instead of 32. The
    // geometry has to apply to the whole canvas, not to each frame's own rectangle.
    gif.GraphicControl(false, 0, 20, 1).Frame(0, 0, 4, 4).Pixels(2, std::vector<uint8_t>(16, 1));
    gif.Trailer();
    WriteFile(dir + "/anim.gif", gif.Result());
    std::string said;
    ASSERT_EQ(run({"--frame", "all", "--rotate", "90", "--resize", "50%", dir + "/anim.gif", dir + "/out.webp"}, &said),
              kConvertDone)
        << said;
    TAnimation back = LoadAnimation(dir + "/out.webp");
    // The quarter turn makes 8x4 into 4x8, and 50% makes that 2x4. GIF delays count hundredths of
    // a second, so 10 and 20 come back as 100 and 200 ms.
    EXPECT_EQ(back.width, 2);
    EXPECT_EQ(back.height, 4);
    EXPECT_EQ(back.loopCount, 5);
    ASSERT_EQ(back.frames.size(), 2u);
    EXPECT_EQ(back.frames[0].delayMs, 100);
    EXPECT_EQ(back.frames[1].delayMs, 200);
}

TEST(GeometryCli, NamesClashStopTheBatchBeforeWriting) {
    const std::string dir = MakeTempDir("geometry-cli-names");
    ExportPicture(TExportKind::PNG, *MakePhotoBitmap(20, 10, 1), dir + "/a.png", {});
    ExportPicture(TExportKind::BMP, *MakePhotoBitmap(20, 10, 2), dir + "/a.bmp", {});
    std::filesystem::create_directory(dir + "/out");
    std::string said;
    // Both inputs would become a.jpg. The clash must be found before the first picture is written,
    // so the folder stays empty, and the message names the second input.
    EXPECT_EQ(run({"--to", "jpg", "--output-dir", dir + "/out", "--name", "{name}", dir + "/a.png", dir + "/a.bmp"},
                  &said),
              kConvertUsage);
    EXPECT_NE(said.find("a.bmp"), std::string::npos) << said;
    EXPECT_TRUE(std::filesystem::is_empty(dir + "/out"));
    // {n:2} pads the number to two digits, {ext} is the input's extension and not jpg, and {width}
    // is the width written, 5, not the source's 20.
    ASSERT_EQ(run({"--to", "jpg", "--output-dir", dir + "/out", "--name", "{n:2}-{name}-{ext}-{width}", "--width",
                   "5", dir + "/a.png", dir + "/a.bmp"},
                  &said),
              kConvertDone)
        << said;
    EXPECT_TRUE(std::filesystem::exists(dir + "/out/01-a-png-5.jpg"));
    EXPECT_TRUE(std::filesystem::exists(dir + "/out/02-a-bmp-5.jpg"));
    // One shard of two numbers its pictures as the whole batch does.
    std::filesystem::create_directory(dir + "/shard");
    // Shards count from 0 but {n} counts from 1. If each shard numbered its own pictures, both
    // would write 1.png and 2.png would not exist.
    for (int k = 0; k < 2; ++k)
        ASSERT_EQ(run({"--to", "png", "--output-dir", dir + "/shard", "--name", "{n}", "--shard",
                       std::to_string(k) + "/2", dir + "/a.png", dir + "/a.bmp"}),
                  kConvertDone);
    EXPECT_TRUE(std::filesystem::exists(dir + "/shard/1.png"));
    EXPECT_TRUE(std::filesystem::exists(dir + "/shard/2.png"));
}

TEST(GeometryCli, MaxBytesOnFiftyPhotos) {
    const std::string dir = MakeTempDir("geometry-cli-budget");
    std::vector<std::string> args = {"--to", "jpg", "--output-dir", dir + "/out", "--json", "--max-bytes", "12K"};
    for (int i = 0; i < 50; ++i) {
        const std::string name = dir + "/p" + std::to_string(100 + i) + ".png";
        ExportPicture(TExportKind::PNG, *MakePhotoBitmap(240 + i, 180, uint32_t(i + 1)), name, {});
        args.push_back(name);
    }
    std::ostringstream out, err;
    ASSERT_EQ(RunConvert(args, out, err), kConvertDone) << err.str();
    // Relies on the order of the JSON fields: input, output, then quality directly followed by
    // overBudget. A picture over its budget fails the match.
    const std::regex line("\"input\":\"([^\"]+)\",\"output\":\"([^\"]+)\".*\"quality\":([0-9]+),\"overBudget\":false");
    std::istringstream lines(out.str());
    std::string text;
    int checked = 0;
    while (std::getline(lines, text)) {
        std::smatch m;
        ASSERT_TRUE(std::regex_search(text, m, line)) << text;
        const int quality = std::stoi(m[3]);
        EXPECT_LE(std::filesystem::file_size(m[2].str()), 12u * 1024) << text;
        // The quality chosen must be the highest that fits: if 70 was reported, 71 must exceed
        // 12288 bytes. At 100 there is no higher one to try. The comparison encodes the same
        // source with the other export options at their defaults.
        if (quality < 100) {
            TExportOptions above;
            above.jpegQuality = quality + 1;
            ExportPicture(TExportKind::JPEG, *load(m[1]), dir + "/above.jpg", above);
            EXPECT_GT(std::filesystem::file_size(dir + "/above.jpg"), 12u * 1024) << text;
        }
        ++checked;
    }
    // Without this count, an empty output would skip the loop and pass.
    EXPECT_EQ(checked, 50);
    // Out of reach: written at the lowest quality and said so.
    std::string said;
    // args.back() is the last photo added above. Missing the budget still counts as done, whereas
    // asking for a budget on a PNG output is a usage error.
    ASSERT_EQ(run({"--max-bytes", "100", args.back(), dir + "/tiny.jpg"}, &said), kConvertDone);
    EXPECT_NE(said.find("qualité 1"), std::string::npos) << said;
    EXPECT_EQ(run({"--max-bytes", "100K", args.back(), dir + "/x.png"}), kConvertUsage);
}

TEST(GeometryCli, SkipLargerKeepsTheInput) {
    const std::string dir = MakeTempDir("geometry-cli-larger");
    ExportPicture(TExportKind::JPEG, *MakePhotoBitmap(200, 100, 3), dir + "/in.jpg", {});
    std::string said;
    // As a BMP, 200x100 pixels take about 60,000 bytes, more than the JPEG input. Nothing is
    // written, yet the run counts as done. Reduced to 20x10, the BMP takes about 650 bytes and is
    // written.
    ASSERT_EQ(run({"--skip-larger", dir + "/in.jpg", dir + "/out.bmp"}, &said), kConvertDone);
    EXPECT_FALSE(std::filesystem::exists(dir + "/out.bmp"));
    EXPECT_NE(said.find("plus grande"), std::string::npos) << said;
    ASSERT_EQ(run({"--skip-larger", "--long-edge", "20", dir + "/in.jpg", dir + "/small.bmp"}), kConvertDone);
    EXPECT_TRUE(std::filesystem::exists(dir + "/small.bmp"));
}

TEST(GeometryCli, PresetsSavedUsedAndOverridden) {
    const std::string dir = MakeTempDir("geometry-cli-presets");
    // Must come before the first run that touches presets, so that they go to the temporary folder
    // and not to the user's configuration. The variable stays set for the whole process.
    setenv("XDG_CONFIG_HOME", (dir + "/config").c_str(), 1);
    ExportPicture(TExportKind::PNG, *MakePhotoBitmap(300, 200, 2), dir + "/in.png", {});
    std::string said;
    // Saving a preset needs no input picture. The options are stored one per line in the order
    // given, without the output folder, which each command chooses for itself.
    ASSERT_EQ(run({"--long-edge", "100", "--flip", "--quality", "70", "--output-dir", dir, "--save-preset", "Petit"},
                  &said),
              kConvertDone)
        << said;
    const std::string text = [&] {
        auto bytes = ReadFile(dir + "/config/lumivance/presets/Petit.preset");
        return std::string(bytes.begin(), bytes.end());
    }();
    EXPECT_NE(text.find("--long-edge 100\n--flip\n--quality 70\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("--output-dir"), std::string::npos) << text;

    ASSERT_EQ(run({"--preset", "Petit", dir + "/in.png", dir + "/a.png"}), kConvertDone);
    EXPECT_EQ(load(dir + "/a.png")->Width(), 100);
    ASSERT_EQ(run({"--preset", "Petit", "--width", "30", dir + "/in.png", dir + "/b.png"}), kConvertDone);
    EXPECT_EQ(load(dir + "/b.png")->Width(), 30) << "the command's steps replace the preset's";
    // This preset was not saved here, so it comes with the program. It sets the format as well as
    // the size: in.png becomes in.jpg, 256x256.
    ASSERT_EQ(run({"--preset", "Vignettes", "--output-dir", dir + "/thumbs", dir + "/in.png"}, &said), kConvertDone)
        << said;
    auto thumb = load(dir + "/thumbs/in.jpg");
    EXPECT_EQ(thumb->Width(), 256);
    EXPECT_EQ(thumb->Height(), 256);
    EXPECT_EQ(run({"--preset", "Inconnu", dir + "/in.png", dir + "/c.png"}, &said), kConvertUsage);
    // The list needs no files and shows saved and built-in presets together, the latter marked as
    // such.
    EXPECT_EQ(run({"--list-presets"}, &said), kConvertDone);
    EXPECT_NE(said.find("Petit"), std::string::npos);
    EXPECT_NE(said.find("Courriel (intégré)"), std::string::npos);
}

}  // namespace
