// SPDX-License-Identifier: GPL-3.0-or-later
#include "codecs/png/DeflateLibrary.h"

#include "runtime/Exception.h"
#include "runtime/LoadedLibrary.h"

namespace lumivance {

const TDeflateLibrary& Deflate() {
    static const TDeflateLibrary lib = [] {
        TDeflateLibrary l;
        void* so = OpenLibrary(kLibdeflateName);
        if (so == nullptr) return l;
        // The library stays loaded for the rest of the run.
        bool all = true;
// BindEntry stands left of && so that it still runs for the remaining names after one has failed;
// one failure keeps all false.
#define LUMIVANCE_DEFLATE_BIND(name) all = BindEntry(so, #name, l.name) && all;
        LUMIVANCE_DEFLATE_FUNCTIONS(LUMIVANCE_DEFLATE_BIND)
#undef LUMIVANCE_DEFLATE_BIND
        l.loaded = all;
        return l;
    }();
    // Thrown outside the initializer, so a failed load stays cached: later calls throw again
    // without another attempt.
    if (!lib.loaded) throw EInvalidGraphic(FormatMessage(kMsgLibdeflateMissing, {kLibdeflateName}));
    return lib;
}

}  // namespace lumivance
