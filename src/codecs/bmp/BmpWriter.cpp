// SPDX-License-Identifier: GPL-3.0-or-later
// Writing a TBitmap as a Windows bitmap file or as the clipboard's packed form.
#include <cstdint>
#include <vector>

#include "codecs/ByteWriter.h"
#include "codecs/bmp/BmpFormat.h"
#include "imaging/Bitmap.h"
#include "runtime/Stream.h"

namespace lumivance {

namespace {

enum class TTarget { File, Dib };

// The headers and colour table; the pixel rows follow them as stored, and are
// appended only when withPixels is set (streams take them from the bitmap).
std::vector<uint8_t> encode(const TBitmap& bitmap, TTarget target, bool withPixels = true) {
    std::vector<uint8_t> out;
    if (bitmap.Empty()) return out;  // a 0 × 0 bitmap writes nothing
    // Untouched bytes of a run-length-compressed file go back as they came.
    if (target == TTarget::File && !bitmap.OriginalFileBytes().empty()) return bitmap.OriginalFileBytes();

    const int bpp = bitmap.BitsPerPixel();  // pfDevice is held as 24 bits
    const size_t pixelBytes = bitmap.Stride() * static_cast<size_t>(bitmap.Height());
    const auto imageSize = static_cast<uint32_t>(pixelBytes);
    // A 1-, 4- or 8-bit bitmap writes its colour table; a true-colour bitmap
    // writes the palette it kept from a palette-based source, if any.
    std::vector<TRGBQuad> table = bitmap.ColorTable();
    if (table.empty()) table = bitmap.KeptPalette();
    if (table.size() > 256) table.resize(256);
    // The core header knows only 1, 4, 8 and 24 bits and 16-bit sizes; other
    // bitmaps from OS/2 files are written with the info header.
    const bool core = target == TTarget::File && bitmap.IsOS2() &&
                      (bpp == 1 || bpp == 4 || bpp == 8 || bpp == 24) && bitmap.Width() <= 0xFFFF &&
                      bitmap.Height() <= 0xFFFF;
    // 5-6-5 pixels need their masks; 5-5-5 is the format's default for 16 bits.
    const bool masks = !core && bitmap.PixelFormat() == pf16bit;
    const uint32_t entrySize = core ? 3 : 4;
    const uint32_t headerSize = core ? kCoreHeaderSize : kInfoHeaderSize;
    const uint32_t tableSize = static_cast<uint32_t>(table.size()) * entrySize;
    const uint32_t dibHeaderBytes = headerSize + (masks ? kMaskBytes : 0) + tableSize;
    const uint32_t offBits = kFileHeaderSize + dibHeaderBytes;

    TByteWriter w(out);
    w.reserve(offBits + (withPixels ? pixelBytes : 0));
    if (target == TTarget::File) {
        // BITMAPFILEHEADER
        w.u8('B');
        w.u8('M');
        w.le32(offBits + imageSize);  // file size
        w.le16(0);                    // reserved
        w.le16(0);                    // reserved
        w.le32(offBits);              // offset of the pixel data
    }
    if (core) {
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
        w.le32(masks ? kBiBitfields : kBiRgb);           // compression
        w.le32(imageSize);
        w.le32(0);                                    // horizontal pixels per metre
        w.le32(0);                                    // vertical pixels per metre
        w.le32(static_cast<uint32_t>(table.size()));  // colours used
        w.le32(0);                                    // important colours
    }
    if (masks) {
        w.le32(0xF800);  // red
        w.le32(0x07E0);  // green
        w.le32(0x001F);  // blue
    }
    for (const TRGBQuad& q : table) {
        w.u8(q.rgbBlue);
        w.u8(q.rgbGreen);
        w.u8(q.rgbRed);
        if (!core) w.u8(0);
    }
    if (withPixels) w.bytes(bitmap.Bits(), pixelBytes);  // rows as stored: bottom row first
    return out;
}

}  // namespace

std::vector<uint8_t> EncodeBitmapFile(const TBitmap& bitmap) { return encode(bitmap, TTarget::File); }

std::vector<uint8_t> EncodeBitmapDib(const TBitmap& bitmap) { return encode(bitmap, TTarget::Dib); }

// The headers are built in memory; the rows go to the stream straight from
// the bitmap, which stores them in file order already.
void TBitmap::SaveToStream(TStream& stream) const {
    if (Empty() || !OriginalFileBytes().empty()) {
        std::vector<uint8_t> file = EncodeBitmapFile(*this);
        stream.WriteBuffer(file.data(), file.size());
        return;
    }
    const std::vector<uint8_t> head = encode(*this, TTarget::File, /*withPixels=*/false);
    stream.WriteBuffer(head.data(), head.size());
    stream.WriteBuffer(Bits(), Stride() * static_cast<size_t>(Height()));
}

}  // namespace lumivance
