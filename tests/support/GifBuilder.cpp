// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/GifBuilder.h"

#include <stdexcept>
#include <unordered_map>

namespace lumivance::test {

// Writes GIF data piece by piece, including LZW streams made from pixels or from hand-picked
// codes. LzwCodeStream packs codes into bits and counts table entries as a decoder would, so that
// the code width grows in step. LzwEncodeCodes turns pixels into codes, LzwEncode packs them and
// GifBuilder::Pixels cuts the bytes into sub-blocks. GifBuilder's methods append to one buffer in
// call order and check no sequence, so a normal file needs Header first, each Frame followed by
// its data, and Trailer last.
LzwCodeStream::LzwCodeStream(int minimumCodeSize) : m_(minimumCodeSize) {
    width_ = m_ + 1;
    nextFree_ = ClearCode() + 2;
    limit_ = 2 * ClearCode();
}

void LzwCodeStream::put(int code, int width) {
    // The new code goes above the bits still waiting. At most 7 are left over from the previous
    // call, so a 12-bit code fits easily in the 32-bit accumulator.
    acc_ |= uint32_t(code & ((1 << width) - 1)) << bits_;
    bits_ += width;
    while (bits_ >= 8) {
        bytes_.push_back(uint8_t(acc_));
        acc_ >>= 8;
        bits_ -= 8;
    }
}

// One decoded code: the table grows by one entry, except for the first code after a clear.
void LzwCodeStream::advance() {
    if (afterClear_) {
        afterClear_ = false;
        return;
    }
    if (nextFree_ < 4096) {
        ++nextFree_;
        // For m_ = 2 the count starts at 6 and the limit at 8: the first code adds nothing, the
        // second gives 7, the third gives 8, and the width goes from 3 to 4 bits. Once the limit
        // is 4096 the width stays at 12.
        if (nextFree_ >= limit_ && limit_ < 4096) {
            limit_ *= 2;
            ++width_;
        }
    }
}

LzwCodeStream& LzwCodeStream::Clear() {
    // Written before the reset, because a decoder reads the clear code at the width in force until
    // then.
    put(ClearCode(), width_);
    width_ = m_ + 1;
    nextFree_ = ClearCode() + 2;
    limit_ = 2 * ClearCode();
    afterClear_ = true;
    return *this;
}

LzwCodeStream& LzwCodeStream::End() {
    put(EndCode(), width_);
    return *this;
}

LzwCodeStream& LzwCodeStream::Code(int code) { return CodeWithWidth(code, width_); }

LzwCodeStream& LzwCodeStream::CodeWithWidth(int code, int width) {
    put(code, width);
    advance();
    return *this;
}

// Values equal to the clear or end code are written as ordinary codes here and do not reset the
// table; the vector overload passes them to Clear and End.
LzwCodeStream& LzwCodeStream::Codes(std::initializer_list<int> codes) {
    for (int c : codes) Code(c);
    return *this;
}

LzwCodeStream& LzwCodeStream::Codes(const std::vector<int>& codes) {
    for (int c : codes) {
        if (c == ClearCode())
            Clear();
        else if (c == EndCode())
            End();
        else
            Code(c);
    }
    return *this;
}

std::vector<uint8_t> LzwCodeStream::Bytes() const {
    std::vector<uint8_t> b = bytes_;
    // The unfinished byte is added to the copy only, so more codes can follow after this call. Its
    // unused high bits are zero.
    if (bits_ > 0) b.push_back(uint8_t(acc_));
    return b;
}

// Extends the current match while the table knows it, and otherwise emits it and adds the longer
// string. With code size 2 the pixels 1, 1, 1 give 4 (clear), 1, 6 (the new entry for 1, 1) and 5
// (end). No pixels give just clear and end.
std::vector<int> LzwEncodeCodes(int minimumCodeSize, const std::vector<uint8_t>& pixels) {
    const int clear = 1 << minimumCodeSize;
    std::vector<int> codes{clear};
    std::unordered_map<uint32_t, int> table;
    int next = clear + 2;
    int current = -1;
    for (uint8_t p : pixels) {
        if (p >= clear) throw std::invalid_argument("pixel value beyond the code size");
        if (current < 0) {
            current = p;
            continue;
        }
        // A code below 4096 above an 8-bit pixel makes a unique 20-bit key.
        uint32_t key = (uint32_t(current) << 8) | p;
        auto it = table.find(key);
        if (it != table.end()) {
            current = it->second;
            continue;
        }
        codes.push_back(current);
        table.emplace(key, next++);
        current = p;
        // The pending pixel is a plain value, not a table entry, so it stays valid across the
        // clear and starts the next match.
        if (next == 4096) {
            codes.push_back(clear);
            table.clear();
            next = clear + 2;
        }
    }
    if (current >= 0) codes.push_back(current);
    codes.push_back(clear + 1);
    return codes;
}

std::vector<uint8_t> LzwEncode(int minimumCodeSize, const std::vector<uint8_t>& pixels) {
    LzwCodeStream stream(minimumCodeSize);
    stream.Codes(LzwEncodeCodes(minimumCodeSize, pixels));
    return stream.Bytes();
}

// Needs width × height pixels. Ten rows come out as 0, 8, then 4, then 2, 6, then 1, 3, 5, 7, 9.
std::vector<uint8_t> InterlaceRows(const std::vector<uint8_t>& pixels, int width, int height) {
    std::vector<uint8_t> out;
    out.reserve(pixels.size());
    const int starts[4] = {0, 4, 2, 1}, steps[4] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass)
        for (int y = starts[pass]; y < height; y += steps[pass])
            out.insert(out.end(), pixels.begin() + size_t(y) * width, pixels.begin() + size_t(y + 1) * width);
    return out;
}

void GifBuilder::le16(int v) {
    out_.push_back(uint8_t(v));
    out_.push_back(uint8_t(v >> 8));
}

// Finds the smallest n for which 2 << n holds all colours: 5 colours give 2, a table of 8. It
// stops at 7, so colorTable writes no more than 256 entries.
int GifBuilder::tableBits(size_t count) {
    int n = 0;
    while ((size_t(2) << n) < count && n < 7) ++n;
    return n;
}

void GifBuilder::colorTable(const std::vector<TColor>& colors) {
    const size_t entries = size_t(2) << tableBits(colors.size());
    for (size_t i = 0; i < entries; ++i) {
        TColor c = i < colors.size() ? colors[i] : clBlack;
        out_.push_back(GetRValue(c));
        out_.push_back(GetGValue(c));
        out_.push_back(GetBValue(c));
    }
}

// The last size repeats: {3, 5} over 12 bytes gives blocks of 3, 5 and 4. The list must not be
// empty, sizes must fit in a byte, and the last must be above zero for the loop to advance. The
// terminator is left to the caller.
void GifBuilder::subBlocks(const std::vector<uint8_t>& data, const std::vector<int>& sizes) {
    size_t at = 0, k = 0;
    while (at < data.size()) {
        int size = sizes[std::min(k++, sizes.size() - 1)];
        size_t n = std::min(data.size() - at, size_t(size));
        out_.push_back(uint8_t(n));
        out_.insert(out_.end(), data.begin() + at, data.begin() + at + n);
        at += n;
    }
}

GifBuilder& GifBuilder::Header(int width, int height, const std::vector<TColor>& globalColors,
                               const std::string& signature, uint8_t backgroundIndex) {
    out_.insert(out_.end(), signature.begin(), signature.end());
    le16(width);
    le16(height);
    uint8_t packed = 0x70;  // 8 bits of colour resolution
    // Five colours give 0x70 | 0x80 | 2 = 0xF2.
    if (!globalColors.empty()) packed |= 0x80 | tableBits(globalColors.size());
    out_.push_back(packed);
    out_.push_back(backgroundIndex);
    out_.push_back(0);
    if (!globalColors.empty()) colorTable(globalColors);
    return *this;
}

GifBuilder& GifBuilder::GraphicControl(bool transparent, uint8_t transparentIndex, int delay, int disposal,
                                       uint8_t blockSize) {
    // Disposal 2 with transparency gives 2 << 2 | 1 = 9. Another blockSize changes just the length
    // byte; the same four data bytes follow.
    out_.insert(out_.end(), {0x21, 0xF9, blockSize, uint8_t((disposal & 7) << 2 | (transparent ? 1 : 0))});
    le16(delay);
    out_.push_back(transparentIndex);
    out_.push_back(0);
    return *this;
}

GifBuilder& GifBuilder::Comment(const std::vector<std::string>& lines) {
    out_.insert(out_.end(), {0x21, 0xFE});
    for (const auto& l : lines) {
        // The length is one byte, so a line can hold 255 characters at most, and an empty line
        // reads as the terminator.
        out_.push_back(uint8_t(l.size()));
        out_.insert(out_.end(), l.begin(), l.end());
    }
    out_.push_back(0);
    return *this;
}

GifBuilder& GifBuilder::PlainText(const std::vector<std::string>& lines) {
    out_.insert(out_.end(), {0x21, 0x01, 12, 0, 0, 0, 0, 10, 0, 10, 0, 8, 8, 1, 0});
    for (const auto& l : lines) {
        out_.push_back(uint8_t(l.size()));
        out_.insert(out_.end(), l.begin(), l.end());
    }
    out_.push_back(0);
    return *this;
}

GifBuilder& GifBuilder::Application(const std::string& identity, const std::vector<std::vector<uint8_t>>& blocks,
                                    int blockSize) {
    out_.insert(out_.end(), {0x21, 0xFF, uint8_t(blockSize)});
    // The identity is written whole, whatever blockSize says, so the two can be made to disagree.
    out_.insert(out_.end(), identity.begin(), identity.end());
    for (const auto& b : blocks) {
        out_.push_back(uint8_t(b.size()));
        out_.insert(out_.end(), b.begin(), b.end());
    }
    out_.push_back(0);
    return *this;
}

GifBuilder& GifBuilder::Loop(uint16_t repeats) {
    // The count is stored low byte first: 300 becomes 1, 44, 1, where the leading 1 is the
    // sub-block's identifier.
    return Application("NETSCAPE2.0", {{1, uint8_t(repeats), uint8_t(repeats >> 8)}});
}

GifBuilder& GifBuilder::Frame(int left, int top, int width, int height, const std::vector<TColor>& localColors,
                              bool interlaced) {
    out_.push_back(0x2C);
    le16(left);
    le16(top);
    le16(width);
    le16(height);
    // Sets only the flag; the pixels have to be put in order with InterlaceRows beforehand.
    uint8_t packed = interlaced ? 0x40 : 0;
    if (!localColors.empty()) packed |= 0x80 | tableBits(localColors.size());
    out_.push_back(packed);
    if (!localColors.empty()) colorTable(localColors);
    return *this;
}

GifBuilder& GifBuilder::Pixels(int minimumCodeSize, const std::vector<uint8_t>& pixels, int blockSize) {
    out_.push_back(uint8_t(minimumCodeSize));
    subBlocks(LzwEncode(minimumCodeSize, pixels), {blockSize});
    out_.push_back(0);
    return *this;
}

GifBuilder& GifBuilder::Data(const LzwCodeStream& codes, const std::vector<int>& blockSizes, bool terminator) {
    // The clear code is 1 << m, so counting its trailing zeros gives back the minimum code size:
    // 16 gives 4.
    out_.push_back(uint8_t(codes.ClearCode() == 0 ? 0 : __builtin_ctz(unsigned(codes.ClearCode()))));
    subBlocks(codes.Bytes(), blockSizes);
    if (terminator) out_.push_back(0);
    return *this;
}

// Adds neither sub-block lengths nor a terminator, so raw has to contain them where they are
// wanted.
GifBuilder& GifBuilder::DataBytes(int minimumCodeSize, const std::vector<uint8_t>& raw) {
    out_.push_back(uint8_t(minimumCodeSize));
    out_.insert(out_.end(), raw.begin(), raw.end());
    return *this;
}

GifBuilder& GifBuilder::Byte(uint8_t b) {
    out_.push_back(b);
    return *this;
}

GifBuilder& GifBuilder::Bytes(const std::vector<uint8_t>& b) {
    out_.insert(out_.end(), b.begin(), b.end());
    return *this;
}

// Nothing else writes this byte, so leaving the call out gives a file that simply stops.
GifBuilder& GifBuilder::Trailer() {
    out_.push_back(0x3B);
    return *this;
}

}  // namespace lumivance::test
