// SPDX-License-Identifier: GPL-3.0-or-later
// Reading TIFF files through libtiff: the first page, any photometric and
// compression the library decodes, alpha composited onto white.
#pragma once

#include <cstdint>
#include <span>

#include "imaging/Bitmap.h"

namespace lumivance {

inline constexpr const char* kMsgInvalidTiff = "Fichier TIFF incorrect";
// The library that reads TIFF files, loaded on first use.
inline constexpr const char* kLibtiffName = "libtiff.so.6";
inline constexpr const char* kMsgLibtiffMissing =
    "Impossible de lire les fichiers TIFF : la bibliothèque %s est introuvable";

class TTIFFGraphic : public TBitmap {
    LUMIVANCE_GRAPHIC_CLASS(TTIFFGraphic)
public:
    void LoadFromStream(TStream& stream) override;
};

void DecodeTiffFile(std::span<const uint8_t> file, TBitmap& bitmap);

}  // namespace lumivance
