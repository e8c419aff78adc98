// SPDX-License-Identifier: GPL-3.0-or-later
// Writing a TBitmap as a Windows bitmap file.
#include <cstdint>
#include <vector>

#include "codecs/bmp/BmpFormat.h"
#include "imaging/Bitmap.h"
#include "runtime/Stream.h"

namespace lumivance {

std::vector<uint8_t> EncodeBitmapFile(const TBitmap& bitmap) {
    std::vector<uint8_t> out;
    if (bitmap.Empty()) return out;  // a 0 × 0 bitmap writes nothing
    // Untouched bytes of a run-length-compressed file go back as they came.
    if (!bitmap.OriginalFileBytes().empty()) return bitmap.OriginalFileBytes();

    const int bpp = bitmap.BitsPerPixel();
    const uint32_t imageSize = static_cast<uint32_t>(bitmap.Stride() * static_cast<size_t>(bitmap.Height()));
    // A 1-, 4- or 8-bit bitmap writes its colour table; a true-colour bitmap
    // writes the palette it kept from a palette-based source, if any.
    std::vector<TRGBQuad> table = bitmap.ColorTable();
    if (table.empty()) table = bitmap.KeptPalette();
    if (table.size() > 256) table.resize(256);
    const bool os2 = bitmap.IsOS2();
    const uint32_t entrySize = os2 ? 3 : 4;
    const uint32_t headerSize = os2 ? kCoreHeaderSize : kInfoHeaderSize;
    const uint32_t tableSize = static_cast<uint32_t>(table.size()) * entrySize;
    const uint32_t offBits = kFileHeaderSize + headerSize + tableSize;

    TByteWriter w(out);
    w.reserve(offBits + imageSize);
    // BITMAPFILEHEADER
    w.u8('B');
    w.u8('M');
    w.le32(offBits + imageSize);  // file size
    w.le16(0);                    // reserved
    w.le16(0);                    // reserved
    w.le32(offBits);              // offset of the pixel data
    if (os2) {
        // BITMAPCOREHEADER
        w.le32(kCoreHeaderSize);
        w.le16(static_cast<uint16_t>(bitmap.Width()));
        w.le16(static_cast<uint16_t>(bitmap.Height()));
        w.le16(1);  // planes
        w.le16(static_cast<uint16_t>(bpp));
    } else {
        // BITMAPINFOHEADER
        w.le32(kInfoHeaderSize);
        w.le32(static_cast<uint32_t>(bitmap.Width()));
        w.le32(static_cast<uint32_t>(bitmap.Height()));  // positive: bottom row first
        w.le16(1);                                       // planes
        w.le16(static_cast<uint16_t>(bpp));
        w.le32(bpp == 16 ? kBiBitfields : kBiRgb);       // compression
        w.le32(imageSize);
        w.le32(0);  // horizontal pixels per metre
        w.le32(0);  // vertical pixels per metre
        w.le32(static_cast<uint32_t>(table.size()));  // colours used
        w.le32(0);  // important colours
    }
    if (!os2 && bpp == 16) {
        // 16-bit pixels are written with their masks, so 5-6-5 and 5-5-5 read back alike.
        bool is565 = bitmap.PixelFormat() == pf16bit;
        w.le32(is565 ? 0xF800 : 0x7C00);
        w.le32(is565 ? 0x07E0 : 0x03E0);
        w.le32(0x001F);
    }
    for (const TRGBQuad& q : table) {
        w.u8(q.rgbBlue);
        w.u8(q.rgbGreen);
        w.u8(q.rgbRed);
        if (!os2) w.u8(0);
    }
    w.bytes(bitmap.Bits(), imageSize);  // rows as stored: bottom row first
    return out;
}

void TBitmap::SaveToStream(TStream& stream) const {
    std::vector<uint8_t> file = EncodeBitmapFile(*this);
    stream.WriteBuffer(file.data(), file.size());
}

}  // namespace lumivance
