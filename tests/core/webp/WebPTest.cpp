// SPDX-License-Identifier: GPL-3.0-or-later
// WebP reading (still, alpha, animation, damaged files, the size limit) and
// the WebP export road, with files made here through libwebp itself.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include <webp/encode.h>
#include <webp/mux.h>

#include "codecs/Export.h"
#include "codecs/FormatTable.h"
#include "codecs/RgbaRows.h"
#include "codecs/webp/WebPImage.h"
#include "runtime/Exception.h"
#include "runtime/ResourceLimit.h"
#include "support/TestSupport.h"

using namespace lumivance;
using namespace lumivance::test;

namespace {

// BGRA rows of a w × h picture: a colour ramp, alpha from opaque (left) to
// fully transparent (right).
std::vector<uint8_t> rampBGRA(int w, int h) {
    // The width must be at least 2, since alpha divides by w - 1. For w = 11 alpha goes from 255
    // at x = 0 through 128 at x = 5 (1275 / 10 is cut to 127) to 0 at x = 10. Blue stays below 256
    // up to x = 12, after which the cast wraps.
    std::vector<uint8_t> px;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            px.insert(px.end(), {uint8_t(x * 20), uint8_t(y * 30), uint8_t(200 - x * 10),
                                 uint8_t(255 - x * 255 / (w - 1))});
    return px;
}

std::vector<uint8_t> losslessBGRA(const std::vector<uint8_t>& px, int w, int h) {
    uint8_t* out = nullptr;
    // libwebp allocates the output and the caller releases it with WebPFree, hence the copy into a
    // vector first. A failed encode returns size 0 and gives an empty file. This call may change
    // the colour of fully transparent pixels, which does not disturb the comparisons here because
    // such pixels come out white.
    size_t size = WebPEncodeLosslessBGRA(px.data(), w, h, w * 4, &out);
    std::vector<uint8_t> file(out, out + size);
    WebPFree(out);
    return file;
}

// Takes the limits in force when it is constructed, so it must be declared before SetPictureLimits
// is called. The destructor puts them back even when a failed ASSERT or an exception leaves the
// test early.
struct LimitGuard {
    TPictureLimits saved = PictureLimits();
    ~LimitGuard() { SetPictureLimits(saved); }
};

void expectBitmapMatches(const TBitmap& bitmap, const std::vector<uint8_t>& bgra, int w, int h, int tolerance) {
    // A failed ASSERT leaves only this helper, not the calling test, but it does so before
    // GetPixel is called with coordinates outside a bitmap of the wrong size.
    ASSERT_EQ(bitmap.Width(), w);
    ASSERT_EQ(bitmap.Height(), h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The source is in BGRA order: p[0] is blue, p[2] red and p[3] alpha. Each channel is
            // expected as its blend over white, and a tolerance of 0 asks for equality.
            const uint8_t* p = &bgra[(size_t(y) * w + x) * 4];
            const TColor c = bitmap.GetPixel(x, y);
            EXPECT_NEAR(GetBValue(c), OverWhite(p[0], p[3]), tolerance) << x << "," << y;
            EXPECT_NEAR(GetGValue(c), OverWhite(p[1], p[3]), tolerance) << x << "," << y;
            EXPECT_NEAR(GetRValue(c), OverWhite(p[2], p[3]), tolerance) << x << "," << y;
        }
}

}  // namespace

TEST(WebPReader, LosslessAlphaIsLaidOverWhiteExactly) {
    const int w = 11, h = 5;
    const auto px = rampBGRA(w, h);
    TBitmap bitmap;
    DecodeWebP(losslessBGRA(px, w, h), bitmap);
    EXPECT_EQ(bitmap.PixelFormat(), pf24bit);
    expectBitmapMatches(bitmap, px, w, h, 0);
    EXPECT_EQ(bitmap.GetPixel(w - 1, 0), TColor(0xFFFFFF));  // fully transparent is white
}

TEST(WebPReader, AnimationComposesEveryFrameWithItsDelayAndLoopCount) {
    const int w = 6, h = 4;
    WebPAnimEncoderOptions options;
    ASSERT_TRUE(WebPAnimEncoderOptionsInit(&options));
    options.anim_params.loop_count = 3;
    WebPAnimEncoder* encoder = WebPAnimEncoderNew(w, h, &options);
    ASSERT_NE(encoder, nullptr);
    WebPConfig config;
    WebPConfigInit(&config);
    // Lossless keeps the frame colours exact, so the checks below can compare with pure red, lime
    // and blue.
    config.lossless = 1;
    // Frame 1 opaque red; frame 2 is green on its left half and transparent
    // on its right half (each frame given is the whole canvas); frame 3 blue.
    auto frame = [&](auto colourAt, int timestamp) {
        // Each value is written 0xAARRGGBB. In little-endian memory its bytes lie as B, G, R, A,
        // the order WebPPictureImportBGRA reads.
        std::vector<uint32_t> argb(size_t(w) * h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) argb[size_t(y) * w + x] = colourAt(x);
        WebPPicture pic;
        WebPPictureInit(&pic);
        // Must be set before the import: it sends the pixels to the ARGB plane instead of
        // converting them to YUV, which would lose colour.
        pic.use_argb = 1;
        pic.width = w;
        pic.height = h;
        WebPPictureImportBGRA(&pic, reinterpret_cast<const uint8_t*>(argb.data()), w * 4);
        EXPECT_TRUE(WebPAnimEncoderAdd(encoder, &pic, timestamp, &config));
        WebPPictureFree(&pic);
    };
    frame([](int) { return 0xFFFF0000u; }, 0);
    // The right half is transparent over a canvas that was red. White is expected there later, so
    // red would mean that the previous frame still showed through.
    frame([w](int x) { return x < w / 2 ? 0xFF00FF00u : 0x00000000u; }, 100);
    frame([](int) { return 0xFF0000FFu; }, 350);
    // Timestamps are start times, so the last frame needs an end. This call without a picture
    // closes it at 420. The delays are the differences: 100 - 0, 350 - 100 = 250 and 420 - 350 =
    // 70.
    WebPAnimEncoderAdd(encoder, nullptr, 420, nullptr);
    WebPData data;
    WebPDataInit(&data);
    ASSERT_TRUE(WebPAnimEncoderAssemble(encoder, &data));
    WebPAnimEncoderDelete(encoder);
    // The assembled bytes belong to data, so they are copied before WebPDataClear frees them.
    const std::vector<uint8_t> file(data.bytes, data.bytes + data.size);
    WebPDataClear(&data);

    EXPECT_TRUE(IsAnimatedWebP(file));
    const TAnimation animation = DecodeWebPAnimation(file);
    ASSERT_EQ(animation.frames.size(), 3u);
    EXPECT_EQ(animation.loopCount, 3);
    EXPECT_EQ(animation.frames[0].delayMs, 100);
    EXPECT_EQ(animation.frames[1].delayMs, 250);
    EXPECT_EQ(animation.frames[2].delayMs, 70);
    EXPECT_EQ(animation.frames[0].picture->GetPixel(5, 3), clRed);
    EXPECT_EQ(animation.frames[1].picture->GetPixel(0, 0), clLime);
    EXPECT_EQ(animation.frames[1].picture->GetPixel(5, 0), clWhite);  // transparent, over white
    EXPECT_EQ(animation.frames[2].picture->GetPixel(2, 2), clBlue);

    // The picture shown is frame 0.
    TBitmap first;
    DecodeWebP(file, first);
    std::string why;
    EXPECT_TRUE(SamePixels(first, *animation.frames[0].picture, &why)) << why;
}

TEST(WebPReader, DamagedFilesAndOversizedPicturesAreRefusedWithAMessage) {
    const auto file = losslessBGRA(rampBGRA(11, 5), 11, 5);
    // The cuts leave nothing at all, the RIFF tag and size only, everything up to the end of the
    // first chunk's header, half the file, and the file without its last byte. Both the still and
    // the animation reader must refuse each of them.
    for (size_t cut : {size_t(0), size_t(8), size_t(20), file.size() / 2, file.size() - 1}) {
        SCOPED_TRACE(cut);
        TBitmap bitmap;
        std::vector<uint8_t> part(file.begin(), file.begin() + std::ptrdiff_t(cut));
        EXPECT_THROW(DecodeWebP(part, bitmap), EInvalidGraphic);
        EXPECT_THROW(DecodeWebPAnimation(part), EInvalidGraphic);
    }
    LimitGuard guard;
    // The picture is 11 × 5: its 55 pixels are well under 1000, so it is the side limit of 10 that
    // refuses it. The file itself is whole, and the error type differs from that of a damaged one.
    SetPictureLimits({10, 1000});
    TBitmap bitmap;
    EXPECT_THROW(DecodeWebP(file, bitmap), EPictureTooLarge);
}

TEST(WebPExport, LosslessRoundTripsAndLossyStaysNearTheSource) {
    auto photo = MakePhotoBitmap(40, 30, 5);
    TExportOptions lossless;
    lossless.webpLossless = true;
    TBitmap back;
    DecodeWebP(EncodeWebP(*photo, lossless), back);
    std::string why;
    EXPECT_TRUE(SamePixels(back, *photo, &why)) << why;

    TExportOptions low, high;
    low.webpQuality = 10;
    // The two calls differ only in quality, 10 against the default, so the smaller file shows that
    // the option reaches the encoder.
    const auto small = EncodeWebP(*photo, low);
    const auto normal = EncodeWebP(*photo, high);  // quality 80 by default
    EXPECT_LT(small.size(), normal.size());
    DecodeWebP(normal, back);
    ASSERT_EQ(back.Width(), 40);
    double error = 0;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) {
            const TColor a = back.GetPixel(x, y), b = photo->GetPixel(x, y);
            // The differences are taken as int, so a darker result counts as a positive error
            // instead of wrapping. They are summed over 40 × 30 × 3 = 3600 channel values, and a
            // mean of 6 allows a total of 21600.
            error += std::abs(int(GetRValue(a)) - GetRValue(b)) + std::abs(int(GetGValue(a)) - GetGValue(b)) +
                     std::abs(int(GetBValue(a)) - GetBValue(b));
        }
    EXPECT_LT(error / (40 * 30 * 3), 6.0);  // mean error of quality 80
}

// A 24-bit bitmap is imported from its own bottom-up rows: the bytes must be
// those of libwebp given a top-down copy at the same settings (one row, a
// padded stride, an 8-bit bitmap that takes the copy).
TEST(WebPExport, ImportingTheBitmapsOwnRowsGivesTheBytesOfATopDownCopy) {
    struct Case {
        int width, height;
        TPixelFormat format;
    };
    // 41 pixels take 123 bytes in a row stored on 124, and 17 take 51 on 52, so a wrong stride
    // would shift the rows. The single row is the case where top-down and bottom-up coincide.
    for (const Case c : {Case{41, 30, pf24bit}, Case{17, 1, pf24bit}, Case{40, 30, pf8bit}}) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        auto photo = MakePhotoBitmap(c.width, c.height, 3);
        // The reduction to 8 bits comes before the copy is taken, so both encodings start from the
        // same palette colours.
        if (c.format != pf24bit) photo->SetPixelFormat(c.format);
        const std::vector<uint8_t> copy = TopDownBGR(*photo);
        WebPConfig config;
        ASSERT_TRUE(WebPConfigInit(&config));
        // Must equal the default quality of TExportOptions, which the call at the end of the loop
        // uses. Otherwise the two files would differ for that reason alone.
        config.quality = 80;
        WebPPicture pic;
        ASSERT_TRUE(WebPPictureInit(&pic));
        pic.width = c.width;
        pic.height = c.height;
        ASSERT_TRUE(WebPPictureImportBGR(&pic, copy.data(), c.width * 3));
        WebPMemoryWriter writer;
        WebPMemoryWriterInit(&writer);
        // WebPEncode hands its output to this function, which appends it to the writer behind
        // custom_ptr. Both have to be set before the encoding starts.
        pic.writer = WebPMemoryWrite;
        pic.custom_ptr = &writer;
        ASSERT_TRUE(WebPEncode(&config, &pic));
        const std::vector<uint8_t> expected(writer.mem, writer.mem + writer.size);
        WebPPictureFree(&pic);
        WebPMemoryWriterClear(&writer);
        EXPECT_TRUE(EncodeWebP(*photo, TExportOptions{}) == expected);
    }
}

// Rows imported band by band (even bands, an odd last one, odd widths) fill
// the library's planes as one import of the whole picture does.
TEST(WebPExport, RowsImportedInBandsGiveTheBytesOfTheWholePicture) {
    struct Case {
        int width, height;
        bool lossless;
    };
    // Lossy WebP shares one chroma sample between two rows, so a band that ended on an odd row
    // inside the picture would average the wrong pair. The odd heights 401, 351 and 1 leave a last
    // row without a partner.
    for (const Case c : {Case{4001, 401, false}, Case{2999, 2, false}, Case{1, 1, false}, Case{2001, 351, true}}) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        auto photo = MakePhotoBitmap(c.width, c.height, 5);
        TExportOptions options;
        options.webpQuality = 70;
        options.webpLossless = c.lossless;
        int next = 0;
        // The callback gets a buffer and a row count and fills it from the top down. next lives
        // outside it and carries the position from one band to the next. Rows are packed at width
        // × 3 bytes, so the padding of a stored row is not copied.
        const std::vector<uint8_t> rows = EncodeWebPRows(
            c.width, c.height,
            [&](uint8_t* band, int count) {
                for (int i = 0; i < count; ++i, ++next)
                    std::memcpy(band + size_t(i) * size_t(c.width) * 3, photo->ScanLineRead(next), size_t(c.width) * 3);
            },
            options);
        // The bands must add up to the height, with no row asked for twice or left out.
        EXPECT_EQ(next, c.height);
        EXPECT_TRUE(rows == EncodeWebP(*photo, options));
    }
}

TEST(WebPExport, WritesThroughTheSafeSaveAndRefusesPicturesTooWide) {
    const std::string dir = MakeTempDir("webp");
    auto photo = MakePhotoBitmap(9, 7, 2);
    ExportPicture(FindExportFormat("WEBP")->id, *photo, dir + "/a.webp");
    TBitmap back;
    DecodeWebP(ReadFile(dir + "/a.webp"), back);
    EXPECT_EQ(back.Width(), 9);

    // WebP allows sides up to 16383, so this width is one too many.
    auto wide = MakeSolidBitmap(16384, 1, clRed);
    // The three bytes stand for an earlier save. The failed export must leave them as they are, so
    // the target may not be emptied before the encoding has succeeded.
    WriteFile(dir + "/b.webp", {1, 2, 3});
    EXPECT_THROW(ExportPicture(TExportKind::WEBP, *wide, dir + "/b.webp", {}), EInvalidGraphicOperation);
    EXPECT_EQ(ReadFile(dir + "/b.webp"), (std::vector<uint8_t>{1, 2, 3}));  // the old file is kept
}
