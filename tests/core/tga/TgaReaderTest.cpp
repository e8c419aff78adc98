// SPDX-License-Identifier: GPL-3.0-or-later
// Reading TGA files: what the writer writes comes back, the other image
// types and origins of TGA 2.0 read as documented, and bad files fail with
// a message and leave the graphic as it was.
#include <gtest/gtest.h>

#include "codecs/tga/TargaGraphic.h"
#include "imaging/Bitmap.h"
#include "runtime/Exception.h"
#include "runtime/Stream.h"
#include "support/TestSupport.h"

using namespace lumivance;
using namespace lumivance::test;

namespace {

using ByteList = std::vector<uint8_t>;

// The 18 fixed header bytes, with 16-bit fields low byte first: width 60000 (0xEA60) becomes 0x60,
// 0xEA. Identification and colour map bytes are not added here, so a case that gives idLength or
// mapLength must append them itself, in that order, before its pixels.
ByteList Header(uint8_t type, int w, int h, uint8_t depth, uint8_t descriptor, uint8_t mapType = 0,
                uint16_t mapFirst = 0, uint16_t mapLength = 0, uint8_t mapBits = 0, uint8_t idLength = 0) {
    return {idLength, mapType, type,
            uint8_t(mapFirst), uint8_t(mapFirst >> 8), uint8_t(mapLength), uint8_t(mapLength >> 8), mapBits,
            0, 0, 0, 0, uint8_t(w), uint8_t(w >> 8), uint8_t(h), uint8_t(h >> 8), depth, descriptor};
}

void Load(TTargaGraphic& tga, const ByteList& file) {
    TReadOnlyMemoryStream stream(file);
    tga.LoadFromStream(stream);
}

}  // namespace

TEST(TgaReader, ReadsBackWhatTheWriterWritesAtEveryDepth) {
    auto photo = MakePhotoBitmap(150, 7);  // rows longer than one packet
    // pf4bit has no OnConfirm handler here; saving goes ahead as if the question had been answered
    // yes.
    for (TPixelFormat format : {pf24bit, pf32bit, pf15bit, pf16bit, pf8bit, pf4bit}) {
        TTargaGraphic written;
        written.Assign(photo.get());
        written.SetPixelFormat(format);
        written.ImageId = "Lumivance";
        TMemoryStream stream;
        written.SaveToStream(stream);

        TTargaGraphic read;
        Load(read, stream.Bytes());
        // 16-bit pictures are written as 5-5-5: compare with that.
        TBitmap want;
        // Taken from the converted graphic, not from the photo, because SetPixelFormat may already
        // have changed colours. Only losses between writing and reading can then fail the
        // comparison.
        want.Assign(&written);
        if (format == pf16bit) want.SetPixelFormat(pf15bit);
        std::string why;
        EXPECT_TRUE(SamePixels(read, want, &why)) << format << ": " << why;
        EXPECT_EQ(read.ImageId, "Lumivance");
        EXPECT_EQ(read.PixelFormat(), pf24bit);
    }
}

TEST(TgaReader, ReadsOtherTypesOriginsAndColourMaps) {
    const TColor A = RGB(1, 2, 3), B = RGB(4, 5, 6), C = RGB(7, 8, 9), D = RGB(10, 11, 12);
    struct Case { const char* what; ByteList file; std::vector<TColor> want; };
    // Colour bytes come as blue, green, red, while the wanted pixels are listed top row first,
    // left to right. Descriptor bit 0x20 means top row first and 0x10 right to left. Packet byte
    // 0x82 is a run of 3 (low bits 2, plus 1), so it fills row one and half of row two. In the map
    // starting at 10, entry 10 is 0x7C00 (red) and entry 11 is 0x001F (blue), so indices 11, 10
    // give blue, red.
    const Case cases[] = {
        {"uncompressed true colour, bottom row first",
         Cat({Header(2, 2, 2, 24, 0), {9, 8, 7, 12, 11, 10, 3, 2, 1, 6, 5, 4}}), {A, B, C, D}},
        {"right to left, top row first",
         Cat({Header(2, 2, 1, 24, 0x30), {6, 5, 4, 3, 2, 1}}), {A, B}},
        {"grey, run-length, a run across two rows",
         Cat({Header(11, 2, 2, 8, 0x20), {0x82, 50, 0, 90}}),
         {RGB(50, 50, 50), RGB(50, 50, 50), RGB(50, 50, 50), RGB(90, 90, 90)}},
        {"colour map from index 10 with 16-bit entries",
         Cat({Header(1, 2, 1, 8, 0x20, 1, 10, 2, 16), {0x00, 0x7C, 0x1F, 0x00}, {11, 10}}),
         {RGB(0, 0, 255), RGB(255, 0, 0)}},
        {"32-bit with alpha, run-length", Cat({Header(10, 1, 1, 32, 0x28), {0, 3, 2, 1, 0x80}}), {A}},
        {"identification and a colour map before true colour pixels",
         Cat({Header(2, 1, 1, 24, 0, 1, 0, 1, 24, 2), {'h', 'i'}, {0, 0, 0}, {3, 2, 1}}), {A}},
    };
    for (const Case& c : cases) {
        TTargaGraphic tga;
        Load(tga, c.file);
        EXPECT_EQ(PixelsOf(tga), c.want) << c.what;
    }
}

TEST(TgaReader, BadFilesFailWithAMessageAndLeaveThePictureAsItWas) {
    struct Case { const char* what; ByteList file; const char* message; };
    // Cases with only a header must be refused from its fields. In the others the data contradicts
    // them: 4 map entries need 12 bytes but 3 follow, 0x81 is a run of 2 in a picture of one
    // pixel, and index 4 lies below first entry 5. The 3750000 bytes come from 120000000 pixels in
    // packets of at most 128, which is 937500 packets of 4 bytes.
    const Case cases[] = {
        {"short header", ByteList(10, 0), kMsgTargaTruncated},
        {"image type 32", Header(32, 1, 1, 24, 0), kMsgTargaUnsupported},
        {"zero width", Header(2, 0, 1, 24, 0), kMsgTargaUnsupported},
        {"true colour of 8 bits", Header(2, 1, 1, 8, 0), kMsgTargaUnsupported},
        {"colour-mapped without a map", Header(1, 1, 1, 8, 0), kMsgTargaUnsupported},
        {"map of 12-bit entries", Header(1, 1, 1, 8, 0, 1, 0, 1, 12), kMsgTargaUnsupported},
        {"map ends early", Cat({Header(1, 1, 1, 8, 0, 1, 0, 4, 24), {1, 2, 3}}), kMsgTargaTruncated},
        {"pixels end early", Cat({Header(2, 2, 1, 24, 0), {1, 2, 3}}), kMsgTargaTruncated},
        {"packet past the last pixel", Cat({Header(10, 1, 1, 24, 0), {0x81, 1, 2, 3}}), kMsgTargaTruncated},
        {"index below the first map entry", Cat({Header(1, 1, 1, 8, 0, 1, 5, 1, 24), {1, 2, 3}, {4}}),
         kMsgTargaBadIndex},
        // 60000 × 2000 run-length pixels take at least 3750000 bytes: refused
        // before the 360 MB bitmap is allocated.
        {"a short file claiming a large picture", Cat({Header(10, 60000, 2000, 24, 0), {0xFF, 1, 2, 3}}),
         kMsgTargaTruncated},
    };
    // No case declares 3 by 2, so a size taken over from a refused header would show.
    auto before = MakeSolidBitmap(3, 2, clRed);
    for (const Case& c : cases) {
        TTargaGraphic tga;
        tga.Assign(before.get());
        tga.ImageId = "kept";
        try {
            Load(tga, c.file);
            // Does not end the test, so the picture is still compared below. An exception of an
            // unrelated type is not caught and fails the test.
            ADD_FAILURE() << c.what << ": accepted";
        } catch (const EInvalidGraphic& e) {
            EXPECT_STREQ(e.what(), c.message) << c.what;
        }
        EXPECT_TRUE(SamePixels(tga, *before)) << c.what;
        EXPECT_EQ(tga.ImageId, "kept") << c.what;
    }
}

TEST(TgaReader, PicturesBeyondTheResourceLimitAreRefusedFirst) {
    TTargaGraphic tga;
    // There are no pixel bytes at all, yet the size error is expected: the limit has to be checked
    // before the data length, or this would be reported as a truncated file.
    EXPECT_THROW(Load(tga, Header(10, 65535, 65535, 24, 0)), EPictureTooLarge);
}
