// SPDX-License-Identifier: GPL-3.0-or-later
// The APNG and animated WebP writers on animations made from the bytes:
// byte 0 width 1 + % 24, byte 1 height 1 + % 24, byte 2 frames 1 + % 6,
// byte 3 the loop count, byte 4 bit 0 lossless WebP; then for each frame
// three bytes of delay (a 24-bit count of milliseconds, any length) and its
// pixels, the remaining bytes taken round and round. Lossless WebP must give
// back every frame, delay and the loop count exactly; APNG every delay to the
// precision its fraction holds, and its default image the first frame.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "codecs/AnimationFrames.h"
#include "codecs/png/pngimage.h"
#include "codecs/webp/WebPImage.h"
#include "runtime/Exception.h"
#include "runtime/Stream.h"

using namespace lumivance;

namespace {

bool samePixels(const TBitmap& a, const TBitmap& b) {
    if (a.Width() != b.Width() || a.Height() != b.Height()) return false;
    for (int y = 0; y < a.Height(); ++y)
        for (int x = 0; x < a.Width(); ++x)
            if (a.GetPixel(x, y) != b.GetPixel(x, y)) return false;
    return true;
}

// The fcTL delays of an APNG file, in milliseconds (rounded).
std::vector<int64_t> apngDelays(const std::vector<uint8_t>& file) {
    std::vector<int64_t> delays;
    auto be32 = [&](size_t at) {
        return uint32_t(file[at]) << 24 | uint32_t(file[at + 1]) << 16 | uint32_t(file[at + 2]) << 8 | file[at + 3];
    };
    for (size_t at = 8; at + 12 <= file.size();) {
        const uint32_t length = be32(at);
        if (file[at + 4] == 'f' && file[at + 5] == 'c' && file[at + 6] == 'T' && file[at + 7] == 'L') {
            const size_t d = at + 8 + 20;
            const int64_t num = file[d] << 8 | file[d + 1], den = file[d + 2] << 8 | file[d + 3];
            delays.push_back(den == 0 ? num * 10 : (num * 1000 + den / 2) / den);
        }
        at += 12 + size_t(length);
    }
    return delays;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 6) return 0;
    TAnimation animation;
    animation.width = 1 + data[0] % 24;
    animation.height = 1 + data[1] % 24;
    const int frames = 1 + data[2] % 6;
    animation.loopCount = data[3];
    const bool lossless = data[4] & 1;
    size_t at = 5;
    auto next = [&] {
        const uint8_t b = data[at];
        at = at + 1 < size ? at + 1 : 5;
        return b;
    };
    for (int f = 0; f < frames; ++f) {
        const int delay = next() << 16 | next() << 8 | next();
        auto picture = std::make_shared<TBitmap>();
        picture->SetPixelFormat(pf24bit);
        picture->SetSize(animation.width, animation.height);
        for (int y = 0; y < animation.height; ++y) {
            uint8_t* row = picture->ScanLine(y);
            for (int x = 0; x < 3 * animation.width; ++x) row[x] = next();
        }
        animation.frames.push_back({std::move(picture), delay});
    }

    const std::vector<uint8_t> apng = EncodeAPNG(animation);
    const std::vector<int64_t> delays = apngDelays(apng);
    if (delays.size() != animation.frames.size()) std::abort();
    for (size_t i = 0; i < delays.size(); ++i) {
        const int64_t want = animation.frames[i].delayMs;
        // Thousandths, hundredths or seconds: within half the unit used.
        const int64_t slack = want <= 65535 ? 0 : want <= 655349 ? 5 : 500;
        if (std::llabs(delays[i] - std::min<int64_t>(want, 65535000)) > slack) std::abort();
    }
    TPNGObject png;
    TReadOnlyMemoryStream stream(apng);
    png.LoadFromStream(stream);
    TBitmap first;
    first.Assign(&png);
    first.SetPixelFormat(pf24bit);
    if (!samePixels(first, *animation.frames[0].picture)) std::abort();

    TExportOptions options;
    options.webpLossless = lossless;
    options.webpQuality = 50;
    const std::vector<uint8_t> webp = EncodeAnimatedWebP(animation, options);
    const TAnimation back = DecodeWebPAnimation(webp);
    if (back.frames.size() != animation.frames.size() || back.loopCount != animation.loopCount ||
        back.width != animation.width || back.height != animation.height)
        std::abort();
    for (size_t i = 0; i < back.frames.size(); ++i) {
        if (back.frames[i].delayMs != animation.frames[i].delayMs) std::abort();
        if (lossless && !samePixels(*back.frames[i].picture, *animation.frames[i].picture)) std::abort();
    }
    return 0;
}
