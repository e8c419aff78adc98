// SPDX-License-Identifier: GPL-3.0-or-later
// Our PCX reader on files another program wrote: ImageMagick's convert
// writes each kind of PCX from a picture of ours, and our reading must give
// exactly the pixels ImageMagick itself reads from the file.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "codecs/pcx/PCXImage.h"
#include "runtime/Stream.h"
#include "support/TestSupport.h"

using namespace lumivance;
using namespace lumivance::test;

TEST(PcxFromImageMagick, EveryKindReadsAsImageMagickReadsIt) {
    if (!Shell("convert -version")) GTEST_SKIP() << "ImageMagick's convert is not installed";
    std::string dir = MakeTempDir("pcx-im");
    auto photo = MakePhotoBitmap(150, 9, 3);  // rows longer than one piece
    WritePPM(*photo, dir + "/src.ppm");
    for (const char* options : {"", "-type Palette", "-type Grayscale", "-type Bilevel"}) {
        SCOPED_TRACE(options);
        ASSERT_TRUE(Shell("convert " + dir + "/src.ppm " + options + " " + dir + "/im.pcx"));
        ASSERT_TRUE(Shell("convert " + dir + "/im.pcx -depth 8 rgb:" + dir + "/im.rgb"));
        std::vector<uint8_t> theirs = ReadFile(dir + "/im.rgb");

        std::vector<uint8_t> file = ReadFile(dir + "/im.pcx");
        TReadOnlyMemoryStream stream(file);
        TPCXImage pcx;
        pcx.LoadFromStream(stream);
        const TBitmap& tga = pcx.Bitmap();
        ASSERT_EQ(theirs.size(), size_t(tga.Width()) * tga.Height() * 3);
        std::vector<uint8_t> bgr(size_t(tga.Width()) * 3);
        for (int y = 0; y < tga.Height(); ++y) {
            tga.DecodeRowBGR(y, bgr.data());
            for (int x = 0; x < tga.Width(); ++x) {
                const uint8_t* px = &theirs[(size_t(y) * tga.Width() + x) * 3];
                ASSERT_TRUE(px[0] == bgr[3 * x + 2] && px[1] == bgr[3 * x + 1] && px[2] == bgr[3 * x])
                    << "pixel (" << x << ", " << y << ")";
            }
        }
    }
}
