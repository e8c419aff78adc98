// SPDX-License-Identifier: GPL-3.0-or-later
// The GIF animation composer on well-formed GIFs built from the bytes:
// byte 0 screen width 1 + % 32, byte 1 height 1 + % 32, byte 2 frames
// 1 + % 8, byte 3 loop count (255: no looping extension); then for each frame
// eight bytes (left, top, width, height within the screen, disposal 0-3,
// transparent flag and index, delay in 1/100 s) and its colour indices,
// the remaining bytes taken round and round. Composing must give one
// picture of the screen's size per frame with the frame's delay; composing
// only the first frames, or keeping no pictures, must agree with it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "codecs/AnimationFrames.h"
#include "codecs/gif/GIFImage.h"
#include "runtime/Exception.h"
#include "runtime/ResourceLimit.h"
#include "runtime/Stream.h"

using namespace lumivance;

namespace {

void le16(std::vector<uint8_t>& out, int v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

// Indices below 16 as LZW data of minimum code size 4: a clear code before
// every 14 literals, so every code stays 5 bits wide.
void lzw(std::vector<uint8_t>& out, const std::vector<uint8_t>& pixels) {
    std::vector<uint8_t> packed;
    uint32_t acc = 0;
    int bits = 0;
    auto put = [&](int code) {
        acc |= uint32_t(code) << bits;
        bits += 5;
        while (bits >= 8) {
            packed.push_back(uint8_t(acc));
            acc >>= 8;
            bits -= 8;
        }
    };
    for (size_t i = 0; i < pixels.size(); ++i) {
        if (i % 14 == 0) put(16);
        put(pixels[i] & 15);
    }
    put(17);
    if (bits > 0) packed.push_back(uint8_t(acc));
    out.push_back(4);
    for (size_t i = 0; i < packed.size(); i += 255) {
        const size_t n = std::min<size_t>(255, packed.size() - i);
        out.push_back(uint8_t(n));
        out.insert(out.end(), packed.begin() + long(i), packed.begin() + long(i + n));
    }
    out.push_back(0);
}

bool samePixels(const TBitmap& a, const TBitmap& b) {
    if (a.Width() != b.Width() || a.Height() != b.Height()) return false;
    for (int y = 0; y < a.Height(); ++y)
        for (int x = 0; x < a.Width(); ++x)
            if (a.GetPixel(x, y) != b.GetPixel(x, y)) return false;
    return true;
}

TAnimation compose(const std::vector<uint8_t>& file, int frameLimit, bool keepPictures) {
    TGIFImage gif;
    TReadOnlyMemoryStream stream(file);
    gif.LoadFromStream(stream);
    return ComposeGIFAnimation(gif, frameLimit, keepPictures);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    SetPictureLimits(TPictureLimits{1024, int64_t{1} << 16});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 5) return 0;
    size_t at = 4;
    auto next = [&] {
        const uint8_t b = data[at];
        at = at + 1 < size ? at + 1 : 4;
        return b;
    };
    const int width = 1 + data[0] % 32, height = 1 + data[1] % 32, frames = 1 + data[2] % 8;
    std::vector<uint8_t> file{'G', 'I', 'F', '8', '9', 'a'};
    le16(file, width);
    le16(file, height);
    file.push_back(0xF3);  // a global table of 16 colours
    file.push_back(0);
    file.push_back(0);
    for (int i = 0; i < 16; ++i) {
        file.push_back(uint8_t(i * 17));
        file.push_back(uint8_t(255 - i * 13));
        file.push_back(uint8_t(i * 5));
    }
    if (data[3] != 255) {
        const uint8_t loop[] = {0x21, 0xFF, 11, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0', 3, 1};
        file.insert(file.end(), loop, loop + sizeof loop);
        le16(file, data[3]);
        file.push_back(0);
    }
    std::vector<int> delays;
    for (int f = 0; f < frames; ++f) {
        const int left = next() % width, top = next() % height;
        const int w = 1 + next() % (width - left), h = 1 + next() % (height - top);
        const int disposal = next() % 4;
        const uint8_t flags = next();
        const uint8_t transparentIndex = next() & 15;
        const int delay = next();
        delays.push_back(delay * 10);
        const uint8_t gce[] = {0x21, 0xF9, 4, uint8_t(disposal << 2 | (flags & 1)), uint8_t(delay), 0,
                               transparentIndex, 0};
        file.insert(file.end(), gce, gce + sizeof gce);
        file.push_back(0x2C);
        le16(file, left);
        le16(file, top);
        le16(file, w);
        le16(file, h);
        file.push_back((flags & 2) ? 0x40 : 0);  // interlaced
        std::vector<uint8_t> pixels(size_t(w) * size_t(h));
        for (auto& p : pixels) p = next() & 15;
        lzw(file, pixels);
    }
    file.push_back(0x3B);

    TAnimation all;
    try {
        all = compose(file, 0, true);
    } catch (const EPictureTooLarge&) {
        return 0;
    }
    if (all.width != width || all.height != height) std::abort();
    if (all.loopCount != (data[3] == 255 ? 1 : data[3])) std::abort();
    if (all.frames.size() != size_t(frames)) std::abort();
    for (size_t i = 0; i < all.frames.size(); ++i) {
        const TBitmap& p = *all.frames[i].picture;
        if (p.Width() != width || p.Height() != height || all.frames[i].delayMs != delays[i]) std::abort();
    }
    const int limit = 1 + data[2] / 8 % frames;
    const TAnimation some = compose(file, limit, true);
    if (some.frames.size() != size_t(limit)) std::abort();
    for (int i = 0; i < limit; ++i)
        if (!samePixels(*some.frames[size_t(i)].picture, *all.frames[size_t(i)].picture)) std::abort();
    const TAnimation facts = compose(file, 0, false);
    if (facts.frames.size() != all.frames.size()) std::abort();
    for (size_t i = 0; i < facts.frames.size(); ++i)
        if (facts.frames[i].picture != nullptr || facts.frames[i].delayMs != all.frames[i].delayMs) std::abort();
    return 0;
}
