// SPDX-License-Identifier: GPL-3.0-or-later
#include "imaging/ImageControl.h"

namespace lumivance {

// Stores the new bounds before calling OnBoundsChanged, then requests a repaint; unchanged bounds
// return early, so neither hook runs for them.
void TGraphicControlModel::SetBounds(int left, int top, int width, int height) {
    if (left == left_ && top == top_ && width == width_ && height == height_) return;
    left_ = left;
    top_ = top;
    width_ = width;
    height_ = height;
    if (OnBoundsChanged) OnBoundsChanged(left, top, width, height);
    Invalidate();
}

}  // namespace lumivance
