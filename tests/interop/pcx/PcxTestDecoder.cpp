// SPDX-License-Identifier: GPL-3.0-or-later
#include "PcxTestDecoder.h"

namespace lumivance::test {

namespace {

// Decodes a whole PCX file held in memory into top-down RGB, in one pass: header checks,
// run-length data into a buffer of plane rows, palette block, then pixels. The position reached in
// the encoded data decides where the palette must start, so the order of these steps is fixed.
// Departures that still allow decoding only add a warning, while those marked "error:" return at
// once with ok false and no pixels.
uint16_t le16(std::span<const uint8_t> b, size_t at) { return uint16_t(b[at] | (b[at + 1] << 8)); }

}  // namespace

PcxDecoded DecodePcxForTest(std::span<const uint8_t> file) {
    PcxDecoded out;
    auto warn = [&](std::string text) { out.warnings.push_back(std::move(text)); };
    // This check comes first because the header fields below are read at fixed offsets without
    // further bounds checks.
    if (file.size() < 128) {
        warn("error: shorter than the 128-byte header");
        return out;
    }
    if (file[0] != 10) warn("manufacturer is not 10");
    if (file[1] != 5) warn("version is not 5");
    if (file[2] != 1) warn("encoding is not 1 (run-length)");
    out.bitsPerPlane = file[3];
    out.planes = file[65];
    const int xmin = le16(file, 4), ymin = le16(file, 6), xmax = le16(file, 8), ymax = le16(file, 10);
    if (xmax < xmin || ymax < ymin) {
        warn("error: window right/bottom before left/top");
        return out;
    }
    // The window's edges are inclusive: xmin 0 and xmax 16 make 17 columns.
    out.width = xmax - xmin + 1;
    out.height = ymax - ymin + 1;
    const size_t bytesPerLine = le16(file, 66);
    if (file[64] != 0) warn("reserved byte is not 0");
    for (size_t i = 74; i < 128; ++i)
        if (file[i] != 0) {
            warn("filler is not zero");
            break;
        }
    const uint16_t paletteInfo = le16(file, 68);
    if (paletteInfo != 1 && paletteInfo != 2) warn("palette information is neither 1 nor 2");

    const bool trueColor = out.planes == 3 && out.bitsPerPlane == 8;
    const bool indexed8 = out.planes == 1 && out.bitsPerPlane == 8;
    const bool mono = out.planes == 1 && out.bitsPerPlane == 1;
    if (!trueColor && !indexed8 && !mono) {
        warn("error: unsupported planes × bits");
        return out;
    }
    // One-bit rows round up to whole bytes, so 17 pixels need (17 + 7) / 8 = 3 bytes; the other
    // layouts take one byte per pixel in each plane.
    const size_t needed = mono ? (size_t(out.width) + 7) / 8 : size_t(out.width);
    if (bytesPerLine < needed) {
        warn("error: bytes per plane line below the width");
        return out;
    }
    if (bytesPerLine > needed) warn("bytes per plane line pads the rows");  // legal, but not what we write

    // Decode plane rows; a run must not spill into the next plane row.
    const size_t rowBytes = bytesPerLine * size_t(out.planes);
    std::vector<uint8_t> scan(rowBytes * size_t(out.height));
    size_t pos = 128, at = 0;
    for (int y = 0; y < out.height; ++y) {
        for (int p = 0; p < out.planes; ++p) {
            const size_t end = at + bytesPerLine;
            while (at < end) {
                if (pos >= file.size()) {
                    warn("error: encoded data ends early");
                    return out;
                }
                uint8_t b = file[pos++];
                size_t count = 1;
                // Two set top bits mark a count, with the low six bits giving 0 to 63 repeats of
                // the next byte: C5 FF yields five samples of 255. A sample of 192 or more
                // therefore can't stand alone and is stored as C1 followed by the value.
                if ((b & 0xC0) == 0xC0) {
                    count = b & 0x3F;
                    if (count == 0) warn("count byte of 0 samples");
                    if (pos >= file.size()) {
                        warn("error: count byte at the end of the data");
                        return out;
                    }
                    b = file[pos++];
                }
                // Cutting the run at the row's end keeps the writes inside scan and lets the next
                // plane row start at its proper place.
                if (at + count > end) {
                    warn("run crosses the end of a plane row");
                    count = end - at;
                }
                for (size_t i = 0; i < count; ++i) scan[at++] = b;
            }
        }
    }

    // 256-colour palette block (and a two-colour map for monochrome).
    uint8_t palette[256][3] = {};
    if (indexed8 || mono) {
        // The block is one marker byte plus 256 × 3 colour bytes, 769 in all. Requiring exactly
        // that much after the encoded data catches stray bytes as well as a short palette, and
        // keeps the reads below within the file.
        if (file.size() - pos != 769) {
            warn("error: palette block is not exactly the last 769 bytes");
            return out;
        }
        if (file[pos] != 12) warn("palette marker is not 12");
        for (int i = 0; i < 256; ++i)
            for (int c = 0; c < 3; ++c) palette[i][c] = file[pos + 1 + 3 * i + c];
        if (mono) {
            // Monochrome readers take the two colours from the header map.
            for (int i = 0; i < 2; ++i)
                for (int c = 0; c < 3; ++c)
                    if (file[16 + 3 * i + c] != palette[i][c]) warn("header map and palette block disagree");
        }
        pos += 769;
    } else if (pos != file.size()) {
        warn("bytes after the encoded data");
    }

    out.rgb.resize(size_t(out.width) * size_t(out.height) * 3);
    for (int y = 0; y < out.height; ++y) {
        const uint8_t* row = scan.data() + rowBytes * size_t(y);
        for (int x = 0; x < out.width; ++x) {
            // Each row of scan holds its planes one after another, so a true-colour pixel gathers
            // its red, green and blue from places bytesPerLine apart.
            uint8_t* px = out.rgb.data() + (size_t(y) * out.width + x) * 3;
            if (trueColor) {
                px[0] = row[x];
                px[1] = row[bytesPerLine + x];
                px[2] = row[2 * bytesPerLine + x];
            } else {
                // The leftmost pixel is the highest bit: x = 9 reads byte 1, shifted right by 6.
                int index = mono ? (row[x / 8] >> (7 - x % 8)) & 1 : row[x];
                for (int c = 0; c < 3; ++c) px[c] = palette[index][c];
            }
        }
    }
    // Reached even when warnings were recorded, so callers have to look at both ok and the
    // warnings.
    out.ok = true;
    return out;
}

}  // namespace lumivance::test
