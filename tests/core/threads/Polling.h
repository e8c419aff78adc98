// SPDX-License-Identifier: GPL-3.0-or-later
// Waiting in thread tests for something another thread does, with a bound so
// a fault fails the test instead of hanging it.
#pragma once

#include <chrono>
#include <thread>

namespace lumivance::test {

// Checks `condition` every millisecond for up to `limit`; true once it holds.
template <class Condition>
bool Eventually(Condition condition, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Long enough for a faulty thread to get past a point it must not pass.
inline void GiveOtherThreadsTime() { std::this_thread::sleep_for(std::chrono::milliseconds(20)); }

}  // namespace lumivance::test
