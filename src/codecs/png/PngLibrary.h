// SPDX-License-Identifier: GPL-3.0-or-later
// libpng, loaded when the first PNG file is read (the PNG writer is our
// own), so that the program does not bind it at every start.
#pragma once

#include <png.h>

namespace lumivance {

inline constexpr const char* kLibpngName = "libpng16.so.16";
inline constexpr const char* kMsgLibpngMissing =
    "Impossible de lire les fichiers PNG : la bibliothèque %s est introuvable";

#define LUMIVANCE_PNG_FUNCTIONS(X)                                                                          \
    X(png_create_read_struct) X(png_create_info_struct) X(png_destroy_read_struct) X(png_set_longjmp_fn)    \
    X(png_error) X(png_longjmp) X(png_get_error_ptr) X(png_get_io_ptr) X(png_set_read_fn)                   \
    X(png_set_user_limits) X(png_set_chunk_malloc_max) X(png_set_chunk_cache_max) X(png_read_info)          \
    X(png_get_IHDR) X(png_get_image_width) X(png_get_image_height) X(png_get_channels) X(png_get_rowbytes)  \
    X(png_set_expand) X(png_set_strip_16) X(png_set_gray_to_rgb) X(png_set_bgr) X(png_set_add_alpha)        \
    X(png_set_interlace_handling) X(png_read_update_info) X(png_read_image) X(png_read_row) X(png_read_end) \
    X(png_set_keep_unknown_chunks) X(png_get_eXIf_1) X(png_get_iCCP) X(png_get_text)                        \
    X(png_get_unknown_chunks) X(png_get_sRGB) X(png_get_gAMA) X(png_get_cHRM)                               \
    X(png_image_begin_read_from_memory) X(png_image_finish_read) X(png_image_free)

struct TPngLibrary {
#define LUMIVANCE_PNG_MEMBER(name) decltype(&::name) name = nullptr;
    LUMIVANCE_PNG_FUNCTIONS(LUMIVANCE_PNG_MEMBER)
#undef LUMIVANCE_PNG_MEMBER
    bool loaded = false;

    // What png_jmpbuf(png) names: the jump buffer libpng leaves through.
    jmp_buf& JumpBuffer(png_structrp png) const { return *png_set_longjmp_fn(png, longjmp, sizeof(jmp_buf)); }
    // png_error and png_longjmp, which never return.
    [[noreturn]] void Error(png_const_structrp png, png_const_charp text) const {
        png_error(png, text);
        __builtin_unreachable();
    }
    [[noreturn]] void LongJump(png_const_structrp png, int value) const {
        png_longjmp(png, value);
        __builtin_unreachable();
    }
};

// The library, loaded on first use; EInvalidGraphic naming the missing file
// when it cannot be loaded.
const TPngLibrary& Png();

}  // namespace lumivance
