// SPDX-License-Identifier: GPL-3.0-or-later
// Our TGA files read back by an independent strict reader: every pixel must
// match the source and the reader must raise no warning but one. The header
// keeps colour map length 256 and entry size 24 in files without a colour
// map (the file layout fixes these bytes); TGA 2.0 asks them to be zero
// there and readers ignore them. That warning is expected in true-colour
// files, and nowhere else.
#include <gtest/gtest.h>

#include "TgaTestDecoder.h"
#include "codecs/Export.h"
#include "codecs/tga/TargaGraphic.h"
#include "imaging/Bitmap.h"
#include "runtime/Stream.h"
#include "support/TestSupport.h"

using namespace lumivance;
using namespace lumivance::test;

namespace {

struct Size { int w, h; };
const Size kSizes[] = {{1, 1}, {2, 1}, {1, 2}, {3, 2}, {5, 3}, {17, 13}, {255, 1}, {1, 255}, {640, 480}};

std::unique_ptr<TBitmap> Picture(Size s) {
    if (s.w >= 640) return MakePhotoBitmap(s.w, s.h, 5);
    // Runs longer than a packet, pairs and lone pixels in one row.
    return MakeBitmap(s.w, s.h, [](int x, int y) {
        int band = x < 150 ? 0 : x / 2;
        return RGB(uint8_t(band + y), uint8_t(x % 5 == 0 ? x : 0), uint8_t(y));
    });
}

void ExpectSamePixels(const TgaDecoded& got, const TBitmap& want) {
    bool mapFieldsWarned = false;
    for (const auto& w : got.warnings) {
        if (w == kTgaMapFieldsWithoutMap && got.imageType == 10) mapFieldsWarned = true;
        else ADD_FAILURE() << "reader: " << w;
    }
    EXPECT_EQ(mapFieldsWarned, got.imageType == 10);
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

TEST(TgaReadBack, EveryExportedSizeDecodesToTheSourcePixels) {
    std::string dir = MakeTempDir("tga-interop");
    for (Size s : kSizes) {
        SCOPED_TRACE(std::to_string(s.w) + "x" + std::to_string(s.h));
        auto bmp = Picture(s);
        ExportPicture(TExportKind::TGA, *bmp, dir + "/p.tga", {});
        TgaDecoded got = DecodeTgaForTest(ReadFile(dir + "/p.tga"));
        EXPECT_EQ(got.pixelDepth, 24);
        ExpectSamePixels(got, *bmp);
    }
}

TEST(TgaReadBack, ColourMappedAndFifteenBitPicturesDecodeToTheirColours) {
    for (TPixelFormat format : {pf8bit, pf4bit, pf1bit, pf15bit}) {
        for (Size s : {Size{1, 1}, Size{3, 2}, Size{255, 1}, Size{640, 480}}) {
            SCOPED_TRACE(std::to_string(format) + " " + std::to_string(s.w) + "x" + std::to_string(s.h));
            auto bmp = Picture(s);
            bmp->SetPixelFormat(format);
            TTargaGraphic tga;
            tga.Assign(bmp.get());
            TMemoryStream stream;
            tga.SaveToStream(stream);
            TgaDecoded got = DecodeTgaForTest(stream.Bytes());
            EXPECT_EQ(got.imageType, format == pf15bit ? 10 : 9);
            ExpectSamePixels(got, *bmp);
        }
    }
}
