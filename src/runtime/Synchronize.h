// SPDX-License-Identifier: GPL-3.0-or-later
// The synchronise queue: other threads hand actions to the main thread and
// wait until the main thread has run them.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

#include "runtime/Clock.h"

namespace lumivance {

// The main thread is the thread that made the queue (for the process's queue,
// the thread that starts the program) unless SetMainThread names another. The
// main thread serves the queue in its waiting loops (CheckSynchronize,
// ServeUntil); the GUI also sets a wake hook so its event loop serves it
// while the program is idle.
class TSynchronizeQueue {
public:
    TSynchronizeQueue();
    // Serves what is still queued when called on the main thread, then waits
    // until every caller of RunOnMain has left.
    ~TSynchronizeQueue();
    TSynchronizeQueue(const TSynchronizeQueue&) = delete;
    TSynchronizeQueue& operator=(const TSynchronizeQueue&) = delete;

    std::thread::id MainThread() const;
    void SetMainThread(std::thread::id id);
    bool IsMainThread() const;

    // Runs `action` on the main thread and returns when it has run; an
    // exception raised by the action is raised again here. On the main thread
    // the action runs at once. Returns false, without running the action, when
    // `stop` is requested before the main thread takes it from the queue; once
    // the action has started, the call waits for it to finish.
    bool RunOnMain(std::function<void()> action, std::stop_token stop = {});

    // On the main thread only (EInvalidOperation otherwise): waits up to
    // `timeoutMs` real milliseconds (0: not at all, kInfinite: without end)
    // until something is queued or Notify is called, then runs every action
    // queued at that moment, in order. Returns true when it ran any.
    bool CheckSynchronize(int64_t timeoutMs = 0);

    // Waits until `done()` holds or `timeoutMs` real milliseconds have passed
    // (kInfinite: without end), serving the queue meanwhile when called on the
    // main thread. `done` is called under the queue's lock and must not use
    // the queue; whoever makes it true from another thread calls Notify
    // afterwards. Returns done().
    bool ServeUntil(const std::function<bool()>& done, int64_t timeoutMs = kInfinite);

    // Ends a wait of CheckSynchronize or ServeUntil without queuing anything.
    void Notify();

    // Called by a queuing thread after each action it queues, so the GUI can
    // post itself an event that serves the queue. The hook must return quickly
    // and must not queue, serve or wait on this queue. Once SetWakeMainThread returns, the hook it
    // replaced is no longer running anywhere.
    void SetWakeMainThread(std::function<void()> hook);

    // Actions queued and not yet taken by the main thread.
    int Pending() const;

private:
    struct Request;

    // Runs the requests queued now; called on the main thread with `lock`
    // held, returns with it held. True when it ran any.
    bool runQueued(std::unique_lock<std::mutex>& lock);
    void callWakeHook();

    mutable std::mutex mutex_;
    std::condition_variable_any wakeMain_;   // queued, notified or a caller left
    std::condition_variable_any requestDone_;  // a request has run
    // Guarded by mutex_:
    std::thread::id mainThread_;
    std::vector<Request*> queue_;
    uint64_t generation_ = 0;  // counts queuings and Notify calls
    int callers_ = 0;          // threads inside RunOnMain

    // Held while the hook runs, so replacing it waits for a running call.
    std::mutex hookMutex_;
    std::function<void()> wakeHook_;  // guarded by hookMutex_
};

// The process's queue, used by threads unless they are given another.
TSynchronizeQueue& MainQueue();

// Shorthands for the process's queue.
bool RunOnMain(std::function<void()> action, std::stop_token stop = {});
bool CheckSynchronize(int64_t timeoutMs = 0);
void SetWakeMainThread(std::function<void()> hook);

}  // namespace lumivance
