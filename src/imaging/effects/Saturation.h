// SPDX-License-Identifier: GPL-3.0-or-later
// The saturation step of the colorizer's per-pixel pass, sixteen pixels at
// a time on processors that have the instructions for it.
#pragma once

#include <cstdint>

namespace lumivance {

// Whether SaturateRow can run here (x86-64 with SSE4.1).
bool SaturateRowAvailable();

// For each pixel of a row of blue-green-red triples, with m the channel
// mean (sum div 3): c = clamp((c - m) × (S + 255) div 255 + m), div
// truncating towards zero; then c = 255 - c when invert is set. S lies in
// -255..255. Gives exactly what the step-by-step rule gives.
void SaturateRow(uint8_t* row, int width, int saturation, bool invert);

}  // namespace lumivance
