// SPDX-License-Identifier: GPL-3.0-or-later
// HEIF through our writer and reader: pixels, quality, the metadata blocks
// carried both ways, damaged files and the size limit. Files made by other
// encoders are checked in the interop tests.
#include <gtest/gtest.h>

#include <cstdlib>

#include "codecs/Export.h"
#include "codecs/RegisterPictureKinds.h"
#include "codecs/heif/HEIFImage.h"
#include "imaging/Picture.h"
#include "runtime/Exception.h"
#include "runtime/ResourceLimit.h"
#include "support/PhotoMetadata.h"
#include "support/TestSupport.h"

using namespace lumivance;
using namespace lumivance::test;

namespace {

// Mean absolute difference per channel, on the 0 to 255 scale. If only red differs, by 3 in every
// pixel, the result is 1.0.
double meanError(const TBitmap& a, const TBitmap& b) {
    // A size mismatch is recorded as a failure but does not stop the loop, which runs over a's
    // dimensions.
    EXPECT_EQ(a.Width(), b.Width());
    EXPECT_EQ(a.Height(), b.Height());
    double error = 0;
    for (int y = 0; y < a.Height(); ++y)
        for (int x = 0; x < a.Width(); ++x) {
            const TColor p = a.GetPixel(x, y), q = b.GetPixel(x, y);
            error += std::abs(int(GetRValue(p)) - GetRValue(q)) + std::abs(int(GetGValue(p)) - GetGValue(q)) +
                     std::abs(int(GetBValue(p)) - GetBValue(q));
        }
    return error / (a.Width() * a.Height() * 3.0);
}

}  // namespace

TEST(HEIF, WrittenPicturesReadBackNearTheSourceWithTheirSize) {
    if (!HEIFEncoderAvailable()) GTEST_SKIP() << "libheif sans encodeur HEVC";
    // An odd size: the encoder pads to its block size, the reader crops back.
    auto photo = MakePhotoBitmap(37, 23, 5);
    TExportOptions normal, low;
    // Only the quality differs between the two option sets, so the size comparison below tests
    // that setting alone.
    low.heifQuality = 10;
    const auto file = EncodeHEIF(*photo, normal);
    EXPECT_LT(EncodeHEIF(*photo, low).size(), file.size());
    TBitmap back;
    DecodeHEIF(file, back);
    EXPECT_EQ(back.PixelFormat(), pf24bit);
    // The encoding is lossy, so the check allows an average error per channel rather than asking
    // for equal pixels.
    EXPECT_LT(meanError(back, *photo), 8.0);
    // No metadata was given, so none may appear on reading.
    EXPECT_TRUE(back.Metadata().Empty());

    // The registry opens every HEIF extension.
    RegisterPictureKinds();
    const std::string dir = MakeTempDir("heif");
    // The upper-case name also checks that the extension's case does not matter.
    for (const char* name : {"/a.heic", "/b.HEIF", "/c.hif"}) {
        ExportPicture(TExportKind::HEIF, *photo, dir + name);
        TPicture picture;
        picture.LoadFromFile(dir + name);
        // The dynamic type shows which reader was chosen; loading successfully would not prove
        // that.
        ASSERT_NE(dynamic_cast<THEIFGraphic*>(picture.Graphic()), nullptr) << name;
        EXPECT_EQ(picture.Width(), 37);
    }
}

TEST(HEIF, ExifXmpAndProfileGoOutAndComeBackAsGiven) {
    if (!HEIFEncoderAvailable()) GTEST_SKIP() << "libheif sans encodeur HEVC";
    auto photo = MakePhotoBitmap(16, 16, 2);
    TExportOptions options;
    options.metadata = MakeTestMetadata(true);
    TBitmap back;
    DecodeHEIF(EncodeHEIF(*photo, options), back);
    EXPECT_EQ(back.Metadata().exif, options.metadata->exif);
    EXPECT_EQ(back.Metadata().xmp, options.metadata->xmp);
    EXPECT_EQ(back.Metadata().icc, options.metadata->icc);
    // Blocks that match are not enough: reading them must not raise a warning either.
    EXPECT_TRUE(back.Metadata().warnings.empty());
}

TEST(HEIF, DamagedFilesAndOversizedPicturesAreRefusedWithAMessage) {
    if (!HEIFEncoderAvailable()) GTEST_SKIP() << "libheif sans encodeur HEVC";
    const auto file = EncodeHEIF(*MakePhotoBitmap(24, 16, 1), {});
    // The cuts run from an empty file to one missing only its last byte, so even the smallest
    // truncation must be refused.
    for (size_t cut : {size_t(0), size_t(11), size_t(100), file.size() / 2, file.size() - 1}) {
        SCOPED_TRACE(cut);
        TBitmap bitmap;
        std::vector<uint8_t> part(file.begin(), file.begin() + std::ptrdiff_t(cut));
        EXPECT_THROW(DecodeHEIF(part, bitmap), EInvalidGraphic);
    }
    // The limits outlive this test, so they are saved here and put back at the end. EXPECT_THROW
    // lets the test continue after a failure, so the restoring call is still reached.
    TPictureLimits saved = PictureLimits();
    SetPictureLimits({20, 1000});
    TBitmap bitmap;
    // This is the complete file, so the refusal must come from the lowered limits and carry its
    // own exception type.
    EXPECT_THROW(DecodeHEIF(file, bitmap), EPictureTooLarge);
    SetPictureLimits(saved);
}
