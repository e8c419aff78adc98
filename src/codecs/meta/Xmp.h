// SPDX-License-Identifier: GPL-3.0-or-later
// The few edits the program makes in an XMP packet, on its text: the
// location properties found and removed, the orientation set to 1.
#pragma once

#include <string>

namespace lumivance {

// True when packet holds a location property (an element or attribute
// whose local name starts with "GPS", as exif:GPSLatitude).
bool XmpHasGps(const std::string& packet);
// packet without its location properties, elements and attributes alike.
std::string StripXmpGps(const std::string& packet);
// packet with tiff:Orientation, where present, set to 1.
std::string XmpOrientationToOne(const std::string& packet);
// packet with every simple property name (an attribute or an element of
// text only, as "exif:PixelXDimension") set to value.
std::string XmpSetProperty(const std::string& packet, const std::string& name, const std::string& value);

}  // namespace lumivance
