// SPDX-License-Identifier: GPL-3.0-or-later
// TImageColorizer: property clamping, the render pass, the original-changed
// handler and the destination rectangle.
#include <gtest/gtest.h>

#include <cstring>

#include "imaging/Bitmap.h"
#include "imaging/Icon.h"
#include "imaging/ImageColorizer.h"
#include "support/TestSupport.h"

using namespace lumivance;
using namespace lumivance::test;

namespace {

// The sizes and strides are compared first, which keeps memcmp within both buffers. Row padding is
// compared too, so this is stricter than equal pixels.
bool sameBytes(const TBitmap& a, const TBitmap& b) {
    return a.Width() == b.Width() && a.Height() == b.Height() && a.Stride() == b.Stride() &&
           std::memcmp(a.Bits(), b.Bits(), a.Stride() * static_cast<size_t>(a.Height())) == 0;
}

// Needs a picture to be loaded: without one the cast yields null and must not be dereferenced.
TBitmap& processed(TImageColorizer& c) { return *dynamic_cast<TBitmap*>(c.Picture().Graphic()); }

// Setting the original is enough to start a pass; the tests call nothing else before reading the
// result.
void open(TImageColorizer& c, const TBitmap& picture) { c.PictureOriginal().SetGraphic(&picture); }

}  // namespace

TEST(Colorizer, DefaultsGiveTheOriginalByteForByte) {
    TImageColorizer c;
    auto photo = MakePhotoBitmap(33, 17);
    open(c, *photo);
    ASSERT_NE(c.Picture().Graphic(), nullptr);
    EXPECT_TRUE(sameBytes(processed(c), *photo));
}

TEST(Colorizer, PassesNeverAccumulate) {
    TImageColorizer c;
    auto photo = MakePhotoBitmap(40, 30);
    open(c, *photo);
    c.SetPicBrightness(50);
    EXPECT_FALSE(sameBytes(processed(c), *photo));
    c.SetPicContrast(80);
    // Such changes lose colour information, so the original could not come back at the end if each
    // pass worked on the previous result.
    c.SetPicSaturation(-100);
    c.SetPicBrightness(0);
    c.SetPicContrast(0);
    c.SetPicSaturation(0);
    EXPECT_TRUE(sameBytes(processed(c), *photo));
}

TEST(Colorizer, SettersClampAndClearTheirExclusivePartner) {
    TImageColorizer c;
    c.SetPicBrightness(300);
    EXPECT_EQ(c.PicBrightness(), 255);
    c.SetPicBrightness(-300);
    EXPECT_EQ(c.PicBrightness(), -255);
    // Contrast is limited only from below and lightness, further down, only from above.
    c.SetPicContrast(-1000);
    EXPECT_EQ(c.PicContrast(), -255);
    c.SetPicContrast(1000);  // no upper bound
    EXPECT_EQ(c.PicContrast(), 1000);
    c.SetPicSaturation(-256);
    EXPECT_EQ(c.PicSaturation(), -255);
    c.SetPicLightness(256);
    EXPECT_EQ(c.PicLightness(), 255);
    c.SetPicLightness(-1000);  // no lower bound
    EXPECT_EQ(c.PicLightness(), -1000);
    c.SetPicDarkness(999);
    EXPECT_EQ(c.PicDarkness(), 255);
    c.SetPicSplitlight(11);
    EXPECT_EQ(c.PicSplitlight(), 10);
    c.SetPicSplitlight(-1);
    EXPECT_EQ(c.PicSplitlight(), 0);
    c.SetPicPosterize(20);
    // Solorize and posterize exclude each other: setting one resets the other to 0, and the value
    // is clamped as well.
    c.SetPicSolorize(300);
    EXPECT_EQ(c.PicSolorize(), 255);
    EXPECT_EQ(c.PicPosterize(), 0);
    // The partner is cleared even when the new value clamps to 0, so both end at 0.
    c.SetPicPosterize(-5);
    EXPECT_EQ(c.PicPosterize(), 0);
    EXPECT_EQ(c.PicSolorize(), 0);
}

TEST(Colorizer, BrightnessExtremesSaturateEveryChannel) {
    TImageColorizer c;
    open(c, *MakePhotoBitmap(8, 8));
    c.SetPicBrightness(300);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) ASSERT_EQ(processed(c).GetPixel(x, y), clWhite);
    c.SetPicBrightness(-300);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) ASSERT_EQ(processed(c).GetPixel(x, y), clBlack);
}

TEST(Colorizer, EveryPassRepaints) {
    TImageColorizer c;
    int repaints = 0;
    c.OnRepaint = [&] { ++repaints; };
    c.SetPicBrightness(10);  // no picture: nothing to paint
    EXPECT_EQ(repaints, 0);
    open(c, *MakePhotoBitmap(4, 4));
    int afterOpen = repaints;
    // Opening may paint more than once, so the count is taken here and later checks are relative
    // to it.
    EXPECT_GE(afterOpen, 1);
    c.SetPicBrightness(10);  // same value: the pass still runs
    EXPECT_EQ(repaints, afterOpen + 1);
}

TEST(Colorizer, ANonBitmapOriginalIsDrawnOnceOntoWhiteAndReplaced) {
    TImageColorizer c;
    // Set before any picture is there, so it must be applied by the first pass after loading.
    c.SetPicInvert(true);  // effect settings outlive pictures
    // An icon: a red square whose right half is transparent.
    TIcon icon;
    auto color = MakeSolidBitmap(4, 2, clRed);
    // In an icon mask black means opaque and white transparent, so columns 0 and 1 keep the red
    // and columns 2 and 3 let the background through.
    auto mask = MakeBitmap(4, 2, [](int x, int) { return x < 2 ? clBlack : clWhite; });
    icon.SetImages(*color, *mask);
    c.PictureOriginal().SetGraphic(&icon);

    auto* original = dynamic_cast<TBitmap*>(c.PictureOriginal().Graphic());
    ASSERT_NE(original, nullptr) << "the original still holds " << c.PictureOriginal().Graphic()->ClassName();
    EXPECT_EQ(original->PixelFormat(), pf24bit);
    EXPECT_EQ(original->GetPixel(0, 0), clRed);
    // The transparent part has taken the white background, and the effect has not touched the
    // original: the inverted colours show up in the processed picture alone.
    EXPECT_EQ(original->GetPixel(3, 1), clWhite);
    EXPECT_EQ(processed(c).GetPixel(0, 0), RGB(0, 255, 255));  // inverted red
    EXPECT_EQ(processed(c).GetPixel(3, 0), clBlack);           // inverted white
    // The original is replaced while its own change is being handled, and this must not leave the
    // colorizer marked as busy.
    EXPECT_FALSE(c.Busy());
}

TEST(Colorizer, ADeviceFormatBitmapBecomesTwentyFourBits) {
    TImageColorizer c;
    // Being a TBitmap is not enough to be kept as it is; the pixel format counts as well.
    TBitmap device;  // pfDevice
    device.SetSize(3, 3);
    c.PictureOriginal().SetGraphic(&device);
    EXPECT_EQ(dynamic_cast<TBitmap*>(c.PictureOriginal().Graphic())->PixelFormat(), pf24bit);
    EXPECT_EQ(c.Picture().Width(), 3);
}

TEST(Colorizer, ClearingTheOriginalEmptiesThePictureAndKeepsTheEffects) {
    TImageColorizer c;
    open(c, *MakePhotoBitmap(5, 5));
    c.SetPicBrightness(42);
    c.PictureOriginal().SetGraphic(nullptr);
    EXPECT_EQ(c.Picture().Graphic(), nullptr);
    EXPECT_EQ(c.PicBrightness(), 42);
    c.SetPicBrightness(43);  // no picture: nothing happens, nothing fails
    EXPECT_EQ(c.Picture().Graphic(), nullptr);
}

TEST(Colorizer, ACopyOfThePictureIsUnchangedByLaterSliderMoves) {
    TImageColorizer c;
    open(c, *MakePhotoBitmap(20, 10));
    c.SetPicBrightness(30);
    TPicture exportPane;
    exportPane.Assign(&c.Picture());
    auto* copy = dynamic_cast<TBitmap*>(exportPane.Graphic());
    TBitmap before;
    before.Assign(copy);
    // A real copy of the bytes, independent of any storage the bitmaps may share, so a later write
    // into shared pixels would be noticed.
    std::vector<uint8_t> bytes(copy->Bits(), copy->Bits() + copy->Stride() * copy->Height());
    c.SetPicBrightness(-80);
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), copy->Bits()));
    EXPECT_FALSE(sameBytes(*copy, processed(c)));
}

TEST(Colorizer, DestinationRectangleOfTheDocumentedExample) {
    TImageColorizer c;
    c.SetBounds(0, 0, 321, 321);
    open(c, *MakeSolidBitmap(640, 480, clBlue));
    EXPECT_EQ(c.DestRect(), Rect(0, 0, 640, 480));  // neither Center nor Stretch: natural size
    c.SetProportional(true);
    c.SetCenter(true);
    // The width is the tighter side: 321 wide gives 321 * 480 / 640 = 240 high, and (321 - 240) /
    // 2 = 40 above it, both rounded down.
    EXPECT_EQ(c.DestRect(), Rect(0, 40, 321, 280));
    c.SetStretch(true);
    // Stretch wins over Proportional and Center: the whole control is filled.
    EXPECT_EQ(c.DestRect(), Rect(0, 0, 321, 321));
}

TEST(Colorizer, ZoomEvenTiesBothZooms) {
    TImageColorizer c;
    c.SetZoomX(150);
    // The zooms are tied from the start, so setting one moves the other.
    EXPECT_EQ(c.ZoomY(), 150);
    c.SetZoomEven(false);
    c.SetZoomY(50);
    EXPECT_EQ(c.ZoomX(), 150);
    c.SetZoomEven(true);
    // Tying them again copies the horizontal zoom to the vertical one, which loses the 50.
    EXPECT_EQ(c.ZoomY(), 150);
    c.SetBounds(0, 0, 100, 100);
    open(c, *MakeSolidBitmap(10, 20, clBlue));
    EXPECT_EQ(c.DestRect(), Rect(0, 0, 15, 30));  // natural size plus the zoom
    c.SetCenter(true);
    // The natural 10 × 20 centred in 100 × 100 is (45, 40, 55, 60). The zoom adds 5 to the width
    // and 10 to the height, half on each side; 5 / 2 rounds down to 2, so the width is 14 here and
    // not 15.
    EXPECT_EQ(c.DestRect(), Rect(45 - 2, 40 - 5, 55 + 2, 60 + 5));
}

TEST(Colorizer, PaintStretchesTheProcessedPictureIntoTheDestination) {
    TImageColorizer c;
    c.SetBounds(0, 0, 4, 4);
    c.SetStretch(true);
    // A 2 × 2 checkerboard, blue at (0, 0) and (1, 1). Doubled, each source pixel covers a 2 × 2
    // block, so (1, 1) still shows the blue of (0, 0) and (3, 0) the red of (1, 0).
    open(c, *MakeBitmap(2, 2, [](int x, int y) { return (x + y) % 2 ? clRed : clBlue; }));
    auto surface = MakeSolidBitmap(4, 4, clBlack);
    c.Paint(surface->Canvas());
    EXPECT_EQ(surface->GetPixel(0, 0), clBlue);
    EXPECT_EQ(surface->GetPixel(3, 0), clRed);
    EXPECT_EQ(surface->GetPixel(1, 1), clBlue);
    EXPECT_FALSE(c.Drawing());
}

// A pass with no effect shares the original's pixels instead of copying them;
// the first effect gives the picture its own pixels and leaves the original
// untouched.
TEST(Colorizer, ANeutralPassSharesTheOriginalsPixels) {
    TImageColorizer c;
    auto photo = MakePhotoBitmap(24, 16);
    open(c, *photo);
    auto& original = *dynamic_cast<TBitmap*>(c.PictureOriginal().Graphic());
    EXPECT_TRUE(processed(c).SharesStorageWith(original));
    c.SetPicInvert(true);
    EXPECT_FALSE(processed(c).SharesStorageWith(original));
    // Checks that the inversion was not written through the storage shared until then.
    EXPECT_TRUE(sameBytes(original, *photo));
    c.SetPicInvert(false);
    // Sharing comes back once the effect is off, so the choice is made anew in each pass.
    EXPECT_TRUE(processed(c).SharesStorageWith(original));
    EXPECT_TRUE(sameBytes(processed(c), *photo));
    // Noise is an effect too, even with every slider at rest.
    c.SetPicColorNoise(20);
    EXPECT_FALSE(processed(c).SharesStorageWith(original));
    EXPECT_TRUE(sameBytes(original, *photo));
}
