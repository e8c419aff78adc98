// SPDX-License-Identifier: GPL-3.0-or-later
#include "codecs/avif/AVIFImage.h"

#include <algorithm>
#include <memory>
#include <new>
#include <vector>

#include "AvifLibrary.h"

#include "codecs/ByteReader.h"
#include "codecs/RgbaRows.h"
#include "codecs/meta/Blocks.h"
#include "imaging/Picture.h"
#include "runtime/Exception.h"
#include "runtime/ResourceLimit.h"
#include "runtime/Stream.h"

namespace lumivance {

// Reads AVIF data through libavif into 24-bit bitmaps, either the first image alone or a whole
// sequence as animation frames. Each entry point starts with openDecoder, which parses the header
// and checks the size; DecoderNextImage then decodes one image into the decoder's own image, and
// toBitmap copies its metadata and pixels out. That image belongs to the decoder and is replaced
// by the next call, so it has to be converted before moving on.
LUMIVANCE_DEFINE_GRAPHIC_CLASS(TAVIFGraphic, TBitmap)

namespace {

// Each libavif result other than AVIF_RESULT_OK ends here, whatever its code.
[[noreturn]] void invalid() { throw EInvalidGraphic(kMsgInvalidAVIF); }

struct DecoderDeleter {
    void operator()(avifDecoder* d) const { Avif().DecoderDestroy(d); }
};

}  // namespace

namespace {

// A decoder over file with the header parsed; the size from the header has
// passed our limit (with its message) before any plane is decoded.
std::unique_ptr<avifDecoder, DecoderDeleter> openDecoder(std::span<const uint8_t> file) {
    std::unique_ptr<avifDecoder, DecoderDeleter> decoder(Avif().DecoderCreate());
    if (!decoder) throw EOutOfResources(kMsgOutOfMemory);
    // The library's own limits, never below ours, stay as a second guard.
    const TPictureLimits limits = PictureLimits();
    decoder->imageSizeLimit =
        static_cast<uint32_t>(std::clamp<int64_t>(limits.maxPixels, AVIF_DEFAULT_IMAGE_SIZE_LIMIT, UINT32_MAX));
    decoder->imageDimensionLimit =
        static_cast<uint32_t>(std::clamp<int64_t>(limits.maxSide, AVIF_DEFAULT_IMAGE_DIMENSION_LIMIT, UINT32_MAX));
    decoder->ignoreExif = AVIF_FALSE;
    decoder->ignoreXMP = AVIF_FALSE;
    decoder->maxThreads = 1;
    // libavif reads these bytes in place and does not copy them, so file must outlive the decoder.
    // The callers here destroy the decoder before they return.
    if (Avif().DecoderSetIOMemory(decoder.get(), file.data(), file.size()) != AVIF_RESULT_OK) invalid();
    if (Avif().DecoderParse(decoder.get()) != AVIF_RESULT_OK) invalid();
    const avifImage* header = decoder->image;
    if (header == nullptr || header->width == 0 || header->height == 0) invalid();
    CheckPictureSize(header->width, header->height);
    return decoder;
}

// The decoder's current image into bitmap.
void toBitmap(const avifImage* image, TBitmap& bitmap) {
    // Checked again on the decoded image, because DecodeAVIF does not compare it with the size in
    // the header.
    CheckPictureSize(image->width, image->height);
    const int width = static_cast<int>(image->width), height = static_cast<int>(image->height);
    TPictureMetadata meta = MetadataOfBlocks({image->icc.data, image->icc.size}, {image->exif.data, image->exif.size},
                                             {image->xmp.data, image->xmp.size});
    // An embedded profile takes precedence; the colour description counts only without one.
    if (meta.icc.empty()) AdoptColourDescription(meta, image->colorPrimaries, image->transferCharacteristics);
    bitmap.SetMetadata(std::move(meta));

    // The library converts into our own buffer: no allocation of its own
    // that could abort the program on a failure.
    avifRGBImage rgb;
    // This call fills the whole structure, so it must come before the fields set below.
    Avif().RGBImageSetDefaults(&rgb, image);
    rgb.format = AVIF_RGB_FORMAT_BGRA;
    rgb.depth = image->depth > 8 ? image->depth : 8;
    if (rgb.depth > 16) invalid();
    const size_t sampleBytes = rgb.depth > 8 ? 2 : 1;
    // For width 100 at 10 bits a row is 100 × 4 × 2 = 800 bytes. BitmapFromBGRA16 below counts in
    // samples instead and gets 400 for the same row.
    rgb.rowBytes = static_cast<uint32_t>(size_t(width) * 4 * sampleBytes);
    std::vector<uint8_t> pixels;
    try {
        pixels.resize(size_t(rgb.rowBytes) * size_t(height));
    } catch (const std::bad_alloc&) {
        throw EOutOfResources(kMsgOutOfMemory);
    }
    rgb.pixels = pixels.data();
    if (Avif().ImageYUVToRGB(image, &rgb) != AVIF_RESULT_OK) invalid();
    if (sampleBytes == 1)
        BitmapFromBGRA(bitmap, pixels.data(), rgb.rowBytes, width, height);
    else
        BitmapFromBGRA16(bitmap, reinterpret_cast<const uint16_t*>(pixels.data()), size_t(width) * 4, width, height,
                         static_cast<int>(rgb.depth));
}

}  // namespace

void DecodeAVIF(std::span<const uint8_t> file, TBitmap& bitmap) {
    auto decoder = openDecoder(file);
    if (Avif().DecoderNextImage(decoder.get()) != AVIF_RESULT_OK) invalid();
    toBitmap(decoder->image, bitmap);
}

bool IsAVIFSequence(std::span<const uint8_t> file) {
    try {
        // Only the header is parsed, no image is decoded. An Exception on opening answers false,
        // so the caller gets no message from here.
        return openDecoder(file)->imageCount > 1;
    } catch (const Exception&) {
        return false;
    }
}

TAnimation DecodeAVIFAnimation(std::span<const uint8_t> file) {
    auto decoder = openDecoder(file);
    TAnimation animation;
    animation.width = static_cast<int>(decoder->image->width);
    animation.height = static_cast<int>(decoder->image->height);
    animation.loopCount = 0;  // the container gives no play count: forever
    TPixelBudget budget;
    for (int i = 0; i < std::max(decoder->imageCount, 1); ++i) {
        // The budget is charged before the image is decoded, so a long sequence is stopped before
        // the frame that exceeds it takes memory.
        budget.Take(animation.width, animation.height);
        if (Avif().DecoderNextImage(decoder.get()) != AVIF_RESULT_OK) invalid();
        const avifImage* image = decoder->image;
        // Every image of a sequence fills the canvas of the first.
        if (int(image->width) != animation.width || int(image->height) != animation.height) invalid();
        auto picture = std::make_shared<TBitmap>();
        toBitmap(image, *picture);
        // libavif gives the duration in seconds: 1/30 becomes 33.3 and is stored as 33 ms. Zero,
        // negative, NaN or values from 1e9 up are stored as 0, which also keeps the conversion
        // within int.
        const double ms = decoder->imageTiming.duration * 1000.0;
        animation.frames.push_back({std::move(picture), ms > 0 && ms < 1e9 ? int(ms + 0.5) : 0});
    }
    return animation;
}

void TAVIFGraphic::LoadFromStream(TStream& stream) {
    DecodeAVIF(ReadStreamForDecoding(stream, kMsgInvalidAVIF), *this);
}

void RegisterAVIFKind() { TPicture::RegisterFileFormat("avif", "AVIF images", TAVIFGraphic::StaticClass()); }

}  // namespace lumivance
