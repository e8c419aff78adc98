// SPDX-License-Identifier: GPL-3.0-or-later
#include <algorithm>
#include <memory>
#include <thread>

#include <dlfcn.h>
#include <sched.h>

#include "AvifLibrary.h"

#include "codecs/Export.h"
#include "codecs/RgbaRows.h"
#include "imaging/Bitmap.h"
#include "imaging/Metadata.h"
#include "runtime/Exception.h"
#include "runtime/LoadedLibrary.h"
#include "runtime/ResourceLimit.h"
#include "runtime/SafeFile.h"

namespace lumivance {

namespace {

// Encodes a bitmap as an AVIF file in memory, then saves it. EncodeAVIF takes packed BGR rows from
// TopDownBGR, has libavif convert them to YUV and encode them, and copies the result into a
// vector. ExportAVIF starts saving only once that vector is complete, so a failed encode never
// touches the target file. The owner types below release the library's objects on every way out,
// exceptions included.
constexpr const char* kMsgAVIFEncode = "Erreur d'encodage AVIF (%s)";

// unique_ptr skips the deleter for null, so it runs only after the library has loaded and Avif()
// does not throw during cleanup.
struct ImageDeleter {
    void operator()(avifImage* i) const { Avif().ImageDestroy(i); }
};
struct EncoderDeleter {
    void operator()(avifEncoder* e) const { Avif().EncoderDestroy(e); }
};
// Owns the bytes EncoderWrite allocates. Starting from the empty value keeps the destructor valid
// when encoding fails before allocating any.
struct Output {
    avifRWData data = AVIF_DATA_EMPTY;
    ~Output() { Avif().RWDataFree(&data); }
};

// Lack of memory keeps its own exception type; other results are reported with the library's text
// for them.
[[noreturn]] void failed(avifResult result) {
    if (result == AVIF_RESULT_OUT_OF_MEMORY) throw EOutOfResources(kMsgOutOfMemory);
    throw EInvalidGraphicOperation(FormatMessage(kMsgAVIFEncode, {Avif().ResultToString(result)}));
}

// The encoder's threads: the cores this process may run on.
int encoderThreads() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) return std::clamp(CPU_COUNT(&set), 1, 64);
    // hardware_concurrency may return 0 when the count is unknown; the clamp makes that one
    // thread.
    return static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 64u));
}

// The library's setters of an image's profile and metadata, bound from the
// library Avif() loaded.
struct MetadataSetters {
    decltype(&::avifImageSetProfileICC) SetProfileICC = nullptr;
    decltype(&::avifImageSetMetadataExif) SetMetadataExif = nullptr;
    decltype(&::avifImageSetMetadataXMP) SetMetadataXMP = nullptr;
};

const MetadataSetters& metadataSetters() {
    static const MetadataSetters setters = [] {
        MetadataSetters s;
        Avif();
        if (void* so = dlopen(kLibavifName, RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD)) {
            // Entries of newer versions: left null where the library lacks them.
            BindEntry(so, "avifImageSetProfileICC", s.SetProfileICC);
            BindEntry(so, "avifImageSetMetadataExif", s.SetMetadataExif);
            BindEntry(so, "avifImageSetMetadataXMP", s.SetMetadataXMP);
        }
        return s;
    }();
    return setters;
}

// The profile goes into colr 'prof', EXIF and XMP into their items. With a
// profile the pixels are in that profile, not in sRGB: the colour
// description then leaves primaries and transfer unspecified, so it does
// not contradict the profile.
void CarryAvifMetadata(avifImage& image, const TPictureMetadata& meta) {
    const MetadataSetters& s = metadataSetters();
    if (!meta.icc.empty() && s.SetProfileICC != nullptr) {
        s.SetProfileICC(&image, meta.icc.data(), meta.icc.size());
        image.colorPrimaries = AVIF_COLOR_PRIMARIES_UNSPECIFIED;
        image.transferCharacteristics = AVIF_TRANSFER_CHARACTERISTICS_UNSPECIFIED;
    }
    if (!meta.exif.empty() && s.SetMetadataExif != nullptr) s.SetMetadataExif(&image, meta.exif.data(), meta.exif.size());
    if (!meta.xmp.empty() && s.SetMetadataXMP != nullptr)
        s.SetMetadataXMP(&image, reinterpret_cast<const uint8_t*>(meta.xmp.data()), meta.xmp.size());
}

}  // namespace

// Inverts and rounds the scale, with the worst quantizer at 63: quality 100 gives 0, quality 60
// gives (40 * 63 + 50) / 100 = 25, quality 0 gives 63. Values outside 0 to 100 are clamped first.
int AvifQuantizerOf(int quality) {
    quality = std::clamp(quality, 0, 100);
    return ((100 - quality) * AVIF_QUANTIZER_WORST_QUALITY + 50) / 100;
}

// 8-bit 4:4:4, full range, sRGB colour description (primaries 1, transfer
// 13, matrix 6): what `avifenc` writes for an 8-bit picture, so our files
// and its files of the same picture and settings are the same.
std::vector<uint8_t> EncodeAVIF(const TBitmap& picture, const TExportOptions& options) {
    const int width = picture.Width(), height = picture.Height();
    std::unique_ptr<avifImage, ImageDeleter> image(Avif().ImageCreate(width, height, 8, AVIF_PIXEL_FORMAT_YUV444));
    if (!image) throw EOutOfResources(kMsgOutOfMemory);
    image->yuvRange = AVIF_RANGE_FULL;
    image->colorPrimaries = AVIF_COLOR_PRIMARIES_BT709;
    image->transferCharacteristics = AVIF_TRANSFER_CHARACTERISTICS_SRGB;
    image->matrixCoefficients = AVIF_MATRIX_COEFFICIENTS_BT601;

    std::vector<uint8_t> bgr = TopDownBGR(picture);
    avifRGBImage rgb;
    Avif().RGBImageSetDefaults(&rgb, image.get());
    rgb.format = AVIF_RGB_FORMAT_BGR;
    rgb.depth = 8;
    rgb.pixels = bgr.data();
    rgb.rowBytes = static_cast<uint32_t>(size_t(width) * 3);
    if (avifResult r = Avif().ImageRGBToYUV(image.get(), &rgb); r != AVIF_RESULT_OK) failed(r);
    bgr = {};
    if (options.metadata) CarryAvifMetadata(*image, *options.metadata);

    std::unique_ptr<avifEncoder, EncoderDeleter> encoder(Avif().EncoderCreate());
    if (!encoder) throw EOutOfResources(kMsgOutOfMemory);
    encoder->maxThreads = encoderThreads();
    encoder->speed = std::clamp(options.avifSpeed, AVIF_SPEED_SLOWEST, AVIF_SPEED_FASTEST);
    encoder->minQuantizer = encoder->maxQuantizer = AvifQuantizerOf(options.avifQuality);
    Output out;
    if (avifResult r = Avif().EncoderWrite(encoder.get(), image.get(), &out.data); r != AVIF_RESULT_OK) failed(r);
    return std::vector<uint8_t>(out.data.data, out.data.data + out.data.size);
}

void WriteAVIF(const TBitmap& picture, TStream& out, const TExportOptions& options) {
    out.WriteBuffer(EncodeAVIF(picture, options));
}

}  // namespace lumivance
