// SPDX-License-Identifier: GPL-3.0-or-later
// libjpeg, loaded when the first JPEG file is read or written, so that the
// program does not bind it at every start.
#pragma once

#include <cstdio>

extern "C" {
#include <jpeglib.h>
}

namespace lumivance {

inline constexpr const char* kLibjpegName = "libjpeg.so.62";
inline constexpr const char* kMsgLibjpegMissing =
    "Impossible de lire ou d'écrire les fichiers JPEG : la bibliothèque %s est introuvable";

#define LUMIVANCE_JPEG_FUNCTIONS(X)                                                                         \
    X(jpeg_std_error) X(jpeg_CreateCompress) X(jpeg_CreateDecompress) X(jpeg_destroy_compress)              \
    X(jpeg_destroy_decompress) X(jpeg_resync_to_restart) X(jpeg_read_header) X(jpeg_has_multiple_scans)     \
    X(jpeg_calc_output_dimensions) X(jpeg_start_decompress) X(jpeg_read_scanlines) X(jpeg_input_complete)   \
    X(jpeg_start_output) X(jpeg_finish_output) X(jpeg_finish_decompress) X(jpeg_set_defaults)               \
    X(jpeg_set_quality) X(jpeg_set_colorspace) X(jpeg_simple_progression) X(jpeg_start_compress)            \
    X(jpeg_write_scanlines) X(jpeg_finish_compress)

struct TJpegLibrary {
#define LUMIVANCE_JPEG_MEMBER(name) decltype(&::name) name = nullptr;
    LUMIVANCE_JPEG_FUNCTIONS(LUMIVANCE_JPEG_MEMBER)
#undef LUMIVANCE_JPEG_MEMBER
    bool loaded = false;

    // jpeg_create_compress and jpeg_create_decompress, with the header's
    // version and structure sizes.
    void CreateCompress(j_compress_ptr c) const {
        jpeg_CreateCompress(c, JPEG_LIB_VERSION, sizeof(jpeg_compress_struct));
    }
    void CreateDecompress(j_decompress_ptr d) const {
        jpeg_CreateDecompress(d, JPEG_LIB_VERSION, sizeof(jpeg_decompress_struct));
    }
};

// The library, loaded on first use; EInvalidGraphic naming the missing file
// when it cannot be loaded.
const TJpegLibrary& Jpeg();

}  // namespace lumivance
