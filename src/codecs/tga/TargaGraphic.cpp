// SPDX-License-Identifier: GPL-3.0-or-later
// TGA writing (Truevision TGA 2.0: image types 9 and 10, run-length packets)
// and reading (image types 1, 2, 3, 9, 10 and 11).
#include "codecs/tga/TargaGraphic.h"

#include <cstring>

#include "codecs/ByteReader.h"
#include "codecs/ByteWriter.h"
#include "runtime/Exception.h"
#include "runtime/ResourceLimit.h"
#include "runtime/Stream.h"

namespace lumivance {

LUMIVANCE_DEFINE_GRAPHIC_CLASS(TTargaGraphic, TBitmap)

namespace {

constexpr uint8_t kColorMapped = 1;
constexpr uint8_t kTypeRLEColorMapped = 9;
constexpr uint8_t kTypeRLETrueColor = 10;
constexpr uint16_t kColorMapLength = 256;  // written for every picture
constexpr uint8_t kColorMapEntryBits = 24;
constexpr uint8_t kDescriptorTopDown = 0x20;  // bit 5: first row in the file is the top row
constexpr size_t kMaxPacket = 128;
constexpr uint8_t kRunFlag = 0x80;

int bytesPerPixelOf(TPixelFormat format) {
    switch (format) {
        case pf1bit:
        case pf4bit:
        case pf8bit: return 1;
        case pf15bit:
        case pf16bit: return 2;
        case pf32bit: return 4;
        default: return 3;  // pf24bit; pfDevice is held as 24 bits
    }
}

// The 1- and 4-bit picture as 8 bits: each index widened, the colour table
// kept as it is, so no colour changes.
void widenIndices(const TBitmap& source, TBitmap& wide) {
    const int w = source.Width(), h = source.Height();
    const size_t stride = BytesPerScanline(w, 8);
    std::vector<uint8_t> bits(stride * static_cast<size_t>(h));
    const bool oneBit = source.PixelFormat() == pf1bit;
    for (int y = 0; y < h; ++y) {
        const uint8_t* src = source.ScanLineRead(y);
        uint8_t* dst = bits.data() + static_cast<size_t>(h - 1 - y) * stride;
        for (int x = 0; x < w; ++x)
            dst[x] = oneBit ? (src[x >> 3] >> (7 - (x & 7))) & 1 : (x & 1) ? src[x >> 1] & 15 : src[x >> 1] >> 4;
    }
    wide.SetImage(pf8bit, w, h, std::move(bits), source.ColorTable());
}

template <int B>
bool samePixel(const uint8_t* a, const uint8_t* b) {
    if constexpr (B == 1) return a[0] == b[0];
    else if constexpr (B == 2) return a[0] == b[0] && a[1] == b[1];
    else if constexpr (B == 3) return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
    else return std::memcmp(a, b, 4) == 0;
}

// Packs n pixels from px into out (at most n × (B + 1) bytes); returns the
// end of what was written.
template <int B>
uint8_t* packRow(const uint8_t* px, size_t n, uint8_t* out) {
    auto at = [px](size_t i) { return px + B * i; };
    size_t i = 0;
    while (i < n) {
        size_t count = 1;
        if (i + 1 < n && samePixel<B>(at(i), at(i + 1))) {
            // Run packet: the equal pixels starting here.
            count = 2;
            while (i + count < n && count < kMaxPacket && samePixel<B>(at(i), at(i + count))) ++count;
            *out++ = static_cast<uint8_t>(kRunFlag + (count - 1));
            std::memcpy(out, at(i), B);
            out += B;
        } else {
            // Raw packet: the pixels before the next pair of equal neighbours
            // (a lone last pixel is a raw packet of one).
            while (i + count < n && count < kMaxPacket) {
                const size_t j = i + count;
                if (j + 1 < n && samePixel<B>(at(j), at(j + 1))) break;
                ++count;
            }
            *out++ = static_cast<uint8_t>(count - 1);
            std::memcpy(out, at(i), B * count);
            out += B * count;
        }
        i += count;
    }
    return out;
}

uint8_t* packRow(const uint8_t* px, size_t n, int bytesPerPixel, uint8_t* out) {
    switch (bytesPerPixel) {
        case 1: return packRow<1>(px, n, out);
        case 2: return packRow<2>(px, n, out);
        case 3: return packRow<3>(px, n, out);
        default: return packRow<4>(px, n, out);
    }
}

// 5-6-5 pixels as the 5-5-5 pixels of a 16-bit TGA: green loses its lowest bit.
void to555(const uint8_t* src, size_t n, uint8_t* dst) {
    for (size_t x = 0; x < n; ++x) {
        const unsigned v = src[2 * x] | (src[2 * x + 1] << 8);
        const unsigned r = (v >> 11) & 31, g = (v >> 6) & 31, b = v & 31;
        const unsigned out = (r << 10) | (g << 5) | b;
        dst[2 * x] = uint8_t(out);
        dst[2 * x + 1] = uint8_t(out >> 8);
    }
}

void writeAll(TStream& stream, const void* data, size_t size) {
    if (stream.Write(data, size) != size) throw EWriteError(kMsgTargaWriteFailed);
}

void writeTarga(TStream& stream, const TBitmap& bitmap, const std::string& imageId) {
    const int w = bitmap.Width(), h = bitmap.Height();
    if (w > 0xFFFF || h > 0xFFFF) throw EInvalidGraphic(kMsgTargaTooLarge);
    const int bpp = bytesPerPixelOf(bitmap.PixelFormat());
    const bool mapped = bpp == 1;
    const size_t idLength = std::min<size_t>(imageId.size(), 255);

    std::vector<uint8_t> head;
    TByteWriter out(head);
    out.u8(static_cast<uint8_t>(idLength));                     // identification length
    out.u8(mapped ? kColorMapped : 0);                          // colour map type
    out.u8(mapped ? kTypeRLEColorMapped : kTypeRLETrueColor);   // image type
    out.le16(0);                                                // first colour map index
    out.le16(kColorMapLength);                                  // colour map length
    out.u8(kColorMapEntryBits);                                 // colour map entry size
    out.le16(0);                                                // X origin
    out.le16(0);                                                // Y origin
    out.le16(static_cast<uint16_t>(w));                         // width
    out.le16(static_cast<uint16_t>(h));                         // height
    out.u8(static_cast<uint8_t>(8 * bpp));                      // pixel depth
    out.u8(kDescriptorTopDown);                                 // image descriptor
    out.bytes(reinterpret_cast<const uint8_t*>(imageId.data()), idLength);
    if (mapped) {
        // 256 entries of blue, green, red; entries beyond the table are black.
        const auto& table = bitmap.ColorTable();
        for (size_t i = 0; i < kColorMapLength; ++i) {
            const TRGBQuad q = i < table.size() ? table[i] : TRGBQuad{};
            out.u8(q.rgbBlue);
            out.u8(q.rgbGreen);
            out.u8(q.rgbRed);
        }
    }
    writeAll(stream, head.data(), head.size());

    const size_t n = static_cast<size_t>(w);
    const bool convert565 = bitmap.PixelFormat() == pf16bit;
    std::vector<uint8_t> converted(convert565 ? 2 * n : 0);
    // Each packet of k pixels takes k × bpp + 1 bytes, so a row never needs
    // more than twice its own size.
    std::vector<uint8_t> packed(2 * n * static_cast<size_t>(bpp));
    for (int y = 0; y < h; ++y) {
        const uint8_t* row = bitmap.ScanLineRead(y);
        if (convert565) {
            to555(row, n, converted.data());
            row = converted.data();
        }
        const uint8_t* end = packRow(row, n, bpp, packed.data());
        writeAll(stream, packed.data(), static_cast<size_t>(end - packed.data()));
    }
}

}  // namespace

void PackTargaRow(std::span<const uint8_t> row, int bytesPerPixel, std::vector<uint8_t>& out) {
    const size_t n = row.size() / static_cast<size_t>(bytesPerPixel);
    const size_t used = out.size();
    out.resize(used + n * static_cast<size_t>(bytesPerPixel + 1));
    const uint8_t* end = packRow(row.data(), n, bytesPerPixel, out.data() + used);
    out.resize(static_cast<size_t>(end - out.data()));
}

namespace {

[[noreturn]] void refuse(const char* message) { throw EInvalidGraphic(message); }

// One stored pixel of depth bits (or colour map entry) as blue, green, red.
void toBGR(const uint8_t* px, int depth, uint8_t* bgr) {
    switch (depth) {
        case 8:  // grey
            bgr[0] = bgr[1] = bgr[2] = px[0];
            return;
        case 15:
        case 16: {  // 5-5-5, the top bit an attribute
            const unsigned v = px[0] | (px[1] << 8);
            const unsigned r = (v >> 10) & 31, g = (v >> 5) & 31, b = v & 31;
            bgr[0] = uint8_t((b << 3) | (b >> 2));
            bgr[1] = uint8_t((g << 3) | (g >> 2));
            bgr[2] = uint8_t((r << 3) | (r >> 2));
            return;
        }
        default:  // 24 and 32: blue, green, red (, attribute)
            bgr[0] = px[0];
            bgr[1] = px[1];
            bgr[2] = px[2];
            return;
    }
}

}  // namespace

// TGA 2.0 images of types 1, 2, 3 (uncompressed) and 9, 10, 11 (run-length):
// colour-mapped with 15-, 16-, 24- or 32-bit map entries, true colour of 15,
// 16, 24 or 32 bits, grey of 8 bits; any origin corner. The picture becomes
// a 24-bit bitmap (attribute and alpha bits are not kept). Run-length
// packets may cross rows, as TGA 1.0 files have them.
void TTargaGraphic::LoadFromStream(TStream& stream) {
    uint8_t h[kTargaHeaderSize];
    ReadExactly(stream, h, sizeof h, kMsgTargaTruncated);
    const TByteReader fields(h, kMsgTargaTruncated);
    const size_t idLength = h[0];
    const int mapType = h[1];
    const int type = h[2];
    const size_t mapFirst = fields.Le16At(3), mapLength = fields.Le16At(5);
    const int mapBits = h[7];
    const int width = fields.Le16At(12), height = fields.Le16At(14);
    const int depth = h[16];
    const uint8_t descriptor = h[17];

    const bool rle = type >= 9;
    const int kind = rle ? type - 8 : type;  // 1 colour-mapped, 2 true colour, 3 grey
    if (mapType > 1 || (kind != 1 && kind != 2 && kind != 3) || type > 11) refuse(kMsgTargaUnsupported);
    if (kind == 1 && (mapType != 1 || depth != 8 || mapLength == 0)) refuse(kMsgTargaUnsupported);
    if (kind == 2 && depth != 15 && depth != 16 && depth != 24 && depth != 32) refuse(kMsgTargaUnsupported);
    if (kind == 3 && depth != 8) refuse(kMsgTargaUnsupported);
    if (mapType == 1 && mapBits != 15 && mapBits != 16 && mapBits != 24 && mapBits != 32)
        refuse(kMsgTargaUnsupported);
    if (width == 0 || height == 0) refuse(kMsgTargaUnsupported);
    CheckPictureSize(width, height);

    std::string id(idLength, '\0');
    ReadExactly(stream, id.data(), idLength, kMsgTargaTruncated);

    // The colour map, as blue, green, red triples (read past for true colour).
    std::vector<uint8_t> map;
    if (mapType == 1) {
        const size_t entryBytes = size_t(mapBits + 7) / 8;
        std::vector<uint8_t> raw(mapLength * entryBytes);
        ReadExactly(stream, raw.data(), raw.size(), kMsgTargaTruncated);
        if (kind == 1) {
            map.resize(mapLength * 3);
            for (size_t i = 0; i < mapLength; ++i) toBGR(&raw[i * entryBytes], mapBits, &map[i * 3]);
        }
    }

    const size_t bpp = size_t(depth + 7) / 8;
    const size_t total = size_t(width) * size_t(height);
    // The fewest bytes the pixels can take, checked before the bitmap is
    // allocated: a short file cannot claim a large picture.
    const uint64_t fewest = rle ? (uint64_t(total) + 127) / 128 * (1 + bpp) : uint64_t(total) * bpp;
    if (uint64_t(stream.Remaining()) < fewest) refuse(kMsgTargaTruncated);

    const size_t stride = BytesPerScanline(width, 24);
    std::vector<uint8_t> bits(stride * size_t(height));
    const bool topFirst = (descriptor & 0x20) != 0;
    const bool rightToLeft = (descriptor & 0x10) != 0;
    // Pixel k of the file goes to its place in the bottom-up rows.
    auto put = [&](size_t k, const uint8_t* px) {
        const size_t r = k / size_t(width), c = k % size_t(width);
        const size_t storedRow = topFirst ? size_t(height) - 1 - r : r;
        const size_t x = rightToLeft ? size_t(width) - 1 - c : c;
        uint8_t* out = bits.data() + storedRow * stride + 3 * x;
        if (kind == 1) {
            const size_t index = px[0];
            if (index < mapFirst || index - mapFirst >= mapLength) refuse(kMsgTargaBadIndex);
            std::memcpy(out, &map[(index - mapFirst) * 3], 3);
        } else {
            toBGR(px, depth, out);
        }
    };

    uint8_t px[4];
    if (!rle) {
        std::vector<uint8_t> row(size_t(width) * bpp);
        for (size_t r = 0; r < size_t(height); ++r) {
            ReadExactly(stream, row.data(), row.size(), kMsgTargaTruncated);
            for (size_t c = 0; c < size_t(width); ++c) put(r * size_t(width) + c, &row[c * bpp]);
        }
    } else {
        size_t k = 0;
        while (k < total) {
            uint8_t header;
            ReadExactly(stream, &header, 1, kMsgTargaTruncated);
            const size_t count = size_t(header & 0x7F) + 1;
            if (count > total - k) refuse(kMsgTargaTruncated);
            if (header & kRunFlag) {
                ReadExactly(stream, px, bpp, kMsgTargaTruncated);
                for (size_t i = 0; i < count; ++i) put(k++, px);
            } else {
                for (size_t i = 0; i < count; ++i) {
                    ReadExactly(stream, px, bpp, kMsgTargaTruncated);
                    put(k++, px);
                }
            }
        }
    }

    SetImage(pf24bit, width, height, std::move(bits));
    ImageId = std::move(id);
}

void TTargaGraphic::SaveToStream(TStream& stream) const {
    const TBitmap* picture = this;
    TBitmap wide;
    if (PixelFormat() == pf1bit || PixelFormat() == pf4bit) {
        if (OnConfirm && !OnConfirm(kMsgTargaConvertQuestion)) throw EAbort();
        if (!Empty()) widenIndices(*this, wide);
        picture = &wide;
    }
    if (picture->Empty()) return;
    writeTarga(stream, *picture, ImageId);
}

void RegisterTargaKind() {}

}  // namespace lumivance
