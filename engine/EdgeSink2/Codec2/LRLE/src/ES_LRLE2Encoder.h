// The LRLE2 line encoder (encoder type 0x2002), the byte-oriented sibling of
// the OVRA2 encoder. It finds runs with the same strict-match stage and the
// same five predictors, but names each run by its predictor id, cuts runs at
// 2048 pixels and keeps none across a line end. Its symbols (runs and single
// literals) collect in a buffer of 128 records that is regrouped at each
// flush into runs, run pairs, literal runs and repeating patterns, which the
// back-end writes as two-byte codes (ES_LRLE2Coder.h).
//
// Flush points, which decide the grouping and so belong to the format: the
// 128th record of the buffer, the end of every raster segment, the end of
// every line and FinishRaster. The flush walks the records; R is the current
// (possibly gathered) record, N the next one:
// 1. R and N literals, R shorter than 32: N absorbs R (a literal run).
// 2. R longer than 32, no N, or N longer than 32: R alone as a run.
// 3. R a left run of k = 1..3 and N a literal: pattern 0xBF + k (k left
//    copies, then a literal), extended by further (left run of k, literal)
//    pairs while fewer than 252 pixels are covered, and by a (left run m,
//    literal) pair with (m + 1) a multiple of k + 1 within 252 pixels, which
//    counts as (m + 1) / (k + 1) periods, all but the last repeating the
//    previous literal value.
// 4. R one literal and N a left run of k = 1..3: pattern 0xC3 + k (a literal,
//    then k left copies), extended the same way from (literal, left run)
//    pairs, a longer run m contributing (m + 1) / (k + 1) copies of its
//    literal's value.
// 5. Otherwise R and N as a run pair.
// Pixels are visited in raster order; predictors read the background
// outside the page (0 for one-byte pixels, 255 in every byte for four-byte
// pixels under layouts 1 and 5, 0 under layout 4).
#pragma once

#include <cstdint>

#include "ES_EdgeSink2Mgr.h"
#include "ES_LRLE2Coder.h"
#include "ES_Types.h"

inline constexpr int32_t ES_LRLE2_SYMBOLS = 128;
inline constexpr int32_t ES_LRLE2_PATTERN_PIXELS = 252;

// Null when the pool is exhausted, the configurations are missing or their
// layouts have no back-end. The configurations are copied (the layout value,
// when not 0, into word 0 of both copies).
ES_Stage* ES_LRLE2Encoder_Create(
    int32_t layout, const ES_StageInfo* info, int32_t mode, int32_t firstBits, uint32_t firstDepth,
    const ES_PixelFormat* firstFormat, const ES_OVRA2PredictorConfig* firstConfig,
    int32_t secondBits, uint32_t secondDepth, const ES_PixelFormat* secondFormat,
    const ES_OVRA2PredictorConfig* secondConfig, ES_BandStore* store, ENG_StreamSet* streams,
    int32_t reserved, const uint8_t* tagToLevel, const uint8_t* levelToTag, SYS_OutputMemory* pool);
void ES_LRLE2Encoder_SetSlots(ES_Stage* encoder);

// One symbol record: `length` pixels of predictor `kind` (0..4), or one
// literal (kind 5) with its value (one-byte pixels in the low byte).
struct ES_LRLE2Symbol {
    int32_t length;
    int32_t kind;
    uint32_t value;
};

// Regroups `count` records into the back-end's calls as the flush does.
// Exposed so the grouping can be tested record by record.
int ES_LRLE2Encoder_Group(ES_LRLE2Coder* coder, const ES_LRLE2Symbol* records, int32_t count);
