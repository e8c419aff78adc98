// SPDX-License-Identifier: GPL-3.0-or-later
// The GIF writer on pictures and animations made from the input bytes.
// Byte 0: width 1 + b % 96; byte 1: height 1 + b % 64; byte 2: frames
// 1 + b % 4, loop count b / 4, bit 6 set: later frames change most pixels
// and odd frames draw them from the other half of the colours (so a frame
// may get a table of its own); byte 3: bit 0 dither, bit 1 interlace, bit 2 alpha (one frame),
// bits 3-7 the number of colours a frame may draw from, as 2^(1 + n % 9)
// (2 to 512); byte 4: the colours option, 2 + b (up to 257, clamped to
// 256). The rest gives the colours and then the pixels (one byte each,
// repeated when the input runs out). Our decoder and giflib must read
// every file the same, and when no frame has more colours than the option
// allows, exactly the input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "../tests/core/gif/GifWriterTestUtil.h"
#include "codecs/gif/GifWriter.h"
#include "runtime/Exception.h"

using namespace lumivance;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 6) return 0;
    const int width = 1 + data[0] % 96, height = 1 + data[1] % 64, frames = 1 + data[2] % 4;
    const bool halves = data[2] & 0x40;
    const bool dither = data[3] & 1, interlace = data[3] & 2, alpha = (data[3] & 4) && frames == 1;
    const int sourceColors = 1 << (1 + (data[3] >> 3) % 9);
    TGifWriteOptions options;
    options.dither = dither ? TGifDither::FloydSteinberg : TGifDither::None;
    options.interlace = interlace;
    options.colors = std::min(256, 2 + int(data[4]));
    const uint8_t* rest = data + 5;
    const size_t left = size - 5;
    size_t at = 0;
    auto next = [&]() { return rest[at++ % left]; };

    std::vector<uint32_t> colours(static_cast<size_t>(sourceColors));
    for (uint32_t& c : colours) c = uint32_t(next()) << 16 | uint32_t(next()) << 8 | next();
    const size_t n = size_t(width) * size_t(height);

    std::vector<std::vector<uint8_t>> rgb;
    std::vector<uint8_t> opaque(n, 1);
    TAnimation animation;
    animation.width = width;
    animation.height = height;
    animation.loopCount = data[2] >> 2;
    for (int f = 0; f < frames; ++f) {
        std::vector<uint8_t> frame(n * 3);
        for (size_t i = 0; i < n; ++i) {
            // Later frames keep most pixels of the one before, as animations do.
            const uint8_t pick = next();
            if (f > 0 && pick < (halves ? 16 : 160)) {
                std::copy_n(&rgb.back()[3 * i], 3, &frame[3 * i]);
                continue;
            }
            const size_t half = colours.size() / 2;
            const uint32_t c = halves ? colours[pick % half + (f % 2 ? half : 0)] : colours[pick % colours.size()];
            frame[3 * i] = uint8_t(c >> 16);
            frame[3 * i + 1] = uint8_t(c >> 8);
            frame[3 * i + 2] = uint8_t(c);
        }
        rgb.push_back(frame);
        animation.frames.push_back({test::BitmapOfRgb(frame, width, height), int(next()) * 10});
    }

    std::vector<uint8_t> file;
    if (frames == 1) {
        const TBitmap& picture = *animation.frames[0].picture;
        TBitmap withAlpha;
        // A 32-bit bitmap whose fourth bytes are all 0 is opaque.
        bool anyAlpha = false;
        if (alpha) {
            const std::vector<uint8_t> original = rgb[0];
            withAlpha.SetImage(pf32bit, width, height, {});
            for (int y = 0; y < height; ++y) {
                uint8_t* row = withAlpha.ScanLine(y);
                const uint8_t* src = picture.ScanLineRead(y);
                for (int x = 0; x < width; ++x) {
                    const size_t i = size_t(y) * size_t(width) + size_t(x);
                    std::copy_n(src + 3 * x, 3, row + 4 * x);
                    row[4 * x + 3] = next();
                    anyAlpha |= row[4 * x + 3] != 0;
                    opaque[i] = row[4 * x + 3] >= 128;
                    // What a viewer shows there: the white our compositors use.
                    if (!opaque[i]) std::fill_n(&rgb[0][3 * i], 3, uint8_t(255));
                }
            }
            if (!anyAlpha) {
                rgb[0] = original;
                std::fill(opaque.begin(), opaque.end(), uint8_t(1));
            }
        }
        file = EncodeGIF(alpha ? withAlpha : picture, options);
    } else {
        file = EncodeAnimatedGIF(animation, options);
    }

    const test::RgbAnimation ours = test::DecodeOurs(file), theirs = test::DecodeGiflib(file);
    if (!ours.error.empty() || !theirs.error.empty()) std::abort();
    if (ours.frames != theirs.frames || ours.frames.size() != size_t(frames)) std::abort();
    if (frames > 1 && (ours.delays != theirs.delays || ours.loopCount != theirs.loopCount)) std::abort();

    // Exact when every frame has few enough colours.
    bool fits = true;
    for (int f = 0; f < frames && fits; ++f) {
        std::vector<uint32_t> seen;
        for (size_t i = 0; i < n && fits; ++i) {
            if (!opaque[i]) continue;
            const uint32_t c = uint32_t(rgb[size_t(f)][3 * i]) << 16 | uint32_t(rgb[size_t(f)][3 * i + 1]) << 8 |
                               rgb[size_t(f)][3 * i + 2];
            if (std::find(seen.begin(), seen.end(), c) == seen.end()) seen.push_back(c);
            fits = int(seen.size()) + (alpha ? 1 : 0) <= options.colors;
        }
    }
    if (fits && ours.frames != rgb) std::abort();
    return 0;
}
