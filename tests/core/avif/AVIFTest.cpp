// SPDX-License-Identifier: GPL-3.0-or-later
// AVIF reading (8, 10 and 12 bits, alpha, sequences, damaged files, the size
// limit) and the AVIF export road, with files made here through libavif.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include <avif/avif.h>

#include "codecs/Export.h"
#include "codecs/FormatTable.h"
#include "codecs/RgbaRows.h"
#include "codecs/avif/AVIFImage.h"
#include "runtime/Exception.h"
#include "runtime/ResourceLimit.h"
#include "support/TestSupport.h"

using namespace lumivance;
using namespace lumivance::test;

namespace {

// Both sides stay above 1, because the alpha ramp divides by kW - 1. The two sides differ, so
// swapped rows and columns would show up in the size checks.
constexpr int kW = 12, kH = 6;

// Sample (channel c of pixel x, y) of a picture of the given depth: ramps
// covering the whole range, so the reduction to 8 bits meets every rounding.
uint16_t sampleAt(int x, int y, int c, int depth) {
    const int max = (1 << depth) - 1;
    // At 8 bits, x = 0 gives 255, x = 1 gives 255 - 23 = 232 and x = 11 gives 0, so both ends of
    // the range are met.
    if (c == 3) return uint16_t(max - x * max / (kW - 1));  // alpha: opaque to transparent
    // Multiplying and wrapping scatters neighbouring samples over the range. At 8 bits, pixel (3,
    // 2) has red 313 * 7 = 2191, which wraps to 143, and green 366 * 7 = 2562, which wraps to 2.
    return uint16_t(((x * 37 + y * 101 + c * 53) * 7) % (max + 1));
}

// A lossless file (identity matrix, 4:4:4, quantizer 0) of those samples,
// optionally followed by a second, different image of a sequence.
std::vector<uint8_t> makeLossless(int depth, bool alpha, bool sequence = false) {
    avifEncoder* encoder = avifEncoderCreate();
    // Equal minimum and maximum leave the encoder no other quantizer to choose. Alpha is coded
    // separately and needs its own pair on the next line.
    encoder->minQuantizer = encoder->maxQuantizer = AVIF_QUANTIZER_LOSSLESS;
    encoder->minQuantizerAlpha = encoder->maxQuantizerAlpha = AVIF_QUANTIZER_LOSSLESS;
    encoder->speed = AVIF_SPEED_FASTEST;
    avifRWData out = AVIF_DATA_EMPTY;
    for (int image = 0; image < (sequence ? 2 : 1); ++image) {
        avifImage* img = avifImageCreate(kW, kH, uint32_t(depth), AVIF_PIXEL_FORMAT_YUV444);
        // The identity matrix stores the colour channels unconverted. Any other matrix would
        // round, and the exact comparison in the depth test would fail.
        img->matrixCoefficients = AVIF_MATRIX_COEFFICIENTS_IDENTITY;
        img->yuvRange = AVIF_RANGE_FULL;
        avifRGBImage rgb;
        avifRGBImageSetDefaults(&rgb, img);
        rgb.format = alpha ? AVIF_RGB_FORMAT_BGRA : AVIF_RGB_FORMAT_BGR;
        rgb.depth = uint32_t(depth);
        const int channels = alpha ? 4 : 3;
        const int bytes = depth > 8 ? 2 : 1;
        std::vector<uint8_t> px(size_t(kW) * kH * channels * bytes);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                for (int c = 0; c < channels; ++c) {
                    // Turns the position in memory into the channel number of sampleAt: 0 (blue)
                    // becomes 2 and 2 (red) becomes 0.
                    const int channel = c < 3 ? 2 - c : 3;  // blue, green, red, alpha in memory
                    // The second image is all zeros, so a reader that took it instead of the first
                    // would give black.
                    uint16_t v = image == 0 ? sampleAt(x, y, channel, depth) : 0;
                    const size_t at = (size_t(y) * kW + x) * channels + c;
                    // libavif takes samples deeper than 8 bits as 16-bit words in native byte
                    // order, hence the index counts samples and not bytes.
                    if (bytes == 2)
                        reinterpret_cast<uint16_t*>(px.data())[at] = v;
                    else
                        px[at] = uint8_t(v);
                }
        // rgb only borrows this buffer, so px has to live until the conversion below is done.
        rgb.pixels = px.data();
        rgb.rowBytes = uint32_t(kW * channels * bytes);
        EXPECT_EQ(avifImageRGBToYUV(img, &rgb), AVIF_RESULT_OK);
        if (sequence) {
            // Adding an image writes no output yet; avifEncoderFinish produces the file after the
            // loop. avifEncoderWrite does both steps for a single picture.
            EXPECT_EQ(avifEncoderAddImage(encoder, img, 1, AVIF_ADD_IMAGE_FLAG_NONE), AVIF_RESULT_OK);
        } else {
            EXPECT_EQ(avifEncoderWrite(encoder, img, &out), AVIF_RESULT_OK);
        }
        avifImageDestroy(img);
    }
    if (sequence) {
        EXPECT_EQ(avifEncoderFinish(encoder, &out), AVIF_RESULT_OK);
    }
    // The bytes are copied out before avifRWDataFree releases the buffer that out owns.
    std::vector<uint8_t> file(out.data, out.data + out.size);
    avifRWDataFree(&out);
    avifEncoderDestroy(encoder);
    return file;
}

// Scales to 0..255, rounding to nearest by adding half the divisor. At 10 bits, 512 gives (130560
// + 511) / 1023 = 128; at 8 bits a value comes back unchanged.
int to8(int v, int depth) {
    const int max = (1 << depth) - 1;
    return (v * 255 + max / 2) / max;
}

// Puts the shared picture limits back when the scope ends, even if a failed ASSERT leaves the test
// early, so later tests don't inherit them.
struct LimitGuard {
    TPictureLimits saved = PictureLimits();
    ~LimitGuard() { SetPictureLimits(saved); }
};

}  // namespace

TEST(AVIFReader, EveryDepthIsReducedWithRoundingAndLaidOverWhite) {
    struct Case {
        int depth;
        bool alpha;
    };
    for (Case c : {Case{8, false}, Case{8, true}, Case{10, false}, Case{10, true}, Case{12, true}}) {
        SCOPED_TRACE(testing::Message() << c.depth << " bits, alpha " << c.alpha);
        TBitmap bitmap;
        DecodeAVIF(makeLossless(c.depth, c.alpha), bitmap);
        ASSERT_EQ(bitmap.Width(), kW);
        ASSERT_EQ(bitmap.Height(), kH);
        EXPECT_EQ(bitmap.PixelFormat(), pf24bit);
        int worst = 0;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                // The expected value is reduced to 8 bits first and blended with white afterwards.
                // Blending at full depth and then reducing could round differently.
                const int a = c.alpha ? to8(sampleAt(x, y, 3, c.depth), c.depth) : 255;
                const TColor got = bitmap.GetPixel(x, y);
                const int want[3] = {OverWhite(to8(sampleAt(x, y, 0, c.depth), c.depth), a),
                                     OverWhite(to8(sampleAt(x, y, 1, c.depth), c.depth), a),
                                     OverWhite(to8(sampleAt(x, y, 2, c.depth), c.depth), a)};
                const int have[3] = {GetRValue(got), GetGValue(got), GetBValue(got)};
                for (int k = 0; k < 3; ++k) worst = std::max(worst, std::abs(have[k] - want[k]));
            }
        // Lossless input allows an exact match. Keeping just the largest difference gives one
        // failure per case rather than one for each channel of 72 pixels.
        EXPECT_EQ(worst, 0);
    }
}

TEST(AVIFReader, ASequenceShowsItsFirstImage) {
    TBitmap bitmap;
    DecodeAVIF(makeLossless(8, false, true), bitmap);
    ASSERT_EQ(bitmap.Width(), kW);
    const TColor c = bitmap.GetPixel(3, 2);
    EXPECT_EQ(GetRValue(c), sampleAt(3, 2, 0, 8));
    EXPECT_EQ(GetGValue(c), sampleAt(3, 2, 1, 8));
}

TEST(AVIFReader, DamagedFilesAndOversizedPicturesAreRefusedWithAMessage) {
    const auto file = makeLossless(8, true);
    // The cuts run from an empty file to one that lacks just its last byte.
    for (size_t cut : {size_t(0), size_t(12), size_t(40), file.size() / 2, file.size() - 1}) {
        SCOPED_TRACE(cut);
        TBitmap bitmap;
        std::vector<uint8_t> part(file.begin(), file.begin() + std::ptrdiff_t(cut));
        EXPECT_THROW(DecodeAVIF(part, bitmap), EInvalidGraphic);
    }
    LimitGuard guard;
    // The undamaged file is 12 wide, past the side limit of 10, while its 72 pixels fit within
    // 1000. The side alone causes the refusal.
    SetPictureLimits({10, 1000});
    TBitmap bitmap;
    EXPECT_THROW(DecodeAVIF(file, bitmap), EPictureTooLarge);
}

TEST(AVIFExport, DefaultsAndQualityGiveFilesNearTheSource) {
    EXPECT_EQ(AvifQuantizerOf(100), 0);
    // Quality runs against the quantizer scale of 0 to 63: 40 * 63 / 100 = 25.2, taken as 25.
    EXPECT_EQ(AvifQuantizerOf(60), 25);
    EXPECT_EQ(AvifQuantizerOf(0), 63);
    auto photo = MakePhotoBitmap(48, 32, 3);
    TExportOptions normal, low;
    low.avifQuality = 10;
    low.avifSpeed = 10;
    const auto file = EncodeAVIF(*photo, normal);
    EXPECT_LT(EncodeAVIF(*photo, low).size(), file.size());
    TBitmap back;
    DecodeAVIF(file, back);
    ASSERT_EQ(back.Width(), 48);
    ASSERT_EQ(back.Height(), 32);
    double error = 0;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 48; ++x) {
            const TColor a = back.GetPixel(x, y), b = photo->GetPixel(x, y);
            error += std::abs(int(GetRValue(a)) - GetRValue(b)) + std::abs(int(GetGValue(a)) - GetGValue(b)) +
                     std::abs(int(GetBValue(a)) - GetBValue(b));
        }
    // The mean absolute difference over 48 * 32 * 3 = 4608 channel values, since lossy coding
    // rules out an exact comparison.
    EXPECT_LT(error / (48 * 32 * 3), 8.0);

    const std::string dir = MakeTempDir("avif");
    ExportPicture(FindExportFormat("avif")->id, *photo, dir + "/a.avif");
    // Exporting without options has to give the same bytes as EncodeAVIF with default options,
    // which also relies on the encoder repeating its output exactly.
    EXPECT_EQ(ReadFile(dir + "/a.avif"), file);
}
