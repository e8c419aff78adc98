// SPDX-License-Identifier: GPL-3.0-or-later
// What the side windows share: a fixed dialog made once at start, shown
// modally by a command and hidden again when closed.
#pragma once

#include <QDialog>

namespace lumivance {

class TDesktopServices;

class TSideWindow : public QDialog {
    Q_OBJECT
public:
    TSideWindow(TDesktopServices& services, const QString& caption, const QSize& clientSize,
                QWidget* parent = nullptr);
    // Shows the window modally; returns its modal result.
    virtual int ShowModal();

protected:
    TDesktopServices& services_;
};

}  // namespace lumivance
