// SPDX-License-Identifier: GPL-3.0-or-later
#include "imaging/Types.h"

#include <algorithm>

namespace lumivance {

TRect IntersectRect(const TRect& a, const TRect& b) {
    TRect r{std::max(a.Left, b.Left), std::max(a.Top, b.Top), std::min(a.Right, b.Right), std::min(a.Bottom, b.Bottom)};
    if (r.IsEmpty()) return TRect{};
    return r;
}

std::string ToString(const TRect& r) {
    // Appended piece by piece: gcc 12 at -O3 warns wrongly on "literal" + string.
    std::string text = "(";
    for (int v : {r.Left, r.Top, r.Right}) text.append(std::to_string(v)).append(", ");
    return text.append(std::to_string(r.Bottom)).append(")");
}

}  // namespace lumivance
