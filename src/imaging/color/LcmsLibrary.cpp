// SPDX-License-Identifier: GPL-3.0-or-later
#include "imaging/color/LcmsLibrary.h"

#include "runtime/Exception.h"
#include "runtime/LoadedLibrary.h"

namespace lumivance {

namespace {

// lcms2 reports errors through a process-wide handler; a failed open or
// transform is handled by its return value, so nothing is printed.
void quietErrors(cmsContext, cmsUInt32Number, const char*) {}

}  // namespace

const TLcmsLibrary& Lcms() {
    static const TLcmsLibrary lib = [] {
        TLcmsLibrary l;
        void* so = OpenLibrary(kLiblcmsName);
        if (so == nullptr) return l;
        // The library stays loaded for the rest of the run.
        bool all = true;
#define LUMIVANCE_LCMS_BIND(name) all = BindEntry(so, #name, l.name) && all;
        LUMIVANCE_LCMS_FUNCTIONS(LUMIVANCE_LCMS_BIND)
#undef LUMIVANCE_LCMS_BIND
        if (!all) return l;
        l.cmsSetLogErrorHandler(quietErrors);
        l.loaded = true;
        return l;
    }();
    if (!lib.loaded) throw EInvalidGraphic(FormatMessage(kMsgLiblcmsMissing, {kLiblcmsName}));
    return lib;
}

}  // namespace lumivance
