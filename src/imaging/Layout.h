// SPDX-License-Identifier: GPL-3.0-or-later
// Where an image control draws its picture inside its client area: the
// arithmetic shared by the colorizer and the image adapter.
#pragma once

#include "imaging/Types.h"

namespace lumivance {

struct TPictureLayout {
    bool Center = false;
    bool Proportional = false;
    bool Stretch = false;
    int ZoomX = 100;  // percent
    int ZoomY = 100;  // percent
};

// The destination rectangle of a w0 × h0 picture in a cw × ch client area.
TRect DestinationRect(const TPictureLayout& layout, int w0, int h0, int cw, int ch);

}  // namespace lumivance
