// SPDX-License-Identifier: GPL-3.0-or-later
// TImageAdapter: the image control of every picture display except the
// left pane (the export pane, the side windows' panes). It shows its own
// picture with the colorizer's layout and painting, without effects.
#pragma once

#include <memory>
#include <vector>

#include "imaging/ImageControl.h"
#include "imaging/Layout.h"
#include "imaging/Picture.h"

namespace lumivance {

class TImageAdapter : public TGraphicControlModel {
public:
    TImageAdapter();
    ~TImageAdapter() override;
    TImageAdapter(const TImageAdapter&) = delete;
    TImageAdapter& operator=(const TImageAdapter&) = delete;

    TPicture& Picture() { return *picture_; }
    const TPicture& Picture() const { return *picture_; }
    // Assigns the owned holder from picture (bitmaps share storage until
    // one side writes); null empties it.
    void SetPicture(const TPicture* picture);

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

    // Where the picture is drawn inside the client area.
    TRect DestRect() const;
    void Paint(TCanvas& canvas) override;
    bool Drawing() const { return drawing_; }

    // The natural size the control proposes for its alignment (auto-size).
    TPoint AutoSizeExtent() const;
    std::vector<TRGBQuad> Palette() const;

    TNotifyEvent OnMouseExit;
    TProgressEvent OnProgress;
    void MouseLeave() override { if (OnMouseExit) OnMouseExit(this); }

private:
    void pictureChanged();
    void progress(TObject* sender, TProgressStage stage, uint8_t percent, bool redrawNow, const TRect& rect,
                  const std::string& message);

    std::unique_ptr<TPicture> picture_;
    TPictureLayout layout_{/*Center=*/true, /*Proportional=*/true, /*Stretch=*/false, 100, 100};
    bool transparent_ = false;
    bool incrementalDisplay_ = false;
    bool zoomEven_ = true;
    bool autoSize_ = false;
    bool drawing_ = false;
};

}  // namespace lumivance
