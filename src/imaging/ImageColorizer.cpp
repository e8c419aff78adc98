// SPDX-License-Identifier: GPL-3.0-or-later
#include "imaging/ImageColorizer.h"

#include <algorithm>
#include <exception>

#include "imaging/Bitmap.h"
#include "imaging/Canvas.h"
#include "imaging/Icon.h"

namespace lumivance {

TImageColorizer::TImageColorizer()
    : TPictureDisplay(/*centerAndProportional=*/false), pictureOriginal_(std::make_unique<TPicture>()) {
    pictureOriginal_->OnChange = [this](TObject*) { originalChanged(); };
}

TImageColorizer::~TImageColorizer() {
    // Nothing may reach this control while its pictures are released.
    pictureOriginal_->OnChange = nullptr;
}

void TImageColorizer::SetPictureOriginal(const TPicture* picture) { pictureOriginal_->Assign(picture); }

// --- Change handlers -------------------------------------------------------

void TImageColorizer::originalChanged() {
    if (busy_) return;
    TGraphic* original = pictureOriginal_->Graphic();
    if (original == nullptr) {
        Picture().SetGraphic(nullptr);
        return;
    }
    if (auto* bitmap = dynamic_cast<TBitmap*>(original)) {
        // A conversion is itself a change of the original and runs this handler
        // once more, nested, before this run goes on.
        bitmap->SetPixelFormat(pf24bit);
        Picture().SetGraphic(bitmap);
        cache_.Clear();
        state_.noiseFills.clear();
        newOriginal_ = true;
        RenderPass();
        return;
    }
    // Any other kind: draw it once onto a white 24-bit bitmap that replaces it.
    std::unique_ptr<TBitmap> converted;
    busy_ = true;
    try {
        pictureOriginal_->DetachGraphicNotifications();
        converted = OpaqueBitmapOf(*original);
        pictureOriginal_->SetGraphic(nullptr);  // releases the original graphic
        Picture().SetGraphic(converted.get());
        pictureOriginal_->Assign(&Picture());
    } catch (...) {
        busy_ = false;
        throw;
    }
    busy_ = false;
    converted.reset();
    cache_.Clear();
    state_.noiseFills.clear();
    newOriginal_ = true;
    RenderPass();
}

// --- Render pass -----------------------------------------------------------

void TImageColorizer::EndUpdate() {
    if (updateDepth_ > 0) --updateDepth_;
    if (updateDepth_ == 0 && passDue_) {
        passDue_ = false;
        RenderPass();
    }
}

TImageColorizer::TUpdate::~TUpdate() noexcept(false) {
    if (std::uncaught_exceptions() > 0) {
        // A setter failed: leave without the pass, the error goes on.
        c_.updateDepth_ = std::max(0, c_.updateDepth_ - 1);
        if (c_.updateDepth_ == 0) c_.passDue_ = false;
        return;
    }
    c_.EndUpdate();
}

void TImageColorizer::RenderPass() {
    if (updateDepth_ > 0) {
        passDue_ = true;
        return;
    }
    auto* source = dynamic_cast<TBitmap*>(pictureOriginal_->Graphic());
    auto* target = dynamic_cast<TBitmap*>(Picture().Graphic());
    if (source == nullptr || target == nullptr) {
        state_.noiseFills.clear();  // nothing to draw noise for
        return;
    }
    // A new original dropped what the cache kept: the settings that need a
    // buffer are stored again for its size (the mosaic and tiles depend on
    // it), and the noise is drawn anew, as their setters do.
    const int w = source->Width(), h = source->Height();
    if (newOriginal_ && state_.neighbourhood != TNeighbourhood::None) {
        static constexpr std::pair<TNeighbourhood, TEffectKind> kKinds[] = {
            {TNeighbourhood::Emboss, TEffectKind::Emboss},     {TNeighbourhood::Mosaic, TEffectKind::Mosaic},
            {TNeighbourhood::SplitBlur, TEffectKind::SplitBlur}, {TNeighbourhood::GaussianBlur, TEffectKind::GaussianBlur},
            {TNeighbourhood::AntiAlias, TEffectKind::AntiAlias}, {TNeighbourhood::Trace, TEffectKind::Trace},
            {TNeighbourhood::Tile, TEffectKind::Tile}};
        for (const auto& [n, kind] : kKinds)
            if (state_.neighbourhood == n) {
                FoldEffect(state_, TEffectSetting{kind, state_.neighbourhoodValue}, w, h);
                break;
            }
    }
    if (cache_.Noise() == nullptr && state_.noiseFills.empty()) {
        if (state_.colorNoise > 0)
            FoldEffect(state_, TEffectSetting{TEffectKind::ColorNoise, state_.colorNoise}, w, h);
        else if (state_.monoNoise > 0)
            FoldEffect(state_, TEffectSetting{TEffectKind::MonoNoise, state_.monoNoise}, w, h);
    }
    newOriginal_ = false;
    try {
        RenderEffects(state_, *source, *target, cache_);
    } catch (...) {
        state_.noiseFills.clear();
        throw;
    }
    state_.noiseFills.clear();
    Repaint();
}

}  // namespace lumivance
