// Settings blocks the engine context hands the band output.
#pragma once

#include <cstdint>

#include "ES_EdgeSink2Mgr.h"
#include "ES_Types.h"

// The formatter block beside the caller's EdgeSink block: the OVRA page file
// (sink type 0) coded by the OVRA encoder (word 34 = 1), no filters, layout
// 0, both format sets 8, 255, 2, 4, 2, 1 (colour type 2, four bytes a pixel,
// the extra byte last, the object tag coded as a flag difference), no host
// object and resource index 0. Display-list fallback pages are written with
// it.
void ENG_DefaultFormatterSettings(ES_EdgeSinkSettings* settings);

// The predictor configuration pair of the second-generation encoders 0x2001
// and 0x2002: (1, 8, 31, 31, 3, 31, 0x80000000) for the first format set and
// (1, 1, 31, 31, 3, 31, 0x80000000) for the second; null for other types.
// Its first word also gives the default number of code streams.
const ES_OVRA2PredictorConfig* ENG_EncoderParameters(uint32_t encoderType);
