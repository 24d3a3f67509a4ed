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
