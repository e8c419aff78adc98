// SPDX-License-Identifier: GPL-3.0-or-later
// Metadata blocks for the tests of writers that carry them: a small EXIF
// TIFF structure with a camera maker, an XMP packet, and an ICC profile
// Debian ships (icc-profiles-free).
#pragma once

#include <memory>
#include <string>

#include "imaging/Metadata.h"

namespace lumivance::test {

inline constexpr const char* kTestCameraMaker = "Lumicam";
inline constexpr const char* kAdobeCompatibleProfile = "/usr/share/color/icc/compatibleWithAdobeRGB1998.icc";

// exif: "II" TIFF with IFD0 holding Make = kTestCameraMaker; xmp: a packet
// with a dc:title; icc: the profile above when withProfile (empty when the
// file is missing).
std::shared_ptr<TPictureMetadata> MakeTestMetadata(bool withProfile);

}  // namespace lumivance::test
