// SPDX-License-Identifier: GPL-3.0-or-later
// TImageColorizer: the image control of the main window's left pane. It
// keeps the original picture and the processed picture, and recomputes the
// processed picture in one pass whenever the original or an effect changes.
#pragma once

#include <memory>

#include "imaging/ImageControl.h"
#include "imaging/Layout.h"
#include "imaging/Picture.h"
#include "imaging/effects/PointEffects.h"

namespace lumivance {

class TBitmap;

class TImageColorizer : public TGraphicControlModel {
public:
    TImageColorizer();
    ~TImageColorizer() override;
    TImageColorizer(const TImageColorizer&) = delete;
    TImageColorizer& operator=(const TImageColorizer&) = delete;

    // The original picture (loaded, cleared and pasted into by the main window).
    TPicture& PictureOriginal() { return *pictureOriginal_; }
    // Assigns the original holder from picture (a copy; null clears it).
    void SetPictureOriginal(const TPicture* picture);
    // The processed picture: what is painted, exported and copied.
    TPicture& Picture() { return *picture_; }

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

    // Layout properties: a changed value is stored and the picture-changed
    // handler runs.
    bool Center() const { return layout_.Center; }
    void SetCenter(bool value);
    bool Proportional() const { return layout_.Proportional; }
    void SetProportional(bool value);
    bool Stretch() const { return layout_.Stretch; }
    void SetStretch(bool value);
    bool Transparent() const { return transparent_; }
    void SetTransparent(bool value);
    bool IncrementalDisplay() const { return incrementalDisplay_; }
    void SetIncrementalDisplay(bool value) { incrementalDisplay_ = value; }
    int ZoomX() const { return layout_.ZoomX; }
    void SetZoomX(int value);
    int ZoomY() const { return layout_.ZoomY; }
    void SetZoomY(int value);
    bool ZoomEven() const { return zoomEven_; }
    void SetZoomEven(bool value);
    bool AutoSize() const { return autoSize_; }
    void SetAutoSize(bool value);

    // Where the processed picture is drawn inside the client area.
    TRect DestRect() const;
    void Paint(TCanvas& canvas) override;
    bool Drawing() const { return drawing_; }
    bool Busy() const { return busy_; }

    // Recomputes the processed picture from the source (render pass).
    void RenderPass();

    TNotifyEvent OnMouseEnter;
    TNotifyEvent OnMouseExit;
    TProgressEvent OnProgress;
    void MouseEnter() override { if (OnMouseEnter) OnMouseEnter(this); }
    void MouseLeave() override { if (OnMouseExit) OnMouseExit(this); }

private:
    void originalChanged();
    void pictureChanged();
    void progress(TObject* sender, TProgressStage stage, uint8_t percent, bool redrawNow, const TRect& rect,
                  const std::string& message);
    void releaseBuffers();
    // Render pass steps 2 and 3: rebuild a missing noise or effect buffer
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
    std::unique_ptr<TPicture> picture_;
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

    TPictureLayout layout_;
    bool transparent_ = false;
    bool incrementalDisplay_ = false;
    bool zoomEven_ = true;
    bool autoSize_ = false;
    bool busy_ = false;
    bool drawing_ = false;
};

}  // namespace lumivance
