// The symbol-separation Huffman back-end of the OVRA2 line encoder (code-stream
// layout 5): one stream of symbol codes (stream 0) and one stream of literal
// differences per colour component (streams 1..4), so a one-component page
// has two streams and a four-component page five. Each stream is staged in a
// 1 MiB buffer and written to the page's code-stream writer set whenever the
// buffer fills and at the end of the page.
#pragma once

#include <cstdint>

#include "ENG_Output.h"
#include "ES_EdgeSink2Mgr.h"
#include "ES_OVRA2Coder.h"
#include "ES_Types.h"

inline constexpr int32_t ES_OVRA2_STREAMS = 5;
inline constexpr int32_t ES_OVRA2_STREAM_BYTES = 1 << 20;

// Null when an allocation fails (nothing is kept then). `extraMap` is the
// 16-entry object-tag map that gives the extra component of a pixel.
ES_OVRA2Coder* ES_OVRA2EncodeHuffmanSymbolSeparation_Create(
    int32_t firstBits, uint32_t firstDepth, const ES_PixelFormat* firstFormat,
    const ES_OVRA2PredictorConfig* firstConfig, int32_t secondBits, uint32_t secondDepth,
    const ES_PixelFormat* secondFormat, const ES_OVRA2PredictorConfig* secondConfig,
    ENG_StreamSet* streams, const uint8_t* extraMap, SYS_OutputMemory* pool);

// Streams in use on the current page (2 or 5; 0 before the first Begin).
int32_t ES_OVRA2EncodeHuffmanSymbolSeparation_StreamCount(const ES_OVRA2Coder* coder);
