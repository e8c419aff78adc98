// SPDX-License-Identifier: GPL-3.0-or-later
// The colorizer's setters: each folds its setting into the stored settings
// (FoldEffect, the same fold a recipe's steps go through) and runs the
// render pass.
#include <algorithm>

#include "imaging/Bitmap.h"
#include "imaging/ImageColorizer.h"

namespace lumivance {

// With no original the fold gets a size of 0 × 0.
int TImageColorizer::originalWidth() const {
    return pictureOriginal_->Graphic() != nullptr ? pictureOriginal_->Width() : 0;
}

int TImageColorizer::originalHeight() const {
    return pictureOriginal_->Graphic() != nullptr ? pictureOriginal_->Height() : 0;
}

// The fold comes first because RenderPass reads only state_, not the arguments. Between
// BeginUpdate and EndUpdate the value is still stored at once; only the pass waits.
void TImageColorizer::set(TEffectKind kind, int value) {
    FoldEffect(state_, TEffectSetting{kind, value}, originalWidth(), originalHeight());
    RenderPass();
}

// A plain flag needs no buffer and no image size, so it is written straight into the point
// settings without a fold.
void TImageColorizer::SetPicGrayScale(bool value) {
    state_.point.grayScale = value;
    RenderPass();
}

void TImageColorizer::SetPicInvert(bool value) {
    state_.point.invert = value;
    RenderPass();
}

// Switching on goes through the common setter with the value 1. Switching off clears whichever
// neighbourhood effect is set, so a call with false while a mosaic of 8 is active removes the
// mosaic too.
void TImageColorizer::SetPicEmboss(bool value) {
    if (value) return set(TEffectKind::Emboss, 1);
    // Off: no neighbourhood effect at all, as turning any one on clears the others.
    state_.neighbourhood = TNeighbourhood::None;
    state_.neighbourhoodValue = 0;
    RenderPass();
}

// The order is that of the calls below, not the order in which the settings were made. With invert
// on, brightness 10 and mosaic 8 the result is Brightness 10, Invert 0, Mosaic 8.
std::vector<TStep> TImageColorizer::Steps() const {
    using K = TEffectKind;
    std::vector<TStep> steps;
    const TPointEffects& p = state_.point;
    auto add = [&](bool used, K kind, int value) {
        if (used) steps.emplace_back(TEffectSetting{kind, value});
    };
    add(p.brightness != 0, K::Brightness, p.brightness);
    add(p.contrast != 0, K::Contrast, p.contrast);
    add(p.saturation != 0, K::Saturation, p.saturation);
    // The two flags carry the value 0: the step is added only when the flag is on, so its presence
    // is the setting.
    add(p.grayScale, K::GrayScale, 0);
    add(p.invert, K::Invert, 0);
    add(p.lightness != 0, K::Lightness, p.lightness);
    add(p.darkness != 0, K::Darkness, p.darkness);
    add(p.splitlight != 0, K::Splitlight, p.splitlight);
    add(p.posterize != 0, K::Posterize, p.posterize);
    add(p.solarise != 0, K::Solarise, p.solarise);
    add(state_.colorNoise != 0, K::ColorNoise, state_.colorNoise);
    add(state_.monoNoise != 0, K::MonoNoise, state_.monoNoise);
    static constexpr std::pair<TNeighbourhood, K> kNeighbourhoods[] = {
        {TNeighbourhood::Emboss, K::Emboss},     {TNeighbourhood::Mosaic, K::Mosaic},
        {TNeighbourhood::SplitBlur, K::SplitBlur}, {TNeighbourhood::GaussianBlur, K::GaussianBlur},
        {TNeighbourhood::AntiAlias, K::AntiAlias}, {TNeighbourhood::Trace, K::Trace},
        {TNeighbourhood::Tile, K::Tile}};
    // state_ holds one neighbourhood kind, so at most one row matches; None matches no row and
    // adds no step.
    for (const auto& [n, kind] : kNeighbourhoods)
        add(state_.neighbourhood == n, kind, state_.neighbourhoodValue);
    return steps;
}

}  // namespace lumivance
