// SPDX-License-Identifier: GPL-3.0-or-later
#include "codecs/png/PngLibrary.h"

#include <dlfcn.h>

#include "runtime/Exception.h"

namespace lumivance {

const TPngLibrary& Png() {
    static const TPngLibrary lib = [] {
        TPngLibrary l;
        void* so = dlopen(kLibpngName, RTLD_NOW | RTLD_LOCAL);
        if (so == nullptr) return l;
        // The library stays loaded for the rest of the run.
        bool all = true;
#define LUMIVANCE_PNG_BIND(name) \
    l.name = reinterpret_cast<decltype(l.name)>(dlsym(so, #name)); \
    all = all && l.name != nullptr;
        LUMIVANCE_PNG_FUNCTIONS(LUMIVANCE_PNG_BIND)
#undef LUMIVANCE_PNG_BIND
        l.loaded = all;
        return l;
    }();
    if (!lib.loaded) throw EInvalidGraphic(FormatMessage(kMsgLibpngMissing, {kLibpngName}));
    return lib;
}

}  // namespace lumivance
