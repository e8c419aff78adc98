// SPDX-License-Identifier: GPL-3.0-or-later
// Any bytes given to the sgi reader give a picture or a message.
#include <cstddef>
#include <cstdint>

#include "codecs/sgi/SgiImage.h"
#include "runtime/Exception.h"
#include "runtime/ResourceLimit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool limited = [] {
        // Small pictures keep the runs fast.
        lumivance::SetPictureLimits({1024, 1 << 16});
        return true;
    }();
    (void)limited;
    lumivance::TBitmap bitmap;
    try {
        lumivance::DecodeSgiImage({data, size}, bitmap);
    } catch (const lumivance::Exception&) {
    }
    return 0;
}
