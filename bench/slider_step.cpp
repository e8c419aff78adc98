// SPDX-License-Identifier: GPL-3.0-or-later
// Responsiveness of the left pane: what one slider step costs on a large
// picture, measured against copying the picture's bytes once.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QImage>
#include <QPainter>
#include <chrono>
#include <cstring>
#include <vector>

#include "app/SizePrediction.h"
#include "desktop/QtCanvas.h"
#include "imaging/Bitmap.h"
#include "imaging/ImageColorizer.h"
#include "support/TestSupport.h"

namespace lumivance {
namespace {

constexpr int kWidth = 4000, kHeight = 3000, kPane = 321;

struct Pane {
    TImageColorizer colorizer;
    QImage surface{kPane, kPane, QImage::Format_ARGB32_Premultiplied};  // a window's backing store
    Pane() {
        colorizer.SetBounds(40, 16, kPane, kPane);
        colorizer.SetCenter(true);
        colorizer.SetProportional(true);
        auto photo = test::MakePhotoBitmap(kWidth, kHeight, 1);
        colorizer.PictureOriginal().SetGraphic(photo.get());
    }
    void paint() {
        QPainter painter(&surface);
        painter.fillRect(surface.rect(), QColor(128, 64, 0));
        TQtCanvas canvas(painter, TRect{0, 0, kPane, kPane});
        colorizer.Paint(canvas);
    }
};

Pane& SharedPane() {
    static Pane pane;
    return pane;
}

// A brightness step as the luminosity slider makes it (line step 10).
void BM_SliderStep_4000x3000(benchmark::State& state) {
    Pane& pane = SharedPane();
    int value = 0;
    for (auto _ : state) {
        value = value == 10 ? 20 : 10;
        pane.colorizer.SetPicBrightness(value);
        pane.paint();
        benchmark::DoNotOptimize(pane.surface.constBits());
    }
    pane.colorizer.SetPicBrightness(0);
}
BENCHMARK(BM_SliderStep_4000x3000)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);

// The same step while the export buttons' sizes are being predicted: a
// picture as large, written as every export kind on the worker again and
// again, so each step shares the machine with the encoders. Reports the
// step's share of one 16 ms frame.
void BM_SliderStepWithPrediction_4000x3000(benchmark::State& state) {
    Pane& pane = SharedPane();
    QObject receiver;
    TExportSizePredictor predictor(&receiver);
    TBitmap exported;
    exported.Assign(pane.colorizer.Picture().Graphic());
    int value = 0, predictions = 0;
    double stepSeconds = 0;
    for (auto _ : state) {
        if (!predictor.Busy()) {
            predictor.Predict(&exported, [](const TPredictedSizes&) {});
            ++predictions;
        }
        const auto start = std::chrono::steady_clock::now();
        value = value == 10 ? 20 : 10;
        pane.colorizer.SetPicBrightness(value);
        pane.paint();
        benchmark::DoNotOptimize(pane.surface.constBits());
        stepSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    predictor.Cancel();
    pane.colorizer.SetPicBrightness(0);
    state.counters["predictions"] = predictions;
    state.counters["x_frame16ms"] = stepSeconds / static_cast<double>(state.iterations()) / 0.016;
}
BENCHMARK(BM_SliderStepWithPrediction_4000x3000)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true)
    ->UseRealTime();

// The paint alone: the pane's 321 × 240 pixels sampled from the picture.
void BM_PanePaint_4000x3000(benchmark::State& state) {
    Pane& pane = SharedPane();
    for (auto _ : state) {
        pane.paint();
        benchmark::DoNotOptimize(pane.surface.constBits());
    }
}
BENCHMARK(BM_PanePaint_4000x3000)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);

// The peer: copying the picture's 36 MB once, the least a pass over it can cost.
void BM_Memcpy_4000x3000(benchmark::State& state) {
    const size_t bytes = BytesPerScanline(kWidth, 24) * kHeight;
    std::vector<uint8_t> from(bytes, 7), to(bytes);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Memcpy_4000x3000)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);

}  // namespace
}  // namespace lumivance

int main(int argc, char** argv) {
    // The predictor hands its results to an event loop: one must exist.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
