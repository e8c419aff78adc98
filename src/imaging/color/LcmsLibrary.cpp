// SPDX-License-Identifier: GPL-3.0-or-later
#include "imaging/color/LcmsLibrary.h"

#include <dlfcn.h>

#include "runtime/Exception.h"

namespace lumivance {

namespace {

// lcms2 reports errors through a process-wide handler; a failed open or
// transform is handled by its return value, so nothing is printed.
void quietErrors(cmsContext, cmsUInt32Number, const char*) {}

}  // namespace

const TLcmsLibrary& Lcms() {
    static const TLcmsLibrary lib = [] {
        TLcmsLibrary l;
        void* so = dlopen(kLiblcmsName, RTLD_NOW | RTLD_LOCAL);
        if (so == nullptr) return l;
        // The library stays loaded for the rest of the run.
        bool all = true;
#define LUMIVANCE_LCMS_BIND(name) \
    l.name = reinterpret_cast<decltype(l.name)>(dlsym(so, #name)); \
    all = all && l.name != nullptr;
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
