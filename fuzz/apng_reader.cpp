// SPDX-License-Identifier: GPL-3.0-or-later
// The APNG reader on outside bytes: frames of the canvas size, or a message.
#include <cstdlib>

#include "codecs/png/ApngReader.h"
#include "DecodeFuzzer.h"

namespace {

void decodeChecked(std::span<const uint8_t> bytes, lumivance::TBitmap& bitmap) {
    const bool animated = lumivance::IsAPNG(bytes);
    const lumivance::TAnimation animation = lumivance::DecodeAPNG(bytes);
    if (!animated || animation.frames.empty()) std::abort();
    for (const auto& frame : animation.frames)
        if (frame.picture->PixelFormat() != lumivance::pf24bit || frame.picture->Width() != animation.width ||
            frame.picture->Height() != animation.height)
            std::abort();
    bitmap.Assign(animation.frames.front().picture.get());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return lumivance::fuzz::DecodeOnce(&decodeChecked, data, size);
}
