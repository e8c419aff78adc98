// SPDX-License-Identifier: GPL-3.0-or-later
#include "codecs/heif/HEIFImage.h"

#include <algorithm>
#include <climits>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "HeifLibrary.h"

#include "codecs/ByteReader.h"
#include "codecs/ExifItem.h"
#include "codecs/RgbaRows.h"
#include "codecs/meta/Blocks.h"
#include "imaging/Metadata.h"
#include "imaging/Picture.h"
#include "runtime/Exception.h"
#include "runtime/ResourceLimit.h"
#include "runtime/Stream.h"

namespace lumivance {

// Turns the bytes of a HEIF file into a TBitmap with its metadata, calling libheif through the
// function table that Heif() returns. DecodeHEIF does the work in a fixed order: open the file in
// a context, take the primary image's handle, check its size and depth, collect the metadata,
// decode to interleaved RGB or RGBA, then fill the bitmap. Objects allocated by the library are
// held in unique_ptrs with the deleters below, so an exception at a later step still releases
// them. LoadFromStream feeds a stream into that path, and RegisterHEIFKind ties the graphic class
// to its file extensions.
LUMIVANCE_DEFINE_GRAPHIC_CLASS(THEIFGraphic, TBitmap)

namespace {

[[noreturn]] void invalid() { throw EInvalidGraphic(kMsgInvalidHEIF); }

// The side limit libheif applies unless told otherwise.
constexpr int64_t kLibraryDefaultSideLimit = 32768;

// Sorts library errors into two exceptions: running out of memory stays distinct, and every other
// code becomes the one invalid-file message, without the library's own text.
void check(const heif_error& e) {
    if (e.code == heif_error_Ok) return;
    if (e.code == heif_error_Memory_allocation_error) throw EOutOfResources(kMsgOutOfMemory);
    invalid();
}

// The deleters call Heif() again rather than store the table. An object to free exists only once
// the library has loaded, so that call returns the same table and does not throw.
struct ContextDeleter {
    void operator()(heif_context* c) const { Heif().heif_context_free(c); }
};
struct HandleDeleter {
    void operator()(heif_image_handle* h) const { Heif().heif_image_handle_release(h); }
};
struct ImageDeleter {
    void operator()(heif_image* i) const { Heif().heif_image_release(i); }
};
struct OptionsDeleter {
    void operator()(heif_decoding_options* o) const { Heif().heif_decoding_options_free(o); }
};
struct NclxDeleter {
    void operator()(heif_color_profile_nclx* n) const { Heif().heif_nclx_color_profile_free(n); }
};

// One metadata block of the image (the library copies it into our buffer);
// a block said to be larger than the whole file is left out unread.
std::vector<uint8_t> metadataBlock(const heif_image_handle* handle, heif_item_id id, size_t fileBytes) {
    const size_t size = Heif().heif_image_handle_get_metadata_size(handle, id);
    if (size > fileBytes) return {};
    std::vector<uint8_t> block = CatchOutOfMemory([&] { return std::vector<uint8_t>(size); });
    // A failed read gives the same empty result as a block of size zero, and both callers treat
    // empty as absent.
    if (size > 0 && Heif().heif_image_handle_get_metadata(handle, id, block.data()).code != heif_error_Ok) return {};
    return block;
}

void readMetadata(const heif_image_handle* handle, size_t fileBytes, TPictureMetadata& metadata, THeifNclx* nclx) {
    const THeifLibrary& h = Heif();
    const int count = h.heif_image_handle_get_number_of_metadata_blocks(handle, nullptr);
    // The count sizes a buffer, so it is bounded first: -1 gives no blocks, and 5000 gives the
    // first 1024 at most.
    std::vector<heif_item_id> ids(size_t(std::clamp(count, 0, 1024)));
    if (!ids.empty())
        ids.resize(size_t(h.heif_image_handle_get_list_of_metadata_block_IDs(handle, nullptr, ids.data(),
                                                                             static_cast<int>(ids.size()))));
    for (heif_item_id id : ids) {
        const char* type = h.heif_image_handle_get_metadata_type(handle, id);
        const char* content = h.heif_image_handle_get_metadata_content_type(handle, id);
        // The library may return null for either string, and std::string must not be built from
        // null.
        const std::string kind = type ? type : "", contentType = content ? content : "";
        // A block is taken only while metadata.exif is empty. After one without TIFF data the next
        // Exif block gets its turn, and each such block adds its own warning.
        if (kind == "Exif" && metadata.exif.empty()) {
            std::vector<uint8_t> tiff = TiffOfExifItem(metadataBlock(handle, id, fileBytes));
            if (tiff.empty())
                metadata.warnings.push_back(kMsgHEIFExifDropped);
            else
                AdoptExif(metadata, std::move(tiff));  // a damaged block is dropped, with a warning
        } else if (kind == "mime" && contentType == "application/rdf+xml" && metadata.xmp.empty()) {
            const std::vector<uint8_t> xmp = metadataBlock(handle, id, fileBytes);
            metadata.xmp.assign(xmp.begin(), xmp.end());
        }
    }
    const heif_color_profile_type profile = h.heif_image_handle_get_color_profile_type(handle);
    if (profile == heif_color_profile_type_prof || profile == heif_color_profile_type_rICC) {
        // The library writes the whole profile: the buffer is its size, and
        // a size beyond the file's is no profile.
        const size_t size = h.heif_image_handle_get_raw_color_profile_size(handle);
        std::vector<uint8_t> icc =
            CatchOutOfMemory([&] { return std::vector<uint8_t>(size <= fileBytes ? size : 0); });
        if (!icc.empty() && h.heif_image_handle_get_raw_color_profile(handle, icc.data()).code == heif_error_Ok)
            metadata.icc = std::move(icc);
    }
    if (nclx != nullptr) {
        // The library allocates this profile and the caller must free it, hence the unique_ptr
        // straight after success. If the call fails, the caller's nclx keeps the values it came
        // with.
        heif_color_profile_nclx* raw = nullptr;
        if (h.heif_image_handle_get_nclx_color_profile(handle, &raw).code == heif_error_Ok && raw != nullptr) {
            std::unique_ptr<heif_color_profile_nclx, NclxDeleter> n(raw);
            nclx->present = true;
            nclx->colourPrimaries = int(n->color_primaries);
            nclx->transferCharacteristics = int(n->transfer_characteristics);
            nclx->matrixCoefficients = int(n->matrix_coefficients);
            nclx->fullRange = n->full_range_flag != 0;
        }
    }
}

}  // namespace

// The bitmap is first touched once the decoded plane has passed its checks, so an earlier
// exception leaves it as it was. nclx is filled sooner and may already be set when decoding fails.
void DecodeHEIF(std::span<const uint8_t> file, TBitmap& bitmap, THeifNclx* nclx) {
    const THeifLibrary& h = Heif();
    std::unique_ptr<heif_context, ContextDeleter> context(h.heif_context_alloc());
    if (!context) throw EOutOfResources(kMsgOutOfMemory);
    // The library's own side limit, never below ours nor its default, stays
    // as a second guard: our check below speaks first, with its message.
    const TPictureLimits limits = PictureLimits();
    // With a maxSide of 20000 the library gets 32768, with 100000 it gets 100000; the upper bound
    // keeps the cast to int in range.
    h.heif_context_set_maximum_image_size_limit(
        context.get(), static_cast<int>(std::clamp<int64_t>(limits.maxSide, kLibraryDefaultSideLimit, INT_MAX)));
    // The context reads from the caller's memory without copying it, so file must stay valid until
    // the context is freed at the end of this function.
    check(h.heif_context_read_from_memory_without_copy(context.get(), file.data(), file.size(), nullptr));
    heif_image_handle* rawHandle = nullptr;
    check(h.heif_context_get_primary_image_handle(context.get(), &rawHandle));
    std::unique_ptr<heif_image_handle, HandleDeleter> handle(rawHandle);
    const int width = h.heif_image_handle_get_width(handle.get());
    const int height = h.heif_image_handle_get_height(handle.get());
    if (width <= 0 || height <= 0) invalid();
    CheckPictureSize(width, height);
    const bool alpha = h.heif_image_handle_has_alpha_channel(handle.get()) != 0;
    const int bits = h.heif_image_handle_get_luma_bits_per_pixel(handle.get());
    // Samples deeper than 8 bits are held in uint16_t below, so 16 is the most that fits.
    if (bits <= 0 || bits > 16) invalid();

    TPictureMetadata metadata;
    readMetadata(handle.get(), file.size(), metadata, nclx);
    // libheif turns the pixels upright itself (irot, imir): the EXIF
    // orientation must not turn them again. An nclx box without a profile
    // describes the pixels' colours.
    MarkOrientationApplied(metadata);
    if (metadata.icc.empty() && nclx != nullptr && nclx->present)
        AdoptColourDescription(metadata, nclx->colourPrimaries, nclx->transferCharacteristics);

    // Deeper samples come out at their own depth, so the reduction to 8
    // bits is ours and rounds (the library's own shifts them down).
    const bool deep = bits > 8;
    const heif_chroma chroma = deep ? (alpha ? heif_chroma_interleaved_RRGGBBAA_LE : heif_chroma_interleaved_RRGGBB_LE)
                                    : (alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB);
    std::unique_ptr<heif_decoding_options, OptionsDeleter> options(h.heif_decoding_options_alloc());
    if (!options) throw EOutOfResources(kMsgOutOfMemory);
    heif_image* rawImage = nullptr;
    check(h.heif_decode_image(handle.get(), &rawImage, heif_colorspace_RGB, chroma, options.get()));
    std::unique_ptr<heif_image, ImageDeleter> image(rawImage);
    // The size is read again from the decoded image, since the rows below are walked with these
    // numbers and not with the handle's.
    const int w = h.heif_image_get_width(image.get(), heif_channel_interleaved);
    const int ht = h.heif_image_get_height(image.get(), heif_channel_interleaved);
    if (w <= 0 || ht <= 0) invalid();
    CheckPictureSize(w, ht);
    int stride = 0;
    const uint8_t* plane = h.heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
    const int channels = alpha ? 4 : 3;
    // A row may be padded but not shorter than its pixels: 100 pixels of deep RGBA need 100 * 4 *
    // 2 = 800 bytes.
    if (plane == nullptr || stride < w * channels * (deep ? 2 : 1)) invalid();
    if (deep) {
        // The little-endian samples, in native order for the reduction.
        const size_t rowSamples = size_t(w) * size_t(channels);
        std::vector<uint16_t> samples = CatchOutOfMemory([&] { return std::vector<uint16_t>(rowSamples * size_t(ht)); });
        for (int y = 0; y < ht; ++y) {
            const uint8_t* in = plane + size_t(y) * size_t(stride);
            uint16_t* out = samples.data() + size_t(y) * rowSamples;
            // Joins low and high byte whatever the machine's byte order: FF 03 becomes 0x03FF =
            // 1023, the top value of a 10-bit sample.
            for (size_t i = 0; i < rowSamples; ++i) out[i] = uint16_t(in[2 * i] | (in[2 * i + 1] << 8));
        }
        // The row length is in samples here, in bytes in the 8-bit branch. bits tells which value
        // counts as full intensity.
        BitmapFromRGBA16(bitmap, samples.data(), rowSamples, w, ht, channels, bits);
    } else {
        BitmapFromRGBA(bitmap, plane, size_t(stride), w, ht, channels);
    }
    bitmap.SetMetadata(std::move(metadata));
}

void THEIFGraphic::LoadFromStream(TStream& stream) {
    // The stream's data, if returned as a temporary, lives until the end of this statement, which
    // covers the whole decoding.
    DecodeHEIF(ReadStreamForDecoding(stream, kMsgInvalidHEIF), *this);
}

void RegisterHEIFKind() {
    for (const char* extension : {"heic", "heif", "hif"})
        TPicture::RegisterFileFormat(extension, "HEIF images", THEIFGraphic::StaticClass());
}

}  // namespace lumivance
