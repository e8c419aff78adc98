// SPDX-License-Identifier: GPL-3.0-or-later
// The JPEG graphic on outside bytes: loading (header, resource limit) and
// decoding with the settings the last byte picks (scale, grayscale, 8-bit
// output, speed, progressive display). Any failure must be an Exception.
#include <cstddef>
#include <cstdint>
#include <span>

#include "codecs/jpeg/JPEGImage.h"
#include "runtime/ResourceLimit.h"
#include "runtime/Stream.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // A smaller limit keeps every run short; the guards scale with it (the
    // library's memory cap is derived from the same limit).
    lumivance::SetPictureLimits(lumivance::TPictureLimits{4096, int64_t{1} << 20});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace lumivance;
    try {
        TJPEGImage jpeg;
        TReadOnlyMemoryStream stream(std::span<const uint8_t>(data, size));
        jpeg.LoadFromStream(stream);
        const uint8_t pick = size > 0 ? data[size - 1] : 0;
        jpeg.SetScale(static_cast<TJPEGScale>(pick & 3));
        jpeg.SetGrayscale((pick & 4) != 0);
        jpeg.SetPixelFormat((pick & 8) != 0 ? jf8Bit : jf24Bit);
        jpeg.SetPerformance((pick & 16) != 0 ? jpBestSpeed : jpBestQuality);
        jpeg.SetProgressiveDisplay((pick & 32) != 0);
        jpeg.SetSmoothing((pick & 64) == 0);
        TBitmap bitmap;
        bitmap.Assign(&jpeg);
        if (bitmap.Width() != jpeg.Width() || bitmap.Height() != jpeg.Height()) __builtin_trap();
    } catch (const Exception&) {
    }
    return 0;
}
