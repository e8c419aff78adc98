// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/QtCanvas.h"

#include <QImage>
#include <QPainter>
#include <algorithm>
#include <vector>

#include "imaging/Bitmap.h"

namespace lumivance {

namespace {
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

TRect TQtCanvas::ClipRect() const { return clipped_ ? IntersectRect(device_, clip_) : device_; }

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
        const int w = std::max(1, Pen.Width);
        fill(TRect{rect.Left, rect.Top, rect.Right, rect.Top + w}, Pen.Color);
        fill(TRect{rect.Left, rect.Bottom - w, rect.Right, rect.Bottom}, Pen.Color);
        fill(TRect{rect.Left, rect.Top, rect.Left + w, rect.Bottom}, Pen.Color);
        fill(TRect{rect.Right - w, rect.Top, rect.Right, rect.Bottom}, Pen.Color);
        return;
    }
    // Dashed and dotted outlines (design-time frames) are left to Qt's pen.
    painter_.save();
    painter_.setClipRect(toQRect(ClipRect()));
    QPen pen(toQColor(Pen.Color));
    pen.setStyle(Pen.Style == TPenStyle::psDash ? Qt::DashLine : Qt::DotLine);
    painter_.setPen(pen);
    painter_.setBrush(Qt::NoBrush);
    painter_.drawRect(rect.Left, rect.Top, rect.Width() - 1, rect.Height() - 1);
    painter_.restore();
}

void TQtCanvas::blit(const TRect& dest, const TBitmap& src, const TRect& srcRect, Mode mode, TColor key,
                     const TBitmap* mask) {
    if (!valid_ || dest.IsEmpty() || srcRect.IsEmpty() || src.Empty()) return;
    const TRect r = IntersectRect(dest, ClipRect());
    if (r.IsEmpty()) return;
    const int64_t dw = dest.Width(), dh = dest.Height();
    const int64_t sw = srcRect.Width(), sh = srcRect.Height();
    const bool direct = src.PixelFormat() == pf24bit || src.PixelFormat() == pfDevice;

    // The same source column for every destination column as the software canvas.
    std::vector<int> columns(static_cast<size_t>(r.Width()));
    for (int x = r.Left; x < r.Right; ++x)
        columns[x - r.Left] = srcRect.Left + static_cast<int>((x - dest.Left) * sw / dw);

    std::vector<uint8_t> decoded, maskRow;
    int decodedRow = -1, maskDecodedRow = -1;
    if (!direct) decoded.resize(static_cast<size_t>(src.Width()) * 3);
    if (mask != nullptr) maskRow.resize(static_cast<size_t>(mask->Width()) * 3);
    const uint8_t keyB = GetBValue(key), keyG = GetGValue(key), keyR = GetRValue(key);

    const int bandRows = static_cast<int>(std::max<int64_t>(1, kBandPixels / r.Width()));
    for (int top = r.Top; top < r.Bottom; top += bandRows) {
        const int rows = std::min(bandRows, r.Bottom - top);
        // Pixels left out (keyed, masked or beyond the source) stay fully
        // transparent, so the surface keeps them as the software canvas does.
        QImage band(r.Width(), rows, QImage::Format_ARGB32_Premultiplied);
        band.fill(Qt::transparent);
        for (int y = top; y < top + rows; ++y) {
            auto* out = reinterpret_cast<QRgb*>(band.scanLine(y - top));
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
            for (int x = 0; x < r.Width(); ++x) {
                const int sx = columns[static_cast<size_t>(x)];
                if (sx < 0 || sx >= src.Width()) continue;
                const uint8_t* p = srow + 3 * sx;
                if (mode == Mode::Transparent && p[0] == keyB && p[1] == keyG && p[2] == keyR) continue;
                if (mode == Mode::Masked) {
                    if (sx >= mask->Width()) continue;
                    const uint8_t* m = mrow + 3 * sx;
                    if (m[0] == 255 && m[1] == 255 && m[2] == 255) continue;
                }
                out[x] = qRgb(p[2], p[1], p[0]);
            }
        }
        painter_.drawImage(QPoint(r.Left, top), band);
    }
}

void TQtCanvas::StretchBitmap(const TRect& dest, const TBitmap& src, const TRect& srcRect) {
    blit(dest, src, srcRect, Mode::Copy, 0, nullptr);
}

void TQtCanvas::StretchBitmapTransparent(const TRect& dest, const TBitmap& src, const TRect& srcRect,
                                         TColor transparentColor) {
    blit(dest, src, srcRect, Mode::Transparent, transparentColor, nullptr);
}

void TQtCanvas::MaskedCopy(const TRect& dest, const TBitmap& src, const TBitmap& mask, const TRect& srcRect) {
    blit(dest, src, srcRect, Mode::Masked, 0, &mask);
}

}  // namespace lumivance
