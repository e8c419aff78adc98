// SPDX-License-Identifier: GPL-3.0-or-later
#include "codecs/sgi/SgiImage.h"

#include <vector>

#include "codecs/ByteReader.h"
#include "imaging/Compose.h"
#include "runtime/ResourceLimit.h"

namespace lumivance {

LUMIVANCE_DEFINE_GRAPHIC_CLASS(TSGIGraphic, TBitmap)

namespace {

constexpr uint16_t kSgiMagic = 474;
constexpr size_t kHeaderSize = 512;

[[noreturn]] void invalid() { throw EInvalidGraphic(kMsgInvalidSgi); }

// Expands one run-length row (a byte or 16-bit big-endian count, then a run
// or literals) into `out`. A row that stops early keeps its zeros; runs past
// the row's end are cut there.
void expandRow(std::span<const uint8_t> file, size_t offset, size_t length, int bpc, std::vector<uint16_t>& out) {
    std::fill(out.begin(), out.end(), 0);
    if (offset > file.size() || length > file.size() - offset) return;  // missing row: left empty
    size_t at = offset, end = offset + length, x = 0;
    auto next = [&](uint16_t& v) {
        if (at + bpc > end) return false;
        v = bpc == 2 ? uint16_t((file[at] << 8) | file[at + 1]) : file[at];
        at += bpc;
        return true;
    };
    for (;;) {
        uint16_t control = 0;
        if (!next(control)) return;
        const size_t count = control & 0x7F;
        if (count == 0) return;
        if (control & 0x80) {
            for (size_t i = 0; i < count; ++i) {
                uint16_t v;
                if (!next(v)) return;
                if (x < out.size()) out[x++] = v;
            }
        } else {
            uint16_t v;
            if (!next(v)) return;
            for (size_t i = 0; i < count && x < out.size(); ++i) out[x++] = v;
        }
    }
}

}  // namespace

void DecodeSgiImage(std::span<const uint8_t> file, TBitmap& bitmap) {
    TByteReader in(file, kMsgInvalidSgi);
    if (in.Be16() != kSgiMagic) invalid();
    const int storage = in.U8();  // 0 verbatim, 1 run-length
    const int bpc = in.U8();      // bytes per channel
    const int dimension = in.Be16();
    const int width = in.Be16();
    int height = in.Be16();
    int channels = in.Be16();
    in.Skip(8);                              // pixel minimum and maximum
    in.Skip(4);                              // reserved
    in.Skip(80);                             // image name
    const uint32_t colormap = in.Be32();     // 0: ordinary pixels
    if (storage > 1 || (bpc != 1 && bpc != 2) || dimension < 1 || dimension > 3 || colormap != 0) invalid();
    if (dimension == 1) height = 1;
    if (dimension < 3) channels = 1;
    if (width == 0 || height == 0 || channels == 0) invalid();
    CheckPictureSize(width, height);
    const int used = std::min(channels, 4);  // channels past the fourth are not colour
    if (file.size() < kHeaderSize) invalid();

    const size_t rows = static_cast<size_t>(height) * channels;
    if (storage == 1 && file.size() - kHeaderSize < rows * 8) invalid();  // offset and length tables

    // One row of each used channel at a time: memory stays at the bitmap's own size.
    std::vector<std::vector<uint16_t>> rowOf(static_cast<size_t>(used), std::vector<uint16_t>(static_cast<size_t>(width)));
    auto loadRow = [&](int c, int y) {
        std::vector<uint16_t>& dst = rowOf[c];
        const size_t index = static_cast<size_t>(c) * height + y;
        if (storage == 0) {
            const size_t rowBytes = static_cast<size_t>(width) * bpc;
            const size_t at = kHeaderSize + index * rowBytes;
            std::fill(dst.begin(), dst.end(), 0);
            if (at > file.size() || rowBytes > file.size() - at) return;  // missing data: left empty
            for (int x = 0; x < width; ++x)
                dst[x] = bpc == 2 ? uint16_t((file[at + 2 * x] << 8) | file[at + 2 * x + 1]) : file[at + x];
        } else {
            const uint32_t offset = in.Be32At(kHeaderSize + index * 4);
            const uint32_t length = in.Be32At(kHeaderSize + rows * 4 + index * 4);
            expandRow(file, offset, length, bpc, dst);
        }
    };

    const size_t stride = BytesPerScanline(width, 24);
    std::vector<uint8_t> bits(stride * static_cast<size_t>(height));
    // 16-bit channels to the nearest 8-bit value: round(v / 257), never a tie.
    auto to8 = [bpc](uint16_t v) { return bpc == 2 ? int((v + 128u) / 257u) : int(v); };
    for (int y = 0; y < height; ++y) {
        for (int c = 0; c < used; ++c) loadRow(c, y);
        // SGI rows run bottom to top, as the bitmap's storage does.
        uint8_t* out = bits.data() + static_cast<size_t>(y) * stride;
        for (int x = 0; x < width; ++x) {
            int r = to8(rowOf[0][x]), g = r, b = r, a = 255;
            if (used >= 3) {
                g = to8(rowOf[1][x]);
                b = to8(rowOf[2][x]);
            }
            if (used == 2) a = to8(rowOf[1][x]);
            if (used == 4) a = to8(rowOf[3][x]);
            // Composite onto white, as the program draws every picture.
            out[3 * x] = ComposeOverWhite(b, a);
            out[3 * x + 1] = ComposeOverWhite(g, a);
            out[3 * x + 2] = ComposeOverWhite(r, a);
        }
    }
    bitmap.SetImage(pf24bit, width, height, std::move(bits));
}

void TSGIGraphic::LoadFromStream(TStream& stream) {
    DecodeSgiImage(ReadStreamForDecoding(stream, kMsgInvalidSgi), *this);
}

}  // namespace lumivance
