// SPDX-License-Identifier: GPL-3.0-or-later
// What opening a photo does before any other step (its EXIF orientation,
// its colour profile to sRGB), and the metadata written with each output:
// the source's blocks, edited where the picture changed what they describe.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "imaging/Metadata.h"
#include "imaging/Steps.h"

namespace lumivance {

class TBitmap;
class TGraphic;

// The user's choices about metadata, orientation and colour.
struct TPhotoChoice {
    bool strip = false;        // --strip: no EXIF, XMP or IPTC in outputs
    bool stripGps = false;     // --strip-gps: no location
    bool autoOrient = true;    // --no-auto-orient turns it off
    bool keepProfile = false;  // --keep-profile: stored pixels and their profile kept where the output can carry it
};

// What opening did to the pixels.
struct TOpenedPhoto {
    int orientation = 1;     // the EXIF orientation applied (1: none)
    bool converted = false;  // the pixels are converted from their profile to sRGB
    bool inProfile = false;  // the pixels are still those of the source's profile
    std::vector<std::string> notes;  // French, for the report
};

// The EXIF orientation of meta (1 to 8; 1 when absent or unreadable).
int ExifOrientation(const TPictureMetadata& meta);

// What opening a picture with meta does: upright (unless choice.autoOrient
// is off) and in sRGB (unless choice.keepProfile and the output can carry
// the profile).
TOpenedPhoto PlanOpening(const TPictureMetadata& meta, const TPhotoChoice& choice, bool outputCarriesProfile);
// The steps that carry out plan, to run before every other step.
std::vector<TStep> OpeningSteps(const TOpenedPhoto& plan, const TPictureMetadata& meta);

// The picture as it opens, for the window: PlanOpening's steps applied to
// the opened graphic. Null when it needs none; what says what was done.
std::unique_ptr<TBitmap> PrepareOpened(const TGraphic& opened, const TPhotoChoice& choice,
                                       bool outputCarriesProfile, TOpenedPhoto& what);

// The blocks to write with an output of width × height; null: none.
std::shared_ptr<const TPictureMetadata> OutputMetadata(const TPictureMetadata& source, const TPhotoChoice& choice,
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
