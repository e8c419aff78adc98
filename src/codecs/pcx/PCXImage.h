// SPDX-License-Identifier: GPL-3.0-or-later
// TPCXImage: the PCX graphic kind. It keeps a working bitmap and writes it
// as a run-length-encoded version 5 PCX file: three planes of 8 bits for
// true colour, one plane of 1 or 8 bits plus the 769-byte palette block for
// 1- and 8-bit bitmaps. It reads PCX files of every common plane layout
// into a 24-bit working bitmap (the clipboard's "PCX Image" format).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "imaging/Bitmap.h"
#include "imaging/Graphic.h"

namespace lumivance {

inline constexpr const char* kMsgPCXBitmapEmpty = "The bitmap is empty";
// The header's 16-bit fields hold width − 1, height − 1 and the bytes per plane line.
inline constexpr const char* kMsgPCXBitmapTooLarge =
    "PCX : image trop grande (au plus 65535 pixels de large et 65536 pixels de haut)";
inline constexpr const char* kMsgPCXInvalid = "PCX : image incorrecte ou non prise en charge";
inline constexpr const char* kMsgPCXTruncated = "PCX : les données de l'image s'arrêtent trop tôt";

inline constexpr size_t kPCXHeaderSize = 128;
inline constexpr size_t kPCXPaletteBlockSize = 769;  // marker 12, then 256 × red, green, blue
inline constexpr uint8_t kPCXPaletteMarker = 12;

// What one PCX file holds besides its encoded rows.
struct TPCXFile {
    int Width = 0;   // as read from a file
    int Height = 0;
    std::array<uint8_t, kPCXHeaderSize> Header{};
    std::array<uint8_t, kPCXPaletteBlockSize> PaletteBlock{};
    uint32_t ColorCount = 0;  // 2^BitsPerPixel
    int BitsPerPixel = 0;     // planes × bits per plane: 1, 8 or 24
    bool HasPalette = false;  // the palette block was written or read
};

// The run-length pieces of one plane row (runs never continue into the
// next row), appended to out; at most 2 bytes per sample.
void EncodePCXPlaneRow(std::span<const uint8_t> samples, std::vector<uint8_t>& out);

// Reads a whole PCX file into bitmap as a 24-bit picture and fills file
// with its header, size and palette block (when there is one). Bad files
// fail with kMsgPCXInvalid or kMsgPCXTruncated, pictures beyond the
// resource limit before anything large is allocated; on failure neither
// bitmap nor file changes.
void DecodePCXFile(std::span<const uint8_t> data, TBitmap& bitmap, TPCXFile& file);

class TPCXImage : public TGraphic {
    LUMIVANCE_GRAPHIC_CLASS(TPCXImage)
public:
    TPCXImage();
    ~TPCXImage() override;

    // The working bitmap (read-only property; its pixels may be changed).
    TBitmap& Bitmap() { return *bitmap_; }
    const TBitmap& Bitmap() const { return *bitmap_; }
    const TPCXFile& File() const { return file_; }
    // From the file record's bits per pixel: 1, 8, 24, else pfDevice.
    TPixelFormat PixelFormat() const;

    // The working bitmap's size; setting a value of 0 or more resizes it,
    // negative values are ignored.
    int Width() const override;
    int Height() const override;
    void SetWidth(int value) override;
    void SetHeight(int value) override;
    bool Empty() const override;
    std::vector<TRGBQuad> Palette() const override;

    // A TPicture: the working bitmap takes the picture's size and the
    // picture's graphic is drawn onto it at (0, 0). A TBitmap: copied with
    // its palette. A TPCXImage: copied whole.
    void Assign(const TPersistent* source) override;
    // Stretches the working bitmap onto rect.
    void Draw(TCanvas& canvas, const TRect& rect) override;

    // Reads a PCX file (everything left in the stream) through DecodePCXFile.
    void LoadFromStream(TStream& stream) override;
    // Encodes the working bitmap and writes header, rows and (1 and 8 bits)
    // the palette block. "The bitmap is empty" for a 0-sized bitmap.
    void SaveToStream(TStream& stream) const override;
    // Refuses an empty bitmap before creating anything, then saves safely.
    void SaveToFile(const std::string& fileName) const override;

private:
    std::unique_ptr<TBitmap> bitmap_;
    mutable TPCXFile file_;          // filled by each save
    std::vector<TRGBQuad> palette_;  // a copy of an assigned bitmap's palette
};

// Registry row 7 ("pcx", "PCX V3.0+ image") and the clipboard format "PCX Image".
void RegisterPCXKind();

}  // namespace lumivance
