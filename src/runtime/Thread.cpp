// SPDX-License-Identifier: GPL-3.0-or-later
// The thread object: made suspended, resumed once, stopped through its
// terminate mark, and ended on the main thread through its termination callback.
#include "runtime/Thread.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "runtime/Exception.h"

namespace lumivance {

namespace {

constexpr const char* kWaitForNotStarted = "Impossible d'attendre un thread qui n'a pas démarré";
constexpr const char* kWaitForSelfFreeing = "Impossible d'attendre un thread qui se libère lui-même";
constexpr const char* kWaitForItself = "Un thread ne peut pas s'attendre lui-même";

std::atomic<int> gLiveThreads{0};

// Niceness steps from normal, from idle to time-critical; the result is kept
// within the kernel's range -20..19.
int NiceOf(TThreadPriority priority, int baseNice) {
    int step = 0;
    switch (priority) {
        case TThreadPriority::tpIdle: step = 39; break;
        case TThreadPriority::tpLowest: step = 10; break;
        case TThreadPriority::tpLower: step = 5; break;
        case TThreadPriority::tpNormal: step = 0; break;
        case TThreadPriority::tpHigher: step = -5; break;
        case TThreadPriority::tpHighest: step = -10; break;
        case TThreadPriority::tpTimeCritical: step = -39; break;
    }
    return std::clamp(baseNice + step, -20, 19);
}

}  // namespace

TThread::TThread(TSynchronizeQueue& queue) : queue_(queue) {
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, 0);  // the calling thread's
    if (errno == 0) baseNice_ = nice;
    ++gLiveThreads;
    try {
        thread_ = std::jthread([this](std::stop_token started) { run(started); });
    } catch (...) {
        --gLiveThreads;
        throw;
    }
}

TThread::~TThread() {
    TerminateAndWaitFor();
    // A thread never resumed is woken by thread_'s own stop request as thread_
    // is destroyed, and leaves without running anything.
    --gLiveThreads;
}

int TThread::LiveCount() { return gLiveThreads.load(); }

void TThread::Resume() {
    std::lock_guard guard(mutex_);
    if (resumed_) return;
    resumed_ = true;
    // Under the lock: once the thread runs, it may end and be freed as soon as
    // this mutex is released.
    resumed_cv_.notify_all();
}

bool TThread::Suspended() const {
    std::lock_guard guard(mutex_);
    return !resumed_;
}

void TThread::Terminate() { stop_.request_stop(); }

TThreadPriority TThread::Priority() const {
    std::lock_guard guard(mutex_);
    return priority_;
}

void TThread::SetPriority(TThreadPriority priority) {
    std::lock_guard guard(mutex_);
    priority_ = priority;
    applyPriority();
}

void TThread::applyPriority() {
    // tid_ is cleared before the thread ends, so a reused id is never touched.
    // A refusal (raising without privileges) leaves the niceness as it was.
    if (tid_ != 0) setpriority(PRIO_PROCESS, id_t(tid_), NiceOf(priority_, baseNice_));
}

bool TThread::FreeOnTerminate() const {
    std::lock_guard guard(mutex_);
    return freeOnTerminate_;
}

void TThread::SetFreeOnTerminate(bool value) {
    std::lock_guard guard(mutex_);
    freeOnTerminate_ = value;
}

void TThread::SetOnTerminate(TTerminateEvent handler) {
    std::lock_guard guard(mutex_);
    onTerminate_ = std::move(handler);
}

void TThread::WaitFor() {
    {
        std::lock_guard guard(mutex_);
        if (!resumed_) throw EInvalidOperation(kWaitForNotStarted);
        if (freeOnTerminate_) throw EInvalidOperation(kWaitForSelfFreeing);
    }
    if (std::this_thread::get_id() == thread_.get_id()) throw EInvalidOperation(kWaitForItself);
    queue_.ServeUntil([this] { return finished_.load(); });
}

std::exception_ptr TThread::FatalException() const {
    std::lock_guard guard(mutex_);
    return fatal_;
}

bool TThread::Synchronize(std::function<void()> action) { return queue_.RunOnMain(std::move(action), StopToken()); }

void TThread::TerminateAndWaitFor() {
    Terminate();
    {
        std::lock_guard guard(mutex_);
        if (!resumed_ || freeOnTerminate_ || freeing_) return;
    }
    if (std::this_thread::get_id() == thread_.get_id()) throw EInvalidOperation(kWaitForItself);
    queue_.ServeUntil([this] { return finished_.load(); });
}

void TThread::run(std::stop_token started) {
    {
        std::unique_lock lock(mutex_);
        resumed_cv_.wait(lock, started, [this] { return resumed_; });
        if (!resumed_) return;  // destroyed before it was resumed
        tid_ = int(gettid());
        applyPriority();
    }
    try {
        Execute();
    } catch (...) {
        std::lock_guard guard(mutex_);
        fatal_ = std::current_exception();
    }
    finish();
}

void TThread::finish() {
    TTerminateEvent handler;
    bool mayFree;
    {
        std::lock_guard guard(mutex_);
        tid_ = 0;
        handler = onTerminate_;
        mayFree = freeOnTerminate_;
    }
    TSynchronizeQueue& queue = queue_;
    bool freed = false;
    if (handler || mayFree) {
        // Not given the stop token: the end of a terminated thread must still
        // reach the main thread.
        queue.RunOnMain([&] {
            std::exception_ptr error;
            if (handler) {
                try {
                    handler(*this);
                } catch (...) {
                    error = std::current_exception();
                }
            }
            bool freeNow;
            {
                std::lock_guard guard(mutex_);
                if (error && !fatal_) fatal_ = error;
                freeNow = freeOnTerminate_;  // OnTerminate may have changed it
                freeing_ = freeNow;
            }
            if (freeNow) {
                freed = true;
                // This thread is blocked in RunOnMain and touches nothing of the
                // object once it returns, so it may be let go and the object freed.
                thread_.detach();
                delete this;
            }
        });
    }
    if (freed) return;
    finished_.store(true);
    queue.Notify();
}

}  // namespace lumivance
