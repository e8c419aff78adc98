// SPDX-License-Identifier: GPL-3.0-or-later
// The picture model: bitmap storage and conversions, the picture holder,
// the registries and the software canvas.
#include <gtest/gtest.h>

#include "codecs/RegisterPictureKinds.h"
#include "imaging/Bitmap.h"
#include "imaging/Canvas.h"
#include "imaging/Icon.h"
#include "imaging/Picture.h"
#include "runtime/Exception.h"
#include "support/TestSupport.h"

using namespace lumivance;
using namespace lumivance::test;

// The format is set while the bitmap is still empty, so the white check covers the pixels that the
// two size calls bring into being.
TEST(Bitmap, EmptyTwentyFourBitThenSizedHasPaddedStrideAndWhitePixels) {
    TBitmap bmp;
    EXPECT_EQ(bmp.PixelFormat(), pfDevice);
    EXPECT_TRUE(bmp.Empty());
    bmp.SetPixelFormat(pf24bit);
    bmp.SetWidth(10);
    bmp.SetHeight(4);
    EXPECT_EQ(bmp.Stride(), 32u);  // 30 pixel bytes padded to a multiple of 4
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 10; ++x) ASSERT_EQ(bmp.GetPixel(x, y), clWhite) << x << "," << y;
}

TEST(Bitmap, RowZeroIsTheTopRowStoredLast) {
    // Each row carries its own number in the red channel, so a swapped or shifted row shows up at
    // once. Pixels are stored blue, green, red, which puts the red byte at offset 2.
    auto bmp = MakeBitmap(2, 3, [](int, int y) { return RGB(uint8_t(y), 0, 0); });
    // Storage is bottom-up: the first stored row is the bottom row (y = 2).
    EXPECT_EQ(bmp->Bits()[2], 2);
    // Row numbers count from the top whatever the storage order: row 0 gives red 0 although its
    // bytes come last.
    EXPECT_EQ(bmp->ScanLineRead(0)[2], 0);
}

TEST(Bitmap, RowAccessOutsideTheHeightFails) {
    auto bmp = MakeSolidBitmap(3, 2, clBlack);
    // The valid rows are 0 and 1. The list takes the nearest bad row on either side, -1 and 2, and
    // one far beyond.
    for (int row : {-1, 2, 1000}) {
        try {
            bmp->ScanLine(row);
            // Reached when no exception came. FAIL returns from the test, so the remaining rows
            // are not tried.
            FAIL() << "row " << row << " accepted";
        } catch (const Exception& e) {
            EXPECT_STREQ(e.what(), "Indice ligne hors limites");
        }
    }
}

TEST(Bitmap, SharedStorageStaysIndependentAfterAWrite) {
    auto a = MakeSolidBitmap(4, 4, clRed);
    TBitmap b;
    // Assign shares the pixel storage instead of copying it; the copy is put off until one side is
    // written.
    b.Assign(a.get());
    EXPECT_TRUE(b.SharesStorageWith(*a));
    // Asking for a writable row is what separates the two bitmaps. Byte 0 is the blue of x = 0, so
    // red (255, 0, 0) becomes (255, 0, 0x12) in b alone.
    b.ScanLine(1)[0] = 0x12;
    EXPECT_FALSE(b.SharesStorageWith(*a));
    EXPECT_EQ(a->GetPixel(0, 1), clRed);
    EXPECT_EQ(b.GetPixel(0, 1), RGB(255, 0, 0x12));
}

TEST(Bitmap, PixelFormatChangesNotifyOnlyWhenTheyChangeSomething) {
    TBitmap bmp;
    int changes = 0;
    bmp.OnChange = [&](TObject*) { ++changes; };
    // A bitmap without pixels still notifies when its format really changes, here from pfDevice.
    // Repeating the same format leaves the count at 1.
    bmp.SetPixelFormat(pf24bit);
    EXPECT_EQ(changes, 1);
    bmp.SetPixelFormat(pf24bit);
    EXPECT_EQ(changes, 1);
    // pfCustom describes no layout a bitmap could be converted to, so it is refused with an
    // exception.
    EXPECT_THROW(bmp.SetPixelFormat(pfCustom), EInvalidGraphic);
}

TEST(Bitmap, PaletteBitmapConvertedToTwentyFourBitsKeepsColoursAndPalette) {
    TBitmap bmp;
    std::vector<TRGBQuad> table = {QuadOf(RGB(10, 20, 30)), QuadOf(RGB(200, 100, 50))};
    // At 1 bit a row of 4 pixels needs one byte and is padded to 4, so the two rows take 8 bytes.
    std::vector<uint8_t> bits(4 * 2, 0);
    bits[0] = 0x40;  // bottom row: pixels 0,1,0,0 (x = 1 is index 1)
    bmp.SetImage(pf1bit, 4, 2, bits, table);
    bmp.SetPixelFormat(pf24bit);
    // The first stored byte is the bottom row, y = 1 here. 0x40 is 0100 0000 in binary and the
    // highest bit is the leftmost pixel, so x = 1 takes entry 1 and x = 0 takes entry 0.
    EXPECT_EQ(bmp.GetPixel(1, 1), RGB(200, 100, 50));
    EXPECT_EQ(bmp.GetPixel(0, 1), RGB(10, 20, 30));
    // The 24-bit pixels no longer index the table, yet the bitmap must keep it unchanged.
    EXPECT_EQ(bmp.KeptPalette(), table);
}

TEST(Bitmap, EightBitConversionUsesTheHalftonePalette) {
    // These three colours have channels that are multiples of 51 and stand in the halftone palette
    // themselves, so the conversion must return them exactly and not just nearly.
    auto bmp = MakeBitmap(3, 1, [](int x, int) { return x == 0 ? clWhite : x == 1 ? RGB(255, 0, 0) : RGB(51, 102, 153); });
    bmp->SetPixelFormat(pf8bit);
    // The table is the fixed palette as a whole, not one gathered from the colours in use.
    EXPECT_EQ(bmp->ColorTable(), HalftonePalette());
    EXPECT_EQ(bmp->GetPixel(0, 0), clWhite);
    EXPECT_EQ(bmp->GetPixel(1, 0), RGB(255, 0, 0));
    EXPECT_EQ(bmp->GetPixel(2, 0), RGB(51, 102, 153));
}

TEST(Bitmap, NearestHalftoneIndexMatchesAFullSearch) {
    const auto& pal = HalftonePalette();
    // The steps of 7, 11 and 5 sample 37 × 24 × 52 = 46176 colours, which keeps the full search
    // affordable while still reaching values between the palette's levels.
    for (int r = 0; r < 256; r += 7)
        for (int g = 0; g < 256; g += 11)
            for (int b = 0; b < 256; b += 5) {
                // The start value lies above the largest possible distance, 3 × 255² = 195075, so
                // entry 0 is always taken first.
                int best = 0, bestDist = 1 << 30;
                for (int i = 0; i < 256; ++i) {
                    int dr = pal[i].rgbRed - r, dg = pal[i].rgbGreen - g, db = pal[i].rgbBlue - b;
                    int d = dr * dr + dg * dg + db * db;
                    // The strict comparison keeps the lowest index when two entries are equally
                    // near. NearestHalftoneIndex must settle ties the same way, since indices are
                    // compared and not colours.
                    if (d < bestDist) { bestDist = d; best = i; }
                }
                ASSERT_EQ(NearestHalftoneIndex(uint8_t(r), uint8_t(g), uint8_t(b)), best) << r << "," << g << "," << b;
            }
}

TEST(Bitmap, ResizingKeepsTheTopLeftAndFillsWithWhite) {
    auto bmp = MakeSolidBitmap(2, 2, clBlack);
    // Rows are stored bottom-up, so a greater height moves the old rows within the storage. Pixel
    // (1, 1) shows that they stayed at the top left; (2, 0) lies in the new column and (0, 2) in
    // the new row.
    bmp->SetSize(3, 3);
    EXPECT_EQ(bmp->GetPixel(1, 1), clBlack);
    EXPECT_EQ(bmp->GetPixel(2, 0), clWhite);
    EXPECT_EQ(bmp->GetPixel(0, 2), clWhite);
}

TEST(Bitmap, TransparentColourDefaultsToTheBottomLeftPixel) {
    // In a bitmap 2 rows high the bottom left pixel is (0, 1), the one lime pixel here.
    auto bmp = MakeBitmap(2, 2, [](int x, int y) { return x == 0 && y == 1 ? clLime : clBlack; });
    EXPECT_EQ(bmp->TransparentColor(), clLime);
    // A colour set explicitly takes the place of the one read from the pixels.
    bmp->SetTransparentColor(clRed);
    EXPECT_EQ(bmp->TransparentColor(), clRed);
}

TEST(Picture, RegistryFindsTheLatestRowCaseInsensitively) {
    // Several tests make this call, and the count of 43 below has to hold when they run in one
    // process, so a repeated registration must not add rows.
    RegisterPictureKinds();
    const TGraphicClass* gif = FileFormats().FindExt("GIF");
    ASSERT_NE(gif, nullptr);
    EXPECT_STREQ(gif->name, "TGIFImage");
    // The lookup takes the extension with or without its leading dot.
    EXPECT_STREQ(FileFormats().FindExt(".gif")->name, "TGIFImage");
    EXPECT_STREQ(FileFormats().FindExt("pcx")->name, "TPCXGraphic");
    EXPECT_EQ(FileFormats().FindExt("nothing"), nullptr);
    // The 37 rows of the program's first formats keep their places; WebP,
    // AVIF, HEIF and JPEG XL follow them.
    ASSERT_EQ(FileFormats().Entries().size(), 43u);
    // Positions 0 and 36 pin both ends of the first 37 rows, so a row inserted among them is
    // noticed.
    EXPECT_EQ(FileFormats().Entries()[0].extension, "wmf");
    EXPECT_EQ(FileFormats().Entries()[36].description, "GIF Image");
    const char* today[] = {"webp", "avif", "heic", "heif", "hif", "jxl"};
    // The six newer extensions take positions 37 to 42, in this order.
    for (size_t i = 0; i < 6; ++i) EXPECT_EQ(FileFormats().Entries()[37 + i].extension, today[i]);
    EXPECT_STREQ(FileFormats().FindExt("WEBP")->name, "TWebPGraphic");
    EXPECT_STREQ(FileFormats().FindExt("avif")->name, "TAVIFGraphic");
    EXPECT_STREQ(FileFormats().FindExt("HEIC")->name, "THEIFGraphic");
    EXPECT_STREQ(FileFormats().FindExt("jxl")->name, "TJXLGraphic");
}

TEST(Picture, UnknownExtensionFailsAndKeepsTheHolder) {
    RegisterPictureKinds();
    TPicture pic;
    auto bmp = MakeSolidBitmap(2, 2, clRed);
    pic.SetGraphic(bmp.get());
    // Read back from the picture, so that the last check compares the identity of the held object
    // and not its content.
    TGraphic* before = pic.Graphic();
    // In the second name the dot belongs to the directory, so the extension is empty and the
    // message ends in "(.)", as for a name without a dot.
    for (auto [name, ext] : {std::pair{"/tmp/noext", ""}, std::pair{"/tmp/a.dir/file", ""}, std::pair{"x.zzz", "zzz"}}) {
        try {
            pic.LoadFromFile(name);
            FAIL() << name;
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), std::string("Extension de fichier image inconnue (.") + ext + ")");
        }
    }
    EXPECT_EQ(pic.Graphic(), before);
}

TEST(Picture, FailedLoadKeepsThePreviousGraphicAndRaisesNothing) {
    TPicture pic;
    int changes = 0;
    auto bmp = MakeSolidBitmap(2, 2, clRed);
    pic.SetGraphic(bmp.get());
    // The handler is attached after SetGraphic, so the count covers the failed load alone.
    pic.OnChange = [&](TObject*) { ++changes; };
    EXPECT_THROW(pic.LoadFromFile("/nonexistent/picture.bmp"), EFOpenError);
    EXPECT_EQ(changes, 0);
    // The old width shows that the held graphic was not replaced before the file could be opened.
    EXPECT_EQ(pic.Width(), 2);
}

TEST(Picture, EveryChangeNotifiesExactlyOnce) {
    TPicture pic;
    int changes = 0;
    pic.OnChange = [&](TObject*) { ++changes; };
    // A picture that holds nothing reports a width of 0 instead of failing.
    EXPECT_EQ(pic.Width(), 0);
    auto bmp = MakeSolidBitmap(2, 2, clRed);
    pic.SetGraphic(bmp.get());
    EXPECT_EQ(changes, 1);
    // The picture listens to the graphic it holds and passes its change on as its own, so a
    // handler on the picture is enough to follow both.
    pic.Graphic()->SetWidth(5);  // the held graphic's own change
    EXPECT_EQ(changes, 2);
    // Null empties the holder and counts as one more change.
    pic.SetGraphic(nullptr);
    EXPECT_EQ(changes, 3);
    EXPECT_EQ(pic.Graphic(), nullptr);
}

TEST(Picture, BitmapAccessorReplacesOtherKindsWithAnEmptyBitmap) {
    RegisterPictureKinds();
    TPicture pic;
    TIcon icon;
    auto color = MakeSolidBitmap(4, 4, clRed), mask = MakeSolidBitmap(4, 4, clBlack);
    icon.SetImages(*color, *mask);
    pic.SetGraphic(&icon);
    int changes = 0;
    pic.OnChange = [&](TObject*) { ++changes; };
    // Bitmap() is more than a getter: when the picture holds another kind, that graphic is dropped
    // for an empty bitmap and the change is notified. Calling it just to look would lose the icon.
    TBitmap* bmp = pic.Bitmap();
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(bmp->Empty());
    // Now that a bitmap is held, the second call returns the same object and notifies nothing.
    EXPECT_EQ(pic.Bitmap(), bmp);
    EXPECT_EQ(changes, 1);
}

TEST(Picture, AssignBetweenKindsWithoutConversionNamesBothClasses) {
    TIcon icon;
    TBitmap bmp;
    try {
        icon.Assign(&bmp);
        FAIL();
    } catch (const Exception& e) {
        // The source class is named first and the destination second; the opposite assignment
        // below swaps them.
        EXPECT_EQ(e.Message(), "Impossible d'affecter TBitmap à TIcon");
    }
    try {
        // The cast makes the call go through the general TPersistent type, so the refusal depends
        // on the object's class at run time.
        bmp.Assign(static_cast<const TPersistent*>(&icon));
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Impossible d'affecter TIcon à TBitmap");
    }
    TIcon other;
    EXPECT_THROW(other.SetWidth(3), EInvalidGraphicOperation);
}

TEST(Picture, AssignToABitmapSharesTheHeldBitmap) {
    TPicture pic;
    auto src = MakeSolidBitmap(3, 3, clBlue);
    pic.SetGraphic(src.get());
    TBitmap out;
    // The pixels pass from src to the picture and on to out without a copy being made on the way.
    out.Assign(&pic);
    EXPECT_TRUE(out.SharesStorageWith(*src));
}

TEST(Canvas, DrawingAnEmptyGraphicDoesNothing) {
    auto target = MakeSolidBitmap(3, 3, clBlack);
    TBitmap empty;
    target->Canvas().Draw(0, 0, &empty);
    target->Canvas().Draw(0, 0, nullptr);
    EXPECT_EQ(target->GetPixel(1, 1), clBlack);
}

TEST(Canvas, StretchDrawRepeatsPixelsWithoutSmoothing) {
    auto src = MakeBitmap(2, 1, [](int x, int) { return x == 0 ? clRed : clBlue; });
    auto target = MakeSolidBitmap(4, 2, clBlack);
    // Each source pixel covers two columns and both rows: x = 0 and 1 come from red, x = 2 and 3
    // from blue, with no blended colour where they meet.
    target->Canvas().StretchDraw(Rect(0, 0, 4, 2), src.get());
    EXPECT_EQ(target->GetPixel(0, 0), clRed);
    EXPECT_EQ(target->GetPixel(1, 1), clRed);
    EXPECT_EQ(target->GetPixel(2, 0), clBlue);
    EXPECT_EQ(target->GetPixel(3, 1), clBlue);
}

TEST(Canvas, DrawingClipsToTheTarget) {
    auto src = MakeSolidBitmap(10, 10, clRed);
    auto target = MakeSolidBitmap(4, 4, clBlack);
    // The source would cover x from -5 to 4 and y from 2 to 11, which leaves the two bottom rows
    // of the target.
    target->Canvas().Draw(-5, 2, src.get());
    // Here x runs from 3 to 12 and y from -8 to 1, which leaves the last column in rows 0 and 1.
    target->Canvas().Draw(3, -8, src.get());
    EXPECT_EQ(target->GetPixel(0, 3), clRed);
    EXPECT_EQ(target->GetPixel(0, 1), clBlack);
    EXPECT_EQ(target->GetPixel(3, 1), clRed);
}

TEST(Canvas, TransparentAndMaskedCopiesLeaveTheSurfaceWhereAsked) {
    auto src = MakeBitmap(2, 1, [](int x, int) { return x == 0 ? clLime : clRed; });
    auto target = MakeSolidBitmap(2, 1, clBlack);
    // Source pixels of the given colour, lime, are skipped and the black surface stays there.
    target->Canvas().StretchBitmapTransparent(Rect(0, 0, 2, 1), *src, Rect(0, 0, 2, 1), clLime);
    EXPECT_EQ(target->GetPixel(0, 0), clBlack);
    EXPECT_EQ(target->GetPixel(1, 0), clRed);
    auto mask = MakeBitmap(2, 1, [](int x, int) { return x == 0 ? clBlack : clWhite; });
    auto target2 = MakeSolidBitmap(2, 1, clBlue);
    // Black in the mask copies the source pixel and white leaves the surface. Lime has no special
    // meaning here and is copied.
    target2->Canvas().MaskedCopy(Rect(0, 0, 2, 1), *src, *mask, Rect(0, 0, 2, 1));
    EXPECT_EQ(target2->GetPixel(0, 0), clLime);
    EXPECT_EQ(target2->GetPixel(1, 0), clBlue);
}

// Frames are drawn unscaled from 8-bit bitmaps through 1-bit masks, at any
// offset, partly outside the target; every pixel must follow the rule.
TEST(Canvas, UnscaledPaletteCopiesThroughAMaskFollowThePixelRule) {
    std::vector<TRGBQuad> table;
    // Red and green add up to 255 in each entry, so no table colour can be mistaken for the
    // background 1, 2, 3.
    for (int i = 0; i < 200; ++i) table.push_back(QuadOf(RGB(uint8_t(i), uint8_t(255 - i), uint8_t(i * 7))));
    TBitmap frame, mask;
    // With rows padded to 4 bytes, the 13 pixels take 16 bytes at 8 bits and 4 bytes at 1 bit, for
    // 7 rows each.
    std::vector<uint8_t> bits(BytesPerScanline(13, 8) * 7), maskBits(BytesPerScanline(13, 1) * 7, 0);
    // For example i = 6 gives index 222 in a table of 200 entries. The copy must resolve such an
    // index to the same colour as GetPixel does.
    for (size_t i = 0; i < bits.size(); ++i) bits[i] = uint8_t((i * 37) % 256);  // some indices beyond the table
    for (size_t i = 0; i < maskBits.size(); ++i) maskBits[i] = uint8_t(i * 91);
    frame.SetImage(pf8bit, 13, 7, bits, table);
    mask.SetImage(pf1bit, 13, 7, maskBits, {QuadOf(clBlack), QuadOf(clWhite)});
    // The first place lies wholly inside the 16 × 10 target; the others cut the frame at the left,
    // at the top and right, and at the right and bottom.
    for (TPoint at : {TPoint{0, 0}, TPoint{-4, 2}, TPoint{5, -3}, TPoint{9, 6}}) {
        auto target = MakeSolidBitmap(16, 10, RGB(1, 2, 3));
        target->Canvas().MaskedCopy(Bounds(at.X, at.Y, 13, 7), frame, mask, Rect(0, 0, 13, 7));
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 16; ++x) {
                int sx = x - at.X, sy = y - at.Y;
                TColor want = RGB(1, 2, 3);
                // The source position is tested first, so GetPixel is not asked for a pixel
                // outside the frame.
                if (sx >= 0 && sx < 13 && sy >= 0 && sy < 7 && mask.GetPixel(sx, sy) == clBlack) want = frame.GetPixel(sx, sy);
                ASSERT_EQ(target->GetPixel(x, y), want) << "at " << at.X << "," << at.Y << " pixel " << x << "," << y;
            }
    }
}
