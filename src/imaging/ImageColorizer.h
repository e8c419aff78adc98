// SPDX-License-Identifier: GPL-3.0-or-later
// TImageColorizer: the image control of the main window's left pane. It
// keeps the original picture and the processed picture, and recomputes the
// processed picture in one pass whenever the original or an effect changes.
#pragma once

#include <memory>

#include "imaging/PictureDisplay.h"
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

    // Effect properties. Each setter stores the value as documented and runs
    // the render pass, even when the value is unchanged.
    int PicBrightness() const { return effects_.brightness; }
    void SetPicBrightness(int value);
    int PicContrast() const { return effects_.contrast; }
    void SetPicContrast(int value);
    bool PicGrayScale() const { return effects_.grayScale; }
    void SetPicGrayScale(bool value);
    int PicLightness() const { return effects_.lightness; }
    void SetPicLightness(int value);
    int PicDarkness() const { return effects_.darkness; }
    void SetPicDarkness(int value);
    int PicSaturation() const { return effects_.saturation; }
    void SetPicSaturation(int value);
    int PicSplitlight() const { return effects_.splitlight; }
    void SetPicSplitlight(int value);
    bool PicInvert() const { return effects_.invert; }
    void SetPicInvert(bool value);
    int PicPosterize() const { return effects_.posterize; }
    void SetPicPosterize(int value);
    int PicSolorize() const { return effects_.solorize; }
    void SetPicSolorize(int value);

    // Noise and neighbourhood effects: their results are cached in the noise
    // and effect buffers (ImageColorizerEffects.cpp).
    int PicColorNoise() const { return colorNoise_; }
    void SetPicColorNoise(int value);
    int PicMonoNoise() const { return monoNoise_; }
    void SetPicMonoNoise(int value);
    bool PicEmboss() const { return emboss_; }
    void SetPicEmboss(bool value);
    int PicMosaic() const { return mosaic_; }
    void SetPicMosaic(int value);
    int PicSplitBlur() const { return splitBlur_; }
    void SetPicSplitBlur(int value);
    int PicGaussianBlur() const { return gaussianBlur_; }
    void SetPicGaussianBlur(int value);
    int PicAntiAlias() const { return antiAlias_; }
    void SetPicAntiAlias(int value);
    int PicTrace() const { return trace_; }
    void SetPicTrace(int value);
    int PicTile() const { return tile_; }
    void SetPicTile(int value);

    const TBitmap* NoiseBuffer() const { return noiseBuffer_.get(); }
    const TBitmap* EffectBuffer() const { return effectBuffer_.get(); }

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
    void releaseBuffers();
    // Before the per-pixel pass: rebuilds a missing noise or effect buffer
    // by running its setter with the stored value.
    void rebuildMissingBuffers();
    // Sets the six other neighbourhood properties to 0 / false.
    enum class Neighbourhood { Emboss, Mosaic, SplitBlur, GaussianBlur, AntiAlias, Trace, Tile };
    void clearOtherNeighbourhoods(Neighbourhood keep);
    // Makes the effect buffer a copy of the original bitmap; false without a picture.
    bool startEffectBuffer();
    // The random generator shared by the noise setters.
    void fillNoise(int amplitude, bool grey);

    std::unique_ptr<TPicture> pictureOriginal_;
    std::unique_ptr<TBitmap> noiseBuffer_;
    std::unique_ptr<TBitmap> effectBuffer_;
    TPointEffects effects_;
    int colorNoise_ = 0;
    int monoNoise_ = 0;
    bool emboss_ = false;
    int mosaic_ = 0;
    int splitBlur_ = 0;
    int gaussianBlur_ = 0;
    int antiAlias_ = 0;
    int trace_ = 0;
    int tile_ = 0;
    bool busy_ = false;
    int updateDepth_ = 0;
    bool passDue_ = false;
};

}  // namespace lumivance
