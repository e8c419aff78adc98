// SPDX-License-Identifier: GPL-3.0-or-later
#include "codecs/jpeg/JpegLibrary.h"

#include "runtime/Exception.h"
#include "runtime/LoadedLibrary.h"

namespace lumivance {

const TJpegLibrary& Jpeg() {
    static const TJpegLibrary lib = [] {
        TJpegLibrary l;
        void* so = OpenLibrary(kLibjpegName);
        if (so == nullptr) return l;
        // The library stays loaded for the rest of the run.
        bool all = true;
#define LUMIVANCE_JPEG_BIND(name) all = BindEntry(so, #name, l.name) && all;
        LUMIVANCE_JPEG_FUNCTIONS(LUMIVANCE_JPEG_BIND)
#undef LUMIVANCE_JPEG_BIND
        l.loaded = all;
        return l;
    }();
    if (!lib.loaded) throw EInvalidGraphic(FormatMessage(kMsgLibjpegMissing, {kLibjpegName}));
    return lib;
}

}  // namespace lumivance
