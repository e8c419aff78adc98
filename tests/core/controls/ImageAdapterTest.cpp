// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "imaging/Bitmap.h"
#include "imaging/Canvas.h"
#include "imaging/ImageAdapter.h"
#include "imaging/QRImageAdapter.h"
#include "support/TestSupport.h"

namespace lumivance {
namespace {

using test::MakeSolidBitmap;

// The local bitmap is released on return, so the tests rely on the picture keeping its own hold on
// the pixels after SetGraphic.
void Show(TImageAdapter& adapter, int w, int h, TColor color = clRed) {
    auto bitmap = MakeSolidBitmap(w, h, color);
    adapter.Picture().SetGraphic(bitmap.get());
}

TEST(ImageAdapter, ExportPaneRectangles) {
    struct Row { int w, h; bool stretch; TRect want; };
    // Sizes and offsets are cut to whole pixels. For 1000 × 500 the width becomes 321 and the
    // height 160.5, cut to 160, so the top is (321 - 160) / 2 = 80. For 100 × 50 the left edge is
    // 221 / 2 = 110.
    const Row rows[] = {
        {100, 50, false, {110, 135, 210, 185}},  // small: unscaled, centred
        {1000, 500, false, {0, 80, 321, 240}},   // large: fitted, centred
        {640, 480, false, {0, 40, 321, 280}},
        {40, 900, false, {153, 0, 167, 321}},    // tall and thin: 14 wide
        {100, 50, true, {0, 0, 321, 321}},       // stretch fills whatever Proportional says
        {1000, 500, true, {0, 0, 321, 321}},
    };
    for (const Row& r : rows) {
        // A new pane for each row, so no stretch setting or picture carries over from the row
        // before.
        TImageAdapter pane;
        // The position 409, 16 appears in none of the expected rectangles: DestRect counts from
        // the pane's own corner.
        pane.SetBounds(409, 16, 321, 321);
        pane.SetStretch(r.stretch);
        Show(pane, r.w, r.h);
        EXPECT_EQ(pane.DestRect(), r.want) << r.w << "×" << r.h << " stretch " << r.stretch << ": have "
                                           << ToString(pane.DestRect());
    }
}

TEST(ImageAdapter, PaintsItsPictureIntoTheDestination) {
    TImageAdapter pane;
    pane.SetBounds(0, 0, 20, 20);
    Show(pane, 10, 4, clBlue);
    TBitmap surface;
    surface.SetPixelFormat(pf24bit);
    surface.SetSize(20, 20);
    TBitmapCanvas canvas(surface);
    pane.Paint(canvas);
    EXPECT_EQ(surface.GetPixel(5, 8), clBlue);     // (5, 8, 15, 12)
    // Right and bottom are exclusive: 14, 11 is the last painted pixel, and row 12 below it must
    // still be white.
    EXPECT_EQ(surface.GetPixel(14, 11), clBlue);
    EXPECT_EQ(surface.GetPixel(4, 8), clWhite);
    EXPECT_EQ(surface.GetPixel(5, 12), clWhite);
    // The drawing flag must be down again once Paint has returned.
    EXPECT_FALSE(pane.Drawing());
}

TEST(ImageAdapter, KeepsItsCopyWhenTheSourceChanges) {
    TPicture source;
    auto bitmap = MakeSolidBitmap(4, 4, clRed);
    source.SetGraphic(bitmap.get());
    TImageAdapter pane;
    int invalidated = 0;
    // Connected before SetPicture, so the repaint request it causes is counted. The test asks for
    // at least one, not an exact number.
    pane.OnInvalidate = [&] { ++invalidated; };
    pane.SetPicture(&source);
    EXPECT_GT(invalidated, 0);
    // Changes the source after the hand-over; the pane must still show red, so the two may not
    // share this write.
    source.Bitmap()->SetPixel(0, 0, clLime);
    EXPECT_EQ(static_cast<TBitmap*>(pane.Picture().Graphic())->GetPixel(0, 0), clRed);
    pane.SetPicture(nullptr);
    EXPECT_EQ(pane.Picture().Graphic(), nullptr);
}

// Even zoom is on from the start, so setting X moves Y along. Switched off, Y can go to 50 alone;
// switched on again, Y takes the value of X, not the other way round.
TEST(ImageAdapter, ZoomSettersCoupleLikeTheColorizer) {
    TImageAdapter pane;
    pane.SetZoomX(150);
    EXPECT_EQ(pane.ZoomY(), 150);
    pane.SetZoomEven(false);
    pane.SetZoomY(50);
    EXPECT_EQ(pane.ZoomX(), 150);
    pane.SetZoomEven(true);
    EXPECT_EQ(pane.ZoomY(), 150);
}

// The print report's element: 640 × 960 screen pixels, 169.33 × 254.00 mm at
// 20.37 mm from the paper's corner, on a 600 dpi page without unprintable edge.
struct ReportElement {
    TQRImageAdapter image;
    TQRPageMapping page;
    ReportElement() {
        image.SetBounds(0, 0, 640, 960);
        image.ReportLeft = image.ReportTop = 20.37;
        image.ReportWidth = 169.33;
        image.ReportHeight = 254.00;
        image.ScreenPixelsPerInch = 96;
    }
    // Both the bitmap and the picture end with this function, so the element has to keep what it
    // needs from SetPicture.
    void Show(int w, int h) {
        auto bitmap = MakeSolidBitmap(w, h, clBlue);
        TPicture p;
        p.SetGraphic(bitmap.get());
        image.SetPicture(&p);
    }
    // Uses the horizontal resolution for heights too, which holds only while both resolutions are
    // equal.
    double Mm(int pagePixels) const { return pagePixels * 25.4 / page.pixelsPerInchX; }
};

TEST(QRImageAdapter, SmallPicturesKeepTheirPhysicalSizeLargeOnesAreFitted) {
    ReportElement e;
    const TRect area = e.image.PageArea(e.page, 0, 0);
    EXPECT_EQ(area, (TRect{481, 481, 4481, 6481}));  // 20.37 and 274.37 mm at 600 dpi

    e.Show(100, 50);  // 26.46 × 13.23 mm at 96 dpi, centred
    // 100 pixels at 96 dpi become 625 on the page and 50 become 312.5. One page pixel is about
    // 0.042 mm, so the tolerance of 0.05 allows rounding either way.
    TRect r = e.image.PrintRect(e.page, 0, 0);
    EXPECT_NEAR(e.Mm(r.Width()), 26.46, 0.05);
    EXPECT_NEAR(e.Mm(r.Height()), 13.23, 0.05);
    EXPECT_NEAR((r.Left + r.Right) / 2.0, (area.Left + area.Right) / 2.0, 1.0);
    EXPECT_NEAR((r.Top + r.Bottom) / 2.0, (area.Top + area.Bottom) / 2.0, 1.0);

    e.Show(320, 240);  // 320 × 240 at 96 dpi = 84.67 × 63.5 mm
    r = e.image.PrintRect(e.page, 0, 0);
    EXPECT_EQ(r.Width(), 2000);
    EXPECT_EQ(r.Height(), 1500);

    // Unscaled it would be 8000 pixels wide. Halved to 4000 it is 3000 high, which leaves (6000 -
    // 3000) / 2 = 1500 above it.
    e.Show(1280, 960);  // fitted to the area's width, centred vertically
    r = e.image.PrintRect(e.page, 0, 0);
    EXPECT_EQ(r, (TRect{481, 481 + 1500, 4481, 481 + 1500 + 3000}));  // 4000 × 6000 area

    // Fitted to 4000 × 2000, it starts at 481 + 2000 = 2481, which is 105.03 mm.
    e.Show(2000, 1000);  // about 169.3 × 84.7 mm, its top about 105.0 mm down
    r = e.image.PrintRect(e.page, 0, 0);
    EXPECT_NEAR(e.Mm(r.Width()), 169.3, 0.1);
    EXPECT_NEAR(e.Mm(r.Height()), 84.7, 0.1);
    EXPECT_NEAR(e.Mm(r.Top), 105.0, 0.1);
}

TEST(QRImageAdapter, PrintsThePictureOrFillsAnEmptyArea) {
    ReportElement e;
    e.page.pixelsPerInchX = e.page.pixelsPerInchY = 30;  // a small page: 248 × 350 pixels
    TBitmap sheet;
    sheet.SetPixelFormat(pf24bit);
    sheet.SetSize(248, 350);
    TBitmapCanvas canvas(sheet);
    // No picture is set yet, so Print has to fill the whole area with this colour.
    e.image.Color = clLime;
    e.image.Print(canvas, e.page, 0, 0);
    const TRect area = e.image.PageArea(e.page, 0, 0);
    EXPECT_EQ(sheet.GetPixel(area.Left, area.Top), clLime);
    EXPECT_EQ(sheet.GetPixel(area.Right - 1, area.Bottom - 1), clLime);
    EXPECT_EQ(sheet.GetPixel(area.Left - 1, area.Top), clWhite);

    e.Show(1280, 960);
    e.image.Print(canvas, e.page, 0, 0);
    // At 30 dpi the area is (24, 24, 224, 324). The picture is fitted to 200 × 150 and centred,
    // which gives (24, 99, 224, 249).
    const TRect r = e.image.PrintRect(e.page, 0, 0);
    EXPECT_EQ(sheet.GetPixel(r.Left, r.Top), clBlue);
    EXPECT_EQ(sheet.GetPixel(r.Right - 1, r.Bottom - 1), clBlue);
}

TEST(QRImageAdapter, ClipsASmallPictureToItsArea) {
    ReportElement e;
    e.page.pixelsPerInchX = e.page.pixelsPerInchY = 30;
    e.image.ScreenPixelsPerInch = 4;  // 100 screen pixels become 25 inches: far larger than the area
    // Without stretch the picture is not shrunk to fit, so its 750 page pixels overhang the 200 ×
    // 300 area on all sides and only clipping keeps the margin white.
    e.image.SetStretch(false);
    e.Show(100, 100);
    TBitmap sheet;
    sheet.SetPixelFormat(pf24bit);
    sheet.SetSize(248, 350);
    TBitmapCanvas canvas(sheet);
    e.image.Print(canvas, e.page, 0, 0);
    const TRect area = e.image.PageArea(e.page, 0, 0);
    EXPECT_EQ(sheet.GetPixel(area.Left, area.Top), clBlue);
    EXPECT_EQ(sheet.GetPixel(area.Left - 1, area.Top - 1), clWhite);
    // Right and Bottom are exclusive, so this is the first pixel diagonally outside the area.
    EXPECT_EQ(sheet.GetPixel(area.Right, area.Bottom), clWhite);
}

TEST(QRImageAdapter, ScreenRectFitsThenCentres) {
    TQRImageAdapter image;
    image.SetBounds(0, 0, 640, 960);
    auto big = MakeSolidBitmap(1280, 960, clRed);
    image.Picture().SetGraphic(big.get());
    // Stretch and centring are on by default: 1280 × 960 is halved to 640 × 480, with 240 free
    // above and below. Without stretch it keeps its size and centring gives a left edge of (640 -
    // 1280) / 2 = -320; without centring it starts at the corner.
    EXPECT_EQ(image.ScreenRect(), (TRect{0, 240, 640, 720}));
    image.SetStretch(false);
    EXPECT_EQ(image.ScreenRect(), (TRect{-320, 0, 960, 960}));
    image.SetCenter(false);
    EXPECT_EQ(image.ScreenRect(), (TRect{0, 0, 1280, 960}));
}

TEST(QRImageAdapter, FittedRectOfAnEmptyPictureIsTheArea) {
    // A width of 0 has no usable aspect ratio, so the area comes back unchanged.
    EXPECT_EQ(FittedRect({10, 20, 110, 70}, 0, 5), (TRect{10, 20, 110, 70}));
    EXPECT_EQ(FittedRect({0, 0, 100, 100}, 50, 100), (TRect{25, 0, 75, 100}));
}

}  // namespace
}  // namespace lumivance
