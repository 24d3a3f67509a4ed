// The null encoder (encoder type 0): writes every line as plain pixels into
// its stream. It takes edge lines (input kind 1, expanded at the chosen
// set's bytes per pixel), a plane-row set holding one interleaved row (kind
// 2), or a plane-row set with one row per plane (kind 4, plane i going to
// member stream i of a plane stream set). With 1 bit per component a row is
// the packed bits, width x bytes per pixel / 8 bytes rounded up.
#pragma once

#include <cstdint>

#include "ES_Stream.h"
#include "ES_Types.h"

// Null for an input kind other than 1, 2 or 4, missing arguments or no memory.
// The caller's band-store reference goes with the encoder and is given back
// by Destroy; `second` is an optional second stream finished with the first.
ES_Encoder* ES_NullEncoder_Create(int32_t mode, int32_t inputKind, int32_t firstBits,
                                  uint32_t firstDepth, const ES_PixelFormat* firstFormat,
                                  int32_t secondBits, uint32_t secondDepth,
                                  const ES_PixelFormat* secondFormat, ES_BandStore* store,
                                  ES_Stream* stream, ES_Stream* second, SYS_OutputMemory* pool);
void ES_NullEncoder_SetSlots(ES_Stage* encoder);
