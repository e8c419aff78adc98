// SPDX-License-Identifier: GPL-3.0-or-later
// Reading the fields of a file: every codec reads bytes through these, so
// every read is checked against the bytes present and a short or damaged
// file raises the reader's own error.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "runtime/Exception.h"

namespace lumivance {

class TStream;

// How a reader reports a read past the end: throws its own exception with
// message (it must not return).
using TRaiseFn = void (*)(const char* message);
[[noreturn]] void RaiseInvalidGraphic(const char* message);

// Fields of a file held in memory, little- or big-endian, read in sequence
// from a position (U8, Le16, ...) or at an offset without moving (U8At,
// Le16At, ...). Every read checks the bytes present first.
class TByteReader {
public:
    TByteReader(std::span<const uint8_t> data, const char* message, TRaiseFn raise = RaiseInvalidGraphic)
        : data_(data), message_(message), raise_(raise) {}

    size_t Position() const { return pos_; }
    size_t Size() const { return data_.size(); }
    size_t Left() const { return data_.size() - pos_; }
    bool Has(size_t n) const { return n <= Left(); }

    void Seek(size_t pos) {
        if (pos > data_.size()) fail();
        pos_ = pos;
    }
    void Skip(size_t n) {
        Need(pos_, n);
        pos_ += n;
    }
    std::span<const uint8_t> Bytes(size_t n) {
        auto s = BytesAt(pos_, n);
        pos_ += n;
        return s;
    }
    uint8_t U8() { return advance(U8At(pos_), 1); }
    uint16_t Le16() { return advance(Le16At(pos_), 2); }
    uint32_t Le32() { return advance(Le32At(pos_), 4); }
    uint16_t Be16() { return advance(Be16At(pos_), 2); }
    uint32_t Be32() { return advance(Be32At(pos_), 4); }

    // Raises the reader's error unless count bytes lie at offset at.
    void Need(uint64_t at, uint64_t count) const {
        if (at > data_.size() || count > data_.size() - at) fail();
    }
    std::span<const uint8_t> BytesAt(uint64_t at, uint64_t count) const {
        Need(at, count);
        return data_.subspan(static_cast<size_t>(at), static_cast<size_t>(count));
    }
    uint8_t U8At(uint64_t at) const {
        Need(at, 1);
        return data_[at];
    }
    uint16_t Le16At(uint64_t at) const {
        Need(at, 2);
        return uint16_t(data_[at] | (data_[at + 1] << 8));
    }
    uint32_t Le32At(uint64_t at) const {
        Need(at, 4);
        return uint32_t(data_[at]) | (uint32_t(data_[at + 1]) << 8) | (uint32_t(data_[at + 2]) << 16) |
               (uint32_t(data_[at + 3]) << 24);
    }
    uint16_t Be16At(uint64_t at) const {
        Need(at, 2);
        return uint16_t((data_[at] << 8) | data_[at + 1]);
    }
    uint32_t Be32At(uint64_t at) const {
        Need(at, 4);
        return (uint32_t(data_[at]) << 24) | (uint32_t(data_[at + 1]) << 16) | (uint32_t(data_[at + 2]) << 8) |
               uint32_t(data_[at + 3]);
    }

    // The reader's own error.
    [[noreturn]] void fail() const {
        raise_(message_);
        throw EInvalidGraphic(message_);  // a raise function that returned
    }

private:
    template <class T>
    T advance(T value, size_t n) {
        pos_ += n;
        return value;
    }

    std::span<const uint8_t> data_;
    size_t pos_ = 0;
    const char* message_;
    TRaiseFn raise_;
};

// Exactly count bytes from stream into buffer, else raise(message).
void ReadExactly(TStream& stream, void* buffer, size_t count, const char* message,
                 TRaiseFn raise = RaiseInvalidGraphic);

// Reads the rest of a stream into memory, refusing files above 1 GiB: every
// reader that works on whole files in memory allocates no more than the file.
std::vector<uint8_t> ReadStreamForDecoding(TStream& stream, const char* tooLargeMessage);

}  // namespace lumivance
