// SPDX-License-Identifier: GPL-3.0-or-later
// The render pass that runs on every slider move, with brightness, contrast
// and saturation set, next to memcpy of the same bytes in the same run.
// bench_colorizer prints each variant's time; the ratio to memcpy of the
// same picture size is in the "x_memcpy" counter of the pass and slider rows.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <map>
#include <thread>
#include <vector>

#include "imaging/Bitmap.h"
#include "imaging/ImageColorizer.h"
#include "imaging/effects/PointEffects.h"
#include "runtime/RowPool.h"
#include "support/TestSupport.h"

using namespace lumivance;

namespace {

struct Picture {
    std::unique_ptr<TBitmap> source;
    std::unique_ptr<TBitmap> target;
};

Picture& pictureOf(int w, int h) {
    static std::map<std::pair<int, int>, Picture> cache;
    auto& p = cache[{w, h}];
    if (!p.source) {
        p.source = test::MakePhotoBitmap(w, h, 5);
        p.target = std::make_unique<TBitmap>();
        p.target->Assign(p.source.get());
        p.target->MutableBits();  // own storage, as the processed picture after its first pass
    }
    return p;
}

// Real seconds per memcpy of each picture size, from the last BM_memcpy run
// (the memcpy rows run first, so the pass rows find them).
std::map<std::pair<int, int>, double>& memcpyTimes() {
    static std::map<std::pair<int, int>, double> t;
    return t;
}

// Times the benchmark loop on the real clock: seconds per iteration.
template <class Body>
double timedLoop(benchmark::State& state, Body&& body) {
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) body();
    const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
    return state.iterations() > 0 ? spent.count() / double(state.iterations()) : 0;
}

// The x_memcpy counter: this row's time per iteration over memcpy's for the
// same picture size.
void reportRatio(benchmark::State& state, int w, int h, double seconds) {
    const auto it = memcpyTimes().find({w, h});
    if (it != memcpyTimes().end() && it->second > 0) state.counters["x_memcpy"] = seconds / it->second;
}

void BM_memcpy(benchmark::State& state) {
    const int w = int(state.range(0)), h = int(state.range(1));
    Picture& p = pictureOf(w, h);
    const size_t bytes = p.source->Stride() * size_t(h);
    uint8_t* dst = p.target->MutableBits();
    memcpyTimes()[{w, h}] = timedLoop(state, [&] {
        std::memcpy(dst, p.source->Bits(), bytes);
        benchmark::ClobberMemory();
    });
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}

void runPass(benchmark::State& state, int threads) {
    const int w = int(state.range(0)), h = int(state.range(1));
    Picture& p = pictureOf(w, h);
    TPointEffects e;
    e.brightness = 40;
    e.contrast = 20;
    e.saturation = -30;
    const double seconds = timedLoop(state, [&] {
        ApplyPointEffects(e, *p.source, nullptr, *p.target, threads);
        benchmark::ClobberMemory();
    });
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(p.source->Stride() * size_t(h)));
    reportRatio(state, w, h, seconds);
    state.counters["threads"] = threads == 1 ? 1 : TRowPool::Shared().Threads();
}

void BM_pass_one_thread(benchmark::State& state) { runPass(state, 1); }
void BM_pass_all_cores(benchmark::State& state) { runPass(state, 0); }

// The whole slider step as the main window does it: the setter runs the pass.
void BM_slider_step(benchmark::State& state) {
    const int w = int(state.range(0)), h = int(state.range(1));
    TImageColorizer c;
    c.PictureOriginal().SetGraphic(pictureOf(w, h).source.get());
    c.SetPicContrast(20);
    c.SetPicSaturation(-30);
    int v = 0;
    reportRatio(state, w, h, timedLoop(state, [&] { c.SetPicBrightness(++v % 200 - 100); }));
}

}  // namespace

BENCHMARK(BM_memcpy)->Args({1920, 1080})->Args({4000, 3000})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_pass_one_thread)->Args({1920, 1080})->Args({4000, 3000})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_pass_all_cores)->Args({1920, 1080})->Args({4000, 3000})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_slider_step)->Args({4000, 3000})->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
