// SPDX-License-Identifier: GPL-3.0-or-later
#include "imaging/geometry/Transform.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <vector>

#include "runtime/Exception.h"
#include "runtime/RowPool.h"

namespace lumivance {

namespace {

// Destination pixel (x, y) takes source pixel
// (ox + xx·x + xy·y, oy + yx·x + yy·y); every transform here is one of these.
struct TMap {
    // (ox, oy) is the source of the top-left output pixel; (xx, yx) is the source step for one
    // pixel right, (xy, yy) for one row down. The copy loops do no bounds check, so a map must
    // keep the whole output rectangle inside the source.
    int ox, oy, xx, xy, yx, yy;
};

// Copies one output row of whole-byte pixels. The start is worked out once from y, then each pixel
// adds the map's x step. Bytes is a template parameter so that each per-pixel memcpy has a
// constant size.
template <int Bytes>
void copyRow(uint8_t* out, const uint8_t* const* rows, const TMap& m, int y, int width) {
    int sx = m.ox + m.xy * y, sy = m.oy + m.yy * y;
    // Unmirrored rows, as in a crop or a top-to-bottom flip, take this path; a left-to-right
    // mirror has xx = -1 and goes pixel by pixel.
    if (m.yx == 0 && m.xx == 1) {  // a plain run of one source row
        std::memcpy(out, rows[sy] + static_cast<size_t>(sx) * Bytes, static_cast<size_t>(width) * Bytes);
        return;
    }
    for (int x = 0; x < width; ++x, sx += m.xx, sy += m.yx)
        std::memcpy(out + static_cast<size_t>(x) * Bytes, rows[sy] + static_cast<size_t>(sx) * Bytes, Bytes);
}

// Pictures of 1 or 4 bits a pixel: indices packed from the high bits down.
void copyPackedRow(uint8_t* out, const uint8_t* const* rows, const TMap& m, int y, int width, int bits) {
    const int perByte = 8 / bits;
    const unsigned mask = (1u << bits) - 1;
    int sx = m.ox + m.xy * y, sy = m.oy + m.yy * y;
    for (int x = 0; x < width; ++x, sx += m.xx, sy += m.yx) {
        // With 1 bit a pixel, sx = 10 is in byte 1 at shift 8 - (2 + 1) = 5; with 4 bits, even
        // positions use shift 4 and odd ones shift 0.
        const int inShift = 8 - bits * (sx % perByte + 1);
        const unsigned v = (rows[sy][sx / perByte] >> inShift) & mask;
        const int outShift = 8 - bits * (x % perByte + 1);
        uint8_t& o = out[x / perByte];
        // Only this pixel's bits are replaced, since the byte also holds its neighbours.
        o = static_cast<uint8_t>((o & ~(mask << outShift)) | (v << outShift));
    }
}

// Builds the new bitmap for every transform and crop here: it fills a fresh pixel buffer through
// the map, then hands it to the result with the source's colour settings. The caller must pass a
// width and height that match the map, swapped for quarter turns.
std::unique_ptr<TBitmap> remap(const TBitmap& source, int width, int height, const TMap& m) {
    const TPixelFormat format = source.PixelFormat();
    if (format == pfCustom) throw EInvalidGraphic(kMsgInvalidPixelFormat);
    const int bpp = BitsPerPixelOf(format);
    const size_t stride = BytesPerScanline(width, bpp);
    // The vector starts zeroed, so padding bits and bytes at the end of each row are 0.
    std::vector<uint8_t> bits(stride * static_cast<size_t>(height));
    std::vector<const uint8_t*> rows(static_cast<size_t>(source.Height()));
    // Row pointers are collected before any band runs, so the workers only read through them and
    // never call into the source bitmap.
    for (int r = 0; r < source.Height(); ++r) rows[static_cast<size_t>(r)] = source.ScanLineRead(r);

    auto band = [&](int begin, int end) {
        for (int y = begin; y < end; ++y) {
            // The buffer is stored bottom row first: with height 3, output row 0 starts at 2 ×
            // stride. Each row has its own bytes, so bands can write at the same time without
            // locking, even with packed pixels.
            uint8_t* out = bits.data() + static_cast<size_t>(height - 1 - y) * stride;
            switch (bpp) {
                case 1: case 4: copyPackedRow(out, rows.data(), m, y, width, bpp); break;
                case 8: copyRow<1>(out, rows.data(), m, y, width); break;
                case 16: copyRow<2>(out, rows.data(), m, y, width); break;
                case 24: copyRow<3>(out, rows.data(), m, y, width); break;
                case 32: copyRow<4>(out, rows.data(), m, y, width); break;
                default: throw EInvalidGraphic(kMsgInvalidPixelFormat);
            }
        }
    };
    // Small pictures are not worth waking the pool for.
    if (static_cast<size_t>(width) * static_cast<size_t>(height) < 65536)
        band(0, height);
    else
        TRowPool::Shared().ParallelFor(height, band);

    auto result = std::make_unique<TBitmap>();
    const bool indexed = format == pf1bit || format == pf4bit || format == pf8bit;
    result->SetImage(format, width, height, std::move(bits),
                     indexed ? source.ColorTable() : std::vector<TRGBQuad>{});
    if (!source.KeptPalette().empty()) result->SetKeptPalette(source.KeptPalette());
    // An automatic transparent colour is not copied as an explicit one, so the result stays on
    // automatic too.
    if (!source.TransparentColorIsAuto()) result->SetTransparentColor(source.TransparentColor());
    if (source.Transparent()) result->SetTransparent(true);
    return result;
}

constexpr const char* kMsgBadRotation = "Angle de rotation incorrect : seuls 90, 180 et 270 degrés sont possibles";
constexpr const char* kMsgCropOutside = "La découpe est entièrement hors de l'image";

}  // namespace

// Each transform is just a map: a mirrored axis starts at its last index and steps by -1. The last
// four exchange the axes, so they also pass h and w swapped.
std::unique_ptr<TBitmap> Transformed(const TBitmap& s, TOrientation transform) {
    const int w = s.Width(), h = s.Height();
    switch (transform) {
        case TOrientation::Normal: return remap(s, w, h, {0, 0, 1, 0, 0, 1});
        case TOrientation::Flop: return remap(s, w, h, {w - 1, 0, -1, 0, 0, 1});
        case TOrientation::Rotate180: return remap(s, w, h, {w - 1, h - 1, -1, 0, 0, -1});
        case TOrientation::Flip: return remap(s, w, h, {0, h - 1, 1, 0, 0, -1});
        case TOrientation::Transpose: return remap(s, h, w, {0, 0, 0, 1, 1, 0});
        // For a 3 × 2 source, output (x, y) takes source (y, 1 - x): the top-left output pixel
        // comes from the bottom-left corner, which is a clockwise turn.
        case TOrientation::Rotate90: return remap(s, h, w, {0, h - 1, 0, 1, -1, 0});
        case TOrientation::Transverse: return remap(s, h, w, {w - 1, h - 1, 0, -1, -1, 0});
        case TOrientation::Rotate270: return remap(s, h, w, {w - 1, 0, 0, -1, 1, 0});
    }
    // Reached only with a value outside the enumeration, such as one made by a cast.
    throw EConvertError(kMsgBadRotation);
}

std::unique_ptr<TBitmap> Rotated(const TBitmap& source, int degrees) {
    if (degrees % 90 != 0) throw EConvertError(kMsgBadRotation);
    // C++ remainders keep the dividend's sign, hence the added 4: -90 gives -1, then 3, a turn of
    // 270; 450 gives 5, then 1, a turn of 90.
    switch (((degrees / 90) % 4 + 4) % 4) {
        case 1: return Transformed(source, TOrientation::Rotate90);
        case 2: return Transformed(source, TOrientation::Rotate180);
        case 3: return Transformed(source, TOrientation::Rotate270);
        default: return Transformed(source, TOrientation::Normal);
    }
}

std::unique_ptr<TBitmap> Flipped(const TBitmap& source) { return Transformed(source, TOrientation::Flip); }
std::unique_ptr<TBitmap> Flopped(const TBitmap& source) { return Transformed(source, TOrientation::Flop); }

std::unique_ptr<TBitmap> Oriented(const TBitmap& source, int exifOrientation) {
    // The cast below relies on TOrientation using the same numbers 1 to 8.
    if (exifOrientation < 1 || exifOrientation > 8) exifOrientation = 1;
    return Transformed(source, static_cast<TOrientation>(exifOrientation));
}

namespace {

// A decimal integer at the front of text, consumed; false when none or too large.
bool takeNumber(std::string_view& text, int& value) {
    // Refuses a sign, which from_chars would accept as a minus. Zero passes here, as offsets may
    // be 0; ParseCrop checks the sizes itself.
    if (text.empty() || text.front() < '0' || text.front() > '9') return false;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc()) return false;
    text.remove_prefix(static_cast<size_t>(end - text.data()));
    return true;
}

// Leaves text alone on a mismatch, so callers can try one character after another.
bool take(std::string_view& text, char c) {
    if (text.empty() || text.front() != c) return false;
    text.remove_prefix(1);
    return true;
}

}  // namespace

std::optional<TCrop> ParseCrop(std::string_view text) {
    TCrop crop;
    if (!takeNumber(text, crop.width)) return std::nullopt;
    if (take(text, ':')) {
        crop.aspect = true;
        if (!takeNumber(text, crop.height) || !text.empty()) return std::nullopt;
    } else {
        if (!(take(text, 'x') || take(text, 'X')) || !takeNumber(text, crop.height)) return std::nullopt;
        if (!text.empty()) {
            // The && and || chain consumes text from left to right and fills x and y on the way,
            // so the order of its terms is the grammar.
            if (!take(text, '+') || !takeNumber(text, crop.x) || !take(text, '+') || !takeNumber(text, crop.y) ||
                !text.empty())
                return std::nullopt;
        }
    }
    if (crop.width <= 0 || crop.height <= 0) return std::nullopt;
    return crop;
}

// Leaves rect unwritten when it returns false.
bool CropRectangle(const TCrop& crop, int width, int height, TCropRect& rect) {
    if (width <= 0 || height <= 0 || crop.width <= 0 || crop.height <= 0) return false;
    if (crop.aspect) {
        // Compare width/height with crop.width/crop.height without rounding.
        const int64_t lhs = int64_t(width) * crop.height, rhs = int64_t(height) * crop.width;
        // For 16:9 on 4000 × 3000, 36,000 is below 48,000, so the width stays and the height
        // becomes 72,016 / 32 = 2250, with top at 375.
        int64_t w = width, h = height;
        if (lhs > rhs)  // wider than the ratio: keep the height
            w = (int64_t(height) * crop.width * 2 + crop.height) / (2 * crop.height);
        else if (lhs < rhs)
            h = (int64_t(width) * crop.height * 2 + crop.width) / (2 * crop.width);
        // An extreme ratio can round to 0: 1:1000 on 100 × 100 gives a width of 1200 / 2000 = 0,
        // raised to 1.
        w = std::clamp<int64_t>(w, 1, width);
        h = std::clamp<int64_t>(h, 1, height);
        rect = {static_cast<int>((width - w) / 2), static_cast<int>((height - h) / 2), static_cast<int>(w),
                static_cast<int>(h)};
        return true;
    }
    if (crop.x >= width || crop.y >= height) return false;
    rect.left = crop.x;
    rect.top = crop.y;
    // A width of 200 at x = 900 in a picture 1000 wide is cut to 100.
    rect.width = static_cast<int>(std::min<int64_t>(crop.width, int64_t(width) - crop.x));
    rect.height = static_cast<int>(std::min<int64_t>(crop.height, int64_t(height) - crop.y));
    return true;
}

std::unique_ptr<TBitmap> Cropped(const TBitmap& source, const TCrop& crop) {
    TCropRect rect;
    if (!CropRectangle(crop, source.Width(), source.Height(), rect)) throw EConvertError(kMsgCropOutside);
    return Cropped(source, rect);
}

std::unique_ptr<TBitmap> Cropped(const TBitmap& source, const TCropRect& rect) {
    // Unlike the TCrop overload, this one does not clip: a rectangle even partly outside raises.
    // The sums are 64-bit so that large values cannot overflow and pass the test.
    if (rect.width <= 0 || rect.height <= 0 || rect.left < 0 || rect.top < 0 ||
        int64_t(rect.left) + rect.width > source.Width() || int64_t(rect.top) + rect.height > source.Height())
        throw EConvertError(kMsgCropOutside);
    return remap(source, rect.width, rect.height, {rect.left, rect.top, 1, 0, 0, 1});
}

}  // namespace lumivance
