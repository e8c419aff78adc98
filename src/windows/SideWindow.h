// SPDX-License-Identifier: GPL-3.0-or-later
// What the side windows share: a fixed dialog made once at start, centred on
// the screen and shown modally by a command, hidden again when closed. Its
// popup menu has no items: a right click anywhere in it closes it.
#pragma once

#include <QColor>
#include <QDialog>
#include <functional>

namespace lumivance {

class TDesktopServices;

class TSideWindow : public QDialog {
    Q_OBJECT
public:
    TSideWindow(TDesktopServices& services, const QString& caption, const QSize& clientSize,
                const QColor& background, QWidget* parent = nullptr);
    // Shows the window modally; returns its modal result.
    virtual int ShowModal();

    // Runs a command of the window; an unhandled failure ends it with the
    // error box, a silent abort ends it quietly (the main window's rules).
    void Dispatch(const std::function<void()>& command);

    // The popup event of the empty popup menu: closes the window.
    virtual void PopupMenu1Popup();
    // Run each time the window is shown.
    virtual void FormActivate() {}
    // Run when the window closes, whatever closed it.
    virtual void FormClose() {}

    void done(int result) override;

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    void showEvent(QShowEvent* event) override;
    // Whether a showing places the window at the centre of the screen.
    bool centreOnShow_ = true;

    TDesktopServices& services_;
};

// The windows' fonts, by pixel height: "MS Sans Serif" 8 points is 11 pixels
// on a 96-dpi screen.
QFont NamedFont(const char* family, int pixelHeight, bool bold = false);

}  // namespace lumivance
