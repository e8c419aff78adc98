// SPDX-License-Identifier: GPL-3.0-or-later
// The Windows bitmap file layout: header sizes, compression codes, the byte
// writer of every little-endian field, and whole-file encode and decode.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace lumivance {

class TBitmap;

inline constexpr uint32_t kFileHeaderSize = 14;
inline constexpr uint32_t kCoreHeaderSize = 12;   // OS/2 BITMAPCOREHEADER
inline constexpr uint32_t kInfoHeaderSize = 40;   // BITMAPINFOHEADER
inline constexpr uint32_t kBiRgb = 0;
inline constexpr uint32_t kBiRle8 = 1;
inline constexpr uint32_t kBiRle4 = 2;
inline constexpr uint32_t kBiBitfields = 3;

// Appends little-endian fields to a byte vector (the one place that decides
// byte order for the BMP and ICO writers).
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
    void bytes(const uint8_t* data, size_t n) { out_.insert(out_.end(), data, data + n); }

private:
    std::vector<uint8_t>& out_;
};

// The whole BMP file of a bitmap (empty for a 0 × 0 bitmap).
std::vector<uint8_t> EncodeBitmapFile(const TBitmap& bitmap);

// Reads a BMP file into bitmap ("Image bitmap incorrecte" for bad files;
// the resource limit before any large allocation).
void DecodeBitmapFile(std::span<const uint8_t> file, TBitmap& bitmap);

}  // namespace lumivance
