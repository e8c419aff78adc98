// SPDX-License-Identifier: GPL-3.0-or-later
// TIFF writing (TIFF 6.0, baseline RGB and palette-colour images, no
// compression, a single strip).
#include "codecs/tiff/Bmp2Tiff.h"

#include <cstdint>
#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

#include "codecs/ByteWriter.h"
#include "codecs/meta/Blocks.h"
#include "imaging/Bitmap.h"
#include "runtime/Exception.h"
#include "runtime/SafeFile.h"
#include "runtime/Stream.h"

namespace lumivance {

namespace {

// Field types (TIFF 6.0 §2).
constexpr uint16_t kAscii = 2;
constexpr uint16_t kShort = 3;
constexpr uint16_t kLong = 4;
constexpr uint16_t kRational = 5;

// Tags, in the ascending order a directory lists them.
constexpr uint16_t kNewSubfileType = 254;
constexpr uint16_t kImageWidth = 256;
constexpr uint16_t kImageLength = 257;
constexpr uint16_t kBitsPerSample = 258;
constexpr uint16_t kCompression = 259;
constexpr uint16_t kPhotometric = 262;
constexpr uint16_t kStripOffsets = 273;
constexpr uint16_t kSamplesPerPixel = 277;
constexpr uint16_t kRowsPerStrip = 278;
constexpr uint16_t kStripByteCounts = 279;
constexpr uint16_t kXResolution = 282;
constexpr uint16_t kYResolution = 283;
constexpr uint16_t kPlanarConfiguration = 284;
constexpr uint16_t kResolutionUnit = 296;
constexpr uint16_t kSoftware = 305;
constexpr uint16_t kColorMap = 320;

constexpr uint16_t kCompressionNone = 1;
constexpr uint16_t kPhotometricRGB = 2;
constexpr uint16_t kPhotometricPalette = 3;
constexpr uint16_t kPlanarChunky = 1;
constexpr uint16_t kResolutionInch = 2;

// 87.7 pixels per inch, written as the rational 877 / 10.
constexpr uint32_t kResolutionNumerator = 877;
constexpr uint32_t kResolutionDenominator = 10;
// An ASCII field ends with its zero byte, counted: 11 bytes.
constexpr char kSoftwareText[] = "Taldorwick";
constexpr uint32_t kSoftwareLength = sizeof kSoftwareText;

constexpr uint32_t kEntrySize = 12;
constexpr uint16_t kEntryCount = 15;
// Entry count, the entries and the next-directory offset.
constexpr uint32_t kDirectorySize = 2 + kEntryCount * kEntrySize + 4;
// Offsets are 32-bit: the whole file must stay below 4 GiB.
constexpr uint64_t kMaxFileSize = 0xFFFFFFFFull;

struct Entry {
    uint16_t tag;
    uint16_t type;
    uint32_t count;
    uint32_t value;  // the value itself (a SHORT in the low 16 bits) or an offset
};

// Width and length take a SHORT while they fit one, a LONG beyond 65535.
Entry sizeEntry(uint16_t tag, uint32_t value) {
    return Entry{tag, value > 0xFFFF ? kLong : kShort, 1, value};
}

void writeHeader(TByteWriter& w, uint32_t directoryOffset) {
    w.u8('I');  // byte order: little-endian
    w.u8('I');
    w.le16(42);
    w.le32(directoryOffset);
}

void writeResolution(TByteWriter& w) {
    w.le32(kResolutionNumerator);
    w.le32(kResolutionDenominator);
}

void writeSoftware(TByteWriter& w) {
    w.bytes(reinterpret_cast<const uint8_t*>(kSoftwareText), kSoftwareLength);
}

void writeDirectory(TStream& stream, const std::vector<Entry>& entries) {
    std::vector<uint8_t> bytes;
    TByteWriter w(bytes);
    w.le16(static_cast<uint16_t>(entries.size()));
    for (const Entry& e : entries) {
        w.le16(e.tag);
        w.le16(e.type);
        w.le32(e.count);
        w.le32(e.value);
    }
    w.le32(0);  // no next directory
    stream.WriteBuffer(bytes);
}

uint64_t paletteRowBytes(uint64_t width, int bits) { return bits == 8 ? width : width / 2 + width % 2; }
uint32_t paletteStripOffset(int bits) { return 8 + 6 * (1u << bits) + 8 + 8 + kSoftwareLength; }
constexpr uint32_t kRGBStripOffset = 41;

void checkFileSize(const TBitmap& bitmap, int bits) {
    if (TiffFileSize(static_cast<uint64_t>(bitmap.Width()), static_cast<uint64_t>(bitmap.Height()), bits) >
        kMaxFileSize)
        throw EInvalidGraphic(kMsgTiffTooLarge);
}

// One row (0 = top) as red, green, blue triples, 3 × width bytes.
void rowToRGB(const TBitmap& bitmap, int row, uint8_t* rgb) {
    const int w = bitmap.Width();
    const uint8_t* src = bitmap.ScanLineRead(row);
    switch (bitmap.PixelFormat()) {
        case pf32bit:
            // Blue, green, red, unused: keep the first three, swapped.
            for (int x = 0; x < w; ++x, src += 4, rgb += 3) {
                rgb[0] = src[2];
                rgb[1] = src[1];
                rgb[2] = src[0];
            }
            return;
        case pf15bit:
        case pf16bit:
            bitmap.DecodeRowBGR(row, rgb);
            for (int x = 0; x < w; ++x, rgb += 3) std::swap(rgb[0], rgb[2]);
            return;
        default:  // pf24bit and pfDevice: blue, green, red
            for (int x = 0; x < w; ++x, src += 3, rgb += 3) {
                rgb[0] = src[2];
                rgb[1] = src[1];
                rgb[2] = src[0];
            }
            return;
    }
}

// RGB file map for W × H:
//   0  header (directory at 41 + 3WH)   8 X resolution   16 Y resolution
//   24 bits per sample 8, 8, 8          30 software text  41 strip, top row first
//   41 + 3WH  directory
// The parts of the RGB file: the head up to the strip, the strip (each row
// from rowAt), the directory.
void writeRGBHead(TStream& stream, uint32_t W, uint32_t H) {
    if (TiffFileSize(W, H, 24) > kMaxFileSize) throw EInvalidGraphic(kMsgTiffTooLarge);
    const auto directoryOffset = static_cast<uint32_t>(kRGBStripOffset + uint64_t{3} * W * H);
    std::vector<uint8_t> head;
    TByteWriter w(head);
    writeHeader(w, directoryOffset);
    writeResolution(w);  // at 8
    writeResolution(w);  // at 16
    w.le16(8);           // bits per sample, at 24
    w.le16(8);
    w.le16(8);
    writeSoftware(w);    // at 30
    stream.WriteBuffer(head);
}

void writeRGBStrip(TStream& stream, uint32_t W, uint32_t H, const std::function<void(uint32_t row, uint8_t* rgb)>& rowAt) {
    // Rows go out in groups of about 1 MB.
    const uint32_t group = std::max<uint32_t>(1, std::min<uint32_t>(H, (1u << 20) / (3 * W + 1)));
    std::vector<uint8_t> rgb(size_t{3} * W * group);
    for (uint32_t r = 0; r < H; r += group) {
        const uint32_t n = std::min(group, H - r);
        for (uint32_t i = 0; i < n; ++i) rowAt(r + i, rgb.data() + size_t{3} * W * i);
        stream.WriteBuffer(rgb.data(), size_t{3} * W * n);  // row padding is not written
    }
}

void writeRGBDirectory(TStream& stream, uint32_t W, uint32_t H) {
    constexpr uint32_t xResOffset = 8, yResOffset = 16, bitsOffset = 24, softwareOffset = 30;
    const uint64_t stripSize = uint64_t{3} * W * H;
    writeDirectory(stream, {
        {kNewSubfileType, kLong, 1, 0},
        sizeEntry(kImageWidth, W),
        sizeEntry(kImageLength, H),
        {kBitsPerSample, kShort, 3, bitsOffset},
        {kCompression, kShort, 1, kCompressionNone},
        {kPhotometric, kShort, 1, kPhotometricRGB},
        {kStripOffsets, kLong, 1, kRGBStripOffset},
        {kSamplesPerPixel, kShort, 1, 3},
        {kRowsPerStrip, kLong, 1, H},
        {kStripByteCounts, kLong, 1, static_cast<uint32_t>(stripSize)},
        {kXResolution, kRational, 1, xResOffset},
        {kYResolution, kRational, 1, yResOffset},
        {kPlanarConfiguration, kShort, 1, kPlanarChunky},
        {kResolutionUnit, kShort, 1, kResolutionInch},
        {kSoftware, kAscii, kSoftwareLength, softwareOffset},
    });
}

void writeRGBRows(TStream& stream, uint32_t W, uint32_t H, const std::function<void(uint32_t row, uint8_t* rgb)>& rowAt) {
    writeRGBHead(stream, W, H);
    writeRGBStrip(stream, W, H, rowAt);
    writeRGBDirectory(stream, W, H);
}

void writeRGB(TStream& stream, const TBitmap& bitmap) {
    checkFileSize(bitmap, 24);
    writeRGBRows(stream, static_cast<uint32_t>(bitmap.Width()), static_cast<uint32_t>(bitmap.Height()),
                 [&](uint32_t row, uint8_t* rgb) { rowToRGB(bitmap, static_cast<int>(row), rgb); });
}

// Palette file map for N = 2^bits colours:
//   0  header   8 colour map (6N bytes)   8 + 6N X resolution   16 + 6N Y resolution
//   24 + 6N software text   35 + 6N strip, top row first   then the directory
void writePalette(TStream& stream, const TBitmap& bitmap, int bits) {
    const uint32_t W = static_cast<uint32_t>(bitmap.Width());
    const uint32_t H = static_cast<uint32_t>(bitmap.Height());
    const uint32_t N = 1u << bits;
    // Every column is written: a 4-bit row takes whole bytes, its last
    // pixel's low nibble left 0 when W is odd (TIFF 6.0 §7: rows start on a
    // byte boundary).
    const auto rowBytes = static_cast<uint32_t>(paletteRowBytes(W, bits));
    const uint32_t colorMapOffset = 8;
    const uint32_t xResOffset = colorMapOffset + 6 * N;
    const uint32_t yResOffset = xResOffset + 8;
    const uint32_t softwareOffset = yResOffset + 8;
    const uint32_t stripOffset = softwareOffset + kSoftwareLength;
    checkFileSize(bitmap, bits);
    const uint64_t stripSize = uint64_t{rowBytes} * H;
    const auto directoryOffset = static_cast<uint32_t>(stripOffset + stripSize);

    std::vector<uint8_t> head;
    TByteWriter w(head);
    writeHeader(w, directoryOffset);
    // Colour map: all reds, then all greens, then all blues, each 16 bits.
    // TIFF 6.0 §5 spans 0 to 65535, so a component c is c × 257 (c in both
    // bytes): readers that keep the high byte and readers that divide by
    // 257 both get c back. Entries beyond the table are 0.
    const std::vector<TRGBQuad>& table = bitmap.ColorTable();
    auto component = [&](uint32_t i, uint8_t TRGBQuad::*c) -> uint16_t {
        return i < table.size() ? uint16_t(table[i].*c * 257) : 0;
    };
    for (uint32_t i = 0; i < N; ++i) w.le16(component(i, &TRGBQuad::rgbRed));
    for (uint32_t i = 0; i < N; ++i) w.le16(component(i, &TRGBQuad::rgbGreen));
    for (uint32_t i = 0; i < N; ++i) w.le16(component(i, &TRGBQuad::rgbBlue));
    writeResolution(w);
    writeResolution(w);
    writeSoftware(w);
    stream.WriteBuffer(head);

    for (uint32_t r = 0; r < H; ++r) stream.WriteBuffer(bitmap.ScanLineRead(static_cast<int>(r)), rowBytes);

    writeDirectory(stream, {
        {kNewSubfileType, kLong, 1, 0},
        sizeEntry(kImageWidth, W),
        sizeEntry(kImageLength, H),
        {kBitsPerSample, kShort, 1, static_cast<uint32_t>(bits)},
        {kCompression, kShort, 1, kCompressionNone},
        {kPhotometric, kShort, 1, kPhotometricPalette},
        {kStripOffsets, kLong, 1, stripOffset},
        {kSamplesPerPixel, kShort, 1, 1},
        {kRowsPerStrip, kLong, 1, H},
        {kStripByteCounts, kLong, 1, static_cast<uint32_t>(stripSize)},
        {kXResolution, kRational, 1, xResOffset},
        {kYResolution, kRational, 1, yResOffset},
        {kResolutionUnit, kShort, 1, kResolutionInch},
        {kSoftware, kAscii, kSoftwareLength, softwareOffset},
        {kColorMap, kShort, 3 * N, colorMapOffset},
    });
}

}  // namespace

uint64_t TiffFileSize(uint64_t width, uint64_t height, int bitsPerPixel) {
    if (width == 0 || height == 0 || bitsPerPixel <= 1) return 0;
    // 128-bit arithmetic: no product of two 64-bit sizes overflows; the
    // result saturates at UINT64_MAX.
    using Wide = unsigned __int128;
    Wide size;
    if (bitsPerPixel == 4 || bitsPerPixel == 8)
        size = Wide{paletteStripOffset(bitsPerPixel)} + Wide{paletteRowBytes(width, bitsPerPixel)} * height +
               kDirectorySize;
    else
        size = Wide{kRGBStripOffset} + Wide{3} * width * height + kDirectorySize;
    return size > UINT64_MAX ? UINT64_MAX : static_cast<uint64_t>(size);
}

void EncodeTiffStream(TStream& stream, const TGraphic* graphic) {
    const auto* bitmap = dynamic_cast<const TBitmap*>(graphic);
    if (bitmap == nullptr || bitmap->Empty()) return;
    switch (bitmap->PixelFormat()) {
        case pf1bit: return;  // no 1-bit layout: nothing is written
        case pf4bit: return writePalette(stream, *bitmap, 4);
        case pf8bit: return writePalette(stream, *bitmap, 8);
        default: return writeRGB(stream, *bitmap);
    }
}

void WriteTiffRgbRows(TStream& stream, int width, int height, const std::function<const uint8_t*(int row)>& row,
                      const TPictureMetadata* metadata) {
    const auto W = static_cast<uint32_t>(width), H = static_cast<uint32_t>(height);
    auto rowAt = [&](uint32_t r, uint8_t* rgb) {
        const uint8_t* bgr = row(static_cast<int>(r));
        for (int x = 0; x < width; ++x, bgr += 3, rgb += 3) {
            rgb[0] = bgr[2];
            rgb[1] = bgr[1];
            rgb[2] = bgr[0];
        }
    };
    if (metadata == nullptr || metadata->Empty()) return writeRGBRows(stream, W, H, rowAt);
    // The file without its strip, spliced as the whole file would be (its
    // offsets counting the strip), then written around the strip.
    TMemoryStream skeleton;
    writeRGBHead(skeleton, W, H);
    writeRGBDirectory(skeleton, W, H);
    const std::vector<uint8_t> spliced =
        SpliceTiffMetadata(skeleton.Bytes(), *metadata, TTiffGap{kRGBStripOffset, uint64_t{3} * W * H});
    stream.WriteBuffer(spliced.data(), kRGBStripOffset);
    writeRGBStrip(stream, W, H, rowAt);
    stream.WriteBuffer(spliced.data() + kRGBStripOffset, spliced.size() - kRGBStripOffset);
}

void EncodeTiffFile(const std::string& fileName, const TGraphic* graphic) {
    SaveFileSafely(fileName, [graphic](TStream& stream) { EncodeTiffStream(stream, graphic); });
}

}  // namespace lumivance
