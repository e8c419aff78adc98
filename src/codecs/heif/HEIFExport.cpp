// SPDX-License-Identifier: GPL-3.0-or-later
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "HeifLibrary.h"

#include "codecs/Export.h"
#include "codecs/heif/HEIFImage.h"
#include "imaging/Bitmap.h"
#include "imaging/Metadata.h"
#include "runtime/Exception.h"
#include "runtime/ResourceLimit.h"
#include "runtime/Stream.h"

namespace lumivance {

namespace {

// Encodes a bitmap as an HEVC-coded HEIF file in memory through the libheif functions that Heif()
// gives access to. EncodeHEIF copies the pixels into a library image, attaches the colour
// description, encodes, adds Exif and XMP to the resulting handle and has the library write the
// file through appendTo. Library errors become exceptions in check, and the deleters release what
// was acquired so far when one is thrown.
constexpr const char* kMsgHEIFEncode = "Erreur d'encodage HEIF (%s)";
constexpr const char* kMsgHEIFNoEncoder =
    "Écriture HEIF impossible : la bibliothèque libheif de ce système n'a pas d'encodeur HEVC";

// These deleters let unique_ptr own the library's objects, each with its matching release
// function. Locals are destroyed in reverse order, so the context, made first, goes last.
struct ContextDeleter {
    void operator()(heif_context* c) const { Heif().heif_context_free(c); }
};
struct ImageDeleter {
    void operator()(heif_image* i) const { Heif().heif_image_release(i); }
};
struct EncoderDeleter {
    void operator()(heif_encoder* e) const { Heif().heif_encoder_release(e); }
};
struct OptionsDeleter {
    void operator()(heif_encoding_options* o) const { Heif().heif_encoding_options_free(o); }
};
struct NclxDeleter {
    void operator()(heif_color_profile_nclx* n) const { Heif().heif_nclx_color_profile_free(n); }
};
struct HandleDeleter {
    void operator()(heif_image_handle* h) const { Heif().heif_image_handle_release(h); }
};

// Running out of memory gets its own exception type, apart from encoding failures. The message
// pointer may be null, in which case a question mark is shown.
void check(const heif_error& e) {
    if (e.code == heif_error_Ok) return;
    if (e.code == heif_error_Memory_allocation_error) throw EOutOfResources(kMsgOutOfMemory);
    throw EInvalidGraphicOperation(FormatMessage(kMsgHEIFEncode, {e.message ? e.message : "?"}));
}

// The library's write callback; userdata is the vector given to heif_context_write. It appends, so
// the file may arrive in several pieces.
heif_error appendTo(heif_context*, const void* data, size_t size, void* userdata) {
    auto* out = static_cast<std::vector<uint8_t>*>(userdata);
    try {
        const auto* bytes = static_cast<const uint8_t*>(data);
        // An exception must not travel through the C library's frames, so a failed allocation is
        // returned as an error code.
        out->insert(out->end(), bytes, bytes + size);
    } catch (const std::bad_alloc&) {
        return {heif_error_Memory_allocation_error, heif_suberror_Unspecified, "out of memory"};
    }
    return {heif_error_Ok, heif_suberror_Unspecified, "ok"};
}

}  // namespace

bool HEIFEncoderAvailable() {
    try {
        // Heif() can throw, which counts as having no encoder, so callers can ask without handling
        // errors.
        return Heif().heif_have_encoder_for_format(heif_compression_HEVC) != 0;
    } catch (const Exception&) {
        return false;
    }
}

std::vector<uint8_t> EncodeHEIF(const TBitmap& picture, const TExportOptions& options) {
    const THeifLibrary& h = Heif();
    if (!h.heif_have_encoder_for_format(heif_compression_HEVC)) throw EInvalidGraphicOperation(kMsgHEIFNoEncoder);
    const int width = picture.Width(), height = picture.Height();
    std::unique_ptr<heif_context, ContextDeleter> context(h.heif_context_alloc());
    if (!context) throw EOutOfResources(kMsgOutOfMemory);
    heif_encoder* rawEncoder = nullptr;
    // The library hands objects back through raw pointers. Each is checked first and then given to
    // its owner at once, before a later call can throw.
    check(h.heif_context_get_encoder_for_format(context.get(), heif_compression_HEVC, &rawEncoder));
    std::unique_ptr<heif_encoder, EncoderDeleter> encoder(rawEncoder);
    check(h.heif_encoder_set_lossy_quality(encoder.get(), std::clamp(options.heifQuality, 0, 100)));

    heif_image* rawImage = nullptr;
    check(h.heif_image_create(width, height, heif_colorspace_RGB, heif_chroma_interleaved_RGB, &rawImage));
    std::unique_ptr<heif_image, ImageDeleter> image(rawImage);
    check(h.heif_image_add_plane(image.get(), heif_channel_interleaved, width, height, 8));
    // Filled in by the library. Rows may be padded, so the stride can exceed three times the
    // width, and rows are found by it alone.
    int stride = 0;
    uint8_t* plane = h.heif_image_get_plane(image.get(), heif_channel_interleaved, &stride);
    if (plane == nullptr) throw EOutOfResources(kMsgOutOfMemory);
    std::vector<uint8_t> row(size_t(width) * 3);
    for (int y = 0; y < height; ++y) {
        picture.DecodeRowBGR(y, row.data());
        uint8_t* out = plane + size_t(y) * size_t(stride);
        for (int x = 0; x < width; ++x) {
            // Rows are decoded as B, G, R while the plane is R, G, B, so the outer two bytes
            // change places.
            out[3 * x] = row[3 * x + 2];
            out[3 * x + 1] = row[3 * x + 1];
            out[3 * x + 2] = row[3 * x];
        }
    }

    // sRGB primaries and transfer, BT.601 matrix, full range: the samples
    // are coded so; an ICC profile of the options, when there is one, says
    // what the pixels are. The library leaves the nclx box out of the file
    // by default (one platform's readers show files with one wrongly); the
    // coded stream still carries the matrix and range.
    std::unique_ptr<heif_color_profile_nclx, NclxDeleter> nclx(h.heif_nclx_color_profile_alloc());
    if (!nclx) throw EOutOfResources(kMsgOutOfMemory);
    nclx->color_primaries = heif_color_primaries_ITU_R_BT_709_5;
    nclx->transfer_characteristics = heif_transfer_characteristic_IEC_61966_2_1;
    nclx->matrix_coefficients = heif_matrix_coefficients_ITU_R_BT_601_6;
    nclx->full_range_flag = 1;
    check(h.heif_image_set_nclx_color_profile(image.get(), nclx.get()));
    // Metadata is optional as a whole, and so is each of its parts: a null pointer or an empty
    // block is passed over.
    const TPictureMetadata* metadata = options.metadata.get();
    if (metadata != nullptr && !metadata->icc.empty())
        check(h.heif_image_set_raw_color_profile(image.get(), "prof", metadata->icc.data(), metadata->icc.size()));
    std::unique_ptr<heif_encoding_options, OptionsDeleter> encoding(h.heif_encoding_options_alloc());
    if (!encoding) throw EOutOfResources(kMsgOutOfMemory);
    // Only a pointer is stored, so nclx has to live until the encoding is done.
    encoding->output_nclx_profile = nclx.get();
    // Both boxes when a profile is given: the profile for colour-managed
    // readers, the nclx for the matrix and range of the coded samples.
    encoding->save_two_colr_boxes_when_ICC_and_nclx_available = 1;

    heif_image_handle* rawHandle = nullptr;
    check(h.heif_context_encode_image(context.get(), image.get(), encoder.get(), encoding.get(), &rawHandle));
    std::unique_ptr<heif_image_handle, HandleDeleter> handle(rawHandle);
    // Exif and XMP are attached to the encoded image's handle, so this comes after the encoding,
    // and before the write that puts them into the file.
    if (metadata != nullptr) {
        // The library writes the Exif item's offset field before the TIFF
        // structure given.
        if (!metadata->exif.empty())
            check(h.heif_context_add_exif_metadata(context.get(), handle.get(), metadata->exif.data(),
                                                   static_cast<int>(metadata->exif.size())));
        if (!metadata->xmp.empty())
            check(h.heif_context_add_XMP_metadata(context.get(), handle.get(), metadata->xmp.data(),
                                                  static_cast<int>(metadata->xmp.size())));
    }
    std::vector<uint8_t> file;
    heif_writer writer{1, &appendTo};
    check(h.heif_context_write(context.get(), &writer, &file));
    return file;
}

void WriteHEIF(const TBitmap& picture, TStream& out, const TExportOptions& options) {
    // The whole file is built before the stream is touched, so a failed encoding writes nothing to
    // it.
    out.WriteBuffer(EncodeHEIF(picture, options));
}

}  // namespace lumivance
