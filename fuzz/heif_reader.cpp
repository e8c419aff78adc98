// SPDX-License-Identifier: GPL-3.0-or-later
// The HEIF reader on outside bytes: a 24-bit picture or a message.
#include <cstdlib>

#include "codecs/heif/HEIFImage.h"
#include "DecodeFuzzer.h"

namespace {

void decodeChecked(std::span<const uint8_t> bytes, lumivance::TBitmap& bitmap) {
    lumivance::THeifNclx nclx;
    lumivance::DecodeHEIF(bytes, bitmap, &nclx);
    if (bitmap.PixelFormat() != lumivance::pf24bit || bitmap.Width() <= 0 || bitmap.Height() <= 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return lumivance::fuzz::DecodeOnce(&decodeChecked, data, size);
}
