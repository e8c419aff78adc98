// SPDX-License-Identifier: GPL-3.0-or-later
// TInformationForm: a side window of the main window, shown modally with the
// processed picture in its pane.
#pragma once

#include <string>

#include "imaging/ImageAdapter.h"
#include "windows/SideWindow.h"

namespace lumivance {

class TImageHost;

class TInformationForm : public TSideWindow {
    Q_OBJECT
public:
    explicit TInformationForm(TDesktopServices& services, QWidget* parent = nullptr);
    ~TInformationForm() override;

    // The pane that receives the processed picture.
    TImageAdapter Image1;
    // The file the picture came from (the last chosen file name).
    std::string FileName;

private:
    TImageHost* image1Host_;
};

}  // namespace lumivance
