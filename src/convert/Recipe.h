// SPDX-License-Identifier: GPL-3.0-or-later
// A conversion as a value: the ordered pixel steps, the output format row
// with its options, the frame choice, the metadata choice and the save
// policy. The twin's arguments, the batch, the windows' exports and frame
// export build one; running it is separate (ConvertJob.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "codecs/Export.h"
#include "codecs/meta/Photo.h"
#include "imaging/Steps.h"
#include "runtime/SafeFile.h"

namespace lumivance {

struct TFormatRow;

// TRecipe::frame for every frame of an animation.
constexpr int kAllFrames = -1;

// A geometry step given among effect settings, after afterEffects of them
// (how the twin's options and the batch settings hold the order).
struct TPlacedGeometryStep {
    size_t afterEffects = 0;
    TGeometryStep step;
    bool operator==(const TPlacedGeometryStep&) const = default;
};

// What becomes of the input's metadata in the output.
enum class TMetadataChoice { Keep, Strip, StripLocation };

struct TRecipe {
    std::vector<TStep> steps;             // applied in this order
    TExportKind format = TExportKind::PNG;
    TExportOptions options;               // quality, lossless, speed, icon size, the TGA question
    // 0: the picture as opened. N ≥ 1: frame N of its animation (a still
    // picture is an animation of one frame). kAllFrames: every frame, as one
    // animated file when the format animates, else one file per frame.
    int frame = 0;
    TMetadataChoice metadata = TMetadataChoice::Keep;
    // Before every step: the picture turned upright by its EXIF orientation
    // (--no-auto-orient: as stored) and its pixels converted from their
    // profile to sRGB (--keep-profile: kept, with the profile, where the
    // format can carry one). The conversion puts these steps first once it
    // has read the input (OpeningSteps).
    bool autoOrient = true;
    bool keepProfile = false;
    // --keep-dates: the output gets its input's modification time.
    bool keepDates = false;
    // How the output is saved: replaced by default; FirstFreeName takes the
    // first free name of the policy's candidates (not for every frame to
    // still files, which the batch saves as one set).
    TSavePolicy save;
    // Formats with a quality: the highest quality whose file has at most
    // this many bytes (0: the options' quality).
    int64_t maxBytes = 0;
    // No output when it would be larger than the input.
    bool skipLarger = false;

    const TFormatRow& Format() const;
    // Appends the effect settings, in order, as steps.
    void AddEffects(const std::vector<TEffectSetting>& effects);
    // Appends the effect settings and the geometry steps among them.
    void AddSteps(const std::vector<TEffectSetting>& effects, const std::vector<TPlacedGeometryStep>& geometry);
    // The metadata, orientation and profile choices as the photo functions
    // take them.
    TPhotoChoice Photo() const;
};

}  // namespace lumivance
