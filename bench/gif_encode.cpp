// SPDX-License-Identifier: GPL-3.0-or-later
// The GIF writer's stages on a 4000 × 3000 photo-like picture, against
// giflib on the same data: our LZW encoder against giflib's (EGifPutLine of
// the same indices into memory), and the palette choice and mapping
// (with and without error diffusion) beside them. Prints the LZW time ratio
// (ours / giflib) and both data sizes after the run. The whole-process
// comparison with ImageMagick and gifsicle is bench/gif_encode.sh.
#include <benchmark/benchmark.h>
#include <gif_lib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <vector>

#include "codecs/gif/GifQuantize.h"
#include "codecs/gif/GifWriter.h"

using namespace lumivance;

namespace {

// Builds one synthetic picture, its palette and its index map, each as a function-local static
// made from the one before on first use, and times the encoder stages on them. Both LZW rows fetch
// the same indices before their loops, so building the data is not part of their time. Each leaves
// its output size in a shared map, while the reporter collects times by row name. After the run,
// main joins the two into the printed ratio.
constexpr int kWidth = 4000, kHeight = 3000;

// Packs pixels as 0x00RRGGBB. The generator has a fixed seed, so each run sees the same picture.
// At x = 0, y = 0 the waves give r 128, g 210 and b 110, and the noise adds 0 to 4 to each;
// without it, smooth areas would hold longer runs of equal pixels.
const std::vector<uint32_t>& photo() {
    static const std::vector<uint32_t> keys = [] {
        std::vector<uint32_t> k(size_t(kWidth) * kHeight);
        std::mt19937 random(3);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const double u = double(x) / kWidth, v = double(y) / kHeight;
                const int r = int(128 + 100 * std::sin(7 * u + 3 * v) + 20 * std::sin(40 * u * v)) + int(random() % 5);
                const int g = int(120 + 90 * std::cos(5 * v - 2 * u) + 25 * std::sin(23 * v)) + int(random() % 5);
                const int b = int(110 + 80 * std::sin(11 * u * u + 6 * v) + 30 * u) + int(random() % 5);
                k[size_t(y) * kWidth + size_t(x)] = uint32_t(std::clamp(r, 0, 255)) << 16 |
                                                    uint32_t(std::clamp(g, 0, 255)) << 8 | uint32_t(std::clamp(b, 0, 255));
            }
        return k;
    }();
    return keys;
}

// Uses the same histogram step and colour limit as BM_ChoosePalette, so that row times the choice
// made here.
const std::vector<TGifColor>& palette() {
    static const std::vector<TGifColor> p = [] {
        TGifHistogram h;
        h.Add(photo().data(), photo().size(), 5);
        return GifChoosePalette(h, 256);
    }();
    return p;
}

const std::vector<uint8_t>& indices() {
    static const std::vector<uint8_t> i =
        GifMapPixels(photo().data(), kWidth, kHeight, palette(), TGifDither::FloydSteinberg, -1);
    return i;
}

// Keyed "ours" and "giflib". The library may call a benchmark function several times, and each
// call overwrites the entry.
std::map<std::string, size_t> bytes;

void BM_OurLzw(benchmark::State& state) {
    const std::vector<uint8_t>& pixels = indices();
    size_t size = 0;
    for (auto _ : state) {
        std::vector<uint8_t> out;
        // Room for one byte per pixel, 12,000,000 in all, keeps vector growth out of the time
        // unless the output gets larger. The giflib row reserves the same.
        out.reserve(pixels.size());
        AppendGifImageData(out, pixels, 8);
        size = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(pixels.size()));
    bytes["ours"] = size;
}

// giflib's output callback: UserData is the vector given to EGifOpen, and a return value other
// than length would count as a write error.
int writeToMemory(GifFileType* gif, const GifByteType* data, int length) {
    auto* out = static_cast<std::vector<uint8_t>*>(gif->UserData);
    out->insert(out->end(), data, data + length);
    return length;
}

void BM_GiflibLzw(benchmark::State& state) {
    const std::vector<uint8_t>& pixels = indices();
    // Entries past the end of a shorter palette stay black. The table keeps 256 entries because
    // GifMakeMapObject accepts only powers of two.
    std::vector<GifColorType> colours(256);
    for (size_t i = 0; i < palette().size(); ++i) colours[i] = {palette()[i].r, palette()[i].g, palette()[i].b};
    size_t size = 0;
    for (auto _ : state) {
        std::vector<uint8_t> out;
        out.reserve(pixels.size());
        int error = 0;
        GifFileType* gif = EGifOpen(&out, writeToMemory, &error);
        ColorMapObject* map = GifMakeMapObject(256, colours.data());
        EGifPutScreenDesc(gif, kWidth, kHeight, 8, 0, map);
        EGifPutImageDesc(gif, 0, 0, kWidth, kHeight, false, nullptr);
        std::vector<GifPixelType> row(kWidth);
        for (int y = 0; y < kHeight; ++y) {
            // EGifPutLine takes a writable row and may mask its pixels in place, so it gets a copy
            // and the shared indices stay untouched.
            std::memcpy(row.data(), pixels.data() + size_t(y) * kWidth, kWidth);
            EGifPutLine(gif, row.data(), kWidth);
        }
        // Closing flushes the last codes and writes the trailer, so the size is read only after
        // it.
        EGifCloseFile(gif, &error);
        // giflib copied the map for the screen descriptor, so this one is still ours to free.
        GifFreeMapObject(map);
        size = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(pixels.size()));
    bytes["giflib"] = size;
}

void BM_ChoosePalette(benchmark::State& state) {
    for (auto _ : state) {
        // A fresh histogram in each iteration, so the time covers both counting and choosing.
        TGifHistogram h;
        h.Add(photo().data(), photo().size(), 5);
        benchmark::DoNotOptimize(GifChoosePalette(h, 256).data());
    }
}

void BM_Map(benchmark::State& state) {
    const TGifDither dither = state.range(0) ? TGifDither::FloydSteinberg : TGifDither::None;
    for (auto _ : state)
        benchmark::DoNotOptimize(GifMapPixels(photo().data(), kWidth, kHeight, palette(), dither, -1).data());
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(photo().size()));
}

// main looks up the two LZW rows by their plain function names. An Arg or UseRealTime here would
// add a suffix to the name, and the ratio would no longer be printed.
BENCHMARK(BM_OurLzw)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GiflibLzw)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChoosePalette)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Map)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Keeps each run's mean time per iteration, for the ratio printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Both LZW rows report in milliseconds, so the unit cancels out in the ratio. The base class
    // call still prints the usual table.
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) times[r.benchmark_name()] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto ours = reporter.times.find("BM_OurLzw"), theirs = reporter.times.find("BM_GiflibLzw");
    // A benchmark filter can leave out either row; the summary is then skipped.
    if (ours != reporter.times.end() && theirs != reporter.times.end())
        std::printf("LZW time ours / giflib: %.2f; data %zu bytes against giflib's whole file %zu bytes\n",
                    ours->second / theirs->second, bytes["ours"], bytes["giflib"]);
    benchmark::Shutdown();
    return 0;
}
