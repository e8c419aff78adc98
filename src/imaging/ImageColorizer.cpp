// SPDX-License-Identifier: GPL-3.0-or-later
#include "imaging/ImageColorizer.h"

#include <algorithm>

#include "imaging/Bitmap.h"
#include "imaging/Canvas.h"
#include "imaging/Icon.h"

namespace lumivance {

TImageColorizer::TImageColorizer()
    : TGraphicControlModel(105, 105),
      pictureOriginal_(std::make_unique<TPicture>()),
      picture_(std::make_unique<TPicture>()) {
    pictureOriginal_->OnChange = [this](TObject*) { originalChanged(); };
    picture_->OnChange = [this](TObject*) { pictureChanged(); };
    picture_->OnProgress = [this](TObject* sender, TProgressStage stage, uint8_t percent, bool redraw, const TRect& r,
                                  const std::string& msg) { progress(sender, stage, percent, redraw, r, msg); };
}

TImageColorizer::~TImageColorizer() {
    // Nothing may reach this control while its pictures are released.
    pictureOriginal_->OnChange = nullptr;
    picture_->OnChange = nullptr;
    picture_->OnProgress = nullptr;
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

// --- Layout properties -----------------------------------------------------

void TImageColorizer::SetCenter(bool value) {
    if (value == layout_.Center) return;
    layout_.Center = value;
    pictureChanged();
}

void TImageColorizer::SetProportional(bool value) {
    if (value == layout_.Proportional) return;
    layout_.Proportional = value;
    pictureChanged();
}

void TImageColorizer::SetStretch(bool value) {
    if (value == layout_.Stretch) return;
    layout_.Stretch = value;
    pictureChanged();
}

void TImageColorizer::SetTransparent(bool value) {
    if (value == transparent_) return;
    transparent_ = value;
    pictureChanged();
}

void TImageColorizer::SetZoomX(int value) {
    if (value == layout_.ZoomX) return;
    layout_.ZoomX = value;
    if (zoomEven_) layout_.ZoomY = value;
    pictureChanged();
}

void TImageColorizer::SetZoomY(int value) {
    if (value == layout_.ZoomY) return;
    layout_.ZoomY = value;
    if (zoomEven_) layout_.ZoomX = value;
    pictureChanged();
}

void TImageColorizer::SetZoomEven(bool value) {
    if (value == zoomEven_) return;
    zoomEven_ = value;
    if (value) layout_.ZoomY = layout_.ZoomX;
    pictureChanged();
}

void TImageColorizer::SetAutoSize(bool value) {
    autoSize_ = value;
    pictureChanged();
}

TRect TImageColorizer::DestRect() const {
    return DestinationRect(layout_, picture_->Width(), picture_->Height(), ClientWidth(), ClientHeight());
}

void TImageColorizer::Paint(TCanvas& canvas) {
    const bool wasDrawing = drawing_;
    drawing_ = true;
    try {
        if (DesignTime) {
            TPen saved = canvas.Pen;
            canvas.Pen.Style = TPenStyle::psDash;
            canvas.Brush.Style = TBrushStyle::bsClear;
            canvas.Rectangle(ClientRect());
            canvas.Pen = saved;
            canvas.Brush.Style = TBrushStyle::bsSolid;
        }
        TGraphic* graphic = picture_->Graphic();
        if (graphic != nullptr && !graphic->Empty()) canvas.StretchDraw(DestRect(), graphic);
    } catch (...) {
        drawing_ = wasDrawing;
        throw;
    }
    drawing_ = wasDrawing;
}

void TImageColorizer::progress(TObject* sender, TProgressStage stage, uint8_t percent, bool redrawNow,
                               const TRect& rect, const std::string& message) {
    if (redrawNow && incrementalDisplay_) Repaint();
    if (OnProgress) OnProgress(sender, stage, percent, redrawNow, rect, message);
}

// --- Change handlers -------------------------------------------------------

void TImageColorizer::pictureChanged() {
    TGraphic* graphic = picture_->Graphic();
    if (autoSize_ && picture_->Width() > 0 && picture_->Height() > 0) {
        SetBounds(Left(), Top(), picture_->Width(), picture_->Height());
    }
    if (graphic != nullptr) {
        if (dynamic_cast<TMetafile*>(graphic) == nullptr && dynamic_cast<TIcon*>(graphic) == nullptr) {
            // Setting the flag notifies the holder again only when it changes;
            // a repeat of this handler is then a no-op for the flag.
            if (graphic->Transparent() != transparent_) {
                graphic->SetTransparent(transparent_);
                return;  // the nested run has done the rest
            }
        }
        setOpaque(!graphic->Transparent() && layout_.Stretch && !layout_.Proportional);
    } else {
        setOpaque(false);
    }
    if (!drawing_) Invalidate();
}

void TImageColorizer::releaseBuffers() {
    noiseBuffer_.reset();
    effectBuffer_.reset();
}

void TImageColorizer::originalChanged() {
    if (busy_) return;
    TGraphic* original = pictureOriginal_->Graphic();
    if (original == nullptr) {
        picture_->SetGraphic(nullptr);
        return;
    }
    if (auto* bitmap = dynamic_cast<TBitmap*>(original)) {
        // A conversion is itself a change of the original and runs this handler
        // once more, nested, before this run goes on.
        bitmap->SetPixelFormat(pf24bit);
        picture_->SetGraphic(bitmap);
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
        converted->SetWidth(original->Width());
        converted->SetHeight(original->Height());
        converted->Canvas().Draw(0, 0, original);
        pictureOriginal_->SetGraphic(nullptr);  // releases the original graphic
        picture_->SetGraphic(converted.get());
        pictureOriginal_->Assign(picture_.get());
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

void TImageColorizer::RenderPass() {
    auto* source = dynamic_cast<TBitmap*>(pictureOriginal_->Graphic());
    auto* target = dynamic_cast<TBitmap*>(picture_->Graphic());
    if (source == nullptr || target == nullptr) return;
    rebuildMissingBuffers();
    // The setters run by the rebuild may have replaced either picture's graphic.
    source = dynamic_cast<TBitmap*>(pictureOriginal_->Graphic());
    target = dynamic_cast<TBitmap*>(picture_->Graphic());
    if (source == nullptr || target == nullptr) return;
    const TBitmap* from = effectBuffer_ ? effectBuffer_.get() : source;
    if (target->Width() != from->Width() || target->Height() != from->Height()) return;
    ApplyPointEffects(effects_, *from, noiseBuffer_.get(), *target);
    Repaint();
}

}  // namespace lumivance
