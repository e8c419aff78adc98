// SPDX-License-Identifier: GPL-3.0-or-later
#include "convert/Recipe.h"

#include "codecs/FormatTable.h"

namespace lumivance {

const TFormatRow& TRecipe::Format() const { return FormatOf(format); }

void TRecipe::AddEffects(const std::vector<TEffectSetting>& effects) {
    for (const TEffectSetting& e : effects) steps.emplace_back(e);
}

}  // namespace lumivance
