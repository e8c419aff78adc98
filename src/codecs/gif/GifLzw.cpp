// SPDX-License-Identifier: GPL-3.0-or-later
// The variable-width LZW decoder of GIF image data (GIF89a §22 and
// appendix F) and the interlaced row order (appendix E).
//
// The decoder keeps the classic state exactly: prefix and suffix tables of
// 4096 entries, an 8192-value output stack, a bit window of the two bytes
// carried over from the previous sub-block plus the current one. On top of
// it, every table entry whose string is fixed until the next clear code
// remembers where a copy of that string already sits in the output, so a
// well-formed code costs one short copy instead of a walk through the
// tables. Entries built from damaged data (codes beyond the next free code,
// a table code right after a clear) have no such copy and are walked
// through the tables as the classic decoder does.
//
// Codes are read in one of two ways with the same results. When the frame's
// data sub-blocks are regular (every one at least 2 bytes long, the block
// terminator present, nothing cut short), their bytes are joined once and
// codes come from a 64-bit bit accumulator refilled 8 bytes at a time. Any
// other framing, a code reaching past the data, data that stops without its
// end code, or an error, replays the frame from its first sub-block with
// the classic sub-block window, whose quirks on such data are what readers
// of this program have always got.
#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "codecs/gif/GIFImage.h"
#include "codecs/gif/GifStreamIO.h"
#include "runtime/Stream.h"

namespace lumivance {

namespace {

constexpr int kTableSize = 4096;
constexpr int kStackSize = 8192;
constexpr int kMaxCodeWidth = 12;
// Two carried bytes plus one sub-block of at most 255 bytes.
constexpr int kWindowBytes = 2 + 255;

// Accepted: a minimum code size above 11 would make the clear code 4096 or
// more, beyond the tables. Such a frame ends at once with its fill value and
// its data sub-blocks are skipped, so the blocks after it read normally.
constexpr int kMaxMinimumCodeSize = 11;

void skipSubBlocks(TStream& stream) {
    for (;;) {
        int size = gif::ReadByte(stream);
        if (size <= 0) return;
        gif::Skip(stream, size);
    }
}

inline uint64_t load8(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}
inline void store8(uint8_t* p, uint64_t v) { std::memcpy(p, &v, 8); }

// A frame's data sub-blocks joined, with zero bytes after them so that
// 8-byte loads stay inside.
struct JoinedData {
    std::vector<uint8_t> bytes;
    size_t size = 0;
};
constexpr size_t kJoinedPadding = 16;

// Reads the data sub-blocks and the block terminator into data. False when
// the framing is not regular (a sub-block of 1 byte, one cut short by the
// end of the stream, no terminator): the stream is then anywhere.
bool joinSubBlocks(TStream& stream, JoinedData& data, size_t pixels) {
    // Codes of at most 12 bits, at most one a pixel in sane data: a bound for
    // the first reservation, never more than the stream holds.
    const int64_t left = std::max<int64_t>(stream.Remaining(), 0);
    const size_t expected = std::min<size_t>(static_cast<size_t>(left), pixels / 2 * 3 + 4096);
    try {
        data.bytes.reserve(expected + kJoinedPadding);
    } catch (const std::bad_alloc&) {
        return false;
    }
    for (;;) {
        const int size = gif::ReadByte(stream);
        if (size < 0 || size == 1) return false;
        if (size == 0) break;
        if (size > stream.Remaining()) return false;
        const size_t at = data.bytes.size();
        data.bytes.resize(at + static_cast<size_t>(size));
        gif::ReadExact(stream, data.bytes.data() + at, static_cast<size_t>(size));
    }
    data.size = data.bytes.size();
    data.bytes.resize(data.size + kJoinedPadding, 0);
    return true;
}

// The fast road gave up: the frame is replayed the classic way.
struct ReplayFrame {};

// Codes from joined data, least significant bit first: a 64-bit accumulator
// refilled 8 bytes at a time. The bits above the counted ones already hold
// the next bytes' bits in place, so the next load ORs the same values there.
struct JoinedReader {
    uint64_t accumulator;
    int accumulated;
    const uint8_t* next;
    const uint8_t* end;
    uint64_t bitsLeft;  // the data's bits not yet taken as codes

    int operator()(int width) {
        // A code reaching past the data: the classic window decides what it is.
        if (static_cast<uint64_t>(width) > bitsLeft) throw ReplayFrame{};
        bitsLeft -= static_cast<uint64_t>(width);
        if (accumulated < width) {
            uint64_t v;
            std::memcpy(&v, next, 8);
            accumulator |= v << accumulated;
            const int taken = (63 - accumulated) >> 3;
            accumulated += 8 * taken;
            // Past the data the loads read the zero padding again.
            next = std::min(next + taken, end);
        }
        const int code = static_cast<int>(accumulator & ((1u << width) - 1));
        accumulator >>= width;
        accumulated -= width;
        return code;
    }
};

class LzwDecoder {
public:
    LzwDecoder(TGIFSubImage& frame, TStream& stream, int minimumCodeSize, const JoinedData* joined = nullptr)
        : frame_(frame), stream_(stream), m_(minimumCodeSize), clear_(1 << minimumCodeSize), end_(clear_ + 1) {
        if (joined != nullptr) {
            next_ = joined->bytes.data();
            joinedEnd_ = next_ + joined->size;
            bitsLeft_ = 8 * static_cast<uint64_t>(joined->size);
            joined_ = true;
        }
        // The roots and the clear and end codes read as empty entries; the
        // others are written before they are read (see walk).
        for (int i = 0; i < clear_ + 2; ++i) entry_[i] = 0;
        for (int i = 0; i < clear_; ++i) suffix_[i] = static_cast<uint8_t>(i);
        resetTable();
    }

    // Decodes up to total values in stream order into out; returns the
    // count written and whether the last string was cut at total (its rest
    // stays on the output stack, so no further code is read for it).
    size_t decode(uint8_t* out, size_t total, bool& cut);
    // The one request after the pixels: in well-formed data it meets the end
    // code, which moves the stream behind the block terminator.
    void finalRequest();
    // Joined data only: the end code was met.
    bool EndSeen() const { return endSeen_; }
    // Where decode stood when it raised an error.
    size_t FailedAt() const { return failedAt_; }

private:
    template <class Fetch>
    size_t decodeFrom(uint8_t* out, size_t total, bool& cut, size_t& pos, Fetch&& fetch);
    size_t decodeJoined(uint8_t* out, size_t total, bool& cut, size_t& pos);
    void resetTable();
    bool refill();
    int fetchCode(int width);
    void skipToTerminator();
    // The classic walk of a (non-clear, non-end) code onto the output stack,
    // last pixel first; sets first_. Leaves the table alone.
    void walk(int code);
    void push(uint8_t value) {
        if (sp_ == kStackSize) throw GIFException(kMsgGifCircularTable);
        stack_[sp_++] = value;
    }
    void addEntry(bool prevHasCopy, size_t prevAt, uint32_t prevLength) {
        if (nextFree_ >= kTableSize) return;  // full: frozen until a clear code
        entry_[nextFree_] = packEntry(prevAt, prevHasCopy ? prevLength + 1 : 0, prev_);
        suffix_[nextFree_] = first_;
        ++nextFree_;
        if (nextFree_ >= limit_ && limit_ < kTableSize) {
            limit_ *= 2;
            ++width_;
        }
    }

    TGIFSubImage& frame_;
    TStream& stream_;
    const int m_, clear_, end_;
    int width_ = 0, limit_ = 0, nextFree_ = 0;
    // An entry in one word: where a copy of its string sits in the output
    // (bits 0-31), the string's length (bits 32-47; 0: no copy, walk the
    // tables) and its prefix code (bits 48-63). Only entries below the next
    // free code are read, so a clear code leaves the table as it is and a
    // small file does not pay for zeroing 32 KiB.
    static uint64_t packEntry(size_t at, uint32_t length, int prefix) {
        return static_cast<uint32_t>(at) | static_cast<uint64_t>(static_cast<uint16_t>(length)) << 32 |
               static_cast<uint64_t>(static_cast<uint16_t>(prefix)) << 48;
    }
    static uint32_t offsetOf(uint64_t entry) { return static_cast<uint32_t>(entry); }
    static uint32_t lengthOf(uint64_t entry) { return static_cast<uint16_t>(entry >> 32); }
    static int prefixOf(uint64_t entry) { return static_cast<int>(entry >> 48); }
    std::array<uint64_t, kTableSize> entry_;
    std::array<uint8_t, kTableSize> suffix_{};
    uint8_t first_ = 0;
    int prev_ = 0;
    std::array<uint8_t, kStackSize> stack_;  // only read below sp_, always written first
    int sp_ = 0;
    // Bytes past the window read as 0 (three spare bytes keep the 3-byte load in range).
    std::array<uint8_t, kWindowBytes + 3> window_{};
    int64_t bitPos_ = 0, bitLimit_ = 0;
    int fill_ = 2;
    bool exhausted_ = false, terminatorRead_ = false, clearPending_ = true;
    // The joined road: the accumulator, its bit count, the next bytes to
    // load and the data's bits not yet taken as codes.
    bool joined_ = false, endSeen_ = false;
    size_t failedAt_ = 0;
    uint64_t accumulator_ = 0;
    int accumulated_ = 0;
    const uint8_t* next_ = nullptr;
    const uint8_t* joinedEnd_ = nullptr;
    uint64_t bitsLeft_ = 0;
};

void LzwDecoder::resetTable() {
    width_ = m_ + 1;
    limit_ = 2 * clear_;
    nextFree_ = clear_ + 2;
    sp_ = 0;
}

// Brings the next sub-block into the window behind the two carried bytes.
bool LzwDecoder::refill() {
    if (exhausted_) {
        if (bitPos_ >= bitLimit_) frame_.Warning(1, kMsgGifBitBufferUnderrun);
        return false;
    }
    window_[0] = window_[fill_ - 2];
    window_[1] = window_[fill_ - 1];
    int size = gif::ReadByte(stream_);
    if (size < 0) return false;
    int n = 0;
    if (size == 0) {
        terminatorRead_ = true;
        exhausted_ = true;
    } else {
        n = size;
        int64_t left = stream_.Remaining();
        if (n > left) {
            // Accepted: a sub-block cut short by the end of the file, with a warning.
            frame_.Warning(1, kMsgGifPrematureEnd);
            n = static_cast<int>(left);
        }
        if (n > 0) gif::ReadExact(stream_, window_.data() + 2, static_cast<size_t>(n));
    }
    fill_ = n + 2;
    bitPos_ = bitPos_ - bitLimit_ + 16;
    bitLimit_ = 8 * static_cast<int64_t>(fill_);
    return true;
}

// The next code, least significant bit first. A code request refills the
// window at most once, so with one-byte sub-blocks a wide code takes its
// last bits from what the window held before.
inline int LzwDecoder::fetchCode(int width) {
    if (clearPending_) {
        // Accepted: data that does not start with a clear code decodes as if it did.
        clearPending_ = false;
        return clear_;
    }
    if (joined_) {
        JoinedReader reader{accumulator_, accumulated_, next_, joinedEnd_, bitsLeft_};
        const int code = reader(width);
        accumulator_ = reader.accumulator;
        accumulated_ = reader.accumulated;
        next_ = reader.next;
        bitsLeft_ = reader.bitsLeft;
        return code;
    }
    if (bitPos_ + width >= bitLimit_ && !refill()) return -1;
    const int64_t byte = bitPos_ >> 3;
    uint32_t v = 0;
    if (byte <= kWindowBytes)
        v = uint32_t(window_[byte]) | (uint32_t(window_[byte + 1]) << 8) | (uint32_t(window_[byte + 2]) << 16);
    const int shift = static_cast<int>(bitPos_ & 7);
    bitPos_ += width;
    return static_cast<int>((v >> shift) & ((1u << width) - 1));
}

// After the end code: the rest of the data up to the block terminator.
void LzwDecoder::skipToTerminator() {
    if (joined_) {
        // Joining read the data up to its terminator.
        endSeen_ = true;
        return;
    }
    if (!terminatorRead_) skipSubBlocks(stream_);
    terminatorRead_ = true;
    exhausted_ = true;
}

void LzwDecoder::walk(int code) {
    sp_ = 0;
    int c = code;
    // Accepted: a code beyond the table so far decodes as the one being
    // defined: the previous string plus its own first pixel.
    if (c >= nextFree_) {
        push(first_);
        c = prev_;
    }
    while (c >= clear_) {
        // An entry not defined since the last clear is empty: suffix 0,
        // prefix the root 0.
        if (c >= nextFree_) {
            push(0);
            c = 0;
            break;
        }
        push(suffix_[c]);
        // A self-reference, or a longer cycle that would overflow the stack
        // (push), is refused.
        const int prefix = prefixOf(entry_[c]);
        if (prefix == c) throw GIFException(kMsgGifCircularTable);
        c = prefix;
    }
    first_ = suffix_[c];
    push(first_);
}

size_t LzwDecoder::decode(uint8_t* out, size_t total, bool& cut) {
    cut = false;
    size_t pos = 0;
    try {
        if (!joined_) return decodeFrom(out, total, cut, pos, [this](int width) { return fetchCode(width); });
        return decodeJoined(out, total, cut, pos);
    } catch (...) {
        // Every byte written lies below pos + 8 (the last 8-byte copy).
        failedAt_ = pos;
        throw;
    }
}

template <class Fetch>
size_t LzwDecoder::decodeFrom(uint8_t* out, size_t total, bool& cut, size_t& pos, Fetch&& fetch) {
    // The string written last: where, how long, and whether it is the fixed
    // string of the previous code (so the next entry can point at it).
    size_t lastAt = 0;
    uint32_t lastLength = 0;
    bool lastIsCopy = false;

    while (pos < total) {
        int code = fetch(width_);
        if (code < 0) break;
        if (code == clear_) {
            resetTable();
            do code = fetch(width_);
            while (code == clear_);
            if (code < 0) break;
            // The first code after a clear is a pixel value as it stands.
            out[pos] = static_cast<uint8_t>(code);
            first_ = static_cast<uint8_t>(code);
            prev_ = code;
            lastAt = pos;
            lastLength = 1;
            lastIsCopy = code < clear_;
            ++pos;
            continue;
        }
        if (code == end_) {
            skipToTerminator();
            break;
        }

        const size_t room = total - pos;
        uint8_t* dst = out + pos;
        uint32_t length;
        bool isCopy;
        if (code < nextFree_ && code < clear_) {
            *dst = static_cast<uint8_t>(code);
            first_ = static_cast<uint8_t>(code);
            length = 1;
            isCopy = true;
        } else if ((code < nextFree_ && lengthOf(entry_[code]) != 0) || (code >= nextFree_ && lastIsCopy)) {
            const uint8_t* src;
            uint32_t copyLength;
            if (code < nextFree_) {
                src = out + offsetOf(entry_[code]);
                length = copyLength = lengthOf(entry_[code]);
                isCopy = true;
            } else {
                // Code being defined: the last string plus its first pixel.
                src = out + lastAt;
                copyLength = lastLength;
                length = lastLength + 1;
                isCopy = code == nextFree_;
            }
            first_ = src[0];
            // The source ends before dst, so 8-byte steps may overrun the
            // string by up to 7 bytes: the next string (or the fill restored
            // at the end) covers them.
            if (static_cast<size_t>(copyLength + 8) <= room) {
                for (uint32_t i = 0; i < copyLength; i += 8) store8(dst + i, load8(src + i));
            } else {
                uint32_t n = static_cast<uint32_t>(std::min<size_t>(copyLength, room));
                for (uint32_t i = 0; i < n; ++i) dst[i] = src[i];
            }
            if (length > copyLength && copyLength < room) dst[copyLength] = first_;
        } else {
            walk(code);
            length = static_cast<uint32_t>(sp_);
            isCopy = false;
            uint32_t n = static_cast<uint32_t>(std::min<size_t>(length, room));
            for (uint32_t i = 0; i < n; ++i) dst[i] = stack_[--sp_];
        }
        addEntry(lastIsCopy, lastAt, lastLength);
        prev_ = code;
        lastAt = pos;
        lastLength = length;
        lastIsCopy = isCopy;
        if (length > room) {
            cut = true;
            return total;
        }
        pos += length;
    }
    return pos;
}

// The joined road: the same decoding as decodeFrom with the classic
// fetchCode replaced by the accumulator, written so that everything touched
// per code stays in locals. Pixels are stored through a byte pointer, which
// may alias any member, so state kept in members would be reloaded after
// every store. The members are brought up to date where the rare paths
// (clear, the table walk, the end) use them, and once at the end.
size_t LzwDecoder::decodeJoined(uint8_t* out, size_t total, bool& cut, size_t& pos) {
#define LUMIVANCE_INLINE __attribute__((always_inline))
    uint64_t acc = accumulator_;
    int bits = accumulated_;
    const uint8_t* next = next_;
    int width = width_, nextFree = nextFree_;
    // The codes of the current width are those up to mask (the limit less
    // one); the width grows when the next free code passes it.
    uint32_t mask = static_cast<uint32_t>(limit_ - 1);
    // The data's end and the clear code are read from the members where
    // used (an operand of the comparison): locals would only be kept in
    // memory, the loop having more values than registers.
    const int& clear = clear_;
    const uint8_t* const& end = joinedEnd_;
    const size_t start = pos;
    size_t p = pos;
    // The entry the next code adds, but for its last pixel: the string
    // written last (where, and its length plus one when it is the fixed
    // string of the previous code, else 0: no copy) and the previous code.
    // The first pixel of that string is out[offsetOf(made)].
    uint64_t made = packEntry(0, 0, prev_);
    bool pending = clearPending_;

    // Every lambda below is inlined: one called out of line would take the
    // locals' addresses and keep them in memory.
    auto save = [&]() LUMIVANCE_INLINE {
        accumulator_ = acc;
        accumulated_ = bits;
        next_ = next;
        // Every counted bit is a data bit: loads near the end go byte by byte.
        bitsLeft_ = 8 * static_cast<uint64_t>(end - next) + static_cast<uint64_t>(bits);
        width_ = width;
        limit_ = static_cast<int>(mask + 1);
        nextFree_ = nextFree;
        prev_ = prefixOf(made);
        if (p != start) first_ = out[offsetOf(made)];
        clearPending_ = pending;
        pos = p;
    };
    // The next code. While 8 bytes of data remain ahead, the accumulator
    // takes whole bytes of them; closer to the end it takes single bytes, so
    // it never counts the zero padding and a code it cannot fill reaches
    // past the data.
    auto take = [&]() LUMIVANCE_INLINE -> int {
        if (bits < width) {
            if (end - next >= 8) {
                acc |= load8(next) << bits;
                next += (63 - bits) >> 3;
                bits |= 56;
            } else {
                while (bits <= 56 && next < end) {
                    acc |= static_cast<uint64_t>(*next++) << bits;
                    bits += 8;
                }
                if (bits < width) {
                    pos = p;  // the frame is replayed: only the position matters
                    throw ReplayFrame{};
                }
            }
        }
        const int code = static_cast<int>(static_cast<uint32_t>(acc) & mask);
        acc >>= width;
        bits -= width;
        return code;
    };
    // The entry of the previous code plus the first pixel of this one.
    auto add = [&](uint8_t first) LUMIVANCE_INLINE {
        // Below the last code of the current width, neither the width nor
        // the table's end is near.
        if (static_cast<uint32_t>(nextFree) < mask) {
            entry_[nextFree] = made;
            suffix_[nextFree] = first;
            ++nextFree;
            return;
        }
        if (nextFree >= kTableSize) return;  // full: frozen until a clear code
        entry_[nextFree] = made;
        suffix_[nextFree] = first;
        ++nextFree;
        if (nextFree > static_cast<int>(mask) && mask < kTableSize - 1) {
            mask = 2 * mask + 1;
            ++width;
        }
    };
    // packEntry for the loop: the position is below 2^32 (the frame has at
    // most 65535 × 65535 pixels), the length at most 4097 and the code below
    // 4096, so nothing needs cutting.
    auto make = [](size_t at, uint32_t length, int code) LUMIVANCE_INLINE {
        return (static_cast<uint64_t>(static_cast<uint32_t>(code) << 16 | length) << 32) | at;
    };
    // A clear code: the table starts again (resetTable, on the locals), and
    // the first code after it is a pixel value as it stands.
    auto restart = [&]() LUMIVANCE_INLINE {
        width = m_ + 1;
        mask = static_cast<uint32_t>(2 * clear - 1);
        nextFree = clear + 2;
        sp_ = 0;
        int code;
        do code = take();
        while (code == clear);
        out[p] = static_cast<uint8_t>(code);
        made = make(p, code < clear ? 2 : 0, code);
        ++p;
    };

    // Accepted: data that does not start with a clear code decodes as if it did.
    if (pending && p < total) {
        pending = false;
        restart();
    }
    // The inner loop makes no call, so its state stays in registers; the
    // table walk, which does, runs outside it.
    for (;;) {
        int code = 0;
        while (p < total) {
            code = take();
            if (code < clear) {
                out[p] = static_cast<uint8_t>(code);
                add(static_cast<uint8_t>(code));
                made = make(p, 2, code);
                ++p;
                continue;
            }
            const size_t room = total - p;
            uint8_t* const dst = out + p;
            if (code < nextFree) {
                const uint64_t entry = entry_[code];
                if (const uint32_t n = lengthOf(entry); n != 0) {
                    const uint8_t* const src = out + offsetOf(entry);
                    // The source ends before dst, so 8-byte steps may overrun
                    // the string by up to 7 bytes: the next string (or the
                    // fill restored at the end) covers them.
                    if (n + 8 <= room) {
                        store8(dst, load8(src));
                        for (uint32_t i = 8; i < n; i += 8) store8(dst + i, load8(src + i));
                        add(src[0]);
                        made = make(p, n + 1, code);
                        p += n;
                        continue;
                    }
                    // Near the end of the frame: byte by byte, and the
                    // string may be cut.
                    const uint32_t m = static_cast<uint32_t>(std::min<size_t>(n, room));
                    for (uint32_t i = 0; i < m; ++i) dst[i] = src[i];
                    add(src[0]);
                    made = make(p, n + 1, code);
                    if (n > room) {
                        cut = true;
                        save();
                        return total;
                    }
                    p += n;
                    continue;
                }
            }
            if (code == clear) {
                restart();
                continue;
            }
            if (code == clear + 1) {
                endSeen_ = true;  // joining read the data up to its terminator
                goto finished;
            }
            if (code >= nextFree && lengthOf(made) != 0) {
                // Code being defined: the last string plus its first pixel.
                const uint8_t* const src = out + offsetOf(made);
                const uint32_t copyLength = lengthOf(made) - 1;
                const uint32_t n = copyLength + 1;
                const uint8_t first = src[0];
                const bool isCopy = code == nextFree;  // before add moves nextFree
                if (static_cast<size_t>(copyLength + 8) <= room) {
                    for (uint32_t i = 0; i < copyLength; i += 8) store8(dst + i, load8(src + i));
                } else {
                    const uint32_t m = static_cast<uint32_t>(std::min<size_t>(copyLength, room));
                    for (uint32_t i = 0; i < m; ++i) dst[i] = src[i];
                }
                if (copyLength < room) dst[copyLength] = first;
                add(first);
                made = make(p, isCopy ? n + 1 : 0, code);
                if (n > room) {
                    cut = true;
                    save();
                    return total;
                }
                p += n;
                continue;
            }
            break;  // the walk below
        }
        if (p >= total) break;

        // Entries built from damaged data: the classic walk, which reads
        // these members (and may fail at this position).
        nextFree_ = nextFree;
        prev_ = prefixOf(made);
        first_ = out[offsetOf(made)];
        pos = p;
        walk(code);
        const size_t room = total - p;
        const uint32_t n = static_cast<uint32_t>(sp_);
        const uint32_t m = static_cast<uint32_t>(std::min<size_t>(n, room));
        for (uint32_t i = 0; i < m; ++i) out[p + i] = stack_[--sp_];
        add(first_);
        made = make(p, 0, code);
        if (n > room) {
            cut = true;
            save();
            return total;
        }
        p += n;
    }
finished:
    save();
    return p;
#undef LUMIVANCE_INLINE
}

void LzwDecoder::finalRequest() {
    // After an end code among the pixels, the classic reader takes this code
    // from what is left of the current sub-block only.
    if (joined_ && endSeen_) throw ReplayFrame{};
    int code = fetchCode(width_);
    if (code < 0) return;
    if (code == clear_) {
        resetTable();
        do code = fetchCode(width_);
        while (code == clear_);
        return;
    }
    if (code == end_) {
        skipToTerminator();
        return;
    }
    walk(code);
}

// GIF89a appendix E: rows 0, 8, 16, … then 4, 12, … then 2, 6, … then 1, 3, …
// Entry i is the buffer row that the i-th row of the data fills.
std::vector<int> interlacedRowOrder(int height) {
    std::vector<int> order(static_cast<size_t>(height));
    int row = 0, step = 8, pass = 0;
    for (int i = 0; i < height; ++i) {
        order[i] = row;
        row += step;
        while (row >= height && i + 1 < height) {
            if (pass > 0) step /= 2;
            ++pass;
            row = step / 2;
        }
    }
    return order;
}

// Moves the rows decoded in data order to their interlaced places, in place
// along the cycles of the permutation.
void deinterlace(uint8_t* pixels, int width, int height) {
    std::vector<int> order = interlacedRowOrder(height);
    std::vector<int> source(static_cast<size_t>(height));
    for (int i = 0; i < height; ++i) source[order[i]] = i;
    std::vector<bool> done(static_cast<size_t>(height), false);
    std::vector<uint8_t> saved(static_cast<size_t>(width));
    const size_t w = static_cast<size_t>(width);
    for (int start = 0; start < height; ++start) {
        if (done[start] || source[start] == start) continue;
        std::memcpy(saved.data(), pixels + start * w, w);
        int at = start;
        while (source[at] != start) {
            std::memcpy(pixels + at * w, pixels + source[at] * w, w);
            done[at] = true;
            at = source[at];
        }
        std::memcpy(pixels + at * w, saved.data(), w);
        done[at] = true;
    }
}

}  // namespace

namespace {

// Data that stop before the frame's last pixel leave the rest at the fill
// value: no warning is raised for it, but the picture is noted as cut.
void noteIfShort(TGIFSubImage& frame, size_t written, size_t total) {
    if (written < total && frame.Image() != nullptr) frame.Image()->AddLoadNote(kNoteGifTruncated);
}

}  // namespace

void DecodePixels(TGIFSubImage& frame, TStream& stream) {
    frame.FreeCaches();
    const size_t total = static_cast<size_t>(frame.Width()) * static_cast<size_t>(frame.Height());
    const uint8_t fill = frame.FillValue();
    frame.Pixels().Allocate(total, fill);

    int minimumCodeSize = gif::ReadByte(stream);
    if (minimumCodeSize < 0) return noteIfShort(frame, 0, total);
    if (minimumCodeSize > kMaxMinimumCodeSize) {
        skipSubBlocks(stream);
        return;
    }
    static_assert(kMaxMinimumCodeSize + 1 <= kMaxCodeWidth);
    uint8_t* out = frame.Pixels().Data();
    bool cut = false;
    size_t written = 0;
    const int64_t start = stream.Position();
    bool done = false;
    size_t dirty = 0;  // bytes of out the joined road may have written
    {
        JoinedData joined;
        if (joinSubBlocks(stream, joined, total)) {
            auto decoder = std::make_unique<LzwDecoder>(frame, stream, minimumCodeSize, &joined);
            try {
                written = decoder->decode(out, total, cut);
                dirty = cut ? total : written + 8;
                if (!cut) decoder->finalRequest();
                // Data that stops without its end code leaves the classic
                // reader inside the sub-blocks: that road tells where.
                done = decoder->EndSeen();
            } catch (const ReplayFrame&) {
                if (dirty == 0) dirty = decoder->FailedAt() + 8;
            } catch (const GIFException&) {
                if (dirty == 0) dirty = decoder->FailedAt() + 8;
            }
        }
    }
    if (done) {
        noteIfShort(frame, written, total);
        if (written < total) std::memset(out + written, fill, std::min<size_t>(8, total - written));
        if (frame.Interlaced() && total > 0 && frame.Height() > 1) deinterlace(out, frame.Width(), frame.Height());
        return;
    }
    stream.SetPosition(start);
    if (total > 0) std::memset(out, fill, std::min(dirty, total));
    auto decoder = std::make_unique<LzwDecoder>(frame, stream, minimumCodeSize);
    cut = false;
    written = decoder->decode(out, total, cut);
    noteIfShort(frame, written, total);
    // Bytes the last 8-byte copy ran past the data's end get the fill back.
    if (written < total) std::memset(out + written, fill, std::min<size_t>(8, total - written));
    if (frame.Interlaced() && total > 0 && frame.Height() > 1) deinterlace(out, frame.Width(), frame.Height());
    if (!cut) decoder->finalRequest();
}

}  // namespace lumivance
