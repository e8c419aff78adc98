// SPDX-License-Identifier: GPL-3.0-or-later
// The metadata of a PNG file as libpng read it: eXIf, iCCP, the XMP iTXt
// chunk, and a profile made from gAMA and cHRM when there is no iCCP and no
// sRGB chunk.
#pragma once

#include <png.h>

#include "imaging/Metadata.h"

namespace lumivance {

void ReadPngMetadata(png_structp png, png_infop info, TPictureMetadata& meta);

}  // namespace lumivance
