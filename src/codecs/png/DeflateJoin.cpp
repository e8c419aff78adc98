// SPDX-License-Identifier: GPL-3.0-or-later
// Finds the last block of a raw deflate stream by walking its blocks: stored
// blocks are skipped by their length, Huffman blocks symbol by symbol (no
// bytes are produced, only the codes are read). Then the block is reopened.
// Two streams can be walked at once, which keeps the processor busier than
// one chain of dependent table lookups does.
#include "codecs/png/DeflateJoin.h"

#include <array>
#include <bit>
#include <cstring>

namespace lumivance {

namespace {

static_assert(std::endian::native == std::endian::little, "the bit reader loads little-endian words");

// Deflate's bits, least significant first, with a 64-bit window refilled
// eight bytes at a time. Past the end it reads zero bytes and notes it.
class BitReader {
public:
    BitReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    // At least 56 bits in the window afterwards.
    void Refill() {
        if (pos_ + 8 <= size_) {
            uint64_t word;
            std::memcpy(&word, data_ + pos_, 8);
            window_ |= word << count_;
            pos_ += (63 - count_) >> 3;
            count_ |= 56;
            return;
        }
        while (count_ <= 56) {
            if (pos_ < size_)
                window_ |= uint64_t(data_[pos_]) << count_;
            else if (pos_ >= size_ + 8)
                overrun_ = true;
            ++pos_;
            count_ += 8;
        }
    }
    unsigned Available() const { return count_; }
    uint32_t Peek(unsigned n) const { return uint32_t(window_ & ((uint64_t(1) << n) - 1)); }
    void Skip(unsigned n) {
        window_ >>= n;
        count_ -= n;
    }
    uint32_t Bits(unsigned n) {
        const uint32_t v = Peek(n);
        Skip(n);
        return v;
    }
    // Bits read so far.
    size_t Position() const { return pos_ * 8 - count_; }
    // Restarts at a byte offset (after a stored block).
    void Seek(size_t byte) {
        pos_ = byte;
        window_ = 0;
        count_ = 0;
    }
    // Eight zero bytes past the end were loaded: the stream ran off its end.
    bool PastEnd() const { return overrun_; }
    bool Overrun() const { return overrun_ || Position() > size_ * 8; }
    // A code that cannot be decoded was met.
    void MarkDamaged() { damaged_ = true; }
    bool Damaged() const { return damaged_; }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
    uint64_t window_ = 0;
    unsigned count_ = 0;
    bool overrun_ = false;
    bool damaged_ = false;
};

// Extra bits of the length symbols 257 to 285 and of the distance symbols.
constexpr uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                      2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint8_t kDistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6,
                                        6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// A canonical Huffman code: codes of up to kFastBits bits are looked up in
// one table (entry: symbol << 4 | length); longer ones are decoded bit by bit.
class Huffman {
public:
    static constexpr unsigned kFastBits = 10;

    bool Build(const uint8_t* lengths, unsigned n) {
        fast_.fill(0);
        count_.fill(0);
        for (unsigned s = 0; s < n; ++s) ++count_[lengths[s]];
        count_[0] = 0;
        int left = 1;
        for (unsigned len = 1; len <= 15; ++len) {
            left = left * 2 - count_[len];
            if (left < 0) return false;  // more codes than the lengths allow
        }
        std::array<uint16_t, 16> offset{};
        for (unsigned len = 1; len < 15; ++len) offset[len + 1] = uint16_t(offset[len] + count_[len]);
        std::array<uint32_t, 16> next{};
        uint32_t code = 0;
        for (unsigned len = 1; len <= 15; ++len) {
            code = (code + count_[len - 1]) << 1;
            next[len] = code;
        }
        for (unsigned s = 0; s < n; ++s) {
            const unsigned len = lengths[s];
            if (len == 0) continue;
            sorted_[offset[len]++] = uint16_t(s);
            const uint32_t c = next[len]++;
            if (len > kFastBits) continue;
            const uint32_t reversed = reverse(c) >> (32 - len);
            for (uint32_t r = reversed; r < (1u << kFastBits); r += 1u << len)
                fast_[r] = uint16_t(s << 4 | len);
        }
        return true;
    }

    // Skip tables, for every kStepBits-bit window: how many bits the codes
    // at its start take, extra bits included, with kDistanceFollows when a
    // length code ends them, or kSlow when the window starts with a code the
    // table cannot skip (end of block, a long code, an unused code). For the
    // literal/length code a step takes a run of literals and at most one
    // length code; for the distance code, one code. Nothing but the lengths
    // of the codes matters here, so a run costs one lookup and no branch.
    // 12 bits: a larger table costs more to fill for every block than it saves.
    static constexpr unsigned kStepBits = 12;
    static constexpr uint16_t kDistanceFollows = 1u << 6;
    static constexpr uint16_t kSlow = 1u << 7;
    void BuildLiteralSteps() {
        for (uint32_t x = 0; x < (1u << kStepBits); ++x) {
            unsigned taken = 0;
            uint16_t step = 0;
            while (taken < kStepBits) {
                const uint16_t e = fast_[(x >> taken) & ((1u << kFastBits) - 1)];
                const unsigned len = e & 15, sym = e >> 4;
                if (len == 0 || len > kStepBits - taken || sym == 256 || sym > 285) break;
                if (sym > 256) {
                    step = kDistanceFollows;
                    taken += len + kLengthExtra[sym - 257];
                    break;
                }
                taken += len;
            }
            steps_[x] = taken == 0 ? kSlow : uint16_t(step | taken);
        }
    }
    // Distance codes are looked up kFastBits at a time: one code a step.
    void BuildDistanceSteps() {
        for (uint32_t x = 0; x < (1u << kFastBits); ++x) {
            const uint16_t e = fast_[x];
            const unsigned len = e & 15, sym = e >> 4;
            steps_[x] = len == 0 || sym >= 30 ? kSlow : uint16_t(len + kDistanceExtra[sym]);
        }
    }
    uint16_t Step(uint32_t window) const { return steps_[window]; }

    // The next symbol, or -1 for a code the table does not hold. The reader
    // must hold at least 15 bits.
    int Decode(BitReader& in) const {
        const uint16_t e = fast_[in.Peek(kFastBits)];
        if ((e & 15) != 0) {
            in.Skip(e & 15);
            return e >> 4;
        }
        int code = 0, first = 0, index = 0;
        for (unsigned len = 1; len <= 15; ++len) {
            code |= int(in.Bits(1));
            const int count = count_[len];
            if (code - first < count) return sorted_[size_t(index + code - first)];
            index += count;
            first = (first + count) << 1;
            code <<= 1;
        }
        return -1;
    }

private:
    static uint32_t reverse(uint32_t v) {
        v = ((v >> 1) & 0x55555555u) | ((v & 0x55555555u) << 1);
        v = ((v >> 2) & 0x33333333u) | ((v & 0x33333333u) << 2);
        v = ((v >> 4) & 0x0F0F0F0Fu) | ((v & 0x0F0F0F0Fu) << 4);
        v = ((v >> 8) & 0x00FF00FFu) | ((v & 0x00FF00FFu) << 8);
        return (v >> 16) | (v << 16);
    }

    std::array<uint16_t, 1u << kFastBits> fast_{};
    std::array<uint16_t, 1u << kStepBits> steps_{};
    std::array<uint16_t, 16> count_{};
    std::array<uint16_t, 320> sorted_{};
};

constexpr uint8_t kCodeLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

struct Codes {
    Huffman literal, distance;
};

const Codes& fixedCodes() {
    static const Codes codes = [] {
        Codes c;
        uint8_t lengths[288 + 32];
        std::memset(lengths, 8, 144);
        std::memset(lengths + 144, 9, 112);
        std::memset(lengths + 256, 7, 24);
        std::memset(lengths + 280, 8, 8);
        std::memset(lengths + 288, 5, 32);
        c.literal.Build(lengths, 288);
        c.literal.BuildLiteralSteps();
        c.distance.Build(lengths + 288, 32);
        c.distance.BuildDistanceSteps();
        return c;
    }();
    return codes;
}

bool readDynamicCodes(BitReader& in, Codes& codes) {
    in.Refill();
    const unsigned literals = in.Bits(5) + 257;
    const unsigned distances = in.Bits(5) + 1;
    const unsigned lengthCodes = in.Bits(4) + 4;
    if (literals > 286 || distances > 30) return false;
    uint8_t codeLengths[19] = {};
    for (unsigned i = 0; i < lengthCodes; ++i) {
        if (i % 16 == 0) in.Refill();
        codeLengths[kCodeLengthOrder[i]] = uint8_t(in.Bits(3));
    }
    Huffman lengthCode;
    if (!lengthCode.Build(codeLengths, 19)) return false;
    uint8_t lengths[286 + 30];
    const unsigned total = literals + distances;
    unsigned n = 0;
    while (n < total) {
        in.Refill();
        const int sym = lengthCode.Decode(in);
        if (sym < 0) return false;
        if (sym < 16) {
            lengths[n++] = uint8_t(sym);
            continue;
        }
        uint8_t value = 0;
        unsigned repeat;
        if (sym == 16) {
            if (n == 0) return false;
            value = lengths[n - 1];
            repeat = 3 + in.Bits(2);
        } else if (sym == 17) {
            repeat = 3 + in.Bits(3);
        } else {
            repeat = 11 + in.Bits(7);
        }
        if (n + repeat > total) return false;
        std::memset(lengths + n, value, repeat);
        n += repeat;
    }
    if (lengths[256] == 0) return false;  // no end-of-block code
    if (!codes.literal.Build(lengths, literals) || !codes.distance.Build(lengths + literals, distances)) return false;
    codes.literal.BuildLiteralSteps();
    codes.distance.BuildDistanceSteps();
    return true;
}

// One symbol decoded code by code (any code, long ones included) and its
// extra bits skipped: 0 for a literal or a match, 1 for the end of the
// block, -1 for damage. A refill gives 56 bits; a symbol takes at most
// 15 + 5 + 15 + 13.
int skipOneSymbol(BitReader& in, const Codes& codes) {
    in.Refill();
    if (in.PastEnd()) return -1;
    const int sym = codes.literal.Decode(in);
    if (sym < 256) return sym < 0 ? -1 : 0;
    if (sym == 256) return in.Overrun() ? -1 : 1;
    if (sym > 285) return -1;
    in.Skip(kLengthExtra[sym - 257]);
    const int dist = codes.distance.Decode(in);
    if (dist < 0 || dist >= 30) return -1;
    in.Skip(kDistanceExtra[dist]);
    return 0;
}

// One step of the skip tables (literals and a length code, then its
// distance code): false, with nothing read, when the window starts with a
// code the tables cannot skip. A step takes at most 12 + 5 + 15 + 13 bits
// of the 56 a refill gives.
inline bool fastStep(BitReader& in, const Codes& codes) {
    const uint16_t step = codes.literal.Step(in.Peek(Huffman::kStepBits));
    if ((step & Huffman::kSlow) != 0) return false;
    in.Skip(step & 31);
    if ((step & Huffman::kDistanceFollows) == 0) return true;
    const uint16_t d = codes.distance.Step(in.Peek(Huffman::kFastBits));
    if ((d & Huffman::kSlow) == 0) {
        in.Skip(d & 31);
        return true;
    }
    // A distance code that is damaged or long: decoded code by code.
    const int dist = codes.distance.Decode(in);
    if (dist < 0 || dist >= 30) {
        in.MarkDamaged();
        return false;
    }
    in.Skip(kDistanceExtra[dist]);
    return true;
}

// Walks one raw deflate stream block by block. Between calls it stands
// either before a block header or among a Huffman block's symbols.
class Walker {
public:
    enum State { kSymbols, kEnded, kFailed };

    Walker(const uint8_t* data, size_t size) : data_(data), size_(size), in_(data, size) {}

    // From a block header on: stored blocks are skipped by their length; at
    // a Huffman block the state is kSymbols with its codes read.
    State BeginBlock() {
        for (;;) {
            in_.Refill();
            start_ = in_.Position();
            final_ = in_.Bits(1) != 0;
            const unsigned type = in_.Bits(2);
            if (type == 1) {
                codes_ = &fixedCodes();
                return kSymbols;
            }
            if (type == 2) {
                if (!readDynamicCodes(in_, dynamic_)) return kFailed;
                codes_ = &dynamic_;
                return kSymbols;
            }
            if (type != 0) return kFailed;
            const size_t byte = (in_.Position() + 7) / 8;
            if (byte + 4 > size_) return kFailed;
            const unsigned length = data_[byte] | unsigned(data_[byte + 1]) << 8;
            const unsigned check = data_[byte + 2] | unsigned(data_[byte + 3]) << 8;
            if ((length ^ check) != 0xFFFF || byte + 4 + length > size_) return kFailed;
            in_.Seek(byte + 4 + length);
            if (final_) return kEnded;
        }
    }

    // Past the end-of-block code of a Huffman block.
    State EndBlock() {
        if (in_.Overrun()) return kFailed;
        return final_ ? kEnded : BeginBlock();
    }

    // One symbol the slow way, then on to the next block at its end.
    State SlowSymbol() {
        if (in_.Damaged()) return kFailed;
        const int r = skipOneSymbol(in_, *codes_);
        if (r < 0) return kFailed;
        return r == 0 ? kSymbols : EndBlock();
    }

    // The symbols up to the end of the block, then on.
    State SkipBlock() {
        BitReader in = in_;  // a local copy, so that the window stays in registers
        for (;;) {
            in.Refill();
            if (in.PastEnd()) {
                in_ = in;
                return kFailed;
            }
            if (fastStep(in, *codes_)) continue;
            in_ = in;
            const State s = SlowSymbol();
            if (s != kSymbols) return s;
            in = in_;
        }
    }

    BitReader& Reader() { return in_; }
    const Codes& CurrentCodes() const { return *codes_; }
    // The final block's first bit, and the end of the stream, once kEnded.
    size_t FinalStart() const { return start_; }
    size_t End() const { return in_.Position(); }

private:
    const uint8_t* data_;
    size_t size_;
    BitReader in_;
    Codes dynamic_;
    const Codes* codes_ = nullptr;
    size_t start_ = 0;
    bool final_ = false;
};

// Runs a walker to the end of its stream.
Walker::State finishWalk(Walker& w, Walker::State s) {
    while (s == Walker::kSymbols) s = w.SkipBlock();
    return s;
}

// Walks two streams at once: their symbols are skipped a step of each in
// turn, so that the two chains of table lookups overlap in the processor.
// Either stream leaving the tables' fast path (a long code, a block's end)
// takes the slow path alone.
void walkPair(Walker& a, Walker& b, Walker::State& sa, Walker::State& sb) {
    sa = a.BeginBlock();
    sb = b.BeginBlock();
    while (sa == Walker::kSymbols && sb == Walker::kSymbols) {
        BitReader ia = a.Reader(), ib = b.Reader();
        const Codes& ca = a.CurrentCodes();
        const Codes& cb = b.CurrentCodes();
        bool goa = true, gob = true;
        while (goa && gob) {
            ia.Refill();
            ib.Refill();
            if (ia.PastEnd() || ib.PastEnd()) break;
            goa = fastStep(ia, ca);
            gob = fastStep(ib, cb);
        }
        a.Reader() = ia;
        b.Reader() = ib;
        // A reader that ran past its end fails in the slow path.
        if (!goa || ia.PastEnd()) sa = a.SlowSymbol();
        if (!gob || ib.PastEnd()) sb = b.SlowSymbol();
    }
    sa = finishWalk(a, sa);
    sb = finishWalk(b, sb);
}

// Clears the final bit of the block starting at bit start, drops what
// follows the stream's end at bit end and appends an empty stored block
// (three zero header bits, padding to the byte, length 0 and its
// complement).
void reopen(std::vector<uint8_t>& stream, size_t start, size_t end) {
    const size_t headerEnd = (end + 3 + 7) / 8;
    stream.resize(headerEnd + 4);
    stream[start / 8] = uint8_t(stream[start / 8] & ~(1u << (start % 8)));
    stream[end / 8] = uint8_t(stream[end / 8] & ((1u << (end % 8)) - 1));
    for (size_t i = end / 8 + 1; i < headerEnd; ++i) stream[i] = 0;
    stream[headerEnd] = 0x00;
    stream[headerEnd + 1] = 0x00;
    stream[headerEnd + 2] = 0xFF;
    stream[headerEnd + 3] = 0xFF;
}

}  // namespace

bool OpenDeflateStream(std::vector<uint8_t>& stream, size_t size) {
    if (size > stream.size()) return false;
    Walker w(stream.data(), size);
    if (finishWalk(w, w.BeginBlock()) != Walker::kEnded) return false;
    reopen(stream, w.FinalStart(), w.End());
    return true;
}

void OpenDeflateStreams(std::span<TDeflatePiece> pieces) {
    size_t i = 0;
    for (; i + 1 < pieces.size(); i += 2) {
        TDeflatePiece& p = pieces[i];
        TDeflatePiece& q = pieces[i + 1];
        if (p.size > p.stream->size() || q.size > q.stream->size()) {
            p.opened = OpenDeflateStream(*p.stream, p.size);
            q.opened = OpenDeflateStream(*q.stream, q.size);
            continue;
        }
        Walker a(p.stream->data(), p.size), b(q.stream->data(), q.size);
        Walker::State sa, sb;
        walkPair(a, b, sa, sb);
        p.opened = sa == Walker::kEnded;
        q.opened = sb == Walker::kEnded;
        if (p.opened) reopen(*p.stream, a.FinalStart(), a.End());
        if (q.opened) reopen(*q.stream, b.FinalStart(), b.End());
    }
    if (i < pieces.size()) pieces[i].opened = OpenDeflateStream(*pieces[i].stream, pieces[i].size);
}

}  // namespace lumivance
