// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target: TPNGObject::LoadFromStream on arbitrary bytes. A picture that
// loads is saved with every filter and Adam7 and must read back the same.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "codecs/png/pngimage.h"
#include "runtime/ResourceLimit.h"
#include "runtime/Stream.h"

using namespace lumivance;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Small pictures keep runs fast; the limit path itself is still taken.
    SetPictureLimits({/*maxSide=*/2048, /*maxPixels=*/int64_t{1} << 20});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TPNGObject png;
    try {
        TReadOnlyMemoryStream in({data, size});
        png.LoadFromStream(in);
    } catch (const Exception&) {
        return 0;
    }
    png.SetRowFilterSet(TFilterSet::FromBits(0x1F));
    png.SetInterlaceKind(TInterlaceMethod::Adam7);
    TMemoryStream out;
    png.SaveToStream(out);
    TPNGObject again;
    out.SetPosition(0);
    again.LoadFromStream(out);
    const auto& a = png.Header().Store();
    const auto& b = again.Header().Store();
    if (png.Width() != again.Width() || png.Height() != again.Height() || a.size() != b.size() ||
        std::memcmp(a.data(), b.data(), a.size()) != 0)
        std::abort();
    return 0;
}
