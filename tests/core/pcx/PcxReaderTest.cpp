// SPDX-License-Identifier: GPL-3.0-or-later
// Reading PCX files: what the writer writes comes back, the other plane
// layouts read through their colour maps, and bad files fail with a message
// and leave the graphic as it was.
#include <gtest/gtest.h>

#include "codecs/pcx/PCXImage.h"
#include "imaging/Bitmap.h"
#include "runtime/Exception.h"
#include "runtime/Stream.h"
#include "support/TestSupport.h"

using namespace lumivance;
using namespace lumivance::test;

namespace {

using ByteList = std::vector<uint8_t>;

// A 128-byte header; map holds the first header colour map entries (RGB).
ByteList Header(int w, int h, int bits, int planes, int bytesPerLine, ByteList map = {}, uint8_t encoding = 1) {
    // The zero fill leaves the window's left and top at 0, so right and bottom alone set the size.
    ByteList b(128, 0);
    b[0] = 10;
    b[1] = 5;
    b[2] = encoding;
    b[3] = uint8_t(bits);
    // The window corner is inclusive, hence w - 1, stored low byte first: w = 60000 gives 59999 =
    // 0xEA5F, written as 0x5F, 0xEA.
    b[8] = uint8_t(w - 1);
    b[9] = uint8_t((w - 1) >> 8);
    b[10] = uint8_t(h - 1);
    b[11] = uint8_t((h - 1) >> 8);
    // The map field is the 48 bytes from 16 to 63, so at most 16 RGB entries may be passed. A
    // longer list would run into the fields behind it.
    std::copy(map.begin(), map.end(), b.begin() + 16);
    b[65] = uint8_t(planes);
    b[66] = uint8_t(bytesPerLine);
    b[67] = uint8_t(bytesPerLine >> 8);
    b[68] = 1;
    return b;
}

void Load(TPCXImage& pcx, const ByteList& file) {
    TReadOnlyMemoryStream stream(file);
    pcx.LoadFromStream(stream);
}

}  // namespace

TEST(PcxReader, ReadsBackWhatTheWriterWrites) {
    for (TPixelFormat format : {pf24bit, pf8bit, pf1bit}) {
        // Width 5 leaves three unused bits in a 1-bit row; 4097 needs 513 bytes there, with a
        // single pixel in the last one.
        for (int w : {1, 5, 4097}) {
            auto photo = MakePhotoBitmap(w, 3);
            TBitmap source;
            source.Assign(photo.get());
            // The conversion comes before both the save and the comparison, so colours lost in
            // going to 8 or 1 bit are not counted as reading errors.
            source.SetPixelFormat(format);
            TPCXImage written;
            written.Assign(&source);
            TMemoryStream stream;
            written.SaveToStream(stream);

            TPCXImage read;
            Load(read, stream.Bytes());
            std::string why;
            EXPECT_TRUE(SamePixels(read.Bitmap(), source, &why)) << format << " " << w << ": " << why;
            EXPECT_EQ(read.File().Width, w);
            EXPECT_EQ(read.File().Height, 3);
            EXPECT_EQ(read.PixelFormat(), format == pfDevice ? pf24bit : format);
            // A 1-bit file also ends with a palette block, yet the flag is expected for the 8-bit
            // layout alone.
            EXPECT_EQ(read.File().HasPalette, format == pf8bit);
        }
    }
}

TEST(PcxReader, ReadsPlaneLayoutsThroughTheirColourMaps) {
    const ByteList ega{0, 0, 0, 10, 20, 30, 40, 50, 60, 70, 80, 90};  // entries 0 to 3
    ByteList ega16 = ega;
    // 45 bytes are 15 entries of 3, so the next three bytes land in entry 15 and entries 4 to 14
    // stay black.
    ega16.resize(45, 0);
    ega16.insert(ega16.end(), {1, 2, 3});  // entry 15
    struct Case { const char* what; ByteList file; std::vector<TColor> want; };
    // Pixels are listed row by row, the file's first row first, and the leftmost pixel is in the
    // highest bits: 0x1B is 00 01 10 11, so three pixels take entries 0, 1, 2 and the last two
    // bits are unused. In the run case 0xC4 repeats 9 four times: three samples fill the first
    // row's planes, the fourth is the red of the second row, then 8 and 7 follow as its green and
    // blue.
    const Case cases[] = {
        {"4 planes of 1 bit: index bits from plane 0 up",
         // Pixel 0: planes 1 and 0 set = 3; pixel 1: every plane = 15.
         Cat({Header(2, 1, 1, 4, 1, ega16), {0xC1, 0xC0, 0xC1, 0xC0, 0x40, 0x40}}), {RGB(70, 80, 90), RGB(1, 2, 3)}},
        {"1 plane of 2 bits", Cat({Header(3, 1, 2, 1, 1, ega), {0x1B}}),
         {RGB(0, 0, 0), RGB(10, 20, 30), RGB(40, 50, 60)}},
        {"monochrome with an empty header map is black and white", Cat({Header(2, 1, 1, 1, 1), {0x40}}),
         {clBlack, clWhite}},
        {"runs continue across plane rows and picture rows",
         Cat({Header(1, 2, 8, 3, 1), {0xC4, 9, 8, 7}}), {RGB(9, 9, 9), RGB(9, 8, 7)}},
        {"stored rows", Cat({Header(1, 1, 8, 3, 1, {}, 0), {200, 201, 202}}), {RGB(200, 201, 202)}},
        {"8 bits without a palette block are grey", Cat({Header(2, 1, 8, 1, 2), {5, 0xC1, 250}}),
         {RGB(5, 5, 5), RGB(250, 250, 250)}},
        {"rows padded beyond the width", Cat({Header(1, 1, 8, 3, 2), {1, 0, 2, 0, 3, 0}}), {RGB(1, 2, 3)}},
    };
    for (const Case& c : cases) {
        TPCXImage pcx;
        Load(pcx, c.file);
        EXPECT_EQ(PixelsOf(pcx.Bitmap()), c.want) << c.what;
    }
}

TEST(PcxReader, BadFilesFailWithAMessageAndLeaveThePictureAsItWas) {
    struct Case { const char* what; ByteList file; const char* message; };
    // A valid 1 × 1 true-colour header with one byte changed, so that byte is the only cause of
    // the refusal.
    ByteList badMaker = Header(1, 1, 8, 3, 1);
    badMaker[0] = 9;
    ByteList backwards = Header(1, 1, 8, 3, 1);
    backwards[4] = 5;  // window left beyond right
    // Each file is meant to fail for one reason. The 9-pixel case carries 27 data bytes, more than
    // the 3 × 8 its header asks for, so it cannot pass for a truncated file. In the last case
    // 0xFF, 1 yields just 63 of 360 million samples.
    const Case cases[] = {
        {"short header", ByteList(100, 10), kMsgPCXTruncated},
        {"manufacturer", Cat({badMaker, {1, 2, 3}}), kMsgPCXInvalid},
        {"window backwards", Cat({backwards, {1, 2, 3}}), kMsgPCXInvalid},
        {"2 planes of 8 bits", Cat({Header(1, 1, 8, 2, 1), {1, 2}}), kMsgPCXInvalid},
        {"bytes per line below the width", Cat({Header(9, 1, 8, 3, 8), ByteList(27, 1)}), kMsgPCXInvalid},
        {"data ends early", Cat({Header(2, 1, 8, 3, 2), {1, 2, 3}}), kMsgPCXTruncated},
        {"count byte at the end", Cat({Header(2, 1, 8, 3, 2), {1, 2, 3, 4, 5, 0xC1}}), kMsgPCXTruncated},
        // 60000 × 2000 × 3 samples need at least 5.7 MB of pieces.
        {"a short file claiming a large picture", Cat({Header(60000, 2000, 8, 3, 60000), {0xFF, 1}}),
         kMsgPCXTruncated},
    };
    auto before = MakeSolidBitmap(3, 2, clRed);
    for (const Case& c : cases) {
        TPCXImage pcx;
        // The graphic holds a picture before the load, so a reader that cleared or partly filled
        // it would be caught below.
        pcx.Assign(before.get());
        try {
            Load(pcx, c.file);
            ADD_FAILURE() << c.what << ": accepted";
        } catch (const EInvalidGraphic& e) {
            EXPECT_STREQ(e.what(), c.message) << c.what;
        }
        EXPECT_TRUE(SamePixels(pcx.Bitmap(), *before)) << c.what;
        // The header fields of a refused file must not stay behind either; the large-picture case
        // would otherwise show 60000.
        EXPECT_EQ(pcx.File().Width, 0) << c.what;
    }
}

TEST(PcxReader, PicturesBeyondTheResourceLimitAreRefusedFirst) {
    TPCXImage pcx;
    // No pixel data follows the header, so a reader that looked for data before checking the size
    // would report a truncated file instead.
    EXPECT_THROW(Load(pcx, Header(65535, 65535, 8, 3, 65535)), EPictureTooLarge);
}
