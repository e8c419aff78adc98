// SPDX-License-Identifier: GPL-3.0-or-later
// The layout, painting and change handling shared by the controls that show
// one picture inside their area: the colorizer (its processed picture) and
// the image adapter.
#pragma once

#include <memory>
#include <vector>

#include "imaging/ImageControl.h"
#include "imaging/Layout.h"
#include "imaging/Picture.h"

namespace lumivance {

class TPictureDisplay : public TGraphicControlModel {
public:
    // The picture shown (for the colorizer: the processed picture).
    TPicture& Picture() { return *picture_; }
    const TPicture& Picture() const { return *picture_; }

    // Layout properties: a changed value is stored and the picture-changed
    // handler runs (ZoomEven ties ZoomY to ZoomX).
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

    // Where the shown picture is drawn inside the client area.
    TRect DestRect() const;
    // Stretch-draws the shown picture into DestRect (a dashed outline first when DesignTime is set).
    void Paint(TCanvas& canvas) override;
    bool Drawing() const { return drawing_; }
    std::vector<TRGBQuad> Palette() const;

    TProgressEvent OnProgress;

protected:
    explicit TPictureDisplay(bool centerAndProportional);
    ~TPictureDisplay() override;

    // Runs on every change of the shown picture and of a layout property.
    void pictureChanged();

private:
    void progress(TObject* sender, TProgressStage stage, uint8_t percent, bool redrawNow, const TRect& rect,
                  const std::string& message);

    std::unique_ptr<TPicture> picture_;
    TPictureLayout layout_;
    bool transparent_ = false;
    bool incrementalDisplay_ = false;
    bool zoomEven_ = true;
    bool autoSize_ = false;
    bool drawing_ = false;
};

}  // namespace lumivance
