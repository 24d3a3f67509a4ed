// What the formatters share: the choice of a format set at StartPage, the
// size of their streams, and a fixed area in which they collect header
// texts and operator bytes before writing them.
#pragma once

#include <cstdint>

#include "ES_Stream.h"
#include "ES_Types.h"

// The first set for a nonzero page selector, else the second.
const ES_FormatSet* ES_ChooseFormatSet(const ES_EdgeSinkSettings* settings, int32_t selector);

// A formatter's stream capacity: the encoder type's output factor x the
// lines it holds x the band store's row bytes; at least one row of the band
// store (the null and span encoders hold no lines).
int32_t ES_FormatterStreamSize(uint32_t encoderType, const ES_BandStore* store);

// StartPage and EndPage of formatters that keep no page state: 0.
int ES_EdgeSink_PageZero(ES_EdgeSink* sink, int32_t selector, const ES_PageRecord* record);
int ES_EdgeSink_EndPageZero(ES_EdgeSink* sink, int32_t word);

// The handle an output descriptor points to, or -1 without one.
inline int32_t ES_OutputHandle(const int32_t* outputDesc) {
    return outputDesc != nullptr ? outputDesc[0] : -1;
}

// Bytes collected before they are written. An append that does not fit is
// dropped whole and marks the area as overflowed.
inline constexpr int32_t ES_BYTE_AREA_SIZE = 4096;
struct ES_ByteArea {
    uint8_t bytes[ES_BYTE_AREA_SIZE];
    int32_t used;
    int32_t overflow;
};

void ES_ByteArea_Clear(ES_ByteArea* area);
void ES_ByteArea_Put(ES_ByteArea* area, const void* data, int32_t n);
void ES_ByteArea_Byte(ES_ByteArea* area, uint8_t b);
void ES_ByteArea_BE16(ES_ByteArea* area, uint32_t v);
void ES_ByteArea_BE32(ES_ByteArea* area, uint32_t v);
// A single-precision number, big-endian.
void ES_ByteArea_Real(ES_ByteArea* area, float v);
// Formatted text (without its terminating zero).
void ES_ByteArea_Text(ES_ByteArea* area, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
