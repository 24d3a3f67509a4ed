// The pixel- and plane-interleave Huffman back-ends of the OVRA2 line
// encoder (code-stream layouts 1 and 4). They code the symbols of the
// symbol-separation back-end with the same tables, bit writer and padding,
// and differ only in where the codes go:
// - pixel interleave: one stream; each literal's component differences
//   follow its literal code in that stream. It also codes the three-component
//   colour types 2, 3, 5 and 6 (the components in bytes 1..3 with the extra
//   byte first, else bytes 0..2), with an extra component of any width coded
//   as a difference value before (placement flag set) or after them;
// - plane interleave: one stream per colour plane (one for colour types 0
//   and 1, four for colour type 4), every stream holding every symbol and
//   only its own component's differences, so each plane decodes on its own.
#pragma once

#include <cstdint>

#include "ENG_Output.h"
#include "ES_EdgeSink2Mgr.h"
#include "ES_OVRA2Coder.h"
#include "ES_Types.h"

// Null when an allocation fails (nothing is kept then).
ES_OVRA2Coder* ES_OVRA2EncodeHuffmanPixelInterleave_Create(
    int32_t firstBits, uint32_t firstDepth, const ES_PixelFormat* firstFormat,
    const ES_OVRA2PredictorConfig* firstConfig, int32_t secondBits, uint32_t secondDepth,
    const ES_PixelFormat* secondFormat, const ES_OVRA2PredictorConfig* secondConfig,
    ENG_StreamSet* streams, const uint8_t* extraMap, SYS_OutputMemory* pool);
ES_OVRA2Coder* ES_OVRA2EncodeHuffmanPlaneInterleave_Create(
    int32_t firstBits, uint32_t firstDepth, const ES_PixelFormat* firstFormat,
    const ES_OVRA2PredictorConfig* firstConfig, int32_t secondBits, uint32_t secondDepth,
    const ES_PixelFormat* secondFormat, const ES_OVRA2PredictorConfig* secondConfig,
    ENG_StreamSet* streams, const uint8_t* extraMap, SYS_OutputMemory* pool);
