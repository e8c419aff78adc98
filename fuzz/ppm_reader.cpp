// SPDX-License-Identifier: GPL-3.0-or-later
// Portable map reader: any bytes give a picture or a message.
#include <cstdint>
#include <cstddef>

#include "codecs/ppm/PortableMap.h"
#include "runtime/Exception.h"
#include "runtime/ResourceLimit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool limited = [] {
        lumivance::SetPictureLimits({4096, 1 << 22});
        return true;
    }();
    (void)limited;
    lumivance::TBitmap bitmap;
    try {
        lumivance::DecodePortableMap({data, size}, bitmap);
    } catch (const lumivance::Exception&) {
    }
    return 0;
}
