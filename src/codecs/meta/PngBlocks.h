// SPDX-License-Identifier: GPL-3.0-or-later
// The metadata of a PNG file as libpng read it: eXIf, iCCP, the XMP iTXt
// chunk, a profile made from the cICP chunk's colour description (which
// comes first when present), and from gAMA and cHRM when there is no cICP,
// iCCP or sRGB chunk.
#pragma once

#include "codecs/png/PngLibrary.h"

#include "imaging/Metadata.h"

namespace lumivance {

// Asks libpng to keep the chunks it does not know that ReadPngMetadata
// reads (cICP); called before png_read_info.
void KeepPngColourChunks(png_structp png);
void ReadPngMetadata(png_structp png, png_infop info, TPictureMetadata& meta);

}  // namespace lumivance
