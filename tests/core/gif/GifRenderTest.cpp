// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "codecs/gif/GIFImage.h"
#include "imaging/ImageColorizer.h"
#include "core/gif/GifTestUtil.h"
#include "support/GifBuilder.h"

namespace lumivance::test {
namespace {

// Loads built GIFs and compares what they draw, pixel by pixel, with lists worked out by hand or
// by formula. The usual path is load(), then ColorizerDraw, which yields a bitmap on a white
// background, then PixelsOf. A pixel the frame leaves alone therefore shows as white, and the
// palette has no white, so painted and unpainted pixels cannot be confused. Other tests draw
// through a canvas, or watch progress reports and whether a frame bitmap was made, to tell which
// way a draw took.
const std::vector<TColor> kPalette{clRed, clLime, clBlue, clBlack};

std::unique_ptr<TGIFImage> load(const std::vector<uint8_t>& bytes) {
    LoadedGif g = LoadGif(bytes);
    // A failed load is reported here with EXPECT, because ASSERT needs a function that returns
    // void; the image is handed on all the same.
    EXPECT_EQ(g.error, "");
    g.image->OnGifWarning = nullptr;  // it records into g, which goes now
    // The move must be written out: the image is a member of a local and not a local itself, so a
    // plain return would try to copy the unique_ptr.
    return std::move(g.image);
}

// The expected colorizer bitmap: white, with the given pixels painted.
std::vector<TColor> white(int w, int h) { return std::vector<TColor>(size_t(w) * h, clWhite); }

TEST(GifRender, OffsetFrameOnLargerScreen) {
    auto gif = load(GifBuilder().Header(20, 10, kPalette).Frame(10, 5, 3, 2).Pixels(2, {0, 1, 2, 2, 1, 0}).Trailer().Result());
    auto bmp = ColorizerDraw(*gif);
    auto want = white(20, 10);
    const TColor frame[6] = {clRed, clLime, clBlue, clBlue, clLime, clRed};
    // The screen is stored row by row, 20 pixels wide: frame pixel (0, 0) lands at 5 × 20 + 10 =
    // 110 and the last one, (2, 1), at 6 × 20 + 12 = 132.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) want[size_t(5 + y) * 20 + 10 + x] = frame[y * 3 + x];
    EXPECT_EQ(bmp->PixelFormat(), pf24bit);
    EXPECT_EQ(PixelsOf(*bmp), want);
}

// A mask needs both the flag and at least one pixel of the transparent index. The indices are 0,
// 1, 2, 1, so index 1 gives a mask and leaves two white pixels, while index 3 occurs nowhere and
// the frame is drawn as opaque.
TEST(GifRender, TransparencyWithAndWithoutMatchingPixels) {
    struct Case {
        const char* name;
        bool flag;
        uint8_t index;
        std::vector<TColor> want;
        bool mask;
    };
    const std::vector<Case> cases = {
        {"matching pixels stay white", true, 1, {clRed, clWhite, clBlue, clWhite}, true},
        {"no pixel of the index: no mask", true, 3, {clRed, clLime, clBlue, clLime}, false},
        {"flag clear: the index is drawn", false, 1, {clRed, clLime, clBlue, clLime}, false},
    };
    for (const auto& c : cases) {
        auto gif = load(GifBuilder()
                            .Header(4, 1, kPalette)
                            .GraphicControl(c.flag, c.index)
                            .Frame(0, 0, 4, 1)
                            .Pixels(2, {0, 1, 2, 1})
                            .Trailer()
                            .Result());
        auto bmp = ColorizerDraw(*gif);
        EXPECT_EQ(PixelsOf(*bmp), c.want) << c.name;
        EXPECT_EQ(gif->Images()[0].Mask() != nullptr, c.mask) << c.name;
    }
}

TEST(GifRender, IndexBeyondTableIsBlackAndLocalTableWins) {
    // Code size 2 can carry index 3 although the table holds two colours. Drawing paints such a
    // pixel black, unlike the ColorMap().Color lookup, which falls back to entry 0 with a warning.
    auto gif = load(GifBuilder()
                        .Header(3, 1, {clRed, clLime})
                        .Frame(0, 0, 3, 1)
                        .Pixels(2, {0, 3, 1})
                        .Trailer()
                        .Result());
    EXPECT_EQ(PixelsOf(*ColorizerDraw(*gif)), (std::vector<TColor>{clRed, clBlack, clLime}));
    auto local = load(GifBuilder()
                          .Header(2, 1, {clRed, clLime})
                          .Frame(0, 0, 2, 1, {clGray, clSilver})
                          .Pixels(2, {1, 0})
                          .Trailer()
                          .Result());
    // The indices 1, 0 are looked up in the frame's own table, giving silver and grey; the global
    // table would give lime and red.
    EXPECT_EQ(PixelsOf(*ColorizerDraw(*local)), (std::vector<TColor>{clSilver, clGray}));
}

TEST(GifRender, ScreenAndFrameSizes) {
    // 0 × 0 screen: nothing to draw on, nothing drawn.
    auto zero = load(GifBuilder().Header(0, 0, kPalette).Frame(0, 0, 2, 1).Pixels(2, {0, 1}).Trailer().Result());
    auto bmp = ColorizerDraw(*zero);
    EXPECT_TRUE(bmp->Empty());
    // A frame larger than the screen: the part beyond the screen is lost.
    std::vector<uint8_t> px(64);
    // Diagonal stripes, so a wrong row or column offset changes the picture. The visible corner
    // reads red, lime in its first row and lime, blue in its second.
    for (int i = 0; i < 64; ++i) px[i] = uint8_t((i % 8 + i / 8) % 3);
    auto large = load(GifBuilder().Header(4, 4, kPalette).Frame(2, 2, 8, 8).Pixels(2, px).Trailer().Result());
    auto want = white(4, 4);
    const TColor colors[3] = {clRed, clLime, clBlue};
    // Only the upper left 2 × 2 pixels of the frame fit on the screen. The source index steps by
    // the frame's width of 8 and the target by the screen's width of 4.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x) want[size_t(2 + y) * 4 + 2 + x] = colors[px[size_t(y) * 8 + x]];
    EXPECT_EQ(PixelsOf(*ColorizerDraw(*large)), want);
    // A frame wholly outside the screen draws nothing.
    auto outside = load(GifBuilder().Header(4, 4, kPalette).Frame(65000, 65000, 2, 1).Pixels(2, {0, 1}).Trailer().Result());
    EXPECT_EQ(PixelsOf(*ColorizerDraw(*outside)), white(4, 4));
}

// With a single image a missing colour table is an error that reaches the caller. With two images
// the same lack is swallowed and the background stays white.
TEST(GifRender, NoColorTable) {
    auto one = load(GifBuilder().Header(2, 1).Frame(0, 0, 2, 1).Pixels(2, {0, 1}).Trailer().Result());
    try {
        ColorizerDraw(*one);
        FAIL() << "drawn without a colour table";
    } catch (const GIFException& e) {
        EXPECT_STREQ(e.what(), kMsgGifNoColorTable);
    }
    auto two = load(
        GifBuilder().Header(2, 1).Frame(0, 0, 2, 1).Pixels(2, {0, 1}).Frame(0, 0, 2, 1).Pixels(2, {1, 0}).Trailer().Result());
    EXPECT_EQ(PixelsOf(*ColorizerDraw(*two)), white(2, 1));
}

TEST(GifRender, AnimationDrawsItsFirstFrame) {
    // The reference is the first frame alone. It leaves column 0 white, while the second frame
    // would paint the whole screen blue, so drawing the wrong frame, or both, shows at once.
    auto single = load(GifBuilder().Header(3, 2, kPalette).Frame(1, 0, 2, 2).Pixels(2, {0, 1, 2, 0}).Trailer().Result());
    auto animated = load(GifBuilder()
                             .Header(3, 2, kPalette)
                             .Loop(0)
                             .GraphicControl(false, 0, 10)
                             .Frame(1, 0, 2, 2)
                             .Pixels(2, {0, 1, 2, 0})
                             .GraphicControl(false, 0, 10)
                             .Frame(0, 0, 3, 2)
                             .Pixels(2, {2, 2, 2, 2, 2, 2})
                             .Trailer()
                             .Result());
    ASSERT_EQ(animated->Images().Count(), 2);
    EXPECT_EQ(PixelsOf(*ColorizerDraw(*animated)), PixelsOf(*ColorizerDraw(*single)));
    // A first entry without an image draws nothing.
    auto noImage = load(GifBuilder()
                            .Header(2, 1, kPalette)
                            .GraphicControl(true, 0)
                            .Byte(0)
                            .Frame(0, 0, 2, 1)
                            .Pixels(2, {0, 1})
                            .Trailer()
                            .Result());
    // The entry made by the control and zero byte counts as the first frame, and the image behind
    // it is not drawn in its place.
    EXPECT_EQ(PixelsOf(*ColorizerDraw(*noImage)), white(2, 1));
}

// MapToScreen scales the frame's edges by target size over screen size and adds the target's
// origin. For the target (10, 20, 18, 26) the factor is 2 both ways: left 10 + 1 × 2 = 12, right
// 10 + 3 × 2 = 16, top 22 and bottom 24.
TEST(GifRender, MapToScreenScalesAndRounds) {
    auto gif = load(GifBuilder().Header(4, 3, kPalette).Frame(1, 1, 2, 1).Pixels(2, {0, 1}).Trailer().Result());
    const TGIFSubImage& f = gif->Images()[0];
    EXPECT_EQ(gif->MapToScreen(f, Rect(0, 0, 4, 3)), Rect(1, 1, 3, 2));
    EXPECT_EQ(gif->MapToScreen(f, Rect(10, 20, 18, 26)), Rect(12, 22, 16, 24));
    // 1 × 5 / 4 = 1.25 → 1; 3 × 5 / 4 = 3.75 → 4; 1 × 2 / 3 = 0.67 → 1; 2 × 2 / 3 = 1.33 → 1
    EXPECT_EQ(gif->MapToScreen(f, Rect(0, 0, 5, 2)), Rect(1, 1, 4, 1));
    // Halves round away from zero: 1 × 6 / 4 = 1.5 → 2.
    EXPECT_EQ(gif->MapToScreen(f, Rect(0, 0, 6, 3)).Left, 2);
    auto zero = load(GifBuilder().Header(0, 0, kPalette).Frame(1, 1, 2, 1).Pixels(2, {0, 1}).Trailer().Result());
    // A 0 × 0 screen offers no scale to divide by; the result is an empty rectangle, so nothing
    // gets drawn.
    EXPECT_EQ(zero->MapToScreen(zero->Images()[0], Rect(5, 5, 10, 10)), Rect(4, 4, 4, 4));
}

TEST(GifRender, StretchTileAndConversionToBitmap) {
    auto gif = load(GifBuilder().Header(2, 1, kPalette).Frame(0, 0, 2, 1).Pixels(2, {0, 1}).Trailer().Result());
    TBitmap stretched;
    stretched.SetPixelFormat(pf24bit);
    stretched.SetSize(4, 2);
    stretched.Canvas().StretchDraw(Rect(0, 0, 4, 2), gif.get());
    EXPECT_EQ(PixelsOf(stretched), (std::vector<TColor>{clRed, clRed, clLime, clLime, clRed, clRed, clLime, clLime}));

    // Tiling repeats the picture at its own size instead of stretching it. Five columns hold two
    // and a half copies, so every row ends in the red half of a cut tile.
    gif->DrawFlags = gif->DrawFlags.With(dfTile);
    TBitmap tiled;
    tiled.SetPixelFormat(pf24bit);
    tiled.SetSize(5, 2);
    tiled.Canvas().StretchDraw(Rect(0, 0, 5, 2), gif.get());
    EXPECT_EQ(PixelsOf(tiled),
              (std::vector<TColor>{clRed, clLime, clRed, clLime, clRed, clRed, clLime, clRed, clLime, clRed}));

    TBitmap converted;
    // Conversion takes the GIF's own size and ignores the tile flag still set above: one copy of 2
    // × 1 pixels results.
    converted.Assign(gif.get());
    EXPECT_EQ(PixelsOf(converted), (std::vector<TColor>{clRed, clLime}));
}

TEST(GifRender, DitheringToTheColourCube) {
    // This switch outlives the draw, so it is turned off right after it and before the first
    // ASSERT, which could leave the function early and keep it on for later tests.
    SetPaletteScreen(true);
    // The cube has six levels per channel, 51 apart. 51, 102 and 153 are levels themselves, so
    // that colour must come out exact, while 128 is none and has to be mixed.
    const TColor onCube = RGB(51, 102, 153), grey = RGB(128, 128, 128);
    std::vector<uint8_t> px(16 * 8, 1);
    px[5] = 0;
    px[6] = 2;
    auto gif = load(GifBuilder()
                        .Header(16, 8, {onCube, grey, clWhite, clBlack})
                        .GraphicControl(true, 2)
                        .Frame(0, 0, 16, 8)
                        .Pixels(2, px)
                        .Trailer()
                        .Result());
    auto bmp = ColorizerDraw(*gif);
    SetPaletteScreen(false);
    EXPECT_EQ(bmp->GetPixel(5, 0), onCube);
    EXPECT_EQ(bmp->GetPixel(6, 0), clWhite);  // transparent
    ASSERT_NE(gif->Images()[0].Bitmap(), nullptr);
    // 6 × 6 × 6 levels make 216 colours, so entry 215 is the last one, white.
    EXPECT_EQ(gif->Images()[0].Bitmap()->ColorTable()[215], QuadOf(clWhite));
    // Grey 128 lies between the cube levels 102 and 153; the diffused error
    // mixes them so that the mean stays close to 128.
    int sum = 0, count = 0;
    // Row 0 is left out because it holds the two pixels that are not grey. In the other 112 pixels
    // about 51% must be 153, as 102 + 0.51 × 51 ≈ 128; plain rounding to the nearest level would
    // give 153 throughout and fail the mean.
    for (int y = 1; y < 8; ++y)
        for (int x = 0; x < 16; ++x) {
            TColor c = bmp->GetPixel(x, y);
            ASSERT_TRUE(GetRValue(c) == 102 || GetRValue(c) == 153) << x << "," << y;
            sum += GetRValue(c);
            ++count;
        }
    EXPECT_NEAR(double(sum) / count, 128.0, 4.0);
}

// Throwing EAbort from a progress handler stops the draw without an exception reaching the caller.
// The rows done so far do not show and no frame bitmap is kept, so the next draw starts afresh and
// completes.
TEST(GifRender, ProgressAndAbort) {
    std::vector<uint8_t> px(10 * 70, 1);
    auto gif = load(GifBuilder().Header(10, 70, kPalette).Frame(0, 0, 10, 70).Pixels(2, px).Trailer().Result());
    std::vector<int> running;
    bool abort = true;
    gif->OnProgress = [&](TObject*, TProgressStage stage, uint8_t percent, bool, const TRect&, const std::string& m) {
        if (m != kMsgGifRendering) return;
        if (stage == TProgressStage::psRunning) running.push_back(percent);
        // The report for row 0 has percent 0 and passes, so the abort comes at row 32, after
        // rendering has really begun.
        if (abort && stage == TProgressStage::psRunning && percent > 0) throw EAbort();
    };
    auto bmp = ColorizerDraw(*gif);
    EXPECT_EQ(PixelsOf(*bmp), white(10, 70));
    EXPECT_EQ(gif->Images()[0].Bitmap(), nullptr);
    abort = false;
    running.clear();
    bmp = ColorizerDraw(*gif);
    EXPECT_EQ(bmp->GetPixel(3, 69), clLime);
    // Reports come every 32 rows with the percentage cut to a whole number: 3200 / 70 gives 45 and
    // 6400 / 70 gives 91.
    EXPECT_EQ(running, (std::vector<int>{0, 45, 91}));  // rows 0, 32 and 64
}

TEST(GifRender, LargeFrameRendersLikeSmallOne) {
    const int w = 1000, h = 600;
    std::vector<uint8_t> px(size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) px[size_t(y) * w + x] = uint8_t((x / 7 + y / 5) % 4);
    auto gif = load(GifBuilder().Header(w, h, kPalette).GraphicControl(true, 3).Frame(0, 0, w, h).Pixels(2, px).Trailer().Result());
    auto bmp = ColorizerDraw(*gif);
    // Index 3 is black in the palette but transparent here, so the white background is expected in
    // its place.
    const TColor colors[4] = {clRed, clLime, clBlue, clWhite};
    // The steps 37 and 53 are multiples of neither 5 nor 7, so the samples fall at changing places
    // in the pattern's blocks. At (53, 37) the index is (7 + 7) % 4 = 2, blue.
    for (int y = 0; y < h; y += 37)
        for (int x = 0; x < w; x += 53) ASSERT_EQ(bmp->GetPixel(x, y), colors[px[size_t(y) * w + x]]) << x << "," << y;
}

// An opaque frame drawn at its size onto a 24-bit bitmap goes straight into
// the bitmap's rows: the same pixels as through the frame bitmap (indices
// beyond the palette black), the same progress, told once, and the frame
// bitmap still made on demand.
// The colorizer skips the white background only under a draw that paints
// every pixel: anything less keeps white where the frame does not paint.
TEST(GifRender, ColorizerKeepsWhiteWhereTheFirstFrameDoesNotPaint) {
    const std::vector<uint8_t> px{0, 1, 2, 2, 1, 0};
    // `paintsAll` is the promise asked for before drawing, and `want` is what the screen must then
    // show. A promise given wrongly would leave pixels without their white background.
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        bool paintsAll;
        std::vector<TColor> want;  // the 3 x 2 screen
    };
    const std::vector<Case> cases = {
        {"opaque frame over the screen", GifBuilder().Header(3, 2, kPalette).Frame(0, 0, 3, 2).Pixels(2, px).Trailer().Result(),
         true, {clRed, clLime, clBlue, clBlue, clLime, clRed}},
        {"interlaced opaque frame",
         GifBuilder().Header(3, 2, kPalette).Frame(0, 0, 3, 2, {}, true).Pixels(2, InterlaceRows(px, 3, 2)).Trailer().Result(),
         true, {clRed, clLime, clBlue, clBlue, clLime, clRed}},
        {"transparent index 1",
         GifBuilder().Header(3, 2, kPalette).GraphicControl(true, 1).Frame(0, 0, 3, 2).Pixels(2, px).Trailer().Result(),
         false, {clRed, clWhite, clBlue, clBlue, clWhite, clRed}},
        {"frame one column short",
         GifBuilder().Header(3, 2, kPalette).Frame(0, 0, 2, 2).Pixels(2, {0, 1, 2, 2}).Trailer().Result(),
         false, {clRed, clLime, clWhite, clBlue, clBlue, clWhite}},
        {"frame one row down",
         GifBuilder().Header(3, 2, kPalette).Frame(0, 1, 3, 1).Pixels(2, {2, 1, 0}).Trailer().Result(),
         false, {clWhite, clWhite, clWhite, clBlue, clLime, clRed}},
        {"two frames, the first short",
         GifBuilder()
             .Header(3, 2, kPalette)
             .GraphicControl(false, 0, 10)
             .Frame(1, 0, 2, 2)
             .Pixels(2, {0, 1, 2, 0})
             .GraphicControl(false, 0, 10)
             .Frame(0, 0, 3, 2)
             .Pixels(2, px)
             .Trailer()
             .Result(),
         false, {clWhite, clRed, clLime, clWhite, clBlue, clRed}},
    };
    for (const auto& c : cases) {
        auto gif = load(c.bytes);
        EXPECT_EQ(gif->DrawPaintsEveryPixel(), c.paintsAll) << c.name;
        TImageColorizer colorizer;
        // Setting the GIF as the original makes the colorizer turn it into a bitmap, which is why
        // the graphic read back is a TBitmap. It must match both the list and the result of
        // ColorizerDraw.
        colorizer.PictureOriginal().SetGraphic(gif.get());
        auto* original = dynamic_cast<TBitmap*>(colorizer.PictureOriginal().Graphic());
        ASSERT_NE(original, nullptr) << c.name;
        EXPECT_EQ(PixelsOf(*original), c.want) << c.name;
        EXPECT_EQ(PixelsOf(*original), PixelsOf(*ColorizerDraw(*gif))) << c.name;
    }
    // A progress handler may abort the draw before any pixel: no promise then.
    auto gif = load(cases[0].bytes);
    // The handler does nothing; its mere presence withdraws the promise.
    gif->OnProgress = [](TObject*, TProgressStage, uint8_t, bool, const TRect&, const std::string&) {};
    EXPECT_FALSE(gif->DrawPaintsEveryPixel());
    // Removed again so that the next answer can depend on the tile flag alone.
    gif->OnProgress = nullptr;
    gif->DrawFlags = gif->DrawFlags.With(dfTile);
    EXPECT_FALSE(gif->DrawPaintsEveryPixel());
}

TEST(GifRender, DirectDrawMatchesTheFrameBitmapRoad) {
    const int w = 37, h = 40;
    std::vector<uint8_t> px(size_t(w) * h);
    // Code size 3 allows indices 0 to 7 while the palette has four entries, so the pattern also
    // yields indices that must turn black.
    for (size_t i = 0; i < px.size(); ++i) px[i] = uint8_t((i * 7 + i / 5) % 8);
    auto gif = load(GifBuilder().Header(w + 3, h + 2, kPalette).Frame(2, 1, w, h).Pixels(3, px).Trailer().Result());
    int rendering = 0;
    gif->OnProgress = [&](TObject*, TProgressStage, uint8_t, bool, const TRect&, const std::string& m) {
        rendering += m == kMsgGifRendering;
    };
    auto direct = ColorizerDraw(*gif);
    EXPECT_EQ(rendering, 4);  // starting, rows 0 and 32, ending
    EXPECT_EQ(gif->Images()[0].Bitmap(), nullptr);
    auto again = ColorizerDraw(*gif);
    // The count stays at 4: a second draw of the same frame renders without reporting again, and
    // still no frame bitmap exists.
    EXPECT_EQ(rendering, 4);
    auto want = white(w + 3, h + 2);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint8_t index = px[size_t(y) * w + x];
            // The screen is w + 3 = 40 pixels wide and the frame begins at (2, 1), so frame pixel
            // (0, 0) is at 1 × 40 + 2 = 42.
            want[size_t(y + 1) * (w + 3) + 2 + x] = index < kPalette.size() ? kPalette[index] : clBlack;
        }
    EXPECT_EQ(PixelsOf(*direct), want);
    EXPECT_EQ(PixelsOf(*again), want);

    // Drawn at twice its size, the frame goes through its bitmap, silently.
    TBitmap large;
    large.SetPixelFormat(pf24bit);
    large.SetSize(2 * (w + 3), 2 * (h + 2));
    large.Canvas().StretchDraw(TRect{0, 0, large.Width(), large.Height()}, gif.get());
    EXPECT_EQ(rendering, 4);
    ASSERT_NE(gif->Images()[0].Bitmap(), nullptr);
    // Frame pixel (5, 3) is at (7, 4) on the screen and covers columns 14 and 15 from row 8 when
    // doubled. The check reads (15, 8), the second of the two columns, against entry 4 × 40 + 7 =
    // 167.
    EXPECT_EQ(large.GetPixel(2 * (2 + 5) + 1, 2 * (1 + 3)), want[size_t(1 + 3) * (w + 3) + 2 + 5]);
}

}  // namespace
}  // namespace lumivance::test
