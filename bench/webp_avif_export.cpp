// SPDX-License-Identifier: GPL-3.0-or-later
// The WebP and AVIF exports against the format libraries' own tools with the
// same settings, on one 2400 × 1600 photo-like picture written as PNG:
//
//  - WebP, quality 80: our whole EncodeWebP (rows copied, imported, encoded)
//    against the encoding time `cwebp -v -q 80` reports for the same file
//    (the library call alone). Both give the same bytes (same_bytes = 1).
//  - AVIF, quality 60 (quantizer 25), speed 6: `lumivance-convert in.png
//    out.avif` against `avifenc -s 6 --min 25 --max 25 -j N in.png out.avif`,
//    both whole processes reading the same PNG, with as many encoder threads.
//    Encoding is nearly all of both. Same bytes again.
//
// The ratios are the medians of BM_Lumivance* over the medians of the peers.
#include <benchmark/benchmark.h>

#include <sched.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "codecs/Export.h"
#include "imaging/Bitmap.h"
#include "support/TestSupport.h"

namespace {

using namespace lumivance;

constexpr int kWidth = 2400, kHeight = 1600;

const TBitmap& Picture() {
    static const std::unique_ptr<TBitmap> picture = test::MakePhotoBitmap(kWidth, kHeight, 21);
    return *picture;
}

const std::string& Folder() {
    static const std::string dir = [] {
        std::string d = test::MakeTempDir("bench-webp-avif");
        ExportPicture(TExportKind::PNG, Picture(), d + "/in.png", {});
        return d;
    }();
    return dir;
}

int Cores() {
    cpu_set_t set;
    return sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
}

std::string Run(const std::string& command) {
    std::string out;
    FILE* p = ::popen(command.c_str(), "r");
    if (p == nullptr) return out;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    if (::pclose(p) != 0) out.clear();
    return out;
}

void BM_LumivanceWebPExport(benchmark::State& state) {
    const TBitmap& picture = Picture();
    std::vector<uint8_t> file;
    for (auto _ : state) {
        file = EncodeWebP(picture, {});
        benchmark::DoNotOptimize(file.data());
    }
    test::WriteFile(Folder() + "/ours.webp", file);
    state.counters["webp_bytes"] = double(file.size());
}

void BM_CwebpEncode(benchmark::State& state) {
    const std::string command =
        "cwebp -v -q 80 " + Folder() + "/in.png -o " + Folder() + "/theirs.webp 2>&1";
    for (auto _ : state) {
        const std::string said = Run(command);
        const size_t at = said.find("Time to encode picture: ");
        if (at == std::string::npos) {
            state.SkipWithError("cwebp failed or is missing");
            return;
        }
        state.SetIterationTime(std::atof(said.c_str() + at + 24));
    }
    const auto ours = test::ReadFile(Folder() + "/ours.webp"), theirs = test::ReadFile(Folder() + "/theirs.webp");
    state.counters["webp_bytes"] = double(theirs.size());
    state.counters["same_bytes"] = ours == theirs ? 1 : 0;
}

// Wall time of one whole process.
void TimeProcess(benchmark::State& state, const std::string& command) {
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError(("failed: " + command).c_str());
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
}

void BM_LumivanceAVIFExport(benchmark::State& state) {
    TimeProcess(state, std::string(LUMIVANCE_CONVERT) + " " + Folder() + "/in.png " + Folder() + "/ours.avif");
    state.counters["avif_bytes"] = double(test::ReadFile(Folder() + "/ours.avif").size());
    state.counters["threads"] = Cores();
}

void BM_AvifencEncode(benchmark::State& state) {
    TimeProcess(state, "avifenc -s 6 --min 25 --max 25 -j " + std::to_string(Cores()) + " " + Folder() + "/in.png " +
                           Folder() + "/theirs.avif >/dev/null");
    const auto ours = test::ReadFile(Folder() + "/ours.avif"), theirs = test::ReadFile(Folder() + "/theirs.avif");
    state.counters["avif_bytes"] = double(theirs.size());
    state.counters["same_bytes"] = ours == theirs ? 1 : 0;
}

}  // namespace

// Five repetitions each; the medians are compared. Ours run first so the
// peers' rows can say whether the bytes are the same.
BENCHMARK(BM_LumivanceWebPExport)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_CwebpEncode)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_LumivanceAVIFExport)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_AvifencEncode)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

BENCHMARK_MAIN();
