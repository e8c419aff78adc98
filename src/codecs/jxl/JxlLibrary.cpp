// SPDX-License-Identifier: GPL-3.0-or-later
#include "JxlLibrary.h"

#include <dlfcn.h>
#include <sched.h>

#include <algorithm>
#include <type_traits>

#include "runtime/Exception.h"
#include "runtime/ResourceLimit.h"

namespace lumivance {

const TJxlLibrary& Jxl() {
    static const TJxlLibrary lib = [] {
        TJxlLibrary l;
        void* so = dlopen(kLibjxlName, RTLD_NOW | RTLD_LOCAL);
        if (so == nullptr) return l;
        l.missing = kLibjxlThreadsName;
        void* threads = dlopen(kLibjxlThreadsName, RTLD_NOW | RTLD_LOCAL);
        if (threads == nullptr) return l;
        // Both stay loaded for the rest of the run.
        bool all = true;
#define LUMIVANCE_JXL_BIND_FROM(library)                                           \
    [&](auto& to, const char* name) {                                              \
        to = reinterpret_cast<std::remove_reference_t<decltype(to)>>(dlsym(library, name)); \
        all = all && to != nullptr;                                                \
    }
        auto fromMain = LUMIVANCE_JXL_BIND_FROM(so);
        auto fromThreads = LUMIVANCE_JXL_BIND_FROM(threads);
#undef LUMIVANCE_JXL_BIND_FROM
#define LUMIVANCE_JXL_BIND(name) fromMain(l.name, #name);
#define LUMIVANCE_JXL_BIND_THREADS(name) fromThreads(l.name, #name);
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
    const int cores = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
    runner_ = Jxl().JxlThreadParallelRunnerCreate(nullptr, size_t(std::clamp(cores, 1, 16)));
    if (runner_ == nullptr) throw EOutOfResources(kMsgOutOfMemory);
}

TJxlRunner::~TJxlRunner() { Jxl().JxlThreadParallelRunnerDestroy(runner_); }

}  // namespace lumivance
