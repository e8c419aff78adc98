// SPDX-License-Identifier: GPL-3.0-or-later
// Animations built frame by frame for the painter tests, and a main-thread
// loop that serves a synchronise queue until something holds.
#pragma once

#include <chrono>
#include <optional>
#include <vector>

#include "core/gif/GifTestUtil.h"
#include "runtime/Synchronize.h"
#include "support/GifBuilder.h"

namespace lumivance::test {

// Eight colours, so frames use a minimum code size of 3.
inline const std::vector<TColor> kAnimationPalette{clRed, clLime, clBlue, clBlack, clGray, clWhite, clSilver,
                                                   RGB(255, 255, 0)};

// One frame of a built animation: Frame(1, {2, 2}).Delay(10).Disposal(2).
struct AnimationFrame {
    int left = 0, top = 0, width = 1, height = 1;
    std::vector<uint8_t> pixels{0};
    int delay = 0;                 // centiseconds
    int disposal = 0;              // Disposal Method 0 to 7
    int transparent = -1;          // Transparent Color Index, -1: none
    std::optional<uint16_t> loop;  // a looping extension with these Repeats
    bool empty = false;            // an entry with a graphic control and no image

    AnimationFrame& Delay(int value) { return delay = value, *this; }
    AnimationFrame& Disposal(int value) { return disposal = value, *this; }
    AnimationFrame& Transparent(int index) { return transparent = index, *this; }
    AnimationFrame& Loop(uint16_t repeats) { return loop = repeats, *this; }
    AnimationFrame& Loop(std::optional<uint16_t> repeats) { return loop = repeats, *this; }
    // Rows of the frame; the pixels are split evenly between them.
    AnimationFrame& Rows(int count) {
        height = count;
        width = int(pixels.size()) / count;
        return *this;
    }
};

// A one-row frame at (left, 0), as wide as its pixels.
inline AnimationFrame Frame(int left, std::vector<uint8_t> pixels) {
    AnimationFrame f;
    f.left = left;
    f.width = int(pixels.size());
    f.pixels = std::move(pixels);
    return f;
}

inline AnimationFrame EmptyEntry() {
    AnimationFrame f;
    f.empty = true;
    return f;
}

// Each frame gets a graphic control extension; an empty one is followed by a
// zero byte instead of its image, which leaves the entry without an image.
inline std::vector<uint8_t> BuildAnimation(int screenWidth, int screenHeight, const std::vector<AnimationFrame>& frames,
                                           const std::vector<TColor>& palette = kAnimationPalette,
                                           uint8_t backgroundIndex = 0) {
    GifBuilder b;
    b.Header(screenWidth, screenHeight, palette, "GIF89a", backgroundIndex);
    for (const AnimationFrame& f : frames) {
        if (f.loop) b.Loop(*f.loop);
        b.GraphicControl(f.transparent >= 0, uint8_t(f.transparent < 0 ? 0 : f.transparent), f.delay, f.disposal);
        if (f.empty) {
            b.Byte(0);
            continue;
        }
        b.Frame(f.left, f.top, f.width, f.height).Pixels(3, f.pixels);
    }
    return b.Trailer().Result();
}

inline std::unique_ptr<TGIFImage> LoadAnimation(const std::vector<uint8_t>& bytes) {
    LoadedGif g = LoadGif(bytes);
    if (!g.error.empty()) ADD_FAILURE() << "load failed: " << g.error;
    g.image->OnGifWarning = nullptr;  // it records into g, which goes now
    return std::move(g.image);
}

// Serves `queue` on this (its main) thread until done() holds; false when
// that takes more than 10 seconds, so a fault fails instead of hanging.
template <class Done>
bool ServeUntil(TSynchronizeQueue& queue, Done done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        queue.CheckSynchronize(1);
    }
    return true;
}

}  // namespace lumivance::test
