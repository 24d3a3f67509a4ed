// What the LRLE2 line encoder hands its back-end: the back-end interface
// `ES_LRLE2Coder` and the byte codes of the LRLE2 format. Every code is two
// bytes; literal pixels follow as their component bytes.
//
//   run        kind in bits 7-5, bits 4 and 3 set, bits 2-0 (count-1) >> 8;
//              then (count-1) & 0xFF                          count 1..2048
//   run pair   kind A in bits 7-5, kind B in bits 4-2, bits 1-0 (A-1) >> 3;
//              then (A-1) & 7 in bits 7-5, B-1 in bits 4-0    counts 1..32
//   command    the code byte (0xC0..0xC2, 0xC4..0xC6); then count-1 (1..256)
//
// Kinds 0..4 are runs of predictors 0..4, kind 5 a literal run whose pixels
// follow. Commands 0xBF + k (k = 1..3) are periods of k left copies and one
// literal, 0xC3 + k periods of one literal and k left copies, over `count`
// pixels; the period's literal values follow. A run code never has a kind
// above 5 in bits 7-5 and always bits 4 and 3 set, so the three forms never
// meet.
#pragma once

#include <cstdint>

inline constexpr int32_t ES_LRLE2_KIND_LITERAL = 5;
inline constexpr int32_t ES_LRLE2_MAX_RUN = 2048;
inline constexpr int32_t ES_LRLE2_MAX_PAIR = 32;

// Pixels are handed over four bytes each (one-byte pixels in byte 0).
struct ES_LRLE2Coder {
    // Starts a page with the first (nonzero) or second configuration.
    int (*Begin)(ES_LRLE2Coder* coder, int32_t flag);
    // Writes what is buffered and closes the streams; 0 or -1.
    int (*Finish)(ES_LRLE2Coder* coder);
    int (*PutRun)(ES_LRLE2Coder* coder, int32_t kind, int32_t count, const uint8_t* pixels);
    int (*PutRunPair)(ES_LRLE2Coder* coder, int32_t kindA, int32_t countA, const uint8_t* pixelsA,
                      int32_t kindB, int32_t countB, const uint8_t* pixelsB);
    int (*PutCommand)(ES_LRLE2Coder* coder, int32_t code, int32_t count);
    int (*PutLiterals)(ES_LRLE2Coder* coder, int32_t count, const uint8_t* pixels);
    int (*Destroy)(ES_LRLE2Coder* coder);
};
