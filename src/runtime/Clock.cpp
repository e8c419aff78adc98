// SPDX-License-Identifier: GPL-3.0-or-later
// The millisecond clock that timed waits are measured against, and a manual clock for tests.
#include "runtime/Clock.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace lumivance {

namespace {

using SteadyMilliseconds = std::chrono::time_point<std::chrono::steady_clock, std::chrono::milliseconds>;

class TSteadyClock final : public TClock {
public:
    int64_t Milliseconds() const override {
        return std::chrono::time_point_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now())
            .time_since_epoch()
            .count();
    }

    void WaitUntil(std::condition_variable_any& cv, std::unique_lock<std::mutex>& lock, std::stop_token stop,
                   int64_t deadline, const std::function<bool()>& done) const override {
        if (deadline == kInfinite)
            cv.wait(lock, stop, done);
        else
            cv.wait_until(lock, stop, SteadyMilliseconds(std::chrono::milliseconds(deadline)), done);
    }

    void Sleep(int64_t milliseconds) const override {
        if (milliseconds > 0) std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    }
};

}  // namespace

const TClock& SystemClock() {
    static const TSteadyClock clock;
    return clock;
}

void TManualClock::WaitUntil(std::condition_variable_any& cv, std::unique_lock<std::mutex>& lock,
                             std::stop_token stop, int64_t deadline, const std::function<bool()>& done) const {
    Waiter self{&cv, lock.mutex(), deadline};
    // Registration takes this clock's mutex, so the caller's is let go meanwhile
    // (see mutex_). `done` is checked again under the caller's lock before any
    // wait, so nothing that happened in between is missed.
    lock.unlock();
    {
        std::lock_guard guard(mutex_);
        waiters_.push_back(&self);
    }
    lock.lock();
    cv.wait(lock, stop, [&] { return done() || (deadline != kInfinite && now_.load() >= deadline); });
    lock.unlock();
    {
        std::lock_guard guard(mutex_);
        waiters_.erase(std::find(waiters_.begin(), waiters_.end(), &self));
    }
    lock.lock();
}

void TManualClock::Advance(int64_t milliseconds) const {
    now_.fetch_add(std::max<int64_t>(milliseconds, 0));
    std::lock_guard guard(mutex_);
    for (Waiter* waiter : waiters_) {
        // Passing through the waiter's mutex orders this wake after its check of
        // the time: either it saw the new time or it is already waiting.
        { std::lock_guard pass(*waiter->mutex); }
        waiter->cv->notify_all();
    }
}

int TManualClock::Waiters() const {
    std::lock_guard guard(mutex_);
    return int(waiters_.size());
}

int64_t TManualClock::NextDeadline() const {
    std::lock_guard guard(mutex_);
    int64_t next = kInfinite;
    for (const Waiter* waiter : waiters_)
        if (waiter->deadline != kInfinite && (next == kInfinite || waiter->deadline < next)) next = waiter->deadline;
    return next;
}

}  // namespace lumivance
