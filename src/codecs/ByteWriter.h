// SPDX-License-Identifier: GPL-3.0-or-later
// Writing the fields of a file: every codec lays out its headers through
// this one writer, little- or big-endian as the format wants.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace lumivance {

// Appends fields to a byte vector, or rewrites one already written (a size
// known only once what follows is written).
class TByteWriter {
public:
    explicit TByteWriter(std::vector<uint8_t>& out) : out_(out) {}
    void reserve(size_t n) { out_.reserve(out_.size() + n); }
    void u8(uint8_t v) { out_.push_back(v); }
    void le16(uint16_t v) {
        out_.push_back(uint8_t(v));
        out_.push_back(uint8_t(v >> 8));
    }
    void le32(uint32_t v) {
        for (int i = 0; i < 4; ++i) out_.push_back(uint8_t(v >> (8 * i)));
    }
    void be16(uint16_t v) {
        out_.push_back(uint8_t(v >> 8));
        out_.push_back(uint8_t(v));
    }
    void be32(uint32_t v) {
        for (int i = 3; i >= 0; --i) out_.push_back(uint8_t(v >> (8 * i)));
    }
    void bytes(const uint8_t* data, size_t n) { out_.insert(out_.end(), data, data + n); }
    void bytes(std::span<const uint8_t> data) { out_.insert(out_.end(), data.begin(), data.end()); }
    void le32At(size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) out_.at(at + size_t(i)) = uint8_t(v >> (8 * i));
    }
    size_t size() const { return out_.size(); }

private:
    std::vector<uint8_t>& out_;
};

}  // namespace lumivance
