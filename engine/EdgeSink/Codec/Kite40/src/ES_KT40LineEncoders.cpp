// The element line encoders of the KT40 line coder and their companions
// (see ES_KT40LineCoder.h).
//
// One encoder template serves all 42 members; a member is the template with
// the pixel steps of its element type and processor form (distance, match,
// diffusion, literal) and the bit writer's mode. Per pixel:
//   1. tolerance w = table[pending run] (0 from a run of 64 on);
//   2. exact search (when w or the last approximation error v is 0): the
//      longest run over the five candidates, the earlier list position on
//      equal lengths; none and w = 0: a literal;
//   3. tolerance search: the nearest candidate within w lends its replaced
//      bytes; a pixel that then equals it is a run of one, else it goes on,
//      with diffusion, to a literal;
//   4. a run either extends the pending run (list position 0) or writes the
//      pending run and becomes the new pending run, its candidate moving to
//      the front; pending runs of 17,057 pixels or more are cut into chunks;
//   5. a literal writes the pending run, then the literal.
#include "ES_KT40Code.h"
#include "ES_KT40Helpers.h"
#include "ES_KT40WindowCodes.h"

#include <cstring>

namespace {

// ---------------------------------------------------------------------------
// The steps of each member: working bytes, tolerance match, diffusion, and
// the literal's coded channels (from byte 0; the packed form takes the four
// differences at once) or, for a tagged pixel, its tag bits.

template <int WorkBytes, auto MatchFn, auto DiffuseFn, int Channels, bool Packed = false,
          int TagBits = 0>
struct Steps {
    static constexpr int P = WorkBytes;
    static constexpr auto Match = MatchFn;
    static constexpr auto Diffuse = DiffuseFn;
    template <class W>
    ES_KT40_INLINE static void Literal(W& w, const ES_KT40CodeEntry& mode, const uint8_t* p) {
        if constexpr (TagBits != 0) {
            ES_KT40EmitTagLiteral(w, mode, p, p - P, TagBits);
        } else if constexpr (Packed) {
            ES_KT40EmitLiteralPacked(w, mode, p, p - P, Channels);
        } else {
            ES_KT40EmitLiteral(w, mode, p, p - P, Channels);
        }
    }
    // The literal's code, not yet written.
    ES_KT40_INLINE static ES_KT40Bits Bits(const ES_KT40CodeEntry& mode, const uint8_t* p) {
        struct Keep {
            ES_KT40Bits bits;
            ES_KT40_INLINE void Put(const ES_KT40Bits& b) { bits = b; }
        } keep;
        Literal(keep, mode, p);
        return keep.bits;
    }
    // Whether a literal's code can be built from its byte differences to
    // the left pixel (no tag bits: every coded channel is one difference).
    static constexpr bool kFromDifferences = TagBits == 0;
    // The same code as Bits from the pixel's byte differences to its left
    // pixel `d` (byte c: channel c), as a hit window keeps them.
    ES_KT40_INLINE static ES_KT40Bits BitsOf(const ES_KT40CodeEntry& mode, uint32_t d) {
        ES_KT40Bits b;
        b.Add(mode);
        ES_KT40AddDifferences(b, d, Channels);
        return b;
    }
    // How the window codes (ES_KT40WindowCodes, the AVX2 form) give the
    // code of BitsOf for three or four channels: the literal mode symbol,
    // the first two differences as a pair, then the last one or two.
    static constexpr uint32_t kWindowMaskB = Channels == 4 ? 0xFFFF : 0xFF;
    static constexpr const uint32_t* kWindowTableB =
        Channels == 4 ? ES_KT40DifferencePairs.entries : ES_KT40PackedDifferences.entries;
};

using Type0 = Steps<1, ES_KT40Match8, ES_KT40Diffuse1, 1>;
using Type1 = Steps<2, ES_KT40Match16, ES_KT40Diffuse2, 2>;
using Type1Lanes = Steps<2, ES_KT40Match16, ES_KT40Diffuse2Mmx, 2>;
// Types 2, 4 and 5: three channels and a zero pad byte.
using Type2 = Steps<4, ES_KT40Match3Of4, ES_KT40Diffuse3, 3>;
using Type2Mmx = Steps<4, ES_KT40Match4Mmx, ES_KT40Diffuse4Mmx, 3, true>;
using Type2Sse = Steps<4, ES_KT40Match4Sse, ES_KT40Diffuse4Mmx, 3, true>;
using Type3 = Steps<4, ES_KT40Match4, ES_KT40Diffuse4, 4>;
using Type3Mmx = Steps<4, ES_KT40Match4Mmx, ES_KT40Diffuse4Mmx, 4, true>;
using Type3Sse = Steps<4, ES_KT40Match4Sse, ES_KT40Diffuse4Mmx, 4, true>;
// A value byte and a 2- or 3-bit tag byte: another tag ends an approximation
// in a literal.
using Type9 = Steps<2, ES_KT40MatchValueOfTagged, ES_KT40DiffuseValueOfTagged, 1, false, 2>;
using Type10 = Steps<2, ES_KT40MatchValueOfTagged, ES_KT40DiffuseValueOfTagged, 1, false, 3>;
// An attribute byte last, kept by an approximation.
using Type31 = Steps<4, ES_KT40Match3Keep4th, ES_KT40Diffuse3, 4>;
using Type31Mmx = Steps<4, ES_KT40Match4Keep4thMmx, ES_KT40Diffuse4Mmx, 4, true>;
using Type31Sse = Steps<4, ES_KT40Match4Keep4thSse, ES_KT40Diffuse4Mmx, 4, true>;
// An attribute byte first (its errors are always 0, so diffusion keeps it).
using Type55 = Steps<4, ES_KT40Match3High, ES_KT40Diffuse4, 4>;
using Type55Mmx = Steps<4, ES_KT40Match3HighMmx, ES_KT40Diffuse4Mmx, 4, true>;
using Type55Sse = Steps<4, ES_KT40Match3HighSse, ES_KT40Diffuse4Mmx, 4, true>;
// Three channels in which 255 stays exact: a candidate byte of 255 counts as
// distance 255 and diffusion stays at 254 or below.
using Type130 = Steps<4, ES_KT40Match3Guard255, ES_KT40Diffuse3Max254, 3>;
using Type130Mmx = Steps<4, ES_KT40Match4Guard255Mmx, ES_KT40Diffuse4Max254Mmx, 3, true>;
using Type130Sse = Steps<4, ES_KT40Match4Guard255Sse, ES_KT40Diffuse4Max254Sse, 3, true>;

// ---------------------------------------------------------------------------
// The encoder

// The row into the current line slot (as ES_KT40LineCoder_LoadRow).
void LoadPixels(ES_KT40LineCoder* c, const uint8_t* row);

// The longest exact run over the candidates at p, their byte offsets in
// list order in `offsets` (candidate 0, the left pixel, at -P): the
// candidates whose pixel equals the one at p are found first without a
// branch per candidate (on busy lines there is none, or a run of one or two
// pixels), then their runs are scanned in list order, a later one only when
// its pixel at the best run's length matches too (a solid stretch is
// scanned once). Equal runs keep the earlier list position. 0 when no
// candidate equals the pixel (`index` is then not written).
// LongestRun from the candidates `hits` whose first pixel equals (bit k:
// list index k).
template <int P>
ES_KT40_INLINE int32_t LongestRunFrom(const uint8_t* p, uint32_t hits, const int32_t* offsets,
                                      int32_t* index) {
    int32_t best = 0;
    for (; hits != 0; hits &= hits - 1) {
        const int32_t k = __builtin_ctz(hits);
        const uint8_t* q = p + offsets[k];
        if (best > 0 && ES_KT40LoadPixel<P>(p + best * P) != ES_KT40LoadPixel<P>(q + best * P)) {
            continue; // its run ends at or before `best`
        }
        int32_t run = 1;
        if (ES_KT40LoadPixel<P>(p + P) == ES_KT40LoadPixel<P>(q + P)) {
            const uint8_t* end = offsets[k] == -P ? ES_KT40ScanLeftRunT<P>(p + P)
                                                  : ES_KT40ScanEqualT<P>(p + P, q + P);
            run = int32_t((end - p) / P);
        }
        if (run > best) {
            best = run;
            *index = k;
        }
    }
    return best;
}

template <int P>
ES_KT40_INLINE int32_t LongestRun(const uint8_t* p, const int32_t* offsets, int32_t* index) {
    const uint32_t first = ES_KT40LoadPixel<P>(p);
    const uint32_t hits = uint32_t(first == ES_KT40LoadPixel<P>(p + offsets[0])) |
                          uint32_t(first == ES_KT40LoadPixel<P>(p + offsets[1])) << 1 |
                          uint32_t(first == ES_KT40LoadPixel<P>(p + offsets[2])) << 2 |
                          uint32_t(first == ES_KT40LoadPixel<P>(p + offsets[3])) << 3 |
                          uint32_t(first == ES_KT40LoadPixel<P>(p + offsets[4])) << 4;
    return LongestRunFrom<P>(p, hits, offsets, index);
}

// The candidates by number (bit n: candidate n) whose pixel equals the one
// at p, `offsets` their byte offsets by number (candidate 0, the left pixel,
// at -P). Four-byte pixels whose fifth candidate is the pixel two to the
// right above (`fifthAbove`) compare the four pixels above at once.
template <int P>
ES_KT40_INLINE uint32_t CandidatesEqual(const uint8_t* p, const int32_t* offsets, bool fifthAbove) {
    const uint32_t first = ES_KT40LoadPixel<P>(p);
    const uint32_t left = uint32_t(first == ES_KT40LoadPixel<P>(p - P));
    if constexpr (P == 4) {
        if (fifthAbove) {
            // Lanes: above-left, above, above-right, fifth.
            const __m128i above = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + offsets[2]));
            const uint32_t lanes = uint32_t(_mm_movemask_ps(
                _mm_castsi128_ps(_mm_cmpeq_epi32(above, _mm_set1_epi32(int32_t(first))))));
            return left | (lanes & 2u) | (lanes & 1u) << 2 | (lanes & 0xCu) << 1;
        }
    }
    return left | uint32_t(first == ES_KT40LoadPixel<P>(p + offsets[1])) << 1 |
           uint32_t(first == ES_KT40LoadPixel<P>(p + offsets[2])) << 2 |
           uint32_t(first == ES_KT40LoadPixel<P>(p + offsets[3])) << 3 |
           uint32_t(first == ES_KT40LoadPixel<P>(p + offsets[4])) << 4;
}

// True when no candidate equals the pixel at p: CandidatesEqual(...) == 0,
// with the four pixels above tested in their lane order.
template <int P>
ES_KT40_INLINE bool NoCandidateEquals(const uint8_t* p, const int32_t* offsets, bool fifthAbove) {
    if constexpr (P == 4) {
        if (fifthAbove) {
            const uint32_t first = ES_KT40LoadPixel<P>(p);
            const __m128i above = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + offsets[2]));
            const uint32_t lanes = uint32_t(_mm_movemask_ps(
                _mm_castsi128_ps(_mm_cmpeq_epi32(above, _mm_set1_epi32(int32_t(first))))));
            return (lanes | uint32_t(first == ES_KT40LoadPixel<P>(p - P))) == 0;
        }
    }
    return CandidatesEqual<P>(p, offsets, fifthAbove) == 0;
}

// The move-to-front list as its order (ES_KT40ListOrders): a move is one
// table look-up.
struct PackedOrder {
    uint32_t order = 0;
    ES_KT40_INLINE uint32_t At(int32_t k) const { return ES_KT40Orders.number[order][k]; }
    ES_KT40_INLINE void MoveToFront(int32_t index) { order = ES_KT40Orders.next[order][index]; }
    // The first list index of the candidates `numbers` (bit n: candidate n;
    // not empty).
    ES_KT40_INLINE int32_t FirstOf(uint32_t numbers) const {
        return ES_KT40Orders.first[order][numbers];
    }
};

// LongestRun over the candidates `hits` (by number) equals, taken in the
// order of the packed list.
template <int P>
ES_KT40_INLINE int32_t LongestRunOf(const uint8_t* p, uint32_t hits, const PackedOrder& list,
                                    const int32_t* offsets, int32_t* index) {
    int32_t inList[5];
    for (int32_t k = 0; k < 5; ++k) {
        inList[k] = offsets[list.At(k)];
    }
    uint32_t ordered = 0;
    for (int32_t k = 0; k < 5; ++k) {
        ordered |= ((hits >> list.At(k)) & 1u) << k;
    }
    return LongestRunFrom<P>(p, ordered, inList, index);
}

// The run state of a line: the pending run `m` and its mode symbol `t`
// (its list index less `o`, 1 when a run symbol came last), the line balance
// and the list as its order.
struct RunState {
    int32_t m;
    int32_t t;
    int32_t o;
    int32_t balance;
    uint32_t order;
};

// The hit windows of four-byte pixels whose fifth candidate is the pixel two
// to the right above, from px on while a window lies inside the line (up to
// `end`): sixteen pixels decided from their hits at once, a run counting the
// pixels whose hits keep one of its candidates, the longest and on equal
// lengths the earlier list position winning. A run reaching the window's end
// starts the next window. Returns where the windows stop: a run filling a
// whole window, or less than a window left; the pixel-by-pixel way goes on
// from there.
//
// The writer's state and the run state are plain locals here, loaded once
// and stored once, so the compiler keeps the writer and the pending run in
// registers through the loop (the line encoder's own, live across its other
// paths, went to the stack on every run).
//
// With `Wide`, the literal codes of each window are built at once
// (ES_KT40WindowCodes, AVX2): the body is shared by the SSE2 form and the
// AVX2 form below, each compiled for its target.
template <class S, bool Block, bool Wide>
ES_KT40_INLINE const uint8_t* CodeWindowsBody(const uint8_t* px, const uint8_t* const end,
                                              const int32_t aboveOffset, const int32_t codeRow,
                                              const ES_KT40CodeEntry literalMode,
                                              ES_KT40BitWriter<Block>* writer, RunState* state) {
    constexpr int P = S::P;
    static_assert(!Wide || S::kFromDifferences);
    __m128i bits[5];
    ES_KT40HitBits(0x1Fu, bits);
    ES_KT40HitWindow window;
    ES_KT40WindowCodes codes;
    ES_KT40BitWriter<Block> w = *writer;
    int32_t m = state->m;
    int32_t t = state->t;
    int32_t o = state->o;
    int32_t balance = state->balance;
    uint32_t order = state->order;
    // The literal at px, pixel k of the window.
    const auto literalBits = [&](const uint8_t* at, int32_t k) __attribute__((always_inline)) {
        if constexpr (S::kFromDifferences) {
            return S::BitsOf(literalMode, ES_KT40Load32(window.differences + 4 * k));
        } else {
            return S::Bits(literalMode, at);
        }
    };
    while (end - px >= 16 * P) {
        window.template Fill<S::kFromDifferences>(px, px + aboveOffset, bits);
        if constexpr (Wide) {
            // Each pixel's code is built first (a literal's, or none), the
            // runs then go through the window and join their codes to the
            // pixel after them, and the window's codes go out in pixel
            // order without a branch on the literals.
            ES_KT40BuildWindowCodes<0, 0xFFFF, 16, S::kWindowMaskB, true>(
                window.differences, ES_KT40DifferencePairs.entries, S::kWindowTableB, literalMode,
                &codes, window.hits);
            ES_KT40WindowRuns<ES_KT40BitWriter<Block>> joined{codes, w, codeRow};
            int32_t j = 0;
            int32_t stop = 16;
            while (j < 16) {
                if (((window.literals >> j) & 1u) != 0) {
                    if (m > 0) {
                        joined.Join(j, ES_KT40RunBits(codeRow, t, m));
                        m = 0;
                    }
                    o = 0;
                    j += window.Literals(j);
                    continue;
                }
                uint32_t live = 0;
                const int32_t length = window.RunBounded(j, &live);
                if (j + length == 16) {
                    stop = j;
                    break;
                }
                const uint32_t found = ES_KT40Orders.firstAndFront[order][live];
                const int32_t u = int32_t(found & 0xFFu);
                if (u == 0 && m > 0) {
                    m += length;
                } else {
                    if (m > 0) {
                        joined.Join(j, ES_KT40RunBits(codeRow, t, m));
                        o = 1;
                    }
                    t = u - o;
                    if (t == 0) {
                        ++balance;
                    }
                    order = found >> 8;
                    m = length;
                }
                if (m >= ES_KT40_MAX_RUN) [[unlikely]] {
                    // Only a pending run brought in and extended reaches it,
                    // before anything of this window is written: its chunks
                    // go out now.
                    const int32_t chunks = m / ES_KT40_MAX_RUN;
                    for (int32_t k = 0; k < chunks; ++k) {
                        w.Run(codeRow, k == 0 ? t : 0, ES_KT40_MAX_RUN);
                    }
                    balance += chunks;
                    o = 0;
                    t = 0;
                    m %= ES_KT40_MAX_RUN;
                }
                j += length;
            }
            balance -= __builtin_popcount(window.literals & ((1u << stop) - 1));
            joined.Write(stop);
            px += stop * P;
            if (stop == 0) {
                break;
            }
            continue;
        }
        // px stays at the window's start until the loop ends: the window's
        // pixels are found from j.
        int32_t j = 0;
        while (j < 16) {
            if (((window.literals >> j) & 1u) != 0) {
                const int32_t n = window.Literals(j);
                if (m > 0) {
                    w.Run(codeRow, t, m);
                    m = 0;
                }
                int32_t i = 0;
                for (; i + 2 <= n; i += 2) {
                    ES_KT40PutTwo(w, literalBits(px + (j + i) * P, j + i),
                                  literalBits(px + (j + i + 1) * P, j + i + 1));
                }
                if (i < n) {
                    w.Put(literalBits(px + (j + i) * P, j + i));
                }
                balance -= n;
                o = 0;
                j += n;
                continue;
            }
            uint32_t live = 0;
            const int32_t length = window.RunBounded(j, &live);
            if (j + length == 16) {
                break;
            }
            // The run's list index and the order after it in one look-up.
            const uint32_t found = ES_KT40Orders.firstAndFront[order][live];
            const int32_t u = int32_t(found & 0xFFu);
            if (u == 0 && m > 0) {
                m += length;
            } else {
                if (m > 0) {
                    w.Run(codeRow, t, m);
                    o = 1;
                }
                t = u - o;
                if (t == 0) {
                    ++balance;
                }
                order = found >> 8;
                m = length;
            }
            if (m >= ES_KT40_MAX_RUN) [[unlikely]] {
                // Only a pending run brought in (from the pixel-by-pixel way
                // or the lines before) reaches it: runs within a window are
                // shorter than sixteen pixels.
                const int32_t chunks = m / ES_KT40_MAX_RUN;
                for (int32_t k = 0; k < chunks; ++k) {
                    w.Run(codeRow, k == 0 ? t : 0, ES_KT40_MAX_RUN);
                }
                balance += chunks;
                o = 0;
                t = 0;
                m %= ES_KT40_MAX_RUN;
            }
            j += length;
        }
        px += j * P;
        if (j == 0) {
            break;
        }
    }
    *writer = w;
    state->m = m;
    state->t = t;
    state->o = o;
    state->balance = balance;
    state->order = order;
    return px;
}

// The window loop in its SSE2 form and, for literals coded from their
// differences, in its AVX2 form. Out of line, so that the loop's registers
// do not depend on what the line encoder around it holds.
template <class S, bool Block>
__attribute__((noinline)) const uint8_t*
CodeWindows(const uint8_t* px, const uint8_t* const end, const int32_t aboveOffset,
            const int32_t codeRow, const ES_KT40CodeEntry literalMode,
            ES_KT40BitWriter<Block>* writer, RunState* state) {
    return CodeWindowsBody<S, Block, false>(px, end, aboveOffset, codeRow, literalMode, writer,
                                            state);
}
template <class S, bool Block>
__attribute__((noinline, target("avx2,bmi,bmi2"))) const uint8_t*
CodeWindowsWide(const uint8_t* px, const uint8_t* const end, const int32_t aboveOffset,
                const int32_t codeRow, const ES_KT40CodeEntry literalMode,
                ES_KT40BitWriter<Block>* writer, RunState* state) {
    if constexpr (S::kFromDifferences) {
        return CodeWindowsBody<S, Block, true>(px, end, aboveOffset, codeRow, literalMode, writer,
                                               state);
    } else {
        return CodeWindowsBody<S, Block, false>(px, end, aboveOffset, codeRow, literalMode, writer,
                                                state);
    }
}

template <class S, bool Block> void Encode(ES_KT40LineCoder* c, const uint8_t* row) {
    constexpr int P = S::P;
    ES_KT40LineCoder_PrepareLine(c);
    LoadPixels(c, row);
    const int32_t width = c->width;
    uint8_t* const line = c->curLine;
    uint8_t* const error = c->curError;
    // The error slot is cleared only when a tolerance match of its earlier
    // line wrote into it (or it is not known to be clear).
    const uint32_t slotBit = 1u << (c->lineNumber & 1);
    if ((c->errorClean & slotBit) == 0) {
        std::memset(error, 0, size_t(width) * P);
    }
    bool errorsWritten = false;
    // Byte offsets of the candidates in list order (candidate 0, the left
    // pixel, at -P), moved to the front with their list entries.
    // The list itself is held in locals for the line (the code bytes stored
    // could be any memory to the compiler), as are the mode-code row and its
    // literal symbol, which change only at the line end.
    ES_KT40Candidate* list[5];
    int32_t offsets[5];
    for (int32_t k = 0; k < 5; ++k) {
        list[k] = c->mtf[k];
        offsets[k] = list[k]->offset * P;
    }
    const int32_t codeRow = c->codeRow;
    const ES_KT40CodeEntry literalMode = ES_KT40ModeCodes[codeRow * 7 + ES_KT40_MODE_LITERAL];
    // An approximation may change the pixels the run-stopper is built from
    // (the last pixel and the fifth candidate's), so within that reach of the
    // line end the stopper is rebuilt before every exact search.
    const int32_t zone =
        c->fifthDistance > ES_KT40_SENTINEL_ZONE ? c->fifthDistance : ES_KT40_SENTINEL_ZONE;
    int32_t m = c->pendingRun;
    int32_t t = c->modeIndex;
    int32_t o = c->lastRun;
    int32_t balance = 0;
    uint32_t v = 0; // the last approximation error, as a whole pixel
    ES_KT40BitWriter<Block> w(c);
    ES_KT40LineCoder_SetSentinel(c, width);

    // A run of `length` pixels of the candidate at list index u; `move`
    // moves the list entry to the front.
    const auto runWith = [&](int32_t u, int32_t length, const auto& move)
                             __attribute__((always_inline)) {
        if (u == 0 && m > 0) {
            m += length;
        } else {
            if (m > 0) {
                w.Run(codeRow, t, m);
                o = 1;
            }
            t = u - o;
            if (t == 0) {
                ++balance;
            }
            move(u);
            m = length;
        }
        if (m >= ES_KT40_MAX_RUN) {
            const int32_t chunks = m / ES_KT40_MAX_RUN;
            for (int32_t k = 0; k < chunks; ++k) {
                w.Run(codeRow, k == 0 ? t : 0, ES_KT40_MAX_RUN);
            }
            balance += chunks;
            o = 0;
            t = 0;
            m %= ES_KT40_MAX_RUN;
        }
    };
    const auto run = [&](int32_t u, int32_t length) __attribute__((always_inline)) {
        runWith(u, length, [&](int32_t index) __attribute__((always_inline)) {
            ES_KT40Candidate* front = list[index];
            const int32_t frontOffset = offsets[index];
            for (int32_t i = index; i > 0; --i) {
                list[i] = list[i - 1];
                offsets[i] = offsets[i - 1];
            }
            list[0] = front;
            offsets[0] = frontOffset;
        });
    };
    const auto literal = [&](const uint8_t* px) __attribute__((always_inline)) {
        if (m > 0) {
            w.Run(codeRow, t, m);
            m = 0;
        }
        S::Literal(w, literalMode, px);
        --balance;
        o = 0;
    };

    // The longest exact run of a candidate at px (0 when none equals it).
    const auto exactRun = [&](const uint8_t* px, int32_t* u) __attribute__((always_inline)) {
        return LongestRun<P>(px, offsets, u);
    };

    // A line whose tolerance table is all 0 has exact runs and literals
    // only: no pixel changes, so neither the run-stopper nor the tolerance
    // needs a look per pixel.
    bool lossless = true;
    for (int32_t k = 0; k < 64; ++k) {
        lossless = lossless && c->tolerance[k] == 0;
    }
    if (lossless) {
        // The candidates by number: their entries and byte offsets; the list
        // as packed numbers.
        ES_KT40Candidate* byNumber[5];
        int32_t offsetOf[5];
        PackedOrder order;
        uint8_t numbers[5];
        for (int32_t k = 0; k < 5; ++k) {
            const int32_t n = list[k]->number;
            byNumber[n] = list[k];
            offsetOf[n] = n == 0 ? -P : list[k]->offset * P;
            numbers[k] = uint8_t(n);
        }
        order.order = uint32_t(vast::ListOrderOf(numbers));
        const bool fifthAbove = c->fifthDistance == 1;
        const bool wide = P == 4 && S::kFromDifferences && ES_KT40_WideVectorsInUse();
        const uint8_t* px = line;
        const uint8_t* const end = line + width * P;
        while (px < end) {
            if constexpr (P == 4) {
                // Hit windows while they lie inside the line; a run that
                // fills a whole window goes the pixel-by-pixel way below.
                if (fifthAbove && end - px >= 16 * P) {
                    RunState state{m, t, o, balance, order.order};
                    px = wide ? CodeWindowsWide<S, Block>(px, end, offsetOf[1], codeRow,
                                                          literalMode, &w, &state)
                              : CodeWindows<S, Block>(px, end, offsetOf[1], codeRow, literalMode,
                                                      &w, &state);
                    m = state.m;
                    t = state.t;
                    o = state.o;
                    balance = state.balance;
                    order.order = state.order;
                    if (px == end) {
                        break;
                    }
                }
            }
            uint32_t hits = CandidatesEqual<P>(px, offsetOf, fifthAbove);
            if (hits == 0) {
                // Literals up to the next pixel a candidate equals.
                if (m > 0) {
                    w.Run(codeRow, t, m);
                    m = 0;
                }
                const uint8_t* const from = px;
                do {
                    S::Literal(w, literalMode, px);
                    px += P;
                } while (px < end && NoCandidateEquals<P>(px, offsetOf, fifthAbove));
                balance -= int32_t((px - from) / P);
                o = 0;
                if (px == end) {
                    break;
                }
                hits = CandidatesEqual<P>(px, offsetOf, fifthAbove);
            }
            int32_t u = 0;
            const int32_t length = LongestRunOf<P>(px, hits, order, offsetOf, &u);
            runWith(u, length, [&](int32_t index) __attribute__((always_inline)) {
                order.MoveToFront(index);
            });
            px += length * P;
        }
        for (int32_t k = 0; k < 5; ++k) {
            list[k] = byNumber[order.At(k)];
        }
    }
    for (int32_t p = 0; !lossless && p < width;) {
        const int32_t tolerance = m < 64 ? c->tolerance[m] : 0;
        uint8_t* px = line + p * P;
        if (tolerance == 0 || v == 0) {
            if (width - p < zone) {
                ES_KT40LineCoder_SetSentinel(c, width);
            }
            int32_t u = 0;
            const int32_t length = exactRun(px, &u);
            if (length > 0) {
                run(u, length);
                p += length;
                continue;
            }
            if (tolerance == 0) {
                literal(px);
                ++p;
                continue;
            }
        }
        int32_t u = 0;
        uint8_t* e = error + p * P;
        errorsWritten = true;
        if (S::Match(px, list, tolerance, &u, e) != 0) {
            v = ES_KT40LoadPixel<P>(e);
            run(u, 1);
        } else {
            S::Diffuse(px, e, c->diffusion);
            literal(px);
        }
        ++p;
    }

    for (int32_t k = 0; k < 5; ++k) {
        c->mtf[k] = list[k];
    }
    line[width * P] = uint8_t(c->fillByte);
    c->errorClean = errorsWritten ? c->errorClean & ~slotBit : c->errorClean | slotBit;
    c->pendingRun = m;
    c->modeIndex = t;
    c->lastRun = o;
    w.Store();
    if constexpr (Block) {
        ES_KT40LineCoder_UpdateRowBlock(c, balance);
    } else {
        ES_KT40LineCoder_UpdateRow(c, balance);
    }
    ++c->lineNumber;
}

} // namespace

// ---------------------------------------------------------------------------
// The named members

#define KT40_MEMBERS(type, steps)                                                                  \
    void ES_KT40LineCoder_Encode##type(ES_KT40LineCoder* c, const uint8_t* row) {                  \
        Encode<steps, false>(c, row);                                                              \
    }                                                                                              \
    void ES_KT40LineCoder_BlockEncode##type(ES_KT40LineCoder* c, const uint8_t* row) {             \
        Encode<steps, true>(c, row);                                                               \
    }
KT40_MEMBERS(Type0, Type0)
KT40_MEMBERS(Type1, Type1)
KT40_MEMBERS(Type1Mmx, Type1Lanes)
KT40_MEMBERS(Type1Sse, Type1Lanes)
KT40_MEMBERS(Type2, Type2)
KT40_MEMBERS(Type2Mmx, Type2Mmx)
KT40_MEMBERS(Type2Sse, Type2Sse)
KT40_MEMBERS(Type3, Type3)
KT40_MEMBERS(Type3Mmx, Type3Mmx)
KT40_MEMBERS(Type3Sse, Type3Sse)
KT40_MEMBERS(Type9, Type9)
KT40_MEMBERS(Type10, Type10)
KT40_MEMBERS(Type31, Type31)
KT40_MEMBERS(Type31Mmx, Type31Mmx)
KT40_MEMBERS(Type31Sse, Type31Sse)
KT40_MEMBERS(Type55, Type55)
KT40_MEMBERS(Type55Mmx, Type55Mmx)
KT40_MEMBERS(Type55Sse, Type55Sse)
KT40_MEMBERS(Type130, Type130)
KT40_MEMBERS(Type130Mmx, Type130Mmx)
KT40_MEMBERS(Type130Sse, Type130Sse)
#undef KT40_MEMBERS

// ---------------------------------------------------------------------------
// Selection: the SSE form when the SSE bit is set, else the MMX form when the
// MMX bit is set, else the plain form.

namespace {

using Forms = CPU_Forms<ES_KT40LineEncoder>;
struct Members {
    Forms line, block;
};

#define KT40_FORMS(plain, mmx, sse)                                                                \
    {                                                                                              \
        {ES_KT40LineCoder_Encode##plain, ES_KT40LineCoder_Encode##mmx,                             \
         ES_KT40LineCoder_Encode##sse},                                                            \
        {                                                                                          \
            ES_KT40LineCoder_BlockEncode##plain, ES_KT40LineCoder_BlockEncode##mmx,                \
                ES_KT40LineCoder_BlockEncode##sse                                                  \
        }                                                                                          \
    }

const Members* MembersFor(uint32_t type) {
    static constexpr Members type0 = KT40_FORMS(Type0, Type0, Type0);
    static constexpr Members type1 = KT40_FORMS(Type1, Type1Mmx, Type1Sse);
    static constexpr Members type2 = KT40_FORMS(Type2, Type2Mmx, Type2Sse);
    static constexpr Members type3 = KT40_FORMS(Type3, Type3Mmx, Type3Sse);
    static constexpr Members type9 = KT40_FORMS(Type9, Type9, Type9);
    static constexpr Members type10 = KT40_FORMS(Type10, Type10, Type10);
    static constexpr Members type31 = KT40_FORMS(Type31, Type31Mmx, Type31Sse);
    static constexpr Members type55 = KT40_FORMS(Type55, Type55Mmx, Type55Sse);
    static constexpr Members type130 = KT40_FORMS(Type130, Type130Mmx, Type130Sse);
    switch (type) {
    case 0:
        return &type0;
    case 1:
        return &type1;
    case 2:
    case 4:
    case 5:
        return &type2;
    case 3:
        return &type3;
    case 9:
        return &type9;
    case 10:
        return &type10;
    case 31:
        return &type31;
    case 55:
        return &type55;
    case 130:
        return &type130;
    default:
        return nullptr;
    }
}
#undef KT40_FORMS

} // namespace

ES_KT40LineEncoder ES_KT40LineCoder_FindLineEncoder(uint32_t features, uint32_t type) {
    const Members* m = MembersFor(type);
    return m != nullptr ? m->line.For(features) : nullptr;
}

ES_KT40LineEncoder ES_KT40LineCoder_SelectBlockEncoder(uint32_t features, uint32_t type) {
    const Members* m = MembersFor(type);
    return m != nullptr ? m->block.For(features) : nullptr;
}

// ---------------------------------------------------------------------------
// Companions

void ES_KT40LineCoder_PrepareLine(ES_KT40LineCoder* c) {
    const int32_t P = c->workBytes;
    const int32_t slot = c->width + ES_KT40_SLOT_EXTRA;
    uint8_t* a = c->lineBuffer + ES_KT40_LEFT_MARGIN * P;
    uint8_t* b = a + slot * P;
    uint8_t* ea = c->errorBuffer + ES_KT40_LEFT_MARGIN * P;
    uint8_t* eb = ea + slot * P;
    const bool even = (c->lineNumber & 1) == 0;
    c->curLine = even ? a : b;
    c->prevLine = even ? b : a;
    c->curError = even ? ea : eb;
    c->prevError = even ? eb : ea;
    const int32_t e = even ? slot : -slot; // from the current line to the previous one
    c->candidates[0].offset = -1;
    c->candidates[1].offset = e;
    c->candidates[2].offset = e - 1;
    c->candidates[3].offset = e + 1;
    c->candidates[4].offset = c->fifthDistance == 1 ? e + 2 : -c->fifthDistance;
    c->diffusion[0] = -1;
    c->diffusion[1] = e;
    c->diffusion[2] = e + 1;
    c->diffusion[3] = e + 3;
}

void ES_KT40LineCoder_LoadRow(ES_KT40LineCoder* c, const uint8_t* row) {
    LoadPixels(c, row);
    std::memset(c->curError, 0, size_t(c->width) * size_t(c->workBytes));
}

namespace {

void LoadPixels(ES_KT40LineCoder* c, const uint8_t* row) {
    const int32_t a = c->sourceBytes;
    const int32_t P = c->workBytes;
    const int32_t sign = c->orderSign;
    uint8_t* out = c->curLine;
    const size_t bytes = size_t(c->width) * size_t(P);
    if (sign == 0 && a == P) {
        std::memcpy(out, row, bytes);
    } else {
        const int32_t n = sign > 0 ? a - sign : a + sign;
        const int32_t from = sign > 0 ? sign : 0;
        const int32_t take = P == 4 && (a == 3 || a == 4) ? 3 : n > 0 ? (n < P ? n : P) : 0;
        for (int32_t x = 0; x < c->width; ++x, row += a, out += P) {
            std::memcpy(out, row + from, size_t(take));
            std::memset(out + take, 0, size_t(P - take));
        }
    }
}

} // namespace

void ES_KT40LineCoder_SetSentinel(ES_KT40LineCoder* c, int32_t position) {
    const int32_t P = c->workBytes;
    uint8_t* at = c->curLine + position * P;
    uint32_t byte = 0;
    for (int32_t k = 0; k < 5; ++k) {
        byte |= (~uint32_t(at[c->candidates[k].offset * P]) & (1u << k));
    }
    at[0] = uint8_t(byte);
}

ES_KT40LineCoder* ES_KT40LineCoder_InitCandidates(ES_KT40LineCoder* c) {
    for (int32_t k = 0; k < 5; ++k) {
        c->candidates[k].number = k;
        c->mtf[k] = &c->candidates[k];
    }
    return c;
}

void ES_KT40LineCoder_GetFillByte(const ES_KT40LineCoder* c, uint8_t* fill) {
    *fill = uint8_t(c->fillByte);
}

void ES_KT40LineCoder_SetRunState(ES_KT40LineCoder* c, int32_t pending, int32_t mode,
                                  int32_t lastRun) {
    c->pendingRun = pending;
    c->modeIndex = mode;
    c->lastRun = lastRun;
}

void ES_KT40LineCoder_GetRunState(const ES_KT40LineCoder* c, int32_t* pending, int32_t* mode,
                                  int32_t* lastRun) {
    *pending = c->pendingRun;
    *mode = c->modeIndex;
    *lastRun = c->lastRun;
}

void ES_KT40MoveToFront(int32_t index, int32_t* list) {
    const int32_t front = list[index];
    for (int32_t i = index; i > 0; --i) {
        list[i] = list[i - 1];
    }
    list[0] = front;
}
