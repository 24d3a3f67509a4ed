// What the OVRA2 line encoder hands its Huffman back-end: the back-end
// interface `ES_OVRA2Coder`, the literal record, and the fixed code tables of
// the OVRA2 code (written most significant bit first).
//
//   symbol                 table 0   table 1
//   run, predictor index 0 0         10
//   run, index 1           110       110
//   run, index 2..4        11100, 11101, 11110
//   literal                10        0
//   escape                 11111     11111
//
// The escape is followed by 0 (toggle the table) or 111 (end of page).
// Run lengths 1..17057 and literal differences use the OVRA classes; the
// difference byte 0x80 is coded as -128.
#pragma once

#include <cstdint>

#include "ES_OVRACode.h"

// Symbol numbers of the OVRA2 code: runs by predictor index 0..4, then the
// literal and the escape.
inline constexpr int32_t ES_OVRA2_SYMBOL_LITERAL = 5;
inline constexpr int32_t ES_OVRA2_SYMBOL_ESCAPE = 6;
inline constexpr int32_t ES_OVRA2_MAX_RUN = ES_OVRA_MAX_RUN; // 17057

// The symbol codes by table state, indexed by symbol number.
inline constexpr ES_OVRACode ES_OVRA2SymbolCodes0[ES_OVRA_SYMBOLS] = {
    {0b0, 1}, {0b110, 3}, {0b11100, 5}, {0b11101, 5}, {0b11110, 5}, {0b10, 2}, {0b11111, 5}};
inline constexpr ES_OVRACode ES_OVRA2SymbolCodes1[ES_OVRA_SYMBOLS] = {
    {0b10, 2}, {0b110, 3}, {0b11100, 5}, {0b11101, 5}, {0b11110, 5}, {0b0, 1}, {0b11111, 5}};

// Run lengths below 26, code and extra bits as one code (entry 0 unused):
// 1 00, 2 010, 3 011, 4-5 100 + 1 bit, 6-9 101 + 2 bits, 10-25 110 + 4 bits.
// They are the OVRA code's short run codes, which the bit coder writes.
inline constexpr int32_t ES_OVRA2_SHORT_RUNS = 26;
struct ES_OVRA2RunCodeTable {
    ES_OVRACode codes[ES_OVRA2_SHORT_RUNS];
};
inline constexpr ES_OVRA2RunCodeTable ES_OVRA2RunCodes = [] {
    struct Group {
        int32_t start;
        uint32_t prefix, prefixLength, extra;
    };
    constexpr Group kGroups[6] = {{1, 0b00, 2, 0},  {2, 0b010, 3, 0}, {3, 0b011, 3, 0},
                                  {4, 0b100, 3, 1}, {6, 0b101, 3, 2}, {10, 0b110, 3, 4}};
    ES_OVRA2RunCodeTable t{};
    for (int32_t n = 1; n < ES_OVRA2_SHORT_RUNS; ++n) {
        for (const Group& g : kGroups) {
            if (n >= g.start) {
                t.codes[n] = {(g.prefix << g.extra) | uint32_t(n - g.start),
                              g.prefixLength + g.extra};
            }
        }
    }
    return t;
}();
constexpr bool ES_OVRA2_RunCodesAreOVRAs() {
    for (int32_t n = 1; n < ES_OVRA2_SHORT_RUNS; ++n) {
        const ES_OVRACode a = ES_OVRA2RunCodes.codes[n], b = ES_OVRA_RUN_CODES.codes[n];
        if (a.bits != b.bits || a.length != b.length) {
            return false;
        }
    }
    return true;
}
static_assert(ES_OVRA2_RunCodesAreOVRAs());

// Run lengths: classes 0-6 are the short codes, 7-14 are 111 and the class
// less 7 in three bits, then the extra bits; base 17058 only bounds the
// search. They are the OVRA code's run classes, which the bit coder writes.
inline constexpr int32_t ES_OVRA2RunClassBase[16] = {0,  1,  2,  3,  4,  6,   10,  26,
                                                     34, 42, 50, 66, 98, 162, 674, 17058};
inline constexpr int32_t ES_OVRA2RunClassBits[16] = {0, 0, 0, 0, 1, 2, 4,  3,
                                                     3, 3, 4, 5, 6, 9, 14, 0};
constexpr bool ES_OVRA2_RunClassesAreOVRAs() {
    for (int32_t c = 1; c < 15; ++c) {
        const ES_OVRARunClass& o = ES_OVRA_RUN_CLASSES[c - 1];
        // Classes from 7 are coded as the 6-bit value 0x31 + class.
        if (o.start != ES_OVRA2RunClassBase[c] || int32_t(o.extra) != ES_OVRA2RunClassBits[c] ||
            (c >= 7 && o.code != 0x31u + uint32_t(c))) {
            return false;
        }
    }
    return true;
}
static_assert(ES_OVRA2_RunClassesAreOVRAs());

// Literal differences, indexed by the difference byte read as -128..127.
inline constexpr ES_OVRAValueCodes ES_OVRA2LiteralCodes = ES_OVRA_MakeValueCodes(false);

// The tables of the OVRA2 code for the table-driven bit coder.
inline constexpr ES_OVRACodeTables ES_OVRA2_CODE_TABLES = [] {
    ES_OVRACode symbols[2][ES_OVRA_SYMBOLS] = {};
    for (int32_t i = 0; i < ES_OVRA_SYMBOLS; ++i) {
        symbols[0][i] = ES_OVRA2SymbolCodes0[i];
        symbols[1][i] = ES_OVRA2SymbolCodes1[i];
    }
    return ES_OVRA_MakeCodeTables(symbols, ES_OVRA2LiteralCodes, ES_OVRA2_SYMBOL_LITERAL, 0,
                                  ES_OVRA2_SYMBOL_ESCAPE);
}();

// Extra-component codes, for a component 2 and 3 bits wide.
inline constexpr ES_OVRACode ES_OVRA2TagCodes2[4] = {{0b0, 1}, {0b10, 2}, {0b110, 3}, {0b111, 3}};
inline constexpr ES_OVRACode ES_OVRA2TagCodes3[8] = {{0b0, 1},    {0b100, 3},  {0b1010, 4},
                                                     {0b1011, 4}, {0b1100, 4}, {0b1101, 4},
                                                     {0b1110, 4}, {0b1111, 4}};

// One literal pixel as the encoder describes it. The back-end reads the
// current and the left pixel (words 0 and 1) and, for an extra component,
// the flag words of their spans (words 6 and 7); the other words name the
// references of the predictors that were tried.
struct ES_OVRA2LiteralRecord {
    const uint8_t* current;
    const uint8_t* left;
    const uint8_t* references[4]; // predictors 1..4
    int32_t currentFlags;
    int32_t leftFlags;
    int32_t referenceFlags[4];
};

// Literal pixels side by side in one raster row, each the left pixel of the
// next: pixel k (0 <= k < count) lies `k` pixels (of the page's pixel size)
// after `current`; the first one's left pixel is `left` with span flags
// `leftFlags`, and every pixel has the span flags `currentFlags`.
struct ES_OVRA2LiteralStretch {
    const uint8_t* current;
    const uint8_t* left;
    int32_t count;
    int32_t currentFlags;
    int32_t leftFlags;
};

// The encoder's model of a page (see ES_OVRA2Encoder.h): the move-to-front
// list of the five predictors, the run waiting to be sent, the continuation
// flag, and the balance of the line's table rule (+1 for a run whose index
// is 0, -1 for a literal).
struct ES_OVRA2Model {
    int32_t list[5];      // predictor ids, front first
    int32_t positions[5]; // list position of predictor id k
    int32_t pendingLength;
    int32_t pendingIndex;
    int32_t continuation;
    int32_t balance;
};

// The identity list, no run, continuation 0, balance 0.
inline void ES_OVRA2Model_Reset(ES_OVRA2Model* m) {
    for (int32_t k = 0; k < 5; ++k) {
        m->list[k] = k;
        m->positions[k] = k;
    }
    m->pendingLength = 0;
    m->pendingIndex = 0;
    m->continuation = 0;
    m->balance = 0;
}

inline void ES_OVRA2Model_MoveToFront(ES_OVRA2Model* m, int32_t position) {
    const int32_t id = m->list[position];
    for (int32_t i = position; i > 0; --i) {
        m->list[i] = m->list[i - 1];
        m->positions[m->list[i]] = i;
    }
    m->list[0] = id;
    m->positions[id] = 0;
}

// Sends the pending run through send(index, length).
template <typename SendFn> inline int ES_OVRA2Model_SendPending(ES_OVRA2Model* m, SendFn send) {
    const int result = send(m->pendingIndex, m->pendingLength);
    m->continuation = m->pendingLength % ES_OVRA2_MAX_RUN != 0 ? 1 : 0;
    m->pendingLength = 0;
    return result;
}

// A new run of `length` pixels of the predictor at list position p: it
// extends the pending run when it is the same predictor (p = 0), else the
// pending run goes out and this one waits; runs reaching 17057 pixels leave
// in pieces of exactly that length, the rest of a run with index 0.
template <typename SendFn>
inline int ES_OVRA2Model_Run(ES_OVRA2Model* m, int32_t p, int32_t length, SendFn send) {
    int result = 0;
    if (m->pendingLength > 0 && p == 0) {
        m->pendingLength += length;
    } else {
        if (m->pendingLength > 0) {
            result |= ES_OVRA2Model_SendPending(m, send);
        }
        m->pendingLength = length;
        m->pendingIndex = p - m->continuation;
        if (p == m->continuation) {
            ++m->balance;
        }
        if (p != 0) {
            ES_OVRA2Model_MoveToFront(m, p);
        }
    }
    while (m->pendingLength >= ES_OVRA2_MAX_RUN) {
        result |= send(m->pendingIndex, ES_OVRA2_MAX_RUN);
        m->pendingLength -= ES_OVRA2_MAX_RUN;
        m->pendingIndex = 0;
        m->continuation = 0;
        ++m->balance;
    }
    return result;
}

// Before `count` literals the pending run goes out.
template <typename SendFn>
inline int ES_OVRA2Model_Literals(ES_OVRA2Model* m, int32_t count, SendFn send) {
    int result = 0;
    if (m->pendingLength > 0) {
        result = ES_OVRA2Model_SendPending(m, send);
    }
    m->balance -= count;
    m->continuation = 0;
    return result;
}

struct ES_OVRA2RasterSegment;

// The back-end interface. Begin(flag) starts a page with the first (nonzero)
// or second configuration; Finish ends it; the symbols come in between.
// PutLiterals codes exactly what PutLiteral codes for each pixel in turn, and
// PutRaster codes a raster segment exactly as the encoder's walk of it with
// the left and the above predictor (ES_CodeRasterSegment) would through the
// model, PutRun and PutLiterals; they are there so the bit writers stay in
// registers over a stretch or a segment.
struct ES_OVRA2Coder {
    int (*Begin)(ES_OVRA2Coder* coder, int32_t flag);
    int (*Finish)(ES_OVRA2Coder* coder);
    int (*SwitchTable)(ES_OVRA2Coder* coder);
    int (*PutRun)(ES_OVRA2Coder* coder, int32_t index, int32_t length);
    int (*PutLiteral)(ES_OVRA2Coder* coder, const ES_OVRA2LiteralRecord* literal);
    int (*Destroy)(ES_OVRA2Coder* coder);
    int (*PutLiterals)(ES_OVRA2Coder* coder, const ES_OVRA2LiteralStretch* stretch);
    // A segment of n pixels of the page's pixel size.
    int (*PutRaster)(ES_OVRA2Coder* coder, const ES_OVRA2RasterSegment* segment, int32_t n,
                     ES_OVRA2Model* model);
    // `count` runs (at most ES_OVRA2_RUN_BATCH), each an index and a length
    // in `runs`, coded exactly as PutRun codes each in turn (-1 when any of
    // them is refused); null where a back-end has no such form.
    int (*PutRuns)(ES_OVRA2Coder* coder, const int32_t* runs, int32_t count);
    // `count` runs (0 to ES_OVRA2_RUN_BATCH) coded as PutRuns codes them,
    // then `literal` as PutLiteral codes it, in one call; the or-ed results
    // (the literal is coded even where a run is refused). Null where a
    // back-end has no such form: the caller makes the two calls.
    int (*PutRunsLiteral)(ES_OVRA2Coder* coder, const int32_t* runs, int32_t count,
                          const ES_OVRA2LiteralRecord* literal);
};

// The most runs one PutRuns call takes.
inline constexpr int32_t ES_OVRA2_RUN_BATCH = 64;
