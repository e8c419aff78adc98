// SPDX-License-Identifier: GPL-3.0-or-later
// HEIF pictures (HEIC and the other HEIF brands) read through libheif: the
// primary image of the file, 8 to 12 bits a sample, with or without alpha,
// grids composed by the library, rotation and mirroring of the file applied.
// The picture becomes a 24-bit bitmap laid over white; deeper samples are
// reduced to 8 bits with rounding. Its EXIF block, XMP packet and ICC profile
// go into the graphic's metadata; an nclx colour description (the codes of
// the file, without an ICC profile made from them) is kept beside it.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "imaging/Bitmap.h"

namespace lumivance {

inline constexpr const char* kMsgInvalidHEIF = "Fichier HEIF incorrect";
inline constexpr const char* kMsgHEIFExifDropped = "Bloc EXIF du fichier HEIF ignoré : en-tête TIFF introuvable";

// The colour description of an nclx colour box, as coded in the file
// (ITU-T H.273 code points).
struct THeifNclx {
    bool present = false;
    int colourPrimaries = 2;           // 2: unspecified
    int transferCharacteristics = 2;
    int matrixCoefficients = 2;
    bool fullRange = false;
};

class THEIFGraphic : public TBitmap {
    LUMIVANCE_GRAPHIC_CLASS(THEIFGraphic)
public:
    void LoadFromStream(TStream& stream) override;
};

// The primary image of file into bitmap (pf24bit), its blocks into the
// bitmap's metadata and, when asked, its nclx description into nclx.
// Damaged files: kMsgInvalidHEIF; sizes beyond the limit are refused before
// decoding.
void DecodeHEIF(std::span<const uint8_t> file, TBitmap& bitmap, THeifNclx* nclx = nullptr);

// True when the libheif found at run time has an HEVC encoder, so HEIC
// files can be written.
bool HEIFEncoderAvailable();
// (EncodeHEIF and WriteHEIF, declared in codecs/Export.h, write them.)

void RegisterHEIFKind();

}  // namespace lumivance
