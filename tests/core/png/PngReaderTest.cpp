// SPDX-License-Identifier: GPL-3.0-or-later
// Reading PNG files: our own files round-trip through every filter set and
// Adam7, and damaged files are refused with a message.
#include <gtest/gtest.h>

#include "codecs/RegisterPictureKinds.h"
#include "codecs/png/pngimage.h"
#include "imaging/Picture.h"
#include "runtime/ResourceLimit.h"
#include "runtime/Stream.h"
#include "support/TestSupport.h"

namespace lumivance {
namespace {

std::vector<uint8_t> Write(const TBitmap& bitmap, TFilterSet filters = {TFilter::Sub},
                           TInterlaceMethod interlace = TInterlaceMethod::None) {
    TPNGObject png;
    // Both settings must be in place before SaveToStream, which writes the file with them.
    png.SetRowFilterSet(filters);
    png.SetInterlaceKind(interlace);
    png.Assign(&bitmap);
    TMemoryStream stream;
    png.SaveToStream(stream);
    return stream.Bytes();
}

std::unique_ptr<TBitmap> Read(const std::vector<uint8_t>& file) {
    TPNGObject png;
    TReadOnlyMemoryStream in(file);
    png.LoadFromStream(in);
    auto bitmap = std::make_unique<TBitmap>();
    // The pixels go into a bitmap of their own because png ends with this call. A load error
    // passes through to the caller before any bitmap is made.
    bitmap->Assign(&png);
    return bitmap;
}

TEST(PngReader, OurFilesRoundTripThroughEveryFilterSetAndAdam7) {
    // Small sizes leave Adam7 passes empty: 1 × 1 has pixels in the first pass only, and 3 × 2 has
    // none in passes 2, 3 and 5. 17 × 13 fills all seven.
    for (auto [w, h] : {std::pair{1, 1}, {3, 2}, {17, 13}, {64, 9}}) {
        auto bmp = test::MakePhotoBitmap(w, h);
        // 0x00 is the empty set, which must still give a readable file, and 0x1F has all five low
        // bits set.
        for (uint8_t bits : {0x00, 0x02, 0x04, 0x08, 0x10, 0x1F}) {
            for (auto interlace : {TInterlaceMethod::None, TInterlaceMethod::Adam7}) {
                SCOPED_TRACE(testing::Message() << w << " x " << h << ", filter bits " << int(bits) << ", interlace "
                                                << int(interlace));
                auto back = Read(Write(*bmp, TFilterSet::FromBits(bits), interlace));
                std::string why;
                EXPECT_TRUE(test::SamePixels(*back, *bmp, &why)) << why;
            }
        }
    }
}

TEST(PngReader, DamagedFilesAreRefusedWithAMessage) {
    const auto good = Write(*test::MakePhotoBitmap(20, 10));
    // Each call changes a fresh copy, so good stays intact for the next case.
    auto damaged = [&](auto change) {
        auto f = good;
        change(f);
        return f;
    };
    // Each message says the cause in French.
    struct Case {
        const char* what;
        std::vector<uint8_t> file;
        // Searched for as a part of the message, so it need not be the full text.
        const char* cause;
    };
    // Offsets follow the PNG layout: 8 signature bytes, then IHDR with 8 bytes of length and type,
    // 13 of data and 4 of CRC. The CRC therefore starts at 8 + 8 + 13 = 29, the width at 16, and
    // the next chunk at 8 + 25 = 33. The zero-width case leaves the CRC as it was, so its expected
    // text names just the chunk.
    const Case cases[] = {
        {"empty file", {}, "le fichier s'arrête trop tôt"},
        {"signature only", std::vector<uint8_t>(kPngSignature.begin(), kPngSignature.end()),
         "le fichier s'arrête trop tôt"},
        {"wrong signature", damaged([](auto& f) { f[1] = 'Q'; }), "ce n'est pas un fichier PNG"},
        {"line ends changed", damaged([](auto& f) { f[4] = '\n'; }), "conversion en texte"},
        {"header CRC", damaged([](auto& f) { f[8 + 8 + 13] ^= 1; }), "bloc IHDR : somme de contrôle (CRC) fausse"},
        {"zero width", damaged([](auto& f) { f[16] = f[17] = f[18] = f[19] = 0; }), "bloc IHDR : "},
        {"cut inside the image data", damaged([](auto& f) { f.resize(f.size() / 2); }), "trop tôt"},
        {"image data bytes changed", damaged([](auto& f) { f[8 + 25 + 8 + 40] ^= 0x55; }),
         "bloc IDAT : données compressées incorrectes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            Read(c.file);
            ADD_FAILURE() << "the file was taken";
        } catch (const EPngError& e) {
            const std::string message = e.what();
            // rfind with position 0 can match only at the very start, so this is a prefix test.
            EXPECT_EQ(message.rfind("Fichier PNG incorrect : ", 0), 0u) << message;
            EXPECT_NE(message.find(c.cause), std::string::npos) << message;
            EXPECT_EQ(message.find("libpng"), std::string::npos) << message;
        }
    }
}

TEST(PngReader, PicturesBeyondTheLimitAreRefusedBeforeAllocating) {
    // The file is made while the normal limits still apply; only the reading is to meet the
    // lowered ones.
    const auto file = Write(*test::MakePhotoBitmap(300, 200));
    const TPictureLimits saved = PictureLimits();
    // One less than the width of 300, with the pixel limit untouched.
    SetPictureLimits({/*maxSide=*/299, saved.maxPixels});
    EXPECT_THROW(Read(file), EPictureTooLarge);
    // Now the side limit is back and the area is one pixel too large: 60000 against 59999.
    SetPictureLimits({saved.maxSide, /*maxPixels=*/300 * 200 - 1});
    EXPECT_THROW(Read(file), EPictureTooLarge);
    SetPictureLimits(saved);
    // The same file loads once the limits are restored, so the two refusals came from the limits
    // and not from its content.
    EXPECT_EQ(Read(file)->Width(), 300);
}

TEST(PngReader, FailedLoadKeepsThePreviousPicture) {
    TPNGObject png;
    const auto file = Write(*test::MakeSolidBitmap(4, 4, clRed));
    TReadOnlyMemoryStream first(file);
    png.LoadFromStream(first);
    // Three bytes are shorter than the 8-byte signature, so the load fails at once.
    const std::vector<uint8_t> junk = {1, 2, 3};
    TReadOnlyMemoryStream bad(junk);
    EXPECT_THROW(png.LoadFromStream(bad), EPngError);
    EXPECT_EQ(png.Width(), 4);
}

TEST(PngReader, PictureHolderOpensPngFilesByExtension) {
    RegisterPictureKinds();
    const std::string dir = test::MakeTempDir("png-open");
    auto bmp = test::MakePhotoBitmap(33, 7);
    // The upper-case extension is deliberate test input: the file must still open as a TPNGObject.
    test::WriteFile(dir + "/photo.PNG", Write(*bmp));
    TPicture picture;
    picture.LoadFromFile(dir + "/photo.PNG");
    // An ASSERT, because the pixel comparison below makes sense only once a PNG graphic has been
    // loaded.
    ASSERT_NE(dynamic_cast<TPNGObject*>(picture.Graphic()), nullptr);
    TBitmap back;
    back.Assign(picture.Graphic());
    std::string why;
    EXPECT_TRUE(test::SamePixels(back, *bmp, &why)) << why;
}

}  // namespace
}  // namespace lumivance
