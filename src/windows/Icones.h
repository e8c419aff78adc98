// SPDX-License-Identifier: GPL-3.0-or-later
// TIconForm: a side window of the main window, shown modally with the
// processed picture in its pane.
#pragma once

#include "imaging/ImageAdapter.h"
#include "windows/SideWindow.h"

namespace lumivance {

class TImageHost;

class TIconForm : public TSideWindow {
    Q_OBJECT
public:
    explicit TIconForm(TDesktopServices& services, QWidget* parent = nullptr);
    ~TIconForm() override;

    // The pane that receives the processed picture.
    TImageAdapter Image1;

private:
    TImageHost* image1Host_;
};

}  // namespace lumivance
