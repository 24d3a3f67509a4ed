// The three back-ends of the LRLE2 line encoder, by code-stream layout:
// 1 pixel interleave (one stream: codes, each followed by its literal
// pixels' component bytes), 4 plane interleave (one stream per plane: the
// codes in every stream, component j of the literals in stream j) and 5
// symbol separation (codes in stream 0, component j of the literals in
// stream j + 1). Components: byte 0 for colour types 0 and 1; bytes 1..3
// (extra byte first) or 0..2 (extra byte last) for colour types 2, 3, 5 and
// 6, pixel interleave only; bytes 0..3 for colour type 4. LRLE2 codes no
// extra component: a depth word with a width is refused at Begin.
//
// Each stream is staged in a 1 MiB buffer written to the page's writer set
// when it fills and at Finish; a failed write is logged, its bytes dropped
// and Finish returns -1.
#pragma once

#include <cstdint>

#include "ENG_Output.h"
#include "ES_EdgeSink2Mgr.h"
#include "ES_LRLE2Coder.h"
#include "ES_Types.h"

inline constexpr int32_t ES_LRLE2_STREAM_BYTES = 1 << 20;

// Null when an allocation fails (nothing is kept then). The object-tag map
// is not used.
ES_LRLE2Coder* ES_LRLE2EncodeHuffmanPixelInterleave_Create(
    int32_t firstBits, uint32_t firstDepth, const ES_PixelFormat* firstFormat,
    const ES_OVRA2PredictorConfig* firstConfig, int32_t secondBits, uint32_t secondDepth,
    const ES_PixelFormat* secondFormat, const ES_OVRA2PredictorConfig* secondConfig,
    ENG_StreamSet* streams, const uint8_t* tagToLevel, SYS_OutputMemory* pool);
ES_LRLE2Coder* ES_LRLE2EncodeHuffmanPlaneInterleave_Create(
    int32_t firstBits, uint32_t firstDepth, const ES_PixelFormat* firstFormat,
    const ES_OVRA2PredictorConfig* firstConfig, int32_t secondBits, uint32_t secondDepth,
    const ES_PixelFormat* secondFormat, const ES_OVRA2PredictorConfig* secondConfig,
    ENG_StreamSet* streams, const uint8_t* tagToLevel, SYS_OutputMemory* pool);
ES_LRLE2Coder* ES_LRLE2EncodeHuffmanSymbolSeparation_Create(
    int32_t firstBits, uint32_t firstDepth, const ES_PixelFormat* firstFormat,
    const ES_OVRA2PredictorConfig* firstConfig, int32_t secondBits, uint32_t secondDepth,
    const ES_PixelFormat* secondFormat, const ES_OVRA2PredictorConfig* secondConfig,
    ENG_StreamSet* streams, const uint8_t* tagToLevel, SYS_OutputMemory* pool);
