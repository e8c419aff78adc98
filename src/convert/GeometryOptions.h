// SPDX-License-Identifier: GPL-3.0-or-later
// The geometry options of a conversion (--resize, --long-edge, --rotate,
// --crop, --sharpen…) read into steps, and the steps run on a picture or on
// every frame of an animation. The resize modifiers (--filter, --linear,
// --shrink-only) apply to every resize of the command wherever they stand.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "codecs/Animation.h"
#include "imaging/geometry/GeometryStep.h"

namespace lumivance {

class TBitmap;

struct TGeometryOptionInfo {
    const char* option;  // "--resize"
    const char* help;    // French, for --help
    enum class TValue { None, Required, Optional } value;  // Optional: only as --option=value
    const char* valueName;  // in --help: "TAILLE", "N"…
};

// Every geometry option in the order --help lists them.
const std::vector<TGeometryOptionInfo>& GeometryOptions();
const TGeometryOptionInfo* FindGeometryOption(const std::string& option);

// What --filter, --linear and --shrink-only said.
struct TResizeModifiers {
    std::optional<TResampleFilter> filter;
    bool linear = false;
    bool shrinkOnly = false;
};

// Reads one geometry option and its value (empty for an option without
// one): a step is appended to steps, or a modifier set. false with a French
// message in error for a value that cannot be read.
bool ParseGeometryOption(const std::string& option, const std::string& value, std::vector<TGeometryStep>& steps,
                         TResizeModifiers& modifiers, std::string& error);
// Gives every resize step the modifiers.
void ApplyResizeModifiers(std::vector<TGeometryStep>& steps, const TResizeModifiers& modifiers);

// Runs the steps in order. logical: the picture's size at full decode (the
// bitmap's own size unless it was decoded at a reduced scale). Returns
// null when steps is empty.
std::unique_ptr<TBitmap> ApplyGeometrySteps(const TBitmap& picture, const std::vector<TGeometryStep>& steps,
                                            TPixelSize logical);
std::unique_ptr<TBitmap> ApplyGeometrySteps(const TBitmap& picture, const std::vector<TGeometryStep>& steps);
// The same for every frame of an animation; delays and loops stay, the
// canvas takes the frames' new size.
void ApplyGeometrySteps(TAnimation& animation, const std::vector<TGeometryStep>& steps);

}  // namespace lumivance
