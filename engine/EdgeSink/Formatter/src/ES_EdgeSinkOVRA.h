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

#include <cstddef>
#include <cstdint>

#include "ES_Stream.h"
#include "ES_Types.h"

inline constexpr uint32_t ES_OVRA_MAGIC_LONG = 0xC2C0CFBB;
inline constexpr uint32_t ES_OVRA_MAGIC_SHORT = 0xC2C0CFBA;
inline constexpr int32_t ES_OVRA_HEADER_LONG = 32;
inline constexpr int32_t ES_OVRA_HEADER_SHORT = 16;

// The page header as it lies in the file; every word big-endian. The short
// form ends after `format` (its bytes 12-15 are 00 00 and the bits per pixel
// as 16 bits); the long form carries the four format words and the depth.
struct ES_OVRAPageHeader {
    uint8_t magic[4];
    uint8_t width[4];
    uint8_t height[4];
    uint8_t format[4][4]; // colour type, bytes per pixel, extra-byte position, order
    uint8_t depth[4];     // 00 00 00 FF
};
static_assert(sizeof(ES_OVRAPageHeader) == ES_OVRA_HEADER_LONG);
static_assert(offsetof(ES_OVRAPageHeader, width) == 4);
static_assert(offsetof(ES_OVRAPageHeader, height) == 8);
static_assert(offsetof(ES_OVRAPageHeader, format) == 12);
static_assert(offsetof(ES_OVRAPageHeader, depth) == 28);

ES_EdgeSink* ES_EdgeSinkOVRA_Create(const ES_EdgeSinkSettings* settings, ES_BandStore* store,
                                    int32_t toPrinter, ES_WriteFn writer, int32_t host1,
                                    int32_t host2, SYS_OutputMemory* pool);
void ES_EdgeSinkOVRA_SetSlots(ES_EdgeSink* sink);
// Adds the stored-page decoder's needs to a band-store requirements record.
int ES_EdgeSinkOVRA_GetRequirements(const ES_EdgeSinkSettings* settings, ES_StageInfo* r);
// Builds the header of a format set: the long form for depth byte 255, else
// the short form. Its length, or 0 when the colour type is outside 0-4 in the
// short form.
int32_t ES_OVRAPageHeader_Build(ES_OVRAPageHeader* out, int32_t width, int32_t height,
                                uint32_t depth, const ES_PixelFormat* format);
// Reads a long-form header from the start of a file descriptor into the
// words the replay checks; a word that cannot be read whole counts as 0.
// 0, -1 for another magic (the short form included), -2 for a depth word
// other than 255.
int ES_OVRAPageHeader_Read(int fd, int32_t* width, int32_t* height, ES_PixelFormat* format);
int ES_EdgeSinkOVRA_WriteHeader(ES_EdgeSink* sink, int32_t atEnd);
