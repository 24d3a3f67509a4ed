// The OVRA2 engine as the printer sink's page-size compressor reaches it:
// one table of the `OVRA2_*` functions it calls, in the order it calls them.
// The engine re-encodes a page's OVRA2 code streams into a smaller code of
// the same format; all its input and output goes through the callbacks, and
// all its memory through the allocator it is given.
#pragma once

#include <cstddef>
#include <cstdint>

struct OVRA2_Engine;

// Copies up to `count` of the next bytes of one input stream to *buffer; the
// count delivered (0 ends the input).
typedef int32_t (*OVRA2_ReadFn)(uint8_t** buffer, int32_t count, void* context);
// Appends `count` bytes to one output stream; any result but `count` fails.
typedef int32_t (*OVRA2_WriteFn)(const uint8_t* data, int32_t count, void* context);
typedef void* (*OVRA2_AllocFn)(size_t size, void* context);
typedef void (*OVRA2_FreeFn)(void* block, void* context);

// Results of a pass.
inline constexpr int32_t OVRA2_RESULT_DONE = 0;
inline constexpr int32_t OVRA2_RESULT_DECODE_FAILED = -1;
inline constexpr int32_t OVRA2_RESULT_ENCODE_FAILED = -2;
inline constexpr int32_t OVRA2_RESULT_OVER_TARGET = -4;
inline constexpr int32_t OVRA2_RESULT_GAVE_UP = -5;

struct OVRA2_EngineTable {
    // Bytes one engine takes through its allocator (0 for a mode other than 1, 2).
    int32_t (*GetMemorySize)(int32_t width, int32_t bytesPerPixel, int32_t mode);
    OVRA2_Engine* (*Create)(int32_t width, int32_t height, int32_t bytesPerPixel,
                            int32_t inputBytes, int32_t mode, OVRA2_AllocFn alloc,
                            void* allocContext, OVRA2_FreeFn free, void* freeContext);
    void (*SetDecodeLines)(OVRA2_Engine* engine, int32_t lines);
    void (*SetRatio)(OVRA2_Engine* engine, double first, double second);
    void (*SetProtectedWidth)(OVRA2_Engine* engine, int32_t bytes);
    // One pass: read contexts are five (input streams 0..4), write contexts
    // four rows of five (candidate encoder 0..3, output streams 0..4).
    int32_t (*Compress)(OVRA2_Engine* engine, OVRA2_ReadFn read, void* const* readContexts,
                        OVRA2_WriteFn write, void* const* writeContexts, int32_t reserved);
    // The chosen level index 0..3, -1 while none is chosen.
    int32_t (*GetLevel)(OVRA2_Engine* engine);
    int32_t (*SetLevel)(OVRA2_Engine* engine, int32_t level);
    int32_t (*NextPass)(OVRA2_Engine* engine);
    int32_t (*Destroy)(OVRA2_Engine* engine);
};

// The engine of this build (null in a build without one: pages over the
// limit then go out as encoded).
const OVRA2_EngineTable* OVRA2_GetEngineTable();
