// SPDX-License-Identifier: GPL-3.0-or-later
// TQRImageAdapter: the printable image of the print report. On screen it
// draws like a plain picture element; on the page it keeps a small picture
// at its physical screen size and fits a large one into its area.
#pragma once

#include <memory>
#include <vector>

#include "imaging/ImageControl.h"
#include "imaging/Picture.h"

namespace lumivance {

// How the report maps its units (millimetres) onto the printer page.
struct TQRPageMapping {
    double pixelsPerInchX = 600;  // the page's resolution
    double pixelsPerInchY = 600;
    // The printer's unprintable edge, in page pixels: positions are measured
    // from the paper's corner and shifted by it.
    int offsetX = 0;
    int offsetY = 0;

    int XPos(double mm) const;
    int YPos(double mm) const;
    int XSize(double mm) const;
    int YSize(double mm) const;
    // Page pixels per tenth of a millimetre.
    double XFactor() const { return pixelsPerInchX / 254.0; }
    double YFactor() const { return pixelsPerInchY / 254.0; }
};

// The largest rectangle of the picture's proportions inside area, centred
// across the direction it does not fill; the area itself for an empty picture.
TRect FittedRect(const TRect& area, int pw, int ph);

class TQRImageAdapter : public TGraphicControlModel {
public:
    TQRImageAdapter();
    ~TQRImageAdapter() override;
    TQRImageAdapter(const TQRImageAdapter&) = delete;
    TQRImageAdapter& operator=(const TQRImageAdapter&) = delete;

    TPicture& Picture() { return *picture_; }
    void SetPicture(const TPicture* picture);

    bool Center() const { return center_; }
    void SetCenter(bool value);
    bool Stretch() const { return stretch_; }
    void SetStretch(bool value);
    bool AutoSize() const { return autoSize_; }
    void SetAutoSize(bool value);

    // The element on the report, in millimetres; its screen size (Width(),
    // Height()) is what a picture is compared with.
    double ReportLeft = 0;
    double ReportTop = 0;
    double ReportWidth = 0;
    double ReportHeight = 0;
    TColor Color = clWhite;
    // The screen resolution at which a picture's pixels have their physical size.
    int ScreenPixelsPerInch = 96;

    // Screen painting (previews of the report).
    TRect ScreenRect() const;
    void Paint(TCanvas& canvas) override;

    // The element's area on the page for band offsets ox, oy (millimetres).
    TRect PageArea(const TQRPageMapping& page, double ox, double oy) const;
    // Where the picture lands on the page; empty when there is no picture.
    TRect PrintRect(const TQRPageMapping& page, double ox, double oy) const;
    // Prints the element onto the page canvas.
    void Print(TCanvas& page, const TQRPageMapping& mapping, double ox, double oy);

    std::vector<TRGBQuad> Palette() const;

private:
    void pictureChanged();
    bool hasPicture() const;

    std::unique_ptr<TPicture> picture_;
    bool center_ = true;
    bool stretch_ = true;
    bool autoSize_ = false;
};

}  // namespace lumivance
