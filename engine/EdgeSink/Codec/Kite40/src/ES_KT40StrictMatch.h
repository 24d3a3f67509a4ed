// The strict-match tool of the KT40 run-and-match steps: the longest exact
// run at a position over the five candidates, walked span by span (a solid
// span costs one comparison), and the neighbourhood the other tools read.
// The members are ES_KT40Encode_StrictMatch8 and 32; the steps call the
// same code in place when the page's member is one of them.
#pragma once

#include "ES_KT40Encoder.h"
#include "ES_KT40Spans.h"

// Horizontal offsets of candidates 1 to 4 on the reference line.
inline constexpr int32_t ES_KT40StrictOffsets[5] = {0, 0, -1, 1, 2};

// Pixels from (c, cx) equal to those from (k, kx), pair of spans by pair of
// spans while both spans are alike: over solid spans the shorter remaining
// length (going on only when both end together and the next pair starts
// equal), over raster spans the equal pixels up to it. Never past `end`.
template <int P>
inline int32_t ES_KT40CountRun(const ES_Edge* c, int32_t cx, const ES_Edge* k, int32_t kx, int32_t end) {
    const int32_t room = end - cx;
    int32_t count = 0;
    for (;;) {
        if (!ES_KT40SpansAlike(c, k)) {
            break;
        }
        const int32_t restC = c->x1 - cx + 1;
        const int32_t restK = k->x1 - kx + 1;
        const int32_t m = restC < restK ? restC : restK;
        if (!ES_KT40IsRaster(c)) {
            count += m;
            if (restC != restK) {
                break;
            }
        } else {
            const uint8_t* p = ES_KT40PixelAt<P>(c, cx);
            const uint8_t* q = ES_KT40PixelAt<P>(k, kx);
            int32_t e = 0;
            while (e < m && ES_KT40PixelValue<P>(p + e * P) == ES_KT40PixelValue<P>(q + e * P)) {
                ++e;
            }
            count += e;
            if (e < m || restC != restK) {
                break;
            }
        }
        cx += m;
        kx += m;
        if (cx >= end) {
            break;
        }
        ++c;
        ++k;
        if (ES_KT40PixelValue<P>(ES_KT40PixelAt<P>(c, cx)) !=
            ES_KT40PixelValue<P>(ES_KT40PixelAt<P>(k, kx))) {
            break;
        }
    }
    return count < room ? count : room;
}

// The strict match of the members ES_KT40Encode_StrictMatch8 and 32 (P = 1
// and 4), for a step that calls it in place.
template <int P>
ES_KT40_INLINE int32_t ES_KT40StrictMatchT(int32_t x, ES_KT40MatchContext* m, int32_t* listIndex,
                                           ES_KT40Neighbourhood* around) {
    ES_Edge* cs = m->current;
    // A span marked as equal to the line above is one run of candidate 1.
    if ((m->mask & 0x80000000u) != 0 && (cs->flags & ES_FLAG_SAME_ABOVE) != 0) {
        *listIndex = m->positions[1];
        return cs->x1 - x + 1;
    }
    uint8_t* px = ES_KT40PixelAt<P>(cs, x);
    const uint32_t value = ES_KT40PixelValue<P>(px);
    around->pixel = px;
    around->flag = cs->flags;

    // Inside a raster span whose reference span holds x - 1 .. x + 2 (the
    // caller has walked the reference cursor to x), every candidate is a
    // pixel of the two rows: the neighbourhood is filled at once, and when
    // no tried candidate equals the pixel there is no run, decided without a
    // branch per candidate (the common case on photographs).
    const ES_Edge* rs = m->reference;
    const int32_t d = m->fifthDistance;
    if (ES_KT40IsRaster(cs) && x > cs->x0 && ES_KT40IsRaster(rs) && x - 1 >= rs->x0 &&
        x + 2 <= rs->x1 && (d == 1 || x - d >= cs->x0)) {
        const uint8_t* rp = rs->paint.pixels + (x - rs->x0) * P;
        const uint8_t* lp = px - P;
        const uint8_t* fp = d == 1 ? rp + 2 * P : px - d * P;
        around->candidates[0] = lp;
        around->candidates[1] = rp;
        around->candidates[2] = rp - P;
        around->candidates[3] = rp + P;
        around->candidates[4] = fp;
        around->candidateFlags[0] = cs->flags;
        around->candidateFlags[1] = rs->flags;
        around->candidateFlags[2] = rs->flags;
        around->candidateFlags[3] = rs->flags;
        around->candidateFlags[4] = d == 1 ? rs->flags : cs->flags;
        const uint32_t mask = m->mask;
        const uint32_t hits =
            uint32_t(ES_KT40PixelValue<P>(lp) == value) |
            (uint32_t(ES_KT40PixelValue<P>(rp) == value) << 1) |
            (uint32_t(ES_KT40PixelValue<P>(rp - P) == value) << 2) |
            (uint32_t(ES_KT40PixelValue<P>(rp + P) == value) << 3) |
            (uint32_t(ES_KT40PixelValue<P>(fp) == value) << 4);
        if ((hits & (mask | 1u)) == 0) {
            *listIndex = m->positions[0];
            return 0;
        }
    }

    // Candidate 0: the left pixel, in this span or the one before.
    const ES_Edge* ls = x > cs->x0 ? cs : cs - 1;
    const uint8_t* lp = ES_KT40PixelAt<P>(ls, x - 1);
    around->candidates[0] = lp;
    around->candidateFlags[0] = ls->flags;
    int32_t best = 0;
    if (ES_KT40SpansAlike(ls, cs) && ES_KT40PixelValue<P>(lp) == value) {
        const int32_t rest = cs->x1 - x + 1;
        if (!ES_KT40IsRaster(cs)) {
            best = rest;
        } else {
            while (best < rest && ES_KT40PixelValue<P>(px + best * P) == value) {
                ++best;
            }
        }
    }
    int32_t bestPosition = m->positions[0];

    // Candidates 1 to 4; every one is entered in the neighbourhood, the
    // masked ones are not tried.
    for (int32_t k = 1; k < 5; ++k) {
        const bool ownLine = k == 4 && m->fifthDistance != 1;
        const int32_t at = ownLine ? x - m->fifthDistance : x + ES_KT40StrictOffsets[k];
        const ES_Edge* ks =
            ES_KT40SpanAt(ownLine ? static_cast<const ES_Edge*>(cs) : m->reference, at);
        const uint8_t* kp = ES_KT40PixelAt<P>(ks, at);
        around->candidates[k] = kp;
        around->candidateFlags[k] = ks->flags;
        if ((m->mask & (1u << k)) == 0 || ES_KT40PixelValue<P>(kp) != value) {
            continue;
        }
        const int32_t run = ES_KT40CountRun<P>(cs, x, ks, at, m->width);
        const int32_t position = m->positions[k];
        if (run > best || (run == best && run > 0 && position < bestPosition)) {
            best = run;
            bestPosition = position;
        }
    }
    *listIndex = bestPosition;
    return best;
}

