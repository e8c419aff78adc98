// SPDX-License-Identifier: GPL-3.0-or-later
// The body shared by the fuzz targets of whole-file decoders: small picture
// limits keep the runs fast, and a message is an accepted outcome.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "imaging/Bitmap.h"
#include "runtime/Exception.h"
#include "runtime/ResourceLimit.h"

namespace lumivance::fuzz {

inline int DecodeOnce(void (*decode)(std::span<const uint8_t>, TBitmap&), const uint8_t* data, size_t size) {
    static const bool limited = [] {
        SetPictureLimits({1024, 1 << 16});
        return true;
    }();
    (void)limited;
    TBitmap bitmap;
    try {
        decode({data, size}, bitmap);
    } catch (const Exception&) {
    }
    return 0;
}

}  // namespace lumivance::fuzz
