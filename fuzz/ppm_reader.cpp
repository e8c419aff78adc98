// SPDX-License-Identifier: GPL-3.0-or-later
// Any bytes given to the portable map reader give a picture or a message.
#include "codecs/ppm/PortableMap.h"
#include "DecodeFuzzer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return lumivance::fuzz::DecodeOnce(&lumivance::DecodePortableMap, data, size);
}
