// SPDX-License-Identifier: GPL-3.0-or-later
// The JPEG XL reader on outside bytes, still and animated: 24-bit pictures
// of the canvas size, or a message.
#include <cstdlib>

#include "codecs/jxl/JXLImage.h"
#include "DecodeFuzzer.h"

namespace {

void decodeChecked(std::span<const uint8_t> bytes, lumivance::TBitmap& bitmap) {
    bool animated = false;
    lumivance::DecodeJXL(bytes, bitmap, &animated);
    if (bitmap.PixelFormat() != lumivance::pf24bit || bitmap.Width() <= 0 || bitmap.Height() <= 0) std::abort();
    if (!animated) return;
    const lumivance::TAnimation animation = lumivance::DecodeJXLAnimation(bytes);
    if (animation.frames.empty()) std::abort();
    for (const auto& frame : animation.frames)
        if (frame.picture->Width() != animation.width || frame.picture->Height() != animation.height) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return lumivance::fuzz::DecodeOnce(&decodeChecked, data, size);
}
