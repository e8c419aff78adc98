// SPDX-License-Identifier: GPL-3.0-or-later
#include "HeifLibrary.h"

#include "runtime/Exception.h"
#include "runtime/LoadedLibrary.h"

namespace lumivance {

const THeifLibrary& Heif() {
    static const THeifLibrary lib = [] {
        THeifLibrary l;
        void* so = OpenLibrary(kLibheifName);
        if (so == nullptr) return l;
        // The library stays loaded for the rest of the run.
        bool all = true;
#define LUMIVANCE_HEIF_BIND(name) all = BindEntry(so, #name, l.name) && all;
        LUMIVANCE_HEIF_FUNCTIONS(LUMIVANCE_HEIF_BIND)
#undef LUMIVANCE_HEIF_BIND
        // The built-in decoders and encoders are registered here once.
        l.loaded = all && l.heif_init(nullptr).code == heif_error_Ok;
        return l;
    }();
    if (!lib.loaded) throw EInvalidGraphic(FormatMessage(kMsgLibheifMissing, {kLibheifName}));
    return lib;
}

}  // namespace lumivance
