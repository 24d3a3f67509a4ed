// The formatter EdgeSinks beside the OVRA page-file formatter, each reached
// through ES_CreateEdgeSink by its sink type. The graphics library selects
// none of them; an engine set up with their type writes its pages with them.
//
//   0x2000  ES_EdgeSinkMELOvImage  each page's KT40 code, nothing around it
//   0x6000  ES_EdgeSinkOVRASep     36-byte page header, then one OVRA code per plane
//   0x6001  ES_EdgeSinkPDF         one PDF 1.3 document, a full-page image per page
//   0x6002  ES_EdgeSinkRDQ         a job in the RDQ page language
//   0x6004  ES_EdgeSinkZRASTER     a ZRASTER job of span-coded lines
//   0x6005  ES_EdgeSinkBMP         two bitmap files per page (pixels, object tags)
//   0x6006  ES_EdgeSinkEdgeDump    the span records as they arrive
//
// All take the common creation arguments: the settings block, the band
// store, the to-printer flag (not looked at), the host write callback and
// the two host arguments (the output's horizontal and vertical resolution).
#pragma once

#include <cstddef>
#include <cstdint>

#include "ES_Stream.h"
#include "ES_Types.h"

inline constexpr uint32_t ES_SINK_MELOV = 0x2000;
inline constexpr uint32_t ES_SINK_OVRASEP = 0x6000;
inline constexpr uint32_t ES_SINK_PDF = 0x6001;
inline constexpr uint32_t ES_SINK_RDQ = 0x6002;
inline constexpr uint32_t ES_SINK_ZRASTER = 0x6004;
inline constexpr uint32_t ES_SINK_BMP = 0x6005;
inline constexpr uint32_t ES_SINK_EDGEDUMP = 0x6006;

ES_EdgeSink* ES_EdgeSinkMELOvImage_Create(const ES_EdgeSinkSettings* settings, ES_BandStore* store,
                                          int32_t toPrinter, ES_WriteFn writer, int32_t host1,
                                          int32_t host2, SYS_OutputMemory* pool);
void ES_EdgeSinkMELOvImage_SetSlots(ES_EdgeSink* sink);

ES_EdgeSink* ES_EdgeSinkOVRASep_Create(const ES_EdgeSinkSettings* settings, ES_BandStore* store,
                                       int32_t toPrinter, ES_WriteFn writer, int32_t host1,
                                       int32_t host2, SYS_OutputMemory* pool);
void ES_EdgeSinkOVRASep_SetSlots(ES_EdgeSink* sink);

ES_EdgeSink* ES_EdgeSinkPDF_Create(const ES_EdgeSinkSettings* settings, ES_BandStore* store,
                                   int32_t toPrinter, ES_WriteFn writer, int32_t host1,
                                   int32_t host2, SYS_OutputMemory* pool);
void ES_EdgeSinkPDF_SetSlots(ES_EdgeSink* sink);

ES_EdgeSink* ES_EdgeSinkRDQ_Create(const ES_EdgeSinkSettings* settings, ES_BandStore* store,
                                   int32_t toPrinter, ES_WriteFn writer, int32_t host1,
                                   int32_t host2, SYS_OutputMemory* pool);
void ES_EdgeSinkRDQ_SetSlots(ES_EdgeSink* sink);

ES_EdgeSink* ES_EdgeSinkZRASTER_Create(const ES_EdgeSinkSettings* settings, ES_BandStore* store,
                                       int32_t toPrinter, ES_WriteFn writer, int32_t host1,
                                       int32_t host2, SYS_OutputMemory* pool);
void ES_EdgeSinkZRASTER_SetSlots(ES_EdgeSink* sink);

ES_EdgeSink* ES_EdgeSinkBMP_Create(const ES_EdgeSinkSettings* settings, ES_BandStore* store,
                                   int32_t toPrinter, ES_WriteFn writer, int32_t host1,
                                   int32_t host2, SYS_OutputMemory* pool);
void ES_EdgeSinkBMP_SetSlots(ES_EdgeSink* sink);

ES_EdgeSink* ES_EdgeSinkEdgeDump_Create(const ES_EdgeSinkSettings* settings, ES_BandStore* store,
                                        int32_t toPrinter, ES_WriteFn writer, int32_t host1,
                                        int32_t host2, SYS_OutputMemory* pool);
void ES_EdgeSinkEdgeDump_SetSlots(ES_EdgeSink* sink);

// The MELOv formatter's band-store needs: those of the OVRA page-file
// formatter (the stored-page decoder's). 0.
int ES_EdgeSinkMELOvImage_GetRequirements(const ES_EdgeSinkSettings* settings, ES_StageInfo* r);

// The page header of the OVRA-Sep formatter, ahead of each page's planes;
// every field big-endian.
struct ES_OVRASepPageHeader {
    uint8_t paperCode[4]; // 00 00 00 code
    uint8_t width[4];
    uint8_t height[4];
    uint8_t one[4];   // 00 00 00 01
    uint8_t depth[4]; // 3 when the chosen set's depth byte is 0, else 0
    uint8_t planeBytes[4][4];
};
static_assert(sizeof(ES_OVRASepPageHeader) == 36);
static_assert(offsetof(ES_OVRASepPageHeader, depth) == 16);
static_assert(offsetof(ES_OVRASepPageHeader, planeBytes) == 20);

// The OVRA-Sep checks of a settings block, in order: encoder type 1; the
// second set's bits per component 8, depth word 0 or 2, colour type 4.
bool ES_EdgeSinkOVRASep_CheckParams(const ES_EdgeSinkSettings* settings, SYS_OutputMemory* pool);
