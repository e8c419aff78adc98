// SPDX-License-Identifier: GPL-3.0-or-later
// The twin on animations: --frame N, --frame all (one animated PNG or WebP,
// or one still per frame) and --info --json.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "cli/Convert.h"
#include "codecs/webp/WebPImage.h"
#include "imaging/Bitmap.h"
#include "imaging/Picture.h"
#include "runtime/ResourceLimit.h"
#include "support/GifBuilder.h"
#include "support/TestSupport.h"

using namespace lumivance;
using namespace lumivance::test;

namespace {

// 4 × 2, played 5 times: red; then a green pixel at (1, 0) beside a
// transparent one; then a blue pixel at (0, 1). Delays 10, 20, 30 (1/100 s).
std::string writeAnimation(const std::string& dir) {
    // Colours are indexes into the header's palette: 0 red, 1 green, 2 blue, 3 white. The second
    // frame covers columns 1 and 2 of the top row and marks index 3 as transparent, so a reader
    // that ignored transparency would show white at (2, 0) instead of red.
    GifBuilder gif;
    gif.Header(4, 2, {clRed, clLime, clBlue, clWhite}).Loop(5);
    gif.GraphicControl(false, 0, 10, 1).Frame(0, 0, 4, 2).Pixels(2, {0, 0, 0, 0, 0, 0, 0, 0});
    gif.GraphicControl(true, 3, 20, 1).Frame(1, 0, 2, 1).Pixels(2, {1, 3});
    gif.GraphicControl(false, 0, 30, 1).Frame(0, 1, 1, 1).Pixels(2, {2});
    gif.Trailer();
    const std::string path = dir + "/anim.gif";
    WriteFile(path, gif.Result());
    return path;
}

// Joins standard output and the error text in said, replacing what it held, so a check on it
// cannot tell which stream spoke. Without said the text is dropped and only the status remains.
int run(const std::vector<std::string>& args, std::string* said = nullptr) {
    std::ostringstream out, err;
    const int status = RunConvert(args, out, err);
    if (said) *said = out.str() + err.str();
    return status;
}

std::unique_ptr<TPicture> load(const std::string& file) {
    auto picture = std::make_unique<TPicture>();
    picture->LoadFromFile(file);
    return picture;
}

// Copying the graphic into a TBitmap lets the same GetPixel read a BMP or a PNG. The file is
// loaded again at each call.
TColor pixel(const std::string& file, int x, int y) {
    auto picture = load(file);
    TBitmap bitmap;
    bitmap.Assign(picture->Graphic());
    return bitmap.GetPixel(x, y);
}

}  // namespace

TEST(ConvertFrames, OneFrameIsTheComposedPictureThroughTheEffects) {
    const std::string dir = MakeTempDir("frames-one");
    const std::string gif = writeAnimation(dir);
    ASSERT_EQ(run({"--frame", "2", gif, dir + "/two.bmp"}), kConvertDone);
    EXPECT_EQ(pixel(dir + "/two.bmp", 1, 0), clLime);
    EXPECT_EQ(pixel(dir + "/two.bmp", 2, 0), clRed);  // transparent: frame 1 shows
    // Frame 3 itself draws only (0, 1), so the magenta at (1, 0) is the green of frame 2 carried
    // forward and then inverted: the effect acts on the composed picture, not on the frame's own
    // patch.
    ASSERT_EQ(run({"--invert", "--frame=3", gif, dir + "/three.bmp"}), kConvertDone);
    EXPECT_EQ(pixel(dir + "/three.bmp", 0, 1), RGB(255, 255, 0));  // blue inverted
    EXPECT_EQ(pixel(dir + "/three.bmp", 1, 0), RGB(255, 0, 255));  // green inverted

    std::string said;
    // 4 is a well-formed number, and only reading the file shows that it is too high, hence an
    // input failure. The values below are wrong for any file and are refused as usage errors; "2x"
    // must not pass as 2.
    EXPECT_EQ(run({"--frame", "4", gif, dir + "/four.bmp"}, &said), kConvertInputFailed);
    EXPECT_NE(said.find("l'animation en a 3"), std::string::npos) << said;
    for (const char* bad : {"0", "-1", "x", "2x"})
        EXPECT_EQ(run({"--frame", bad, gif, dir + "/bad.bmp"}), kConvertUsage) << bad;
}

TEST(ConvertFrames, AllFramesAreOneAnimatedFileOrOneStillEach) {
    const std::string dir = MakeTempDir("frames-all");
    const std::string gif = writeAnimation(dir);

    // A BMP holds one picture, so each frame gets its own file, numbered from 001 before the
    // extension, and the name that was asked for is not itself written.
    ASSERT_EQ(run({"--frame", "all", gif, dir + "/still.bmp"}), kConvertDone);
    for (const char* name : {"still-001.bmp", "still-002.bmp", "still-003.bmp"})
        EXPECT_TRUE(std::filesystem::exists(dir + "/" + name)) << name;
    EXPECT_FALSE(std::filesystem::exists(dir + "/still-004.bmp"));
    EXPECT_FALSE(std::filesystem::exists(dir + "/still.bmp"));
    EXPECT_EQ(pixel(dir + "/still-003.bmp", 0, 1), clBlue);

    // APNG: signature, IHDR, acTL (3 frames, 5 plays), then per frame an fcTL
    // with its delay in thousandths, the first frame's data in IDAT, the
    // others in fdAT, sequence numbers counting from 0 over both.
    ASSERT_EQ(run({"--frame", "all", gif, dir + "/anim.png"}), kConvertDone);
    const std::vector<uint8_t> png = ReadFile(dir + "/anim.png");
    std::vector<std::string> names;
    std::vector<uint32_t> delays, sequence;
    uint32_t frames = 0, plays = 0;
    // The walk starts after the 8-byte signature. A chunk is a 4-byte length, a 4-byte name, the
    // data and a 4-byte CRC, so its data begins at at + 8 and the next chunk lies 12 + length
    // further on.
    for (size_t at = 8; at + 12 <= png.size();) {
        const uint32_t length = Be32(png, at);
        const std::string name(png.begin() + std::ptrdiff_t(at + 4), png.begin() + std::ptrdiff_t(at + 8));
        names.push_back(name);
        if (name == "acTL") {
            frames = Be32(png, at + 8);
            plays = Be32(png, at + 12);
        } else if (name == "fcTL") {
            sequence.push_back(Be32(png, at + 8));
            // The delay is a fraction of a second in two 16-bit numbers, 20 bytes into the data.
            // Scaling to thousandths accepts any denominator that fits: 10/100 and 100/1000 both
            // give 100.
            delays.push_back((uint32_t(png.at(at + 28)) << 8 | png.at(at + 29)) * 1000u /
                             (uint32_t(png.at(at + 30)) << 8 | png.at(at + 31)));
        } else if (name == "fdAT") {
            sequence.push_back(Be32(png, at + 8));
        }
        at += 12 + length;
    }
    EXPECT_EQ(frames, 3u);
    EXPECT_EQ(plays, 5u);
    EXPECT_EQ(delays, (std::vector<uint32_t>{100, 200, 300}));
    // Fatal, because the names are indexed below.
    ASSERT_GE(names.size(), 8u);
    EXPECT_EQ(names[0], "IHDR");
    EXPECT_EQ(names[1], "acTL");
    EXPECT_EQ(names[2], "fcTL");
    EXPECT_EQ(names[3], "IDAT");
    EXPECT_EQ(names.back(), "IEND");
    // IDAT has no sequence number, so with one data chunk per frame the count runs fcTL 0, fcTL 1,
    // fdAT 2, fcTL 3, fdAT 4. A gap or a repeat makes the animation invalid.
    for (size_t i = 0; i < sequence.size(); ++i) EXPECT_EQ(sequence[i], i);
    EXPECT_EQ(pixel(dir + "/anim.png", 3, 1), clRed);  // readers without APNG see frame 1

    // Lossless, so that the colours below can be compared exactly; lossy coding may shift them.
    ASSERT_EQ(run({"--frame", "all", "--lossless", gif, dir + "/anim.webp"}), kConvertDone);
    const TAnimation webp = DecodeWebPAnimation(ReadFile(dir + "/anim.webp"));
    ASSERT_EQ(webp.frames.size(), 3u);
    EXPECT_EQ(webp.loopCount, 5);
    EXPECT_EQ(webp.frames[1].delayMs, 200);
    EXPECT_EQ(webp.frames[1].picture->GetPixel(1, 0), clLime);
    EXPECT_EQ(webp.frames[2].picture->GetPixel(0, 1), clBlue);
}

TEST(ConvertFrames, InfoAsJsonTellsTheAnimation) {
    const std::string dir = MakeTempDir("frames-info");
    const std::string gif = writeAnimation(dir);
    std::string said;
    ASSERT_EQ(run({"--info", "--json", gif}, &said), kConvertDone);
    // The GIF counts delays in hundredths, the JSON in thousandths: 10, 20 and 30 become 100, 200
    // and 300, which add up to 600. The transparent index is -1 even though the second frame has
    // one, 3.
    for (const char* part : {"\"kind\":\"TGIFImage\"", "\"width\":4", "\"height\":2", "\"frames\":3",
                             "\"delays\":[100,200,300]", "\"duration\":600", "\"loop\":5", "\"palette\":4",
                             "\"transparentIndex\":-1", "\"interlaced\":false"})
        EXPECT_NE(said.find(part), std::string::npos) << part << " in " << said;
    EXPECT_NE(said.find("\"bytes\":" + std::to_string(ReadFile(gif).size())), std::string::npos) << said;

    // Without --frame the GIF becomes a still PNG, whose facts must not mention frames. The next
    // line also swaps --json and --info, as their order must not matter.
    ASSERT_EQ(run({gif, dir + "/still.png"}), kConvertDone);
    ASSERT_EQ(run({"--json", "--info", dir + "/still.png"}, &said), kConvertDone);
    EXPECT_EQ(said.find("\"frames\""), std::string::npos) << said;
    // --json is only accepted together with --info.
    EXPECT_EQ(run({"--json", gif, dir + "/x.png"}), kConvertUsage);
}

// An animation whose frames together pass the pixel limit still gives one
// frame and its facts; only what is held counts. Every frame at once is
// refused with a message.
TEST(ConvertFrames, LongAnimationsGiveAFrameAndTheirFacts) {
    const std::string dir = MakeTempDir("frames-long");
    GifBuilder gif;
    gif.Header(10, 10, {clRed, clLime}).Loop(0);
    // Even f is red and odd f green, so frame 2, counted from 1, is green. Forty delays of 4
    // hundredths make the 1600 thousandths expected below.
    for (int f = 0; f < 40; ++f)
        gif.GraphicControl(false, 0, 4, 1).Frame(0, 0, 10, 10).Pixels(2, std::vector<uint8_t>(100, uint8_t(f % 2)));
    gif.Trailer();
    WriteFile(dir + "/long.gif", gif.Result());
    // Room for 25 frames of 10 × 10, not for 40.
    const TPictureLimits saved = PictureLimits();
    // The limits hold for the whole process, so only the pixel count is lowered and the side limit
    // is kept.
    SetPictureLimits({saved.maxSide, 2500});
    // Puts the limits back when the test ends in any way, an exception included; otherwise later
    // tests in the same process would run with 2500 pixels.
    struct Restore {
        TPictureLimits limits;
        ~Restore() { SetPictureLimits(limits); }
    } restore{saved};

    std::string said;
    EXPECT_EQ(run({"--frame", "2", dir + "/long.gif", dir + "/second.png"}, &said), 0) << said;
    EXPECT_EQ(pixel(dir + "/second.png", 3, 3), clLime);

    // Separate streams instead of run(), because the end of standard output is checked: the
    // closing brace and a newline must be its last two characters.
    std::ostringstream out, err;
    EXPECT_EQ(RunConvert({"--info", "--json", dir + "/long.gif"}, out, err), 0) << err.str();
    EXPECT_NE(out.str().find("\"frames\":40,"), std::string::npos) << out.str();
    EXPECT_NE(out.str().find("\"duration\":1600,"), std::string::npos) << out.str();
    EXPECT_EQ(out.str().back(), '\n');
    EXPECT_EQ(out.str()[out.str().size() - 2], '}');

    // Refused as an input failure, the status a missing input also gives, and before any output
    // file appears.
    EXPECT_EQ(run({"--frame", "all", dir + "/long.gif", dir + "/all.png"}, &said), 2);
    EXPECT_FALSE(said.empty());
    EXPECT_FALSE(std::filesystem::exists(dir + "/all.png"));
}
