// SPDX-License-Identifier: GPL-3.0-or-later
#include "codecs/webp/WebPImage.h"

#include <algorithm>
#include <memory>
#include <new>

#include "codecs/ByteReader.h"
#include "codecs/RgbaRows.h"
#include "codecs/meta/Blocks.h"
#include "codecs/webp/WebPLibrary.h"
#include "imaging/Picture.h"
#include "runtime/Exception.h"
#include "runtime/ResourceLimit.h"
#include "runtime/Stream.h"

namespace lumivance {

// Turns WebP bytes into bitmaps, header facts or lists of animation frames, calling libwebp
// through the table WebP() returns. Decoding starts with readFeatures, so bad headers and
// oversized pictures are refused before pixel memory is taken. Stills are then decoded in one call
// into a BGRA buffer, while animations go through openAnimation and nextCanvas; both end in
// BitmapFromBGRA. LoadFromStream runs this path for the graphic class and keeps the file's bytes
// afterwards.
LUMIVANCE_DEFINE_GRAPHIC_CLASS(TWebPGraphic, TBitmap)

namespace {

[[noreturn]] void invalid() { throw EInvalidGraphic(kMsgInvalidWebP); }

// The header's features; the canvas size of an animation passes the
// resource limit here, before the library allocates anything.
WebPBitstreamFeatures readFeatures(std::span<const uint8_t> file) {
    WebPBitstreamFeatures features;
    if (WebP().GetFeatures(file.data(), file.size(), &features) != VP8_STATUS_OK) invalid();
    if (features.width <= 0 || features.height <= 0) invalid();
    CheckPictureSize(features.width, features.height);
    return features;
}

// A failed allocation leaves as EOutOfResources, the exception callers also get for other
// exhausted resources, instead of std::bad_alloc.
std::vector<uint8_t> allocate(size_t bytes) {
    try {
        return std::vector<uint8_t>(bytes);
    } catch (const std::bad_alloc&) {
        throw EOutOfResources(kMsgOutOfMemory);
    }
}

// Releases the decoder through the loaded library when its unique_ptr goes, also when an exception
// unwinds the caller.
struct AnimDecoderDeleter {
    void operator()(WebPAnimDecoder* d) const { WebP().WebPAnimDecoderDelete(d); }
};
using AnimDecoder = std::unique_ptr<WebPAnimDecoder, AnimDecoderDeleter>;

AnimDecoder openAnimation(std::span<const uint8_t> file, WebPAnimInfo& info) {
    const TWebPLibrary& webp = WebP();
    WebPAnimDecoderOptions options;
    if (!webp.AnimDecoderOptionsInit(&options)) invalid();
    options.color_mode = MODE_BGRA;
    options.use_threads = 0;
    // The decoder reads these bytes in place without copying them, so file must stay alive and
    // unchanged as long as the returned decoder.
    const WebPData data{file.data(), file.size()};
    AnimDecoder decoder(webp.AnimDecoderNew(&data, &options));
    if (!decoder || !webp.WebPAnimDecoderGetInfo(decoder.get(), &info) || info.frame_count == 0) invalid();
    // Callers size their bitmaps from info, so the demuxer's canvas is checked as well as the
    // header's size.
    CheckPictureSize(info.canvas_width, info.canvas_height);
    return decoder;
}

// The next composed canvas and the time at which it ends, in milliseconds.
const uint8_t* nextCanvas(WebPAnimDecoder* decoder, int& timestamp) {
    const TWebPLibrary& webp = WebP();
    uint8_t* canvas = nullptr;
    // Having no frame left counts as a damaged file, so a caller that may reach the end has to ask
    // WebPAnimDecoderHasMoreFrames first.
    if (!webp.WebPAnimDecoderHasMoreFrames(decoder) || !webp.WebPAnimDecoderGetNext(decoder, &canvas, &timestamp) ||
        canvas == nullptr)
        invalid();
    // This is the decoder's own buffer, overwritten by the next call and freed with the decoder;
    // copy the pixels before either.
    return canvas;
}

}  // namespace

bool IsAnimatedWebP(std::span<const uint8_t> file) {
    WebPBitstreamFeatures features;
    // Unreadable headers give false here rather than EInvalidGraphic, though a library that cannot
    // be loaded still throws.
    return WebP().GetFeatures(file.data(), file.size(), &features) == VP8_STATUS_OK && features.has_animation;
}

void DecodeWebP(std::span<const uint8_t> file, TBitmap& bitmap, int denominator) {
    const WebPBitstreamFeatures features = readFeatures(file);
    if (features.has_animation) {
        WebPAnimInfo info;
        AnimDecoder decoder = openAnimation(file, info);
        int timestamp = 0;
        const uint8_t* canvas = nextCanvas(decoder.get(), timestamp);
        BitmapFromBGRA(bitmap, canvas, size_t(info.canvas_width) * 4, int(info.canvas_width), int(info.canvas_height));
        return;
    }
    const int d = std::max(denominator, 1);
    // Rounding up keeps the last partial block and never yields 0: at d = 4 a side of 1001 gives
    // (1001 + 3) / 4 = 251, and at d = 8 a side of 3 gives 1.
    const int width = (features.width + d - 1) / d, height = (features.height + d - 1) / d;
    const size_t rowBytes = size_t(width) * 4;
    std::vector<uint8_t> bgra = allocate(rowBytes * size_t(height));
    const TWebPLibrary& webp = WebP();
    WebPDecoderConfig config;
    if (!webp.InitDecoderConfig(&config)) invalid();
    if (d > 1) {
        config.options.use_scaling = 1;
        config.options.scaled_width = width;
        config.options.scaled_height = height;
    }
    config.output.colorspace = MODE_BGRA;
    // libwebp writes straight into bgra, bounded by the stride and size below; the vector keeps
    // ownership, and WebPFreeDecBuffer does not free it.
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = bgra.data();
    config.output.u.RGBA.stride = static_cast<int>(rowBytes);
    config.output.u.RGBA.size = bgra.size();
    const VP8StatusCode status = webp.WebPDecode(file.data(), file.size(), &config);
    // Comes before the status test because invalid() throws and would skip it.
    webp.WebPFreeDecBuffer(&config.output);
    if (status != VP8_STATUS_OK) invalid();
    BitmapFromBGRA(bitmap, bgra.data(), rowBytes, width, height);
}

TWebPHeader ReadWebPHeader(std::span<const uint8_t> file) {
    const WebPBitstreamFeatures features = readFeatures(file);
    return {features.width, features.height, IsAnimatedWebP(file)};
}

TAnimation DecodeWebPAnimation(std::span<const uint8_t> file, int frameLimit, bool keepPictures) {
    const WebPBitstreamFeatures features = readFeatures(file);
    TAnimation animation;
    if (!features.has_animation) {
        auto picture = std::make_shared<TBitmap>();
        DecodeWebP(file, *picture);
        animation.width = picture->Width();
        animation.height = picture->Height();
        // A still has no timing, so its delay is 0, and loopCount keeps its default.
        animation.frames.push_back({std::move(picture), 0});
        return animation;
    }
    WebPAnimInfo info;
    AnimDecoder decoder = openAnimation(file, info);
    animation.width = int(info.canvas_width);
    animation.height = int(info.canvas_height);
    animation.loopCount = int(info.loop_count);
    TPixelBudget budget;
    int previous = 0;
    // Testing for more frames here makes the normal end of the file leave the loop instead of
    // throwing in nextCanvas. A frameLimit of 0 or less means no limit.
    while (WebP().WebPAnimDecoderHasMoreFrames(decoder.get()) &&
           (frameLimit <= 0 || int(animation.frames.size()) < frameLimit)) {
        int timestamp = 0;
        const uint8_t* canvas = nextCanvas(decoder.get(), timestamp);
        // The decoder keeps one canvas; only the frames kept are held.
        std::shared_ptr<TBitmap> picture;
        if (keepPictures) {
            // Charged before the bitmap is created, so the budget is consulted ahead of the
            // memory.
            budget.Take(animation.width, animation.height);
            picture = std::make_shared<TBitmap>();
            BitmapFromBGRA(*picture, canvas, size_t(animation.width) * 4, animation.width, animation.height);
        }
        // The decoder reports when each frame ends, counted from the start, so a delay is the
        // difference from the previous end: ends of 100, 250 and 300 give 100, 150 and 50.
        animation.frames.push_back({std::move(picture), timestamp - previous});
        previous = timestamp;
    }
    return animation;
}

void TWebPGraphic::LoadFromStream(TStream& stream) {
    std::vector<uint8_t> file = ReadStreamForDecoding(stream, kMsgInvalidWebP);
    const WebPBitstreamFeatures features = readFeatures(file);
    int denominator = 1;
    if (!features.has_animation)
        if (auto target = ReducedDecodeTarget(reducedSteps_, features.width, features.height))
            denominator = ReducedDecodeDenominator(features.width, features.height, *target);
    DecodeWebP(file, *this, denominator);
    // Taken from the header, since Width and Height may already be the reduced ones. A decode that
    // throws never gets here, so these fields then keep their earlier values.
    fileWidth_ = features.width;
    fileHeight_ = features.height;
    animated_ = IsAnimatedWebP(file);
    SetMetadata(ReadWebPMetadata(file));
    // Moved last, because the calls above still read from file.
    file_ = std::move(file);
}

void RegisterWebPKind() { TPicture::RegisterFileFormat("webp", "WebP images", TWebPGraphic::StaticClass()); }

}  // namespace lumivance
