// SPDX-License-Identifier: GPL-3.0-or-later
// WebP pictures (lossy, lossless, with or without alpha, still or animated),
// read through libwebp. A still picture or the first frame of an animation
// becomes a 24-bit bitmap laid over white; the file's bytes are kept so the
// frames of an animation can be composed on demand.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "codecs/Animation.h"
#include "imaging/Bitmap.h"
#include "imaging/geometry/GeometryStep.h"

namespace lumivance {

inline constexpr const char* kMsgInvalidWebP = "Fichier WebP incorrect";

class TWebPGraphic : public TBitmap {
    LUMIVANCE_GRAPHIC_CLASS(TWebPGraphic)
public:
    void LoadFromStream(TStream& stream) override;

    bool Animated() const { return animated_; }
    // Before loading: the geometry steps the picture goes through next. When
    // they begin with a reduction (see ReducedDecodeTarget), a still picture
    // is decoded at the smallest of the scales 1/2, 1/4 and 1/8 that still
    // covers it, by libwebp's scaled decode.
    void SetReducedDecodeSteps(std::vector<TGeometryStep> steps) { reducedSteps_ = std::move(steps); }
    // The picture's size in the file (the bitmap is smaller after a reduced decode).
    int FileWidth() const { return fileWidth_; }
    int FileHeight() const { return fileHeight_; }
    // The file this picture was read from (empty when assigned otherwise).
    const std::vector<uint8_t>& FileBytes() const { return file_; }

private:
    std::vector<uint8_t> file_;
    bool animated_ = false;
    std::vector<TGeometryStep> reducedSteps_;
    int fileWidth_ = 0, fileHeight_ = 0;
};

// The still picture, or frame 0 of an animation, into bitmap (pf24bit).
// Damaged files: kMsgInvalidWebP; sizes beyond the limit are refused first.
// denominator > 1: a still picture decoded at 1/denominator scale, each side
// rounded up (animations are always decoded at full size).
void DecodeWebP(std::span<const uint8_t> file, TBitmap& bitmap, int denominator = 1);

// True when the file is an animated WebP (an ANIM chunk).
bool IsAnimatedWebP(std::span<const uint8_t> file);

// The canvas size from the headers alone, nothing decoded (kMsgInvalidWebP
// for headers that do not hold, sizes beyond the limit refused).
struct TWebPHeader {
    int width = 0, height = 0;
    bool animated = false;
};
TWebPHeader ReadWebPHeader(std::span<const uint8_t> file);

// Every frame composed onto the canvas as a viewer shows it, within one
// pixel budget for the frames kept. A still picture gives one frame.
// frameLimit > 0: the first frameLimit frames only; without keepPictures
// the frames carry their delays and no picture.
TAnimation DecodeWebPAnimation(std::span<const uint8_t> file, int frameLimit = 0, bool keepPictures = true);

void RegisterWebPKind();

}  // namespace lumivance
