// SPDX-License-Identifier: GPL-3.0-or-later
#include "codecs/tiff/TiffReader.h"

#include <algorithm>
#include <cstring>
#include <cerrno>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <tiffio.h>
#include <vector>

#include "codecs/ByteReader.h"
#include "codecs/meta/Blocks.h"
#include "imaging/Compose.h"
#include "runtime/LoadedLibrary.h"
#include "runtime/ResourceLimit.h"

namespace lumivance {

LUMIVANCE_DEFINE_GRAPHIC_CLASS(TTIFFGraphic, TBitmap)

namespace {

// The file, in memory or open, served to libtiff through its client
// procedures; an open file is read where libtiff asks (never whole).
struct MemoryFile {
    std::span<const uint8_t> data;
    toff_t pos = 0;
    int fd = -1;
    uint64_t fileSize = 0;
    uint64_t size() const { return fd >= 0 ? fileSize : data.size(); }
};

tmsize_t readProc(thandle_t h, void* buf, tmsize_t size) {
    auto* f = static_cast<MemoryFile*>(h);
    if (size <= 0 || f->pos >= f->size()) return 0;
    const size_t n = std::min<size_t>(static_cast<size_t>(size), f->size() - f->pos);
    if (f->fd >= 0) {
        size_t got = 0;
        while (got < n) {
            const ssize_t r = ::pread(f->fd, static_cast<uint8_t*>(buf) + got, n - got, off_t(f->pos + got));
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) break;
            got += size_t(r);
        }
        f->pos += got;
        return static_cast<tmsize_t>(got);
    }
    std::memcpy(buf, f->data.data() + f->pos, n);
    f->pos += n;
    return static_cast<tmsize_t>(n);
}
tmsize_t writeProc(thandle_t, void*, tmsize_t) { return 0; }
toff_t seekProc(thandle_t h, toff_t off, int whence) {
    auto* f = static_cast<MemoryFile*>(h);
    uint64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? f->pos : f->size();
    const uint64_t target = base + off;  // wraps for negative offsets, caught below
    if (whence != SEEK_SET && static_cast<int64_t>(off) < 0 && static_cast<uint64_t>(-static_cast<int64_t>(off)) > base)
        return static_cast<toff_t>(-1);
    f->pos = target;
    return f->pos;
}
int closeProc(thandle_t) { return 0; }
toff_t sizeProc(thandle_t h) { return static_cast<MemoryFile*>(h)->size(); }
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

const Libtiff& libtiff() {
    static const Libtiff lib = [] {
        Libtiff l;
        void* so = OpenLibrary(kLibtiffName);
        if (so == nullptr) return l;
        l.loaded = BindEntry(so, "TIFFClientOpen", l.ClientOpen) &&
                   BindEntry(so, "TIFFClose", l.Close) &&
                   BindEntry(so, "TIFFGetField", l.GetField) &&
                   BindEntry(so, "TIFFRGBAImageOK", l.RGBAImageOK) &&
                   BindEntry(so, "TIFFRGBAImageBegin", l.RGBAImageBegin) &&
                   BindEntry(so, "TIFFRGBAImageGet", l.RGBAImageGet) &&
                   BindEntry(so, "TIFFRGBAImageEnd", l.RGBAImageEnd) &&
                   BindEntry(so, "TIFFSetErrorHandler", l.SetErrorHandler) &&
                   BindEntry(so, "TIFFSetWarningHandler", l.SetWarningHandler);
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

// The first page decoded band by band through the library's RGBA reader,
// alpha composited onto white. A damaged strip fails a band after the rows
// before it are filled: the picture then reads as far as it goes, the rest
// white; a first band that fails is an invalid file.
class TTiffBands {
public:
    TTiffBands(MemoryFile file, bool streamed) : file_(std::move(file)), h_{libtiff(), nullptr} {
        const Libtiff& lib = h_.lib;
        h_.tif = lib.ClientOpen("tiff", "rm", &file_, readProc, writeProc, seekProc, closeProc, sizeProc, mapProc,
                                unmapProc);
        if (h_.tif == nullptr) invalid();
        if (!lib.GetField(h_.tif, TIFFTAG_IMAGEWIDTH, &width_) || !lib.GetField(h_.tif, TIFFTAG_IMAGELENGTH, &height_))
            invalid();
        if (width_ == 0 || height_ == 0) invalid();
        if (streamed)
            CheckStreamedPictureSize(width_, height_);
        else
            CheckPictureSize(width_, height_);
        char message[1024] = {0};
        if (!lib.RGBAImageOK(h_.tif, message)) invalid();
        if (!lib.RGBAImageBegin(&img_, h_.tif, /*stop=*/0, message)) invalid();
        begun_ = true;
        // The rows as stored, whatever the file's Orientation: opening a
        // picture turns it upright from its orientation (kept in its
        // metadata) as for every other format. Asking libtiff for top-left
        // would only flip rows and columns, leaving the four transposed
        // orientations half done.
        img_.req_orientation = img_.orientation;
        // Bands of rows keep the RGBA raster small whatever the picture's
        // size; a whole number of strips or tiles when they are taller.
        uint32_t unit = 0;
        if (!lib.GetField(h_.tif, TIFFTAG_TILELENGTH, &unit) && !lib.GetField(h_.tif, TIFFTAG_ROWSPERSTRIP, &unit)) unit = 1;
        unit = std::clamp<uint32_t>(unit, 1, height_);
        band_ = std::max<uint32_t>(1, std::min<uint32_t>(height_, (1u << 22) / width_));
        if (band_ > unit) band_ = band_ / unit * unit;
        raster_.resize(static_cast<size_t>(width_) * band_);
    }
    ~TTiffBands() {
        if (begun_) h_.lib.RGBAImageEnd(&img_);
    }

    uint32_t Width() const { return width_; }
    uint32_t Height() const { return height_; }
    uint32_t BandRows() const { return band_; }

    // Rows top to top + rows (rows ≤ BandRows()) into row(r) for each, 3 bytes
    // a pixel, blue first.
    template <class RowAt>
    void Band(uint32_t top, uint32_t rows, RowAt row) {
        std::fill(raster_.begin(), raster_.begin() + std::ptrdiff_t(size_t(width_) * rows), 0xFFFFFFFFu);
        if (!damaged_) {
            img_.row_offset = static_cast<int>(top);
            img_.col_offset = 0;
            if (!h_.lib.RGBAImageGet(&img_, raster_.data(), width_, rows)) {
                damaged_ = true;
                if (top == 0) invalid();
            }
        }
        for (uint32_t r = 0; r < rows; ++r) {
            uint8_t* out = row(r);
            const uint32_t* in = raster_.data() + static_cast<size_t>(r) * width_;
            for (uint32_t x = 0; x < width_; ++x) {
                const uint32_t p = in[x];
                // The library hands out associated alpha, whatever the file holds.
                const unsigned a = TIFFGetA(p);
                if (a == 255) {
                    out[3 * x] = uint8_t(TIFFGetB(p));
                    out[3 * x + 1] = uint8_t(TIFFGetG(p));
                    out[3 * x + 2] = uint8_t(TIFFGetR(p));
                    continue;
                }
                out[3 * x] = ComposeOverWhite(TIFFGetB(p), a, TAlpha::Associated);
                out[3 * x + 1] = ComposeOverWhite(TIFFGetG(p), a, TAlpha::Associated);
                out[3 * x + 2] = ComposeOverWhite(TIFFGetR(p), a, TAlpha::Associated);
            }
        }
    }

private:
    MemoryFile file_;
    TiffHandle h_;
    TIFFRGBAImage img_{};
    bool begun_ = false;
    bool damaged_ = false;
    uint32_t width_ = 0, height_ = 0, band_ = 1;
    std::vector<uint32_t> raster_;
};

void DecodeTiffFile(std::span<const uint8_t> file, TBitmap& bitmap) {
    TTiffBands bands(MemoryFile{file}, false);
    const uint32_t width = bands.Width(), height = bands.Height();
    const size_t stride = BytesPerScanline(width, 24);
    std::vector<uint8_t> bits(stride * height, 0xFF);
    for (uint32_t top = 0; top < height; top += bands.BandRows()) {
        const uint32_t rows = std::min(bands.BandRows(), height - top);
        bands.Band(top, rows, [&](uint32_t r) { return bits.data() + static_cast<size_t>(height - 1 - (top + r)) * stride; });
    }
    bitmap.SetImage(pf24bit, static_cast<int>(width), static_cast<int>(height), std::move(bits));
}

TTiffRowReader::TTiffRowReader(const std::string& path) : TRowSource(0, 0) {
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd_ < 0) throw EInvalidGraphic(kMsgInvalidTiff);
    struct stat st {};
    if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) {
        ::close(fd_);
        throw EInvalidGraphic(kMsgInvalidTiff);
    }
    const auto size = static_cast<uint64_t>(st.st_size);
    try {
        // The metadata from a mapping of the file: only the pages its
        // directories and blocks lie on are read.
        void* map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd_, 0);
        if (map != MAP_FAILED) {
            struct Unmap {
                void* p;
                size_t n;
                ~Unmap() { ::munmap(p, n); }
            } unmap{map, size};
            metadata_ = ReadTiffMetadata(std::span<const uint8_t>(static_cast<const uint8_t*>(map), size));
        }
        MemoryFile file;
        file.fd = fd_;
        file.fileSize = size;
        bands_ = std::make_unique<TTiffBands>(file, true);
    } catch (...) {
        ::close(fd_);
        throw;
    }
    width_ = int(bands_->Width());
    height_ = int(bands_->Height());
}

TTiffRowReader::~TTiffRowReader() {
    bands_.reset();
    ::close(fd_);
}

void TTiffRowReader::Read(uint8_t* out, size_t stride, int count) {
    const size_t rowBytes = RowBytes();
    for (int i = 0; i < count; ++i, ++next_) {
        if (next_ >= bandTop_ + bandCount_) {
            bandTop_ = next_;
            bandCount_ = int(std::min<uint32_t>(bands_->BandRows(), uint32_t(height_ - next_)));
            band_.resize(rowBytes * size_t(bandCount_));
            bands_->Band(uint32_t(bandTop_), uint32_t(bandCount_),
                         [&](uint32_t r) { return band_.data() + size_t(r) * rowBytes; });
        }
        std::memcpy(out + size_t(i) * stride, band_.data() + size_t(next_ - bandTop_) * rowBytes, rowBytes);
    }
}

void TTIFFGraphic::LoadFromStream(TStream& stream) {
    const std::vector<uint8_t> file = ReadStreamForDecoding(stream, kMsgInvalidTiff);
    DecodeTiffFile(file, *this);
    SetMetadata(ReadTiffMetadata(file));
}

}  // namespace lumivance
