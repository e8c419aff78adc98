// SPDX-License-Identifier: GPL-3.0-or-later
// The export roads: one function per output format, shared by the export
// commands of the main window, the icon window and the command-line twin,
// so that both write byte-identical files for the same picture.
#pragma once

#include <functional>
#include <memory>
#include <cstdint>
#include <string>
#include <vector>

namespace lumivance {

class TBitmap;
struct TPictureMetadata;

// The formats of the format table (FormatTable.h), one per row; only some
// are written.
enum class TExportKind { BMP, JPEG, PCX, PNG, TGA, TIFF, ICO, WEBP, AVIF, HEIF, JXL, GIF, PPM, SGI, PSD, WMF, PCD, PIC, CUT, RLA };

struct TExportOptions {
    int jpegQuality = 80;
    // WebP: lossy at this quality (0 to 100), or lossless.
    int webpQuality = 80;
    bool webpLossless = false;
    // AVIF: quality 0 to 100 (100: quantizer 0), encoder speed 0 (slowest)
    // to 10 (fastest). Quality 60 at speed 6 gives files under half the size
    // of JPEG quality 80; slower speeds cost several times the time for a
    // file one or two percent smaller.
    int avifQuality = 60;
    int avifSpeed = 6;
    // HEIF (HEVC): the encoder's quality, 0 to 100. 50 looks like JPEG
    // quality 80 (the same butteraugli distance on a smooth photo, smaller
    // on a grainy one) in about half the bytes on smooth pictures.
    int heifQuality = 50;
    // JPEG XL: lossy at this quality (0 to 100, mapped to a distance by
    // JxlDistanceOf), or lossless; the encoder's effort 1 (fastest) to 9.
    // 80 (distance 1.9) looks like JPEG quality 80 (butteraugli distances
    // within 5 %) in 40 to 50 % of its bytes.
    int jxlQuality = 80;
    bool jxlLossless = false;
    int jxlEffort = 7;
    // The side of the icon the ICO road writes.
    int iconSize = 32;
    // GIF: error diffusion where colours are chosen (1 Floyd–Steinberg,
    // 0 none), the most entries a colour table may have (2 to 256), rows in
    // the four interlaced passes.
    int gifDither = 1;
    int gifColors = 256;
    bool gifInterlace = false;
    // Asked before a writer goes on with something the user may not want
    // (the TGA writer's question for 1- and 4-bit pictures); true = OK.
    // Unset means OK.
    std::function<bool(const std::string& question)> confirm;
    // The blocks to carry into formats that can hold them; null: none.
    std::shared_ptr<const TPictureMetadata> metadata;
};

class TStream;
struct TSavePolicy;

// Writes picture (the export pane's 24-bit bitmap) as fileName through the
// save contract (SafeFile.h) with policy (replace by default); returns the
// name the file took. The format table (FormatTable.h) holds the writers.
std::string ExportPicture(TExportKind kind, const TBitmap& picture, const std::string& fileName,
                          const TExportOptions& options = {});
std::string ExportPicture(TExportKind kind, const TBitmap& picture, const std::string& fileName,
                          const TExportOptions& options, const TSavePolicy& policy);

// One writer per format (defined beside each codec), into a stream.
void WriteBMP(const TBitmap& picture, TStream& out, const TExportOptions& options);
void WriteJPEG(const TBitmap& picture, TStream& out, const TExportOptions& options);
void WritePCX(const TBitmap& picture, TStream& out, const TExportOptions& options);
void WritePNG(const TBitmap& picture, TStream& out, const TExportOptions& options);
void WriteTGA(const TBitmap& picture, TStream& out, const TExportOptions& options);
void WriteTIFF(const TBitmap& picture, TStream& out, const TExportOptions& options);
// The icon window's save: the picture stretch-drawn to the icon size
// (32 × 32 unless the options say otherwise) without smoothing, then
// written by the icon writer.
void WriteICO(const TBitmap& picture, TStream& out, const TExportOptions& options);
void WriteWEBP(const TBitmap& picture, TStream& out, const TExportOptions& options);
void WriteAVIF(const TBitmap& picture, TStream& out, const TExportOptions& options);
void WriteGIF(const TBitmap& picture, TStream& out, const TExportOptions& options);
void WriteHEIF(const TBitmap& picture, TStream& out, const TExportOptions& options);
void WriteJXL(const TBitmap& picture, TStream& out, const TExportOptions& options);

// The encoded files of the WebP and AVIF writers, in memory.
std::vector<uint8_t> EncodeWebP(const TBitmap& picture, const TExportOptions& options);
// The same file for a 24-bit picture given as rows: read(rows, count) puts
// the next count rows, top first, 3 bytes a pixel, blue first, width × 3
// bytes apart. The library's own planes hold the picture (1.5 bytes a pixel
// lossy, 4 lossless), never a bitmap of it.
std::vector<uint8_t> EncodeWebPRows(int width, int height, const std::function<void(uint8_t* rows, int count)>& read,
                                    const TExportOptions& options);
std::vector<uint8_t> EncodeAVIF(const TBitmap& picture, const TExportOptions& options);
std::vector<uint8_t> EncodeHEIF(const TBitmap& picture, const TExportOptions& options);
std::vector<uint8_t> EncodeJXL(const TBitmap& picture, const TExportOptions& options);
// The butteraugli distance of a JPEG XL quality (0 to 100): 100 gives 0.1,
// 90 gives 1 (visually lossless), 80 gives 1.9, 30 gives 6.4, 0 gives 25.
double JxlDistanceOf(int quality);
// True for the formats whose files can hold an ICC profile.
bool CarriesProfile(TExportKind kind);

// The AV1 quantizer (0 best to 63) of an AVIF quality (0 to 100).
int AvifQuantizerOf(int quality);

}  // namespace lumivance
