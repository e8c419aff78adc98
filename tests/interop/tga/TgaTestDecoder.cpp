// SPDX-License-Identifier: GPL-3.0-or-later
#include "TgaTestDecoder.h"

#include <cstring>

namespace lumivance::test {

namespace {

// Decodes a run-length TGA held in memory into top-first RGB and collects a text for each oddity
// it finds. DecodeTgaForTest reads the header, then moves one position through identification,
// colour map and packets in file order. Packets are first expanded into pixels still in file
// layout and row order; afterwards toRGB converts them one by one while the rows are put top
// first. The result's ok turns true only at the very end, so an early return leaves it false with
// the reason in warnings.
uint16_t le16(std::span<const uint8_t> b, size_t at) { return uint16_t(b[at] | (b[at + 1] << 8)); }

// One pixel of the file to red, green, blue.
void toRGB(const uint8_t* px, int depth, const std::vector<uint8_t>& map, uint8_t* rgb, bool& badIndex) {
    switch (depth) {
        case 8: {
            // Entries are three bytes in blue, green, red order, so index 5 needs bytes 15 to 17
            // and a map of at least 18. An index past the end gives black and raises a flag that
            // stays up, which yields one warning per picture.
            size_t at = size_t(px[0]) * 3;
            if (at + 3 > map.size()) {
                badIndex = true;
                rgb[0] = rgb[1] = rgb[2] = 0;
                return;
            }
            rgb[0] = map[at + 2];
            rgb[1] = map[at + 1];
            rgb[2] = map[at];
            return;
        }
        case 16: {
            unsigned v = px[0] | (px[1] << 8);
            unsigned r = (v >> 10) & 31, g = (v >> 5) & 31, b = v & 31;
            // Repeating the top three bits stretches 5 bits to the full range: 31 becomes 248 | 7
            // = 255 and 16 becomes 128 | 4 = 132. Bit 15 is ignored.
            rgb[0] = uint8_t((r << 3) | (r >> 2));
            rgb[1] = uint8_t((g << 3) | (g >> 2));
            rgb[2] = uint8_t((b << 3) | (b >> 2));
            return;
        }
        default:  // 24 and 32: blue, green, red (, attribute)
            rgb[0] = px[2];
            rgb[1] = px[1];
            rgb[2] = px[0];
            return;
    }
}

}  // namespace

TgaDecoded DecodeTgaForTest(std::span<const uint8_t> file) {
    TgaDecoded out;
    auto warn = [&](std::string text) { out.warnings.push_back(std::move(text)); };
    // le16 and the fixed header offsets below have no bounds check of their own, so this must come
    // first.
    if (file.size() < 18) {
        warn("error: shorter than the 18-byte header");
        return out;
    }
    const size_t idLength = file[0];
    const int mapType = file[1];
    out.imageType = file[2];
    const uint16_t mapFirst = le16(file, 3), mapLength = le16(file, 5);
    const int mapEntryBits = file[7];
    out.width = le16(file, 12);
    out.height = le16(file, 14);
    out.pixelDepth = file[16];
    const uint8_t descriptor = file[17];

    if (out.imageType != 9 && out.imageType != 10) {
        warn("error: not a run-length image type (9 or 10)");
        return out;
    }
    const bool mapped = out.imageType == 9;
    if (mapped && mapType != 1) warn("colour-mapped image without a colour map");
    if (!mapped && mapType != 0) warn("true-colour image with a colour map");
    if (mapType == 0 && (mapFirst != 0 || mapLength != 0 || mapEntryBits != 0)) warn(kTgaMapFieldsWithoutMap);
    if (le16(file, 8) != 0 || le16(file, 10) != 0) warn("origin is not 0, 0");
    if (out.width == 0 || out.height == 0) warn("zero width or height");
    if (mapped && out.pixelDepth != 8) warn("error: colour-mapped depth is not 8");
    if (!mapped && out.pixelDepth != 15 && out.pixelDepth != 16 && out.pixelDepth != 24 && out.pixelDepth != 32) {
        warn("error: unsupported true-colour depth");
        return out;
    }
    // Catches the colour-mapped depth error. It looks at the last warning only, so that check has
    // to stay the last one a mapped image can fail before this line.
    if (!out.warnings.empty() && out.warnings.back().rfind("error", 0) == 0) return out;
    const int attributeBits = descriptor & 15;
    const int wantAttributes = out.pixelDepth == 32 ? 8 : 0;
    if (attributeBits != wantAttributes && !(out.pixelDepth == 16 && attributeBits == 1))
        warn("attribute bits do not match the pixel depth");
    if (descriptor & 0x10) warn("right-to-left pixel order");
    if (descriptor & 0xC0) warn("reserved descriptor bits set");
    const bool topFirst = (descriptor & 0x20) != 0;

    size_t pos = 18;
    if (file.size() < pos + idLength) {
        warn("error: image identification ends early");
        return out;
    }
    out.imageId.assign(reinterpret_cast<const char*>(file.data()) + pos, idLength);
    pos += idLength;

    std::vector<uint8_t> map;
    // The map is also consumed for a true-colour image, otherwise its bytes would be taken for
    // packets.
    if (mapType == 1) {
        if (mapEntryBits != 24) warn("error: colour map entries are not 24 bits");
        if (mapFirst != 0) warn("colour map does not start at index 0");
        const size_t mapBytes = size_t(mapLength) * 3;
        if (file.size() < pos + mapBytes) {
            warn("error: colour map ends early");
            return out;
        }
        map.assign(file.begin() + pos, file.begin() + pos + mapBytes);
        pos += mapBytes;
    }

    // Rounds up to whole bytes: 15 and 16 bits give 2, 24 gives 3, 32 gives 4.
    const size_t bpp = size_t(out.pixelDepth + 7) / 8;
    const size_t w = out.width, h = out.height;
    std::vector<uint8_t> pixels(w * h * bpp);
    size_t done = 0;  // pixels decoded
    bool crossed = false;
    // With a zero side the loop never runs, so the divisions by w inside it are not reached.
    while (done < w * h) {
        if (pos >= file.size()) {
            warn("error: pixel data ends early");
            return out;
        }
        const uint8_t header = file[pos++];
        // 0x82 is a run of 3 equal pixels, 0x02 is 3 separate pixels.
        const size_t count = size_t(header & 0x7F) + 1;
        if (done + count > w * h) {
            warn("error: packet runs past the image");
            return out;
        }
        // Compares the rows of the first and last pixel: at width 10, 3 pixels from position 8 end
        // in row 1. Decoding goes on, as the buffer is continuous.
        if (done / w != (done + count - 1) / w) crossed = true;
        const size_t need = (header & 0x80) ? bpp : bpp * count;
        if (file.size() < pos + need) {
            warn("error: packet ends early");
            return out;
        }
        for (size_t i = 0; i < count; ++i)
            std::memcpy(&pixels[(done + i) * bpp], &file[pos + ((header & 0x80) ? 0 : i * bpp)], bpp);
        pos += need;
        done += count;
    }
    if (crossed) warn("a run-length packet crosses a scan line");
    if (pos != file.size()) warn("bytes after the pixel data");

    out.rgb.resize(w * h * 3);
    bool badIndex = false;
    for (size_t y = 0; y < h; ++y) {
        const size_t fileRow = topFirst ? y : h - 1 - y;
        // Depth 15 is passed as 16 because toRGB would otherwise treat it as three-byte pixels.
        for (size_t x = 0; x < w; ++x)
            toRGB(&pixels[(fileRow * w + x) * bpp], out.pixelDepth == 15 ? 16 : out.pixelDepth, map,
                  &out.rgb[(y * w + x) * 3], badIndex);
    }
    if (badIndex) warn("colour index beyond the colour map");
    // Warnings may still be present here, so a strict test checks both.
    out.ok = true;
    return out;
}

}  // namespace lumivance::test
