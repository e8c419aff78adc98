// SPDX-License-Identifier: GPL-3.0-or-later
#include "imaging/effects/PointEffects.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "imaging/Bitmap.h"
#include "imaging/effects/PointSimd.h"
#include "imaging/effects/Saturation.h"
#include "runtime/RowPool.h"

namespace lumivance {

namespace {

// "round" of the colour steps: nearest integer, ties to even (the default
// floating-point rounding mode).
inline double roundEven(double v) { return std::nearbyint(v); }

inline int clampByte(int64_t v) { return v < 0 ? 0 : v > 255 ? 255 : static_cast<int>(v); }

// Step 1, posterize: round(c / P) × P (may pass 255 until step 4 clamps).
inline int64_t posterizeChannel(int c, int p) {
    return static_cast<int64_t>(roundEven(static_cast<double>(c) / p)) * p;
}

// Step 3, the three offsets of a channel value after step 1. Products are
// 64-bit: the contrast has no upper bound and would overflow 32 bits.
inline int64_t offsets(int64_t c, const TPointEffects& e) {
    int64_t d = 0;
    if (e.contrast != 0) {
        d = ((c > 127 ? c - 127 : 127 - c) * e.contrast) / 255;
        if (c <= 127) d = -d;
    }
    int64_t l = ((255 - c) * e.lightness) / 255;
    int64_t k = (-(c * e.darkness)) / 255;
    return d + l + k;
}

// Step 5, one application of the sine light curve.
inline int splitlightOnce(int c) {
    return static_cast<int>(roundEven(255.0 * std::sin(c / 255.0 * std::numbers::pi / 2)));
}

}  // namespace

void ReferencePixel(const TPointEffects& e, uint8_t& red, uint8_t& green, uint8_t& blue, uint8_t noiseRed,
                    uint8_t noiseGreen, uint8_t noiseBlue) {
    int64_t c[3] = {red, green, blue};
    const int n[3] = {noiseRed, noiseGreen, noiseBlue};
    // 1. posterize or solarise
    if (e.posterize != 0) {
        for (auto& v : c) v = posterizeChannel(static_cast<int>(v), e.posterize);
    } else if (e.solarise != 0) {
        int64_t m = (c[0] + c[1] + c[2]) / 3;
        if (m > 255 - e.solarise)
            for (auto& v : c) v = 255 - v;
    }
    // 2-4. noise, offsets, brightness, clamp
    int out[3];
    for (int i = 0; i < 3; ++i) out[i] = clampByte(c[i] + n[i] + offsets(c[i], e) + e.brightness);
    // 5. split light
    for (int k = 0; k < e.splitlight; ++k)
        for (int& v : out) v = splitlightOnce(v);
    // 6. grey scale, or saturation
    if (e.grayScale) {
        int g = static_cast<int>(roundEven(0.3 * out[0] + 0.59 * out[1] + 0.11 * out[2]));
        out[0] = out[1] = out[2] = g;
    } else if (e.saturation != 0) {
        int m = (out[0] + out[1] + out[2]) / 3;
        for (int& v : out) v = clampByte(static_cast<int64_t>(v - m) * (int64_t{e.saturation} + 255) / 255 + m);
    }
    // 7. invert
    if (e.invert)
        for (int& v : out) v = 255 - v;
    red = static_cast<uint8_t>(out[0]);
    green = static_cast<uint8_t>(out[1]);
    blue = static_cast<uint8_t>(out[2]);
}

namespace {

// Everything a pass needs, computed once per pass: 256 channel values cost
// less than millions of pixels.
struct Tables {
    // Steps 1-3 plus brightness for each source value, kept within -256..511
    // (beyond that the clamp of step 4 gives the same result for any noise).
    std::array<int16_t, 256> pre{};
    std::array<int16_t, 256> preInverted{};  // the same for solarised pixels (255 - c)
    // Step 5 after the clamp of step 4, for every clamped value (with step 7
    // folded in when step 6 is off).
    std::array<uint8_t, 256> light{};
    // Steps 1-5 without noise, with step 7 folded in when step 6 is off.
    std::array<uint8_t, 256> direct{};
    std::array<uint8_t, 256> directInverted{};
    // Step 6, saturation: for a pixel mean m and a channel c, the clamped
    // (c - m) × (S + 255) div 255 + m, as one 64 KiB table indexed m × 256 + c.
    std::vector<uint8_t> saturated;
    // With S <= 0 every result lies between c and m, so no clamp is needed:
    // m + (c - m) × (S + 255) div 255, the product taken from a table of c - m.
    std::array<int16_t, 511> desaturated{};
    // Step 6, grey scale: the three weighted channels.
    std::array<double, 256> grayR{}, grayG{}, grayB{};
    bool solarise = false;
    int solariseThreshold = 0;  // invert when the mean is above this
    bool step6Gray = false;
    bool step6Saturation = false;
    bool invertAfter = false;  // step 7 still to apply per pixel

    explicit Tables(const TPointEffects& e) {
        solarise = e.posterize == 0 && e.solarise != 0;
        solariseThreshold = 255 - e.solarise;
        auto limit = [](int64_t v) { return static_cast<int16_t>(std::clamp<int64_t>(v, -256, 511)); };
        for (int c = 0; c < 256; ++c) {
            int64_t c1 = e.posterize != 0 ? posterizeChannel(c, e.posterize) : c;
            pre[c] = limit(c1 + offsets(c1, e) + e.brightness);
            int64_t ci = 255 - c;
            preInverted[c] = limit(ci + offsets(ci, e) + e.brightness);
        }
        for (int v = 0; v < 256; ++v) {
            int x = v;
            for (int k = 0; k < e.splitlight; ++k) x = splitlightOnce(x);
            light[v] = static_cast<uint8_t>(x);
        }
        step6Gray = e.grayScale;
        step6Saturation = !e.grayScale && e.saturation != 0;
        const bool foldInvert = e.invert && !step6Gray && !step6Saturation;
        invertAfter = e.invert && !foldInvert;
        if (foldInvert)
            for (auto& v : light) v = uint8_t(255 - v);
        for (int c = 0; c < 256; ++c) {
            direct[c] = light[clampByte(pre[c])];
            directInverted[c] = light[clampByte(preInverted[c])];
        }
        for (int d = -255; d <= 255; ++d)
            desaturated[d + 255] = static_cast<int16_t>(static_cast<int64_t>(d) * (int64_t{e.saturation} + 255) / 255);
        if (step6Saturation) {
            saturated.resize(256 * 256);
            for (int m = 0; m < 256; ++m)
                for (int c = 0; c < 256; ++c)
                    saturated[m * 256 + c] =
                        static_cast<uint8_t>(clampByte(static_cast<int64_t>(c - m) * (int64_t{e.saturation} + 255) / 255 + m));
        }
        for (int c = 0; c < 256; ++c) {
            grayR[c] = 0.3 * c;
            grayG[c] = 0.59 * c;
            grayB[c] = 0.11 * c;
        }
    }
};

// Division by 3 of a channel sum (0..765) by table.
struct DivideBy3 {
    std::array<uint8_t, 766> q{};
    DivideBy3() {
        for (int s = 0; s < 766; ++s) q[s] = static_cast<uint8_t>(s / 3);
    }
};
const DivideBy3 kDiv3;

template <bool Solarise, bool Noise, int Step6, bool InvertAfter>
void processRows(const Tables& t, const uint8_t* srcBase, const uint8_t* noiseBase, uint8_t* dstBase, size_t stride,
                 int width, int rowBegin, int rowEnd) {
    // Local copies of the small tables: the output bytes cannot alias them,
    // so the compiler keeps their addresses in registers.
    uint8_t direct[256], directInverted[256];
    int16_t desaturated[511];
    std::memcpy(direct, t.direct.data(), sizeof direct);
    std::memcpy(directInverted, t.directInverted.data(), sizeof directInverted);
    std::memcpy(desaturated, t.desaturated.data(), sizeof desaturated);
    const uint8_t* const saturated = t.saturated.data();
    const int threshold = t.solariseThreshold;
    for (int y = rowBegin; y < rowEnd; ++y) {
        const uint8_t* __restrict s = srcBase + static_cast<size_t>(y) * stride;
        const uint8_t* __restrict n = Noise ? noiseBase + static_cast<size_t>(y) * stride : nullptr;
        uint8_t* __restrict d = dstBase + static_cast<size_t>(y) * stride;
        for (int x = 0; x < width; ++x, s += 3, d += 3) {
            // Pointer-sized indices spare a sign extension per table lookup.
            intptr_t b, g, r;
            const intptr_t s0 = s[0], s1 = s[1], s2 = s[2];
            if constexpr (!Noise) {
                if (Solarise && ((s0 + s1 + s2) * 21846 >> 16) > threshold) {
                    b = directInverted[s0];
                    g = directInverted[s1];
                    r = directInverted[s2];
                } else {
                    b = direct[s0];
                    g = direct[s1];
                    r = direct[s2];
                }
            } else {
                const bool inv = Solarise && ((s0 + s1 + s2) * 21846 >> 16) > threshold;
                const auto& pre = inv ? t.preInverted : t.pre;
                b = t.light[clampByte(pre[s0] + n[0])];
                g = t.light[clampByte(pre[s1] + n[1])];
                r = t.light[clampByte(pre[s2] + n[2])];
                n += 3;
            }
            if constexpr (Step6 == 1) {
                intptr_t v = static_cast<intptr_t>(std::nearbyint(t.grayR[r] + t.grayG[g] + t.grayB[b]));
                r = g = b = v;
            } else if constexpr (Step6 == 3) {
                const intptr_t m = ((r + g + b) * 21846) >> 16;  // exact (r + g + b) div 3 up to 765
                r = m + desaturated[r - m + 255];
                g = m + desaturated[g - m + 255];
                b = m + desaturated[b - m + 255];
            } else if constexpr (Step6 == 2) {
                const uint8_t* sat = saturated + (((r + g + b) * 21846) >> 16) * 256;
                r = sat[r];
                g = sat[g];
                b = sat[b];
            }
            if constexpr (InvertAfter) {
                r = 255 - r;
                g = 255 - g;
                b = 255 - b;
            }
            d[0] = static_cast<uint8_t>(b);
            d[1] = static_cast<uint8_t>(g);
            d[2] = static_cast<uint8_t>(r);
        }
    }
}

using RowFunction = void (*)(const Tables&, const uint8_t*, const uint8_t*, uint8_t*, size_t, int, int, int);

template <bool Solarise, bool Noise, int Step6>
RowFunction pickInvert(bool invertAfter) {
    return invertAfter ? &processRows<Solarise, Noise, Step6, true> : &processRows<Solarise, Noise, Step6, false>;
}

template <bool Solarise, bool Noise>
RowFunction pickStep6(int step6, bool invertAfter) {
    switch (step6) {
        case 1: return pickInvert<Solarise, Noise, 1>(invertAfter);
        case 2: return pickInvert<Solarise, Noise, 2>(invertAfter);
        case 3: return pickInvert<Solarise, Noise, 3>(invertAfter);
        default: return pickInvert<Solarise, Noise, 0>(invertAfter);
    }
}

RowFunction pick(const Tables& t, bool noise) {
    int step6 = t.step6Gray ? 1 : t.step6Saturation ? 2 : 0;
    if (t.solarise) return noise ? pickStep6<true, true>(step6, t.invertAfter) : pickStep6<true, false>(step6, t.invertAfter);
    return noise ? pickStep6<false, true>(step6, t.invertAfter) : pickStep6<false, false>(step6, t.invertAfter);
}

}  // namespace

void ApplyPointEffects(const TPointEffects& e, const TBitmap& source, const TBitmap* noise, TBitmap& dest,
                       int threads) {
    const int width = source.Width(), height = source.Height();
    if (width <= 0 || height <= 0 || dest.Width() != width || dest.Height() != height) return;
    if (noise != nullptr && (noise->Width() != width || noise->Height() != height)) noise = nullptr;
    const size_t stride = source.Stride();
    // Stored bottom-up: storage row i is picture row height - 1 - i; the
    // engine walks storage rows, which covers the same pixels.
    const uint8_t* src = source.Bits();
    const uint8_t* nz = noise != nullptr ? noise->Bits() : nullptr;
    uint8_t* dst = dest.MutableBits();
    if (src == dst) {
        // dest shares nothing after MutableBits; equal pointers mean dest is source.
        return;
    }
    if (e.Neutral() && nz == nullptr) {
        std::memcpy(dst, src, stride * static_cast<size_t>(height));
        return;
    }
    const Tables tables(e);
    RowFunction fn = pick(tables, nz != nullptr);
    // Saturation within -255..255 runs as a second step over each row,
    // sixteen pixels at a time, after steps 1 to 5 wrote the row.
    const bool saturateAfter = tables.step6Saturation && e.saturation <= 255 && SaturateRowAvailable();
    if (saturateAfter) fn = pickStep6<false, false>(0, false);
    if (saturateAfter && tables.solarise) fn = nz != nullptr ? pickStep6<true, true>(0, false) : pickStep6<true, false>(0, false);
    else if (saturateAfter && nz != nullptr) fn = pickStep6<false, true>(0, false);
    // The slider settings run as arithmetic on whole rows of bytes.
    const bool arithmetic = ArithmeticRowsAvailable(e, nz != nullptr) && (!tables.step6Saturation || saturateAfter);
    const bool invertInRow = e.invert && !tables.step6Saturation;
    auto work = [&](int begin, int end) {
        if (arithmetic) {
            for (int y = begin; y < end; ++y)
                ArithmeticRow(e, src + static_cast<size_t>(y) * stride, dst + static_cast<size_t>(y) * stride,
                              static_cast<size_t>(width) * 3, invertInRow);
        } else {
            fn(tables, src, nz, dst, stride, width, begin, end);
        }
        if (saturateAfter)
            for (int y = begin; y < end; ++y) SaturateRow(dst + static_cast<size_t>(y) * stride, width, e.saturation, e.invert);
    };
    // Below a quarter million pixels the hand-over costs more than it saves.
    if (threads == 1 || static_cast<int64_t>(width) * height < 250000) {
        work(0, height);
        return;
    }
    TRowPool::Shared().ParallelFor(height, work, threads);
}

}  // namespace lumivance
