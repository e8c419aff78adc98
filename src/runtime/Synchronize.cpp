// SPDX-License-Identifier: GPL-3.0-or-later
// The synchronise queue: other threads hand actions to the main thread and
// wait until the main thread has run them.
#include "runtime/Synchronize.h"

#include <algorithm>
#include <chrono>
#include <exception>

#include "runtime/Exception.h"

namespace lumivance {

namespace {

constexpr const char* kNotOnMainThread = "CheckSynchronize appelé hors du thread principal";

using SteadyTime = std::chrono::steady_clock::time_point;

SteadyTime DeadlineAfter(int64_t timeoutMs) {
    return std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
}

}  // namespace

// Lives on the stack of the thread that called RunOnMain.
struct TSynchronizeQueue::Request {
    std::function<void()> action;
    std::stop_token stop;
    std::exception_ptr error;
    bool taken = false;      // the main thread runs it; it can no longer be withdrawn
    bool withdrawn = false;  // stopped before it was taken; never runs
    bool done = false;       // taken and run, or withdrawn
};

TSynchronizeQueue::TSynchronizeQueue() : mainThread_(std::this_thread::get_id()) {}

TSynchronizeQueue::~TSynchronizeQueue() {
    std::unique_lock lock(mutex_);
    while (callers_ > 0) {
        if (!queue_.empty() && mainThread_ == std::this_thread::get_id())
            runQueued(lock);
        else
            wakeMain_.wait(lock);
    }
}

std::thread::id TSynchronizeQueue::MainThread() const {
    std::lock_guard guard(mutex_);
    return mainThread_;
}

void TSynchronizeQueue::SetMainThread(std::thread::id id) {
    std::lock_guard guard(mutex_);
    mainThread_ = id;
}

bool TSynchronizeQueue::IsMainThread() const { return MainThread() == std::this_thread::get_id(); }

bool TSynchronizeQueue::RunOnMain(std::function<void()> action, std::stop_token stop) {
    if (stop.stop_requested()) return false;
    if (IsMainThread()) {
        action();
        return true;
    }

    Request request{std::move(action), stop, nullptr};
    {
        std::lock_guard guard(mutex_);
        queue_.push_back(&request);
        ++generation_;
        ++callers_;
    }
    wakeMain_.notify_all();
    callWakeHook();

    std::unique_lock lock(mutex_);
    requestDone_.wait(lock, stop, [&] { return request.done; });
    if (!request.done) {
        if (!request.taken) {
            queue_.erase(std::find(queue_.begin(), queue_.end(), &request));
            request.withdrawn = true;
        } else {
            requestDone_.wait(lock, [&] { return request.done; });
        }
    }
    --callers_;
    // The queue's destructor may be waiting for the last caller to leave; it
    // cannot go on before this lock is released.
    if (callers_ == 0) wakeMain_.notify_all();
    lock.unlock();

    if (request.withdrawn) return false;
    if (request.error) std::rethrow_exception(request.error);
    return true;
}

bool TSynchronizeQueue::runQueued(std::unique_lock<std::mutex>& lock) {
    if (queue_.empty()) return false;
    // Only what is queued now: a thread that queues again at once cannot keep
    // the main thread here.
    std::vector<Request*> batch;
    batch.swap(queue_);
    // A request whose caller was stopped meanwhile is withdrawn here rather
    // than run, so a stop made before this point never lets the action start,
    // whichever thread gets the lock first. Its caller may leave as soon as
    // the lock is released, so it is dropped from the batch now.
    bool withdrew = false;
    std::erase_if(batch, [&](Request* request) {
        if (request->stop.stop_requested()) {
            request->withdrawn = request->done = withdrew = true;
            return true;
        }
        request->taken = true;
        return false;
    });
    if (withdrew) requestDone_.notify_all();
    for (Request* request : batch) {
        lock.unlock();
        std::exception_ptr error;
        try {
            request->action();
        } catch (...) {
            error = std::current_exception();
        }
        lock.lock();
        request->error = error;
        request->done = true;
        // Notified under the lock: the caller cannot see `done` and leave (which
        // ends the request's life) before this call is over.
        requestDone_.notify_all();
    }
    return !batch.empty();
}

bool TSynchronizeQueue::CheckSynchronize(int64_t timeoutMs) {
    std::unique_lock lock(mutex_);
    if (mainThread_ != std::this_thread::get_id()) throw EInvalidOperation(kNotOnMainThread);
    if (queue_.empty() && timeoutMs != 0) {
        const uint64_t seen = generation_;
        const auto woken = [&] { return !queue_.empty() || generation_ != seen; };
        if (timeoutMs < 0)
            wakeMain_.wait(lock, woken);
        else
            wakeMain_.wait_until(lock, DeadlineAfter(timeoutMs), woken);
    }
    return runQueued(lock);
}

bool TSynchronizeQueue::ServeUntil(const std::function<bool()>& done, int64_t timeoutMs) {
    const SteadyTime deadline = timeoutMs < 0 ? SteadyTime::max() : DeadlineAfter(timeoutMs);
    std::unique_lock lock(mutex_);
    for (;;) {
        if (done()) return true;
        const bool onMain = mainThread_ == std::this_thread::get_id();
        if (onMain && runQueued(lock)) continue;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        const uint64_t seen = generation_;
        const auto woken = [&] { return (onMain && !queue_.empty()) || generation_ != seen; };
        if (timeoutMs < 0)
            wakeMain_.wait(lock, woken);
        else
            wakeMain_.wait_until(lock, deadline, woken);
    }
}

void TSynchronizeQueue::Notify() {
    {
        std::lock_guard guard(mutex_);
        ++generation_;
    }
    wakeMain_.notify_all();
}

void TSynchronizeQueue::SetWakeMainThread(std::function<void()> hook) {
    std::lock_guard guard(hookMutex_);
    wakeHook_ = std::move(hook);
}

void TSynchronizeQueue::callWakeHook() {
    std::lock_guard guard(hookMutex_);
    if (wakeHook_) wakeHook_();
}

int TSynchronizeQueue::Pending() const {
    std::lock_guard guard(mutex_);
    return int(queue_.size());
}

TSynchronizeQueue& MainQueue() {
    // Never destroyed: a thread still queuing at exit must not find it gone.
    static TSynchronizeQueue* const queue = new TSynchronizeQueue;
    return *queue;
}

namespace {
// Made during start-up, so the thread that starts the program is its main thread.
[[maybe_unused]] TSynchronizeQueue& gProcessQueue = MainQueue();
}  // namespace

bool RunOnMain(std::function<void()> action, std::stop_token stop) {
    return MainQueue().RunOnMain(std::move(action), stop);
}

bool CheckSynchronize(int64_t timeoutMs) { return MainQueue().CheckSynchronize(timeoutMs); }

void SetWakeMainThread(std::function<void()> hook) { MainQueue().SetWakeMainThread(std::move(hook)); }

}  // namespace lumivance
