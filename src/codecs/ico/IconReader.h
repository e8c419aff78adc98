// SPDX-License-Identifier: GPL-3.0-or-later
// Reading icon files (.ico, and cursors): the largest image of the file, as
// a colour bitmap and a transparency mask (black opaque, white transparent).
#pragma once

#include <cstdint>
#include <span>

namespace lumivance {

class TBitmap;
class TStream;

inline constexpr const char* kMsgInvalidIcon = "Fichier icône incorrect";

void DecodeIconFile(std::span<const uint8_t> file, TBitmap& color, TBitmap& mask);
// The reader installed into TIcon by RegisterPictureKinds().
void ReadIconFile(TStream& stream, TBitmap& color, TBitmap& mask);

}  // namespace lumivance
