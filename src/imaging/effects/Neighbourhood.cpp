// SPDX-License-Identifier: GPL-3.0-or-later
#include "imaging/effects/Neighbourhood.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "imaging/Bitmap.h"
#include "imaging/Canvas.h"

namespace lumivance {

namespace {

// One state per thread: pictures converted side by side on batch threads
// neither race on it nor see each other's draws.
thread_local uint32_t randomState = 0;

// The effects address three bytes per pixel; a buffer in another format is
// brought to 24 bits first (a no-op for the colorizer's buffers). The buffer
// is then detached from storage it shares with the original picture, so
// that every row pointer taken afterwards, for reading or writing, points
// into the one store the effect changes in place.
void prepareInPlace(TBitmap& bitmap) {
    if (bitmap.PixelFormat() != pf24bit && bitmap.PixelFormat() != pfDevice) bitmap.SetPixelFormat(pf24bit);
    bitmap.MutableBits();
}

// Writable row pointers, taken once: ScanLine detaches shared storage on
// the first call, so every later pointer stays valid while we write.
std::vector<uint8_t*> writableRows(TBitmap& bitmap) {
    std::vector<uint8_t*> rows(static_cast<size_t>(bitmap.Height()));
    for (int y = 0; y < bitmap.Height(); ++y) rows[static_cast<size_t>(y)] = bitmap.ScanLine(y);
    return rows;
}

inline void markBlack(uint8_t* pixel) { pixel[0] = pixel[1] = pixel[2] = 0; }

}  // namespace

// --- Emboss ------------------------------------------------------------------

namespace {

// One embossed row: each byte against the byte three pixels to the right in
// `below`, the last three pixels against the pixel straight below. `row` and
// `below` are distinct rows.
void embossRow(uint8_t* __restrict row, const uint8_t* __restrict below, int width) {
    const int diagonal = width > 3 ? 3 * (width - 3) : 0;
    for (int i = 0; i < diagonal; ++i) row[i] = static_cast<uint8_t>((row[i] + 255 - below[i + 9]) >> 1);
    for (int i = diagonal; i < 3 * width; ++i) row[i] = static_cast<uint8_t>((row[i] + 255 - below[i]) >> 1);
}

}  // namespace

void Emboss(TBitmap& buffer) {
    if (buffer.Empty()) return;
    prepareInPlace(buffer);
    const int w = buffer.Width(), h = buffer.Height();
    // Rows in order: row y + 1 is read before its own turn, so it still holds
    // the original pixels.
    for (int y = 0; y + 1 < h; ++y) embossRow(buffer.ScanLine(y), buffer.ScanLineRead(y + 1), w);
    // The last row against the row above it, already embossed. A picture one
    // row high has no such row: "Indice ligne hors limites".
    const uint8_t* above = buffer.ScanLineRead(h - 2);
    embossRow(buffer.ScanLine(h - 1), above, w);
}

// --- Mosaic ------------------------------------------------------------------

void Mosaic(TBitmap& buffer, int cellSize) {
    if (buffer.Empty() || cellSize <= 1) return;
    prepareInPlace(buffer);
    const int w = buffer.Width(), h = buffer.Height();
    const int s = std::min(cellSize, std::max(w, h));  // a larger cell covers the same pixels
    const std::vector<uint8_t*> rows = writableRows(buffer);
    const size_t rowBytes = static_cast<size_t>(w) * 3;
    for (int top = 0; top < h; top += s) {
        // The cell row's first picture row: each cell takes its first pixel's colour.
        uint8_t* first = rows[static_cast<size_t>(top)];
        for (int left = 0; left < w; left += s) {
            const uint8_t* p = first + 3 * static_cast<size_t>(left);
            const int end = std::min(w - left, s) + left;
            for (int x = left + 1; x < end; ++x) std::memcpy(first + 3 * static_cast<size_t>(x), p, 3);
        }
        const int bottom = std::min(h - top, s) + top;
        for (int y = top + 1; y < bottom; ++y) std::memcpy(rows[static_cast<size_t>(y)], first, rowBytes);
    }
}

// --- Split blur and Gaussian blur --------------------------------------------

namespace {

// A row whose upper and lower rows are other rows: nothing it writes is read
// again for it, so the columns may go in any order. Between a and W - a the
// four columns are x - a and x + a, and the bytes go in one plain loop.
void blurSeparateRow(uint8_t* __restrict row, const uint8_t* __restrict upper, const uint8_t* __restrict lower,
                     const std::vector<int>& left, const std::vector<int>& right, int w, int a) {
    auto edge = [&](int x) {
        const int l = left[static_cast<size_t>(x)], r = right[static_cast<size_t>(x)];
        for (int k = 0; k < 3; ++k)
            row[3 * x + k] = static_cast<uint8_t>((upper[l + k] + lower[l + k] + upper[r + k] + lower[r + k]) >> 2);
    };
    const int middleBegin = std::min(a, w), middleEnd = std::max(middleBegin, w - a);
    for (int x = 0; x < middleBegin; ++x) edge(x);
    const int shift = 3 * a;
    for (int i = 3 * middleBegin; i < 3 * middleEnd; ++i)
        row[i] = static_cast<uint8_t>((upper[i - shift] + lower[i - shift] + upper[i + shift] + lower[i + shift]) >> 2);
    for (int x = middleEnd; x < w; ++x) edge(x);
}

}  // namespace

void SplitBlur(TBitmap& buffer, int distance) {
    if (buffer.Empty() || distance <= 0) return;
    prepareInPlace(buffer);
    const int w = buffer.Width(), h = buffer.Height();
    // Beyond the larger side every distance reads the same pixels (or fails
    // on the height alike); holding it there keeps x + a within int.
    const int a = std::min(distance, std::max(w, h));
    // Left and right columns of every x, as byte offsets. Past the right edge
    // the right column is W - x; for x = 0 that is W itself when a >= W, one
    // beyond the row, so it is held at the last column W - 1.
    std::vector<int> left(static_cast<size_t>(w)), right(static_cast<size_t>(w));
    for (int x = 0; x < w; ++x) {
        const int l = x - a < 0 ? x : x - a;
        const int r = x + a >= w ? std::min(w - x, w - 1) : x + a;
        left[static_cast<size_t>(x)] = 3 * l;
        right[static_cast<size_t>(x)] = 3 * r;
    }
    for (int y = 0; y < h; ++y) {
        const int u = y - a < 0 ? y : y - a;
        const int v = y + a >= h ? h - y : y + a;
        // v is H itself for y = 0 when a >= H: row access refuses it
        // ("Indice ligne hors limites") before anything is written.
        const uint8_t* upper = buffer.ScanLineRead(u);
        const uint8_t* lower = buffer.ScanLineRead(v);
        uint8_t* row = buffer.ScanLine(y);
        // Rows above y are already blurred and give their new values.
        if (u != y && v != y) {
            blurSeparateRow(row, upper, lower, left, right, w, a);
            continue;
        }
        // The upper or lower row is this row: each pixel reads the row as it
        // is at that moment, left columns already blurred, in reading order.
        for (int x = 0; x < w; ++x) {
            const int l = left[static_cast<size_t>(x)], r = right[static_cast<size_t>(x)];
            uint8_t* p = row + 3 * x;
            for (int k = 0; k < 3; ++k)
                p[k] = static_cast<uint8_t>((upper[l + k] + lower[l + k] + upper[r + k] + lower[r + k]) >> 2);
        }
    }
}

void GaussianBlur(TBitmap& buffer, int value) {
    for (int i = 0; i <= value; ++i) SplitBlur(buffer, 3);
}

// --- Anti-alias ----------------------------------------------------------------

void AntiAlias(TBitmap& buffer, int passes) {
    const int w = buffer.Width(), h = buffer.Height();
    if (w < 3 || h < 3 || passes <= 0) return;
    prepareInPlace(buffer);
    const std::vector<uint8_t*> rows = writableRows(buffer);
    // Per byte of the inside of a row: upper + lower + right neighbour, all
    // read before the row is written (the right neighbour is not yet
    // smoothed when its left neighbour is). Only the left neighbour is the
    // value just written, which leaves one short chain per channel.
    const int first = 3, last = 3 * (w - 1);  // bytes of columns 1 .. W - 2
    std::vector<uint16_t> sums(static_cast<size_t>(last));
    for (int pass = 0; pass < passes; ++pass) {
        for (int y = 1; y + 1 < h; ++y) {
            const uint8_t* up = rows[static_cast<size_t>(y - 1)];  // already smoothed in this pass
            const uint8_t* down = rows[static_cast<size_t>(y + 1)];
            uint8_t* row = rows[static_cast<size_t>(y)];
            for (int i = first; i < last; ++i) sums[static_cast<size_t>(i)] = uint16_t(up[i] + down[i] + row[i + 3]);
            // The chain of each channel stays in a register.
            unsigned b = row[0], g = row[1], r = row[2];
            for (int i = first; i < last; i += 3) {
                b = (sums[static_cast<size_t>(i)] + b) >> 2;
                g = (sums[static_cast<size_t>(i) + 1] + g) >> 2;
                r = (sums[static_cast<size_t>(i) + 2] + r) >> 2;
                row[i] = static_cast<uint8_t>(b);
                row[i + 1] = static_cast<uint8_t>(g);
                row[i + 2] = static_cast<uint8_t>(r);
            }
        }
    }
}

// --- Trace ---------------------------------------------------------------------

void Trace(TBitmap& buffer, int passes) {
    const int w = buffer.Width(), h = buffer.Height();
    if (w < 2 || h < 2 || passes <= 0) return;
    prepareInPlace(buffer);
    // The working copy: the buffer drawn onto a new bitmap, reduced to the
    // 256-colour halftone palette. Only its indices are read; marks go to
    // the buffer.
    TBitmap working;
    working.SetSize(w, h);
    working.Canvas().Draw(0, 0, &buffer);
    working.SetPixelFormat(pf8bit);
    std::vector<const uint8_t*> index(static_cast<size_t>(h));
    for (int y = 0; y < h; ++y) index[static_cast<size_t>(y)] = working.ScanLineRead(y);
    const std::vector<uint8_t*> rows = writableRows(buffer);

    // The first pair of different indices fixes the reference index f for
    // the whole trace: later pairs mark whichever side is not f.
    bool found = false;
    uint8_t reference = 0;
    auto compare = [&](int px, int py, int qx, int qy) {
        const uint8_t ip = index[static_cast<size_t>(py)][px];
        const uint8_t iq = index[static_cast<size_t>(qy)][qx];
        if (ip == iq) return;
        if (!found) {
            reference = iq;
            found = true;
            markBlack(rows[static_cast<size_t>(py)] + 3 * px);
        } else if (ip != reference) {
            markBlack(rows[static_cast<size_t>(py)] + 3 * px);
        } else {
            markBlack(rows[static_cast<size_t>(qy)] + 3 * qx);
        }
    };
    const int forwardLast = std::max(0, w - 3);      // x = 0 alone when W is 2 or 3
    const int backwardLast = std::min(2, w - 1);     // x = W - 1 alone when W is 2 or 3
    // The working copy never changes and f is fixed once set, so every pass
    // from the third on makes exactly the marks of the second: two passes
    // give the picture of any larger count.
    const int effective = std::min(passes, 2);
    for (int k = 1; k <= effective; ++k) {
        for (int y = 0; y + 1 < h; ++y)
            for (int x = 0; x <= forwardLast; ++x) {
                compare(x, y, x + 1, y);
                compare(x, y, x, y + 1);
            }
        if (k < 2) continue;
        for (int y = h - 1; y >= 1; --y)
            for (int x = w - 1; x >= backwardLast; --x) {
                compare(x, y, x - 1, y);
                compare(x, y, x, y - 1);
            }
    }
}

// --- Tile and resampling ---------------------------------------------------------

void Resample(const TBitmap& source, TBitmap& dest) {
    const int sw = source.Width(), sh = source.Height();
    const int dw = dest.Width(), dh = dest.Height();
    if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) return;
    prepareInPlace(dest);
    // A source in another format is read through a 24-bit copy.
    TBitmap converted;
    const TBitmap* src = &source;
    if (source.PixelFormat() != pf24bit && source.PixelFormat() != pfDevice) {
        converted.Assign(&source);
        converted.SetPixelFormat(pf24bit);
        src = &converted;
    }
    // 15-bit fixed-point steps; 64-bit because (sw - 1) × 32768 passes 2^31
    // for pictures wider than 65536 pixels.
    const int64_t sx = (static_cast<int64_t>(sw - 1) * 32768) / dw;
    const int64_t sy = (static_cast<int64_t>(sh - 1) * 32768) / dh;
    // Per column: the two source byte offsets and the horizontal weight.
    std::vector<int> x0s(static_cast<size_t>(dw)), x1s(static_cast<size_t>(dw)), wxs(static_cast<size_t>(dw));
    for (int i = 0; i < dw; ++i) {
        const int64_t px = i * sx;
        const int x0 = static_cast<int>(px >> 15);
        const int x1 = sw == 1 ? x0 : x0 + 1;
        x0s[static_cast<size_t>(i)] = 3 * x0;
        x1s[static_cast<size_t>(i)] = 3 * x1;
        wxs[static_cast<size_t>(i)] = static_cast<int>(px & 32767);
    }
    for (int j = 0; j < dh; ++j) {
        const int64_t py = j * sy;
        const int y0 = static_cast<int>(py >> 15);
        const int y1 = sh == 1 ? y0 : y0 + 1;
        const int64_t wy = py & 32767;
        const int64_t iy = 32768 - wy;
        const uint8_t* top = src->ScanLineRead(y0);
        const uint8_t* bottom = src->ScanLineRead(y1);
        uint8_t* out = dest.ScanLine(j);
        for (int i = 0; i < dw; ++i) {
            const int64_t wx = wxs[static_cast<size_t>(i)];
            const int64_t tr = (wx * iy) >> 15, tl = iy - tr;
            const int64_t br = (wx * wy) >> 15, bl = wy - br;
            const uint8_t* a = top + x0s[static_cast<size_t>(i)];
            const uint8_t* b = top + x1s[static_cast<size_t>(i)];
            const uint8_t* c = bottom + x0s[static_cast<size_t>(i)];
            const uint8_t* d = bottom + x1s[static_cast<size_t>(i)];
            for (int k = 0; k < 3; ++k)
                out[3 * i + k] = static_cast<uint8_t>((a[k] * tl + b[k] * tr + c[k] * bl + d[k] * br) >> 15);
        }
    }
}

void Tile(TBitmap& buffer, const TBitmap& source, int tileWidth, int tileHeight) {
    if (buffer.Empty() || tileWidth <= 0 || tileHeight <= 0) return;
    TBitmap thumbnail;
    thumbnail.SetWidth(tileWidth);
    thumbnail.SetHeight(tileHeight);
    thumbnail.SetPixelFormat(pf24bit);
    Resample(source, thumbnail);
    // Tiles from the top-left corner while their corner lies inside (or on
    // the edge of) the buffer; the canvas cuts the ones that stick out.
    TCanvas& canvas = buffer.Canvas();
    const int w = buffer.Width(), h = buffer.Height();
    for (int64_t top = 0; top <= h; top += tileHeight)
        for (int64_t left = 0; left <= w; left += tileWidth)
            canvas.Draw(static_cast<int>(left), static_cast<int>(top), &thumbnail);
}

// --- Random generator and noise ---------------------------------------------------

uint32_t RandomBelow(uint32_t n) {
    randomState = randomState * 134775813u + 1u;
    return static_cast<uint32_t>((static_cast<uint64_t>(n) * randomState) >> 32);
}
uint32_t RandomState() { return randomState; }
void SetRandomState(uint32_t state) { randomState = state; }

void FillNoise(TBitmap& buffer, int amplitude, bool grey) {
    if (buffer.Empty()) return;
    prepareInPlace(buffer);
    const int w = buffer.Width(), h = buffer.Height();
    const uint32_t n = amplitude > 0 ? static_cast<uint32_t>(amplitude) : 0;
    const int64_t half = n / 2;
    // (draw below N) - (N div 2), held to 0..255: about half the draws give 0.
    auto value = [&]() -> uint8_t {
        if (n == 0) return 0;
        const int64_t v = static_cast<int64_t>(RandomBelow(n)) - half;
        return static_cast<uint8_t>(std::clamp<int64_t>(v, 0, 255));
    };
    for (int y = 0; y < h; ++y) {
        uint8_t* row = buffer.ScanLine(y);
        for (int x = 0; x < w; ++x) {
            uint8_t* p = row + 3 * x;  // blue, green, red
            if (grey) {
                p[0] = p[1] = p[2] = value();
            } else {
                p[2] = value();  // red first, then green, then blue
                p[1] = value();
                p[0] = value();
            }
        }
    }
}

}  // namespace lumivance
