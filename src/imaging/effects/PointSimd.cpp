// SPDX-License-Identifier: GPL-3.0-or-later
#include "imaging/effects/PointSimd.h"

#include <algorithm>
#include <cstdlib>

#include "imaging/effects/PointEffects.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define LUMIVANCE_POINT_SIMD 1
#endif

namespace lumivance {

namespace {

// One channel by the rule: clamp(c + d + l + k + B) for c in 0..255.
inline uint8_t arithmeticChannel(const TPointEffects& e, int c) {
    int d = 0;
    if (e.contrast != 0) {
        d = ((c > 127 ? c - 127 : 127 - c) * e.contrast) / 255;
        if (c <= 127) d = -d;
    }
    const int l = ((255 - c) * e.lightness) / 255;
    const int k = (-(c * e.darkness)) / 255;
    return static_cast<uint8_t>(std::clamp<int64_t>(int64_t{c} + d + l + k + e.brightness, 0, 255));
}

}  // namespace

#ifdef LUMIVANCE_POINT_SIMD

namespace {

// floor(x × |K| / 255) for 0 <= x <= 255 is the high half of x × M with
// M = floor(|K| × 65536 / 255) + 1 when |K| <= 254 (the excess adds less
// than 1/255, too little to reach the next integer); |K| = 255 gives x.
struct Term {
    __m256i multiplier;
    __m256i identity;  // all ones when |K| = 255
    bool negative;
    __attribute__((target("avx2"))) explicit Term(int k) {
        const int a = std::abs(k);
        multiplier = _mm256_set1_epi16(static_cast<short>(a == 255 || a == 0 ? 0 : a * 65536 / 255 + 1));
        identity = _mm256_set1_epi16(a == 255 ? -1 : 0);
        negative = k < 0;
    }
};

__attribute__((target("avx2"))) inline __m256i scaled(__m256i x, const Term& t) {
    return _mm256_add_epi16(_mm256_mulhi_epu16(x, t.multiplier), _mm256_and_si256(x, t.identity));
}

__attribute__((target("avx2"))) inline __m256i applyTerms(__m256i c, const Term& contrast, const Term& light,
                                                           const Term& dark, __m256i brightness) {
    const __m256i k127 = _mm256_set1_epi16(127), k255 = _mm256_set1_epi16(255), zero = _mm256_setzero_si256();
    // contrast: (|127 - c| × C) div 255, negated when c <= 127: the sign of c - 127.
    const __m256i fromMiddle = _mm256_sub_epi16(c, k127);
    __m256i d = _mm256_sign_epi16(scaled(_mm256_abs_epi16(fromMiddle), contrast), fromMiddle);
    if (contrast.negative) d = _mm256_sub_epi16(zero, d);
    // lightness: ((255 - c) × L) div 255
    __m256i l = scaled(_mm256_sub_epi16(k255, c), light);
    if (light.negative) l = _mm256_sub_epi16(zero, l);
    // darkness: (-(c × D)) div 255
    __m256i k = scaled(c, dark);
    if (!dark.negative) k = _mm256_sub_epi16(zero, k);
    return _mm256_add_epi16(_mm256_add_epi16(_mm256_add_epi16(c, brightness), d), _mm256_add_epi16(l, k));
}

__attribute__((target("avx2"))) void arithmeticRowAvx2(const TPointEffects& e, const uint8_t* src, uint8_t* dst,
                                                        size_t count, bool invertNow) {
    const Term contrast(e.contrast), light(e.lightness), dark(e.darkness);
    const __m256i brightness = _mm256_set1_epi16(static_cast<short>(e.brightness));
    const __m256i flip = _mm256_set1_epi8(invertNow ? -1 : 0);
    const __m256i zero = _mm256_setzero_si256();
    size_t i = 0;
    for (; i + 32 <= count; i += 32) {
        const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
        // Unpacking and packing both work within 128-bit lanes, so the bytes
        // come back in their order.
        const __m256i lo = applyTerms(_mm256_unpacklo_epi8(bytes, zero), contrast, light, dark, brightness);
        const __m256i hi = applyTerms(_mm256_unpackhi_epi8(bytes, zero), contrast, light, dark, brightness);
        const __m256i out = _mm256_xor_si256(_mm256_packus_epi16(lo, hi), flip);  // packus clamps to 0..255
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), out);
    }
    for (; i < count; ++i) {
        const uint8_t v = arithmeticChannel(e, src[i]);
        dst[i] = invertNow ? uint8_t(255 - v) : v;
    }
}

}  // namespace

namespace {
// |v| <= 255, without negating INT_MIN.
constexpr bool withinByte(int v) { return v >= -255 && v <= 255; }
}  // namespace

bool ArithmeticRowsAvailable(const TPointEffects& e, bool noise) {
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2 && !noise && e.posterize == 0 && e.solarise == 0 && e.splitlight == 0 && !e.grayScale &&
           withinByte(e.contrast) && withinByte(e.lightness) && withinByte(e.darkness) && withinByte(e.brightness);
}

void ArithmeticRow(const TPointEffects& e, const uint8_t* src, uint8_t* dst, size_t count, bool invertNow) {
    arithmeticRowAvx2(e, src, dst, count, invertNow);
}

#else

bool ArithmeticRowsAvailable(const TPointEffects&, bool) { return false; }

void ArithmeticRow(const TPointEffects& e, const uint8_t* src, uint8_t* dst, size_t count, bool invertNow) {
    for (size_t i = 0; i < count; ++i) {
        const uint8_t v = arithmeticChannel(e, src[i]);
        dst[i] = invertNow ? uint8_t(255 - v) : v;
    }
}

#endif

}  // namespace lumivance
