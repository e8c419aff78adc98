// SPDX-License-Identifier: GPL-3.0-or-later
// The synchronise queue: hand-overs to the main thread, errors carried back,
// withdrawal on stop, the waits of the main thread and the wake hook.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "Polling.h"
#include "runtime/Exception.h"
#include "runtime/Synchronize.h"

using namespace lumivance;
using lumivance::test::Eventually;
using lumivance::test::GiveOtherThreadsTime;

// In every test the test's own thread is the queue's main thread and serves
// the queue itself.

TEST(SynchronizeQueue, RunOnMainWaitsUntilTheMainThreadHasRunTheAction) {
    TSynchronizeQueue queue;
    std::atomic<bool> returned = false;
    std::thread::id ranOn;
    std::jthread worker([&] {
        queue.RunOnMain([&] { ranOn = std::this_thread::get_id(); });
        returned = true;
    });
    ASSERT_TRUE(Eventually([&] { return queue.Pending() == 1; }));
    GiveOtherThreadsTime();
    EXPECT_FALSE(returned) << "RunOnMain returned before its action ran";

    EXPECT_TRUE(queue.CheckSynchronize());
    worker.join();
    EXPECT_TRUE(returned);
    EXPECT_EQ(ranOn, std::this_thread::get_id());
    EXPECT_FALSE(queue.CheckSynchronize()) << "the action was left in the queue";
}

TEST(SynchronizeQueue, AnErrorOfTheActionIsRaisedAgainInTheCallingThreadOnly) {
    TSynchronizeQueue queue;
    std::atomic<bool> finished = false;
    std::string caught;
    std::jthread worker([&] {
        try {
            queue.RunOnMain([] { throw EInvalidGraphic("No global or local color table defined"); });
        } catch (const EInvalidGraphic& e) {  // the class survives the hand-over
            caught = e.Message();
        }
        finished = true;
        queue.Notify();
    });
    // Serving must not throw on the main thread.
    ASSERT_TRUE(queue.ServeUntil([&] { return finished.load(); }, 10000));
    worker.join();
    EXPECT_EQ(caught, "No global or local color table defined");
}

TEST(SynchronizeQueue, OnTheMainThreadTheActionRunsAtOnceWithoutWakingAnyone) {
    TSynchronizeQueue queue;
    int wakes = 0;
    queue.SetWakeMainThread([&] { ++wakes; });
    bool ran = false;
    EXPECT_TRUE(queue.RunOnMain([&] { ran = true; }));
    EXPECT_TRUE(ran);
    EXPECT_THROW(queue.RunOnMain([] { throw EAbort(); }), EAbort);
    EXPECT_EQ(queue.Pending(), 0);
    EXPECT_EQ(wakes, 0);
}

TEST(SynchronizeQueue, AStopWithdrawsAnActionNotYetTakenButWaitsForOneRunning) {
    TSynchronizeQueue queue;
    std::stop_source stop;
    std::atomic<int> result = -1;
    bool ran = false;
    std::jthread waiting([&] { result = queue.RunOnMain([&] { ran = true; }, stop.get_token()) ? 1 : 0; });
    ASSERT_TRUE(Eventually([&] { return queue.Pending() == 1; }));
    stop.request_stop();
    ASSERT_TRUE(Eventually([&] { return result != -1; })) << "a stopped RunOnMain kept waiting";
    EXPECT_EQ(result, 0);
    EXPECT_EQ(queue.Pending(), 0);
    EXPECT_FALSE(queue.CheckSynchronize());
    EXPECT_FALSE(ran);

    // Stopped and served at once: the main thread, not the waiter, withdraws it.
    std::stop_source served;
    std::jthread second([&] { result = queue.RunOnMain([&] { ran = true; }, served.get_token()) ? 1 : 2; });
    ASSERT_TRUE(Eventually([&] { return queue.Pending() == 1; }));
    served.request_stop();
    EXPECT_FALSE(queue.CheckSynchronize());
    second.join();
    EXPECT_EQ(result, 2);
    EXPECT_FALSE(ran);

    // Already stopped: nothing is queued, on either thread.
    EXPECT_FALSE(queue.RunOnMain([&] { ran = true; }, stop.get_token()));
    EXPECT_FALSE(ran);

    // Stopped while the main thread runs it: the caller waits for the end,
    // since the action may use the caller's stack.
    std::stop_source late;
    int value = 0;
    result = -1;
    std::jthread running([&] {
        result = queue.RunOnMain(
                     [&] {
                         late.request_stop();
                         GiveOtherThreadsTime();
                         value = 42;
                     },
                     late.get_token())
                     ? 1
                     : 0;
        queue.Notify();
    });
    ASSERT_TRUE(queue.ServeUntil([&] { return result == 1; }, 10000));
    running.join();
    EXPECT_EQ(value, 42);
}

TEST(SynchronizeQueue, CheckSynchronizeBelongsToTheMainThreadAndWaitsForWork) {
    TSynchronizeQueue queue;
    std::jthread([&] { EXPECT_THROW(queue.CheckSynchronize(), EInvalidOperation); }).join();

    EXPECT_FALSE(queue.CheckSynchronize(20));  // nothing comes

    bool ran = false;
    std::jthread late([&] {
        GiveOtherThreadsTime();
        queue.RunOnMain([&] { ran = true; });
    });
    EXPECT_TRUE(queue.CheckSynchronize(kInfinite));
    EXPECT_TRUE(ran);
    late.join();

    // Notify ends a wait without end although nothing is queued.
    std::jthread notifier([&] {
        GiveOtherThreadsTime();
        queue.Notify();
    });
    EXPECT_FALSE(queue.CheckSynchronize(kInfinite));
}

// The GUI's road: the main thread sleeps on its own event loop, here a
// condition variable, and serves the queue only when the hook wakes it. A hook
// called before the action is in the queue would leave the loop asleep.
TEST(SynchronizeQueue, TheWakeHookAloneKeepsManyThreadsHandingOver) {
    constexpr int kWorkers = 4, kActionsEach = 250;
    TSynchronizeQueue queue;
    std::mutex loopMutex;
    std::condition_variable loopWake;
    int posted = 0, hookCalls = 0;
    queue.SetWakeMainThread([&] {
        std::lock_guard guard(loopMutex);
        ++posted;
        ++hookCalls;
        loopWake.notify_one();
    });

    std::vector<std::vector<int>> seen(kWorkers);  // touched on the main thread only
    int served = 0;
    std::vector<std::jthread> workers;
    for (int w = 0; w < kWorkers; ++w)
        workers.emplace_back([&, w] {
            for (int i = 0; i < kActionsEach; ++i)
                queue.RunOnMain([&, w, i] {
                    EXPECT_TRUE(queue.IsMainThread());
                    seen[w].push_back(i);
                    ++served;
                });
        });

    constexpr int kTotal = kWorkers * kActionsEach;
    while (served < kTotal) {
        std::unique_lock lock(loopMutex);
        if (!loopWake.wait_for(lock, std::chrono::seconds(10), [&] { return posted > 0; })) {
            ADD_FAILURE() << "the loop was left asleep with " << queue.Pending() << " actions queued";
            break;
        }
        posted = 0;
        lock.unlock();
        queue.CheckSynchronize(0);
    }
    // After a failure the workers still wait for their actions.
    queue.ServeUntil([&] { return served == kTotal; }, 10000);
    workers.clear();
    queue.SetWakeMainThread(nullptr);

    EXPECT_EQ(hookCalls, kTotal);
    for (int w = 0; w < kWorkers; ++w) {
        ASSERT_EQ(seen[w].size(), size_t(kActionsEach));
        for (int i = 0; i < kActionsEach; ++i) ASSERT_EQ(seen[w][i], i) << "worker " << w << " out of order";
    }
}

TEST(SynchronizeQueue, DestroyingTheQueueOnTheMainThreadServesWhatIsLeft) {
    auto queue = std::make_unique<TSynchronizeQueue>();
    std::atomic<bool> ran = false;
    std::jthread worker([&] { queue->RunOnMain([&] { ran = true; }); });
    ASSERT_TRUE(Eventually([&] { return queue->Pending() == 1; }));
    queue.reset();
    EXPECT_TRUE(ran);
}
