// SPDX-License-Identifier: GPL-3.0-or-later
#include "JxlLibrary.h"

#include <sched.h>

#include <algorithm>

#include "runtime/Exception.h"
#include "runtime/LoadedLibrary.h"
#include "runtime/ResourceLimit.h"

namespace lumivance {

// Loads libjxl and its thread runner on the first call and binds the listed functions; later calls
// return the same table. A failure is kept in the table as well, so each later call throws again
// without another attempt to load. TJxlRunner reaches its functions through this call.
const TJxlLibrary& Jxl() {
    static const TJxlLibrary lib = [] {
        TJxlLibrary l;
        void* so = OpenLibrary(kLibjxlName);
        if (so == nullptr) return l;
        l.missing = kLibjxlThreadsName;
        void* threads = OpenLibrary(kLibjxlThreadsName);
        if (threads == nullptr) return l;
        // Both stay loaded for the rest of the run.
        bool all = true;
// BindEntry stands before the && so that it still runs after an earlier entry has failed.
#define LUMIVANCE_JXL_BIND(name) all = BindEntry(so, #name, l.name) && all;
#define LUMIVANCE_JXL_BIND_THREADS(name) all = BindEntry(threads, #name, l.name) && all;
        LUMIVANCE_JXL_FUNCTIONS(LUMIVANCE_JXL_BIND)
        LUMIVANCE_JXL_THREAD_FUNCTIONS(LUMIVANCE_JXL_BIND_THREADS)
#undef LUMIVANCE_JXL_BIND
#undef LUMIVANCE_JXL_BIND_THREADS
        l.loaded = all;
        return l;
    }();
    if (!lib.loaded) throw EInvalidGraphic(FormatMessage(kMsgLibjxlMissing, {lib.missing}));
    return lib;
}

TJxlRunner::TJxlRunner() {
    cpu_set_t set;
    // One thread when the affinity cannot be read; 32 usable cores give 16.
    const int cores = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
    runner_ = Jxl().JxlThreadParallelRunnerCreate(nullptr, size_t(std::clamp(cores, 1, 16)));
    if (runner_ == nullptr) throw EOutOfResources(kMsgOutOfMemory);
}

TJxlRunner::~TJxlRunner() { Jxl().JxlThreadParallelRunnerDestroy(runner_); }

}  // namespace lumivance
