// SPDX-License-Identifier: GPL-3.0-or-later
// The PCX writer: the 128-byte header, the run-length pieces of each plane
// row, the 1- and 8-bit layouts with their palette block, sizes the header
// cannot hold, and the export road.
#include <gtest/gtest.h>

#include <filesystem>

#include "codecs/Export.h"
#include "codecs/RegisterPictureKinds.h"
#include "codecs/pcx/PCXImage.h"
#include "imaging/Bitmap.h"
#include "imaging/Picture.h"
#include "runtime/Exception.h"
#include "runtime/ResourceLimit.h"
#include "runtime/Stream.h"
#include "support/TestSupport.h"

using namespace lumivance;
using namespace lumivance::test;

namespace {

using ByteList = std::vector<uint8_t>;

// The saved file of a bitmap, through the export's own kind.
ByteList SavePCX(const TBitmap& bitmap) {
    TPCXImage pcx;
    pcx.Assign(&bitmap);
    TMemoryStream stream;
    pcx.SaveToStream(stream);
    // Returned by value, since the stream ends with this function.
    return stream.Bytes();
}

// The file must hold at least 128 bytes. For the 1- and 8-bit layouts the result also includes the
// palette block after the rows.
ByteList Body(const ByteList& file) { return ByteList(file.begin() + 128, file.end()); }

ByteList Encode(const ByteList& samples) {
    ByteList out;
    EncodePCXPlaneRow(samples, out);
    return out;
}

// Parentheses matter here: with braces, ByteList{n, v} would be a list of two elements rather than
// n copies of v.
ByteList Repeat(size_t n, uint8_t v) { return ByteList(n, v); }

}  // namespace

TEST(PcxWriter, HeaderHoldsTheTrueColourLayoutFields) {
    auto bmp = MakeSolidBitmap(3, 2, clWhite);
    ByteList file = SavePCX(*bmp);
    // An ASSERT, because the checks below index up to byte 127 and must not run on a shorter file.
    ASSERT_GE(file.size(), 128u);
    EXPECT_EQ(file[0], 10);          // manufacturer
    EXPECT_EQ(file[1], 5);           // version
    EXPECT_EQ(file[2], 1);           // run-length encoding
    EXPECT_EQ(file[3], 8);           // bits per pixel per plane
    EXPECT_EQ(Le16(file, 4), 0);     // window left, top
    EXPECT_EQ(Le16(file, 6), 0);
    EXPECT_EQ(Le16(file, 8), 2);     // window right = width - 1
    EXPECT_EQ(Le16(file, 10), 1);    // window bottom = height - 1
    EXPECT_EQ(Le16(file, 12), 72);   // resolutions
    EXPECT_EQ(Le16(file, 14), 72);
    // 48 bytes of colour map plus the reserved byte 64; the true-colour layout leaves the map
    // empty.
    EXPECT_EQ(ByteList(file.begin() + 16, file.begin() + 65), ByteList(49, 0));  // colour map, reserved
    EXPECT_EQ(file[65], 3);          // planes
    EXPECT_EQ(Le16(file, 66), 3);    // bytes per plane line: the odd width, unpadded
    EXPECT_EQ(Le16(file, 68), 1);    // palette information
    EXPECT_EQ(ByteList(file.begin() + 70, file.begin() + 128), ByteList(58, 0));
}

TEST(PcxWriter, OneByOnePicturesGiveOnePiecePerPlane) {
    struct Case { TColor color; ByteList body; };
    // A byte from 192 up is a count byte, 192 + n, so a sample that high needs 193 in front even
    // when it stands alone. 191 is the highest value written as itself: RGB(191, 192, 0) becomes
    // 191, then 193 192, then 0.
    const Case cases[] = {
        {RGB(10, 20, 30), {10, 20, 30}},
        // 200 and 255 would read as count bytes alone: each is a piece of one.
        {RGB(200, 20, 255), {193, 200, 20, 193, 255}},
        {RGB(191, 192, 0), {191, 193, 192, 0}},
    };
    for (const Case& c : cases) {
        ByteList file = SavePCX(*MakeSolidBitmap(1, 1, c.color));
        // The exact size also shows that no palette block follows a true-colour picture.
        EXPECT_EQ(file.size(), 128 + c.body.size());
        EXPECT_EQ(Body(file), c.body) << std::hex << c.color;
    }
}

TEST(PcxWriter, PlaneRowPiecesFollowTheRunLengthRules) {
    struct Case { const char* what; ByteList samples; ByteList pieces; };
    // A count byte tops out at 255 = 192 + 63, so longer runs are split. What remains follows the
    // same rules as a fresh run: 64 fives leave one 5, written bare, while 64 times 192 leave one
    // 192, which needs its 193. Two equal low values are already written as a run, 194 7.
    const Case cases[] = {
        {"64 equal: a piece of 63, then a lone byte", Repeat(64, 5), {255, 5, 5}},
        {"126 equal: two pieces of 63", Repeat(126, 9), {255, 9, 255, 9}},
        {"127 equal: 63, 63, 1", Repeat(127, 9), {255, 9, 255, 9, 9}},
        {"63 equal high values", Repeat(63, 250), {255, 250}},
        {"two equal", {7, 7}, {194, 7}},
        {"192 alone at the end", {1, 2, 192}, {1, 2, 193, 192}},
        {"run then lone high value", {3, 3, 3, 255}, {195, 3, 193, 255}},
        {"64 equal high values end with a lone one", Repeat(64, 192), {255, 192, 193, 192}},
        {"alternating", {1, 2, 1, 2}, {1, 2, 1, 2}},
        {"empty", {}, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(Encode(c.samples), c.pieces) << c.what;
}

TEST(PcxWriter, RowsArePlanesRedGreenBlueEachEncodedByItself) {
    // 2 × 2 of one colour: no piece runs from one plane row into the next,
    // nor from one picture row into the next. Top row first.
    auto bmp = MakeBitmap(2, 2, [](int, int y) { return y == 0 ? RGB(1, 2, 3) : RGB(4, 4, 4); });
    // The second row has 4 in all three planes. Runs crossing plane rows would give 198 4 once
    // instead of 194 4 three times.
    EXPECT_EQ(Body(SavePCX(*bmp)), (ByteList{194, 1, 194, 2, 194, 3, 194, 4, 194, 4, 194, 4}));

    // An odd width: plane rows of exactly 3 samples, no padding byte.
    auto odd = MakeBitmap(3, 1, [](int x, int) { return RGB(uint8_t(x), uint8_t(10 + x), uint8_t(20 + x)); });
    // A padding byte would show up as an extra 0 after 2, 12 and 22.
    EXPECT_EQ(Body(SavePCX(*odd)), (ByteList{0, 1, 2, 10, 11, 12, 20, 21, 22}));
}

TEST(PcxWriter, PicturesWiderThan4096PixelsAreEncodedWhole) {
    // 4097 samples of one value: 65 pieces of 63 and a piece of 2, per plane.
    auto bmp = MakeSolidBitmap(4097, 1, RGB(5, 6, 7));
    ByteList plane;
    for (uint8_t v : {5, 6, 7}) {
        for (int i = 0; i < 65; ++i) plane.insert(plane.end(), {255, v});
        plane.insert(plane.end(), {194, v});
    }
    ByteList file = SavePCX(*bmp);
    // The line length does not fit one byte: 4097 is 0x1001, so both halves of the field are
    // tested.
    EXPECT_EQ(Le16(file, 66), 4097);
    EXPECT_EQ(Body(file), plane);
}

TEST(PcxWriter, SizesTheSixteenBitFieldsCannotHoldAreRefused) {
    TPictureLimits saved = PictureLimits();
    // The side limit is raised so that bitmaps of 65536 and 65537 pixels a side can be made at
    // all; the refusal then has to come from the PCX code.
    SetPictureLimits({70000, saved.maxPixels});
    struct Case { int w, h; bool fits; };
    // Width and height have different ceilings. A height of 65536 is stored as bottom = 65535 and
    // fits. A width of 65536 would fit as right = 65535, but the bytes per plane line equal the
    // width, and 65536 does not fit that field.
    for (Case c : {Case{65535, 1, true}, Case{65536, 1, false}, Case{1, 65536, true}, Case{1, 65537, false}}) {
        auto bmp = MakeSolidBitmap(c.w, c.h, clBlack);
        if (c.fits) {
            ByteList file = SavePCX(*bmp);
            EXPECT_EQ(Le16(file, 8), uint16_t(c.w - 1));
            EXPECT_EQ(Le16(file, 10), uint16_t(c.h - 1));
        } else {
            try {
                SavePCX(*bmp);
                ADD_FAILURE() << c.w << "x" << c.h << " accepted";
            } catch (const EInvalidGraphic& e) {
                EXPECT_STREQ(e.what(), kMsgPCXBitmapTooLarge);
            }
        }
    }
    // The limits are shared state, so the old values go back for the tests that follow.
    SetPictureLimits(saved);
}

TEST(PcxWriter, EmptyBitmapIsRefusedAndNoFileIsCreated) {
    std::string path = MakeTempDir("pcx") + "/empty.pcx";
    TPCXImage pcx;
    try {
        // Nothing was assigned, so the graphic still holds its empty bitmap.
        pcx.SaveToFile(path);
        FAIL() << "no error";
    } catch (const EInvalidGraphic& e) {
        EXPECT_STREQ(e.what(), "The bitmap is empty");
    }
    EXPECT_FALSE(std::filesystem::exists(path));
    TMemoryStream stream;
    EXPECT_THROW(pcx.SaveToStream(stream), EInvalidGraphic);
    // The check has to come before the header is written; otherwise 128 bytes would already be in
    // the stream.
    EXPECT_EQ(stream.Size(), 0);
}

TEST(PcxWriter, EightBitLayoutIsOnePlaneFollowedByThePaletteBlock) {
    std::vector<TRGBQuad> table(256);
    // The first field makes all 256 entries different. At 7 and 255 the three fields also differ
    // from each other, so a shifted entry or swapped channels would show in the checks below.
    for (int i = 0; i < 256; ++i) table[i] = TRGBQuad{uint8_t(i), uint8_t(255 - i), uint8_t(i / 3), 0};
    // Bitmap rows are stored bottom row first and padded to 4 bytes: 5 pixels take 8 bytes, so the
    // top row starts at offset 8.
    std::vector<uint8_t> bits(BytesPerScanline(5, 8) * 2, 0);
    // Bottom row 9 9 9 9 9; top row 0 1 200 200 3.
    for (int x = 0; x < 5; ++x) bits[x] = 9;
    const uint8_t top[] = {0, 1, 200, 200, 3};
    std::copy(top, top + 5, bits.begin() + 8);
    TBitmap bmp;
    bmp.SetImage(pf8bit, 5, 2, bits, table);

    TPCXImage pcx;
    pcx.Assign(&bmp);
    TMemoryStream stream;
    pcx.SaveToStream(stream);
    const ByteList& file = stream.Bytes();
    EXPECT_EQ(file[3], 8);
    EXPECT_EQ(file[65], 1);
    EXPECT_EQ(Le16(file, 66), 5);
    EXPECT_EQ(pcx.PixelFormat(), pf8bit);
    EXPECT_EQ(pcx.File().ColorCount, 256u);
    // The file reverses the row order and drops the three padding bytes: the top row comes first
    // as 0, 1, 194 200, 3, then the bottom row as 197 9, a run of five.
    ByteList rows{0, 1, 194, 200, 3, 197, 9};
    // The palette block is 769 bytes: a marker byte of 12, then 256 RGB entries of 3.
    ASSERT_EQ(file.size(), 128 + rows.size() + 769);
    EXPECT_EQ(ByteList(file.begin() + 128, file.begin() + 128 + rows.size()), rows);
    const size_t pal = 128 + rows.size();
    EXPECT_EQ(file[pal], 12);
    for (int i : {0, 7, 255}) {
        EXPECT_EQ(file[pal + 1 + 3 * i], table[i].rgbRed) << i;
        EXPECT_EQ(file[pal + 2 + 3 * i], table[i].rgbGreen) << i;
        EXPECT_EQ(file[pal + 3 + 3 * i], table[i].rgbBlue) << i;
    }
}

TEST(PcxWriter, OneBitLayoutPacksEightPixelsPerByteWithTwoPaletteColours) {
    TBitmap bmp;
    bmp.SetPixelFormat(pf1bit);
    bmp.SetSize(10, 1);  // white: every bit 1
    // Clearing bit 1 turns the row into 10111111 11000000, that is 0xBF 0xC0, with the six unused
    // bits 0.
    bmp.SetPixel(1, 0, clBlack);
    ByteList file = SavePCX(bmp);
    EXPECT_EQ(file[3], 1);
    EXPECT_EQ(file[65], 1);
    EXPECT_EQ(Le16(file, 66), 2);  // ⌈10 / 8⌉
    // Header colour map: black, white.
    EXPECT_EQ(ByteList(file.begin() + 16, file.begin() + 22), (ByteList{0, 0, 0, 255, 255, 255}));
    ASSERT_EQ(file.size(), 128 + 3 + 769u);
    // 0xBF is 191 and stands as itself; 0xC0 is 192 and needs 193 in front, so two row bytes take
    // three in the file.
    EXPECT_EQ(ByteList(file.begin() + 128, file.begin() + 131), (ByteList{0xBF, 193, 0xC0}));
    const size_t pal = 128 + 3;
    // The marker, the two colours, then the first byte of entry 2, which is 0 because the unused
    // entries are blank.
    EXPECT_EQ(ByteList(file.begin() + pal, file.begin() + pal + 8), (ByteList{12, 0, 0, 0, 255, 255, 255, 0}));
}

TEST(PcxWriter, ExportDrawsThePictureOntoTheWorkingBitmapAndSavesTheTrueColourLayout) {
    std::string dir = MakeTempDir("pcx");
    auto bmp = MakePhotoBitmap(9, 4);
    ExportPicture(TExportKind::PCX, *bmp, dir + "/out.pcx", {});
    ByteList file = ReadFile(dir + "/out.pcx");
    // Export with default options must give the same bytes as assigning and saving directly.
    EXPECT_EQ(file, SavePCX(*bmp));

    // The working bitmap holds the picture's pixels; the graphic reports its size.
    TPicture holder;
    holder.SetGraphic(bmp.get());
    TPCXImage pcx;
    // The source here is a TPicture holder instead of a bitmap, so Assign has to reach the graphic
    // inside it.
    pcx.Assign(&holder);
    EXPECT_EQ(pcx.Width(), 9);
    EXPECT_EQ(pcx.Height(), 4);
    EXPECT_TRUE(SamePixels(pcx.Bitmap(), *bmp));
    // The pixel format describes the last save, so it remains pfDevice after Assign alone; the
    // 8-bit test reads pf8bit after saving.
    EXPECT_EQ(pcx.PixelFormat(), pfDevice) << "nothing written yet";
}

TEST(PcxWriter, RegistersItsRowAndClipboardFormat) {
    // Starting from a reset registry makes the row count and the last position below independent
    // of tests run earlier.
    ResetPictureRegistries();
    RegisterPCXKind();
    const auto& rows = FileFormats().Entries();
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows.back().extension, "pcx");
    EXPECT_EQ(rows.back().description, "PCX V3.0+ image");
    EXPECT_EQ(rows.back().kind, &TPCXImage::StaticClass());
    // Registering the same name again returns the same format number, which is how the class is
    // found here.
    EXPECT_EQ(ClipboardFormats().Find(RegisterClipboardFormat("PCX Image")), &TPCXImage::StaticClass());
    ResetPictureRegistries();
}
