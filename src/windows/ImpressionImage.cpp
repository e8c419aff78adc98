// SPDX-License-Identifier: GPL-3.0-or-later
#include "windows/ImpressionImage.h"

#include "desktop/DesktopServices.h"
#include "imaging/Canvas.h"

namespace lumivance {

namespace {
// Page design in millimetres.
constexpr double kMargin = 10.0;
constexpr double kBandWidth = 189.97, kBandHeight = 286.28;
}  // namespace

TQuickReportImage::TQuickReportImage(TDesktopServices& services) : services_(services) {
    QRImage1.SetBounds(0, 0, 640, 960);
    QRImage1.ReportLeft = 20.37;
    QRImage1.ReportTop = 20.37;
    QRImage1.ReportWidth = 169.33;
    QRImage1.ReportHeight = 254.00;
    QRImage1.SetCenter(true);
    QRImage1.SetStretch(true);
    QRImage1.SetAutoSize(false);
}

void TQuickReportImage::Print() {
    services_.PrintPage(kReportTitle, [this](TCanvas& page, const TPrinterPage& info) {
        TQRPageMapping mapping;
        mapping.pixelsPerInchX = info.pixelsPerInchX;
        mapping.pixelsPerInchY = info.pixelsPerInchY;
        mapping.offsetX = info.offsetX;
        mapping.offsetY = info.offsetY;
        // The detail band: white, inside the margins.
        page.Brush.Color = clWhite;
        page.Brush.Style = TBrushStyle::bsSolid;
        page.FillRect(TRect{mapping.XPos(kMargin), mapping.YPos(kMargin), mapping.XPos(kMargin + kBandWidth),
                            mapping.YPos(kMargin + kBandHeight)});
        // Elements on the page itself print last, with band offsets 0.
        QRImage1.Print(page, mapping, 0, 0);
    });
}

}  // namespace lumivance
