// SPDX-License-Identifier: GPL-3.0-or-later
#include "runtime/RowPool.h"

#include <algorithm>
#include <atomic>
#include <pthread.h>
#include <sched.h>

namespace lumivance {

namespace {

std::atomic<int> threadStartLimit{-1};

// Helpers the current thread's passes may use; negative: no limit.
thread_local int helperLimit = -1;

// Set on the pool's threads and on a caller while it runs bands: a pass that
// starts another pass from inside runs it inline, where waiting for the pool
// would wait for itself.
thread_local bool insidePass = false;

// Bands run flat pixel loops: a small stack is plenty, and it keeps the
// pool from taking the address space a limited process needs for pictures
// (the default is the stack limit, often 8 MiB per thread).
constexpr size_t kWorkerStack = size_t{1} << 20;

struct TWorkerStart {
    TRowPool* pool;
    int index;
};

}  // namespace

void TRowPool::LimitThreadStarts(int workers) { threadStartLimit = workers; }

TRowPool::THelperLimit::THelperLimit(int helpers) : previous_(helperLimit) { helperLimit = helpers < 0 ? 0 : helpers; }

TRowPool::THelperLimit::~THelperLimit() { helperLimit = previous_; }

int TRowPool::HelperLimitOfThisThread() { return helperLimit; }

TRowPool::TRowPool(int workers) {
    const int limit = threadStartLimit;
    if (limit >= 0) workers = std::min(workers, limit);
    // A thread the system refuses (thread or memory limit) only makes the
    // pool smaller; the bands then run on the threads that did start.
    workers_.reserve(static_cast<size_t>(std::max(workers, 0)));
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) return;
    pthread_attr_setstacksize(&attributes, kWorkerStack);
    for (int i = 0; i < workers; ++i) {
        auto* start = new (std::nothrow) TWorkerStart{this, i};
        if (start == nullptr) break;
        pthread_t thread;
        if (pthread_create(&thread, &attributes, threadEntry, start) != 0) {
            delete start;
            break;
        }
        workers_.push_back(thread);
    }
    pthread_attr_destroy(&attributes);
}

void* TRowPool::threadEntry(void* arg) {
    auto* start = static_cast<TWorkerStart*>(arg);
    TRowPool* pool = start->pool;
    const int index = start->index;
    delete start;
    pool->workerLoop(index);
    return nullptr;
}

TRowPool::~TRowPool() {
    {
        std::lock_guard guard(lock_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (pthread_t t : workers_) pthread_join(t, nullptr);
}

// A container or taskset may allow fewer cores than the machine has.
int UsableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int n = CPU_COUNT(&set);
        if (n > 0) return n;
    }
    return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

TRowPool& TRowPool::Shared() {
    static TRowPool pool(UsableCores() - 1);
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
            runBand(*job, begin, end);
            guard.lock();
            if (--pending_ == 0) done_.notify_all();
        }
    }
}

// Runs one band, keeping its exception for the caller of ParallelFor.
void TRowPool::runBand(const std::function<void(int, int)>& fn, int begin, int end) {
    try {
        fn(begin, end);
    } catch (...) {
        std::lock_guard guard(lock_);
        if (!failure_) failure_ = std::current_exception();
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
        runBand(fn, begin, end);
        guard.lock();
        --pending_;
    }
    done_.wait(guard, [&] { return pending_ == 0; });
    job_ = nullptr;
    bands_ = 0;
    if (failure_) {
        std::exception_ptr failure;
        std::swap(failure, failure_);
        std::rethrow_exception(failure);
    }
}

}  // namespace lumivance
