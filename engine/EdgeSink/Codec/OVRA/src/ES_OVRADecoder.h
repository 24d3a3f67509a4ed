// The OVRA decoder: reads the single-stream OVRA line code back into lines
// (spans with their flags and colours, raster pixels in the pixel row). A
// stage that produces lines: StartPage, StartRaster (which decodes line 0),
// GetLine once per line, FinishRaster (which checks the page's end code and
// leaves the reader at the byte after it).
#pragma once

#include <cstdint>

#include "ES_OVRACode.h"
#include "ES_Stream.h"
#include "ES_Types.h"

// Status values.
inline constexpr int32_t ES_OVRA_DECODER_CREATED = 2;
inline constexpr int32_t ES_OVRA_DECODER_DECODING = 1;
inline constexpr int32_t ES_OVRA_DECODER_ENDED = 0;
inline constexpr int32_t ES_OVRA_DECODER_CODE_ERROR = -4;

ES_Stage* ES_OVRADecoder_Create(int32_t firstBits, uint32_t firstDepth,
                                const ES_PixelFormat* firstFormat, int32_t secondBits,
                                uint32_t secondDepth, const ES_PixelFormat* secondFormat,
                                ES_BandStore* store, ES_Stream* reader, ES_Stream* second,
                                SYS_OutputMemory* pool);
void ES_OVRADecoder_SetSlots(ES_Stage* decoder, const ES_EdgeSinkSettings* settings);
// Abandons a page: gives the held line back, closes the reader (and the
// second stream); the last close result.
int ES_OVRADecoder_Abort(ES_Stage* decoder);
int32_t ES_OVRADecoder_GetStatus(const ES_Stage* decoder);
