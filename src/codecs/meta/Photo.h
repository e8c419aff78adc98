// SPDX-License-Identifier: GPL-3.0-or-later
// What opening a photo does before any other step (its EXIF orientation,
// its colour profile to sRGB), and the metadata written with each output:
// the source's blocks, edited where the picture changed what they describe.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "imaging/Metadata.h"

namespace lumivance {

class TBitmap;
class TGraphic;

// The user's choices about metadata and colour.
struct TMetadataChoice {
    bool strip = false;        // --strip: no EXIF, XMP or IPTC in outputs
    bool stripGps = false;     // --strip-gps: no location
    bool keepDates = false;    // --keep-dates: outputs get their input's modification time
    bool autoOrient = true;    // --no-auto-orient turns it off
    bool keepProfile = false;  // --keep-profile: stored pixels and their profile kept where the output can carry it
};

// What opening did to the pixels.
struct TOpenedPhoto {
    int orientation = 1;     // the EXIF orientation applied (1: none)
    bool converted = false;  // the pixels were converted from their profile to sRGB
    bool inProfile = false;  // the pixels are still those of the source's profile
    std::vector<std::string> notes;  // French, for the report
};

// The EXIF orientation of meta (1 to 8; 1 when absent or unreadable).
int ExifOrientation(const TPictureMetadata& meta);

// The picture as it opens: upright (unless choice.autoOrient is off) and in
// sRGB (unless choice.keepProfile and the output can carry the profile).
// Null when the opened graphic needs neither step; what says what was done.
std::unique_ptr<TBitmap> PrepareOpened(const TGraphic& opened, const TMetadataChoice& choice,
                                       bool outputCarriesProfile, TOpenedPhoto& what);

// The blocks to write with an output of width × height; null: none.
std::shared_ptr<const TPictureMetadata> OutputMetadata(const TPictureMetadata& source, const TMetadataChoice& choice,
                                                       const TOpenedPhoto& opened, int width, int height);

// The facts shown by the information window and --info --json.
struct TPhotoFacts {
    std::string camera;          // "Make Model", the model alone when it names the maker
    std::string dateTaken;       // DateTimeOriginal as stored
    int orientation = 0;         // 0: none stored
    std::string profile;         // the profile's description; empty: none
    bool location = false;       // a GPS IFD or XMP location
    std::vector<std::string> warnings;
};
TPhotoFacts PhotoFacts(const TPictureMetadata& meta);

}  // namespace lumivance
