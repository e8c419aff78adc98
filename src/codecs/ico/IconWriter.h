// SPDX-License-Identifier: GPL-3.0-or-later
// TIconWriter: turns a picture into an icon (a colour bitmap and a
// transparency mask taken from the colour of its bottom-left pixel) and
// writes it as a single-image .ico file: the colour image at 8 bits per pixel
// with a 256-entry colour table, followed by the 1-bit mask.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "imaging/Icon.h"
#include "runtime/Exception.h"

namespace lumivance {

class TStream;

namespace IconWriter {

inline constexpr const char* kMsgBitmapNotValid = "Bitmap image is not valid";

// The icon writer's own failure for a bitmap it cannot describe; a class of
// this unit, distinct from the picture holder's EInvalidGraphic.
class EInvalidGraphic : public Exception { using Exception::Exception; };

}  // namespace IconWriter

// The 40-byte header of a device-independent bitmap, as in .bmp and .ico files.
struct TBitmapInfoHeader {
    uint32_t biSize = 0;
    int32_t biWidth = 0;
    int32_t biHeight = 0;
    uint16_t biPlanes = 0;
    uint16_t biBitCount = 0;
    uint32_t biCompression = 0;
    uint32_t biSizeImage = 0;
    int32_t biXPelsPerMeter = 0;
    int32_t biYPelsPerMeter = 0;
    uint32_t biClrUsed = 0;
    uint32_t biClrImportant = 0;
};
inline constexpr uint32_t kBitmapInfoHeaderSize = 40;

// Genuine black pixels wear this colour while black stands for "transparent".
inline constexpr TColor MaskMarkerColour = RGB(250, 249, 248);

// The general 256-colour palette of the 8-bit reduction (see IconWriter.cpp).
const std::vector<TRGBQuad>& IconGeneralPalette();
// The entry nearest to a colour (squared red-green-blue distance, the first
// entry on ties).
uint8_t NearestIconPaletteIndex(uint8_t r, uint8_t g, uint8_t b);

class TIconWriter : public TObject {
public:
    // The icon size: the platform's standard icon size, 32 × 32 at the usual
    // display setting. The desktop may set the screen's own metric.
    int IconWidth = 32;
    int IconHeight = 32;

    // MakeIcon, then SaveIconFile. What the icon window calls.
    void SaveAsIcon(TGraphic* graphic, const std::string& fileName) const;
    // A new icon of the icon size: the graphic drawn at (0, 0) unscaled;
    // pixels of the bottom-left pixel's colour become transparent (mask 1,
    // colour black); a pixel of MaskMarkerColour comes out black and opaque.
    std::unique_ptr<TIcon> MakeIcon(TGraphic* graphic) const;
    // Writes the icon file safely: an existing file is replaced only once
    // every byte is written.
    void SaveIconFile(const TIcon& icon, const std::string& fileName) const;
    // The .ico image at the stream's position.
    void WriteIconStream(TStream& stream, const TIcon& icon) const;

    // The header of bitmap's image at the bits per pixel of a colour count
    // (2 → 1, 16 → 4, 256 → 8, 0 → the bitmap's own). An empty bitmap has
    // no description: IconWriter::EInvalidGraphic "Bitmap image is not valid".
    static void FillBitmapHeader(const TBitmap& bitmap, TBitmapInfoHeader& header, int colors);
    // Sizes of header plus colour table and of the pixel data.
    static void MeasureDib(const TBitmap& bitmap, int colors, uint32_t& infoSize, uint32_t& imageSize);
    // Header, colour table and rows (bottom row first) of bitmap in the format
    // of the colour count; palette, when given, is the 8-bit colour table.
    // The buffers have the sizes MeasureDib gives.
    static void ReadDibBits(const TBitmap& bitmap, const std::vector<TRGBQuad>* palette, uint8_t* info,
                            uint8_t* bits, int colors);
};

// The icon window's preview: picture stretch-drawn over a new 24-bit bitmap of
// width × height, dropping or repeating pixels without smoothing.
std::unique_ptr<TBitmap> StretchToIconSize(TGraphic& picture, int width, int height);

}  // namespace lumivance
