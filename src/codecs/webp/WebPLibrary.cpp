// SPDX-License-Identifier: GPL-3.0-or-later
#include "codecs/webp/WebPLibrary.h"

#include "runtime/Exception.h"
#include "runtime/LoadedLibrary.h"

namespace lumivance {

// Loads the three libraries on the first call and fills one table of entry points that later calls
// share. The lambda runs once, so a failed load is remembered and each later call throws again
// without retrying. The test stands outside the lambda because an exception inside it would leave
// lib uninitialised and make the next call start over.
const TWebPLibrary& WebP() {
    static const char* missing = nullptr;
    static const TWebPLibrary lib = [] {
        TWebPLibrary l;
        // The libraries stay loaded for the rest of the run.
        void* webp = OpenLibrary(kLibwebpName);
        // Each library is opened only if the one before it was, so missing names the first that
        // failed.
        void* demux = webp != nullptr ? OpenLibrary(kLibwebpdemuxName) : nullptr;
        void* mux = demux != nullptr ? OpenLibrary(kLibwebpmuxName) : nullptr;
        missing = webp == nullptr ? kLibwebpName : demux == nullptr ? kLibwebpdemuxName
                  : mux == nullptr ? kLibwebpmuxName : nullptr;
        if (missing != nullptr) return l;
        bool all = true;
// BindEntry stands left of && so that it still runs for the remaining entries after one has
// failed.
#define LUMIVANCE_WEBP_BIND(so, name) all = BindEntry(so, #name, l.name) && all;
#define LUMIVANCE_WEBP_BIND_WEBP(name) LUMIVANCE_WEBP_BIND(webp, name)
#define LUMIVANCE_WEBP_BIND_DEMUX(name) LUMIVANCE_WEBP_BIND(demux, name)
#define LUMIVANCE_WEBP_BIND_MUX(name) LUMIVANCE_WEBP_BIND(mux, name)
        LUMIVANCE_WEBP_FUNCTIONS(LUMIVANCE_WEBP_BIND_WEBP)
        LUMIVANCE_WEBPDEMUX_FUNCTIONS(LUMIVANCE_WEBP_BIND_DEMUX)
        LUMIVANCE_WEBPMUX_FUNCTIONS(LUMIVANCE_WEBP_BIND_MUX)
#undef LUMIVANCE_WEBP_BIND_MUX
#undef LUMIVANCE_WEBP_BIND_DEMUX
#undef LUMIVANCE_WEBP_BIND_WEBP
#undef LUMIVANCE_WEBP_BIND
        // A library of another version without one of the entries is as
        // good as missing.
        if (!all) missing = kLibwebpName;
        l.loaded = all;
        return l;
    }();
    if (!lib.loaded) throw EInvalidGraphic(FormatMessage(kMsgLibwebpMissing, {missing}));
    return lib;
}

}  // namespace lumivance
