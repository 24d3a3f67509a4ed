// Parameter blocks of the exported drawing interface that the engine core
// reads when it sets up its memory, temporary files and output channel. The
// graphics library fills them and keeps them; the layouts are part of the
// interface and byte-exact.
#pragma once

#include <cstddef>
#include <cstdint>

// First argument of KR_Initialize (296 bytes).
struct KR_EngineParameter {
    uint32_t size;            // 296
    uint32_t displayListSize; // buffer A; 0 selects 25,165,824
    uint32_t outputSize;      // buffer B; 0 selects 8,388,608
    uint32_t rasterSize;      // buffer C; 0 selects 8,388,608
    uint16_t outputResolutionX;
    uint16_t outputResolutionY;
    uint16_t inputResolutionX;
    uint16_t inputResolutionY;
    uint16_t imageResolutionX;
    uint16_t imageResolutionY;
    uint16_t maxPageWidth; // output pixels
    uint16_t maxPageHeight;
    char tempDirectory[260]; // zero-terminated, ends with a path separator
    uint16_t turnRule;
};
static_assert(sizeof(KR_EngineParameter) == 296);
static_assert(offsetof(KR_EngineParameter, outputResolutionX) == 16);
static_assert(offsetof(KR_EngineParameter, maxPageWidth) == 28);
static_assert(offsetof(KR_EngineParameter, tempDirectory) == 32);
static_assert(offsetof(KR_EngineParameter, turnRule) == 292);

// Second argument of KR_Initialize and third of KR_StartPage (540 bytes):
// where the printer stream goes.
struct KR_OutputDescriptor {
    uint32_t size;         // 540
    uint32_t handle;       // printer handle for the library, or the opened file's descriptor
    char libraryPath[260]; // spool-output library; all zero selects none
    char filePath[260];    // output file; all zero selects none
    int16_t keepExisting;  // nonzero: the file is not truncated
    uint32_t startOffset;  // position of the first write
    uint16_t startOrigin;  // 0 start, 1 current position, 2 end of file
};
static_assert(sizeof(KR_OutputDescriptor) == 540);
static_assert(offsetof(KR_OutputDescriptor, libraryPath) == 8);
static_assert(offsetof(KR_OutputDescriptor, filePath) == 268);
static_assert(offsetof(KR_OutputDescriptor, keepExisting) == 528);
static_assert(offsetof(KR_OutputDescriptor, startOffset) == 532);
static_assert(offsetof(KR_OutputDescriptor, startOrigin) == 536);

// Third argument of KR_Initialize (236 bytes): the band sink, its filters and
// the render sets. A render set (RND_RenderParameter) is nine words: words
// 1..4 at +8 (set A) or +24 (set B), words 5..8 the format set's words 3..6,
// word 9 the format set's word 2.
struct KR_EdgeSinkParameter {
    uint32_t size;             // 236
    uint32_t colorSetSelector; // 0 per page, 1 always set A, other always set B
    uint32_t renderSetA[4];    // words 1..4 of render set A; word 1 the colour-mode code
    uint32_t renderSetB[4];
    uint32_t formatSet1[6]; // bits per component (set A), then words 2..6
    uint32_t formatSet2[6];
    uint32_t edgeSinkType; // 0x6200 printer stream; >= 0x6100 EdgeSink2; below a formatter
    uint32_t secondValue;
    uint32_t filterIds[16]; // 0-terminated
    uint32_t filterParameters[16];
    uint32_t encoderType;   // 0x2001 OVRA2, 0x2002 LRLE2
    uint32_t layout;        // code streams per page when nonzero
    uint32_t resourceIndex; // of the page-size limit
};
static_assert(sizeof(KR_EdgeSinkParameter) == 236);
static_assert(offsetof(KR_EdgeSinkParameter, renderSetA) == 8);
static_assert(offsetof(KR_EdgeSinkParameter, renderSetB) == 24);
static_assert(offsetof(KR_EdgeSinkParameter, formatSet1) == 40);
static_assert(offsetof(KR_EdgeSinkParameter, formatSet2) == 64);
static_assert(offsetof(KR_EdgeSinkParameter, edgeSinkType) == 88);
static_assert(offsetof(KR_EdgeSinkParameter, filterIds) == 96);
static_assert(offsetof(KR_EdgeSinkParameter, filterParameters) == 160);
static_assert(offsetof(KR_EdgeSinkParameter, encoderType) == 224);
static_assert(offsetof(KR_EdgeSinkParameter, layout) == 228);
static_assert(offsetof(KR_EdgeSinkParameter, resourceIndex) == 232);

// Fifth argument of KR_Initialize (268 bytes); the engine does not read it.
struct KR_DebugFileName {
    uint32_t size; // 268
    char path[260];
    uint32_t word;
};
static_assert(sizeof(KR_DebugFileName) == 268);

// Sixth argument of KR_Initialize (264 bytes).
struct KR_ResourceLibraryName {
    uint32_t size;  // 264
    char path[260]; // zero-terminated path of the resource-parameter library
};
static_assert(sizeof(KR_ResourceLibraryName) == 264);

// Second argument of KR_StartPage (20 bytes).
struct KR_PageInfo {
    uint32_t size;          // 20
    uint16_t colorSelector; // with colour-set selector 0, 1 selects render set A
    uint16_t width;         // raster width in output pixels
    uint16_t height;
    uint16_t orientation; // 1..4
    float extentX;        // page extent in output pixels
    float extentY;
};
static_assert(sizeof(KR_PageInfo) == 20);
static_assert(offsetof(KR_PageInfo, colorSelector) == 4);
static_assert(offsetof(KR_PageInfo, orientation) == 10);
static_assert(offsetof(KR_PageInfo, extentX) == 12);

// Fourth argument of KR_StartPage (48 bytes). The engine reads the named
// fields and hands the whole block on to the band output.
struct KR_PageParameter {
    uint32_t size;    // 48
    uint16_t advance; // 1 turns the orientation one step on
    uint8_t bytes6[2];
    float printableLeft; // output pixels
    float printableTop;
    uint8_t bytes16[18];
    uint16_t pageSide; // 2 allows the turn rule of EdgeSink type 10
    float printableWidth;
    float printableHeight;
    uint8_t bytes44[4];
};
static_assert(sizeof(KR_PageParameter) == 48);
static_assert(offsetof(KR_PageParameter, printableLeft) == 8);
static_assert(offsetof(KR_PageParameter, printableTop) == 12);
static_assert(offsetof(KR_PageParameter, pageSide) == 34);
static_assert(offsetof(KR_PageParameter, printableWidth) == 36);
static_assert(offsetof(KR_PageParameter, printableHeight) == 40);

// A job header or trailer: total length (payload + 8), payload length, then
// the payload.
struct JOBTEXTBLOB {
    uint32_t totalLength;
    uint32_t payloadLength;
    uint8_t payload[1];
};
static_assert(offsetof(JOBTEXTBLOB, payload) == 8);
