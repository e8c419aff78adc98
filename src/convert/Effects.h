// SPDX-License-Identifier: GPL-3.0-or-later
// The effect settings a conversion applies to a picture: one entry per
// colorizer property, with the option name the command-line twin gives it.
#pragma once

#include <string>
#include <vector>

#include "imaging/Steps.h"  // TEffectKind, TEffectSetting

namespace lumivance {

class TImageColorizer;

struct TEffectOptionInfo {
    TEffectKind kind;
    const char* option;  // "--brightness"
    const char* help;    // French, for --help
    bool takesValue;
};

// Every effect in the order --help lists them.
const std::vector<TEffectOptionInfo>& EffectOptions();
const TEffectOptionInfo* FindEffectOption(const std::string& option);

// Runs the colorizer's setter of one setting.
void ApplyEffect(TImageColorizer& colorizer, const TEffectSetting& setting);
// Runs the setters in the order given, with one render pass for all of them.
void ApplyEffects(TImageColorizer& colorizer, const std::vector<TEffectSetting>& settings);

}  // namespace lumivance
