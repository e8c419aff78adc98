// SPDX-License-Identifier: GPL-3.0-or-later
// TQtCanvas: a TCanvas over a QPainter (a widget in its paint event, a
// printer page). Bitmaps are scaled here by the stretch every canvas uses
// (imaging/Stretch.h) and handed to Qt unscaled, so the screen shows exactly
// the pixels a TBitmapCanvas would hold.
#pragma once

#include "imaging/Canvas.h"

class QPainter;

namespace lumivance {

class TQtCanvas : public TCanvas {
public:
    // deviceRect: the drawable area in the painter's coordinates (a widget's
    // rect()); drawing and clipping never leave it.
    TQtCanvas(QPainter& painter, const TRect& deviceRect);
    ~TQtCanvas() override;

    void FillRect(const TRect& rect) override;
    void FrameRect(const TRect& rect) override;
    void Rectangle(const TRect& rect) override;
    void StretchBitmap(const TRect& dest, const TBitmap& src, const TRect& srcRect) override;
    void StretchBitmapTransparent(const TRect& dest, const TBitmap& src, const TRect& srcRect,
                                  TColor transparentColor) override;
    void MaskedCopy(const TRect& dest, const TBitmap& src, const TBitmap& mask, const TRect& srcRect) override;
    TRect ClipRect() const override;
    void SetClipRect(const TRect& rect) override;
    void ResetClipRect() override;
    bool IsValid() const override { return valid_; }
    // Called when the painter ends (the paint event is over).
    void Invalidate() { valid_ = false; }

private:
    void blit(const TRect& dest, const TBitmap& src, const TRect& srcRect, TStretchMode mode, TColor key,
              const TBitmap* mask);
    void fill(const TRect& rect, TColor color);

    QPainter& painter_;
    TRect device_;
    bool clipped_ = false;
    TRect clip_{};
    bool valid_ = true;
};

}  // namespace lumivance
