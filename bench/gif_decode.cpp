// SPDX-License-Identifier: GPL-3.0-or-later
// GIF load plus the colorizer's draw (frame 0 onto a white 24-bit bitmap of
// the logical screen) against giflib on the same bytes: DGifSlurp, then
// frame 0 composed onto a white RGB buffer. Inputs come from
// tools/make-gif-bench-files.sh (or the folder in LUMIVANCE_GIF_BENCH);
// missing files are skipped. When the build
// found wuffs' release C file, wuffs decoding frame 0 onto a white 24-bit
// canvas runs as a second peer. Prints the time ratios (ours / peer) per file
// after the run.
#include <benchmark/benchmark.h>
#include <gif_lib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "codecs/gif/GIFImage.h"
#include "imaging/Canvas.h"
#include "runtime/Stream.h"

#ifdef LUMIVANCE_WUFFS_PEER
#include <cstdlib>

#include "wuffs_gif_peer.h"
#endif

using namespace lumivance;

namespace {

const char* kDir = "/tmp/lumivance-gif-bench";
// Each name is at once the file name in the folder, the key in `inputs` and the tail of the
// benchmark names.
const char* kFiles[] = {"photo-small.gif", "photo-small-interlaced.gif", "photo-640x480.gif",
                        "photo-640x480-interlaced.gif", "photo-4000x3000.gif", "photo-4000x3000-interlaced.gif",
                        "flat-640x480.gif"};

// Uses a new image, stream and bitmap on each call, so a timed iteration holds parsing, allocation
// and drawing, with nothing kept from the call before.
std::unique_ptr<TBitmap> lumivanceDecode(const std::vector<uint8_t>& bytes) {
    TGIFImage gif;
    TReadOnlyMemoryStream stream(bytes);
    gif.LoadFromStream(stream);
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->SetPixelFormat(pf24bit);
    // As the colorizer does: no white background under a draw that paints every pixel.
    if (gif.DrawPaintsEveryPixel()) {
        // The pixels have no defined content until the draw below, which is acceptable only
        // because this branch is taken when the draw covers them all.
        bitmap->SetSizeUnfilled(gif.Width(), gif.Height());
    } else {
        // Here transparent or uncovered pixels keep the bitmap's white background, matching the
        // white buffer in giflibDecode().
        bitmap->SetWidth(gif.Width());
        bitmap->SetHeight(gif.Height());
    }
    bitmap->Canvas().Draw(0, 0, &gif);
    return bitmap;
}

// Borrows the bytes, which must outlive the reader. `at` is the next byte to hand out and doesn't
// pass the size.
struct MemoryReader {
    const std::vector<uint8_t>* bytes;
    size_t at = 0;
};

// giflib's read callback; UserData is the pointer given to DGifOpen. Near the end it returns fewer
// bytes than asked for, then 0, which giflib treats as a failed read.
int readFromMemory(GifFileType* gif, GifByteType* buffer, int count) {
    auto* r = static_cast<MemoryReader*>(gif->UserData);
    size_t n = std::min(size_t(count), r->bytes->size() - r->at);
    std::memcpy(buffer, r->bytes->data() + r->at, n);
    r->at += n;
    return int(n);
}

// Frame 0 on a white RGB buffer of the logical screen, transparency applied.
std::vector<uint8_t> giflibDecode(const std::vector<uint8_t>& bytes, int& width, int& height) {
    MemoryReader reader{&bytes};
    int error = 0;
    GifFileType* gif = DGifOpen(&reader, readFromMemory, &error);
    // A failed slurp still leaves an open handle to close, while a failed open leaves none. On
    // either failure width and height keep the caller's values, 0 × 0 in main(), and the result is
    // empty.
    if (gif == nullptr || DGifSlurp(gif) != GIF_OK) {
        if (gif) DGifCloseFile(gif, &error);
        return {};
    }
    width = gif->SWidth;
    height = gif->SHeight;
    std::vector<uint8_t> rgb(size_t(width) * height * 3, 255);
    if (gif->ImageCount > 0) {
        const SavedImage& frame = gif->SavedImages[0];
        const GifImageDesc& d = frame.ImageDesc;
        // A frame's own colour table takes precedence over the screen's. Both may be absent, so
        // `map` can be null and is tested for each pixel.
        const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
        GraphicsControlBlock gcb{};
        // The zeroed block would name index 0 as transparent. NO_TRANSPARENT_COLOR is negative and
        // equals no pixel index, so a frame without a graphic control extension is drawn whole.
        gcb.TransparentColor = NO_TRANSPARENT_COLOR;
        DGifSavedExtensionToGCB(gif, 0, &gcb);
        for (int y = 0; y < d.Height; ++y) {
            int sy = d.Top + y;
            // A frame may reach past the logical screen. Rows and columns only move down and
            // right, so the first one outside ends its loop: at Left 600 on a 640-wide screen, 40
            // columns are drawn.
            if (sy >= height) break;
            const GifByteType* src = frame.RasterBits + size_t(y) * d.Width;
            uint8_t* dst = rgb.data() + size_t(sy) * width * 3;
            for (int x = 0; x < d.Width; ++x) {
                int sx = d.Left + x;
                if (sx >= width) break;
                int index = src[x];
                if (index == gcb.TransparentColor) continue;
                // An index beyond the colour table, or a missing table, gives black instead of a
                // read outside the table.
                GifColorType c = map && index < map->ColorCount ? map->Colors[index] : GifColorType{0, 0, 0};
                dst[sx * 3] = c.Red;
                dst[sx * 3 + 1] = c.Green;
                dst[sx * 3 + 2] = c.Blue;
            }
        }
    }
    // Frees the saved frame, its raster and the colour maps, so it has to come after the last use
    // of `frame`, `d` and `map`.
    DGifCloseFile(gif, &error);
    return rgb;
}

// Returns the number of differing pixels. A size mismatch returns size_t(-1), which main() prints
// as a huge number, and also keeps the loop from reading past an empty `rgb`.
size_t mismatches(const TBitmap& ours, const std::vector<uint8_t>& rgb, int w, int h) {
    if (ours.Width() != w || ours.Height() != h) return size_t(-1);
    size_t bad = 0;
    for (int y = 0; y < h; ++y) {
        const uint8_t* row = ours.ScanLineRead(y);
        for (int x = 0; x < w; ++x) {
            const uint8_t* q = rgb.data() + (size_t(y) * w + x) * 3;
            // Our rows are blue-green-red and giflib's buffer is red-green-blue, hence the crossed
            // indices.
            if (row[3 * x + 2] != q[0] || row[3 * x + 1] != q[1] || row[3 * x] != q[2]) ++bad;
        }
    }
    return bad;
}

#ifdef LUMIVANCE_WUFFS_PEER
// The peer's buffer is released with std::free, so it has to come from malloc or a relative, not
// from new.
struct FreeDeleter {
    void operator()(uint8_t* p) const { std::free(p); }
};
using WuffsPixels = std::unique_ptr<uint8_t, FreeDeleter>;

WuffsPixels wuffsDecode(const std::vector<uint8_t>& bytes, int& width, int& height, size_t& stride) {
    return WuffsPixels(WuffsPeerGifToBgr(bytes.data(), bytes.size(), &width, &height, &stride));
}

// Counts rows, not pixels: both sides are blue-green-red, so a whole row can be compared at once.
// Only w * 3 bytes are compared, so the strides and padding may differ.
size_t mismatchesWuffs(const TBitmap& ours, const uint8_t* bgr, int w, int h, size_t stride) {
    if (bgr == nullptr || ours.Width() != w || ours.Height() != h) return size_t(-1);
    size_t bad = 0;
    for (int y = 0; y < h; ++y)
        bad += size_t(std::memcmp(ours.ScanLineRead(y), bgr + size_t(y) * stride, size_t(w) * 3) != 0);
    return bad;
}
#endif

// The registered benchmarks hold pointers to these vectors, so no entry may be erased or changed
// once they are registered. A map's nodes stay in place when others are added, and its order makes
// rows run sorted by name.
std::map<std::string, std::vector<uint8_t>> inputs;

// Prints as the console reporter does and also keeps each row's times by name for the ratios in
// main(). Options that add to a name, such as UseRealTime with its "/real_time", would make those
// lookups miss.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            times[r.benchmark_name()] = r.GetAdjustedRealTime();
            cpu[r.benchmark_name()] = r.GetAdjustedCPUTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times, cpu;
};

}  // namespace

// Loads the files and checks our pixels against the peers first, untimed, then registers, runs and
// compares. A pixel difference is only printed; it doesn't stop the run.
int main(int argc, char** argv) {
    for (const char* name : kFiles) {
        const char* dir = std::getenv("LUMIVANCE_GIF_BENCH");
        std::string path = std::string(dir != nullptr ? dir : kDir) + "/" + name;
        if (!std::filesystem::exists(path)) {
            std::printf("skipping %s (run tools/make-gif-bench-files.sh)\n", path.c_str());
            continue;
        }
        inputs[name] = ReadWholeFile(path);
        int w = 0, h = 0;
        auto rgb = giflibDecode(inputs[name], w, h);
        auto ours = lumivanceDecode(inputs[name]);
        std::printf("%s: %d x %d, %zu pixels differ from giflib\n", name, w, h, mismatches(*ours, rgb, w, h));
#ifdef LUMIVANCE_WUFFS_PEER
        size_t stride = 0;
        // Overwrites w and h with the peer's own size, so the row check compares our bitmap with
        // that and not with giflib's.
        auto bgr = wuffsDecode(inputs[name], w, h, stride);
        std::printf("%s: %zu rows differ from wuffs\n", name, mismatchesWuffs(*ours, bgr.get(), w, h, stride));
#endif
    }
    for (const auto& [name, bytes] : inputs) {
        // The lambdas run after this loop has ended, so they copy a pointer into `inputs` and
        // don't refer to the loop's variables.
        const std::vector<uint8_t>* data = &bytes;
        benchmark::RegisterBenchmark(("lumivance/" + name).c_str(), [data](benchmark::State& state) {
            for (auto _ : state) benchmark::DoNotOptimize(lumivanceDecode(*data));
        })->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("giflib/" + name).c_str(), [data](benchmark::State& state) {
            int w, h;
            for (auto _ : state) benchmark::DoNotOptimize(giflibDecode(*data, w, h));
        })->Unit(benchmark::kMillisecond);
#ifdef LUMIVANCE_WUFFS_PEER
        benchmark::RegisterBenchmark(("wuffs/" + name).c_str(), [data](benchmark::State& state) {
            int w, h;
            size_t stride;
            for (auto _ : state) benchmark::DoNotOptimize(wuffsDecode(*data, w, h, stride));
        })->Unit(benchmark::kMillisecond);
#endif
    }
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nratio lumivance / giflib (real time, CPU time):\n");
    for (const auto& [name, bytes] : inputs) {
        double ours = reporter.times["lumivance/" + name], theirs = reporter.times["giflib/" + name];
        double oursCpu = reporter.cpu["lumivance/" + name], theirsCpu = reporter.cpu["giflib/" + name];
        // operator[] gives 0 for a row that a filter left out, and this test then avoids dividing
        // by it. A ratio under 1 means ours is faster: 4 ms against 5 ms prints 0.80.
        if (theirs > 0 && theirsCpu > 0)
            std::printf("  %-34s %.2f  %.2f\n", name.c_str(), ours / theirs, oursCpu / theirsCpu);
    }
#ifdef LUMIVANCE_WUFFS_PEER
    std::printf("\nratio lumivance / wuffs (real time, CPU time):\n");
    for (const auto& [name, bytes] : inputs) {
        double ours = reporter.times["lumivance/" + name], theirs = reporter.times["wuffs/" + name];
        double oursCpu = reporter.cpu["lumivance/" + name], theirsCpu = reporter.cpu["wuffs/" + name];
        if (theirs > 0 && theirsCpu > 0)
            std::printf("  %-34s %.2f  %.2f\n", name.c_str(), ours / theirs, oursCpu / theirsCpu);
    }
#endif
    return 0;
}
