// SPDX-License-Identifier: GPL-3.0-or-later
// Reading PNG files through libpng: every colour type and bit depth, Adam7,
// transparency composited onto white. The picture becomes an 8-bit RGB image
// (header, image data, end), so it saves again as the export writes.

#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstring>
#include <new>

#include "codecs/meta/PngBlocks.h"
#include "codecs/png/PngLibrary.h"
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
    bool ownError = false;  // error holds our own text, not libpng's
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

// Ends the decode with a text of our own (through libpng's error path).
[[noreturn]] void fail(png_structp png, const char* text) {
    auto* ctx = static_cast<ReadContext*>(Png().png_get_error_ptr(png));
    std::snprintf(ctx->error, sizeof ctx->error, "%s", text);
    ctx->ownError = true;
    Png().Error(png, text);
}

void readBytes(png_structp png, png_bytep to, png_size_t count) {
    auto* ctx = static_cast<ReadContext*>(Png().png_get_io_ptr(png));
    size_t got = 0;
    try {
        got = ctx->stream->Read(to, count);
    } catch (...) {
        got = 0;
    }
    if (got != count) fail(png, "le fichier s'arrête trop tôt");
}

// libpng's texts for the faults of damaged files, said in French. A text of
// a chunk comes after its name ("IHDR: CRC error").
struct TLibpngText {
    const char* libpng;
    const char* french;
};
constexpr const char* kDamagedData = "données compressées incorrectes";
constexpr TLibpngText kLibpngTexts[] = {
    {"Not a PNG file", "ce n'est pas un fichier PNG (il ne commence pas par la signature PNG)"},
    {"PNG file corrupted by ASCII conversion", "fichier abîmé par une conversion en texte (fins de ligne changées)"},
    {"CRC error", "somme de contrôle (CRC) fausse"},
    {"Not enough image data", "les données de l'image s'arrêtent avant son dernier pixel"},
    {"Missing IHDR before IDAT", "données de l'image avant l'en-tête IHDR"},
    {"Missing IHDR", "pas d'en-tête IHDR"},
    {"Invalid IHDR data", "en-tête IHDR incorrect"},
    {"Image width is zero in IHDR", "largeur nulle dans l'en-tête IHDR"},
    {"Image height is zero in IHDR", "hauteur nulle dans l'en-tête IHDR"},
    {"Invalid image width in IHDR", "largeur incorrecte dans l'en-tête IHDR"},
    {"Invalid image height in IHDR", "hauteur incorrecte dans l'en-tête IHDR"},
    {"Invalid bit depth in IHDR", "profondeur incorrecte dans l'en-tête IHDR"},
    {"Invalid color type in IHDR", "type de couleur incorrect dans l'en-tête IHDR"},
    // zlib's texts for damaged compressed data.
    {"invalid distance too far back", kDamagedData},
    {"incorrect header check", kDamagedData},
    {"incorrect data check", kDamagedData},
    {"invalid code", kDamagedData},
    {"invalid block type", kDamagedData},
    {"invalid stored block lengths", kDamagedData},
    {"too many length or distance symbols", kDamagedData},
    {"invalid distance code", kDamagedData},
    {"invalid literal/length code", kDamagedData},
    {"invalid bit length repeat", kDamagedData},
    {"invalid code lengths set", kDamagedData},
    {"invalid literal/lengths set", kDamagedData},
    {"invalid distances set", kDamagedData},
    {"unknown compression method", kDamagedData},
    {"invalid window size", kDamagedData},
    {"Decompression error", kDamagedData},
    {"damaged LZ stream", kDamagedData},
    {"bad adaptive filter value", "filtre de ligne inconnu"},
    {"invalid chunk type", "type de bloc incorrect"},
    {"chunk data is too large", "bloc trop long"},
    {"Read Error", "erreur de lecture"},
};

// Called by libpng, which it leaves through longjmp: no object with a
// destructor lives here.
void onError(png_structp png, png_const_charp message) {
    auto* ctx = static_cast<ReadContext*>(Png().png_get_error_ptr(png));
    if (ctx->ownError) Png().LongJump(png, 1);
    const char* text = message != nullptr ? message : "";
    std::snprintf(ctx->error, sizeof ctx->error, "libpng : %s", text);
    for (const TLibpngText& t : kLibpngTexts) {
        const char* at = std::strstr(text, t.libpng);
        if (at == nullptr) continue;
        // "IHDR: CRC error": the chunk's name, then the fault.
        const int chunk = at - text >= 2 && at[-2] == ':' ? int(at - text - 2) : 0;
        if (chunk > 0) std::snprintf(ctx->error, sizeof ctx->error, "bloc %.*s : %s", chunk, text, t.french);
        else std::snprintf(ctx->error, sizeof ctx->error, "%s", t.french);
        break;
    }
    Png().LongJump(png, 1);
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

// The reading policies above set on png, then its header and the blocks
// before the image data read. Called after the caller's setjmp: libpng may
// leave through it.
void readInfo(png_structp png, png_infop info, ReadContext& ctx) {
    const TPngLibrary& lib = Png();
    // The picture limit is checked by the callers with its own message;
    // libpng's narrower default limits would refuse first with another.
    lib.png_set_user_limits(png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
    lib.png_set_chunk_malloc_max(png, kMaxChunkBytes);
    lib.png_set_chunk_cache_max(png, kMaxCachedAncillaryChunks);
    lib.png_set_read_fn(png, &ctx, readBytes);
    KeepPngColourChunks(png);
    lib.png_read_info(png, info);
}

// Asks for 8-bit rows in the store's blue, green, red order (palette and
// grey expanded, tRNS as alpha); the number of interlace passes and the
// channels a row then has (3, or 4 with alpha), any other count failing.
int setOutputRows(png_structp png, png_infop info, int& channels) {
    const TPngLibrary& lib = Png();
    lib.png_set_expand(png);  // palette to RGB, grey to 8 bits, tRNS to alpha
    lib.png_set_strip_16(png);
    lib.png_set_gray_to_rgb(png);
    lib.png_set_bgr(png);     // the store's byte order
    const int passes = lib.png_set_interlace_handling(png);
    lib.png_read_update_info(png, info);
    channels = lib.png_get_channels(png, info);
    if (channels != 3 && channels != 4) fail(png, "disposition des échantillons inattendue");
    return passes;
}

// Kept free of objects with destructors: libpng leaves it through longjmp.
// Returns false with ctx.error, ctx.tooLarge or ctx.outOfMemory set.
bool decode(ReadContext& ctx) {
    const TPngLibrary& lib = Png();
    png_structp png = lib.png_create_read_struct(PNG_LIBPNG_VER_STRING, &ctx, onError, onWarning);
    png_infop info = png != nullptr ? lib.png_create_info_struct(png) : nullptr;
    if (png == nullptr || info == nullptr) {
        lib.png_destroy_read_struct(&png, &info, nullptr);
        ctx.outOfMemory = true;
        return false;
    }
    if (setjmp(lib.JumpBuffer(png))) {
        if (ctx.pixelsDone) ReadPngMetadata(png, info, *ctx.meta);
        lib.png_destroy_read_struct(&png, &info, nullptr);
        return ctx.pixelsDone;
    }
    readInfo(png, info, ctx);

    png_uint_32 width = 0, height = 0;
    int depth = 0, colorType = 0, interlace = 0;
    lib.png_get_IHDR(png, info, &width, &height, &depth, &colorType, &interlace, nullptr, nullptr);
    if (!PictureSizeAllowed(width, height)) {
        ctx.width = width;
        ctx.height = height;
        ctx.tooLarge = true;
        lib.png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    int channels = 3;
    const int passes = setOutputRows(png, info, channels);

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
        lib.png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }

    if (channels == 3) {
        // Rows land in the store directly, bottom-up row pointers and all.
        if (!tryResize(*ctx.rows, height)) {
            ctx.outOfMemory = true;
            lib.png_destroy_read_struct(&png, &info, nullptr);
            return false;
        }
        for (png_uint_32 y = 0; y < height; ++y) (*ctx.rows)[y] = header.StoreRow(y);
        lib.png_read_image(png, ctx.rows->data());
    } else if (passes == 1) {
        if (!tryResize(*ctx.rgba, size_t(width) * 4)) {
            ctx.outOfMemory = true;
            lib.png_destroy_read_struct(&png, &info, nullptr);
            return false;
        }
        for (png_uint_32 y = 0; y < height; ++y) {
            lib.png_read_row(png, ctx.rgba->data(), nullptr);
            compositeRow(ctx.rgba->data(), header.StoreRow(y), width);
        }
    } else {
        // Adam7 with alpha: the passes fill the whole picture before it can be composited.
        const size_t rowBytes = size_t(width) * 4;
        if (!tryResize(*ctx.rgba, rowBytes * height) || !tryResize(*ctx.rows, height)) {
            ctx.outOfMemory = true;
            lib.png_destroy_read_struct(&png, &info, nullptr);
            return false;
        }
        for (png_uint_32 y = 0; y < height; ++y) (*ctx.rows)[y] = ctx.rgba->data() + rowBytes * y;
        lib.png_read_image(png, ctx.rows->data());
        for (png_uint_32 y = 0; y < height; ++y) compositeRow((*ctx.rows)[y], header.StoreRow(y), width);
    }
    // The blocks after the image data (eXIf and iTXt often come there).
    ctx.pixelsDone = true;
    lib.png_read_end(png, info);
    ReadPngMetadata(png, info, *ctx.meta);
    lib.png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

// ---- Row by row ---------------------------------------------------------

// The state of a row-by-row decode. The functions that call libpng keep no
// object with a destructor in their frames: libpng leaves them by longjmp.
struct RowDecode {
    ReadContext ctx;
    png_structp png = nullptr;
    png_infop info = nullptr;
    png_uint_32 width = 0, height = 0;
    int channels = 3;
};

bool startRows(RowDecode& d) {
    ReadContext& ctx = d.ctx;
    d.png = Png().png_create_read_struct(PNG_LIBPNG_VER_STRING, &ctx, onError, onWarning);
    d.info = d.png != nullptr ? Png().png_create_info_struct(d.png) : nullptr;
    if (d.png == nullptr || d.info == nullptr) {
        ctx.outOfMemory = true;
        return false;
    }
    if (setjmp(Png().JumpBuffer(d.png))) return false;
    readInfo(d.png, d.info, ctx);
    int depth = 0, colorType = 0, interlace = 0;
    Png().png_get_IHDR(d.png, d.info, &d.width, &d.height, &depth, &colorType, &interlace, nullptr, nullptr);
    // Open takes no interlaced file (Adam7 passes need the whole picture).
    if (setOutputRows(d.png, d.info, d.channels) != 1) fail(d.png, "entrelacé");
    ReadPngMetadata(d.png, d.info, *ctx.meta);
    return true;
}

// count rows into out (each row 4 bytes a pixel when the picture has alpha).
bool readRows(RowDecode& d, uint8_t* out, size_t stride, int count) {
    if (setjmp(Png().JumpBuffer(d.png))) return false;
    for (int i = 0; i < count; ++i) Png().png_read_row(d.png, out + size_t(i) * stride, nullptr);
    return true;
}

// The end of the file: a failure there keeps the picture, as a whole read does.
void endRows(RowDecode& d) {
    if (setjmp(Png().JumpBuffer(d.png))) return;
    Png().png_read_end(d.png, d.info);
}

// Whether the file's chunks after its image data hold nothing but IEND, so
// that the blocks read before the first row are all there are; and that it
// is neither interlaced nor animated. Only the chunk headers are read.
bool rowsCoverTheFile(int fd) {
    uint8_t head[8 + 8 + 13] = {};
    if (::pread(fd, head, sizeof head, 0) != ssize_t(sizeof head)) return false;
    static constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (std::memcmp(head, kSignature, 8) != 0 || std::memcmp(head + 12, "IHDR", 4) != 0) return false;
    if (head[8 + 8 + 12] != 0) return false;  // the interlace byte
    uint64_t at = 8;
    bool seenData = false, dataEnded = false;
    for (int chunks = 0; chunks < 1000000; ++chunks) {
        uint8_t h[8];
        if (::pread(fd, h, 8, off_t(at)) != 8) return false;
        const uint32_t length = uint32_t(h[0]) << 24 | uint32_t(h[1]) << 16 | uint32_t(h[2]) << 8 | h[3];
        if (length > 0x7FFFFFFFu) return false;
        const bool data = std::memcmp(h + 4, "IDAT", 4) == 0;
        if (std::memcmp(h + 4, "IEND", 4) == 0) return seenData;
        if (std::memcmp(h + 4, "acTL", 4) == 0) return false;  // an animation: read as one
        if (data && dataEnded) return false;
        if (!data && seenData) return false;  // a chunk after the image data
        seenData = seenData || data;
        dataEnded = seenData && !data;
        at += 12 + uint64_t(length);
    }
    return false;
}

}  // namespace

// The library's structures are freed with the decode, also when the
// reader's constructor throws.
struct TPngRowReader::TDecode : RowDecode {
    TDecode() = default;
    TDecode(const TDecode&) = delete;
    TDecode& operator=(const TDecode&) = delete;
    ~TDecode() {
        if (png != nullptr || info != nullptr) Png().png_destroy_read_struct(&png, &info, nullptr);
    }
};

std::unique_ptr<TPngRowReader> TPngRowReader::Open(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return nullptr;
    struct stat st {};
    const bool usable = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && rowsCoverTheFile(fd);
    ::close(fd);
    if (!usable) return nullptr;
    return std::unique_ptr<TPngRowReader>(new TPngRowReader(path));
}

TPngRowReader::TPngRowReader(const std::string& path)
    : TRowSource(0, 0), file_(std::make_unique<TFileStream>(path)), decode_(std::make_unique<TDecode>()) {
    TDecode& d = *decode_;
    d.ctx.stream = file_.get();
    d.ctx.meta = &metadata_;
    if (!startRows(d)) {
        if (d.ctx.outOfMemory) throw EOutOfResources(kMsgOutOfMemory);
        throw EPngError(FormatMessage(kMsgPngInvalidFile, {d.ctx.error}));
    }
    CheckStreamedPictureSize(d.width, d.height);
    width_ = int(d.width);
    height_ = int(d.height);
    if (d.channels == 4) rgba_.resize(size_t(width_) * 4 * 64);
}

TPngRowReader::~TPngRowReader() = default;

void TPngRowReader::Read(uint8_t* out, size_t stride, int count) {
    TDecode& d = *decode_;
    for (int done = 0; done < count;) {
        const int n = d.channels == 4 ? std::min(count - done, 64) : count - done;
        uint8_t* to = d.channels == 4 ? rgba_.data() : out + size_t(done) * stride;
        const size_t toStride = d.channels == 4 ? size_t(width_) * 4 : stride;
        if (!readRows(d, to, toStride, n)) {
            if (d.ctx.outOfMemory) throw EOutOfResources(kMsgOutOfMemory);
            throw EPngError(FormatMessage(kMsgPngInvalidFile, {d.ctx.error}));
        }
        if (d.channels == 4)
            for (int i = 0; i < n; ++i)
                compositeRow(rgba_.data() + size_t(i) * width_ * 4, out + size_t(done + i) * stride, uint32_t(width_));
        done += n;
    }
    next_ += count;
    if (next_ == height_) endRows(d);
}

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
