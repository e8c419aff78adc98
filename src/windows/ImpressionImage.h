// SPDX-License-Identifier: GPL-3.0-or-later
// TQuickReportImage: the one-page A4 report through which a picture is
// printed: a white band inside 10 mm margins and, over it, the printable
// image at 20.37 mm from the paper's corner. Never shown on screen.
#pragma once

#include "desktop/DesktopServices.h"
#include "imaging/QRImageAdapter.h"

class QPaintDevice;

namespace lumivance {

class TCanvas;

// The print job's name (the report's title).
inline constexpr const char* kReportTitle = " Aperçu avant impression";

// The page layout, in millimetres.
struct TReportLayout {
    static constexpr double kPaperWidth = 210, kPaperHeight = 297;
    static constexpr double kMargin = 10;
    static constexpr double kBandWidth = 189.97, kBandHeight = 286.28;
    static constexpr double kImageLeft = 20.37, kImageTop = 20.37;
    static constexpr double kImageWidth = 169.33, kImageHeight = 254.00;
};

class TQuickReportImage {
public:
    explicit TQuickReportImage(TDesktopServices& services);

    // The printable image: 640 × 960 screen pixels, Stretch and Center on.
    TQRImageAdapter QRImage1;

    // Prints the page at once on the current printer under kReportTitle,
    // without dialog or preview; nothing happens without a printer.
    void Print();

    // Draws the whole page onto a surface whose pixel (0, 0) lies at
    // (info.offsetX, info.offsetY) page pixels from the paper's corner.
    void DrawPage(TCanvas& page, const TPrinterPage& info);
    // The same onto any paint device whose origin is the paper's corner (a
    // PDF writer without margins, an image with its resolution set).
    void RenderPage(QPaintDevice& device);

private:
    TDesktopServices& services_;
};

}  // namespace lumivance
