// SPDX-License-Identifier: GPL-3.0-or-later
// Steps 1 to 5 of the colorizer's per-pixel pass as plain arithmetic on 32
// channel bytes at a time, for the settings the sliders make (brightness,
// contrast, lightness and darkness within ±255, nothing else but saturation
// and inversion): the same bytes as the tables, without a lookup per byte.
#pragma once

#include <cstddef>
#include <cstdint>

namespace lumivance {

struct TPointEffects;

// Whether this processor runs the arithmetic form (x86-64 with AVX2) and
// these settings allow it.
bool ArithmeticRowsAvailable(const TPointEffects& e, bool noise);

// dst[i] = the channel value after steps 1 to 5 for src[i], over count
// bytes; with invertNow, step 7 as well (for settings without step 6).
void ArithmeticRow(const TPointEffects& e, const uint8_t* src, uint8_t* dst, size_t count, bool invertNow);

}  // namespace lumivance
