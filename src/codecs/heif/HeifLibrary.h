// SPDX-License-Identifier: GPL-3.0-or-later
// libheif, loaded when the first HEIF picture is read or written: the library
// brings its HEVC and AV1 decoders and encoders, which the program would
// otherwise bind at every start.
#pragma once

#include <libheif/heif.h>

namespace lumivance {

inline constexpr const char* kLibheifName = "libheif.so.1";
inline constexpr const char* kMsgLibheifMissing =
    "Impossible de lire ou d'écrire les fichiers HEIF : la bibliothèque %s est introuvable";

#define LUMIVANCE_HEIF_FUNCTIONS(X)                                                                          \
    X(heif_init) X(heif_context_alloc) X(heif_context_free) X(heif_context_read_from_memory_without_copy)     \
    X(heif_context_set_maximum_image_size_limit) X(heif_context_get_primary_image_handle)                     \
    X(heif_image_handle_release) X(heif_image_handle_get_width) X(heif_image_handle_get_height)               \
    X(heif_image_handle_has_alpha_channel) X(heif_image_handle_get_luma_bits_per_pixel)                       \
    X(heif_image_handle_get_number_of_metadata_blocks) X(heif_image_handle_get_list_of_metadata_block_IDs) X(heif_image_handle_get_metadata_type)                \
    X(heif_image_handle_get_metadata_content_type) X(heif_image_handle_get_metadata_size)                     \
    X(heif_image_handle_get_metadata) X(heif_image_handle_get_color_profile_type)                             \
    X(heif_image_handle_get_raw_color_profile_size) X(heif_image_handle_get_raw_color_profile)                \
    X(heif_image_handle_get_nclx_color_profile) X(heif_nclx_color_profile_alloc)                              \
    X(heif_nclx_color_profile_free) X(heif_decoding_options_alloc) X(heif_decoding_options_free)              \
    X(heif_decode_image) X(heif_image_get_width) X(heif_image_get_height) X(heif_image_get_plane_readonly)    \
    X(heif_image_get_plane) X(heif_image_release) X(heif_image_create) X(heif_image_add_plane)                \
    X(heif_image_set_raw_color_profile) X(heif_image_set_nclx_color_profile) X(heif_have_encoder_for_format)  \
    X(heif_context_get_encoder_for_format) X(heif_encoder_release) X(heif_encoder_set_lossy_quality)          \
    X(heif_encoder_set_lossless) X(heif_encoding_options_alloc)          \
    X(heif_encoding_options_free) X(heif_context_encode_image) X(heif_context_add_exif_metadata)              \
    X(heif_context_add_XMP_metadata) X(heif_context_write)

struct THeifLibrary {
#define LUMIVANCE_HEIF_MEMBER(name) decltype(&::name) name = nullptr;
    LUMIVANCE_HEIF_FUNCTIONS(LUMIVANCE_HEIF_MEMBER)
#undef LUMIVANCE_HEIF_MEMBER
    bool loaded = false;
};

// The library, loaded on first use; EInvalidGraphic naming the missing file
// when it cannot be loaded.
const THeifLibrary& Heif();

}  // namespace lumivance
