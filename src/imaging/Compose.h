// SPDX-License-Identifier: GPL-3.0-or-later
// Laying a pixel with alpha over white: the program's pictures are 24-bit
// and drawn on white, so every reader of a format with alpha, and the
// clipboard paste, flattens transparency with this one rounding.
#pragma once

#include <cstdint>

namespace lumivance {

enum class TAlpha {
    Straight,    // the colour is stored as it is, alpha beside it
    Associated,  // the colour is stored already multiplied by alpha
};

// One colour channel c with alpha a (both 0..255) over white, rounded to the
// nearest value. Straight: c·a/255 + (255 − a), rounded (255 is odd, so
// there is never a tie). Associated: c already holds c·a/255, so the white
// shows through as c + (255 − a); a colour larger than its alpha (damage)
// stays white.
constexpr uint8_t ComposeOverWhite(unsigned c, unsigned a, TAlpha kind = TAlpha::Straight) {
    if (kind == TAlpha::Associated) {
        const unsigned v = c + 255u - a;
        return static_cast<uint8_t>(v < 255u ? v : 255u);
    }
    return static_cast<uint8_t>((c * a + 255u * (255u - a) + 127u) / 255u);
}

}  // namespace lumivance
