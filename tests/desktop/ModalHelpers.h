// SPDX-License-Identifier: GPL-3.0-or-later
// Driving modal windows from a test: the check runs inside the window's own
// event loop as soon as it shows, and must close it.
#pragma once

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>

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

// Runs check on the first modal window of type W that shows within the
// time, whichever event loop is running then (for a window that follows
// another, such as a save dialog after a question).
template <class W>
void WhenModalAppears(std::function<void(W*)> check, int milliseconds = 5000) {
    auto* timer = new QTimer;
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    QObject::connect(timer, &QTimer::timeout, [timer, clock, check, milliseconds] {
        if (auto* w = qobject_cast<W*>(QApplication::activeModalWidget()); w != nullptr && w->isVisible()) {
            timer->stop();
            timer->deleteLater();
            check(w);
        } else if (clock->elapsed() > milliseconds) {
            timer->stop();
            timer->deleteLater();
        }
    });
    timer->start(10);
}

// Serves the event loop until done() holds or the time runs out; returns done().
inline bool WaitUntil(const std::function<bool()>& done, int milliseconds = 5000) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < milliseconds) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

// Lets the pending single-shot checks run when no modal window took them.
inline void FlushPendingChecks() { QCoreApplication::processEvents(); }

}  // namespace lumivance::test
