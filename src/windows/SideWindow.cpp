// SPDX-License-Identifier: GPL-3.0-or-later
#include "windows/SideWindow.h"

namespace lumivance {

TSideWindow::TSideWindow(TDesktopServices& services, const QString& caption, const QSize& clientSize,
                         QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      services_(services) {
    setWindowTitle(caption);
    setFixedSize(clientSize);
    setModal(true);
}

int TSideWindow::ShowModal() { return exec(); }

}  // namespace lumivance
