// SPDX-License-Identifier: GPL-3.0-or-later
// The Exif items of HEIF files and the Exif boxes of JPEG XL files start with
// the big-endian offset of the TIFF header after those four bytes; the
// program keeps the TIFF structure from its header on.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

namespace lumivance {

// The TIFF structure of an Exif item, or empty when the offset points past
// the item or no TIFF byte-order mark lies there.
inline std::vector<uint8_t> TiffOfExifItem(const std::vector<uint8_t>& item) {
    if (item.size() < 4) return {};
    const uint64_t offset = (uint64_t(item[0]) << 24) | (uint64_t(item[1]) << 16) | (uint64_t(item[2]) << 8) | item[3];
    if (offset > item.size() - 4 || item.size() - 4 - offset < 8) return {};
    const uint8_t* tiff = item.data() + 4 + offset;
    if (std::memcmp(tiff, "II*\0", 4) != 0 && std::memcmp(tiff, "MM\0*", 4) != 0) return {};
    return std::vector<uint8_t>(tiff, item.data() + item.size());
}

// An Exif item of a TIFF structure: a zero offset, then the structure.
inline std::vector<uint8_t> ExifItemOfTiff(const std::vector<uint8_t>& tiff) {
    std::vector<uint8_t> item(4, 0);
    item.insert(item.end(), tiff.begin(), tiff.end());
    return item;
}

}  // namespace lumivance
