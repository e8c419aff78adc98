// SPDX-License-Identifier: GPL-3.0-or-later
#include "codecs/jpeg/JpegLibrary.h"

#include <dlfcn.h>

#include "runtime/Exception.h"

namespace lumivance {

const TJpegLibrary& Jpeg() {
    static const TJpegLibrary lib = [] {
        TJpegLibrary l;
        void* so = dlopen(kLibjpegName, RTLD_NOW | RTLD_LOCAL);
        if (so == nullptr) return l;
        // The library stays loaded for the rest of the run.
        bool all = true;
#define LUMIVANCE_JPEG_BIND(name) \
    l.name = reinterpret_cast<decltype(l.name)>(dlsym(so, #name)); \
    all = all && l.name != nullptr;
        LUMIVANCE_JPEG_FUNCTIONS(LUMIVANCE_JPEG_BIND)
#undef LUMIVANCE_JPEG_BIND
        l.loaded = all;
        return l;
    }();
    if (!lib.loaded) throw EInvalidGraphic(FormatMessage(kMsgLibjpegMissing, {kLibjpegName}));
    return lib;
}

}  // namespace lumivance
