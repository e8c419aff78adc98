// SPDX-License-Identifier: GPL-3.0-or-later
// Metadata blocks found in and spliced into picture files: the JPEG APP
// segments, the PNG chunks, the WebP RIFF chunks and the TIFF tags that
// carry EXIF, XMP, IPTC and ICC profiles. Readers call the Read functions on
// the file's bytes; writers that carry metadata splice it into the bytes
// they encoded, so without metadata their output stays as it was.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "codecs/meta/Exif.h"
#include "imaging/Metadata.h"

namespace lumivance {

// Keeps block as meta.exif when its structure reads cleanly; a damaged block
// is dropped with a warning (the picture still opens).
void AdoptExif(TPictureMetadata& meta, std::vector<uint8_t> block);

// The blocks of a JPEG file (APP1 Exif and XMP, the APP2 ICC_PROFILE chain
// in sequence order, the IPTC record of APP13), up to its first scan.
TPictureMetadata ReadJpegMetadata(std::span<const uint8_t> file);
// The ICCP, EXIF and XMP chunks of a WebP file.
TPictureMetadata ReadWebPMetadata(std::span<const uint8_t> file);
// The ICC profile, XMP and IPTC tags and the EXIF fields of a TIFF file's
// first image.
TPictureMetadata ReadTiffMetadata(std::span<const uint8_t> file);

// The blocks a container library hands over as they are (AVIF, HEIF): an
// EXIF payload may start with its TIFF structure, with JPEG's "Exif\0\0" or
// with the 4-byte offset of its TIFF header.
TPictureMetadata MetadataOfBlocks(std::span<const uint8_t> icc, std::span<const uint8_t> exif,
                                  std::span<const uint8_t> xmp);

// Without a profile, a colour description (AVIF nclx primaries and
// transfer) other than sRGB's becomes meta's profile; an HDR transfer, which
// no profile describes, is noted in the warnings.
void AdoptColourDescription(TPictureMetadata& meta, int primaries, int transfer);

// For readers whose library already turns the pixels upright (libheif
// applies irot/imir, libjxl the codestream's orientation): the EXIF block's
// orientation becomes 1, so that opening does not turn them a second time
// and outputs do not claim a turn their pixels no longer need.
void MarkOrientationApplied(TPictureMetadata& meta);

// The IPTC record in a sequence of Photoshop image resources (8BIM 0x0404).
std::vector<uint8_t> IptcOfImageResources(std::span<const uint8_t> resources);

// file (a JPEG, PNG, WebP or TIFF file as our writers make them) with meta's
// blocks added. width and height are the picture's (the WebP canvas).
std::vector<uint8_t> SpliceJpegMetadata(std::span<const uint8_t> file, const TPictureMetadata& meta);
std::vector<uint8_t> SplicePngMetadata(std::span<const uint8_t> file, const TPictureMetadata& meta);
std::vector<uint8_t> SpliceWebPMetadata(std::span<const uint8_t> file, const TPictureMetadata& meta, int width,
                                        int height);
// TIFF carries the ICC profile, the XMP packet and the IPTC record as tags,
// and of the EXIF block the camera's make and model, the orientation and
// the date taken.
// With a gap (see AddTiffFields), file lacks the gap's bytes and so does the
// result.
std::vector<uint8_t> SpliceTiffMetadata(std::span<const uint8_t> file, const TPictureMetadata& meta,
                                        TTiffGap gap = {});

}  // namespace lumivance
