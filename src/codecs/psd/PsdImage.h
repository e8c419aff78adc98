// SPDX-License-Identifier: GPL-3.0-or-later
// Layered picture files (.psd, .pdd, and the large-document form): the
// flattened composite image stored after the layers, read into a 24-bit
// bitmap. Bitmap, grey, indexed, RGB, CMYK, duotone and multichannel modes at
// 1, 8, 16 and 32 bits; raw or PackBits data; alpha composited onto white.
#pragma once

#include <cstdint>
#include <span>

#include "imaging/Bitmap.h"

namespace lumivance {

inline constexpr const char* kMsgInvalidPsd = "Fichier image Photoshop incorrect";
inline constexpr const char* kMsgUnsupportedPsd = "Fichier image Photoshop non pris en charge (%s)";

class TPSDGraphic : public TBitmap {
    LUMIVANCE_GRAPHIC_CLASS(TPSDGraphic)
public:
    void LoadFromStream(TStream& stream) override;
};

void DecodePsdImage(std::span<const uint8_t> file, TBitmap& bitmap);

}  // namespace lumivance
