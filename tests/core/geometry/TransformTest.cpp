// SPDX-License-Identifier: GPL-3.0-or-later
// Quarter turns, mirrors, the eight EXIF orientations and crops: a 3 × 2
// picture of six named pixels checked against hand-written results, then
// every pixel format checked to move the same pixels as a coordinate-labelled
// picture does, on odd sizes where packed rows end mid-byte.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "imaging/Bitmap.h"
#include "imaging/geometry/Transform.h"
#include "runtime/Exception.h"

using namespace lumivance;

namespace {

// The stored value of pixel (x, y), read straight from the row bytes.
uint32_t raw(const TBitmap& b, int x, int y) {
    const uint8_t* row = b.ScanLineRead(y);
    const int bpp = b.BitsPerPixel();
    if (bpp < 8) {
        const int bit = x * bpp;  // first bit of the pixel, counted from the high bit of byte 0
        return (row[bit / 8] >> (8 - bpp - bit % 8)) & ((1u << bpp) - 1);
    }
    uint32_t v = 0;
    for (int k = 0; k < bpp / 8; ++k) v |= uint32_t(row[x * (bpp / 8) + k]) << (8 * k);
    return v;
}

void setRaw(TBitmap& b, int x, int y, uint32_t v) {
    uint8_t* row = b.ScanLine(y);
    const int bpp = b.BitsPerPixel();
    if (bpp < 8) {
        const int bit = x * bpp, shift = 8 - bpp - bit % 8;
        const unsigned mask = ((1u << bpp) - 1) << shift;
        row[bit / 8] = static_cast<uint8_t>((row[bit / 8] & ~mask) | ((v << shift) & mask));
        return;
    }
    for (int k = 0; k < bpp / 8; ++k) row[x * (bpp / 8) + k] = static_cast<uint8_t>(v >> (8 * k));
}

std::unique_ptr<TBitmap> blank(TPixelFormat format, int w, int h) {
    auto b = std::make_unique<TBitmap>();
    b->SetImage(format, w, h, {});
    return b;
}

// The picture as rows of letters: pixel value 'a' + k shown as that letter.
std::vector<std::string> letters(const TBitmap& b) {
    std::vector<std::string> rows;
    for (int y = 0; y < b.Height(); ++y) {
        std::string row;
        for (int x = 0; x < b.Width(); ++x) row += static_cast<char>('a' + (raw(b, x, y) & 0xFF) - 1);
        rows.push_back(row);
    }
    return rows;
}

// A 3 × 2 picture "abc / def" in the given format (pixel values 1..6).
std::unique_ptr<TBitmap> abcdef(TPixelFormat format) {
    auto b = blank(format, 3, 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) setRaw(*b, x, y, static_cast<uint32_t>(1 + x + 3 * y));
    return b;
}

using Rows = std::vector<std::string>;

TEST(Orientation, EachExifValueGivesTheDisplayedPicture) {
    const std::vector<std::pair<int, Rows>> cases = {
        {1, {"abc", "def"}},        {2, {"cba", "fed"}},        {3, {"fed", "cba"}},
        {4, {"def", "abc"}},        {5, {"ad", "be", "cf"}},    {6, {"da", "eb", "fc"}},
        {7, {"fc", "eb", "da"}},    {8, {"cf", "be", "ad"}},    {0, {"abc", "def"}},
        {9, {"abc", "def"}},
    };
    for (TPixelFormat format : {pf4bit, pf8bit, pf16bit, pf24bit, pf32bit})
        for (const auto& [orientation, want] : cases)
            EXPECT_EQ(letters(*Oriented(*abcdef(format), orientation)), want)
                << "orientation " << orientation << ", format " << format;
}

TEST(Orientation, NamedTransformsMatchTheirOrientation) {
    auto src = abcdef(pf24bit);
    EXPECT_EQ(letters(*Rotated(*src, 90)), (Rows{"da", "eb", "fc"}));
    EXPECT_EQ(letters(*Rotated(*src, 180)), (Rows{"fed", "cba"}));
    EXPECT_EQ(letters(*Rotated(*src, 270)), (Rows{"cf", "be", "ad"}));
    EXPECT_EQ(letters(*Rotated(*src, -90)), (Rows{"cf", "be", "ad"}));
    EXPECT_EQ(letters(*Rotated(*src, 450)), (Rows{"da", "eb", "fc"}));
    EXPECT_EQ(letters(*Rotated(*src, 0)), (Rows{"abc", "def"}));
    EXPECT_EQ(letters(*Flipped(*src)), (Rows{"def", "abc"}));
    EXPECT_EQ(letters(*Flopped(*src)), (Rows{"cba", "fed"}));
    EXPECT_THROW(Rotated(*src, 45), EConvertError);
    EXPECT_EQ(letters(*src), (Rows{"abc", "def"})) << "the source is left as it was";
}

// Every format moves pixels as a picture labelled with its own coordinates
// does: a random picture of that format, transformed, holds at (x, y) the
// source pixel the label found there names.
TEST(Orientation, EveryFormatMovesTheSamePixels) {
  // Odd sizes, so packed rows end inside a byte; the larger one is split
  // into bands on the row pool.
  for (auto [w, h] : {std::pair{13, 7}, std::pair{301, 223}}) {
    auto label = blank(pf32bit, w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) setRaw(*label, x, y, static_cast<uint32_t>(x | (y << 16)));
    std::mt19937 random(7);
    for (TPixelFormat format : {pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit}) {
        auto src = blank(format, w, h);
        const int bpp = src->BitsPerPixel();
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) setRaw(*src, x, y, bpp >= 32 ? random() : random() & ((1u << bpp) - 1));
        }
        for (int o = 1; o <= 8; ++o) {
            auto moved = Oriented(*src, o);
            auto where = Oriented(*label, o);
            ASSERT_EQ(moved->PixelFormat(), format);
            ASSERT_EQ(moved->Width(), where->Width());
            ASSERT_EQ(moved->Height(), where->Height());
            for (int y = 0; y < moved->Height(); ++y)
                for (int x = 0; x < moved->Width(); ++x) {
                    const uint32_t at = raw(*where, x, y);
                    ASSERT_EQ(raw(*moved, x, y), raw(*src, int(at & 0xFFFF), int(at >> 16)))
                        << "format " << format << ", orientation " << o << ", pixel (" << x << ", " << y << ")";
                }
        }
    }
  }
}

TEST(Orientation, KeepsColourTableAndTransparency) {
    auto src = abcdef(pf8bit);
    std::vector<TRGBQuad> table(256);
    table[3] = TRGBQuad{10, 20, 30, 0};
    src->SetColorTable(table);
    src->SetTransparentColor(TColor(0x123456));
    auto turned = Rotated(*src, 90);
    EXPECT_EQ(turned->ColorTable()[3].rgbBlue, 10);
    EXPECT_EQ(turned->ColorTable()[3].rgbRed, 30);
    EXPECT_EQ(turned->TransparentColor(), TColor(0x123456));
}

TEST(Crop, ParsesRectanglesAndRatios) {
    const std::vector<std::pair<std::string, std::optional<TCrop>>> cases = {
        {"100x50+10+20", TCrop{false, 100, 50, 10, 20}},
        {"100X50+0+0", TCrop{false, 100, 50, 0, 0}},
        {"100x50", TCrop{false, 100, 50, 0, 0}},
        {"16:9", TCrop{true, 16, 9, 0, 0}},
        {"1:1", TCrop{true, 1, 1, 0, 0}},
        {"", std::nullopt},
        {"100", std::nullopt},
        {"0x50", std::nullopt},
        {"100x0", std::nullopt},
        {"0:1", std::nullopt},
        {"100x50+10", std::nullopt},
        {"100x50-10-20", std::nullopt},
        {"100x50+10+20+", std::nullopt},
        {"-5x5", std::nullopt},
        {"16:9:1", std::nullopt},
        {"99999999999x5", std::nullopt},
        {" 5x5", std::nullopt},
    };
    for (const auto& [text, want] : cases) EXPECT_EQ(ParseCrop(text), want) << '"' << text << '"';
}

TEST(Crop, RectangleForEachKindOfCrop) {
    struct Case {
        TCrop crop;
        int w, h;
        bool ok;
        TCropRect rect;
    };
    const std::vector<Case> cases = {
        {{false, 2, 1, 1, 1}, 3, 2, true, {1, 1, 2, 1}},
        {{false, 50, 50, 2, 0}, 3, 2, true, {2, 0, 1, 2}},   // clipped to the picture
        {{false, 5, 5, 3, 0}, 3, 2, false, {}},              // starts right of it
        {{false, 5, 5, 0, 2}, 3, 2, false, {}},              // starts below it
        {{true, 1, 1}, 4000, 3000, true, {500, 0, 3000, 3000}},
        {{true, 16, 9}, 4000, 3000, true, {0, 375, 4000, 2250}},
        {{true, 4, 3}, 4000, 3000, true, {0, 0, 4000, 3000}},
        {{true, 3, 4}, 4000, 3000, true, {875, 0, 2250, 3000}},
        {{true, 3, 2}, 5, 5, true, {0, 1, 5, 3}},            // 5 × 2 / 3 = 3.33 rounds to 3
        {{true, 1, 1}, 4, 1, true, {1, 0, 1, 1}},
        {{true, 1, 1000}, 10, 10, true, {4, 0, 1, 10}},      // never below one pixel
        {{true, 1000, 1}, 1, 7, true, {0, 3, 1, 1}},
    };
    for (const Case& c : cases) {
        TCropRect rect;
        const bool ok = CropRectangle(c.crop, c.w, c.h, rect);
        EXPECT_EQ(ok, c.ok) << c.crop.width << (c.crop.aspect ? ":" : "x") << c.crop.height << " of " << c.w << "×"
                            << c.h;
        if (ok && c.ok) {
            EXPECT_EQ(rect, c.rect) << c.crop.width << (c.crop.aspect ? ":" : "x") << c.crop.height << " gives "
                                    << rect.left << "," << rect.top << " " << rect.width << "×" << rect.height;
        }
    }
}

TEST(Crop, KeepsExactlyThePixelsOfTheRectangle) {
    for (TPixelFormat format : {pf1bit, pf4bit, pf24bit, pf32bit}) {
        auto src = blank(format, 21, 9);
        const int bpp = src->BitsPerPixel();
        std::mt19937 random(3);
        for (int y = 0; y < 9; ++y) {
            for (int x = 0; x < 21; ++x) setRaw(*src, x, y, bpp >= 32 ? random() : random() & ((1u << bpp) - 1));
        }
        auto cut = Cropped(*src, TCrop{false, 7, 4, 5, 3});
        ASSERT_EQ(cut->Width(), 7);
        ASSERT_EQ(cut->Height(), 4);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 7; ++x) ASSERT_EQ(raw(*cut, x, y), raw(*src, x + 5, y + 3)) << "format " << format;
    }
    auto src = abcdef(pf24bit);
    EXPECT_EQ(letters(*Cropped(*src, TCrop{true, 1, 1})), (Rows{"ab", "de"}));  // the odd pixel stays on the right
    EXPECT_THROW(Cropped(*src, TCrop{false, 1, 1, 3, 0}), EConvertError);
    EXPECT_THROW(Cropped(*src, TCropRect{2, 0, 2, 1}), EConvertError);
}

}  // namespace
