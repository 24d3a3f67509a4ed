// The OVRA2 re-encoding engine: it decodes a page's OVRA2 code line by line
// with an `ovra::CoreDec`, flattens 3 x 3 blocks of each band of three lines
// with the block filter, and encodes the bands again with an
// `ovra::CoreEnc`. The first pass is a trial of four candidate encoders at
// the levels 32, 58, 106 and 182 that picks the level; later passes code the
// page at it, and a rate model raises the level when a pass misses its
// target. All code goes through the caller's callbacks and all memory
// through the caller's allocator, in the amount `OVRA2_GetMemorySize` gives.
//
// Stream mapping: mode 2 reads and writes five code streams, stream k of the
// codec being stream k of the page. The printer puts pixel component j in
// stream j + 1 while the codec keeps its unit bytes 0..3 in streams 2, 3, 4,
// 1, so the engine works on pixels whose bytes are rotated (components 1, 2,
// 3, 0) and writes them back in the printer's layout. The block filter
// treats the four channels alike, so the rotation changes nothing it does.
#pragma once

#include <cstdint>

#include "OVRA2_BlockFilter.h"
#include "OVRA2_EngineTable.h"
#include "ovra_Core.h"

inline constexpr int32_t OVRA2_LevelTable[4] = {32, 58, 106, 182};
inline constexpr int32_t OVRA2_CANDIDATES = 4;

// One stream of an encoder's output: the caller's write callback and its
// context.
struct OVRA2_OutputStream {
    OVRA2_WriteFn write;
    void* context;
};

struct OVRA2_EncoderUnit {
    ovra::Info info;
    ovra::CoreEnc* coder; // null until the first start
    ovra::Allocator allocator;
    ovra::ErrorRecord error;
    const uint8_t* currentLine;
    const uint8_t** linePointer; // the image input's user data: &currentLine
    OVRA2_OutputStream outputs[ovra::kStreams];
    int32_t mode;
};

struct OVRA2_DecoderUnit;

struct OVRA2_InputStream {
    OVRA2_DecoderUnit* unit;
    int32_t index;
    void* context;
};

struct OVRA2_DecoderUnit {
    ovra::Info info;
    ovra::CoreDec* coder; // null until the first start
    ovra::Allocator allocator;
    ovra::ErrorRecord error;
    OVRA2_ReadFn read;
    OVRA2_InputStream inputs[ovra::kStreams];
    uint8_t* outputLine;
    uint8_t** linePointer; // the image output's user data: &outputLine
    uint8_t eightBitReferer;
    int32_t mode;
    int32_t width;
    int32_t height;
    int32_t segmentLines; // lines decoded per segment
    int32_t bitsPerPixel;
    int32_t linesLeft; // lines of the page not yet handed to a segment
    int32_t segment;   // lines of the current segment
};

// The unit operations, bound by mode.
struct OVRA2_CoderOps {
    OVRA2_EncoderUnit* (*CreateEncoder)(int32_t width, int32_t height, int32_t bitsPerPixel,
                                        int32_t fifthReferer, int32_t, int32_t, OVRA2_AllocFn alloc,
                                        void* allocContext, OVRA2_FreeFn free, void* freeContext);
    OVRA2_EncoderUnit* (*DestroyEncoder)(OVRA2_EncoderUnit* unit);
    int32_t (*CheckEncoder)(OVRA2_EncoderUnit* unit);
    int32_t (*StartEncoder)(OVRA2_EncoderUnit* unit, OVRA2_WriteFn write, void* const* contexts,
                            int32_t lines, int32_t reserved);
    int32_t (*EncodeLine)(OVRA2_EncoderUnit* unit, const uint8_t* line, const uint8_t* above);
    int32_t (*EncodeFirstLine)(OVRA2_EncoderUnit* unit, const uint8_t* line);
    int32_t (*FinishEncoder)(OVRA2_EncoderUnit* unit);
    int32_t (*EncoderStreamBytes)(OVRA2_EncoderUnit* unit, int32_t stream);
    int32_t (*EncoderBytes)(OVRA2_EncoderUnit* unit);
    OVRA2_DecoderUnit* (*CreateDecoder)(int32_t, OVRA2_AllocFn alloc, void* allocContext,
                                        OVRA2_FreeFn free, void* freeContext);
    OVRA2_DecoderUnit* (*DestroyDecoder)(OVRA2_DecoderUnit* unit);
    int32_t (*CheckDecoder)(OVRA2_DecoderUnit* unit);
    int32_t (*StartDecoder)(OVRA2_DecoderUnit* unit, OVRA2_ReadFn read, void* const* contexts);
    int32_t (*DecodeLine)(OVRA2_DecoderUnit* unit, uint8_t* line, const uint8_t* above);
    int32_t (*DecodeFirstLine)(OVRA2_DecoderUnit* unit, uint8_t* line);
    int32_t (*FinishDecoder)(OVRA2_DecoderUnit* unit);
    int32_t (*DecoderLines)(OVRA2_DecoderUnit* unit);
    int32_t (*DecoderBytes)(OVRA2_DecoderUnit* unit);
    int32_t (*DecoderStreamBytes)(OVRA2_DecoderUnit* unit, int32_t stream);
    int32_t (*DecoderStreamReadAhead)(OVRA2_DecoderUnit* unit, int32_t stream);
};

struct OVRA2_Engine {
    int32_t width;
    int32_t height;
    int32_t bytesPerPixel;
    int32_t inputBytes;
    int32_t targetBytes;
    int32_t decisionQuantum; // at least 1
    int32_t decisionLimit;
    double ratio;
    double ratioFactor;
    int32_t mode;
    ovra::Allocator allocator;
    OVRA2_CoderOps ops;
    uint8_t* lineBlock;
    uint8_t* lines[9];
    OVRA2_EncoderUnit* encoders[OVRA2_CANDIDATES];
    OVRA2_DecoderUnit* decoder;
    OVRA2_BlockFilter* filter;
    int32_t levelIndex;
    int32_t skipLines;
    int32_t markLines;
    int32_t consumedTotal;
    int32_t inputReadAhead[ovra::kStreams];
    int32_t interpolatedLevel;
    int32_t state;
    int32_t result;
    int32_t candidateBytes[OVRA2_CANDIDATES];
    int32_t linesEncoded;
    int32_t linesRead;
    int32_t levelValue;
    int32_t encoderBytes[OVRA2_CANDIDATES][ovra::kStreams];
    int32_t decoderBytes[ovra::kStreams];
};

int32_t OVRA2_GetMemorySize(int32_t width, int32_t bytesPerPixel, int32_t mode);
OVRA2_Engine* OVRA2_Create(int32_t width, int32_t height, int32_t bytesPerPixel, int32_t inputBytes,
                           int32_t mode, OVRA2_AllocFn alloc, void* allocContext, OVRA2_FreeFn free,
                           void* freeContext);
OVRA2_Engine* OVRA2_CreateDefault(int32_t width, int32_t height, int32_t bytesPerPixel,
                                  int32_t inputBytes, int32_t mode);
int32_t OVRA2_Destroy(OVRA2_Engine* engine);
void OVRA2_SetRatio(OVRA2_Engine* engine, double first, double second);
void OVRA2_SetDecodeLines(OVRA2_Engine* engine, int32_t lines);
void OVRA2_SetProtectedWidth(OVRA2_Engine* engine, int32_t bytes);
int32_t OVRA2_Compress(OVRA2_Engine* engine, OVRA2_ReadFn read, void* const* readContexts,
                       OVRA2_WriteFn write, void* const* writeContexts, int32_t reserved);
int32_t OVRA2_GetLevel(OVRA2_Engine* engine);
int32_t OVRA2_SetLevel(OVRA2_Engine* engine, int32_t level);
int32_t OVRA2_SetMaxLevel(OVRA2_Engine* engine, int32_t predictable);
int32_t OVRA2_NextPass(OVRA2_Engine* engine);
void OVRA2_KeepFirstByte(OVRA2_Engine* engine);

int32_t OVRA2_GetLinesEncoded(const OVRA2_Engine* engine);
int32_t OVRA2_GetChosenStreamBytes(const OVRA2_Engine* engine, int32_t stream);
int32_t OVRA2_GetInputStreamBytes(const OVRA2_Engine* engine, int32_t stream);
int32_t OVRA2_GetInputReadAhead(const OVRA2_Engine* engine, int32_t stream);
int32_t OVRA2_GetInterpolatedLevel(const OVRA2_Engine* engine);
int32_t OVRA2_GetResult(const OVRA2_Engine* engine);
int32_t OVRA2_GetTargetBytes(const OVRA2_Engine* engine);
int32_t OVRA2_GetInputBytes(const OVRA2_Engine* engine);
int32_t OVRA2_GetCandidateBytes(const OVRA2_Engine* engine, int32_t candidate);
int32_t OVRA2_GetLevelValue(const OVRA2_Engine* engine);
