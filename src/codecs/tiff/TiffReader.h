// SPDX-License-Identifier: GPL-3.0-or-later
// Reading TIFF files through libtiff: the first page, any photometric and
// compression the library decodes, alpha composited onto white.
#pragma once

#include <cstdint>
#include <span>

#include "imaging/Bitmap.h"

namespace lumivance {

inline constexpr const char* kMsgInvalidTiff = "Fichier TIFF incorrect";

class TTIFFGraphic : public TBitmap {
    LUMIVANCE_GRAPHIC_CLASS(TTIFFGraphic)
public:
    void LoadFromStream(TStream& stream) override;
};

void DecodeTiffFile(std::span<const uint8_t> file, TBitmap& bitmap);

}  // namespace lumivance
