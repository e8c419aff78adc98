// SPDX-License-Identifier: GPL-3.0-or-later
// GIF as an output of the twin: by extension, with its options, with
// --frame all (an animation read and written again keeps its frames,
// delays and loop count) and with --to gif in a batch.
#include <gtest/gtest.h>

#include <sstream>

#include "cli/Convert.h"
#include "codecs/Export.h"
#include "codecs/RegisterPictureKinds.h"
#include "core/gif/GifTestUtil.h"
#include "core/gif/GifWriterTestUtil.h"
#include "support/TestSupport.h"

namespace lumivance::test {
namespace {

// Drives the converter through its command-line entry point, then decodes the GIF files it wrote
// and compares pixels, delays and loop count with the input. The fixture prepares a temporary
// folder holding one PNG, whose pixels stay in memory as the reference. Exit status 0 stands for
// success and 1 for a refused option.
int convert(std::vector<std::string> args, std::string* err = nullptr) {
    std::ostringstream out, errors;
    const int status = RunConvert(args, out, errors);
    if (err) *err = errors.str();
    return status;
}

class GifExport : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterPictureKinds();
        dir = MakeTempDir("gif-export");
        // The tests expect these pixels back exactly, so the picture must not have more colours
        // than the 256 a GIF colour table can hold.
        rgb = RgbWithColors(70, 50, 90, 4);
        ExportPicture(TExportKind::PNG, *BitmapOfRgb(rgb, 70, 50), dir + "/in.png");
    }
    std::string dir;
    std::vector<uint8_t> rgb;
};

TEST_F(GifExport, TheTwinWritesGifByExtensionWithItsOptions) {
    ASSERT_EQ(convert({dir + "/in.png", dir + "/out.gif"}), 0);
    const RgbAnimation back = DecodeGiflib(ReadFile(dir + "/out.gif"));
    ASSERT_EQ(back.error, "");
    EXPECT_TRUE(back.frames.at(0) == rgb);

    ASSERT_EQ(convert({"--colors", "16", "--dither", "none", "--interlace", dir + "/in.png", dir + "/small.gif"}), 0);
    LoadedGif small = LoadGif(ReadFile(dir + "/small.gif"));
    ASSERT_EQ(small.error, "");
    // GIF colour tables have power-of-two sizes, so 16 colours fill a table exactly; a limit of 17
    // could give a table of 32.
    EXPECT_EQ(small.image->GlobalColorMap().Count(), 16);
    EXPECT_TRUE(small.image->Images()[0].Interlaced());

    struct Bad {
        std::vector<std::string> option;
        const char* message;
    };
    // 1 and 257 lie just outside the accepted range, so a bound off by one is caught. The message
    // is searched for as a fragment, which leaves the rest of the wording free.
    for (const Bad& b : {Bad{{"--colors", "1"}, "2 à 256"}, Bad{{"--colors", "257"}, "2 à 256"},
                         Bad{{"--dither", "floyd"}, "none ou fs"}}) {
        std::vector<std::string> args = b.option;
        args.push_back(dir + "/in.png");
        args.push_back(dir + "/bad.gif");
        std::string err;
        EXPECT_EQ(convert(args, &err), 1) << b.option[1];
        EXPECT_NE(err.find(b.message), std::string::npos) << err;
    }
}

TEST_F(GifExport, EveryFrameOfAnAnimationGoesIntoOneGif) {
    const std::string fixture = std::string(LUMIVANCE_FIXTURES) + "/gif/animated-loop.gif";
    std::string err;
    ASSERT_EQ(convert({"--frame", "all", fixture, dir + "/again.gif"}, &err), 0) << err;
    const RgbAnimation before = DecodeOurs(ReadFile(fixture)), after = DecodeOurs(ReadFile(dir + "/again.gif"));
    ASSERT_EQ(after.error, "");
    // With a single frame the comparisons below would say nothing about animation, so the input is
    // checked first.
    ASSERT_GT(before.frames.size(), 1u);
    EXPECT_TRUE(after.frames == before.frames);
    EXPECT_EQ(after.delays, before.delays);
    EXPECT_EQ(after.loopCount, before.loopCount);

    // In a batch the output names come from the input names with the new extension. The still PNG
    // goes through with --frame all as well and must come out as an ordinary picture.
    ASSERT_EQ(convert({"--to", "gif", "--frame", "all", "--output-dir", dir + "/lot", fixture, dir + "/in.png"}), 0);
    EXPECT_EQ(DecodeOurs(ReadFile(dir + "/lot/animated-loop.gif")).frames, before.frames);
    EXPECT_TRUE(DecodeOurs(ReadFile(dir + "/lot/in.gif")).frames.at(0) == rgb);
}

}  // namespace
}  // namespace lumivance::test
