// SPDX-License-Identifier: GPL-3.0-or-later
// Reading BMP files: every depth and header form, run-length data, damaged
// files, bounded stream reads and the clipboard's packed form.
#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <string>

#include "codecs/bmp/BmpFormat.h"
#include "imaging/Bitmap.h"
#include "imaging/Picture.h"
#include "runtime/Exception.h"
#include "runtime/ResourceLimit.h"
#include "runtime/Stream.h"
#include "support/BmpBuilder.h"
#include "support/TestSupport.h"

using namespace lumivance;
using namespace lumivance::test;

namespace {

// These two texts stand beside real failure messages in the tables of expected results, so one
// string comparison covers success, limit and refusal.
const std::string kLoaded = "loaded";
const std::string kTooLarge = "too large";

// "loaded", "too large" (the resource limit) or the message of the failure.
std::string loadOutcome(const std::vector<uint8_t>& file) {
    TBitmap bmp;
    try {
        DecodeBitmapFile(file, bmp);
        // A partial picture counts as loaded too: this says only that nothing was thrown.
        return kLoaded;
    } catch (const EPictureTooLarge&) {
        // This handler comes before the general one, which would otherwise take the exception
        // first and return its message.
        return kTooLarge;
    } catch (const Exception& e) {
        return e.what();
    }
}

// Failures pass through to the caller as exceptions, so a test that expects a refusal must catch
// them or go through loadOutcome.
std::unique_ptr<TBitmap> decode(const std::vector<uint8_t>& file) {
    auto bmp = std::make_unique<TBitmap>();
    DecodeBitmapFile(file, *bmp);
    return bmp;
}

std::vector<uint8_t> le16s(std::initializer_list<uint16_t> values) {
    std::vector<uint8_t> out;
    // Low byte first, as BMP stores numbers: 0x7C00 becomes 00 7C.
    for (uint16_t v : values) out.insert(out.end(), {uint8_t(v), uint8_t(v >> 8)});
    return out;
}

std::vector<uint8_t> le32s(std::initializer_list<uint32_t> values) {
    std::vector<uint8_t> out;
    // 0x302010 becomes 10 20 30 00, which a plain 32-bit picture reads as blue, green, red and an
    // unused byte.
    for (uint32_t v : values) out.insert(out.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)});
    return out;
}

// A valid 2 × 2 8-bit file with a 2-entry table: the base of the damaged cases.
BmpBuilder eightBit() {
    BmpBuilder b;
    b.width = 2;
    b.height = 2;
    b.bitCount = 8;
    b.colorsUsed = 2;
    b.table = {QuadOf(clBlack), QuadOf(clWhite)};
    // Rows are listed in file order, bottom row first. The picture therefore has white (index 1)
    // at the top left and black at the bottom left. Each row of 2 bytes is padded to 4, giving 8
    // pixel bytes.
    b.pixels = PaddedRows({{0, 1}, {1, 0}});
    return b;
}

// Gives a 3 × 2 picture without a colour table. Tests that need another size change width and
// height on the returned builder before calling Build.
BmpBuilder trueColour(uint16_t bits, std::vector<uint32_t> masks, std::vector<uint8_t> pixels) {
    BmpBuilder b;
    b.width = 3;
    b.height = 2;
    b.bitCount = bits;
    // The number of masks picks the compression: four mean alpha bit fields, none means plain RGB,
    // and other counts mean ordinary bit fields.
    b.compression = masks.size() == 4 ? kBiAlphaBitfields : masks.empty() ? kBiRgb : kBiBitfields;
    b.masks = std::move(masks);
    b.pixels = std::move(pixels);
    return b;
}

}  // namespace

// Each file is a 3 × 2 picture; want lists the top row, then the bottom row.
TEST(BmpReader, ReadsEveryDepthAndHeaderForm) {
    const TColor kGrey = RGB(0x30, 0x20, 0x10);
    struct Case {
        const char* name;
        BmpBuilder file;
        TPixelFormat format;
        std::array<TColor, 6> want;
        // Set just for the cases with a 12-byte header; the bitmap has to remember that it came
        // from that form.
        bool os2 = false;
    };
    std::vector<Case> cases;
    {
        BmpBuilder b;
        b.width = 3, b.height = 2, b.bitCount = 1;
        b.table = {QuadOf(clBlack), QuadOf(clWhite)};
        b.pixels = PaddedRows({{0x60}, {0xA0}});  // bottom 0 1 1, top 1 0 1
        cases.push_back({"1-bit", b, pf1bit, {clWhite, clBlack, clWhite, clBlack, clWhite, clWhite}});
    }
    {
        BmpBuilder b;
        // Three colours are declared where 4 bits could address sixteen, so the reader must take
        // the table length from the header and not from the depth.
        b.width = 3, b.height = 2, b.bitCount = 4, b.colorsUsed = 3;
        b.table = {QuadOf(clRed), QuadOf(clLime), QuadOf(clBlue)};
        // The high nibble is the left pixel. 0x21 0x00 gives indices 2, 1, 0 (blue, lime, red) for
        // the bottom row; the last nibble is beyond the width.
        b.pixels = PaddedRows({{0x21, 0x00}, {0x01, 0x20}});
        cases.push_back({"4-bit, short table", b, pf4bit, {clRed, clLime, clBlue, clBlue, clLime, clRed}});
    }
    {
        BmpBuilder b;
        b.width = 3, b.height = 2, b.bitCount = 8;  // colours used 0: 256 entries
        // The three channels follow different formulas, so a wrong index or a swapped channel
        // changes the colour that is read back.
        for (int i = 0; i < 256; ++i) b.table.push_back(QuadOf(RGB(uint8_t(i), uint8_t(255 - i), uint8_t(i / 2))));
        b.pixels = PaddedRows({{7, 8, 9}, {200, 1, 0}});
        auto c = [](int i) { return RGB(uint8_t(i), uint8_t(255 - i), uint8_t(i / 2)); };
        cases.push_back({"8-bit", b, pf8bit, {c(200), c(1), c(0), c(7), c(8), c(9)}});
    }
    // 16-bit 5-5-5: 0x4101 is 16, 8, 1, widened by repeating the top bits.
    cases.push_back({"16-bit default 5-5-5",
                     trueColour(16, {}, PaddedRows({le16s({0x7FFF, 0x0000, 0x4101}), le16s({0x7C00, 0x03E0, 0x001F})})),
                     pf15bit, {clRed, clLime, clBlue, clWhite, clBlack, RGB(132, 66, 8)}});
    // Green has 6 bits here. 0x8401 splits into 16, 32 and 1; repeating the top bits gives 16 * 8
    // + 4 = 132, 32 * 4 + 2 = 130 and 8.
    cases.push_back({"16-bit 5-6-5 bit fields",
                     trueColour(16, {0xF800, 0x07E0, 0x001F},
                                PaddedRows({le16s({0xFFFF, 0x0000, 0x8401}), le16s({0xF800, 0x07E0, 0x001F})})),
                     pf16bit, {clRed, clLime, clBlue, clWhite, clBlack, RGB(132, 130, 8)}});
    // 4-4-4 is scaled to 8 bits (8 → 136, 4 → 68, 1 → 17); bits outside the masks are ignored.
    cases.push_back({"16-bit 4-4-4 bit fields",
                     trueColour(16, {0x0F00, 0x00F0, 0x000F},
                                PaddedRows({le16s({0x0FFF, 0xF000, 0x0841}), le16s({0x0F00, 0x00F0, 0x000F})})),
                     pf24bit, {clRed, clLime, clBlue, clWhite, clBlack, RGB(136, 68, 17)}});
    // Pixels are stored as blue, green, red, so 10 20 30 is kGrey. Three pixels take 9 bytes, and
    // PaddedRows fills each row up to 12.
    cases.push_back({"24-bit",
                     trueColour(24, {}, PaddedRows({{0xFF, 0xFF, 0xFF, 0, 0, 0, 0x10, 0x20, 0x30},
                                                    {0, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0, 0}})),
                     pf24bit, {clRed, clLime, clBlue, clWhite, clBlack, kGrey}});
    {
        // The rows of the previous case in the opposite order. Together with the negative height
        // they must give the same picture.
        BmpBuilder b = trueColour(24, {}, PaddedRows({{0, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0, 0},
                                                       {0xFF, 0xFF, 0xFF, 0, 0, 0, 0x10, 0x20, 0x30}}));
        b.height = -2;  // top row first
        cases.push_back({"24-bit top-down", b, pf24bit, {clRed, clLime, clBlue, clWhite, clBlack, kGrey}});
    }
    // The top byte of each word is 0 here. Were it taken as opacity, the colours would not come
    // out as listed.
    cases.push_back({"32-bit",
                     trueColour(32, {}, le32s({0xFFFFFF, 0, 0x302010, 0xFF0000, 0xFF00, 0xFF})),
                     pf32bit, {clRed, clLime, clBlue, clWhite, clBlack, kGrey}});
    // The masks reverse the usual channel order: 0x102030 has red 0x30 in its low byte, so the
    // reader must move channels and not just copy the words.
    cases.push_back({"32-bit bit fields with red in the low byte",
                     trueColour(32, {0xFF, 0xFF00, 0xFF0000}, le32s({0xFFFFFF, 0, 0x102030, 0xFF, 0xFF00, 0xFF0000})),
                     pf32bit, {clRed, clLime, clBlue, clWhite, clBlack, kGrey}});
    // 10-10-10: 512 of 1023 rounds to 128, 1 of 1023 to 0.
    cases.push_back({"32-bit 10-10-10 bit fields",
                     trueColour(32, {0x3FF00000, 0x000FFC00, 0x000003FF},
                                le32s({0x3FFFFFFF, 0xC0000000, 0x20080001, 0x3FF00000, 0x000FFC00, 0x000003FF})),
                     pf32bit, {clRed, clLime, clBlue, clWhite, clBlack, RGB(128, 128, 0)}});
    {
        BmpBuilder b = trueColour(16, {0xF800, 0x07E0, 0x001F},
                                  PaddedRows({le16s({0xFFFF, 0x0000, 0x8401}), le16s({0xF800, 0x07E0, 0x001F})}));
        b.headerSize = 124;  // BITMAPV5HEADER: masks inside the header
        cases.push_back({"V5 header, masks inside", b, pf16bit, {clRed, clLime, clBlue, clWhite, clBlack, RGB(132, 130, 8)}});
    }
    // The fourth mask has to be read as well, or the pixels would start 4 bytes early. The word
    // 0x80302010 has alpha 0x80 and is still expected as plain kGrey, so the colour is not
    // blended.
    cases.push_back({"32-bit alpha bit fields after a 40-byte header",
                     trueColour(32, {0xFF0000, 0xFF00, 0xFF, 0xFF000000},
                                le32s({0xFFFFFFFF, 0xFF000000, 0x80302010, 0xFFFF0000, 0xFF00FF00, 0xFF0000FF})),
                     pf32bit, {clRed, clLime, clBlue, clWhite, clBlack, kGrey}});
    {
        BmpBuilder b;
        // The 12-byte header has no field for the number of colours. With four entries present
        // instead of 256, the pixel offset is what bounds the table.
        b.headerSize = 12, b.width = 3, b.height = 2, b.bitCount = 8;
        b.table = {QuadOf(clRed), QuadOf(clLime), QuadOf(clBlue), QuadOf(clWhite)};  // cut at the pixel offset
        b.pixels = PaddedRows({{3, 2, 1}, {0, 1, 2}});
        cases.push_back({"OS/2 8-bit", b, pf8bit, {clRed, clLime, clBlue, clWhite, clBlue, clLime}, true});
    }
    {
        BmpBuilder b = trueColour(24, {}, PaddedRows({{0xFF, 0xFF, 0xFF, 0, 0, 0, 0x10, 0x20, 0x30},
                                                       {0, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0, 0}}));
        // Without a table or masks, the pixels follow directly after the 12-byte header.
        b.headerSize = 12;
        cases.push_back({"OS/2 24-bit", b, pf24bit, {clRed, clLime, clBlue, clWhite, clBlack, kGrey}, true});
    }

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<TBitmap> bmp;
        try {
            bmp = decode(c.file.Build());
        } catch (const Exception& e) {
            // A refused case is recorded and the loop goes on, so the remaining forms are still
            // tried.
            ADD_FAILURE() << "refused: " << e.what();
            continue;
        }
        ASSERT_EQ(bmp->Width(), 3);
        ASSERT_EQ(bmp->Height(), 2);
        EXPECT_EQ(bmp->PixelFormat(), c.format);
        EXPECT_EQ(bmp->IsOS2(), c.os2);
        // These uncompressed files are not kept in their original form; the run-length test below
        // expects the opposite.
        EXPECT_TRUE(bmp->OriginalFileBytes().empty());
        // Index i runs along the top row first: 4 is column 1 of row 1, the bottom row.
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(bmp->GetPixel(i % 3, i / 3), c.want[i]) << "pixel (" << i % 3 << ", " << i / 3 << ")";
        // What the writer makes of it reads back as the same picture.
        EXPECT_TRUE(SamePixels(*decode(EncodeBitmapFile(*bmp)), *bmp));
    }
}

TEST(BmpReader, RowPaddingFromTheFileIsNotKept) {
    // Read as two rows of one 3-byte pixel and one padding byte. The padding is 0xAB, a value also
    // used inside the second pixel, so it can't be mistaken for cleared memory.
    BmpBuilder b = trueColour(24, {}, {0x01, 0x02, 0x03, 0xAB, 0xAB, 0xAB, 0xEE, 0xAB});
    b.width = 1;
    b.height = 2;
    auto bmp = decode(b.Build());
    std::vector<uint8_t> file = EncodeBitmapFile(*bmp);
    // The pixels start after the 14-byte file header and the 40-byte info header. The pixel bytes
    // must survive, while the fourth byte of each row becomes 0.
    EXPECT_EQ(std::vector<uint8_t>(file.begin() + 54, file.end()),
              (std::vector<uint8_t>{0x01, 0x02, 0x03, 0, 0xAB, 0xAB, 0xEE, 0}));

    BmpBuilder one = eightBit();
    one.bitCount = 1;
    one.pixels = {0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0xFF, 0xFF};  // only the top 2 bits are pixels
    file = EncodeBitmapFile(*decode(one.Build()));
    // The last 8 bytes are the two rows. At a width of 2 only the mask 0xC0 counts: 0xFF becomes
    // 0xC0, and 0x7F becomes 0x40.
    EXPECT_EQ(std::vector<uint8_t>(file.end() - 8, file.end()), (std::vector<uint8_t>{0xC0, 0, 0, 0, 0x40, 0, 0, 0}));
}

// Run-length data: want lists rows top first, one hex digit (colour index) per pixel.
TEST(BmpReader, DecodesRunLengthDataAndClipsAtTheEdges) {
    struct Case {
        const char* name;
        uint32_t compression;
        int width, height;
        // Pairs of count and value. A count of 0 starts an escape: 0 ends the line, 1 ends the
        // bitmap, 2 is a move given by two more bytes, and 3 or more is a run of literal pixels.
        std::vector<uint8_t> data;
        std::vector<std::string> want;
    };
    // In the first case 4, 5 fills the bottom row with index 5, and 0, 0 goes one row up. Then 2,
    // 1, 2, 2 gives 1122, and 1, 3 sets a single pixel before the end code. Pixels never written
    // keep index 0. In the delta case the position after the first pixel is x = 1; moving 2 right
    // and 1 up puts the next pixel at x = 3 of the middle row.
    const std::vector<Case> cases = {
        {"RLE8 runs and ends of line", kBiRle8, 4, 3, {4, 5, 0, 0, 2, 1, 2, 2, 0, 0, 1, 3, 0, 1}, {"3000", "1122", "5555"}},
        // Without skipping the pad byte the next pair would read as end of bitmap.
        {"RLE8 odd absolute run is padded to a word", kBiRle8, 4, 3, {0, 3, 7, 8, 9, 0, 1, 10, 0, 1},
         {"0000", "0000", "789A"}},
        {"RLE8 delta moves right and up", kBiRle8, 4, 3, {1, 1, 0, 2, 2, 1, 1, 2, 0, 1}, {"0000", "0002", "1000"}},
        {"RLE8 run past the right edge is clipped", kBiRle8, 4, 3, {6, 4, 0, 0, 1, 5, 0, 1}, {"0000", "5000", "4444"}},
        {"RLE8 absolute run past the right edge is clipped", kBiRle8, 4, 3, {0, 5, 1, 2, 3, 4, 5, 0, 0, 0, 1, 6},
         {"0000", "6000", "1234"}},
        {"RLE8 delta past the right edge drops the rest of the row", kBiRle8, 4, 3, {0, 2, 10, 0, 1, 7, 0, 0, 1, 8},
         {"0000", "8000", "0000"}},
        {"RLE8 delta below the last row ends the picture", kBiRle8, 4, 3, {1, 9, 0, 2, 0, 5, 1, 10},
         {"0000", "0000", "9000"}},
        {"RLE8 rows past the top are ignored", kBiRle8, 4, 3,
         {1, 1, 0, 0, 1, 2, 0, 0, 1, 3, 0, 0, 1, 4, 0, 0, 1, 5}, {"3000", "2000", "1000"}},
        {"RLE8 huge delta", kBiRle8, 4, 3, {0, 2, 255, 255, 1, 1, 0, 2, 255, 0, 1, 1}, {"0000", "0000", "0000"}},
        {"RLE8 data cut inside a pair keeps what was decoded", kBiRle8, 4, 3, {4, 5, 0, 0, 2},
         {"0000", "0000", "5555"}},
        {"RLE8 absolute run cut by the end of data", kBiRle8, 4, 3, {0, 4, 1, 2}, {"0000", "0000", "1200"}},
        {"RLE4 runs alternate nibbles", kBiRle4, 4, 3, {5, 0x12, 0, 0, 0, 3, 0x34, 0x50, 0, 0, 2, 0x67, 0, 1},
         {"6700", "3450", "1212"}},
        {"RLE4 odd-sized absolute run is padded to a word", kBiRle4, 6, 1, {0, 5, 0x12, 0x34, 0x50, 0, 1, 0x60},
         {"123456"}},
        {"RLE4 absolute run past the right edge is clipped", kBiRle4, 3, 1, {0, 6, 0x12, 0x34, 0x56, 0, 0, 1},
         {"123"}},
    };
    std::vector<TRGBQuad> table;
    // All sixteen colours differ, so a pixel's colour leads back to exactly one index in the check
    // below.
    for (int i = 0; i < 16; ++i) table.push_back(QuadOf(RGB(uint8_t(i * 16), uint8_t(255 - i * 16), uint8_t(i))));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BmpBuilder b;
        b.width = c.width;
        b.height = c.height;
        b.bitCount = c.compression == kBiRle8 ? 8 : 4;
        b.compression = c.compression;
        // Sixteen entries fill a 4-bit table but are a short one for 8 bits; the data uses no
        // index above 15.
        b.colorsUsed = 16;
        b.table = table;
        b.pixels = c.data;
        const std::vector<uint8_t> file = b.Build();
        std::unique_ptr<TBitmap> bmp;
        try {
            bmp = decode(file);
        } catch (const Exception& e) {
            ADD_FAILURE() << "refused: " << e.what();
            continue;
        }
        EXPECT_EQ(bmp->PixelFormat(), c.compression == kBiRle8 ? pf8bit : pf4bit);
        // Run-length files are kept byte for byte beside the decoded pixels, even when the data
        // was cut or clipped.
        EXPECT_EQ(bmp->OriginalFileBytes(), file);
        for (int y = 0; y < c.height; ++y) {
            std::string have;
            for (int x = 0; x < c.width; ++x) {
                TColor px = bmp->GetPixel(x, y);
                // Looks the colour up in the table to get the index again. A colour that is not in
                // the table shows as a question mark in the compared row.
                int index = -1;
                for (int i = 0; i < 16; ++i)
                    if (ColorOf(table[i]) == px) index = i;
                have += index < 0 ? '?' : "0123456789ABCDEF"[index];
            }
            EXPECT_EQ(have, c.want[y]) << "row " << y;
        }
    }
}

TEST(BmpReader, TopDownRunLengthFileFillsFromTheTop) {
    BmpBuilder b = eightBit();
    b.height = -2;
    b.compression = kBiRle8;
    // One run of two white pixels, then the end of the bitmap. With a negative height the first
    // decoded row is the top one, and the row never reached keeps index 0, black.
    b.pixels = {2, 1, 0, 1};
    auto bmp = decode(b.Build());
    EXPECT_EQ(bmp->GetPixel(0, 0), clWhite);
    EXPECT_EQ(bmp->GetPixel(1, 0), clWhite);
    EXPECT_EQ(bmp->GetPixel(0, 1), clBlack);
}

TEST(BmpReader, DamagedFilesAreRefusedOrLimited) {
    // Changes a field before the file is built, so the builder lays the file out around the new
    // value.
    auto with = [](auto change) {
        BmpBuilder b = eightBit();
        change(b);
        return b.Build();
    };
    // Overwrites 4 bytes of the finished file, which leaves its size and layout alone. Offset 10
    // holds the pixel offset, 14 the header size and 46 the number of colours used.
    auto patched32 = [](size_t at, uint32_t value) {
        std::vector<uint8_t> f = eightBit().Build();
        Put32(f, at, value);
        return f;
    };
    const std::string kInvalid = kMsgInvalidBitmap;
    struct Case {
        const char* name;
        std::vector<uint8_t> file;
        std::string want;
    };
    // The unchanged base file comes first: it must load, so that a refusal further down can be put
    // down to the one change made there. Limits and damage are kept apart, as an oversized picture
    // must report kTooLarge and not the message for an invalid file.
    const std::vector<Case> cases = {
        {"the base file", eightBit().Build(), kLoaded},
        {"empty file", {}, kInvalid},
        {"no BM signature", [] { auto f = eightBit().Build(); f[1] = 'A'; return f; }(), kInvalid},
        {"header size 0", patched32(14, 0), kInvalid},
        {"header size 16 (neither core nor info)", patched32(14, 16), kInvalid},
        {"header size 2^32 - 1", patched32(14, 0xFFFFFFFF), kInvalid},
        {"header size past the end of the file", patched32(14, 2000), kInvalid},
        {"no plane", with([](BmpBuilder& b) { b.planes = 0; }), kInvalid},
        {"two planes", with([](BmpBuilder& b) { b.planes = 2; }), kInvalid},
        {"7 bits per pixel", with([](BmpBuilder& b) { b.bitCount = 7; }), kInvalid},
        {"0 bits per pixel", with([](BmpBuilder& b) { b.bitCount = 0; }), kInvalid},
        {"width 0", with([](BmpBuilder& b) { b.width = 0; }), kInvalid},
        {"negative width", with([](BmpBuilder& b) { b.width = -2; }), kInvalid},
        {"height 0", with([](BmpBuilder& b) { b.height = 0; }), kInvalid},
        // -INT_MIN does not exist: negating it must not be tried.
        {"height INT_MIN", with([](BmpBuilder& b) { b.height = INT_MIN; }), kInvalid},
        {"width past the limit's side", with([](BmpBuilder& b) { b.width = 70000; }), kTooLarge},
        {"width 2^31 - 1", with([](BmpBuilder& b) { b.width = INT_MAX; }), kTooLarge},
        {"top-down height past the limit's side", with([](BmpBuilder& b) { b.height = -70000; }), kTooLarge},
        {"sides within the limit, pixels beyond it", with([](BmpBuilder& b) { b.width = b.height = 40000; }), kTooLarge},
        {"compression JPEG", with([](BmpBuilder& b) { b.compression = kBiJpeg; }), kInvalid},
        {"unknown compression", with([](BmpBuilder& b) { b.compression = 99; }), kInvalid},
        {"RLE8 on 4 bits", with([](BmpBuilder& b) { b.bitCount = 4; b.compression = kBiRle8; }), kInvalid},
        {"RLE4 on 8 bits", with([](BmpBuilder& b) { b.compression = kBiRle4; }), kInvalid},
        {"bit fields on 8 bits", with([](BmpBuilder& b) { b.compression = kBiBitfields; b.masks = {0xE0, 0x1C, 0x3}; }),
         kInvalid},
        // The table of 2^32 - 1 colours is read no further than the pixel offset.
        {"colours used 2^32 - 1 before a pixel offset", patched32(46, 0xFFFFFFFF), kLoaded},
        {"colours used 2^32 - 1 without a pixel offset",
         [] { auto f = eightBit().Build(); Put32(f, 46, 0xFFFFFFFF); Put32(f, 10, 0); return f; }(), kInvalid},
        {"true colour with colours used 2^32 - 1", with([](BmpBuilder& b) {
             // At 24 bits the pixels hold their colours themselves. A senseless colour count must
             // then neither cause a refusal nor move the start of the pixels.
             b.bitCount = 24;
             b.colorsUsed = 0xFFFFFFFF;
             b.table.clear();
             // Two pixels of 3 bytes make 6 bytes a row, padded to 8, which matches the 2 × 2 size
             // of the base file.
             b.pixels = PaddedRows({{1, 2, 3, 4, 5, 6}, {7, 8, 9, 10, 11, 12}});
         }), kLoaded},
        {"pixel offset past the end", patched32(10, 5000), kInvalid},
        {"pixel offset 2^32 - 1", patched32(10, 0xFFFFFFFF), kInvalid},
        {"pixel offset inside the info header", patched32(10, 20), kInvalid},
        {"indexed picture whose table is cut to nothing", patched32(10, 54), kInvalid},
        {"header only: no pixel byte", with([](BmpBuilder& b) { b.pixels.clear(); }), kInvalid},
        {"masks cut by the end of the file", [] {
             BmpBuilder b = trueColour(16, {0xF800, 0x07E0, 0x001F}, {});
             auto f = b.Build();
             // Three masks need 12 bytes after the headers. Six bytes leave the red mask and half
             // of the green one.
             f.resize(54 + 6);
             return f;
         }(), kInvalid},
        {"zero red mask", trueColour(16, {0, 0x07E0, 0x001F}, std::vector<uint8_t>(16)).Build(), kInvalid},
        {"zero blue mask", trueColour(32, {0xFF0000, 0xFF00, 0}, std::vector<uint8_t>(24)).Build(), kInvalid},
        {"overlapping red and green masks", trueColour(16, {0xFC00, 0x07E0, 0x001F}, std::vector<uint8_t>(16)).Build(),
         kInvalid},
        {"alpha mask overlapping blue", trueColour(32, {0xFF0000, 0xFF00, 0xFF, 0xFF0000FF}, std::vector<uint8_t>(24)).Build(),
         kInvalid},
        {"16-bit mask beyond 16 bits", trueColour(16, {0x1F0000, 0x07E0, 0x001F}, std::vector<uint8_t>(16)).Build(),
         kInvalid},
        {"RLE file with no data", with([](BmpBuilder& b) { b.compression = kBiRle8; b.pixels.clear(); }), kInvalid},
    };
    // EXPECT_EQ goes on after a mismatch, so one run reports each case that differs, by name.
    for (const Case& c : cases) EXPECT_EQ(loadOutcome(c.file), c.want) << c.name;
}

TEST(BmpReader, EveryTruncationIsRefusedOrPartial) {
    // 8-bit 2 × 2 file: pixels start at 14 + 40 + 8 = 62, end at 70.
    const std::vector<uint8_t> file = eightBit().Build();
    // The boundary of 62 used below holds for this exact layout, so a change in the builder stops
    // the test here.
    ASSERT_EQ(file.size(), 70u);
    for (size_t n = 0; n < file.size(); ++n) {
        std::vector<uint8_t> cut(file.begin(), file.begin() + n);
        // At 62 bytes the headers and the table are whole but there is no pixel, which is still
        // refused. From 63 bytes on, a single pixel byte is enough for a partial picture.
        EXPECT_EQ(loadOutcome(cut), n <= 62 ? std::string(kMsgInvalidBitmap) : kLoaded) << n << " bytes";
    }
}

TEST(BmpReader, ShortPixelDataLeavesMissingRowsWhite) {
    // A row takes 2 * 3 = 6 bytes and 2 of padding. These 11 bytes therefore hold one whole row
    // and one pixel, where a 2 × 3 picture needs 24.
    const std::vector<uint8_t> bottomUp = {1, 1, 1, 2, 2, 2, 0, 0,   // bottom row
                                           3, 3, 3};                 // first pixel of the middle row
    BmpBuilder b = trueColour(24, {}, bottomUp);
    b.width = 2;
    b.height = 3;
    auto bmp = decode(b.Build());
    EXPECT_EQ(bmp->GetPixel(0, 2), RGB(1, 1, 1));
    EXPECT_EQ(bmp->GetPixel(1, 2), RGB(2, 2, 2));
    // The cut falls inside this row: its first pixel is kept and its second is filled with white,
    // so filling works by pixel and not by whole rows.
    EXPECT_EQ(bmp->GetPixel(0, 1), RGB(3, 3, 3));
    EXPECT_EQ(bmp->GetPixel(1, 1), clWhite);
    EXPECT_EQ(bmp->GetPixel(0, 0), clWhite);
    EXPECT_EQ(bmp->GetPixel(1, 0), clWhite);
    // The picture says it is incomplete; a whole one does not.
    EXPECT_EQ(bmp->Metadata().warnings, std::vector<std::string>{kNoteBmpTruncated});
    BmpBuilder whole = trueColour(24, {}, {1, 1, 1, 2, 2, 2, 0, 0});
    whole.width = 2;
    whole.height = 1;
    EXPECT_TRUE(decode(whole.Build())->Metadata().warnings.empty());

    b.height = -3;  // the same bytes, top-down: the bottom rows are missing
    bmp = decode(b.Build());
    EXPECT_EQ(bmp->GetPixel(0, 0), RGB(1, 1, 1));
    // The data still ends after the first pixel of the middle row, so the right pixel of that row
    // and the whole last row are filled.
    EXPECT_EQ(bmp->GetPixel(1, 1), clWhite);
    EXPECT_EQ(bmp->GetPixel(0, 2), clWhite);

    // Indexed: missing pixels take the table entry nearest to white.
    BmpBuilder idx = eightBit();
    // Pure white is absent on purpose. Entry 1 is the nearest to it, and being neither first nor
    // last it can't be hit by a default index.
    idx.table = {QuadOf(clBlack), QuadOf(RGB(250, 250, 240)), QuadOf(clRed)};
    idx.colorsUsed = 3;
    // One padded row: both bottom pixels use index 2, red. The top row has no data at all.
    idx.pixels = {2, 2, 0, 0};
    bmp = decode(idx.Build());
    EXPECT_EQ(bmp->GetPixel(0, 1), clRed);
    EXPECT_EQ(bmp->GetPixel(0, 0), RGB(250, 250, 240));
}

TEST(BmpReader, FailedLoadLeavesTheBitmapAsItWas) {
    auto bmp = MakeSolidBitmap(2, 2, clRed);
    int changes = 0;
    // Counts the notifications; a load that fails must give none, because nothing in the bitmap
    // has changed.
    bmp->OnChange = [&](TObject*) { ++changes; };
    std::vector<uint8_t> bad = eightBit().Build();
    // Byte 26 is 14 bytes of file header plus 12 into the info header. A count of 3 planes makes
    // an otherwise valid file unacceptable.
    Put16(bad, 26, 3);  // planes
    EXPECT_THROW(DecodeBitmapFile(bad, *bmp), EInvalidGraphic);
    EXPECT_EQ(bmp->Width(), 2);
    EXPECT_EQ(bmp->GetPixel(1, 1), clRed);
    EXPECT_EQ(changes, 0);

    // Loads into the same object that refused the damaged file, which shows that the failure left
    // it usable.
    DecodeBitmapFile(eightBit().Build(), *bmp);
    EXPECT_EQ(changes, 1);  // one notification for a whole load
    EXPECT_EQ(bmp->PixelFormat(), pf8bit);
}

TEST(BmpReader, LimitIsCheckedBeforeTheAllocation) {
    TPictureLimits saved = PictureLimits();
    // Sides of up to 100 and 1000 pixels in all. At 50 × 21 both sides pass and the product
    // doesn't, so the area check is the one under test. At 50 × 20 the picture is exactly at the
    // limit and is accepted.
    SetPictureLimits(TPictureLimits{100, 1000});
    BmpBuilder b = eightBit();
    b.width = 50;
    b.height = 21;  // 1050 pixels
    EXPECT_EQ(loadOutcome(b.Build()), kTooLarge);
    b.height = 20;
    EXPECT_EQ(loadOutcome(b.Build()), kLoaded);  // partial: 4 pixel bytes for 1000 pixels
    // Must be reached whatever the result, or later tests would run with the small limits. The
    // checks above use EXPECT, which doesn't leave the test on a mismatch.
    SetPictureLimits(saved);
}

TEST(BmpReader, StreamReadStopsAtTheEndOfTheBitmap) {
    // Stands for other data that follows the bitmap in the same stream and must still be there to
    // read after the load.
    const std::vector<uint8_t> trailer = {'N', 'E', 'X', 'T'};
    BmpBuilder rle = eightBit();
    rle.compression = kBiRle8;
    // Two white pixels for the bottom row, end of line, two black ones for the top row, end of
    // bitmap.
    rle.pixels = {2, 1, 0, 0, 2, 0, 0, 1};
    struct Case {
        std::vector<uint8_t> file;
        TColor topLeft;
    };
    // A 1 × 2 24-bit file (62 bytes) ends before the longest header the reader looks ahead for.
    BmpBuilder small = trueColour(24, {}, PaddedRows({{0xFF, 0xFF, 0xFF}, {0, 0, 0}}));
    small.width = 1;
    for (const Case& c : {Case{eightBit().Build(), clWhite}, Case{rle.Build(), clBlack}, Case{small.Build(), clBlack}}) {
        // The pixel offset in the header counts from the first byte of the bitmap, so the reader
        // has to add the position at which it started.
        std::vector<uint8_t> bytes = {0xEE, 0xEE};  // the bitmap starts inside the stream
        bytes.insert(bytes.end(), c.file.begin(), c.file.end());
        bytes.insert(bytes.end(), trailer.begin(), trailer.end());
        TMemoryStream stream(bytes);
        stream.SetPosition(2);
        TBitmap bmp;
        bmp.LoadFromStream(stream);
        // Two leading bytes plus the length of the file: the stream must stop in front of the
        // trailer, even if the reader has looked further ahead.
        EXPECT_EQ(stream.Position(), static_cast<int64_t>(2 + c.file.size()));
        EXPECT_EQ(bmp.GetPixel(0, 0), c.topLeft);
        // All three pictures have white at the bottom right, whatever their width and depth.
        // Reading it shows that the rows were placed correctly, not just the first pixel.
        EXPECT_EQ(bmp.GetPixel(bmp.Width() - 1, 1), clWhite);
    }
    // A truncated stream gives the partial picture and ends at its end.
    std::vector<uint8_t> cut = eightBit().Build();
    // Five of the 8 pixel bytes remain: the padded bottom row and one pixel of the top row.
    cut.resize(cut.size() - 3);
    TMemoryStream stream(cut);
    TBitmap bmp;
    bmp.LoadFromStream(stream);
    EXPECT_EQ(stream.Position(), static_cast<int64_t>(cut.size()));
    EXPECT_EQ(bmp.Width(), 2);
}

TEST(BmpReader, LoadsThroughThePictureHolder) {
    std::string dir = MakeTempDir("bmp-reader");
    WriteFile(dir + "/good.bmp", eightBit().Build());
    // The signature is right but the headers are missing, so the file looks like a bitmap and then
    // fails to load.
    WriteFile(dir + "/bad.bmp", {'B', 'M', 0, 0});
    TPicture picture;
    picture.LoadFromFile(dir + "/good.bmp");
    // The holder stores a general graphic; the cast confirms that it created a bitmap for this
    // file.
    ASSERT_NE(dynamic_cast<TBitmap*>(picture.Graphic()), nullptr);
    EXPECT_EQ(picture.Width(), 2);
    try {
        picture.LoadFromFile(dir + "/bad.bmp");
        FAIL() << "damaged file accepted";
    } catch (const Exception& e) {
        // The text is written out here instead of using the constant, so a change to the message
        // that users see is noticed.
        EXPECT_STREQ(e.what(), "Image bitmap incorrecte");
    }
    EXPECT_EQ(picture.Width(), 2);  // the holder keeps what it had
}

TEST(BmpClipboard, SavesAPackedDibUnderTheBitmapFormat) {
    auto bmp = MakePhotoBitmap(5, 3);
    // Starts at 0 so that the check below proves the call filled in the format itself.
    TClipboardFormat format = 0;
    std::vector<uint8_t> data;
    bmp->SaveToClipboardFormat(format, data);
    EXPECT_EQ(format, CF_BITMAP);
    const std::vector<uint8_t> file = EncodeBitmapFile(*bmp);
    // The packed form is the file without its 14-byte file header: info header, then any table or
    // masks, then the pixels.
    EXPECT_EQ(data, std::vector<uint8_t>(file.begin() + 14, file.end()));

    // Both format numbers must accept the same packed bytes, though saving names just the first.
    for (TClipboardFormat f : {CF_BITMAP, CF_DIB}) {
        TBitmap back;
        back.LoadFromClipboardFormat(f, data);
        EXPECT_TRUE(SamePixels(back, *bmp)) << f;
    }
    TPicture picture;
    picture.LoadFromClipboardFormat(CF_BITMAP, data);
    ASSERT_NE(picture.Bitmap(), nullptr);
    EXPECT_TRUE(SamePixels(*picture.Bitmap(), *bmp));
}

TEST(BmpClipboard, DibPixelsFollowTheTableAndMasks) {
    BmpBuilder idx = eightBit();
    // Leaves out the file header and with it the pixel offset. The start of the pixels must then
    // be worked out from the header size and the colour table.
    idx.fileHeader = false;
    TBitmap a;
    a.LoadFromClipboardFormat(CF_DIB, idx.Build());
    EXPECT_EQ(a.GetPixel(0, 0), clWhite);
    EXPECT_EQ(a.GetPixel(0, 1), clBlack);

    // Here the three masks lie between header and pixels and must be skipped as well. The bottom
    // row is listed first, so red is expected at (0, 1) and blue at (2, 0).
    BmpBuilder masked = trueColour(16, {0xF800, 0x07E0, 0x001F}, PaddedRows({le16s({0xF800, 0, 0}), le16s({0, 0, 0x1F})}));
    masked.fileHeader = false;
    TBitmap b;
    b.LoadFromClipboardFormat(CF_DIB, masked.Build());
    EXPECT_EQ(b.GetPixel(0, 1), clRed);
    EXPECT_EQ(b.GetPixel(2, 0), clBlue);

    std::vector<uint8_t> truncated = idx.Build();
    // Shorter than the 40-byte info header, so the header can't be read in full.
    truncated.resize(30);
    EXPECT_THROW(a.LoadFromClipboardFormat(CF_DIB, truncated), EInvalidGraphic);
    try {
        // The data itself is valid; the unsupported format number is the reason for the refusal.
        a.LoadFromClipboardFormat(CF_ENHMETAFILE, idx.Build());
        FAIL() << "metafile format accepted";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Format de Presse-papiers non supporté");
    }
}

TEST(BmpClipboard, RunLengthAndOS2BitmapsTravelAsPlainInfoHeaderDibs) {
    BmpBuilder rle = eightBit();
    rle.compression = kBiRle8;
    // The bottom row is a run of two white pixels; the top row is one black and one white, as in
    // the base picture.
    rle.pixels = {2, 1, 0, 0, 1, 0, 1, 1, 0, 1};
    BmpBuilder os2 = eightBit();
    os2.headerSize = 12;
    for (const BmpBuilder& b : {rle, os2}) {
        auto bmp = decode(b.Build());
        TClipboardFormat format = 0;
        std::vector<uint8_t> data;
        bmp->SaveToClipboardFormat(format, data);
        // A 12-byte header has to be widened to the 40-byte form. The compression field at offset
        // 16 then shows that run-length data was expanded, so a receiver needs to know neither
        // variant.
        EXPECT_EQ(Le32(data, 0), 40u);
        EXPECT_EQ(Le32(data, 16), kBiRgb);
        TBitmap back;
        back.LoadFromClipboardFormat(CF_DIB, data);
        EXPECT_TRUE(SamePixels(back, *bmp));
    }
}
