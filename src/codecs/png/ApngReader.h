// SPDX-License-Identifier: GPL-3.0-or-later
// Animated PNG files read as animations: every frame composed onto the
// canvas as a viewer shows it (blending over or replacing, then disposal to
// nothing, to the transparent background or back to the previous canvas),
// each laid over white, with its delay and the file's play count.
#pragma once

#include <cstdint>
#include <span>

#include "codecs/Animation.h"

namespace lumivance {

inline constexpr const char* kMsgInvalidAPNG = "Fichier APNG incorrect : %s";

// True when the file is a PNG with an animation control chunk before its
// image data and at least one frame; the bytes need only reach the first
// image data chunk.
bool IsAPNG(std::span<const uint8_t> file);

// Every frame of an APNG (a PNG without animation gives its one picture),
// within one pixel budget for all frames. Play count 0 means forever. A
// damaged file: EInvalidGraphic with kMsgInvalidAPNG.
//
// Policies, each a deliberate choice:
// - A frame count in the control chunk that disagrees with the frames
//   present is ignored: the frames present are shown.
// - Chunk sequence numbers are not checked for order; frames are taken in
//   the file's order, as the chunks appear.
// - A first frame that asks to be disposed to the previous canvas is
//   disposed to the background, there being no previous canvas.
TAnimation DecodeAPNG(std::span<const uint8_t> file);

}  // namespace lumivance
