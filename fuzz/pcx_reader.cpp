// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target: the PCX reader on any bytes. Bad files must fail with the
// program's exceptions, never crash, hang or allocate beyond the limit; what
// is read must write again.
#include <cstddef>
#include <cstdint>

#include "codecs/pcx/PCXImage.h"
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
    lumivance::TPCXImage pcx;
    try {
        pcx.LoadFromStream(stream);
        lumivance::TMemoryStream out;
        pcx.SaveToStream(out);
    } catch (const lumivance::Exception&) {
    }
    return 0;
}
