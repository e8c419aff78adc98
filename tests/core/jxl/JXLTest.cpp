// SPDX-License-Identifier: GPL-3.0-or-later
// JPEG XL through our writer and reader: lossless exactly, lossy near the
// source, the quality scale, the metadata blocks carried both ways, JPEG
// recompression, damaged files and the size limit. Files of other encoders
// and the library's own tools are checked in the interop tests.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "codecs/Export.h"
#include "codecs/RegisterPictureKinds.h"
#include "codecs/jxl/JXLImage.h"
#include "imaging/Picture.h"
#include "runtime/Exception.h"
#include "runtime/ResourceLimit.h"
#include "support/PhotoMetadata.h"
#include "support/TestSupport.h"

using namespace lumivance;
using namespace lumivance::test;

namespace {

double meanError(const TBitmap& a, const TBitmap& b) {
    EXPECT_EQ(a.Width(), b.Width());
    EXPECT_EQ(a.Height(), b.Height());
    double error = 0;
    for (int y = 0; y < std::min(a.Height(), b.Height()); ++y)
        for (int x = 0; x < std::min(a.Width(), b.Width()); ++x) {
            const TColor p = a.GetPixel(x, y), q = b.GetPixel(x, y);
            error += std::abs(int(GetRValue(p)) - GetRValue(q)) + std::abs(int(GetGValue(p)) - GetGValue(q)) +
                     std::abs(int(GetBValue(p)) - GetBValue(q));
        }
    return error / (a.Width() * a.Height() * 3.0);
}

}  // namespace

TEST(JXL, QualityMapsToTheDistanceScaleOfTheLibrarysEncoder) {
    struct Case {
        int quality;
        double distance;
    };
    for (Case c : {Case{100, 0.1}, Case{90, 1.0}, Case{80, 1.9}, Case{30, 6.4}, Case{0, 25.0}, Case{-5, 25.0},
                   Case{150, 0.1}}) {
        SCOPED_TRACE(c.quality);
        EXPECT_NEAR(JxlDistanceOf(c.quality), c.distance, 0.02);
    }
    // Lower qualities give larger distances, down to the library's largest
    // distance, which qualities 0 to 4 share.
    for (int q = 1; q <= 100; ++q) {
        if (q >= 5)
            EXPECT_LT(JxlDistanceOf(q), JxlDistanceOf(q - 1)) << q;
        else
            EXPECT_EQ(JxlDistanceOf(q), 25.0) << q;
    }
}

TEST(JXL, LosslessIsExactAndLossyStaysNearTheSource) {
    auto photo = MakePhotoBitmap(45, 29, 7);
    TExportOptions lossless, normal, low;
    lossless.jxlLossless = true;
    low.jxlQuality = 20;
    TBitmap back;
    bool animated = true;
    DecodeJXL(EncodeJXL(*photo, lossless), back, &animated);
    EXPECT_FALSE(animated);
    std::string why;
    EXPECT_TRUE(SamePixels(back, *photo, &why)) << why;
    EXPECT_TRUE(back.Metadata().Empty());  // sRGB: no profile made up

    const auto file = EncodeJXL(*photo, normal);
    EXPECT_LT(EncodeJXL(*photo, low).size(), file.size());
    DecodeJXL(file, back);
    EXPECT_LT(meanError(back, *photo), 4.0);
    EXPECT_TRUE(back.Metadata().icc.empty());

    RegisterPictureKinds();
    const std::string dir = MakeTempDir("jxl");
    ExportPicture(TExportKind::JXL, *photo, dir + "/a.JXL", lossless);
    TPicture picture;
    picture.LoadFromFile(dir + "/a.JXL");
    auto* graphic = dynamic_cast<TJXLGraphic*>(picture.Graphic());
    ASSERT_NE(graphic, nullptr);
    EXPECT_TRUE(SamePixels(*graphic, *photo, &why)) << why;
}

TEST(JXL, ExifXmpAndProfileGoOutAndComeBackAsGiven) {
    auto photo = MakePhotoBitmap(16, 16, 2);
    TExportOptions options;
    options.jxlLossless = true;  // the profile is then the pixels' own
    options.metadata = MakeTestMetadata(true);
    if (options.metadata->icc.empty()) GTEST_SKIP() << kAdobeCompatibleProfile << " absent";
    TBitmap back;
    DecodeJXL(EncodeJXL(*photo, options), back);
    EXPECT_EQ(back.Metadata().exif, options.metadata->exif);
    EXPECT_EQ(back.Metadata().xmp, options.metadata->xmp);
    EXPECT_EQ(back.Metadata().icc, options.metadata->icc);
    std::string why;
    EXPECT_TRUE(SamePixels(back, *photo, &why)) << why;
}

TEST(JXL, ARecompressedJPEGShowsTheJPEGsPixels) {
    auto photo = MakePhotoBitmap(160, 96, 3);
    const std::string dir = MakeTempDir("jxl-jpeg");
    ExportPicture(TExportKind::JPEG, *photo, dir + "/a.jpg");
    const std::vector<uint8_t> jpeg = ReadFile(dir + "/a.jpg");
    const std::vector<uint8_t> jxl = RecompressJPEGToJXL(jpeg);
    EXPECT_TRUE(LooksLikeJXL(jxl));
    EXPECT_LT(jxl.size(), jpeg.size());
    RegisterPictureKinds();
    TPicture fromJpeg;
    fromJpeg.LoadFromFile(dir + "/a.jpg");
    TBitmap jpegPixels, jxlPixels;
    jpegPixels.Assign(fromJpeg.Graphic());
    DecodeJXL(jxl, jxlPixels);
    // Two decoders of the same coefficients: their rounding differs a little.
    EXPECT_LT(meanError(jxlPixels, jpegPixels), 1.0);
    EXPECT_THROW(RecompressJPEGToJXL(std::vector<uint8_t>(jpeg.begin(), jpeg.begin() + 100)),
                 EInvalidGraphicOperation);
}

TEST(JXL, DamagedFilesAndOversizedPicturesAreRefusedWithAMessage) {
    TExportOptions lossless;
    lossless.jxlLossless = true;
    const auto file = EncodeJXL(*MakePhotoBitmap(24, 16, 1), lossless);
    for (size_t cut : {size_t(0), size_t(2), size_t(10), file.size() / 2, file.size() - 1}) {
        SCOPED_TRACE(cut);
        TBitmap bitmap;
        std::vector<uint8_t> part(file.begin(), file.begin() + std::ptrdiff_t(cut));
        EXPECT_THROW(DecodeJXL(part, bitmap), EInvalidGraphic);
    }
    // Bytes of another kind: refused with our message only, nothing of the
    // library's on standard error.
    const std::string text = "hello, this is text and not a picture";
    testing::internal::CaptureStderr();
    TBitmap notJxl;
    EXPECT_THROW(DecodeJXL(std::vector<uint8_t>(text.begin(), text.end()), notJxl), EInvalidGraphic);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    TPictureLimits saved = PictureLimits();
    SetPictureLimits({20, 1000});
    TBitmap bitmap;
    EXPECT_THROW(DecodeJXL(file, bitmap), EPictureTooLarge);
    SetPictureLimits(saved);
}
