// SPDX-License-Identifier: GPL-3.0-or-later
#include "codecs/png/DeflateLibrary.h"

#include <dlfcn.h>

#include "runtime/Exception.h"

namespace lumivance {

const TDeflateLibrary& Deflate() {
    static const TDeflateLibrary lib = [] {
        TDeflateLibrary l;
        void* so = dlopen(kLibdeflateName, RTLD_NOW | RTLD_LOCAL);
        if (so == nullptr) return l;
        // The library stays loaded for the rest of the run.
        bool all = true;
#define LUMIVANCE_DEFLATE_BIND(name) \
    l.name = reinterpret_cast<decltype(l.name)>(dlsym(so, #name)); \
    all = all && l.name != nullptr;
        LUMIVANCE_DEFLATE_FUNCTIONS(LUMIVANCE_DEFLATE_BIND)
#undef LUMIVANCE_DEFLATE_BIND
        l.loaded = all;
        return l;
    }();
    if (!lib.loaded) throw EInvalidGraphic(FormatMessage(kMsgLibdeflateMissing, {kLibdeflateName}));
    return lib;
}

}  // namespace lumivance
