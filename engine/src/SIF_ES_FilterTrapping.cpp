// Trapping (filter 0x3001): where a pixel dense in the first component c0
// meets pixels light in it, the other three components of the pixels around
// it are pulled in, so no unprinted gap shows when the colour planes
// register apart; optionally, pixels dense in c0 away from such edges get a
// fixed underprint of c1..c3. Pixels are four bytes c0..c3.
//
// The filter looks at a 3 x 3 or 5 x 5 window and hands each line on one or
// two lines late from a ring of five line copies; FinishRaster flushes the
// rest with blank rows below the page. Rows and columns outside the page
// read as blank pixels (every byte 0, no ink). Pages started with the flag
// set pass through untouched.
//
// Most dense pixels lie inside areas of one colour: a pixel whose whole
// window is its own colour takes a value that depends on that colour only,
// worked out once by the same rules, and leaves in a solid span; the window
// work (and raster spans) are left to pixels near a change of colour. The
// one-colour windows are found from the rows' runs of one colour, so areas
// of one colour cost nothing per pixel; a run below the dense threshold
// needs no window at all, nor does a dense colour that no window changes
// (c1..c3 above the ceiling, no underprint: white of full ink). An edge
// needs a light pixel in the window: each line marks its blocks of 32
// columns that hold one, and only the columns within reach of the window
// rows' marked blocks (and of the blank columns beside the line) need the
// window; elsewhere (most of a photograph) a pixel takes the underprint or
// keeps its value.
// Output spans keep their tags and lose bit 6.
//
// The loops over raster rows (the copy into the ring with the class
// gather, the underprint of pixels away from edges) have 128-bit, AVX2 and
// AVX-512 forms, chosen at StartRaster from the processor and the switches
// (SIF_UseWideVectors, SIF_UseWidestVectors); every form gives the same
// pixels and marks.
//
// Class bits of a span or line: bit 0 some component is non-zero, bit 1 c0
// reaches the dense threshold, bit 2 c0 lies at or below the light
// threshold. A span keeps them in the top byte of its flag word while it is
// in the ring (a solid span from the time a window first reads its line); a
// line without ink has class 0 (blank).
#include <algorithm>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "SIF_ES_Filters.h"
#include "SIF_Registry.h"
#include "vast/bytes.h"

namespace {

constexpr const char* kModule = ".\\src\\SIF_ES_FilterTrapping";
constexpr int kLineCreate = 131;
constexpr int kLineRaster = 214;
constexpr int kLineFormat = 222;
constexpr int kLineParameters = 240;

constexpr int32_t kRing = 5;
constexpr int32_t kPad = 2; // blank pixels on each side of a row
constexpr uint32_t kClassInk = 1;
constexpr uint32_t kClassDense = 2;
constexpr uint32_t kClassLight = 4; // c0 at or below the light threshold
constexpr int32_t kClassShift = 24;
// Beside the class bits while a line is stored: a window may change a span.
constexpr uint32_t kChanges = 0x100;
// Light pixels are kept by blocks of kBlock columns, a bit a block.
constexpr int32_t kBlockShift = 5;
constexpr int32_t kBlock = 1 << kBlockShift;
constexpr int32_t kBlockWords = (32768 / kBlock + 63) / 64; // rows up to 32,768 pixels

// The vector forms of the row loops.
enum Form : int32_t { kForm128 = 0, kFormAvx2 = 1, kFormAvx512 = 2 };

Form ChooseForm() {
    if (!SIF_WideVectorsInUse()) {
        return kForm128;
    }
    return SIF_WidestVectorsInUse() ? kFormAvx512 : kFormAvx2;
}

struct Parameters {
    bool underprint;
    int32_t window; // 3 or 5
    int32_t dense;
    int32_t light;
    int32_t ceiling;
    int32_t floor;
    int32_t contributor;
    int32_t limit;
    int32_t underMax[4]; // by component; [0] unused
    int32_t underMin0;
    int32_t underValue[4];
};

struct SIF_ES_FilterTrapping {
    SIF_ES_Filter base;
    Parameters p;
    SIF_Ring ring; // rows of (width + 4) pixels; pixel x at (x + 2) * 4
    SIF_UniformCache<uint32_t> cache; // results of one-colour windows by colour
    // By ring slot: the blocks of columns that hold a light pixel.
    uint64_t light[kRing][kBlockWords];
    // The columns where a window may hold a light pixel: pairs first, last.
    int32_t edges[2 * (32768 / kBlock + 2)];
    // By ring slot: some span of the line is one the window may change (a
    // dense raster span, or a dense solid span whose colour does not keep
    // its value); a line without one is handed on as it came.
    bool changes[kRing];
    // By ring slot: the class bits of its solid spans and their light
    // blocks are still to be written (a window reads them; lines no window
    // reads, such as text, never need them).
    bool solidPending[kRing];
    Form form; // of the row loops, chosen at StartRaster
};

SIF_ES_FilterTrapping* Self(ES_Stage* s) {
    return reinterpret_cast<SIF_ES_FilterTrapping*>(s);
}

uint32_t ClassOf(const uint8_t* px, const Parameters& p) {
    uint32_t c = (px[0] | px[1] | px[2] | px[3]) != 0 ? kClassInk : 0;
    c |= px[0] >= p.dense ? kClassDense : 0;
    return c | (px[0] <= p.light ? kClassLight : 0);
}

// Marks the blocks of columns x0..x1 (x0 <= x1), a word at a time.
[[gnu::always_inline]] inline void MarkLight(uint64_t* blocks, int32_t x0, int32_t x1) {
    const int32_t b0 = x0 >> kBlockShift, b1 = x1 >> kBlockShift;
    const int32_t w0 = b0 >> 6, w1 = b1 >> 6;
    const uint64_t from = ~uint64_t(0) << (b0 & 63);
    const uint64_t to = ~uint64_t(0) >> (63 - (b1 & 63));
    if (w0 == w1) {
        blocks[w0] |= from & to;
        return;
    }
    blocks[w0] |= from;
    for (int32_t w = w0 + 1; w < w1; ++w) {
        blocks[w] = ~uint64_t(0);
    }
    blocks[w1] |= to;
}

// The class bits of n raster pixels from column x0, their light pixels
// marked in `blocks`, 64 at a time (four pixels a step with SSE2: the
// words' bits, and c0's greatest and least as bytes among bytes that
// cannot win).
uint32_t ClassOfPixels(const uint8_t* px, int32_t x0, int32_t n, const Parameters& p,
                       uint64_t* blocks) {
    uint32_t cls = 0;
    for (int32_t i = 0; i < n; i += 64) {
        const int32_t m = std::min<int32_t>(64, n - i);
        const uint8_t* q = px + size_t(i) * 4;
        uint32_t ink = 0;
        int32_t most = 0, least = 255;
        int32_t k = 0;
#if defined(__SSE2__)
        if (m >= 4) {
            const __m128i first = _mm_set1_epi32(0xFF);
            const __m128i others = _mm_set1_epi32(int32_t(0xFFFFFF00u));
            __m128i inks = _mm_setzero_si128();
            __m128i high = _mm_setzero_si128();
            __m128i low = _mm_set1_epi8(-1);
            for (; k + 4 <= m; k += 4) {
                const __m128i v =
                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + size_t(k) * 4));
                inks = _mm_or_si128(inks, v);
                high = _mm_max_epu8(high, _mm_and_si128(v, first));
                low = _mm_min_epu8(low, _mm_or_si128(v, others));
            }
            inks = _mm_or_si128(inks, _mm_srli_si128(inks, 8));
            inks = _mm_or_si128(inks, _mm_srli_si128(inks, 4));
            high = _mm_max_epu8(high, _mm_srli_si128(high, 8));
            high = _mm_max_epu8(high, _mm_srli_si128(high, 4));
            low = _mm_min_epu8(low, _mm_srli_si128(low, 8));
            low = _mm_min_epu8(low, _mm_srli_si128(low, 4));
            ink = uint32_t(_mm_cvtsi128_si32(inks));
            most = _mm_cvtsi128_si32(high) & 0xFF;
            least = _mm_cvtsi128_si32(low) & 0xFF;
        }
#endif
        for (; k < m; ++k) {
            uint32_t word;
            std::memcpy(&word, q + size_t(k) * 4, 4);
            ink |= word;
            most = std::max<int32_t>(most, q[size_t(k) * 4]);
            least = std::min<int32_t>(least, q[size_t(k) * 4]);
        }
        cls |= (ink != 0 ? kClassInk : 0) | (most >= p.dense ? kClassDense : 0);
        if (least <= p.light) {
            cls |= kClassLight;
            for (int32_t k = 0; k < m; ++k) {
                if (q[size_t(k) * 4] <= p.light) {
                    MarkLight(blocks, x0 + i + k, x0 + i + k);
                }
            }
        }
    }
    return cls;
}

#if defined(__x86_64__) || defined(__i386__)
// ClassOfPixels of n pixels copied from `from` to `to` on the way, eight
// pixels a step: a step's light pixels mark the blocks from its first light
// pixel to its last (at most two blocks, each holding one of them).
__attribute__((target("avx2"))) uint32_t CopyClassAvx2(const uint8_t* from, uint8_t* to, int32_t x0,
                                                       int32_t n, const Parameters& p,
                                                       uint64_t* blocks) {
    const __m256i first = _mm256_set1_epi32(0xFF);
    const __m256i dense = _mm256_set1_epi32(p.dense);
    const __m256i light = _mm256_set1_epi32(p.light);
    __m256i ink = _mm256_setzero_si256();
    __m256i anyDense = _mm256_setzero_si256();
    uint32_t anyLight = 0;
    int32_t k = 0;
    for (; k + 8 <= n; k += 8) {
        const __m256i v =
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + size_t(k) * 4));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + size_t(k) * 4), v);
        ink = _mm256_or_si256(ink, v);
        const __m256i c0 = _mm256_and_si256(v, first);
        anyDense = _mm256_or_si256(anyDense, _mm256_cmpeq_epi32(_mm256_max_epu32(c0, dense), c0));
        const uint32_t m = uint32_t(_mm256_movemask_ps(
            _mm256_castsi256_ps(_mm256_cmpeq_epi32(_mm256_min_epu32(c0, light), c0))));
        if (m != 0) {
            anyLight = 1;
            MarkLight(blocks, x0 + k + __builtin_ctz(m), x0 + k + 31 - __builtin_clz(m));
        }
    }
    uint32_t cls = (_mm256_testz_si256(ink, ink) == 0 ? kClassInk : 0) |
                   (_mm256_testz_si256(anyDense, anyDense) == 0 ? kClassDense : 0) |
                   (anyLight != 0 ? kClassLight : 0);
    if (k < n) { // the last pixels as the 128-bit form takes them
        std::memcpy(to + size_t(k) * 4, from + size_t(k) * 4, size_t(n - k) * 4);
        cls |= ClassOfPixels(to + size_t(k) * 4, x0 + k, n - k, p, blocks);
    }
    return cls;
}

// The same, sixteen pixels a step, the last step's pixels masked.
__attribute__((target("avx512f,avx512bw"))) uint32_t CopyClassAvx512(const uint8_t* from,
                                                                     uint8_t* to, int32_t x0,
                                                                     int32_t n, const Parameters& p,
                                                                     uint64_t* blocks) {
    const __m512i first = _mm512_set1_epi32(0xFF);
    const __m512i dense = _mm512_set1_epi32(p.dense);
    const __m512i light = _mm512_set1_epi32(p.light);
    __m512i ink = _mm512_setzero_si512();
    __mmask16 anyDense = 0;
    uint32_t anyLight = 0;
    for (int32_t k = 0; k < n; k += 16) {
        const __mmask16 lanes = n - k >= 16 ? __mmask16(0xFFFF) : __mmask16((1u << (n - k)) - 1);
        const __m512i v = _mm512_maskz_loadu_epi32(lanes, from + size_t(k) * 4);
        _mm512_mask_storeu_epi32(to + size_t(k) * 4, lanes, v);
        ink = _mm512_or_si512(ink, v);
        const __m512i c0 = _mm512_and_si512(v, first);
        anyDense |= _mm512_mask_cmpge_epu32_mask(lanes, c0, dense);
        const uint32_t m = _mm512_mask_cmple_epu32_mask(lanes, c0, light);
        if (m != 0) {
            anyLight = 1;
            MarkLight(blocks, x0 + k + __builtin_ctz(m), x0 + k + 31 - __builtin_clz(m));
        }
    }
    return (_mm512_test_epi32_mask(ink, ink) != 0 ? kClassInk : 0) |
           (anyDense != 0 ? kClassDense : 0) | (anyLight != 0 ? kClassLight : 0);
}
#endif

// ClassOfPixels of n pixels copied from `from` to `to`, in the given form.
uint32_t CopyClassOfPixels(Form form, const uint8_t* from, uint8_t* to, int32_t x0, int32_t n,
                           const Parameters& p, uint64_t* blocks) {
#if defined(__x86_64__) || defined(__i386__)
    if (form == kFormAvx512) {
        return CopyClassAvx512(from, to, x0, n, p, blocks);
    }
    if (form == kFormAvx2) {
        return CopyClassAvx2(from, to, x0, n, p, blocks);
    }
#endif
    std::memcpy(to, from, size_t(n) * 4);
    return ClassOfPixels(to, x0, n, p, blocks);
}

// True when the underprint applies to a pixel whose window holds no edge.
bool Underprints(const Parameters& p, const uint8_t* px) {
    return p.underprint && px[0] >= p.underMin0 && px[3] <= p.underMax[3] &&
           px[2] <= p.underMax[2] && px[1] <= p.underMax[1];
}

// The underprint of a pixel whose window holds no edge, in place.
void Underprint(const Parameters& p, uint8_t* px) {
    if (Underprints(p, px)) {
        for (int32_t k = 1; k <= 3; ++k) {
            px[k] = uint8_t(p.underValue[k]);
        }
    }
}

// n pixels from `from` written to `to` (apart) with the underprint of
// pixels whose window holds no edge, in one pass; four pixels a step: a
// pixel qualifies when each of its bytes lies within its bounds (c0 from the
// minimum up, c1..c3 up to their maxima).
void UnderprintRow(const Parameters& p, const uint8_t* from, uint8_t* to, int32_t n) {
    if (!p.underprint) {
        std::memcpy(to, from, size_t(n) * 4);
        return;
    }
    int32_t x = 0;
#if defined(__SSE2__)
    const __m128i low = _mm_set1_epi32(p.underMin0);
    const __m128i high = _mm_set1_epi32(int32_t(0xFFu | uint32_t(p.underMax[1]) << 8 |
                                                uint32_t(p.underMax[2]) << 16 |
                                                uint32_t(p.underMax[3]) << 24));
    const __m128i value = _mm_set1_epi32(int32_t(uint32_t(p.underValue[1]) << 8 |
                                                 uint32_t(p.underValue[2]) << 16 |
                                                 uint32_t(p.underValue[3]) << 24));
    const __m128i first = _mm_set1_epi32(0xFF);
    const __m128i all = _mm_set1_epi32(-1);
    for (; x + 4 <= n; x += 4) {
        __m128i* at = reinterpret_cast<__m128i*>(to + size_t(x) * 4);
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + size_t(x) * 4));
        const __m128i within = _mm_and_si128(_mm_cmpeq_epi8(_mm_max_epu8(v, low), v),
                                             _mm_cmpeq_epi8(_mm_min_epu8(v, high), v));
        const __m128i takes = _mm_cmpeq_epi32(within, all);
        const __m128i under = _mm_or_si128(_mm_and_si128(v, first), value);
        _mm_storeu_si128(at, _mm_or_si128(_mm_and_si128(takes, under), _mm_andnot_si128(takes, v)));
    }
#endif
    for (; x < n; ++x) {
        std::memcpy(to + size_t(x) * 4, from + size_t(x) * 4, 4);
        Underprint(p, to + size_t(x) * 4);
    }
}

#if defined(__x86_64__) || defined(__i386__)
// UnderprintRow (underprint on), eight pixels a step.
__attribute__((target("avx2"))) void UnderprintRowAvx2(const Parameters& p, const uint8_t* from,
                                                       uint8_t* to, int32_t n) {
    const __m256i low = _mm256_set1_epi32(p.underMin0);
    const __m256i high =
        _mm256_set1_epi32(int32_t(0xFFu | uint32_t(p.underMax[1]) << 8 |
                                  uint32_t(p.underMax[2]) << 16 | uint32_t(p.underMax[3]) << 24));
    const __m256i value =
        _mm256_set1_epi32(int32_t(uint32_t(p.underValue[1]) << 8 | uint32_t(p.underValue[2]) << 16 |
                                  uint32_t(p.underValue[3]) << 24));
    const __m256i first = _mm256_set1_epi32(0xFF);
    const __m256i all = _mm256_set1_epi32(-1);
    int32_t x = 0;
    for (; x + 8 <= n; x += 8) {
        const __m256i v =
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + size_t(x) * 4));
        const __m256i within = _mm256_and_si256(_mm256_cmpeq_epi8(_mm256_max_epu8(v, low), v),
                                                _mm256_cmpeq_epi8(_mm256_min_epu8(v, high), v));
        const __m256i takes = _mm256_cmpeq_epi32(within, all);
        const __m256i under = _mm256_or_si256(_mm256_and_si256(v, first), value);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + size_t(x) * 4),
                            _mm256_blendv_epi8(v, under, takes));
    }
    for (; x < n; ++x) {
        std::memcpy(to + size_t(x) * 4, from + size_t(x) * 4, 4);
        Underprint(p, to + size_t(x) * 4);
    }
}

// The same, sixteen pixels a step, the last step's pixels masked.
__attribute__((target("avx512f,avx512bw"))) void
UnderprintRowAvx512(const Parameters& p, const uint8_t* from, uint8_t* to, int32_t n) {
    const __m512i low = _mm512_set1_epi32(p.underMin0);
    const __m512i high =
        _mm512_set1_epi32(int32_t(0xFFu | uint32_t(p.underMax[1]) << 8 |
                                  uint32_t(p.underMax[2]) << 16 | uint32_t(p.underMax[3]) << 24));
    const __m512i value =
        _mm512_set1_epi32(int32_t(uint32_t(p.underValue[1]) << 8 | uint32_t(p.underValue[2]) << 16 |
                                  uint32_t(p.underValue[3]) << 24));
    const __m512i first = _mm512_set1_epi32(0xFF);
    const __m512i all = _mm512_set1_epi32(-1);
    for (int32_t x = 0; x < n; x += 16) {
        const __mmask16 lanes = n - x >= 16 ? __mmask16(0xFFFF) : __mmask16((1u << (n - x)) - 1);
        const __m512i v = _mm512_maskz_loadu_epi32(lanes, from + size_t(x) * 4);
        // A pixel qualifies when each of its bytes lies within its bounds.
        const __mmask64 within = _mm512_cmpge_epu8_mask(v, low) & _mm512_cmple_epu8_mask(v, high);
        const __mmask16 takes = _mm512_cmpeq_epi32_mask(_mm512_movm_epi8(within), all);
        const __m512i under = _mm512_or_si512(_mm512_and_si512(v, first), value);
        _mm512_mask_storeu_epi32(to + size_t(x) * 4, lanes,
                                 _mm512_mask_blend_epi32(takes, v, under));
    }
}
#endif

// UnderprintRow in the given form.
void UnderprintRowIn(Form form, const Parameters& p, const uint8_t* from, uint8_t* to, int32_t n) {
#if defined(__x86_64__) || defined(__i386__)
    if (p.underprint && form == kFormAvx512) {
        UnderprintRowAvx512(p, from, to, n);
        return;
    }
    if (p.underprint && form == kFormAvx2) {
        UnderprintRowAvx2(p, from, to, n);
        return;
    }
#endif
    (void)form;
    UnderprintRow(p, from, to, n);
}

uint32_t Underprinted(const Parameters& p, uint32_t colour) {
    uint8_t px[4];
    std::memcpy(px, &colour, 4);
    Underprint(p, px);
    std::memcpy(&colour, px, 4);
    return colour;
}

// True when a pixel of `colour` keeps its value whatever its window: below
// the dense threshold (only the underprint, which reads the pixel alone,
// can apply), or dense with c1..c3 above the ceiling (an edge leaves it as
// it is) and no underprint (so no edge leaves it as it is too).
[[gnu::always_inline]] inline bool KeepsItsValue(const Parameters& p, uint32_t colour) {
    uint8_t px[4];
    std::memcpy(px, &colour, 4);
    if (px[0] < p.dense) {
        return !Underprints(p, px);
    }
    return px[1] > p.ceiling && px[2] > p.ceiling && px[3] > p.ceiling && !Underprints(p, px);
}

void FreeWork(SIF_ES_Filter* f) {
    SIF_ES_FilterTrapping* t = reinterpret_cast<SIF_ES_FilterTrapping*>(f);
    SIF_Ring_Free(f, &t->ring);
}

// The class bits of a solid span of `colour`, with kChanges when it is
// dense and does not keep its value whatever its window.
uint32_t SolidInfo(const Parameters& p, uint32_t colour) {
    uint8_t px[4];
    std::memcpy(px, &colour, 4);
    const uint32_t cls = ClassOf(px, p);
    return cls | ((cls & kClassDense) != 0 && !KeepsItsValue(p, colour) ? kChanges : 0);
}

// Copies raster span e (already in the slot's spans, at `to`) into the
// slot's row; its class bits, its light pixels marked in `light`.
[[gnu::noinline]] uint32_t StoreRaster(Form form, const Parameters& p, ES_Edge& to, uint8_t* row,
                                       uint64_t* light) {
    const int32_t n = to.x1 - to.x0 + 1;
    uint8_t* at = row + size_t(to.x0) * 4;
    const uint8_t* from = to.paint.pixels;
    to.paint.pixels = at;
    return CopyClassOfPixels(form, from, at, to.x0, n, p, light);
}

// Copies the line's spans into the ring slot at the write index (raster
// pixels into its row; solid spans when a window needs them), works out the
// line's class bits and whether a window may change a span; raster spans
// get their class bits and light blocks here, solid spans when a window
// first reads the line (StoreSolidClasses). Solid spans mostly take one of
// the two colours met last (text alternates ink and paper), whose classes
// are kept.
void Store(SIF_ES_Filter* f, const ES_Line* in, SIF_RingSlot* out) {
    SIF_ES_FilterTrapping* t = reinterpret_cast<SIF_ES_FilterTrapping*>(f);
    const Parameters& p = t->p;
    SIF_RingSlot& slot = *out;
    const ptrdiff_t index = out - t->ring.slots;
    uint64_t* light = t->light[index];
    std::memset(light, 0, sizeof(t->light[0]));
    const int32_t count = in->edgeCount;
    slot.line.edgeCount = count;
    slot.line.rasterMode = in->rasterMode;
    slot.filled = false;
    ES_Edge* edges = slot.line.edges;
    if (count > 0) {
        std::memcpy(edges, in->edges, size_t(count) * sizeof(ES_Edge));
    }
    uint32_t word = 0;
    bool solid = false;
    // The two colours met last and their class bits (kChanges added when
    // a window may change the colour), one replaced at a time.
    uint32_t known0 = 0, known1 = 0;
    uint32_t info0 = SolidInfo(p, 0);
    uint32_t info1 = info0;
    bool replaceFirst = true;
    for (int32_t i = 0; i < count; ++i) {
        ES_Edge& e = edges[i];
        if (e.flags & ES_FLAG_RASTER) {
            uint32_t info = StoreRaster(t->form, p, e, slot.line.pixels, light);
            e.flags = (e.flags & 0xFF) | int32_t(info << kClassShift);
            word |= info | ((info & kClassDense) != 0 ? kChanges : 0);
            continue;
        }
        solid = true;
        const uint32_t colour = SIF_ColourOf(e.paint.colour, 4);
        if (colour == known0) {
            word |= info0;
        } else if (colour == known1) {
            word |= info1;
        } else {
            const uint32_t info = SolidInfo(p, colour);
            if (replaceFirst) {
                known0 = colour;
                info0 = info;
            } else {
                known1 = colour;
                info1 = info;
            }
            replaceFirst = !replaceFirst;
            word |= info;
        }
    }
    // A row without ink is blank (its c0 are all light, as the blank rows').
    slot.classWord = (word & kClassInk) == 0 ? 0 : word & 0xFF;
    t->changes[index] = (word & kChanges) != 0;
    t->solidPending[index] = solid;
}

// Writes the class bits of the solid spans of ring slot k into their flags
// and marks their light blocks, once a line.
void StoreSolidClasses(SIF_ES_FilterTrapping* t, int32_t k) {
    if (!t->solidPending[k]) {
        return;
    }
    t->solidPending[k] = false;
    const Parameters& p = t->p;
    SIF_RingSlot& slot = t->ring.slots[k];
    uint64_t* light = t->light[k];
    uint32_t known0 = 0, known1 = 0;
    uint32_t cls0 = ClassOf(reinterpret_cast<const uint8_t*>(&known0), p);
    uint32_t cls1 = cls0;
    bool replaceFirst = true;
    for (int32_t i = 0; i < slot.line.edgeCount; ++i) {
        ES_Edge& e = slot.line.edges[i];
        if (e.flags & ES_FLAG_RASTER) {
            continue;
        }
        const uint32_t colour = SIF_ColourOf(e.paint.colour, 4);
        uint32_t cls;
        if (colour == known0) {
            cls = cls0;
        } else if (colour == known1) {
            cls = cls1;
        } else {
            cls = ClassOf(e.paint.colour, p);
            if (replaceFirst) {
                known0 = colour;
                cls0 = cls;
            } else {
                known1 = colour;
                cls1 = cls;
            }
            replaceFirst = !replaceFirst;
        }
        e.flags = (e.flags & 0xFF) | int32_t(cls << kClassShift);
        if (cls & kClassLight) {
            MarkLight(light, e.x0, e.x1);
        }
    }
}

// The trapped value of pixel x of the middle line; rows[j] is pixel 0 of
// window row j (blank rows included), the centre row in the middle.
void TrapPixel(const Parameters& p, const uint8_t* const* rows, int32_t x, uint8_t* out) {
    const int32_t w = p.window;
    const int32_t h = w / 2;
    const uint8_t* centre = rows[h] + size_t(x) * 4;
    std::memcpy(out, centre, 4);
    const int32_t c0 = centre[0];
    if (c0 < p.dense) {
        // Not an edge: only the underprint can apply.
    } else {
        bool edge = false;
        for (int32_t r = 0; r < w && !edge; ++r) {
            for (int32_t dx = -h; dx <= h; ++dx) {
                if (rows[r][ptrdiff_t(x + dx) * 4] <= p.light) {
                    edge = true;
                    break;
                }
            }
        }
        if (edge) {
            int32_t values[4] = {c0, centre[1], centre[2], centre[3]};
            bool any = false;
            for (int32_t k = 3; k >= 1; --k) {
                if (centre[k] > p.ceiling) {
                    continue;
                }
                bool reached = false;
                int32_t sum = 0;
                int32_t count = 0;
                for (int32_t r = 0; r < w; ++r) {
                    for (int32_t dx = -h; dx <= h; ++dx) {
                        const int32_t v = rows[r][ptrdiff_t(x + dx) * 4 + k];
                        reached = reached || v >= p.floor;
                        if (r != h && dx != 0 && v >= p.contributor) {
                            sum += v;
                            ++count;
                        }
                    }
                }
                if (reached) {
                    values[k] = count > 0 ? sum / count : 0;
                    any = true;
                }
            }
            if (!any) {
                return;
            }
            const int32_t s = values[1] + values[2] + values[3];
            // A limit below c0 or no colour to scale leaves the values as
            // they are (never a division by zero or a wrapped byte).
            if (c0 + s > p.limit && s > 0 && p.limit >= c0) {
                for (int32_t k = 1; k <= 3; ++k) {
                    values[k] = (p.limit - c0) * values[k] / s;
                }
            }
            for (int32_t k = 1; k <= 3; ++k) {
                out[k] = uint8_t(values[k]);
            }
            return;
        }
    }
    if (p.underprint && c0 >= p.underMin0 && centre[3] <= p.underMax[3] &&
        centre[2] <= p.underMax[2] && centre[1] <= p.underMax[1]) {
        for (int32_t k = 1; k <= 3; ++k) {
            out[k] = uint8_t(p.underValue[k]);
        }
    }
}

// The trapped value of a pixel whose window is all `colour`, by the same rules.
uint32_t UniformResult(SIF_ES_FilterTrapping* t, uint32_t colour) {
    return t->cache.Get(colour, [&](uint32_t) {
        uint8_t block[5][20];
        const uint8_t* rows[5];
        for (int32_t r = 0; r < 5; ++r) {
            for (int32_t i = 0; i < 5; ++i) {
                std::memcpy(block[r] + 4 * i, &colour, 4);
            }
            rows[r] = block[r] + 8;
        }
        uint8_t px[4];
        TrapPixel(t->p, rows, 0, px);
        uint32_t result;
        std::memcpy(&result, px, 4);
        return result;
    });
}

// The columns of the middle line where a window may hold a light pixel
// (blank rows and the blank columns beside the line are light): those within
// h of the line's ends and of the window rows' blocks with a light pixel,
// into t->edges as sorted pairs first, last; their count. The window rows'
// solid spans get their class bits first.
int32_t EdgeColumns(SIF_ES_FilterTrapping* t, int32_t h) {
    const int32_t width = t->base.width;
    uint64_t light[kBlockWords] = {};
    const int32_t words = (((width + kBlock - 1) >> kBlockShift) + 63) / 64;
    for (int32_t j = -h; j <= h; ++j) {
        const int32_t k = (t->ring.middle + j + 2 * t->ring.size) % t->ring.size;
        const uint32_t word = t->ring.slots[k].classWord;
        if (word != 0) {
            StoreSolidClasses(t, k);
        }
        if (word == 0) {
            MarkLight(light, 0, width - 1);
        } else if (word & kClassLight) {
            for (int32_t i = 0; i < words; ++i) {
                light[i] |= t->light[k][i];
            }
        }
    }
    int32_t n = 0;
    auto add = [&](int32_t first, int32_t last) {
        first = std::max(first, 0);
        last = std::min(last, width - 1);
        if (first > last) {
            return;
        }
        if (n > 0 && first <= t->edges[2 * n - 1] + 1) {
            t->edges[2 * n - 1] = std::max(t->edges[2 * n - 1], last);
        } else {
            t->edges[2 * n] = first;
            t->edges[2 * n + 1] = last;
            ++n;
        }
    };
    add(0, h - 1);
    for (int32_t i = 0; i < words; ++i) {
        for (uint64_t bits = light[i]; bits != 0; bits &= bits - 1) {
            const int32_t b = i * 64 + __builtin_ctzll(bits);
            add(b * kBlock - h, b * kBlock + kBlock - 1 + h);
        }
    }
    add(width - h, width - 1);
    return n;
}

// Hands the middle line on (trapped unless `trap` is false).
int ProcessMiddle(SIF_ES_Filter* f, bool trap) {
    SIF_ES_FilterTrapping* t = reinterpret_cast<SIF_ES_FilterTrapping*>(f);
    const int32_t h = t->p.window / 2;
    const SIF_RingSlot& m = t->ring.slots[t->ring.middle];
    const uint8_t* rows[5];
    for (int32_t j = -h; j <= h; ++j) {
        rows[j + h] = SIF_Ring_Row(&t->ring, j);
    }
    ES_Line* out = SIF_ES_Filter_OutputLine(f);
    if (out == nullptr) {
        return -1;
    }
    if (m.classWord == 0) {
        out->edgeCount = 1;
        out->edges[0] = ES_Edge{0, 0, int16_t(f->width - 1), {{0, 0, 0, 0}}};
    } else if ((m.classWord & kClassDense) && (!trap || !t->changes[t->ring.middle])) {
        // No span the window may change (text of black on white): every
        // span as it came, its flags cut to the tag and the raster bit.
        const int32_t count = m.line.edgeCount;
        out->edgeCount = count;
        if (count > 0) {
            std::memcpy(out->edges, m.line.edges, size_t(count) * sizeof(ES_Edge));
        }
        for (int32_t i = 0; i < count; ++i) {
            ES_Edge& o = out->edges[i];
            o.flags &= ES_FLAG_TAG_MASK | ES_FLAG_RASTER;
            if (o.flags & ES_FLAG_RASTER) {
                uint8_t* to = out->pixels + size_t(o.x0) * 4;
                std::memcpy(to, o.paint.pixels, size_t(o.x1 - o.x0 + 1) * 4);
                o.paint.pixels = to;
            }
        }
    } else if (m.classWord & kClassDense) {
        // The window's other rows, for the one-colour test (made when a
        // span first needs them).
        const SIF_Run* runs[4];
        int32_t counts[4];
        int32_t others = 0;
        const SIF_Run* middle = nullptr;
        auto needRuns = [&] {
            if (middle != nullptr) {
                return;
            }
            for (int32_t j = -h; j <= h; ++j) {
                if (j != 0) {
                    runs[others] = SIF_Ring_Runs(&t->ring, j, &counts[others]);
                    ++others;
                }
            }
            int32_t middleCount = 0;
            middle = SIF_Ring_Runs(&t->ring, 0, &middleCount);
        };
        // An edge needs a light pixel in the window (blank rows and the
        // blank columns beside the line are light): the columns within h of
        // the line's ends and of the window rows' light pixels. Elsewhere
        // (most of a photograph) a pixel takes the underprint or keeps its
        // value, without the window.
        const int32_t edgeCount = EdgeColumns(t, h);
        const int32_t* edges = t->edges;
        int32_t run = 0;
        int32_t edgeAt = 0;
        int32_t cursors[4] = {0, 0, 0, 0};
        SIF_PieceWriter pieces{out, 4};
        out->edgeCount = 0;
        for (int32_t i = 0; i < m.line.edgeCount; ++i) {
            const ES_Edge& e = m.line.edges[i];
            const uint32_t cls = uint32_t(e.flags) >> kClassShift;
            const int32_t tag = e.flags & ES_FLAG_TAG_MASK;
            if ((cls & kClassDense) == 0 || !trap ||
                ((e.flags & ES_FLAG_RASTER) == 0 &&
                 KeepsItsValue(t->p, SIF_ColourOf(e.paint.colour, 4)))) {
                // Unchanged: the span's pixels (or colour) as they came.
                ES_Edge o = e;
                o.flags &= ES_FLAG_TAG_MASK | ES_FLAG_RASTER;
                if (o.flags & ES_FLAG_RASTER) {
                    uint8_t* to = out->pixels + size_t(e.x0) * 4;
                    std::memcpy(to, e.paint.pixels, size_t(e.x1 - e.x0 + 1) * 4);
                    o.paint.pixels = to;
                }
                pieces.Finish();
                out->edges[out->edgeCount++] = o;
                continue;
            }
            // Pixels whose window is one colour take that colour's value and
            // leave as solid pieces; the others are trapped one by one.
            // A pixel the window leaves as it was is kept: a solid piece
            // when it joins or makes one.
            auto trapped = [&](int32_t x0, int32_t x1) {
                if (x0 <= x1) {
                    SIF_Ring_FillRows(&t->ring, h, 4);
                }
                for (int32_t x = x0; x <= x1; ++x) {
                    uint8_t* px = out->pixels + size_t(x) * 4;
                    uint32_t before, after;
                    std::memcpy(&before, rows[h] + size_t(x) * 4, 4);
                    if (KeepsItsValue(t->p, before)) {
                        std::memcpy(px, &before, 4);
                        pieces.Kept(tag, x, before);
                        continue;
                    }
                    TrapPixel(t->p, rows, x, px);
                    std::memcpy(&after, px, 4);
                    if (after == before) {
                        pieces.Kept(tag, x, before);
                    } else {
                        pieces.Raster(tag, x, x);
                    }
                }
            };
            // Pixels u..v, no window holding a light pixel.
            auto noEdge = [&](int32_t u, int32_t v) {
                if (u > v) {
                    return;
                }
                if ((e.flags & ES_FLAG_RASTER) == 0) {
                    pieces.Solid(tag, u, v, Underprinted(t->p, SIF_ColourOf(e.paint.colour, 4)));
                    return;
                }
                UnderprintRowIn(t->form, t->p, rows[h] + size_t(u) * 4, out->pixels + size_t(u) * 4,
                                v - u + 1);
                pieces.Raster(tag, u, v);
            };
            // Pixels u..v, some window may hold an edge.
            auto window = [&](int32_t u, int32_t v) {
                if (u > v) {
                    return;
                }
                if (middle == nullptr && v - u < 2 * kBlock) {
                    // A few columns (the line's ends, a light spot): the
                    // window pixel by pixel costs less than the rows' runs.
                    trapped(u, v);
                    return;
                }
                needRuns();
                SIF_SpanParts(
                    middle, &run, runs, counts, cursors, others, h, u, v,
                    // Below the dense threshold only the underprint applies,
                    // which reads the pixel alone; some colours keep their
                    // value whatever the window.
                    [&](uint32_t colour) {
                        return int32_t(colour & 0xFF) < t->p.dense ||
                               KeepsItsValue(t->p, colour);
                    },
                    [&](int32_t a, int32_t b, uint32_t colour) {
                        pieces.Solid(tag, a, b, UniformResult(t, colour));
                    },
                    trapped);
            };
            int32_t x = e.x0;
            // The first part that reaches x (parts only move on along a line).
            while (edgeAt < edgeCount && edges[2 * edgeAt + 1] < x) {
                ++edgeAt;
            }
            for (int32_t k = edgeAt; k < edgeCount && x <= e.x1; ++k) {
                const int32_t first = edges[2 * k], last = edges[2 * k + 1];
                noEdge(x, std::min<int32_t>(e.x1, first - 1));
                window(std::max(x, first), std::min<int32_t>(e.x1, last));
                x = std::max(x, last + 1);
            }
            noEdge(x, e.x1);
        }
        pieces.Finish();
    } else {
        ES_CopyLine(&m.line, out, 4);
        for (int32_t i = 0; i < out->edgeCount; ++i) {
            out->edges[i].flags &= 0xFF & ~ES_FLAG_SAME_ABOVE;
        }
    }
    SIF_ES_Filter_MarkLine(out);
    ES_Stage* next = SIF_ES_Filter_Next(f);
    return next->PutLine(next, out);
}

int PutLine(ES_Stage* s, ES_Line* line) {
    SIF_ES_FilterTrapping* t = Self(s);
    return SIF_Ring_PutLine(&t->base, &t->ring, line);
}

// Page flag set: lines pass unchanged.
int PassLine(ES_Stage* s, ES_Line* line) {
    SIF_ES_Filter* f = &Self(s)->base;
    f->lines += 1;
    ES_Stage* next = SIF_ES_Filter_Next(f);
    return next->PutLine(next, line);
}

int PassPlanes(ES_Stage* s, ES_PlaneSet* planes) {
    SIF_ES_Filter* f = &Self(s)->base;
    f->lines += 1;
    ES_Stage* next = SIF_ES_Filter_Next(f);
    return next->PutPlanes(next, planes);
}

int LoadParameters(SIF_ES_FilterTrapping* t) {
    const auto* b = static_cast<const uint8_t*>(
        SIF_GetFilterParameters(1, t->base.host, SIF_KIND_TRAPPING));
    if (b == nullptr) {
        return -1;
    }
    Parameters& p = t->p;
    const uint32_t flags = vast::load_le32(b + 4);
    p.underprint = (flags & 2) != 0;
    p.window = (flags & 4) != 0 ? 5 : 3;
    p.dense = b[8];
    p.light = b[9];
    p.ceiling = b[10];
    p.floor = b[11];
    p.contributor = b[12];
    p.limit = int32_t(vast::load_le32(b + 16) & 0x3FF);
    p.underMax[3] = b[20];
    p.underMax[2] = b[21];
    p.underMax[1] = b[22];
    p.underMin0 = b[23];
    p.underValue[3] = b[24];
    p.underValue[2] = b[25];
    p.underValue[1] = b[26];
    return 0;
}

int StartRaster(ES_Stage* s, int32_t width, int32_t height, const ES_PixelFormat* format) {
    SIF_ES_FilterTrapping* t = Self(s);
    SIF_ES_Filter* f = &t->base;
    if (SIF_ES_Filter_BeginRaster(f, width, height, format, kLineRaster) != 0) {
        return -1;
    }
    FreeWork(f);
    ES_Stage* next = SIF_ES_Filter_Next(f);
    if (f->pageFlag != 0) {
        s->PutLine = PassLine;
        s->PutPlanes = PassPlanes;
        return next->StartRaster(next, width, height, format);
    }
    s->PutPlanes = ES_Stage_RefusePlanes;
    s->PutLine = f->inputFormat == ES_INPUT_LINES ? PutLine : ES_Stage_RefuseLine;
    // The window reads four-byte pixels.
    if (f->bpp != 4) {
        SIF_ES_Filter_Fatal(f, kLineFormat);
        return -1;
    }
    if (LoadParameters(t) != 0) {
        SIF_ES_Filter_Fatal(f, kLineParameters);
        return -1;
    }
    if (SIF_Ring_Start(f, &t->ring, kRing, size_t(width + 2 * kPad) * 4, kPad * 4) != 0) {
        return -1;
    }
    t->cache.Clear();
    t->form = ChooseForm();
    t->ring.lag = t->p.window / 2;
    t->ring.shortRun = 2 * (t->p.window / 2);
    t->ring.store = Store;
    t->ring.process = ProcessMiddle;
    return next->StartRaster(next, width, height, format);
}

int FinishRaster(ES_Stage* s) {
    SIF_ES_FilterTrapping* t = Self(s);
    SIF_ES_Filter* f = &t->base;
    if (f->lines != f->height) {
        return -1;
    }
    const int result = f->pageFlag == 0 ? SIF_Ring_Flush(f, &t->ring) : 0;
    FreeWork(f);
    if (result < 0) {
        return result;
    }
    ES_Stage* next = SIF_ES_Filter_Next(f);
    return next->FinishRaster(next);
}

} // namespace

ES_Stage* SIF_ES_FilterTrapping_Create(const SIF_FilterArgs& args) {
    SIF_ES_Filter* f =
        SIF_ES_Filter_Create(sizeof(SIF_ES_FilterTrapping), SIF_GetFilterInfo(SIF_FILTER_TRAPPING),
                             args, kModule, kLineCreate);
    if (f == nullptr) {
        return nullptr;
    }
    f->freeWork = FreeWork;
    return &f->stage.ops;
}

void SIF_ES_FilterTrapping_SetSlots(ES_Stage* s) {
    SIF_ES_Filter_SetCommonSlots(s);
    s->StartRaster = StartRaster;
    s->FinishRaster = FinishRaster;
}
