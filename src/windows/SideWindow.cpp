// SPDX-License-Identifier: GPL-3.0-or-later
#include "windows/SideWindow.h"

#include <QContextMenuEvent>
#include <new>

#include "desktop/DesktopServices.h"
#include "runtime/Exception.h"
#include "runtime/ResourceLimit.h"

namespace lumivance {

QFont NamedFont(const char* family, int pixelHeight, bool bold) {
    QFont f{QString::fromUtf8(family)};
    f.setPixelSize(pixelHeight);
    f.setBold(bold);
    return f;
}

TSideWindow::TSideWindow(TDesktopServices& services, const QString& caption, const QSize& clientSize,
                         const QColor& background, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      services_(services) {
    setWindowTitle(caption);
    setFixedSize(clientSize);
    setModal(true);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, background);
    pal.setColor(QPalette::WindowText, Qt::black);
    setPalette(pal);
    setFont(NamedFont("MS Sans Serif", 11));
}

int TSideWindow::ShowModal() { return exec(); }

void TSideWindow::Dispatch(const std::function<void()>& command) {
    RunCommand(services_, command);
}

void TSideWindow::PopupMenu1Popup() { close(); }

void TSideWindow::done(int result) {
    // Escape, the close box and close() all end here.
    Dispatch([this] { FormClose(); });
    QDialog::done(result);
}

void TSideWindow::contextMenuEvent(QContextMenuEvent* event) {
    // A right click on the window or on any element that does not take it
    // itself (the elements pass it up), and the context-menu key.
    event->accept();
    Dispatch([this] { PopupMenu1Popup(); });
}

void TSideWindow::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (centreOnShow_) {
        const TRect screen = services_.ScreenRect();
        if (!screen.IsEmpty()) {
            QRect frame = frameGeometry();
            frame.moveCenter(QRect(screen.Left, screen.Top, screen.Width(), screen.Height()).center());
            move(frame.topLeft());
        }
    }
    Dispatch([this] { FormActivate(); });
}

}  // namespace lumivance
