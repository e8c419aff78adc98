// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/BmpBuilder.h"

namespace lumivance::test {

namespace {

// Turns the builder's fields into little-endian BMP bytes without checking that they agree. Build
// assembles the info header, masks and colour table first, because their total size gives the
// default data offset, and then puts the file header in front and the pixels behind. PaddedRows
// prepares pixel data beforehand, while Put16 and Put32 patch bytes already built.
void le16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

void le32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

}  // namespace

std::vector<uint8_t> BmpBuilder::Build() const {
    std::vector<uint8_t> dib;
    const bool core = headerSize == 12;
    le32(dib, headerSize);
    if (core) {
        le16(dib, uint16_t(width));
        le16(dib, uint16_t(height));
        le16(dib, planes);
        le16(dib, bitCount);
    } else {
        le32(dib, uint32_t(width));
        le32(dib, uint32_t(height));
        le16(dib, planes);
        le16(dib, bitCount);
        le32(dib, compression);
        le32(dib, imageSize.value_or(uint32_t(pixels.size())));
        le32(dib, 0);  // horizontal resolution
        le32(dib, 0);  // vertical resolution
        le32(dib, colorsUsed);
        le32(dib, 0);  // important colours
        // Three masks need a header of at least 40 + 12 = 52 bytes to go inside; with 40 or 44
        // they follow it.
        const bool masksInside = headerSize >= 40 + 4 * masks.size() && headerSize > 40;
        if (masksInside)
            for (uint32_t m : masks) le32(dib, m);
        // Padding comes before any trailing masks, so that those start exactly at headerSize.
        if (dib.size() < headerSize) dib.resize(headerSize, 0);
        if (!masksInside)
            for (uint32_t m : masks) le32(dib, m);
    }
    for (const TRGBQuad& q : table) {
        dib.push_back(q.rgbBlue);
        dib.push_back(q.rgbGreen);
        dib.push_back(q.rgbRed);
        if (!core) dib.push_back(0);
    }
    if (!fileHeader) {
        dib.insert(dib.end(), pixels.begin(), pixels.end());
        return dib;
    }
    std::vector<uint8_t> out;
    // With a 40-byte header and neither masks nor table this is 54.
    const auto dataOffset = uint32_t(14 + dib.size());
    out.push_back('B');
    out.push_back('M');
    le32(out, fileSize.value_or(uint32_t(dataOffset + pixels.size())));
    le32(out, 0);  // reserved
    le32(out, offBits.value_or(dataOffset));
    out.insert(out.end(), dib.begin(), dib.end());
    out.insert(out.end(), pixels.begin(), pixels.end());
    return out;
}

std::vector<uint8_t> PaddedRows(const std::vector<std::vector<uint8_t>>& rows) {
    std::vector<uint8_t> out;
    for (const auto& row : rows) {
        out.insert(out.end(), row.begin(), row.end());
        // The outer remainder turns 4 into 0: 5 bytes get 3 zeros, 8 get none.
        out.resize(out.size() + ((4 - row.size() % 4) % 4), 0);
    }
    return out;
}

// at() throws std::out_of_range for a position outside the bytes, so a patch cannot lengthen the
// file.
void Put16(std::vector<uint8_t>& bytes, size_t at, uint16_t value) {
    bytes.at(at) = uint8_t(value);
    bytes.at(at + 1) = uint8_t(value >> 8);
}

void Put32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes.at(at + i) = uint8_t(value >> (8 * i));
}

}  // namespace lumivance::test
