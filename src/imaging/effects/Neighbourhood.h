// SPDX-License-Identifier: GPL-3.0-or-later
// The colorizer's neighbourhood and noise effects. Each works in place on a
// pf24bit buffer with integer arithmetic and direct row access.
#pragma once

#include <cstdint>

namespace lumivance {

class TBitmap;

// A picture one row high fails on the last-row step ("Indice ligne hors limites").
void Emboss(TBitmap& buffer);
// Cells of cellSize × cellSize from the top-left corner take the colour of
// their top-left pixel.
void Mosaic(TBitmap& buffer, int cellSize);
// Each pixel becomes the mean of four pixels `distance` away, in reading
// order over the buffer as it is at that moment. A distance at or beyond
// the height fails before writing ("Indice ligne hors limites"); one at or
// beyond the width keeps its reads inside the row.
void SplitBlur(TBitmap& buffer, int distance);
// value + 1 split blurs of distance 3.
void GaussianBlur(TBitmap& buffer, int value);
// passes smoothing passes over the inside; the outermost rows and columns stay.
void AntiAlias(TBitmap& buffer, int passes);
// Marks (blacks out) pixels where the halftone index changes; one pass gives
// the forward marks, two or more the forward and backward ones.
void Trace(TBitmap& buffer, int passes);
// Tiles thumbnails of source (tileWidth × tileHeight) across buffer.
void Tile(TBitmap& buffer, const TBitmap& source, int tileWidth, int tileHeight);
// Bilinear 15-bit fixed-point resampling of source into dest (both pf24bit, dest sized).
void Resample(const TBitmap& source, TBitmap& dest);

// The random generator: one 32-bit state per thread, 0 at start, never
// reseeded by the window (a conversion job starts from 0, as a fresh run of
// the twin does). RandomBelow(n) for n > 0 lies in 0..n - 1.
uint32_t RandomBelow(uint32_t n);
uint32_t RandomState();
void SetRandomState(uint32_t state);  // back to a known state

// Fills buffer (pf24bit, sized) with noise offsets of amplitude n: three
// draws per pixel (red, green, blue) or one grey draw for all three.
void FillNoise(TBitmap& buffer, int amplitude, bool grey);

}  // namespace lumivance
