// SPDX-License-Identifier: GPL-3.0-or-later
// 4000 × 3000 pictures reduced to 800 × 600 with lanczos3, beside Pillow's
// LANCZOS on the same pixels: every channel within 2 levels and a PSNR of at
// least 45 dB, on a smooth picture and on a noisy one.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>

#include "imaging/Bitmap.h"
#include "imaging/geometry/Resample.h"
#include "support/TestSupport.h"

using namespace lumivance;
using namespace lumivance::test;

namespace {

// Shrinks two synthetic pictures with Resampled and with Pillow and measures how far the results
// differ. The bitmap built here is saved as a PPM for a Python script to reduce, readPPM loads
// that result, and Resampled works on the same bitmap in memory. The random generator starts from
// a fixed seed, so the noisy picture has the same pixels on each run. Both the largest single
// difference and the mean error must stay within their limits.
std::unique_ptr<TBitmap> picture(bool noisy) {
    const int w = 4000, h = 3000;
    auto b = std::make_unique<TBitmap>();
    b->SetImage(pf24bit, w, h, {});
    std::mt19937 random(17);
    for (int y = 0; y < h; ++y) {
        uint8_t* row = b->ScanLine(y);
        for (int x = 0; x < w; ++x) {
            // Gradients with slow waves, and with noisy: per-pixel noise and
            // a band of fine stripes.
            double base[3] = {255.0 * x / w, 255.0 * y / h,
                              127.5 + 100 * std::sin(x / 300.0) * std::cos(y / 170.0)};
            for (int k = 0; k < 3; ++k) {
                double v = base[k];
                // The noise runs from -60 to 60. In rows 1001 to 1399, alternate groups of three
                // columns gain 60 more: x = 4 gives 4 / 3 = 1 and is raised, x = 6 gives 2 and is
                // not.
                if (noisy) v += int(random() % 121) - 60 + (y > 1000 && y < 1400 ? 60.0 * ((x / 3) % 2) : 0);
                // Noise and stripes can push a value below 0 or past 255, and converting such a
                // double to a byte is undefined, so it is clamped first.
                row[3 * x + k] = static_cast<uint8_t>(std::clamp(v, 0.0, 255.0));
            }
        }
    }
    return b;
}

// Reads a binary portable pixmap as red-green-blue bytes.
bool readPPM(const std::string& path, int& w, int& h, std::vector<uint8_t>& rgb) {
    std::vector<uint8_t> bytes = ReadFile(path);
    int maxval = 0, consumed = 0;
    if (std::sscanf(reinterpret_cast<const char*>(bytes.data()), "P6 %d %d %d%n", &w, &h, &maxval, &consumed) != 3 ||
        maxval != 255)
        return false;
    // The scan stops right after the digits of maxval; the one extra byte is the whitespace that
    // ends the header.
    const size_t start = size_t(consumed) + 1, need = size_t(w) * size_t(h) * 3;
    if (bytes.size() < start + need) return false;
    rgb.assign(bytes.begin() + long(start), bytes.begin() + long(start + need));
    return true;
}

TEST(PillowResize, LanczosWithinTwoLevelsOfPillow) {
    const std::string dir = MakeTempDir("pillow-resize");
    for (bool noisy : {false, true}) {
        SCOPED_TRACE(noisy ? "noisy" : "smooth");
        auto src = picture(noisy);
        WritePPM(*src, dir + "/in.ppm");
        ASSERT_TRUE(Shell(std::string("/usr/bin/python3 ") + LUMIVANCE_PILLOW_RESIZE + " " + dir + "/in.ppm 800 600 " + dir +
                          "/pillow.ppm"));
        int w = 0, h = 0;
        std::vector<uint8_t> pillow;
        ASSERT_TRUE(readPPM(dir + "/pillow.ppm", w, h, pillow));
        ASSERT_EQ(w, 800);
        ASSERT_EQ(h, 600);
        auto ours = Resampled(*src, 800, 600);
        int worst = 0;
        double squares = 0;
        for (int y = 0; y < h; ++y) {
            const uint8_t* row = ours->ScanLineRead(y);
            for (int x = 0; x < w; ++x)
                for (int k = 0; k < 3; ++k) {
                    // Our rows hold blue first and the pixmap red first, hence 2 - k on one side
                    // and k on the other.
                    const int d = int(row[3 * x + (2 - k)]) - int(pillow[(size_t(y) * w + x) * 3 + k]);
                    worst = std::max(worst, std::abs(d));
                    squares += double(d) * d;
                }
        }
        const double mse = squares / (double(w) * h * 3);
        // Identical pictures would divide by zero, so they count as infinite. The two limits
        // complement each other: a difference of 2 everywhere gives a mean of 4, about 42.1 dB,
        // and fails the second check.
        const double psnr = mse == 0 ? INFINITY : 10 * std::log10(255.0 * 255.0 / mse);
        EXPECT_LE(worst, 2);
        EXPECT_GE(psnr, 45.0);
        std::printf("%s: largest difference %d, PSNR %.1f dB\n", noisy ? "noisy" : "smooth", worst, psnr);
    }
}

}  // namespace
