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
