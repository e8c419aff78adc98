// SPDX-License-Identifier: GPL-3.0-or-later
// Serves the synchronise queue from the Qt event loop: whenever a painter
// thread queues an action, the queue's wake hook posts an event to this
// object, which runs the queued actions on the main thread. So animations
// play while the program waits for the user.
#pragma once

#include <QObject>
#include <atomic>

namespace lumivance {

class TSynchronizeQueue;

class TMainThreadPump : public QObject {
    Q_OBJECT
public:
    // Installs itself as the queue's wake hook; must be made on the main thread.
    explicit TMainThreadPump(TSynchronizeQueue& queue, QObject* parent = nullptr);
    // Removes the hook; afterwards no thread is inside it.
    ~TMainThreadPump() override;

    // Callable from any thread: asks the event loop to serve the queue soon.
    void Wake();
    // Actions run so far by the pump (for tests).
    int Served() const { return served_; }

private:
    void serve();

    TSynchronizeQueue& queue_;
    std::atomic<bool> posted_{false};
    int served_ = 0;
};

}  // namespace lumivance
