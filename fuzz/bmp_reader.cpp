// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target of the BMP reader. Inputs starting with "BM" are read as files
// through a stream, others as the clipboard's packed DIB. Whatever loads is
// written again (file and DIB forms) and must read back as the same picture.
//
// The picture limit is lowered to 250 000 pixels (at most 1 000 000 bytes for
// the largest, 32-bit, bitmap) so that runs stay fast; run with a malloc limit
// just above it: -malloc_limit_mb=1 (1 048 576 bytes).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

#include "codecs/bmp/BmpFormat.h"
#include "imaging/Bitmap.h"
#include "runtime/Exception.h"
#include "runtime/ResourceLimit.h"
#include "runtime/Stream.h"

using namespace lumivance;

namespace {

void require(bool ok) {
    if (!ok) std::abort();
}

// Same size, format, colour table and stored rows, byte for byte.
void requireSamePicture(const TBitmap& a, const TBitmap& b) {
    require(a.Width() == b.Width() && a.Height() == b.Height());
    require(a.PixelFormat() == b.PixelFormat() && a.Stride() == b.Stride());
    require(a.ColorTable() == b.ColorTable());
    require(std::memcmp(a.Bits(), b.Bits(), a.Stride() * static_cast<size_t>(a.Height())) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    SetPictureLimits(TPictureLimits{65535, 250000});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> input(data, size);
    TBitmap bitmap;
    try {
        if (size >= 2 && data[0] == 'B' && data[1] == 'M') {
            TReadOnlyMemoryStream stream(input);
            bitmap.LoadFromStream(stream);
            require(stream.Position() <= static_cast<int64_t>(size));
        } else {
            bitmap.LoadFromClipboardFormat(CF_DIB, input);
        }
    } catch (const Exception&) {
        return 0;  // refused with a message: the expected end of most inputs
    }
    require(!bitmap.Empty());

    TBitmap fromFile;
    DecodeBitmapFile(EncodeBitmapFile(bitmap), fromFile);
    requireSamePicture(bitmap, fromFile);

    TClipboardFormat format = 0;
    std::vector<uint8_t> dib;
    bitmap.SaveToClipboardFormat(format, dib);
    TBitmap fromDib;
    fromDib.LoadFromClipboardFormat(format, dib);
    requireSamePicture(bitmap, fromDib);
    return 0;
}
