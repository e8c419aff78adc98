// SPDX-License-Identifier: GPL-3.0-or-later
// The nearest-neighbour stretch every canvas draws bitmaps with: the source
// pixel of each destination pixel, and which pixels a transparent colour or
// a mask leaves out. The software canvas writes the pixels into its bitmap,
// the Qt canvas into the image it hands the painter; both get the same
// pixels because both run this.
#pragma once

#include <cstdint>
#include <vector>

#include "imaging/Bitmap.h"
#include "imaging/Canvas.h"
#include "imaging/Types.h"

namespace lumivance {

// Stretches srcRect of src into dest, for the destination pixels inside
// visible (a part of dest). For each destination row y that has a source
// row, startRow(y) gives a callable put(x, bgr) that receives the source
// pixel (blue, green, red) of every destination column x the mode lets
// through. Destination pixel (x, y) takes source column
// srcRect.Left + (x - dest.Left) × srcRect.Width() / dest.Width(), and rows
// alike; pixels beyond the source (or the mask) are left out.
template <class StartRow>
void StretchPixels(const TRect& dest, const TRect& visible, const TBitmap& src, const TRect& srcRect,
                   TStretchMode mode, TColor key, const TBitmap* mask, StartRow&& startRow) {
    if (dest.IsEmpty() || srcRect.IsEmpty() || visible.IsEmpty() || src.Empty()) return;
    const int64_t dw = dest.Width(), dh = dest.Height();
    const int64_t sw = srcRect.Width(), sh = srcRect.Height();
    const bool direct = src.PixelFormat() == pf24bit || src.PixelFormat() == pfDevice;
    if (mode != TStretchMode::Masked) mask = nullptr;

    // Source columns for every destination column, computed once.
    std::vector<int> columns(static_cast<size_t>(visible.Width()));
    for (int x = visible.Left; x < visible.Right; ++x)
        columns[static_cast<size_t>(x - visible.Left)] = srcRect.Left + static_cast<int>((x - dest.Left) * sw / dw);

    std::vector<uint8_t> decoded, maskRow;
    int decodedRow = -1, maskDecodedRow = -1;
    const int sourceWidth = src.Width(), maskWidth = mask != nullptr ? mask->Width() : 0;
    if (!direct) decoded.resize(static_cast<size_t>(sourceWidth) * 3);
    if (mask != nullptr) maskRow.resize(static_cast<size_t>(maskWidth) * 3);
    const uint8_t keyB = GetBValue(key), keyG = GetGValue(key), keyR = GetRValue(key);

    for (int y = visible.Top; y < visible.Bottom; ++y) {
        const int sy = srcRect.Top + static_cast<int>((y - dest.Top) * sh / dh);
        if (sy < 0 || sy >= src.Height()) continue;
        const uint8_t* srow;
        if (direct) {
            srow = src.ScanLineRead(sy);
        } else {
            if (decodedRow != sy) {
                src.DecodeRowBGR(sy, decoded.data());
                decodedRow = sy;
            }
            srow = decoded.data();
        }
        const uint8_t* mrow = nullptr;
        if (mask != nullptr) {
            if (sy >= mask->Height()) continue;
            if (maskDecodedRow != sy) {
                mask->DecodeRowBGR(sy, maskRow.data());
                maskDecodedRow = sy;
            }
            mrow = maskRow.data();
        }
        auto put = startRow(y);
        for (int x = visible.Left; x < visible.Right; ++x) {
            const int sx = columns[static_cast<size_t>(x - visible.Left)];
            if (sx < 0 || sx >= sourceWidth) continue;
            const uint8_t* p = srow + 3 * sx;
            if (mode == TStretchMode::Transparent && p[0] == keyB && p[1] == keyG && p[2] == keyR) continue;
            if (mrow != nullptr) {
                if (sx >= maskWidth) continue;
                const uint8_t* m = mrow + 3 * sx;
                if (m[0] == 255 && m[1] == 255 && m[2] == 255) continue;  // white: the surface shows through
            }
            put(x, p);
        }
    }
}

}  // namespace lumivance
