// SPDX-License-Identifier: GPL-3.0-or-later
// Reads fields from a file held in memory, forward only, checking every read
// against the bytes present: a short file raises the reader's own message.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "runtime/Exception.h"

namespace lumivance {

class TByteReader {
public:
    TByteReader(std::span<const uint8_t> data, const char* truncatedMessage)
        : data_(data), message_(truncatedMessage) {}

    size_t Position() const { return pos_; }
    size_t Size() const { return data_.size(); }
    size_t Left() const { return data_.size() - pos_; }
    bool Has(size_t n) const { return n <= Left(); }

    void Seek(size_t pos) {
        if (pos > data_.size()) fail();
        pos_ = pos;
    }
    void Skip(size_t n) {
        need(n);
        pos_ += n;
    }
    std::span<const uint8_t> Bytes(size_t n) {
        need(n);
        auto s = data_.subspan(pos_, n);
        pos_ += n;
        return s;
    }
    uint8_t U8() {
        need(1);
        return data_[pos_++];
    }
    uint16_t Be16() {
        need(2);
        uint16_t v = uint16_t((data_[pos_] << 8) | data_[pos_ + 1]);
        pos_ += 2;
        return v;
    }
    uint32_t Be32() {
        need(4);
        uint32_t v = (uint32_t(data_[pos_]) << 24) | (uint32_t(data_[pos_ + 1]) << 16) |
                     (uint32_t(data_[pos_ + 2]) << 8) | uint32_t(data_[pos_ + 3]);
        pos_ += 4;
        return v;
    }
    uint16_t Le16() {
        need(2);
        uint16_t v = uint16_t(data_[pos_] | (data_[pos_ + 1] << 8));
        pos_ += 2;
        return v;
    }
    uint32_t Le32() {
        need(4);
        uint32_t v = uint32_t(data_[pos_]) | (uint32_t(data_[pos_ + 1]) << 8) | (uint32_t(data_[pos_ + 2]) << 16) |
                     (uint32_t(data_[pos_ + 3]) << 24);
        pos_ += 4;
        return v;
    }
    [[noreturn]] void fail() const { throw EInvalidGraphic(message_); }

private:
    void need(size_t n) const {
        if (n > Left()) fail();
    }

    std::span<const uint8_t> data_;
    size_t pos_ = 0;
    const char* message_;
};

// Reads the rest of a stream into memory, refusing files above 1 GiB: every
// reader that works on whole files in memory allocates no more than the file.
std::vector<uint8_t> ReadStreamForDecoding(class TStream& stream, const char* tooLargeMessage);

}  // namespace lumivance
