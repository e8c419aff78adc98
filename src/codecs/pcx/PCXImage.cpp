// SPDX-License-Identifier: GPL-3.0-or-later
// PCX writing (ZSoft PCX version 5, run-length encoding) and reading.
#include "codecs/pcx/PCXImage.h"

#include <algorithm>

#include "codecs/ByteReader.h"
#include "codecs/ByteWriter.h"
#include "imaging/Canvas.h"
#include "imaging/Picture.h"
#include "runtime/Exception.h"
#include "runtime/ResourceLimit.h"
#include "runtime/SafeFile.h"
#include "runtime/Stream.h"

namespace lumivance {

LUMIVANCE_DEFINE_GRAPHIC_CLASS(TPCXImage, TGraphic)

namespace {

constexpr uint8_t kManufacturer = 10;
constexpr uint8_t kVersion = 5;
constexpr uint8_t kEncodingRLE = 1;
constexpr uint16_t kResolution = 72;
constexpr uint16_t kPaletteInfoColor = 1;
// A count byte is 0xC0 | n for a piece of n equal samples, 1 ≤ n ≤ 63.
constexpr uint8_t kCountFlag = 0xC0;
constexpr size_t kMaxPiece = 63;
constexpr uint32_t kMaxField = 0xFFFF;

// The pieces of one plane row of n samples written from out on (at most
// 2n bytes); returns the end of what was written.
uint8_t* encodePlaneRow(const uint8_t* s, size_t n, uint8_t* out) {
    size_t i = 0;
    while (i < n) {
        const uint8_t v = s[i];
        if (i + 1 < n && s[i + 1] == v) {
            // A run, cut into pieces of at most 63 from its start.
            size_t run = 2;
            while (i + run < n && run < kMaxPiece && s[i + run] == v) ++run;
            *out++ = static_cast<uint8_t>(kCountFlag + run);
            *out++ = v;
            i += run;
        } else {
            // A lone value that would read as a count byte is a piece of one.
            if (v >= kCountFlag) *out++ = kCountFlag + 1;
            *out++ = v;
            ++i;
        }
    }
    return out;
}

struct Layout {
    int planes;
    int bitsPerPlane;
    uint32_t bytesPerLine;
};

Layout layoutOf(const TBitmap& bitmap) {
    const auto w = static_cast<uint32_t>(bitmap.Width());
    switch (bitmap.PixelFormat()) {
        case pf1bit: return {1, 1, (w + 7) / 8};
        case pf8bit: return {1, 8, w};
        default: return {3, 8, w};  // every other format, pfDevice included
    }
}

void fillHeader(TPCXFile& file, const TBitmap& bitmap, const Layout& layout) {
    const auto w = static_cast<uint32_t>(bitmap.Width());
    const auto h = static_cast<uint32_t>(bitmap.Height());
    if (w - 1 > kMaxField || h - 1 > kMaxField || layout.bytesPerLine > kMaxField)
        throw EInvalidGraphic(kMsgPCXBitmapTooLarge);

    std::vector<uint8_t> bytes;
    TByteWriter out(bytes);
    out.u8(kManufacturer);
    out.u8(kVersion);
    out.u8(kEncodingRLE);
    out.u8(static_cast<uint8_t>(layout.bitsPerPlane));
    out.le16(0);                               // window left
    out.le16(0);                               // window top
    out.le16(static_cast<uint16_t>(w - 1));    // window right
    out.le16(static_cast<uint16_t>(h - 1));    // window bottom
    out.le16(kResolution);                     // horizontal resolution
    out.le16(kResolution);                     // vertical resolution
    // Header colour map, 16 × red, green, blue: a 1-bit file keeps its two
    // colours there, where readers of monochrome files look; zeros otherwise.
    std::array<uint8_t, 48> colorMap{};
    if (layout.bitsPerPlane == 1) {
        const auto& table = bitmap.ColorTable();
        for (size_t i = 0; i < table.size() && i < 16; ++i) {
            colorMap[3 * i] = table[i].rgbRed;
            colorMap[3 * i + 1] = table[i].rgbGreen;
            colorMap[3 * i + 2] = table[i].rgbBlue;
        }
    }
    out.bytes(colorMap.data(), colorMap.size());
    out.u8(0);                                 // reserved
    out.u8(static_cast<uint8_t>(layout.planes));
    out.le16(static_cast<uint16_t>(layout.bytesPerLine));  // odd widths stay odd: no padding byte
    out.le16(kPaletteInfoColor);
    bytes.resize(kPCXHeaderSize, 0);           // filler
    std::copy(bytes.begin(), bytes.end(), file.Header.begin());

    file.BitsPerPixel = layout.planes * layout.bitsPerPlane;
    file.ColorCount = uint32_t{1} << file.BitsPerPixel;
    file.HasPalette = layout.planes == 1;
    file.PaletteBlock.fill(0);
    if (file.HasPalette) {
        file.PaletteBlock[0] = kPCXPaletteMarker;
        const auto& table = bitmap.ColorTable();
        for (size_t i = 0; i < table.size() && i < 256; ++i) {
            file.PaletteBlock[1 + 3 * i] = table[i].rgbRed;
            file.PaletteBlock[2 + 3 * i] = table[i].rgbGreen;
            file.PaletteBlock[3 + 3 * i] = table[i].rgbBlue;
        }
    }
}

// Rows top first; each row's planes red, green, blue, each encoded by
// itself. Rows are encoded into one buffer and written as they are made.
void writeTrueColorRows(TStream& stream, const TBitmap& bitmap) {
    const auto w = static_cast<size_t>(bitmap.Width());
    const bool bgr24 = bitmap.PixelFormat() == pf24bit || bitmap.PixelFormat() == pfDevice;
    std::vector<uint8_t> decoded(bgr24 ? 0 : 3 * w);
    std::vector<uint8_t> planes(3 * w);  // red, green, blue samples of one row
    uint8_t* const red = planes.data();
    uint8_t* const green = red + w;
    uint8_t* const blue = green + w;
    std::vector<uint8_t> encoded(6 * w);  // 2 bytes per sample at worst
    for (int y = 0; y < bitmap.Height(); ++y) {
        const uint8_t* px = bitmap.ScanLineRead(y);
        if (!bgr24) {
            bitmap.DecodeRowBGR(y, decoded.data());
            px = decoded.data();
        }
        for (size_t x = 0; x < w; ++x, px += 3) {
            blue[x] = px[0];
            green[x] = px[1];
            red[x] = px[2];
        }
        uint8_t* end = encodePlaneRow(red, w, encoded.data());
        end = encodePlaneRow(green, w, end);
        end = encodePlaneRow(blue, w, end);
        stream.WriteBuffer(encoded.data(), static_cast<size_t>(end - encoded.data()));
    }
}

void writeIndexedRows(TStream& stream, const TBitmap& bitmap, uint32_t bytesPerLine) {
    std::vector<uint8_t> encoded(2 * size_t{bytesPerLine});
    for (int y = 0; y < bitmap.Height(); ++y) {
        uint8_t* end = encodePlaneRow(bitmap.ScanLineRead(y), bytesPerLine, encoded.data());
        stream.WriteBuffer(encoded.data(), static_cast<size_t>(end - encoded.data()));
    }
}

}  // namespace

void EncodePCXPlaneRow(std::span<const uint8_t> samples, std::vector<uint8_t>& out) {
    const size_t used = out.size();
    out.resize(used + 2 * samples.size());
    uint8_t* end = encodePlaneRow(samples.data(), samples.size(), out.data() + used);
    out.resize(static_cast<size_t>(end - out.data()));
}

TPCXImage::TPCXImage() : bitmap_(std::make_unique<TBitmap>()) {}
TPCXImage::~TPCXImage() = default;

TPixelFormat TPCXImage::PixelFormat() const {
    switch (file_.BitsPerPixel) {
        case 1: return pf1bit;
        case 8: return pf8bit;
        case 24: return pf24bit;
        default: return pfDevice;
    }
}

int TPCXImage::Width() const { return bitmap_->Width(); }
int TPCXImage::Height() const { return bitmap_->Height(); }

void TPCXImage::SetWidth(int value) {
    if (value >= 0) bitmap_->SetWidth(value);
}

void TPCXImage::SetHeight(int value) {
    if (value >= 0) bitmap_->SetHeight(value);
}

bool TPCXImage::Empty() const { return bitmap_->Empty(); }

std::vector<TRGBQuad> TPCXImage::Palette() const { return palette_; }

void TPCXImage::Assign(const TPersistent* source) {
    if (const auto* picture = dynamic_cast<const TPicture*>(source)) {
        bitmap_->SetSize(picture->Width(), picture->Height());
        bitmap_->Canvas().Draw(0, 0, picture->Graphic());
        Changed();
        return;
    }
    if (const auto* bitmap = dynamic_cast<const TBitmap*>(source)) {
        bitmap_->Assign(bitmap);
        palette_ = bitmap->Palette();
        SetPaletteModified(true);
        Changed();
        return;
    }
    if (const auto* other = dynamic_cast<const TPCXImage*>(source)) {
        if (other == this) return;
        bitmap_->Assign(other->bitmap_.get());
        file_ = other->file_;
        palette_ = other->palette_;
        SetPaletteModified(true);
        Changed();
        return;
    }
    TGraphic::Assign(source);
}

void TPCXImage::Draw(TCanvas& canvas, const TRect& rect) {
    if (bitmap_->Empty()) return;
    canvas.StretchBitmap(rect, *bitmap_, TRect{0, 0, bitmap_->Width(), bitmap_->Height()});
}

// Reading follows the ZSoft PCX description: planes × bits per plane of
// 1 × 1, 1 × 2, 1 × 4, 1 × 8, 2 × 1, 3 × 1, 4 × 1 (indexed), 3 × 8 and
// 4 × 8 (red, green, blue, the fourth plane not kept); encoding 1
// (run-length) or 0 (stored). Leniencies, as other readers have them:
//  - runs may continue from one plane row or picture row into the next;
//  - a monochrome file whose header map has two equal first entries is
//    black and white;
//  - an 8-bit single-plane file without the 769-byte palette block is grey.
void DecodePCXFile(std::span<const uint8_t> data, TBitmap& bitmap, TPCXFile& file) {
    const TByteReader header(data, kMsgPCXTruncated);
    header.Need(0, kPCXHeaderSize);
    const uint8_t encoding = data[2];
    const int bits = data[3];
    const int planes = data[65];
    const int xmin = header.Le16At(4), ymin = header.Le16At(6), xmax = header.Le16At(8), ymax = header.Le16At(10);
    const size_t bytesPerLine = header.Le16At(66);
    if (data[0] != kManufacturer || encoding > 1 || xmax < xmin || ymax < ymin) throw EInvalidGraphic(kMsgPCXInvalid);
    const bool trueColor = bits == 8 && (planes == 3 || planes == 4);
    const bool indexed = (bits == 8 && planes == 1) || ((bits == 2 || bits == 4) && planes == 1) ||
                         (bits == 1 && planes >= 1 && planes <= 4);
    if (!trueColor && !indexed) throw EInvalidGraphic(kMsgPCXInvalid);
    const int width = xmax - xmin + 1, height = ymax - ymin + 1;
    if (bytesPerLine == 0 || bytesPerLine * 8 < size_t(width) * size_t(bits)) throw EInvalidGraphic(kMsgPCXInvalid);
    CheckPictureSize(width, height);

    // Each encoded byte gives at most 63 samples: a file too short for the
    // picture it claims is refused before the bitmap is allocated.
    const size_t rowBytes = bytesPerLine * size_t(planes);
    const uint64_t samples = uint64_t(rowBytes) * uint64_t(height);
    const size_t body = data.size() - kPCXHeaderSize;
    if (encoding == 1 ? (samples + kMaxPiece - 1) / kMaxPiece > body : samples > body)
        throw EInvalidGraphic(kMsgPCXTruncated);

    // Colours of indexed pictures: the palette block for 8 bits, the header map otherwise.
    const bool hasBlock = bits == 8 && planes == 1 && data.size() >= kPCXHeaderSize + kPCXPaletteBlockSize &&
                          data[data.size() - kPCXPaletteBlockSize] == kPCXPaletteMarker;
    uint8_t colors[256][3];
    if (bits == 8 && planes == 1) {
        for (int i = 0; i < 256; ++i)
            for (int c = 0; c < 3; ++c)
                colors[i][c] = hasBlock ? data[data.size() - kPCXPaletteBlockSize + 1 + 3 * i + c] : uint8_t(i);
    } else if (indexed) {
        for (int i = 0; i < 16; ++i)
            for (int c = 0; c < 3; ++c) colors[i][c] = data[16 + 3 * i + c];
        const bool mono = bits == 1 && planes == 1;
        if (mono && std::equal(colors[0], colors[0] + 3, colors[1])) {
            std::fill(colors[0], colors[0] + 3, uint8_t(0));
            std::fill(colors[1], colors[1] + 3, uint8_t(255));
        }
    }

    const size_t stride = BytesPerScanline(width, 24);
    std::vector<uint8_t> bits24(stride * size_t(height));
    std::vector<uint8_t> scan(rowBytes);
    size_t pos = kPCXHeaderSize;
    uint8_t runValue = 0;
    size_t runLeft = 0;  // samples of a run not yet used (runs may cross rows)
    for (int y = 0; y < height; ++y) {
        for (size_t at = 0; at < rowBytes;) {
            if (runLeft == 0) {
                if (pos >= data.size()) throw EInvalidGraphic(kMsgPCXTruncated);
                uint8_t b = data[pos++];
                runLeft = 1;
                if (encoding == 1 && (b & kCountFlag) == kCountFlag) {
                    runLeft = b & 0x3F;
                    if (pos >= data.size()) throw EInvalidGraphic(kMsgPCXTruncated);
                    b = data[pos++];
                }
                runValue = b;
                continue;
            }
            const size_t n = std::min(runLeft, rowBytes - at);
            std::fill_n(scan.begin() + at, n, runValue);
            at += n;
            runLeft -= n;
        }
        uint8_t* out = bits24.data() + size_t(height - 1 - y) * stride;
        for (int x = 0; x < width; ++x, out += 3) {
            if (trueColor) {
                out[0] = scan[2 * bytesPerLine + x];
                out[1] = scan[bytesPerLine + x];
                out[2] = scan[x];
                continue;
            }
            int index = 0;
            if (bits == 8) {
                index = scan[x];
            } else {
                for (int p = 0; p < planes; ++p) {
                    const size_t bit = size_t(x) * bits;
                    const int v = (scan[p * bytesPerLine + bit / 8] >> (8 - bits - bit % 8)) & ((1 << bits) - 1);
                    index |= v << (p * bits);
                }
            }
            out[0] = colors[index][2];
            out[1] = colors[index][1];
            out[2] = colors[index][0];
        }
    }

    TPCXFile next;
    next.Width = width;
    next.Height = height;
    std::copy(data.begin(), data.begin() + kPCXHeaderSize, next.Header.begin());
    next.BitsPerPixel = planes * bits;
    next.ColorCount = next.BitsPerPixel >= 32 ? 0 : uint32_t{1} << next.BitsPerPixel;
    next.HasPalette = hasBlock;
    if (hasBlock) std::copy(data.end() - kPCXPaletteBlockSize, data.end(), next.PaletteBlock.begin());
    bitmap.SetImage(pf24bit, width, height, std::move(bits24));
    file = next;
}

void TPCXImage::LoadFromStream(TStream& stream) {
    const int64_t left = stream.Remaining();
    if (left < static_cast<int64_t>(kPCXHeaderSize)) throw EInvalidGraphic(kMsgPCXTruncated);
    std::vector<uint8_t> data(static_cast<size_t>(left));
    stream.ReadBuffer(data.data(), data.size());
    DecodePCXFile(data, *bitmap_, file_);
    palette_.clear();
    Changed();
}

void TPCXImage::SaveToStream(TStream& stream) const {
    const TBitmap& bitmap = *bitmap_;
    if (bitmap.Empty()) throw EInvalidGraphic(kMsgPCXBitmapEmpty);
    const Layout layout = layoutOf(bitmap);
    fillHeader(file_, bitmap, layout);
    stream.WriteBuffer(file_.Header.data(), file_.Header.size());
    if (layout.planes == 3) {
        writeTrueColorRows(stream, bitmap);
    } else {
        writeIndexedRows(stream, bitmap, layout.bytesPerLine);
        stream.WriteBuffer(file_.PaletteBlock.data(), file_.PaletteBlock.size());
    }
}

void TPCXImage::SaveToFile(const std::string& fileName) const {
    if (bitmap_->Empty()) throw EInvalidGraphic(kMsgPCXBitmapEmpty);
    SaveFileSafely(fileName, [this](TStream& stream) { SaveToStream(stream); });
}

void RegisterPCXKind() {
    TPicture::RegisterFileFormat("pcx", "PCX V3.0+ image", TPCXImage::StaticClass());
    TPicture::RegisterClipboardFormat(RegisterClipboardFormat("PCX Image"), TPCXImage::StaticClass());
}

}  // namespace lumivance
