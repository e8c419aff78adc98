// SPDX-License-Identifier: GPL-3.0-or-later
#include "runtime/Exception.h"

namespace lumivance {

// Copies the pattern in one pass and puts the next argument at each placeholder; arguments arrive
// as text, so %s and %d act alike.
std::string FormatMessage(std::string_view pattern, std::initializer_list<std::string_view> args) {
    std::string out;
    out.reserve(pattern.size() + 32);
    auto next = args.begin();
    for (size_t i = 0; i < pattern.size(); ++i) {
        char ch = pattern[i];
        if (ch == '%' && i + 1 < pattern.size()) {
            char kind = pattern[i + 1];
            if (kind == '%') {
                out += '%';
                ++i;
                continue;
            }
            if (kind == 's' || kind == 'd') {
                // Once the arguments run out, a placeholder simply disappears; surplus arguments
                // are ignored.
                if (next != args.end()) {
                    out += *next;
                    ++next;
                }
                ++i;
                continue;
            }
        }
        // A lone % at the end is copied unchanged.
        out += ch;
    }
    return out;
}

}  // namespace lumivance
