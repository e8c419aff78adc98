// SPDX-License-Identifier: GPL-3.0-or-later
// Bmp2Tiff: a bitmap written as an uncompressed little-endian ("II") TIFF
// with one strip and the directory at the end of the file.
//
//   24- and 32-bit bitmaps (and 15/16-bit ones, widened to 8 bits a sample)
//   give the RGB layout, 4- and 8-bit bitmaps the palette layout; a 1-bit
//   bitmap, an empty one or a graphic that is not a bitmap writes nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace lumivance {

class TGraphic;
class TStream;

// A file whose offsets would not fit the format's 32-bit fields.
inline constexpr const char* kMsgTiffTooLarge = "Image trop grande pour un fichier TIFF (plus de 4 Gio)";

// Writes the TIFF of graphic at the stream's position; every offset in the
// file counts from that position. Throws EWriteError when the stream takes
// fewer bytes, EInvalidGraphic (kMsgTiffTooLarge) before writing anything
// when the file would pass 4 GiB.
void EncodeTiffStream(TStream& stream, const TGraphic* graphic);
// The length of the file EncodeTiffStream writes for a width × height
// picture of bitsPerPixel (4 and 8: palette layout; 15 to 32: RGB layout),
// 0 when nothing is written. Files above 0xFFFFFFFF bytes are refused.
uint64_t TiffFileSize(uint64_t width, uint64_t height, int bitsPerPixel);
// The file the TIFF export writes for a 24-bit picture (metadata spliced in
// when given and not empty), its rows given one at a time in order, top
// first (3 bytes a pixel, blue first); row(r)'s pointer is read before the
// next row is asked for.
struct TPictureMetadata;
void WriteTiffRgbRows(TStream& stream, int width, int height, const std::function<const uint8_t*(int row)>& row,
                      const TPictureMetadata* metadata = nullptr);
// Writes fileName safely through EncodeTiffStream ("Impossible de créer le
// fichier %s"); when nothing is to be written the file is left empty.
void EncodeTiffFile(const std::string& fileName, const TGraphic* graphic);

}  // namespace lumivance
