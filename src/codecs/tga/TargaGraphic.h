// SPDX-License-Identifier: GPL-3.0-or-later
// TTargaGraphic: the Truevision TGA graphic kind, a TBitmap that saves itself
// as a run-length-encoded TGA file (image type 10, or 9 with a 256-entry
// colour map for 1 byte per pixel) and reads TGA files of image types 1, 2,
// 3, 9, 10 and 11 as 24-bit pictures. The registry's Truevision rows use it.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "imaging/Bitmap.h"

namespace lumivance {

inline constexpr const char* kMsgTargaConvertQuestion =
    "Targa image: 1 or 4 bit color depth not allowed. Convert to 256 colors?";
inline constexpr const char* kMsgTargaQuestionCaption = "Avertissement";
inline constexpr const char* kMsgTargaWriteFailed = "Targa: could not write image data";
inline constexpr const char* kMsgTargaTooLarge = "Targa : image trop grande (au plus 65535 × 65535 pixels)";
inline constexpr const char* kMsgTargaUnsupported = "Targa : image incorrecte ou non prise en charge";
inline constexpr const char* kMsgTargaTruncated = "Targa : les données de l'image s'arrêtent trop tôt";
inline constexpr const char* kMsgTargaBadIndex = "Targa : indice de couleur hors de la palette";

inline constexpr size_t kTargaHeaderSize = 18;

// Packs one row of pixels of bytesPerPixel bytes each into TGA packets
// (TGA 2.0, run-length packets never cross a row), appended to out.
void PackTargaRow(std::span<const uint8_t> row, int bytesPerPixel, std::vector<uint8_t>& out);

class TTargaGraphic : public TBitmap {
    LUMIVANCE_GRAPHIC_CLASS(TTargaGraphic)
public:
    // Image identification written after the header (at most 255 bytes);
    // empty unless read from a TGA file.
    std::string ImageId;
    // Asked before a 1- or 4-bit picture is written as 256 colours (caption
    // kMsgTargaQuestionCaption, buttons OK and Annuler); true = OK. Unset
    // means OK. On Annuler the save ends with the silent abort (EAbort).
    std::function<bool(const std::string& question)> OnConfirm;

    // Reads a TGA file of image type 1, 2, 3, 9, 10 or 11 into a 24-bit
    // picture and its ImageId; bad files fail with the Targa messages above,
    // pictures beyond the resource limit before anything large is allocated.
    // On failure the graphic is left as it was.
    void LoadFromStream(TStream& stream) override;
    // Writes the run-length-encoded TGA; an empty picture writes nothing.
    // "Targa: could not write image data" when the stream takes fewer bytes.
    void SaveToStream(TStream& stream) const override;
};

// The Truevision rows of the format registry are added with the
// multi-format kinds (their order there); this adds nothing of its own.
void RegisterTargaKind();

}  // namespace lumivance
