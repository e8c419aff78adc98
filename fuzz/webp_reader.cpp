// SPDX-License-Identifier: GPL-3.0-or-later
// The WebP reader on outside bytes: the first picture, then every composed
// frame of an animation. Each frame has the canvas size; any failure is an
// Exception.
#include <cstdlib>

#include "codecs/webp/WebPImage.h"
#include "DecodeFuzzer.h"

namespace {

void decodeChecked(std::span<const uint8_t> bytes, lumivance::TBitmap& first) {
    using namespace lumivance;
    DecodeWebP(bytes, first);
    const TAnimation animation = DecodeWebPAnimation(bytes);
    if (animation.frames.empty()) std::abort();
    for (const auto& f : animation.frames)
        if (f.picture->Width() != animation.width || f.picture->Height() != animation.height) std::abort();
    if (first.Width() != animation.width || first.Height() != animation.height) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return lumivance::fuzz::DecodeOnce(&decodeChecked, data, size);
}
