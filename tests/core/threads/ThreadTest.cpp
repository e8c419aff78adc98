// SPDX-License-Identifier: GPL-3.0-or-later
// The thread object: suspended start, termination on the main thread,
// freeing itself, being freed or halted while it waits, priority.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <memory>
#include <random>
#include <thread>

#include "Polling.h"
#include "runtime/Event.h"
#include "runtime/Exception.h"
#include "runtime/Thread.h"

using namespace lumivance;
using lumivance::test::Eventually;
using lumivance::test::GiveOtherThreadsTime;

namespace {

// A thread whose body is given by the test. Its body is one of its members,
// so it stops the thread before that member goes, as every such class must.
class TProbeThread final : public TThread {
public:
    using TBody = std::function<void(TProbeThread&)>;
    TProbeThread(TSynchronizeQueue& queue, TBody body) : TThread(queue), body_(std::move(body)) {}
    ~TProbeThread() override {
        TerminateAndWaitFor();
        if (onDestroy) onDestroy();
    }
    using TThread::Synchronize;

    std::function<void()> onDestroy;  // set before Resume

protected:
    void Execute() override { body_(*this); }

private:
    TBody body_;
};

int OwnNice() { return getpriority(PRIO_PROCESS, id_t(gettid())); }

// Where a thread is when it is freed or halted.
enum class TWaitPlace { InRunOnMain, OnEvent };

const char* NameOf(TWaitPlace place) { return place == TWaitPlace::InRunOnMain ? "in RunOnMain" : "on its event"; }

// The body of a thread that waits at `place`; `outcome` gets 1 when the
// action ran or the event was set, 0 when the wait was ended by the stop.
TProbeThread::TBody WaitAt(TWaitPlace place, TAutoResetEvent& event, std::atomic<int>& outcome) {
    return [place, &event, &outcome](TProbeThread& self) {
        if (place == TWaitPlace::InRunOnMain)
            outcome = self.Synchronize([] {}) ? 1 : 0;
        else
            outcome = event.WaitFor(kInfinite, self.StopToken()) == TWaitResult::Signalled ? 1 : 0;
    };
}

}  // namespace

TEST(Thread, RunsOnlyAfterResumeAndItsWaitForServesItsHandOvers) {
    TSynchronizeQueue queue;
    std::atomic<int> runs = 0;
    std::thread::id handedTo;
    TProbeThread thread(queue, [&](TProbeThread& self) {
        ++runs;
        self.Synchronize([&] { handedTo = std::this_thread::get_id(); });
    });
    GiveOtherThreadsTime();
    EXPECT_EQ(runs, 0);
    EXPECT_TRUE(thread.Suspended());
    EXPECT_THROW(thread.WaitFor(), EInvalidOperation);

    thread.Resume();
    thread.WaitFor();  // returns only if it served the Synchronize above
    thread.Resume();
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(handedTo, std::this_thread::get_id());
    EXPECT_TRUE(thread.Finished());
    EXPECT_FALSE(thread.Terminated());
    EXPECT_FALSE(thread.FatalException());
}

TEST(Thread, OnTerminateRunsOnceOnTheMainThreadAndFailuresAreKept) {
    struct Case {
        const char* name;
        bool executeFails, onTerminateFails;
    };
    for (const Case c : {Case{"ends normally", false, false}, Case{"Execute fails", true, false},
                         Case{"OnTerminate fails", false, true}}) {
        SCOPED_TRACE(c.name);
        TSynchronizeQueue queue;
        std::atomic<bool> executed = false;
        TProbeThread thread(queue, [&](TProbeThread&) {
            executed = true;
            if (c.executeFails) throw EInvalidGraphic("Execute failed");
        });
        int calls = 0;
        bool afterExecute = false;
        std::thread::id calledOn;
        thread.SetOnTerminate([&](TThread& t) {
            ++calls;
            calledOn = std::this_thread::get_id();
            afterExecute = executed && &t == &thread;
            if (c.onTerminateFails) throw EListError("OnTerminate failed");
        });
        thread.Resume();
        thread.WaitFor();
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(calledOn, std::this_thread::get_id());
        EXPECT_TRUE(afterExecute);

        const std::exception_ptr fatal = thread.FatalException();
        ASSERT_EQ(bool(fatal), c.executeFails || c.onTerminateFails);
        if (c.executeFails) {
            EXPECT_THROW(std::rethrow_exception(fatal), EInvalidGraphic);
        }
        if (c.onTerminateFails) {
            EXPECT_THROW(std::rethrow_exception(fatal), EListError);
        }
    }
}

TEST(Thread, AFreeOnTerminateThreadIsDeletedOnTheMainThreadRightAfterOnTerminate) {
    for (bool withOnTerminate : {true, false}) {
        SCOPED_TRACE(withOnTerminate ? "with OnTerminate" : "without OnTerminate");
        TSynchronizeQueue queue;
        const int before = TThread::LiveCount();
        bool terminated = false, deletedAfterTerminate = false;
        std::thread::id deletedOn;
        auto* thread = new TProbeThread(queue, [](TProbeThread&) {});
        thread->onDestroy = [&] {
            deletedOn = std::this_thread::get_id();
            deletedAfterTerminate = terminated;
        };
        thread->SetFreeOnTerminate(true);
        if (withOnTerminate) thread->SetOnTerminate([&](TThread&) { terminated = true; });
        EXPECT_EQ(TThread::LiveCount(), before + 1);

        thread->Resume();
        // Safe to touch still: it cannot be freed before this thread serves the queue.
        EXPECT_THROW(thread->WaitFor(), EInvalidOperation);
        ASSERT_TRUE(queue.ServeUntil([&] { return TThread::LiveCount() == before; }, 10000));
        EXPECT_EQ(deletedOn, std::this_thread::get_id());
        EXPECT_EQ(deletedAfterTerminate, withOnTerminate);
    }
}

// Stopping a thread that was made but never started: it must still run to its
// end (and its OnTerminate) once resumed, seeing its mark from the start.
TEST(Thread, ATerminatedSuspendedThreadRunsOnceResumedAndSeesItsMark) {
    TSynchronizeQueue queue;
    const int before = TThread::LiveCount();
    std::atomic<int> sawMark = -1;
    bool terminated = false;
    auto* thread = new TProbeThread(queue, [&](TProbeThread& self) { sawMark = self.Terminated() ? 1 : 0; });
    thread->SetFreeOnTerminate(true);
    thread->SetOnTerminate([&](TThread&) { terminated = true; });
    thread->Terminate();
    thread->Resume();
    ASSERT_TRUE(queue.ServeUntil([&] { return TThread::LiveCount() == before; }, 10000));
    EXPECT_EQ(sawMark, 1);
    EXPECT_TRUE(terminated);
}

// The owner frees a thread that waits: its wait must end, OnTerminate must
// still run (on the freeing main thread) and nothing may be left behind.
TEST(Thread, FreeingAThreadWhileItWaitsEndsTheWaitWithoutDeadlock) {
    for (TWaitPlace place : {TWaitPlace::InRunOnMain, TWaitPlace::OnEvent}) {
        SCOPED_TRACE(NameOf(place));
        TSynchronizeQueue queue;
        TManualClock clock;
        TAutoResetEvent event(clock);
        const int before = TThread::LiveCount();
        std::atomic<int> outcome = -1;
        int terminations = 0;
        auto thread = std::make_unique<TProbeThread>(queue, WaitAt(place, event, outcome));
        thread->SetOnTerminate([&](TThread&) { ++terminations; });
        thread->Resume();
        ASSERT_TRUE(Eventually([&] { return queue.Pending() == 1 || clock.Waiters() == 1; }));

        thread.reset();
        EXPECT_EQ(outcome, 0) << "the wait did not end through the stop";
        EXPECT_EQ(terminations, 1);
        EXPECT_EQ(queue.Pending(), 0);
        EXPECT_EQ(TThread::LiveCount(), before);
    }

    // Never resumed: nothing runs at all.
    TSynchronizeQueue queue;
    bool ran = false;
    auto idle = std::make_unique<TProbeThread>(queue, [&](TProbeThread&) { ran = true; });
    idle->SetOnTerminate([&](TThread&) { ran = true; });
    idle.reset();
    EXPECT_FALSE(ran);
}

// How an owner that does not own the object halts a self-freeing thread:
// terminate it and serve the queue until it is gone.
TEST(Thread, HaltingASelfFreeingThreadWhileItWaitsEndsItThroughOnTerminate) {
    for (TWaitPlace place : {TWaitPlace::InRunOnMain, TWaitPlace::OnEvent}) {
        SCOPED_TRACE(NameOf(place));
        TSynchronizeQueue queue;
        TManualClock clock;
        TAutoResetEvent event(clock);
        const int before = TThread::LiveCount();
        std::atomic<int> outcome = -1;
        bool terminated = false;
        auto* thread = new TProbeThread(queue, WaitAt(place, event, outcome));
        thread->SetFreeOnTerminate(true);
        thread->SetOnTerminate([&](TThread&) { terminated = true; });
        thread->Resume();
        ASSERT_TRUE(Eventually([&] { return queue.Pending() == 1 || clock.Waiters() == 1; }));

        thread->Terminate();
        ASSERT_TRUE(queue.ServeUntil([&] { return TThread::LiveCount() == before; }, 10000));
        EXPECT_TRUE(terminated);
        EXPECT_EQ(outcome, 0);
        EXPECT_EQ(queue.Pending(), 0);
    }
}

TEST(Thread, APriorityIsAppliedBeforeTheRunAndWhileItRuns) {
    TSynchronizeQueue queue;
    const int base = OwnNice();
    if (base > 9) GTEST_SKIP() << "already at niceness " << base;
    TAutoResetEvent changed;
    std::atomic<int> atStart = 99, afterChange = 99;
    TProbeThread thread(queue, [&](TProbeThread&) {
        atStart = OwnNice();
        changed.WaitFor(10000);
        afterChange = OwnNice();
    });
    thread.SetPriority(TThreadPriority::tpLowest);
    thread.Resume();
    ASSERT_TRUE(Eventually([&] { return atStart != 99; }));
    thread.SetPriority(TThreadPriority::tpIdle);
    changed.SetEvent();
    thread.WaitFor();
    EXPECT_EQ(atStart, base + 10);
    EXPECT_EQ(afterChange, 19);
    EXPECT_EQ(thread.Priority(), TThreadPriority::tpIdle);
    EXPECT_EQ(OwnNice(), base) << "the main thread's niceness changed";
}

// Many self-freeing threads at once, each halted at a random point of its
// hand-overs and waits; every round must end with no thread left.
TEST(Thread, SelfFreeingThreadsHaltedAtRandomPointsAllEnd) {
    constexpr int kRounds = 300, kThreadsPerRound = 4;
    TSynchronizeQueue queue;
    std::mt19937 random(20240611);
    const int before = TThread::LiveCount();
    std::atomic<int> handOvers = 0;
    for (int round = 0; round < kRounds; ++round) {
        std::vector<TProbeThread*> threads;
        for (int i = 0; i < kThreadsPerRound; ++i) {
            auto event = std::make_shared<TAutoResetEvent>();
            auto* thread = new TProbeThread(queue, [event, &handOvers](TProbeThread& self) {
                while (!self.Terminated()) {
                    self.Synchronize([&] { ++handOvers; });
                    event->WaitFor(1, self.StopToken());
                }
            });
            thread->SetFreeOnTerminate(true);
            threads.push_back(thread);
        }
        for (TProbeThread* thread : threads) thread->Resume();
        const int serveFor = int(random() % 4);
        for (int s = 0; s < serveFor; ++s) queue.CheckSynchronize(1);
        if (random() % 2) std::this_thread::yield();
        for (TProbeThread* thread : threads) thread->Terminate();
        ASSERT_TRUE(queue.ServeUntil([&] { return TThread::LiveCount() == before; }, 10000)) << "round " << round;
    }
    EXPECT_GT(handOvers, 0);
}
