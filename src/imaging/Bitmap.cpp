// SPDX-License-Identifier: GPL-3.0-or-later
#include "imaging/Bitmap.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <mutex>

#include "imaging/Canvas.h"
#include "runtime/Exception.h"
#include "runtime/ResourceLimit.h"

namespace lumivance {

namespace {

// The pixel bytes of an image: either a vector handed over by a reader, or a
// buffer allocated here, zeroed unless the caller is about to write every byte.
class PixelBytes {
public:
    PixelBytes() = default;
    PixelBytes(std::vector<uint8_t> bytes) : vector_(std::move(bytes)) {}  // NOLINT: adopts a reader's vector
    // Starts from empty members and lets the assignment below do the deep copy.
    PixelBytes(const PixelBytes& other) { *this = other; }
    PixelBytes(PixelBytes&&) noexcept = default;
    PixelBytes& operator=(PixelBytes&&) noexcept = default;
    // Copies the bytes themselves, whichever of the two stores holds them, and empties the other
    // store so that only one is in use afterwards.
    PixelBytes& operator=(const PixelBytes& other) {
        if (this == &other) return *this;
        if (other.raw_) {
            raw_.reset(new uint8_t[other.rawSize_]);
            // Copies the full allocation, row padding included.
            std::memcpy(raw_.get(), other.raw_.get(), other.rawSize_);
            rawSize_ = other.rawSize_;
            vector_.clear();
        } else {
            vector_ = other.vector_;
            raw_.reset();
            rawSize_ = 0;
        }
        return *this;
    }

    // size bytes, all of them zero.
    static PixelBytes Zeroed(size_t size) { return PixelBytes(std::vector<uint8_t>(size)); }
    // size bytes left as the allocator gives them: the caller writes them all.
    static PixelBytes Unset(size_t size) {
        PixelBytes bytes;
        // Zero bytes need no allocation; data() then falls back on the empty vector.
        if (size == 0) return bytes;
        bytes.raw_.reset(new uint8_t[size]);
        bytes.rawSize_ = size;
        return bytes;
    }

    // raw_ alone decides which store is live. rawSize_ cannot, since a move leaves the old number
    // behind in the source.
    uint8_t* data() { return raw_ ? raw_.get() : vector_.data(); }
    const uint8_t* data() const { return raw_ ? raw_.get() : vector_.data(); }

private:
    std::vector<uint8_t> vector_;
    std::unique_ptr<uint8_t[]> raw_;
    size_t rawSize_ = 0;
};

}  // namespace

// The whole state of a picture, held through a shared pointer. Assigning one bitmap to another
// shares this object, and detach() makes a private copy before a change in place. Operations that
// change size or format build a new Image and swap it in at the end, so an exception on the way
// leaves the old picture intact.
struct TBitmap::Image {
    TPixelFormat format = pfDevice;
    int width = 0;
    int height = 0;
    // Bytes from one stored row to the next, padding included; code that walks rows must use this
    // and not the width.
    size_t stride = 0;
    PixelBytes bits;  // bottom row first
    // The colours that indexed pixels refer to.
    std::vector<TRGBQuad> colorTable;
    // The palette remembered beside true-colour pixels; decoding never looks at it.
    std::vector<TRGBQuad> keptPalette;
    bool os2 = false;
    // Valid only while the picture is unchanged, so detach() clears it and newly built images
    // start without it.
    std::vector<uint8_t> originalFile;
};

LUMIVANCE_DEFINE_GRAPHIC_CLASS(TBitmap, TGraphic)

int BitsPerPixelOf(TPixelFormat format) {
    switch (format) {
        case pf1bit: return 1;
        case pf4bit: return 4;
        case pf8bit: return 8;
        case pf15bit:
        case pf16bit: return 16;
        case pf32bit: return 32;
        case pfDevice:
        // pfDevice shares the layout of 24-bit pixels, which is why decodeRow and encodeRow treat
        // both in their default case.
        case pf24bit:
        case pfCustom: return 24;
    }
    return 24;
}

namespace {

// The 16 standard colours: the VGA set, in the order of the 4-bit palette.
constexpr std::array<TColor, 16> kStandardColors = {
    RGB(0, 0, 0),       RGB(128, 0, 0),   RGB(0, 128, 0),   RGB(128, 128, 0),
    RGB(0, 0, 128),     RGB(128, 0, 128), RGB(0, 128, 128), RGB(192, 192, 192),
    RGB(128, 128, 128), RGB(255, 0, 0),   RGB(0, 255, 0),   RGB(255, 255, 0),
    RGB(0, 0, 255),     RGB(255, 0, 255), RGB(0, 255, 255), RGB(255, 255, 255),
};

// Builds exactly 256 entries: 16 standard colours, 6 × 6 × 6 = 216 cube colours and 24 greys.
// HalftoneIndex loops over 256 entries without checking the size, so the total must stay the same.
std::vector<TRGBQuad> makeHalftone() {
    std::vector<TRGBQuad> pal;
    pal.reserve(256);
    for (TColor c : kStandardColors) pal.push_back(QuadOf(c));
    // Steps of 51 run from 0 to 255. Some cube corners repeat standard colours; a search then
    // returns the standard one, as it has the lower index.
    for (int r = 0; r < 6; ++r)
        for (int g = 0; g < 6; ++g)
            for (int b = 0; b < 6; ++b)
                pal.push_back(TRGBQuad{uint8_t(b * 51), uint8_t(g * 51), uint8_t(r * 51), 0});
    // Grey steps that neither the cube nor the standard colours hold.
    for (int i = 1; i <= 24; ++i) {
        auto v = uint8_t(i * 10);
        pal.push_back(TRGBQuad{v, v, v, 0});
    }
    return pal;
}

// Any format other than 1-bit and 4-bit gets the halftone palette, so callers ask only for indexed
// formats.
std::vector<TRGBQuad> standardTable(TPixelFormat format) {
    if (format == pf1bit) return {QuadOf(clBlack), QuadOf(clWhite)};
    if (format == pf4bit) {
        std::vector<TRGBQuad> t;
        for (TColor c : kStandardColors) t.push_back(QuadOf(c));
        return t;
    }
    return HalftonePalette();
}

// Squared distance keeps the same order as true distance and needs no root. Its maximum, 3 × 255 ×
// 255 = 195,075, is far below the 1 << 30 that searches start from.
int distance2(const TRGBQuad& q, int r, int g, int b) {
    int dr = q.rgbRed - r, dg = q.rgbGreen - g, db = q.rgbBlue - b;
    return dr * dr + dg * dg + db * db;
}

uint8_t nearestIn(const std::vector<TRGBQuad>& table, uint8_t r, uint8_t g, uint8_t b) {
    int best = 0;
    int bestDist = 1 << 30;
    // Stops at 256 entries because the result must fit in a byte. An empty table gives index 0,
    // which decodeRow shows as black.
    for (size_t i = 0; i < table.size() && i < 256; ++i) {
        int d = distance2(table[i], r, g, b);
        // The strict comparison keeps the first of several equally near entries.
        if (d < bestDist) {
            bestDist = d;
            best = static_cast<int>(i);
        }
    }
    return static_cast<uint8_t>(best);
}

// For each 8 × 8 × 8 cell of colour space, the halftone entries that can be
// nearest to some colour of the cell; the exact search then scans only those.
struct HalftoneIndex {
    // 32768 + 1 offsets into entries (about 74,000 of them: more than 16 bits hold).
    std::vector<uint32_t> start;
    // Holds the candidate lists of all cells end to end; cell c owns the positions from start[c]
    // up to, but not including, start[c + 1].
    std::vector<uint8_t> entries;

    // Each cell covers 8 values per channel. An entry is kept if its smallest possible distance to
    // the cell is no more than the best worst-case distance of any entry; one beyond that can
    // never be nearest to a colour in the cell.
    HalftoneIndex() {
        const auto& pal = HalftonePalette();
        start.resize(32768 + 1);
        for (int cell = 0; cell < 32768; ++cell) {
            // Unpacks five bits each of red, green and blue; NearestHalftoneIndex packs them in
            // the same order, and the two must match.
            int lo[3] = {(cell >> 10) * 8, ((cell >> 5) & 31) * 8, (cell & 31) * 8};
            int dmin[256];
            int bound = 1 << 30;
            for (int i = 0; i < 256; ++i) {
                int v[3] = {pal[i].rgbRed, pal[i].rgbGreen, pal[i].rgbBlue};
                int mn = 0, mx = 0;
                for (int k = 0; k < 3; ++k) {
                    int a = lo[k], z = lo[k] + 7;
                    // For a cell range of 8 to 15 and an entry value of 20, near is 5 and far is
                    // 12; an entry value inside the range has near 0.
                    int near = v[k] < a ? a - v[k] : v[k] > z ? v[k] - z : 0;
                    int far = std::max(std::abs(v[k] - a), std::abs(v[k] - z));
                    mn += near * near;
                    mx += far * far;
                }
                dmin[i] = mn;
                // Some entry is within this distance of every colour in the cell, so the nearest
                // one is too.
                bound = std::min(bound, mx);
            }
            start[cell] = static_cast<uint32_t>(entries.size());
            // Equality is kept so that ties stay in the list. Entries go in by rising index.
            for (int i = 0; i < 256; ++i)
                if (dmin[i] <= bound) entries.push_back(static_cast<uint8_t>(i));
        }
        // The extra offset closes the last cell, so start[cell + 1] can be read for every cell.
        start[32768] = static_cast<uint32_t>(entries.size());
    }
};

}  // namespace

// Built at the first call and shared from then on; the static's initialisation runs once even if
// several threads arrive together.
const std::vector<TRGBQuad>& HalftonePalette() {
    static const std::vector<TRGBQuad> palette = makeHalftone();
    return palette;
}

// Gives the same answer as scanning the whole palette, but looks only at the candidates of the
// colour's cell. The first call pays for building the index.
uint8_t NearestHalftoneIndex(uint8_t r, uint8_t g, uint8_t b) {
    static const HalftoneIndex index;
    const auto& pal = HalftonePalette();
    // Colour (200, 100, 50) reduces to 25, 12 and 6, so its cell is 25 × 1024 + 12 × 32 + 6 =
    // 25990.
    int cell = ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3);
    size_t from = index.start[cell], to = index.start[cell + 1];
    if (to <= from) return nearestIn(pal, r, g, b);
    int best = 256, bestDist = 1 << 30;
    for (size_t k = from; k < to; ++k) {
        int i = index.entries[k];
        int d = distance2(pal[i], r, g, b);
        // On equal distances the lower index wins, which matches nearestIn.
        if (d < bestDist || (d == bestDist && i < best)) {
            bestDist = d;
            best = i;
        }
    }
    return static_cast<uint8_t>(best);
}

namespace {

// Decodes one stored row of any format into blue-green-red triples.
void decodeRow(const TBitmap::Image& im, const uint8_t* row, uint8_t* bgr) {
    const int w = im.width;
    auto fromTable = [&](int index, uint8_t* out) {
        if (index < static_cast<int>(im.colorTable.size())) {
            const TRGBQuad& q = im.colorTable[index];
            out[0] = q.rgbBlue;
            out[1] = q.rgbGreen;
            out[2] = q.rgbRed;
        } else {
            out[0] = out[1] = out[2] = 0;  // an index beyond the table is black
        }
    };
    switch (im.format) {
        case pf1bit:
            // The leftmost pixel is the highest bit: x = 10 reads byte 1, bit 5.
            for (int x = 0; x < w; ++x) fromTable((row[x >> 3] >> (7 - (x & 7))) & 1, bgr + 3 * x);
            break;
        case pf4bit:
            // Even columns sit in the high half of the byte and odd columns in the low half.
            for (int x = 0; x < w; ++x) fromTable((x & 1) ? row[x >> 1] & 15 : row[x >> 1] >> 4, bgr + 3 * x);
            break;
        case pf8bit:
            for (int x = 0; x < w; ++x) fromTable(row[x], bgr + 3 * x);
            break;
        case pf15bit:
        case pf16bit:
            for (int x = 0; x < w; ++x) {
                // The low byte comes first in memory, whatever the processor's own byte order.
                unsigned v = row[2 * x] | (row[2 * x + 1] << 8);
                unsigned r, g, b;
                if (im.format == pf15bit) {
                    r = (v >> 10) & 31; g = (v >> 5) & 31; b = v & 31;
                    // Copies the top bits into the empty low ones, so 31 becomes 255 instead of
                    // 248, and 0 stays 0.
                    g = (g << 3) | (g >> 2);
                } else {
                    r = (v >> 11) & 31; g = (v >> 5) & 63; b = v & 31;
                    // Green has six bits in this format, so it shifts by 2 and 63 becomes 255.
                    g = (g << 2) | (g >> 4);
                }
                bgr[3 * x] = uint8_t((b << 3) | (b >> 2));
                bgr[3 * x + 1] = uint8_t(g);
                bgr[3 * x + 2] = uint8_t((r << 3) | (r >> 2));
            }
            break;
        case pf32bit:
            // Drops the fourth byte of each pixel; the first three are already in blue-green-red
            // order.
            for (int x = 0; x < w; ++x) std::memcpy(bgr + 3 * x, row + 4 * x, 3);
            break;
        default:
            std::memcpy(bgr, row, static_cast<size_t>(w) * 3);
            break;
    }
}

// Encodes blue-green-red triples into one row of the given format.
void encodeRow(const TBitmap::Image& im, const uint8_t* bgr, uint8_t* row) {
    const int w = im.width;
    // Compared once per row, not per pixel: the table has 256 entries.
    const bool halftone = im.format == pf8bit && im.colorTable == HalftonePalette();
    auto index = [&](int x) -> uint8_t {
        const uint8_t* p = bgr + 3 * x;
        if (halftone) return NearestHalftoneIndex(p[2], p[1], p[0]);
        return nearestIn(im.colorTable, p[2], p[1], p[0]);
    };
    switch (im.format) {
        case pf1bit:
            // Pixels are merged in with OR, so the row must start at zero. This also clears its
            // padding.
            std::memset(row, 0, im.stride);
            for (int x = 0; x < w; ++x) row[x >> 3] |= uint8_t((index(x) & 1) << (7 - (x & 7)));
            break;
        case pf4bit:
            std::memset(row, 0, im.stride);
            for (int x = 0; x < w; ++x) row[x >> 1] |= uint8_t((x & 1) ? (index(x) & 15) : (index(x) & 15) << 4);
            break;
        case pf8bit:
            // From 8 bits up only pixel bytes are written, so the padding keeps its former
            // content; callers pass rows that start out zeroed.
            for (int x = 0; x < w; ++x) row[x] = index(x);
            break;
        case pf15bit:
        case pf16bit:
            for (int x = 0; x < w; ++x) {
                const uint8_t* p = bgr + 3 * x;
                // Keeps the top bits of each channel: red 200 is stored as 25 and decodes to 206,
                // so a round trip can shift a colour slightly.
                unsigned v = im.format == pf15bit ? ((p[2] >> 3) << 10) | ((p[1] >> 3) << 5) | (p[0] >> 3)
                                                  : ((p[2] >> 3) << 11) | ((p[1] >> 2) << 5) | (p[0] >> 3);
                row[2 * x] = uint8_t(v);
                row[2 * x + 1] = uint8_t(v >> 8);
            }
            break;
        case pf32bit:
            for (int x = 0; x < w; ++x) {
                std::memcpy(row + 4 * x, bgr + 3 * x, 3);
                // The unused byte is set to 0 and not preserved, even when a row is decoded and
                // encoded again.
                row[4 * x + 3] = 0;
            }
            break;
        default:
            std::memcpy(row, bgr, static_cast<size_t>(w) * 3);
            break;
    }
}

// Fills every pixel of a freshly sized image with one colour.
void fillImage(TBitmap::Image& im, TColor color, int fromRowTop, int fromX) {
    if (im.width == 0 || im.height == 0) return;  // no rows to fill (and no row buffer to copy from)
    std::vector<uint8_t> bgr(static_cast<size_t>(im.width) * 3);
    for (int x = 0; x < im.width; ++x) {
        bgr[3 * x] = GetBValue(color);
        bgr[3 * x + 1] = GetGValue(color);
        bgr[3 * x + 2] = GetRValue(color);
    }
    // One encoded row serves all fully painted rows. The vector starts zeroed, so copying a full
    // stride also gives them clean padding.
    std::vector<uint8_t> encoded(im.stride);
    encodeRow(im, bgr.data(), encoded.data());
    for (int r = 0; r < im.height; ++r) {
        // r counts from the top while storage starts at the bottom: with height 3, r = 0 is stored
        // row 2.
        uint8_t* row = im.bits.data() + static_cast<size_t>(im.height - 1 - r) * im.stride;
        if (r >= fromRowTop) {
            std::memcpy(row, encoded.data(), im.stride);
        } else if (fromX < im.width) {
            // Only the new columns to the right of the kept area.
            std::vector<uint8_t> decoded(static_cast<size_t>(im.width) * 3);
            // Pixels can share a byte in 1-bit and 4-bit rows, so the row is decoded, its new
            // columns replaced, and the whole encoded again.
            decodeRow(im, row, decoded.data());
            std::memcpy(decoded.data() + 3 * fromX, bgr.data() + 3 * fromX, static_cast<size_t>(im.width - fromX) * 3);
            encodeRow(im, decoded.data(), row);
        }
    }
}

// Zeroed memory matters here because encodeRow leaves the padding untouched in several formats.
PixelBytes allocateBits(size_t bytes) {
    return CatchOutOfMemory([&] { return PixelBytes::Zeroed(bytes); });
}

}  // namespace

// An image always exists, even for an empty bitmap, so the accessors need no null test.
TBitmap::TBitmap() : image_(std::make_shared<Image>()) {}
TBitmap::~TBitmap() = default;

int TBitmap::Width() const { return image_->width; }
int TBitmap::Height() const { return image_->height; }
bool TBitmap::Empty() const { return image_->width == 0 || image_->height == 0; }
TPixelFormat TBitmap::PixelFormat() const { return image_->format; }
size_t TBitmap::Stride() const { return image_->stride; }
const std::vector<TRGBQuad>& TBitmap::ColorTable() const { return image_->colorTable; }
const std::vector<TRGBQuad>& TBitmap::KeptPalette() const { return image_->keptPalette; }
bool TBitmap::IsOS2() const { return image_->os2; }
const std::vector<uint8_t>& TBitmap::OriginalFileBytes() const { return image_->originalFile; }

// Must run before any change in place. It separates this bitmap from others sharing the image and
// forgets the original file bytes, which would no longer match; the other bitmaps keep theirs.
void TBitmap::detach() {
    if (image_.use_count() > 1) image_ = std::make_shared<Image>(*image_);
    image_->originalFile.clear();
}

// Replaces the colours only. Stored indices stay as they are, so indexed pixels change appearance.
void TBitmap::SetColorTable(std::vector<TRGBQuad> table) {
    detach();
    image_->colorTable = std::move(table);
    SetPaletteModified(true);
}

void TBitmap::SetKeptPalette(std::vector<TRGBQuad> palette) {
    detach();
    image_->keptPalette = std::move(palette);
}

void TBitmap::SetOS2(bool value) {
    if (image_->os2 == value) return;
    // Copied out before detach() clears them and put back after, because this flag alone does not
    // make the original bytes outdated.
    auto bytes = image_->originalFile;
    detach();
    image_->os2 = value;
    image_->originalFile = std::move(bytes);
}

void TBitmap::SetOriginalFileBytes(std::vector<uint8_t> bytes) {
    // Has to come first, as it clears the very field set on the next line.
    detach();
    image_->originalFile = std::move(bytes);
}

// The table the pixels really use goes before the one merely remembered; the result is empty if
// there is neither.
std::vector<TRGBQuad> TBitmap::Palette() const {
    if (!image_->colorTable.empty()) return image_->colorTable;
    return image_->keptPalette;
}

// Looks at the canvas only if one was already made, so that resizing does not create one.
TColor TBitmap::fillColor() const { return canvas_ ? canvas_->Brush.Color : clWhite; }

// The image of this bitmap's format and palette at a new size, its pixels
// not yet allocated.
std::shared_ptr<TBitmap::Image> TBitmap::resizedShape(int& width, int& height) const {
    // The parameters are references, so the clamped values go back to the caller, which computes
    // the byte count from them: (-5, 10) becomes 0 × 10 and needs no bytes.
    if (width < 0) width = 0;
    if (height < 0) height = 0;
    CheckPictureSize(width, height);
    const Image& old = *image_;
    auto next = std::make_shared<Image>();
    next->format = old.format;
    next->colorTable = old.colorTable;
    next->keptPalette = old.keptPalette;
    next->os2 = old.os2;
    if ((next->format == pf1bit || next->format == pf4bit || next->format == pf8bit) && next->colorTable.empty())
        next->colorTable = standardTable(next->format);
    next->width = width;
    next->height = height;
    next->stride = BytesPerScanline(width, BitsPerPixelOf(next->format));
    return next;
}

// Keeps the top-left part of the old picture and fills the rest with the canvas brush colour, or
// white if there is no canvas.
void TBitmap::resize(int width, int height) {
    auto next = resizedShape(width, height);
    const Image& old = *image_;
    int keepRows = std::min(old.height, height);
    int keepCols = std::min(old.width, width);
    const size_t bytes = next->stride * static_cast<size_t>(height);
    if (keepRows > 0 && keepCols > 0) {
        next->bits = allocateBits(bytes);
        size_t keepBytes = std::min(old.stride, next->stride);
        for (int r = 0; r < keepRows; ++r) {
            // Both rows are counted from the top. Growing from 2 rows to 3 moves the top row from
            // stored row 1 to stored row 2, leaving stored row 0 for the fill.
            const uint8_t* src = old.bits.data() + static_cast<size_t>(old.height - 1 - r) * old.stride;
            uint8_t* dst = next->bits.data() + static_cast<size_t>(height - 1 - r) * next->stride;
            std::memcpy(dst, src, keepBytes);
        }
        fillImage(*next, fillColor(), keepRows, keepCols);
    } else {
        // Nothing is kept: the fill writes every byte of every row, padding
        // included, so the bytes need no clearing first.
        next->bits = CatchOutOfMemory([&] { return PixelBytes::Unset(bytes); });
        fillImage(*next, fillColor(), 0, 0);
    }
    // Last step on purpose: old refers to the previous image until here.
    image_ = std::move(next);
}

// Like a resize that keeps nothing, but pixel contents are undefined until the caller paints them
// all.
void TBitmap::SetSizeUnfilled(int width, int height) {
    auto next = resizedShape(width, height);
    const size_t bytes = next->stride * static_cast<size_t>(height);
    next->bits = CatchOutOfMemory([&] { return PixelBytes::Unset(bytes); });
    // The caller paints every pixel, never the bytes that pad each row to its
    // stride: they are zeroed here, so writers that store whole rows never
    // put left-over memory into a file. A row's last partial byte counts as
    // padding too (its pixel bits are painted over the zeros).
    const size_t pixelRow = static_cast<size_t>(width) * size_t(BitsPerPixelOf(next->format)) / 8;
    if (pixelRow < next->stride)
        for (int r = 0; r < height; ++r)
            std::memset(next->bits.data() + size_t(r) * next->stride + pixelRow, 0, next->stride - pixelRow);
    image_ = std::move(next);
    Changed(this);
}

void TBitmap::SetWidth(int value) { SetSize(value, image_->height); }
void TBitmap::SetHeight(int value) { SetSize(image_->width, value); }

// The same size returns early, with no new image and no change notice.
void TBitmap::SetSize(int width, int height) {
    if (width == image_->width && height == image_->height) return;
    resize(width, height);
    Changed(this);
}

// Converts each row through blue-green-red triples into a new image. Going to an indexed format
// uses the standard table and drops any kept palette; other targets remember the source's palette.
void TBitmap::SetPixelFormat(TPixelFormat format) {
    if (format == pfCustom) throw EInvalidGraphic(kMsgInvalidPixelFormat);
    if (format == image_->format) return;
    const Image& old = *image_;
    auto next = std::make_shared<Image>();
    next->format = format;
    next->width = old.width;
    next->height = old.height;
    next->os2 = old.os2;
    next->stride = BytesPerScanline(old.width, BitsPerPixelOf(format));
    bool oldIndexed = old.format == pf1bit || old.format == pf4bit || old.format == pf8bit;
    if (format == pf1bit || format == pf4bit || format == pf8bit) {
        next->colorTable = standardTable(format);
    } else {
        // A palette-based source keeps its palette beside the true-colour pixels.
        next->keptPalette = oldIndexed ? old.colorTable : old.keptPalette;
    }
    next->bits = allocateBits(next->stride * static_cast<size_t>(old.height));
    std::vector<uint8_t> bgr(static_cast<size_t>(old.width) * 3);
    for (int r = 0; r < old.height; ++r) {
        // Both images have the same height and store the bottom row first, so rows are matched by
        // storage order without flipping.
        decodeRow(old, old.bits.data() + static_cast<size_t>(r) * old.stride, bgr.data());
        encodeRow(*next, bgr.data(), next->bits.data() + static_cast<size_t>(r) * next->stride);
    }
    image_ = std::move(next);
    Changed(this);
}

// Takes over pixels prepared by a reader, stored bottom row first at the stride computed here. No
// bits at all means a white picture.
void TBitmap::SetImage(TPixelFormat format, int width, int height, std::vector<uint8_t> bits,
                       std::vector<TRGBQuad> colorTable) {
    if (format == pfCustom) throw EInvalidGraphic(kMsgInvalidPixelFormat);
    CheckPictureSize(width, height);
    auto next = std::make_shared<Image>();
    next->format = format;
    next->width = width;
    next->height = height;
    next->stride = BytesPerScanline(width, BitsPerPixelOf(format));
    next->colorTable = std::move(colorTable);
    if ((format == pf1bit || format == pf4bit || format == pf8bit) && next->colorTable.empty())
        next->colorTable = standardTable(format);
    size_t need = next->stride * static_cast<size_t>(height);
    if (bits.empty()) {
        next->bits = allocateBits(need);
        fillImage(*next, clWhite, 0, 0);
    } else {
        // The size must match exactly, padding included, since rows are later read without any
        // further check on the buffer's length.
        if (bits.size() != need) throw EInvalidGraphic(kMsgInvalidBitmap);
        next->bits = std::move(bits);
    }
    image_ = std::move(next);
    SetPaletteModified(true);
    Changed(this);
}

// Returns a writable row, counted from the top. It detaches first, so the pointer belongs to this
// bitmap alone; fetch it again after the bitmap is assigned, resized or converted.
uint8_t* TBitmap::ScanLine(int row) {
    if (row < 0 || row >= image_->height) throw EInvalidOperation(kMsgScanLineOutOfRange);
    detach();
    return image_->bits.data() + static_cast<size_t>(image_->height - 1 - row) * image_->stride;
}

// Reading leaves sharing and the original file bytes alone, so prefer it over ScanLine when
// nothing is written.
const uint8_t* TBitmap::ScanLineRead(int row) const {
    if (row < 0 || row >= image_->height) throw EInvalidOperation(kMsgScanLineOutOfRange);
    return image_->bits.data() + static_cast<size_t>(image_->height - 1 - row) * image_->stride;
}

const uint8_t* TBitmap::Bits() const { return image_->bits.data(); }

// Points to the bottom row, as storage begins there, and detaches as ScanLine does.
uint8_t* TBitmap::MutableBits() {
    detach();
    return image_->bits.data();
}

// A column outside the picture gives black, while a row outside it throws from ScanLineRead.
TColor TBitmap::GetPixel(int x, int y) const {
    if (x < 0 || x >= image_->width) return clBlack;
    const uint8_t* row = ScanLineRead(y);
    if (image_->format == pf24bit || image_->format == pfDevice) return RGB(row[3 * x + 2], row[3 * x + 1], row[3 * x]);
    std::vector<uint8_t> all(static_cast<size_t>(image_->width) * 3);
    // Other formats decode the entire row for a single pixel, so loops over many pixels do better
    // with DecodeRowBGR.
    decodeRow(*image_, row, all.data());
    return RGB(all[3 * x + 2], all[3 * x + 1], all[3 * x]);
}

// Ignores a column outside the picture but throws for a bad row. The whole row is decoded, changed
// and encoded again, because pixels may share bytes and colours must be matched to the table.
void TBitmap::SetPixel(int x, int y, TColor color) {
    if (x < 0 || x >= image_->width) return;
    uint8_t* row = ScanLine(y);
    std::vector<uint8_t> all(static_cast<size_t>(image_->width) * 3);
    decodeRow(*image_, row, all.data());
    all[3 * x] = GetBValue(color);
    all[3 * x + 1] = GetGValue(color);
    all[3 * x + 2] = GetRValue(color);
    encodeRow(*image_, all.data(), row);
}

TColor TBitmap::TransparentColor() const {
    // clDefault means that no colour was chosen, so the picture supplies its own.
    if (transparentColor_ != clDefault) return transparentColor_;
    if (Empty()) return clWhite;
    // The last row counted from the top, first column: the bottom-left pixel.
    return GetPixel(0, image_->height - 1);
}

void TBitmap::SetTransparentColor(TColor color) {
    if (color == transparentColor_) return;
    transparentColor_ = color;
    Changed(this);
}

TCanvas& TBitmap::Canvas() {
    // Made on first use and tied to this bitmap, so it stays valid when image_ is replaced.
    if (!canvas_) canvas_ = std::make_unique<TBitmapCanvas>(*this);
    return *canvas_;
}

// A null source empties the bitmap but keeps its pixel format. Another bitmap is taken by sharing
// its image, so the cost does not depend on its size. Other sources go to the base class.
void TBitmap::Assign(const TPersistent* source) {
    if (source == nullptr) {
        auto next = std::make_shared<Image>();
        next->format = image_->format;
        image_ = std::move(next);
        Changed(this);
        return;
    }
    if (const auto* other = dynamic_cast<const TBitmap*>(source)) {
        if (other == this) return;
        // No pixels are copied here; whichever bitmap is changed first makes its own copy in
        // detach().
        image_ = other->image_;
        transparentColor_ = other->transparentColor_;
        SetTransparentSilently(other->Transparent());
        SetPaletteModified(true);
        Changed(this);
        return;
    }
    TGraphic::Assign(source);
}

// Stretches the whole picture into rect; an empty picture draws nothing.
void TBitmap::Draw(TCanvas& canvas, const TRect& rect) {
    if (Empty()) return;
    TRect src{0, 0, Width(), Height()};
    if (Transparent())
        canvas.StretchBitmapTransparent(rect, *this, src, TransparentColor());
    else
        canvas.StretchBitmap(rect, *this, src);
}

// The row counts from the top, and bgr must have room for three bytes per pixel of width. A row
// outside the picture throws.
void TBitmap::DecodeRowBGR(int row, uint8_t* bgr) const { decodeRow(*image_, ScanLineRead(row), bgr); }

}  // namespace lumivance
