// SPDX-License-Identifier: GPL-3.0-or-later
// Our GIFs read by other programs: giftext and gifbuild (giflib-tools) parse
// every file, identify counts the frames, and ImageMagick and Pillow compose
// the frames of an exact-colour animation to the pixels, delays and loop
// count we gave.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "codecs/gif/GifWriter.h"
#include "core/gif/GifWriterTestUtil.h"
#include "runtime/SafeFile.h"
#include "runtime/Stream.h"
#include "support/TestSupport.h"

namespace lumivance::test {
namespace {


// Encodes still and animated GIFs and passes the saved files to outside programs. Each file joins
// a list with the number of frames it should hold, and one loop runs giftext, gifbuild and
// identify over that list. The animation is also checked for pixels: the RGB bytes of its frames
// are gathered while it is built, then compared with what ImageMagick and Pillow compose from the
// file. ShellOutput returns the text of a command and reports success through its second argument,
// which is reused from call to call.
void save(const std::string& name, const std::vector<uint8_t>& bytes) {
    SaveFileSafely(name, [&](TStream& s) { s.WriteBuffer(bytes); });
}

struct Written {
    std::string name;
    size_t frames;
};

TEST(GifTools, ParseEveryFileAndCountItsFrames) {
    if (!HaveTool("giftext") || !HaveTool("gifbuild") || !HaveTool("identify")) GTEST_SKIP() << "giflib-tools or ImageMagick missing";
    const std::string dir = MakeTempDir("gif-tools");
    std::vector<Written> files;

    const std::vector<uint8_t> photo = RgbPhotoLike(200, 150, 3);
    TGifWriteOptions interlaced;
    interlaced.interlace = true;
    save(dir + "/photo.gif", EncodeGIF(*BitmapOfRgb(photo, 200, 150)));
    save(dir + "/photo-interlaced.gif", EncodeGIF(*BitmapOfRgb(photo, 200, 150), interlaced));
    files.push_back({dir + "/photo.gif", 1});
    files.push_back({dir + "/photo-interlaced.gif", 1});

    TBitmap alpha;
    alpha.SetImage(pf32bit, 16, 16, {});
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            uint8_t* p = alpha.ScanLine(y) + 4 * x;
            p[0] = uint8_t(x * 16);
            p[1] = uint8_t(y * 16);
            p[2] = 0;
            // Pixels right of the diagonal are opaque, 120 of the 256; the diagonal itself and the
            // rest are fully transparent.
            p[3] = x > y ? 255 : 0;
        }
    save(dir + "/alpha.gif", EncodeGIF(alpha));
    files.push_back({dir + "/alpha.gif", 1});

    TAnimation animation;
    animation.width = 48;
    animation.height = 32;
    animation.loopCount = 0;
    std::vector<uint8_t> expected;
    std::vector<uint8_t> frame = RgbWithColors(48, 32, 60, 1);
    for (int f = 0; f < 6; ++f) {
        // Paints a grey bar 8 pixels wide in row 10. The buffer is kept between frames, so earlier
        // bars stay except where the next one, 6 pixels further, covers their last 2 columns. The
        // last bar, f = 5, fills columns 30 to 37 with 200.
        for (int x = 0; x < 8; ++x) std::fill_n(&frame[(size_t(10) * 48 + size_t(f * 6 + x)) * 3], 3, uint8_t(f * 40));
        // GIF stores delays in hundredths of a second, so 70 ms becomes exactly 7 and comes back
        // unrounded.
        animation.frames.push_back({BitmapOfRgb(frame, 48, 32), 70});
        expected.insert(expected.end(), frame.begin(), frame.end());
    }
    save(dir + "/animation.gif", EncodeAnimatedGIF(animation));
    files.push_back({dir + "/animation.gif", 6});

    for (const Written& w : files) {
        SCOPED_TRACE(w.name);
        bool ok = false;
        const std::string text = ShellOutput("giftext '" + w.name + "' 2>&1", ok);
        EXPECT_TRUE(ok) << text;
        ShellOutput("gifbuild -d '" + w.name + "' 2>&1", ok);
        EXPECT_TRUE(ok);
        // identify prints one line per frame. The status of a pipe is that of wc, so a failure of
        // identify shows up as a wrong count.
        const std::string count = ShellOutput("identify '" + w.name + "' 2>/dev/null | wc -l", ok);
        EXPECT_EQ(std::stoul(count), w.frames);
    }
    bool ok = false;
    // Coalescing turns partial frames into full ones, and the raw output places them one after
    // another, the same layout as the expected bytes.
    const std::string rgb = ShellOutput("convert '" + dir + "/animation.gif' -coalesce -depth 8 rgb:- 2>/dev/null", ok);
    ASSERT_TRUE(ok);
    EXPECT_TRUE(std::vector<uint8_t>(rgb.begin(), rgb.end()) == expected);

    // Debian's own Python, which python3-pil serves: frame count, delays
    // and loop on the first line, then every frame composed, as RGB.
    if (!Shell("/usr/bin/python3 -c 'import PIL'")) GTEST_SKIP() << "Pillow missing";
    const std::string pillow = ShellOutput(
        "/usr/bin/python3 -c 'import sys; from PIL import Image, ImageSequence; im = Image.open(sys.argv[1]); "
        "frames = [f.convert(\"RGB\").tobytes() for f in ImageSequence.Iterator(im)]; "
        "im.seek(0); sys.stdout.buffer.write((\"%d %d %s\\n\" % (len(frames), im.info.get(\"loop\", -1), "
        "im.info.get(\"duration\"))).encode() + b\"\".join(frames))' '" + dir + "/animation.gif'",
        ok);
    ASSERT_TRUE(ok);
    // Pixel bytes may also equal a newline, so it is the first one that ends the text line.
    const size_t line = pillow.find('\n');
    ASSERT_NE(line, std::string::npos);
    // Six frames, loop value 0 as set above, and the 70 ms of the first frame, since the script
    // seeks back to it before asking.
    EXPECT_EQ(pillow.substr(0, line), "6 0 70");
    EXPECT_TRUE(std::vector<uint8_t>(pillow.begin() + long(line) + 1, pillow.end()) == expected);
}

}  // namespace
}  // namespace lumivance::test
