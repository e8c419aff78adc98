// SPDX-License-Identifier: GPL-3.0-or-later
// Draws the sample picture of the project (a sunset over hills with a lake)
// and writes it as PREFIX.bmp (24 bits) and PREFIX.gif (256 colours).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "imaging/Bitmap.h"
#include "runtime/SafeFile.h"

using namespace lumivance;

namespace {

constexpr int kWidth = 480;
constexpr int kHeight = 320;

struct Rgb {
    int r, g, b;
};

Rgb samplePixel(int x, int y) {
    const double u = x / double(kWidth), v = y / double(kHeight);
    // Sky: orange at the horizon to deep blue at the top.
    Rgb c{int(40 + 215 * v * 1.4), int(60 + 120 * v), int(160 - 100 * v)};
    // Sun.
    double dx = x - 330, dy = y - 150, d = std::sqrt(dx * dx + dy * dy);
    if (d < 42) c = {255, 236, int(120 + d)};
    else if (d < 70) c = {255, std::min(255, c.g + int(70 - d) * 3), c.b};
    // Hills.
    double hill1 = 200 + 28 * std::sin(u * 7.0) + 12 * std::sin(u * 23.0);
    double hill2 = 230 + 20 * std::sin(u * 4.0 + 1.3);
    if (y > hill1) c = {int(40 + 30 * u), int(90 + 40 * (1 - u)), 50};
    if (y > hill2) c = {30, int(70 + 30 * u), 40};
    // Lake with the sun's reflection.
    if (y > 262) {
        double ripple = std::sin(x * 0.2 + y * 0.9) * 12;
        c = {int(30 + ripple), int(70 + ripple), int(140 + 40 * (y - 262) / 58.0)};
        if (std::abs(x - 330) < 40 - (y - 262) / 2 && int(y) % 4 < 2) c = {250, 210, 120};
    }
    auto clamp = [](int v) { return std::clamp(v, 0, 255); };
    return {clamp(c.r), clamp(c.g), clamp(c.b)};
}

// A 6 × 7 × 6 colour cube (252 colours) plus 4 greys: 256 entries.
std::vector<Rgb> palette() {
    std::vector<Rgb> p;
    for (int r = 0; r < 6; ++r)
        for (int g = 0; g < 7; ++g)
            for (int b = 0; b < 6; ++b) p.push_back({r * 51, g * 255 / 6, b * 51});
    for (int i = 1; i <= 4; ++i) p.push_back({i * 51 - 25, i * 51 - 25, i * 51 - 25});
    return p;
}

int nearest(const std::vector<Rgb>& pal, Rgb c) {
    int best = 0, bestD = 1 << 30;
    for (size_t i = 0; i < pal.size(); ++i) {
        int dr = pal[i].r - c.r, dg = pal[i].g - c.g, db = pal[i].b - c.b;
        int dd = dr * dr + dg * dg + db * db;
        if (dd < bestD) bestD = dd, best = int(i);
    }
    return best;
}

// GIF89a with 8-bit LZW codes kept at 9 bits: every index is sent as a
// literal and a clear code follows every 254 literals, so the table never
// grows (GIF89a §22 allows any code sequence a decoder can follow).
std::vector<uint8_t> encodeGif(const std::vector<uint8_t>& indices, const std::vector<Rgb>& pal) {
    std::vector<uint8_t> out = {'G', 'I', 'F', '8', '9', 'a'};
    auto le16 = [&](int v) { out.push_back(uint8_t(v)); out.push_back(uint8_t(v >> 8)); };
    le16(kWidth);
    le16(kHeight);
    out.push_back(0xF7);  // global colour table of 256 entries, 8 bits per primary
    out.push_back(0);     // background colour index
    out.push_back(0);     // pixel aspect ratio
    for (const Rgb& c : pal) {
        out.push_back(uint8_t(c.r));
        out.push_back(uint8_t(c.g));
        out.push_back(uint8_t(c.b));
    }
    out.push_back(0x2C);  // image descriptor
    le16(0);
    le16(0);
    le16(kWidth);
    le16(kHeight);
    out.push_back(0);  // no local table, not interlaced
    out.push_back(8);  // LZW minimum code size

    std::vector<uint8_t> data;
    uint32_t acc = 0;
    int bits = 0;
    auto emit = [&](int code) {
        acc |= uint32_t(code) << bits;
        bits += 9;
        while (bits >= 8) {
            data.push_back(uint8_t(acc));
            acc >>= 8;
            bits -= 8;
        }
    };
    const int clear = 256, end = 257;
    emit(clear);
    int sinceClear = 0;
    for (uint8_t i : indices) {
        emit(i);
        if (++sinceClear == 254) {
            emit(clear);
            sinceClear = 0;
        }
    }
    emit(end);
    if (bits > 0) data.push_back(uint8_t(acc));
    for (size_t at = 0; at < data.size(); at += 255) {
        size_t n = std::min<size_t>(255, data.size() - at);
        out.push_back(uint8_t(n));
        out.insert(out.end(), data.begin() + long(at), data.begin() + long(at + n));
    }
    out.push_back(0);     // block terminator
    out.push_back(0x3B);  // trailer
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    std::string prefix = argc > 1 ? argv[1] : "exemple";
    TBitmap bmp;
    bmp.SetPixelFormat(pf24bit);
    bmp.SetSize(kWidth, kHeight);
    const auto pal = palette();
    std::vector<uint8_t> indices;
    indices.reserve(size_t(kWidth) * kHeight);
    for (int y = 0; y < kHeight; ++y) {
        uint8_t* row = bmp.ScanLine(y);
        for (int x = 0; x < kWidth; ++x) {
            Rgb c = samplePixel(x, y);
            row[3 * x] = uint8_t(c.b);
            row[3 * x + 1] = uint8_t(c.g);
            row[3 * x + 2] = uint8_t(c.r);
            indices.push_back(uint8_t(nearest(pal, c)));
        }
    }
    try {
        bmp.SaveToFile(prefix + ".bmp");
        std::vector<uint8_t> gif = encodeGif(indices, pal);
        SaveFileSafely(prefix + ".gif", [&](TStream& s) { s.WriteBuffer(gif.data(), gif.size()); });
    } catch (const std::exception& e) {
        std::fprintf(stderr, "lumivance-make-sample: %s\n", e.what());
        return 1;
    }
    return 0;
}
