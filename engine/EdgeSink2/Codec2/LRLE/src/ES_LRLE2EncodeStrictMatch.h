// The strict-match stage of the LRLE2 line encoder: the OVRA2 stage's walk
// over the current line and the line above, reporting the winning predictor
// by its id (0 left, 1 above, 2 upper-left, 3 upper-right, 4 x+2 above or
// x-distance on the line) and keeping the lower id when two runs are equally
// long. Also the creator of the encoder's back-end by layout.
#pragma once

#include <cstdint>

#include "ES_LRLE2Coder.h"
#include "ES_OVRA2EncodeStrictMatch.h"

using ES_LRLE2StrictMatch = ES_OVRA2StrictMatch;

ES_LRLE2StrictMatch* ES_LRLE2EncodeStrictMatch_Create(const ES_PixelFormat* firstFormat,
                                                      const ES_OVRA2PredictorConfig* firstConfig,
                                                      const ES_PixelFormat* secondFormat,
                                                      const ES_OVRA2PredictorConfig* secondConfig,
                                                      const ES_StageInfo* info,
                                                      const uint8_t* levelToTag,
                                                      SYS_OutputMemory* pool);

// The back-end for the layout of both configurations (word 0, which must
// agree): 1 pixel interleave, 4 plane interleave, 5 symbol separation; null
// otherwise or when an allocation fails.
ES_LRLE2Coder* ES_LRLE2EncodeStrictMatch_CreateHuffman(
    int32_t firstBits, uint32_t firstDepth, const ES_PixelFormat* firstFormat,
    const ES_OVRA2PredictorConfig* firstConfig, int32_t secondBits, uint32_t secondDepth,
    const ES_PixelFormat* secondFormat, const ES_OVRA2PredictorConfig* secondConfig,
    ENG_StreamSet* streams, const uint8_t* tagToLevel, SYS_OutputMemory* pool);
