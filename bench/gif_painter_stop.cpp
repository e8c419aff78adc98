// SPDX-License-Identifier: GPL-3.0-or-later
// Stop latency of an animation painter: HaltAllPainters on an image whose
// painter waits without end (SpeedPercent 0, after frame 0), until the
// painter thread has ended and detached on the main thread. The peer is the
// same stop of a bare runtime thread waiting without end on an auto-reset
// event (terminate, signal, serve until its termination callback ran). The
// limit is one screen frame, 16 ms. Prints median and p99 of each and the
// ratios after the run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "codecs/gif/GIFImage.h"
#include "codecs/gif/GifPainter.h"
#include "imaging/Canvas.h"
#include "runtime/Clock.h"
#include "runtime/Event.h"
#include "runtime/Stream.h"
#include "runtime/Synchronize.h"
#include "runtime/Thread.h"
#include "support/GifBuilder.h"

using namespace lumivance;

namespace {

constexpr int kSamples = 2000;
constexpr double kScreenFrameMs = 16.0;

using Clock = std::chrono::steady_clock;

std::map<std::string, std::vector<double>> gSamples;  // milliseconds per stop

// A 64 × 64 two-frame animation that loops without end.
std::vector<uint8_t> animation() {
    std::vector<uint8_t> pixels(64 * 64);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t((i / 64 + i % 64) % 4);
    return test::GifBuilder()
        .Header(64, 64, {clRed, clLime, clBlue, clBlack})
        .Loop(0)
        .GraphicControl(false, 0, 10)
        .Frame(0, 0, 64, 64)
        .Pixels(2, pixels)
        .GraphicControl(false, 0, 10)
        .Frame(0, 0, 64, 64)
        .Pixels(2, pixels)
        .Trailer()
        .Result();
}

// Waits until `condition` holds, serving the queue meanwhile (not timed).
template <class Condition>
void serveUntil(TSynchronizeQueue& queue, Condition condition) {
    while (!condition()) queue.CheckSynchronize(1);
}

void recordSample(benchmark::State& state, const std::string& name, Clock::time_point start) {
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    state.SetIterationTime(seconds);
    gSamples[name].push_back(seconds * 1000.0);
}

void BM_PainterStop_WaitingWithoutEnd(benchmark::State& state) {
    const std::vector<uint8_t> bytes = animation();
    TManualClock clock;  // only shows when the painter has reached its wait
    TSynchronizeQueue& queue = MainQueue();
    for (auto _ : state) {
        TGIFImage gif;
        TReadOnlyMemoryStream stream(bytes);
        gif.LoadFromStream(stream);
        gif.SpeedPercent = 0;
        gif.PainterClock = &clock;
        TBitmap target;
        target.SetImage(pf24bit, 64, 64, {});
        gif.Draw(target.Canvas(), TRect{0, 0, 64, 64});  // returns once frame 0 is painted
        serveUntil(queue, [&] { return clock.Waiters() == 1; });
        const auto start = Clock::now();
        gif.HaltAllPainters();
        recordSample(state, "painter", start);
        if (gif.PainterCount() != 0 || clock.Waiters() != 0) state.SkipWithError("painter not gone");
    }
}

// The peer: what the runtime alone needs to stop such a wait.
class TWaitingThread final : public TThread {
public:
    explicit TWaitingThread(TAutoResetEvent& event) : event_(event) {}
    ~TWaitingThread() override { TerminateAndWaitFor(); }

protected:
    void Execute() override {
        while (!Terminated()) event_.WaitFor(kInfinite, StopToken());
    }

private:
    TAutoResetEvent& event_;
};

void BM_BareThreadStop_WaitingWithoutEnd(benchmark::State& state) {
    TManualClock clock;
    TSynchronizeQueue& queue = MainQueue();
    for (auto _ : state) {
        TAutoResetEvent event(clock);
        bool ended = false;
        auto* thread = new TWaitingThread(event);
        thread->SetFreeOnTerminate(true);
        thread->SetOnTerminate([&](TThread&) { ended = true; });
        thread->Resume();
        serveUntil(queue, [&] { return clock.Waiters() == 1; });
        const auto start = Clock::now();
        thread->Terminate();
        event.SetEvent();
        serveUntil(queue, [&] { return ended; });
        recordSample(state, "bare thread", start);
    }
}

BENCHMARK(BM_PainterStop_WaitingWithoutEnd)->Iterations(kSamples)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareThreadStop_WaitingWithoutEnd)->Iterations(kSamples)->UseManualTime()->Unit(benchmark::kMicrosecond);

double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    const size_t at = std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5));
    return v[at];
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    std::printf("\nstop latency (ms)          median      p99      max   samples\n");
    for (const auto& [name, samples] : gSamples) {
        if (samples.empty()) continue;
        std::printf("  %-22s %9.3f %8.3f %8.3f %9zu\n", name.c_str(), percentile(samples, 0.5),
                    percentile(samples, 0.99), *std::max_element(samples.begin(), samples.end()), samples.size());
    }
    const auto painter = gSamples.find("painter"), bare = gSamples.find("bare thread");
    if (painter != gSamples.end() && !painter->second.empty()) {
        const double p99 = percentile(painter->second, 0.99);
        std::printf("painter p99 / one screen frame (16 ms): %.3f (%s)\n", p99 / kScreenFrameMs,
                    p99 <= kScreenFrameMs ? "within" : "over");
        if (bare != gSamples.end() && !bare->second.empty())
            std::printf("painter / bare thread: median %.2f, p99 %.2f\n",
                        percentile(painter->second, 0.5) / percentile(bare->second, 0.5),
                        p99 / percentile(bare->second, 0.99));
    }
    return 0;
}
