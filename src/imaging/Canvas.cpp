// SPDX-License-Identifier: GPL-3.0-or-later
#include "imaging/Canvas.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "imaging/Bitmap.h"
#include "imaging/Stretch.h"

namespace lumivance {

// Draws graphics, rectangles and bitmap copies into a bitmap's pixels in software. The TCanvas
// methods work on any surface: they hand over to the graphic itself or to the virtual primitives.
// In TBitmapCanvas the rectangles go through fill and the bitmap copies through blit. Both call
// prepare first, so the target has 3 or 4 bytes per pixel, then cut the area down to ClipRect
// before touching a row. blit ends in copyUnscaled for the common same-size case and in
// StretchPixels otherwise.
void TCanvas::Draw(int x, int y, TGraphic* graphic) {
    if (graphic == nullptr || graphic->Empty()) return;
    BackgroundColor = Brush.Color;
    TextColor = Font.Color;
    graphic->Draw(*this, Bounds(x, y, graphic->Width(), graphic->Height()));
}

// Unlike Draw, this leaves BackgroundColor and TextColor as they are and passes an empty graphic
// on to its own Draw.
void TCanvas::StretchDraw(const TRect& rect, TGraphic* graphic) {
    if (graphic == nullptr) return;
    graphic->Draw(*this, rect);
}

// The source's clip area plays no part: pixels come straight from its bitmap.
void TCanvas::CopyRect(const TRect& dest, TCanvas& source, const TRect& srcRect) {
    TBitmap* bitmap = source.TargetBitmap();
    if (bitmap == nullptr) return;
    // A copy within one bitmap reads from a snapshot (shared storage: the
    // write below detaches the target, the snapshot keeps the old pixels).
    TBitmap snapshot;
    snapshot.Assign(bitmap);
    StretchBitmap(dest, snapshot, srcRect);
}

// Must run before the pixel size is read or a row pointer is taken, since the conversion replaces
// the rows. False means there is nothing to draw on. The conversion stays even when the clip area
// then leaves nothing to write.
bool TBitmapCanvas::prepare() {
    if (bitmap_.Empty()) return false;
    TPixelFormat f = bitmap_.PixelFormat();
    if (f != pf24bit && f != pf32bit && f != pfDevice) bitmap_.SetPixelFormat(pf24bit);
    return true;
}

// The clip is cut to the bitmap's current size at each call, so it still fits after a resize. A 10
// × 10 bitmap with clip (5, 5, 20, 20) gives (5, 5, 10, 10). The drawing loops rely on this for
// their bounds.
TRect TBitmapCanvas::ClipRect() const {
    TRect all{0, 0, bitmap_.Width(), bitmap_.Height()};
    return clipped_ ? IntersectRect(all, clip_) : all;
}

// Replaces the earlier clip rather than narrowing it.
void TBitmapCanvas::SetClipRect(const TRect& rect) {
    clipped_ = true;
    clip_ = rect;
}

void TBitmapCanvas::ResetClipRect() { clipped_ = false; }

// Raises no notification, so that callers painting several strips can raise a single one at the
// end.
void TBitmapCanvas::fill(const TRect& rect, TColor color) {
    if (!prepare()) return;
    TRect r = IntersectRect(rect, ClipRect());
    if (r.IsEmpty()) return;
    const int bpp = bitmap_.PixelFormat() == pf32bit ? 4 : 3;
    // Bytes are stored blue first; a 32-bit pixel also gets 0 in its fourth byte, which blit
    // leaves alone.
    uint8_t px[4] = {GetBValue(color), GetGValue(color), GetRValue(color), 0};
    for (int y = r.Top; y < r.Bottom; ++y) {
        uint8_t* row = bitmap_.ScanLine(y);
        for (int x = r.Left; x < r.Right; ++x) std::memcpy(row + x * bpp, px, static_cast<size_t>(bpp));
    }
}

// bsClear returns before prepare, so the bitmap is neither converted nor reported as changed.
void TBitmapCanvas::FillRect(const TRect& rect) {
    if (Brush.Style == TBrushStyle::bsClear) return;
    fill(rect, Brush.Color);
    bitmap_.NotifyChanged();
}

// Right and Bottom are exclusive, so the outline lies inside rect: for (0, 0, 4, 3) the last
// strips are row 2 and column 3. Brush.Style is not consulted.
void TBitmapCanvas::FrameRect(const TRect& rect) {
    if (rect.IsEmpty()) return;
    fill(TRect{rect.Left, rect.Top, rect.Right, rect.Top + 1}, Brush.Color);
    fill(TRect{rect.Left, rect.Bottom - 1, rect.Right, rect.Bottom}, Brush.Color);
    fill(TRect{rect.Left, rect.Top, rect.Left + 1, rect.Bottom}, Brush.Color);
    fill(TRect{rect.Right - 1, rect.Top, rect.Right, rect.Bottom}, Brush.Color);
    bitmap_.NotifyChanged();
}

// The inside is filled first because the pen strips are painted over its edges.
void TBitmapCanvas::Rectangle(const TRect& rect) {
    if (rect.IsEmpty()) return;
    if (Brush.Style != TBrushStyle::bsClear) fill(rect, Brush.Color);
    if (Pen.Style != TPenStyle::psClear) {
        int w = std::max(1, Pen.Width);
        fill(TRect{rect.Left, rect.Top, rect.Right, rect.Top + w}, Pen.Color);
        fill(TRect{rect.Left, rect.Bottom - w, rect.Right, rect.Bottom}, Pen.Color);
        fill(TRect{rect.Left, rect.Top, rect.Left + w, rect.Bottom}, Pen.Color);
        fill(TRect{rect.Right - w, rect.Top, rect.Right, rect.Bottom}, Pen.Color);
    }
    bitmap_.NotifyChanged();
}

void TBitmapCanvas::blit(const TRect& dest, const TBitmap& src, const TRect& srcRect, TStretchMode mode, TColor key,
                         const TBitmap* mask) {
    if (dest.IsEmpty() || srcRect.IsEmpty() || src.Empty()) return;
    // Drawing a bitmap onto itself reads from a snapshot of its pixels.
    TBitmap snapshot;
    const TBitmap* source = &src;
    // The snapshot has to be taken before prepare: an 8-bit bitmap drawn onto itself becomes
    // 24-bit there, while the snapshot keeps the old format and pixels.
    if (&src == &bitmap_ || src.SharesStorageWith(bitmap_)) {
        snapshot.Assign(&src);
        source = &snapshot;
    }
    if (!prepare()) return;
    // Only the visible part is written, but the whole dest is still passed on, so clipping does
    // not change the scale.
    TRect r = IntersectRect(dest, ClipRect());
    if (r.IsEmpty()) return;
    const int64_t dw = dest.Width(), dh = dest.Height();
    const int64_t sw = srcRect.Width(), sh = srcRect.Height();
    const int outBpp = bitmap_.PixelFormat() == pf32bit ? 4 : 3;
    const bool direct = source->PixelFormat() == pf24bit || source->PixelFormat() == pfDevice;

    // copyUnscaled relies on all of these conditions and raises its own notification.
    if (dw == sw && dh == sh && outBpp == 3 && (direct || source->PixelFormat() == pf8bit) &&
        (mask == nullptr || mask->PixelFormat() == pf1bit)) {
        copyUnscaled(dest, *source, srcRect, r, mode, key, mask);
        return;
    }

    // The outer function fetches the row once and the inner one writes its pixels, which saves a
    // ScanLine call per pixel.
    StretchPixels(dest, r, *source, srcRect, mode, key, mask, [&](int y) {
        uint8_t* drow = bitmap_.ScanLine(y);
        return [drow, outBpp](int x, const uint8_t* p) {
            uint8_t* q = drow + x * outBpp;
            q[0] = p[0];
            q[1] = p[1];
            q[2] = p[2];
        };
    });
    bitmap_.NotifyChanged();
}

// The unscaled copies that frame drawing makes all the time: a 24-bit or
// 8-bit source, optionally through a 1-bit mask, one row at a time without
// decoding rows into a buffer first.
void TBitmapCanvas::copyUnscaled(const TRect& dest, const TBitmap& source, const TRect& srcRect, const TRect& r,
                                 TStretchMode mode, TColor key, const TBitmap* mask) {
    const bool direct = source.PixelFormat() != pf8bit;
    // Having all 256 entries lets any index byte be looked up without a check.
    uint8_t palette[256][3] = {};  // entries beyond the colour table stay black
    if (!direct) {
        const auto& table = source.ColorTable();
        for (size_t i = 0; i < table.size() && i < 256; ++i) {
            palette[i][0] = table[i].rgbBlue;
            palette[i][1] = table[i].rgbGreen;
            palette[i][2] = table[i].rgbRed;
        }
    }
    // An index missing from the mask's table stays false, so its pixels are copied.
    bool maskShows[2] = {false, false};  // mask index -> the surface shows through (white)
    if (mask != nullptr) {
        const auto& table = mask->ColorTable();
        for (size_t i = 0; i < 2 && i < table.size(); ++i)
            maskShows[i] = table[i].rgbRed == 255 && table[i].rgbGreen == 255 && table[i].rgbBlue == 255;
    }
    // Destination columns whose source column lies inside the source (and mask).
    const int offsetX = srcRect.Left - dest.Left, offsetY = srcRect.Top - dest.Top;
    int limit = source.Width();
    if (mask != nullptr) limit = std::min(limit, mask->Width());
    // With dest.Left 10, srcRect.Left -2 and a source 4 wide, offsetX is -12, so columns 12 to 15
    // read source columns 0 to 3.
    const int xBegin = std::max(r.Left, -offsetX), xEnd = std::min(r.Right, limit - offsetX);
    if (xBegin >= xEnd) return;
    const uint8_t keyB = GetBValue(key), keyG = GetGValue(key), keyR = GetRValue(key);
    for (int y = r.Top; y < r.Bottom; ++y) {
        const int sy = y + offsetY;
        // The surface keeps its pixels where the source or mask has no row.
        if (sy < 0 || sy >= source.Height() || (mask != nullptr && sy >= mask->Height())) continue;
        const uint8_t* srow = source.ScanLineRead(sy);
        const uint8_t* mrow = mask != nullptr ? mask->ScanLineRead(sy) : nullptr;
        uint8_t* drow = bitmap_.ScanLine(y);
        if (mode == TStretchMode::Copy && direct) {
            std::memcpy(drow + 3 * xBegin, srow + 3 * (xBegin + offsetX), 3 * static_cast<size_t>(xEnd - xBegin));
            continue;
        }
        for (int x = xBegin; x < xEnd; ++x) {
            const int sx = x + offsetX;
            // The leftmost pixel is the highest bit: sx 10 reads byte 1, shifted right by 5.
            if (mrow != nullptr && maskShows[(mrow[sx >> 3] >> (7 - (sx & 7))) & 1]) continue;
            const uint8_t* p = direct ? srow + 3 * sx : palette[srow[sx]];
            // The comparison is by colour, not index, so every palette entry equal to the key is
            // left out.
            if (mode == TStretchMode::Transparent && p[0] == keyB && p[1] == keyG && p[2] == keyR) continue;
            uint8_t* q = drow + 3 * x;
            q[0] = p[0];
            q[1] = p[1];
            q[2] = p[2];
        }
    }
    bitmap_.NotifyChanged();
}

void TBitmapCanvas::StretchBitmap(const TRect& dest, const TBitmap& src, const TRect& srcRect) {
    blit(dest, src, srcRect, TStretchMode::Copy, 0, nullptr);
}

void TBitmapCanvas::StretchBitmapTransparent(const TRect& dest, const TBitmap& src, const TRect& srcRect,
                                             TColor transparentColor) {
    blit(dest, src, srcRect, TStretchMode::Transparent, transparentColor, nullptr);
}

// A mask of more than 1 bit per pixel is accepted too, but goes through StretchPixels.
void TBitmapCanvas::MaskedCopy(const TRect& dest, const TBitmap& src, const TBitmap& mask, const TRect& srcRect) {
    blit(dest, src, srcRect, TStretchMode::Masked, 0, &mask);
}

}  // namespace lumivance
