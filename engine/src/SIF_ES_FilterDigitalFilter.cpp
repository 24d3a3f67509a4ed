// Digital filter (filter 0x3004): a symmetric 7-tap filter along the line,
// per colour component, with coefficients of 4,096 for 1.0. Image pixels
// (object tag 2) use the coefficients of block B (the parameter's low byte
// as a signed index), all others those of block A (the parameter shifted
// right by 8). The three pixels at each end of the line keep their values;
// every output span lies within one input span and carries its tag.
// Four-byte pixels are filtered a pixel at a time, all components together.
//
// Most of a page is runs of one colour: a pixel whose seven-pixel
// neighbourhood is one colour takes a value that depends on that colour and
// its tag class only, worked out once, and such pixels (and the kept ones at
// the line's ends) leave as solid spans; the window work and raster spans
// are left to pixels within reach of a change of colour (three, or the
// farthest tap with a weight), filtered a stretch at a time. A sample that
// no neighbourhood can move (0 or 255 under a sharpening filter) keeps its
// value without a look at its neighbours, and a line of nothing else goes
// on as it came: text and line art cost a look at their spans.
#include <algorithm>
#include <cstddef>
#include <cstring>
#if defined(__SSE2__)
// GCC 12's AVX-512 intrinsics leave their unused operands uninitialised on
// purpose, which -W(maybe-)uninitialized reports wherever they are inlined.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop
#endif

#include "SIF_ES_Filters.h"
#include "SIF_Registry.h"
#if defined(__SSE2__)
#include "ES_SpanSteps.h"
#endif
#include "vast/bytes.h"

namespace {

constexpr const char* kModule = ".\\src\\SIF_ES_FilterDigitalFilter";
constexpr int kLineCreate = 110;
constexpr int kLineRaster = 161;
constexpr int kLineParameters = 176;

struct SIF_ES_FilterDigitalFilter {
    SIF_ES_Filter base;
    uint8_t* work; // width * C pixel bytes, then a tag byte per pixel
    SIF_Run* runs; // width + 2 runs
    // Group g = component (g mod 4) of tag class (g div 4): distance 3,
    // distance 2, distance 1, centre.
    int32_t coefficients[8][4];
    int32_t reach; // the farthest tap with a weight (0..3)
    // By tag class, the coefficients as 16-bit lanes for the four-byte
    // pixels: centre and distance 1 of component k in lanes 2k, 2k + 1 of
    // [0], distances 2 and 3 in those of [1]; far: some tap at distance 2
    // or 3 weighs.
    int16_t weights[2][2][8];
    bool far[2];
    // keeps[class][k][v]: component k of value v keeps it under that tag
    // class whatever its neighbours (0..255) are.
    bool keeps[2][4][256];
    SIF_UniformCache<uint32_t> uniform[2]; // one-colour results by tag class
};

SIF_ES_FilterDigitalFilter* Self(ES_Stage* s) {
    return reinterpret_cast<SIF_ES_FilterDigitalFilter*>(s);
}

void FreeWork(SIF_ES_Filter* f) {
    auto* d = reinterpret_cast<SIF_ES_FilterDigitalFilter*>(f);
    if (d->work != nullptr) {
        SYS_OutputFree(d->base.pool, d->work);
        d->work = nullptr;
    }
    if (d->runs != nullptr) {
        SYS_OutputFree(d->base.pool, d->runs);
        d->runs = nullptr;
    }
}

// Filters component c of pixels x0..x1 (all within 3..width - 4) into `out`
// (C bytes a pixel); every sum reads the unfiltered values of the work row.
void FilterComponent(const SIF_ES_FilterDigitalFilter* d, const uint8_t* in, uint8_t* out,
                     const uint8_t* tags, int32_t x0, int32_t x1, int32_t c) {
    const int32_t n = d->base.bpp;
    const uint8_t* x = in + c;
    for (int32_t i = x0; i <= x1; ++i) {
        const int32_t* g = d->coefficients[c + 4 * tags[i]];
        const ptrdiff_t at = ptrdiff_t(i) * n;
        const int32_t sum = g[3] * x[at] + g[2] * (x[at - n] + x[at + n]) +
                            g[1] * (x[at - 2 * n] + x[at + 2 * n]) +
                            g[0] * (x[at - 3 * n] + x[at + 3 * n]);
        int32_t v = 0;
        if (sum >= 0) {
            v = (sum >> 12) + ((sum >> 11) & 1);
            v = v > 255 ? 255 : v;
        }
        out[at + c] = uint8_t(v);
    }
}

// The same for four-byte pixels x0..x1 of tag class `cls`, the four
// components of a pixel side by side: the sums of the pixels at each
// distance are 16-bit lanes (at most 510), multiplied by the 16-bit
// coefficients and added in pairs into 32-bit sums (pmaddwd), rounded and
// clamped by the packing. A class whose taps at distances 2 and 3 weigh
// nothing reads only the centre and distance 1 (the far sums would add 0).
#if defined(__SSE2__)
// Pixels i.. of a stretch ending before `end`, four at a time (eight with
// AVX2): each distance's neighbours as halves of two pixels, every pixel's
// sums as in the single-pixel step of FilterPixels4. Returns the first
// pixel not filtered.
template <bool Far>
int32_t FilterSteps4(const int16_t (*g)[8], const uint8_t* in, uint8_t* out, int32_t i,
                     int32_t end) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i nearWeights = _mm_loadu_si128(reinterpret_cast<const __m128i*>(g[0]));
    const __m128i farWeights = _mm_loadu_si128(reinterpret_cast<const __m128i*>(g[1]));
    auto load = [](const uint8_t* p) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    };
    auto pair = [&](__m128i l, __m128i r, bool high) {
        return high ? _mm_add_epi16(_mm_unpackhi_epi8(l, zero), _mm_unpackhi_epi8(r, zero))
                    : _mm_add_epi16(_mm_unpacklo_epi8(l, zero), _mm_unpacklo_epi8(r, zero));
    };
    for (; i + 3 < end; i += 4) {
        const uint8_t* x = in + ptrdiff_t(i) * 4;
        const __m128i c = load(x);
        const __m128i l1 = load(x - 4), r1 = load(x + 4);
        const __m128i cLo = _mm_unpacklo_epi8(c, zero), cHi = _mm_unpackhi_epi8(c, zero);
        const __m128i d1Lo = pair(l1, r1, false), d1Hi = pair(l1, r1, true);
        auto round = [&](__m128i sum) {
            return _mm_srai_epi32(_mm_add_epi32(_mm_srai_epi32(sum, 11), _mm_set1_epi32(1)), 1);
        };
        __m128i p0 = _mm_madd_epi16(_mm_unpacklo_epi16(cLo, d1Lo), nearWeights);
        __m128i p1 = _mm_madd_epi16(_mm_unpackhi_epi16(cLo, d1Lo), nearWeights);
        __m128i p2 = _mm_madd_epi16(_mm_unpacklo_epi16(cHi, d1Hi), nearWeights);
        __m128i p3 = _mm_madd_epi16(_mm_unpackhi_epi16(cHi, d1Hi), nearWeights);
        if constexpr (Far) {
            const __m128i l2 = load(x - 8), r2 = load(x + 8);
            const __m128i l3 = load(x - 12), r3 = load(x + 12);
            const __m128i d2Lo = pair(l2, r2, false), d2Hi = pair(l2, r2, true);
            const __m128i d3Lo = pair(l3, r3, false), d3Hi = pair(l3, r3, true);
            p0 = _mm_add_epi32(p0, _mm_madd_epi16(_mm_unpacklo_epi16(d2Lo, d3Lo), farWeights));
            p1 = _mm_add_epi32(p1, _mm_madd_epi16(_mm_unpackhi_epi16(d2Lo, d3Lo), farWeights));
            p2 = _mm_add_epi32(p2, _mm_madd_epi16(_mm_unpacklo_epi16(d2Hi, d3Hi), farWeights));
            p3 = _mm_add_epi32(p3, _mm_madd_epi16(_mm_unpackhi_epi16(d2Hi, d3Hi), farWeights));
        }
        const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(round(p0), round(p1)),
                                               _mm_packs_epi32(round(p2), round(p3)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + ptrdiff_t(i) * 4), bytes);
    }
    return i;
}

// FilterSteps4 eight pixels a step. The unpacking and packing work within
// each 128-bit half, so each half holds four pixels as in FilterSteps4.
#define SIF_AVX2 __attribute__((target("avx2"), always_inline)) inline
SIF_AVX2 __m256i Load8(const uint8_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}
// The sums of the two neighbours at one distance, of the low or high
// pixel pair of each half, in 16-bit lanes.
SIF_AVX2 __m256i PairLo8(__m256i l, __m256i r) {
    const __m256i zero = _mm256_setzero_si256();
    return _mm256_add_epi16(_mm256_unpacklo_epi8(l, zero), _mm256_unpacklo_epi8(r, zero));
}
SIF_AVX2 __m256i PairHi8(__m256i l, __m256i r) {
    const __m256i zero = _mm256_setzero_si256();
    return _mm256_add_epi16(_mm256_unpackhi_epi8(l, zero), _mm256_unpackhi_epi8(r, zero));
}
SIF_AVX2 __m256i Round8(__m256i sum) {
    return _mm256_srai_epi32(_mm256_add_epi32(_mm256_srai_epi32(sum, 11), _mm256_set1_epi32(1)), 1);
}
#undef SIF_AVX2

template <bool Far>
__attribute__((target("avx2"))) int32_t FilterSteps8(const int16_t (*g)[8], const uint8_t* in,
                                                     uint8_t* out, int32_t i, int32_t end) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i nearWeights =
        _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(g[0])));
    const __m256i farWeights =
        _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(g[1])));
    for (; i + 7 < end; i += 8) {
        const uint8_t* x = in + ptrdiff_t(i) * 4;
        const __m256i c = Load8(x);
        const __m256i l1 = Load8(x - 4), r1 = Load8(x + 4);
        const __m256i cLo = _mm256_unpacklo_epi8(c, zero), cHi = _mm256_unpackhi_epi8(c, zero);
        const __m256i d1Lo = PairLo8(l1, r1), d1Hi = PairHi8(l1, r1);
        __m256i p0 = _mm256_madd_epi16(_mm256_unpacklo_epi16(cLo, d1Lo), nearWeights);
        __m256i p1 = _mm256_madd_epi16(_mm256_unpackhi_epi16(cLo, d1Lo), nearWeights);
        __m256i p2 = _mm256_madd_epi16(_mm256_unpacklo_epi16(cHi, d1Hi), nearWeights);
        __m256i p3 = _mm256_madd_epi16(_mm256_unpackhi_epi16(cHi, d1Hi), nearWeights);
        if constexpr (Far) {
            const __m256i l2 = Load8(x - 8), r2 = Load8(x + 8);
            const __m256i l3 = Load8(x - 12), r3 = Load8(x + 12);
            const __m256i d2Lo = PairLo8(l2, r2), d2Hi = PairHi8(l2, r2);
            const __m256i d3Lo = PairLo8(l3, r3), d3Hi = PairHi8(l3, r3);
            p0 = _mm256_add_epi32(p0,
                                  _mm256_madd_epi16(_mm256_unpacklo_epi16(d2Lo, d3Lo), farWeights));
            p1 = _mm256_add_epi32(p1,
                                  _mm256_madd_epi16(_mm256_unpackhi_epi16(d2Lo, d3Lo), farWeights));
            p2 = _mm256_add_epi32(p2,
                                  _mm256_madd_epi16(_mm256_unpacklo_epi16(d2Hi, d3Hi), farWeights));
            p3 = _mm256_add_epi32(p3,
                                  _mm256_madd_epi16(_mm256_unpackhi_epi16(d2Hi, d3Hi), farWeights));
        }
        const __m256i bytes = _mm256_packus_epi16(_mm256_packs_epi32(Round8(p0), Round8(p1)),
                                                  _mm256_packs_epi32(Round8(p2), Round8(p3)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + ptrdiff_t(i) * 4), bytes);
    }
    return i;
}

// FilterSteps8 sixteen pixels a step with AVX-512 (BW): each 128-bit
// quarter holds four pixels as in FilterSteps4.
template <bool Far>
__attribute__((target("avx512f,avx512bw"))) int32_t
FilterSteps16(const int16_t (*g)[8], const uint8_t* in, uint8_t* out, int32_t i, int32_t end) {
    const __m512i zero = _mm512_setzero_si512();
    const __m512i nearWeights =
        _mm512_broadcast_i32x4(_mm_loadu_si128(reinterpret_cast<const __m128i*>(g[0])));
    const __m512i farWeights =
        _mm512_broadcast_i32x4(_mm_loadu_si128(reinterpret_cast<const __m128i*>(g[1])));
    const __m512i one = _mm512_set1_epi32(1);
#define SIF_LOAD16(p) _mm512_loadu_si512(reinterpret_cast<const void*>(p))
#define SIF_PAIR16(l, r, unpack) _mm512_add_epi16(unpack(l, zero), unpack(r, zero))
#define SIF_ROUND16(sum) _mm512_srai_epi32(_mm512_add_epi32(_mm512_srai_epi32(sum, 11), one), 1)
    for (; i + 15 < end; i += 16) {
        const uint8_t* x = in + ptrdiff_t(i) * 4;
        const __m512i c = SIF_LOAD16(x);
        const __m512i l1 = SIF_LOAD16(x - 4), r1 = SIF_LOAD16(x + 4);
        const __m512i cLo = _mm512_unpacklo_epi8(c, zero), cHi = _mm512_unpackhi_epi8(c, zero);
        const __m512i d1Lo = SIF_PAIR16(l1, r1, _mm512_unpacklo_epi8);
        const __m512i d1Hi = SIF_PAIR16(l1, r1, _mm512_unpackhi_epi8);
        __m512i p0 = _mm512_madd_epi16(_mm512_unpacklo_epi16(cLo, d1Lo), nearWeights);
        __m512i p1 = _mm512_madd_epi16(_mm512_unpackhi_epi16(cLo, d1Lo), nearWeights);
        __m512i p2 = _mm512_madd_epi16(_mm512_unpacklo_epi16(cHi, d1Hi), nearWeights);
        __m512i p3 = _mm512_madd_epi16(_mm512_unpackhi_epi16(cHi, d1Hi), nearWeights);
        if constexpr (Far) {
            const __m512i l2 = SIF_LOAD16(x - 8), r2 = SIF_LOAD16(x + 8);
            const __m512i l3 = SIF_LOAD16(x - 12), r3 = SIF_LOAD16(x + 12);
            const __m512i d2Lo = SIF_PAIR16(l2, r2, _mm512_unpacklo_epi8);
            const __m512i d2Hi = SIF_PAIR16(l2, r2, _mm512_unpackhi_epi8);
            const __m512i d3Lo = SIF_PAIR16(l3, r3, _mm512_unpacklo_epi8);
            const __m512i d3Hi = SIF_PAIR16(l3, r3, _mm512_unpackhi_epi8);
            p0 = _mm512_add_epi32(p0,
                                  _mm512_madd_epi16(_mm512_unpacklo_epi16(d2Lo, d3Lo), farWeights));
            p1 = _mm512_add_epi32(p1,
                                  _mm512_madd_epi16(_mm512_unpackhi_epi16(d2Lo, d3Lo), farWeights));
            p2 = _mm512_add_epi32(p2,
                                  _mm512_madd_epi16(_mm512_unpacklo_epi16(d2Hi, d3Hi), farWeights));
            p3 = _mm512_add_epi32(p3,
                                  _mm512_madd_epi16(_mm512_unpackhi_epi16(d2Hi, d3Hi), farWeights));
        }
        const __m512i bytes =
            _mm512_packus_epi16(_mm512_packs_epi32(SIF_ROUND16(p0), SIF_ROUND16(p1)),
                                _mm512_packs_epi32(SIF_ROUND16(p2), SIF_ROUND16(p3)));
        _mm512_storeu_si512(reinterpret_cast<void*>(out + ptrdiff_t(i) * 4), bytes);
    }
#undef SIF_LOAD16
#undef SIF_PAIR16
#undef SIF_ROUND16
    return i;
}

void FilterPixels4(const SIF_ES_FilterDigitalFilter* d, const uint8_t* in, uint8_t* out,
                   int32_t cls, int32_t x0, int32_t x1) {
    const __m128i zero = _mm_setzero_si128();
    auto lanes = [&](const uint8_t* p) {
        uint32_t word;
        std::memcpy(&word, p, 4);
        return _mm_unpacklo_epi8(_mm_cvtsi32_si128(int32_t(word)), zero);
    };
    const int32_t end = x1 + 1;
    int32_t i = x0;
    // Component k: centre and distance 1 in lanes 2k, 2k + 1 of g[0],
    // distances 2 and 3 in those of g[1].
    const int16_t(*g)[8] = d->weights[cls];
    const bool far = d->far[cls];
    if (end - i >= 16 && SIF_WidestVectorsInUse()) {
        i = far ? FilterSteps16<true>(g, in, out, i, end) : FilterSteps16<false>(g, in, out, i, end);
    }
    if (SIF_WideVectorsInUse()) {
        i = far ? FilterSteps8<true>(g, in, out, i, end) : FilterSteps8<false>(g, in, out, i, end);
    }
    i = far ? FilterSteps4<true>(g, in, out, i, end) : FilterSteps4<false>(g, in, out, i, end);
    const __m128i nearWeights = _mm_loadu_si128(reinterpret_cast<const __m128i*>(g[0]));
    const __m128i farWeights = _mm_loadu_si128(reinterpret_cast<const __m128i*>(g[1]));
    for (; i < end; ++i) {
        const uint8_t* x = in + ptrdiff_t(i) * 4;
        const __m128i centre = lanes(x);
        const __m128i d1 = _mm_add_epi16(lanes(x - 4), lanes(x + 4));
        const __m128i d2 = _mm_add_epi16(lanes(x - 8), lanes(x + 8));
        const __m128i d3 = _mm_add_epi16(lanes(x - 12), lanes(x + 12));
        const __m128i sum =
            _mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(centre, d1), nearWeights),
                          _mm_madd_epi16(_mm_unpacklo_epi16(d2, d3), farWeights));
        // (sum >> 12) + bit 11, negatives to 0 and above 255 to 255.
        const __m128i rounded =
            _mm_srai_epi32(_mm_add_epi32(_mm_srai_epi32(sum, 11), _mm_set1_epi32(1)), 1);
        const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(rounded, zero), zero);
        const uint32_t word = uint32_t(_mm_cvtsi128_si32(bytes));
        std::memcpy(out + ptrdiff_t(i) * 4, &word, 4);
    }
}
#else
void FilterPixels4(const SIF_ES_FilterDigitalFilter* d, const uint8_t* in, uint8_t* out,
                   int32_t cls, int32_t x0, int32_t x1) {
    {
        const int32_t tag = cls;
        const int32_t end = x1 + 1;
        int32_t i = x0;
        int32_t g[4][4]; // [distance 3 .. centre][component]
        for (int32_t k = 0; k < 4; ++k) {
            for (int32_t j = 0; j < 4; ++j) {
                g[j][k] = d->coefficients[k + 4 * tag][j];
            }
        }
        for (; i < end; ++i) {
            const uint8_t* x = in + ptrdiff_t(i) * 4;
            uint8_t* o = out + ptrdiff_t(i) * 4;
            for (int32_t k = 0; k < 4; ++k) {
                const int32_t sum = g[3][k] * x[k] + g[2][k] * (x[k - 4] + x[k + 4]) +
                                    g[1][k] * (x[k - 8] + x[k + 8]) +
                                    g[0][k] * (x[k - 12] + x[k + 12]);
                int32_t v = 0;
                if (sum >= 0) {
                    v = (sum >> 12) + ((sum >> 11) & 1);
                    v = v > 255 ? 255 : v;
                }
                o[k] = uint8_t(v);
            }
        }
    }
}
#endif

// The filtered value of a pixel whose neighbourhood is all `colour`, under
// tag class `cls`.
uint32_t UniformValue(const SIF_ES_FilterDigitalFilter* d, uint32_t colour, int32_t cls,
                      int32_t c) {
    uint8_t in[4];
    uint8_t out[4] = {0, 0, 0, 0};
    std::memcpy(in, &colour, 4);
    for (int32_t k = 0; k < c; ++k) {
        const int32_t* g = d->coefficients[k + 4 * cls];
        const int32_t sum = (g[3] + 2 * (g[2] + g[1] + g[0])) * in[k];
        int32_t v = 0;
        if (sum >= 0) {
            v = (sum >> 12) + ((sum >> 11) & 1);
            v = v > 255 ? 255 : v;
        }
        out[k] = uint8_t(v);
    }
    uint32_t word = 0;
    std::memcpy(&word, out, 4);
    return word;
}

// The farthest distance (0..3) at which some group has a nonzero
// coefficient: a pixel's value reads no farther.
int32_t Reach(const SIF_ES_FilterDigitalFilter* d) {
    int32_t reach = 0;
    for (const auto& g : d->coefficients) {
        for (int32_t j = 0; j < 3; ++j) {
            if (g[j] != 0) {
                reach = std::max(reach, 3 - j);
            }
        }
    }
    return reach;
}

// The filtered value of a weighted sum (4,096 for 1.0, rounded half up,
// clamped to 0..255); it never falls as the sum grows.
int32_t Rounded(int32_t sum) {
    if (sum < 0) {
        return 0;
    }
    const int32_t v = (sum >> 12) + ((sum >> 11) & 1);
    return v > 255 ? 255 : v;
}

// Fills keeps[][][]: the least and the most sum a value can meet (each
// neighbour 0 or 255, whichever lowers or raises it) both round to the
// value itself. Saturated samples under a sharpening filter do, so text and
// line art pass through untouched.
void BuildKeeps(SIF_ES_FilterDigitalFilter* d) {
    for (int32_t cls = 0; cls < 2; ++cls) {
        for (int32_t k = 0; k < 4; ++k) {
            const int32_t* g = d->coefficients[k + 4 * cls];
            int32_t low = 0, high = 0;
            for (int32_t j = 0; j < 3; ++j) {
                low += 2 * std::min(0, g[j] * 255);
                high += 2 * std::max(0, g[j] * 255);
            }
            for (int32_t v = 0; v < 256; ++v) {
                d->keeps[cls][k][v] = Rounded(g[3] * v + low) == v && Rounded(g[3] * v + high) == v;
            }
        }
    }
}

// True when a pixel of `colour` (C bytes) under tag class `cls` keeps its
// value whatever its neighbourhood.
bool KeepsColour(const SIF_ES_FilterDigitalFilter* d, int32_t cls, const uint8_t* colour,
                 int32_t c) {
    bool keeps = true;
    for (int32_t k = 0; k < c; ++k) {
        keeps = keeps && d->keeps[cls][k][colour[k]];
    }
    return keeps;
}

#if defined(__SSE2__)
// LineKeeps' walk over solid four-byte spans, eight a step from span i
// while eight remain, each of the eight solid, starting just after the one
// before it (span i - 1 ends at next - 1), ending no earlier than it starts
// and of one of the two colours and tag classes in kept (class << 32 |
// colour, both met): their flags are cut to the tag and raster bits. The
// first span not looked at. The spans' words come from ES_LoadEightSpans.
__attribute__((target("avx2"))) int32_t KeptSolidSteps8(ES_Edge* edges, int32_t i, int32_t count,
                                                        int32_t next, const uint64_t* kept) {
    const __m256i raster = _mm256_set1_epi32(ES_FLAG_RASTER);
    const __m256i tagMask = _mm256_set1_epi32(ES_FLAG_TAG_MASK);
    const __m256i imageTag = _mm256_set1_epi32(SIF_TAG_IMAGE);
    const __m256i colour0 = _mm256_set1_epi32(int32_t(uint32_t(kept[0])));
    const __m256i colour1 = _mm256_set1_epi32(int32_t(uint32_t(kept[1])));
    const __m256i image0 = _mm256_set1_epi32((kept[0] >> 32) != 0 ? -1 : 0);
    const __m256i image1 = _mm256_set1_epi32((kept[1] >> 32) != 0 ? -1 : 0);
    // Word 0 of each span cut to the tag and raster bits, the others kept.
    const __m256i cut = _mm256_setr_epi32(ES_FLAG_TAG_MASK | ES_FLAG_RASTER, -1, -1, -1,
                                          ES_FLAG_TAG_MASK | ES_FLAG_RASTER, -1, -1, -1);
    __m256i carry = _mm256_set1_epi32(int32_t(uint32_t(next - 1) << 16));
    for (; i + 8 <= count; i += 8) {
        __m256i* at = reinterpret_cast<__m256i*>(edges + i);
        const ES_EightSpans e = ES_LoadEightSpans(edges + i, &carry);
        const __m256i flags = e.flags, colours = e.colours;
        const __m256i image =
            _mm256_cmpeq_epi32(_mm256_and_si256(flags, tagMask), imageTag);
        const __m256i known = _mm256_or_si256(
            _mm256_and_si256(_mm256_cmpeq_epi32(colours, colour0),
                             _mm256_cmpeq_epi32(image, image0)),
            _mm256_and_si256(_mm256_cmpeq_epi32(colours, colour1),
                             _mm256_cmpeq_epi32(image, image1)));
        const __m256i good = _mm256_and_si256(
            _mm256_andnot_si256(_mm256_cmpgt_epi32(e.x0, e.x1), e.follows), known);
        if (_mm256_movemask_ps(_mm256_castsi256_ps(good)) != 0xFF ||
            !_mm256_testz_si256(flags, raster)) {
            return i;
        }
        _mm256_storeu_si256(at, _mm256_and_si256(e.a, cut));
        _mm256_storeu_si256(at + 1, _mm256_and_si256(e.b, cut));
        _mm256_storeu_si256(at + 2, _mm256_and_si256(e.c, cut));
        _mm256_storeu_si256(at + 3, _mm256_and_si256(e.d, cut));
    }
    return i;
}
#endif

// One look at the line's spans: true when they tile the line and every
// pixel keeps its value, so the line can go on as it came. On the way the
// spans' flags are cut to the tag and raster bits (as an output span's
// are: the filtering path reads only those) and *rasterMode is set as
// SIF_ES_Filter_MarkLine would. False with *tiles false when the spans do
// not tile the line; false with *tiles true when some pixel changes.
bool LineKeeps(const SIF_ES_FilterDigitalFilter* d, ES_Line* line, int32_t width, int32_t c,
               bool* tiles, int32_t* rasterMode) {
    // The last two solid colours seen to keep, with their tag class (class
    // << 32 | colour; no colour has all ones above): text alternates a
    // paper and an ink colour, so most spans need no look at the tables.
    uint64_t kept[2] = {~uint64_t(0), ~uint64_t(0)};
    int32_t next = 0;
    int32_t raster = 0;
#if defined(__SSE2__)
    const bool wide = c == 4 && SIF_WideVectorsInUse();
#endif
    int32_t narrowTo = 0; // spans before it go one at a time
    for (int32_t i = 0; i < line->edgeCount;) {
#if defined(__SSE2__)
        if (wide && kept[1] != ~uint64_t(0) && i >= narrowTo && i + 8 <= line->edgeCount) {
            const int32_t j = KeptSolidSteps8(line->edges, i, line->edgeCount, next, kept);
            if (j > i) {
                next = line->edges[j - 1].x1 + 1;
                i = j;
                continue;
            }
            // Eight spans that hold a raster one, a colour not met yet, or
            // break the tiling.
            narrowTo = i + 8;
        }
#endif
        ES_Edge& e = line->edges[i++];
        if (e.x0 != next || e.x1 < e.x0) {
            *tiles = false;
            return false;
        }
        next = e.x1 + 1;
        e.flags &= ES_FLAG_TAG_MASK | ES_FLAG_RASTER;
        const int32_t cls = (e.flags & ES_FLAG_TAG_MASK) == SIF_TAG_IMAGE ? 1 : 0;
        if ((e.flags & ES_FLAG_RASTER) == 0) {
            const uint64_t key = uint64_t(cls) << 32 | SIF_ColourOf(e.paint.colour, c);
            if (key == kept[0] || key == kept[1]) {
                continue;
            }
            if (!KeepsColour(d, cls, e.paint.colour, c)) {
                *tiles = ES_LineTiles(line, width);
                return false;
            }
            kept[1] = kept[0];
            kept[0] = key;
            continue;
        }
        raster += 1;
        const uint8_t* p = e.paint.pixels;
        for (int32_t x = e.x0; x <= e.x1; ++x, p += c) {
            if (!KeepsColour(d, cls, p, c)) {
                *tiles = ES_LineTiles(line, width);
                return false;
            }
        }
    }
    *tiles = next == width;
    *rasterMode = raster == 0 ? 0 : (raster == 1 && line->edgeCount == 1) ? 1 : 2;
    return *tiles;
}

// Builds the output spans of one input span: pieces of solid colour where
// the value is known without the window (kept ends, one-colour
// neighbourhoods, pixels the filter leaves as they were), raster pieces
// filtered from the work row elsewhere. Neighbouring pixels to filter are
// gathered and filtered together.
struct Builder {
    const SIF_ES_FilterDigitalFilter* d;
    SIF_PieceWriter pieces;
    int32_t width;
    int32_t reach;
    const SIF_Run* runs;
    SIF_UniformCache<uint32_t>* uniform; // by tag class
    // The unfiltered pixels of the line (the work row, or the pixels of a
    // line that is one raster span, read where they are).
    const uint8_t* in;
    int32_t run = 0;                     // the run that holds the current pixel
    // Pixels waiting to be filtered (none while pendingTo < pendingFrom).
    int32_t pendingTag = 0;
    int32_t pendingFrom = 0;
    int32_t pendingTo = -1;

    uint32_t Uniform(uint32_t colour, int32_t cls) {
        return uniform[cls].Get(
            colour, [&](uint32_t) { return UniformValue(d, colour, cls, pieces.c); });
    }
    void Solid(int32_t tag, int32_t x0, int32_t x1, uint32_t colour) {
        if (x0 <= x1) {
            Flush();
            pieces.Solid(tag, x0, x1, colour);
        }
    }
    // A pixel at the line's ends, which keeps its value: a solid piece.
    void KeptEnd(int32_t tag, int32_t x) {
        Solid(tag, x, x, SIF_ColourOf(in + size_t(x) * pieces.c, pieces.c));
    }
    void Filtered(int32_t tag, int32_t x0, int32_t x1) {
        if (x1 < x0) {
            return;
        }
        if (pendingFrom <= pendingTo && (tag != pendingTag || x0 != pendingTo + 1)) {
            Flush();
        }
        if (pendingTo < pendingFrom) {
            pendingTag = tag;
            pendingFrom = x0;
        }
        pendingTo = x1;
    }
    void Flush() {
        const int32_t x0 = pendingFrom, x1 = pendingTo, tag = pendingTag;
        if (x1 < x0) {
            return;
        }
        pendingTo = x0 - 1;
        const int32_t c = pieces.c;
        uint8_t* px = pieces.out->pixels;
        const uint8_t* tags = d->work + size_t(width) * c;
        if (c == 4) {
            // A stretch is of one tag.
            FilterPixels4(d, in, px, tag == SIF_TAG_IMAGE ? 1 : 0, x0, x1);
        } else {
            for (int32_t k = 0; k < c; ++k) {
                FilterComponent(d, in, px, tags, x0, x1, k);
            }
        }
        auto before = [&](int32_t x) { return SIF_ColourOf(in + size_t(x) * c, c); };
        auto kept = [&](int32_t x) { return SIF_ColourOf(px + size_t(x) * c, c) == before(x); };
        // Kept pixels at the stretch's ends may join solid pieces beside it.
        int32_t x = x0;
        for (; x <= x1 && kept(x); ++x) {
            pieces.Kept(tag, x, before(x));
        }
        int32_t last = x1;
        while (last >= x && kept(last)) {
            --last;
        }
        // Between changed pixels x and last, kept pixels stay in the raster
        // unless kKeptSolid or more of one colour stand together: the raster
        // goes in stretches. Neighbours of one colour are rare in a
        // photograph, so that test comes first.
        constexpr int32_t kSolid = SIF_PieceWriter::kKeptSolid;
        auto solidRun = [&](int32_t j) {
            if (j + kSolid - 1 > last) {
                return false;
            }
            const uint32_t colour = before(j);
            for (int32_t i = 1; i < kSolid; ++i) {
                if (before(j + i) != colour) {
                    return false;
                }
            }
            for (int32_t i = 0; i < kSolid; ++i) {
                if (!kept(j + i)) {
                    return false;
                }
            }
            return true;
        };
        // Within reach 1 no stretch holds kSolid like pixels in a row: the
        // line's runs of three or more leave as one-colour runs (their
        // middles solid, each end pixel gathered alone between solid
        // pieces), so the changed pixels and all between them are raster.
        if (x <= last && 2 * reach < kSolid) {
            pieces.Raster(tag, x, last);
            x = last + 1;
        }
        while (x <= last) {
            int32_t j = x;
            while (j <= last && !solidRun(j)) {
#if defined(__SSE2__)
                // No kSolid like pixels in a row from any of j .. j + 3
                // (pixels up to j + 6 lie within the work row): no solid
                // run starts there.
                static_assert(kSolid == 4, "the test below looks at runs of four");
                if (c == 4 && j + 4 <= last) {
                    const uint8_t* q = in + size_t(j) * 4;
                    auto at = [&](int32_t i) {
                        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 4 * i));
                    };
                    const __m128i a = at(0), b = at(1), e = at(2), g = at(3);
                    const __m128i like = _mm_and_si128(
                        _mm_and_si128(_mm_cmpeq_epi32(a, b), _mm_cmpeq_epi32(b, e)),
                        _mm_cmpeq_epi32(e, g));
                    if (_mm_movemask_epi8(like) == 0) {
                        j += 4;
                        continue;
                    }
                }
#endif
                ++j;
            }
            if (j > x) {
                pieces.Raster(tag, x, j - 1);
            }
            const uint32_t colour = j <= last ? before(j) : 0;
            for (x = j; x <= last && kept(x) && before(x) == colour; ++x) {
                pieces.Kept(tag, x, colour);
            }
        }
        for (x = last + 1; x <= x1; ++x) {
            pieces.Kept(tag, x, before(x));
        }
    }
    // The pixels x0..x1 of one input span (tag and its class).
    void Span(int32_t tag, int32_t cls, int32_t x0, int32_t x1) {
        const int32_t first = 3, last = width - 4; // the filtered pixels
        for (int32_t x = x0; x <= x1;) {
            while (runs[run].x1 < x) {
                ++run;
            }
            const SIF_Run& r = runs[run];
            const int32_t end = std::min(x1, r.x1);
            if (r.mixed) {
                // No one-colour middle: kept ends as they are, the rest filtered.
                for (int32_t k = x; k <= std::min(end, first - 1); ++k) {
                    KeptEnd(tag, k);
                }
                Filtered(tag, std::max(x, first), std::min(end, last));
                for (int32_t k = std::max(x, std::max(last + 1, first)); k <= end; ++k) {
                    KeptEnd(tag, k);
                }
                x = end + 1;
                continue;
            }
            uint8_t colour[4];
            std::memcpy(colour, &r.colour, 4);
            if (KeepsColour(d, cls, colour, pieces.c)) {
                // It keeps its value whatever its neighbours.
                Solid(tag, x, end, r.colour);
                x = end + 1;
                continue;
            }
            // Kept ends, the one-colour middle, filtered pixels near the
            // run's ends: each a part of [x, end].
            Solid(tag, x, std::min(end, first - 1), r.colour);
            const int32_t from = std::max(x, first), to = std::min(end, last);
            if (from <= to) {
                const int32_t calmFrom = std::max(from, r.x0 + reach);
                const int32_t calmTo = std::min(to, r.x1 - reach);
                if (calmFrom <= calmTo) {
                    Filtered(tag, from, calmFrom - 1);
                    Solid(tag, calmFrom, calmTo, Uniform(r.colour, cls));
                    Filtered(tag, calmTo + 1, to);
                } else {
                    Filtered(tag, from, to);
                }
            }
            Solid(tag, std::max(x, std::max(last + 1, first)), end, r.colour);
            x = end + 1;
        }
    }
};

int PutLine(ES_Stage* s, ES_Line* line) {
    SIF_ES_FilterDigitalFilter* d = Self(s);
    SIF_ES_Filter* f = &d->base;
    const int32_t c = f->bpp;
    const int32_t width = f->width;
    ES_Line* out = nullptr;
    bool tiles = false;
    int32_t rasterMode = 0;
    if (LineKeeps(d, line, width, c, &tiles, &rasterMode)) {
        // Nothing changes: the line (which this filter's GetLine handed out,
        // the next stage's) goes on itself, its spans marked as this
        // filter's output spans are (tag and raster bits only).
        line->rasterMode = rasterMode;
        f->lines += 1;
        ES_Stage* next = SIF_ES_Filter_Next(f);
        return next->PutLine(next, line);
    }
    if (tiles && (out = SIF_ES_Filter_OutputLine(f)) != nullptr) {
        // A line of one raster span (a photograph) is read where it is;
        // others are gathered into the work row. Four-byte pixels are
        // filtered a stretch of one tag at a time: only the other sizes read
        // the tag bytes.
        const uint8_t* in = d->work;
        if (line->edgeCount == 1 && (line->edges[0].flags & ES_FLAG_RASTER) != 0) {
            in = line->edges[0].paint.pixels;
        } else {
            uint8_t* tags = d->work + size_t(width) * c;
            for (int32_t i = 0; i < line->edgeCount; ++i) {
                const ES_Edge& e = line->edges[i];
                const int32_t n = e.x1 - e.x0 + 1;
                if (c != 4) {
                    std::memset(tags + e.x0, (e.flags & ES_FLAG_TAG_MASK) == SIF_TAG_IMAGE ? 1 : 0,
                                size_t(n));
                }
                uint8_t* to = d->work + size_t(e.x0) * c;
                if (e.flags & ES_FLAG_RASTER) {
                    std::memcpy(to, e.paint.pixels, size_t(n) * c);
                } else {
                    SIF_FillPixels(to, e.paint.colour, n, c);
                }
            }
        }
        if (in != d->work && c != 4) {
            std::memset(d->work + size_t(width) * c,
                        (line->edges[0].flags & ES_FLAG_TAG_MASK) == SIF_TAG_IMAGE ? 1 : 0,
                        size_t(width));
        }
        SIF_MakeRuns(line, c, width, 0, 2 * d->reach, d->runs);
        Builder b{d, SIF_PieceWriter{out, c}, width, d->reach, d->runs, d->uniform, in};
        out->edgeCount = 0;
        for (int32_t i = 0; i < line->edgeCount; ++i) {
            const ES_Edge& e = line->edges[i];
            const int32_t tag = e.flags & ES_FLAG_TAG_MASK;
            b.Span(tag, tag == SIF_TAG_IMAGE ? 1 : 0, e.x0, e.x1);
        }
        b.Flush();
        b.pieces.Finish();
        SIF_ES_Filter_MarkLine(out);
    }
    SIF_ES_Filter_Release(f, line);
    if (out == nullptr) {
        return -1;
    }
    ES_Stage* next = SIF_ES_Filter_Next(f);
    return next->PutLine(next, out);
}

// Block bytes 4 + 8c: centre, distance 1, 2, 3 of component c, signed 16 bits.
int LoadGroups(SIF_ES_FilterDigitalFilter* d, int32_t index, int32_t first) {
    const auto* block = static_cast<const uint8_t*>(
        SIF_GetFilterParameters(index, d->base.host, SIF_KIND_DIGITAL_FILTER));
    if (block == nullptr) {
        return -1;
    }
    for (int32_t c = 0; c < 4; ++c) {
        int32_t* g = d->coefficients[first + c];
        for (int32_t j = 0; j < 4; ++j) {
            // j = 0 centre .. 3 distance 3; the group runs distance 3 .. centre.
            g[3 - j] = int16_t(vast::load_le16(block + 4 + 8 * c + 2 * j));
        }
    }
    return 0;
}

int StartRaster(ES_Stage* s, int32_t width, int32_t height, const ES_PixelFormat* format) {
    SIF_ES_FilterDigitalFilter* d = Self(s);
    SIF_ES_Filter* f = &d->base;
    if (SIF_ES_Filter_BeginRaster(f, width, height, format, kLineRaster) != 0) {
        return -1;
    }
    s->PutLine = f->inputFormat == ES_INPUT_LINES ? PutLine : ES_Stage_RefuseLine;
    s->PutPlanes = ES_Stage_RefusePlanes;
    FreeWork(f);
    const size_t bytes = size_t(width) * size_t(f->bpp + 1);
    d->work = static_cast<uint8_t*>(SYS_OutputAlloc(f->pool, bytes));
    if (d->work == nullptr) {
        return -1;
    }
    std::memset(d->work, 0, bytes);
    d->runs = static_cast<SIF_Run*>(SYS_OutputAlloc(f->pool, sizeof(SIF_Run) * size_t(width + 2)));
    if (d->runs == nullptr) {
        FreeWork(f);
        return -1;
    }
    if (LoadGroups(d, f->parameter >> 8, 0) != 0 ||
        LoadGroups(d, int32_t(int8_t(f->parameter & 0xFF)), 4) != 0) {
        SIF_ES_Filter_Fatal(f, kLineParameters);
        FreeWork(f);
        return -1;
    }
    d->reach = Reach(d);
    BuildKeeps(d);
    for (int32_t cls = 0; cls < 2; ++cls) {
        d->far[cls] = false;
        for (int32_t k = 0; k < 4; ++k) {
            const int32_t* c = d->coefficients[k + 4 * cls];
            d->weights[cls][0][2 * k] = int16_t(c[3]),
                                   d->weights[cls][0][2 * k + 1] = int16_t(c[2]);
            d->weights[cls][1][2 * k] = int16_t(c[1]),
                                   d->weights[cls][1][2 * k + 1] = int16_t(c[0]);
            d->far[cls] = d->far[cls] || c[1] != 0 || c[0] != 0;
        }
    }
    d->uniform[0].Clear();
    d->uniform[1].Clear();
    ES_Stage* next = SIF_ES_Filter_Next(f);
    return next->StartRaster(next, width, height, format);
}

int FinishRaster(ES_Stage* s) {
    SIF_ES_Filter* f = &Self(s)->base;
    if (f->lines != f->height) {
        return -1;
    }
    FreeWork(f);
    ES_Stage* next = SIF_ES_Filter_Next(f);
    return next->FinishRaster(next);
}

} // namespace

ES_Stage* SIF_ES_FilterDigitalFilter_Create(const SIF_FilterArgs& args) {
    SIF_ES_Filter* f =
        SIF_ES_Filter_Create(sizeof(SIF_ES_FilterDigitalFilter),
                             SIF_GetFilterInfo(SIF_FILTER_DIGITAL), args, kModule, kLineCreate);
    if (f != nullptr) {
        f->freeWork = FreeWork;
    }
    return f != nullptr ? &f->stage.ops : nullptr;
}

void SIF_ES_FilterDigitalFilter_SetSlots(ES_Stage* s) {
    SIF_ES_Filter_SetCommonSlots(s);
    s->StartRaster = StartRaster;
    s->FinishRaster = FinishRaster;
}
