// SPDX-License-Identifier: GPL-3.0-or-later
// The colorizer's noise and neighbourhood setters: their results are cached
// in the noise and effect buffers, so moving a colour slider re-runs only the
// per-pixel pass.
#include <algorithm>
#include <memory>

#include "imaging/Bitmap.h"
#include "imaging/ImageColorizer.h"
#include "imaging/effects/Neighbourhood.h"

namespace lumivance {

namespace {

// Runs an effect on the freshly copied buffer. An effect that fails (row
// access beyond the picture) releases the buffer, so that no half-made or
// untouched copy is later taken for the effect's result; the next render
// pass then runs the setter again and reports the failure again.
template <typename Effect>
void applyOrRelease(std::unique_ptr<TBitmap>& buffer, Effect effect) {
    try {
        effect(*buffer);
    } catch (...) {
        buffer.reset();
        throw;
    }
}

}  // namespace

// Leaves at most one neighbourhood property set, which is what lets all seven share the single
// effect buffer. Only the values are cleared here; the calling setter then rebuilds or releases
// the buffer.
void TImageColorizer::clearOtherNeighbourhoods(Neighbourhood keep) {
    if (keep != Neighbourhood::Emboss) emboss_ = false;
    if (keep != Neighbourhood::Mosaic) mosaic_ = 0;
    if (keep != Neighbourhood::SplitBlur) splitBlur_ = 0;
    if (keep != Neighbourhood::GaussianBlur) gaussianBlur_ = 0;
    if (keep != Neighbourhood::AntiAlias) antiAlias_ = 0;
    if (keep != Neighbourhood::Trace) trace_ = 0;
    if (keep != Neighbourhood::Tile) tile_ = 0;
}

// Each effect starts again from the original, not from the previous effect's result, so moving a
// slider does not pile one blur on another. An original that is not a bitmap counts as no picture.
bool TImageColorizer::startEffectBuffer() {
    auto* original = dynamic_cast<TBitmap*>(pictureOriginal_->Graphic());
    if (original == nullptr) {
        effectBuffer_.reset();
        return false;
    }
    if (!effectBuffer_) effectBuffer_ = std::make_unique<TBitmap>();
    effectBuffer_->Assign(original);
    return true;
}

void TImageColorizer::SetPicEmboss(bool value) {
    emboss_ = value;
    clearOtherNeighbourhoods(Neighbourhood::Emboss);
    // Without a bitmap the property stays set and the buffer stays null, so a later render pass
    // can build it through rebuildMissingBuffers.
    if (value && startEffectBuffer())
        applyOrRelease(effectBuffer_, [](TBitmap& b) { Emboss(b); });
    else
        effectBuffer_.reset();
    RenderPass();
}

void TImageColorizer::SetPicMosaic(int value) {
    value = std::max(value, 0);
    // The block size is capped at the longer side: 1000 on a 640 by 480 picture becomes 640. With
    // no picture the value is kept uncapped, and is capped when the rebuild passes it through here
    // again.
    if (pictureOriginal_->Graphic() != nullptr)
        value = std::min(value, std::max(pictureOriginal_->Width(), pictureOriginal_->Height()));
    mosaic_ = value;
    clearOtherNeighbourhoods(Neighbourhood::Mosaic);
    if (value > 0 && startEffectBuffer())
        applyOrRelease(effectBuffer_, [&](TBitmap& b) { Mosaic(b, value); });
    else
        effectBuffer_.reset();
    RenderPass();
}

void TImageColorizer::SetPicSplitBlur(int value) {
    // The effect reads the clamped member, not the argument: 300 runs as 255, and -5 becomes 0,
    // which releases the buffer.
    splitBlur_ = std::clamp(value, 0, 255);
    clearOtherNeighbourhoods(Neighbourhood::SplitBlur);
    if (splitBlur_ > 0 && startEffectBuffer())
        applyOrRelease(effectBuffer_, [&](TBitmap& b) { SplitBlur(b, splitBlur_); });
    else
        effectBuffer_.reset();
    RenderPass();
}

void TImageColorizer::SetPicGaussianBlur(int value) {
    gaussianBlur_ = std::clamp(value, 0, 50);
    clearOtherNeighbourhoods(Neighbourhood::GaussianBlur);
    if (gaussianBlur_ > 0 && startEffectBuffer())
        applyOrRelease(effectBuffer_, [&](TBitmap& b) { GaussianBlur(b, gaussianBlur_); });
    else
        effectBuffer_.reset();
    RenderPass();
}

void TImageColorizer::SetPicAntiAlias(int value) {
    antiAlias_ = std::clamp(value, 0, 50);
    clearOtherNeighbourhoods(Neighbourhood::AntiAlias);
    if (antiAlias_ > 0 && startEffectBuffer())
        applyOrRelease(effectBuffer_, [&](TBitmap& b) { AntiAlias(b, antiAlias_); });
    else
        effectBuffer_.reset();
    RenderPass();
}

void TImageColorizer::SetPicTrace(int value) {
    trace_ = std::clamp(value, 0, 10);
    clearOtherNeighbourhoods(Neighbourhood::Trace);
    if (trace_ > 0 && startEffectBuffer())
        applyOrRelease(effectBuffer_, [&](TBitmap& b) { Trace(b, trace_); });
    else
        effectBuffer_.reset();
    RenderPass();
}

void TImageColorizer::SetPicTile(int value) {
    tile_ = std::max(value, 0);
    clearOtherNeighbourhoods(Neighbourhood::Tile);
    // The property is a number of tiles per side, turned here into a tile size of at least 10
    // pixels. On 800 by 600, a value of 4 gives tiles of 200 by 150.
    int tw = 10, th = 10;
    auto* original = dynamic_cast<TBitmap*>(pictureOriginal_->Graphic());
    if (tile_ > 0 && original != nullptr) {
        const int w = original->Width(), h = original->Height();
        th = std::max(10, h / tile_);
        tw = std::max(10, w / tile_);
        // When both sides hit the minimum, the stored count is lowered to match: 100 on 800 by 600
        // becomes 80. A picture under 10 pixels on both sides gives 0, which turns the effect off.
        if (tw == 10 && th == 10) tile_ = std::max(w, h) / 10;
    }
    // The lambda may dereference original because startEffectBuffer succeeds only if the same cast
    // gave a bitmap.
    if (tile_ > 0 && startEffectBuffer())
        applyOrRelease(effectBuffer_, [&](TBitmap& b) { Tile(b, *original, tw, th); });
    else
        effectBuffer_.reset();
    RenderPass();
}

// The noise buffer takes the original's size, and a zero amplitude or a missing picture releases
// it. It is filled again on every call, even for an unchanged amplitude.
void TImageColorizer::fillNoise(int amplitude, bool grey) {
    auto* original = pictureOriginal_->Graphic();
    if (amplitude > 0 && original != nullptr) {
        if (!noiseBuffer_) noiseBuffer_ = std::make_unique<TBitmap>();
        noiseBuffer_->SetPixelFormat(pf24bit);
        noiseBuffer_->SetWidth(original->Width());
        noiseBuffer_->SetHeight(original->Height());
        FillNoise(*noiseBuffer_, amplitude, grey);
    } else {
        noiseBuffer_.reset();
    }
}

// Colour and mono noise share one buffer, so setting either clears the other. Neighbourhood
// effects have their own buffer and can be combined with noise.
void TImageColorizer::SetPicColorNoise(int value) {
    colorNoise_ = std::max(value, 0);
    monoNoise_ = 0;
    fillNoise(colorNoise_, /*grey=*/false);
    RenderPass();
}

void TImageColorizer::SetPicMonoNoise(int value) {
    monoNoise_ = std::max(value, 0);
    colorNoise_ = 0;
    fillNoise(monoNoise_, /*grey=*/true);
    RenderPass();
}

// Restores from the stored values what releaseBuffers dropped when the original changed. Each
// setter called here ends in RenderPass, which enters this method again; the recursion stops
// because the buffer then exists, or the setter has reduced its value to 0.
void TImageColorizer::rebuildMissingBuffers() {
    if (!noiseBuffer_) {
        if (colorNoise_ > 0)
            SetPicColorNoise(colorNoise_);
        else if (monoNoise_ > 0)
            SetPicMonoNoise(monoNoise_);
    }
    // Checked only after the noise step, whose nested render pass may already have built the
    // effect buffer.
    if (effectBuffer_) return;
    if (emboss_)
        SetPicEmboss(true);
    else if (mosaic_ > 0)
        SetPicMosaic(mosaic_);
    else if (splitBlur_ > 0)
        SetPicSplitBlur(splitBlur_);
    else if (gaussianBlur_ > 0)
        SetPicGaussianBlur(gaussianBlur_);
    else if (antiAlias_ > 0)
        SetPicAntiAlias(antiAlias_);
    else if (trace_ > 0)
        SetPicTrace(trace_);
    else if (tile_ > 0)
        SetPicTile(tile_);
}

}  // namespace lumivance
