// SPDX-License-Identifier: GPL-3.0-or-later
// PNG export on one core, of a photographic picture and of the same picture
// reduced to 256 colours, next to the libdeflate PNG writer of bench/peers
// (Sub filter, the whole image in one libdeflate call at level 7: the
// yardstick for time and size), libpng at the same settings (zlib level 7,
// 15-bit window, memory level 8, default strategy) and zlib's deflate alone
// over the same Sub-filtered rows. Run it pinned to one core
// (taskset -c N): our writer then compresses on the calling thread alone.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include "png_deflate_peer.h"

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <cstdlib>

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

// kind 0: the photo; 1: the photo reduced to 256 colours, still written as RGB.
const Picture& PictureOf(int width, int height, int kind) {
    static std::map<std::tuple<int, int, int>, Picture> cache;
    auto [it, made] = cache.try_emplace({width, height, kind});
    Picture& p = it->second;
    if (!made) return p;
    p.bitmap = test::MakePhotoBitmap(width, height);
    if (kind == 1) {
        p.bitmap->SetPixelFormat(pf8bit);
        p.bitmap->SetPixelFormat(pf24bit);
    }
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
    const Picture& p = PictureOf(int(state.range(0)), int(state.range(1)), int(state.range(2)));
    for (auto _ : state) {
        TPNGObject png;
        png.Assign(p.bitmap.get());
        TMemoryStream out;
        png.SaveToStream(out);
        benchmark::DoNotOptimize(out.Bytes().data());
        state.counters["bytes"] = double(out.Bytes().size());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(p.filtered.size()));
}

void BM_PngExport_DeflatePeer(benchmark::State& state) {
    const Picture& p = PictureOf(int(state.range(0)), int(state.range(1)), int(state.range(2)));
    std::vector<uint8_t> rgb;
    rgb.reserve(p.rgbRows.size() * p.rgbRows[0].size());
    for (const auto& r : p.rgbRows) rgb.insert(rgb.end(), r.begin(), r.end());
    for (auto _ : state) {
        uint8_t* file = nullptr;
        const size_t size = png_deflate_peer_encode(rgb.data(), uint32_t(state.range(0)), uint32_t(state.range(1)), 7, &file);
        if (size == 0) state.SkipWithError("the peer failed");
        benchmark::DoNotOptimize(file);
        std::free(file);
        state.counters["bytes"] = double(size);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(p.filtered.size()));
}

void BM_PngExport_Libpng(benchmark::State& state) {
    const Picture& p = PictureOf(int(state.range(0)), int(state.range(1)), int(state.range(2)));
    std::vector<const uint8_t*> rows;
    for (const auto& r : p.rgbRows) rows.push_back(r.data());
    for (auto _ : state) {
        auto file = pngpeer::EncodeRGB(rows, uint32_t(state.range(0)), PNG_FILTER_SUB, 7);
        if (file.empty()) state.SkipWithError("libpng failed");
        benchmark::DoNotOptimize(file.data());
        state.counters["bytes"] = double(file.size());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(p.filtered.size()));
}

void BM_PngExport_DeflateAlone(benchmark::State& state) {
    const Picture& p = PictureOf(int(state.range(0)), int(state.range(1)), int(state.range(2)));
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

#define PICTURES Args({16, 16, 0})->Args({64, 48, 0})->Args({200, 150, 0})->Args({200, 150, 1})->Args({640, 480, 0})->Args({4000, 3000, 0})->Args({640, 480, 1})->Args({4000, 3000, 1})
BENCHMARK(BM_PngExport_Ours)->PICTURES->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngExport_DeflatePeer)->PICTURES->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngExport_Libpng)->PICTURES->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngExport_DeflateAlone)->PICTURES->Unit(benchmark::kMillisecond);

// Prints, after the usual table, each picture's time as a ratio to its peers.
// CPU time: every case runs on one thread, and on a shared machine the wall
// clock mostly measures the neighbours.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration || r.aggregate_name == "median") {
                times_[r.benchmark_name()] = r.GetAdjustedCPUTime();
                auto bytes = r.counters.find("bytes");
                if (bytes != r.counters.end()) sizes_[r.benchmark_name()] = bytes->second;
            }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        for (const char* size : {"16/16/0", "64/48/0", "200/150/0", "200/150/1", "640/480/0", "4000/3000/0", "640/480/1", "4000/3000/1"}) {
            auto find = [&](const std::map<std::string, double>& m, const std::string& kind) {
                auto it = m.find("BM_PngExport_" + kind + "/" + size);
                if (it == m.end()) it = m.find("BM_PngExport_" + kind + "/" + size + "_median");
                return it == m.end() ? 0.0 : it->second;
            };
            const double ours = find(times_, "Ours"), peer = find(times_, "DeflatePeer");
            const double libpng = find(times_, "Libpng"), deflateAlone = find(times_, "DeflateAlone");
            const double oursBytes = find(sizes_, "Ours"), peerBytes = find(sizes_, "DeflatePeer");
            if (ours > 0 && peer > 0)
                std::printf("%s (w/h/256-colour, CPU time): ours / libdeflate peer: time %.3f (goal <= 1.0), "
                            "size %.4f (goal <= 1.0)\n",
                            size, ours / peer, peerBytes > 0 ? oursBytes / peerBytes : 0.0);
            if (ours > 0 && libpng > 0)
                std::printf("%s: ours / libpng (zlib level 7, the earlier writer's bytes): time %.3f, size %.4f\n", size,
                            ours / libpng, find(sizes_, "Libpng") > 0 ? oursBytes / find(sizes_, "Libpng") : 0.0);
            if (ours > 0 && deflateAlone > 0)
                std::printf("%s: ours / zlib deflate alone = %.3f\n", size, ours / deflateAlone);
        }
    }

private:
    std::map<std::string, double> times_;
    std::map<std::string, double> sizes_;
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
