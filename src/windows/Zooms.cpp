// SPDX-License-Identifier: GPL-3.0-or-later
#include "windows/Zooms.h"

#include <QResizeEvent>

#include "controls/ImageHost.h"
#include "desktop/DesktopServices.h"

namespace lumivance {

namespace {
// The pane leaves a frame of this many pixels of background around it.
constexpr int kPaneMargin = 20;
constexpr Qt::WindowFlags kFullScreenFlags = Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint;
}  // namespace

TViewForm::TViewForm(TDesktopServices& services, QWidget* parent)
    : TSideWindow(services, QString::fromUtf8(" Zooms"), QSize(754, 554), QColor(80, 40, 0), parent) {
    setObjectName("ViewForm");
    // The window changes its size on activation: it is not a fixed dialog,
    // and it places itself.
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    resize(754, 554);
    setWindowFlags(kFullScreenFlags);
    centreOnShow_ = false;

    Image1.SetBounds(8, 8, 738, 538);
    Image1.SetCenter(true);
    Image1.SetProportional(true);
    Image1.SetStretch(false);
    image1Host_ = new TImageHost(Image1, this);
    image1Host_->setObjectName("Image1");

    ssCentreControl1 = new TssCentreControl(this);
    ssCentreControl1->ScreenMetrics = [this] { return services_.ScreenSize(); };
    ssCentreControl1->SetControl(image1Host_);
    ssCentreControl1->OnCentre = [this](QObject*) {
        // The host has moved: the model follows, so the next resize keeps the place.
        Image1.SetBounds(image1Host_->x(), image1Host_->y(), Image1.Width(), Image1.Height());
        FormActivate();
    };
    FormCreate();
    // Centred once with the window's initial size, which already runs FormActivate.
    ssCentreControl1->Loaded();
}

TViewForm::~TViewForm() {
    ssCentreControl1->OnCentre = nullptr;
    delete image1Host_;
}

void TViewForm::FormCreate() {
    // Widgets paint through Qt's backing store, which double-buffers every window.
    setAttribute(Qt::WA_PaintOnScreen, false);
}

void TViewForm::FormActivate() {
    // No border, above every other window (changing the flags would hide a shown window).
    if ((windowFlags() & kFullScreenFlags) != kFullScreenFlags) {
        const bool shown = isVisible();
        setWindowFlags(kFullScreenFlags);
        if (shown) show();
    }
    const TPoint screen = services_.ScreenSize();
    const QRect full(0, 0, screen.X, screen.Y);
    const bool windowChanges = geometry() != full;
    const bool paneChanges = Image1.Width() != screen.X - kPaneMargin || Image1.Height() != screen.Y - kPaneMargin;
    if (windowChanges) setGeometry(full);
    if (paneChanges) {
        Image1.SetBounds(image1Host_->x(), image1Host_->y(), screen.X - kPaneMargin, screen.Y - kPaneMargin);
        // A new pane size needs a new place. The FormActivate this centring
        // raises finds nothing left to change, so nothing loops.
        ssCentreControl1->CentreNow();
    }
}

void TViewForm::FormResize() { ssCentreControl1->CentreNow(); }

void TViewForm::resizeEvent(QResizeEvent* event) {
    TSideWindow::resizeEvent(event);
    Dispatch([this] { FormResize(); });
}

}  // namespace lumivance
