// Factories and slot installers of the band output's streams, encoders,
// filters and sinks, the capability tables that size the band store, the
// filter chain builder, and the paper-size code of the formatters.
#pragma once

#include <cstdint>

#include "ES_Stream.h"
#include "ES_Types.h"

// Encoder type ids of the first-generation band output.
inline constexpr uint32_t ES_ENCODER_NULL = 0;
inline constexpr uint32_t ES_ENCODER_OVRA = 1;
inline constexpr uint32_t ES_ENCODER_KT40 = 2;
inline constexpr uint32_t ES_ENCODER_SPAN = 4;
inline constexpr uint32_t ES_ENCODER_WENDLE = 0x1000;

// Filter type ids of the ES filters.
inline constexpr uint32_t ES_FILTER_SEP2CONTONE = 5;
inline constexpr uint32_t ES_FILTER_ERROR_DIFFUSION = 6;
inline constexpr uint32_t ES_FILTER_TRAPPING = 9;

// `flag` is the input kind of the null encoder (1 for the others).
ES_Encoder* ES_CreateEncoder(uint32_t type, int32_t layout, int32_t flag, int32_t firstBits,
                             uint32_t firstDepth, const ES_PixelFormat* firstFormat,
                             int32_t secondBits, uint32_t secondDepth,
                             const ES_PixelFormat* secondFormat, ES_BandStore* store,
                             ES_Stream* stream, int32_t word, SYS_OutputMemory* pool);
void ES_SetEncoderSlots(ES_Encoder* encoder, const ES_EdgeSinkSettings* settings);
// Capability rows; null for a type without one.
const ES_StageInfo* ES_GetEncoderInfo(uint32_t type);
const ES_StageInfo* ES_GetDecoderInfo(uint32_t type);
// Worst-case output bytes per input byte, or -1.
int32_t ES_GetEncoderOutputFactor(uint32_t type);
// Line buffers the settings block's encoder type holds (0 without a row).
int32_t ES_GetEncoderLineCount(const ES_EdgeSinkSettings* settings);

// The ES filters (5, 6, 9) take their input kind as `data` (an integer in the
// pointer); types from 0x1000 go to the application side.
ES_Stage* ES_CreateFilter(uint32_t type, int32_t parameter, void* data, int32_t firstBits,
                          uint32_t firstDepth, const ES_PixelFormat* firstFormat,
                          int32_t secondBits, uint32_t secondDepth,
                          const ES_PixelFormat* secondFormat, ES_Stage* next, ES_BandStore* store,
                          SYS_OutputMemory* pool);
void ES_SetFilterSlots(ES_Stage* head, const ES_EdgeSinkSettings* settings);
const ES_StageInfo* ES_GetFilterInfo(uint32_t type);

// head -> filter 1 -> ... -> encoder; the encoder itself for an empty list.
// Null when a stage is refused, with the stages made before it destroyed;
// the caller keeps its band-store reference whichever stage is refused.
ES_Stage* ES_BuildChain(const uint32_t* filterTypes, const int32_t* filterParams,
                        void* const* filterData, uint32_t encoderType, int32_t layout, int32_t flag,
                        int32_t firstBits, uint32_t firstDepth, const ES_PixelFormat* firstFormat,
                        int32_t secondBits, uint32_t secondDepth,
                        const ES_PixelFormat* secondFormat, ES_BandStore* store, ES_Stream* stream,
                        int32_t word, SYS_OutputMemory* pool);
// 1 when each stage's output fits the input of the stage after it and the
// head takes edge lines.
int ES_CheckFilterChain(const uint32_t* filterTypes, uint32_t encoderType);

ES_EdgeSink* ES_CreateEdgeSink(const ES_EdgeSinkSettings* settings, ES_BandStore* store,
                               int32_t toPrinter, ES_WriteFn writer, int32_t host1, int32_t host2,
                               SYS_OutputMemory* pool);
int ES_SetEdgeSinkSlots(ES_EdgeSink* sink, uint32_t type);
void ES_AddFormatterRequirements(const ES_EdgeSinkSettings* settings, ES_StageInfo* requirements);

int32_t ES_PaperSizeCode(int32_t xResolution, int32_t yResolution, int32_t width, int32_t height);
