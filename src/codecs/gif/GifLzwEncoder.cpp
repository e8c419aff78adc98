// SPDX-License-Identifier: GPL-3.0-or-later
// The LZW encoder of the GIF writer. Its table follows the decoder's
// (GifLzw.cpp) step for step: codes below the clear code are the pixel
// values, the decoder adds one entry per code after the first that follows
// a clear code, and the code width grows by one bit when the next free
// entry reaches the next power of two, up to 12 bits. The encoder adds its
// entry one code earlier than the decoder can, so it widens when its next
// free entry passes the power of two.
#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

#include "codecs/gif/GifWriter.h"
#include "runtime/Exception.h"

namespace lumivance {

namespace {

constexpr int kMaxCodes = 4096;
constexpr int kMaxWidth = 12;

// Codes packed least significant bit first into data sub-blocks of 255
// bytes, each preceded by its length.
class SubBlockWriter {
public:
    explicit SubBlockWriter(std::vector<uint8_t>& out) : out_(out) {}
    void put(unsigned code, int width) {
        acc_ |= uint64_t(code) << bits_;
        bits_ += width;
        while (bits_ >= 8) {
            byte(uint8_t(acc_));
            acc_ >>= 8;
            bits_ -= 8;
        }
    }
    void finish() {
        if (bits_ > 0) byte(uint8_t(acc_));
        acc_ = 0;
        bits_ = 0;
        if (lengthAt_ != kNone) out_[lengthAt_] = uint8_t(inBlock_);
        out_.push_back(0);  // block terminator
    }

private:
    static constexpr size_t kNone = ~size_t(0);
    void byte(uint8_t b) {
        if (lengthAt_ == kNone || inBlock_ == 255) {
            if (lengthAt_ != kNone) out_[lengthAt_] = 255;
            lengthAt_ = out_.size();
            out_.push_back(0);
            inBlock_ = 0;
        }
        out_.push_back(b);
        ++inBlock_;
    }
    std::vector<uint8_t>& out_;
    uint64_t acc_ = 0;
    int bits_ = 0;
    size_t lengthAt_ = kNone;
    int inBlock_ = 0;
};

// The string table as a hash from (prefix code, next pixel) to the code of
// the longer string. 8192 slots hold the at most 4094 entries at half load;
// stamps make a clear a counter step instead of a wipe.
class StringTable {
public:
    StringTable() { keys_.fill(0); }
    void clear() {
        if (++stamp_ == 0) {  // the stamp wrapped: wipe once
            keys_.fill(0);
            stamp_ = 1;
        }
    }
    // The code of (prefix, pixel), or -1; slot is where it would go.
    int find(unsigned prefix, unsigned pixel, size_t& slot) const {
        const uint32_t key = prefix << 8 | pixel;
        slot = hash(key);
        for (;;) {
            const uint64_t k = keys_[slot];
            if (uint32_t(k >> 32) != stamp_) return -1;
            if (((k >> 12) & 0xFFFFF) == key) return int(k & 0xFFF);
            slot = (slot + 1) & (kSlots - 1);
        }
    }
    void insert(size_t slot, unsigned prefix, unsigned pixel, int code) {
        keys_[slot] = uint64_t(stamp_) << 32 | uint64_t(prefix << 8 | pixel) << 12 | unsigned(code);
    }

private:
    static constexpr size_t kSlots = 8192;
    static size_t hash(uint32_t key) { return (key * 2654435761u) >> (32 - 13); }
    // stamp (32 bits) | key (20 bits) | code (12 bits)
    std::array<uint64_t, kSlots> keys_;
    uint32_t stamp_ = 1;
};

}  // namespace

int GifCodeSizeFor(int entries) {
    int bits = 2;
    while (bits < 8 && (1 << bits) < entries) ++bits;
    return bits;
}

void AppendGifImageData(std::vector<uint8_t>& out, std::span<const uint8_t> indices, int minimumCodeSize) {
    if (minimumCodeSize < 2 || minimumCodeSize > 8)
        throw EInvalidGraphicOperation("Taille de code LZW incorrecte");
    const unsigned limit = 1u << minimumCodeSize;
    out.push_back(uint8_t(minimumCodeSize));
    SubBlockWriter bits(out);
    const unsigned clearCode = limit, endCode = limit + 1;
    int width = minimumCodeSize + 1;
    int next = int(clearCode) + 2;
    // The table lives on the heap: 64 KiB is too much for small stacks.
    auto table = std::make_unique<StringTable>();
    bits.put(clearCode, width);
    if (!indices.empty()) {
        unsigned prefix = indices[0];
        if (prefix >= limit) throw EInvalidGraphicOperation("Indice de couleur hors de la table");
        for (size_t i = 1; i < indices.size(); ++i) {
            const unsigned pixel = indices[i];
            if (pixel >= limit) throw EInvalidGraphicOperation("Indice de couleur hors de la table");
            size_t slot = 0;
            const int code = table->find(prefix, pixel, slot);
            if (code >= 0) {
                prefix = unsigned(code);
                continue;
            }
            bits.put(prefix, width);
            if (next < kMaxCodes) {
                table->insert(slot, prefix, pixel, next);
                ++next;
                if (next > (1 << width) && width < kMaxWidth) ++width;
            } else {
                // Full table: start again, as the decoder will on this code.
                bits.put(clearCode, width);
                table->clear();
                width = minimumCodeSize + 1;
                next = int(clearCode) + 2;
            }
            prefix = pixel;
        }
        bits.put(prefix, width);
        // The decoder adds an entry for this last code too; the end code
        // comes at the width that entry gives.
        if (next < kMaxCodes && next + 1 > (1 << width) && width < kMaxWidth) ++width;
    }
    bits.put(endCode, width);
    bits.finish();
}

std::vector<uint8_t> GifInterlaceRows(std::span<const uint8_t> pixels, int width, int height) {
    std::vector<uint8_t> out;
    out.reserve(pixels.size());
    const size_t w = size_t(width);
    static constexpr int kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass)
        for (int y = kStart[pass]; y < height; y += kStep[pass])
            out.insert(out.end(), pixels.begin() + long(size_t(y) * w), pixels.begin() + long(size_t(y + 1) * w));
    return out;
}

}  // namespace lumivance
