// SPDX-License-Identifier: GPL-3.0-or-later
// TImageAdapter: the image control of every picture display except the
// left pane (the export pane, the side windows' panes). It shows its own
// picture with the colorizer's layout and painting, without effects.
#pragma once

#include "imaging/PictureDisplay.h"

namespace lumivance {

class TImageAdapter : public TPictureDisplay {
public:
    // Center and Proportional start out on.
    TImageAdapter() : TPictureDisplay(/*centerAndProportional=*/true) {}

    // Assigns the owned holder from picture (bitmaps share storage until
    // one side writes); null empties it.
    void SetPicture(const TPicture* picture);

    TNotifyEvent OnMouseExit;
    void MouseLeave() override { if (OnMouseExit) OnMouseExit(this); }
};

}  // namespace lumivance
