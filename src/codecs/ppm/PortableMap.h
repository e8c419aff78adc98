// SPDX-License-Identifier: GPL-3.0-or-later
// Portable bitmap, greymap and pixmap files (P1 to P6), read into a 24-bit
// bitmap. Registry rows "ppm", "pgm" and "pbm".
#pragma once

#include <cstdint>
#include <span>

#include "imaging/Bitmap.h"

namespace lumivance {

inline constexpr const char* kMsgInvalidPortableMap = "Fichier portable pixmap incorrect";

class TPPMGraphic : public TBitmap {
    LUMIVANCE_GRAPHIC_CLASS(TPPMGraphic)
public:
    void LoadFromStream(TStream& stream) override;
};

// Decodes a whole P1-P6 file into bitmap (pf24bit). Samples above 8 bits are
// scaled to 0..255 with rounding. Data that stops early leaves the rest of
// the picture white. Bad headers: kMsgInvalidPortableMap.
void DecodePortableMap(std::span<const uint8_t> file, TBitmap& bitmap);

}  // namespace lumivance
