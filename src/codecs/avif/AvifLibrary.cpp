// SPDX-License-Identifier: GPL-3.0-or-later
#include "AvifLibrary.h"

#include <dlfcn.h>

#include "runtime/Exception.h"

namespace lumivance {

namespace {

// Loads libavif at run time and offers its functions through one shared table. The first Avif()
// call opens the library and has bind look up each function by name; later calls return the same
// table. A failed load is remembered, so later calls throw again without another try.
template <class F>
bool bind(void* library, const char* name, F& to) {
    // The cast is unchecked: name and member must denote the same function, or calls go through a
    // wrong signature.
    to = reinterpret_cast<F>(dlsym(library, name));
    return to != nullptr;
}

}  // namespace

const TAvifLibrary& Avif() {
    static const TAvifLibrary lib = [] {
        TAvifLibrary l;
        // RTLD_NOW makes unresolved symbols fail here rather than in the middle of a later call.
        void* so = dlopen(kLibavifName, RTLD_NOW | RTLD_LOCAL);
        if (so == nullptr) return l;
        // The library stays loaded for the rest of the run.
        l.loaded = bind(so, "avifDecoderCreate", l.DecoderCreate) && bind(so, "avifDecoderDestroy", l.DecoderDestroy) &&
                   bind(so, "avifDecoderSetIOMemory", l.DecoderSetIOMemory) &&
                   bind(so, "avifDecoderParse", l.DecoderParse) && bind(so, "avifDecoderNextImage", l.DecoderNextImage) &&
                   bind(so, "avifEncoderCreate", l.EncoderCreate) && bind(so, "avifEncoderDestroy", l.EncoderDestroy) &&
                   bind(so, "avifEncoderWrite", l.EncoderWrite) && bind(so, "avifImageCreate", l.ImageCreate) &&
                   bind(so, "avifImageDestroy", l.ImageDestroy) && bind(so, "avifImageRGBToYUV", l.ImageRGBToYUV) &&
                   bind(so, "avifImageYUVToRGB", l.ImageYUVToRGB) &&
                   bind(so, "avifRGBImageSetDefaults", l.RGBImageSetDefaults) &&
                   bind(so, "avifRWDataFree", l.RWDataFree) && bind(so, "avifResultToString", l.ResultToString);
        return l;
    }();
    // Tested outside the initializer: a throw inside it would leave the static unset and repeat
    // the load on each call.
    if (!lib.loaded) throw EInvalidGraphic(FormatMessage(kMsgLibavifMissing, {kLibavifName}));
    return lib;
}

}  // namespace lumivance
