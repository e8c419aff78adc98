// SPDX-License-Identifier: GPL-3.0-or-later
#include "codecs/psd/PsdImage.h"

#include <cstring>
#include <vector>

#include "codecs/ByteReader.h"
#include "imaging/Compose.h"
#include "runtime/ResourceLimit.h"

namespace lumivance {

LUMIVANCE_DEFINE_GRAPHIC_CLASS(TPSDGraphic, TBitmap)

namespace {

enum ColorMode { kBitmap = 0, kGrayscale = 1, kIndexed = 2, kRGB = 3, kCMYK = 4, kMultichannel = 7, kDuotone = 8, kLab = 9 };

[[noreturn]] void invalid() { throw EInvalidGraphic(kMsgInvalidPsd); }
[[noreturn]] void unsupported(const std::string& what) {
    throw EInvalidGraphic(FormatMessage(kMsgUnsupportedPsd, {what}));
}

// PackBits: a signed count n, then n + 1 literal bytes (n >= 0) or one byte
// repeated 1 - n times (n < 0, except -128 which is skipped). Output stops at
// the row's end; a row whose data stops early keeps its zeros.
void unpackBits(std::span<const uint8_t> in, std::vector<uint8_t>& out) {
    std::fill(out.begin(), out.end(), 0);
    size_t at = 0, x = 0;
    while (at < in.size() && x < out.size()) {
        // The signed cast makes 0xFE a count of -2, so the next byte is written 1 + 2 = 3 times,
        // while 0x02 copies three literal bytes.
        const int n = static_cast<int8_t>(in[at++]);
        if (n >= 0) {
            for (int i = 0; i <= n && at < in.size() && x < out.size(); ++i) out[x++] = in[at++];
        } else if (n != -128) {
            if (at >= in.size()) break;
            const uint8_t v = in[at++];
            for (int i = 0; i < 1 - n && x < out.size(); ++i) out[x++] = v;
        }
    }
}

// One channel sample of a row as 0..255.
uint8_t sampleAt(const std::vector<uint8_t>& row, int x, int depth) {
    switch (depth) {
        case 1: return (row[static_cast<size_t>(x) >> 3] >> (7 - (x & 7))) & 1 ? 0 : 255;  // 1 is black
        case 8: return row[static_cast<size_t>(x)];
        case 16: {
            // Nearest 8-bit value: round(v / 257), 257 being odd so no ties.
            const unsigned v = (unsigned(row[static_cast<size_t>(x) * 2]) << 8) | row[static_cast<size_t>(x) * 2 + 1];
            // For example 128 gives 256 / 257 = 0, 129 gives 1, and 65535 gives 255.
            return static_cast<uint8_t>((v + 128) / 257);
        }
        default: {
            // The big-endian bytes are assembled into an integer and copied into the float, which
            // avoids an aliasing cast; 0.5 then becomes 128, and values outside 0 to 1 are
            // clamped.
            uint32_t bitsValue = (uint32_t(row[4 * size_t(x)]) << 24) | (uint32_t(row[4 * size_t(x) + 1]) << 16) |
                                 (uint32_t(row[4 * size_t(x) + 2]) << 8) | row[4 * size_t(x) + 3];
            float f;
            std::memcpy(&f, &bitsValue, 4);
            if (!(f > 0)) return 0;  // also NaN
            if (f >= 1) return 255;
            return static_cast<uint8_t>(f * 255 + 0.5f);
        }
    }
}

}  // namespace

void DecodePsdImage(std::span<const uint8_t> file, TBitmap& bitmap) {
    TByteReader in(file, kMsgInvalidPsd);
    if (!in.Has(4) || std::memcmp(in.Bytes(4).data(), "8BPS", 4) != 0) invalid();
    const int version = in.Be16();
    if (version != 1 && version != 2) invalid();
    const bool large = version == 2;
    in.Skip(6);
    const int channels = in.Be16();
    const uint32_t height = in.Be32();
    const uint32_t width = in.Be32();
    const int depth = in.Be16();
    const int mode = in.Be16();
    if (channels < 1 || channels > 56 || width == 0 || height == 0) invalid();
    if (depth != 1 && depth != 8 && depth != 16 && depth != 32) invalid();
    if (mode == kLab) unsupported("mode Lab");
    if (mode != kBitmap && mode != kGrayscale && mode != kIndexed && mode != kRGB && mode != kCMYK &&
        mode != kMultichannel && mode != kDuotone)
        invalid();
    if ((mode == kBitmap) != (depth == 1)) invalid();
    CheckPictureSize(width, height);

    // Colour mode data: the palette of an indexed picture (256 reds, greens, blues).
    const uint32_t colorDataLength = in.Be32();
    std::span<const uint8_t> colorData = in.Bytes(colorDataLength);
    // Three planes of 256 bytes are indexed below by a value of 0..255, so 768 bytes keep each
    // lookup in range.
    if (mode == kIndexed && colorData.size() < 768) invalid();
    in.Skip(in.Be32());  // image resources
    if (large) {
        const uint64_t high = in.Be32(), low = in.Be32();
        const uint64_t length = (high << 32) | low;
        // Compared in 64 bits before the cast, since a large length could be cut short where
        // size_t is narrower.
        if (length > in.Left()) invalid();
        in.Skip(static_cast<size_t>(length));  // layers and masks
    } else {
        in.Skip(in.Be32());
    }

    const int compression = in.Be16();
    if (compression == 2 || compression == 3) unsupported("données compressées en ZIP");
    if (compression != 0 && compression != 1) invalid();

    const int colorChannels = mode == kRGB ? 3 : mode == kCMYK ? 4 : 1;
    if (channels < colorChannels) invalid();
    // The first channel after the colour ones is taken as alpha, so RGB with 4 channels has it;
    // further channels are not drawn.
    const bool hasAlpha = mode != kIndexed && mode != kBitmap && mode != kMultichannel && channels > colorChannels;
    const int used = colorChannels + (hasAlpha ? 1 : 0);
    const size_t rowBytes = (static_cast<size_t>(width) * depth + 7) / 8;
    // Counts the rows of all channels, drawn or not, because the table of packed lengths covers
    // them all ahead of the first row's data.
    const size_t rowCount = static_cast<size_t>(height) * channels;

    // Where each row of each channel starts in the file.
    std::vector<size_t> rowStart(rowCount), rowLength(rowCount);
    if (compression == 0) {
        const size_t base = in.Position();
        for (size_t i = 0; i < rowCount; ++i) {
            rowStart[i] = base + i * rowBytes;
            rowLength[i] = rowBytes;
        }
    } else {
        const size_t countBytes = large ? 4 : 2;
        if (!in.Has(rowCount * countBytes)) invalid();
        // Packed rows vary in length, so each start is the sum of the lengths before it: counts
        // 10, 7, 12 put the rows at base, base + 10 and base + 17.
        size_t at = in.Position() + rowCount * countBytes;
        for (size_t i = 0; i < rowCount; ++i) {
            const size_t n = large ? in.Be32() : in.Be16();
            rowStart[i] = at;
            rowLength[i] = n;
            at += n;
        }
    }
    auto loadRow = [&](int channel, uint32_t y, std::vector<uint8_t>& out) {
        // Rows are stored channel by channel: with height 100, row 5 of channel 2 is entry 205.
        const size_t i = static_cast<size_t>(channel) * height + y;
        const size_t start = rowStart[i];
        if (start >= file.size()) {
            std::fill(out.begin(), out.end(), 0);
            return;
        }
        const size_t length = std::min(rowLength[i], file.size() - start);
        if (compression == 0) {
            std::fill(out.begin(), out.end(), 0);
            std::memcpy(out.data(), file.data() + start, std::min(length, out.size()));
        } else {
            unpackBits(file.subspan(start, length), out);
        }
    };

    const size_t stride = BytesPerScanline(width, 24);
    std::vector<uint8_t> bits(stride * height);
    std::vector<std::vector<uint8_t>> rows(static_cast<size_t>(used), std::vector<uint8_t>(rowBytes));
    for (uint32_t y = 0; y < height; ++y) {
        for (int c = 0; c < used; ++c) loadRow(c, y, rows[c]);
        uint8_t* out = bits.data() + static_cast<size_t>(height - 1 - y) * stride;  // bottom-up storage
        for (uint32_t x = 0; x < width; ++x) {
            int r, g, b;
            const int v0 = sampleAt(rows[0], int(x), depth);
            if (mode == kIndexed) {
                r = colorData[static_cast<size_t>(v0)];
                g = colorData[256 + static_cast<size_t>(v0)];
                b = colorData[512 + static_cast<size_t>(v0)];
            } else if (mode == kRGB) {
                r = v0;
                g = sampleAt(rows[1], int(x), depth);
                b = sampleAt(rows[2], int(x), depth);
            } else if (mode == kCMYK) {
                // Stored as 255 - ink: white paper is 255 in every channel.
                const int k = sampleAt(rows[3], int(x), depth);
                // The channels are already inverted, so multiplying by k darkens: 128 with k 128
                // gives 16384 / 255 = 64, and k 0 gives black.
                r = v0 * k / 255;
                g = sampleAt(rows[1], int(x), depth) * k / 255;
                b = sampleAt(rows[2], int(x), depth) * k / 255;
            } else {
                // Grey, duotone, multichannel and bitmap pictures show their first channel as
                // grey.
                r = g = b = v0;
            }
            if (hasAlpha) {
                // The 24-bit result has no alpha, so it is folded into the colours here; rows[used
                // - 1] is the alpha row because alpha follows the colour channels.
                const int a = sampleAt(rows[used - 1], int(x), depth);
                r = ComposeOverWhite(r, a);
                g = ComposeOverWhite(g, a);
                b = ComposeOverWhite(b, a);
            }
            out[3 * x] = uint8_t(b);
            out[3 * x + 1] = uint8_t(g);
            out[3 * x + 2] = uint8_t(r);
        }
    }
    bitmap.SetImage(pf24bit, static_cast<int>(width), static_cast<int>(height), std::move(bits));
}

void TPSDGraphic::LoadFromStream(TStream& stream) {
    // The decoder copies pixels into its own rows, so the bitmap keeps no view of the file bytes.
    DecodePsdImage(ReadStreamForDecoding(stream, kMsgInvalidPsd), *this);
}

}  // namespace lumivance
