// SPDX-License-Identifier: GPL-3.0-or-later
#include "windows/ImpressionImage.h"

#include <QPaintDevice>
#include <QPainter>

#include "desktop/QtCanvas.h"
#include "imaging/Canvas.h"

namespace lumivance {

TQuickReportImage::TQuickReportImage(TDesktopServices& services) : services_(services) {
    QRImage1.SetBounds(0, 0, 640, 960);
    QRImage1.ReportLeft = TReportLayout::kImageLeft;
    QRImage1.ReportTop = TReportLayout::kImageTop;
    QRImage1.ReportWidth = TReportLayout::kImageWidth;
    QRImage1.ReportHeight = TReportLayout::kImageHeight;
    QRImage1.SetCenter(true);
    QRImage1.SetStretch(true);
    QRImage1.SetAutoSize(false);
    // A small picture prints at its size on this screen.
    QRImage1.ScreenPixelsPerInch = std::max(1, services_.ScreenPixelsPerInch());
}

void TQuickReportImage::DrawPage(TCanvas& page, const TPrinterPage& info) {
    TQRPageMapping mapping;
    mapping.pixelsPerInchX = info.pixelsPerInchX;
    mapping.pixelsPerInchY = info.pixelsPerInchY;
    mapping.offsetX = info.offsetX;
    mapping.offsetY = info.offsetY;
    // The detail band, printed once: white, inside the margins, no frame.
    page.Brush.Color = clWhite;
    page.Brush.Style = TBrushStyle::bsSolid;
    page.FillRect(TRect{mapping.XPos(TReportLayout::kMargin), mapping.YPos(TReportLayout::kMargin),
                        mapping.XPos(TReportLayout::kMargin + TReportLayout::kBandWidth),
                        mapping.YPos(TReportLayout::kMargin + TReportLayout::kBandHeight)});
    // Elements on the page itself print at the end of the page, over the
    // band, with band offsets 0.
    QRImage1.Print(page, mapping, 0, 0);
}

void TQuickReportImage::RenderPage(QPaintDevice& device) {
    QPainter painter(&device);
    TPrinterPage info;
    info.width = device.width();
    info.height = device.height();
    info.pixelsPerInchX = device.logicalDpiX();
    info.pixelsPerInchY = device.logicalDpiY();
    TQtCanvas canvas(painter, TRect{0, 0, info.width, info.height});
    DrawPage(canvas, info);
}

void TQuickReportImage::Print() {
    services_.PrintPage(kReportTitle, [this](TCanvas& page, const TPrinterPage& info) { DrawPage(page, info); });
}

}  // namespace lumivance
