// SPDX-License-Identifier: GPL-3.0-or-later
// The WebP reader on outside bytes: the first picture, then every composed
// frame of an animation. Each frame has the canvas size; any failure is an
// Exception.
#include <cstdlib>

#include "codecs/webp/WebPImage.h"
#include "runtime/Exception.h"
#include "runtime/ResourceLimit.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    lumivance::SetPictureLimits({1024, 1 << 16});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace lumivance;
    try {
        TBitmap first;
        DecodeWebP({data, size}, first);
        const TAnimation animation = DecodeWebPAnimation({data, size});
        if (animation.frames.empty()) std::abort();
        for (const auto& f : animation.frames)
            if (f.picture->Width() != animation.width || f.picture->Height() != animation.height) std::abort();
        if (first.Width() != animation.width || first.Height() != animation.height) std::abort();
    } catch (const Exception&) {
    }
    return 0;
}
