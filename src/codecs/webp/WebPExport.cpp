// SPDX-License-Identifier: GPL-3.0-or-later
#include <algorithm>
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

}  // namespace

// Lossy at the options' quality, or lossless, with the library's default
// method (4) — the settings `cwebp -q N` and `cwebp -lossless` use.
std::vector<uint8_t> EncodeWebP(const TBitmap& picture, const TExportOptions& options) {
    if (picture.Width() > WEBP_MAX_DIMENSION || picture.Height() > WEBP_MAX_DIMENSION)
        throw EInvalidGraphicOperation(FormatMessage(kMsgWebPTooLarge, {std::to_string(WEBP_MAX_DIMENSION)}));
    const TWebPLibrary& webp = WebP();
    WebPConfig config;
    if (!webp.ConfigInit(&config)) throw EInvalidGraphicOperation(FormatMessage(kMsgWebPEncode, {"version"}));
    config.quality = float(std::clamp(options.webpQuality, 0, 100));
    config.lossless = options.webpLossless ? 1 : 0;
    if (!webp.WebPValidateConfig(&config)) throw EInvalidGraphicOperation(FormatMessage(kMsgWebPEncode, {"réglages"}));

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
    p.pic.writer = webp.WebPMemoryWrite;
    p.pic.custom_ptr = &p.writer;
    if (!webp.WebPEncode(&config, &p.pic)) {
        if (p.pic.error_code == VP8_ENC_ERROR_OUT_OF_MEMORY) throw EOutOfResources(kMsgOutOfMemory);
        throw EInvalidGraphicOperation(FormatMessage(kMsgWebPEncode, {std::to_string(int(p.pic.error_code))}));
    }
    return std::vector<uint8_t>(p.writer.mem, p.writer.mem + p.writer.size);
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
