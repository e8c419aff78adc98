// SPDX-License-Identifier: GPL-3.0-or-later
// TJPEGImage: the JPEG graphic kind. It keeps a picture as compressed JPEG
// bytes (shared between graphics assigned from one another) and as an
// uncompressed bitmap, and converts between the two on demand with libjpeg
// (release 6.2 interface). The library's fatal errors become EJPEG
// "Erreur JPEG #%d"; they leave the library through setjmp/longjmp inside
// this unit, so no C++ exception ever crosses a C frame.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "imaging/Bitmap.h"
#include "runtime/Exception.h"

namespace lumivance {

inline constexpr const char* kMsgJPEGError = "Erreur JPEG #%d";
inline constexpr const char* kMsgJPEGCannotResize = "Impossible de modifier la taille d'une image JPEG";

class EJPEG : public EInvalidGraphic { using EInvalidGraphic::EInvalidGraphic; };

enum TJPEGPerformance { jpBestQuality, jpBestSpeed };
enum TJPEGPixelFormat { jf24Bit, jf8Bit };
enum TJPEGScale { jsFullSize, jsHalf, jsQuarter, jsEighth };
using TJPEGQualityRange = int;  // 1..100

// The settings a new TJPEGImage starts from.
struct TJPEGDefaultsRecord {
    TJPEGQualityRange CompressionQuality = 90;
    bool Grayscale = false;
    TJPEGPerformance Performance = jpBestQuality;
    // 8-bit output is chosen once at start, by the desktop, on screens of
    // 8 bits per pixel or fewer.
    TJPEGPixelFormat PixelFormat = jf24Bit;
    bool ProgressiveDisplay = false;
    bool ProgressiveEncoding = false;
    TJPEGScale Scale = jsFullSize;
    bool Smoothing = true;
};

// Process-wide; read when a TJPEGImage is created.
extern TJPEGDefaultsRecord JpegDefaults;

// A multi-scan file with more scans than this is refused (a crafted file can
// hold thousands of scans, each a pass over the whole picture); ordinary
// progressive files have about ten.
inline constexpr int kMaxJPEGScans = 100;

// Colours asked of the library when it quantises (8-bit or grayscale output).
inline constexpr int kJPEGQuantizedColors = 236;

// The compressed picture, shared by reference between JPEG graphics.
struct TJPEGData {
    std::vector<uint8_t> Bytes;  // the whole JPEG file; empty until compressed or loaded
    int Width = 0;               // from the JPEG header
    int Height = 0;
    bool Grayscale = false;      // the file's colour space is grayscale
};

class TJPEGImage : public TGraphic {
    LUMIVANCE_GRAPHIC_CLASS(TJPEGImage)
public:
    TJPEGImage();
    ~TJPEGImage() override;
    TJPEGImage(const TJPEGImage&) = delete;
    TJPEGImage& operator=(const TJPEGImage&) = delete;

    // The bitmap's size when there is one; otherwise the header's, divided
    // according to the scale setting.
    int Width() const override;
    int Height() const override;
    // Always refused: "Impossible de modifier la taille d'une image JPEG".
    void SetWidth(int value) override;
    void SetHeight(int value) override;
    bool Empty() const override;
    std::vector<TRGBQuad> Palette() const override;

    TJPEGQualityRange CompressionQuality() const { return quality_; }
    // Clamped to 1..100; takes effect at the next compression.
    void SetCompressionQuality(TJPEGQualityRange value);
    bool Grayscale() const { return grayscale_; }
    void SetGrayscale(bool value);
    TJPEGPerformance Performance() const { return performance_; }
    void SetPerformance(TJPEGPerformance value);
    TJPEGPixelFormat PixelFormat() const { return pixelFormat_; }
    void SetPixelFormat(TJPEGPixelFormat value);
    bool ProgressiveDisplay() const { return progressiveDisplay_; }
    void SetProgressiveDisplay(bool value) { progressiveDisplay_ = value; }
    bool ProgressiveEncoding() const { return progressiveEncoding_; }
    void SetProgressiveEncoding(bool value) { progressiveEncoding_ = value; }
    TJPEGScale Scale() const { return scale_; }
    void SetScale(TJPEGScale value);
    bool Smoothing() const { return smoothing_; }
    void SetSmoothing(bool value);

    // Compresses the bitmap into new JPEG bytes (empty when there is no
    // bitmap or it has no pixels).
    void Compress();
    // Decodes the JPEG bytes when there is no bitmap yet.
    void DIBNeeded();
    // Compresses when there are no JPEG bytes yet.
    void JPEGNeeded();

    // The compressed bytes (empty when there are none).
    const std::vector<uint8_t>& JPEGBytes() const { return data_->Bytes; }
    const TJPEGData& Data() const { return *data_; }
    bool SharesDataWith(const TJPEGImage& other) const { return data_ == other.data_; }
    // The uncompressed bitmap, or null while it is not decoded.
    const TBitmap* BitmapOrNull() const { return bitmap_.get(); }

    // From a TBitmap: drops the JPEG bytes and copies the bitmap. From a
    // TJPEGImage: shares its compressed data and copies its bitmap.
    void Assign(const TPersistent* source) override;
    void Draw(TCanvas& canvas, const TRect& rect) override;
    // The decoded 24-bit bitmap (decoding first when needed); null for the
    // 8-bit quantised form. The graphic decodes again when next drawn.
    std::unique_ptr<TBitmap> TakeOpaqueBitmap() override;

    // Reads everything from the position to the end and its JPEG header.
    void LoadFromStream(TStream& stream) override;
    // Compresses when needed, then writes the JPEG bytes.
    void SaveToStream(TStream& stream) const override;
    void LoadFromClipboardFormat(TClipboardFormat format, std::span<const uint8_t> data) override;
    void SaveToClipboardFormat(TClipboardFormat& format, std::vector<uint8_t>& data) const override;

protected:
    // Into a TBitmap: decodes when needed and copies the bitmap.
    void AssignTo(TPersistent* dest) const override;

private:
    void freeBitmap();
    // A setting that changes how the bytes decode: the bitmap is decoded
    // again, when there are bytes to decode it from.
    void decodeSettingChanged();
    void decode();
    void progress(TProgressStage stage, int percent, bool redraw);

    friend struct JPEGProgressBridge;
    friend struct JPEGDecodeRun;
    friend class TJPEGRowReader;

    std::shared_ptr<TJPEGData> data_;
    std::unique_ptr<TBitmap> bitmap_;

    TJPEGQualityRange quality_;
    bool grayscale_;
    TJPEGPerformance performance_;
    TJPEGPixelFormat pixelFormat_;
    bool progressiveDisplay_;
    bool progressiveEncoding_;
    TJPEGScale scale_;
    bool smoothing_;
    bool decoding_ = false;
};

// A JPEG graphic's bytes decoded row by row, top row first, each row
// width × 3 bytes in blue, green, red order: the rows of the bitmap the
// graphic decodes with the same settings (scale, smoothing, speed, the
// conversion of inks and their profile), never the whole picture at once.
// Only 24-bit output is given row by row (see Supports). A damaged file
// fails as the graphic's decode fails, with EJPEG, at the row it stops on.
struct JPEGDecodeRun;
class TJPEGRowReader {
public:
    // Whether image decodes to 24-bit rows (neither 8-bit, grey output,
    // a grey file nor progressive display) and holds its compressed bytes.
    static bool Supports(const TJPEGImage& image);
    // Reads the header and starts the decode; the size passes the resource
    // limit first.
    explicit TJPEGRowReader(TJPEGImage& image);
    ~TJPEGRowReader();
    TJPEGRowReader(const TJPEGRowReader&) = delete;
    TJPEGRowReader& operator=(const TJPEGRowReader&) = delete;

    int Width() const;
    int Height() const;
    // The next row, into out (Width() × 3 bytes).
    void ReadRow(uint8_t* out);
    // After the last row: the end of the file as the library reads it.
    void Finish();

private:
    std::shared_ptr<TJPEGData> keep_;
    std::unique_ptr<JPEGDecodeRun> run_;
};

// Compresses a picture given row by row into out, exactly as a TJPEGImage
// with this quality and progressive setting (grey off) compresses a 24-bit
// bitmap of the same pixels. row(r) is asked once for each row in order,
// top row first, and gives width × 3 bytes in blue, green, red order; they
// are read before the next row is asked for. What row throws leaves as it is.
void WriteJpegRgbRows(TStream& out, int width, int height, int quality, bool progressive,
                      const std::function<const uint8_t*(int row)>& row);

void RegisterJPEGKind();

}  // namespace lumivance
