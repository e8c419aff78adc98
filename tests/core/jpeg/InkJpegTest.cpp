// SPDX-License-Identifier: GPL-3.0-or-later
// Four-ink JPEG pictures (CMYK and YCCK) are read as the colours their inks
// leave on white: inverted inks with the Adobe marker, plain inks without.
#include <gtest/gtest.h>

#include <cstdlib>

#include "codecs/jpeg/JPEGImage.h"
#include "imaging/Bitmap.h"
#include "runtime/Stream.h"
#include "support/InkJpegBuilder.h"
#include "support/TestSupport.h"

using namespace lumivance;
using namespace lumivance::test;

namespace {

// The setting goes in after loading and before Assign, so the bitmap receives pixels decoded with
// it. The graphic and its stream end with this call; the returned bitmap has to stand without
// them.
std::unique_ptr<TBitmap> decode(const std::vector<uint8_t>& file, bool grayscale = false) {
    TJPEGImage jpeg;
    TReadOnlyMemoryStream in(file);
    jpeg.LoadFromStream(in);
    jpeg.SetGrayscale(grayscale);
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->Assign(&jpeg);
    return bitmap;
}

// What inks (255 = full ink) leave of white.
int leaves(int ink, int black) { return ((255 - ink) * (255 - black) + 127) / 255; }

}  // namespace

TEST(InkJpeg, EveryStorageGivesTheColoursOfItsInks) {
    const int w = 24, h = 16;
    const std::vector<uint8_t> inks = MakeInkPattern(w, h);
    struct Case {
        const char* name;
        TInkJpegRecipe recipe;
    };
    // The three flags are the Adobe marker, YCCK storage and progressive scans, in that order. All
    // cases are built from one ink pattern, so they share the same expected colours.
    const Case cases[] = {
        {"CMYK with the Adobe marker", {w, h, true, false, false, 100}},
        {"YCCK", {w, h, true, true, false, 100}},
        {"plain CMYK", {w, h, false, false, false, 100}},
        {"progressive CMYK", {w, h, true, false, true, 100}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto bitmap = decode(MakeInkJpeg(c.recipe, inks));
        ASSERT_EQ(bitmap->Width(), w);
        ASSERT_EQ(bitmap->Height(), h);
        EXPECT_EQ(bitmap->PixelFormat(), pf24bit);
        int worst = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // Four bytes a pixel: the three inks, then black. With inks of 55 and black of
                // 155, leaves() gives (200 * 100 + 127) / 255 = 78.
                const uint8_t* p = &inks[(size_t(y) * w + x) * 4];
                const TColor got = bitmap->GetPixel(x, y);
                worst = std::max({worst, std::abs(GetRValue(got) - leaves(p[0], p[3])),
                                  std::abs(GetGValue(got) - leaves(p[1], p[3])),
                                  std::abs(GetBValue(got) - leaves(p[2], p[3]))});
            }
        // Quality 100 keeps every ink within a few steps (chroma subsampling
        // of YCCK a little more).
        EXPECT_LE(worst, 12);
    }
}

TEST(InkJpeg, GrayscaleSettingGivesGreyLevelsOfTheSameColours) {
    const int w = 8, h = 8;
    const auto file = MakeInkJpeg({w, h, true, false, false, 100}, MakeInkPattern(w, h));
    auto colour = decode(file);
    auto grey = decode(file, true);
    ASSERT_EQ(grey->Width(), w);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const TColor c = colour->GetPixel(x, y), g = grey->GetPixel(x, y);
            EXPECT_EQ(GetRValue(g), GetGValue(g));
            EXPECT_EQ(GetGValue(g), GetBValue(g));
            // The reference is the colour decoding of the same file, not the inks, so compression
            // loss cancels out and equality can be exact. The weights sum to 1000 and the 500
            // rounds: (200, 100, 50) gives 124700 / 1000 = 124.
            EXPECT_EQ(GetRValue(g), (GetRValue(c) * 299 + GetGValue(c) * 587 + GetBValue(c) * 114 + 500) / 1000);
        }
}
