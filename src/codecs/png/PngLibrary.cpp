// SPDX-License-Identifier: GPL-3.0-or-later
#include "codecs/png/PngLibrary.h"

#include "runtime/Exception.h"
#include "runtime/LoadedLibrary.h"

namespace lumivance {

const TPngLibrary& Png() {
    static const TPngLibrary lib = [] {
        TPngLibrary l;
        void* so = OpenLibrary(kLibpngName);
        if (so == nullptr) return l;
        // The library stays loaded for the rest of the run.
        bool all = true;
#define LUMIVANCE_PNG_BIND(name) all = BindEntry(so, #name, l.name) && all;
        LUMIVANCE_PNG_FUNCTIONS(LUMIVANCE_PNG_BIND)
#undef LUMIVANCE_PNG_BIND
        l.loaded = all;
        return l;
    }();
    if (!lib.loaded) throw EInvalidGraphic(FormatMessage(kMsgLibpngMissing, {kLibpngName}));
    return lib;
}

}  // namespace lumivance
