// SPDX-License-Identifier: GPL-3.0-or-later
// The IDAT writer: store rows to PNG rows, row filters (PNG standard §9),
// Adam7 (§8.2) and one zlib stream (RFC 1950) cut into IDAT chunks.
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "codecs/png/pngimage.h"
#include "runtime/ResourceLimit.h"
#include "runtime/Stream.h"

namespace lumivance {

namespace {

// The zlib parameters PNG files are written with: a 32 KiB window, memory
// level 8, the default strategy and the zlib wrapper with Adler-32.
constexpr int kWindowBits = 15;
constexpr int kMemoryLevel = 8;
constexpr int kStrategy = Z_DEFAULT_STRATEGY;

struct RowGeometry {
    size_t length = 0;    // bytes of one row, filter byte excluded
    size_t distance = 1;  // bytes per complete pixel, at least 1
};

RowGeometry rowGeometry(uint8_t colorType, unsigned depth, uint64_t pixels) {
    RowGeometry g;
    switch (colorType) {
        case kColorGrayscale:
            g.length = size_t((pixels * depth + 7) / 8);
            g.distance = depth == 16 ? 2 : 1;
            break;
        case kColorPalette:
            g.length = size_t((pixels * depth + 7) / 8);
            break;
        case kColorRGB:
            g.length = size_t(pixels * depth * 3 / 8);
            g.distance = depth * 3 / 8;
            break;
        case kColorGrayscaleAlpha:
            g.length = size_t(pixels * depth * 2 / 8);
            g.distance = depth / 4;
            break;
        case kColorRGBAlpha:
            g.length = size_t(pixels * depth * 4 / 8);
            g.distance = depth / 2;
            break;
    }
    g.distance = std::max<size_t>(g.distance, 1);
    return g;
}

// Adam7 passes (PNG standard §8.2).
struct Adam7Pass {
    uint32_t columnStart, columnStep, rowStart, rowStep;
};
constexpr Adam7Pass kAdam7[7] = {
    {0, 8, 0, 8}, {4, 8, 0, 8}, {0, 4, 4, 8}, {2, 4, 0, 4}, {0, 2, 2, 4}, {1, 2, 0, 2}, {0, 1, 1, 2},
};

uint8_t paethPredictor(int a, int b, int c) {
    int p = a + b - c;
    int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) return uint8_t(a);
    if (pb <= pc) return uint8_t(b);
    return uint8_t(c);
}

void filterSub(const uint8_t* raw, uint8_t* out, size_t length, size_t bpp) {
    const size_t head = std::min(bpp, length);
    std::memcpy(out, raw, head);
    for (size_t i = bpp; i < length; ++i) out[i] = uint8_t(raw[i] - raw[i - bpp]);
}

void filterUp(const uint8_t* raw, const uint8_t* prior, uint8_t* out, size_t length) {
    for (size_t i = 0; i < length; ++i) out[i] = uint8_t(raw[i] - prior[i]);
}

void filterAverage(const uint8_t* raw, const uint8_t* prior, uint8_t* out, size_t length, size_t bpp) {
    for (size_t i = 0; i < length; ++i) {
        unsigned a = i >= bpp ? raw[i - bpp] : 0;
        out[i] = uint8_t(raw[i] - ((a + prior[i]) >> 1));
    }
}

void filterPaeth(const uint8_t* raw, const uint8_t* prior, uint8_t* out, size_t length, size_t bpp) {
    for (size_t i = 0; i < length; ++i) {
        int a = i >= bpp ? raw[i - bpp] : 0;
        int c = i >= bpp ? prior[i - bpp] : 0;
        out[i] = uint8_t(raw[i] - paethPredictor(a, prior[i], c));
    }
}

// Positions whose byte repeats one of the two bytes before it: runs and
// short repeats are what deflate compresses best.
size_t repeatScore(const uint8_t* out, size_t length) {
    size_t score = 0;
    for (size_t j = 2; j < length; ++j)
        if (out[j] == out[j - 1] || out[j] == out[j - 2]) ++score;
    return score;
}

// Index of a packed sample, leftmost pixel in the most significant bits.
unsigned packedSample(const uint8_t* row, size_t x, unsigned depth) {
    const size_t bit = x * depth;
    const unsigned shift = 8 - depth - unsigned(bit & 7);
    return (row[bit >> 3] >> shift) & ((1u << depth) - 1);
}

void putPackedSample(uint8_t* row, size_t x, unsigned depth, unsigned value) {
    const size_t bit = x * depth;
    const unsigned shift = 8 - depth - unsigned(bit & 7);
    row[bit >> 3] = uint8_t(row[bit >> 3] | (value << shift));
}

// One zlib stream whose output leaves in IDAT chunks of exactly the buffer's
// size, the last one shorter and never empty.
class IdatDeflater {
public:
    IdatDeflater(TStream& stream, int level, uint32_t chunkLimit) : stream_(stream) {
        CatchOutOfMemory([&] { buffer_.resize(chunkLimit); });
        int rc = deflateInit2(&zs_, level, Z_DEFLATED, kWindowBits, kMemoryLevel, kStrategy);
        if (rc != Z_OK) fail(rc);
        open_ = true;
        resetOutput();
    }
    ~IdatDeflater() {
        if (open_) deflateEnd(&zs_);
    }
    IdatDeflater(const IdatDeflater&) = delete;
    IdatDeflater& operator=(const IdatDeflater&) = delete;

    void Feed(const uint8_t* data, size_t size) {
        zs_.next_in = const_cast<Bytef*>(data);
        while (size > 0) {
            const auto piece = static_cast<uInt>(std::min<size_t>(size, 1u << 30));
            zs_.avail_in = piece;
            while (zs_.avail_in > 0) {
                int rc = deflate(&zs_, Z_NO_FLUSH);
                if (rc != Z_OK) fail(rc);
                if (zs_.avail_out == 0) emitFullBuffer();
            }
            size -= piece;
        }
    }

    void Finish() {
        zs_.next_in = nullptr;
        zs_.avail_in = 0;
        for (;;) {
            const uLong before = zs_.total_out;
            int rc = deflate(&zs_, Z_FINISH);
            if (rc == Z_STREAM_END) break;
            if (rc != Z_OK) fail(rc);
            if (zs_.avail_out == 0)
                emitFullBuffer();
            else if (zs_.total_out == before)
                fail(Z_BUF_ERROR);  // no progress although there is room: zlib is stuck
        }
        const size_t pending = buffer_.size() - zs_.avail_out;
        if (pending > 0) WritePngChunk(stream_, "IDAT", buffer_.data(), pending);
        resetOutput();
    }

private:
    [[noreturn]] static void fail(int rc) { throw EPngError(FormatMessage(kMsgPngDeflateError, {std::to_string(rc)})); }

    void resetOutput() {
        zs_.next_out = buffer_.data();
        zs_.avail_out = static_cast<uInt>(buffer_.size());
    }
    void emitFullBuffer() {
        WritePngChunk(stream_, "IDAT", buffer_.data(), buffer_.size());
        resetOutput();
    }

    TStream& stream_;
    z_stream zs_{};
    std::vector<uint8_t> buffer_;
    bool open_ = false;
};

// Turns store rows into filtered PNG rows and feeds them to the deflater.
class RowEncoder {
public:
    RowEncoder(const TChunkIHDR& header, const TPNGObject& owner, IdatDeflater& deflater)
        : header_(header), filters_(owner.RowFilterSet()), map_(owner.EncodingMap()), deflater_(deflater) {
        depth_ = header.BitDepth == 2 ? 4 : header.BitDepth;
        const RowGeometry full = rowGeometry(header.ColorType, depth_, header.Width);
        distance_ = full.distance;
        identityMap_ = true;
        for (int i = 0; i < 256; ++i) identityMap_ = identityMap_ && map_[size_t(i)] == i;
        // Every output row keeps its filter-type byte in front of the row, so
        // one deflate call takes both.
        raw_ = allocate(full.length);
        prior_ = allocate(full.length + 1);
        for (TFilter f : {TFilter::Sub, TFilter::Up, TFilter::Average, TFilter::Paeth})
            if (filters_.Contains(f)) outputs_[size_t(f)] = allocate(full.length + 1);
        for (int t = 0; t <= 4; ++t)
            if (filters_.Contains(TFilter(t))) enabled_.push_back(t);
    }

    void WriteRows() {
        const RowGeometry g = rowGeometry(header_.ColorType, depth_, header_.Width);
        for (uint32_t r = 0; r < header_.Height; ++r) {
            convertRow(header_.StoreRow(r), 0, 1, header_.Width);
            encodeRow(g.length);
        }
    }

    void WriteAdam7() {
        for (const Adam7Pass& pass : kAdam7) {
            if (pass.columnStart >= header_.Width || pass.rowStart >= header_.Height) continue;
            const uint32_t n = (header_.Width + pass.columnStep - pass.columnStart - 1) / pass.columnStep;
            const RowGeometry g = rowGeometry(header_.ColorType, depth_, n);
            if (g.length == 0) continue;
            std::fill(prior_.begin(), prior_.end(), 0);
            for (uint32_t r = pass.rowStart; r < header_.Height; r += pass.rowStep) {
                convertRow(header_.StoreRow(r), pass.columnStart, pass.columnStep, n);
                encodeRow(g.length);
            }
        }
    }

private:
    static std::vector<uint8_t> allocate(size_t size) {
        return CatchOutOfMemory([&] { return std::vector<uint8_t>(size); });
    }

    // Pixels start, start + step, … (n of them) of a store row into raw_.
    void convertRow(const uint8_t* stored, uint32_t start, uint32_t step, uint32_t n) {
        uint8_t* raw = raw_.data();
        if (header_.ColorType == kColorRGB) {
            const uint8_t* p = stored + size_t(start) * 3;
            const size_t advance = size_t(step) * 3;
            if (identityMap_) {
                for (uint32_t k = 0; k < n; ++k, p += advance, raw += 3) {
                    raw[0] = p[2];  // blue, green, red → red, green, blue
                    raw[1] = p[1];
                    raw[2] = p[0];
                }
            } else {
                for (uint32_t k = 0; k < n; ++k, p += advance, raw += 3) {
                    raw[0] = map_[p[2]];
                    raw[1] = map_[p[1]];
                    raw[2] = map_[p[0]];
                }
            }
            return;
        }
        const size_t length = rowGeometry(header_.ColorType, depth_, n).length;
        if (step == 1) {
            std::memcpy(raw, stored, length);
            return;
        }
        if (depth_ == 8) {
            for (uint32_t k = 0; k < n; ++k) raw[k] = stored[start + size_t(k) * step];
            return;
        }
        std::memset(raw, 0, length);
        for (uint32_t k = 0; k < n; ++k)
            putPackedSample(raw, k, depth_, packedSample(stored, start + size_t(k) * step, depth_));
    }

    void encodeRow(size_t length) {
        const uint8_t* raw = raw_.data();
        const uint8_t* prior = prior_.data() + 1;
        if (filters_.Contains(TFilter::Sub)) filterSub(raw, outputs_[1].data() + 1, length, distance_);
        if (filters_.Contains(TFilter::Up)) filterUp(raw, prior, outputs_[2].data() + 1, length);
        if (filters_.Contains(TFilter::Average)) filterAverage(raw, prior, outputs_[3].data() + 1, length, distance_);
        if (filters_.Contains(TFilter::Paeth)) filterPaeth(raw, prior, outputs_[4].data() + 1, length, distance_);
        // The prior row becomes the None output and the next row's prior row.
        std::memcpy(prior_.data() + 1, raw, length);

        const int type = chooseFilter(length);
        std::vector<uint8_t>& out = type == 0 ? prior_ : outputs_[size_t(type)];
        out[0] = uint8_t(type);
        deflater_.Feed(out.data(), length + 1);
    }

    const uint8_t* outputOf(int type) const { return (type == 0 ? prior_ : outputs_[size_t(type)]).data() + 1; }

    int chooseFilter(size_t length) const {
        if (enabled_.empty()) return 0;
        if (enabled_.size() == 1) return enabled_.front();
        int best = 0;
        size_t bestScore = 0;
        for (int t : enabled_) {
            const size_t score = repeatScore(outputOf(t), length);
            if (score > bestScore) {
                best = t;
                bestScore = score;
            }
        }
        return best;  // None when nothing scores, even outside the set
    }

    const TChunkIHDR& header_;
    TFilterSet filters_;
    const std::array<uint8_t, 256>& map_;
    IdatDeflater& deflater_;
    unsigned depth_ = 8;
    size_t distance_ = 1;
    bool identityMap_ = true;
    std::vector<uint8_t> raw_;
    std::vector<uint8_t> prior_;
    std::array<std::vector<uint8_t>, 5> outputs_;
    std::vector<int> enabled_;
};

}  // namespace

void TChunkIDAT::SaveToStream(TStream& stream) {
    const TChunkIHDR& header = owner_->Header();
    const bool supported = (header.ColorType == kColorRGB && header.BitDepth == 8) ||
                           ((header.ColorType == kColorGrayscale || header.ColorType == kColorPalette) &&
                            header.BitDepth <= 8);
    if (!supported)
        throw EPngError(FormatMessage(kMsgPngCannotWriteFormat,
                                      {std::to_string(header.ColorType), std::to_string(header.BitDepth)}));
    if (header.Width == 0 || header.Height == 0) throw EPngError(kMsgPngEmptyHeader);
    // The fields may have been changed after the store was made for them.
    const int storeBits = header.ColorType == kColorRGB ? 24 : header.BitDepth == 2 ? 4 : header.BitDepth;
    if (header.StoreBitsPerPixel() != storeBits || header.Stride() != BytesPerScanline(header.Width, storeBits) ||
        header.Store().size() != header.Stride() * header.Height)
        throw EPngError(kMsgPngStoreMismatch);

    IdatDeflater deflater(stream, owner_->DeflateLevel(), owner_->IdatChunkLimit());
    RowEncoder encoder(header, *owner_, deflater);
    if (owner_->InterlaceKind() == TInterlaceMethod::Adam7)
        encoder.WriteAdam7();
    else
        encoder.WriteRows();
    deflater.Finish();
}

}  // namespace lumivance
