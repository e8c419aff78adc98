// SPDX-License-Identifier: GPL-3.0-or-later
// AVIF pictures read through libavif: 8-, 10- and 12-bit, colour or grey,
// with or without alpha. The first image of a sequence becomes a 24-bit
// bitmap laid over white; deeper samples are reduced to 8 bits with rounding.
#pragma once

#include <cstdint>
#include <span>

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

void RegisterAVIFKind();

}  // namespace lumivance
