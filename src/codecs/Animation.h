// SPDX-License-Identifier: GPL-3.0-or-later
// An animation as whole composed frames: each frame is the full picture the
// viewer shows at that moment (disposal and transparency already applied,
// laid over white), with how long it stays.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "imaging/Bitmap.h"
#include "imaging/Metadata.h"

namespace lumivance {

struct TAnimationFrame {
    std::shared_ptr<TBitmap> picture;  // pf24bit, the animation's full size
    int delayMs = 0;
};

struct TAnimation {
    int width = 0;
    int height = 0;
    int loopCount = 0;  // 0 = forever
    std::vector<TAnimationFrame> frames;
    // The file's content was another format than its name says (TPicture::ContentNote).
    std::string contentNote;
    // A still picture's blocks (its reader's metadata); empty for animations.
    TPictureMetadata metadata;
};

}  // namespace lumivance
