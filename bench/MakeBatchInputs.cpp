// SPDX-License-Identifier: GPL-3.0-or-later
// Makes the batch benchmark's inputs: COUNT photo-like GIFs of WIDTH ×
// HEIGHT (smooth light, hills and ripples with sensor-like noise, reduced
// to 256 colours with ordered dithering), each different, LZW-encoded by the
// tests' GIF builder.
// Usage: lumivance-make-batch-inputs FOLDER COUNT WIDTH HEIGHT
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "runtime/SafeFile.h"
#include "support/GifBuilder.h"

using namespace lumivance;
using namespace lumivance::test;

namespace {

// A 6 × 7 × 6 colour cube plus 4 greys: 256 entries.
std::vector<TColor> palette() {
    std::vector<TColor> p;
    // Red is the outermost loop and blue the innermost, so colour (r, g, b) lies at index r * 42 +
    // g * 6 + b. picture() computes its indices with that formula, so the two must change
    // together.
    for (int r = 0; r < 6; ++r)
        for (int g = 0; g < 7; ++g)
            for (int b = 0; b < 6; ++b) p.push_back(RGB(uint8_t(r * 51), uint8_t(g * 255 / 6), uint8_t(b * 51)));
    // The greys are 25, 76, 127 and 178 and take indices 252 to 255. picture() does not reach
    // them: its highest index is 5 * 42 + 6 * 6 + 5 = 251.
    for (int i = 1; i <= 4; ++i) p.push_back(RGB(uint8_t(i * 51 - 26), uint8_t(i * 51 - 26), uint8_t(i * 51 - 26)));
    return p;
}

const int kBayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

std::vector<uint8_t> picture(int w, int h, int seed) {
    std::vector<uint8_t> idx(static_cast<size_t>(w) * h);
    uint32_t state = 2166136261u ^ static_cast<uint32_t>(seed * 16777619);
    // The remainder keeps sunX between 0.2 and 0.8 of the width; seed 1 gives 19 and so 0.314.
    const double phase = seed * 0.37, sunX = 0.2 + 0.6 * ((seed * 7919) % 100) / 100.0;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const double u = x / double(w), v = y / double(h);
            double r = 60 + 180 * v, g = 80 + 90 * v, b = 170 - 90 * v;
            const double dx = u - sunX, dy = v - 0.35, d = std::sqrt(dx * dx + dy * dy);
            if (d < 0.08) r = 255, g = 230, b = 140;
            else if (d < 0.2) g += (0.2 - d) * 300;
            // The two waves move the hill line by at most 0.12 around 0.6, so it stays above the
            // water at 0.85, which is painted over the hills.
            const double hill = 0.6 + 0.08 * std::sin(u * 9 + phase) + 0.04 * std::sin(u * 31 + 2 * phase);
            if (v > hill) r = 50 + 40 * u, g = 100 + 50 * std::sin(u * 5 + v * 7 + phase), b = 45;
            if (v > 0.85) {
                const double ripple = 14 * std::sin(x * 0.15 + y * 0.8 + phase);
                r = 35 + ripple, g = 75 + ripple, b = 150 + 60 * (v - 0.85);
            }
            state = state * 1664525u + 1013904223u;
            // One noise value from -7.5 to 7.5 serves all three channels, so it changes brightness
            // more than hue.
            const double noise = static_cast<int>((state >> 24) & 15) - 7.5;
            // The threshold runs from -0.469 to 0.469, under half a level. With six steps, a value
            // of 127.5 scales to 2.5 and rounds to 2 or 3 depending on the cell.
            const double t = (kBayer[y & 3][x & 3] + 0.5) / 16.0 - 0.5;
            auto level = [&](double c, int steps) {
                c = std::clamp(c + noise, 0.0, 255.0) / 255.0 * (steps - 1) + t;
                return std::clamp(static_cast<int>(std::lround(c)), 0, steps - 1);
            };
            idx[static_cast<size_t>(y) * w + x] = uint8_t(level(r, 6) * 42 + level(g, 7) * 6 + level(b, 6));
        }
    }
    return idx;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "Usage : %s DOSSIER NOMBRE LARGEUR HAUTEUR\n", argv[0]);
        return 1;
    }
    const std::string folder = argv[1];
    const int count = std::atoi(argv[2]), w = std::atoi(argv[3]), h = std::atoi(argv[4]);
    // GIF stores the screen size in 16 bits, hence 65535. atoi gives 0 for text that is no number,
    // which this test also refuses.
    if (count < 1 || w < 1 || h < 1 || w > 65535 || h > 65535) {
        std::fprintf(stderr, "%s : nombre ou taille incorrects\n", argv[0]);
        return 1;
    }
    const std::vector<TColor> colors = palette();
    for (int i = 0; i < count; ++i) {
        GifBuilder gif;
        gif.Header(w, h, colors).Frame(0, 0, w, h).Pixels(8, picture(w, h, i + 1)).Trailer();
        char name[32];
        std::snprintf(name, sizeof name, "/photo-%04d.gif", i);
        const auto& bytes = gif.Result();
        SaveFileSafely(folder + name, [&](TStream& s) { s.WriteBuffer(bytes.data(), bytes.size()); });
    }
    return 0;
}
