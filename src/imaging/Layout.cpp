// SPDX-License-Identifier: GPL-3.0-or-later
#include "imaging/Layout.h"

#include <cstdint>

namespace lumivance {

// Computes the rectangle a w0 by h0 picture occupies in a cw by ch area. Stretch takes precedence
// over Center, and zoom is applied last, to the rectangle already placed.
TRect DestinationRect(const TPictureLayout& layout, int w0, int h0, int cw, int ch) {
    int w = w0, h = h0;
    if (layout.Proportional && (w0 > cw || h0 > ch)) {
        if (w0 <= 0 || h0 <= 0) {
            w = cw;
            h = ch;
        } else {
            const double a = static_cast<double>(w0) / h0;
            if (w0 > h0) {
                // The longer side is fitted first and the other checked after: 400 by 200 in 100
                // by 40 gives 100 by 50, too high, so it becomes 80 by 40.
                w = cw;
                h = static_cast<int>(cw / a);
                if (h > ch) {
                    h = ch;
                    w = static_cast<int>(ch * a);
                }
            } else {
                h = ch;
                w = static_cast<int>(ch * a);
                if (w > cw) {
                    w = cw;
                    h = static_cast<int>(cw / a);
                }
            }
        }
    }
    TRect r{0, 0, w, h};
    if (layout.Stretch) {
        r = TRect{0, 0, cw, ch};
    } else if (layout.Center) {
        // Offsets are negative for an oversized picture: 300 wide in 100 runs from -100 to 200.
        const int dx = (cw - w) / 2, dy = (ch - h) / 2;
        r = TRect{r.Left + dx, r.Top + dy, r.Right + dx, r.Bottom + dy};
    } else {
        r = TRect{0, 0, w0, h0};
    }
    // Zoom is measured on the natural size (64-bit: a percentage times a side can pass 2^31).
    const int zx = static_cast<int>(static_cast<int64_t>(w0) * layout.ZoomX / 100) - w0;
    const int zy = static_cast<int>(static_cast<int64_t>(h0) * layout.ZoomY / 100) - h0;
    if (layout.Center) {
        // Zoom spreads around the centre: 200 wide at 150 percent gains 50 on each side.
        r.Left -= zx / 2;
        r.Right += zx / 2;
        r.Top -= zy / 2;
        r.Bottom += zy / 2;
    } else {
        r.Right += zx;
        r.Bottom += zy;
    }
    return r;
}

}  // namespace lumivance
