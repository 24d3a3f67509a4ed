// A rounded trapezoid's two edges read on one line at once. The span walk
// reads both edges of every trapezoid on every line; converting the pair in
// one vector of single-precision lanes takes the same steps as
// PM_DLRounded on each (conversion to single precision rounded to nearest,
// an exact product, the sum rounded to nearest, truncation), lane by lane,
// so the values are the same, for half the instructions.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "PM_DLFormat.h"

static_assert(offsetof(PM_DLTrapezoidObject, right) == offsetof(PM_DLTrapezoidObject, left) + 4);

// PM_DLRounded(edges[0]) into *left and PM_DLRounded(edges[1]) into *right.
[[gnu::always_inline]] inline void RND_RoundedPair(const int32_t* edges, int32_t* left,
                                                   int32_t* right) {
#if defined(__SSE2__)
    __m128 f = _mm_cvtepi32_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(edges)));
    // Only the two low lanes are used; the factors are whole vectors so
    // that they are read from memory in one instruction each.
    const float scale = 1.0f / 65536.0f;
    f = _mm_add_ps(_mm_mul_ps(f, _mm_setr_ps(scale, scale, 0.0f, 0.0f)),
                   _mm_setr_ps(0.5f, 0.5f, 0.0f, 0.0f));
    const __m128i r = _mm_cvttps_epi32(f);
    *left = _mm_cvtsi128_si32(r);
    *right = _mm_cvtsi128_si32(_mm_srli_si128(r, 4));
#else
    *left = PM_DLRounded(edges[0]);
    *right = PM_DLRounded(edges[1]);
#endif
}

// The edges of trapezoid t on its current line, rounded.
[[gnu::always_inline]] inline void RND_RoundedEdges(const PM_DLTrapezoidObject* t, int32_t* left,
                                                    int32_t* right) {
    RND_RoundedPair(&t->left, left, right);
}

// The page's pixel edges [0, width] that RND_RoundedEdgesCut holds both
// edges to, made once for a walk of many trapezoids.
struct RND_EdgeCut {
#if defined(__SSE2__)
    __m128 low;  // 0 in every lane
    __m128 high; // the width in every lane
#else
    int32_t width;
#endif
};

inline RND_EdgeCut RND_MakeEdgeCut(int32_t width) {
#if defined(__SSE2__)
    return RND_EdgeCut{_mm_setzero_ps(), _mm_set1_ps(float(width))};
#else
    return RND_EdgeCut{width};
#endif
}

// RND_RoundedEdges with each edge then held to [0, width] (width below
// 2^24, so single precision holds it exactly). The vector form holds the
// sums to it before the truncation, two instructions for both edges in
// place of a compare and a move for each: truncation never goes down as
// its argument goes up, and 0 and the width are whole numbers, so holding
// a value to them before truncating it gives the same as holding its
// truncation to them.
[[gnu::always_inline]] inline void RND_RoundedEdgesCut(const PM_DLTrapezoidObject* t,
                                                       const RND_EdgeCut& cut, int32_t* left,
                                                       int32_t* right) {
#if defined(__SSE2__)
    __m128 f = _mm_cvtepi32_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(&t->left)));
    const float scale = 1.0f / 65536.0f;
    f = _mm_add_ps(_mm_mul_ps(f, _mm_setr_ps(scale, scale, 0.0f, 0.0f)),
                   _mm_setr_ps(0.5f, 0.5f, 0.0f, 0.0f));
    f = _mm_min_ps(_mm_max_ps(f, cut.low), cut.high);
    const __m128i r = _mm_cvttps_epi32(f);
    *left = _mm_cvtsi128_si32(r);
    *right = _mm_cvtsi128_si32(_mm_srli_si128(r, 4));
#else
    int32_t a = PM_DLRounded(t->left);
    int32_t b = PM_DLRounded(t->right);
    *left = a < 0 ? 0 : a > cut.width ? cut.width : a;
    *right = b < 0 ? 0 : b > cut.width ? cut.width : b;
#endif
}
