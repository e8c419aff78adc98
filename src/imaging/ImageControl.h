// SPDX-License-Identifier: GPL-3.0-or-later
// The model side of a non-windowed image control: bounds, layout flags,
// events as callbacks and a paint entry point. A Qt host widget shows it.
#pragma once

#include <functional>
#include <string>

#include "imaging/Types.h"

namespace lumivance {

class TCanvas;

enum class TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient };
enum class TMouseButton { mbLeft, mbRight, mbMiddle };

class TGraphicControlModel : public TObject {
public:
    TGraphicControlModel(int width, int height) : width_(width), height_(height) {}

    int Left() const { return left_; }
    int Top() const { return top_; }
    int Width() const { return width_; }
    int Height() const { return height_; }
    int ClientWidth() const { return width_; }
    int ClientHeight() const { return height_; }
    TRect BoundsRect() const { return Bounds(left_, top_, width_, height_); }
    TRect ClientRect() const { return TRect{0, 0, width_, height_}; }
    void SetBounds(int left, int top, int width, int height);

    TAlign Align = TAlign::alNone;
    bool Visible = true;
    bool Enabled = true;
    bool DesignTime = false;
    std::string Hint;
    bool ShowHint = false;

    // Paints the control onto canvas, whose origin is the control's top-left.
    virtual void Paint(TCanvas& canvas) = 0;

    // Marks the control's area for repainting (the host schedules a paint).
    void Invalidate() { if (OnInvalidate) OnInvalidate(); }
    // Repaints at once (the host paints before returning).
    void Repaint() { if (OnRepaint) OnRepaint(); else Invalidate(); }
    // Whether the control covers its whole area (the host may skip the parent).
    bool Opaque() const { return opaque_; }

    // Host hooks.
    std::function<void()> OnInvalidate;
    std::function<void()> OnRepaint;
    std::function<void(int left, int top, int width, int height)> OnBoundsChanged;

    // Events, forwarded by the host.
    TNotifyEvent OnClick;
    TNotifyEvent OnDblClick;
    std::function<void(TObject*, TMouseButton, int x, int y)> OnMouseDown;
    std::function<void(TObject*, TMouseButton, int x, int y)> OnMouseUp;
    std::function<void(TObject*, int x, int y)> OnMouseMove;

    // Entry points for the host.
    virtual void MouseEnter() {}
    virtual void MouseLeave() {}
    void Click() { if (OnClick) OnClick(this); }

protected:
    void setOpaque(bool value) { opaque_ = value; }

private:
    int left_ = 0;
    int top_ = 0;
    int width_;
    int height_;
    bool opaque_ = false;
};

}  // namespace lumivance
