// SPDX-License-Identifier: GPL-3.0-or-later
// An auto-reset event with a timed wait that a stop request also ends.
#include "runtime/Event.h"

namespace lumivance {

void TAutoResetEvent::SetEvent() {
    std::lock_guard guard(mutex_);
    signalled_ = true;
    // All waiters look, exactly one consumes the signal: waking only one could
    // pick a waiter that is just leaving on its timeout and lose the signal
    // for the others.
    cv_.notify_all();
}

void TAutoResetEvent::ResetEvent() {
    std::lock_guard guard(mutex_);
    signalled_ = false;
}

TWaitResult TAutoResetEvent::WaitFor(int64_t milliseconds, std::stop_token stop) {
    std::unique_lock lock(mutex_);
    bool taken = false;
    const auto take = [&] {
        if (signalled_) {
            signalled_ = false;
            taken = true;
        }
        return taken;
    };
    const int64_t deadline = milliseconds < 0 ? kInfinite : clock_.Milliseconds() + milliseconds;
    clock_.WaitUntil(cv_, lock, stop, deadline, take);
    if (taken) return TWaitResult::Signalled;
    return stop.stop_requested() ? TWaitResult::Stopped : TWaitResult::TimedOut;
}

}  // namespace lumivance
