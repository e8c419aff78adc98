// SPDX-License-Identifier: GPL-3.0-or-later
#include "imaging/PictureDisplay.h"

#include "imaging/Canvas.h"
#include "imaging/Icon.h"

namespace lumivance {

// Shows one picture and refreshes the control when the picture or its layout changes. The
// constructor hooks the holder's two events: a change runs pictureChanged(), which fits the size,
// passes on transparency, sets opacity and asks for a repaint; progress goes on to this control's
// own event. The layout setters store their value and take the same path. Paint() raises drawing_
// so that changes made while drawing do not ask for another repaint.
TPictureDisplay::TPictureDisplay(bool centerAndProportional)
    : TGraphicControlModel(105, 105), picture_(std::make_unique<TPicture>()) {
    layout_.Center = centerAndProportional;
    layout_.Proportional = centerAndProportional;
    picture_->OnChange = [this](TObject*) { pictureChanged(); };
    picture_->OnProgress = [this](TObject* sender, TProgressStage stage, uint8_t percent, bool redrawNow,
                               const TRect& rect, const std::string& message) {
        progress(sender, stage, percent, redrawNow, rect, message);
    };
}

// picture_ is declared before layout_ and the flags, so it is destroyed after them; a handler left
// in place would reach members already gone.
TPictureDisplay::~TPictureDisplay() {
    // The holder may notify while it releases its graphic; nobody listens any more.
    picture_->OnChange = nullptr;
    picture_->OnProgress = nullptr;
}

void TPictureDisplay::SetCenter(bool value) {
    if (value == layout_.Center) return;
    layout_.Center = value;
    pictureChanged();
}

void TPictureDisplay::SetProportional(bool value) {
    if (value == layout_.Proportional) return;
    layout_.Proportional = value;
    pictureChanged();
}

void TPictureDisplay::SetStretch(bool value) {
    if (value == layout_.Stretch) return;
    layout_.Stretch = value;
    pictureChanged();
}

void TPictureDisplay::SetTransparent(bool value) {
    if (value == transparent_) return;
    transparent_ = value;
    pictureChanged();
}

void TPictureDisplay::SetZoomX(int value) {
    if (value == layout_.ZoomX) return;
    layout_.ZoomX = value;
    if (zoomEven_) layout_.ZoomY = value;
    pictureChanged();
}

void TPictureDisplay::SetZoomY(int value) {
    if (value == layout_.ZoomY) return;
    layout_.ZoomY = value;
    if (zoomEven_) layout_.ZoomX = value;
    pictureChanged();
}

void TPictureDisplay::SetZoomEven(bool value) {
    if (value == zoomEven_) return;
    zoomEven_ = value;
    // ZoomX wins when the tie is switched on: 50 and 80 become 50 and 50.
    if (zoomEven_) layout_.ZoomY = layout_.ZoomX;
    pictureChanged();
}

// No early return here: setting true again fits the control to its picture once more.
void TPictureDisplay::SetAutoSize(bool value) {
    autoSize_ = value;
    pictureChanged();
}

TRect TPictureDisplay::DestRect() const {
    return DestinationRect(layout_, picture_->Width(), picture_->Height(), ClientWidth(), ClientHeight());
}

void TPictureDisplay::Paint(TCanvas& canvas) {
    // The destructor puts the earlier value back even when drawing throws, and a nested Paint()
    // leaves the flag raised for the outer one.
    struct Restore {
        bool& flag;
        bool value;
        ~Restore() { flag = value; }
    } restore{drawing_, drawing_};
    drawing_ = true;
    if (DesignTime) {
        TPen saved = canvas.Pen;
        canvas.Pen.Style = TPenStyle::psDash;
        canvas.Brush.Style = TBrushStyle::bsClear;
        canvas.Rectangle(ClientRect());
        canvas.Pen = saved;
        canvas.Brush.Style = TBrushStyle::bsSolid;
    }
    if (TGraphic* g = picture_->Graphic()) canvas.StretchDraw(DestRect(), g);  // an empty graphic draws nothing
}

std::vector<TRGBQuad> TPictureDisplay::Palette() const {
    const TGraphic* g = picture_->Graphic();
    return g != nullptr ? g->Palette() : std::vector<TRGBQuad>{};
}

void TPictureDisplay::pictureChanged() {
    if (autoSize_ && picture_->Width() > 0 && picture_->Height() > 0)
        SetBounds(Left(), Top(), picture_->Width(), picture_->Height());
    if (TGraphic* g = picture_->Graphic()) {
        // Metafiles and icons keep their own transparency. The control counts as opaque only when
        // an opaque picture is stretched without keeping its proportions, since otherwise some
        // background may show.
        const bool iconLike = g->ClassType().InheritsFrom(TMetafile::StaticClass()) ||
                              g->ClassType().InheritsFrom(TIcon::StaticClass());
        // A changed flag notifies the holder, which runs this handler again, nested.
        if (!iconLike) g->SetTransparent(transparent_);
        // Palette realisation matters only on palette displays: a repaint covers it.
        setOpaque(!g->Transparent() && layout_.Stretch && !layout_.Proportional);
    } else {
        setOpaque(false);
    }
    if (!drawing_) Invalidate();
}

void TPictureDisplay::progress(TObject* sender, TProgressStage stage, uint8_t percent, bool redrawNow,
                               const TRect& rect, const std::string& message) {
    // The repaint comes first, so a listener runs after it; the event goes out even when
    // incremental display is off.
    if (incrementalDisplay_ && redrawNow) Repaint();
    if (OnProgress) OnProgress(sender, stage, percent, redrawNow, rect, message);
}

}  // namespace lumivance
