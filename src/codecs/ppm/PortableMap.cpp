// SPDX-License-Identifier: GPL-3.0-or-later
#include "codecs/ppm/PortableMap.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define LUMIVANCE_PPM_SIMD 1
#endif

#include "runtime/Exception.h"
#include "runtime/ResourceLimit.h"
#include "runtime/Stream.h"

namespace lumivance {

// Turns P1 to P6 picture files held in memory into 24-bit bottom-up pixel rows. LoadFromStream
// reads the rest of the stream into a buffer and passes it to DecodePortableMap, which parses the
// header through a Reader, checks it and then converts samples row by row. The Reader's position
// is the shared state: header fields and samples must be taken in file order. The target bitmap is
// touched only by the final SetImage, so a file refused earlier leaves it as it was.
LUMIVANCE_DEFINE_GRAPHIC_CLASS(TPPMGraphic, TBitmap)

namespace {

// Cursor over the file bytes, which it views and does not own, so the buffer must outlive it.
// byteAt takes an absolute index without checking it; callers compare with left() or the file size
// first.
class Reader {
public:
    explicit Reader(std::span<const uint8_t> data) : data_(data) {}

    bool atEnd() const { return pos_ >= data_.size(); }
    size_t pos() const { return pos_; }
    size_t left() const { return data_.size() - pos_; }
    uint8_t byteAt(size_t i) const { return data_[i]; }

    // Skips whitespace and '#' comments (to the end of their line).
    void skipSpace() {
        while (pos_ < data_.size()) {
            uint8_t c = data_[pos_];
            if (c == '#') {
                while (pos_ < data_.size() && data_[pos_] != '\n' && data_[pos_] != '\r') ++pos_;
            } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') {
                ++pos_;
            } else {
                return;
            }
        }
    }

    // A decimal number of at most 10 digits; false when there is none.
    bool number(int64_t& value) {
        skipSpace();
        size_t start = pos_;
        value = 0;
        // Ten digits stay below 10^10, which fits int64_t, so value cannot overflow and range
        // checks are left to the caller.
        while (pos_ < data_.size() && data_[pos_] >= '0' && data_[pos_] <= '9' && pos_ - start < 10) {
            value = value * 10 + (data_[pos_] - '0');
            ++pos_;
        }
        return pos_ > start;
    }

    // One ASCII bit of a P1 file: '0' or '1', whitespace allowed between.
    bool bit(int& value) {
        skipSpace();
        if (pos_ >= data_.size() || (data_[pos_] != '0' && data_[pos_] != '1')) return false;
        // Takes one character per bit, so the run 0110 gives four samples without separators,
        // where number() would read it as one value.
        value = data_[pos_++] - '0';
        return true;
    }

    // Comparing with left() first keeps pos_ + n from wrapping or passing the end; the position
    // stops at the data size.
    void skip(size_t n) { pos_ = n > left() ? data_.size() : pos_ + n; }

private:
    std::span<const uint8_t> data_;
    size_t pos_ = 0;
};

[[noreturn]] void invalid() { throw EInvalidGraphic(kMsgInvalidPortableMap); }

struct Header {
    int kind = 0;
    int64_t width = 0, height = 0, maxval = 1;
};

// The magic number, the size and the largest sample; for the binary kinds
// the one whitespace byte after them is skipped. Refuses a bad header and,
// when checkSize, a picture past the size limit.
Header readHeader(std::span<const uint8_t> file, Reader& in, bool checkSize = true) {
    if (file.size() < 3 || file[0] != 'P' || file[1] < '1' || file[1] > '6') invalid();
    Header h;
    h.kind = file[1] - '0';
    in.skip(2);
    if (!in.number(h.width) || !in.number(h.height)) invalid();
    const bool bitmapKind = h.kind == 1 || h.kind == 4;
    if (!bitmapKind && !in.number(h.maxval)) invalid();
    if (h.width <= 0 || h.height <= 0 || h.maxval <= 0 || h.maxval > 65535) invalid();
    if (checkSize) CheckPictureSize(h.width, h.height);
    if (h.kind >= 4) {
        // Exactly one whitespace byte separates the header from the samples.
        if (in.atEnd()) invalid();
        in.skip(1);
    }
    return h;
}

uint8_t scaleSample(int64_t v, int64_t maxval) {
    if (v > maxval) v = maxval;
    return static_cast<uint8_t>((v * 255 + maxval / 2) / maxval);
}

// The 8-bit samples scaled to 0..255, for binary pixmaps of maxval up to 255.
std::array<uint8_t, 256> sampleScale(int64_t maxval) {
    std::array<uint8_t, 256> scale{};
    for (int v = 0; v < 256; ++v) scale[size_t(v)] = scaleSample(v, maxval);
    return scale;
}

#ifdef LUMIVANCE_PPM_SIMD
bool haveSsse3() {
    static const bool available = __builtin_cpu_supports("ssse3");
    return available;
}

// Five pixels a step, the bytes of each reversed; stops where a 16-byte load
// or store would pass the n pixels, and returns how many were done.
__attribute__((target("ssse3"))) size_t swapRedBlueSsse3(const uint8_t* in, uint8_t* row, size_t n) {
    const __m128i reverse = _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, 15);
    const size_t end = n * 3;
    size_t i = 0;
    for (; i + 16 <= end; i += 15) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row + i), _mm_shuffle_epi8(v, reverse));
    }
    return i / 3;
}
#endif

// n pixels of red, green, blue samples into the store's blue, green, red.
void storeRgbPixels(const uint8_t* in, uint8_t* row, size_t n, const std::array<uint8_t, 256>& scale, bool identity) {
    if (identity) {
        size_t x = 0;
#ifdef LUMIVANCE_PPM_SIMD
        if (haveSsse3()) x = swapRedBlueSsse3(in, row, n);
        in += x * 3;
        row += x * 3;
#endif
        for (; x < n; ++x, in += 3, row += 3) {
            row[0] = in[2];
            row[1] = in[1];
            row[2] = in[0];
        }
        return;
    }
    for (size_t x = 0; x < n; ++x, in += 3, row += 3) {
        row[0] = scale[in[2]];
        row[1] = scale[in[1]];
        row[2] = scale[in[0]];
    }
}

}  // namespace

void DecodePortableMap(std::span<const uint8_t> file, TBitmap& bitmap) {
    Reader in(file);
    const Header header = readHeader(file, in);
    const int kind = header.kind;
    const int64_t maxval = header.maxval;
    const bool binary = kind >= 4;

    const int w = static_cast<int>(header.width), h = static_cast<int>(header.height);
    const size_t stride = BytesPerScanline(w, 24);
    std::vector<uint8_t> bits = AllocatePixelBytes(stride * static_cast<size_t>(h), 0xFF);  // white where data stops
    const int channels = (kind == 3 || kind == 6) ? 3 : 1;
    const int sampleBytes = maxval > 255 ? 2 : 1;
    auto scale = [maxval](int64_t v) -> uint8_t { return scaleSample(v, maxval); };

    if (kind == 6 && sampleBytes == 1) {
        // Binary 8-bit pixmap: whole rows at a time; a partial last pixel is dropped.
        const auto table = sampleScale(maxval);
        for (int y = 0; y < h; ++y) {
            const size_t n = std::min(static_cast<size_t>(w), in.left() / 3);
            storeRgbPixels(file.data() + in.pos(), bits.data() + static_cast<size_t>(h - 1 - y) * stride, n, table,
                           maxval == 255);
            in.skip(n * 3);
            if (n < static_cast<size_t>(w)) break;
        }
        bitmap.SetImage(pf24bit, w, h, std::move(bits));
        return;
    }

    bool done = false;
    for (int y = 0; y < h && !done; ++y) {
        uint8_t* row = bits.data() + static_cast<size_t>(h - 1 - y) * stride;  // bottom-up storage
        if (kind == 4) {
            const size_t rowBytes = (static_cast<size_t>(w) + 7) / 8;
            if (in.left() < rowBytes) done = true;  // this row is the last, and partial
            for (int x = 0; x < w; ++x) {
                size_t at = in.pos() + static_cast<size_t>(x / 8);
                if (at >= file.size()) break;
                bool black = (in.byteAt(at) >> (7 - (x & 7))) & 1;
                std::fill_n(row + 3 * x, 3, black ? 0 : 255);
            }
            in.skip(rowBytes);
            continue;
        }
        for (int x = 0; x < w && !done; ++x) {
            uint8_t px[3];
            for (int c = 0; c < channels; ++c) {
                int64_t v = 0;
                if (kind == 1) {
                    int b = 0;
                    if (!in.bit(b)) { done = true; break; }
                    v = b ? 0 : 1;  // 1 is black
                } else if (!binary) {
                    if (!in.number(v)) { done = true; break; }
                } else {
                    if (in.left() < static_cast<size_t>(sampleBytes)) { done = true; break; }
                    size_t at = in.pos();
                    v = sampleBytes == 2 ? (int64_t(in.byteAt(at)) << 8) | in.byteAt(at + 1) : in.byteAt(at);
                    in.skip(static_cast<size_t>(sampleBytes));
                }
                px[c] = scale(v);
            }
            if (done) break;
            if (channels == 1) px[1] = px[2] = px[0];
            row[3 * x] = px[2];  // blue
            row[3 * x + 1] = px[1];
            row[3 * x + 2] = px[0];  // red
        }
    }
    bitmap.SetImage(pf24bit, w, h, std::move(bits));
}

void TPPMGraphic::LoadFromStream(TStream& stream) {
    int64_t size = stream.Remaining();
    // The buffer is the file's own size; beyond 1 GiB a file is refused
    // rather than read into memory.
    if (size > (int64_t{1} << 30)) throw EInvalidGraphic(kMsgInvalidPortableMap);
    // The header is read from the first bytes. A binary 8-bit pixmap whose
    // header lies within them is read a block of rows at a time, straight
    // into the picture; any other file is read whole and decoded.
    constexpr size_t kHeadBytes = 4096;
    std::vector<uint8_t> file(static_cast<size_t>(std::min<int64_t>(size, kHeadBytes)));
    stream.ReadBuffer(file.data(), file.size());
    const bool whole = file.size() == static_cast<size_t>(size);
    Reader in(file);
    std::optional<Header> header;
    if (!whole && file.size() >= 2 && file[0] == 'P' && file[1] == '6') {
        try {
            header = readHeader(file, in, false);
        } catch (const EInvalidGraphic&) {
            // Perhaps only cut short by the end of the first bytes: decided on the whole file.
        }
        // A number that reaches the end of the first bytes may go on past it.
        if (header && (header->maxval > 255 || in.pos() >= file.size())) header.reset();
    }
    if (!header) {
        file.resize(static_cast<size_t>(size));
        stream.ReadBuffer(file.data() + std::min<size_t>(file.size(), kHeadBytes),
                          file.size() - std::min<size_t>(file.size(), kHeadBytes));
        DecodePortableMap(file, *this);
        return;
    }

    CheckPictureSize(header->width, header->height);
    const int w = static_cast<int>(header->width), h = static_cast<int>(header->height);
    const size_t stride = BytesPerScanline(w, 24), rowBytes = static_cast<size_t>(w) * 3;
    std::vector<uint8_t> bits = AllocatePixelBytes(stride * static_cast<size_t>(h), 0xFF);  // white where data stops
    const auto table = sampleScale(header->maxval);
    // The samples after the header in the first bytes, then blocks of whole
    // rows from the stream.
    const size_t blockRows = std::max<size_t>(1, (size_t(1) << 20) / rowBytes);
    std::vector<uint8_t> block(blockRows * rowBytes);
    size_t carried = file.size() - in.pos();
    if (block.size() < carried) block.resize(carried);
    std::memcpy(block.data(), file.data() + in.pos(), carried);
    bool ended = false;
    for (int y = 0; y < h && !ended;) {
        const size_t rows = std::min<size_t>(blockRows, static_cast<size_t>(h - y));
        size_t got = carried;
        while (got < rows * rowBytes) {
            const size_t n = stream.Read(block.data() + got, rows * rowBytes - got);
            if (n == 0) break;
            got += n;
        }
        carried = 0;
        for (size_t r = 0; r < rows; ++r, ++y) {
            const size_t at = r * rowBytes;
            const size_t n = got > at ? std::min(static_cast<size_t>(w), (got - at) / 3) : 0;
            storeRgbPixels(block.data() + at, bits.data() + static_cast<size_t>(h - 1 - y) * stride, n, table,
                           header->maxval == 255);
            if (n < static_cast<size_t>(w)) {
                ended = true;
                break;
            }
        }
    }
    SetImage(pf24bit, w, h, std::move(bits));
}

}  // namespace lumivance
