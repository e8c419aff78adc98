// SPDX-License-Identifier: GPL-3.0-or-later
#include "convert/Recipe.h"

#include "codecs/FormatTable.h"

namespace lumivance {

const TFormatRow& TRecipe::Format() const { return FormatOf(format); }

void TRecipe::AddEffects(const std::vector<TEffectSetting>& effects) {
    for (const TEffectSetting& e : effects) steps.emplace_back(e);
}

// One index walks geometry while the loop walks effects, so geometry must be sorted by
// afterEffects. With effects A, B and geometry placed after 0 and 2, the steps become geometry, A,
// B, geometry; the pass at e == effects.size() adds the last.
void TRecipe::AddSteps(const std::vector<TEffectSetting>& effects, const std::vector<TPlacedGeometryStep>& geometry) {
    size_t g = 0;
    for (size_t e = 0; e <= effects.size(); ++e) {
        for (; g < geometry.size() && geometry[g].afterEffects <= e; ++g) steps.emplace_back(geometry[g].step);
        if (e < effects.size()) steps.emplace_back(effects[e]);
    }
}

TPhotoChoice TRecipe::Photo() const {
    TPhotoChoice c;
    // Keep leaves both strip flags false; at most one is ever set.
    c.strip = metadata == TMetadataChoice::Strip;
    c.stripGps = metadata == TMetadataChoice::StripLocation;
    c.autoOrient = autoOrient;
    c.keepProfile = keepProfile;
    return c;
}

}  // namespace lumivance
