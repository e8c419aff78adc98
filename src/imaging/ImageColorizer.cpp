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

// --- Per-pixel effect properties -------------------------------------------

void TImageColorizer::SetPicBrightness(int value) {
    effects_.brightness = std::clamp(value, -255, 255);
    RenderPass();
}

void TImageColorizer::SetPicContrast(int value) {
    effects_.contrast = std::max(value, -255);
    RenderPass();
}

void TImageColorizer::SetPicGrayScale(bool value) {
    effects_.grayScale = value;
    RenderPass();
}

void TImageColorizer::SetPicLightness(int value) {
    effects_.lightness = std::min(value, 255);
    RenderPass();
}

void TImageColorizer::SetPicDarkness(int value) {
    effects_.darkness = std::min(value, 255);
    RenderPass();
}

void TImageColorizer::SetPicSaturation(int value) {
    effects_.saturation = std::max(value, -255);
    RenderPass();
}

void TImageColorizer::SetPicSplitlight(int value) {
    effects_.splitlight = std::clamp(value, 0, 10);
    RenderPass();
}

void TImageColorizer::SetPicInvert(bool value) {
    effects_.invert = value;
    RenderPass();
}

void TImageColorizer::SetPicPosterize(int value) {
    effects_.posterize = std::max(value, 0);
    effects_.solorize = 0;
    RenderPass();
}

void TImageColorizer::SetPicSolorize(int value) {
    effects_.solorize = std::clamp(value, 0, 255);
    effects_.posterize = 0;
    RenderPass();
}

// --- Change handlers -------------------------------------------------------

void TImageColorizer::releaseBuffers() {
    noiseBuffer_.reset();
    effectBuffer_.reset();
}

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
        releaseBuffers();
        RenderPass();
        return;
    }
    // Any other kind: draw it once onto a white 24-bit bitmap that replaces it.
    auto converted = std::make_unique<TBitmap>();
    busy_ = true;
    try {
        pictureOriginal_->DetachGraphicNotifications();
        converted->SetPixelFormat(pf24bit);
        // No white background under a draw that paints every pixel itself.
        if (original->DrawPaintsEveryPixel()) {
            converted->SetSizeUnfilled(original->Width(), original->Height());
        } else {
            converted->SetWidth(original->Width());
            converted->SetHeight(original->Height());
        }
        converted->Canvas().Draw(0, 0, original);
        // What the file said beside its pixels (and its reader's warnings,
        // some of which only the draw raises) stays with them.
        converted->SetMetadata(original->Metadata());
        pictureOriginal_->SetGraphic(nullptr);  // releases the original graphic
        Picture().SetGraphic(converted.get());
        pictureOriginal_->Assign(&Picture());
    } catch (...) {
        busy_ = false;
        throw;
    }
    busy_ = false;
    converted.reset();
    releaseBuffers();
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
    if (source == nullptr || target == nullptr) return;
    rebuildMissingBuffers();
    // The setters run by the rebuild may have replaced either picture's graphic.
    source = dynamic_cast<TBitmap*>(pictureOriginal_->Graphic());
    target = dynamic_cast<TBitmap*>(Picture().Graphic());
    if (source == nullptr || target == nullptr) return;
    const TBitmap* from = effectBuffer_ ? effectBuffer_.get() : source;
    if (target->Width() != from->Width() || target->Height() != from->Height()) return;
    // With no per-pixel effect and no noise the result is the source itself:
    // the shown picture shares its pixels instead of copying them. A source
    // still holding its file's compressed bytes is copied, so that the result
    // is written from its pixels as before.
    if (effects_.Neutral() && !noiseBuffer_ && from->PixelFormat() == target->PixelFormat() &&
        from->OriginalFileBytes().empty()) {
        target->SharePixelsWith(*from);
        Repaint();
        return;
    }
    ApplyPointEffects(effects_, *from, noiseBuffer_.get(), *target);
    Repaint();
}

}  // namespace lumivance
