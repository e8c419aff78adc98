// SPDX-License-Identifier: GPL-3.0-or-later
#include "codecs/ico/IconReader.h"

#include <cstring>
#include <vector>

#include "codecs/ByteReader.h"
#include "codecs/bmp/BmpFormat.h"
#include "imaging/Bitmap.h"
#include "runtime/ResourceLimit.h"
#include "runtime/Stream.h"

namespace lumivance {

namespace {

[[noreturn]] void invalid() { throw EInvalidGraphic(kMsgInvalidIcon); }

struct Entry {
    int width, height, bitCount;
    uint32_t size, offset;
};

constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

}  // namespace

void DecodeIconFile(std::span<const uint8_t> file, TBitmap& color, TBitmap& mask) {
    TByteReader in(file, kMsgInvalidIcon);
    // ICONDIR: reserved 0, type 1 (icon) or 2 (cursor), image count.
    if (in.Le16() != 0) invalid();
    const int type = in.Le16();
    const int count = in.Le16();
    if ((type != 1 && type != 2) || count == 0) invalid();
    std::vector<Entry> entries;
    for (int i = 0; i < count; ++i) {
        // ICONDIRENTRY: width, height (0 means 256), colours, reserved,
        // planes or hot spot x, bit count or hot spot y, size, offset.
        Entry e{};
        e.width = in.U8();
        e.height = in.U8();
        in.Skip(2);
        in.Le16();
        e.bitCount = in.Le16();
        e.size = in.Le32();
        e.offset = in.Le32();
        if (e.width == 0) e.width = 256;
        if (e.height == 0) e.height = 256;
        if (e.offset < file.size() && e.size > 0) entries.push_back(e);
    }
    if (entries.empty()) invalid();
    // The largest image; of equal sizes the deepest.
    const Entry* best = &entries[0];
    for (const Entry& e : entries)
        if (int64_t(e.width) * e.height > int64_t(best->width) * best->height ||
            (int64_t(e.width) * e.height == int64_t(best->width) * best->height && e.bitCount > best->bitCount))
            best = &e;
    const size_t available = std::min<size_t>(best->size, file.size() - best->offset);
    std::span<const uint8_t> image = file.subspan(best->offset, available);
    if (image.size() >= 8 && std::memcmp(image.data(), kPngSignature, 8) == 0)
        throw EInvalidGraphic("Les icônes au format PNG ne peuvent pas être ouvertes");

    // A device-independent bitmap whose height counts the colour rows and
    // the mask rows together.
    TByteReader dib(image, kMsgInvalidIcon);
    const uint32_t headerSize = dib.Le32();
    if (headerSize < kInfoHeaderSize || headerSize > image.size()) invalid();
    const int32_t width = static_cast<int32_t>(dib.Le32());
    const int32_t doubled = static_cast<int32_t>(dib.Le32());
    dib.Le16();
    const int bpp = dib.Le16();
    const uint32_t compression = dib.Le32();
    dib.Skip(12);
    const uint32_t colorsUsed = dib.Le32();
    if (width <= 0 || doubled <= 0 || compression != kBiRgb) invalid();
    const int32_t height = doubled / 2 > 0 ? doubled / 2 : doubled;
    CheckPictureSize(width, height);
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24 && bpp != 32) invalid();

    std::vector<uint8_t> patched(image.begin(), image.end());
    for (int i = 0; i < 4; ++i) patched[8 + i] = uint8_t(uint32_t(height) >> (8 * i));
    TBitmap picture;
    DecodeBitmapDib(patched, picture);

    const uint64_t tableEntries = bpp <= 8 ? (colorsUsed != 0 ? colorsUsed : (1u << bpp)) : 0;
    const uint64_t xorBytes = BytesPerScanline(width, bpp) * uint64_t(height);
    const uint64_t maskAt = headerSize + tableEntries * 4 + xorBytes;
    const size_t maskStride = BytesPerScanline(width, 1);

    // The mask: the AND bitmap (1 = transparent), or for 32-bit images
    // without one, their alpha channel.
    const size_t stride = BytesPerScanline(width, 24);
    std::vector<uint8_t> maskBits(stride * size_t(height), 0);
    const bool haveAnd = maskAt + maskStride * uint64_t(height) <= image.size();
    bool anyAlpha = false;
    if (bpp == 32) {
        for (int32_t y = 0; y < height && !anyAlpha; ++y) {
            const uint64_t row = headerSize + BytesPerScanline(width, 32) * uint64_t(y);
            for (int32_t x = 0; x < width; ++x)
                if (row + 4 * uint64_t(x) + 3 < image.size() && image[row + 4 * size_t(x) + 3] != 0) {
                    anyAlpha = true;
                    break;
                }
        }
    }
    picture.SetPixelFormat(pf24bit);
    for (int32_t y = 0; y < height; ++y) {  // storage rows, bottom-up in both
        uint8_t* out = maskBits.data() + size_t(y) * stride;
        // Partly transparent pixels of a 32-bit image are laid over white (the
        // surface the program draws pictures on); only fully transparent ones
        // go to the mask, which has no levels.
        uint8_t* colorRow = anyAlpha ? picture.ScanLine(height - 1 - y) : nullptr;
        for (int32_t x = 0; x < width; ++x) {
            bool transparent = false;
            if (anyAlpha) {
                const uint64_t at = headerSize + BytesPerScanline(width, 32) * uint64_t(y) + 4 * uint64_t(x) + 3;
                const int a = at < image.size() ? image[at] : 255;
                transparent = a == 0;
                for (int c = 0; c < 3; ++c) {
                    uint8_t& v = colorRow[3 * x + c];
                    v = uint8_t((v * a + 255 * (255 - a) + 127) / 255);
                }
            } else if (haveAnd) {
                const uint8_t byte = image[maskAt + maskStride * size_t(y) + size_t(x) / 8];
                transparent = (byte >> (7 - (x & 7))) & 1;
            }
            std::memset(out + 3 * size_t(x), transparent ? 0xFF : 0x00, 3);
        }
    }
    color.Assign(&picture);
    mask.SetImage(pf24bit, width, height, std::move(maskBits));
}

void ReadIconFile(TStream& stream, TBitmap& color, TBitmap& mask) {
    DecodeIconFile(ReadStreamForDecoding(stream, kMsgInvalidIcon), color, mask);
}

}  // namespace lumivance
