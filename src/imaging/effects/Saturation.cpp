// SPDX-License-Identifier: GPL-3.0-or-later
#include "imaging/effects/Saturation.h"

#include <algorithm>
#include <cstdlib>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define LUMIVANCE_SATURATION_SIMD 1
#endif

namespace lumivance {

namespace {

// One pixel by the rule, for the pixels after the last group of sixteen.
inline void saturatePixel(uint8_t* p, int saturation, bool invert) {
    const int m = (p[0] + p[1] + p[2]) / 3;
    for (int c = 0; c < 3; ++c) {
        // 64-bit: S + 255 and the product pass 32 bits for the largest S.
        int64_t v = std::clamp<int64_t>((p[c] - m) * (int64_t{saturation} + 255) / 255 + m, 0, 255);
        p[c] = static_cast<uint8_t>(invert ? 255 - v : v);
    }
}

}  // namespace

#ifdef LUMIVANCE_SATURATION_SIMD

namespace {

// Shuffle masks between sixteen interleaved pixels (48 bytes in three
// vectors) and three planes of sixteen channel bytes. 0x80 clears a byte.
struct Masks {
    alignas(16) uint8_t split[3][3][16];  // [plane][source vector][byte]
    alignas(16) uint8_t merge[3][3][16];  // [output vector][plane][byte]
    Masks() {
        for (int plane = 0; plane < 3; ++plane)
            for (int v = 0; v < 3; ++v)
                for (int i = 0; i < 16; ++i) {
                    const int byte = 3 * i + plane;  // where pixel i's channel sits
                    split[plane][v][i] = byte / 16 == v ? uint8_t(byte % 16) : 0x80;
                }
        for (int v = 0; v < 3; ++v)
            for (int plane = 0; plane < 3; ++plane)
                for (int j = 0; j < 16; ++j) {
                    const int byte = 16 * v + j;
                    merge[v][plane][j] = byte % 3 == plane ? uint8_t(byte / 3) : 0x80;
                }
    }
};
const Masks kMasks;

inline __m128i load(const uint8_t* p) { return _mm_load_si128(reinterpret_cast<const __m128i*>(p)); }

// floor(|d| × k / 255) for |d| <= 255 and 1 <= k <= 254 is the high half of
// |d| × M with M = floor(k × 65536 / 255) + 1: the excess of M adds less
// than 255 / 65536 < 1 / 255, too little to reach the next integer.
inline uint16_t multiplierFor(int k) { return static_cast<uint16_t>(k * 65536 / 255 + 1); }

__attribute__((target("sse4.1"))) inline __m128i channel(__m128i c, __m128i m, __m128i mult, int mode) {
    const __m128i d = _mm_sub_epi16(c, m);
    // q = trunc(d × k' / 255) with the sign of d (zero where d is zero).
    const __m128i q = _mm_sign_epi16(_mm_mulhi_epu16(_mm_abs_epi16(d), mult), d);
    // mode 0: k = S + 255 below 255; mode 1: k = 255 + k' (d counted once
    // more, since trunc(d + x) = d + trunc(x) when both share a sign);
    // mode 2: S = 255, k = 510, exactly 2d.
    if (mode == 0) return _mm_add_epi16(m, q);
    if (mode == 1) return _mm_add_epi16(_mm_add_epi16(m, d), q);
    return _mm_add_epi16(m, _mm_add_epi16(d, d));
}

__attribute__((target("sse4.1"))) void saturateSimd(uint8_t* row, int width, int saturation, bool invert) {
    int mode, k;
    if (saturation < 0) {
        mode = 0, k = saturation + 255;
    } else if (saturation < 255) {
        mode = 1, k = saturation;
    } else {
        mode = 2, k = 1;
    }
    const __m128i mult = _mm_set1_epi16(static_cast<short>(multiplierFor(std::max(k, 0))));
    const __m128i third = _mm_set1_epi16(21846);  // (sum × 21846) >> 16 = sum div 3 up to 765
    const __m128i flip = _mm_set1_epi8(invert ? -1 : 0);
    const __m128i zero = _mm_setzero_si128();
    // The shuffle masks stay in registers for the whole row.
    __m128i split[3][3], merge[3][3];
    for (int i = 0; i < 3; ++i)
        for (int v = 0; v < 3; ++v) {
            split[i][v] = load(kMasks.split[i][v]);
            merge[v][i] = load(kMasks.merge[v][i]);
        }
    int x = 0;
    for (; x + 16 <= width; x += 16) {
        uint8_t* p = row + 3 * x;
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32));
        __m128i plane[3];
        for (int i = 0; i < 3; ++i)
            plane[i] = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(a, split[i][0]), _mm_shuffle_epi8(b, split[i][1])),
                                    _mm_shuffle_epi8(c, split[i][2]));
        __m128i out[3];
        for (int half = 0; half < 2; ++half) {
            __m128i w[3];
            for (int i = 0; i < 3; ++i) w[i] = half == 0 ? _mm_unpacklo_epi8(plane[i], zero) : _mm_unpackhi_epi8(plane[i], zero);
            const __m128i m = _mm_mulhi_epu16(_mm_add_epi16(_mm_add_epi16(w[0], w[1]), w[2]), third);
            for (int i = 0; i < 3; ++i) {
                const __m128i v = channel(w[i], m, mult, mode);
                out[i] = half == 0 ? v : _mm_packus_epi16(out[i], v);  // clamps to 0..255
            }
        }
        for (int i = 0; i < 3; ++i) out[i] = _mm_xor_si128(out[i], flip);
        for (int v = 0; v < 3; ++v) {
            const __m128i merged =
                _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(out[0], merge[v][0]), _mm_shuffle_epi8(out[1], merge[v][1])),
                             _mm_shuffle_epi8(out[2], merge[v][2]));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 16 * v), merged);
        }
    }
    for (; x < width; ++x) saturatePixel(row + 3 * x, saturation, invert);
}

}  // namespace

bool SaturateRowAvailable() {
    static const bool available = __builtin_cpu_supports("sse4.1");
    return available;
}

void SaturateRow(uint8_t* row, int width, int saturation, bool invert) {
    if (SaturateRowAvailable()) {
        saturateSimd(row, width, saturation, invert);
        return;
    }
    for (int x = 0; x < width; ++x) saturatePixel(row + 3 * x, saturation, invert);
}

#else

bool SaturateRowAvailable() { return false; }

void SaturateRow(uint8_t* row, int width, int saturation, bool invert) {
    for (int x = 0; x < width; ++x) saturatePixel(row + 3 * x, saturation, invert);
}

#endif

}  // namespace lumivance
