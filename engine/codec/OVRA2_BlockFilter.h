// The lossy step of the OVRA2 re-encoding engine: a band of three lines is
// cut into 3 x 3 pixel blocks; a block whose pixels each repeat a causal
// neighbour stays, a block whose flatness cost (its largest channel range)
// is within the level becomes one flat colour, and any other block is
// reduced to two colours. Every block's cost goes into the histogram of the
// rate model, which picks the next level from it.
//
// Lines are given as four pointers: 0 the line above the band, 1..3 the
// band. Every line has room before its first pixel (at least one pixel) and
// after its last (at least four pixels), as the engine's line buffers have.
#pragma once

#include <cstdint>
#include <cstdio>

#include "OVRA2_EngineTable.h"
#include "ovra_Info.h"

inline constexpr int32_t OVRA2_RATE_BINS = 256;

// A double as an int32 for the rate arithmetic: truncated, clamped to the
// type's range, 0 when not finite, so that no conversion is undefined.
int32_t OVRA2_ToInt(double value);

struct OVRA2_RateEntry {
    int32_t level;
    double bits; // bits per pixel achieved at that level
};

struct OVRA2_RateModel {
    int32_t bins[OVRA2_RATE_BINS]; // blocks counted with each cost since the last reset
    int32_t passCount;             // levels recorded so far
    OVRA2_RateEntry history[4];    // entry passCount mod 4 is written next
    double slope;                  // bits per pixel removed when every block is flattened
};

OVRA2_RateModel* OVRA2_RateModel_Create(OVRA2_AllocFn alloc, void* allocContext);
OVRA2_RateModel* OVRA2_RateModel_CreateDefault();
int32_t OVRA2_RateModel_Destroy(OVRA2_RateModel* model, OVRA2_AllocFn alloc, void* allocContext,
                                OVRA2_FreeFn free, void* freeContext);
void OVRA2_RateModel_DestroyDefault(OVRA2_RateModel* model);
void OVRA2_RateModel_Reset(OVRA2_RateModel* model);
void OVRA2_RateModel_SetSlope(OVRA2_RateModel* model, double slope);
// The next level after `level`, which achieved `achieved` bits per pixel
// against `target`; always above `level`, 256 when no cost class is enough.
int32_t OVRA2_RateModel_NextLevel(OVRA2_RateModel* model, int32_t level, double achieved,
                                  double target);
// Blocks counted with a cost below `level`.
int64_t OVRA2_RateModel_CountBelow(const OVRA2_RateModel* model, int32_t level);
// The smallest cost whose cumulative count exceeds `count`; 256 when none.
int32_t OVRA2_RateModel_LevelForCount(const OVRA2_RateModel* model, int64_t count);
void OVRA2_RateModel_Dump(const OVRA2_RateModel* model, FILE* out);

// Stand-alone line input and output: the bytes moved.
typedef int32_t (*OVRA2_LineFn)(uint8_t* line, int32_t bytes, void* context);

struct OVRA2_BlockFilter {
    int32_t width;
    int32_t lineBytes;
    int32_t height;
    int32_t paddedLineBytes;
    int32_t bytesPerPixel;  // 4: four-byte kernels; else one-byte kernels
    int32_t protectedWidth; // pixels at the line start whose blocks stay
    int32_t costMode;       // 0: largest channel range; 1: mean range
    int32_t predictableTest;
    int32_t uniformShift;
    ovra::Allocator allocator;
    int32_t error; // -1 short source line, -2 short sink line, -3 rate model gave up
    int32_t partialBlock;
    int32_t componentMode; // 0 none; 1 byte 0 extra; 2 byte 3 extra
    uint32_t keepMask;
    uint8_t* ownLines;
    uint8_t* ringLines[5];
    uint8_t* blockColours;
    uint8_t* blockCosts;
    OVRA2_RateModel* rateModel;
    OVRA2_LineFn lineSource;
    OVRA2_LineFn lineSink;
    void* lineSourceContext;
    void* lineSinkContext;
    int32_t retrySeen;
    int32_t level;
    int32_t linePosition;
    int32_t linesIn;
    int32_t linesOut;
    int32_t bandOut; // stand-alone: linesOut before the last band went out
};

// `ignored` is a word the creator accepts and does not use; `modeFlag` sets
// the rate model's slope (6.0 when set, else 9.0).
OVRA2_BlockFilter* OVRA2_BlockFilter_Create(int32_t width, int32_t height, int32_t bytesPerPixel,
                                            int32_t level, int32_t ignored, int32_t costMode,
                                            int32_t predictableTest, int32_t modeFlag,
                                            int32_t ownLines, OVRA2_AllocFn alloc,
                                            void* allocContext, OVRA2_FreeFn free,
                                            void* freeContext);
OVRA2_BlockFilter* OVRA2_BlockFilter_CreateDefault(int32_t width, int32_t height,
                                                   int32_t bytesPerPixel, int32_t level,
                                                   int32_t ignored, int32_t costMode,
                                                   int32_t predictableTest, int32_t modeFlag,
                                                   int32_t ownLines);
int32_t OVRA2_BlockFilter_Destroy(OVRA2_BlockFilter* filter);
// Bytes a filter takes from its allocator; 0 for a size no filter accepts.
int32_t OVRA2_BlockFilter_GetMemorySize(int32_t width, int32_t bytesPerPixel, int32_t ownLines);
void OVRA2_BlockFilter_SetLevel(OVRA2_BlockFilter* filter, int32_t level, int32_t predictable);
void OVRA2_BlockFilter_FilterBand(OVRA2_BlockFilter* filter, uint8_t* const lines[4],
                                  int32_t retry);
// Flattens the blocks of the band the normal kernel filtered last whose cost
// is 1 to `level`, with their mean colours.
void OVRA2_BlockFilter_RaiseLevel(OVRA2_BlockFilter* filter, uint8_t* const lines[4],
                                  int32_t level);
int32_t OVRA2_BlockFilter_NextLevel(OVRA2_BlockFilter* filter, int32_t level, double achieved,
                                    double target);
int32_t OVRA2_BlockFilter_GetError(const OVRA2_BlockFilter* filter);
void OVRA2_BlockFilter_SetProtectedWidth(OVRA2_BlockFilter* filter, int32_t bytes);
void OVRA2_BlockFilter_KeepFirstByte(OVRA2_BlockFilter* filter);
void OVRA2_BlockFilter_KeepLastByte(OVRA2_BlockFilter* filter);
void OVRA2_BlockFilter_SetLineSource(OVRA2_BlockFilter* filter, OVRA2_LineFn source, void* context);
void OVRA2_BlockFilter_SetLineSink(OVRA2_BlockFilter* filter, OVRA2_LineFn sink, void* context);
// Stand-alone: reads a band from the line source, filters it and gives it to
// the line sink; the filter's error.
int32_t OVRA2_BlockFilter_Run(OVRA2_BlockFilter* filter);
// Stand-alone: raises the last band to `level` and gives it out again.
void OVRA2_BlockFilter_RunRaise(OVRA2_BlockFilter* filter, int32_t level);
void OVRA2_BlockFilter_DumpHistogram(const OVRA2_BlockFilter* filter, FILE* out);
int32_t OVRA2_BlockFilter_GetLinePosition(const OVRA2_BlockFilter* filter);

// Replaces each channel k of `pixel` by channel k of `a` when the sum over
// the channels of (pixel - reference) x weight is above 0, else of `b`.
uint32_t OVRA2_TwoColourPixel(uint32_t pixel, const int32_t reference[4], const int32_t weight[4],
                              uint32_t a, uint32_t b);
