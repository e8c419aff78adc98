// SPDX-License-Identifier: GPL-3.0-or-later
// SGI image files (.sgi, .rgb, .rgba, .bw): verbatim or run-length encoded,
// 8 or 16 bits per channel, 1 to 4 channels, read into a 24-bit bitmap with
// any alpha channel composited onto white.
#pragma once

#include <cstdint>
#include <span>

#include "imaging/Bitmap.h"

namespace lumivance {

inline constexpr const char* kMsgInvalidSgi = "Fichier image SGI incorrect";

class TSGIGraphic : public TBitmap {
    LUMIVANCE_GRAPHIC_CLASS(TSGIGraphic)
public:
    void LoadFromStream(TStream& stream) override;
};

void DecodeSgiImage(std::span<const uint8_t> file, TBitmap& bitmap);

}  // namespace lumivance
