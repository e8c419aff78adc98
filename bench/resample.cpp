// SPDX-License-Identifier: GPL-3.0-or-later
// The resampler reducing a 4000 × 3000 photo to 800 × 600 (and 1000 × 750 to
// 800 × 600, what follows a quarter-scale JPEG decode), next to a memcpy of
// the source's bytes in the same run. The "x_memcpy" counter is the
// resize's time over the memcpy's time; "threads" says whether the row
// pool helped (0: the calling thread alone).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

#include "imaging/Bitmap.h"
#include "imaging/geometry/Resample.h"
#include "imaging/geometry/Transform.h"
#include "runtime/RowPool.h"
#include "support/TestSupport.h"

using namespace lumivance;

namespace {

// Only width picks the picture: 4000 gives the large one, any other value the small one, and
// height is not read. The first call builds both, so that cost falls before a benchmark's loop,
// and the references stay valid until the program ends.
const TBitmap& source(int width, int height) {
    static const auto large = test::MakePhotoBitmap(4000, 3000, 5);
    static const auto small = test::MakePhotoBitmap(1000, 750, 5);
    return width == 4000 ? *large : *small;
}

// Times 15 copies one by one and returns their median in seconds, the unit the x_memcpy counters
// divide by.
double memcpySeconds(const TBitmap& src) {
    // Filling with ones writes to the whole buffer beforehand, so the first timed copy does not
    // also pay for mapping fresh pages.
    std::vector<uint8_t> dst(src.Stride() * size_t(src.Height()), 1);
    std::vector<double> t;
    for (int i = 0; i < 15; ++i) {
        auto a = std::chrono::steady_clock::now();
        std::memcpy(dst.data(), src.Bits(), dst.size());
        benchmark::DoNotOptimize(dst.data());
        // Makes the compiler treat the copied bytes as read; otherwise it could drop a copy whose
        // result is never used.
        benchmark::ClobberMemory();
        t.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - a).count());
    }
    // Index 7 of 15 is the middle: seven times are no larger and seven no smaller, so a few
    // disturbed copies do not shift the result.
    std::nth_element(t.begin(), t.begin() + 7, t.end());
    return t[7];
}

void BM_memcpy(benchmark::State& state) {
    const TBitmap& src = source(int(state.range(0)), 0);
    std::vector<uint8_t> dst(src.Stride() * size_t(src.Height()), 1);
    for (auto _ : state) {
        std::memcpy(dst.data(), src.Bits(), dst.size());
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(dst.size()));
}
BENCHMARK(BM_memcpy)->Arg(4000)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();

// range(0): source width; range(1): filter; range(2): linear; range(3): pool helpers allowed
void BM_resample(benchmark::State& state) {
    const TBitmap& src = source(int(state.range(0)), 0);
    const TResampleOptions options{static_cast<TResampleFilter>(state.range(1)), state.range(2) != 0};
    const double copy = memcpySeconds(src);
    // Declared outside the if so that the limit, once made, lasts through every Resampled call
    // below.
    std::unique_ptr<TRowPool::THelperLimit> alone;
    if (state.range(3) == 0) alone = std::make_unique<TRowPool::THelperLimit>(0);
    // Summed by hand because the counter needs the time inside the function; the clock is read
    // before out is freed, so freeing counts only in the benchmark's own time.
    double total = 0;
    for (auto _ : state) {
        auto a = std::chrono::steady_clock::now();
        auto out = Resampled(src, 800, 600, options);
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - a).count();
        benchmark::DoNotOptimize(out.get());
    }
    state.SetLabel(std::string(ResampleFilterName(options.filter)) + (options.linear ? " linear" : "") +
                   (state.range(3) ? " pool" : " one thread"));
    // Mean resize time over the copy time: 0.5 s in 50 iterations is 0.01 s, and with a 0.004 s
    // copy the counter shows 2.5.
    state.counters["x_memcpy"] = total / double(state.iterations()) / copy;
    state.counters["threads"] = state.range(3) ? TRowPool::Shared().Threads() : 1;
}
// Wall time is reported because CPU time of the calling thread would leave out work done by pool
// helpers.
BENCHMARK(BM_resample)
    ->Args({4000, int(TResampleFilter::Lanczos3), 0, 1})
    ->Args({4000, int(TResampleFilter::Lanczos3), 0, 0})
    ->Args({4000, int(TResampleFilter::Lanczos3), 1, 1})
    ->Args({4000, int(TResampleFilter::Mitchell), 0, 1})
    ->Args({4000, int(TResampleFilter::Bilinear), 0, 1})
    ->Args({4000, int(TResampleFilter::Box), 0, 1})
    ->Args({4000, int(TResampleFilter::Nearest), 0, 1})
    ->Args({1000, int(TResampleFilter::Lanczos3), 0, 1})
    ->Args({1000, int(TResampleFilter::Lanczos3), 0, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Sets no helper limit and always turns the large picture.
void BM_rotate90(benchmark::State& state) {
    const TBitmap& src = source(4000, 0);
    const double copy = memcpySeconds(src);
    double total = 0;
    for (auto _ : state) {
        auto a = std::chrono::steady_clock::now();
        auto out = Rotated(src, 90);
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - a).count();
        benchmark::DoNotOptimize(out.get());
    }
    state.counters["x_memcpy"] = total / double(state.iterations()) / copy;
}
BENCHMARK(BM_rotate90)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
