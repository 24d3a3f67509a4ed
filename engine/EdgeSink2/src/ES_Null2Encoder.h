// The Null2 encoder (encoder type 0x2000): accepts a page whose format
// record matches the selected configuration, expands each line it is given
// into its row and writes nothing. It cannot finish a page: every PutLine
// and FinishRaster answers -1, so a page sent to it fails.
#pragma once

#include <cstdint>

#include "ES_EdgeSink2Mgr.h"
#include "ES_Types.h"

// Null when the pool is exhausted or an argument is missing.
ES_Stage* ES_Null2Encoder_Create(
    int32_t layout, const ES_StageInfo* info, int32_t mode, int32_t firstBits, uint32_t firstDepth,
    const ES_PixelFormat* firstFormat, const ES_OVRA2PredictorConfig* firstConfig,
    int32_t secondBits, uint32_t secondDepth, const ES_PixelFormat* secondFormat,
    const ES_OVRA2PredictorConfig* secondConfig, ES_BandStore* store, ENG_StreamSet* streams,
    int32_t reserved, const uint8_t* tagToLevel, const uint8_t* levelToTag, SYS_OutputMemory* pool);
void ES_Null2Encoder_SetSlots(ES_Stage* encoder);
