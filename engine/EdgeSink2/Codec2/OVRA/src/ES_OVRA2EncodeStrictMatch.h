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

#include <cstdint>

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
};

// `positions` is the encoder's position table (list position of predictor
// id k), read at every comparison of equally long runs.
ES_OVRA2StrictMatch* ES_OVRA2EncodeStrictMatch_Create(
    const int32_t* positions, const ES_PixelFormat* firstFormat,
    const ES_OVRA2PredictorConfig* firstConfig, const ES_PixelFormat* secondFormat,
    const ES_OVRA2PredictorConfig* secondConfig, const ES_StageInfo* info,
    const uint8_t* levelToTag, SYS_OutputMemory* pool);

// The Huffman back-end for the layout of both configurations (word 0, which
// must agree); null for a layout without a back-end in this build (1 and 4
// are the interleaved back-ends, not built) or when an allocation fails.
ES_OVRA2Coder* ES_OVRA2EncodeStrictMatch_CreateHuffman(
    int32_t firstBits, uint32_t firstDepth, const ES_PixelFormat* firstFormat,
    const ES_OVRA2PredictorConfig* firstConfig, int32_t secondBits, uint32_t secondDepth,
    const ES_PixelFormat* secondFormat, const ES_OVRA2PredictorConfig* secondConfig,
    ENG_StreamSet* streams, const uint8_t* tagToLevel, SYS_OutputMemory* pool);
