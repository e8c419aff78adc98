// SPDX-License-Identifier: GPL-3.0-or-later
// Our TIFF files read back by libtiff: every pixel must match the source and
// libtiff must raise no error and no warning but one. The Software entry is
// 10 bytes without a zero terminator (count 10, as the file layout fixes it);
// TIFF 6.0 §2 asks ASCII values to end in NUL, and libtiff says so each
// time it reads the directory, then reads the text intact. That one
// warning is expected, and only in its exact wording.
#include <gtest/gtest.h>

#include <tiffio.h>

#include <cstdarg>
#include <cstdio>

#include "codecs/Export.h"
#include "codecs/tiff/Bmp2Tiff.h"
#include "imaging/Bitmap.h"
#include "runtime/ResourceLimit.h"
#include "support/TestSupport.h"

using namespace lumivance;
using namespace lumivance::test;

namespace {

// Checks the TIFF writer against libtiff as an independent reader. The fixture routes libtiff's
// global warning and error handlers into this list, which the C-style callbacks can reach without
// an object; it is cleared before each test and reported after it. Each test makes a picture,
// writes it to a temporary file, reopens that file with libtiff and compares fields and pixels
// with the bitmap that was encoded. RGB layouts share one read-back routine, while palette layouts
// are looked up through the file's colour map.
std::vector<std::string> g_messages;

// Formats at once, because the va_list is valid only during the callback. Text beyond 511
// characters is cut by vsnprintf, and a null module becomes an empty name.
void collect(const char* kind, const char* module, const char* fmt, va_list ap) {
    char text[512];
    std::vsnprintf(text, sizeof text, fmt, ap);
    g_messages.push_back(std::string(kind) + " " + (module ? module : "") + ": " + text);
}
void onWarning(const char* module, const char* fmt, va_list ap) { collect("warning", module, fmt, ap); }
void onError(const char* module, const char* fmt, va_list ap) { collect("error", module, fmt, ap); }

class LibtiffReader : public ::testing::Test {
protected:
    void SetUp() override {
        g_messages.clear();
        oldWarning_ = TIFFSetWarningHandler(onWarning);
        oldError_ = TIFFSetErrorHandler(onError);
    }
    void TearDown() override {
        // The handlers belong to the whole process, so the previous ones go back before anything
        // is reported.
        TIFFSetWarningHandler(oldWarning_);
        TIFFSetErrorHandler(oldError_);
        for (const auto& m : g_messages) ADD_FAILURE() << "libtiff " << m;
    }
    TIFFErrorHandler oldWarning_ = nullptr, oldError_ = nullptr;
};

struct Size { int w, h; };
// Odd widths give RGB rows that are not a multiple of 4 bytes (5 pixels are 15 bytes), which
// exposes stray bitmap padding. Single rows and columns cover the degenerate shapes.
const Size kSizes[] = {{1, 1}, {2, 1}, {1, 2}, {3, 2}, {5, 3}, {17, 13}, {255, 1}, {1, 255}, {640, 480}};

std::unique_ptr<TBitmap> Picture(Size s) {
    if (s.w == 640) return MakePhotoBitmap(s.w, s.h, 7);
    // The lambda must stay free of captures, since MakeBitmap takes a plain function pointer. The
    // casts wrap modulo 256: pixel (1, 2) gets red 39, green 117 and blue 287 - 256 = 31.
    return MakeBitmap(s.w, s.h, [](int x, int y) {
        return RGB(uint8_t(x * 37 + y), uint8_t(y * 53 + 11), uint8_t((x ^ y) * 29 + 200));
    });
}

// TIFFGetField is variadic and writes through the pointer unchecked, so T must be exactly the type
// libtiff uses for the tag: uint16_t for BitsPerSample, uint32_t for ImageWidth, float for
// XResolution. On a missing tag the zero value is returned and the test goes on.
template <typename T>
T Field(TIFF* tif, ttag_t tag) {
    T value{};
    EXPECT_EQ(TIFFGetField(tif, tag, &value), 1) << "tag " << tag;
    return value;
}

// The picture as libtiff reads it, checked for the baseline fields.
void ReadBackRGB(const std::string& path, const TBitmap& source) {
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    ASSERT_NE(tif, nullptr);
    EXPECT_EQ(Field<uint32_t>(tif, TIFFTAG_IMAGEWIDTH), uint32_t(source.Width()));
    EXPECT_EQ(Field<uint32_t>(tif, TIFFTAG_IMAGELENGTH), uint32_t(source.Height()));
    EXPECT_EQ(Field<uint16_t>(tif, TIFFTAG_BITSPERSAMPLE), 8);
    EXPECT_EQ(Field<uint16_t>(tif, TIFFTAG_SAMPLESPERPIXEL), 3);
    EXPECT_EQ(Field<uint16_t>(tif, TIFFTAG_PHOTOMETRIC), PHOTOMETRIC_RGB);
    EXPECT_EQ(Field<uint16_t>(tif, TIFFTAG_COMPRESSION), COMPRESSION_NONE);
    EXPECT_EQ(Field<uint16_t>(tif, TIFFTAG_PLANARCONFIG), PLANARCONFIG_CONTIG);
    // The file holds the resolution as a fraction, so the float is compared with a small
    // tolerance.
    EXPECT_FLOAT_EQ(Field<float>(tif, TIFFTAG_XRESOLUTION), 87.7f);
    EXPECT_EQ(Field<uint16_t>(tif, TIFFTAG_RESOLUTIONUNIT), RESUNIT_INCH);
    const char* software = nullptr;
    ASSERT_EQ(TIFFGetField(tif, TIFFTAG_SOFTWARE, &software), 1);
    EXPECT_STREQ(software, "Taldorwick");
    // Must hold before the first read: TIFFReadScanline writes this many bytes into row. A width
    // of 17 gives 51 bytes, without padding.
    ASSERT_EQ(TIFFScanlineSize(tif), tmsize_t(3 * source.Width()));

    std::vector<uint8_t> row(size_t(3 * source.Width()));
    std::vector<uint8_t> want(row.size());
    for (int y = 0; y < source.Height(); ++y) {
        ASSERT_EQ(TIFFReadScanline(tif, row.data(), uint32_t(y)), 1) << "row " << y;
        // The bitmap row arrives as B, G, R and the TIFF row as R, G, B, so the comparison below
        // pairs byte 0 with byte 2.
        source.DecodeRowBGR(y, want.data());
        for (int x = 0; x < source.Width(); ++x)
            ASSERT_TRUE(row[3 * x] == want[3 * x + 2] && row[3 * x + 1] == want[3 * x + 1] && row[3 * x + 2] == want[3 * x])
                << "pixel (" << x << ", " << y << ")";
    }
    // Zero means that no directory follows. This call comes after the pixel loop because it would
    // move the handle away from the picture being read.
    EXPECT_EQ(TIFFReadDirectory(tif), 0) << "a single directory";
    TIFFClose(tif);
}

}  // namespace

TEST_F(LibtiffReader, ReadsEveryExportedSizeExactly) {
    std::string dir = MakeTempDir("tiff-interop");
    for (Size s : kSizes) {
        SCOPED_TRACE(std::to_string(s.w) + "x" + std::to_string(s.h));
        auto bmp = Picture(s);
        std::string path = dir + "/p.tif";
        ExportPicture(TExportKind::TIFF, *bmp, path, {});
        ReadBackRGB(path, *bmp);
    }
}

TEST_F(LibtiffReader, ReadsThirtyTwoBitPicturesAsTheirColours) {
    std::string dir = MakeTempDir("tiff-interop");
    auto bmp = Picture({17, 13});
    // ReadBackRGB still expects three samples per pixel, so the fourth byte of each bitmap pixel
    // must not reach the file.
    bmp->SetPixelFormat(pf32bit);
    EncodeTiffFile(dir + "/p.tif", bmp.get());
    ReadBackRGB(dir + "/p.tif", *bmp);
}

TEST_F(LibtiffReader, ReadsPaletteLayoutsWithTheirColourMaps) {
    std::string dir = MakeTempDir("tiff-interop");
    for (TPixelFormat format : {pf8bit, pf4bit}) {
        for (Size s : {Size{1, 1}, Size{5, 3}, Size{17, 13}}) {
            SCOPED_TRACE(std::to_string(format) + " " + std::to_string(s.w) + "x" + std::to_string(s.h));
            auto bmp = Picture(s);
            // The conversion can change colours, so the expected pixels are taken from bmp after
            // this step and not from the original picture.
            bmp->SetPixelFormat(format);
            std::string path = dir + "/p.tif";
            EncodeTiffFile(path, bmp.get());

            TIFF* tif = TIFFOpen(path.c_str(), "r");
            ASSERT_NE(tif, nullptr);
            const int bits = format == pf8bit ? 8 : 4;
            EXPECT_EQ(Field<uint32_t>(tif, TIFFTAG_IMAGEWIDTH), uint32_t(s.w));
            EXPECT_EQ(Field<uint16_t>(tif, TIFFTAG_BITSPERSAMPLE), bits);
            EXPECT_EQ(Field<uint16_t>(tif, TIFFTAG_PHOTOMETRIC), PHOTOMETRIC_PALETTE);
            // libtiff hands out pointers to its own three arrays, one entry per palette index;
            // they are valid only until TIFFClose.
            uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
            ASSERT_EQ(TIFFGetField(tif, TIFFTAG_COLORMAP, &red, &green, &blue), 1);
            std::vector<uint8_t> row(size_t(TIFFScanlineSize(tif)));
            for (int y = 0; y < s.h; ++y) {
                ASSERT_EQ(TIFFReadScanline(tif, row.data(), uint32_t(y)), 1);
                for (int x = 0; x < s.w; ++x) {
                    // Two 4-bit pixels share a byte, the left one in the high half: 0x3A holds
                    // index 3 at even x and 10 at odd x.
                    int index = bits == 8 ? row[x] : (x & 1 ? row[x / 2] & 15 : row[x / 2] >> 4);
                    // Full scale is 65535 (TIFF 6.0 §5): divide by 257, not by 256.
                    TColor got = RGB(uint8_t(red[index] / 257), uint8_t(green[index] / 257), uint8_t(blue[index] / 257));
                    ASSERT_EQ(got, bmp->GetPixel(x, y)) << "pixel (" << x << ", " << y << ")";
                }
            }
            TIFFClose(tif);
        }
    }
}

// A 16-bit SHORT entry ends at 65535. Cut to 16 bits, 65536 would read back as 0 and 65537 as 1,
// so the size checks notice a wrong entry type.
TEST_F(LibtiffReader, ReadsSidesAbove65535FromLongEntries) {
    TPictureLimits saved = PictureLimits();
    SetPictureLimits({70000, saved.maxPixels});
    std::string dir = MakeTempDir("tiff-interop");
    for (Size s : {Size{65536, 2}, Size{1, 65537}}) {
        SCOPED_TRACE(std::to_string(s.w) + "x" + std::to_string(s.h));
        auto bmp = Picture(s);
        EncodeTiffFile(dir + "/p.tif", bmp.get());
        ReadBackRGB(dir + "/p.tif", *bmp);
    }
    // The limits are shared with later tests. A failed ASSERT inside ReadBackRGB leaves only that
    // function, so this line is still reached.
    SetPictureLimits(saved);
}
