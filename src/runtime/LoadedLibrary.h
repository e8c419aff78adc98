// SPDX-License-Identifier: GPL-3.0-or-later
// The libraries the program loads on first use rather than at start (so
// that a start does not bind them and their own dependencies): each opened
// once with every entry bound at once, kept for the rest of the run.
#pragma once

#include <dlfcn.h>

namespace lumivance {

// The library of that file name, opened with its own symbols kept apart;
// null when it cannot be opened.
inline void* OpenLibrary(const char* name) { return dlopen(name, RTLD_NOW | RTLD_LOCAL); }

// Sets to the entry name of library; false when the library has none.
template <class F>
bool BindEntry(void* library, const char* name, F& to) {
    to = reinterpret_cast<F>(dlsym(library, name));
    return to != nullptr;
}

}  // namespace lumivance
