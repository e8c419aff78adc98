// SPDX-License-Identifier: GPL-3.0-or-later
#include "convert/Recipe.h"

#include "codecs/FormatTable.h"

namespace lumivance {

const TFormatRow& TRecipe::Format() const { return FormatOf(format); }

void TRecipe::AddEffects(const std::vector<TEffectSetting>& effects) {
    for (const TEffectSetting& e : effects) steps.emplace_back(e);
}

TPhotoChoice TRecipe::Photo() const {
    TPhotoChoice c;
    c.strip = metadata == TMetadataChoice::Strip;
    c.stripGps = metadata == TMetadataChoice::StripLocation;
    c.autoOrient = autoOrient;
    c.keepProfile = keepProfile;
    return c;
}

}  // namespace lumivance
