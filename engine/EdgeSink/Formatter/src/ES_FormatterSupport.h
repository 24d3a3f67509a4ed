// What the formatters share: the choice of a format set at StartPage, the
// size of their streams, and a fixed area in which they collect header
// texts and operator bytes before writing them.
#pragma once

#include <cstdarg>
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

// Opens a page's stream for writing on the lent buffer and the output
// descriptor's handle, then starts the encoder (or chain); the first
// nonzero result, else 0.
int ES_Formatter_StartCoding(ES_Stream* stream, ES_Stage* encoder, void* outBuffer, int32_t outSize,
                             const int32_t* outputDesc, int32_t width, int32_t height,
                             const ES_PixelFormat* format);
// Destroys a formatter's encoder (or chain), then its stream; either may be
// null. 1 when the encoder refuses, 2 when the stream does (what is left
// stays), else 0.
int ES_Formatter_DestroyParts(ES_Stage** encoder, ES_Stream** stream);

// The page protocol of the formatters that code each page with one encoder
// into one stream as the OVRA page-file formatter does: the format set
// chosen at StartPage (bits -999 while none is), pages counted at
// StartRaster over the whole job.
inline constexpr int32_t ES_NO_FORMAT_SET = -999;
struct ES_PageCoder {
    SYS_OutputMemory* pool;
    ES_Stage* encoder;
    ES_Stream* stream;
    ES_BandStore* store;
    const ES_EdgeSinkSettings* settings; // the formatter's copy
    int32_t pages;
    int32_t selector;
    int32_t bits;
    const ES_FormatSet* chosen;
    ES_PixelFormat callerFormat;
    int32_t width;
    int32_t height;
};
// A formatter record that begins with its operations and its page coder,
// and the operations such a record shares: StartJob zeroes the page count,
// EndJob does nothing, StartPage and EndPage choose and forget the set and
// forward to the encoder, GetLine forwards to the encoder.
struct ES_PageCoderSink {
    ES_EdgeSink ops;
    ES_PageCoder coder;
};
int ES_PageCoderSink_StartJob(ES_EdgeSink* sink, void* jobInfo, int32_t word);
int ES_PageCoderSink_EndJob(ES_EdgeSink* sink, int32_t word);
int ES_PageCoderSink_StartPage(ES_EdgeSink* sink, int32_t selector, const ES_PageRecord* record);
int ES_PageCoderSink_EndPage(ES_EdgeSink* sink, int32_t word);
ES_Line* ES_PageCoderSink_GetLine(ES_EdgeSink* sink);
// Destroys the encoder and the stream, then frees the record (not when one
// of them refuses: 1 encoder, 2 stream).
int ES_PageCoderSink_Destroy(ES_EdgeSink* sink);

int ES_PageCoder_StartPage(ES_PageCoder* c, int32_t selector, const ES_PageRecord* record);
int ES_PageCoder_EndPage(ES_PageCoder* c, int32_t word);
// Counts the page and keeps the caller's format and size; without a chosen
// set reports the fatal error with the caller's module and line and returns
// -1; else opens the stream and starts the encoder.
int ES_PageCoder_StartRaster(ES_PageCoder* c, const char* module, int32_t line, void* outBuffer,
                             int32_t outSize, int32_t width, int32_t height,
                             const ES_PixelFormat* format, const int32_t* outputDesc);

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
void ES_ByteArea_VText(ES_ByteArea* area, const char* format, va_list args)
    __attribute__((format(printf, 2, 0)));
