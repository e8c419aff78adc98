// SPDX-License-Identifier: GPL-3.0-or-later
// Reading Windows bitmap files (and the clipboard's packed form) into a TBitmap.
//
// What the reader accepts beyond the letter of the format, and why:
// - The file header's size field is ignored: writers often leave it 0 or wrong,
//   and every length that matters is derived from the info header instead.
// - A pixel-data offset of 0 means "right after the colour table".
// - A colour table that would run into the pixel data is cut at the pixel-data
//   offset (writers that store fewer entries than 2^bpp with colours-used 0).
//   Colours-used beyond 2^bpp (or beyond 256 for a true-colour file's optional
//   table) reads only that many entries: a huge count never allocates.
// - The header's image size is ignored for uncompressed rows, which are always
//   stride × |height|; many writers store it without padding or as 0.
// - Pixel data shorter than the picture gives a partial picture: the rows the
//   file does not hold are white (a short last row keeps the pixels it has).
//   A file that holds no pixel byte at all is refused.
// - Run-length data (RLE8, RLE4) is decoded here. Runs and absolute runs past
//   the right edge are clipped, deltas past the right edge drop what follows
//   on that row, anything below the last row ends the picture; pixels the data
//   never sets keep colour index 0. Top-down run-length files are accepted.
// - Bit-field masks may be any non-zero, non-overlapping masks that fit the
//   pixel; 5-5-5 and 5-6-5 (16 bits) and 8-8-8 (32 bits) are kept as they are,
//   others are scaled to 8 bits a channel (pf24bit for 16-bit files, pf32bit
//   for 32-bit ones).
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <bit>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include "codecs/ByteReader.h"
#include "codecs/bmp/BmpFormat.h"
#include "imaging/Bitmap.h"
#include "imaging/Picture.h"
#include "runtime/Exception.h"
#include "runtime/ResourceLimit.h"
#include "runtime/Stream.h"

namespace lumivance {

namespace {

// No header of the format is larger than 124 bytes (BITMAPV5HEADER); a size
// field beyond this is damage, not a future header.
constexpr uint32_t kMaxHeaderSize = 4096;
constexpr uint64_t kUnbounded = std::numeric_limits<uint64_t>::max();

[[noreturn]] void invalidBitmap() { throw EInvalidGraphic(kMsgInvalidBitmap); }

// One colour channel of a bit-field pixel.
struct TChannel {
    uint32_t mask = 0;
    int shift = 0;
    uint64_t max = 0;  // mask >> shift

    explicit TChannel(uint32_t m = 0) : mask(m) {
        if (m != 0) {
            shift = std::countr_zero(m);
            max = m >> shift;
        }
    }
    // The channel value of pixel v scaled to 0..255, rounded.
    uint8_t scale(uint32_t v) const {
        uint64_t c = (v & mask) >> shift;
        return uint8_t((c * 255 + max / 2) / max);
    }
};

// Everything the headers say about where the parts of a bitmap lie, with
// offsets from the start of the bytes handed to the reader.
struct TLayout {
    uint32_t headerSize = 0;
    bool core = false;  // OS/2 12-byte BITMAPCOREHEADER
    int64_t width = 0;
    int64_t height = 0;  // |height| of the header
    bool topDown = false;
    int bpp = 0;
    uint32_t compression = kBiRgb;
    uint32_t masks[3] = {0, 0, 0};  // red, green, blue
    uint64_t tableOffset = 0;
    uint64_t tableEntries = 0;  // entries to read before clipping (at most 256)
    uint32_t entrySize = 4;
    uint64_t pixelOffset = 0;
    uint64_t imageSize = 0;  // the header's field
    size_t stride = 0;

    bool rle() const { return compression == kBiRle8 || compression == kBiRle4; }
    // The pixel bytes the headers ask for (unbounded for run-length data
    // without an image size).
    uint64_t pixelBytes() const {
        if (rle()) return imageSize != 0 ? imageSize : kUnbounded;
        return static_cast<uint64_t>(stride) * static_cast<uint64_t>(height);
    }
    uint64_t end() const {
        uint64_t n = pixelBytes();
        return n > kUnbounded - pixelOffset ? kUnbounded : pixelOffset + n;
    }
};

bool validMasks(const uint32_t (&m)[3], uint32_t alpha, int bpp) {
    const uint32_t fits = bpp == 16 ? 0xFFFFu : 0xFFFFFFFFu;
    for (uint32_t v : m)
        if (v == 0 || (v & ~fits) != 0) return false;
    if ((m[0] & m[1]) || (m[0] & m[2]) || (m[1] & m[2])) return false;
    return (alpha & (m[0] | m[1] | m[2])) == 0 && (alpha & ~fits) == 0;
}

// Reads and checks the info (or core) header starting at dibStart, the masks
// and where the colour table and pixels lie. offBits is the file header's
// pixel-data offset, 0 when there is none. Checks the picture size against
// the resource limit, so nothing the header implies is allocated unchecked.
TLayout parseLayout(std::span<const uint8_t> bytes, uint64_t dibStart, uint32_t offBits, bool streamed = false) {
    TByteReader in(bytes, kMsgInvalidBitmap);
    TLayout l;
    l.headerSize = in.Le32At(dibStart);
    if (l.headerSize != kCoreHeaderSize && (l.headerSize < kInfoHeaderSize || l.headerSize > kMaxHeaderSize))
        invalidBitmap();
    in.Need(dibStart, l.headerSize);
    const uint64_t h = dibStart;
    int planes;
    uint64_t colorsUsed = 0;
    if (l.headerSize == kCoreHeaderSize) {
        // BITMAPCOREHEADER: unsigned 16-bit sizes, always bottom-up, no compression.
        l.core = true;
        l.width = in.Le16At(h + 4);
        l.height = in.Le16At(h + 6);
        planes = in.Le16At(h + 8);
        l.bpp = in.Le16At(h + 10);
        l.entrySize = 3;
        if (l.bpp != 1 && l.bpp != 4 && l.bpp != 8 && l.bpp != 24) invalidBitmap();
    } else {
        l.width = static_cast<int32_t>(in.Le32At(h + 4));
        const auto rawHeight = static_cast<int32_t>(in.Le32At(h + 8));
        if (rawHeight == std::numeric_limits<int32_t>::min()) invalidBitmap();  // no positive counterpart
        l.topDown = rawHeight < 0;
        l.height = rawHeight < 0 ? -int64_t{rawHeight} : rawHeight;
        planes = in.Le16At(h + 12);
        l.bpp = in.Le16At(h + 14);
        l.compression = in.Le32At(h + 16);
        l.imageSize = in.Le32At(h + 20);
        colorsUsed = in.Le32At(h + 32);
        switch (l.compression) {
            case kBiRgb:
                if (l.bpp != 1 && l.bpp != 4 && l.bpp != 8 && l.bpp != 16 && l.bpp != 24 && l.bpp != 32)
                    invalidBitmap();
                break;
            case kBiRle8:
                if (l.bpp != 8) invalidBitmap();
                break;
            case kBiRle4:
                if (l.bpp != 4) invalidBitmap();
                break;
            case kBiBitfields:
            case kBiAlphaBitfields:
                if (l.bpp != 16 && l.bpp != 32) invalidBitmap();
                break;
            default:  // BI_JPEG, BI_PNG, OS/2 2.x Huffman and RLE24, unknown
                invalidBitmap();
        }
    }
    if (planes != 1 || l.width <= 0 || l.height <= 0) invalidBitmap();

    uint64_t masksAfterHeader = 0;
    uint32_t alpha = 0;
    if (l.compression == kBiBitfields || l.compression == kBiAlphaBitfields) {
        const uint32_t count = l.compression == kBiAlphaBitfields ? 4 : 3;
        // V2 and later headers hold the masks at offset 40; a 40-byte header
        // is followed by them.
        uint64_t at = h + kInfoHeaderSize;
        if (l.headerSize < kInfoHeaderSize + 4 * count) {
            at = h + l.headerSize;
            masksAfterHeader = 4 * count;
        }
        for (int i = 0; i < 3; ++i) l.masks[i] = in.Le32At(at + 4 * i);
        if (count == 4) alpha = in.Le32At(at + 12);
        if (!validMasks(l.masks, alpha, l.bpp)) invalidBitmap();
    } else if (l.bpp == 16) {
        l.masks[0] = 0x7C00, l.masks[1] = 0x03E0, l.masks[2] = 0x001F;  // 5-5-5 by default
    } else if (l.bpp == 32) {
        l.masks[0] = 0xFF0000, l.masks[1] = 0xFF00, l.masks[2] = 0xFF;
    }

    l.tableOffset = h + l.headerSize + masksAfterHeader;
    uint64_t declared = l.core ? (l.bpp <= 8 ? uint64_t{1} << l.bpp : 0)
                               : (colorsUsed != 0 ? colorsUsed : (l.bpp <= 8 ? uint64_t{1} << l.bpp : 0));
    l.tableEntries = std::min<uint64_t>(declared, l.bpp <= 8 ? uint64_t{1} << l.bpp : 256);
    if (offBits != 0) {
        if (offBits < l.tableOffset) invalidBitmap();  // pixels inside the headers
        l.pixelOffset = offBits;
    } else {
        l.pixelOffset = l.tableOffset + declared * l.entrySize;  // below 2^35: no overflow
    }

    if (streamed)
        CheckStreamedPictureSize(l.width, l.height);
    else
        CheckPictureSize(l.width, l.height);
    l.stride = BytesPerScanline(l.width, l.bpp);
    return l;
}

uint32_t fileOffBits(std::span<const uint8_t> file) {
    TByteReader in(file, kMsgInvalidBitmap);
    in.Need(0, kFileHeaderSize);
    if (file[0] != 'B' || file[1] != 'M') invalidBitmap();
    return in.Le32At(10);
}

// The colour table, cut where the pixel data begins.
std::vector<TRGBQuad> readColorTable(std::span<const uint8_t> bytes, const TLayout& l) {
    uint64_t end = std::min<uint64_t>(l.tableOffset + l.tableEntries * l.entrySize, l.pixelOffset);
    uint64_t count = end > l.tableOffset ? (end - l.tableOffset) / l.entrySize : 0;
    std::vector<TRGBQuad> table(count);
    for (uint64_t i = 0; i < count; ++i) {
        const uint8_t* e = bytes.data() + l.tableOffset + i * l.entrySize;
        table[i] = TRGBQuad{e[0], e[1], e[2], 0};
    }
    return table;
}

size_t storageRow(const TLayout& l, int64_t fileRow) {
    return static_cast<size_t>(l.topDown ? l.height - 1 - fileRow : fileRow);
}

// Zeroes what lies past the last pixel of a row: padding bytes and the unused
// low bits of a last 1- or 4-bit byte, so that a re-saved file pads with 0.
void clearRowTail(uint8_t* row, int64_t width, int bpp, size_t stride) {
    const uint64_t bits = static_cast<uint64_t>(width) * bpp;
    const size_t used = static_cast<size_t>((bits + 7) / 8);
    std::memset(row + used, 0, stride - used);
    if (bits % 8 != 0) row[used - 1] &= uint8_t(0xFF << (8 - bits % 8));
}

uint8_t nearestIndexToWhite(const std::vector<TRGBQuad>& table) {
    size_t best = 0;
    int bestDist = std::numeric_limits<int>::max();
    for (size_t i = 0; i < table.size() && i < 256; ++i) {
        int dr = 255 - table[i].rgbRed, dg = 255 - table[i].rgbGreen, db = 255 - table[i].rgbBlue;
        int d = dr * dr + dg * dg + db * db;
        if (d < bestDist) bestDist = d, best = i;
    }
    return static_cast<uint8_t>(best);
}

// Fills every row of bits with white in the given format.
void fillWhite(std::vector<uint8_t>& bits, TPixelFormat format, int64_t width, size_t stride,
               const std::vector<TRGBQuad>& table) {
    std::vector<uint8_t> row(stride, 0);
    switch (format) {
        case pf1bit:
        case pf4bit:
        case pf8bit: {
            const uint8_t w = nearestIndexToWhite(table);
            const uint8_t fill = format == pf1bit ? (w & 1 ? 0xFF : 0x00) : format == pf4bit ? uint8_t((w & 15) * 0x11) : w;
            std::memset(row.data(), fill, stride);
            clearRowTail(row.data(), width, BitsPerPixelOf(format), stride);
            break;
        }
        case pf15bit:
        case pf16bit:
            for (int64_t x = 0; x < width; ++x) {
                row[2 * x] = 0xFF;
                row[2 * x + 1] = format == pf15bit ? 0x7F : 0xFF;
            }
            break;
        case pf32bit:
            for (int64_t x = 0; x < width; ++x) std::memset(&row[4 * x], 0xFF, 3);
            break;
        default:
            std::memset(row.data(), 0xFF, static_cast<size_t>(width) * 3);
            break;
    }
    for (size_t at = 0; at < bits.size(); at += stride) std::memcpy(bits.data() + at, row.data(), stride);
}

// Uncompressed rows whose format TBitmap holds as is.
void copyRows(std::span<const uint8_t> data, const TLayout& l, std::vector<uint8_t>& bits) {
    for (int64_t y = 0; y < l.height; ++y) {
        const uint64_t from = static_cast<uint64_t>(y) * l.stride;
        if (from >= data.size()) break;
        const size_t n = static_cast<size_t>(std::min<uint64_t>(l.stride, data.size() - from));
        uint8_t* row = bits.data() + storageRow(l, y) * l.stride;
        std::memcpy(row, data.data() + from, n);
        clearRowTail(row, l.width, l.bpp, l.stride);
    }
}

// Bit-field rows with masks TBitmap cannot hold, scaled to 8 bits a channel.
void convertRows(std::span<const uint8_t> data, const TLayout& l, TPixelFormat format, std::vector<uint8_t>& bits) {
    const TChannel red(l.masks[0]), green(l.masks[1]), blue(l.masks[2]);
    const int inBytes = l.bpp / 8;
    const int outBytes = format == pf32bit ? 4 : 3;
    const size_t outStride = BytesPerScanline(l.width, outBytes * 8);
    for (int64_t y = 0; y < l.height; ++y) {
        const uint64_t from = static_cast<uint64_t>(y) * l.stride;
        if (from >= data.size()) break;
        const uint64_t have = std::min<uint64_t>(l.width, (data.size() - from) / inBytes);
        const uint8_t* in = data.data() + from;
        uint8_t* out = bits.data() + storageRow(l, y) * outStride;
        for (uint64_t x = 0; x < have; ++x, in += inBytes, out += outBytes) {
            uint32_t v = in[0] | (in[1] << 8);
            if (inBytes == 4) v |= (uint32_t(in[2]) << 16) | (uint32_t(in[3]) << 24);
            out[0] = blue.scale(v);
            out[1] = green.scale(v);
            out[2] = red.scale(v);
            if (outBytes == 4) out[3] = 0;
        }
    }
}

// RLE8 and RLE4 data (BMP run-length encoding): pairs of count and value,
// or 0 and an escape (0 end of line, 1 end of bitmap, 2 delta, n ≥ 3 an
// absolute run of n pixels padded to a 16-bit boundary). Never writes
// outside the picture; every step consumes input, so it ends.
void decodeRle(std::span<const uint8_t> data, const TLayout& l, std::vector<uint8_t>& bits) {
    const bool four = l.compression == kBiRle4;
    int64_t x = 0, y = 0;  // y counts rows in file order
    auto put = [&](uint8_t index) {
        if (x < l.width) {
            uint8_t* row = bits.data() + storageRow(l, y) * l.stride;
            if (four) {
                uint8_t& b = row[x >> 1];
                b = (x & 1) ? uint8_t((b & 0xF0) | (index & 15)) : uint8_t((b & 0x0F) | (index << 4));
            } else {
                row[x] = index;
            }
        }
        ++x;
    };
    size_t p = 0;
    while (y < l.height && data.size() - p >= 2) {
        const uint8_t count = data[p], value = data[p + 1];
        p += 2;
        if (count > 0) {
            if (x >= l.width) {
                x += count;
                continue;
            }
            for (int i = 0; i < count; ++i) put(four ? ((i & 1) ? value & 15 : value >> 4) : value);
        } else if (value == 0) {
            x = 0;
            ++y;
        } else if (value == 1) {
            break;
        } else if (value == 2) {
            if (data.size() - p < 2) break;
            x += data[p];
            y += data[p + 1];
            p += 2;
        } else {
            const size_t bytes = four ? (value + 1u) / 2 : value;
            const size_t have = std::min(bytes, data.size() - p);
            for (int i = 0; i < value; ++i) {
                const size_t at = four ? size_t(i) / 2 : size_t(i);
                if (at >= have) break;
                const uint8_t b = data[p + at];
                put(four ? ((i & 1) ? b & 15 : b >> 4) : b);
            }
            p += std::min(bytes + (bytes & 1), data.size() - p);
        }
    }
}

// Builds the picture from parsed headers; keepFile keeps the bytes of a
// run-length file so that an untouched bitmap saves them back.
void decodeWithLayout(std::span<const uint8_t> bytes, const TLayout& l, TBitmap& bitmap, bool keepFile) {
    if (l.pixelOffset >= bytes.size()) invalidBitmap();  // not one pixel byte
    std::vector<TRGBQuad> table = readColorTable(bytes, l);
    const bool indexed = l.bpp <= 8;
    if (indexed && table.empty()) invalidBitmap();
    const uint64_t end = std::min<uint64_t>(l.end(), bytes.size());
    const std::span<const uint8_t> data = bytes.subspan(l.pixelOffset, end - l.pixelOffset);

    TPixelFormat format;
    bool convert = false;
    switch (l.bpp) {
        case 1: format = pf1bit; break;
        case 4: format = pf4bit; break;
        case 8: format = pf8bit; break;
        case 24: format = pf24bit; break;
        case 16:
            if (l.masks[0] == 0x7C00 && l.masks[1] == 0x03E0 && l.masks[2] == 0x001F) {
                format = pf15bit;
            } else if (l.masks[0] == 0xF800 && l.masks[1] == 0x07E0 && l.masks[2] == 0x001F) {
                format = pf16bit;
            } else {
                format = pf24bit;
                convert = true;
            }
            break;
        default:
            format = pf32bit;
            convert = !(l.masks[0] == 0xFF0000 && l.masks[1] == 0xFF00 && l.masks[2] == 0xFF);
            break;
    }

    const size_t outStride = BytesPerScanline(l.width, BitsPerPixelOf(format));
    std::vector<uint8_t> bits(outStride * static_cast<size_t>(l.height));  // checked by parseLayout
    if (l.rle()) {
        decodeRle(data, l, bits);  // unset pixels keep index 0
    } else {
        if (data.size() < l.pixelBytes()) fillWhite(bits, format, l.width, outStride, table);
        if (convert)
            convertRows(data, l, format, bits);
        else
            copyRows(data, l, bits);
    }

    bitmap.SetImage(format, static_cast<int>(l.width), static_cast<int>(l.height), std::move(bits),
                    indexed ? table : std::vector<TRGBQuad>{});
    if (!indexed && !table.empty()) bitmap.SetKeptPalette(std::move(table));
    if (l.core) bitmap.SetOS2(true);
    if (!l.rle() && data.size() < l.pixelBytes()) {
        TPictureMetadata metadata = bitmap.Metadata();
        if (std::find(metadata.warnings.begin(), metadata.warnings.end(), kNoteBmpTruncated) == metadata.warnings.end())
            metadata.warnings.push_back(kNoteBmpTruncated);
        bitmap.SetMetadata(std::move(metadata));
    }
    if (keepFile && l.rle()) bitmap.SetOriginalFileBytes(std::vector<uint8_t>(bytes.begin(), bytes.begin() + end));
}

}  // namespace

uint64_t BitmapFileExtent(std::span<const uint8_t> prefix, uint64_t fileSize) {
    TLayout l = parseLayout(prefix, kFileHeaderSize, fileOffBits(prefix));
    return std::min(l.end(), fileSize);
}

void DecodeBitmapFile(std::span<const uint8_t> file, TBitmap& bitmap) {
    CatchOutOfMemory([&] {
        TLayout l = parseLayout(file, kFileHeaderSize, fileOffBits(file));
        decodeWithLayout(file, l, bitmap, /*keepFile=*/true);
    });
}

void DecodeBitmapDib(std::span<const uint8_t> dib, TBitmap& bitmap) {
    CatchOutOfMemory([&] {
        TLayout l = parseLayout(dib, 0, 0);
        decodeWithLayout(dib, l, bitmap, /*keepFile=*/false);
    });
}

// Reads only the bytes the bitmap occupies, so that a bitmap inside a larger
// stream leaves the stream just past its last byte, and a huge file is not
// read beyond what its headers (checked against the resource limit) describe.
void TBitmap::LoadFromStream(TStream& stream) {
    CatchOutOfMemory([&] {
        const int64_t start = stream.Position();
        const auto remaining = static_cast<uint64_t>(stream.Remaining());
        std::vector<uint8_t> bytes;
        auto readUpTo = [&](uint64_t total) {
            total = std::min(total, remaining);
            size_t have = bytes.size();
            if (total <= have) return;
            bytes.resize(static_cast<size_t>(total));
            while (have < bytes.size()) {
                size_t got = stream.Read(bytes.data() + have, bytes.size() - have);
                if (got == 0) break;
                have += got;
            }
            bytes.resize(have);
        };
        readUpTo(kFileHeaderSize + 4);
        if (bytes.size() == kFileHeaderSize + 4) {
            uint32_t headerSize = TByteReader(bytes, kMsgInvalidBitmap).Le32At(kFileHeaderSize);
            readUpTo(uint64_t{kFileHeaderSize} + std::min(headerSize, kMaxHeaderSize) + 16);  // room for masks
        }
        const uint64_t extent = BitmapFileExtent(bytes, remaining);
        readUpTo(extent);
        if (bytes.size() > extent) bytes.resize(static_cast<size_t>(extent));
        stream.SetPosition(start + static_cast<int64_t>(bytes.size()));
        DecodeBitmapFile(bytes, *this);
    });
}

struct TBmpRowReader::TPlace {
    uint64_t pixelOffset = 0;
    size_t stride = 0;
    bool topDown = false;
};

std::unique_ptr<TBmpRowReader> TBmpRowReader::Open(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return nullptr;
    std::unique_ptr<TBmpRowReader> reader;
    try {
        struct stat st {};
        std::vector<uint8_t> head(kFileHeaderSize + kMaxHeaderSize + 16);
        const ssize_t got = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? ::pread(fd, head.data(), head.size(), 0) : -1;
        if (got >= ssize_t(kFileHeaderSize + 4) && head[0] == 'B' && head[1] == 'M') {
            head.resize(size_t(got));
            const TLayout l = parseLayout(head, kFileHeaderSize, fileOffBits(head), /*streamed=*/true);
            // 24-bit pixels as stored, the file whole: what the whole read
            // copies row for row. Anything else is read whole.
            if (l.bpp == 24 && !l.rle() && l.end() <= uint64_t(st.st_size)) {
                reader.reset(new TBmpRowReader(fd, int(l.width), int(l.height)));
                reader->place_ = std::make_unique<TPlace>(TPlace{l.pixelOffset, l.stride, l.topDown});
            }
        }
    } catch (...) {
        reader.reset();  // the whole read says what is wrong
    }
    if (reader == nullptr) ::close(fd);
    return reader;
}

TBmpRowReader::TBmpRowReader(int fd, int width, int height) : TRowSource(width, height), fd_(fd) {}

TBmpRowReader::~TBmpRowReader() { ::close(fd_); }

void TBmpRowReader::Read(uint8_t* out, size_t stride, int count) {
    for (int i = 0; i < count; ++i, ++next_) {
        const int64_t fileRow = place_->topDown ? next_ : height_ - 1 - next_;
        const uint64_t at = place_->pixelOffset + uint64_t(fileRow) * place_->stride;
        uint8_t* row = out + size_t(i) * stride;
        size_t have = 0;
        while (have < RowBytes()) {
            const ssize_t n = ::pread(fd_, row + have, RowBytes() - have, off_t(at + have));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) throw EInvalidGraphic(kMsgInvalidBitmap);
            have += size_t(n);
        }
    }
}

// The platform's bitmap format and its device-independent form both travel
// as a packed DIB here.
void TBitmap::LoadFromClipboardFormat(TClipboardFormat format, std::span<const uint8_t> data) {
    if (format != CF_BITMAP && format != CF_DIB) throw EInvalidGraphic(kMsgUnsupportedClipboardFormat);
    DecodeBitmapDib(data, *this);
}

void TBitmap::SaveToClipboardFormat(TClipboardFormat& format, std::vector<uint8_t>& data) const {
    format = CF_BITMAP;
    data = EncodeBitmapDib(*this);
}

}  // namespace lumivance
