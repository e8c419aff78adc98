// SPDX-License-Identifier: GPL-3.0-or-later
// Driving modal windows from a test: the check runs inside the window's own
// event loop as soon as it shows, and must close it.
#pragma once

#include <QApplication>
#include <QCoreApplication>
#include <QTimer>
#include <QWidget>
#include <functional>

namespace lumivance::test {

// Runs check on the modal window of type W as soon as one shows. Returns a
// flag that tells whether it ran; a modal window of another type is closed
// untouched.
template <class W>
std::shared_ptr<bool> WhenModal(std::function<void(W*)> check) {
    auto ran = std::make_shared<bool>(false);
    QTimer::singleShot(0, [check, ran] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr) return;
        if (auto* w = qobject_cast<W*>(modal)) {
            *ran = true;
            check(w);
        }
        if (modal->isVisible()) modal->close();
    });
    return ran;
}

// Lets the pending single-shot checks run when no modal window took them.
inline void FlushPendingChecks() { QCoreApplication::processEvents(); }

}  // namespace lumivance::test
