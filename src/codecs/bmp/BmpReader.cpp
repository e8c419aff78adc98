// SPDX-License-Identifier: GPL-3.0-or-later
// Reading Windows bitmap files into a TBitmap.
#include <vector>

#include "codecs/bmp/BmpFormat.h"
#include "imaging/Bitmap.h"
#include "runtime/Exception.h"
#include "runtime/Stream.h"

namespace lumivance {

void DecodeBitmapFile(std::span<const uint8_t> file, TBitmap& bitmap) {
    (void)file;
    (void)bitmap;
    throw EInvalidGraphic(kMsgInvalidBitmap);
}

void TBitmap::LoadFromStream(TStream& stream) {
    int64_t left = stream.Remaining();
    std::vector<uint8_t> file(static_cast<size_t>(left));
    stream.ReadBuffer(file.data(), file.size());
    DecodeBitmapFile(file, *this);
}

void TBitmap::LoadFromClipboardFormat(TClipboardFormat format, std::span<const uint8_t> data) {
    throw EInvalidGraphic("Format de Presse-papiers non supporté");
}

void TBitmap::SaveToClipboardFormat(TClipboardFormat& format, std::vector<uint8_t>& data) const {
    throw EInvalidGraphic("Format de Presse-papiers non supporté");
}

}  // namespace lumivance
