// Eight spans of a line at a time with AVX2, for the walks over a line's
// spans (ES_LineTiles' check, the digital filter's "passes unchanged" test,
// tone gain's scaling of solid colours): the words of spans i .. i + 7
// gathered so that each 256-bit register holds one word of the eight, the
// even spans in the low half and the odd ones in the high half ([s0, s2,
// s4, s6 | s1, s3, s5, s7]), with whether each span starts just after the
// one before it.
// For x86-64 builds only.
#pragma once

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "ES_Types.h"

static_assert(sizeof(ES_Edge) == 16 && offsetof(ES_Edge, x0) == 4 && offsetof(ES_Edge, paint) == 8,
              "flags, x0 | x1 << 16 and the colour are the words 0, 1 and 2 of a span");

struct ES_EightSpans {
    __m256i a, b, c, d;     // the spans as they lie, two a register
    __m256i flags, colours; // words 0 and 2 of each span
    __m256i x0, x1;         // each span's first and last pixel
    __m256i follows;        // all ones where x0 is the previous span's x1 + 1
};

// The spans from `at`. `carry` holds the x0 | x1 << 16 word of the span
// before them in its lane 0 (before the first step: (that span's x1) << 16
// in every lane) and is moved on to the last of these eight.
__attribute__((target("avx2"))) inline ES_EightSpans ES_LoadEightSpans(const ES_Edge* at,
                                                                         __m256i* carry) {
    // The previous span of each place: the odd spans (high half) moved up a
    // place in front of the even ones, the last odd span of the step before
    // coming first.
    const __m256i toPrevious = _mm256_setr_epi32(7, 4, 5, 6, 0, 1, 2, 3);
    const __m256i* v = reinterpret_cast<const __m256i*>(at);
    ES_EightSpans s;
    s.a = _mm256_loadu_si256(v);
    s.b = _mm256_loadu_si256(v + 1);
    s.c = _mm256_loadu_si256(v + 2);
    s.d = _mm256_loadu_si256(v + 3);
    const __m256i b4 = _mm256_slli_si256(s.b, 4), d4 = _mm256_slli_si256(s.d, 4);
    s.flags = _mm256_blend_epi32(_mm256_blend_epi32(s.a, b4, 0x22),
                                 _mm256_slli_si256(_mm256_blend_epi32(s.c, d4, 0x22), 8), 0xCC);
    const __m256i ends = _mm256_blend_epi32(_mm256_srli_si256(_mm256_blend_epi32(s.a, b4, 0x44), 4),
                                            _mm256_slli_si256(_mm256_blend_epi32(s.c, d4, 0x44), 4),
                                            0xCC);
    s.colours = _mm256_blend_epi32(_mm256_srli_si256(_mm256_blend_epi32(s.a, b4, 0x88), 8),
                                   _mm256_blend_epi32(s.c, d4, 0x88), 0xCC);
    const __m256i moved = _mm256_permutevar8x32_epi32(ends, toPrevious);
    const __m256i previous = _mm256_blend_epi32(moved, *carry, 0x01);
    *carry = moved;
    s.x0 = _mm256_srai_epi32(_mm256_slli_epi32(ends, 16), 16);
    s.x1 = _mm256_srai_epi32(ends, 16);
    s.follows = _mm256_cmpeq_epi32(_mm256_sub_epi32(s.x0, _mm256_srai_epi32(previous, 16)),
                                   _mm256_set1_epi32(1));
    return s;
}
