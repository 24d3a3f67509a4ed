// Tone gain (filter 0x3003): every colour sample of a line becomes
// trunc(value * f + 0.5) with f = parameter / 100 as a single-precision
// float, so 70 turns 255 into 178 and 100 leaves every sample as it is.
// Gains above 100 saturate at 255 instead of wrapping to light values.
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

namespace {

constexpr const char* kModule = ".\\src\\SIF_ES_FilterTRC";
constexpr int kLineCreate = 91;
constexpr int kLineRaster = 140;

struct SIF_ES_FilterTRC {
    SIF_ES_Filter base;
    uint8_t table[256]; // the gain of every sample value, built at StartRaster
    bool identity;      // the table keeps every value
    // The table as arithmetic, when some gives every entry: value =
    // (v * multiplier + bias) >> shift, clamped to 0..255 (16 samples a step).
    bool linear;
    int16_t multiplier;
    int16_t bias;
    int32_t shift;
};

// Looks for a multiplier, bias and shift that give every table entry
// exactly (clamped to 0..255): for each shift and multiplier near the gain,
// the biases every value allows form an interval. False when none fits.
bool FindLinear(SIF_ES_FilterTRC* t, double gain) {
    for (int32_t shift = 14; shift >= 7; --shift) {
        const double scale = double(1 << shift);
        const int64_t centre = int64_t(gain * scale + 0.5);
        for (int64_t m = centre - 2; m <= centre + 2; ++m) {
            if (m < -32768 || m > 32767) {
                continue;
            }
            int64_t low = -32768, high = 32767;
            for (int32_t v = 0; v < 256 && low <= high; ++v) {
                const int64_t want = t->table[v];
                // v * m + bias reaches want << shift (unless 0 is wanted:
                // anything lower clamps to it) and stays below
                // (want + 1) << shift (unless 255: anything higher clamps).
                if (want > 0) {
                    low = std::max(low, (want << shift) - v * m);
                }
                if (want < 255) {
                    high = std::min(high, ((want + 1) << shift) - 1 - v * m);
                }
            }
            // Sums must stay within 32 bits: they do (|v * m| < 2^23).
            if (low <= high) {
                t->multiplier = int16_t(m);
                t->bias = int16_t(low);
                t->shift = shift;
                return true;
            }
        }
    }
    return false;
}

#if defined(__SSE2__)
// The arithmetic of Scale 32 samples a step: the unpacking and packing
// work within each 128-bit half, which holds 16 samples as in the 128-bit
// step. Returns the first sample not scaled.
__attribute__((target("avx2"))) size_t ScaleWide(const SIF_ES_FilterTRC* t, const uint8_t* from,
                                                 uint8_t* to, size_t n) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i weights = _mm256_set1_epi32(int32_t(uint16_t(t->multiplier)) |
                                              int32_t(uint32_t(uint16_t(t->bias)) << 16));
    const __m256i ones = _mm256_set1_epi16(1);
    const __m128i shift = _mm_cvtsi32_si128(t->shift);
    size_t k = 0;
    for (; k + 32 <= n; k += 32) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + k));
        const __m256i lo = _mm256_unpacklo_epi8(v, zero), hi = _mm256_unpackhi_epi8(v, zero);
        const __m256i a =
            _mm256_sra_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(lo, ones), weights), shift);
        const __m256i b =
            _mm256_sra_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(lo, ones), weights), shift);
        const __m256i c =
            _mm256_sra_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(hi, ones), weights), shift);
        const __m256i d =
            _mm256_sra_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(hi, ones), weights), shift);
        const __m256i bytes =
            _mm256_packus_epi16(_mm256_packs_epi32(a, b), _mm256_packs_epi32(c, d));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + k), bytes);
    }
    return k;
}

// ScaleWide 64 samples a step with AVX-512 (BW): each 128-bit quarter as
// the 128-bit step.
__attribute__((target("avx512f,avx512bw"))) size_t ScaleWidest(const SIF_ES_FilterTRC* t,
                                                               const uint8_t* from, uint8_t* to,
                                                               size_t n) {
    const __m512i zero = _mm512_setzero_si512();
    const __m512i weights = _mm512_set1_epi32(int32_t(uint16_t(t->multiplier)) |
                                              int32_t(uint32_t(uint16_t(t->bias)) << 16));
    const __m512i ones = _mm512_set1_epi16(1);
    const __m128i shift = _mm_cvtsi32_si128(t->shift);
    size_t k = 0;
    for (; k + 64 <= n; k += 64) {
        const __m512i v = _mm512_loadu_si512(reinterpret_cast<const void*>(from + k));
        const __m512i lo = _mm512_unpacklo_epi8(v, zero), hi = _mm512_unpackhi_epi8(v, zero);
        const __m512i a =
            _mm512_sra_epi32(_mm512_madd_epi16(_mm512_unpacklo_epi16(lo, ones), weights), shift);
        const __m512i b =
            _mm512_sra_epi32(_mm512_madd_epi16(_mm512_unpackhi_epi16(lo, ones), weights), shift);
        const __m512i c =
            _mm512_sra_epi32(_mm512_madd_epi16(_mm512_unpacklo_epi16(hi, ones), weights), shift);
        const __m512i d =
            _mm512_sra_epi32(_mm512_madd_epi16(_mm512_unpackhi_epi16(hi, ones), weights), shift);
        const __m512i bytes =
            _mm512_packus_epi16(_mm512_packs_epi32(a, b), _mm512_packs_epi32(c, d));
        _mm512_storeu_si512(reinterpret_cast<void*>(to + k), bytes);
    }
    return k;
}
#endif

// The gain of n samples from `from` into `to` (the same place, or apart).
void Scale(const SIF_ES_FilterTRC* t, const uint8_t* from, uint8_t* to, size_t n) {
    size_t k = 0;
#if defined(__SSE2__)
    if (t->linear && n >= 64 && SIF_WidestVectorsInUse()) {
        k = ScaleWidest(t, from, to, n);
    }
    if (t->linear && SIF_WideVectorsInUse()) {
        k += ScaleWide(t, from + k, to + k, n - k);
    }
    if (t->linear) {
        const __m128i zero = _mm_setzero_si128();
        const __m128i weights = _mm_set1_epi32(int32_t(uint16_t(t->multiplier)) |
                                               int32_t(uint32_t(uint16_t(t->bias)) << 16));
        const __m128i ones = _mm_set1_epi16(1);
        const __m128i shift = _mm_cvtsi32_si128(t->shift);
        for (; k + 16 <= n; k += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + k));
            const __m128i lo = _mm_unpacklo_epi8(v, zero), hi = _mm_unpackhi_epi8(v, zero);
            // (sample, 1) pairs times (multiplier, bias): sample * m + bias.
            auto part = [&](__m128i pairs) {
                return _mm_sra_epi32(_mm_madd_epi16(pairs, weights), shift);
            };
            const __m128i a = part(_mm_unpacklo_epi16(lo, ones));
            const __m128i b = part(_mm_unpackhi_epi16(lo, ones));
            const __m128i c = part(_mm_unpacklo_epi16(hi, ones));
            const __m128i d = part(_mm_unpackhi_epi16(hi, ones));
            const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(a, b), _mm_packs_epi32(c, d));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to + k), bytes);
        }
    }
#endif
    for (; k < n; ++k) {
        to[k] = t->table[from[k]];
    }
}

#if defined(__SSE2__)
// The gain of solid four-byte spans, eight a step from span i while eight
// remain, each of the eight solid, starting just after the one before it
// (span i - 1 ends at next - 1), ending no earlier than it starts and
// within the width: the first span not scaled. The spans' words come from
// ES_LoadEightSpans; the colours are scaled as ScaleWide's samples.
__attribute__((target("avx2"))) int32_t GainSolidSteps8(const SIF_ES_FilterTRC* t, ES_Edge* edges,
                                                        int32_t i, int32_t count, int32_t width,
                                                        int32_t next) {
    const __m256i last = _mm256_set1_epi32(width - 1);
    const __m256i raster = _mm256_set1_epi32(ES_FLAG_RASTER);
    const __m256i zero = _mm256_setzero_si256();
    const __m256i weights = _mm256_set1_epi32(int32_t(uint16_t(t->multiplier)) |
                                              int32_t(uint32_t(uint16_t(t->bias)) << 16));
    const __m256i ones = _mm256_set1_epi16(1);
    const __m128i shift = _mm_cvtsi32_si128(t->shift);
    __m256i carry = _mm256_set1_epi32(int32_t(uint32_t(next - 1) << 16));
    for (; i + 8 <= count; i += 8) {
        __m256i* at = reinterpret_cast<__m256i*>(edges + i);
        const ES_EightSpans e = ES_LoadEightSpans(edges + i, &carry);
        const __m256i bad = _mm256_or_si256(
            _mm256_or_si256(_mm256_cmpgt_epi32(e.x0, e.x1), _mm256_cmpgt_epi32(e.x1, last)),
            _mm256_andnot_si256(e.follows, _mm256_set1_epi32(-1)));
        if (!_mm256_testz_si256(bad, bad) || !_mm256_testz_si256(e.flags, raster)) {
            return i;
        }
        const __m256i a = e.a, b = e.b, c = e.c, d = e.d, colours = e.colours;
        const __m256i lo = _mm256_unpacklo_epi8(colours, zero);
        const __m256i hi = _mm256_unpackhi_epi8(colours, zero);
        const __m256i p =
            _mm256_sra_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(lo, ones), weights), shift);
        const __m256i q =
            _mm256_sra_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(lo, ones), weights), shift);
        const __m256i r =
            _mm256_sra_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(hi, ones), weights), shift);
        const __m256i u =
            _mm256_sra_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(hi, ones), weights), shift);
        // Colours of [0, 2, 4, 6] and [1, 3, 5, 7], back into word 2 of each span.
        const __m256i g = _mm256_packus_epi16(_mm256_packs_epi32(p, q), _mm256_packs_epi32(r, u));
        _mm256_storeu_si256(at, _mm256_blend_epi32(a, _mm256_slli_si256(g, 8), 0x44));
        _mm256_storeu_si256(at + 1, _mm256_blend_epi32(b, _mm256_slli_si256(g, 4), 0x44));
        _mm256_storeu_si256(at + 2, _mm256_blend_epi32(c, g, 0x44));
        _mm256_storeu_si256(at + 3, _mm256_blend_epi32(d, _mm256_srli_si256(g, 4), 0x44));
    }
    return i;
}
#endif

// Raster pixels belong in the line's row: the span's pixels are scaled into
// it. Kept out of the walk over the spans, which text keeps to solid ones.
__attribute__((noinline)) void ScaleRaster(const SIF_ES_FilterTRC* t, ES_Line* line, ES_Edge* e,
                                           int32_t c) {
    const uint8_t* from = e->paint.pixels;
    uint8_t* to = line->pixels + size_t(e->x0) * size_t(c);
    const size_t n = size_t(e->x1 - e->x0 + 1) * size_t(c);
    if (from == to || from + n <= to || to + n <= from) {
        Scale(t, from, to, n);
    } else {
        for (size_t k = 0; k < n; ++k) {
            to[k] = t->table[from[k]];
        }
    }
    e->paint.pixels = to;
}

SIF_ES_FilterTRC* Self(ES_Stage* s) {
    return reinterpret_cast<SIF_ES_FilterTRC*>(s);
}

// The line is the one this filter's GetLine handed out (the next stage's),
// so it is scaled in its own row and handed on itself: no copy, no second
// line. A table that keeps every value leaves the line as it came. The
// spans are checked to tile the line as they are scaled, each before it is
// touched, so a raster span never writes outside the row; a line that
// turns out not to tile goes back to the band store (what was scaled of it
// is lost with it).
int PutLine(ES_Stage* s, ES_Line* line) {
    SIF_ES_FilterTRC* t = Self(s);
    SIF_ES_Filter* f = &t->base;
    const int32_t c = f->bpp;
    const int32_t width = f->width;
    bool tiles = true;
    if (t->identity) {
        tiles = ES_LineTiles(line, width);
    } else {
        // The last two solid colours met (none has all ones above its
        // 32 bits) and their gains: text alternates a paper and an ink
        // colour.
        uint64_t metIn[2] = {~uint64_t(0), ~uint64_t(0)};
        uint32_t metOut[2] = {0, 0};
        int32_t next = 0;
#if defined(__SSE2__)
        const bool wide = c == 4 && t->linear && SIF_WideVectorsInUse();
#endif
        int32_t narrowTo = 0; // spans before it go one at a time
        for (int32_t i = 0; i < line->edgeCount;) {
#if defined(__SSE2__)
            if (wide && i >= narrowTo && i + 8 <= line->edgeCount) {
                const int32_t j = GainSolidSteps8(t, line->edges, i, line->edgeCount, width, next);
                if (j > i) {
                    next = line->edges[j - 1].x1 + 1;
                    i = j;
                    continue;
                }
                // Eight spans that hold a raster one or break the tiling.
                narrowTo = i + 8;
            }
#endif
            ES_Edge& e = line->edges[i++];
            if (e.x0 != next || e.x1 < e.x0 || e.x1 >= width) {
                tiles = false;
                break;
            }
            next = e.x1 + 1;
            if (e.flags & ES_FLAG_RASTER) {
                ScaleRaster(t, line, &e, c);
                continue;
            }
            const uint64_t colour = SIF_ColourOf(e.paint.colour, c);
            if (colour == metIn[0] || colour == metIn[1]) {
                const uint32_t gained = metOut[colour == metIn[0] ? 0 : 1];
                if (c == 4) {
                    std::memcpy(e.paint.colour, &gained, 4);
                } else {
                    std::memcpy(e.paint.colour, &gained, size_t(c));
                }
            } else {
                for (int32_t k = 0; k < c; ++k) {
                    e.paint.colour[k] = t->table[e.paint.colour[k]];
                }
                metIn[1] = metIn[0];
                metOut[1] = metOut[0];
                metIn[0] = colour;
                metOut[0] = SIF_ColourOf(e.paint.colour, c);
            }
        }
        tiles = tiles && next == width;
    }
    if (!tiles) {
        SIF_ES_Filter_Release(f, line);
        return -1;
    }
    f->lines += 1;
    ES_Stage* next = SIF_ES_Filter_Next(f);
    return next->PutLine(next, line);
}

int StartRaster(ES_Stage* s, int32_t width, int32_t height, const ES_PixelFormat* format) {
    SIF_ES_FilterTRC* t = Self(s);
    SIF_ES_Filter* f = &t->base;
    if (SIF_ES_Filter_BeginRaster(f, width, height, format, kLineRaster) != 0) {
        return -1;
    }
    s->PutLine = f->inputFormat == ES_INPUT_LINES ? PutLine : ES_Stage_RefuseLine;
    s->PutPlanes = ES_Stage_RefusePlanes;
    const float gain = float(double(f->parameter) / 100.0);
    for (int v = 0; v < 256; ++v) {
        // The product is taken in double precision: 255 * 0.7f + 0.5 stays
        // just below 179.
        const double scaled = double(v) * double(gain) + 0.5;
        t->table[v] = scaled >= 255.0 ? 255 : scaled <= 0.0 ? 0 : uint8_t(int32_t(scaled));
    }
    t->identity = true;
    for (int v = 0; v < 256; ++v) {
        t->identity = t->identity && t->table[v] == v;
    }
    t->linear = FindLinear(t, double(gain));
    ES_Stage* next = SIF_ES_Filter_Next(f);
    return next->StartRaster(next, width, height, format);
}

} // namespace

ES_Stage* SIF_ES_FilterTRC_Create(const SIF_FilterArgs& args) {
    SIF_ES_Filter* f =
        SIF_ES_Filter_Create(sizeof(SIF_ES_FilterTRC), SIF_GetFilterInfo(SIF_FILTER_TONE_GAIN),
                             args, kModule, kLineCreate);
    return f != nullptr ? &f->stage.ops : nullptr;
}

void SIF_ES_FilterTRC_SetSlots(ES_Stage* s) {
    SIF_ES_Filter_SetCommonSlots(s);
    s->StartRaster = StartRaster;
}
