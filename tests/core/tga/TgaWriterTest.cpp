// SPDX-License-Identifier: GPL-3.0-or-later
// The TGA writer: packets, the header and colour map fields, bytes per pixel
// of each pixel format, the 1-/4-bit question and write failures.
#include <gtest/gtest.h>

#include <filesystem>

#include "codecs/Export.h"
#include "codecs/tga/TargaGraphic.h"
#include "imaging/Bitmap.h"
#include "runtime/Exception.h"
#include "runtime/ResourceLimit.h"
#include "runtime/Stream.h"
#include "support/TestSupport.h"

using namespace lumivance;
using namespace lumivance::test;

namespace {

using ByteList = std::vector<uint8_t>;

ByteList Save(const TTargaGraphic& tga) {
    TMemoryStream stream;
    tga.SaveToStream(stream);
    return stream.Bytes();
}

// ImageId stays unset, so for true colour pictures the packets start right after the header, at
// byte 18. No OnConfirm handler is set either.
ByteList SaveBitmap(const TBitmap& bitmap) {
    TTargaGraphic tga;
    tga.Assign(&bitmap);
    return Save(tga);
}

// Pixels of 3 bytes, named by letters: pixel 'A' is bytes A, A+1, A+2.
ByteList Row(const std::string& pixels) {
    ByteList row;
    for (char c : pixels) row.insert(row.end(), {uint8_t(c), uint8_t(c + 1), uint8_t(c + 2)});
    return row;
}

// The header byte is not checked against the pixels. Below 128 it announces header + 1 raw pixels,
// which must all be given; from 128 it announces a run of header - 127 pixels, and just the
// repeated one is given.
ByteList Packet(uint8_t header, const std::string& pixels) {
    ByteList p{header};
    ByteList px = Row(pixels);
    p.insert(p.end(), px.begin(), px.end());
    return p;
}

// Even places take capitals and odd places small letters, so neighbours always differ. The
// sequence repeats after 46 pixels, which does no harm because a run needs equal neighbours.
std::string Distinct(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s.push_back(char(i % 2 ? 'a' + i % 23 : 'A' + i % 23));
    return s;
}

// A stream that takes at most limit bytes in all.
class ShortStream : public TMemoryStream {
public:
    explicit ShortStream(size_t limit) : limit_(limit) {}
    size_t Write(const void* buffer, size_t count) override {
        // The inner min keeps the unsigned subtraction from wrapping when the stream already holds
        // more than the limit. With limit 10 and 4 bytes held, a write of 18 takes 6 and reports
        // 6; it does not throw, so noticing the shortfall is left to the caller.
        size_t n = std::min(count, limit_ - std::min(limit_, size_t(Size())));
        return TMemoryStream::Write(buffer, n);
    }

private:
    size_t limit_;
};

}  // namespace

TEST(TgaWriter, RowsArePackedIntoRunAndRawPackets) {
    struct Case { const char* what; std::string row; ByteList packets; };
    // A packet holds at most 128 pixels. A run's header is 127 plus its length, so 200 equal
    // pixels give 255 (128) and 199 (72); a raw header is the length less one, so 200 different
    // ones give 127 and 71. Two equal pixels are enough for a run, and a single pixel left over
    // goes out raw with header 0.
    const Case cases[] = {
        {"200 equal: runs of 128 and 72", std::string(200, 'A'), Cat({Packet(255, "A"), Packet(199, "A")})},
        {"3 different: one raw packet", "ABC", Packet(2, "ABC")},
        {"A B C C: raw A B, run of two C", "ABCC", Cat({Packet(1, "AB"), Packet(129, "C")})},
        {"2 equal: one run", "AA", Packet(129, "A")},
        {"run then a lone last pixel", "AAB", Cat({Packet(129, "A"), Packet(0, "B")})},
        {"raw stops before an equal pair", "ABBA", Cat({Packet(0, "A"), Packet(129, "B"), Packet(0, "A")})},
        {"one pixel", "A", Packet(0, "A")},
        {"200 different: raw packets of 128 and 72", Distinct(200),
         Cat({Packet(127, Distinct(200).substr(0, 128)), Packet(71, Distinct(200).substr(128))})},
        {"129 equal: a run of 128, then a lone raw pixel", std::string(129, 'A'),
         Cat({Packet(255, "A"), Packet(0, "A")})},
    };
    for (const Case& c : cases) {
        ByteList out;
        PackTargaRow(Row(c.row), 3, out);
        EXPECT_EQ(out, c.packets) << c.what;
    }
}

TEST(TgaWriter, PixelsAreComparedWholeAtEveryDepth) {
    // Equal first bytes do not make equal pixels.
    ByteList out;
    // Two-byte pixels (1,2), (1,3), (1,3): one raw pixel, then a run of two. Comparing first bytes
    // alone would make a run of three.
    PackTargaRow(ByteList{1, 2, 1, 3, 1, 3}, 2, out);
    EXPECT_EQ(out, (ByteList{0, 1, 2, 129, 1, 3}));
    out.clear();
    // Two four-byte pixels that differ in their last byte only, so they form one raw packet with
    // header 1.
    PackTargaRow(ByteList{9, 9, 9, 9, 9, 9, 9, 8}, 4, out);
    EXPECT_EQ(out, (ByteList{1, 9, 9, 9, 9, 9, 9, 9, 8}));
    out.clear();
    // Three equal one-byte pixels make a run with header 127 + 3 = 130, and the 5 follows raw.
    PackTargaRow(ByteList{4, 4, 4, 5}, 1, out);
    EXPECT_EQ(out, (ByteList{130, 4, 0, 5}));
}

TEST(TgaWriter, OneByOneTrueColourFileIsTwentyTwoBytes) {
    auto bmp = MakeSolidBitmap(1, 1, RGB(30, 20, 10));
    // The three colour values differ, so a swapped channel order would show. The length is 18
    // header bytes plus a packet of 4.
    ByteList want{
        0,          // identification length
        0,          // no colour map
        10,         // run-length true colour
        0, 0,       // first colour map index
        0, 1,       // colour map length 256, even without a colour map
        24,         // colour map entry size
        0, 0, 0, 0, // origin
        1, 0, 1, 0, // width, height
        24,         // pixel depth
        32,         // descriptor: top row first
        0, 10, 20, 30,  // raw packet of one pixel: blue, green, red
    };
    EXPECT_EQ(SaveBitmap(*bmp), want);
}

TEST(TgaWriter, RowsArePackedTopFirstAndPacketsNeverCrossARow) {
    // The two upper rows are equal, so packing across row ends would give one run of four (131)
    // where two runs of two (129) are wanted. The different last row shows that the order is top
    // to bottom.
    auto bmp = MakeBitmap(2, 3, [](int, int y) { return y == 2 ? RGB(9, 9, 9) : RGB(1, 2, 3); });
    ByteList file = SaveBitmap(*bmp);
    EXPECT_EQ(Le16(file, 12), 2);
    EXPECT_EQ(Le16(file, 14), 3);
    EXPECT_EQ(ByteList(file.begin() + 18, file.end()),
              (ByteList{129, 3, 2, 1, 129, 3, 2, 1, 129, 9, 9, 9}));
}

TEST(TgaWriter, EightBitPicturesCarryA256EntryColourMap) {
    // TRGBQuad holds blue, green, red and a reserved byte; the file keeps the first three in that
    // order.
    std::vector<TRGBQuad> table{{10, 20, 30, 0}, {40, 50, 60, 0}, {70, 80, 90, 0}};
    std::vector<uint8_t> bits(BytesPerScanline(3, 8), 0);
    bits[0] = 2;
    bits[1] = 1;
    bits[2] = 1;
    TBitmap bmp;
    bmp.SetImage(pf8bit, 3, 1, bits, table);
    TTargaGraphic tga;
    tga.Assign(&bmp);
    tga.ImageId = "id!";
    ByteList file = Save(tga);

    EXPECT_EQ(file[0], 3);   // identification length
    EXPECT_EQ(file[1], 1);   // colour map present
    EXPECT_EQ(file[2], 9);   // run-length colour-mapped
    EXPECT_EQ(Le16(file, 3), 0);
    EXPECT_EQ(Le16(file, 5), 256);
    EXPECT_EQ(file[7], 24);
    EXPECT_EQ(file[16], 8);
    EXPECT_EQ(std::string(file.begin() + 18, file.begin() + 21), "id!");
    // The map follows the 18 header bytes and the 3 identification bytes.
    const size_t map = 21;
    // Blue, green, red per entry; entries beyond the table are black.
    EXPECT_EQ(ByteList(file.begin() + map, file.begin() + map + 9), (ByteList{10, 20, 30, 40, 50, 60, 70, 80, 90}));
    // The map takes 256 × 3 = 768 bytes whatever the table's length; three entries fill 9, leaving
    // 759.
    EXPECT_EQ(ByteList(file.begin() + map + 9, file.begin() + map + 768), ByteList(759, 0));
    // Indices 2, 1, 1 become one raw pixel and a run of two.
    EXPECT_EQ(ByteList(file.begin() + map + 768, file.end()), (ByteList{0, 2, 129, 1}));
}

TEST(TgaWriter, BytesPerPixelFollowThePixelFormat) {
    // In 5-5-5 the left pixel is red 1, green 31, blue 0, that is 0x07E0, and the right one red
    // 31, green 0, blue 1, that is 0x7C01. Both are stored low byte first.
    auto source = MakeBitmap(2, 1, [](int x, int) { return x ? RGB(255, 0, 8) : RGB(8, 255, 0); });
    struct Case { TPixelFormat format; uint8_t depth; ByteList pixels; };
    const Case cases[] = {
        {pf24bit, 24, {0, 255, 8, 8, 0, 255}},
        {pf32bit, 32, {0, 255, 8, 0, 8, 0, 255, 0}},
        // 5-5-5 as stored.
        {pf15bit, 16, {0xE0, 0x07, 0x01, 0x7C}},
        // 5-6-5 loses green's lowest bit to become 5-5-5.
        {pf16bit, 16, {0xE0, 0x07, 0x01, 0x7C}},
    };
    for (const Case& c : cases) {
        TBitmap bmp;
        bmp.Assign(source.get());
        bmp.SetPixelFormat(c.format);
        ByteList file = SaveBitmap(bmp);
        EXPECT_EQ(file[2], 10) << c.format;
        EXPECT_EQ(file[16], c.depth) << c.format;
        // The two pixels differ, so every format gives one raw packet with header 1.
        ByteList want{1};
        want.insert(want.end(), c.pixels.begin(), c.pixels.end());
        EXPECT_EQ(ByteList(file.begin() + 18, file.end()), want) << c.format;
    }
}

TEST(TgaWriter, OneAndFourBitPicturesAskFirstAndKeepTheirColoursAsEightBits) {
    for (TPixelFormat format : {pf1bit, pf4bit}) {
        SCOPED_TRACE(format);
        TBitmap bmp;
        bmp.SetPixelFormat(format);
        bmp.SetSize(3, 1);
        bmp.SetPixel(1, 0, clBlack);
        // Replacing the table after the pixel is set changes colours but not indices: the pixels
        // stay 15, 0, 15.
        if (format == pf4bit) bmp.SetColorTable({{1, 2, 3, 0}, {4, 5, 6, 0}, {7, 8, 9, 0}, {}, {}, {}, {}, {}, {},
                                                 {}, {}, {}, {}, {}, {}, {255, 255, 255, 0}});
        TTargaGraphic tga;
        tga.Assign(&bmp);
        std::vector<std::string> asked;
        tga.OnConfirm = [&](const std::string& q) { asked.push_back(q); return true; };
        ByteList file = Save(tga);
        ASSERT_EQ(asked, std::vector<std::string>{"Targa image: 1 or 4 bit color depth not allowed. Convert to 256 colors?"});
        EXPECT_EQ(file[2], 9);
        EXPECT_EQ(file[16], 8);
        // Indices as they were, the colour table as it was.
        const uint8_t white = format == pf1bit ? 1 : 15;
        // With no identification, the packets start after the header and the 768 map bytes. Header
        // 2 announces three raw pixels.
        EXPECT_EQ(ByteList(file.begin() + 18 + 768, file.end()), (ByteList{2, white, 0, white}));
        const TRGBQuad last = bmp.ColorTable()[white];
        // Each map entry takes 3 bytes, so entry 15 starts at 18 + 45 = 63 and entry 1 at 21.
        EXPECT_EQ(ByteList(file.begin() + 18 + 3 * white, file.begin() + 21 + 3 * white),
                  (ByteList{last.rgbBlue, last.rgbGreen, last.rgbRed}));
        EXPECT_EQ(tga.PixelFormat(), format) << "the picture itself is left as it was";
    }
}

TEST(TgaWriter, CancellingTheQuestionLeavesThePreviousFileAsItWas) {
    std::string path = MakeTempDir("tga") + "/out.tga";
    // Three bytes cannot be a TGA file, so writing even a header over them would show in the
    // comparison.
    WriteFile(path, ByteList{1, 2, 3});
    TBitmap bmp;
    bmp.SetPixelFormat(pf4bit);
    bmp.SetSize(2, 2);
    TExportOptions options;
    int asked = 0;
    options.confirm = [&](const std::string&) { ++asked; return false; };
    EXPECT_THROW(ExportPicture(TExportKind::TGA, bmp, path, options), EAbort);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(ReadFile(path), (ByteList{1, 2, 3}));

    // Unset means OK.
    ExportPicture(TExportKind::TGA, bmp, path, {});
    // Byte 2 is the image type, 9 for run-length colour-mapped: the same call now converts and
    // replaces the old file.
    EXPECT_EQ(ReadFile(path)[2], 9);
}

TEST(TgaWriter, EmptyPictureWritesNothing) {
    TTargaGraphic tga;
    // Not even a header is written, and no exception is thrown.
    EXPECT_TRUE(Save(tga).empty());
}

TEST(TgaWriter, AStreamThatTakesFewerBytesFailsWithTheTargaMessage) {
    auto bmp = MakePhotoBitmap(16, 4);
    TTargaGraphic tga;
    tga.Assign(bmp.get());
    // Limit 10 runs out within the 18-byte header, limit 38 after 20 bytes of packets. Both places
    // must report the same message.
    for (size_t limit : {size_t{10}, size_t{18 + 20}}) {
        ShortStream stream(limit);
        try {
            tga.SaveToStream(stream);
            ADD_FAILURE() << "no error at " << limit;
        } catch (const EWriteError& e) {
            EXPECT_STREQ(e.what(), "Targa: could not write image data");
        }
    }
}

TEST(TgaWriter, ExportWritesTheRunLengthTrueColourFile) {
    std::string path = MakeTempDir("tga") + "/out.tga";
    auto bmp = MakePhotoBitmap(33, 7);
    ExportPicture(TExportKind::TGA, *bmp, path, {});
    // Exporting must give the same bytes as saving the graphic directly, so the layout checks
    // above hold for exported files too.
    EXPECT_EQ(ReadFile(path), SaveBitmap(*bmp));
    EXPECT_EQ(ReadFile(path)[17], 32);
}

TEST(TgaWriter, SidesTheSixteenBitFieldsCannotHoldAreRefused) {
    TPictureLimits saved = PictureLimits();
    // The side limit is raised above 65536 so that the refusal below comes from the file's 16-bit
    // fields and not from the picture limit. The pixel limit stays as it was.
    SetPictureLimits({70000, saved.maxPixels});
    auto fits = MakeSolidBitmap(65535, 1, clBlack);
    EXPECT_EQ(Le16(SaveBitmap(*fits), 12), 65535);
    // One more than 16 bits can hold: the width field would wrap to 0.
    auto wide = MakeSolidBitmap(65536, 1, clBlack);
    EXPECT_THROW(SaveBitmap(*wide), EInvalidGraphic);
    // The limits are shared by the whole process, so later tests would otherwise run with the
    // raised one.
    SetPictureLimits(saved);
}
