// SPDX-License-Identifier: GPL-3.0-or-later
// The IDAT writer: store rows to PNG rows, row filters (PNG standard §9),
// Adam7 (§8.2) and one zlib stream (RFC 1950) cut into IDAT chunks.
#include <zlib.h>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define LUMIVANCE_PNG_SIMD 1
#endif

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <string>

#include "codecs/png/DeflateJoin.h"
#include "codecs/png/DeflateLibrary.h"
#include "codecs/png/pngimage.h"
#include "runtime/ResourceLimit.h"
#include "runtime/RowPool.h"
#include "runtime/Stream.h"

namespace lumivance {

namespace {

// The level zlib calls its default (Z_DEFAULT_COMPRESSION), taken as 6.
constexpr int kDefaultDeflateLevel = -1;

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

#ifdef LUMIVANCE_PNG_SIMD
bool haveSsse3() {
    static const bool available = __builtin_cpu_supports("ssse3");
    return available;
}

// Sub filter of blue, green, red pixels 1, 2, … into red, green, blue
// differences, five pixels a step: the bytes minus those one pixel before,
// then each pixel's bytes reversed. Stops where a 16-byte store would pass
// the row's end; returns the first pixel left to do.
__attribute__((target("ssse3"))) uint32_t subFilterStoreSsse3(const uint8_t* stored, uint8_t* out, uint32_t width) {
    const __m128i reverse = _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, 15);
    const size_t end = size_t(width) * 3;
    size_t i = 3;
    for (; i + 16 <= end; i += 15) {
        const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(stored + i));
        const __m128i left = _mm_loadu_si128(reinterpret_cast<const __m128i*>(stored + i - 3));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_shuffle_epi8(_mm_sub_epi8(here, left), reverse));
    }
    return uint32_t(i / 3);
}
#endif

std::atomic<TRowPool*> compressionPool{nullptr};

TRowPool& poolForCompression() {
    TRowPool* pool = compressionPool.load();
    return pool != nullptr ? *pool : TRowPool::Shared();
}

template <class T>
std::vector<T> allocateBuffer(size_t size) {
    return CatchOutOfMemory([&] { return std::vector<T>(size); });
}

// Where filtered rows go: one zlib stream in the end, whatever the path.
class RowSink {
public:
    virtual ~RowSink() = default;
    virtual void Feed(const uint8_t* data, size_t size) = 0;
    // Room for size bytes written in place, then taken by Commit(size); null
    // when the bytes must go through Feed.
    virtual uint8_t* Room(size_t size) = 0;
    virtual void Commit(size_t size) = 0;
    virtual void Finish() = 0;
};

// Cuts the compressed bytes into IDAT chunks of exactly the limit's size,
// the last one shorter and never empty.
class IdatChunker {
public:
    IdatChunker(TStream& stream, uint32_t chunkLimit) : stream_(stream), buffer_(allocateBuffer<uint8_t>(chunkLimit)) {}

    void Append(const uint8_t* data, size_t size) {
        while (size > 0) {
            if (used_ == 0 && size >= buffer_.size()) {
                // A whole chunk's bytes at hand: written from where they are.
                WritePngChunk(stream_, "IDAT", data, buffer_.size());
                data += buffer_.size();
                size -= buffer_.size();
                continue;
            }
            const size_t n = std::min(size, buffer_.size() - used_);
            std::memcpy(buffer_.data() + used_, data, n);
            used_ += n;
            data += n;
            size -= n;
            if (used_ == buffer_.size()) Flush();
        }
    }
    void Flush() {
        if (used_ > 0) WritePngChunk(stream_, "IDAT", buffer_.data(), used_);
        used_ = 0;
    }

private:
    TStream& stream_;
    std::vector<uint8_t> buffer_;
    size_t used_ = 0;
};

// The zlib stream (RFC 1950) of the image data, compressed with libdeflate.
// The filtered bytes are cut at fixed offsets into pieces of kPieceBytes
// (large enough that the cuts cost about 0.1 % of the size on a photo);
// each piece is deflated whole on its own, and every piece but the last is
// reopened (OpenDeflateStream) so that the pieces join into one deflate
// stream behind a zlib header; their Adler-32 values combine into the
// trailer. The cut points depend on the bytes alone, so the file is the same
// whatever the number of cores: a picture of one piece or a single-core
// thread compresses on the calling thread, larger pictures on the pool.
class PieceDeflater : public RowSink {
public:
    static constexpr size_t kPieceBytes = size_t(2) << 20;
    // Pieces compressed at once on the pool: bounds the memory in flight
    // (input and output) to about 2 × 4 × 2 MiB, no more than the zlib
    // writer before it held.
    static constexpr int kMaxBatchPieces = 4;
    // Pictures of at most this many filtered bytes are deflated by zlib too.
    static constexpr size_t kBothBelow = 64 * 1024;

    PieceDeflater(TStream& stream, int level, uint32_t chunkLimit, uint64_t totalBytes)
        : chunker_(stream, chunkLimit), level_(level == kDefaultDeflateLevel ? 6 : level), total_(totalBytes) {
        if (level_ < 0 || level_ > 9) throw EPngError(FormatMessage(kMsgPngDeflateLevel, {std::to_string(level)}));
        // Loaded on the calling thread: a missing library is said before
        // any piece is deflated on the pool.
        Deflate();
        TRowPool& pool = poolForCompression();
        const uint64_t pieces = std::max<uint64_t>(1, (totalBytes + kPieceBytes - 1) / kPieceBytes);
        int threads = pool.Threads();
        const int helpers = TRowPool::HelperLimitOfThisThread();
        if (helpers >= 0) threads = std::min(threads, helpers + 1);
        if (pieces > 1 && threads > 1) pool_ = &pool;
        // On one thread two pieces at a time: their streams are reopened together.
        batchPieces_ = size_t(std::min<uint64_t>(pieces, pool_ != nullptr ? uint64_t(std::min(threads, kMaxBatchPieces)) : 2));
        buffer_ = allocateBuffer<uint8_t>(size_t(std::min<uint64_t>(totalBytes, batchPieces_ * kPieceBytes)));
        outputs_.resize(batchPieces_);
        adlers_.resize(batchPieces_);
        failures_.resize(batchPieces_);
        if (pool_ == nullptr) compressor_ = allocateCompressor(level_);
        writeHeader();
    }

    void Feed(const uint8_t* data, size_t size) override {
        while (size > 0) {
            if (used_ == buffer_.size()) compressBatch();
            const size_t n = std::min(size, buffer_.size() - used_);
            std::memcpy(buffer_.data() + used_, data, n);
            used_ += n;
            data += n;
            size -= n;
        }
    }

    uint8_t* Room(size_t size) override {
        if (used_ == buffer_.size()) compressBatch();
        return buffer_.size() - used_ >= size ? buffer_.data() + used_ : nullptr;
    }
    void Commit(size_t size) override { used_ += size; }

    void Finish() override {
        compressBatch();
        if (done_ != total_) throw EPngError(FormatMessage(kMsgPngDeflateError, {"les lignes ne remplissent pas l'image"}));
        uint8_t trailer[4];
        trailer[0] = uint8_t(adler_ >> 24);
        trailer[1] = uint8_t(adler_ >> 16);
        trailer[2] = uint8_t(adler_ >> 8);
        trailer[3] = uint8_t(adler_);
        chunker_.Append(trailer, 4);
        chunker_.Flush();
    }

private:
    struct CompressorFree {
        void operator()(libdeflate_compressor* c) const { Deflate().libdeflate_free_compressor(c); }
    };
    using Compressor = std::unique_ptr<libdeflate_compressor, CompressorFree>;

    enum Failure : uint8_t { kNone, kNoMemory, kBroken };

    static Compressor allocateCompressor(int level) {
        Compressor c(Deflate().libdeflate_alloc_compressor(level));
        if (!c) throw EOutOfResources(kMsgOutOfMemory);  // the level was checked: only memory can fail
        return c;
    }

    // The two header bytes zlib writes for this level and a 32 KiB window
    // (RFC 1950 §2.2): the level class in FLEVEL, 3 for levels 7 to 9.
    void writeHeader() {
        const unsigned levelFlags = level_ < 2 ? 0 : level_ < 6 ? 1 : level_ == 6 ? 2 : 3;
        unsigned header = (0x78u << 8) | (levelFlags << 6);
        header += 31 - header % 31;
        const uint8_t bytes[2] = {uint8_t(header >> 8), uint8_t(header)};
        chunker_.Append(bytes, 2);
    }

    // Deflates the pieces held in the buffer, then appends them in order.
    void compressBatch() {
        const size_t pieces = (used_ + kPieceBytes - 1) / kPieceBytes;
        if (pieces == 0) return;
        const bool lastBatch = done_ + used_ == total_;
        const auto run = [&](libdeflate_compressor* c, int begin, int end) {
            std::array<TDeflatePiece, kMaxBatchPieces> open{};
            size_t opening = 0;
            for (int i = begin; i < end; ++i) {
                const size_t offset = size_t(i) * kPieceBytes;
                const size_t length = std::min(kPieceBytes, used_ - offset);
                const bool final = lastBatch && size_t(i) + 1 == pieces;
                std::vector<uint8_t>& out = outputs_[size_t(i)];
                failures_[size_t(i)] = compressPiece(c, offset, length, final, out);
                adlers_[size_t(i)] = Deflate().libdeflate_adler32(1, buffer_.data() + offset, length);
                if (!final && failures_[size_t(i)] == kNone) open[opening++] = {&out, out.size(), false};
            }
            // Every piece but the stream's last is reopened, two at a time.
            OpenDeflateStreams(std::span(open.data(), opening));
            for (int i = begin, k = 0; i < end; ++i) {
                if (size_t(k) < opening && open[size_t(k)].stream == &outputs_[size_t(i)])
                    if (!open[size_t(k++)].opened) failures_[size_t(i)] = kBroken;
            }
        };
        if (pool_ == nullptr) {
            run(compressor_.get(), 0, int(pieces));
        } else {
            pool_->ParallelFor(int(pieces), [&](int begin, int end) {
                Compressor c(Deflate().libdeflate_alloc_compressor(level_));
                if (!c) {
                    for (int i = begin; i < end; ++i) failures_[size_t(i)] = kNoMemory;
                    return;
                }
                run(c.get(), begin, end);
            });
        }
        for (size_t i = 0; i < pieces; ++i) {
            if (failures_[i] == kNoMemory) throw EOutOfResources(kMsgOutOfMemory);
            if (failures_[i] != kNone) throw EPngError(FormatMessage(kMsgPngDeflateError, {"libdeflate"}));
            const size_t length = std::min(kPieceBytes, used_ - i * kPieceBytes);
            adler_ = uint32_t(adler32_combine(adler_, adlers_[i], z_off_t(length)));
            chunker_.Append(outputs_[i].data(), outputs_[i].size());
        }
        done_ += used_;
        used_ = 0;
    }

    // One piece into out, as a complete raw deflate stream; reopened after.
    Failure compressPiece(libdeflate_compressor* c, size_t offset, size_t length, bool final,
                          std::vector<uint8_t>& out) const {
        try {
            // The reopened piece may grow by five bytes.
            out.resize(Deflate().libdeflate_deflate_compress_bound(c, length) + 8);
        } catch (const std::bad_alloc&) {
            return kNoMemory;
        }
        const size_t produced = Deflate().libdeflate_deflate_compress(c, buffer_.data() + offset, length, out.data(), out.size());
        if (produced == 0) return kBroken;
        out.resize(produced);
        // On a few dozen kilobytes libdeflate's blocks can come out a few
        // per cent larger than zlib's: a small picture keeps the smaller.
        if (final && offset == 0 && length <= kBothBelow) return keepSmallerZlib(offset, length, out);
        return kNone;
    }

    // The one piece of a small picture as zlib deflates it (raw, same level,
    // 32 KiB window, memory level 8, default strategy) when that is shorter.
    Failure keepSmallerZlib(size_t offset, size_t length, std::vector<uint8_t>& out) const {
        z_stream zs{};
        const int rc = deflateInit2(&zs, level_, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
        if (rc == Z_MEM_ERROR) return kNoMemory;
        if (rc != Z_OK) return kBroken;
        std::vector<uint8_t> other;
        try {
            other.resize(out.size() - 1);  // only a shorter stream is of use
        } catch (const std::bad_alloc&) {
            deflateEnd(&zs);
            return kNoMemory;
        }
        zs.next_in = const_cast<Bytef*>(buffer_.data() + offset);
        zs.avail_in = uInt(length);
        zs.next_out = other.data();
        zs.avail_out = uInt(other.size());
        const bool shorter = !other.empty() && deflate(&zs, Z_FINISH) == Z_STREAM_END;
        const size_t produced = zs.total_out;
        deflateEnd(&zs);
        if (shorter) {
            other.resize(produced);
            out.swap(other);
        }
        return kNone;
    }

    IdatChunker chunker_;
    int level_;
    uint64_t total_;   // filtered bytes of the picture
    uint64_t done_ = 0;  // of them compressed so far
    TRowPool* pool_ = nullptr;  // null: every piece on the calling thread
    Compressor compressor_;     // the calling thread's, without a pool
    size_t batchPieces_ = 1;
    std::vector<uint8_t> buffer_;  // the batch's pieces
    size_t used_ = 0;
    uint32_t adler_ = 1;
    std::vector<std::vector<uint8_t>> outputs_;
    std::vector<uint32_t> adlers_;
    std::vector<Failure> failures_;
};

// The rows to write: their PNG format and where each stored row is (top row
// first), in the image store's layout.
struct SourceRows {
    uint8_t colorType = kColorRGB;
    unsigned bitDepth = 8;
    uint32_t width = 0, height = 0;
    std::function<const uint8_t*(uint32_t row)> row;
};

// Turns stored rows into filtered PNG rows and feeds them to the deflater.
class RowEncoder {
public:
    RowEncoder(SourceRows source, TFilterSet filters, const std::array<uint8_t, 256>& map, RowSink& deflater)
        : source_(std::move(source)), filters_(filters), map_(map), deflater_(deflater) {
        depth_ = source_.bitDepth == 2 ? 4 : source_.bitDepth;
        const RowGeometry full = rowGeometry(source_.colorType, depth_, source_.width);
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
        // Sub alone looks at the current row only: no prior row to keep.
        keepPrior_ = !(enabled_.size() == 1 && enabled_.front() == int(TFilter::Sub));
    }

    void WriteRows() {
        const RowGeometry g = rowGeometry(source_.colorType, depth_, source_.width);
        const bool direct = !keepPrior_ && identityMap_ && source_.colorType == kColorRGB;
        for (uint32_t r = 0; r < source_.height; ++r) {
            if (direct) {
                // The export's case: blue, green, red pixels reordered and
                // Sub-filtered in one pass, straight into the deflater's buffer.
                if (uint8_t* out = deflater_.Room(g.length + 1)) {
                    out[0] = uint8_t(TFilter::Sub);
                    subFilterStoreRow(source_.row(r), out + 1, source_.width);
                    deflater_.Commit(g.length + 1);
                    continue;
                }
            }
            convertRow(source_.row(r), 0, 1, source_.width);
            encodeRow(g.length);
        }
    }

    void WriteAdam7() {
        for (const Adam7Pass& pass : kAdam7) {
            if (pass.columnStart >= source_.width || pass.rowStart >= source_.height) continue;
            const uint32_t n = (source_.width + pass.columnStep - pass.columnStart - 1) / pass.columnStep;
            const RowGeometry g = rowGeometry(source_.colorType, depth_, n);
            if (g.length == 0) continue;
            std::fill(prior_.begin(), prior_.end(), 0);
            for (uint32_t r = pass.rowStart; r < source_.height; r += pass.rowStep) {
                convertRow(source_.row(r), pass.columnStart, pass.columnStep, n);
                encodeRow(g.length);
            }
        }
    }

private:
    static std::vector<uint8_t> allocate(size_t size) {
        return CatchOutOfMemory([&] { return std::vector<uint8_t>(size); });
    }

    static void subFilterStoreRow(const uint8_t* stored, uint8_t* out, uint32_t width) {
        if (width == 0) return;
        out[0] = stored[2];
        out[1] = stored[1];
        out[2] = stored[0];
        uint32_t k = 1;
#ifdef LUMIVANCE_PNG_SIMD
        if (haveSsse3()) k = subFilterStoreSsse3(stored, out, width);
#endif
        for (; k < width; ++k) {
            const uint8_t* p = stored + size_t(k) * 3;
            uint8_t* o = out + size_t(k) * 3;
            o[0] = uint8_t(p[2] - p[-1]);
            o[1] = uint8_t(p[1] - p[-2]);
            o[2] = uint8_t(p[0] - p[-3]);
        }
    }

    // Pixels start, start + step, … (n of them) of a store row into raw_.
    void convertRow(const uint8_t* stored, uint32_t start, uint32_t step, uint32_t n) {
        uint8_t* raw = raw_.data();
        if (source_.colorType == kColorRGB) {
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
        const size_t length = rowGeometry(source_.colorType, depth_, n).length;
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
        if (!keepPrior_) {
            // Sub alone: filtered straight into the deflater's buffer.
            if (uint8_t* out = deflater_.Room(length + 1)) {
                out[0] = uint8_t(TFilter::Sub);
                filterSub(raw, out + 1, length, distance_);
                deflater_.Commit(length + 1);
                return;
            }
        }
        const uint8_t* prior = prior_.data() + 1;
        if (filters_.Contains(TFilter::Sub)) filterSub(raw, outputs_[1].data() + 1, length, distance_);
        if (filters_.Contains(TFilter::Up)) filterUp(raw, prior, outputs_[2].data() + 1, length);
        if (filters_.Contains(TFilter::Average)) filterAverage(raw, prior, outputs_[3].data() + 1, length, distance_);
        if (filters_.Contains(TFilter::Paeth)) filterPaeth(raw, prior, outputs_[4].data() + 1, length, distance_);
        // The prior row becomes the None output and the next row's prior row.
        if (keepPrior_) std::memcpy(prior_.data() + 1, raw, length);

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

    SourceRows source_;
    TFilterSet filters_;
    const std::array<uint8_t, 256>& map_;
    RowSink& deflater_;
    unsigned depth_ = 8;
    size_t distance_ = 1;
    bool identityMap_ = true;
    bool keepPrior_ = true;
    std::vector<uint8_t> raw_;
    std::vector<uint8_t> prior_;
    std::array<std::vector<uint8_t>, 5> outputs_;
    std::vector<int> enabled_;
};

// Bytes of the filtered image data, filter-type bytes included.
uint64_t filteredBytes(const TChunkIHDR& header, bool adam7) {
    const unsigned depth = header.BitDepth == 2 ? 4 : header.BitDepth;
    if (!adam7) return uint64_t(header.Height) * (rowGeometry(header.ColorType, depth, header.Width).length + 1);
    uint64_t total = 0;
    for (const Adam7Pass& pass : kAdam7) {
        if (pass.columnStart >= header.Width || pass.rowStart >= header.Height) continue;
        const uint32_t n = (header.Width + pass.columnStep - pass.columnStart - 1) / pass.columnStep;
        const size_t length = rowGeometry(header.ColorType, depth, n).length;
        if (length == 0) continue;
        const uint64_t rows = (header.Height - pass.rowStart + pass.rowStep - 1) / pass.rowStep;
        total += rows * (length + 1);
    }
    return total;
}

}  // namespace

void SetPngCompressionPool(TRowPool* pool) { compressionPool.store(pool); }

void WritePngRgbRows(TStream& stream, uint32_t width, uint32_t height, const TPNGObject& settings,
                     const std::function<const uint8_t*(uint32_t row)>& row) {
    if (width == 0 || height == 0) throw EPngError(kMsgPngEmptyHeader);
    if (settings.InterlaceKind() != TInterlaceMethod::None)
        throw EPngError(kMsgPngRowsInterlaced);
    const uint64_t filtered = uint64_t(height) * (uint64_t(width) * 3 + 1);
    PieceDeflater deflater(stream, settings.DeflateLevel(), settings.IdatChunkLimit(), filtered);
    RowEncoder encoder(SourceRows{kColorRGB, 8, width, height, row}, settings.RowFilterSet(), settings.EncodingMap(),
                       deflater);
    encoder.WriteRows();
    deflater.Finish();
}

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
        header.StoreSize() != header.Stride() * header.Height)
        throw EPngError(kMsgPngStoreMismatch);

    const bool adam7 = owner_->InterlaceKind() == TInterlaceMethod::Adam7;
    PieceDeflater deflater(stream, owner_->DeflateLevel(), owner_->IdatChunkLimit(), filteredBytes(header, adam7));
    SourceRows rows{header.ColorType, header.BitDepth, header.Width, header.Height,
                    [&header](uint32_t r) { return header.StoreRow(r); }};
    RowEncoder encoder(std::move(rows), owner_->RowFilterSet(), owner_->EncodingMap(), deflater);
    if (adam7)
        encoder.WriteAdam7();
    else
        encoder.WriteRows();
    deflater.Finish();
}

}  // namespace lumivance
