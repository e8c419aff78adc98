// SPDX-License-Identifier: GPL-3.0-or-later
// Any bytes given to the icon reader give a colour bitmap and a mask of the
// same size, or a message.
#include <cstdlib>

#include "codecs/ico/IconReader.h"
#include "imaging/Bitmap.h"
#include "runtime/Exception.h"
#include "runtime/ResourceLimit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool limited = [] {
        lumivance::SetPictureLimits({1024, 1 << 16});
        return true;
    }();
    (void)limited;
    lumivance::TBitmap color, mask;
    try {
        lumivance::DecodeIconFile({data, size}, color, mask);
        if (color.Width() != mask.Width() || color.Height() != mask.Height()) std::abort();
    } catch (const lumivance::Exception&) {
    }
    return 0;
}
