// The application-side stages of the band output (the printer sink, its
// image filters, the attribute sinks and the halftone and Wendle stages) are
// reached through these hooks, which the sink, encoder and filter factories
// call for the type ids they do not build themselves. Also the two maps
// between a span's 2-bit object tag and the byte of a tag plane.
#pragma once

#include <cstdint>

#include "ES_Stream.h"
#include "ES_Types.h"

// Object tags: 0 vector graphics, 1 glyphs, 2 images.
inline constexpr int32_t SIF_TAG_IMAGE = 2;

const uint8_t* SIF_GetTagToLevelTable(); // 16 entries: tag 2 -> 0xFF, others 0
int32_t SIF_TagToLevel(uint32_t value);  // -1 when the low byte is 16 or more
const uint8_t* SIF_GetLevelToTagTable(); // 256 entries: 0xFF -> tag 2, others 0
int32_t SIF_LevelToTag(uint32_t value);

// --- hooks of the EdgeSink factories ---------------------------------------

int SIF_IsSinkType(const ES_EdgeSinkSettings* settings, int32_t ignored);
ES_EdgeSink* SIF_CreateSink(const ES_EdgeSinkSettings* settings, ES_BandStore* store,
                            int32_t toPrinter, ES_WriteFn writer, int32_t host1, int32_t host2,
                            SYS_OutputMemory* pool);
int SIF_SetSinkSlots(ES_EdgeSink* sink, uint32_t type);
ES_Stage* SIF_CreateEncoder(uint32_t type, int32_t layout, int32_t firstBits, uint32_t firstDepth,
                            const ES_PixelFormat* firstFormat, int32_t secondBits,
                            uint32_t secondDepth, const ES_PixelFormat* secondFormat,
                            ES_BandStore* store, ES_Stream* stream, int32_t word,
                            SYS_OutputMemory* pool);
const ES_StageInfo* SIF_GetEncoderInfo(uint32_t type);
void SIF_SetEncoderSlots(ES_Stage* encoder, const ES_EdgeSinkSettings* settings);
int32_t SIF_GetEncoderFactor(uint32_t type);
ES_Stage* SIF_CreateHalftone(uint32_t type, int32_t parameter, void* data, int32_t firstBits,
                             uint32_t firstDepth, const ES_PixelFormat* firstFormat,
                             int32_t secondBits, uint32_t secondDepth,
                             const ES_PixelFormat* secondFormat, ES_Stage* next,
                             ES_BandStore* store, SYS_OutputMemory* pool);
const ES_StageInfo* SIF_GetHalftoneInfo(uint32_t type);
void SIF_SetHalftoneSlots(ES_Stage* filter, const ES_EdgeSinkSettings* settings, uint32_t type);

// --- hooks of the EdgeSink2 factories ---------------------------------------

// Creation values of an EdgeSink2 sink after its settings block.
struct ES_EdgeSink2Args;

int SIF_IsEdgeSink2Type(const ES_EdgeSinkSettings* settings, int32_t ignored);
ES_EdgeSink* SIF_CreateEdgeSink2(const ES_EdgeSinkSettings* settings, const ES_EdgeSink2Args* args);
int SIF_SetEdgeSinkSlots(ES_EdgeSink* sink, uint32_t type);
ES_Stage* SIF_CreateFilter(uint32_t type, int32_t parameter, void* inputFormat, int32_t firstBits,
                           const ES_PixelFormat* firstFormat, int32_t secondBits,
                           const ES_PixelFormat* secondFormat, ES_Stage* next, ES_BandStore* store,
                           SYS_OutputMemory* pool);
const ES_StageInfo* SIF_GetFilterInfo(uint32_t type);
void SIF_SetFilterSlots(ES_Stage* filter, const ES_EdgeSinkSettings* settings, uint32_t type);
// Encoder 0x1000 has no EdgeSink2 implementation: always null.
ES_Stage* SIF_CreateEncoder2(uint32_t type, SYS_OutputMemory* pool);
const ES_StageInfo* SIF_GetEncoder2Info(uint32_t type);
void SIF_SetEncoder2Slots(ES_Stage* encoder, const ES_EdgeSinkSettings* settings);
int32_t SIF_GetEncoderOutputFactor(uint32_t type);
