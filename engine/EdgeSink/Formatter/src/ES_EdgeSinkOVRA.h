// The OVRA page-file formatter (EdgeSink type 0): codes a page line by line
// with an encoder stage and writes a page file that begins with the OVRA page
// header (all integers big-endian):
//
//   long form (depth byte 255), 32 bytes:
//     C2 C0 CF BB, width, height, colour type, bytes per pixel,
//     extra-byte position, component order, 00 00 00 FF
//   short form (depth byte 0 or 8), 16 bytes:
//     C2 C0 CF BA, width, height, 00 00, bits per pixel (16 bits)
//
// The coded lines follow the header at once, top line first. Display-list
// fallback pages always use the long form with 2, 4, 2, 1.
#pragma once

#include <cstdint>

#include "ES_Stream.h"
#include "ES_Types.h"

inline constexpr uint32_t ES_OVRA_MAGIC_LONG = 0xC2C0CFBB;
inline constexpr uint32_t ES_OVRA_MAGIC_SHORT = 0xC2C0CFBA;
inline constexpr int32_t ES_OVRA_HEADER_LONG = 32;
inline constexpr int32_t ES_OVRA_HEADER_SHORT = 16;

ES_EdgeSink* ES_EdgeSinkOVRA_Create(const ES_EdgeSinkSettings* settings, ES_BandStore* store,
                                    int32_t toPrinter, ES_WriteFn writer, int32_t host1,
                                    int32_t host2, SYS_OutputMemory* pool);
void ES_EdgeSinkOVRA_SetSlots(ES_EdgeSink* sink);
// Adds the stored-page decoder's needs to a band-store requirements record.
int ES_EdgeSinkOVRA_GetRequirements(const ES_EdgeSinkSettings* settings, ES_StageInfo* r);
// Builds the header of the chosen format set into out (at least 32 bytes);
// its length, or 0 when the colour type is outside 0-4 in the short form.
int32_t ES_OVRAPageHeader_Build(uint8_t* out, int32_t width, int32_t height, uint32_t depth,
                                const ES_PixelFormat* format);
int ES_EdgeSinkOVRA_WriteHeader(ES_EdgeSink* sink, int32_t atEnd);
