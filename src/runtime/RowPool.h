// SPDX-License-Identifier: GPL-3.0-or-later
// A pool of worker threads made once and reused, that splits a range of rows
// into bands and runs them on every core (the calling thread takes a band).
// It works with the threads the system lets it start, down to the calling
// thread alone, and hands the first failure of a band to the caller.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <pthread.h>
#include <thread>
#include <vector>

namespace lumivance {

// The cores this process may run on.
int UsableCores();

class TRowPool {
public:
    // workers: threads besides the caller (fewer when the system refuses some).
    explicit TRowPool(int workers);
    ~TRowPool();
    TRowPool(const TRowPool&) = delete;
    TRowPool& operator=(const TRowPool&) = delete;

    // The program's pool, sized to the machine (made on first use).
    static TRowPool& Shared();

    // Runs fn(begin, end) over bands covering 0..count - 1 and returns when
    // all are done. bands: 0 = one per thread. Calls from several threads
    // are served one after the other, except on a thread that limits its
    // helpers (THelperLimit): there a call that finds the pool busy runs its
    // bands itself, one after the other, instead of waiting. When a band
    // throws, the other bands still finish, then the first exception is
    // thrown here.
    void ParallelFor(int count, const std::function<void(int begin, int end)>& fn, int bands = 0);
    int Threads() const { return static_cast<int>(workers_.size()) + 1; }

    // For the calling thread while it lives: at most helpers workers join
    // its passes (0: it runs them alone). The bands stay the same, so
    // results do not change. The batch engine gives each of its picture
    // threads the share of the pool that the other pictures leave free.
    class THelperLimit {
    public:
        explicit THelperLimit(int helpers);
        ~THelperLimit();
        THelperLimit(const THelperLimit&) = delete;
        THelperLimit& operator=(const THelperLimit&) = delete;

    private:
        int previous_;
    };

    // The calling thread's limit on helpers (THelperLimit), -1 when none.
    static int HelperLimitOfThisThread();

    // Lets tests play a system that refuses threads: pools made afterwards
    // start at most this many workers (negative: no limit).
    static void LimitThreadStarts(int workers);

private:
    static void* threadEntry(void* start);
    void workerLoop(int index);
    void runBand(const std::function<void(int, int)>& fn, int begin, int end);

    std::mutex runLock_;  // one ParallelFor at a time
    std::mutex lock_;     // guards everything below
    std::condition_variable wake_;
    std::condition_variable done_;
    const std::function<void(int, int)>* job_ = nullptr;
    int count_ = 0;
    int bands_ = 0;
    int nextBand_ = 0;
    int pending_ = 0;
    int helpers_ = 0;  // workers that may join the current pass
    int joined_ = 0;   // workers that did
    uint64_t generation_ = 0;
    bool stopping_ = false;
    std::exception_ptr failure_;  // the first band that threw
    std::vector<pthread_t> workers_;
};

}  // namespace lumivance
