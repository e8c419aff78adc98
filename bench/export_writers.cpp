// SPDX-License-Identifier: GPL-3.0-or-later
// The TIFF, PCX and TGA writers on a 4000 × 3000 photographic picture, each
// writing into memory, next to the physical floor: a memcpy of the
// picture's pixel block. Ratios are printed as the "x_memcpy" counter of
// each writer (its time over memcpy's time in the same run).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "codecs/pcx/PCXImage.h"
#include "codecs/tga/TargaGraphic.h"
#include "codecs/tiff/Bmp2Tiff.h"
#include "imaging/Bitmap.h"
#include "runtime/Stream.h"
#include "support/TestSupport.h"

using namespace lumivance;

namespace {

constexpr int kWidth = 4000;
constexpr int kHeight = 3000;

const TBitmap& Photo() {
    static const auto bitmap = test::MakePhotoBitmap(kWidth, kHeight, 42);
    return *bitmap;
}

// A stream into a buffer reserved once, so the figures hold the writer's
// own work plus one copy of its output, and no file system or growth.
class BufferStream : public TStream {
public:
    explicit BufferStream(size_t capacity) : data_(capacity) {}
    size_t Read(void*, size_t) override { return 0; }
    size_t Write(const void* buffer, size_t count) override {
        if (pos_ + count > data_.size()) count = data_.size() - pos_;
        std::memcpy(data_.data() + pos_, buffer, count);
        pos_ += count;
        size_ = std::max(size_, pos_);
        return count;
    }
    int64_t Seek(int64_t offset, TSeekOrigin origin) override {
        int64_t base = origin == TSeekOrigin::soBeginning ? 0 : origin == TSeekOrigin::soCurrent ? int64_t(pos_) : int64_t(size_);
        pos_ = size_t(base + offset);
        return int64_t(pos_);
    }
    int64_t Size() override { return int64_t(size_); }
    void Rewind() { pos_ = size_ = 0; }
    uint8_t* Data() { return data_.data(); }

private:
    std::vector<uint8_t> data_;
    size_t pos_ = 0, size_ = 0;
};

double g_memcpySeconds = 0;  // per iteration, from BM_Memcpy

size_t PictureBytes() { return Photo().Stride() * size_t(Photo().Height()); }

void BM_Memcpy(benchmark::State& state) {
    const TBitmap& photo = Photo();
    std::vector<uint8_t> dest(PictureBytes());
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        std::memcpy(dest.data(), photo.Bits(), dest.size());
        benchmark::DoNotOptimize(dest.data());
        benchmark::ClobberMemory();
    }
    g_memcpySeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
                      double(state.iterations());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(dest.size()));
}

template <typename Write>
void RunWriter(benchmark::State& state, Write write) {
    BufferStream stream(8 * PictureBytes());
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        stream.Rewind();
        write(stream);
        benchmark::DoNotOptimize(stream.Data());
        benchmark::ClobberMemory();
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
                     double(state.iterations());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(PictureBytes()));
    state.counters["file_MiB"] = double(stream.Size()) / (1 << 20);
    if (g_memcpySeconds > 0) state.counters["x_memcpy"] = seconds / g_memcpySeconds;
}

void BM_TIFF(benchmark::State& state) {
    RunWriter(state, [](TStream& s) { EncodeTiffStream(s, &Photo()); });
}

void BM_PCX(benchmark::State& state) {
    TPCXImage pcx;
    pcx.Assign(&Photo());
    RunWriter(state, [&](TStream& s) { pcx.SaveToStream(s); });
}

void BM_TGA(benchmark::State& state) {
    TTargaGraphic tga;
    tga.Assign(&Photo());
    RunWriter(state, [&](TStream& s) { tga.SaveToStream(s); });
}

}  // namespace

// memcpy first: the writers' ratios divide by its time from this run.
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TIFF)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PCX)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TGA)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
