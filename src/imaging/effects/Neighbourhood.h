// SPDX-License-Identifier: GPL-3.0-or-later
// The colorizer's neighbourhood and noise effects. Each works in place on a
// pf24bit buffer with integer arithmetic and direct row access.
#pragma once

#include <cstdint>

namespace lumivance {

class TBitmap;

void Emboss(TBitmap& buffer);
void Mosaic(TBitmap& buffer, int cellSize);
void SplitBlur(TBitmap& buffer, int distance);
void GaussianBlur(TBitmap& buffer, int value);
void AntiAlias(TBitmap& buffer, int passes);
void Trace(TBitmap& buffer, int passes);
// Tiles thumbnails of source (tileWidth × tileHeight) across buffer.
void Tile(TBitmap& buffer, const TBitmap& source, int tileWidth, int tileHeight);
// Bilinear 15-bit fixed-point resampling of source into dest (both pf24bit, dest sized).
void Resample(const TBitmap& source, TBitmap& dest);

// The program-wide random generator: one 32-bit state, 0 at start, never
// reseeded. RandomBelow(n) for n > 0 lies in 0..n - 1.
uint32_t RandomBelow(uint32_t n);
uint32_t RandomState();
void SetRandomState(uint32_t state);  // tests: back to a known state

// Fills buffer (pf24bit, sized) with noise offsets of amplitude n: three
// draws per pixel (red, green, blue) or one grey draw for all three.
void FillNoise(TBitmap& buffer, int amplitude, bool grey);

}  // namespace lumivance
