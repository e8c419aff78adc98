// SPDX-License-Identifier: GPL-3.0-or-later
// TBitmap: the working form of every picture. Rows are stored bottom-up as
// in a BMP file and reached top-down through ScanLine; assigned bitmaps share
// their storage until one of them writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "imaging/Graphic.h"

namespace lumivance {

class TBitmapCanvas;

enum TPixelFormat { pfDevice, pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit, pfCustom };

inline constexpr const char* kMsgScanLineOutOfRange = "Indice ligne hors limites";
inline constexpr const char* kMsgInvalidPixelFormat = "Format de pixel incorrect";
inline constexpr const char* kMsgInvalidBitmap = "Image bitmap incorrecte";

// Bits per pixel of a format as stored here; pfDevice is held as 24 bits.
int BitsPerPixelOf(TPixelFormat format);
// Row stride of a BMP-style row: ((width × bpp + 31) div 32) × 4 bytes. The
// one stride expression of the program (BMP, ICO, clipboard, canvas).
// Width and bpp come from checked headers, so the product fits in 64 bits.
constexpr size_t BytesPerScanline(int64_t width, int bitsPerPixel) {
    return static_cast<size_t>(((width * bitsPerPixel + 31) / 32) * 4);
}

// The fixed 256-colour halftone palette used for pf8bit conversions: the 16
// standard colours, a 6 × 6 × 6 colour cube and 24 grey steps.
const std::vector<TRGBQuad>& HalftonePalette();
// Index of the halftone entry nearest to a colour (squared RGB distance,
// first entry on ties).
uint8_t NearestHalftoneIndex(uint8_t r, uint8_t g, uint8_t b);

class TBitmap : public TGraphic {
    LUMIVANCE_GRAPHIC_CLASS(TBitmap)
public:
    TBitmap();
    ~TBitmap() override;
    TBitmap(const TBitmap&) = delete;
    TBitmap& operator=(const TBitmap&) = delete;

    int Width() const override;
    int Height() const override;
    void SetWidth(int value) override;
    void SetHeight(int value) override;
    // Resizes both at once with one notification; new pixels are white (or
    // the canvas brush colour), the top-left overlap keeps its pixels.
    void SetSize(int width, int height);
    // Resizes to width x height without giving the pixels any value, for a
    // caller that writes every one of them next (see
    // TGraphic::DrawPaintsEveryPixel); one notification.
    void SetSizeUnfilled(int width, int height);
    bool Empty() const override;

    TPixelFormat PixelFormat() const;
    // Converts the pixels; nothing when unchanged; pfCustom is refused.
    void SetPixelFormat(TPixelFormat format);
    int BitsPerPixel() const { return BitsPerPixelOf(PixelFormat()); }
    size_t Stride() const;

    // Row r (0 = top): the bytes of that row, writable. Detaches shared
    // storage first; raises no notification. "Indice ligne hors limites".
    uint8_t* ScanLine(int row);
    // The same row for reading only; never detaches.
    const uint8_t* ScanLineRead(int row) const;
    // The whole pixel block, bottom row first (Height() × Stride() bytes).
    const uint8_t* Bits() const;
    uint8_t* MutableBits();

    // The colour table of a 1-, 4- or 8-bit bitmap.
    const std::vector<TRGBQuad>& ColorTable() const;
    void SetColorTable(std::vector<TRGBQuad> table);
    // A palette kept from a palette-based source after conversion to 24 bits
    // (written back as a colour table by the BMP writer).
    const std::vector<TRGBQuad>& KeptPalette() const;
    void SetKeptPalette(std::vector<TRGBQuad> palette);
    std::vector<TRGBQuad> Palette() const override;

    // Reads or writes one pixel as a colour, in any format (slow; for tests
    // and rare paths).
    TColor GetPixel(int x, int y) const;
    // Decodes row r (0 = top) of any format into blue-green-red triples
    // (Width() × 3 bytes; indices beyond the colour table give black).
    void DecodeRowBGR(int row, uint8_t* bgr) const;
    void SetPixel(int x, int y, TColor color);

    // Transparent colour: the bottom-left pixel unless a colour was set.
    TColor TransparentColor() const;
    void SetTransparentColor(TColor color);  // clDefault returns to the automatic colour
    bool TransparentColorIsAuto() const { return transparentColor_ == clDefault; }

    // The drawing surface of this bitmap (created on first use).
    TCanvas& Canvas();

    // Takes other's pixel store, shared until one of them writes. Keeps this
    // bitmap's transparency and raises no notification.
    void SharePixelsWith(const TBitmap& other) { image_ = other.image_; }
    // True when this bitmap and other share one pixel store.
    bool SharesStorageWith(const TBitmap& other) const { return image_ == other.image_; }

    // Came from an OS/2 (12-byte header) bitmap file: the BMP writer keeps that header.
    bool IsOS2() const;
    void SetOS2(bool value);
    // The untouched bytes of a run-length-compressed file, written back as
    // they are until the pixels change.
    const std::vector<uint8_t>& OriginalFileBytes() const;
    void SetOriginalFileBytes(std::vector<uint8_t> bytes);

    void Assign(const TPersistent* source) override;
    void Draw(TCanvas& canvas, const TRect& rect) override;

    // BMP reading and writing (defined with the BMP codec).
    void LoadFromStream(TStream& stream) override;
    void SaveToStream(TStream& stream) const override;
    void LoadFromClipboardFormat(TClipboardFormat format, std::span<const uint8_t> data) override;
    void SaveToClipboardFormat(TClipboardFormat& format, std::vector<uint8_t>& data) const override;

    // Replaces the whole picture in one step (readers): format, size, rows
    // (bottom-up, Stride() each, may be empty for white) and colour table.
    // Checks the size against the resource limit first. One notification.
    void SetImage(TPixelFormat format, int width, int height, std::vector<uint8_t> bits,
                  std::vector<TRGBQuad> colorTable = {});

    // Tells the owner that pixels written through ScanLine changed.
    void NotifyChanged() { Changed(this); }

    struct Image;

private:
    friend class TBitmapCanvas;
    void detach();
    std::shared_ptr<Image> resizedShape(int& width, int& height) const;
    void resize(int width, int height);
    TColor fillColor() const;

    std::shared_ptr<Image> image_;
    std::unique_ptr<TBitmapCanvas> canvas_;
    TColor transparentColor_ = clDefault;
};

}  // namespace lumivance
