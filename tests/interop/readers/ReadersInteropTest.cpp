// SPDX-License-Identifier: GPL-3.0-or-later
// Our readers against ImageMagick on files it writes in layouts our own
// writers never produce: the pixels we read equal the ones it reads back.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "codecs/RegisterPictureKinds.h"
#include "imaging/Bitmap.h"
#include "imaging/ImageColorizer.h"
#include "imaging/Picture.h"
#include "support/TestSupport.h"

using namespace lumivance;
using namespace lumivance::test;

namespace {

constexpr int kW = 37, kH = 23;

std::string run(const std::string& command, bool* ok = nullptr) {
    std::string out;
    FILE* p = ::popen(command.c_str(), "r");
    if (p == nullptr) return out;
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    int status = ::pclose(p);
    if (ok) *ok = status == 0;
    return out;
}

bool haveImageMagick() {
    bool ok = false;
    run("convert -version >/dev/null 2>&1", &ok);
    return ok;
}

// A photo-like picture with an alpha ramp, as raw RGBA for ImageMagick.
std::string writeSource(const std::string& dir) {
    auto photo = MakePhotoBitmap(kW, kH, 11);
    std::vector<uint8_t> rgba;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            TColor c = photo->GetPixel(x, y);
            rgba.insert(rgba.end(), {GetRValue(c), GetGValue(c), GetBValue(c), uint8_t(x * 255 / (kW - 1))});
        }
    std::string path = dir + "/source.rgba";
    WriteFile(path, rgba);
    return path;
}

struct Case {
    const char* name;
    const char* options;  // ImageMagick options between the input and the output
    const char* output;   // file name, its extension choosing our reader
    const char* writeAs;  // ImageMagick's format name when the extension does not say it
    bool alpha;           // keep the alpha ramp (composited onto white on both sides)
    int tolerance;        // channel difference allowed (alpha compositing rounds)
};

}  // namespace

TEST(ReadersInterop, PixelsEqualImageMagicksOwnReading) {
    if (!haveImageMagick()) GTEST_SKIP() << "ImageMagick's convert is not installed";
    RegisterPictureKinds();
    const std::string dir = MakeTempDir("readers");
    const std::string source = writeSource(dir);
    const Case cases[] = {
        {"P1 ASCII bitmap", "-threshold 50% -compress none", "p1.pbm", "", false, 0},
        {"P2 ASCII greymap", "-colorspace gray -compress none", "p2.pgm", "", false, 0},
        {"P3 ASCII pixmap", "-compress none", "p3.ppm", "", false, 0},
        {"P4 binary bitmap", "-threshold 50%", "p4.pbm", "", false, 0},
        {"P5 binary greymap", "-colorspace gray", "p5.pgm", "", false, 0},
        {"P6 binary pixmap", "", "p6.ppm", "", false, 0},
        {"P6 with 16-bit samples", "-depth 16", "p6-16.ppm", "", false, 0},
        {"SGI run-length", "", "rle.sgi", "", false, 0},
        {"SGI verbatim", "-compress none", "verbatim.sgi", "", false, 0},
        {"SGI 16-bit", "-depth 16", "deep.sgi", "", false, 0},
        {"SGI grey", "-colorspace gray -type grayscale", "grey.bw", "sgi", false, 0},
        {"SGI with alpha", "", "alpha.rgba", "sgi", true, 1},
        {"PSD PackBits RGB", "", "rgb.psd", "", false, 0},
        {"PSD raw RGB", "-compress none", "raw.psd", "", false, 0},
        {"PSD 16-bit", "-depth 16", "deep.psd", "", false, 0},
        {"PSD grey", "-colorspace gray -type grayscale", "grey.psd", "", false, 0},
        // libtiff scales 16-bit colour maps to 8 bits by truncation, ImageMagick
        // by rounding: one step apart at most.
        {"TIFF palette", "-type palette", "palette.tif", "", false, 1},
        {"TIFF LZW", "-compress lzw", "lzw.tiff", "", false, 0},
        {"TIFF deflate, 16-bit", "-depth 16 -compress zip", "deep.tif", "", false, 0},
        {"TIFF grey", "-colorspace gray -type grayscale", "grey.tif", "", false, 0},
        {"TIFF bilevel", "-threshold 50% -type bilevel", "bilevel.tif", "", false, 0},
        {"TIFF with alpha", "", "alpha.tif", "", true, 1},
        {"PCX 8-bit palette", "-type palette", "palette.pcx", "", false, 0},
        {"PCX 24-bit", "", "rgb.pcx", "", false, 0},
        {"ICO 32-bit with alpha", "", "icon.ico", "", true, 1},
        {"ICO 8-bit with mask", "-type palette", "palette.ico", "", false, 0},
        {"TGA run-length, top-left", "-compress rle -orient TopLeft", "rle-top.tga", "", false, 0},
        {"TGA run-length, bottom-left", "-compress rle -orient BottomLeft", "rle-bottom.tga", "", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = dir + "/" + c.output;
        const std::string input = std::string("-size ") + std::to_string(kW) + "x" + std::to_string(kH) +
                                  " -depth 8 rgba:" + source + (c.alpha ? "" : " -alpha off");
        bool ok = false;
        const std::string target = *c.writeAs ? std::string(c.writeAs) + ":" + out : out;
        std::string said = run("convert " + input + " " + c.options + " " + target + " 2>&1", &ok);
        ASSERT_TRUE(ok) << "convert could not write " << out << ": " << said;
        // ImageMagick's reading, flattened onto white as Lumivance draws pictures.
        const std::string readAs = *c.writeAs ? std::string(c.writeAs) + ":" + out : out;
        std::string theirs = run("convert " + readAs + "[0] -auto-orient -background white -flatten -depth 8 rgb:- 2>/dev/null", &ok);
        ASSERT_TRUE(ok);
        ASSERT_EQ(theirs.size(), size_t(kW) * kH * 3);

        // The program's own road: the open command loads into the colorizer,
        // which draws any kind onto a white 24-bit bitmap.
        TImageColorizer colorizer;
        try {
            colorizer.PictureOriginal().LoadFromFile(out);
        } catch (const std::exception& e) {
            FAIL() << "our reader refused " << out << ": " << e.what();
        }
        auto* bmp = dynamic_cast<TBitmap*>(colorizer.PictureOriginal().Graphic());
        ASSERT_NE(bmp, nullptr);
        ASSERT_EQ(bmp->Width(), kW);
        ASSERT_EQ(bmp->Height(), kH);
        int worst = 0, wx = 0, wy = 0;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                TColor ours = bmp->GetPixel(x, y);
                const uint8_t* t = reinterpret_cast<const uint8_t*>(theirs.data()) + 3 * (size_t(y) * kW + x);
                int d = std::max({std::abs(GetRValue(ours) - t[0]), std::abs(GetGValue(ours) - t[1]),
                                  std::abs(GetBValue(ours) - t[2])});
                if (d > worst) worst = d, wx = x, wy = y;
            }
        EXPECT_LE(worst, c.tolerance) << "largest channel difference at (" << wx << ", " << wy << ")";
    }
}
