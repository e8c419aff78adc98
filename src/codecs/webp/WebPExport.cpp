// SPDX-License-Identifier: GPL-3.0-or-later
#include <algorithm>
#include <cstring>
#include <functional>
#include <string>

#include "codecs/Export.h"
#include "codecs/RgbaRows.h"
#include "codecs/meta/Blocks.h"
#include "codecs/webp/WebPLibrary.h"
#include "imaging/Bitmap.h"
#include "runtime/Exception.h"
#include "runtime/ResourceLimit.h"
#include "runtime/SafeFile.h"

namespace lumivance {

namespace {

// Encodes a bitmap to WebP wholly in memory and only then touches the disk: ExportWEBP calls
// EncodeWebP first, so a refused size, rejected settings or a failed encode throws before
// SaveFileSafely is reached. Pixels go from TopDownBGR into a WebPPicture, and libwebp appends its
// output to a memory writer whose bytes are copied into the returned vector.
constexpr const char* kMsgWebPTooLarge = "Image trop grande pour le format WebP (au plus %s pixels de côté)";
constexpr const char* kMsgWebPEncode = "Erreur d'encodage WebP (%s)";

struct Picture {
    const TWebPLibrary& webp;
    WebPPicture pic;
    WebPMemoryWriter writer;
    explicit Picture(const TWebPLibrary& library) : webp(library) {
        webp.PictureInit(&pic);
        webp.WebPMemoryWriterInit(&writer);
    }
    ~Picture() {
        webp.WebPPictureFree(&pic);
        webp.WebPMemoryWriterClear(&writer);
    }
};

// The configuration of the export: lossy at the options' quality, or
// lossless, with the library's default method (4) — the settings
// `cwebp -q N` and `cwebp -lossless` use.
WebPConfig configOf(const TWebPLibrary& webp, int width, int height, const TExportOptions& options) {
    if (width > WEBP_MAX_DIMENSION || height > WEBP_MAX_DIMENSION)
        throw EInvalidGraphicOperation(FormatMessage(kMsgWebPTooLarge, {std::to_string(WEBP_MAX_DIMENSION)}));
    WebPConfig config;
    if (!webp.ConfigInit(&config)) throw EInvalidGraphicOperation(FormatMessage(kMsgWebPEncode, {"version"}));
    config.quality = float(std::clamp(options.webpQuality, 0, 100));
    config.lossless = options.webpLossless ? 1 : 0;
    if (!webp.WebPValidateConfig(&config)) throw EInvalidGraphicOperation(FormatMessage(kMsgWebPEncode, {"réglages"}));
    return config;
}

std::vector<uint8_t> encode(const TWebPLibrary& webp, const WebPConfig& config, Picture& p) {
    p.pic.writer = webp.WebPMemoryWrite;
    p.pic.custom_ptr = &p.writer;
    if (!webp.WebPEncode(&config, &p.pic)) {
        if (p.pic.error_code == VP8_ENC_ERROR_OUT_OF_MEMORY) throw EOutOfResources(kMsgOutOfMemory);
        throw EInvalidGraphicOperation(FormatMessage(kMsgWebPEncode, {std::to_string(int(p.pic.error_code))}));
    }
    return std::vector<uint8_t>(p.writer.mem, p.writer.mem + p.writer.size);
}

}  // namespace

std::vector<uint8_t> EncodeWebP(const TBitmap& picture, const TExportOptions& options) {
    const TWebPLibrary& webp = WebP();
    const WebPConfig config = configOf(webp, picture.Width(), picture.Height(), options);
    // A 24-bit bitmap's own rows are imported where they lie (bottom-up in
    // memory: the top row and a negative stride); other formats are first
    // converted into a top-down copy.
    std::vector<uint8_t> bgr;
    const uint8_t* top;
    int stride = picture.Width() * 3;
    if (picture.PixelFormat() == pf24bit) {
        top = picture.ScanLineRead(0);
        if (picture.Height() > 1) stride = int(picture.ScanLineRead(1) - top);
    } else {
        bgr = TopDownBGR(picture);
        top = bgr.data();
    }
    Picture p(webp);
    p.pic.use_argb = config.lossless;
    p.pic.width = picture.Width();
    p.pic.height = picture.Height();
    if (!webp.WebPPictureImportBGR(&p.pic, top, stride)) throw EOutOfResources(kMsgOutOfMemory);
    return encode(webp, config, p);
}

std::vector<uint8_t> EncodeWebPRows(int width, int height, const std::function<void(uint8_t* rows, int count)>& read,
                                    const TExportOptions& options) {
    const TWebPLibrary& webp = WebP();
    const WebPConfig config = configOf(webp, width, height, options);
    Picture p(webp);
    p.pic.use_argb = config.lossless;
    p.pic.width = width;
    p.pic.height = height;
    if (!webp.WebPPictureAlloc(&p.pic)) throw EOutOfResources(kMsgOutOfMemory);
    // Bands of an even number of rows, each imported on its own and copied
    // into the picture's planes: the import turns each pair of rows into
    // their luma and shared chroma apart from the others (and each pixel
    // alone into ARGB), so the planes are those of a whole import.
    const int bandRows = std::max(2, std::min(height, (int(1) << 21) / std::max(width * 3, 1)) & ~1);
    std::vector<uint8_t> band(size_t(width) * 3 * size_t(bandRows));
    Picture part(webp);
    for (int top = 0; top < height; top += bandRows) {
        const int n = std::min(bandRows, height - top);
        read(band.data(), n);
        webp.WebPPictureFree(&part.pic);
        webp.PictureInit(&part.pic);
        part.pic.use_argb = p.pic.use_argb;
        part.pic.width = width;
        part.pic.height = n;
        if (!webp.WebPPictureImportBGR(&part.pic, band.data(), width * 3)) throw EOutOfResources(kMsgOutOfMemory);
        if (p.pic.use_argb) {
            for (int r = 0; r < n; ++r)
                std::memcpy(p.pic.argb + size_t(top + r) * size_t(p.pic.argb_stride),
                            part.pic.argb + size_t(r) * size_t(part.pic.argb_stride), size_t(width) * 4);
        } else {
            for (int r = 0; r < n; ++r)
                std::memcpy(p.pic.y + size_t(top + r) * size_t(p.pic.y_stride),
                            part.pic.y + size_t(r) * size_t(part.pic.y_stride), size_t(width));
            const int uvWidth = (width + 1) / 2;
            for (int r = 0; r < (n + 1) / 2; ++r) {
                const size_t to = size_t(top / 2 + r) * size_t(p.pic.uv_stride), from = size_t(r) * size_t(part.pic.uv_stride);
                std::memcpy(p.pic.u + to, part.pic.u + from, size_t(uvWidth));
                std::memcpy(p.pic.v + to, part.pic.v + from, size_t(uvWidth));
            }
        }
    }
    webp.WebPPictureFree(&part.pic);
    return encode(webp, config, p);
}

void WriteWEBP(const TBitmap& picture, TStream& out, const TExportOptions& options) {
    if (options.metadata && !options.metadata->Empty()) {
        out.WriteBuffer(SpliceWebPMetadata(EncodeWebP(picture, options), *options.metadata, picture.Width(),
                                           picture.Height()));
        return;
    }
    out.WriteBuffer(EncodeWebP(picture, options));
}

}  // namespace lumivance
