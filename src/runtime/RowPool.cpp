// SPDX-License-Identifier: GPL-3.0-or-later
#include "runtime/RowPool.h"

#include <algorithm>
#include <sched.h>

namespace lumivance {

TRowPool::TRowPool(int workers) {
    for (int i = 0; i < workers; ++i) workers_.emplace_back([this, i] { workerLoop(i); });
}

TRowPool::~TRowPool() {
    {
        std::lock_guard guard(lock_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (auto& t : workers_) t.join();
}

namespace {

// Helpers the current thread's passes may use; negative: no limit.
thread_local int helperLimit = -1;

// The cores this process may run on (a container or taskset may allow fewer
// than the machine has).
int usableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int n = CPU_COUNT(&set);
        if (n > 0) return n;
    }
    return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

// Set on the pool's threads and on a caller while it runs bands: a pass that
// starts another pass from inside runs it inline, where waiting for the pool
// would wait for itself.
thread_local bool insidePass = false;

}  // namespace

TRowPool::THelperLimit::THelperLimit(int helpers) : previous_(helperLimit) { helperLimit = helpers < 0 ? 0 : helpers; }

TRowPool::THelperLimit::~THelperLimit() { helperLimit = previous_; }

TRowPool& TRowPool::Shared() {
    static TRowPool pool(usableCores() - 1);
    return pool;
}

void TRowPool::workerLoop(int) {
    insidePass = true;
    uint64_t seen = 0;
    std::unique_lock guard(lock_);
    for (;;) {
        wake_.wait(guard, [&] { return stopping_ || (generation_ != seen && nextBand_ < bands_); });
        if (stopping_) return;
        seen = generation_;
        if (joined_ >= helpers_) continue;  // the pass has all the helpers it may use
        ++joined_;
        while (nextBand_ < bands_) {
            int band = nextBand_++;
            int begin = static_cast<int>(static_cast<int64_t>(count_) * band / bands_);
            int end = static_cast<int>(static_cast<int64_t>(count_) * (band + 1) / bands_);
            const auto* job = job_;
            guard.unlock();
            (*job)(begin, end);
            guard.lock();
            if (--pending_ == 0) done_.notify_all();
        }
    }
}

void TRowPool::ParallelFor(int count, const std::function<void(int, int)>& fn, int bands) {
    if (count <= 0) return;
    int threads = Threads();
    if (bands <= 0 || bands > threads) bands = threads;
    bands = std::min(bands, count);
    if (bands <= 1 || insidePass) {
        fn(0, count);
        return;
    }
    // Nested passes started from inside a band run inline (see insidePass).
    insidePass = true;
    struct Leave {
        ~Leave() { insidePass = false; }
    } leave;
    auto runAlone = [&] {
        for (int band = 0; band < bands; ++band)
            fn(static_cast<int>(static_cast<int64_t>(count) * band / bands),
               static_cast<int>(static_cast<int64_t>(count) * (band + 1) / bands));
    };
    std::unique_lock run(runLock_, std::defer_lock);
    if (helperLimit == 0) return runAlone();
    if (helperLimit > 0) {
        if (!run.try_lock()) return runAlone();
    } else {
        run.lock();
    }
    std::unique_lock guard(lock_);
    helpers_ = helperLimit < 0 ? static_cast<int>(workers_.size()) : std::min<int>(helperLimit, workers_.size());
    joined_ = 0;
    job_ = &fn;
    count_ = count;
    bands_ = bands;
    nextBand_ = 0;
    pending_ = bands;
    ++generation_;
    wake_.notify_all();
    // The caller takes bands too, so a busy pool never stalls the pass.
    while (nextBand_ < bands_) {
        int band = nextBand_++;
        int begin = static_cast<int>(static_cast<int64_t>(count_) * band / bands_);
        int end = static_cast<int>(static_cast<int64_t>(count_) * (band + 1) / bands_);
        guard.unlock();
        fn(begin, end);
        guard.lock();
        --pending_;
    }
    done_.wait(guard, [&] { return pending_ == 0; });
    job_ = nullptr;
    bands_ = 0;
}

}  // namespace lumivance
