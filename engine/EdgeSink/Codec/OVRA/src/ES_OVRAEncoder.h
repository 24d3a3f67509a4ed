// The OVRA line encoder (encoder type 1): predicts every pixel from the same
// line or the line above with five predictors kept in a move-to-front list,
// and writes order codes, run lengths and literal differences (with an
// optional object-tag value) into its output stream.
//
// Predictors (list starts 0, 2, 1, 3, 4 each page):
//   0 left (x-1), 1 upper-left, 2 above, 3 upper-right,
//   4 x+2 in the line above (4-byte pixels) or x-8 in the same line (1-byte).
#pragma once

#include <cstdint>

#include "ES_OVRACode.h"
#include "ES_Stream.h"
#include "ES_Types.h"

struct ES_OVRAEncoder;

// Plane mode 0 codes one stream: depth bytes 0, 8 or 255. Plane mode 1 codes
// one stream per member of a plane stream set: depth bytes 0 or 2. Null for
// another plane mode or depth byte, or without memory.
ES_Stage* ES_OVRAEncoder_Create(int32_t planeMode, int32_t firstBits, uint32_t firstDepth,
                                const ES_PixelFormat* firstFormat, int32_t secondBits,
                                uint32_t secondDepth, const ES_PixelFormat* secondFormat,
                                ES_BandStore* store, ES_Stream* stream, int32_t word,
                                SYS_OutputMemory* pool);
void ES_OVRAEncoder_SetSlots(ES_Stage* encoder);
// Plane mode 0: word 0 the bytes written so far, words 1-3 0; plane mode 1:
// the bytes of planes 0-3.
void ES_OVRAEncoder_GetByteCounts(ES_Stage* encoder, int64_t counts[4]);
