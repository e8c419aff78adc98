// SPDX-License-Identifier: GPL-3.0-or-later
#include "codecs/tiff/TiffReader.h"

#include <algorithm>
#include <cstring>
#include <dlfcn.h>
#include <tiffio.h>
#include <vector>

#include "codecs/ByteReader.h"
#include "codecs/meta/Blocks.h"
#include "imaging/Compose.h"
#include "runtime/ResourceLimit.h"

namespace lumivance {

LUMIVANCE_DEFINE_GRAPHIC_CLASS(TTIFFGraphic, TBitmap)

namespace {

// The file in memory, served to libtiff through its client procedures.
struct MemoryFile {
    std::span<const uint8_t> data;
    toff_t pos = 0;
};

tmsize_t readProc(thandle_t h, void* buf, tmsize_t size) {
    auto* f = static_cast<MemoryFile*>(h);
    if (size <= 0 || f->pos >= f->data.size()) return 0;
    const size_t n = std::min<size_t>(static_cast<size_t>(size), f->data.size() - f->pos);
    std::memcpy(buf, f->data.data() + f->pos, n);
    f->pos += n;
    return static_cast<tmsize_t>(n);
}
tmsize_t writeProc(thandle_t, void*, tmsize_t) { return 0; }
toff_t seekProc(thandle_t h, toff_t off, int whence) {
    auto* f = static_cast<MemoryFile*>(h);
    uint64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? f->pos : f->data.size();
    const uint64_t target = base + off;  // wraps for negative offsets, caught below
    if (whence != SEEK_SET && static_cast<int64_t>(off) < 0 && static_cast<uint64_t>(-static_cast<int64_t>(off)) > base)
        return static_cast<toff_t>(-1);
    f->pos = target;
    return f->pos;
}
int closeProc(thandle_t) { return 0; }
toff_t sizeProc(thandle_t h) { return static_cast<MemoryFile*>(h)->data.size(); }
int mapProc(thandle_t, void**, toff_t*) { return 0; }
void unmapProc(thandle_t, void*, toff_t) {}

// libtiff reports through process-wide handlers; the reader turns failures
// into its own message, so the library's own texts are not printed.
void quietHandler(const char*, const char*, va_list) {}

// libtiff is loaded when the first TIFF file is read, so that the program
// does not bind it and its compression libraries at every start.
struct Libtiff {
    decltype(&::TIFFClientOpen) ClientOpen = nullptr;
    decltype(&::TIFFClose) Close = nullptr;
    int (*GetField)(TIFF*, uint32_t, ...) = nullptr;
    decltype(&::TIFFRGBAImageOK) RGBAImageOK = nullptr;
    decltype(&::TIFFRGBAImageBegin) RGBAImageBegin = nullptr;
    decltype(&::TIFFRGBAImageGet) RGBAImageGet = nullptr;
    decltype(&::TIFFRGBAImageEnd) RGBAImageEnd = nullptr;
    decltype(&::TIFFSetErrorHandler) SetErrorHandler = nullptr;
    decltype(&::TIFFSetWarningHandler) SetWarningHandler = nullptr;
    bool loaded = false;
};

template <class F>
bool bind(void* library, const char* name, F& to) {
    to = reinterpret_cast<F>(dlsym(library, name));
    return to != nullptr;
}

const Libtiff& libtiff() {
    static const Libtiff lib = [] {
        Libtiff l;
        void* so = dlopen(kLibtiffName, RTLD_NOW | RTLD_LOCAL);
        if (so == nullptr) return l;
        l.loaded = bind(so, "TIFFClientOpen", l.ClientOpen) && bind(so, "TIFFClose", l.Close) &&
                   bind(so, "TIFFGetField", l.GetField) && bind(so, "TIFFRGBAImageOK", l.RGBAImageOK) &&
                   bind(so, "TIFFRGBAImageBegin", l.RGBAImageBegin) && bind(so, "TIFFRGBAImageGet", l.RGBAImageGet) &&
                   bind(so, "TIFFRGBAImageEnd", l.RGBAImageEnd) && bind(so, "TIFFSetErrorHandler", l.SetErrorHandler) &&
                   bind(so, "TIFFSetWarningHandler", l.SetWarningHandler);
        if (!l.loaded) return l;  // the library stays loaded: nothing to gain from closing it
        l.SetErrorHandler(quietHandler);
        l.SetWarningHandler(quietHandler);
        return l;
    }();
    if (!lib.loaded) throw EInvalidGraphic(FormatMessage(kMsgLibtiffMissing, {kLibtiffName}));
    return lib;
}

struct TiffHandle {
    const Libtiff& lib;
    TIFF* tif;
    ~TiffHandle() {
        if (tif != nullptr) lib.Close(tif);
    }
};

[[noreturn]] void invalid() { throw EInvalidGraphic(kMsgInvalidTiff); }

}  // namespace

void DecodeTiffFile(std::span<const uint8_t> file, TBitmap& bitmap) {
    const Libtiff& lib = libtiff();
    MemoryFile memory{file, 0};
    TiffHandle h{lib, lib.ClientOpen("memory", "rm", &memory, readProc, writeProc, seekProc, closeProc, sizeProc, mapProc,
                                unmapProc)};
    if (h.tif == nullptr) invalid();
    uint32_t width = 0, height = 0;
    if (!lib.GetField(h.tif, TIFFTAG_IMAGEWIDTH, &width) || !lib.GetField(h.tif, TIFFTAG_IMAGELENGTH, &height)) invalid();
    if (width == 0 || height == 0) invalid();
    CheckPictureSize(width, height);

    char message[1024] = {0};
    if (!lib.RGBAImageOK(h.tif, message)) invalid();
    TIFFRGBAImage img;
    if (!lib.RGBAImageBegin(&img, h.tif, /*stop=*/0, message)) invalid();
    struct End {
        const Libtiff& lib;
        TIFFRGBAImage* img;
        ~End() { lib.RGBAImageEnd(img); }
    } end{lib, &img};
    // The rows as stored, whatever the file's Orientation: opening a picture
    // turns it upright from its orientation (kept in its metadata) as for
    // every other format. Asking libtiff for top-left would only flip rows
    // and columns, leaving the four transposed orientations half done.
    img.req_orientation = img.orientation;

    const size_t stride = BytesPerScanline(width, 24);
    std::vector<uint8_t> bits(stride * height, 0xFF);
    // Bands of rows keep the RGBA raster small whatever the picture's size.
    const uint32_t band = std::max<uint32_t>(1, std::min<uint32_t>(height, (1u << 22) / width));
    std::vector<uint32_t> raster(static_cast<size_t>(width) * band);
    bool damaged = false;
    for (uint32_t top = 0; top < height && !damaged; top += band) {
        const uint32_t rows = std::min(band, height - top);
        img.row_offset = static_cast<int>(top);
        img.col_offset = 0;
        std::fill(raster.begin(), raster.end(), 0xFFFFFFFFu);
        // A damaged strip fails the call after the rows before it are filled:
        // the picture then loads as far as it goes.
        if (!lib.RGBAImageGet(&img, raster.data(), width, rows)) damaged = true;
        for (uint32_t r = 0; r < rows; ++r) {
            uint8_t* out = bits.data() + static_cast<size_t>(height - 1 - (top + r)) * stride;
            const uint32_t* in = raster.data() + static_cast<size_t>(r) * width;
            for (uint32_t x = 0; x < width; ++x) {
                const uint32_t p = in[x];
                // The library hands out associated alpha, whatever the file holds.
                const unsigned a = TIFFGetA(p);
                out[3 * x] = ComposeOverWhite(TIFFGetB(p), a, TAlpha::Associated);
                out[3 * x + 1] = ComposeOverWhite(TIFFGetG(p), a, TAlpha::Associated);
                out[3 * x + 2] = ComposeOverWhite(TIFFGetR(p), a, TAlpha::Associated);
            }
        }
        if (damaged && top == 0) invalid();
    }
    bitmap.SetImage(pf24bit, static_cast<int>(width), static_cast<int>(height), std::move(bits));
}

void TTIFFGraphic::LoadFromStream(TStream& stream) {
    const std::vector<uint8_t> file = ReadStreamForDecoding(stream, kMsgInvalidTiff);
    DecodeTiffFile(file, *this);
    SetMetadata(ReadTiffMetadata(file));
}

}  // namespace lumivance
