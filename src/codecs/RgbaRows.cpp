// SPDX-License-Identifier: GPL-3.0-or-later
#include "codecs/RgbaRows.h"

#include <new>

#include "imaging/Bitmap.h"
#include "runtime/Exception.h"
#include "runtime/ResourceLimit.h"

namespace lumivance {

namespace {

// Converts top-down colour rows from decoding libraries into the bottom-up 24-bit rows of a
// TBitmap, and gives a bitmap back as top-down rows for encoders. The BitmapFrom functions share
// one path: allocateRows checks the size before asking for memory, the loops lay each pixel over
// white, and SetImage receives the finished buffer. The bitmap is touched only in that last step,
// so a throw from allocateRows leaves it as it was.
std::vector<uint8_t> allocateRows(int width, int height, size_t& stride) {
    CheckPictureSize(width, height);
    stride = BytesPerScanline(width, 24);
    try {
        return std::vector<uint8_t>(stride * static_cast<size_t>(height));
    } catch (const std::bad_alloc&) {
        throw EOutOfResources(kMsgOutOfMemory);
    }
}

}  // namespace

void BitmapFromBGRA(TBitmap& bitmap, const uint8_t* bgra, size_t rowBytes, int width, int height) {
    size_t stride = 0;
    std::vector<uint8_t> bits = allocateRows(width, height, stride);
    for (int y = 0; y < height; ++y) {
        const uint8_t* in = bgra + static_cast<size_t>(y) * rowBytes;
        // Input row y lands at height - 1 - y: with height 3, row 0 goes to row 2. Only width × 3
        // bytes of a row are written, so any padding up to stride keeps the 0 of the new vector.
        uint8_t* out = bits.data() + static_cast<size_t>(height - 1 - y) * stride;
        for (int x = 0; x < width; ++x, in += 4, out += 3) {
            const int a = in[3];
            out[0] = OverWhite(in[0], a);
            out[1] = OverWhite(in[1], a);
            out[2] = OverWhite(in[2], a);
        }
    }
    bitmap.SetImage(pf24bit, width, height, std::move(bits));
}

void BitmapFromBGRA16(TBitmap& bitmap, const uint16_t* bgra, size_t rowSamples, int width, int height, int depth) {
    size_t stride = 0;
    std::vector<uint8_t> bits = allocateRows(width, height, stride);
    const uint32_t max = (1u << depth) - 1;
    // Adding half of max before dividing rounds to nearest: at depth 10, max is 1023 and 512 gives
    // (130560 + 511) / 1023 = 128. Values above max are clamped first, or the result would pass
    // 255.
    auto to8 = [max](uint32_t v) { return static_cast<int>(((v > max ? max : v) * 255 + max / 2) / max); };
    for (int y = 0; y < height; ++y) {
        const uint16_t* in = bgra + static_cast<size_t>(y) * rowSamples;
        uint8_t* out = bits.data() + static_cast<size_t>(height - 1 - y) * stride;
        for (int x = 0; x < width; ++x, in += 4, out += 3) {
            const int a = to8(in[3]);
            out[0] = OverWhite(to8(in[0]), a);
            out[1] = OverWhite(to8(in[1]), a);
            out[2] = OverWhite(to8(in[2]), a);
        }
    }
    bitmap.SetImage(pf24bit, width, height, std::move(bits));
}

void BitmapFromRGBA(TBitmap& bitmap, const uint8_t* rgba, size_t rowBytes, int width, int height, int channels) {
    size_t stride = 0;
    std::vector<uint8_t> bits = allocateRows(width, height, stride);
    const bool alpha = channels == 4;
    for (int y = 0; y < height; ++y) {
        const uint8_t* in = rgba + static_cast<size_t>(y) * rowBytes;
        uint8_t* out = bits.data() + static_cast<size_t>(height - 1 - y) * stride;
        for (int x = 0; x < width; ++x, in += channels, out += 3) {
            // With 3 channels in[3] belongs to the next pixel, or lies past the last one, so it is
            // read only when there are 4.
            const int a = alpha ? in[3] : 255;
            out[0] = OverWhite(in[2], a);
            out[1] = OverWhite(in[1], a);
            out[2] = OverWhite(in[0], a);
        }
    }
    bitmap.SetImage(pf24bit, width, height, std::move(bits));
}

void BitmapFromRGBA16(TBitmap& bitmap, const uint16_t* rgba, size_t rowSamples, int width, int height, int channels,
                      int depth) {
    size_t stride = 0;
    std::vector<uint8_t> bits = allocateRows(width, height, stride);
    const uint32_t max = (1u << depth) - 1;
    auto to8 = [max](uint32_t v) { return static_cast<int>(((v > max ? max : v) * 255 + max / 2) / max); };
    const bool alpha = channels == 4;
    for (int y = 0; y < height; ++y) {
        const uint16_t* in = rgba + static_cast<size_t>(y) * rowSamples;
        uint8_t* out = bits.data() + static_cast<size_t>(height - 1 - y) * stride;
        for (int x = 0; x < width; ++x, in += channels, out += 3) {
            // Alpha is reduced to 8 bits like the colours, to be on the same scale as the opaque
            // 255.
            const int a = alpha ? to8(in[3]) : 255;
            out[0] = OverWhite(to8(in[2]), a);
            out[1] = OverWhite(to8(in[1]), a);
            out[2] = OverWhite(to8(in[0]), a);
        }
    }
    bitmap.SetImage(pf24bit, width, height, std::move(bits));
}

}  // namespace lumivance

namespace lumivance {

std::vector<uint8_t> TopDownBGR(const TBitmap& bitmap) {
    // Rows are packed without padding: width 5 takes 15 bytes. EncodeAVIF gives libavif the same
    // width × 3 as its row length, so the two must agree.
    const size_t rowBytes = size_t(bitmap.Width()) * 3;
    std::vector<uint8_t> bgr;
    try {
        bgr.resize(rowBytes * size_t(bitmap.Height()));
    } catch (const std::bad_alloc&) {
        throw EOutOfResources(kMsgOutOfMemory);
    }
    for (int y = 0; y < bitmap.Height(); ++y) bitmap.DecodeRowBGR(y, bgr.data() + size_t(y) * rowBytes);
    return bgr;
}

}  // namespace lumivance
