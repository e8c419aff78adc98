// SPDX-License-Identifier: GPL-3.0-or-later
// The auto-reset event and the clocks its timed wait is measured against.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "Polling.h"
#include "runtime/Clock.h"
#include "runtime/Event.h"

using namespace lumivance;
using lumivance::test::Eventually;
using lumivance::test::GiveOtherThreadsTime;

TEST(AutoResetEvent, ASignalServesOneWaitAndSeveralSetsCountAsOne) {
    TAutoResetEvent event;
    event.SetEvent();
    event.SetEvent();
    // A timeout of 0 only asks for the present state. This first wait uses up the signal, so the
    // next one finds nothing although SetEvent was called twice.
    EXPECT_EQ(event.WaitFor(0), TWaitResult::Signalled);
    EXPECT_EQ(event.WaitFor(0), TWaitResult::TimedOut);

    event.SetEvent();
    // A signal that no wait has taken yet is dropped by the reset.
    event.ResetEvent();
    EXPECT_EQ(event.WaitFor(0), TWaitResult::TimedOut);
}

TEST(AutoResetEvent, OneSetReleasesExactlyOneOfTwoWaiters) {
    TAutoResetEvent event;
    std::atomic<int> released = 0;
    auto wait = [&] {
        EXPECT_EQ(event.WaitFor(kInfinite), TWaitResult::Signalled);
        ++released;
    };
    // Both threads are declared after the event and the counter, so they are joined before either
    // is destroyed.
    std::jthread first(wait), second(wait);
    GiveOtherThreadsTime();  // both are waiting
    event.SetEvent();
    ASSERT_TRUE(Eventually([&] { return released == 1; }));
    // Gives a wrongly released second waiter time to show itself in the counter.
    GiveOtherThreadsTime();
    EXPECT_EQ(released, 1) << "the event did not reset itself";
    event.SetEvent();
    ASSERT_TRUE(Eventually([&] { return released == 2; }));
}

TEST(AutoResetEvent, AStopRequestEndsAWaitWithoutEnd) {
    TAutoResetEvent event;
    std::promise<TWaitResult> result;
    // The thread hands its own stop token to the lambda, so request_stop reaches the wait directly
    // and no signal is needed.
    std::jthread waiter([&](std::stop_token stop) { result.set_value(event.WaitFor(kInfinite, stop)); });
    GiveOtherThreadsTime();
    waiter.request_stop();
    auto outcome = result.get_future();
    ASSERT_EQ(outcome.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(outcome.get(), TWaitResult::Stopped);
}

TEST(AutoResetEvent, ATimedWaitOnTheSystemClockLastsAtLeastItsTimeout) {
    TAutoResetEvent event;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(event.WaitFor(30), TWaitResult::TimedOut);
    // The deadline is counted in whole milliseconds of the clock, so it may
    // fall up to one millisecond early.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(29));
}

TEST(ManualClock, AWaitEndsOnlyWhenTheClockReachesItsDeadline) {
    TManualClock clock(1000);
    TAutoResetEvent event(clock);
    std::promise<TWaitResult> result;
    std::jthread waiter([&] { result.set_value(event.WaitFor(120)); });
    auto outcome = result.get_future();
    // The clock may move only after the wait is registered. If it advanced first, the deadline
    // would be counted from 1119 and become 1239, and the wait would not end at 1120.
    ASSERT_TRUE(Eventually([&] { return clock.Waiters() == 1; }));
    EXPECT_EQ(clock.NextDeadline(), 1120);

    // Brings the clock to 1119, one short of the deadline, so the waiter must still be blocked;
    // the Sleep(1) below supplies the last millisecond.
    clock.Advance(119);
    EXPECT_EQ(outcome.wait_for(std::chrono::milliseconds(20)), std::future_status::timeout);
    clock.Sleep(1);  // a manual clock's sleep moves it at once
    ASSERT_EQ(outcome.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(outcome.get(), TWaitResult::TimedOut);
    EXPECT_EQ(clock.Milliseconds(), 1120);
    waiter.join();
    EXPECT_EQ(clock.Waiters(), 0);

    // A wait without end shows no deadline, and a Set still ends it.
    std::jthread endless([&] { EXPECT_EQ(event.WaitFor(kInfinite), TWaitResult::Signalled); });
    ASSERT_TRUE(Eventually([&] { return clock.Waiters() == 1; }));
    EXPECT_EQ(clock.NextDeadline(), kInfinite);
    // However far the clock moves, this wait must go on. Had it timed out, the check inside the
    // thread would fail, since it accepts only Signalled.
    clock.Advance(1000000);
    event.SetEvent();
    endless.join();
}
