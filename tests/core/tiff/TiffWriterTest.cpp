// SPDX-License-Identifier: GPL-3.0-or-later
// The TIFF writer: the RGB and palette file maps byte for byte, what is not
// written, the LONG size entries and the 4 GiB limit.
#include <gtest/gtest.h>

#include <filesystem>

#include "codecs/Export.h"
#include "codecs/tiff/Bmp2Tiff.h"
#include "imaging/Bitmap.h"
#include "runtime/Exception.h"
#include "runtime/ResourceLimit.h"
#include "runtime/Stream.h"
#include "support/TestSupport.h"

using namespace lumivance;
using namespace lumivance::test;

namespace {

// Encodes small bitmaps to TIFF and compares the result with sizes, offsets and bytes worked out
// by hand. Encode returns what the writer put into a memory stream, empty when it wrote nothing.
// Bytes spells out a whole expected file, while FindEntry follows the header to the directory and
// picks out one entry, for tests that check only part of the layout. The size tests call
// TiffFileSize alone, so limits near 4 GiB are checked without building such pictures. One test
// raises the process-wide picture limits and puts them back at its end.
std::vector<uint8_t> Encode(const TGraphic* graphic) {
    TMemoryStream stream;
    EncodeTiffStream(stream, graphic);
    return stream.Bytes();
}

// A little-endian byte list built field by field, to spell out expected files.
struct Bytes {
    std::vector<uint8_t> b;
    Bytes& u8(uint8_t v) { b.push_back(v); return *this; }
    // Low byte first: 877 is 0x036D and goes out as 6D 03. le32 relies on this and sends its low
    // half first.
    Bytes& le16(uint16_t v) { return u8(uint8_t(v)).u8(uint8_t(v >> 8)); }
    Bytes& le32(uint32_t v) { return le16(uint16_t(v)).le16(uint16_t(v >> 16)); }
    Bytes& text(const char* s) { while (*s) u8(uint8_t(*s++)); return *this; }
    Bytes& entry(uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
        // An entry takes 2 + 2 + 4 + 4 = 12 bytes, the step FindEntry uses to walk the directory.
        return le16(tag).le16(type).le32(count).le32(value);
    }
};

struct Entry {
    uint16_t type;
    uint32_t count;
    uint32_t value;
};

// The directory entry of tag in a written file (type 0 when absent).
Entry FindEntry(const std::vector<uint8_t>& file, uint16_t tag) {
    // Bytes 4 to 7 of the header hold the directory's offset. A 16-bit entry count stands there,
    // and the first entry follows 2 bytes later.
    uint32_t dir = Le32(file, 4);
    uint16_t n = Le16(file, dir);
    for (uint16_t i = 0; i < n; ++i) {
        size_t e = dir + 2 + 12u * i;
        // The value is read as 32 bits whatever its type. A SHORT lies in the low half of the
        // field in a little-endian file, so it compares correctly as long as the two bytes after
        // it are zero.
        if (Le16(file, e) == tag) return {Le16(file, e + 2), Le32(file, e + 4), Le32(file, e + 8)};
    }
    // Type 0 marks absence because a value of 0 cannot: tag 254 is present with value 0.
    return {0, 0, 0};
}

}  // namespace

TEST(TiffWriter, OneByOneRgbFileIsTheDocumentedTwoHundredThirtyBytes) {
    auto bmp = MakeSolidBitmap(1, 1, RGB(10, 20, 30));
    // The pieces before the strip take 8 + 8 + 8 + 6 + 11 = 41 bytes, which gives the offsets used
    // in the entries: 8 and 16 for the resolutions, 24 for the bits per sample, 30 for the
    // software text and 41 for the strip.
    Bytes want;
    want.text("II").le16(42).le32(44);          // header, directory at 41 + 3
    want.le32(877).le32(10);                    // X resolution
    want.le32(877).le32(10);                    // Y resolution
    want.le16(8).le16(8).le16(8);               // bits per sample
    want.text("Taldorwick").u8(0);              // software, with its zero byte
    want.u8(10).u8(20).u8(30);                  // the strip: red, green, blue
    // The directory takes 2 + 15 × 12 + 4 = 186 bytes, the last four being the zero that says no
    // other directory follows. Starting at 44, it ends at 230.
    want.le16(15)
        .entry(254, 4, 1, 0)
        .entry(256, 3, 1, 1)
        .entry(257, 3, 1, 1)
        .entry(258, 3, 3, 24)
        .entry(259, 3, 1, 1)
        .entry(262, 3, 1, 2)
        .entry(273, 4, 1, 41)
        .entry(277, 3, 1, 3)
        .entry(278, 4, 1, 1)
        .entry(279, 4, 1, 3)
        .entry(282, 5, 1, 8)
        .entry(283, 5, 1, 16)
        .entry(284, 3, 1, 1)
        .entry(296, 3, 1, 2)
        .entry(305, 2, 11, 30)
        .le32(0);
    ASSERT_EQ(want.b.size(), 230u);
    EXPECT_EQ(Encode(bmp.get()), want.b);
    EXPECT_EQ(TiffFileSize(1, 1, 24), 230u);
}

TEST(TiffWriter, RgbStripIsTopRowFirstWithoutRowPaddingAndTheDirectoryFollowsIt) {
    // 5 wide: 15 bytes a row against 16 stored; 3 × 1 and 5 × 3 put the
    // directory at an even offset (50 and 86).
    struct Case { int w, h; };
    // The strips are 30, 9, 45 and 12 bytes long, so 5 × 2 and 2 × 2 put the directory at the odd
    // offsets 71 and 53. No byte is inserted to align it.
    for (Case c : {Case{5, 2}, Case{3, 1}, Case{5, 3}, Case{2, 2}}) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        auto bmp = MakeBitmap(c.w, c.h, [](int x, int y) { return RGB(uint8_t(x), uint8_t(y), uint8_t(x * 16 + y)); });
        auto file = Encode(bmp.get());
        const uint32_t strip = 3u * c.w * c.h;
        // 227 is the fixed part of an RGB file: 41 bytes before the strip and 186 of directory
        // after it.
        ASSERT_EQ(file.size(), 227 + strip);
        EXPECT_EQ(TiffFileSize(c.w, c.h, 24), file.size());
        EXPECT_EQ(Le32(file, 4), 41 + strip);
        EXPECT_EQ(FindEntry(file, 279).value, strip);
        EXPECT_EQ(FindEntry(file, 278).value, uint32_t(c.h));
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x) {
                // Rows follow each other at 3 bytes a pixel. For 5 × 3, pixel (4, 2) is number 14
                // and starts at 41 + 42 = 83, with the bytes 4, 2 and 66. A padded or bottom-up
                // strip would put other values there.
                size_t at = 41 + 3u * (y * c.w + x);
                EXPECT_EQ(file[at], x);
                EXPECT_EQ(file[at + 1], y);
                EXPECT_EQ(file[at + 2], x * 16 + y);
            }
    }
}

// Both bitmaps hold the same colours, so equal files show that the fourth byte of a 32-bit pixel
// leaves no trace in the strip or the directory.
TEST(TiffWriter, ThirtyTwoBitPictureGivesTheSameFileAsTwentyFourBits) {
    auto bmp24 = MakePhotoBitmap(7, 5);
    TBitmap bmp32;
    bmp32.Assign(bmp24.get());
    bmp32.SetPixelFormat(pf32bit);
    EXPECT_EQ(Encode(&bmp32), Encode(bmp24.get()));
}

TEST(TiffWriter, SixteenBitPicturesAreWrittenAsTheirColoursInTheRgbLayout) {
    // The reference is made from the reduced bitmap, not from the photo: going to 15 or 16 bits
    // loses colour precision, and the file must hold the colours that remain.
    for (TPixelFormat format : {pf15bit, pf16bit}) {
        TBitmap bmp;
        bmp.Assign(MakePhotoBitmap(6, 4).get());
        bmp.SetPixelFormat(format);
        TBitmap as24;
        as24.Assign(&bmp);
        as24.SetPixelFormat(pf24bit);
        EXPECT_EQ(Encode(&bmp), Encode(&as24)) << "format " << format;
    }
}

TEST(TiffWriter, EightBitPaletteLayoutPlacesTheColourMapAndOffsetsAsDocumented) {
    TBitmap bmp;
    std::vector<TRGBQuad> table(256);
    // The quad is filled blue, green, red. Each component runs differently over the indices, so
    // swapped channels or a shifted table show in the colour map.
    for (int i = 0; i < 256; ++i) table[i] = TRGBQuad{uint8_t(255 - i), uint8_t(i / 2), uint8_t(i), 0};
    // A stored row of 3 pixels is padded to 4 bytes and the bottom row comes first, so the top row
    // starts at bits[4]. The file drops the padding and turns the order round.
    std::vector<uint8_t> bits(BytesPerScanline(3, 8) * 2, 0);
    bits[0] = 7;  // bottom row, first pixel
    bits[4 + 2] = 200;  // top row, third pixel
    bmp.SetImage(pf8bit, 3, 2, bits, table);
    auto file = Encode(&bmp);

    // Before the strip stand 8 bytes of header, 256 × 6 = 1536 of colour map, 16 of resolutions
    // and 11 of software text, 1571 in total. The strip adds 3 × 2 = 6, which puts the directory
    // at 1577.
    ASSERT_EQ(file.size(), 1571u + 6 + 186);
    EXPECT_EQ(Le32(file, 4), 1577u);
    // Colour map: 256 reds, 256 greens, 256 blues, each component × 257
    // so that 255 is full intensity, 65535.
    EXPECT_EQ(Le16(file, 8 + 2 * 5), 5 * 257);
    // Greens start 512 bytes into the map, after 256 reds of 2 bytes. Index 9 has green 9 / 2 = 4,
    // truncated.
    EXPECT_EQ(Le16(file, 8 + 512 + 2 * 9), 4 * 257);
    EXPECT_EQ(Le16(file, 8 + 1024 + 2 * 0), 65535);
    EXPECT_EQ(Le32(file, 1544), 877u);
    EXPECT_EQ(Le32(file, 1552 + 4), 10u);
    // The length 11 takes in the closing zero byte, which entry 305 counts too.
    EXPECT_EQ(std::string(file.begin() + 1560, file.begin() + 1571), std::string("Taldorwick", 11));
    // The strip, top row first.
    EXPECT_EQ(std::vector<uint8_t>(file.begin() + 1571, file.end() - 186), (std::vector<uint8_t>{0, 0, 200, 7, 0, 0}));

    struct Want { uint16_t tag, type; uint32_t count, value; };
    const Want entries[] = {{254, 4, 1, 0},   {256, 3, 1, 3},    {257, 3, 1, 2},     {258, 3, 1, 8},
                            {259, 3, 1, 1},   {262, 3, 1, 3},    {273, 4, 1, 1571},  {277, 3, 1, 1},
                            {278, 4, 1, 2},   {279, 4, 1, 6},    {282, 5, 1, 1544},  {283, 5, 1, 1552},
                            {296, 3, 1, 2},   {305, 2, 11, 1560}, {320, 3, 768, 8}};
    ASSERT_EQ(Le16(file, 1577), 15);
    // Entries are compared by position, so their ascending tag order is checked as well as their
    // content.
    for (size_t i = 0; i < 15; ++i) {
        size_t e = 1577 + 2 + 12 * i;
        EXPECT_EQ(Le16(file, e), entries[i].tag) << i;
        EXPECT_EQ(Le16(file, e + 2), entries[i].type) << i;
        EXPECT_EQ(Le32(file, e + 4), entries[i].count) << i;
        EXPECT_EQ(Le32(file, e + 8), entries[i].value) << i;
    }
    EXPECT_EQ(FindEntry(file, 284).type, 0) << "no PlanarConfiguration in the palette directory";
}

TEST(TiffWriter, FourBitLayoutKeepsEveryColumnOfAnOddWidth) {
    // 5 pixels: 3 bytes a row, the last pixel's low nibble 0.
    TBitmap bmp;
    bmp.SetPixelFormat(pf4bit);
    bmp.SetSize(5, 1);
    for (int x = 0; x < 5; ++x) bmp.SetPixel(x, 0, x % 2 ? clRed : clBlue);  // indices 9 and 12
    auto file = Encode(&bmp);
    // 35 is the header, the resolutions and the software text (8 + 16 + 11). Sixteen colours at 6
    // bytes add 96, so the strip starts at 131.
    const uint32_t stripAt = 35 + 6 * 16;
    ASSERT_EQ(file.size(), stripAt + 3 + 186);
    EXPECT_EQ(FindEntry(file, 256).value, 5u);
    EXPECT_EQ(FindEntry(file, 258).value, 4u);
    EXPECT_EQ(FindEntry(file, 279).value, 3u);
    EXPECT_EQ(FindEntry(file, 320).count, 48u);
    EXPECT_EQ(FindEntry(file, 273).value, stripAt);
    // The left pixel of a pair takes the high nibble: blue, red is 12, 9 and gives C9. The fifth
    // pixel, blue, has no partner and gives C0.
    EXPECT_EQ(std::vector<uint8_t>(file.begin() + stripAt, file.begin() + stripAt + 3),
              (std::vector<uint8_t>{0xC9, 0xC9, 0xC0}));
}

TEST(TiffWriter, OneBitEmptyAndNonBitmapGraphicsWriteNothing) {
    TBitmap oneBit;
    oneBit.SetPixelFormat(pf1bit);
    oneBit.SetSize(8, 2);
    TBitmap empty;
    EXPECT_TRUE(Encode(&oneBit).empty());
    EXPECT_TRUE(Encode(&empty).empty());
    EXPECT_TRUE(Encode(nullptr).empty());

    // The file is still created, and stays empty.
    std::string path = MakeTempDir("tiff") + "/one-bit.tif";
    EncodeTiffFile(path, &oneBit);
    ASSERT_TRUE(std::filesystem::exists(path));
    EXPECT_EQ(std::filesystem::file_size(path), 0u);
}

TEST(TiffWriter, SidesAbove65535AreLongEntriesAndSmallerOnesStayShort) {
    TPictureLimits saved = PictureLimits();
    // The side limit has to be above 65536 before the pictures below are made. The pixel limit
    // stays as it was.
    SetPictureLimits({70000, saved.maxPixels});
    struct Case { int w, h; uint16_t widthType, heightType; };
    // 65535 is the largest value a 16-bit SHORT (type 3) holds. From 65536 on the entry must be
    // LONG (type 4), and width and height are decided separately.
    for (Case c : {Case{65535, 1, 3, 3}, Case{65536, 1, 4, 3}, Case{1, 65536, 3, 4}}) {
        auto bmp = MakeSolidBitmap(c.w, c.h, clGray);
        auto file = Encode(bmp.get());
        EXPECT_EQ(FindEntry(file, 256).type, c.widthType) << c.w << "x" << c.h;
        EXPECT_EQ(FindEntry(file, 256).value, uint32_t(c.w));
        EXPECT_EQ(FindEntry(file, 257).type, c.heightType) << c.w << "x" << c.h;
        EXPECT_EQ(FindEntry(file, 257).value, uint32_t(c.h));
    }
    SetPictureLimits(saved);
}

TEST(TiffWriter, FileSizeReachesTheFourGibibyteOffsetLimitExactlyAtItsBoundary) {
    // 227 + 3 × 1431655689 is the last RGB file within 0xFFFFFFFF bytes,
    // the largest that 32-bit offsets describe; one pixel more passes it.
    EXPECT_EQ(TiffFileSize(1431655689, 1, 24), 0xFFFFFFFEu);
    // One pixel adds 3 bytes, going from 0xFFFFFFFE to 0x100000001. The result is wider than 32
    // bits, so a caller can see that the limit is passed.
    EXPECT_EQ(TiffFileSize(1431655690, 1, 24), 0x100000001u);
    // The largest 8-bit picture the SHORT sides allow still fits; at 24 bits it does not.
    EXPECT_EQ(TiffFileSize(65535, 65535, 8), 1571 + 65535ull * 65535 + 186);
    EXPECT_GT(TiffFileSize(65535, 65535, 24), 0xFFFFFFFFu);
    // Products of huge sides saturate instead of wrapping to a small size.
    EXPECT_EQ(TiffFileSize(uint64_t{1} << 40, uint64_t{1} << 40, 24), UINT64_MAX);
}

TEST(TiffWriter, ExportReplacesAnExistingFileAndReportsAnUncreatableOne) {
    std::string dir = MakeTempDir("tiff");
    auto bmp = MakeSolidBitmap(2, 2, clLime);
    // The old file is longer than the new one, which takes 227 + 12 = 239 bytes. Writing over it
    // without cutting it would leave old bytes at the end and fail the comparison.
    WriteFile(dir + "/out.tif", std::vector<uint8_t>(5000, 1));
    ExportPicture(TExportKind::TIFF, *bmp, dir + "/out.tif", {});
    EXPECT_EQ(ReadFile(dir + "/out.tif"), Encode(bmp.get()));

    try {
        // The parent folder does not exist, so creation fails. The message must carry the full
        // path that was asked for.
        ExportPicture(TExportKind::TIFF, *bmp, dir + "/missing/out.tif", {});
        FAIL() << "no error";
    } catch (const EStreamError& e) {
        EXPECT_EQ(e.Message(), FormatMessage(kMsgCannotCreateFile, {dir + "/missing/out.tif"}));
    }
}
