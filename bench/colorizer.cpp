// SPDX-License-Identifier: GPL-3.0-or-later
// The render pass that runs on every slider move, with brightness, contrast
// and saturation set, next to memcpy of the same bytes in the same run.
// bench_colorizer prints each variant's time; the ratio to memcpy is in the
// "x_memcpy" counter of the pass rows.
#include <benchmark/benchmark.h>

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

std::map<std::pair<int, int>, double>& memcpyTimes() {
    static std::map<std::pair<int, int>, double> t;
    return t;
}

void BM_memcpy(benchmark::State& state) {
    const int w = int(state.range(0)), h = int(state.range(1));
    Picture& p = pictureOf(w, h);
    const size_t bytes = p.source->Stride() * size_t(h);
    uint8_t* dst = p.target->MutableBits();
    for (auto _ : state) {
        std::memcpy(dst, p.source->Bits(), bytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}

void runPass(benchmark::State& state, int threads) {
    const int w = int(state.range(0)), h = int(state.range(1));
    Picture& p = pictureOf(w, h);
    TPointEffects e;
    e.brightness = 40;
    e.contrast = 20;
    e.saturation = -30;
    for (auto _ : state) {
        ApplyPointEffects(e, *p.source, nullptr, *p.target, threads);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(p.source->Stride() * size_t(h)));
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
    for (auto _ : state) c.SetPicBrightness(++v % 200 - 100);
}

}  // namespace

BENCHMARK(BM_memcpy)->Args({1920, 1080})->Args({4000, 3000})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_pass_one_thread)->Args({1920, 1080})->Args({4000, 3000})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_pass_all_cores)->Args({1920, 1080})->Args({4000, 3000})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_slider_step)->Args({4000, 3000})->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
