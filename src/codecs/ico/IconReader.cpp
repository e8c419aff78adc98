// SPDX-License-Identifier: GPL-3.0-or-later
#include "codecs/ico/IconReader.h"

#include <cstring>
#include <vector>

#include "codecs/ByteReader.h"
#include "codecs/RgbaRows.h"
#include "codecs/bmp/BmpFormat.h"
#include "codecs/png/PngLibrary.h"
#include "imaging/Bitmap.h"
#include "imaging/Compose.h"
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

// The directory's entries whose image starts inside the file.
std::vector<Entry> readDirectory(std::span<const uint8_t> file) {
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
    return entries;
}

// The largest image; of equal sizes the deepest.
Entry largestEntry(const std::vector<Entry>& entries) {
    const Entry* best = &entries[0];
    for (const Entry& e : entries)
        if (int64_t(e.width) * e.height > int64_t(best->width) * best->height ||
            (int64_t(e.width) * e.height == int64_t(best->width) * best->height && e.bitCount > best->bitCount))
            best = &e;
    return *best;
}

// The bytes of an entry's image, cut at the end of the file.
std::span<const uint8_t> entryBytes(std::span<const uint8_t> file, const Entry& entry) {
    const size_t available = std::min<size_t>(entry.size, file.size() - entry.offset);
    return file.subspan(entry.offset, available);
}

bool isPngImage(std::span<const uint8_t> image) {
    return image.size() >= 8 && std::memcmp(image.data(), kPngSignature, 8) == 0;
}

// The info header of an entry's device-independent bitmap, whose height
// counts the colour rows and the mask rows together.
struct DibHeader {
    uint32_t headerSize = 0;
    int32_t width = 0;
    int32_t height = 0;  // of the colour image alone
    int bpp = 0;
    uint32_t colorsUsed = 0;
};

DibHeader readDibHeader(std::span<const uint8_t> image) {
    TByteReader dib(image, kMsgInvalidIcon);
    DibHeader h;
    h.headerSize = dib.Le32();
    if (h.headerSize < kInfoHeaderSize || h.headerSize > image.size()) invalid();
    h.width = static_cast<int32_t>(dib.Le32());
    const int32_t doubled = static_cast<int32_t>(dib.Le32());
    dib.Le16();
    h.bpp = dib.Le16();
    const uint32_t compression = dib.Le32();
    dib.Skip(12);
    h.colorsUsed = dib.Le32();
    if (h.width <= 0 || doubled <= 0 || compression != kBiRgb) invalid();
    h.height = doubled / 2 > 0 ? doubled / 2 : doubled;
    CheckPictureSize(h.width, h.height);
    if (h.bpp != 1 && h.bpp != 4 && h.bpp != 8 && h.bpp != 24 && h.bpp != 32) invalid();
    return h;
}

// The colour image: the bitmap reader on the entry with its height halved.
void decodeColorImage(std::span<const uint8_t> image, const DibHeader& h, TBitmap& picture) {
    std::vector<uint8_t> patched(image.begin(), image.end());
    for (int i = 0; i < 4; ++i) patched[8 + i] = uint8_t(uint32_t(h.height) >> (8 * i));
    DecodeBitmapDib(patched, picture);
}

// Whether a 32-bit image has any alpha that is not zero (icons without one
// leave the alpha bytes at zero and use the AND bitmap alone).
bool hasAlpha(std::span<const uint8_t> image, const DibHeader& h) {
    if (h.bpp != 32) return false;
    for (int32_t y = 0; y < h.height; ++y) {
        const uint64_t row = h.headerSize + BytesPerScanline(h.width, 32) * uint64_t(y);
        for (int32_t x = 0; x < h.width; ++x)
            if (row + 4 * uint64_t(x) + 3 < image.size() && image[row + 4 * size_t(x) + 3] != 0) return true;
    }
    return false;
}

// The mask (24-bit, black opaque, white transparent): the AND bitmap
// (1 = transparent), or for 32-bit images with alpha, their alpha channel.
// Partly transparent pixels of such an image are laid over white in picture
// (the surface the program draws pictures on); only fully transparent ones
// go to the mask, which has no levels.
std::vector<uint8_t> buildMask(std::span<const uint8_t> image, const DibHeader& h, TBitmap& picture) {
    const int32_t width = h.width;
    const int32_t height = h.height;
    const uint64_t tableEntries = h.bpp <= 8 ? (h.colorsUsed != 0 ? h.colorsUsed : (1u << h.bpp)) : 0;
    const uint64_t xorBytes = BytesPerScanline(width, h.bpp) * uint64_t(height);
    const uint64_t maskAt = h.headerSize + tableEntries * 4 + xorBytes;
    const size_t maskStride = BytesPerScanline(width, 1);
    const size_t stride = BytesPerScanline(width, 24);
    std::vector<uint8_t> maskBits(stride * size_t(height), 0);
    const bool haveAnd = maskAt + maskStride * uint64_t(height) <= image.size();
    const bool anyAlpha = hasAlpha(image, h);
    picture.SetPixelFormat(pf24bit);
    for (int32_t y = 0; y < height; ++y) {  // storage rows, bottom-up in both
        uint8_t* out = maskBits.data() + size_t(y) * stride;
        uint8_t* colorRow = anyAlpha ? picture.ScanLine(height - 1 - y) : nullptr;
        for (int32_t x = 0; x < width; ++x) {
            bool transparent = false;
            if (anyAlpha) {
                const uint64_t at = h.headerSize + BytesPerScanline(width, 32) * uint64_t(y) + 4 * uint64_t(x) + 3;
                const int a = at < image.size() ? image[at] : 255;
                transparent = a == 0;
                for (int c = 0; c < 3; ++c) {
                    uint8_t& v = colorRow[3 * x + c];
                    v = ComposeOverWhite(v, a);
                }
            } else if (haveAnd) {
                const uint8_t byte = image[maskAt + maskStride * size_t(y) + size_t(x) / 8];
                transparent = (byte >> (7 - (x & 7))) & 1;
            }
            std::memset(out + 3 * size_t(x), transparent ? 0xFF : 0x00, 3);
        }
    }
    return maskBits;
}

// A bitmap entry: its colour image and its mask.
void decodeDibImage(std::span<const uint8_t> image, TBitmap& color, TBitmap& mask) {
    const DibHeader h = readDibHeader(image);
    TBitmap picture;
    decodeColorImage(image, h, picture);
    std::vector<uint8_t> maskBits = buildMask(image, h, picture);
    color.Assign(&picture);
    mask.SetImage(pf24bit, h.width, h.height, std::move(maskBits));
}

// A PNG entry, decoded by libpng into blue-green-red-alpha rows: colours
// laid over white, fully transparent pixels in the mask. The size in the
// PNG header passes the resource limit before the rows are allocated.
void decodePngImage(std::span<const uint8_t> image, TBitmap& color, TBitmap& mask) {
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    const TPngLibrary& lib = Png();
    struct Free {
        const TPngLibrary& lib;
        png_image* p;
        ~Free() { lib.png_image_free(p); }
    } free{lib, &png};
    if (!lib.png_image_begin_read_from_memory(&png, image.data(), image.size())) invalid();
    if (png.width == 0 || png.height == 0) invalid();
    CheckPictureSize(png.width, png.height);
    png.format = PNG_FORMAT_BGRA;
    const int width = static_cast<int>(png.width), height = static_cast<int>(png.height);
    const size_t rowBytes = size_t(width) * 4;
    std::vector<uint8_t> bgra;
    try {
        bgra.resize(rowBytes * size_t(height));
    } catch (const std::bad_alloc&) {
        throw EOutOfResources(kMsgOutOfMemory);
    }
    if (!lib.png_image_finish_read(&png, nullptr, bgra.data(), static_cast<png_int_32>(rowBytes), nullptr)) invalid();
    const size_t stride = BytesPerScanline(width, 24);
    std::vector<uint8_t> maskBits(stride * size_t(height), 0);
    for (int y = 0; y < height; ++y) {
        const uint8_t* in = bgra.data() + size_t(y) * rowBytes;
        uint8_t* out = maskBits.data() + size_t(height - 1 - y) * stride;
        for (int x = 0; x < width; ++x)
            if (in[4 * size_t(x) + 3] == 0) std::memset(out + 3 * size_t(x), 0xFF, 3);
    }
    BitmapFromBGRA(color, bgra.data(), rowBytes, width, height);
    mask.SetImage(pf24bit, width, height, std::move(maskBits));
}

}  // namespace

void DecodeIconFile(std::span<const uint8_t> file, TBitmap& color, TBitmap& mask) {
    const Entry best = largestEntry(readDirectory(file));
    const std::span<const uint8_t> image = entryBytes(file, best);
    if (isPngImage(image))
        decodePngImage(image, color, mask);
    else
        decodeDibImage(image, color, mask);
}

void ReadIconFile(TStream& stream, TBitmap& color, TBitmap& mask) {
    DecodeIconFile(ReadStreamForDecoding(stream, kMsgInvalidIcon), color, mask);
}

}  // namespace lumivance
