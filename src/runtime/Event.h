// SPDX-License-Identifier: GPL-3.0-or-later
// An auto-reset event with a timed wait that a stop request also ends.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <stop_token>

#include "runtime/Clock.h"

namespace lumivance {

enum class TWaitResult {
    Signalled,  // the event was set; the wait consumed the signal
    TimedOut,   // the timeout passed on the event's clock
    Stopped,    // the stop token given to the wait was stopped
};

// Set wakes one waiter and the event resets itself; a Set with nobody waiting
// is kept for the next wait. Several Sets before a wait count as one.
class TAutoResetEvent {
public:
    explicit TAutoResetEvent(const TClock& clock = SystemClock()) : clock_(clock) {}
    TAutoResetEvent(const TAutoResetEvent&) = delete;
    TAutoResetEvent& operator=(const TAutoResetEvent&) = delete;

    void SetEvent();
    void ResetEvent();

    // Waits up to `milliseconds` on the event's clock (0: only looks,
    // kInfinite: without end). A stop request on `stop` ends the wait at once.
    TWaitResult WaitFor(int64_t milliseconds, std::stop_token stop = {});

    const TClock& Clock() const { return clock_; }

private:
    const TClock& clock_;
    std::mutex mutex_;
    std::condition_variable_any cv_;
    bool signalled_ = false;  // guarded by mutex_
};

}  // namespace lumivance
