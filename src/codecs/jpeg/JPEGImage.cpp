// SPDX-License-Identifier: GPL-3.0-or-later
#include "codecs/jpeg/JPEGImage.h"
#include "codecs/jpeg/JpegLibrary.h"
#include "codecs/meta/Blocks.h"
#include "imaging/color/ColorProfile.h"

#include <algorithm>
#include <chrono>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "imaging/Canvas.h"
#include "imaging/Picture.h"
#include "runtime/ResourceLimit.h"
#include "runtime/Stream.h"

extern "C" {
#include <jerror.h>
}

namespace lumivance {

TJPEGDefaultsRecord JpegDefaults;

LUMIVANCE_DEFINE_GRAPHIC_CLASS(TJPEGImage, TGraphic)

namespace {

constexpr const char* kMsgTooManyScans = "Image JPEG refusée : plus de %d balayages progressifs";
constexpr const char* kMsgJPEGFileTooLarge = "Fichier JPEG trop grand (%s octets)";

// Size of the pieces the compressor hands to the byte stream.
constexpr size_t kDestinationPiece = 4096;

// Everything one library call sequence needs to leave the library cleanly.
// A fatal error jumps back to the setjmp in runGuarded(); a C++ exception
// raised inside a callback (an abort from a progress handler, a failed
// allocation) is caught there, parked in `pending` and leaves the same way.
struct ErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    std::exception_ptr pending;
};

[[noreturn]] void jumpOut(j_common_ptr cinfo) {
    std::longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->jump, 1);
}

// Parks the exception being handled (called inside a catch block). The
// jump out follows once the block has ended, so no exception is in flight
// and no exception_ptr lives in a frame the jump skips.
void parkException(j_common_ptr cinfo) {
    reinterpret_cast<ErrorManager*>(cinfo->err)->pending = std::current_exception();
}

extern "C" {

static void errorExit(j_common_ptr cinfo) { jumpOut(cinfo); }

// Warnings (damaged data the library can step over) and trace messages are
// not shown; warnings are still counted, as the library's own handler does.
static void emitMessage(j_common_ptr cinfo, int msgLevel) {
    if (msgLevel < 0) cinfo->err->num_warnings++;
}

static void outputMessage(j_common_ptr) {}

}  // extern "C"

void setUpErrors(ErrorManager& err, j_common_ptr cinfo) {
    cinfo->err = Jpeg().jpeg_std_error(&err.pub);
    err.pub.error_exit = errorExit;
    err.pub.emit_message = emitMessage;
    err.pub.output_message = outputMessage;
}

// Runs step under the error manager; false when the library (or a callback)
// left through longjmp. The jump skips step's own frame, so step must keep
// only trivially destructible locals; everything it needs lives in the
// caller. Functions calling setjmp are never inlined.
template <class Step>
bool runGuarded(ErrorManager& err, Step&& step) {
    if (setjmp(err.jump) != 0) return false;
    step();
    return true;
}

// What the library's commonest fatal codes mean, in French; the fixed text
// with the code comes first.
std::string jpegCause(int code) {
    switch (code) {
        case JERR_NO_SOI: return " : ce n'est pas un fichier JPEG (il ne commence pas par un marqueur SOI)";
        case JERR_INPUT_EOF:
        case JERR_INPUT_EMPTY: return " : le fichier s'arrête trop tôt";
        case JERR_SOI_DUPLICATE:
        case JERR_SOF_DUPLICATE:
        case JERR_SOF_NO_SOS:
        case JERR_EOI_EXPECTED:
        case JERR_BAD_LENGTH:
        case JERR_NO_HUFF_TABLE:
        case JERR_NO_QUANT_TABLE:
        case JERR_BAD_COMPONENT_ID:
        case JERR_IMAGE_TOO_BIG:
        case JERR_EMPTY_IMAGE: return " : fichier JPEG endommagé";
        case JERR_SOF_UNSUPPORTED:
        case JERR_NOT_COMPILED:
        case JERR_CCIR601_NOTIMPL:
        case JERR_ARITH_NOTIMPL: return " : variante de JPEG non prise en charge";
        case JERR_FILE_WRITE: return " : écriture impossible";
        case JERR_OUT_OF_MEMORY: return " : mémoire insuffisante";
        default: return {};
    }
}

[[noreturn]] void raise(ErrorManager& err) {
    if (err.pending) std::rethrow_exception(err.pending);
    throw EJPEG(FormatMessage(kMsgJPEGError, {std::to_string(err.pub.msg_code)}) + jpegCause(err.pub.msg_code));
}

bool pendingIsAbort(const ErrorManager& err) {
    if (!err.pending) return false;
    try {
        std::rethrow_exception(err.pending);
    } catch (const EAbort&) {
        return true;
    } catch (...) {
        return false;
    }
}

// ---- Destination: the compressed bytes go into a byte vector in pieces ----

struct Destination {
    jpeg_destination_mgr pub;
    std::vector<uint8_t>* out;
    JOCTET piece[kDestinationPiece];
};

void appendPiece(j_compress_ptr cinfo, size_t count) {
    auto* dest = reinterpret_cast<Destination*>(cinfo->dest);
    bool failed = false;
    try {
        dest->out->insert(dest->out->end(), dest->piece, dest->piece + count);
    } catch (...) {
        parkException(reinterpret_cast<j_common_ptr>(cinfo));
        failed = true;
    }
    if (failed) jumpOut(reinterpret_cast<j_common_ptr>(cinfo));
}

extern "C" {

static void initDestination(j_compress_ptr cinfo) {
    auto* dest = reinterpret_cast<Destination*>(cinfo->dest);
    dest->pub.next_output_byte = dest->piece;
    dest->pub.free_in_buffer = kDestinationPiece;
}

static boolean emptyOutputBuffer(j_compress_ptr cinfo) {
    appendPiece(cinfo, kDestinationPiece);
    initDestination(cinfo);
    return TRUE;
}

static void termDestination(j_compress_ptr cinfo) {
    auto* dest = reinterpret_cast<Destination*>(cinfo->dest);
    appendPiece(cinfo, kDestinationPiece - dest->pub.free_in_buffer);
}

}  // extern "C"

// ---- Source: the whole JPEG file is in memory ----

const JOCTET kFakeEOI[2] = {0xFF, JPEG_EOI};

extern "C" {

static void initSource(j_decompress_ptr) {}

// Called only once the bytes are used up: a truncated file. As the
// library's own sources do, warn and end the data with an EOI marker, so
// what was decoded so far stays and the rest of the picture is grey.
static boolean fillInputBuffer(j_decompress_ptr cinfo) {
    WARNMS(cinfo, JWRN_JPEG_EOF);
    cinfo->src->next_input_byte = kFakeEOI;
    cinfo->src->bytes_in_buffer = 2;
    return TRUE;
}

static void skipInputData(j_decompress_ptr cinfo, long count) {
    if (count <= 0) return;
    if (static_cast<size_t>(count) > cinfo->src->bytes_in_buffer) {
        cinfo->src->bytes_in_buffer = 0;
        fillInputBuffer(cinfo);
        return;
    }
    cinfo->src->next_input_byte += count;
    cinfo->src->bytes_in_buffer -= static_cast<size_t>(count);
}

static void termSource(j_decompress_ptr) {}

}  // extern "C"

void setUpSource(jpeg_source_mgr& src, const std::vector<uint8_t>& bytes) {
    src.init_source = initSource;
    src.fill_input_buffer = fillInputBuffer;
    src.skip_input_data = skipInputData;
    src.resync_to_restart = Jpeg().jpeg_resync_to_restart;
    src.term_source = termSource;
    src.next_input_byte = bytes.data();
    src.bytes_in_buffer = bytes.size();
}

// The memory libjpeg may take for whole-picture coefficient buffers
// (multi-scan files): what the largest picture the resource limit allows
// needs with four full-resolution components, 2 bytes per sample. A file
// asking for more fails ("no backing store") before anything is allocated.
long libraryMemoryLimit() {
    int64_t bytes = PictureLimits().maxPixels * 8 + (int64_t{16} << 20);
    return static_cast<long>(std::min<int64_t>(bytes, int64_t{1} << 40));
}

// The largest compressed file accepted: 8 bytes per pixel the resource limit
// allows, far beyond what any encoder produces.
int64_t maxCompressedBytes() { return PictureLimits().maxPixels * 8 + (int64_t{1} << 20); }

struct CompressGuard {
    const TJpegLibrary& lib;
    jpeg_compress_struct* cinfo;
    ~CompressGuard() { lib.jpeg_destroy_compress(cinfo); }
};

struct DecompressGuard {
    const TJpegLibrary& lib;
    jpeg_decompress_struct* cinfo;
    ~DecompressGuard() { lib.jpeg_destroy_decompress(cinfo); }
};

struct HeaderInfo {
    int width = 0;
    int height = 0;
    bool grayscale = false;
    bool multiScan = false;
};

HeaderInfo readHeader(const std::vector<uint8_t>& bytes) {
    jpeg_decompress_struct d;
    std::memset(&d, 0, sizeof d);
    ErrorManager err;
    jpeg_source_mgr src{};
    DecompressGuard guard{Jpeg(), &d};
    setUpErrors(err, reinterpret_cast<j_common_ptr>(&d));
    bool ok = runGuarded(err, [&] {
        Jpeg().CreateDecompress(&d);
        setUpSource(src, bytes);
        d.src = &src;
        Jpeg().jpeg_read_header(&d, TRUE);
    });
    if (!ok) raise(err);
    HeaderInfo info;
    info.width = static_cast<int>(d.image_width);
    info.height = static_cast<int>(d.image_height);
    info.grayscale = d.jpeg_color_space == JCS_GRAYSCALE;
    info.multiScan = Jpeg().jpeg_has_multiple_scans(&d) != 0;
    CheckStreamedPictureSize(d.image_width, d.image_height);
    return info;
}

}  // namespace

// ---- Progress: the library's progress monitor, relayed to the graphic ----

struct JPEGProgressBridge {
    jpeg_progress_mgr pub;
    TJPEGImage* image;
    std::chrono::steady_clock::time_point last;
    int lastPercent;

    // Relays at most every 500 ms, and only when the whole percentage moved.
    // For a decompressor it also stops a file with too many scans.
    static void monitor(j_common_ptr cinfo) {
        auto* self = reinterpret_cast<JPEGProgressBridge*>(cinfo->progress);
        bool failed = false;
        try {
            if (cinfo->is_decompressor) {
                auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
                if (d->input_scan_number > kMaxJPEGScans)
                    throw EJPEG(FormatMessage(kMsgTooManyScans, {std::to_string(kMaxJPEGScans)}));
            }
            auto now = std::chrono::steady_clock::now();
            if (now - self->last >= std::chrono::milliseconds(500)) {
                self->last = now;
                const jpeg_progress_mgr& p = self->pub;
                int percent = 0;
                if (p.total_passes > 0 && p.pass_limit > 0)
                    percent = static_cast<int>((p.completed_passes * 100L + p.pass_counter * 100L / p.pass_limit) /
                                               p.total_passes);
                percent = std::clamp(percent, 0, 100);
                if (percent != self->lastPercent) {
                    self->lastPercent = percent;
                    self->image->progress(TProgressStage::psRunning, percent, false);
                }
            }
        } catch (...) {
            parkException(cinfo);
            failed = true;
        }
        if (failed) jumpOut(cinfo);
    }

    void attach(TJPEGImage* owner, j_common_ptr cinfo);
};

extern "C" {
static void progressMonitor(j_common_ptr cinfo) { JPEGProgressBridge::monitor(cinfo); }
}

void JPEGProgressBridge::attach(TJPEGImage* owner, j_common_ptr cinfo) {
    std::memset(&pub, 0, sizeof pub);
    pub.progress_monitor = progressMonitor;
    image = owner;
    last = std::chrono::steady_clock::now();
    lastPercent = 0;
    cinfo->progress = &pub;
}

// ---- TJPEGImage ----

TJPEGImage::TJPEGImage()
    : data_(std::make_shared<TJPEGData>()),
      quality_(JpegDefaults.CompressionQuality),
      grayscale_(JpegDefaults.Grayscale),
      performance_(JpegDefaults.Performance),
      pixelFormat_(JpegDefaults.PixelFormat),
      progressiveDisplay_(JpegDefaults.ProgressiveDisplay),
      progressiveEncoding_(JpegDefaults.ProgressiveEncoding),
      scale_(JpegDefaults.Scale),
      smoothing_(JpegDefaults.Smoothing) {}

TJPEGImage::~TJPEGImage() = default;

int TJPEGImage::Width() const {
    if (bitmap_) return bitmap_->Width();
    int denom = 1 << scale_;
    return (data_->Width + denom - 1) / denom;
}

int TJPEGImage::Height() const {
    if (bitmap_) return bitmap_->Height();
    int denom = 1 << scale_;
    return (data_->Height + denom - 1) / denom;
}

void TJPEGImage::SetWidth(int) { throw EInvalidGraphicOperation(kMsgJPEGCannotResize); }
void TJPEGImage::SetHeight(int) { throw EInvalidGraphicOperation(kMsgJPEGCannotResize); }

bool TJPEGImage::Empty() const { return data_->Bytes.empty() && (!bitmap_ || bitmap_->Empty()); }

std::vector<TRGBQuad> TJPEGImage::Palette() const { return bitmap_ ? bitmap_->Palette() : std::vector<TRGBQuad>{}; }

void TJPEGImage::SetCompressionQuality(TJPEGQualityRange value) { quality_ = std::clamp(value, 1, 100); }

void TJPEGImage::decodeSettingChanged() {
    // Without JPEG bytes the bitmap is the picture itself: it stays, and the
    // setting applies when it is compressed and decoded again.
    if (!data_->Bytes.empty()) freeBitmap();
    SetPaletteModified(true);
    Changed();
}

void TJPEGImage::SetGrayscale(bool value) {
    if (grayscale_ == value) return;
    grayscale_ = value;
    decodeSettingChanged();
}

void TJPEGImage::SetPixelFormat(TJPEGPixelFormat value) {
    if (pixelFormat_ == value) return;
    pixelFormat_ = value;
    decodeSettingChanged();
}

void TJPEGImage::SetScale(TJPEGScale value) {
    if (scale_ == value) return;
    scale_ = value;
    decodeSettingChanged();
}

void TJPEGImage::SetPerformance(TJPEGPerformance value) {
    if (performance_ == value) return;
    performance_ = value;
    SetPaletteModified(true);
    Changed();
}

void TJPEGImage::SetSmoothing(bool value) {
    if (smoothing_ == value) return;
    smoothing_ = value;
    Changed();
}

void TJPEGImage::freeBitmap() { bitmap_.reset(); }

void TJPEGImage::progress(TProgressStage stage, int percent, bool redraw) {
    Progress(this, stage, static_cast<uint8_t>(percent), redraw, TRect{0, 0, Width(), Height()}, std::string());
}

void TJPEGImage::JPEGNeeded() {
    if (data_->Bytes.empty()) Compress();
}

void TJPEGImage::DIBNeeded() {
    // A handler that draws this graphic while it decodes gets nothing drawn
    // instead of a second decoding.
    if (bitmap_ || data_->Bytes.empty() || decoding_) return;
    decoding_ = true;
    try {
        decode();
    } catch (...) {
        decoding_ = false;
        throw;
    }
    decoding_ = false;
}

void TJPEGImage::Compress() {
    // Any previous bytes are dropped; a graphic sharing them keeps them.
    data_ = std::make_shared<TJPEGData>();
    if (!bitmap_ || bitmap_->Width() == 0 || bitmap_->Height() == 0) return;
    TJPEGData& data = *data_;
    data.Width = bitmap_->Width();
    data.Height = bitmap_->Height();

    // A private 24-bit copy (shared storage: no pixels are copied when the
    // bitmap already has 24 bits).
    TBitmap copy;
    copy.Assign(bitmap_.get());
    if (copy.PixelFormat() != pf24bit && copy.PixelFormat() != pfDevice) copy.SetPixelFormat(pf24bit);
    const uint8_t* bits = copy.Bits();
    const size_t stride = copy.Stride();
    const JDIMENSION height = static_cast<JDIMENSION>(copy.Height());

    jpeg_compress_struct c;
    std::memset(&c, 0, sizeof c);
    ErrorManager err;
    Destination dest{};
    dest.out = &data.Bytes;
    dest.pub.init_destination = initDestination;
    dest.pub.empty_output_buffer = emptyOutputBuffer;
    dest.pub.term_destination = termDestination;
    JPEGProgressBridge bridge;
    CompressGuard guard{Jpeg(), &c};
    setUpErrors(err, reinterpret_cast<j_common_ptr>(&c));

    bool ok = true;
    try {
        progress(TProgressStage::psStarting, 0, false);
    } catch (const EAbort&) {
        ok = false;
        err.pending = std::current_exception();
    }
    if (ok) {
        const int quality = quality_;
        const bool grayscale = grayscale_;
        const bool progressive = progressiveEncoding_;
        ok = runGuarded(err, [&] {
            Jpeg().CreateCompress(&c);
            c.dest = &dest.pub;
            bridge.attach(this, reinterpret_cast<j_common_ptr>(&c));
            c.image_width = static_cast<JDIMENSION>(data.Width);
            c.image_height = height;
            // The bitmap's bytes are blue, green, red: the library takes them
            // as they are and reads red, green, blue samples from them.
            c.input_components = 3;
            c.in_color_space = JCS_EXT_BGR;
            Jpeg().jpeg_set_defaults(&c);
            c.dct_method = JDCT_FLOAT;
            Jpeg().jpeg_set_quality(&c, quality, TRUE);
            if (grayscale) {
                data.Grayscale = true;
                Jpeg().jpeg_set_colorspace(&c, JCS_GRAYSCALE);
            }
            if (progressive) Jpeg().jpeg_simple_progression(&c);
            Jpeg().jpeg_start_compress(&c, TRUE);
            // Rows are stored bottom-up, so they go in one per call, from
            // the top row down, straight from the bitmap.
            while (c.next_scanline < height) {
                JSAMPROW row = const_cast<JSAMPROW>(bits + static_cast<size_t>(height - 1 - c.next_scanline) * stride);
                Jpeg().jpeg_write_scanlines(&c, &row, 1);
            }
            Jpeg().jpeg_finish_compress(&c);
        });
    }
    if (ok) {
        progress(TProgressStage::psEnding, 100, false);
        return;
    }
    if (pendingIsAbort(err)) {
        // A silent abort leaves no partial file behind: the data are empty.
        data_ = std::make_shared<TJPEGData>();
        progress(TProgressStage::psEnding, 0, false);
        return;
    }
    data_ = std::make_shared<TJPEGData>();
    progress(TProgressStage::psEnding, 0, false);
    raise(err);
}

// One decode of a graphic's JPEG bytes into a new bitmap, in named steps:
// the header, the output the settings ask for, the bitmap the rows go into,
// the pixels (scan by scan in progressive display), then the colour map.
// Every library call runs under runGuarded, so the state it touches lives
// here and not in the guarded steps' frames.
struct JPEGDecodeRun {
    TJPEGImage& image;
    jpeg_decompress_struct d;
    ErrorManager err;
    jpeg_source_mgr src{};
    JPEGProgressBridge bridge;
    DecompressGuard guard{Jpeg(), &d};

    // What chooseOutput decided.
    bool quantize = false;
    bool buffered = false;
    J_DCT_METHOD finalDct = JDCT_FLOAT;
    J_DITHER_MODE finalDither = JDITHER_FS;
    bool finalTwoPass = true;
    // Four-ink pictures (CMYK, or YCCK which the library turns into CMYK)
    // come out of the library as CMYK and are converted row by row.
    bool cmyk = false;
    bool invertedInks = false;
    bool cmykToGray = false;
    std::vector<uint8_t> inkRow;
    // Set when the file's profile is a CMYK profile: the inks go through
    // it instead of the plain rule of inksToBGR.
    std::unique_ptr<TCmykToSRGB> inkProfile;

    std::unique_ptr<TBitmap> bitmap;
    size_t stride = 0;
    int components = 0;
    std::vector<TRGBQuad> table;

    explicit JPEGDecodeRun(TJPEGImage& owner) : image(owner) {
        std::memset(&d, 0, sizeof d);
        setUpErrors(err, reinterpret_cast<j_common_ptr>(&d));
    }

    // The ending notification, then the library's (or a callback's) error.
    [[noreturn]] void fail() {
        image.progress(TProgressStage::psEnding, 0, false);
        raise(err);
    }
    // Runs work; anything it throws leaves after the ending notification.
    template <class Work>
    void endingOnThrow(Work&& work) {
        try {
            work();
        } catch (...) {
            image.progress(TProgressStage::psEnding, 0, false);
            throw;
        }
    }

    // The header first: its size passes the resource limit before the
    // library allocates anything the picture's size implies.
    void readHeader(const std::vector<uint8_t>& bytes) {
        if (!runGuarded(err, [&] {
                Jpeg().CreateDecompress(&d);
                setUpSource(src, bytes);
                d.src = &src;
                bridge.attach(&image, reinterpret_cast<j_common_ptr>(&d));
                Jpeg().jpeg_read_header(&d, TRUE);
            }))
            fail();
        endingOnThrow([&] { CheckStreamedPictureSize(d.image_width, d.image_height); });
    }

    // Scale, colour space, quantisation, speed and progressive display as
    // the graphic's settings ask; then the output size.
    void chooseOutput() {
        const bool wantGray = image.grayscale_;
        const bool want8Bit = image.pixelFormat_ == jf8Bit;
        const bool bestSpeed = image.performance_ == jpBestSpeed;
        if (!runGuarded(err, [&] {
                d.scale_num = 1;
                d.scale_denom = 1u << image.scale_;
                d.do_block_smoothing = image.smoothing_ ? TRUE : FALSE;
                cmyk = d.jpeg_color_space == JCS_CMYK || d.jpeg_color_space == JCS_YCCK;
                // Files with the Adobe marker store inverted inks (0 = full ink).
                invertedInks = cmyk && d.saw_Adobe_marker;
                cmykToGray = cmyk && wantGray;
                if (cmyk && !image.Metadata().icc.empty()) {
                    inkProfile = std::make_unique<TCmykToSRGB>(image.Metadata().icc, invertedInks);
                    if (!inkProfile->Usable()) inkProfile.reset();
                }
                if (wantGray && !cmyk) d.out_color_space = JCS_GRAYSCALE;
                // The library cannot quantise inks into a colour map: four-ink
                // pictures are always read as 24-bit colour.
                quantize = !cmyk && (want8Bit || d.out_color_space == JCS_GRAYSCALE);
                if (cmyk) {
                    d.out_color_space = JCS_CMYK;
                } else if (quantize) {
                    d.quantize_colors = TRUE;
                    d.desired_number_of_colors = kJPEGQuantizedColors;
                    // Quantised colour output in red, green, blue order, so the
                    // colour map reads the same way.
                    if (d.out_color_space != JCS_GRAYSCALE) d.out_color_space = JCS_RGB;
                } else {
                    // The library writes blue, green, red: the bitmap's own order.
                    d.out_color_space = JCS_EXT_BGR;
                }
                if (bestSpeed) {
                    d.dct_method = JDCT_IFAST;
                    d.two_pass_quantize = FALSE;
                    d.dither_mode = JDITHER_ORDERED;
                } else {
                    d.dct_method = JDCT_FLOAT;
                }
                finalDct = d.dct_method;
                finalDither = d.dither_mode;
                finalTwoPass = d.two_pass_quantize != 0;
                if (image.progressiveDisplay_ && Jpeg().jpeg_has_multiple_scans(&d)) {
                    // Every scan is shown with the fast settings, the final pass
                    // with the requested ones.
                    buffered = true;
                    d.buffered_image = TRUE;
                    d.enable_2pass_quant = d.two_pass_quantize;
                    d.dct_method = JDCT_IFAST;
                    d.two_pass_quantize = FALSE;
                    d.dither_mode = JDITHER_ORDERED;
                }
                d.mem->max_memory_to_use = libraryMemoryLimit();
                Jpeg().jpeg_calc_output_dimensions(&d);
            }))
            fail();
    }

    // The bitmap the rows are decoded straight into.
    void allocateBitmap() {
        const int width = static_cast<int>(d.output_width);
        const int height = static_cast<int>(d.output_height);
        const TPixelFormat format = quantize ? pf8bit : pf24bit;
        stride = BytesPerScanline(width, quantize ? 8 : 24);
        components = cmyk ? 4 : quantize ? 1 : 3;
        endingOnThrow([&] {
            if (cmyk) inkRow.resize(size_t(width) * 4);
            CheckPictureSize(width, height);
            std::vector<uint8_t> pixels;
            CatchOutOfMemory([&] { pixels.resize(stride * static_cast<size_t>(height)); });
            bitmap = std::make_unique<TBitmap>();
            bitmap->SetImage(format, width, height, std::move(pixels));
        });
    }

    // The remaining rows of the current output pass, bottom-up in the bitmap.
    void readRows() {
        uint8_t* base = bitmap->MutableBits();
        while (d.output_scanline < d.output_height)
            readRowTo(base + static_cast<size_t>(d.output_height - 1 - d.output_scanline) * stride);
    }

    // The next row of the output pass into out, its inks converted.
    void readRowTo(uint8_t* out) {
        JSAMPROW row = cmyk ? inkRow.data() : out;
        if (Jpeg().jpeg_read_scanlines(&d, &row, 1) == 1 && cmyk) inksToBGR(out);
    }

    // One row of inks into blue, green, red: each colour is what its ink and
    // the black ink leave of white, (255 - ink) × (255 - black) / 255.
    void inksToBGR(uint8_t* out) const {
        const uint8_t* in = inkRow.data();
        if (inkProfile) {
            inkProfile->Convert(in, d.output_width, out);
            if (cmykToGray)
                for (JDIMENSION x = 0; x < d.output_width; ++x, out += 3)
                    out[0] = out[1] = out[2] = uint8_t((out[2] * 299 + out[1] * 587 + out[0] * 114 + 500) / 1000);
            return;
        }
        for (JDIMENSION x = 0; x < d.output_width; ++x, in += 4, out += 3) {
            int c = in[0], m = in[1], y = in[2], k = in[3];
            if (!invertedInks) {
                c = 255 - c;
                m = 255 - m;
                y = 255 - y;
                k = 255 - k;
            }
            int r = (c * k + 127) / 255, g = (m * k + 127) / 255, b = (y * k + 127) / 255;
            if (cmykToGray) r = g = b = (r * 299 + g * 587 + b * 114 + 500) / 1000;
            out[0] = uint8_t(b);
            out[1] = uint8_t(g);
            out[2] = uint8_t(r);
        }
    }

    // After each scan shown in progressive display: a running notification
    // asking for a redraw. A handler's exception leaves like a library error.
    void scanShown() {
        bool failed = false;
        try {
            image.progress(TProgressStage::psRunning, bridge.lastPercent, true);
        } catch (...) {
            parkException(reinterpret_cast<j_common_ptr>(&d));
            failed = true;
        }
        if (failed) jumpOut(reinterpret_cast<j_common_ptr>(&d));
    }

    // The colour map of quantised output becomes the palette; it lives in
    // the library's picture memory, so it is copied before finishing.
    void takeColourMap() {
        if (!quantize || d.colormap == nullptr) return;
        const bool gray = d.out_color_components == 1;
        table.resize(static_cast<size_t>(std::clamp(d.actual_number_of_colors, 0, 256)));
        for (size_t i = 0; i < table.size(); ++i) {
            uint8_t r = d.colormap[0][i];
            uint8_t g = gray ? r : d.colormap[1][i];
            uint8_t b = gray ? r : d.colormap[2][i];
            table[i] = TRGBQuad{b, g, r, 0};
        }
    }

    // Every pixel, then the colour map. False when the library or a
    // callback stopped the decode.
    bool readPixels() {
        return runGuarded(err, [&] {
            Jpeg().jpeg_start_decompress(&d);
            if (d.output_components != components || d.output_width != static_cast<JDIMENSION>(bitmap->Width()) ||
                d.output_height != static_cast<JDIMENSION>(bitmap->Height()))
                ERREXIT(&d, JERR_CONVERSION_NOTIMPL);
            if (!buffered) {
                readRows();
            } else {
                while (!Jpeg().jpeg_input_complete(&d)) {
                    JPEGProgressBridge::monitor(reinterpret_cast<j_common_ptr>(&d));  // the scan limit
                    Jpeg().jpeg_start_output(&d, d.input_scan_number);
                    readRows();
                    Jpeg().jpeg_finish_output(&d);
                    scanShown();
                }
                d.dct_method = finalDct;
                d.dither_mode = finalDither;
                if (finalTwoPass && !d.two_pass_quantize && quantize && d.out_color_components == 3) {
                    d.two_pass_quantize = TRUE;
                    d.colormap = nullptr;
                }
                Jpeg().jpeg_start_output(&d, d.input_scan_number);
                readRows();
                Jpeg().jpeg_finish_output(&d);
            }
            takeColourMap();
            Jpeg().jpeg_finish_decompress(&d);
        });
    }
};

void TJPEGImage::decode() {
    // Keeps the bytes alive whatever a progress handler does to this graphic.
    std::shared_ptr<TJPEGData> keep = data_;
    JPEGDecodeRun run(*this);

    progress(TProgressStage::psStarting, 0, false);
    run.readHeader(keep->Bytes);
    run.chooseOutput();
    run.allocateBitmap();
    const bool ok = run.readPixels();
    if (!ok && !pendingIsAbort(run.err)) run.fail();  // a picture the library gave up on is not kept
    // Stopped quietly by an abort: the colour map, when there is one, is
    // still the library's (finishing frees it).
    if (!ok && run.table.empty()) run.takeColourMap();
    if (run.quantize && !run.table.empty()) run.bitmap->SetColorTable(std::move(run.table));
    bitmap_ = std::move(run.bitmap);
    progress(TProgressStage::psEnding, ok ? 100 : 0, false);
    if (run.quantize) {
        SetPaletteModified(true);
        Changed();
    }
}

void TJPEGImage::Assign(const TPersistent* source) {
    if (source == this) return;
    if (source == nullptr) {
        data_ = std::make_shared<TJPEGData>();
        freeBitmap();
        SetPaletteModified(true);
        Changed();
        return;
    }
    if (const auto* jpeg = dynamic_cast<const TJPEGImage*>(source)) {
        data_ = jpeg->data_;
        if (jpeg->bitmap_) {
            auto bitmap = std::make_unique<TBitmap>();
            bitmap->Assign(jpeg->bitmap_.get());
            bitmap_ = std::move(bitmap);
        } else {
            // Keeping a bitmap of the old picture would show it instead of the
            // shared bytes.
            freeBitmap();
        }
        SetPaletteModified(true);
        Changed();
        return;
    }
    if (const auto* bitmap = dynamic_cast<const TBitmap*>(source)) {
        auto copy = std::make_unique<TBitmap>();
        copy->Assign(bitmap);
        data_ = std::make_shared<TJPEGData>();
        bitmap_ = std::move(copy);
        SetPaletteModified(true);
        Changed();
        return;
    }
    TGraphic::Assign(source);
}

void TJPEGImage::AssignTo(TPersistent* dest) const {
    if (auto* bitmap = dynamic_cast<TBitmap*>(dest)) {
        // Decoding fills a cache; the picture itself does not change.
        auto* self = const_cast<TJPEGImage*>(this);
        self->DIBNeeded();
        if (bitmap_)
            bitmap->Assign(bitmap_.get());
        else
            bitmap->Assign(nullptr);
        return;
    }
    TGraphic::AssignTo(dest);
}

void TJPEGImage::Draw(TCanvas& canvas, const TRect& rect) {
    DIBNeeded();
    if (bitmap_) canvas.StretchDraw(rect, bitmap_.get());
}

std::unique_ptr<TBitmap> TJPEGImage::TakeOpaqueBitmap() {
    DIBNeeded();
    // Draw stretches the bitmap over the graphic's rectangle: only one of
    // that very size gives the same pixels.
    if (!bitmap_ || bitmap_->PixelFormat() != pf24bit || bitmap_->Width() != Width() || bitmap_->Height() != Height())
        return nullptr;
    return std::move(bitmap_);
}

void TJPEGImage::LoadFromStream(TStream& stream) {
    const int64_t limit = maxCompressedBytes();
    if (stream.Remaining() > limit) throw EJPEG(FormatMessage(kMsgJPEGFileTooLarge, {std::to_string(stream.Remaining())}));
    auto data = std::make_shared<TJPEGData>();
    // Read in pieces: the stream's size is not trusted for one allocation,
    // and a stream that does not know its size still gets large reads.
    std::vector<uint8_t> piece(static_cast<size_t>(std::clamp<int64_t>(stream.Remaining(), 64 << 10, 1 << 20)));
    for (;;) {
        size_t got = stream.Read(piece.data(), piece.size());
        if (got == 0) break;
        if (static_cast<int64_t>(data->Bytes.size() + got) > limit)
            throw EJPEG(FormatMessage(kMsgJPEGFileTooLarge, {std::to_string(data->Bytes.size() + got)}));
        data->Bytes.insert(data->Bytes.end(), piece.data(), piece.data() + got);
    }
    HeaderInfo info = readHeader(data->Bytes);
    data->Width = info.width;
    data->Height = info.height;
    data->Grayscale = info.grayscale;
    SetMetadata(ReadJpegMetadata(data->Bytes));
    data_ = std::move(data);
    freeBitmap();
    progressiveEncoding_ = info.multiScan;
    SetPaletteModified(true);
    Changed();
}

void TJPEGImage::SaveToStream(TStream& stream) const {
    // Compressing fills a cache; the picture itself does not change.
    const_cast<TJPEGImage*>(this)->JPEGNeeded();
    if (!data_->Bytes.empty()) stream.WriteBuffer(data_->Bytes.data(), data_->Bytes.size());
}

void TJPEGImage::LoadFromClipboardFormat(TClipboardFormat format, std::span<const uint8_t> data) {
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->LoadFromClipboardFormat(format, data);
    data_ = std::make_shared<TJPEGData>();
    bitmap_ = std::move(bitmap);
    SetPaletteModified(true);
    Changed();
}

void TJPEGImage::SaveToClipboardFormat(TClipboardFormat& format, std::vector<uint8_t>& data) const {
    const_cast<TJPEGImage*>(this)->DIBNeeded();
    if (bitmap_) {
        bitmap_->SaveToClipboardFormat(format, data);
    } else {
        TBitmap empty;
        empty.SaveToClipboardFormat(format, data);
    }
}

bool TJPEGRowReader::Supports(const TJPEGImage& image) {
    // A grey file decodes through the library's colour map, as 8-bit.
    return image.PixelFormat() == jf24Bit && !image.Grayscale() && !image.ProgressiveDisplay() &&
           !image.JPEGBytes().empty() && !image.Data().Grayscale;
}

TJPEGRowReader::TJPEGRowReader(TJPEGImage& image) : keep_(image.data_), run_(std::make_unique<JPEGDecodeRun>(image)) {
    JPEGDecodeRun& run = *run_;
    run.readHeader(keep_->Bytes);
    run.chooseOutput();
    if (run.quantize || run.buffered) throw EJPEG(FormatMessage(kMsgJPEGError, {std::to_string(JERR_NOTIMPL)}));
    const int width = static_cast<int>(run.d.output_width);
    const int height = static_cast<int>(run.d.output_height);
    run.components = run.cmyk ? 4 : 3;
    CheckStreamedPictureSize(width, height);
    if (run.cmyk) run.inkRow.resize(size_t(width) * 4);
    const bool ok = runGuarded(run.err, [&] {
        Jpeg().jpeg_start_decompress(&run.d);
        if (run.d.output_components != run.components || run.d.output_width != JDIMENSION(width) ||
            run.d.output_height != JDIMENSION(height))
            ERREXIT(&run.d, JERR_CONVERSION_NOTIMPL);
    });
    if (!ok) raise(run.err);
}

TJPEGRowReader::~TJPEGRowReader() = default;

int TJPEGRowReader::Width() const { return static_cast<int>(run_->d.output_width); }
int TJPEGRowReader::Height() const { return static_cast<int>(run_->d.output_height); }

void TJPEGRowReader::ReadRow(uint8_t* out) {
    JPEGDecodeRun& run = *run_;
    if (!runGuarded(run.err, [&] { run.readRowTo(out); })) raise(run.err);
}

void TJPEGRowReader::Finish() {
    JPEGDecodeRun& run = *run_;
    if (!runGuarded(run.err, [&] { Jpeg().jpeg_finish_decompress(&run.d); })) raise(run.err);
}

namespace {

// The compressed bytes go straight to a stream, in pieces.
struct StreamDestination {
    jpeg_destination_mgr pub;
    TStream* out;
    JOCTET piece[kDestinationPiece];
};

void writePiece(j_compress_ptr cinfo, size_t count) {
    auto* dest = reinterpret_cast<StreamDestination*>(cinfo->dest);
    bool failed = false;
    try {
        dest->out->WriteBuffer(dest->piece, count);
    } catch (...) {
        parkException(reinterpret_cast<j_common_ptr>(cinfo));
        failed = true;
    }
    if (failed) jumpOut(reinterpret_cast<j_common_ptr>(cinfo));
}

extern "C" {

static void initStreamDestination(j_compress_ptr cinfo) {
    auto* dest = reinterpret_cast<StreamDestination*>(cinfo->dest);
    dest->pub.next_output_byte = dest->piece;
    dest->pub.free_in_buffer = kDestinationPiece;
}

static boolean emptyStreamBuffer(j_compress_ptr cinfo) {
    writePiece(cinfo, kDestinationPiece);
    initStreamDestination(cinfo);
    return TRUE;
}

static void termStreamDestination(j_compress_ptr cinfo) {
    auto* dest = reinterpret_cast<StreamDestination*>(cinfo->dest);
    writePiece(cinfo, kDestinationPiece - dest->pub.free_in_buffer);
}

}  // extern "C"

// Asks for a row outside the library's frames: an exception it throws is
// parked and leaves through the error manager.
const uint8_t* askRow(j_compress_ptr cinfo, const std::function<const uint8_t*(int)>& row, int r) {
    const uint8_t* bytes = nullptr;
    try {
        bytes = row(r);
    } catch (...) {
        parkException(reinterpret_cast<j_common_ptr>(cinfo));
    }
    return bytes;
}

}  // namespace

void WriteJpegRgbRows(TStream& out, int width, int height, int quality, bool progressive,
                      const std::function<const uint8_t*(int row)>& row) {
    if (width <= 0 || height <= 0) return;
    jpeg_compress_struct c;
    std::memset(&c, 0, sizeof c);
    ErrorManager err;
    StreamDestination dest{};
    dest.out = &out;
    dest.pub.init_destination = initStreamDestination;
    dest.pub.empty_output_buffer = emptyStreamBuffer;
    dest.pub.term_destination = termStreamDestination;
    CompressGuard guard{Jpeg(), &c};
    setUpErrors(err, reinterpret_cast<j_common_ptr>(&c));
    const int clamped = std::clamp(quality, 1, 100);
    const JDIMENSION rows = static_cast<JDIMENSION>(height);
    const bool ok = runGuarded(err, [&] {
        Jpeg().CreateCompress(&c);
        c.dest = &dest.pub;
        // The settings of TJPEGImage::Compress for a 24-bit bitmap.
        c.image_width = static_cast<JDIMENSION>(width);
        c.image_height = rows;
        c.input_components = 3;
        c.in_color_space = JCS_EXT_BGR;
        Jpeg().jpeg_set_defaults(&c);
        c.dct_method = JDCT_FLOAT;
        Jpeg().jpeg_set_quality(&c, clamped, TRUE);
        if (progressive) Jpeg().jpeg_simple_progression(&c);
        Jpeg().jpeg_start_compress(&c, TRUE);
        while (c.next_scanline < rows) {
            JSAMPROW sample = const_cast<JSAMPROW>(askRow(&c, row, static_cast<int>(c.next_scanline)));
            if (sample == nullptr) jumpOut(reinterpret_cast<j_common_ptr>(&c));
            Jpeg().jpeg_write_scanlines(&c, &sample, 1);
        }
        Jpeg().jpeg_finish_compress(&c);
    });
    if (!ok) raise(err);
}

void RegisterJPEGKind() {
    TPicture::RegisterFileFormat("jpeg", "Fichier image JPEG", TJPEGImage::StaticClass());
    TPicture::RegisterFileFormat("jpg", "Fichier image JPEG", TJPEGImage::StaticClass());
}

}  // namespace lumivance
