// SPDX-License-Identifier: GPL-3.0-or-later
// JPEG export of a 4000 × 3000 picture against libjpeg called directly with
// the same settings (defaults, floating-point DCT, quality 80 with baseline
// tables) on the same pixels, already in the library's red-green-blue order
// and top-down. The ratio of the two times is the figure of merit.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "codecs/jpeg/JPEGImage.h"
#include "runtime/Stream.h"

extern "C" {
#include <jpeglib.h>
}

namespace {

using namespace lumivance;

constexpr int kWidth = 4000;
constexpr int kHeight = 3000;

// A photo-like picture: smooth gradients with some noise.
const TBitmap& Picture() {
    static const std::unique_ptr<TBitmap> picture = [] {
        auto bmp = std::make_unique<TBitmap>();
        bmp->SetPixelFormat(pf24bit);
        bmp->SetSize(kWidth, kHeight);
        // The fixed start value gives the same pixels in every run, so times and file sizes can be
        // compared between runs.
        uint32_t state = 12345;
        for (int y = 0; y < kHeight; ++y) {
            uint8_t* row = bmp->ScanLine(y);
            for (int x = 0; x < kWidth; ++x) {
                state = state * 1664525u + 1013904223u;
                // One value from -8 to 7 is added to all three channels of the pixel.
                int noise = static_cast<int>((state >> 24) & 15) - 8;
                // Bytes are stored blue, green, red. Blue runs from 64 to 190 before noise and
                // doesn't reach the clamp; green and red run from 0 to 254, where noise could
                // otherwise wrap the byte, as 254 + 7 = 261.
                row[3 * x] = static_cast<uint8_t>(std::clamp((x + y) * 127 / (kWidth + kHeight) + 64 + noise, 0, 255));
                row[3 * x + 1] = static_cast<uint8_t>(std::clamp(y * 255 / kHeight + noise, 0, 255));
                row[3 * x + 2] = static_cast<uint8_t>(std::clamp(x * 255 / kWidth + noise, 0, 255));
            }
        }
        return bmp;
    }();
    return *picture;
}

// Swaps the channels once, ahead of the timed loop, so the direct libjpeg row isn't charged for
// the conversion.
const std::vector<uint8_t>& RgbPixels() {
    static const std::vector<uint8_t> rgb = [] {
        const TBitmap& bmp = Picture();
        std::vector<uint8_t> out(size_t(kWidth) * kHeight * 3);
        for (int y = 0; y < kHeight; ++y) {
            const uint8_t* row = bmp.ScanLineRead(y);
            uint8_t* dst = &out[size_t(y) * kWidth * 3];
            for (int x = 0; x < kWidth; ++x) {
                dst[3 * x] = row[3 * x + 2];
                dst[3 * x + 1] = row[3 * x + 1];
                dst[3 * x + 2] = row[3 * x];
            }
        }
        return out;
    }();
    return rgb;
}

void BM_LumivanceJPEGExport(benchmark::State& state) {
    const TBitmap& picture = Picture();
    size_t bytes = 0;
    for (auto _ : state) {
        // A new image in each iteration keeps any state of the previous export out of the next, so
        // the time covers the assignment from the bitmap as well as the compression.
        TJPEGImage jpeg;
        jpeg.SetCompressionQuality(80);
        jpeg.SetGrayscale(false);
        jpeg.Assign(&picture);
        TMemoryStream out;
        jpeg.SaveToStream(out);
        bytes = out.Bytes().size();
        benchmark::DoNotOptimize(out.Bytes().data());
    }
    state.counters["jpeg_bytes"] = double(bytes);
}

void BM_LibjpegDirect(benchmark::State& state) {
    const std::vector<uint8_t>& rgb = RgbPixels();
    std::vector<JSAMPROW> rows(kHeight);
    // libjpeg's row type isn't const, but the compressor only reads its input, so the shared
    // pixels stay unchanged.
    for (int y = 0; y < kHeight; ++y) rows[y] = const_cast<JSAMPROW>(&rgb[size_t(y) * kWidth * 3]);
    size_t bytes = 0;
    for (auto _ : state) {
        jpeg_compress_struct c;
        jpeg_error_mgr err;
        // The error manager must be set before jpeg_create_compress, which may already report
        // through it. The standard one ends the process on a fatal error, so the calls below need
        // no checks.
        c.err = jpeg_std_error(&err);
        jpeg_create_compress(&c);
        unsigned char* out = nullptr;
        unsigned long outSize = 0;
        // With `out` null, libjpeg allocates and grows the buffer itself. The pointer and size are
        // final only after jpeg_finish_compress.
        jpeg_mem_dest(&c, &out, &outSize);
        c.image_width = kWidth;
        c.image_height = kHeight;
        c.input_components = 3;
        c.in_color_space = JCS_RGB;
        // Needs in_color_space already set, and resets the other parameters, so the DCT method and
        // quality have to follow it.
        jpeg_set_defaults(&c);
        c.dct_method = JDCT_FLOAT;
        jpeg_set_quality(&c, 80, TRUE);
        jpeg_start_compress(&c, TRUE);
        // A call may take fewer rows than offered, so the loop goes on from next_scanline until
        // the last row is in.
        while (c.next_scanline < c.image_height)
            jpeg_write_scanlines(&c, &rows[c.next_scanline], c.image_height - c.next_scanline);
        jpeg_finish_compress(&c);
        jpeg_destroy_compress(&c);
        bytes = outSize;
        benchmark::DoNotOptimize(out);
        // jpeg_destroy_compress doesn't release the output buffer; without this each iteration
        // would leak one file.
        free(out);
    }
    state.counters["jpeg_bytes"] = double(bytes);
}

// Five repetitions each; the medians are compared.
BENCHMARK(BM_LibjpegDirect)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
// No counter holds the ratio: divide this row's median by libjpeg's. The jpeg_bytes counters show
// whether both wrote files of similar size.
BENCHMARK(BM_LumivanceJPEGExport)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
