// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/QtCanvas.h"

#include <QImage>
#include <QPainter>
#include <algorithm>
#include <vector>

#include "imaging/Bitmap.h"
#include "imaging/Stretch.h"

namespace lumivance {

namespace {
// Carries out canvas drawing through a QPainter that the caller owns. Fills and frames become
// solid rectangles cut in advance to the device area and the clip rectangle, while bitmaps are
// scaled in software into band images that Qt draws one to one. The constructor saves the
// painter's state and the destructor restores it, so the canvas must be destroyed before the
// painter ends. Once valid_ is false the drawing methods do nothing.
QColor toQColor(TColor c) { return QColor(GetRValue(c), GetGValue(c), GetBValue(c)); }
QRect toQRect(const TRect& r) { return QRect(r.Left, r.Top, r.Width(), r.Height()); }

// Rows are converted in bands, so a page-sized destination never needs a
// page-sized image at once.
constexpr int64_t kBandPixels = 1 << 20;
}  // namespace

TQtCanvas::TQtCanvas(QPainter& painter, const TRect& deviceRect) : painter_(painter), device_(deviceRect) {
    painter_.save();
    painter_.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter_.setRenderHint(QPainter::Antialiasing, false);
}

TQtCanvas::~TQtCanvas() { painter_.restore(); }

// The clip is kept as it was given and cut to the device on each call, so a rectangle reaching
// outside never widens the drawable area.
TRect TQtCanvas::ClipRect() const { return clipped_ ? IntersectRect(device_, clip_) : device_; }

// Replaces the earlier clip instead of narrowing it. The painter's own clip is not touched, so
// each drawing method has to apply ClipRect() itself.
void TQtCanvas::SetClipRect(const TRect& rect) {
    clipped_ = true;
    clip_ = rect;
}

void TQtCanvas::ResetClipRect() { clipped_ = false; }

void TQtCanvas::fill(const TRect& rect, TColor color) {
    const TRect r = IntersectRect(rect, ClipRect());
    if (r.IsEmpty()) return;
    painter_.fillRect(toQRect(r), toQColor(color));
}

void TQtCanvas::FillRect(const TRect& rect) {
    if (!valid_ || Brush.Style == TBrushStyle::bsClear) return;
    fill(rect, Brush.Color);
}

void TQtCanvas::FrameRect(const TRect& rect) {
    if (!valid_ || rect.IsEmpty()) return;
    // Right and Bottom are exclusive: a frame of 0,0,10,5 fills rows 0 and 4 and columns 0 and 9.
    // Brush.Style is not consulted, so a clear brush still draws the frame.
    fill(TRect{rect.Left, rect.Top, rect.Right, rect.Top + 1}, Brush.Color);
    fill(TRect{rect.Left, rect.Bottom - 1, rect.Right, rect.Bottom}, Brush.Color);
    fill(TRect{rect.Left, rect.Top, rect.Left + 1, rect.Bottom}, Brush.Color);
    fill(TRect{rect.Right - 1, rect.Top, rect.Right, rect.Bottom}, Brush.Color);
}

void TQtCanvas::Rectangle(const TRect& rect) {
    if (!valid_ || rect.IsEmpty()) return;
    if (Brush.Style != TBrushStyle::bsClear) fill(rect, Brush.Color);
    if (Pen.Style == TPenStyle::psClear) return;
    if (Pen.Style == TPenStyle::psSolid) {
        // A width of 0 counts as 1. The border grows inwards: with width 2 and a bottom of 10, the
        // lower edge fills rows 8 and 9.
        const int w = std::max(1, Pen.Width);
        fill(TRect{rect.Left, rect.Top, rect.Right, rect.Top + w}, Pen.Color);
        fill(TRect{rect.Left, rect.Bottom - w, rect.Right, rect.Bottom}, Pen.Color);
        fill(TRect{rect.Left, rect.Top, rect.Left + w, rect.Bottom}, Pen.Color);
        fill(TRect{rect.Right - w, rect.Top, rect.Right, rect.Bottom}, Pen.Color);
        return;
    }
    // Dashed and dotted outlines (the frames drawn when DesignTime is set) are left to Qt's pen.
    painter_.save();
    // This outline does not pass through fill(), so the painter needs the clip itself; the save
    // and restore keep clip and pen from later drawing.
    painter_.setClipRect(toQRect(ClipRect()));
    QPen pen(toQColor(Pen.Color));
    pen.setStyle(Pen.Style == TPenStyle::psDash ? Qt::DashLine : Qt::DotLine);
    painter_.setPen(pen);
    painter_.setBrush(Qt::NoBrush);
    // Qt's one-pixel outline covers one pixel more than the given width and height, hence the
    // minus one.
    painter_.drawRect(rect.Left, rect.Top, rect.Width() - 1, rect.Height() - 1);
    painter_.restore();
}

void TQtCanvas::blit(const TRect& dest, const TBitmap& src, const TRect& srcRect, TStretchMode mode, TColor key,
                     const TBitmap* mask) {
    if (!valid_ || dest.IsEmpty() || srcRect.IsEmpty() || src.Empty()) return;
    const TRect r = IntersectRect(dest, ClipRect());
    if (r.IsEmpty()) return;
    // A destination 10000 pixels wide gets bands of 104 rows; one wider than kBandPixels would get
    // 0, so the count is raised to 1.
    const int bandRows = static_cast<int>(std::max<int64_t>(1, kBandPixels / r.Width()));
    for (int top = r.Top; top < r.Bottom; top += bandRows) {
        const TRect bandRect{r.Left, top, r.Right, std::min(top + bandRows, r.Bottom)};
        // Pixels left out (keyed, masked or beyond the source) stay fully
        // transparent, so the surface keeps them as the software canvas does.
        QImage band(bandRect.Width(), bandRect.Height(), QImage::Format_ARGB32_Premultiplied);
        band.fill(Qt::transparent);
        // The full dest goes along with every band, so the scale comes from the whole stretch and
        // not from the band's own height.
        StretchPixels(dest, bandRect, src, srcRect, mode, key, mask, [&](int y) {
            // Rows and columns arrive in device coordinates: with top at 104, row 110 lands in
            // band row 6. Source bytes are blue, green, red, and qRgb makes each written pixel
            // opaque.
            QRgb* out = reinterpret_cast<QRgb*>(band.scanLine(y - top));
            return [out, left = bandRect.Left](int x, const uint8_t* p) { out[x - left] = qRgb(p[2], p[1], p[0]); };
        });
        painter_.drawImage(QPoint(r.Left, top), band);
    }
}

void TQtCanvas::StretchBitmap(const TRect& dest, const TBitmap& src, const TRect& srcRect) {
    blit(dest, src, srcRect, TStretchMode::Copy, 0, nullptr);
}

void TQtCanvas::StretchBitmapTransparent(const TRect& dest, const TBitmap& src, const TRect& srcRect,
                                         TColor transparentColor) {
    blit(dest, src, srcRect, TStretchMode::Transparent, transparentColor, nullptr);
}

void TQtCanvas::MaskedCopy(const TRect& dest, const TBitmap& src, const TBitmap& mask, const TRect& srcRect) {
    blit(dest, src, srcRect, TStretchMode::Masked, 0, &mask);
}

}  // namespace lumivance
