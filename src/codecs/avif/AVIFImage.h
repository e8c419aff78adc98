// SPDX-License-Identifier: GPL-3.0-or-later
// AVIF pictures read through libavif: 8-, 10- and 12-bit, colour or grey,
// with or without alpha. The first image of a sequence becomes a 24-bit
// bitmap laid over white; deeper samples are reduced to 8 bits with rounding.
#pragma once

#include <cstdint>
#include <span>

#include "codecs/Animation.h"
#include "imaging/Bitmap.h"

namespace lumivance {

inline constexpr const char* kMsgInvalidAVIF = "Fichier AVIF incorrect";

class TAVIFGraphic : public TBitmap {
    LUMIVANCE_GRAPHIC_CLASS(TAVIFGraphic)
public:
    void LoadFromStream(TStream& stream) override;
};

// The first image of file into bitmap (pf24bit). Damaged files:
// kMsgInvalidAVIF; sizes beyond the limit are refused before decoding.
void DecodeAVIF(std::span<const uint8_t> file, TBitmap& bitmap);

// True when the file is an image sequence of more than one image.
bool IsAVIFSequence(std::span<const uint8_t> file);

// Every image of a sequence (a still file gives its one image) with its
// duration, within one pixel budget for all images. The container holds no
// play count, so the animation plays forever.
TAnimation DecodeAVIFAnimation(std::span<const uint8_t> file);

void RegisterAVIFKind();

}  // namespace lumivance
