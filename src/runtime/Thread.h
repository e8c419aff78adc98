// SPDX-License-Identifier: GPL-3.0-or-later
// The thread object: made suspended, resumed once, stopped through its
// terminate mark, and ended on the main thread through its termination callback.
#pragma once

#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <stop_token>
#include <thread>

#include "runtime/Synchronize.h"

namespace lumivance {

// Applied as a niceness relative to the thread that made the thread object
// (tpNormal: the same). Linux refuses an unprivileged raise, including coming
// back from a lowered level, so a priority is applied as far as the system
// allows and always reported as set.
enum class TThreadPriority { tpIdle, tpLowest, tpLower, tpNormal, tpHigher, tpHighest, tpTimeCritical };

class TThread {
public:
    using TTerminateEvent = std::function<void(TThread&)>;

    // Calls TerminateAndWaitFor. The derived part is already gone by then, so a
    // class whose Execute uses its own members calls TerminateAndWaitFor first
    // in its own destructor. A thread that was never resumed ends without
    // running Execute or OnTerminate. Never delete a thread from inside its
    // own Execute, nor a FreeOnTerminate thread from outside.
    virtual ~TThread();
    TThread(const TThread&) = delete;
    TThread& operator=(const TThread&) = delete;

    // Starts Execute; later calls do nothing. A thread terminated while
    // suspended still runs Execute once resumed, and sees its mark at once.
    void Resume();
    bool Suspended() const;

    // Sets the terminate mark and requests a stop on StopToken(): event waits
    // and Synchronize calls given that token end at once. Execute checks
    // Terminated() and returns.
    void Terminate();
    bool Terminated() const { return stop_.stop_requested(); }
    std::stop_token StopToken() const { return stop_.get_token(); }

    TThreadPriority Priority() const;
    void SetPriority(TThreadPriority priority);

    // With FreeOnTerminate the thread deletes itself on the main thread right
    // after OnTerminate has returned; nothing may use it after that.
    bool FreeOnTerminate() const;
    void SetFreeOnTerminate(bool value);

    // Called on the main thread after Execute has returned or failed (set it
    // before Resume).
    void SetOnTerminate(TTerminateEvent handler);

    // Waits until the thread has ended, its OnTerminate included; on the main
    // thread it serves the queue meanwhile. EInvalidOperation for a thread
    // never resumed, a FreeOnTerminate thread or a call from the thread itself.
    void WaitFor();
    bool Finished() const { return finished_.load(); }

    // What escaped Execute (or OnTerminate), if anything.
    std::exception_ptr FatalException() const;

    TSynchronizeQueue& Queue() const { return queue_; }

    // Thread objects made and not yet destroyed, across the process.
    static int LiveCount();

protected:
    // Made suspended; hands its actions to `queue`'s main thread.
    explicit TThread(TSynchronizeQueue& queue = MainQueue());

    virtual void Execute() = 0;

    // RunOnMain with this thread's stop token: returns false without running
    // `action` when the thread is terminated before the main thread takes it.
    bool Synchronize(std::function<void()> action);

    // Terminate, then wait like WaitFor while Execute or OnTerminate may still
    // run. Returns at once for a thread never resumed, one that has ended and
    // a FreeOnTerminate thread (which may be gone by the time it ends).
    void TerminateAndWaitFor();

private:
    void run(std::stop_token started);
    void finish();
    void applyPriority();  // with mutex_ held

    TSynchronizeQueue& queue_;
    mutable std::mutex mutex_;
    std::condition_variable_any resumed_cv_;
    // Guarded by mutex_:
    bool resumed_ = false;
    bool freeOnTerminate_ = false;
    bool freeing_ = false;  // being deleted by its own final step
    TThreadPriority priority_ = TThreadPriority::tpNormal;
    int baseNice_ = 0;  // niceness of the thread that made this one
    int tid_ = 0;  // kernel thread id while Execute may run, else 0
    TTerminateEvent onTerminate_;
    std::exception_ptr fatal_;

    std::atomic<bool> finished_{false};
    std::stop_source stop_;
    // Last, so it is joined before the members its thread uses are destroyed.
    std::jthread thread_;
};

}  // namespace lumivance
