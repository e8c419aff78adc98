// SPDX-License-Identifier: GPL-3.0-or-later
// The icon writer: the .ico layout byte by byte, the transparency rules of
// MakeIcon, and the export road.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codecs/Export.h"
#include "codecs/ico/IconWriter.h"
#include "runtime/Stream.h"
#include "support/TestSupport.h"

namespace lumivance {
namespace {

using test::Le16;
using test::Le32;
using test::MakeBitmap;
using test::MakeSolidBitmap;
using test::MakeTempDir;
using test::ReadFile;

constexpr TColor kMarker = RGB(250, 249, 248);

// A reader of the single-image icon this writer produces, written from the
// layout of an icon file (directory, entry, 40-byte header, colour table,
// 8-bit colour rows and 1-bit mask rows, both bottom row first).
struct DecodedIcon {
    int width = 0, height = 0;
    std::vector<TColor> colour;      // top row first
    std::vector<bool> transparent;

    TColor At(int x, int y) const { return colour[size_t(y) * width + x]; }
    bool Clear(int x, int y) const { return transparent[size_t(y) * width + x]; }
};

DecodedIcon DecodeIco(const std::vector<uint8_t>& f) {
    DecodedIcon icon;
    const size_t data = Le32(f, 18);
    icon.width = static_cast<int>(Le32(f, data + 4));
    icon.height = static_cast<int>(Le32(f, data + 8)) / 2;
    const int bpp = Le16(f, data + 14);
    EXPECT_EQ(bpp, 8);
    const size_t table = data + Le32(f, data);
    const size_t pixels = table + 4 * 256;
    const size_t r8 = (size_t(icon.width) * 8 + 31) / 32 * 4;
    const size_t r1 = (size_t(icon.width) + 31) / 32 * 4;
    const size_t mask = pixels + r8 * icon.height;
    for (int y = 0; y < icon.height; ++y) {
        int fileRow = icon.height - 1 - y;
        for (int x = 0; x < icon.width; ++x) {
            uint8_t index = f.at(pixels + fileRow * r8 + x);
            size_t e = table + 4 * size_t(index);
            icon.colour.push_back(RGB(f.at(e + 2), f.at(e + 1), f.at(e)));
            icon.transparent.push_back((f.at(mask + fileRow * r1 + x / 8) >> (7 - x % 8)) & 1);
        }
    }
    return icon;
}

std::vector<uint8_t> IcoBytes(TGraphic* picture) {
    TIconWriter writer;
    std::unique_ptr<TIcon> icon = writer.MakeIcon(picture);
    TMemoryStream out;
    writer.WriteIconStream(out, *icon);
    return out.Bytes();
}

TEST(IconWriterTest, Layout32x32FieldByField) {
    auto picture = MakeBitmap(32, 32, [](int x, int y) { return x < 16 ? RGB(255, 0, 0) : RGB(0, 0, 255); });
    std::vector<uint8_t> f = IcoBytes(picture.get());
    ASSERT_EQ(f.size(), 2238u);
    // Directory.
    EXPECT_EQ(Le16(f, 0), 0);
    EXPECT_EQ(Le16(f, 2), 1);
    EXPECT_EQ(Le16(f, 4), 1);
    // Entry: 32, 32, then the 16-bit planes × bits field (8), zeros, size, offset.
    const std::vector<uint8_t> entryStart(f.begin() + 6, f.begin() + 14);
    EXPECT_EQ(entryStart, (std::vector<uint8_t>{32, 32, 8, 0, 0, 0, 0, 0}));
    EXPECT_EQ(Le32(f, 14), 2216u);
    EXPECT_EQ(Le32(f, 18), 22u);
    // Header.
    EXPECT_EQ(Le32(f, 22), 40u);
    EXPECT_EQ(Le32(f, 26), 32u);
    EXPECT_EQ(Le32(f, 30), 64u);
    EXPECT_EQ(Le16(f, 34), 1);
    EXPECT_EQ(Le16(f, 36), 8);
    EXPECT_EQ(Le32(f, 38), 0u);
    EXPECT_EQ(Le32(f, 42), 1024u);
    for (size_t at : {46, 50, 54, 58}) EXPECT_EQ(Le32(f, at), 0u) << "offset " << at;
    // Colour table: the general palette, reserved bytes 0.
    const auto& pal = IconGeneralPalette();
    for (int i = 0; i < 256; ++i) {
        size_t e = 62 + 4 * size_t(i);
        ASSERT_EQ(TRGBQuad({f[e], f[e + 1], f[e + 2], f[e + 3]}), pal[i]) << "entry " << i;
    }
    // Colour rows: the left half has the corner's colour (red), so it is
    // black (entry 0) in the colour image; blue on the right, every row.
    const uint8_t blue = NearestIconPaletteIndex(0, 0, 255);
    EXPECT_EQ(ColorOf(pal[blue]), RGB(0, 0, 255));
    for (int row = 0; row < 32; ++row)
        for (int x = 0; x < 32; ++x) ASSERT_EQ(f[1086 + 32 * row + x], x < 16 ? 0 : blue) << row << "," << x;
    // Mask rows: the left half transparent.
    for (int row = 0; row < 32; ++row) {
        const size_t m = 1086 + 1024 + 4 * size_t(row);
        EXPECT_EQ(std::vector<uint8_t>(f.begin() + m, f.begin() + m + 4), (std::vector<uint8_t>{0xFF, 0xFF, 0, 0}));
    }
}

TEST(IconWriterTest, TransparencyFollowsTheBottomLeftPixel) {
    struct Case {
        const char* name;
        TColor corner, other, third;
        // Expected for a pixel of `other` and of `third`: colour and transparency.
        TColor otherColour;
        bool otherClear;
        TColor thirdColour;
        bool thirdClear;
    };
    const Case cases[] = {
        {"white corner: white clear, black stays", clWhite, clBlack, RGB(0, 255, 0), clBlack, false, RGB(0, 255, 0), false},
        {"black corner: every black clear", clBlack, clBlack, clWhite, clBlack, true, clWhite, false},
        {"marker colour comes out black, opaque", clWhite, kMarker, clBlack, clBlack, false, clBlack, false},
        {"single colour: all clear", RGB(10, 20, 30), RGB(10, 20, 30), RGB(10, 20, 30), clBlack, true, clBlack, true},
        {"marker corner: only the marker clears", kMarker, clBlack, clWhite, clBlack, false, clWhite, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Column 0 is the corner's colour; columns 1..15 `other`, 16..31 `third`.
        TBitmap picture;
        picture.SetPixelFormat(pf24bit);
        picture.SetSize(32, 32);
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x) picture.SetPixel(x, y, x == 0 ? c.corner : x < 16 ? c.other : c.third);
        DecodedIcon icon = DecodeIco(IcoBytes(&picture));
        EXPECT_TRUE(icon.Clear(0, 31));
        EXPECT_EQ(icon.At(0, 31), clBlack);
        EXPECT_EQ(icon.Clear(5, 10), c.otherClear);
        EXPECT_EQ(icon.At(5, 10), c.otherColour);
        EXPECT_EQ(icon.Clear(20, 0), c.thirdClear);
        EXPECT_EQ(icon.At(20, 0), c.thirdColour);
    }
}

TEST(IconWriterTest, ColoursMapToTheNearestPaletteEntry) {
    const auto& pal = IconGeneralPalette();
    ASSERT_EQ(pal.size(), 256u);
    // The twenty static colours are at their usual places.
    EXPECT_EQ(ColorOf(pal[0]), clBlack);
    EXPECT_EQ(ColorOf(pal[8]), RGB(192, 220, 192));
    EXPECT_EQ(ColorOf(pal[9]), RGB(166, 202, 240));
    EXPECT_EQ(ColorOf(pal[246]), RGB(255, 251, 240));
    EXPECT_EQ(ColorOf(pal[247]), RGB(160, 160, 164));
    EXPECT_EQ(ColorOf(pal[255]), clWhite);
    const std::pair<TColor, TColor> cases[] = {
        {RGB(130, 2, 1), RGB(128, 0, 0)},     {RGB(250, 250, 250), clWhite},
        {RGB(100, 150, 200), RGB(102, 153, 204)}, {RGB(25, 25, 25), RGB(24, 24, 24)},
    };
    for (auto [in, want] : cases)
        EXPECT_EQ(ColorOf(pal[NearestIconPaletteIndex(GetRValue(in), GetGValue(in), GetBValue(in))]), want)
            << std::hex << in;
}

TEST(IconWriterTest, PictureIsDrawnUnscaledAtTheTopLeft) {
    // A 10 × 10 blue picture on the white 32 × 32 surface: white (the
    // bottom-left corner) is transparent, the blue square opaque.
    auto picture = MakeSolidBitmap(10, 10, clBlue);
    DecodedIcon icon = DecodeIco(IcoBytes(picture.get()));
    EXPECT_FALSE(icon.Clear(9, 9));
    EXPECT_EQ(icon.At(9, 9), clBlue);
    EXPECT_TRUE(icon.Clear(10, 9));
    EXPECT_TRUE(icon.Clear(9, 10));
}

TEST(IconWriterTest, IconWithoutPartsIsNotValid) {
    TIconWriter writer;
    TIcon empty;
    TMemoryStream out;
    try {
        writer.WriteIconStream(out, empty);
        FAIL() << "an empty icon was written";
    } catch (const IconWriter::EInvalidGraphic& e) {
        EXPECT_STREQ(e.what(), "Bitmap image is not valid");
    }
    // The unit's own class, not the picture holder's.
    EXPECT_FALSE((std::is_base_of_v<lumivance::EInvalidGraphic, IconWriter::EInvalidGraphic>));
}

TEST(IconWriterTest, HeaderHelpersFollowTheColourCount) {
    auto bmp = MakeSolidBitmap(33, 5, clWhite);
    const struct {
        int colors;
        uint16_t bits;
        uint32_t infoSize, imageSize;
    } cases[] = {
        {2, 1, 40 + 8, 8 * 5},
        {16, 4, 40 + 64, 20 * 5},
        {256, 8, 40 + 1024, 36 * 5},
        {0, 24, 40, 100 * 5},
    };
    for (const auto& c : cases) {
        TBitmapInfoHeader h;
        TIconWriter::FillBitmapHeader(*bmp, h, c.colors);
        EXPECT_EQ(h.biBitCount, c.bits) << c.colors;
        EXPECT_EQ(h.biPlanes, 1);
        uint32_t info = 0, image = 0;
        TIconWriter::MeasureDib(*bmp, c.colors, info, image);
        EXPECT_EQ(info, c.infoSize) << c.colors;
        EXPECT_EQ(image, c.imageSize) << c.colors;
    }
}

TEST(IconWriterTest, ExportSqueezesThePictureTo32x32) {
    // 640 × 480: red left half, blue right half, a white band at the bottom
    // (60 rows = 4 icon rows) that becomes transparent.
    auto picture = MakeBitmap(640, 480, [](int x, int y) {
        if (y >= 420) return clWhite;
        return x < 320 ? RGB(255, 0, 0) : RGB(0, 0, 255);
    });
    std::string dir = MakeTempDir("ico_export");
    ExportPicture(TExportKind::ICO, *picture, dir + "/pic.ico", TExportOptions{});
    std::vector<uint8_t> f = ReadFile(dir + "/pic.ico");
    ASSERT_EQ(f.size(), 2238u);
    DecodedIcon icon = DecodeIco(f);
    EXPECT_EQ(icon.At(0, 0), RGB(255, 0, 0));
    EXPECT_EQ(icon.At(15, 27), RGB(255, 0, 0));
    EXPECT_EQ(icon.At(16, 0), RGB(0, 0, 255));
    EXPECT_EQ(icon.At(31, 27), RGB(0, 0, 255));
    EXPECT_FALSE(icon.Clear(31, 27));
    for (int y = 28; y < 32; ++y) EXPECT_TRUE(icon.Clear(16, y)) << y;

    // A folder that does not exist: the file-creation failure, nothing written.
    EXPECT_THROW(ExportPicture(TExportKind::ICO, *picture, dir + "/missing/pic.ico", TExportOptions{}), EFCreateError);
}

}  // namespace
}  // namespace lumivance
