// SPDX-License-Identifier: GPL-3.0-or-later
// WebP, AVIF and four-ink JPEG against the format libraries' own tools:
// files written by cwebp, img2webp and avifenc read by us as dwebp and avifdec
// read them; our WebP and AVIF exports read by dwebp and avifdec as we read
// them; four-ink JPEG read as djpeg reads it (inverted inks) and, for plain
// inks, as Pillow's inks converted to colours.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "codecs/AnimationFrames.h"
#include "codecs/Export.h"
#include "codecs/RegisterPictureKinds.h"
#include "imaging/Bitmap.h"
#include "imaging/ImageColorizer.h"
#include "imaging/Picture.h"
#include "support/InkJpegBuilder.h"
#include "support/TestSupport.h"

using namespace lumivance;
using namespace lumivance::test;

namespace {

constexpr int kW = 41, kH = 27;


// The pixels of any file ImageMagick reads, laid over white, as RGB bytes.
std::string flattened(const std::string& file) {
    bool ok = false;
    std::string rgb = ShellOutput("convert " + file + "[0] -background white -flatten -depth 8 rgb:- 2>/dev/null", ok);
    EXPECT_TRUE(ok) << file;
    return rgb;
}

// The program's own road: the picture holder loads the file by its
// extension, the colorizer draws it onto a white 24-bit bitmap.
std::string ours(const std::string& file) {
    TImageColorizer colorizer;
    colorizer.PictureOriginal().LoadFromFile(file);
    auto* bitmap = dynamic_cast<TBitmap*>(colorizer.Picture().Graphic());
    EXPECT_NE(bitmap, nullptr);
    if (bitmap == nullptr) return {};
    std::string rgb;
    for (int y = 0; y < bitmap->Height(); ++y)
        for (int x = 0; x < bitmap->Width(); ++x) {
            const TColor c = bitmap->GetPixel(x, y);
            rgb += char(GetRValue(c));
            rgb += char(GetGValue(c));
            rgb += char(GetBValue(c));
        }
    return rgb;
}

int worstDifference(const std::string& a, const std::string& b) {
    EXPECT_EQ(a.size(), b.size());
    int worst = 0;
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        worst = std::max(worst, std::abs(int(uint8_t(a[i])) - int(uint8_t(b[i]))));
    return worst;
}

// A photo-like source with an alpha ramp, as a PNG for the tools.
std::string writeSource(const std::string& dir, bool alpha) {
    auto photo = MakePhotoBitmap(kW, kH, 7);
    std::vector<uint8_t> rgba;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const TColor c = photo->GetPixel(x, y);
            rgba.insert(rgba.end(), {GetRValue(c), GetGValue(c), GetBValue(c), uint8_t(x * 255 / (kW - 1))});
        }
    const std::string raw = dir + "/source.rgba", png = dir + (alpha ? "/alpha.png" : "/opaque.png");
    WriteFile(raw, rgba);
    EXPECT_TRUE(Shell("convert -size " + std::to_string(kW) + "x" + std::to_string(kH) + " -depth 8 rgba:" + raw +
                      (alpha ? "" : " -alpha off") + " " + png));
    return png;
}

}  // namespace

TEST(FormatsInterop, FilesOfTheLibrariesToolsReadAsTheirDecodersReadThem) {
    if (!HaveTool("cwebp") || !HaveTool("dwebp") || !HaveTool("avifenc") || !HaveTool("avifdec") || !HaveTool("convert"))
        GTEST_SKIP() << "cwebp, dwebp, avifenc, avifdec or ImageMagick missing";
    RegisterPictureKinds();
    const std::string dir = MakeTempDir("formats-theirs");
    const std::string opaque = writeSource(dir, false), alpha = writeSource(dir, true);
    struct Case {
        const char* name;
        std::string encode;  // writes $dir/NAME
        const char* file;
        std::string decode;  // their decoder, to $dir/decoded.png
        int tolerance;       // alpha over white rounds once more on their side
    };
    const Case cases[] = {
        {"WebP lossy", "cwebp -quiet -q 75 " + opaque + " -o ", "lossy.webp", "dwebp -quiet %s -o ", 0},
        {"WebP lossless with alpha", "cwebp -quiet -lossless " + alpha + " -o ", "lossless.webp",
         "dwebp -quiet %s -o ", 1},
        {"WebP lossy with alpha", "cwebp -quiet -q 60 -alpha_q 70 " + alpha + " -o ", "alpha.webp",
         "dwebp -quiet %s -o ", 1},
        {"AVIF 8-bit", "avifenc -s 9 " + opaque + " ", "rgb8.avif", "avifdec -d 8 %s ", 0},
        {"AVIF 8-bit 4:2:0", "avifenc -s 9 -y 420 " + opaque + " ", "yuv420.avif", "avifdec -d 8 %s ", 0},
        // Deeper files: their decoder keeps 16 bits and ImageMagick rounds once
        // after laying them over white; we round the samples, then the result.
        {"AVIF 10-bit with alpha", "avifenc -s 9 -d 10 " + alpha + " ", "alpha10.avif", "avifdec -d 16 %s ", 1},
        {"AVIF 12-bit", "avifenc -s 9 -d 12 " + opaque + " ", "deep12.avif", "avifdec -d 16 %s ", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = dir + "/" + c.file, decoded = dir + "/decoded.png";
        ASSERT_TRUE(Shell(c.encode + file));
        std::string decode = c.decode;
        decode.replace(decode.find("%s"), 2, file);
        ASSERT_TRUE(Shell(decode + decoded));
        EXPECT_LE(worstDifference(ours(file), flattened(decoded)), c.tolerance);
    }
}

TEST(FormatsInterop, OurExportsReadByTheLibrariesDecodersAsWeReadThem) {
    if (!HaveTool("dwebp") || !HaveTool("avifdec") || !HaveTool("convert")) GTEST_SKIP() << "dwebp, avifdec or ImageMagick missing";
    RegisterPictureKinds();
    const std::string dir = MakeTempDir("formats-ours");
    auto photo = MakePhotoBitmap(kW, kH, 9);
    std::string source;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const TColor c = photo->GetPixel(x, y);
            source += {char(GetRValue(c)), char(GetGValue(c)), char(GetBValue(c))};
        }
    struct Case {
        const char* name;
        TExportKind kind;
        TExportOptions options;
        const char* file;
        const char* decode;
        int sourceTolerance;  // the codec's loss against the source; -1: not checked
    };
    TExportOptions lossless, lowAvif;
    lossless.webpLossless = true;
    lowAvif.avifQuality = 30;
    lowAvif.avifSpeed = 9;
    const Case cases[] = {
        {"WebP quality 80", TExportKind::WEBP, {}, "q80.webp", "dwebp -quiet %s -o ", -1},
        {"WebP lossless", TExportKind::WEBP, lossless, "lossless.webp", "dwebp -quiet %s -o ", 0},
        {"AVIF defaults", TExportKind::AVIF, {}, "default.avif", "avifdec -d 8 %s ", -1},
        {"AVIF quality 30, speed 9", TExportKind::AVIF, lowAvif, "low.avif", "avifdec -d 8 %s ", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = dir + "/" + c.file, decoded = dir + "/decoded.png";
        ExportPicture(c.kind, *photo, file, c.options);
        std::string decode = c.decode;
        decode.replace(decode.find("%s"), 2, file);
        ASSERT_TRUE(Shell(decode + decoded));
        const std::string theirs = flattened(decoded);
        EXPECT_EQ(worstDifference(ours(file), theirs), 0);
        if (c.sourceTolerance >= 0) {
            EXPECT_LE(worstDifference(theirs, source), c.sourceTolerance);
        }
        bool ok = false;
        ShellOutput("identify " + file + " 2>&1", ok);
        EXPECT_TRUE(ok) << "ImageMagick cannot identify " << file;
    }
}

TEST(FormatsInterop, FourInkJpegReadAsDjpegAndPillowReadIt) {
    if (!HaveTool("djpeg") || !Shell("/usr/bin/python3 -c 'import PIL'")) GTEST_SKIP() << "djpeg or Pillow missing";
    RegisterPictureKinds();
    const std::string dir = MakeTempDir("formats-inks");
    const int w = 33, h = 21;
    const auto inks = MakeInkPattern(w, h);
    struct Case {
        const char* name;
        TInkJpegRecipe recipe;
        // djpeg converts inks to colours itself, always as inverted inks, so
        // plain inks are checked through Pillow's samples.
        bool djpeg;
    };
    const Case cases[] = {
        {"Adobe CMYK", {w, h, true, false, false, 85}, true},
        {"Adobe YCCK", {w, h, true, true, false, 85}, true},
        {"Adobe CMYK progressive", {w, h, true, false, true, 85}, true},
        {"plain CMYK", {w, h, false, false, false, 85}, false},
        {"Adobe CMYK through Pillow", {w, h, true, false, false, 85}, false},
    };
    // Debian's own Python, which python3-pil serves. Pillow reads every
    // four-ink file as inverted inks and returns 255 - sample; the script
    // takes the samples back for plain files (argument 2 = 1), then each
    // colour is what its ink and the black ink leave of white.
    const std::string pillow =
        "/usr/bin/python3 -c 'import sys; from PIL import Image; im = Image.open(sys.argv[1]); assert im.mode == \"CMYK\"; "
        "plain = sys.argv[2] == \"1\"; ink = lambda v: 255 - v if plain else v; "
        "sys.stdout.buffer.write(bytes(((255 - ink(p[i])) * (255 - ink(p[3])) + 127) // 255 for p in im.getdata() "
        "for i in range(3)))' ";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = dir + "/inks.jpg";
        WriteFile(file, MakeInkJpeg(c.recipe, inks));
        bool ok = false;
        std::string theirs;
        if (c.djpeg) {
            // The program decodes every JPEG with the floating-point transform.
            const std::string ppm = ShellOutput("djpeg -dct float -pnm " + file, ok);
            ASSERT_TRUE(ok);
            const std::string header = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
            ASSERT_EQ(ppm.compare(0, header.size(), header), 0);
            theirs = ppm.substr(header.size());
        } else {
            theirs = ShellOutput(pillow + file + (c.recipe.adobeMarker ? " 0" : " 1"), ok);
            ASSERT_TRUE(ok);
        }
        EXPECT_LE(worstDifference(ours(file), theirs), 1);
    }
}

namespace {

// What Pillow reads of an animated file: frame count, loop, each frame's
// duration in milliseconds and its pixels (RGB, hex), one per line.
struct PillowAnimation {
    int frames = -1;
    int loop = -1;
    std::vector<int> durations;
    std::vector<std::string> pixels;
};

PillowAnimation readWithPillow(const std::string& file) {
    const std::string script =
        "/usr/bin/python3 -c 'import sys; from PIL import Image; im = Image.open(sys.argv[1]); "
        "n = getattr(im, \"n_frames\", 1); print(n); print(im.info.get(\"loop\", -1)); "
        "[(im.seek(i), im.load(), print(int(im.info.get(\"duration\", 0) or 0), im.convert(\"RGB\").tobytes().hex())) "
        "for i in range(n)]' ";
    bool ok = false;
    const std::string said = ShellOutput(script + file + " 2>&1", ok);
    EXPECT_TRUE(ok) << said;
    PillowAnimation a;
    std::istringstream in(said);
    in >> a.frames >> a.loop;
    for (int i = 0; i < a.frames; ++i) {
        int d = 0;
        std::string hex;
        in >> d >> hex;
        a.durations.push_back(d);
        a.pixels.push_back(hex);
    }
    return a;
}

std::string hexOf(const TBitmap& bitmap) {
    static const char* digits = "0123456789abcdef";
    std::string hex;
    for (int y = 0; y < bitmap.Height(); ++y)
        for (int x = 0; x < bitmap.Width(); ++x) {
            const TColor c = bitmap.GetPixel(x, y);
            for (uint8_t v : {GetRValue(c), GetGValue(c), GetBValue(c)}) {
                hex += digits[v >> 4];
                hex += digits[v & 15];
            }
        }
    return hex;
}

}  // namespace

TEST(FormatsInterop, AnimatedExportsReadFrameByFrameByPillowAsTheGifPlays) {
    if (!HaveTool("convert") || !Shell("/usr/bin/python3 -c 'import PIL'")) GTEST_SKIP() << "ImageMagick or Pillow missing";
    RegisterPictureKinds();
    const std::string dir = MakeTempDir("formats-animation");
    // Opaque first frame, then frames with transparency over what is there
    // (left in place), one delay per frame, three plays.
    const std::string gif = dir + "/anim.gif";
    ASSERT_TRUE(Shell("convert -dispose none -delay 10 -size 30x20 xc:red "
                      "-delay 20 \\( -size 30x20 xc:none -fill blue -draw \"rectangle 5,5 15,15\" \\) "
                      "-delay 0 \\( -size 30x20 xc:none -fill lime -draw \"rectangle 12,2 25,10\" \\) "
                      "-delay 35 -size 30x20 xc:yellow -loop 3 " + gif));
    const TAnimation animation = LoadAnimation(gif);
    const PillowAnimation theirs = readWithPillow(gif);
    ASSERT_EQ(int(animation.frames.size()), theirs.frames);
    EXPECT_EQ(animation.loopCount, theirs.loop);
    for (int i = 0; i < theirs.frames; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(animation.frames[size_t(i)].delayMs, theirs.durations[size_t(i)]);
        EXPECT_EQ(hexOf(*animation.frames[size_t(i)].picture), theirs.pixels[size_t(i)]);
    }

    TExportOptions lossless;
    lossless.webpLossless = true;
    for (auto [kind, name] : {std::pair{TExportKind::PNG, "anim.png"}, std::pair{TExportKind::WEBP, "anim.webp"}}) {
        SCOPED_TRACE(name);
        const std::string file = dir + "/" + name;
        ExportAnimation(kind, animation, file, lossless);
        const PillowAnimation back = readWithPillow(file);
        ASSERT_EQ(back.frames, theirs.frames);
        EXPECT_EQ(back.loop, theirs.loop);
        for (int i = 0; i < back.frames; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(back.durations[size_t(i)], theirs.durations[size_t(i)]);
            EXPECT_EQ(back.pixels[size_t(i)], theirs.pixels[size_t(i)]);
        }
    }
    if (HaveTool("pngcheck")) {
        EXPECT_TRUE(Shell("pngcheck -q " + dir + "/anim.png"));
    }
}
