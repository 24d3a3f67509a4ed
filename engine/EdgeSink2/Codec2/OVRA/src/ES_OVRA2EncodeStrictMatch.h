// The strict-match stage of the OVRA2 line encoder: walks the current line
// and the line above span by span and answers, at each position x, how long
// a run one of five predictors gives (by its move-to-front position), or
// describes the pixel as a literal. A run only continues while the spans
// involved agree in object tag and in being solid or raster and every
// compared pixel is equal; solid spans against solid spans cost one
// comparison however long they are.
//
// Predictors (ids fixed, positions move): 0 left (x-1), 1 above, 2
// upper-left, 3 upper-right, 4 x+2 above when the configuration's distance
// is 1, else x-distance on the same line.
//
// Lines handed to the stage have room for one span before the first and one
// after the last (the sentinels); a line's spans tile 0..width-1.
#pragma once

#include <emmintrin.h>

#include <cstdint>
#include <cstring>

#include "ES_EdgeSink2Mgr.h"
#include "ES_OVRA2Coder.h"
#include "ES_Types.h"

// A span whose renderer mark says "pixels equal the line above" is one run of
// predictor 1 when the options word has this bit.
inline constexpr uint32_t ES_OVRA2_TRUST_SAME_ABOVE = 0x80000000u;
// The distances predictor 4 accepts (the left margin bounds the reach).
inline constexpr uint32_t ES_OVRA2_MAX_DISTANCE = 32;

// A raster segment the encoder codes pixel by pixel with predictors 0 and 1.
struct ES_OVRA2RasterSegment {
    uint8_t* current;     // pixel x of the current row
    const uint8_t* above; // pixel x of the row above
    const uint8_t* left;  // the pixel left of x: the row, or a solid left span's colour
    int32_t currentFlags;
    int32_t leftFlags;
    int32_t aboveFlags;
};

struct ES_OVRA2StrictMatch {
    int (*Setup)(ES_OVRA2StrictMatch* stage, int32_t width, int32_t height, int32_t selector,
                 uint32_t background);
    // 1 when both lines hold solid spans only (RasterSegment then answers 0
    // all along the line), else 0.
    int (*StartLine)(ES_OVRA2StrictMatch* stage, ES_Line* current, ES_Line* previous);
    // Pixels from x the encoder codes as a raster segment, or 0.
    int32_t (*RasterSegment)(ES_OVRA2StrictMatch* stage, ES_OVRA2RasterSegment* segment);
    int (*Advance)(ES_OVRA2StrictMatch* stage, int32_t x);
    // The longest run at x (length > 0, with its predictor's list position)
    // or a literal (length 0, the record filled); moves x on.
    int (*FindRun)(ES_OVRA2StrictMatch* stage, int32_t* length, int32_t* position,
                   ES_OVRA2LiteralRecord* literal);
    int (*EndLine)(ES_OVRA2StrictMatch* stage);
    int (*Finish)(ES_OVRA2StrictMatch* stage);
    int (*Destroy)(ES_OVRA2StrictMatch* stage);
    // After StartLine answered 1 (and with the model whose position table
    // the stage reads): codes the rest of the line from x through the
    // model's run and literal rules to the back-end, exactly as a walk with
    // FindRun would; the or-ed results of the model and the back-end, the
    // walk stopping at the first failure. A literal's record holds what the
    // back-ends read: the pixel, its left pixel and their span flags (the
    // references may be left out).
    int (*CodeSolidLine)(ES_OVRA2StrictMatch* stage, ES_OVRA2Model* model, ES_OVRA2Coder* coder);
    // StartLine for a current line the caller has already seen to hold
    // solid spans only, sentinels included (its raster mode is not 1): the
    // stage does not look at its spans again.
    int (*StartSolidLine)(ES_OVRA2StrictMatch* stage, ES_Line* current, ES_Line* previous);
};

// `positions` is the encoder's position table (list position of predictor
// id k), read at every comparison of equally long runs.
ES_OVRA2StrictMatch* ES_OVRA2EncodeStrictMatch_Create(
    const int32_t* positions, const ES_PixelFormat* firstFormat,
    const ES_OVRA2PredictorConfig* firstConfig, const ES_PixelFormat* secondFormat,
    const ES_OVRA2PredictorConfig* secondConfig, const ES_StageInfo* info,
    const uint8_t* levelToTag, SYS_OutputMemory* pool);

// The same walk for either encoder: with `positions` the stage reports the
// winning predictor by its list position and takes the smaller position on
// a tie (OVRA2); without, it reports the predictor id and keeps the lower id
// on a tie (LRLE2). `module` names the source in the stage's reports.
// Setup refuses a colour type above 4 and a distance outside 1..32 (or
// beyond the left margin of `info`).
ES_OVRA2StrictMatch* ES_StrictMatch_Create(const int32_t* positions,
                                           const ES_PixelFormat* firstFormat,
                                           const ES_OVRA2PredictorConfig* firstConfig,
                                           const ES_PixelFormat* secondFormat,
                                           const ES_OVRA2PredictorConfig* secondConfig,
                                           const ES_StageInfo* info, const uint8_t* levelToTag,
                                           SYS_OutputMemory* pool, const char* module);

// The Huffman back-end for the layout of both configurations (word 0, which
// must agree): 5 symbol separation, 1 pixel interleave, 4 plane interleave;
// null for layouts that differ or have no back-end, or when an allocation
// fails.
ES_OVRA2Coder* ES_OVRA2EncodeStrictMatch_CreateHuffman(
    int32_t firstBits, uint32_t firstDepth, const ES_PixelFormat* firstFormat,
    const ES_OVRA2PredictorConfig* firstConfig, int32_t secondBits, uint32_t secondDepth,
    const ES_PixelFormat* secondFormat, const ES_OVRA2PredictorConfig* secondConfig,
    ENG_StreamSet* streams, const uint8_t* tagToLevel, SYS_OutputMemory* pool);

// A pixel of PS bytes (1 or 4) as one value.
template <int PS> inline uint32_t ES_PixelValue(const uint8_t* p) {
    if constexpr (PS == 1) {
        return *p;
    } else {
        uint32_t v;
        std::memcpy(&v, p, 4);
        return v;
    }
}

// How many of the n pixels of PS bytes at a (0..n) begin alike with those
// at b: 64 bytes looked at a time while all agree, then 16 at a time.
template <int PS> inline int32_t ES_EqualPixels(const uint8_t* a, const uint8_t* b, int32_t n) {
    const int32_t bytes = n * PS;
    int32_t i = 0;
    const auto load = [](const uint8_t* p) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    };
    for (; i + 64 <= bytes; i += 64) {
        const __m128i e0 = _mm_cmpeq_epi8(load(a + i), load(b + i));
        const __m128i e1 = _mm_cmpeq_epi8(load(a + i + 16), load(b + i + 16));
        const __m128i e2 = _mm_cmpeq_epi8(load(a + i + 32), load(b + i + 32));
        const __m128i e3 = _mm_cmpeq_epi8(load(a + i + 48), load(b + i + 48));
        const __m128i all = _mm_and_si128(_mm_and_si128(e0, e1), _mm_and_si128(e2, e3));
        if (_mm_movemask_epi8(all) != 0xFFFF) {
            break;
        }
    }
    for (; i + 16 <= bytes; i += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
        const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
        const uint32_t differ = uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(x, y))) ^ 0xFFFFu;
        if (differ != 0) {
            return (i + int32_t(__builtin_ctz(differ))) / PS;
        }
    }
    for (; i < bytes; i += PS) {
        if (ES_PixelValue<PS>(a + i) != ES_PixelValue<PS>(b + i)) {
            return i / PS;
        }
    }
    return n;
}

// How many of the n pixels of PS bytes at a (0..n) begin with the value v
// (ES_PixelValue), 16 bytes compared at a time.
template <int PS> inline int32_t ES_PixelsOf(const uint8_t* a, uint32_t v, int32_t n) {
    const __m128i y = PS == 1 ? _mm_set1_epi8(char(uint8_t(v))) : _mm_set1_epi32(int32_t(v));
    const int32_t bytes = n * PS;
    int32_t i = 0;
    for (; i + 16 <= bytes; i += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
        const uint32_t differ = uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(x, y))) ^ 0xFFFFu;
        if (differ != 0) {
            return (i + int32_t(__builtin_ctz(differ))) / PS;
        }
    }
    for (; i < bytes; i += PS) {
        if (ES_PixelValue<PS>(a + i) != v) {
            return i / PS;
        }
    }
    return n;
}

// The run at pixel i (< n) of a raster segment's walk, whose left pixel is
// lv: the longer of the left predictor's and the above predictor's, left on
// a tie; *id gets its predictor id, 0 or 1.
template <int PS>
inline int32_t ES_RasterSegmentRun(const uint8_t* cur, const uint8_t* above, int32_t i,
                                   int32_t n, uint32_t lv, int32_t* id) {
    const auto at = [](const uint8_t* row, int32_t k) {
        return ES_PixelValue<PS>(row + ptrdiff_t(k) * PS);
    };
    int32_t g = 0;
    while (i + g < n && at(cur, i + g) == lv) {
        ++g;
    }
    int32_t a = 0;
    while (i + a < n && at(cur, i + a) == at(above, i + a)) {
        ++a;
    }
    *id = g < a ? 1 : 0;
    return g < a ? a : g;
}

// Codes a raster segment of n pixels pixel by pixel with the left and the
// above predictor only: at each position the longer of the two runs (left
// on a tie) goes to run(predictor id 0 or 1, length); pixels that start
// neither go, a stretch of them at a time, to literals(first pixel, count,
// left pixel of the first, its span flags), each pixel of the stretch being
// the left pixel of the next. The results are or-ed together.
template <int PS, typename RunFn, typename LiteralsFn>
int ES_CodeRasterSegment(const ES_OVRA2RasterSegment& seg, int32_t n, RunFn run,
                         LiteralsFn literals) {
    const uint8_t* cur = seg.current;
    const uint8_t* above = seg.above;
    const auto at = [](const uint8_t* row, int32_t i) {
        return ES_PixelValue<PS>(row + ptrdiff_t(i) * PS);
    };
    int result = 0;
    int32_t i = 0;
    while (i < n) {
        const uint8_t* left = i == 0 ? seg.left : cur + ptrdiff_t(i - 1) * PS;
        const uint32_t lv = ES_PixelValue<PS>(left);
        const uint32_t cv = at(cur, i);
        if (cv != lv && cv != at(above, i)) {
            int32_t end = i + 1;
            while (end < n && at(cur, end) != at(cur, end - 1) && at(cur, end) != at(above, end)) {
                ++end;
            }
            result |= literals(cur + ptrdiff_t(i) * PS, end - i, left,
                               i == 0 ? seg.leftFlags : seg.currentFlags);
            i = end;
            continue;
        }
        int32_t id = 0;
        const int32_t length = ES_RasterSegmentRun<PS>(cur, above, i, n, lv, &id);
        result |= run(id, length);
        i += length;
    }
    return result;
}
