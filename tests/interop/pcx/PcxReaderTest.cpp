// SPDX-License-Identifier: GPL-3.0-or-later
// Our PCX files read back by an independent strict reader: every pixel must
// match the source and the reader must have nothing to say about the file.
#include <gtest/gtest.h>

#include "PcxTestDecoder.h"
#include "codecs/Export.h"
#include "codecs/pcx/PCXImage.h"
#include "imaging/Bitmap.h"
#include "runtime/Stream.h"
#include "support/TestSupport.h"

using namespace lumivance;
using namespace lumivance::test;

namespace {

// Sends pictures through our PCX writer and compares what the strict decoder returns with the
// bitmap that was written. One test exports 24-bit pictures to a file and expects three planes;
// the other reduces them to 8 or 1 bit, saves through a memory stream and expects one plane. Both
// finish in ExpectSamePixels, which treats a decoder warning as a failure.
struct Size { int w, h; };
const Size kSizes[] = {{1, 1},   {2, 1},   {1, 2},   {3, 2},     {5, 3},  {17, 13},
                       {255, 1}, {1, 255}, {640, 480}, {4097, 3}};

std::unique_ptr<TBitmap> Picture(Size s) {
    if (s.w >= 640) return MakePhotoBitmap(s.w, s.h, 11);
    // Runs, lone high values and changes at every position.
    return MakeBitmap(s.w, s.h, [](int x, int y) {
        // PCX marks a run count by setting the top two bits, so a lone 192 has to be written as a
        // run of one while 191 can stand as it is. Red changes every three columns and wraps past
        // 255.
        return RGB(uint8_t(x / 3 * 70 + y), uint8_t(x < 2 ? 250 : x * 7), uint8_t((x ^ y) & 1 ? 192 : 191));
    });
}

void ExpectSamePixels(const PcxDecoded& got, const TBitmap& want) {
    // Warnings are reported before the check of ok, so the reason is visible when decoding stopped
    // early.
    for (const auto& w : got.warnings) ADD_FAILURE() << "reader: " << w;
    ASSERT_TRUE(got.ok);
    ASSERT_EQ(got.width, want.Width());
    ASSERT_EQ(got.height, want.Height());
    std::vector<uint8_t> bgr(size_t(want.Width()) * 3);
    for (int y = 0; y < want.Height(); ++y) {
        want.DecodeRowBGR(y, bgr.data());
        for (int x = 0; x < want.Width(); ++x) {
            const uint8_t* px = got.rgb.data() + (size_t(y) * got.width + x) * 3;
            ASSERT_TRUE(px[0] == bgr[3 * x + 2] && px[1] == bgr[3 * x + 1] && px[2] == bgr[3 * x])
                << "pixel (" << x << ", " << y << ")";
        }
    }
}

}  // namespace

TEST(PcxReadBack, EveryExportedSizeDecodesToTheSourcePixels) {
    std::string dir = MakeTempDir("pcx-interop");
    for (Size s : kSizes) {
        SCOPED_TRACE(std::to_string(s.w) + "x" + std::to_string(s.h));
        auto bmp = Picture(s);
        ExportPicture(TExportKind::PCX, *bmp, dir + "/p.pcx", {});
        PcxDecoded got = DecodePcxForTest(ReadFile(dir + "/p.pcx"));
        EXPECT_EQ(got.planes, 3);
        ExpectSamePixels(got, *bmp);
    }
}

TEST(PcxReadBack, OneAndEightBitLayoutsDecodeThroughTheirPalettes) {
    for (TPixelFormat format : {pf8bit, pf1bit}) {
        // Widths 1, 9 and 17 leave the last byte of a 1-bit row partly used: 9 pixels take 2
        // bytes.
        for (Size s : {Size{1, 1}, Size{9, 2}, Size{17, 13}, Size{640, 480}}) {
            SCOPED_TRACE(std::to_string(format) + " " + std::to_string(s.w) + "x" + std::to_string(s.h));
            auto bmp = Picture(s);
            // The reduction happens before the picture is assigned, so the reference already holds
            // the reduced colours and an exact match can be demanded.
            bmp->SetPixelFormat(format);
            TPCXImage pcx;
            pcx.Assign(bmp.get());
            TMemoryStream stream;
            pcx.SaveToStream(stream);
            PcxDecoded got = DecodePcxForTest(stream.Bytes());
            EXPECT_EQ(got.planes, 1);
            ExpectSamePixels(got, *bmp);
        }
    }
}
