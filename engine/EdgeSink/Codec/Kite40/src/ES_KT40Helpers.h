// Shared pixel and run steps of the KT40 coders on working pixels (1, 2 or 4
// bytes; channel c is byte c): run scans, the longest exact run over the
// candidates, channel distances, the tolerance match, coding errors, pixel
// copies and the diffusion of coding errors into a literal pixel. The element
// line encoders are built on them.
//
// Where a step compares or combines four bytes it comes in a plain form, an
// MMX form and an SSE form. The MMX and SSE forms work on the bytes of one
// pixel in parallel (here with SSE2 instructions on the low bytes of a
// register): the MMX form takes byte maxima with signed compares of values
// biased by 128, the SSE form with unsigned byte maxima; both give the same
// distances. The diffusion forms differ on purpose: the 1- and 2-byte plain
// forms take the exact weighted sum, the 4-byte plain forms a cascade of
// halvings, and the MMX forms 16-bit saturating lanes, so their results can
// differ by one.
//
// No step tests a bound: the run-stopper byte after the line
// (`ES_KT40LineCoder_SetSentinel`) ends every scan, and the slot margins keep
// every candidate and error offset inside the buffers.
#pragma once

#include <emmintrin.h>

#include <cstdint>
#include <cstring>

#include "ES_KT40LineCoder.h"
#include "vast/list_orders.h"

// ---------------------------------------------------------------------------
// Loads and stores of working pixels

inline uint64_t ES_KT40Load64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}
inline uint32_t ES_KT40Load32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
inline void ES_KT40Store32(uint8_t* p, uint32_t v) {
    std::memcpy(p, &v, 4);
}
// A working pixel of P bytes as an integer (byte 0 lowest).
template <int P> inline uint32_t ES_KT40LoadPixel(const uint8_t* p) {
    if constexpr (P == 1) {
        return p[0];
    } else if constexpr (P == 2) {
        uint16_t v;
        std::memcpy(&v, p, 2);
        return v;
    } else {
        return ES_KT40Load32(p);
    }
}

// ---------------------------------------------------------------------------
// The move-to-front list of the five candidates as one of its 120 orders
// (numbered in lexicographic order of the candidate numbers by list index):
// a move to the front, a list position and the first of a set of candidates
// are each one table look-up.
struct ES_KT40ListOrders {
    uint8_t next[120][5];     // the order after the entry at list index i moved to the front
    uint8_t first[120][32];   // the first list index of the candidates `numbers` (bit n: n)
    uint8_t number[120][5];   // the candidate number at list index k
    uint8_t position[120][5]; // the list index of candidate number n
    // first[id][set] in the low byte and, in the high byte, the order after
    // that entry moved to the front: a run's list index and the list after
    // it in one look-up.
    uint16_t firstAndFront[120][32];

    constexpr ES_KT40ListOrders() : next{}, first{}, number{}, position{}, firstAndFront{} {
        for (int32_t id = 0; id < vast::kListOrders; ++id) {
            const uint8_t* numbers = vast::kListOrderTable.list[id];
            for (int32_t k = 0; k < 5; ++k) {
                number[id][k] = numbers[k];
                position[id][numbers[k]] = uint8_t(k);
            }
            for (uint32_t set = 0; set < 32; ++set) {
                int32_t k = 0;
                while (k < 5 && ((set >> numbers[k]) & 1u) == 0) {
                    ++k;
                }
                first[id][set] = uint8_t(k < 5 ? k : 0);
            }
            for (int32_t i = 0; i < 5; ++i) {
                next[id][i] = uint8_t(vast::ListOrderAfterFront(id, i));
            }
        }
        for (int32_t id = 0; id < vast::kListOrders; ++id) {
            for (uint32_t set = 0; set < 32; ++set) {
                firstAndFront[id][set] =
                    uint16_t(first[id][set] | uint32_t(next[id][first[id][set]]) << 8);
            }
        }
    }
};
inline constexpr ES_KT40ListOrders ES_KT40Orders{};

// ---------------------------------------------------------------------------
// Hits of sixteen four-byte pixels whose fifth candidate is the pixel two to
// the right above: pixel j of the window at cur + 4j, the one above it at
// ref + 4j. Byte j of `hits` holds the tried candidates (bit k: candidate k;
// `bits[k]` is its bit, or 0 when it is not tried) whose pixel equals pixel
// j: the left pixel, above, above-left, above-right and two to the right
// above. Bit j of `literals` is set when none does. Fill reads cur - 4 ..
// cur + 63 and ref - 4 .. ref + 71.
//
// A candidate's run from pixel j goes on exactly while its bit stays set in
// the hits of the pixels after j (its pixel moves along with the run), so a
// run is found from the hits alone while it ends inside the window.
//
// With `Differences`, Fill also keeps each pixel's byte differences to its
// left pixel (modulo 256, byte 4j + c: channel c of pixel j), which a
// literal's code is built from; the left pixels are loaded for the hits
// anyway.
struct ES_KT40HitWindow {
    // hits[16] stays 0: it ends every run at the window's end.
    alignas(16) uint8_t hits[17] = {};
    alignas(16) uint8_t differences[64];
    uint32_t literals;

    template <bool Differences = false>
    ES_KT40_INLINE void Fill(const uint8_t* cur, const uint8_t* ref, const __m128i* bits) {
        const auto load = [](const uint8_t* p) __attribute__((always_inline)) {
            return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        };
        // A candidate's sixteen compares are packed to one byte a pixel (all
        // ones where it equals) and then masked with its bit.
        __m128i v[4];
        for (int32_t i = 0; i < 4; ++i) {
            v[i] = load(cur + 16 * i);
        }
        const auto equal = [&](const __m128i* q) __attribute__((always_inline)) {
            return _mm_packs_epi16(
                _mm_packs_epi32(_mm_cmpeq_epi32(v[0], q[0]), _mm_cmpeq_epi32(v[1], q[1])),
                _mm_packs_epi32(_mm_cmpeq_epi32(v[2], q[2]), _mm_cmpeq_epi32(v[3], q[3])));
        };
        const auto candidate = [&](const uint8_t* p) __attribute__((always_inline)) {
            const __m128i q[4] = {load(p), load(p + 16), load(p + 32), load(p + 48)};
            return equal(q);
        };
        __m128i left[4];
        for (int32_t i = 0; i < 4; ++i) {
            left[i] = load(cur + 16 * i - 4);
            if constexpr (Differences) {
                _mm_store_si128(reinterpret_cast<__m128i*>(differences + 16 * i),
                                _mm_sub_epi8(v[i], left[i]));
            }
        }
        __m128i all = _mm_and_si128(equal(left), bits[0]);
        all = _mm_or_si128(all, _mm_and_si128(candidate(ref), bits[1]));
        all = _mm_or_si128(all, _mm_and_si128(candidate(ref - 4), bits[2]));
        all = _mm_or_si128(all, _mm_and_si128(candidate(ref + 4), bits[3]));
        all = _mm_or_si128(all, _mm_and_si128(candidate(ref + 8), bits[4]));
        _mm_store_si128(reinterpret_cast<__m128i*>(hits), all);
        literals = uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(all, _mm_setzero_si128())));
    }

    // The literals from pixel j on (at least 1 when pixel j is one).
    ES_KT40_INLINE int32_t Literals(int32_t j) const {
        return __builtin_ctz(~(literals >> j));
    }

    // The longest run from pixel j, which a candidate equals; `live` gets
    // the candidates whose run is that long. 16 - j when the run reaches the
    // window's end (it may go on past it).
    //
    // GCC cannot see that the zero in hits[16] stops the loop there and
    // warns that it may read past what Fill wrote; it does not.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
    ES_KT40_INLINE int32_t Run(int32_t j, uint32_t* live) const {
        uint32_t keep = hits[j];
        int32_t r = 1;
        while ((keep & hits[j + r]) != 0) {
            keep &= hits[j + r];
            ++r;
        }
        *live = keep;
        return r;
    }
#pragma GCC diagnostic pop

    // Run with the window's end tested on each step in place of the zero
    // after it: the same result, and the cheaper form where the loop around
    // it keeps fewer registers free (the line coder).
    ES_KT40_INLINE int32_t RunBounded(int32_t j, uint32_t* live) const {
        uint32_t keep = hits[j];
        int32_t r = 1;
        while (j + r < 16 && (keep & hits[j + r]) != 0) {
            keep &= hits[j + r];
            ++r;
        }
        *live = keep;
        return r;
    }
};

// The tried-candidate bits of ES_KT40HitWindow::Fill for the candidates
// `mask` (bit k: candidate k), in every byte.
inline void ES_KT40HitBits(uint32_t mask, __m128i* bits) {
    for (int32_t k = 0; k < 5; ++k) {
        bits[k] = _mm_set1_epi8(char(mask & (1u << k)));
    }
}

// ---------------------------------------------------------------------------
// A. Run scans

// The first position at or after p whose pixel differs from the pixel just
// before p.
//
// Four-byte pixels are compared 32 bytes at a time first: the right margin
// of their slots holds 48 bytes, so a wide load that reaches the stopper (or,
// for a candidate above, two pixels past it) stays inside the slot. Smaller
// pixels go 8 bytes at a time.
template <int P> inline const uint8_t* ES_KT40ScanLeftRunT(const uint8_t* p) {
    const uint32_t v = ES_KT40LoadPixel<P>(p - P);
    uint64_t word = v;
    for (int i = P; i < 8; i *= 2) {
        word |= word << (8 * i);
    }
    if constexpr (P == 4) {
        const __m128i wide = _mm_set1_epi64x(int64_t(word));
        for (;;) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
            const __m128i eq = _mm_and_si128(_mm_cmpeq_epi8(a, wide), _mm_cmpeq_epi8(b, wide));
            if (_mm_movemask_epi8(eq) != 0xFFFF) {
                break;
            }
            p += 32;
        }
    }
    while (ES_KT40Load64(p) == word) {
        p += 8;
    }
    while (ES_KT40LoadPixel<P>(p) == v) {
        p += P;
    }
    return p;
}

// Advances p and q together while their pixels are equal; the position in the
// p sequence where they first differ.
template <int P> inline const uint8_t* ES_KT40ScanEqualT(const uint8_t* p, const uint8_t* q) {
    if constexpr (P == 4) {
        for (;;) {
            const __m128i a = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)),
                                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(q)));
            const __m128i b =
                _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16)),
                               _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 16)));
            if (_mm_movemask_epi8(_mm_and_si128(a, b)) != 0xFFFF) {
                break;
            }
            p += 32;
            q += 32;
        }
    }
    while (ES_KT40Load64(p) == ES_KT40Load64(q)) {
        p += 8;
        q += 8;
    }
    while (ES_KT40LoadPixel<P>(p) == ES_KT40LoadPixel<P>(q)) {
        p += P;
        q += P;
    }
    return p;
}

inline const uint8_t* ES_KT40ScanLeftRun8(const uint8_t* p) {
    return ES_KT40ScanLeftRunT<1>(p);
}
inline const uint8_t* ES_KT40ScanLeftRun16(const uint8_t* p) {
    return ES_KT40ScanLeftRunT<2>(p);
}
inline const uint8_t* ES_KT40ScanLeftRun32(const uint8_t* p) {
    return ES_KT40ScanLeftRunT<4>(p);
}
inline const uint8_t* ES_KT40ScanEqual8(const uint8_t* p, const uint8_t* q) {
    return ES_KT40ScanEqualT<1>(p, q);
}
inline const uint8_t* ES_KT40ScanEqual16(const uint8_t* p, const uint8_t* q) {
    return ES_KT40ScanEqualT<2>(p, q);
}
inline const uint8_t* ES_KT40ScanEqual32(const uint8_t* p, const uint8_t* q) {
    return ES_KT40ScanEqualT<4>(p, q);
}

// ---------------------------------------------------------------------------
// B. Longest exact run over the candidates at p: candidate 0 by a left-run
// scan, the others by an equal scan at their offset. Equal runs keep the
// earlier list position; when every run is 0, `position` is not written.
//
// Once a run of `best` pixels is found, a later candidate can only win when
// its pixel `best` matches as well, so that one pixel is looked at before
// its scan: on a solid stretch only the first candidate scans it, and a run
// to the line end (whose stopper differs from every candidate) ends the
// search.

template <int P>
ES_KT40_INLINE int32_t ES_KT40BestRunT(const uint8_t* p, ES_KT40Candidate* const* list,
                                       int32_t* position) {
    int32_t best = 0;
    const uint32_t first = ES_KT40LoadPixel<P>(p);
    for (int32_t k = 0; k < 5; ++k) {
        const ES_KT40Candidate* c = list[k];
        const uint8_t* q = c->number == 0 ? p - P : p + c->offset * P;
        if (first != ES_KT40LoadPixel<P>(q)) {
            continue; // no run: the common case on busy lines
        }
        if (best > 0 && ES_KT40LoadPixel<P>(p + best * P) !=
                            (c->number == 0 ? first : ES_KT40LoadPixel<P>(q + best * P))) {
            continue; // its run ends at or before `best`
        }
        const uint8_t* end =
            c->number == 0 ? ES_KT40ScanLeftRunT<P>(p) : ES_KT40ScanEqualT<P>(p, q);
        const int32_t run = int32_t((end - p) / P);
        if (run > best) {
            best = run;
            *position = k;
        }
    }
    return best;
}

inline int32_t ES_KT40BestRun8(const uint8_t* p, ES_KT40Candidate* const* list, int32_t* position) {
    return ES_KT40BestRunT<1>(p, list, position);
}
inline int32_t ES_KT40BestRun16(const uint8_t* p, ES_KT40Candidate* const* list,
                                int32_t* position) {
    return ES_KT40BestRunT<2>(p, list, position);
}
inline int32_t ES_KT40BestRun32(const uint8_t* p, ES_KT40Candidate* const* list,
                                int32_t* position) {
    return ES_KT40BestRunT<4>(p, list, position);
}

// ---------------------------------------------------------------------------
// C. Distances: the largest absolute difference over the compared channels

inline int32_t ES_KT40AbsDiff(uint32_t a, uint32_t b) {
    return a > b ? int32_t(a - b) : int32_t(b - a);
}
inline int32_t ES_KT40MaxAbsDiff(const uint8_t* a, const uint8_t* b, int32_t from, int32_t to) {
    int32_t d = 0;
    for (int32_t c = from; c <= to; ++c) {
        const int32_t x = ES_KT40AbsDiff(a[c], b[c]);
        d = x > d ? x : d;
    }
    return d;
}
inline int32_t ES_KT40Distance1(const uint8_t* a, const uint8_t* b) {
    return ES_KT40AbsDiff(a[0], b[0]);
}
inline int32_t ES_KT40Distance2(const uint8_t* a, const uint8_t* b) {
    return ES_KT40MaxAbsDiff(a, b, 0, 1);
}
inline int32_t ES_KT40Distance3(const uint8_t* a, const uint8_t* b) {
    return ES_KT40MaxAbsDiff(a, b, 0, 2);
}
inline int32_t ES_KT40Distance4(const uint8_t* a, const uint8_t* b) {
    return ES_KT40MaxAbsDiff(a, b, 0, 3);
}
inline int32_t ES_KT40Distance3High(const uint8_t* a, const uint8_t* b) {
    return ES_KT40MaxAbsDiff(a, b, 1, 3);
}
// 255 as soon as a channel of the candidate (the first pixel) is 255.
inline int32_t ES_KT40Distance3Guard255(const uint8_t* candidate, const uint8_t* pixel) {
    int32_t d = 0;
    for (int32_t c = 0; c <= 2; ++c) {
        if (candidate[c] == 255) {
            return 255;
        }
        const int32_t x = ES_KT40AbsDiff(candidate[c], pixel[c]);
        d = x > d ? x : d;
    }
    return d;
}

// Per-byte absolute differences of two four-byte pixels in the low bytes of a
// register; bytes of the candidate that are 255 count 255 when `guard`.
inline __m128i ES_KT40LaneAbsDiff(uint32_t a, uint32_t candidate, uint32_t mask, bool guard) {
    const __m128i x = _mm_cvtsi32_si128(int(a & mask));
    const __m128i y = _mm_cvtsi32_si128(int(candidate & mask));
    __m128i d = _mm_or_si128(_mm_subs_epu8(x, y), _mm_subs_epu8(y, x));
    if (guard) {
        d = _mm_or_si128(d, _mm_cmpeq_epi8(y, _mm_set1_epi8(char(0xFF))));
    }
    return d;
}
// The largest of bytes 0-3 by signed compares of values biased by 128.
inline int32_t ES_KT40LaneMaxSigned(__m128i d) {
    const __m128i bias = _mm_set1_epi8(char(0x80));
    d = _mm_xor_si128(d, bias);
    __m128i m = _mm_srli_si128(d, 1);
    __m128i gt = _mm_cmpgt_epi8(d, m);
    d = _mm_or_si128(_mm_and_si128(gt, d), _mm_andnot_si128(gt, m));
    m = _mm_srli_si128(d, 2);
    gt = _mm_cmpgt_epi8(d, m);
    d = _mm_or_si128(_mm_and_si128(gt, d), _mm_andnot_si128(gt, m));
    return int32_t((uint32_t(_mm_cvtsi128_si32(d)) ^ 0x80) & 0xFF);
}
// The largest of bytes 0-3 by unsigned byte maxima.
inline int32_t ES_KT40LaneMaxUnsigned(__m128i d) {
    d = _mm_max_epu8(d, _mm_srli_si128(d, 1));
    d = _mm_max_epu8(d, _mm_srli_si128(d, 2));
    return int32_t(uint32_t(_mm_cvtsi128_si32(d)) & 0xFF);
}

inline int32_t ES_KT40Distance4Mmx(const uint8_t* a, const uint8_t* b) {
    return ES_KT40LaneMaxSigned(
        ES_KT40LaneAbsDiff(ES_KT40Load32(a), ES_KT40Load32(b), 0xFFFFFFFFu, false));
}
inline int32_t ES_KT40Distance4Sse(const uint8_t* a, const uint8_t* b) {
    return ES_KT40LaneMaxUnsigned(
        ES_KT40LaneAbsDiff(ES_KT40Load32(a), ES_KT40Load32(b), 0xFFFFFFFFu, false));
}
inline int32_t ES_KT40Distance3HighMmx(const uint8_t* a, const uint8_t* b) {
    return ES_KT40LaneMaxSigned(
        ES_KT40LaneAbsDiff(ES_KT40Load32(a), ES_KT40Load32(b), 0xFFFFFF00u, false));
}
inline int32_t ES_KT40Distance3HighSse(const uint8_t* a, const uint8_t* b) {
    return ES_KT40LaneMaxUnsigned(
        ES_KT40LaneAbsDiff(ES_KT40Load32(a), ES_KT40Load32(b), 0xFFFFFF00u, false));
}
// The candidate is the second pixel.
inline int32_t ES_KT40Distance4Guard255Mmx(const uint8_t* pixel, const uint8_t* candidate) {
    return ES_KT40LaneMaxSigned(
        ES_KT40LaneAbsDiff(ES_KT40Load32(pixel), ES_KT40Load32(candidate), 0xFFFFFFFFu, true));
}
inline int32_t ES_KT40Distance4Guard255Sse(const uint8_t* pixel, const uint8_t* candidate) {
    return ES_KT40LaneMaxUnsigned(
        ES_KT40LaneAbsDiff(ES_KT40Load32(pixel), ES_KT40Load32(candidate), 0xFFFFFFFFu, true));
}

// ---------------------------------------------------------------------------
// D. Error stores: input pixel minus coded pixel, per byte modulo 256

inline void ES_KT40StoreError1(uint8_t* error, const uint8_t* input, const uint8_t* coded) {
    error[0] = uint8_t(input[0] - coded[0]);
}
inline void ES_KT40StoreError1Of2(uint8_t* error, const uint8_t* input, const uint8_t* coded) {
    error[0] = uint8_t(input[0] - coded[0]);
    error[1] = 0; // the tag byte has no error
}
inline void ES_KT40StoreError2(uint8_t* error, const uint8_t* input, const uint8_t* coded) {
    error[0] = uint8_t(input[0] - coded[0]);
    error[1] = uint8_t(input[1] - coded[1]);
}
inline void ES_KT40StoreError3(uint8_t* error, const uint8_t* input, const uint8_t* coded) {
    for (int32_t c = 0; c < 3; ++c) {
        error[c] = uint8_t(input[c] - coded[c]);
    }
    error[3] = 0;
}
inline void ES_KT40StoreError4(uint8_t* error, const uint8_t* input, const uint8_t* coded) {
    for (int32_t c = 0; c < 4; ++c) {
        error[c] = uint8_t(input[c] - coded[c]);
    }
}
// One packed byte subtraction.
inline void ES_KT40StoreError4Mmx(uint8_t* error, const uint8_t* input, const uint8_t* coded) {
    const __m128i d = _mm_sub_epi8(_mm_cvtsi32_si128(int(ES_KT40Load32(input))),
                                   _mm_cvtsi32_si128(int(ES_KT40Load32(coded))));
    ES_KT40Store32(error, uint32_t(_mm_cvtsi128_si32(d)));
}

// ---------------------------------------------------------------------------
// E. Pixel copies, source to destination

inline void ES_KT40CopyPixel8(const uint8_t* source, uint8_t* target) {
    target[0] = source[0];
}
inline void ES_KT40CopyChannel0(const uint8_t* source, uint8_t* target) {
    target[0] = source[0];
}
inline void ES_KT40CopyPixel16(const uint8_t* source, uint8_t* target) {
    std::memcpy(target, source, 2);
}
inline void ES_KT40CopyPixel32(const uint8_t* source, uint8_t* target) {
    std::memcpy(target, source, 4);
}
inline void ES_KT40CopyChannels012(const uint8_t* source, uint8_t* target) {
    std::memcpy(target, source, 3);
}
inline void ES_KT40CopyChannels123(const uint8_t* source, uint8_t* target) {
    std::memcpy(target + 1, source + 1, 3);
}

// ---------------------------------------------------------------------------
// F. Tolerance match at p with tolerance t: the nearest candidate (the
// earlier list position on equal distances) within t lends its replaced
// channels to the pixel, and the error record gets input minus new value.
// 1 when the whole working pixel now equals the candidate; 0 when none is
// within t (pixel and error untouched) or a kept byte still differs.

using ES_KT40DistanceFn = int32_t (*)(const uint8_t*, const uint8_t*);
using ES_KT40CopyFn = void (*)(const uint8_t*, uint8_t*);
using ES_KT40StoreErrorFn = void (*)(uint8_t*, const uint8_t*, const uint8_t*);

// `CandidateFirst`: the distance takes the candidate as its first pixel.
template <int P, ES_KT40DistanceFn Distance, bool CandidateFirst, ES_KT40CopyFn Copy,
          ES_KT40StoreErrorFn Store>
inline int32_t ES_KT40MatchT(uint8_t* p, ES_KT40Candidate* const* list, int32_t tolerance,
                             int32_t* position, uint8_t* error) {
    int32_t best = tolerance + 1;
    int32_t chosen = -1;
    for (int32_t k = 0; k < 5; ++k) {
        const uint8_t* r = p + list[k]->offset * P;
        const int32_t d = CandidateFirst ? Distance(r, p) : Distance(p, r);
        if (d < best) {
            best = d;
            chosen = k;
        }
    }
    if (chosen < 0) {
        return 0;
    }
    *position = chosen;
    const uint8_t* r = p + list[chosen]->offset * P;
    uint8_t input[P];
    std::memcpy(input, p, P);
    Copy(r, p);
    Store(error, input, p);
    return std::memcmp(p, r, P) == 0 ? 1 : 0;
}

#define KT40_MATCH(name, P, distance, candidateFirst, copy, store)                                 \
    inline int32_t name(uint8_t* p, ES_KT40Candidate* const* list, int32_t tolerance,              \
                        int32_t* position, uint8_t* error) {                                       \
        return ES_KT40MatchT<P, distance, candidateFirst, copy, store>(p, list, tolerance,         \
                                                                       position, error);           \
    }
KT40_MATCH(ES_KT40Match8, 1, ES_KT40Distance1, false, ES_KT40CopyPixel8, ES_KT40StoreError1)
KT40_MATCH(ES_KT40Match16, 2, ES_KT40Distance2, false, ES_KT40CopyPixel16, ES_KT40StoreError2)
KT40_MATCH(ES_KT40MatchValueOfTagged, 2, ES_KT40Distance1, false, ES_KT40CopyChannel0,
           ES_KT40StoreError1Of2)
KT40_MATCH(ES_KT40Match3Of4, 4, ES_KT40Distance3, false, ES_KT40CopyPixel32, ES_KT40StoreError3)
KT40_MATCH(ES_KT40Match4, 4, ES_KT40Distance4, false, ES_KT40CopyPixel32, ES_KT40StoreError4)
KT40_MATCH(ES_KT40Match3Keep4th, 4, ES_KT40Distance3, false, ES_KT40CopyChannels012,
           ES_KT40StoreError3)
// Byte 0 is not replaced, so its error is 0 like that of a cleared record.
KT40_MATCH(ES_KT40Match3High, 4, ES_KT40Distance3High, false, ES_KT40CopyChannels123,
           ES_KT40StoreError4)
KT40_MATCH(ES_KT40Match3Guard255, 4, ES_KT40Distance3Guard255, true, ES_KT40CopyPixel32,
           ES_KT40StoreError3)
KT40_MATCH(ES_KT40Match4Mmx, 4, ES_KT40Distance4Mmx, false, ES_KT40CopyPixel32,
           ES_KT40StoreError4Mmx)
KT40_MATCH(ES_KT40Match4Keep4thMmx, 4, ES_KT40Distance4Mmx, false, ES_KT40CopyChannels012,
           ES_KT40StoreError4Mmx)
KT40_MATCH(ES_KT40Match3HighMmx, 4, ES_KT40Distance3HighMmx, false, ES_KT40CopyChannels123,
           ES_KT40StoreError4Mmx)
KT40_MATCH(ES_KT40Match4Guard255Mmx, 4, ES_KT40Distance4Guard255Mmx, false, ES_KT40CopyPixel32,
           ES_KT40StoreError4Mmx)
KT40_MATCH(ES_KT40Match4Sse, 4, ES_KT40Distance4Sse, false, ES_KT40CopyPixel32,
           ES_KT40StoreError4Mmx)
KT40_MATCH(ES_KT40Match4Keep4thSse, 4, ES_KT40Distance4Sse, false, ES_KT40CopyChannels012,
           ES_KT40StoreError4Mmx)
KT40_MATCH(ES_KT40Match3HighSse, 4, ES_KT40Distance3HighSse, false, ES_KT40CopyChannels123,
           ES_KT40StoreError4Mmx)
KT40_MATCH(ES_KT40Match4Guard255Sse, 4, ES_KT40Distance4Guard255Sse, false, ES_KT40CopyPixel32,
           ES_KT40StoreError4Mmx)
#undef KT40_MATCH

// ---------------------------------------------------------------------------
// G. Diffusion into a literal pixel from the errors at the four diffusion
// offsets (in pixels from the pixel's own error record): left on the current
// error line, above, above + 1 and above + 3 on the previous one.

// Exact sum: value + (4 e0 + 2 e1 + e2 + e3) / 8, truncated toward zero,
// clamped to 0..255.
template <int P>
inline void ES_KT40DiffuseSum(uint8_t* pixel, const uint8_t* error, const int32_t* offsets,
                              int32_t channels) {
    for (int32_t c = 0; c < channels; ++c) {
        const int32_t e0 = int8_t(error[offsets[0] * P + c]);
        const int32_t e1 = int8_t(error[offsets[1] * P + c]);
        const int32_t e2 = int8_t(error[offsets[2] * P + c]);
        const int32_t e3 = int8_t(error[offsets[3] * P + c]);
        const int32_t v = pixel[c] + (4 * e0 + 2 * e1 + e2 + e3) / 8;
        pixel[c] = uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
    }
}

// Floor of the mean of two signed bytes, four bytes at once: the bytes are
// taken with their top bit flipped and averaged as x & y + (x ^ y) / 2.
inline uint32_t ES_KT40AverageBytes(uint32_t x, uint32_t y) {
    x ^= 0x80808080u;
    y ^= 0x80808080u;
    return ((x & y) + (((x ^ y) >> 1) & 0x7F7F7F7Fu)) ^ 0x80808080u;
}

// Halving cascade: value + avg(e0, avg(e1, avg(e2, e3))), clamped to 0..limit.
inline void ES_KT40DiffuseCascade(uint8_t* pixel, const uint8_t* error, const int32_t* offsets,
                                  int32_t channels, int32_t limit) {
    const uint32_t h1 = ES_KT40AverageBytes(ES_KT40Load32(error + offsets[2] * 4),
                                            ES_KT40Load32(error + offsets[3] * 4));
    const uint32_t h2 = ES_KT40AverageBytes(ES_KT40Load32(error + offsets[1] * 4), h1);
    const uint32_t h3 = ES_KT40AverageBytes(ES_KT40Load32(error + offsets[0] * 4), h2);
    for (int32_t c = 0; c < channels; ++c) {
        const int32_t v = pixel[c] + int8_t(uint8_t(h3 >> (8 * c)));
        pixel[c] = uint8_t(v < 0 ? 0 : v > limit ? limit : v);
    }
}

// 16-bit lanes: every byte b widened to 256 b + (b mod 256); the pixel taken
// with its top bit flipped and shifted right by 5, e0 by 6, e1 by 7, e2 and e3
// by 8; summed with signed saturation, shifted right by 3, packed to signed
// bytes with saturation and flipped back.
inline uint32_t ES_KT40DiffuseLanes(uint32_t pixel, uint32_t e0, uint32_t e1, uint32_t e2,
                                    uint32_t e3) {
    const auto widen = [](uint32_t v) {
        const __m128i x = _mm_cvtsi32_si128(int(v));
        return _mm_unpacklo_epi8(x, x);
    };
    __m128i s = _mm_srai_epi16(widen(pixel ^ 0x80808080u), 5);
    s = _mm_adds_epi16(s, _mm_srai_epi16(widen(e3), 8));
    s = _mm_adds_epi16(s, _mm_srai_epi16(widen(e2), 8));
    s = _mm_adds_epi16(s, _mm_srai_epi16(widen(e1), 7));
    s = _mm_adds_epi16(s, _mm_srai_epi16(widen(e0), 6));
    s = _mm_srai_epi16(s, 3);
    return uint32_t(_mm_cvtsi128_si32(_mm_packs_epi16(s, s))) ^ 0x80808080u;
}

template <int P>
inline uint32_t ES_KT40DiffuseLanesAt(const uint8_t* pixel, const uint8_t* error,
                                      const int32_t* offsets) {
    return ES_KT40DiffuseLanes(
        ES_KT40LoadPixel<P>(pixel), ES_KT40LoadPixel<P>(error + offsets[0] * P),
        ES_KT40LoadPixel<P>(error + offsets[1] * P), ES_KT40LoadPixel<P>(error + offsets[2] * P),
        ES_KT40LoadPixel<P>(error + offsets[3] * P));
}

inline void ES_KT40Diffuse1(uint8_t* pixel, const uint8_t* error, const int32_t* offsets) {
    ES_KT40DiffuseSum<1>(pixel, error, offsets, 1);
}
inline void ES_KT40Diffuse2(uint8_t* pixel, const uint8_t* error, const int32_t* offsets) {
    ES_KT40DiffuseSum<2>(pixel, error, offsets, 2);
}
inline void ES_KT40DiffuseValueOfTagged(uint8_t* pixel, const uint8_t* error,
                                        const int32_t* offsets) {
    ES_KT40DiffuseSum<2>(pixel, error, offsets, 1);
}
inline void ES_KT40Diffuse3(uint8_t* pixel, const uint8_t* error, const int32_t* offsets) {
    ES_KT40DiffuseCascade(pixel, error, offsets, 3, 255);
}
inline void ES_KT40Diffuse4(uint8_t* pixel, const uint8_t* error, const int32_t* offsets) {
    ES_KT40DiffuseCascade(pixel, error, offsets, 4, 255);
}
inline void ES_KT40Diffuse3Max254(uint8_t* pixel, const uint8_t* error, const int32_t* offsets) {
    ES_KT40DiffuseCascade(pixel, error, offsets, 3, 254);
}
inline void ES_KT40Diffuse2Mmx(uint8_t* pixel, const uint8_t* error, const int32_t* offsets) {
    const uint16_t v = uint16_t(ES_KT40DiffuseLanesAt<2>(pixel, error, offsets));
    std::memcpy(pixel, &v, 2);
}
inline void ES_KT40Diffuse4Mmx(uint8_t* pixel, const uint8_t* error, const int32_t* offsets) {
    ES_KT40Store32(pixel, ES_KT40DiffuseLanesAt<4>(pixel, error, offsets));
}
// A byte of 255 becomes 254.
inline void ES_KT40Diffuse4Max254Mmx(uint8_t* pixel, const uint8_t* error, const int32_t* offsets) {
    const __m128i v = _mm_cvtsi32_si128(int(ES_KT40DiffuseLanesAt<4>(pixel, error, offsets)));
    const __m128i full = _mm_cmpeq_epi8(v, _mm_set1_epi8(char(0xFF)));
    ES_KT40Store32(pixel, uint32_t(_mm_cvtsi128_si32(_mm_add_epi8(v, full))));
}
// The unsigned minimum of every byte and 254.
inline void ES_KT40Diffuse4Max254Sse(uint8_t* pixel, const uint8_t* error, const int32_t* offsets) {
    const __m128i v = _mm_cvtsi32_si128(int(ES_KT40DiffuseLanesAt<4>(pixel, error, offsets)));
    ES_KT40Store32(pixel, uint32_t(_mm_cvtsi128_si32(_mm_min_epu8(v, _mm_set1_epi8(char(0xFE))))));
}
