// SPDX-License-Identifier: GPL-3.0-or-later
// Each neighbourhood and noise effect on a 1920 × 1080 picture, next to a
// memcpy of the same bytes in the same run. Each effect iteration does what
// its setter does: the buffer takes the original's storage (assignment) and
// the effect changes it in place (so the copy on first write is included).
// The "x_memcpy" counter is the effect's time over the memcpy's time.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <vector>

#include "imaging/Bitmap.h"
#include "imaging/effects/Neighbourhood.h"
#include "support/TestSupport.h"

using namespace lumivance;

namespace {

constexpr int kWidth = 1920, kHeight = 1080;

// Built on the first call and shared by every row. It is const, so the effects work on a buffer
// assigned from it and each row starts from the same pixels.
const TBitmap& source() {
    static const auto photo = test::MakePhotoBitmap(kWidth, kHeight, 5);
    return *photo;
}

// Counts whole stored rows by their stride, so any padding at the row ends is part of both the
// copy and the throughput.
size_t pictureBytes() { return source().Stride() * size_t(kHeight); }

// The memcpy time of one picture, measured once (median of 31 copies into
// storage already touched).
double memcpySeconds() {
    static const double seconds = [] {
        std::vector<uint8_t> dst(pictureBytes(), 1);
        std::vector<double> t;
        for (int i = 0; i < 31; ++i) {
            auto a = std::chrono::steady_clock::now();
            std::memcpy(dst.data(), source().Bits(), dst.size());
            benchmark::DoNotOptimize(dst.data());
            benchmark::ClobberMemory();
            t.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - a).count());
        }
        // Only the middle element has to be in place: with 31 samples, index 15 has 15 values on
        // either side. A few copies slowed by other work on the machine therefore don't shift the
        // result.
        std::nth_element(t.begin(), t.begin() + 15, t.end());
        return t[15];
    }();
    return seconds;
}

// Gives memcpy a row of its own in the output. The x_memcpy counters don't use it; they divide by
// memcpySeconds(), so they also work when a filter leaves this row out.
void BM_memcpy(benchmark::State& state) {
    std::vector<uint8_t> dst(pictureBytes(), 1);
    for (auto _ : state) {
        std::memcpy(dst.data(), source().Bits(), dst.size());
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(pictureBytes()));
}

void runEffect(benchmark::State& state, const std::function<void(TBitmap&)>& effect) {
    TBitmap buffer;
    // Fetched before the loop, because the first call builds the photo and makes the 31 copies.
    // Inside the timed part that work would be charged to the first effect.
    const double memcpy = memcpySeconds();
    double total = 0;
    for (auto _ : state) {
        auto a = std::chrono::steady_clock::now();
        // Assigning anew in each iteration is needed because the effect changes the buffer in
        // place; otherwise it would run on its own previous result.
        buffer.Assign(&source());
        effect(buffer);
        benchmark::ClobberMemory();
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - a).count();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(pictureBytes()));
    // Both times are seconds for one picture, so an effect of 6 ms against a copy of 2 ms shows 3.
    state.counters["x_memcpy"] = total / double(state.iterations()) / memcpy;
}

// Unlike runEffect(), this assigns nothing from the photo: one buffer, sized before the loop, is
// filled again in each iteration, so the time holds no copy of a picture.
void runNoise(benchmark::State& state, bool grey) {
    TBitmap buffer;
    buffer.SetPixelFormat(pf24bit);
    buffer.SetSize(kWidth, kHeight);
    const double memcpy = memcpySeconds();
    double total = 0;
    for (auto _ : state) {
        auto a = std::chrono::steady_clock::now();
        // The amount 60 is fixed here and repeated in the names of both noise rows; change them
        // together.
        FillNoise(buffer, 60, grey);
        benchmark::ClobberMemory();
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - a).count();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(pictureBytes()));
    state.counters["x_memcpy"] = total / double(state.iterations()) / memcpy;
}

// In the rows from here to BM_trace_10, a number at the end of the name is the argument handed to
// the effect. Keep the two in step, since the name is all the output shows.
void BM_emboss(benchmark::State& s) { runEffect(s, [](TBitmap& b) { Emboss(b); }); }
void BM_mosaic_8(benchmark::State& s) { runEffect(s, [](TBitmap& b) { Mosaic(b, 8); }); }
void BM_split_blur_5(benchmark::State& s) { runEffect(s, [](TBitmap& b) { SplitBlur(b, 5); }); }
void BM_gaussian_blur_0(benchmark::State& s) { runEffect(s, [](TBitmap& b) { GaussianBlur(b, 0); }); }
void BM_gaussian_blur_10(benchmark::State& s) { runEffect(s, [](TBitmap& b) { GaussianBlur(b, 10); }); }
void BM_anti_alias_1(benchmark::State& s) { runEffect(s, [](TBitmap& b) { AntiAlias(b, 1); }); }
void BM_anti_alias_10(benchmark::State& s) { runEffect(s, [](TBitmap& b) { AntiAlias(b, 10); }); }
void BM_trace_1(benchmark::State& s) { runEffect(s, [](TBitmap& b) { Trace(b, 1); }); }
void BM_trace_10(benchmark::State& s) { runEffect(s, [](TBitmap& b) { Trace(b, 10); }); }
// PicTile 3 on 1920 × 1080: thumbnails of 640 × 360 (resampled), drawn 4 × 4 times.
void BM_tile_3(benchmark::State& s) { runEffect(s, [](TBitmap& b) { Tile(b, source(), 640, 360); }); }
void BM_color_noise_60(benchmark::State& s) { runNoise(s, false); }
void BM_mono_noise_60(benchmark::State& s) { runNoise(s, true); }

}  // namespace

// These rows don't ask for real time, so the library picks the iteration count and the byte rate
// from the main thread's CPU time. x_memcpy is taken from the steady clock instead, and the two
// can disagree if an effect uses other threads.
BENCHMARK(BM_memcpy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_emboss)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_mosaic_8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_split_blur_5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_gaussian_blur_0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_gaussian_blur_10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_anti_alias_1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_anti_alias_10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_trace_1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_trace_10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_tile_3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_color_noise_60)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_mono_noise_60)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
