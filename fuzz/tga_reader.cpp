// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target: TTargaGraphic reading any bytes. Bad files must fail with the
// program's exceptions, never crash, hang or allocate beyond the limit.
#include <cstddef>
#include <cstdint>

#include "codecs/tga/TargaGraphic.h"
#include "runtime/Exception.h"
#include "runtime/ResourceLimit.h"
#include "runtime/Stream.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Small pictures keep each input fast; the checks are the same at any limit.
    lumivance::SetPictureLimits({1024, int64_t{1} << 16});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    lumivance::TReadOnlyMemoryStream stream({data, size});
    lumivance::TTargaGraphic tga;
    try {
        tga.LoadFromStream(stream);
        // What was read must also write.
        lumivance::TMemoryStream out;
        tga.SaveToStream(out);
    } catch (const lumivance::Exception&) {
    }
    return 0;
}
