// SPDX-License-Identifier: GPL-3.0-or-later
// Builds BMP files field by field, so tests and seed generators can state the
// exact header values (right or deliberately wrong) they exercise.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "imaging/Types.h"

namespace lumivance::test {

struct BmpBuilder {
    // BITMAPFILEHEADER; unset fields are computed from what follows.
    std::optional<uint32_t> fileSize;
    std::optional<uint32_t> offBits;
    bool fileHeader = true;  // false: a packed DIB as on the clipboard

    // 12 writes a BITMAPCOREHEADER (16-bit sizes, 3-byte table entries);
    // 40 and more a BITMAPINFOHEADER padded with zeros to that size.
    uint32_t headerSize = 40;
    int32_t width = 1;
    int32_t height = 1;
    uint16_t planes = 1;
    uint16_t bitCount = 24;
    uint32_t compression = 0;
    std::optional<uint32_t> imageSize;  // unset: the size of pixels
    uint32_t colorsUsed = 0;

    // Bit-field masks: after a 40-byte header, at offset 40 of a larger one.
    std::vector<uint32_t> masks;
    std::vector<TRGBQuad> table;
    std::vector<uint8_t> pixels;

    std::vector<uint8_t> Build() const;
};

// Rows of pixel bytes padded with zeros to a multiple of 4, in the order given.
std::vector<uint8_t> PaddedRows(const std::vector<std::vector<uint8_t>>& rows);

// Overwrites a little-endian field of a built file.
void Put16(std::vector<uint8_t>& bytes, size_t at, uint16_t value);
void Put32(std::vector<uint8_t>& bytes, size_t at, uint32_t value);

}  // namespace lumivance::test
