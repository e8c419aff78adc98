// SPDX-License-Identifier: GPL-3.0-or-later
// Any bytes given to the TIFF reader (libtiff underneath) give a picture or a message.
#include "codecs/tiff/TiffReader.h"
#include "DecodeFuzzer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return lumivance::fuzz::DecodeOnce(&lumivance::DecodeTiffFile, data, size);
}
