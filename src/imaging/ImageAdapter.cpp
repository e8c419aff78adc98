// SPDX-License-Identifier: GPL-3.0-or-later
#include "imaging/ImageAdapter.h"

namespace lumivance {

// Replaces the displayed picture, sending null through SetGraphic so that Assign receives only
// non-null sources.
void TImageAdapter::SetPicture(const TPicture* picture) {
    if (picture == nullptr)
        Picture().SetGraphic(nullptr);
    else
        Picture().Assign(picture);
}

}  // namespace lumivance
