// SPDX-License-Identifier: GPL-3.0-or-later
// Reading PNG files through libpng: every colour type and bit depth, Adam7,
// transparency composited onto white. The picture becomes an 8-bit RGB image
// (header, image data, end), so it saves again as the export writes.
#include <png.h>

#include <cstring>
#include <new>

#include "codecs/meta/PngBlocks.h"
#include "codecs/png/pngimage.h"
#include "imaging/Compose.h"
#include "runtime/ResourceLimit.h"
#include "runtime/Stream.h"

namespace lumivance {

namespace {

// Reading policies, each a deliberate choice:
// - Samples come out as stored, as the program's other readers give them;
//   cICP, iCCP, sRGB, gAMA and cHRM go into the metadata, and opening a
//   photo converts through them.
// - Damaged ancillary chunks are dropped with libpng's warning, which nothing
//   shows; a damaged critical chunk fails the load.
// - The chunks after the last image row are read for their metadata (eXIf
//   and iTXt often come there), but a file cut off behind its image data
//   (its IEND missing, a chunk damaged) still opens with what was read.
// Memory held by one ancillary chunk, decompressed text included.
constexpr png_alloc_size_t kMaxChunkBytes = 8u << 20;
constexpr png_uint_32 kMaxCachedAncillaryChunks = 128;

struct ReadContext {
    TStream* stream = nullptr;
    TChunkIHDR* header = nullptr;
    char error[200] = {};
    bool tooLarge = false;
    bool outOfMemory = false;
    uint32_t width = 0, height = 0;
    std::vector<uint8_t>* rgba = nullptr;  // room for 4-channel rows
    std::vector<png_bytep>* rows = nullptr;
    TPictureMetadata* meta = nullptr;
    // Every row is read: a failure after it (in the chunks after the image
    // data) keeps the picture.
    bool pixelsDone = false;
};

void readBytes(png_structp png, png_bytep to, png_size_t count) {
    auto* ctx = static_cast<ReadContext*>(png_get_io_ptr(png));
    size_t got = 0;
    try {
        got = ctx->stream->Read(to, count);
    } catch (...) {
        got = 0;
    }
    if (got != count) png_error(png, "le fichier s'arrête trop tôt");
}

void onError(png_structp png, png_const_charp message) {
    auto* ctx = static_cast<ReadContext*>(png_get_error_ptr(png));
    std::snprintf(ctx->error, sizeof ctx->error, "%s", message);
    png_longjmp(png, 1);
}

void onWarning(png_structp, png_const_charp) {}

template <class T>
bool tryResize(std::vector<T>& v, size_t count) noexcept {
    try {
        v.resize(count);
        return true;
    } catch (...) {
        return false;
    }
}

void compositeRow(const uint8_t* bgra, uint8_t* bgr, uint32_t width) {
    for (uint32_t x = 0; x < width; ++x, bgra += 4, bgr += 3) {
        const unsigned a = bgra[3];
        bgr[0] = ComposeOverWhite(bgra[0], a);
        bgr[1] = ComposeOverWhite(bgra[1], a);
        bgr[2] = ComposeOverWhite(bgra[2], a);
    }
}

// Kept free of objects with destructors: libpng leaves it through longjmp.
// Returns false with ctx.error, ctx.tooLarge or ctx.outOfMemory set.
bool decode(ReadContext& ctx) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &ctx, onError, onWarning);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (png == nullptr || info == nullptr) {
        png_destroy_read_struct(&png, &info, nullptr);
        ctx.outOfMemory = true;
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        if (ctx.pixelsDone) ReadPngMetadata(png, info, *ctx.meta);
        png_destroy_read_struct(&png, &info, nullptr);
        return ctx.pixelsDone;
    }
    // The picture limit is checked below with its own message; libpng's
    // narrower default limits would refuse first with another.
    png_set_user_limits(png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
    png_set_chunk_malloc_max(png, kMaxChunkBytes);
    png_set_chunk_cache_max(png, kMaxCachedAncillaryChunks);
    png_set_read_fn(png, &ctx, readBytes);
    KeepPngColourChunks(png);
    png_read_info(png, info);

    png_uint_32 width = 0, height = 0;
    int depth = 0, colorType = 0, interlace = 0;
    png_get_IHDR(png, info, &width, &height, &depth, &colorType, &interlace, nullptr, nullptr);
    if (!PictureSizeAllowed(width, height)) {
        ctx.width = width;
        ctx.height = height;
        ctx.tooLarge = true;
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_expand(png);  // palette to RGB, grey to 8 bits, tRNS to alpha
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_bgr(png);     // the store's byte order
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const int channels = png_get_channels(png, info);
    if (channels != 3 && channels != 4) png_error(png, "disposition des échantillons inattendue");

    TChunkIHDR& header = *ctx.header;
    header.Width = width;
    header.Height = height;
    header.BitDepth = 8;
    header.ColorType = kColorRGB;
    header.InterlaceMethod = uint8_t(interlace);
    try {
        header.PrepareImageStore();
    } catch (...) {
        ctx.outOfMemory = true;
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }

    if (channels == 3) {
        // Rows land in the store directly, bottom-up row pointers and all.
        if (!tryResize(*ctx.rows, height)) {
            ctx.outOfMemory = true;
            png_destroy_read_struct(&png, &info, nullptr);
            return false;
        }
        for (png_uint_32 y = 0; y < height; ++y) (*ctx.rows)[y] = header.StoreRow(y);
        png_read_image(png, ctx.rows->data());
    } else if (passes == 1) {
        if (!tryResize(*ctx.rgba, size_t(width) * 4)) {
            ctx.outOfMemory = true;
            png_destroy_read_struct(&png, &info, nullptr);
            return false;
        }
        for (png_uint_32 y = 0; y < height; ++y) {
            png_read_row(png, ctx.rgba->data(), nullptr);
            compositeRow(ctx.rgba->data(), header.StoreRow(y), width);
        }
    } else {
        // Adam7 with alpha: the passes fill the whole picture before it can be composited.
        const size_t rowBytes = size_t(width) * 4;
        if (!tryResize(*ctx.rgba, rowBytes * height) || !tryResize(*ctx.rows, height)) {
            ctx.outOfMemory = true;
            png_destroy_read_struct(&png, &info, nullptr);
            return false;
        }
        for (png_uint_32 y = 0; y < height; ++y) (*ctx.rows)[y] = ctx.rgba->data() + rowBytes * y;
        png_read_image(png, ctx.rows->data());
        for (png_uint_32 y = 0; y < height; ++y) compositeRow((*ctx.rows)[y], header.StoreRow(y), width);
    }
    // The blocks after the image data (eXIf and iTXt often come there).
    ctx.pixelsDone = true;
    png_read_end(png, info);
    ReadPngMetadata(png, info, *ctx.meta);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

}  // namespace

void TPNGObject::LoadFromStream(TStream& stream) {
    auto header = std::make_unique<TChunkIHDR>(this);
    std::vector<uint8_t> rgba;
    std::vector<png_bytep> rows;
    ReadContext ctx;
    ctx.stream = &stream;
    ctx.header = header.get();
    ctx.rgba = &rgba;
    ctx.rows = &rows;
    TPictureMetadata meta;
    ctx.meta = &meta;
    if (!decode(ctx)) {
        if (ctx.tooLarge) CheckPictureSize(ctx.width, ctx.height);  // raises the limit's message
        if (ctx.outOfMemory) throw EOutOfResources(kMsgOutOfMemory);
        throw EPngError(FormatMessage(kMsgPngInvalidFile, {ctx.error}));
    }
    Clear();
    chunks_.Add(std::move(header));
    chunks_.Add(std::make_unique<TChunkIDAT>(this));
    chunks_.Add(std::make_unique<TChunkIEND>(this));
    SetMetadata(std::move(meta));
    Changed();
}

}  // namespace lumivance
