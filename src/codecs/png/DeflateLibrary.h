// SPDX-License-Identifier: GPL-3.0-or-later
// libdeflate, loaded when the first PNG is written (or the first animated PNG
// has its chunks checked), so that the program does not bind it at every
// start.
#pragma once

#include <libdeflate.h>

namespace lumivance {

inline constexpr const char* kLibdeflateName = "libdeflate.so.0";
inline constexpr const char* kMsgLibdeflateMissing =
    "Impossible de compresser ou de vérifier les données PNG : la bibliothèque %s est introuvable";

#define LUMIVANCE_DEFLATE_FUNCTIONS(X)                                                         \
    X(libdeflate_alloc_compressor) X(libdeflate_free_compressor) X(libdeflate_deflate_compress) \
    X(libdeflate_deflate_compress_bound) X(libdeflate_adler32) X(libdeflate_crc32)

struct TDeflateLibrary {
#define LUMIVANCE_DEFLATE_MEMBER(name) decltype(&::name) name = nullptr;
    LUMIVANCE_DEFLATE_FUNCTIONS(LUMIVANCE_DEFLATE_MEMBER)
#undef LUMIVANCE_DEFLATE_MEMBER
    bool loaded = false;
};

// The library, loaded on first use; EInvalidGraphic naming the missing file
// when it cannot be loaded.
const TDeflateLibrary& Deflate();

}  // namespace lumivance
