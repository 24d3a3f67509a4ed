// The difference tool of the KT40 run-and-match steps: one literal, the
// literal mode symbol and the differences of the coded channels to the left
// pixel (ascending byte order), with the tag-level difference of the two
// spans before or after them when the page has a tag plane. The members are
// chosen per page by ES_KT40Encode_SelectDiff; the steps call the untagged
// members in place when the page's member is one of them.
#pragma once

#include "ES_KT40Code.h"
#include "ES_KT40Encoder.h"

enum ES_KT40TagPlace { ES_KT40_TAG_NONE, ES_KT40_TAG_FIRST, ES_KT40_TAG_LAST };

template <int First, int Channels, ES_KT40TagPlace Tag>
inline void ES_KT40DiffT(ES_KT40LineCoder* coder, const ES_KT40Neighbourhood* around, int32_t,
                         const uint8_t* tagToLevel, uint32_t tagMask) {
    const uint8_t* p = around->pixel;
    const uint8_t* left = around->candidates[0];
    ES_KT40Bits bits;
    bits.Add(ES_KT40ModeCodes[coder->codeRow * 7 + ES_KT40_MODE_LITERAL]);
    uint32_t tag = 0;
    if constexpr (Tag != ES_KT40_TAG_NONE) {
        tag = (uint32_t(tagToLevel[around->flag & ES_FLAG_TAG_MASK]) -
               tagToLevel[around->candidateFlags[0] & ES_FLAG_TAG_MASK]) &
              tagMask & 0xFF;
    }
    if constexpr (Tag == ES_KT40_TAG_FIRST) {
        bits.Add(ES_KT40DifferenceCodes[tag]);
    }
    for (int32_t c = First; c < First + Channels; ++c) {
        bits.Add(ES_KT40DifferenceCodes[(p[c] - left[c]) & 0xFF]);
    }
    if constexpr (Tag == ES_KT40_TAG_LAST) {
        bits.Add(ES_KT40DifferenceCodes[tag]);
    }
    ES_KT40BitWriter<false> w(coder);
    w.Put(bits);
    w.Store();
}

// The code of a literal whose pixel `p` lies in the span of its left pixel
// `left`: the literal mode symbol `mode` (of the line's mode-code row), the
// differences of the coded channels and (on a page with a tag plane) the
// tag-level difference, 0 within one span.
template <int First, int Channels, ES_KT40TagPlace Tag>
ES_KT40_INLINE ES_KT40Bits ES_KT40LiteralBits(const ES_KT40CodeEntry& mode, const uint8_t* p,
                                              const uint8_t* left) {
    ES_KT40Bits bits;
    bits.Add(mode);
    if constexpr (Tag == ES_KT40_TAG_FIRST) {
        bits.Add(ES_KT40DifferenceCodes[0]);
    }
    if constexpr (Channels == 4) {
        // All four bytes: the differences at once, coded two by two (three
        // channels code fewer instructions byte by byte).
        uint32_t v, l;
        std::memcpy(&v, p, 4);
        std::memcpy(&l, left, 4);
        ES_KT40AddDifferences(bits, ES_KT40PackedDifference(v, l) >> (8 * First), Channels);
    } else {
        for (int32_t c = First; c < First + Channels; ++c) {
            bits.Add(ES_KT40DifferenceCodes[(p[c] - left[c]) & 0xFF]);
        }
    }
    if constexpr (Tag == ES_KT40_TAG_LAST) {
        bits.Add(ES_KT40DifferenceCodes[0]);
    }
    return bits;
}

// The constant parts of a literal joined to the codes of its first and last
// channel differences: `head` the literal mode symbol of each mode-code row
// (then, for a tag first, the zero tag-level difference) before the first
// channel's code, `tail` the last channel's code followed, for a tag last,
// by the zero tag-level difference. Built by the compiler from the code
// tables.
struct ES_KT40LiteralEnds {
    ES_KT40CodeEntry head[2][2][256]; // [tag first][mode-code row][difference]
    ES_KT40CodeEntry tail[2][256];    // [tag last][difference]

    constexpr ES_KT40LiteralEnds() : head{}, tail{} {
        const ES_KT40CodeEntry& zero = ES_KT40DifferenceCodes[0];
        for (int32_t d = 0; d < 256; ++d) {
            const ES_KT40CodeEntry& e = ES_KT40DifferenceCodes[d];
            for (int32_t row = 0; row < 2; ++row) {
                const ES_KT40CodeEntry& mode = ES_KT40ModeCodes[row * 7 + ES_KT40_MODE_LITERAL];
                head[0][row][d] = {(mode.code << e.length) | e.code, mode.length + e.length};
                head[1][row][d] = {(((mode.code << zero.length) | zero.code) << e.length) | e.code,
                                   mode.length + zero.length + e.length};
            }
            tail[0][d] = e;
            tail[1][d] = {(e.code << zero.length) | zero.code, e.length + zero.length};
        }
    }
};
inline constexpr ES_KT40LiteralEnds ES_KT40LiteralEndCodes{};

// The heads of ES_KT40LiteralEnds held as (code << 5) | length, as the pair
// tables (the window codes gather them).
struct ES_KT40PackedLiteralHeadTable {
    uint32_t head[2][2][256]; // [tag first][mode-code row][difference]
    constexpr ES_KT40PackedLiteralHeadTable() : head{} {
        for (int32_t f = 0; f < 2; ++f) {
            for (int32_t row = 0; row < 2; ++row) {
                for (int32_t d = 0; d < 256; ++d) {
                    const ES_KT40CodeEntry& e = ES_KT40LiteralEndCodes.head[f][row][d];
                    head[f][row][d] = (e.code << 5) | uint32_t(e.length);
                }
            }
        }
    }
};
inline constexpr ES_KT40PackedLiteralHeadTable ES_KT40PackedLiteralHeads{};

// The head row of ES_KT40LiteralEnds for the tag place and mode-code row.
template <ES_KT40TagPlace Tag> inline const ES_KT40CodeEntry* ES_KT40LiteralHeads(int32_t row) {
    return ES_KT40LiteralEndCodes.head[Tag == ES_KT40_TAG_FIRST ? 1 : 0][row];
}

// The same code as ES_KT40LiteralBits from the pixel's byte differences to
// its left pixel `d` (byte c: channel c), for two or more coded channels:
// `heads` is ES_KT40LiteralHeads of the line's mode-code row.
template <int First, int Channels, ES_KT40TagPlace Tag>
ES_KT40_INLINE ES_KT40Bits ES_KT40LiteralBitsOf(const ES_KT40CodeEntry* heads, const uint8_t* d) {
    static_assert(Channels >= 2);
    const ES_KT40CodeEntry& head = heads[d[First]];
    ES_KT40Bits bits;
    bits.code = head.code;
    bits.length = head.length;
    if constexpr (Channels == 3) {
        // The last two differences (and a zero tag-level difference after
        // them) are one entry of a pair table, read with one load of their
        // two bytes.
        uint16_t two;
        std::memcpy(&two, d + First + 1, 2);
        const uint32_t pair = Tag == ES_KT40_TAG_LAST ? ES_KT40DifferencePairsZeroAfter.entries[two]
                                                      : ES_KT40DifferencePairs.entries[two];
        bits.Add(pair >> 5, int32_t(pair & 31));
        return bits;
    }
    for (int32_t c = First + 1; c < First + Channels - 1; ++c) {
        bits.Add(ES_KT40DifferenceCodes[d[c]]);
    }
    bits.Add(ES_KT40LiteralEndCodes.tail[Tag == ES_KT40_TAG_LAST ? 1 : 0]
                                        [d[First + Channels - 1]]);
    return bits;
}
