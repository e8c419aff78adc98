// SPDX-License-Identifier: GPL-3.0-or-later
// The millisecond clock that timed waits are measured against, and a manual clock for tests.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <stop_token>
#include <vector>

namespace lumivance {

// A timeout meaning "wait without end" (event waits, CheckSynchronize).
inline constexpr int64_t kInfinite = -1;

// A monotonic millisecond clock. Every timed wait of the runtime goes through
// WaitUntil, so a manual clock can decide when a deadline is reached.
class TClock {
public:
    virtual ~TClock() = default;

    // Milliseconds since an arbitrary start; never goes back.
    virtual int64_t Milliseconds() const = 0;

    // With `lock` held: waits on `cv` until `done()` holds, `stop` is requested or
    // the clock reaches `deadline` (kInfinite: no deadline). `done` is called with
    // the lock held and may consume the state it checks. Whoever changes that
    // state notifies `cv` while holding the lock's mutex or after releasing it.
    virtual void WaitUntil(std::condition_variable_any& cv, std::unique_lock<std::mutex>& lock,
                           std::stop_token stop, int64_t deadline,
                           const std::function<bool()>& done) const = 0;

    // Lets `milliseconds` pass on this clock.
    virtual void Sleep(int64_t milliseconds) const = 0;
};

// The system's steady clock; the default of every timed wait.
const TClock& SystemClock();

// A clock that moves only when told to. Waits against it end when Advance
// carries the time past their deadline; Sleep advances the time at once, so an
// unthreaded loop that sleeps runs through its delays without blocking.
class TManualClock final : public TClock {
public:
    explicit TManualClock(int64_t start = 0) : now_(start) {}

    int64_t Milliseconds() const override { return now_.load(); }
    void WaitUntil(std::condition_variable_any& cv, std::unique_lock<std::mutex>& lock, std::stop_token stop,
                   int64_t deadline, const std::function<bool()>& done) const override;
    void Sleep(int64_t milliseconds) const override { Advance(milliseconds); }

    // Moves the time on by `milliseconds` (≥ 0) and wakes every waiter so it
    // can check its deadline.
    void Advance(int64_t milliseconds) const;

    // Threads now inside WaitUntil, and the earliest deadline among them
    // (kInfinite when none has one). A test polls these to know that a thread
    // has reached its wait and what it is waiting for.
    int Waiters() const;
    int64_t NextDeadline() const;

private:
    struct Waiter {
        std::condition_variable_any* cv;
        std::mutex* mutex;
        int64_t deadline;
    };

    mutable std::atomic<int64_t> now_;
    // Guards waiters_. Advance holds it while it wakes them; a waiter never holds
    // its own mutex while taking this one, so the two are never taken in
    // opposite orders.
    mutable std::mutex mutex_;
    mutable std::vector<Waiter*> waiters_;
};

}  // namespace lumivance
