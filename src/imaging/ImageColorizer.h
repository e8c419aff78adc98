// SPDX-License-Identifier: GPL-3.0-or-later
// TImageColorizer: the image control of the main window's left pane. It
// keeps the original picture and the processed picture, and recomputes the
// processed picture in one pass whenever the original or an effect changes.
#pragma once

#include <memory>
#include <vector>

#include "imaging/PictureDisplay.h"
#include "imaging/Steps.h"
#include "imaging/effects/PointEffects.h"

namespace lumivance {

class TBitmap;

class TImageColorizer : public TPictureDisplay {
public:
    TImageColorizer();
    ~TImageColorizer() override;
    TImageColorizer(const TImageColorizer&) = delete;
    TImageColorizer& operator=(const TImageColorizer&) = delete;

    // The original picture (loaded, cleared and pasted into by the main window).
    TPicture& PictureOriginal() { return *pictureOriginal_; }
    // Assigns the original holder from picture (a copy; null clears it).
    void SetPictureOriginal(const TPicture* picture);
    // Picture(): the processed picture, what is painted, exported and copied.

    // Effect properties: a view over the settings (TEffectState) that the
    // render function (Steps.h) applies. Each setter stores the value as
    // documented and runs the render pass, even when the value is unchanged.
    int PicBrightness() const { return state_.point.brightness; }
    void SetPicBrightness(int value) { set(TEffectKind::Brightness, value); }
    int PicContrast() const { return state_.point.contrast; }
    void SetPicContrast(int value) { set(TEffectKind::Contrast, value); }
    bool PicGrayScale() const { return state_.point.grayScale; }
    void SetPicGrayScale(bool value);
    int PicLightness() const { return state_.point.lightness; }
    void SetPicLightness(int value) { set(TEffectKind::Lightness, value); }
    int PicDarkness() const { return state_.point.darkness; }
    void SetPicDarkness(int value) { set(TEffectKind::Darkness, value); }
    int PicSaturation() const { return state_.point.saturation; }
    void SetPicSaturation(int value) { set(TEffectKind::Saturation, value); }
    int PicSplitlight() const { return state_.point.splitlight; }
    void SetPicSplitlight(int value) { set(TEffectKind::Splitlight, value); }
    bool PicInvert() const { return state_.point.invert; }
    void SetPicInvert(bool value);
    int PicPosterize() const { return state_.point.posterize; }
    void SetPicPosterize(int value) { set(TEffectKind::Posterize, value); }
    int PicSolorize() const { return state_.point.solarise; }
    void SetPicSolorize(int value) { set(TEffectKind::Solarise, value); }

    // Noise and neighbourhood effects: their results are kept in the render
    // cache (the noise and effect buffers), so moving a colour slider re-runs
    // only the per-pixel pass. A noise setter draws new noise.
    int PicColorNoise() const { return state_.colorNoise; }
    void SetPicColorNoise(int value) { set(TEffectKind::ColorNoise, value); }
    int PicMonoNoise() const { return state_.monoNoise; }
    void SetPicMonoNoise(int value) { set(TEffectKind::MonoNoise, value); }
    bool PicEmboss() const { return state_.neighbourhood == TNeighbourhood::Emboss; }
    void SetPicEmboss(bool value);
    int PicMosaic() const { return state_.NeighbourhoodValue(TNeighbourhood::Mosaic); }
    void SetPicMosaic(int value) { set(TEffectKind::Mosaic, value); }
    int PicSplitBlur() const { return state_.NeighbourhoodValue(TNeighbourhood::SplitBlur); }
    void SetPicSplitBlur(int value) { set(TEffectKind::SplitBlur, value); }
    int PicGaussianBlur() const { return state_.NeighbourhoodValue(TNeighbourhood::GaussianBlur); }
    void SetPicGaussianBlur(int value) { set(TEffectKind::GaussianBlur, value); }
    int PicAntiAlias() const { return state_.NeighbourhoodValue(TNeighbourhood::AntiAlias); }
    void SetPicAntiAlias(int value) { set(TEffectKind::AntiAlias, value); }
    int PicTrace() const { return state_.NeighbourhoodValue(TNeighbourhood::Trace); }
    void SetPicTrace(int value) { set(TEffectKind::Trace, value); }
    int PicTile() const { return state_.NeighbourhoodValue(TNeighbourhood::Tile); }
    void SetPicTile(int value) { set(TEffectKind::Tile, value); }

    const TBitmap* NoiseBuffer() const { return cache_.Noise(); }
    const TBitmap* EffectBuffer() const { return cache_.Effect(); }

    // The settings as steps (only those in use), in a fixed order: what a
    // recipe needs to give the same picture (with new noise).
    std::vector<TStep> Steps() const;

    bool Busy() const { return busy_; }

    // Recomputes the processed picture from the source (render pass).
    // Between BeginUpdate and EndUpdate it only notes that a pass is due.
    void RenderPass();

    // Several settings at once: the setters between BeginUpdate and the
    // matching EndUpdate store their values and build their buffers as
    // usual, and EndUpdate runs one render pass for all of them. The result
    // is the one the setters give one by one. Calls nest.
    void BeginUpdate() { ++updateDepth_; }
    void EndUpdate();
    // BeginUpdate for a scope; the pass runs when the scope ends normally.
    class TUpdate {
    public:
        explicit TUpdate(TImageColorizer& c) : c_(c) { c_.BeginUpdate(); }
        ~TUpdate() noexcept(false);
        TUpdate(const TUpdate&) = delete;
        TUpdate& operator=(const TUpdate&) = delete;

    private:
        TImageColorizer& c_;
    };

    TNotifyEvent OnMouseEnter;
    TNotifyEvent OnMouseExit;
    void MouseEnter() override { if (OnMouseEnter) OnMouseEnter(this); }
    void MouseLeave() override { if (OnMouseExit) OnMouseExit(this); }

private:
    void originalChanged();
    void set(TEffectKind kind, int value);
    int originalWidth() const;
    int originalHeight() const;

    std::unique_ptr<TPicture> pictureOriginal_;
    TEffectState state_;
    TRenderCache cache_;
    bool busy_ = false;
    bool newOriginal_ = false;  // the settings are to be stored again for a new original's size
    int updateDepth_ = 0;
    bool passDue_ = false;
};

}  // namespace lumivance
