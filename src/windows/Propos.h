// SPDX-License-Identifier: GPL-3.0-or-later
// TProposForm: the about window.
#pragma once

#include "windows/SideWindow.h"

namespace lumivance {

class TProposForm : public TSideWindow {
    Q_OBJECT
public:
    explicit TProposForm(TDesktopServices& services, QWidget* parent = nullptr);
};

}  // namespace lumivance
