// SPDX-License-Identifier: GPL-3.0-or-later
// What a picture file says about its pixels besides the pixels: the EXIF
// block, XMP packet, IPTC record and ICC profile, as raw bytes. Readers fill
// it; writers that can hold a block carry it into their output.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace lumivance {

struct TPictureMetadata {
    // The TIFF structure of an EXIF block, from its byte-order mark ("II*\0"
    // or "MM\0*") on, without JPEG's "Exif\0\0" prefix.
    std::vector<uint8_t> exif;
    // The XMP packet, UTF-8.
    std::string xmp;
    // The IPTC-IIM records (as in a Photoshop 8BIM 0x0404 resource).
    std::vector<uint8_t> iptc;
    // The ICC profile the stored pixels are in; empty: sRGB.
    std::vector<uint8_t> icc;
    // Notes of a reader about blocks it dropped (damaged EXIF, …), in French.
    std::vector<std::string> warnings;

    bool Empty() const { return exif.empty() && xmp.empty() && iptc.empty() && icc.empty(); }
};

}  // namespace lumivance
