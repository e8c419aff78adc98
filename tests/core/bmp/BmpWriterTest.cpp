// SPDX-License-Identifier: GPL-3.0-or-later
// BMP output: the exact 24-bit layout, the colour table of a kept palette,
// the core-header form of OS/2 bitmaps and untouched run-length files.
#include <gtest/gtest.h>

#include <cstring>

#include "codecs/Export.h"
#include "codecs/bmp/BmpFormat.h"
#include "imaging/Bitmap.h"
#include "runtime/Stream.h"
#include "support/BmpBuilder.h"
#include "support/TestSupport.h"

using namespace lumivance;
using namespace lumivance::test;

namespace {

std::unique_ptr<TBitmap> decode(const std::vector<uint8_t>& file) {
    auto bmp = std::make_unique<TBitmap>();
    DecodeBitmapFile(file, *bmp);
    return bmp;
}

}  // namespace

TEST(BmpWriter, OneRedPixelIsTheFiftyEightByteFileAndRepeatsExactly) {
    auto red = MakeSolidBitmap(1, 1, clRed);
    const std::vector<uint8_t> want = {
        'B', 'M', 58, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0,  // file header: size 58, pixels at 54
        40, 0, 0, 0,                                     // info header size
        1, 0, 0, 0, 1, 0, 0, 0,                          // width 1, height 1
        1, 0, 24, 0,                                     // planes 1, 24 bits
        0, 0, 0, 0,                                      // no compression
        4, 0, 0, 0,                                      // image size: one padded row
        0, 0, 0, 0, 0, 0, 0, 0,                          // resolutions
        0, 0, 0, 0, 0, 0, 0, 0,                          // colours used, important colours
        0x00, 0x00, 0xFF, 0x00,                          // blue, green, red, padding
    };
    EXPECT_EQ(EncodeBitmapFile(*red), want);

    // The export road writes the same bytes, and again on a second export.
    std::string dir = MakeTempDir("bmp-writer");
    ExportPicture(TExportKind::BMP, *red, dir + "/a.bmp", TExportOptions{});
    ExportPicture(TExportKind::BMP, *red, dir + "/b.bmp", TExportOptions{});
    EXPECT_EQ(ReadFile(dir + "/a.bmp"), want);
    EXPECT_EQ(ReadFile(dir + "/b.bmp"), want);
}

TEST(BmpWriter, ThreeByTwoWritesTheBottomRowFirstWithZeroPadding) {
    auto bmp = MakeBitmap(3, 2, [](int x, int y) -> TColor {
        static const TColor top[3] = {clRed, clLime, clBlue};
        static const TColor bottom[3] = {clWhite, clBlack, RGB(0x30, 0x20, 0x10)};
        return y == 0 ? top[x] : bottom[x];
    });
    std::vector<uint8_t> file = EncodeBitmapFile(*bmp);
    ASSERT_EQ(file.size(), 78u);
    EXPECT_EQ(Le32(file, 2), 78u);   // file size
    EXPECT_EQ(Le32(file, 10), 54u);  // pixel offset
    EXPECT_EQ(Le32(file, 34), 24u);  // image size: stride 12 × 2 rows
    const std::vector<uint8_t> rows(file.begin() + 54, file.end());
    const std::vector<uint8_t> want = {
        0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x10, 0x20, 0x30, 0, 0, 0,  // bottom row: white, black, #302010
        0x00, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0x00, 0, 0, 0,  // top row: red, lime, blue
    };
    EXPECT_EQ(rows, want);
}

// A bitmap sized without a fill (its caller paints every pixel) writes
// zero row padding, whatever the memory it got held before.
TEST(BmpWriter, UnfilledBitmapPaintedOverWritesZeroPadding) {
    struct Case { TPixelFormat format; int width, height, bits; };
    for (Case c : {Case{pf24bit, 1, 1, 24}, Case{pf24bit, 5, 3, 24}, Case{pf8bit, 3, 2, 8}, Case{pf4bit, 3, 2, 4},
                   Case{pf1bit, 5, 2, 1}}) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " at " + std::to_string(c.bits));
        const size_t stride = BytesPerScanline(c.width, c.bits);
        const size_t size = stride * size_t(c.height);
        // Leave recognisable bytes where the next allocation of this size lands.
        auto* dirty = new uint8_t[size];
        std::memset(dirty, 0xAB, size);
        delete[] dirty;
        TBitmap bmp;
        bmp.SetPixelFormat(c.format);
        if (c.bits <= 8) bmp.SetColorTable(std::vector<TRGBQuad>(size_t(1) << c.bits, TRGBQuad{1, 2, 3, 0}));
        bmp.SetSizeUnfilled(c.width, c.height);
        // Every pixel painted, bit by bit for the packed formats.
        for (int y = 0; y < c.height; ++y) {
            uint8_t* row = bmp.ScanLine(y);
            for (int x = 0; x < c.width; ++x) {
                const size_t bit = size_t(x) * size_t(c.bits);
                if (c.bits >= 8) {
                    std::memset(row + bit / 8, 0x11, size_t(c.bits / 8));
                } else {
                    const int shift = 8 - c.bits - int(bit % 8);
                    row[bit / 8] = uint8_t((row[bit / 8] & ~(((1 << c.bits) - 1) << shift)) | (1 << shift));
                }
            }
        }
        const std::vector<uint8_t> file = EncodeBitmapFile(bmp);
        const size_t pixels = Le32(file, 10);
        ASSERT_EQ(file.size(), pixels + size);
        const size_t used = (size_t(c.width) * size_t(c.bits) + 7) / 8;
        for (int y = 0; y < c.height; ++y) {
            for (size_t i = used; i < stride; ++i) {
                EXPECT_EQ(file[pixels + size_t(y) * stride + i], 0) << "row " << y;
            }
        }
        if (c.bits < 8) {
            // The bits after the last pixel of a packed row are zero too.
            const int tail = int(size_t(c.width) * size_t(c.bits) % 8);
            if (tail != 0) {
                for (int y = 0; y < c.height; ++y) {
                    EXPECT_EQ(file[pixels + size_t(y) * stride + used - 1] & ((1 << (8 - tail)) - 1), 0) << "row " << y;
                }
            }
        }
    }
}

TEST(BmpWriter, StrideAndSizesFollowTheWidth) {
    struct Case {
        int width, height;
        uint32_t stride;
    };
    for (Case c : {Case{1, 1, 4}, Case{3, 2, 12}, Case{4, 1, 12}, Case{5, 3, 16}}) {
        auto bmp = MakeSolidBitmap(c.width, c.height, clSilver);
        std::vector<uint8_t> file = EncodeBitmapFile(*bmp);
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        EXPECT_EQ(file.size(), 54 + c.stride * c.height);
        EXPECT_EQ(Le32(file, 2), file.size());
        EXPECT_EQ(Le32(file, 34), c.stride * c.height);
    }
}

TEST(BmpWriter, EmptyBitmapWritesNothing) {
    TBitmap empty;
    EXPECT_TRUE(EncodeBitmapFile(empty).empty());
    TMemoryStream out;
    empty.SaveToStream(out);
    EXPECT_EQ(out.Size(), 0);
}

TEST(BmpWriter, KeptPaletteBecomesTheColourTable) {
    TBitmap bmp;
    const std::vector<TRGBQuad> table = {QuadOf(clRed), QuadOf(clLime), QuadOf(RGB(1, 2, 3))};
    bmp.SetImage(pf8bit, 2, 1, {0, 2, 0, 0}, table);
    bmp.SetPixelFormat(pf24bit);  // keeps the 3-entry palette beside the pixels
    ASSERT_EQ(bmp.KeptPalette().size(), 3u);

    std::vector<uint8_t> file = EncodeBitmapFile(bmp);
    EXPECT_EQ(Le32(file, 14), 40u);  // the info header itself keeps its size
    EXPECT_EQ(Le16(file, 28), 24u);
    EXPECT_EQ(Le32(file, 46), 3u);          // colours used
    EXPECT_EQ(Le32(file, 10), 54u + 12u);   // pixels after the 3 × 4 table bytes
    EXPECT_EQ(Le32(file, 2), 66u + 8u);     // one 8-byte row
    ASSERT_EQ(file.size(), 74u);
    const std::vector<uint8_t> tableBytes(file.begin() + 54, file.begin() + 66);
    EXPECT_EQ(tableBytes, (std::vector<uint8_t>{0, 0, 255, 0, 0, 255, 0, 0, 3, 2, 1, 0}));

    // Read back, the palette is kept again and the pixels are the same.
    auto back = decode(file);
    EXPECT_EQ(back->PixelFormat(), pf24bit);
    EXPECT_EQ(back->KeptPalette(), bmp.KeptPalette());
    EXPECT_TRUE(SamePixels(*back, bmp));
}

TEST(BmpWriter, EveryPixelFormatReadsBackIdentically) {
    for (TPixelFormat pf : {pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit}) {
        SCOPED_TRACE("format " + std::to_string(pf));
        auto bmp = MakePhotoBitmap(7, 5, 3);
        bmp->SetPixelFormat(pf);
        std::vector<uint8_t> file = EncodeBitmapFile(*bmp);
        // The pixel offset points exactly at the last stride × height bytes.
        EXPECT_EQ(Le32(file, 10) + bmp->Stride() * 5, file.size());
        EXPECT_EQ(Le32(file, 2), file.size());
        auto back = decode(file);
        EXPECT_EQ(back->PixelFormat(), pf);
        EXPECT_EQ(back->ColorTable(), bmp->ColorTable());
        std::string why;
        EXPECT_TRUE(SamePixels(*back, *bmp, &why)) << why;
        EXPECT_EQ(std::vector<uint8_t>(back->Bits(), back->Bits() + back->Stride() * 5),
                  std::vector<uint8_t>(bmp->Bits(), bmp->Bits() + bmp->Stride() * 5));
    }
}

TEST(BmpWriter, SixteenBitFiveSixFiveCarriesItsMasks) {
    auto bmp = MakePhotoBitmap(3, 2);
    bmp->SetPixelFormat(pf16bit);
    std::vector<uint8_t> file = EncodeBitmapFile(*bmp);
    EXPECT_EQ(Le32(file, 30), kBiBitfields);
    EXPECT_EQ(Le32(file, 54), 0xF800u);
    EXPECT_EQ(Le32(file, 58), 0x07E0u);
    EXPECT_EQ(Le32(file, 62), 0x001Fu);
    EXPECT_EQ(Le32(file, 10), 66u);  // past the masks

    bmp->SetPixelFormat(pf15bit);  // 5-5-5 is the default of plain 16-bit rows
    file = EncodeBitmapFile(*bmp);
    EXPECT_EQ(Le32(file, 30), kBiRgb);
    EXPECT_EQ(Le32(file, 10), 54u);
}

TEST(BmpWriter, OS2BitmapKeepsTheCoreHeaderThroughConversions) {
    BmpBuilder b;
    b.headerSize = 12;
    b.width = 2;
    b.height = 2;
    b.bitCount = 24;
    b.pixels = PaddedRows({{1, 2, 3, 4, 5, 6}, {7, 8, 9, 10, 11, 12}});
    const std::vector<uint8_t> original = b.Build();
    ASSERT_EQ(original.size(), 26u + 16u);

    auto bmp = decode(original);
    EXPECT_TRUE(bmp->IsOS2());
    EXPECT_EQ(EncodeBitmapFile(*bmp), original);  // header 12, pixels at 26, size 26 + S × H

    bmp->SetPixelFormat(pf8bit);
    std::vector<uint8_t> file = EncodeBitmapFile(*bmp);
    EXPECT_EQ(Le32(file, 14), 12u);
    EXPECT_EQ(Le16(file, 24), 8u);               // bits per pixel
    EXPECT_EQ(Le32(file, 10), 26u + 256 * 3);    // 3-byte table entries
    EXPECT_EQ(file.size(), 26u + 256 * 3 + 8);   // two 4-byte rows
    auto back = decode(file);
    EXPECT_TRUE(back->IsOS2());
    EXPECT_TRUE(SamePixels(*back, *bmp));

    // A format the core header cannot describe falls back to the info header.
    bmp->SetPixelFormat(pf32bit);
    file = EncodeBitmapFile(*bmp);
    EXPECT_EQ(Le32(file, 14), 40u);
    EXPECT_TRUE(SamePixels(*decode(file), *bmp));
}

TEST(BmpWriter, UntouchedRunLengthFileIsWrittenBackAsItCame) {
    BmpBuilder b;
    b.width = 4;
    b.height = 2;
    b.bitCount = 8;
    b.compression = kBiRle8;
    b.colorsUsed = 2;
    b.table = {QuadOf(clBlack), QuadOf(clWhite)};
    b.pixels = {4, 1, 0, 0, 2, 0, 2, 1, 0, 1};
    const std::vector<uint8_t> original = b.Build();

    auto bmp = decode(original);
    EXPECT_EQ(EncodeBitmapFile(*bmp), original);
    TBitmap shared;  // the export road assigns before saving
    shared.Assign(bmp.get());
    TMemoryStream out;
    shared.SaveToStream(out);
    EXPECT_EQ(out.Bytes(), original);

    // A changed bitmap is written out uncompressed.
    shared.ScanLine(0)[0] = 1;
    std::vector<uint8_t> changed = EncodeBitmapFile(shared);
    EXPECT_EQ(Le32(changed, 30), kBiRgb);
    EXPECT_EQ(changed.size(), 54u + 2 * 4 + 2 * 4);
    auto back = decode(changed);
    EXPECT_EQ(back->GetPixel(0, 0), clWhite);
    EXPECT_EQ(back->GetPixel(2, 0), clWhite);
    EXPECT_EQ(back->GetPixel(1, 0), clBlack);
    EXPECT_EQ(back->GetPixel(3, 1), clWhite);
    EXPECT_EQ(EncodeBitmapFile(*bmp), original);  // the first bitmap is still untouched
}

// Saving to a stream writes the rows straight from the bitmap: the bytes are
// the encoded file's for every kind of header and colour table.
TEST(BmpWriter, SavingToAStreamGivesTheEncodedFile) {
    std::vector<std::unique_ptr<TBitmap>> cases;
    for (TPixelFormat format : {pf1bit, pf4bit, pf8bit, pf16bit, pf24bit, pf32bit}) {
        cases.push_back(MakePhotoBitmap(7, 5));
        cases.back()->SetPixelFormat(format);
    }
    cases.push_back(MakePhotoBitmap(5, 3));
    cases.back()->SetOS2(true);  // core header
    cases.push_back(MakePhotoBitmap(5, 3));
    cases.back()->SetKeptPalette({TRGBQuad{1, 2, 3, 0}, TRGBQuad{4, 5, 6, 0}});
    for (const auto& bmp : cases) {
        SCOPED_TRACE(testing::Message() << bmp->BitsPerPixel() << " bits, OS/2 " << bmp->IsOS2());
        TMemoryStream out;
        bmp->SaveToStream(out);
        const std::vector<uint8_t> want = EncodeBitmapFile(*bmp);
        ASSERT_GT(want.size(), 54u);
        EXPECT_TRUE(out.Bytes() == want);
    }
}
