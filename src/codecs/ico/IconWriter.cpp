// SPDX-License-Identifier: GPL-3.0-or-later
#include "codecs/ico/IconWriter.h"

#include <array>
#include <cstring>
#include <unordered_map>

#include "codecs/ByteReader.h"
#include "codecs/ByteWriter.h"
#include "imaging/Canvas.h"
#include "runtime/ResourceLimit.h"
#include "runtime/SafeFile.h"
#include "runtime/Stream.h"

namespace lumivance {

namespace {

// The general palette of the 8-bit reduction, 256 entries:
//   0..9     the first ten static system colours: black, dark red, dark green,
//            dark yellow, dark blue, dark magenta, dark cyan, light grey,
//            money green (192, 220, 192) and sky blue (166, 202, 240);
//   10..225  a 6 × 6 × 6 colour cube, levels 0, 51, 102, 153, 204 and 255,
//            index 10 + 36 × red level + 6 × green level + blue level;
//   226..245 twenty grey steps k × 255 / 21 (k = 1..20), between the cube's;
//   246..255 the last ten static system colours: cream (255, 251, 240),
//            medium grey (160, 160, 164), dark grey, red, lime, yellow, blue,
//            magenta, cyan and white.
// Colours of the cube and the static colours map onto themselves exactly;
// black is entry 0.
std::vector<TRGBQuad> makeGeneralPalette() {
    std::vector<TRGBQuad> pal;
    pal.reserve(256);
    const std::array<TColor, 10> first = {RGB(0, 0, 0),       RGB(128, 0, 0),     RGB(0, 128, 0),
                                          RGB(128, 128, 0),   RGB(0, 0, 128),     RGB(128, 0, 128),
                                          RGB(0, 128, 128),   RGB(192, 192, 192), RGB(192, 220, 192),
                                          RGB(166, 202, 240)};
    const std::array<TColor, 10> last = {RGB(255, 251, 240), RGB(160, 160, 164), RGB(128, 128, 128),
                                         RGB(255, 0, 0),     RGB(0, 255, 0),     RGB(255, 255, 0),
                                         RGB(0, 0, 255),     RGB(255, 0, 255),   RGB(0, 255, 255),
                                         RGB(255, 255, 255)};
    for (TColor c : first) pal.push_back(QuadOf(c));
    for (int r = 0; r < 6; ++r)
        for (int g = 0; g < 6; ++g)
            for (int b = 0; b < 6; ++b) pal.push_back(QuadOf(RGB(uint8_t(r * 51), uint8_t(g * 51), uint8_t(b * 51))));
    for (int k = 1; k <= 20; ++k) {
        auto v = static_cast<uint8_t>((k * 255 + 10) / 21);
        pal.push_back(QuadOf(RGB(v, v, v)));
    }
    for (TColor c : last) pal.push_back(QuadOf(c));
    return pal;
}

// The 16 colours of a 4-bit image: the standard VGA set.
const std::array<TRGBQuad, 16>& vgaTable() {
    static const std::array<TRGBQuad, 16> table = {
        QuadOf(RGB(0, 0, 0)),       QuadOf(RGB(128, 0, 0)),   QuadOf(RGB(0, 128, 0)),   QuadOf(RGB(128, 128, 0)),
        QuadOf(RGB(0, 0, 128)),     QuadOf(RGB(128, 0, 128)), QuadOf(RGB(0, 128, 128)), QuadOf(RGB(192, 192, 192)),
        QuadOf(RGB(128, 128, 128)), QuadOf(RGB(255, 0, 0)),   QuadOf(RGB(0, 255, 0)),   QuadOf(RGB(255, 255, 0)),
        QuadOf(RGB(0, 0, 255)),     QuadOf(RGB(255, 0, 255)), QuadOf(RGB(0, 255, 255)), QuadOf(RGB(255, 255, 255)),
    };
    return table;
}

int nearestIn(const TRGBQuad* table, size_t count, uint8_t r, uint8_t g, uint8_t b) {
    int best = 0;
    int bestDist = 1 << 30;
    for (size_t i = 0; i < count; ++i) {
        int dr = table[i].rgbRed - r, dg = table[i].rgbGreen - g, db = table[i].rgbBlue - b;
        int dist = dr * dr + dg * dg + db * db;
        if (dist < bestDist) {
            bestDist = dist;
            best = static_cast<int>(i);
        }
    }
    return best;
}

// The header as the 40 little-endian bytes of a file.
void storeHeader(const TBitmapInfoHeader& h, uint8_t* at) {
    std::vector<uint8_t> bytes;
    TByteWriter out(bytes);
    out.reserve(40);
    out.le32(h.biSize);
    out.le32(static_cast<uint32_t>(h.biWidth));
    out.le32(static_cast<uint32_t>(h.biHeight));
    out.le16(h.biPlanes);
    out.le16(h.biBitCount);
    out.le32(h.biCompression);
    out.le32(h.biSizeImage);
    out.le32(static_cast<uint32_t>(h.biXPelsPerMeter));
    out.le32(static_cast<uint32_t>(h.biYPelsPerMeter));
    out.le32(h.biClrUsed);
    out.le32(h.biClrImportant);
    std::memcpy(at, bytes.data(), bytes.size());
}

[[noreturn]] void raiseNotValid(const char* message) { throw IconWriter::EInvalidGraphic(message); }
[[noreturn]] void notValid() { raiseNotValid(IconWriter::kMsgBitmapNotValid); }

bool sameColour(const uint8_t* bgr, TColor c) {
    return bgr[0] == GetBValue(c) && bgr[1] == GetGValue(c) && bgr[2] == GetRValue(c);
}

}  // namespace

const std::vector<TRGBQuad>& IconGeneralPalette() {
    static const std::vector<TRGBQuad> palette = makeGeneralPalette();
    return palette;
}

uint8_t NearestIconPaletteIndex(uint8_t r, uint8_t g, uint8_t b) {
    const auto& pal = IconGeneralPalette();
    return static_cast<uint8_t>(nearestIn(pal.data(), pal.size(), r, g, b));
}

void TIconWriter::FillBitmapHeader(const TBitmap& bitmap, TBitmapInfoHeader& header, int colors) {
    if (bitmap.Empty()) notValid();
    // The icon's parts are plain bitmaps, not sections with a header of
    // their own: the header starts from zero.
    header = TBitmapInfoHeader{};
    header.biSize = kBitmapInfoHeaderSize;
    header.biWidth = bitmap.Width();
    header.biHeight = bitmap.Height();
    switch (colors) {
        case 2: header.biBitCount = 1; break;
        case 16: header.biBitCount = 4; break;
        case 256: header.biBitCount = 8; break;
        case 0: header.biBitCount = static_cast<uint16_t>(bitmap.BitsPerPixel()); break;
        default: break;  // any other count leaves the field as it is
    }
    header.biPlanes = 1;
    if (header.biSizeImage == 0) {
        int64_t height = header.biHeight < 0 ? -int64_t{header.biHeight} : header.biHeight;
        header.biSizeImage = static_cast<uint32_t>(BytesPerScanline(header.biWidth, header.biBitCount) * height);
    }
}

void TIconWriter::MeasureDib(const TBitmap& bitmap, int colors, uint32_t& infoSize, uint32_t& imageSize) {
    TBitmapInfoHeader header;
    FillBitmapHeader(bitmap, header, colors);
    infoSize = kBitmapInfoHeaderSize;
    if (header.biBitCount <= 8) infoSize += 4u << header.biBitCount;
    if ((header.biCompression & 3) != 0) infoSize += 12;  // bit-field masks follow the header
    imageSize = header.biSizeImage;
}

void TIconWriter::ReadDibBits(const TBitmap& bitmap, const std::vector<TRGBQuad>* palette, uint8_t* info,
                              uint8_t* bits, int colors) {
    TBitmapInfoHeader header;
    FillBitmapHeader(bitmap, header, colors);
    storeHeader(header, info);
    const int bpp = header.biBitCount;

    // The colour table: black and white, the VGA set, or the 8-bit palette.
    const TRGBQuad* table = nullptr;
    size_t tableSize = 0;
    if (bpp == 1) {
        static const TRGBQuad blackWhite[2] = {QuadOf(clBlack), QuadOf(clWhite)};
        table = blackWhite;
        tableSize = 2;
    } else if (bpp == 4) {
        table = vgaTable().data();
        tableSize = 16;
    } else if (bpp == 8) {
        const std::vector<TRGBQuad>& pal =
            palette != nullptr && !palette->empty() ? *palette : IconGeneralPalette();
        table = pal.data();
        tableSize = std::min<size_t>(pal.size(), 256);
    }
    if (bpp <= 8) {
        uint8_t* out = info + kBitmapInfoHeaderSize;
        std::memset(out, 0, size_t{4} << bpp);
        for (size_t i = 0; i < tableSize; ++i) {
            out[4 * i] = table[i].rgbBlue;
            out[4 * i + 1] = table[i].rgbGreen;
            out[4 * i + 2] = table[i].rgbRed;
        }
    }
    if (bpp == 0 || (bpp <= 8 && tableSize == 0)) return;

    const int width = bitmap.Width();
    const int height = bitmap.Height();
    const size_t stride = BytesPerScanline(width, bpp);
    std::vector<uint8_t> bgr(static_cast<size_t>(width) * 3);
    std::unordered_map<uint32_t, uint8_t> nearest;  // colours already mapped
    auto indexOf = [&](const uint8_t* p) -> uint8_t {
        uint32_t key = p[0] | (p[1] << 8) | (p[2] << 16);
        auto it = nearest.find(key);
        if (it != nearest.end()) return it->second;
        auto index = static_cast<uint8_t>(nearestIn(table, tableSize, p[2], p[1], p[0]));
        nearest.emplace(key, index);
        return index;
    };
    for (int fileRow = 0; fileRow < height; ++fileRow) {
        bitmap.DecodeRowBGR(height - 1 - fileRow, bgr.data());  // bottom row first
        uint8_t* out = bits + static_cast<size_t>(fileRow) * stride;
        std::memset(out, 0, stride);
        for (int x = 0; x < width; ++x) {
            const uint8_t* p = bgr.data() + 3 * x;
            switch (bpp) {
                case 1: out[x >> 3] |= uint8_t((indexOf(p) & 1) << (7 - (x & 7))); break;
                case 4: out[x >> 1] |= uint8_t((x & 1) ? (indexOf(p) & 15) : (indexOf(p) & 15) << 4); break;
                case 8: out[x] = indexOf(p); break;
                case 16: {
                    const uint32_t v = ((p[2] >> 3) << 10) | ((p[1] >> 3) << 5) | (p[0] >> 3);
                    out[2 * x] = uint8_t(v);  // 5-5-5, little-endian
                    out[2 * x + 1] = uint8_t(v >> 8);
                    break;
                }
                case 24: std::memcpy(out + 3 * x, p, 3); break;
                case 32: std::memcpy(out + 4 * x, p, 3); break;
                default: break;
            }
        }
    }
}

std::unique_ptr<TIcon> TIconWriter::MakeIcon(TGraphic* graphic) const {
    const int w = IconWidth;
    const int h = IconHeight;
    CheckPictureSize(w, h);
    // 1. A: the graphic drawn at (0, 0) without scaling, on white.
    TBitmap a;
    a.SetPixelFormat(pf24bit);
    a.SetSize(w, h);
    a.Canvas().Draw(0, 0, graphic);
    // 2. The transparent colour T: the bottom-left pixel.
    const TColor t = a.GetPixel(0, h - 1);

    // The marker technique in one pass per pixel: genuine black pixels wear
    // the marker colour while every pixel of colour T turns black, the mask
    // takes 1 exactly where the colour image is then black, and the marker
    // colour turns back to black. A pixel is therefore transparent exactly
    // when it has colour T; an opaque pixel keeps its colour, except that a
    // pixel of the marker colour comes out black. (Run as separate passes, a
    // marker-coloured corner would also make every black pixel transparent:
    // the first pass gives black pixels the marker colour, the second takes
    // the marker colour as T. Only pixels of colour T are made transparent
    // here.)
    const size_t maskStride = BytesPerScanline(w, 1);
    std::vector<uint8_t> maskBits(maskStride * static_cast<size_t>(h), 0);
    for (int y = 0; y < h; ++y) {
        uint8_t* row = a.ScanLine(y);
        uint8_t* maskRow = maskBits.data() + static_cast<size_t>(h - 1 - y) * maskStride;
        for (int x = 0; x < w; ++x) {
            uint8_t* p = row + 3 * x;
            if (sameColour(p, t)) {
                p[0] = p[1] = p[2] = 0;
                maskRow[x >> 3] |= uint8_t(0x80 >> (x & 7));  // white in the mask: transparent
            } else if (sameColour(p, MaskMarkerColour)) {
                p[0] = p[1] = p[2] = 0;
            }
        }
    }
    TBitmap m;
    m.SetImage(pf1bit, w, h, std::move(maskBits), {QuadOf(clBlack), QuadOf(clWhite)});
    auto icon = std::make_unique<TIcon>();
    icon->SetImages(a, m);
    return icon;
}

void TIconWriter::WriteIconStream(TStream& stream, const TIcon& icon) const {
    TBitmap colour, mask;
    colour.Assign(&icon.ColorBitmap());
    mask.Assign(&icon.MaskBitmap());
    uint32_t maskInfoSize = 0, maskImageSize = 0, colourInfoSize = 0, colourImageSize = 0;
    MeasureDib(mask, 2, maskInfoSize, maskImageSize);
    MeasureDib(colour, 256, colourInfoSize, colourImageSize);
    // The mask rows are read with the colour image's size: a mask of another
    // size cannot be written.
    if (mask.Width() != colour.Width() || mask.Height() != colour.Height()) notValid();

    std::vector<uint8_t> maskInfo(maskInfoSize), maskBits(maskImageSize);
    std::vector<uint8_t> colourInfo(colourInfoSize), colourBits(colourImageSize);
    ReadDibBits(mask, nullptr, maskInfo.data(), maskBits.data(), 2);
    ReadDibBits(colour, nullptr, colourInfo.data(), colourBits.data(), 256);

    std::vector<uint8_t> head;
    TByteWriter out(head);
    // Icon directory: reserved, type 1 (icon), one image.
    out.le16(0);
    out.le16(1);
    out.le16(1);

    // Directory entry: width and height (low 8 bits), then one 16-bit field
    // holding planes × bits per pixel of the colour image, two zero fields,
    // the size of the image data and their offset (right after this entry).
    const TByteReader info(colourInfo, IconWriter::kMsgBitmapNotValid, raiseNotValid);
    const uint32_t width = info.Le32At(4);
    const uint32_t height = info.Le32At(8);
    const uint32_t planes = info.Le16At(12);
    const uint32_t bitCount = info.Le16At(14);
    out.u8(uint8_t(width));
    out.u8(uint8_t(height));
    out.le16(uint16_t(planes * bitCount));
    out.le16(0);
    out.le16(0);
    out.le32(colourInfoSize + colourImageSize + maskImageSize);
    out.le32(22);
    stream.WriteBuffer(head.data(), head.size());

    // The header's height counts the colour rows and the mask rows.
    TByteWriter(colourInfo).le32At(8, height * 2);
    stream.WriteBuffer(colourInfo.data(), colourInfo.size());
    stream.WriteBuffer(colourBits.data(), colourBits.size());
    stream.WriteBuffer(maskBits.data(), maskBits.size());
}

void TIconWriter::SaveIconFile(const TIcon& icon, const std::string& fileName) const {
    SaveFileSafely(fileName, [&](TStream& stream) { WriteIconStream(stream, icon); });
}

void TIconWriter::SaveAsIcon(TGraphic* graphic, const std::string& fileName) const {
    std::unique_ptr<TIcon> icon = MakeIcon(graphic);
    SaveIconFile(*icon, fileName);
}

std::unique_ptr<TBitmap> StretchToIconSize(TGraphic& picture, int width, int height) {
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->SetPixelFormat(pf24bit);
    bitmap->SetSize(width, height);
    bitmap->Canvas().StretchDraw(Rect(0, 0, width, height), &picture);
    return bitmap;
}

}  // namespace lumivance
