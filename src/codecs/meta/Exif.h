// SPDX-License-Identifier: GPL-3.0-or-later
// A small EXIF reader and editor over the TIFF structure of an EXIF block.
// Every offset and count is checked against the block, the chain of IFDs
// and the sub-IFDs are followed to a fixed depth, and an IFD met twice
// makes the block damaged, so outside bytes can neither read beyond the
// block nor loop.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace lumivance {

// What the program shows and uses of an EXIF block.
struct TExifSummary {
    std::string make;
    std::string model;
    std::string dateTimeOriginal;  // "AAAA:MM:JJ HH:MM:SS" as stored
    int orientation = 0;           // 1 to 8; 0: absent or out of range
    bool hasGps = false;           // a GPS IFD with at least one entry
};

// Reads block (from its byte-order mark on). A damaged structure gives
// nullopt with why set to a French description of the damage.
std::optional<TExifSummary> ReadExif(std::span<const uint8_t> block, std::string* why = nullptr);

// What an edit changes; every change is made in place on a copy, so the
// offsets inside the block (a maker note's included) stay valid.
struct TExifEdit {
    bool orientationToOne = false;
    // Set (> 0): PixelXDimension and PixelYDimension, where present, get
    // these values.
    int pixelWidth = 0;
    int pixelHeight = 0;
    // The GPS IFD's pointer is removed and its bytes cleared.
    bool dropGps = false;
};

// The edited copy of block, or an empty vector when block is damaged (or
// the edit would leave it unreadable, as in a block whose IFDs overlap).
std::vector<uint8_t> EditExif(std::span<const uint8_t> block, const TExifEdit& edit);

// The EXIF block of a TIFF file's first image: its camera, date, orientation
// and copyright fields and its EXIF IFD, rebuilt as a block of their own.
// Empty when the file carries none of them or its structure is damaged.
std::vector<uint8_t> ExifOfTiffFile(std::span<const uint8_t> file);

// The value bytes of tag in the first IFD of a TIFF file; empty when absent
// or outside the file.
std::vector<uint8_t> TiffFieldBytes(std::span<const uint8_t> file, uint16_t tag);

// A field to add to a TIFF file: its value bytes in little-endian order.
struct TTiffField {
    uint16_t tag;
    uint16_t type;
    std::vector<uint8_t> value;
};

// A little-endian TIFF file (as our writer makes it) with fields added to
// its first IFD, replacing fields of the same tags, and exifFields (when
// any) in an EXIF IFD of their own. The new IFD goes at the end of the file
// and the header points to it; the pixels are not moved. Empty when the file
// is not such a TIFF file.
// A part of a file left out of the bytes given: `length` bytes that stand
// at offset `at` of the whole file (a streamed writer's pixels).
struct TTiffGap {
    size_t at = 0;
    uint64_t length = 0;
};
// With a gap, file is the whole file but those bytes, and so is the result;
// every offset written counts them.
std::vector<uint8_t> AddTiffFields(std::span<const uint8_t> file, const std::vector<TTiffField>& fields,
                                   const std::vector<TTiffField>& exifFields, TTiffGap gap = {});

}  // namespace lumivance
