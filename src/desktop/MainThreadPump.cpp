// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/MainThreadPump.h"

#include <QMetaObject>

#include "runtime/Synchronize.h"

namespace lumivance {

TMainThreadPump::TMainThreadPump(TSynchronizeQueue& queue, QObject* parent) : QObject(parent), queue_(queue) {
    queue_.SetWakeMainThread([this] { Wake(); });
}

TMainThreadPump::~TMainThreadPump() { queue_.SetWakeMainThread(nullptr); }

void TMainThreadPump::Wake() {
    // One posted event at a time: a burst of queued paints is served by one pass.
    if (posted_.exchange(true)) return;
    QMetaObject::invokeMethod(this, &TMainThreadPump::serve, Qt::QueuedConnection);
}

void TMainThreadPump::serve() {
    posted_ = false;
    if (queue_.CheckSynchronize(0)) ++served_;
}

}  // namespace lumivance
