// SPDX-License-Identifier: GPL-3.0-or-later
// The AVIF reader on outside bytes: a 24-bit picture or a message.
#include <cstdlib>

#include "codecs/avif/AVIFImage.h"
#include "runtime/Exception.h"
#include "runtime/ResourceLimit.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    lumivance::SetPictureLimits({1024, 1 << 16});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace lumivance;
    try {
        TBitmap bitmap;
        DecodeAVIF({data, size}, bitmap);
        if (bitmap.PixelFormat() != pf24bit || bitmap.Width() <= 0 || bitmap.Height() <= 0) std::abort();
    } catch (const Exception&) {
    }
    return 0;
}
