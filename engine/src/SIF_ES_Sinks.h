// The SIF stages of the EdgeSink side that write raw bands: the Wendle
// encoder (0x1000) and the attribute sinks (types 8 and 9).
#pragma once

#include <cstdint>

#include "ES_Stream.h"
#include "ES_Types.h"

// Keeps the creator's band-store reference (dropped by Destroy); the second
// stream may be null. Null without memory or a stream.
ES_Stage* SIF_ES_WendleEncoder_Create(int32_t unused, int32_t mode, int32_t firstBits,
                                      uint32_t firstDepth, const ES_PixelFormat* firstFormat,
                                      int32_t secondBits, uint32_t secondDepth,
                                      const ES_PixelFormat* secondFormat, ES_BandStore* store,
                                      ES_Stream* stream, ES_Stream* second, SYS_OutputMemory* pool);
void SIF_ES_WendleEncoder_SetSlots(ES_Stage* encoder);

// The attribute sinks, EdgeSink types 8 (a data block per line, blank lines
// counted) and 9 (a data block per page); null for another type or when
// the settings cannot be served (logged).
ES_EdgeSink* SIF_ES_EdgeSinkCantor_Create(const ES_EdgeSinkSettings* settings, ES_BandStore* store,
                                          int32_t toPrinter, ES_WriteFn writer, int32_t host1,
                                          int32_t host2, SYS_OutputMemory* pool);
// Installs the operations of a sink of type 8 or 9, its stream's and its chain's.
void SIF_ES_EdgeSinkCantor_SetSlots(ES_EdgeSink* sink, uint32_t type);
