// The run-and-match steps of the KT40 encoder stage: strategy 0
// ("KT40-OVRA") codes the line as it is, strategy 1 ("KT40-ImageReduction")
// codes a copy in which image pixels without an exact run may take a near
// candidate and literal image pixels take the diffused error of their
// neighbours. Both walk the line over its spans against five candidates
// (left, above, above-left, above-right, fifth) and write runs, literals and
// row switches of the KT40 line code; a run still pending at the line end
// carries into the next line.
#include <cstring>

#include <emmintrin.h>

#include "ES_KT40Code.h"
#include "ES_KT40Diff.h"
#include "ES_KT40Encoder.h"
#include "ES_KT40Helpers.h"
#include "ES_KT40Spans.h"
#include "ES_KT40StrictMatch.h"
#include "ES_KT40WindowCodes.h"
#include "SIF_Registry.h"

namespace {

// Moves the list entry at `index` to the front; the entries behind it keep
// their list positions. `list` and `positions` are the record's or copies
// held in locals for a stretch.
ES_KT40_INLINE void MoveToFront(ES_KT40Candidate** list, int32_t* positions, int32_t index) {
    ES_KT40Candidate* front = list[index];
    for (int32_t i = index; i > 0; --i) {
        list[i] = list[i - 1];
        positions[list[i]->number] = i;
    }
    list[0] = front;
    positions[front->number] = 0;
}

// The step's run state over a line: the pending run and its mode symbol,
// whether the element before was a run (the mode symbol of the next run
// counts from it), and the line's balance of runs against literals (the
// line-end row decision). The writer `w` takes the runs: the record's own
// (ES_KT40PutRun) or a bit writer held in locals for a stretch.
struct RunState {
    int32_t pending;
    int32_t mode;
    int32_t last;
    int32_t balance;

    template <class W> ES_KT40_INLINE void WritePending(W& w) {
        w.PutRun(mode, pending);
        last = pending % ES_KT40_MAX_RUN != 0 ? 1 : 0;
    }
    // A run of r pixels of the candidate at list index t.
    template <class W, class List>
    ES_KT40_INLINE void Run(W& w, List& list, int32_t t, int32_t r) {
        if (pending > 0 && t == 0) {
            pending += r;
        } else {
            if (pending > 0) {
                WritePending(w);
            }
            mode = t - last;
            if (mode == 0) {
                ++balance;
            }
            pending = r;
            list.MoveToFront(t);
        }
        if (pending >= ES_KT40_MAX_RUN) {
            const int32_t k = pending / ES_KT40_MAX_RUN;
            balance += k;
            last = 0;
            pending %= ES_KT40_MAX_RUN;
            for (int32_t i = 0; i < k; ++i) {
                w.PutRun(i == 0 ? mode : 0, ES_KT40_MAX_RUN);
            }
            mode = 0;
        }
    }
    // Before a literal: the pending run goes out.
    template <class W> ES_KT40_INLINE void EndRun(W& w) {
        if (pending > 0) {
            WritePending(w);
            pending = 0;
        }
    }
    ES_KT40_INLINE void Literal() {
        --balance;
        last = 0;
    }
};

// Runs through the record's writer (each call loads and stores its state).
struct RecordRuns {
    ES_KT40LineCoder* coder;
    void PutRun(int32_t mode, int32_t length) { ES_KT40PutRun(coder, mode, length); }
};

// The record's move-to-front list and the list position of each candidate.
struct RecordList {
    ES_KT40Candidate** list;
    int32_t* positions;
    ES_KT40_INLINE void MoveToFront(int32_t index) { ::MoveToFront(list, positions, index); }
};

// The same list for a stretch as its order (ES_KT40ListOrders): a move is
// one table look-up instead of a loop over the entries.
struct PackedList {
    uint32_t order = 0;
    ES_KT40Candidate* byNumber[5] = {};

    explicit PackedList(const ES_KT40Encoder* e) {
        uint8_t numbers[5];
        for (int32_t k = 0; k < 5; ++k) {
            ES_KT40Candidate* entry = e->coder.mtf[k];
            byNumber[entry->number] = entry;
            numbers[k] = uint8_t(entry->number);
        }
        order = uint32_t(vast::ListOrderOf(numbers));
    }
    void Store(ES_KT40Encoder* e) const {
        for (int32_t k = 0; k < 5; ++k) {
            e->coder.mtf[k] = byNumber[ES_KT40Orders.number[order][k]];
            e->positions[k] = ES_KT40Orders.position[order][k];
        }
    }
    ES_KT40_INLINE int32_t Position(int32_t number) const {
        return ES_KT40Orders.position[order][number];
    }
    // The first list index of the candidates `numbers` (not empty).
    ES_KT40_INLINE int32_t First(uint32_t numbers) const {
        return ES_KT40Orders.first[order][numbers];
    }
    // The same in the low byte, the order after it moved to the front in
    // the high byte.
    ES_KT40_INLINE uint32_t FirstAndFront(uint32_t numbers) const {
        return ES_KT40Orders.firstAndFront[order][numbers];
    }
    ES_KT40_INLINE void MoveToFront(int32_t index) { order = ES_KT40Orders.next[order][index]; }
};

// The list of a run whose list index and following order came from one
// look-up (ES_KT40ListOrders::firstAndFront): the move sets that order.
struct KnownFront {
    PackedList& list;
    uint32_t after;
    ES_KT40_INLINE void MoveToFront(int32_t) { list.order = after; }
};

// Runs through a bit writer held in locals, of mode-code row `row`.
struct LocalRuns {
    ES_KT40BitWriter<false>& w;
    int32_t row;
    ES_KT40_INLINE void PutRun(int32_t mode, int32_t length) { w.Run(row, mode, length); }
};

// A run's code kept for the caller to write (a run state writes at most
// one run when it ends its pending run).
struct RunCode {
    ES_KT40Bits& bits;
    int32_t row;
    ES_KT40_INLINE void PutRun(int32_t mode, int32_t length) {
        bits = ES_KT40RunBits(row, mode, length);
    }
};

// The first byte after the line: it differs from the fill byte in bit 7,
// from the reference line's last pixel in bit 6, from the line's last pixel
// in bit 5 and from the fifth candidate's pixel at the line end in bit 4, so
// no candidate's run passes the line end.
template <int P> uint8_t StopperByte(const ES_KT40Encoder* e, const ES_Line* line) {
    const int32_t w = e->width;
    const int32_t d = e->coder.fifthDistance;
    const ES_Edge* last = line->edges + line->edgeCount - 1;
    const ES_Edge* refLast = e->reference->edges + e->reference->edgeCount - 1;
    const uint32_t fill = e->coder.fillByte;
    uint32_t b = ~fill & 0x80;
    b |= ~uint32_t(ES_KT40PixelAt<P>(ES_KT40SpanAt(refLast, w - 1), w - 1)[0]) & 0x40;
    b |= ~uint32_t(ES_KT40PixelAt<P>(last, w - 1)[0]) & 0x20;
    if (d != 1) {
        b |= ~uint32_t(ES_KT40PixelAt<P>(ES_KT40SpanAt(last, w - d), w - d)[0]) & 0x10;
    } else {
        b |= fill & 0x10;
    }
    return uint8_t(b);
}

template <int First, int Channels, ES_KT40TagPlace Tag> struct LiteralMember {
    static constexpr int first = First;
    static constexpr int channels = Channels;
    static constexpr ES_KT40TagPlace tag = Tag;
    static constexpr ES_KT40DiffFn Member() { return ES_KT40DiffT<First, Channels, Tag>; }
};

// The difference tool's members of P-byte pixels by number (from 1): calls
// `f` with the member `literal` names.
template <int P, class F> ES_KT40_INLINE void WithLiteral(int32_t literal, const F& f) {
    if constexpr (P == 1) {
        switch (literal) {
        case 1: f(LiteralMember<0, 1, ES_KT40_TAG_NONE>{}); break;
        case 2: f(LiteralMember<0, 1, ES_KT40_TAG_LAST>{}); break;
        default: f(LiteralMember<0, 1, ES_KT40_TAG_FIRST>{}); break;
        }
    } else {
        switch (literal) {
        case 1: f(LiteralMember<0, 3, ES_KT40_TAG_NONE>{}); break;
        case 2: f(LiteralMember<1, 3, ES_KT40_TAG_NONE>{}); break;
        case 3: f(LiteralMember<0, 4, ES_KT40_TAG_NONE>{}); break;
        case 4: f(LiteralMember<0, 3, ES_KT40_TAG_LAST>{}); break;
        case 5: f(LiteralMember<0, 3, ES_KT40_TAG_FIRST>{}); break;
        case 6: f(LiteralMember<1, 3, ES_KT40_TAG_LAST>{}); break;
        default: f(LiteralMember<1, 3, ES_KT40_TAG_FIRST>{}); break;
        }
    }
}

// The number of the page's literal member, 0 for another function.
template <int P> int32_t LiteralNumber(ES_KT40DiffFn diff) {
    const int32_t count = P == 1 ? 3 : 7;
    int32_t found = 0;
    for (int32_t n = 1; n <= count && found == 0; ++n) {
        WithLiteral<P>(n, [&](auto member) {
            if (diff == decltype(member)::Member()) {
                found = n;
            }
        });
    }
    return found;
}

uint8_t* StopperAt(ES_Line* line) {
    ES_Edge& right = line->edges[line->edgeCount];
    return ES_KT40IsRaster(&right) ? right.paint.pixels : right.paint.colour;
}

// The margin spans around the line: the fill colour on the left, the
// run-stopper on the right (pixels of the row for a raster line).
template <int P> void SetStoppers(const ES_KT40Encoder* e, ES_Line* line) {
    const int32_t w = e->width;
    const uint8_t fill = uint8_t(e->coder.fillByte);
    const int32_t flag = e->fillTag & ES_FLAG_TAG_MASK;
    ES_Edge& left = line->edges[-1];
    ES_Edge& right = line->edges[line->edgeCount];
    left.x0 = int16_t(-ES_KT40_EDGE_LEFT);
    left.x1 = -1;
    right.x0 = int16_t(w);
    right.x1 = int16_t(w + ES_KT40_EDGE_RIGHT - 1);
    if (line->rasterMode == 1) {
        left.flags = ES_FLAG_RASTER | flag;
        left.paint.pixels = line->pixels - ES_KT40_EDGE_LEFT * P;
        std::memset(left.paint.pixels, fill, size_t(ES_KT40_EDGE_LEFT) * P);
        right.flags = ES_FLAG_RASTER | flag;
        right.paint.pixels = line->pixels + w * P;
        std::memset(right.paint.pixels, fill, size_t(ES_KT40_EDGE_RIGHT) * P);
    } else {
        left.flags = flag;
        std::memset(left.paint.colour, fill, 4);
        right.flags = flag;
        std::memset(right.paint.colour, fill, 4);
    }
    StopperAt(line)[0] = StopperByte<P>(e, line);
}

// The error lines of the line about to be coded (their slots swap with the
// line number's parity) and the diffusion offsets, in working pixels.
template <int P> void PrepareErrorLines(ES_KT40Encoder* e) {
    ES_KT40LineCoder& c = e->coder;
    const int32_t slot = e->width + ES_KT40_SLOT_EXTRA;
    uint8_t* a = c.errorBuffer + ES_KT40_LEFT_MARGIN * P;
    uint8_t* b = a + slot * P;
    const bool even = (c.lineNumber & 1) == 0;
    c.curError = even ? a : b;
    c.prevError = even ? b : a;
    const int32_t above = even ? slot : -slot;
    c.diffusion[0] = -1;
    c.diffusion[1] = above;
    c.diffusion[2] = above + 1;
    c.diffusion[3] = above + 3;
    std::memset(c.curError, 0, size_t(e->width) * P);
    c.errorClean = 0; // the approximate match writes errors the line encoders do not see
}

// The strict match's run at a pixel of a raster stretch that the tried
// candidates in `hits` equal (bit k: candidate k), counted over the two
// rows: `cur` and `ref` are the pixel and the one above it, `rest` and
// `refRest` the pixels from x to the ends of their spans. The longest run
// wins, the earlier list position on equal lengths. 0 when the run of a
// reference candidate reaches the end of its span pair: whether it goes on
// into the next spans is the general walk's to decide. The left pixel and a
// fifth candidate on the own line (distance `d` > 1) lie in the current
// span, so their runs end with it.
template <int P>
ES_KT40_INLINE int32_t StretchRun(const uint8_t* cur, const uint8_t* ref, uint32_t hits,
                                  int32_t rest, int32_t refRest, int32_t d,
                                  const PackedList& list, int32_t* listIndex) {
    const uint32_t value = ES_KT40PixelValue<P>(cur);
    int32_t best = 0;
    int32_t bestPosition = list.Position(0);
    const auto take = [&](int32_t k, int32_t run) __attribute__((always_inline)) {
        const int32_t position = list.Position(k);
        if (run > best || (run == best && position < bestPosition)) {
            best = run;
            bestPosition = position;
        }
    };
    // Equal pixels of the row from `cur` and of `q`, at most `limit`.
    const auto equal = [&](const uint8_t* q, int32_t limit) __attribute__((always_inline)) {
        int32_t e = 1;
        while (e < limit && ES_KT40PixelValue<P>(cur + e * P) == ES_KT40PixelValue<P>(q + e * P)) {
            ++e;
        }
        return e;
    };
    if ((hits & 1u) != 0) {
        int32_t e = 1;
        while (e < rest && ES_KT40PixelValue<P>(cur + e * P) == value) {
            ++e;
        }
        best = e;
    }
    for (uint32_t left = hits & 0x1Eu; left != 0; left &= left - 1) {
        const int32_t k = __builtin_ctz(left);
        if (k == 4 && d != 1) {
            take(4, equal(cur - d * P, rest));
            continue;
        }
        const int32_t offset = ES_KT40StrictOffsets[k];
        const int32_t refLimit = refRest - offset;
        const int32_t limit = rest < refLimit ? rest : refLimit;
        const int32_t run = equal(ref + offset * P, limit);
        if (run == limit) {
            return 0;
        }
        take(k, run);
    }
    *listIndex = bestPosition;
    return best;
}

// The candidates (bit k: candidate k) whose pixel equals the one at `cur`,
// `ref` the pixel above it: the left pixel, above, above-left, above-right
// and the fifth (two to the right above, or d to the left). Four-byte pixels
// with the fifth above compare the four pixels above at once.
template <int P>
ES_KT40_INLINE uint32_t StretchHits(const uint8_t* cur, const uint8_t* ref, int32_t d) {
    const uint32_t value = ES_KT40PixelValue<P>(cur);
    const uint32_t left = uint32_t(ES_KT40PixelValue<P>(cur - P) == value);
    if constexpr (P == 4) {
        if (d == 1) {
            // Lanes: above-left, above, above-right, fifth.
            const __m128i above = _mm_loadu_si128(reinterpret_cast<const __m128i*>(ref - P));
            const uint32_t lanes = uint32_t(_mm_movemask_ps(
                _mm_castsi128_ps(_mm_cmpeq_epi32(above, _mm_set1_epi32(int32_t(value))))));
            return left | (lanes & 2u) | (lanes & 1u) << 2 | (lanes & 0xCu) << 1;
        }
    }
    const uint8_t* fp = d == 1 ? ref + 2 * P : cur - d * P;
    return left | (uint32_t(ES_KT40PixelValue<P>(ref) == value) << 1) |
           (uint32_t(ES_KT40PixelValue<P>(ref - P) == value) << 2) |
           (uint32_t(ES_KT40PixelValue<P>(ref + P) == value) << 3) |
           (uint32_t(ES_KT40PixelValue<P>(fp) == value) << 4);
}

// Where a stretch starts: x and the last position it may take, the pixel at
// x and the one above it, the last positions of their spans, the fifth
// candidate's distance and the tried candidates.
template <int P> struct Stretch {
    int32_t x;
    int32_t hi;
    const uint8_t* cur;
    const uint8_t* ref;
    int32_t curEnd;
    int32_t refEnd;
    int32_t d;
    uint32_t mask;
};

// The stretch's loop with the literal member M (FifthAbove: the fifth
// candidate is the pixel two to the right above): the step's run state, the
// bit writer and the move-to-front list held in locals (the code bytes it
// stores could be any memory to the compiler). Returns where it stops.
// With `Wide`, the literal codes of each window are built at once
// (ES_KT40WindowCodes, AVX2): the body is shared by the SSE2 form and the
// AVX2 form below, each compiled for its target.
template <int P, class M, bool FifthAbove, bool Wide>
ES_KT40_INLINE int32_t StretchLoopBody(const Stretch<P>& at, ES_KT40Encoder* e,
                                       RunState& runState) {
    ES_KT40LineCoder& c = e->coder;
    const int32_t row = c.codeRow;
    const int32_t d = FifthAbove ? 1 : at.d;
    const uint32_t mask = at.mask;
    const uint8_t* const first = at.cur;
    const uint8_t* const last = first + (at.hi - at.x) * P;
    const uint8_t* cur = first;
    const uint8_t* ref = at.ref;
    RunState state = runState;
    PackedList list(e);
    ES_KT40BitWriter<false> w(&c);
    LocalRuns runs{w, row};
    const ES_KT40CodeEntry literalMode = ES_KT40ModeCodes[row * 7 + ES_KT40_MODE_LITERAL];
    constexpr bool Windows = P == 4 && FifthAbove;
    // Literals of three channels in a window take their code from the
    // window's byte differences and the tables with the constant parts
    // joined on (four channels code two differences at once instead).
    constexpr bool FromDifferences = Windows && M::channels == 3;
    const ES_KT40CodeEntry* const heads = ES_KT40LiteralHeads<M::tag>(row);
    static_assert(!Wide || FromDifferences);
    ES_KT40WindowCodes codes;
    __m128i bits[5];
    ES_KT40HitBits(mask, bits);
    ES_KT40HitWindow window;
    while (cur <= last) {
        if constexpr (Windows) {
            // Sixteen pixels decided from their hits at once while the window
            // lies inside the stretch: a run counts the pixels whose hits
            // keep one of its candidates, the longest and on equal lengths
            // the earlier list position winning. A run reaching the window's
            // end starts the next window; one that fills a whole window goes
            // the pixel-by-pixel way below.
            if (last - cur >= 15 * P) {
                window.template Fill<FromDifferences>(cur, ref, bits);
                if constexpr (Wide) {
                    // The head (literal mode symbol and first difference),
                    // then the last two differences as a pair.
                    ES_KT40BuildWindowCodes<8 * M::first, 0xFF, 8 * (M::first + 1), 0xFFFF, false>(
                        window.differences,
                        ES_KT40PackedLiteralHeads.head[M::tag == ES_KT40_TAG_FIRST ? 1 : 0][row],
                        M::tag == ES_KT40_TAG_LAST ? ES_KT40DifferencePairsZeroAfter.entries
                                                   : ES_KT40DifferencePairs.entries,
                        literalMode, &codes, window.hits);
                    // The runs go through the window and join their codes to
                    // the pixel after them; the window's codes then go out in
                    // pixel order without a branch on the literals.
                    int32_t j = 0;
                    ES_KT40WindowRuns<ES_KT40BitWriter<false>> joined{codes, w, row};
                    for (;;) {
                        if (((window.literals >> j) & 1u) != 0) {
                            joined.at = j;
                            state.EndRun(joined);
                            state.last = 0;
                            j += window.Literals(j);
                            if (j == 16) {
                                break;
                            }
                        }
                        uint32_t live = 0;
                        const int32_t r = window.Run(j, &live);
                        if (j + r == 16) {
                            break;
                        }
                        const uint32_t found = list.FirstAndFront(live);
                        KnownFront front{list, found >> 8};
                        joined.at = j;
                        state.Run(joined, front, int32_t(found & 0xFFu), r);
                        j += r;
                    }
                    state.balance -= __builtin_popcount(window.literals & ((1u << j) - 1));
                    joined.Write(j);
                    cur += j * P;
                    ref += j * P;
                    if (j > 0) {
                        continue;
                    }
                } else {
                    // Inside the window the position is j alone; cur and ref
                    // follow once it is left.
                    const uint8_t* const base = cur;
                    // A row of literals ends at the window's end or at a run,
                    // and a run inside the window ends before it.
                    int32_t j = 0;
                    for (;;) {
                        if (((window.literals >> j) & 1u) != 0) {
                            const int32_t n = window.Literals(j);
                            ES_KT40Bits pending;
                            RunCode code{pending, row};
                            state.EndRun(code);
                            // The literal at p, pixel k of the window.
                            const auto bitsAt = [&](const uint8_t* p, int32_t k)
                                __attribute__((always_inline)) {
                                if constexpr (FromDifferences) {
                                    return ES_KT40LiteralBitsOf<M::first, M::channels, M::tag>(
                                        heads, window.differences + 4 * k);
                                } else {
                                    return ES_KT40LiteralBits<M::first, M::channels, M::tag>(
                                        literalMode, p, p - P);
                                }
                            };
                            // The pending run's code goes out with the first
                            // literal of an odd row, the other literals two by two.
                            int32_t i = 0;
                            if ((n & 1) != 0) {
                                ES_KT40PutTwo(w, pending, bitsAt(base + j * P, j));
                                i = 1;
                            } else if (pending.length != 0) {
                                w.Put(pending);
                            }
                            for (; i < n; i += 2) {
                                ES_KT40PutTwo(w, bitsAt(base + (j + i) * P, j + i),
                                              bitsAt(base + (j + i + 1) * P, j + i + 1));
                            }
                            state.balance -= n;
                            state.last = 0;
                            j += n;
                            if (j == 16) {
                                break;
                            }
                        }
                        uint32_t live = 0;
                        const int32_t r = window.Run(j, &live);
                        if (j + r == 16) {
                            break;
                        }
                        const uint32_t found = list.FirstAndFront(live);
                        KnownFront front{list, found >> 8};
                        state.Run(runs, front, int32_t(found & 0xFFu), r);
                        j += r;
                    }
                    cur += j * P;
                    ref += j * P;
                    if (j > 0) {
                        continue;
                    }
                }
            }
        }
        uint32_t found = StretchHits<P>(cur, ref, d) & mask;
        if (found == 0) {
            // Literals up to the next pixel a candidate equals.
            state.EndRun(runs);
            const uint8_t* const from = cur;
            do {
                w.Put(ES_KT40LiteralBits<M::first, M::channels, M::tag>(literalMode, cur, cur - P));
                cur += P;
                ref += P;
            } while (cur <= last && (found = StretchHits<P>(cur, ref, d) & mask) == 0);
            state.balance -= int32_t((cur - from) / P);
            state.last = 0;
            if (cur > last) {
                break;
            }
        }
        const int32_t x = at.x + int32_t((cur - first) / P);
        int32_t t = 0;
        const int32_t r =
            StretchRun<P>(cur, ref, found, at.curEnd - x + 1, at.refEnd - x + 1, d, list, &t);
        if (r == 0) {
            break;
        }
        state.Run(runs, list, t, r);
        cur += r * P;
        ref += r * P;
    }
    w.Store();
    list.Store(e);
    runState = state;
    return at.x + int32_t((cur - first) / P);
}

template <int P, class M, bool FifthAbove>
int32_t StretchLoop(const Stretch<P>& at, ES_KT40Encoder* e, RunState& runState) {
    return StretchLoopBody<P, M, FifthAbove, false>(at, e, runState);
}
// The AVX2 form, for the members whose window literals are coded from their
// differences (four-byte pixels, three coded channels, fifth above).
template <int P, class M>
__attribute__((noinline, target("avx2,bmi,bmi2"))) int32_t
StretchLoopWide(const Stretch<P>& at, ES_KT40Encoder* e, RunState& runState) {
    return StretchLoopBody<P, M, true, true>(at, e, runState);
}

// A stretch inside a raster span, from x on while the strict match's
// neighbourhood test holds (every candidate a pixel of the two rows, the
// reference span holding x - 1 .. x + 2): a pixel no tried candidate equals
// is a literal, written with the page's literal member `literal` (its
// number in WithLiteral), and a pixel one equals starts the run the strict
// match finds, counted over the rows. The runs and literals go through one
// bit writer held in locals. Returns the position after the stretch (x when
// it is empty); it ends early at a run the general walk must decide.
template <int P>
ES_KT40_INLINE int32_t RasterStretch(int32_t x, const ES_KT40MatchContext& m, int32_t literal,
                                     ES_KT40Encoder* e, RunState& state) {
    const ES_Edge* cs = m.current;
    const ES_Edge* rs = m.reference;
    if (!ES_KT40IsRaster(cs) || !ES_KT40IsRaster(rs) ||
        ((m.mask & 0x80000000u) != 0 && (cs->flags & ES_FLAG_SAME_ABOVE) != 0)) {
        return x;
    }
    const int32_t d = m.fifthDistance;
    // The test holds for x - 1 .. x + 2 on the reference span, x - 1 (and
    // x - d) in the current span; a pixel within d of the line end goes the
    // general way (its run-stopper changes).
    int32_t lo = cs->x0 + 1;
    lo = lo > rs->x0 + 1 ? lo : rs->x0 + 1;
    int32_t hi = cs->x1 < rs->x1 - 2 ? cs->x1 : rs->x1 - 2;
    if (d != 1) {
        lo = lo > cs->x0 + d ? lo : cs->x0 + d;
        hi = hi < m.width - d ? hi : m.width - d;
    }
    if (x < lo || x > hi) {
        return x;
    }
    // Candidate 0 is always tried; a reference span of another tag gives
    // its candidates no run.
    uint32_t mask = (m.mask | 1u) & 0x1Fu;
    if (ES_KT40SpanTag(cs) != ES_KT40SpanTag(rs)) {
        mask &= d == 1 ? 0x01u : 0x11u;
    }
    Stretch<P> at{x,
                  hi,
                  cs->paint.pixels + (x - cs->x0) * P,
                  rs->paint.pixels + (x - rs->x0) * P,
                  cs->x1,
                  rs->x1,
                  d,
                  mask};
    WithLiteral<P>(literal, [&](auto member) {
        using M = decltype(member);
        if constexpr (P == 4 && M::channels == 3) {
            if (d == 1 && ES_KT40_WideVectorsInUse()) {
                x = StretchLoopWide<P, M>(at, e, state);
                return;
            }
        }
        x = d == 1 ? StretchLoop<P, M, true>(at, e, state) : StretchLoop<P, M, false>(at, e, state);
    });
    return x;
}

template <int P, bool Reduce> int32_t Step(ES_KT40Encoder* e, ES_Line* input) {
    ES_Line* line = input;
    if constexpr (Reduce) {
        line = ES_BandStore_GetLine(e->store);
        if (line == nullptr) {
            return -1;
        }
        ES_CopyLine(input, line, P);
    }
    if (!ES_KT40Encoder_BeginLine(e)) {
        if constexpr (Reduce) {
            ES_BandStore_ReleaseLine(e->store, line);
        }
        return -1;
    }
    e->kept = line;
    ES_KT40LineCoder& c = e->coder;
    const int32_t start = c.blockPos;
    const int32_t w = e->width;
    const int32_t d = c.fifthDistance;
    if constexpr (Reduce) {
        PrepareErrorLines<P>(e);
    } else {
        c.curLine = line->pixels;
        c.prevLine = e->reference->pixels;
    }
    RunState state{c.pendingRun, c.modeIndex, c.lastRun, 0};
    RecordRuns record{&c};
    RecordList recordList{c.mtf, e->positions};
    SetStoppers<P>(e, line);
    ES_KT40MatchContext m = {d,
                             e->maskSlot,
                             c.mtf,
                             e->positions,
                             line->edges,
                             line->pixels,
                             e->reference->edges,
                             e->reference->pixels,
                             w};
    ES_KT40Neighbourhood around{};
    // The page's strict-match member, called in place when it is the one of
    // this pixel size.
    const bool inPlace =
        e->strictMatch == (P == 4 ? ES_KT40Encode_StrictMatch32 : ES_KT40Encode_StrictMatch8);
    // The page's literal member, likewise coded in place (0: another
    // function, called through the tool pointer).
    const int32_t literalInPlace = LiteralNumber<P>(e->diff);

    for (int32_t x = 0; x < w;) {
        if (d != 1 && w - x < d) {
            StopperAt(line)[0] = StopperByte<P>(e, line);
        }
        m.current = ES_KT40SpanAt(m.current, x);
        m.reference = ES_KT40SpanAt(m.reference, x);
        const bool image = ES_KT40SpanTag(m.current) == SIF_TAG_IMAGE;
        // A reduced line above no longer equals the rendered one, so the
        // image-reduction step compares pixels where a span is marked as
        // equal to the line above.
        m.mask = Reduce ? e->stepB & ~0x80000000u : image ? e->stepC : e->stepB;
        if constexpr (!Reduce) {
            if (inPlace && literalInPlace != 0) {
                const int32_t from = x;
                x = RasterStretch<P>(x, m, literalInPlace, e, state);
                if (x != from) {
                    continue;
                }
            }
        }
        const int32_t tolerance = state.pending <= 63 ? c.tolerance[state.pending] : 0;
        int32_t t = 0;
        const int32_t r = inPlace ? ES_KT40StrictMatchT<P>(x, &m, &t, &around)
                                  : e->strictMatch(x, &m, &t, &around);
        if (r >= 1) {
            state.Run(record, recordList, t, r);
            x += r;
            continue;
        }
        if (Reduce && image) {
            uint8_t* error = c.curError + x * P;
            if (e->approxMatch(x, &around, error, c.mtf, &t, tolerance) == 1) {
                state.Run(record, recordList, t, 1);
                ++x;
                continue;
            }
            e->maem(around.pixel, error, c.diffusion);
        }
        state.EndRun(record);
        if (literalInPlace != 0) {
            WithLiteral<P>(literalInPlace, [&](auto member) {
                using M = decltype(member);
                ES_KT40DiffT<M::first, M::channels, M::tag>(&c, &around, e->tagDepth,
                                                           e->tagToLevel, e->tagMask);
            });
        } else {
            e->diff(&c, &around, e->tagDepth, e->tagToLevel, e->tagMask);
        }
        state.Literal();
        ++x;
    }

    StopperAt(line)[0] = uint8_t(c.fillByte);
    c.pendingRun = state.pending;
    c.modeIndex = state.mode;
    c.lastRun = state.last;
    e->maskSlot = m.mask;
    ES_KT40LineCoder_UpdateRow(&c, state.balance);
    ++c.lineNumber;
    return ES_KT40Encoder_AccountLine(e, start, Reduce);
}

} // namespace

uint8_t ES_KT40Encode_RunStopper(const ES_KT40Encoder* e, const ES_Line* line) {
    return e->coder.workBytes == 1 ? StopperByte<1>(e, line) : StopperByte<4>(e, line);
}

int32_t ES_KT40Encode_OVRA_Step(ES_KT40Encoder* e, ES_Line* line) {
    return e->coder.workBytes == 1 ? Step<1, false>(e, line) : Step<4, false>(e, line);
}

int32_t ES_KT40Encode_ImageReduction_Step(ES_KT40Encoder* e, ES_Line* line) {
    return e->coder.workBytes == 1 ? Step<1, true>(e, line) : Step<4, true>(e, line);
}
