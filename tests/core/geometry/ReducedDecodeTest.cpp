// SPDX-License-Identifier: GPL-3.0-or-later
// Decoding a JPEG at a reduced scale before a resize: which scale a recipe
// allows, and how close the result stays to a full decode and resize.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "codecs/Export.h"
#include "codecs/jpeg/JPEGImage.h"
#include "codecs/webp/WebPImage.h"
#include "imaging/Bitmap.h"
#include "imaging/geometry/GeometryStep.h"
#include "runtime/Stream.h"
#include "support/TestSupport.h"

using namespace lumivance;
using namespace lumivance::test;

namespace {

TGeometryStep resize(const char* text) {
    TGeometryStep s;
    s.size = *ParseResize(text);
    return s;
}

TGeometryStep rotate(int degrees) {
    TGeometryStep s;
    s.kind = TGeometryKind::Rotate;
    s.degrees = degrees;
    return s;
}

TGeometryStep of(TGeometryKind kind) {
    TGeometryStep s;
    s.kind = kind;
    return s;
}

TEST(ReducedDecode, OnlyAResizeReachedThroughTurnsAndMirrors) {
    using Steps = std::vector<TGeometryStep>;
    struct Case {
        Steps steps;
        std::optional<TPixelSize> want;
    };
    const std::vector<Case> cases = {
        {{resize("800x600")}, TPixelSize{800, 600}},
        {{rotate(90), resize("600x800")}, TPixelSize{800, 600}},  // in the stored orientation
        {{rotate(270), of(TGeometryKind::Flip), resize("300x300")}, TPixelSize{300, 225}},
        {{rotate(180), of(TGeometryKind::Flop), resize("50%")}, TPixelSize{2000, 1500}},
        {{of(TGeometryKind::Crop), resize("800x600")}, std::nullopt},
        {{of(TGeometryKind::Sharpen), resize("800x600")}, std::nullopt},
        {{resize("8000x6000")}, std::nullopt},  // enlarges
        {{resize("4000x3000")}, std::nullopt},
        {{rotate(90)}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(ReducedDecodeTarget(c.steps, 4000, 3000), c.want) << c.steps.size();
}

TEST(ReducedDecode, LargestScaleStillCoveringTheTarget) {
    struct Case {
        int w, h;
        TPixelSize target;
        int want;
    };
    const std::vector<Case> cases = {
        {4000, 3000, {800, 600}, 4},   // 1000 × 750
        {4000, 3000, {500, 375}, 8},   // exactly an eighth
        {4000, 3000, {501, 375}, 4},
        {4000, 3000, {2000, 1500}, 2},
        {4000, 3000, {2001, 1500}, 1},
        {4001, 3001, {501, 376}, 8},   // sides rounded up: 501 × 376
        {4000, 3000, {1, 1}, 8},
        {7, 7, {1, 1}, 8},
        {1, 5000, {1, 100}, 8},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReducedDecodeDenominator(c.w, c.h, c.target), c.want)
            << c.w << "×" << c.h << " to " << c.target.width << "×" << c.target.height;
}

TEST(ReducedDecode, FirstResizePinnedToItsFullSizeResult) {
    TGeometryStep longEdge = resize("800x800");
    longEdge.size.shrinkOnly = true;
    const std::vector<TGeometryStep> steps = {rotate(90), longEdge, resize("50%")};
    const auto pinned = PinFirstResize(steps, 4001, 3001);
    ASSERT_EQ(pinned.size(), 3u);
    EXPECT_EQ(pinned[0], steps[0]);
    EXPECT_EQ(pinned[1].size, (TSizeRequest{TSizeMode::Exact, 600, 800}));  // 3001 × 4001 after the turn
    EXPECT_EQ(pinned[2], steps[2]);
    // On the quarter-scale decode (1001 × 751) the pinned steps give what
    // the original steps give at full size.
    EXPECT_EQ(GeometryOutputSize(pinned, 1001, 751), GeometryOutputSize(steps, 4001, 3001));
}

double psnr(const TBitmap& a, const TBitmap& b) {
    double squares = 0;
    for (int y = 0; y < a.Height(); ++y) {
        const uint8_t *p = a.ScanLineRead(y), *q = b.ScanLineRead(y);
        for (int i = 0; i < a.Width() * 3; ++i) squares += double(p[i] - q[i]) * (p[i] - q[i]);
    }
    const double mse = squares / (double(a.Width()) * a.Height() * 3);
    return 10 * std::log10(255.0 * 255.0 / std::max(mse, 1e-12));
}

// A photo-like picture with fine detail: per-pixel noise and a band of
// stripes three pixels wide, the worst case for a reduced decode.
std::unique_ptr<TBitmap> detailed() {
    auto b = MakePhotoBitmap(4000, 3000, 6);
    uint32_t state = 1;
    for (int y = 0; y < 3000; ++y) {
        uint8_t* row = b->ScanLine(y);
        for (int i = 0; i < 4000 * 3; ++i) {
            state = state * 1664525u + 1013904223u;
            int v = row[i] + int(state >> 25) - 64 + (y > 1000 && y < 1400 && (i / 9) % 2 ? 60 : 0);
            row[i] = static_cast<uint8_t>(std::clamp(v, 0, 255));
        }
    }
    return b;
}

// A reduced decode then lanczos3 against the full decode then lanczos3, on
// 4000 × 3000 JPEGs: at least 48 dB on a photo-like picture, at least 32 dB
// on the detailed one (where the decoder's reduced transform lets some of
// the stripes through that the full filter removes).
TEST(ReducedDecode, StaysWithinTheBoundOfAFullDecode) {
  const std::string dir = MakeTempDir("reduced-decode");
  for (bool noisy : {false, true}) {
    SCOPED_TRACE(noisy ? "detailed" : "photo");
    auto photo = noisy ? detailed() : MakePhotoBitmap(4000, 3000, 5);
    ExportPicture(TExportKind::JPEG, *photo, dir + "/photo.jpg", TExportOptions{});
    const std::vector<uint8_t> bytes = ReadFile(dir + "/photo.jpg");
    auto decode = [&](TJPEGScale scale) {
        TJPEGImage jpeg;
        TReadOnlyMemoryStream stream(bytes);
        jpeg.LoadFromStream(stream);
        jpeg.SetScale(scale);
        auto b = std::make_unique<TBitmap>();
        b->Assign(&jpeg);
        return b;
    };
    auto full = decode(jsFullSize);
    for (auto [target, scale] : {std::pair{TPixelSize{800, 600}, jsQuarter}, std::pair{TPixelSize{400, 300}, jsEighth},
                                 std::pair{TPixelSize{1600, 1200}, jsHalf}}) {
        auto reduced = decode(scale);
        ASSERT_EQ(reduced->Width(), 4000 >> int(scale));
        auto a = Resampled(*full, target.width, target.height);
        auto b = Resampled(*reduced, target.width, target.height);
        const double db = psnr(*a, *b);
        std::printf("%s, %d × %d from 1/%d: %.1f dB\n", noisy ? "detailed" : "photo", target.width, target.height,
                    1 << int(scale), db);
        EXPECT_GE(db, noisy ? 32.0 : 48.0) << target.width << " × " << target.height;
    }
  }
}

// libwebp's scaled decode of a still WebP, then lanczos3, against the full
// decode then lanczos3: the same bounds as JPEG, 48 dB on the photo, 32 dB on the detailed
// picture.
TEST(ReducedDecode, WebPScaledDecodeStaysWithinItsBound) {
    for (bool noisy : {false, true}) {
        SCOPED_TRACE(noisy ? "detailed" : "photo");
        auto photo = noisy ? detailed() : MakePhotoBitmap(4000, 3000, 5);
        TExportOptions options;
        options.webpQuality = 90;
        const std::vector<uint8_t> bytes = EncodeWebP(*photo, options);
        auto decode = [&](const std::vector<TGeometryStep>& steps) {
            TWebPGraphic webp;
            webp.SetReducedDecodeSteps(steps);
            TReadOnlyMemoryStream stream(bytes);
            webp.LoadFromStream(stream);
            EXPECT_EQ(webp.FileWidth(), 4000);
            auto b = std::make_unique<TBitmap>();
            b->Assign(&webp);
            return b;
        };
        auto full = decode({});
        ASSERT_EQ(full->Width(), 4000);
        auto reduced = decode({resize("800x600")});
        ASSERT_EQ(reduced->Width(), 1000);
        ASSERT_EQ(reduced->Height(), 750);
        const double db = psnr(*Resampled(*full, 800, 600), *Resampled(*reduced, 800, 600));
        std::printf("%s, WebP 800 × 600 from 1/4: %.1f dB\n", noisy ? "detailed" : "photo", db);
        EXPECT_GE(db, noisy ? 32.0 : 48.0);
    }
}

}  // namespace
