// Edge enhancement (filter 0x3002): every component of every pixel is
// compared with its 3 x 3 neighbourhood (the line above, the line, the line
// below); at a gradient edge or on a one-pixel line it takes its value from
// the enhancement table. Pixels that changed on pages with the flag clear
// have their total colour limited. Lines leave one line late from a ring of
// three line copies; the rows above the first line and below the last, and
// the columns beside the line, are blank.
//
// Most of a page is areas of one colour: a four-byte pixel whose whole
// neighbourhood is its own colour gives a result that depends on that colour
// only, worked out once by the same rules, and leaves in a solid span; the
// window work (and raster spans) are left to pixels near a change of
// colour. The one-colour neighbourhoods are found from the rows' runs of one
// colour, so areas of one colour cost nothing per pixel; a run whose
// components all lie below their centre minimums keeps its colour without a
// look at its neighbourhood, and so does one whose components the table
// gives back as they are. Four-byte output spans keep their tags and lose
// bit 6.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "SIF_ES_Filters.h"
#include "SIF_Registry.h"
#include "vast/bytes.h"

namespace {

constexpr const char* kModule = ".\\src\\SIF_ES_FilterEdgeEnhance";
constexpr int kLineCreate = 118;
constexpr int kLineRaster = 197;
constexpr int kLineParameters = 215;

constexpr int32_t kRing = 3;

struct Component {
    int32_t backgroundMax;
    int32_t gate;
    int32_t centreMin;
    int32_t gradient;
    int32_t contrast;
};

struct Parameters {
    bool gradientOn;
    bool gateOn;
    bool thinLineOn;
    Component component[4];
    uint8_t table[256][4]; // table[v][k]: the enhanced value of component k
    int32_t limit;
    // The thresholds as 16-bit lanes, component k in lanes k and k + 4, for
    // the four-component window: centre minimum, gate, gradient - 1,
    // background maximum, contrast - 1.
    int16_t lanes[5][8];
    // keeps[k][v]: component k of value v keeps it whatever its
    // neighbourhood (below the centre minimum, or the table gives it back).
    bool keeps[4][256];
    // A window whose range in component k is at most rangeBelow[k] changes
    // nothing (the bound less one; used when rangeTest).
    uint8_t rangeBelow[4];
    bool rangeTest;
};

struct SIF_ES_FilterEdgeEnhance {
    SIF_ES_Filter base;
    Parameters p;
    SIF_Ring ring; // rows of width + 2 pixels of C bytes; pixel x at (x + 1) * C
    // Results of one-colour neighbourhoods by colour (for the line's limit rule).
    SIF_UniformCache<uint32_t> cache;
    // By slot: a four-byte line of solid spans only, each of a colour no
    // window changes (KeepsItsValue), so it leaves as it came whatever its
    // neighbours (text and line art on white).
    bool asCame[kRing];
};

SIF_ES_FilterEdgeEnhance* Self(ES_Stage* s) {
    return reinterpret_cast<SIF_ES_FilterEdgeEnhance*>(s);
}

void FreeWork(SIF_ES_Filter* f) {
    SIF_ES_FilterEdgeEnhance* t = reinterpret_cast<SIF_ES_FilterEdgeEnhance*>(f);
    SIF_Ring_Free(f, &t->ring);
}

uint32_t Load32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// True when every component of a four-byte colour lies below its centre
// minimum or is its own table value: such a pixel keeps its value whatever
// its neighbourhood (saturated text and line art with a table that keeps
// 0 and 255).
bool KeepsItsValue(const Parameters& p, uint32_t colour) {
    return p.keeps[0][colour & 0xFF] && p.keeps[1][(colour >> 8) & 0xFF] &&
           p.keeps[2][(colour >> 16) & 0xFF] && p.keeps[3][colour >> 24];
}

// KeepsItsValue without a branch a component (text alternates two colours
// span by span).
bool KeepsEvery(const Parameters& p, uint32_t colour) {
    return (p.keeps[0][colour & 0xFF] & p.keeps[1][(colour >> 8) & 0xFF] &
            p.keeps[2][(colour >> 16) & 0xFF] & p.keeps[3][colour >> 24]) != 0;
}

// A four-byte line in one pass: its spans (solid ones with their tag alone,
// the only flag the window reads of them) and its class; true when it
// leaves as it came (see asCame).
bool Store4(const Parameters& p, const ES_Line* in, SIF_RingSlot& slot) {
    const int32_t n = in->edgeCount;
    if (n <= 0) {
        slot.classWord = 0;
        return false;
    }
    const ES_Edge* __restrict from = in->edges;
    ES_Edge* __restrict to = slot.line.edges;
    uint8_t* const row = slot.line.pixels;
    bool raster = false;
    uint32_t colours = 0; // every solid colour or'ed: nonzero when one has ink
    // The last two colours met, both already in `keeps` (text alternates
    // two colours span by span); a raster first span puts pointer bits in
    // them, harmless as `raster` clears `keeps` then.
    uint32_t a = Load32(from[0].paint.colour), b = a;
    bool keeps = KeepsEvery(p, a);
    for (int32_t i = 0; i < n; ++i) {
        ES_Edge e = from[i];
        if (e.flags & ES_FLAG_RASTER) {
            uint8_t* pixels = row + size_t(e.x0) * 4;
            std::memcpy(pixels, e.paint.pixels, size_t(e.x1 - e.x0 + 1) * 4);
            e.paint.pixels = pixels;
            raster = true;
        } else {
            const uint32_t colour = Load32(e.paint.colour);
            e.flags &= ES_FLAG_TAG_MASK;
            colours |= colour;
            if (colour != a) {
                if (colour != b) {
                    keeps = keeps && KeepsEvery(p, colour);
                }
                b = a;
                a = colour;
            }
        }
        to[i] = e;
    }
    slot.classWord = raster || colours != 0 ? 1 : 0;
    return keeps && !raster;
}

// A line of solid spans of colour 0 is blank (class word 0, row untouched);
// solid spans are written into the row when a window needs it.
void Store(SIF_ES_Filter* f, const ES_Line* in, SIF_RingSlot* out) {
    const int32_t c = f->bpp;
    SIF_RingSlot& slot = *out;
    slot.line.edgeCount = in->edgeCount;
    slot.line.rasterMode = in->rasterMode;
    if (c == 4) {
        SIF_ES_FilterEdgeEnhance* t = reinterpret_cast<SIF_ES_FilterEdgeEnhance*>(f);
        t->asCame[out - t->ring.slots] = Store4(t->p, in, slot);
        slot.filled = false;
        return;
    }
    bool content = false;
    for (int32_t i = 0; i < in->edgeCount && !content; ++i) {
        const ES_Edge& e = in->edges[i];
        if (e.flags & ES_FLAG_RASTER) {
            content = true;
        }
        for (int32_t k = 0; k < c && !content; ++k) {
            content = e.paint.colour[k] != 0;
        }
    }
    slot.classWord = content ? 1 : 0;
    for (int32_t i = 0; i < in->edgeCount; ++i) {
        ES_Edge e = in->edges[i];
        const int32_t n = e.x1 - e.x0 + 1;
        uint8_t* to = slot.line.pixels + size_t(e.x0) * c;
        if (e.flags & ES_FLAG_RASTER) {
            std::memcpy(to, e.paint.pixels, size_t(n) * c);
            e.paint.pixels = to;
        }
        slot.line.edges[i] = e;
    }
    slot.filled = false;
}

// The enhanced value of component k; v[0..8] are P1..P9. Kept inline in the
// pixel loop, where it runs for every component of every pixel beside a
// change of colour.
[[gnu::always_inline]] inline int32_t Enhance(const Parameters& p, const int32_t* v, int32_t k) {
    const Component& r = p.component[k];
    const int32_t centre = v[4];
    if (centre < r.centreMin) {
        return centre;
    }
    const int32_t enhanced = p.table[centre][k];
    if (p.gradientOn && (!p.gateOn || *std::min_element(v, v + 9) < r.gate)) {
        const int32_t hs = std::abs(v[0] + v[1] + v[2] - v[6] - v[7] - v[8]);
        const int32_t vs = std::abs(v[0] + v[3] + v[6] - v[2] - v[5] - v[8]);
        const int32_t ds = std::abs(v[0] + v[3] + v[1] - v[7] - v[5] - v[8]);
        const int32_t as = std::abs(v[7] + v[3] + v[6] - v[5] - v[1] - v[2]);
        if (std::max({hs, vs, ds, as}) >= r.gradient) {
            return enhanced;
        }
    }
    if (!p.thinLineOn) {
        return centre;
    }
    // The line through the centre (three pixels) and the six pixels around it.
    static constexpr int kPatterns[4][9] = {{3, 4, 5, 0, 1, 2, 6, 7, 8},
                                            {1, 4, 7, 0, 3, 6, 2, 5, 8},
                                            {2, 4, 6, 0, 1, 3, 5, 7, 8},
                                            {0, 4, 8, 3, 6, 7, 1, 2, 5}};
    for (const auto& q : kPatterns) {
        const int32_t l = v[q[0]];
        const int32_t m = v[q[3]];
        if (v[q[1]] != l || v[q[2]] != l) {
            continue;
        }
        bool same = true;
        for (int j = 4; j < 9 && same; ++j) {
            same = v[q[j]] == m;
        }
        if (same && m <= r.backgroundMax && l - m >= r.contrast) {
            return enhanced;
        }
    }
    return centre;
}

void LimitColour(int32_t limit, uint8_t* px) {
    const int32_t p0 = px[0];
    const int32_t s = px[1] + px[2] + px[3];
    // A limit below p0 or nothing to scale leaves the pixel as it is.
    if (p0 + s > limit && s > 0 && limit >= p0) {
        for (int32_t k = 1; k <= 3; ++k) {
            px[k] = uint8_t((limit - p0) * px[k] / s);
        }
    }
}

// One pixel by the window rules: component by component (a centre below
// its minimum keeps its value without looking at the window), then the
// colour limit when it changed. True when it changed.
bool EnhancePixel(const Parameters& p, const uint8_t* const* rows, int32_t x, int32_t c,
                  bool limit, uint8_t* px) {
    bool changed = false;
    for (int32_t k = 0; k < c; ++k) {
        const int32_t centre = rows[1][ptrdiff_t(x) * c + k];
        if (centre < p.component[k].centreMin) {
            px[k] = uint8_t(centre);
            continue;
        }
        int32_t v[9];
        for (int32_t r = 0; r < 3; ++r) {
            for (int32_t dx = -1; dx <= 1; ++dx) {
                v[r * 3 + dx + 1] = rows[r][ptrdiff_t(x + dx) * c + k];
            }
        }
        const int32_t value = Enhance(p, v, k);
        changed = changed || value != centre;
        px[k] = uint8_t(value);
    }
    if (changed && limit) {
        LimitColour(p.limit, px);
    }
    return changed;
}

#if defined(__SSE2__)
// EnhancePixel for a four-byte pixel with the four components side by side
// in 16-bit lanes (the same rules, compared all at once).
bool EnhancePixel4(const Parameters& p, const uint8_t* const* rows, int32_t x, bool limit,
                   uint8_t* px) {
    const __m128i zero = _mm_setzero_si128();
    __m128i v[9];
    for (int32_t r = 0; r < 3; ++r) {
        for (int32_t dx = -1; dx <= 1; ++dx) {
            uint32_t word;
            std::memcpy(&word, rows[r] + ptrdiff_t(x + dx) * 4, 4);
            v[r * 3 + dx + 1] = _mm_unpacklo_epi8(_mm_cvtsi32_si128(int32_t(word)), zero);
        }
    }
    auto lane = [&](int32_t i) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p.lanes[i]));
    };
    const __m128i centre = v[4];
    // Lanes whose centre reaches its minimum may change.
    const __m128i open = _mm_cmpgt_epi16(centre, _mm_sub_epi16(lane(0), _mm_set1_epi16(1)));
    if ((_mm_movemask_epi8(open) & 0xFF) == 0) {
        std::memcpy(px, rows[1] + ptrdiff_t(x) * 4, 4);
        return false;
    }
    __m128i hit = zero;
    if (p.gradientOn) {
        __m128i gated = _mm_set1_epi16(-1);
        if (p.gateOn) {
            __m128i least = v[0];
            for (int32_t i = 1; i < 9; ++i) {
                least = _mm_min_epi16(least, v[i]);
            }
            gated = _mm_cmpgt_epi16(lane(1), least);
        }
        auto sum3 = [&](int a, int b, int c) {
            return _mm_add_epi16(_mm_add_epi16(v[a], v[b]), v[c]);
        };
        auto absDiff = [&](__m128i a, __m128i b) {
            const __m128i d = _mm_sub_epi16(a, b);
            return _mm_max_epi16(d, _mm_sub_epi16(zero, d));
        };
        const __m128i hs = absDiff(sum3(0, 1, 2), sum3(6, 7, 8));
        const __m128i vs = absDiff(sum3(0, 3, 6), sum3(2, 5, 8));
        const __m128i ds = absDiff(sum3(0, 3, 1), sum3(7, 5, 8));
        const __m128i as = absDiff(sum3(7, 3, 6), sum3(5, 1, 2));
        const __m128i most = _mm_max_epi16(_mm_max_epi16(hs, vs), _mm_max_epi16(ds, as));
        hit = _mm_and_si128(gated, _mm_cmpgt_epi16(most, lane(2)));
    }
    if (p.thinLineOn) {
        static constexpr int kPatterns[4][9] = {{3, 4, 5, 0, 1, 2, 6, 7, 8},
                                                {1, 4, 7, 0, 3, 6, 2, 5, 8},
                                                {2, 4, 6, 0, 1, 3, 5, 7, 8},
                                                {0, 4, 8, 3, 6, 7, 1, 2, 5}};
        for (const auto& q : kPatterns) {
            const __m128i l = v[q[0]], m = v[q[3]];
            __m128i same = _mm_and_si128(_mm_cmpeq_epi16(v[q[1]], l), _mm_cmpeq_epi16(v[q[2]], l));
            for (int j = 4; j < 9; ++j) {
                same = _mm_and_si128(same, _mm_cmpeq_epi16(v[q[j]], m));
            }
            // m <= background maximum, l - m >= contrast.
            same = _mm_andnot_si128(_mm_cmpgt_epi16(m, lane(3)), same);
            same = _mm_and_si128(same, _mm_cmpgt_epi16(_mm_sub_epi16(l, m), lane(4)));
            hit = _mm_or_si128(hit, same);
        }
    }
    const int mask = _mm_movemask_epi8(_mm_and_si128(hit, open));
    std::memcpy(px, rows[1] + ptrdiff_t(x) * 4, 4);
    bool changed = false;
    for (int32_t k = 0; k < 4; ++k) {
        if (mask & (1 << (2 * k))) {
            const uint8_t value = p.table[px[k]][k];
            changed = changed || value != px[k];
            px[k] = value;
        }
    }
    if (changed && limit) {
        LimitColour(p.limit, px);
    }
    return changed;
}
#else
bool EnhancePixel4(const Parameters& p, const uint8_t* const* rows, int32_t x, bool limit,
                   uint8_t* px) {
    return EnhancePixel(p, rows, x, 4, limit, px);
}
#endif

// Bit i set when pixel x + i (of four) keeps its value whatever the
// window's tests say: in every component the window's values lie closer
// together than the tests can see. A gradient sum differs by at most three
// times the window's range, and a thin line stands at most the range above
// its background.
#if defined(__SSE2__)
uint32_t CalmPixels4(const Parameters& p, const uint8_t* const* rows, int32_t x) {
    if (!p.rangeTest) {
        return 0;
    }
    __m128i most = _mm_setzero_si128();
    __m128i least = _mm_set1_epi8(-1);
    for (int32_t r = 0; r < 3; ++r) {
        for (int32_t dx = -1; dx <= 1; ++dx) {
            const __m128i v =
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[r] + ptrdiff_t(x + dx) * 4));
            most = _mm_max_epu8(most, v);
            least = _mm_min_epu8(least, v);
        }
    }
    const __m128i range = _mm_sub_epi8(most, least);
    const __m128i limit =
        _mm_set1_epi32(int32_t(p.rangeBelow[0] | p.rangeBelow[1] << 8 | p.rangeBelow[2] << 16 |
                               uint32_t(p.rangeBelow[3]) << 24));
    // range < bound: range - (bound - 1) saturates to 0.
    const __m128i open = _mm_cmpeq_epi8(_mm_subs_epu8(range, limit), _mm_setzero_si128());
    // A pixel is calm when its four bytes are.
    const __m128i whole = _mm_cmpeq_epi32(open, _mm_set1_epi32(-1));
    return uint32_t(_mm_movemask_ps(_mm_castsi128_ps(whole)));
}
#else
uint32_t CalmPixels4(const Parameters&, const uint8_t* const*, int32_t) {
    return 0;
}
#endif

// The end of the calm groups of four pixels from x (each of x .. x + 3,
// x + 4 .. x + 7, ... calm, the last one ending by x1): the first pixel
// after them. Eight pixels a step while the wide vectors are in use.
#if defined(__SSE2__)
__attribute__((target("avx2"))) int32_t
CalmPixels8To(const Parameters& p, const uint8_t* const* rows, int32_t x, int32_t x1) {
    const __m256i limit =
        _mm256_set1_epi32(int32_t(p.rangeBelow[0] | p.rangeBelow[1] << 8 | p.rangeBelow[2] << 16 |
                                  uint32_t(p.rangeBelow[3]) << 24));
    for (; x + 7 <= x1; x += 8) {
        __m256i most = _mm256_setzero_si256();
        __m256i least = _mm256_set1_epi8(-1);
        for (int32_t r = 0; r < 3; ++r) {
            for (int32_t dx = -1; dx <= 1; ++dx) {
                const __m256i v = _mm256_loadu_si256(
                    reinterpret_cast<const __m256i*>(rows[r] + ptrdiff_t(x + dx) * 4));
                most = _mm256_max_epu8(most, v);
                least = _mm256_min_epu8(least, v);
            }
        }
        const __m256i over = _mm256_subs_epu8(_mm256_sub_epi8(most, least), limit);
        if (!_mm256_testz_si256(over, over)) {
            break;
        }
    }
    return x;
}
#endif

#if defined(__SSE2__)
// The scan sixteen pixels a step with the 512-bit vectors, the columns'
// maximum and minimum (over the three rows) worked out once for each pixel
// and shared by the three windows that hold the column: a block's columns,
// shifted one pixel either way, give its windows' left and right columns.
// Blocks go on while the next one (read for the right-hand column) lies
// within the row and its right margin; CalmPixels8To finishes.

// The maximum and minimum over the three rows of each byte of the sixteen
// pixels from `at`.
__attribute__((target("avx512f,avx512bw"))) inline void
Column(const uint8_t* const* rows, int32_t at, __m512i* most, __m512i* least) {
    const __m512i a = _mm512_loadu_si512(rows[0] + ptrdiff_t(at) * 4);
    const __m512i b = _mm512_loadu_si512(rows[1] + ptrdiff_t(at) * 4);
    const __m512i c = _mm512_loadu_si512(rows[2] + ptrdiff_t(at) * 4);
    *most = _mm512_max_epu8(_mm512_max_epu8(a, b), c);
    *least = _mm512_min_epu8(_mm512_min_epu8(a, b), c);
}

// Pixels N .. N + 15 of the 32 of `low` then `high` (the masked form: the
// plain one leaves its unused source undefined, which the compiler warns of).
template <int N>
__attribute__((target("avx512f"))) inline __m512i Shift(__m512i high, __m512i low) {
    return _mm512_mask_alignr_epi32(high, __mmask16(0xFFFF), high, low, N);
}

__attribute__((target("avx512f,avx512bw"))) int32_t
CalmColumns16To(const Parameters& p, const uint8_t* const* rows, int32_t x, int32_t x1) {
    if (x + 30 > x1) {
        return x;
    }
    const __m512i limit =
        _mm512_set1_epi32(int32_t(p.rangeBelow[0] | p.rangeBelow[1] << 8 | p.rangeBelow[2] << 16 |
                                  uint32_t(p.rangeBelow[3]) << 24));
    __m512i leftMost, leftLeast, most, least;
    Column(rows, x - 1, &leftMost, &leftLeast);
    Column(rows, x, &most, &least);
    for (; x + 30 <= x1; x += 16) {
        __m512i nextMost, nextLeast;
        Column(rows, x + 16, &nextMost, &nextLeast);
        const __m512i rightMost = Shift<1>(nextMost, most);
        const __m512i rightLeast = Shift<1>(nextLeast, least);
        const __m512i high = _mm512_max_epu8(_mm512_max_epu8(leftMost, most), rightMost);
        const __m512i low = _mm512_min_epu8(_mm512_min_epu8(leftLeast, least), rightLeast);
        const __m512i over = _mm512_subs_epu8(_mm512_sub_epi8(high, low), limit);
        if (_mm512_test_epi8_mask(over, over) != 0) {
            break;
        }
        leftMost = Shift<15>(nextMost, most);
        leftLeast = Shift<15>(nextLeast, least);
        most = nextMost;
        least = nextLeast;
    }
    return x;
}

#endif

int32_t CalmTo(const Parameters& p, const uint8_t* const* rows, int32_t x, int32_t x1) {
#if defined(__SSE2__)
    if (p.rangeTest && SIF_WideVectorsInUse()) {
        if (SIF_WidestVectorsInUse()) {
            x = CalmColumns16To(p, rows, x, x1);
        }
        x = CalmPixels8To(p, rows, x, x1);
    }
#endif
    while (x + 3 <= x1 && CalmPixels4(p, rows, x) == 0xF) {
        x += 4;
    }
    return x;
}

// The pixel a one-colour neighbourhood of `colour` gives, by the same rules.
uint32_t UniformResult(SIF_ES_FilterEdgeEnhance* t, uint32_t colour, bool limit) {
    return t->cache.Get(colour, [&](uint32_t) {
        uint8_t block[3][12];
        for (auto& row : block) {
            for (int32_t i = 0; i < 3; ++i) {
                std::memcpy(row + 4 * i, &colour, 4);
            }
        }
        const uint8_t* rows[3] = {block[0] + 4, block[1] + 4, block[2] + 4};
        uint8_t px[4];
        EnhancePixel(t->p, rows, 0, 4, limit, px);
        return Load32(px);
    });
}

int ProcessMiddle(SIF_ES_Filter* f, bool) {
    SIF_ES_FilterEdgeEnhance* t = reinterpret_cast<SIF_ES_FilterEdgeEnhance*>(f);
    const int32_t c = f->bpp;
    const uint8_t* rows[3];
    bool any = false;
    for (int32_t j = -1; j <= 1; ++j) {
        rows[j + 1] = SIF_Ring_Row(&t->ring, j);
        any = any || rows[j + 1] != t->ring.blank;
    }
    const SIF_RingSlot& m = t->ring.slots[t->ring.middle];
    ES_Line* out = SIF_ES_Filter_OutputLine(f);
    if (out == nullptr) {
        return -1;
    }
    if (!any) {
        out->edgeCount = 1;
        out->edges[0] = ES_Edge{0, 0, int16_t(f->width - 1), {{0, 0, 0, 0}}};
    } else if (c == 4 && t->asCame[t->ring.middle]) {
        // Spans whose colour no window changes: the line as it came (its
        // flags already the tags alone).
        const int32_t n = m.line.edgeCount;
        std::memcpy(out->edges, m.line.edges, size_t(n) * sizeof(ES_Edge));
        out->edgeCount = n;
        out->rasterMode = 0;
        ES_Stage* next = SIF_ES_Filter_Next(f);
        return next->PutLine(next, out);
    } else if (c == 4) {
        // Pixels whose neighbourhood is one colour take that colour's value
        // and leave as solid pieces; the others go through the window one
        // by one and leave as raster pieces.
        const bool limit = f->pageFlag == 0;
        t->cache.Clear();
        // The rows' runs, made when a span first needs them.
        const SIF_Run* runs[2];
        int32_t counts[2];
        const SIF_Run* middle = nullptr;
        auto needRuns = [&] {
            if (middle == nullptr) {
                runs[0] = SIF_Ring_Runs(&t->ring, -1, &counts[0]);
                runs[1] = SIF_Ring_Runs(&t->ring, 1, &counts[1]);
                int32_t middleCount = 0;
                middle = SIF_Ring_Runs(&t->ring, 0, &middleCount);
            }
        };
        int32_t run = 0;
        int32_t cursors[4] = {0, 0, 0, 0};
        SIF_PieceWriter pieces{out, 4};
        out->edgeCount = 0;
        for (int32_t i = 0; i < m.line.edgeCount; ++i) {
            const ES_Edge& e = m.line.edges[i];
            const int32_t tag = e.flags & ES_FLAG_TAG_MASK;
            if ((e.flags & ES_FLAG_RASTER) == 0 && KeepsItsValue(t->p, Load32(e.paint.colour))) {
                // A colour no window changes: the span as it came.
                pieces.Finish();
                out->edges[out->edgeCount++] = ES_Edge{tag, e.x0, e.x1, e.paint};
                continue;
            }
            // A pixel the window leaves as it was is kept: a solid piece
            // when it joins or makes one.
            auto enhanced = [&](int32_t x0, int32_t x1) {
                if (x0 <= x1) {
                    SIF_Ring_FillRows(&t->ring, 1, 4);
                }
                for (int32_t x = x0; x <= x1;) {
                    // Groups of four pixels (from x0) no test can change
                    // leave as they came, in one copy; a group that is not
                    // calm, or the last few pixels, go pixel by pixel.
                    const int32_t calm = CalmTo(t->p, rows, x, x1);
                    if (calm > x) {
                        uint8_t* px = out->pixels + size_t(x) * 4;
                        std::memcpy(px, rows[1] + ptrdiff_t(x) * 4, size_t(calm - x) * 4);
                        pieces.KeptRange(tag, x, calm - x, px);
                    }
                    const int32_t end = std::min(x1, calm + 3);
                    for (x = calm; x <= end; ++x) {
                        uint8_t* px = out->pixels + size_t(x) * 4;
                        const uint32_t before = Load32(rows[1] + ptrdiff_t(x) * 4);
                        if (KeepsItsValue(t->p, before)) {
                            std::memcpy(px, &before, 4);
                            pieces.Kept(tag, x, before);
                        } else if (EnhancePixel4(t->p, rows, x, limit, px)) {
                            pieces.Raster(tag, x, x);
                        } else {
                            pieces.Kept(tag, x, before);
                        }
                    }
                }
            };
            // Window parts that meet go through the window as one: a
            // photograph's middle row is cut at every short run of one
            // colour, and pixel by pixel a part's result does not depend
            // on where it starts (a calm group keeps its pixels, as the
            // window would).
            int32_t from = 0, to = -1;
            auto flush = [&] {
                if (from <= to) {
                    enhanced(from, to);
                }
                to = from - 1;
            };
            needRuns();
            SIF_SpanParts(
                middle, &run, runs, counts, cursors, 2, 1, e.x0, e.x1,
                [&](uint32_t colour) { return KeepsItsValue(t->p, colour); },
                [&](int32_t u, int32_t v, uint32_t colour) {
                    flush();
                    pieces.Solid(tag, u, v, UniformResult(t, colour, limit));
                },
                [&](int32_t u, int32_t v) {
                    if (u > v) {
                        return;
                    }
                    if (from <= to && to + 1 == u) {
                        to = v;
                        return;
                    }
                    flush();
                    from = u;
                    to = v;
                });
            flush();
        }
        pieces.Finish();
    } else {
        SIF_Ring_FillRows(&t->ring, 1, c);
        out->edgeCount = m.line.edgeCount;
        for (int32_t i = 0; i < m.line.edgeCount; ++i) {
            ES_Edge e = m.line.edges[i];
            bool changed = false;
            for (int32_t x = e.x0; x <= e.x1; ++x) {
                changed = EnhancePixel(t->p, rows, x, c, false, out->pixels + size_t(x) * c) ||
                          changed;
            }
            if (changed) {
                e.flags = (e.flags & ES_FLAG_TAG_MASK) | ES_FLAG_RASTER;
            } else {
                e.flags &= 0xFF & ~ES_FLAG_SAME_ABOVE;
            }
            if (e.flags & ES_FLAG_RASTER) {
                e.paint.pixels = out->pixels + size_t(e.x0) * c;
            }
            out->edges[i] = e;
        }
    }
    SIF_ES_Filter_MarkLine(out);
    ES_Stage* next = SIF_ES_Filter_Next(f);
    return next->PutLine(next, out);
}

int PutLine(ES_Stage* s, ES_Line* line) {
    SIF_ES_FilterEdgeEnhance* t = Self(s);
    return SIF_Ring_PutLine(&t->base, &t->ring, line);
}

int LoadParameters(SIF_ES_FilterEdgeEnhance* t) {
    const int32_t index = t->base.parameter > 0 ? t->base.parameter : 1;
    const auto* b = static_cast<const uint8_t*>(
        SIF_GetFilterParameters(index, t->base.host, SIF_KIND_EDGE_ENHANCE));
    if (b == nullptr) {
        return -1;
    }
    Parameters& p = t->p;
    p.gradientOn = (b[4] & 0x80) != 0;
    p.gateOn = (b[4] & 0x40) != 0;
    p.thinLineOn = (b[4] & 0x20) != 0;
    for (int32_t k = 0; k < 4; ++k) {
        const uint8_t* r = b + 8 + 8 * k;
        p.component[k] = {r[0], r[1], r[2], int32_t(vast::load_le16(r + 4) & 0x3FF), r[6]};
    }
    for (int32_t v = 0; v < 256; ++v) {
        for (int32_t k = 0; k < 4; ++k) {
            p.table[v][k] = b[40 + 4 * v + 3 - k];
        }
    }
    p.limit = int32_t(vast::load_le32(b + 1064));
    for (int32_t k = 0; k < 4; ++k) {
        for (int32_t v = 0; v < 256; ++v) {
            p.keeps[k][v] = v < p.component[k].centreMin || p.table[v][k] == v;
        }
    }
    // The range a window may have and still change nothing: below a third
    // of the gradient threshold (rounded up) and below the thin-line
    // contrast, for the tests that are on.
    p.rangeTest = true;
    for (int32_t k = 0; k < 4; ++k) {
        int32_t bound = 256;
        if (p.gradientOn) {
            bound = std::min(bound, (p.component[k].gradient + 2) / 3);
        }
        if (p.thinLineOn) {
            bound = std::min(bound, p.component[k].contrast);
        }
        p.rangeTest = p.rangeTest && bound >= 1;
        p.rangeBelow[k] = uint8_t(std::clamp(bound - 1, 0, 255));
    }
    for (int32_t i = 0; i < 8; ++i) {
        const Component& r = p.component[i % 4];
        p.lanes[0][i] = int16_t(r.centreMin);
        p.lanes[1][i] = int16_t(r.gate);
        p.lanes[2][i] = int16_t(r.gradient - 1);
        p.lanes[3][i] = int16_t(r.backgroundMax);
        p.lanes[4][i] = int16_t(r.contrast - 1);
    }
    return 0;
}

int StartRaster(ES_Stage* s, int32_t width, int32_t height, const ES_PixelFormat* format) {
    SIF_ES_FilterEdgeEnhance* t = Self(s);
    SIF_ES_Filter* f = &t->base;
    if (SIF_ES_Filter_BeginRaster(f, width, height, format, kLineRaster) != 0) {
        return -1;
    }
    FreeWork(f);
    s->PutPlanes = ES_Stage_RefusePlanes;
    s->PutLine = f->inputFormat == ES_INPUT_LINES ? PutLine : ES_Stage_RefuseLine;
    if (LoadParameters(t) != 0) {
        SIF_ES_Filter_Fatal(f, kLineParameters);
        return -1;
    }
    const size_t c = size_t(f->bpp);
    if (SIF_Ring_Start(f, &t->ring, kRing, size_t(width + 2) * c, c) != 0) {
        return -1;
    }
    t->ring.lag = 1;
    t->ring.shortRun = 2;
    t->ring.store = Store;
    t->ring.process = ProcessMiddle;
    ES_Stage* next = SIF_ES_Filter_Next(f);
    return next->StartRaster(next, width, height, format);
}

int FinishRaster(ES_Stage* s) {
    SIF_ES_FilterEdgeEnhance* t = Self(s);
    SIF_ES_Filter* f = &t->base;
    if (f->lines != f->height) {
        return -1;
    }
    const int result = SIF_Ring_Flush(f, &t->ring);
    FreeWork(f);
    if (result < 0) {
        return result;
    }
    ES_Stage* next = SIF_ES_Filter_Next(f);
    return next->FinishRaster(next);
}

} // namespace

ES_Stage* SIF_ES_FilterEdgeEnhance_Create(const SIF_FilterArgs& args) {
    SIF_ES_Filter* f = SIF_ES_Filter_Create(sizeof(SIF_ES_FilterEdgeEnhance),
                                            SIF_GetFilterInfo(SIF_FILTER_EDGE_ENHANCE), args,
                                            kModule, kLineCreate);
    if (f == nullptr) {
        return nullptr;
    }
    f->freeWork = FreeWork;
    return &f->stage.ops;
}

void SIF_ES_FilterEdgeEnhance_SetSlots(ES_Stage* s) {
    SIF_ES_Filter_SetCommonSlots(s);
    s->StartRaster = StartRaster;
    s->FinishRaster = FinishRaster;
}
