// SPDX-License-Identifier: GPL-3.0-or-later
// The Windows bitmap file layout: header sizes, compression codes, and
// whole-file encode and decode.
#pragma once

#include <cstdint>
#include <span>
#include <memory>
#include <string>
#include <vector>

#include "imaging/RowStream.h"

namespace lumivance {

class TBitmap;

// The note kept when a file stops before its last row (the rows missing are white).
inline constexpr const char* kNoteBmpTruncated =
    "les pixels du fichier s'arrêtent avant sa dernière ligne : le fichier est tronqué, les lignes manquantes "
    "sont blanches";
inline constexpr uint32_t kFileHeaderSize = 14;
inline constexpr uint32_t kCoreHeaderSize = 12;   // OS/2 BITMAPCOREHEADER
inline constexpr uint32_t kInfoHeaderSize = 40;   // BITMAPINFOHEADER
inline constexpr uint32_t kBiRgb = 0;
inline constexpr uint32_t kBiRle8 = 1;
inline constexpr uint32_t kBiRle4 = 2;
inline constexpr uint32_t kBiBitfields = 3;
inline constexpr uint32_t kBiJpeg = 4;
inline constexpr uint32_t kBiPng = 5;
inline constexpr uint32_t kBiAlphaBitfields = 6;
// Bytes of colour masks that follow a 40-byte info header (BI_BITFIELDS);
// larger headers carry them inside.
inline constexpr uint32_t kMaskBytes = 12;

// The whole BMP file of a bitmap (empty for a 0 × 0 bitmap): the untouched
// bytes of a run-length-compressed file when the bitmap still holds them,
// the core-header form for a bitmap read from an OS/2 file.
std::vector<uint8_t> EncodeBitmapFile(const TBitmap& bitmap);
// The packed device-independent bitmap of the clipboard (CF_DIB): the file
// without its 14-byte file header, always with the 40-byte info header and
// uncompressed rows.
std::vector<uint8_t> EncodeBitmapDib(const TBitmap& bitmap);

// Reads a BMP file into bitmap ("Image bitmap incorrecte" for bad files;
// the resource limit before any large allocation). On failure the bitmap is
// left as it was.
void DecodeBitmapFile(std::span<const uint8_t> file, TBitmap& bitmap);
// Reads a packed device-independent bitmap (clipboard CF_DIB): a BMP file
// without its file header, the pixels right after the colour table.
void DecodeBitmapDib(std::span<const uint8_t> dib, TBitmap& bitmap);
// How many bytes from the start of a BMP file the bitmap occupies: its
// headers, colour table and pixel data, as far as prefix (at least the file
// and info headers with any masks) tells. fileSize bounds the answer.
uint64_t BitmapFileExtent(std::span<const uint8_t> prefix, uint64_t fileSize);

// A 24-bit uncompressed BMP file read row by row, top row first, from the
// file itself: the rows the whole read gives. Open gives null for any other
// file (other depths, compression, a file shorter than its pixels): the
// whole read handles it. The size passes the limit of streamed pictures.
class TBmpRowReader : public TRowSource {
public:
    static std::unique_ptr<TBmpRowReader> Open(const std::string& path);
    ~TBmpRowReader() override;
    void Read(uint8_t* out, size_t stride, int count) override;

private:
    TBmpRowReader(int fd, int width, int height);
    struct TPlace;
    int fd_;
    std::unique_ptr<TPlace> place_;
    int next_ = 0;
};

}  // namespace lumivance
