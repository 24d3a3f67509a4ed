// The page manager's rounding of primitive coordinates to pixels: every
// double is first narrowed to single precision. Inclusive rounding covers
// PM_RoundDown(a) .. PM_RoundDown(b); pixel-centre rounding covers
// PM_RoundCentre(a) .. PM_RoundCentre(b) - 1 (a pixel whose centre lies in
// [a, b)).
#pragma once

#include <cmath>
#include <cstdint>

#include <emmintrin.h>

#include "vast/saturate.h"

// floor(d), saturated (NaN gives 0). Within the integer range a truncation
// toward zero, one less for a negative value that is not whole; elsewhere
// the general conversion. The same value as saturate_cast(floor(d)), without
// the library floor on the common path.
inline int32_t PM_FloorToInt(double d) {
    if (d >= -2147483648.0 && d < 2147483648.0) {
        const auto t = static_cast<int64_t>(d);
        return static_cast<int32_t>(t - (static_cast<double>(t) > d ? 1 : 0));
    }
    return vast::saturate_cast<int32_t>(std::floor(d));
}

// floor(single(v)): the whole single-precision value floors the same in
// double.
inline int32_t PM_RoundDown(double v) {
    return PM_FloorToInt(static_cast<float>(v));
}

// floor(single(v) + 0.5), the 0.5 added after the narrowing.
inline int32_t PM_RoundCentre(double v) {
    return PM_FloorToInt(double(static_cast<float>(v)) + 0.5);
}

// The pixel-centre columns of a row whose edges are the lanes of `edges`
// (left in the low lane), each within 2^30 of 0: PM_RoundCentre(left) ..
// PM_RoundCentre(right) - 1, both ends at once (each narrowed to single
// precision, 0.5 added, truncated and stepped down where truncation went up).
inline void PM_CentreColumns(__m128d edges, int32_t* first, int32_t* last) {
    const __m128d d = _mm_add_pd(_mm_cvtps_pd(_mm_cvtpd_ps(edges)), _mm_set1_pd(0.5));
    const __m128i i = _mm_cvttpd_epi32(d);
    const __m128i up = _mm_castpd_si128(_mm_cmpgt_pd(_mm_cvtepi32_pd(i), d));
    const __m128i f = _mm_add_epi32(i, _mm_shuffle_epi32(up, _MM_SHUFFLE(3, 3, 2, 0)));
    *first = _mm_cvtsi128_si32(f);
    *last = _mm_cvtsi128_si32(_mm_srli_si128(f, 4)) - 1;
}
