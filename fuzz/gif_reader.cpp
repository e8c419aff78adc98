// SPDX-License-Identifier: GPL-3.0-or-later
// Loads a GIF, then draws it the way the colorizer does: once, at (0, 0),
// onto a white 24-bit bitmap of the logical screen's size. The last byte's
// low bit switches the 216-colour cube dithering on.
#include <cstddef>
#include <cstdint>

#include "codecs/gif/GIFImage.h"
#include "imaging/Canvas.h"
#include "runtime/ResourceLimit.h"
#include "runtime/Stream.h"

using namespace lumivance;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Small pictures only, so that runs stay fast.
    SetPictureLimits(TPictureLimits{1024, int64_t{1} << 16});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SetPaletteScreen(size > 0 && (data[size - 1] & 1) != 0);
    TGIFImage gif;
    int warnings = 0;
    gif.OnGifWarning = [&warnings](TObject*, int, const std::string&) { ++warnings; };
    TReadOnlyMemoryStream stream({data, size});
    try {
        gif.LoadFromStream(stream);
    } catch (const Exception&) {
        return 0;
    }
    try {
        TBitmap bitmap;
        bitmap.SetPixelFormat(pf24bit);
        bitmap.SetWidth(gif.Width());
        bitmap.SetHeight(gif.Height());
        bitmap.Canvas().Draw(0, 0, &gif);
    } catch (const Exception&) {
    }
    return 0;
}
