// SPDX-License-Identifier: GPL-3.0-or-later
// JPEG XL pictures (still or animated, lossy or lossless, recompressed JPEG
// included) read through libjxl. A still picture or the first frame of an
// animation becomes a 24-bit bitmap laid over white; deeper samples are
// reduced to 8 bits with rounding. The file's Exif and XMP boxes and the
// profile of the decoded pixels go into the graphic's metadata; an
// animation's bytes are kept so its frames can be read on demand.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "codecs/Animation.h"
#include "imaging/Bitmap.h"

namespace lumivance {

inline constexpr const char* kMsgInvalidJXL = "Fichier JPEG XL incorrect";
inline constexpr const char* kMsgJXLExifDropped = "Bloc EXIF du fichier JPEG XL ignoré : en-tête TIFF introuvable";

class TJXLGraphic : public TBitmap {
    LUMIVANCE_GRAPHIC_CLASS(TJXLGraphic)
public:
    void LoadFromStream(TStream& stream) override;

    bool Animated() const { return animated_; }
    // The file of an animation, kept to read its frames (empty for a still
    // picture and when assigned otherwise).
    const std::vector<uint8_t>& FileBytes() const { return file_; }

private:
    std::vector<uint8_t> file_;
    bool animated_ = false;
};

// The still picture, or frame 0 of an animation, into bitmap (pf24bit), its
// blocks into the bitmap's metadata; animated tells whether the file has
// more frames to show. Damaged files: kMsgInvalidJXL; sizes beyond the limit
// are refused before decoding.
void DecodeJXL(std::span<const uint8_t> file, TBitmap& bitmap, bool* animated = nullptr);

// Every frame as the viewer shows it (the library composes them onto the
// canvas), with its duration, within one pixel budget for all frames. A
// still picture gives one frame.
TAnimation DecodeJXLAnimation(std::span<const uint8_t> file);

// True when the bytes start like a JPEG XL file (a bare codestream or the
// container).
bool LooksLikeJXL(std::span<const uint8_t> file);

// A JPEG file recompressed without loss: the JPEG XL file keeps the JPEG's
// coefficients and the data to rebuild the original file bit for bit.
// Usable when the picture is written as it was read (no step changed its
// pixels); a JPEG the library cannot take (arithmetic coding, damaged
// files) is refused with EInvalidGraphicOperation.
std::vector<uint8_t> RecompressJPEGToJXL(std::span<const uint8_t> jpeg);

void RegisterJXLKind();

}  // namespace lumivance
