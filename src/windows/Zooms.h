// SPDX-License-Identifier: GPL-3.0-or-later
// TViewForm: the main window's processed picture alone on a borderless
// window that covers the primary screen and stays above the others. The pane
// is 20 pixels smaller than the screen each way, kept centred by the
// centring component; a right click or the close key closes the window.
#pragma once

#include "imaging/ImageAdapter.h"
#include "windows/SideWindow.h"
#include "windows/SsCentre.h"

namespace lumivance {

class TImageHost;

class TViewForm : public TSideWindow {
    Q_OBJECT
public:
    explicit TViewForm(TDesktopServices& services, QWidget* parent = nullptr);
    ~TViewForm() override;

    TImageAdapter Image1;
    TssCentreControl* ssCentreControl1;

    void FormCreate();
    // Run when the window is shown and after each centring.
    void FormActivate() override;
    void FormResize();

    TImageHost* Image1Host() const { return image1Host_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    TImageHost* image1Host_ = nullptr;
};

}  // namespace lumivance
