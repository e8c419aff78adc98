// SPDX-License-Identifier: GPL-3.0-or-later
// PNG export of photographic pictures, next to libpng at the same settings
// (Sub filter, level 7, 15-bit window, memory level 8, default strategy) and
// next to zlib's deflate alone over the same Sub-filtered rows. Deflate is
// nearly all of the cost, so the ratio to deflate alone is what we watch.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "codecs/png/pngimage.h"
#include "interop/png/LibpngPeer.h"
#include "runtime/Stream.h"
#include "support/TestSupport.h"

namespace lumivance {
namespace {

struct Picture {
    std::unique_ptr<TBitmap> bitmap;
    std::vector<std::vector<uint8_t>> rgbRows;  // for libpng: top-down red, green, blue
    std::vector<uint8_t> filtered;              // every row: type byte 1, then Sub output
};

const Picture& PictureOf(int width, int height) {
    static std::map<std::pair<int, int>, Picture> cache;
    auto [it, made] = cache.try_emplace({width, height});
    Picture& p = it->second;
    if (!made) return p;
    p.bitmap = test::MakePhotoBitmap(width, height);
    const size_t length = size_t(width) * 3;
    p.filtered.reserve((length + 1) * height);
    for (int y = 0; y < height; ++y) {
        const uint8_t* s = p.bitmap->ScanLineRead(y);
        std::vector<uint8_t> rgb(length);
        for (int x = 0; x < width; ++x) {
            rgb[3 * x] = s[3 * x + 2];
            rgb[3 * x + 1] = s[3 * x + 1];
            rgb[3 * x + 2] = s[3 * x];
        }
        p.filtered.push_back(1);
        for (size_t i = 0; i < length; ++i) p.filtered.push_back(uint8_t(rgb[i] - (i >= 3 ? rgb[i - 3] : 0)));
        p.rgbRows.push_back(std::move(rgb));
    }
    return p;
}

void BM_PngExport_Ours(benchmark::State& state) {
    const Picture& p = PictureOf(int(state.range(0)), int(state.range(1)));
    for (auto _ : state) {
        TPNGObject png;
        png.Assign(p.bitmap.get());
        TMemoryStream out;
        png.SaveToStream(out);
        benchmark::DoNotOptimize(out.Bytes().data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(p.filtered.size()));
}

void BM_PngExport_Libpng(benchmark::State& state) {
    const Picture& p = PictureOf(int(state.range(0)), int(state.range(1)));
    std::vector<const uint8_t*> rows;
    for (const auto& r : p.rgbRows) rows.push_back(r.data());
    for (auto _ : state) {
        auto file = pngpeer::EncodeRGB(rows, uint32_t(state.range(0)), PNG_FILTER_SUB, 7);
        if (file.empty()) state.SkipWithError("libpng failed");
        benchmark::DoNotOptimize(file.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(p.filtered.size()));
}

void BM_PngExport_DeflateAlone(benchmark::State& state) {
    const Picture& p = PictureOf(int(state.range(0)), int(state.range(1)));
    std::vector<uint8_t> out(compressBound(uLong(p.filtered.size())));
    for (auto _ : state) {
        z_stream zs{};
        deflateInit2(&zs, 7, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY);
        zs.next_in = const_cast<Bytef*>(p.filtered.data());
        zs.avail_in = uInt(p.filtered.size());
        zs.next_out = out.data();
        zs.avail_out = uInt(out.size());
        if (deflate(&zs, Z_FINISH) != Z_STREAM_END) state.SkipWithError("deflate did not finish");
        deflateEnd(&zs);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(p.filtered.size()));
}

BENCHMARK(BM_PngExport_Ours)->Args({1920, 1080})->Args({4000, 3000})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngExport_Libpng)->Args({1920, 1080})->Args({4000, 3000})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngExport_DeflateAlone)->Args({1920, 1080})->Args({4000, 3000})->Unit(benchmark::kMillisecond);

// Prints, after the usual table, each picture's time as a ratio to its peers.
// CPU time: every case runs on one thread, and on a shared machine the wall
// clock mostly measures the neighbours.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration || r.aggregate_name == "median")
                times_[r.benchmark_name()] = r.GetAdjustedCPUTime();
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        for (const char* size : {"1920/1080", "4000/3000"}) {
            auto time = [&](const std::string& kind) {
                auto it = times_.find("BM_PngExport_" + kind + "/" + size);
                if (it == times_.end()) it = times_.find("BM_PngExport_" + kind + "/" + size + "_median");
                return it == times_.end() ? 0.0 : it->second;
            };
            const double ours = time("Ours"), libpng = time("Libpng"), deflateAlone = time("DeflateAlone");
            if (ours > 0 && libpng > 0 && deflateAlone > 0)
                std::printf("%s (CPU time): ours / deflate alone = %.3f (goal <= 1.05), ours / libpng = %.3f\n", size,
                            ours / deflateAlone, ours / libpng);
        }
    }

private:
    std::map<std::string, double> times_;
};

}  // namespace
}  // namespace lumivance

int main(int argc, char** argv) {
    // Interleave the cases so that a change in the machine's load falls on all
    // of them alike; a flag given on the command line still wins.
    std::vector<char*> args(argv, argv + argc);
    static char interleave[] = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, interleave);
    int count = static_cast<int>(args.size());
    char** list = args.data();
    benchmark::Initialize(&count, list);
    lumivance::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
