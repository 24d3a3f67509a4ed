// Records and call interfaces of the band output: rendered lines as spans,
// the sink and stage operation tables, capability records, the settings
// block every sink copies, the page record handed to StartPage, and the
// band store of line buffers.
//
// Every band-output object is a plain record whose first words are its
// operations; each operation takes the record itself first. Concrete objects
// put the operation table as their first member, so a pointer to the object
// is a pointer to its table.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ES_System.h"

// ---------------------------------------------------------------------------
// Lines and spans

// Flag byte of a span (only the low byte of the flag word is used).
inline constexpr int32_t ES_FLAG_RASTER = 0x80;     // pixels are in the line's row
inline constexpr int32_t ES_FLAG_SAME_ABOVE = 0x40; // pixels equal those of the line above
inline constexpr int32_t ES_FLAG_TAG_MASK = 0x03;   // object tag of the painting object

// One span of a line: x0..x1 inclusive, either a solid colour (one byte per
// component in the line's pixel format) or a raster run whose payload points
// at pixel x0 of the line's pixel row.
struct ES_Edge {
    int32_t flags;
    int16_t x0;
    int16_t x1;
    union {
        uint8_t colour[4];
        uint8_t* pixels;
    } paint;
};

// A line buffer of the band store. Spans tile 0..width-1 left to right.
struct ES_Line {
    ES_Edge* edges;     // first span
    uint8_t* pixels;    // pixel 0 of the pixel row
    int32_t edgeCount;  // spans in use
    int32_t rasterMode; // 0 no raster span, 1 one raster span, 2 mixed
    ES_Edge* edgeBase;  // allocations behind edges and pixels
    uint8_t* pixelBase;
    ES_Line* nextAll; // band store lists
    ES_Line* nextFree;
};

// A plane-row set of the band store.
struct ES_PlaneSet {
    uint8_t* rows[4];
    int32_t mode; // 0 interleaved, 1 planar
    uint8_t* memory;
    ES_PlaneSet* nextAll;
    ES_PlaneSet* nextFree;
};

// ---------------------------------------------------------------------------
// Formats and settings

struct ES_PixelFormat {
    int32_t colourType;    // 0, 1 one component; 2, 3 three (+ extra byte); 4 four
    int32_t bytesPerPixel; // 1, 3 or 4
    int32_t extraPosition; // 0 none, 1 first byte, 2 last byte
    int32_t order;         // index into the component-order tables
};
static_assert(sizeof(ES_PixelFormat) == 16);

struct ES_FormatSet {
    int32_t bitsPerComponent; // only 8 is accepted by the sinks
    uint32_t depth;           // low byte 0, 8 or 255; top byte a tag-order flag
    ES_PixelFormat format;
};
static_assert(sizeof(ES_FormatSet) == 24);

inline constexpr int ES_MAX_FILTERS = 16;

// The settings block every sink and formatter copies by value.
struct ES_EdgeSinkSettings {
    uint32_t sinkType;
    uint32_t secondValue;
    uint32_t filterTypes[ES_MAX_FILTERS]; // 0-terminated
    int32_t filterParams[ES_MAX_FILTERS];
    uint32_t encoderType;
    uint32_t layout;
    ES_FormatSet first;  // pages started with a nonzero selector
    ES_FormatSet second; // pages started with selector 0
    void* host;          // engine context for the EdgeSink block, null for the formatter block
    int32_t resourceIndex;
};
// The block is filled field by field from the engine's words: word n of the
// 50-word block lies at byte 4n, except that the host object is a native
// pointer here (two words), which moves the resource index (word 49) to
// byte 200 and the size to 208 bytes.
static_assert(offsetof(ES_EdgeSinkSettings, sinkType) == 4 * 0);
static_assert(offsetof(ES_EdgeSinkSettings, secondValue) == 4 * 1);
static_assert(offsetof(ES_EdgeSinkSettings, filterTypes) == 4 * 2);
static_assert(offsetof(ES_EdgeSinkSettings, filterParams) == 4 * 18);
static_assert(offsetof(ES_EdgeSinkSettings, encoderType) == 4 * 34);
static_assert(offsetof(ES_EdgeSinkSettings, layout) == 4 * 35);
static_assert(offsetof(ES_EdgeSinkSettings, first) == 4 * 36);
static_assert(offsetof(ES_EdgeSinkSettings, first.depth) == 4 * 37);
static_assert(offsetof(ES_EdgeSinkSettings, first.format) == 4 * 38);
static_assert(offsetof(ES_EdgeSinkSettings, second) == 4 * 42);
static_assert(offsetof(ES_EdgeSinkSettings, second.format) == 4 * 44);
static_assert(offsetof(ES_EdgeSinkSettings, host) == 4 * 48);
static_assert(offsetof(ES_EdgeSinkSettings, resourceIndex) == 4 * 48 + sizeof(void*));
static_assert(sizeof(ES_EdgeSinkSettings) == 208);

// Capability record of a stage type; merged to size the band store.
struct ES_StageInfo {
    int32_t input;  // accepted input forms: 1 edge lines, 2 and 4 plane/row forms
    int32_t output; // 0 a byte stream, else one of the input bits
    int32_t lines;  // line buffers held at once
    int32_t planes; // plane-row sets held at once
    int32_t left;   // left margin in pixels
    int32_t right;  // right margin in pixels
    int32_t marginAlign;
    int32_t widthAlign;
};
static_assert(sizeof(ES_StageInfo) == 32);

// What a stage takes or hands on (the bits of ES_StageInfo's input mask).
inline constexpr int32_t ES_INPUT_LINES = 1;  // ES_Line records
inline constexpr int32_t ES_INPUT_ROW = 2;    // a plane-row set holding one interleaved row
inline constexpr int32_t ES_INPUT_PLANES = 4; // a plane-row set with one row per plane

// The page record handed to every EdgeSink's StartPage. Bytes 0-45 are the
// caller's page parameter with the size word set to 52; the four plane
// values sit at bytes 46-49; 50-51 are spare.
#pragma pack(push, 1)
struct ES_PageRecord {
    uint32_t size; // 52
    uint16_t orientation;
    uint16_t paperCode; // 255 = custom size
    float pageWidth;
    float pageHeight;
    uint32_t customWidth; // tenths, with paper code 255
    uint32_t customHeight;
    uint16_t sizeUnit; // 2 with a custom size
    uint16_t selectors[3];
    uint16_t reserved;   // 0
    uint16_t duplexSide; // 0 one-sided, 1 front, 2 back
    float printableWidth;
    float printableHeight;
    uint8_t unused[2];
    uint8_t planes[4]; // 8,8,8,8 or 5,5,2,5 or 0,0,0,0
    uint8_t spare[2];
};
#pragma pack(pop)
static_assert(sizeof(ES_PageRecord) == 52);
static_assert(offsetof(ES_PageRecord, duplexSide) == 34);
static_assert(offsetof(ES_PageRecord, printableWidth) == 36);
static_assert(offsetof(ES_PageRecord, planes) == 46);
using ES_PageParameter = ES_PageRecord;

// ---------------------------------------------------------------------------
// Interfaces

// Sinks and formatters.
struct ES_EdgeSink {
    int (*StartJob)(ES_EdgeSink* sink, void* jobInfo, int32_t word);
    int (*EndJob)(ES_EdgeSink* sink, int32_t word);
    int (*StartPage)(ES_EdgeSink* sink, int32_t selector, const ES_PageRecord* record);
    int (*EndPage)(ES_EdgeSink* sink, int32_t word);
    // outputDesc and storedDesc point at a file descriptor or handle; the
    // stored one holds -1 when there is no stored page. The output descriptor
    // is a pair: the handle, then a word some formatters set for the caller.
    int (*StartRaster)(ES_EdgeSink* sink, void* outBuffer, int32_t outSize, int32_t width,
                       int32_t height, const ES_PixelFormat* format, const int32_t* storedDesc,
                       int32_t* outputDesc, const void* extra);
    int (*FinishRaster)(ES_EdgeSink* sink);
    ES_Line* (*GetLine)(ES_EdgeSink* sink);
    int (*PutLine)(ES_EdgeSink* sink, ES_Line* line);
    int (*Destroy)(ES_EdgeSink* sink);
};

// Encoders, filters and the stored-page decoder.
struct ES_Stage {
    int (*StartPage)(ES_Stage* stage, int32_t selector, const ES_PageRecord* record);
    int (*EndPage)(ES_Stage* stage, int32_t word);
    int (*StartRaster)(ES_Stage* stage, int32_t width, int32_t height,
                       const ES_PixelFormat* format);
    int (*FinishRaster)(ES_Stage* stage); // bytes produced or a negative error
    ES_Line* (*GetLine)(ES_Stage* stage);
    int (*Reserved)(ES_Stage* stage);
    int (*PutLine)(ES_Stage* stage, ES_Line* line);
    int (*PutPlanes)(ES_Stage* stage, ES_PlaneSet* planes);
    int (*Destroy)(ES_Stage* stage);
};

// An encoder: the stage that ends a chain and writes the page's code into
// its stream (the factory's encoder types).
using ES_Encoder = ES_Stage;

// A filter keeps its next stage right after its operations.
struct ES_FilterStage {
    ES_Stage ops;
    ES_Stage* next;
};

// Default and pass-through stage operations.
int ES_Stage_RefusePage(ES_Stage* stage, int32_t selector, const ES_PageRecord* record);
int ES_Stage_RefuseEndPage(ES_Stage* stage, int32_t word);
int ES_Stage_RefuseLine(ES_Stage* stage, ES_Line* line);
int ES_Stage_RefusePlanes(ES_Stage* stage, ES_PlaneSet* planes);
ES_Line* ES_Stage_NoLine(ES_Stage* stage);
int ES_Stage_ReservedZero(ES_Stage* stage);
ES_Line* ES_Stage_ForwardGetLine(ES_Stage* stage);
int ES_Stage_ForwardReserved(ES_Stage* stage);

// ---------------------------------------------------------------------------
// Band store

struct ES_BandStore {
    ES_Line* allLines;
    ES_Line* freeLines;
    ES_PlaneSet* allPlanes;
    ES_PlaneSet* freePlanes;
    SYS_OutputMemory* pool;
    int32_t width;  // maximum page width it was built for
    int32_t height; // maximum page height
    int32_t bytesPerPixel;
    int32_t alignedWidth; // W'
    int32_t alignedLeft;  // L'
    int32_t alignedRight; // R'
    int32_t pitch;        // P = L' + W' + R' pixels
    int32_t lineCount;
    int32_t planeCount;
    int32_t freeLineCount;
    int32_t freePlaneCount;
    int32_t refCount;
};

ES_BandStore* ES_BandStore_Create(SYS_OutputMemory* pool, int32_t width, int32_t height,
                                  int32_t bytesPerPixel, const ES_StageInfo* requirements);
ES_BandStore* ES_BandStore_AddRef(ES_BandStore* store);
int ES_BandStore_Release(ES_BandStore* store);
ES_Line* ES_BandStore_GetLine(ES_BandStore* store);
void ES_BandStore_ReleaseLine(ES_BandStore* store, ES_Line* line);
ES_PlaneSet* ES_BandStore_GetPlaneSet(ES_BandStore* store, int32_t mode);
void ES_BandStore_ReleasePlaneSet(ES_BandStore* store, ES_PlaneSet* set);

// Requirement merging: `chained` sums line and plane counts (one more stage
// of the same chain); otherwise the larger of the two counts is kept (an
// alternative user of the same buffers).
void ES_MergeRequirements(ES_StageInfo* into, const ES_StageInfo* row, bool chained);

// ---------------------------------------------------------------------------
// Line routines

int ES_CopyLine(const ES_Line* source, ES_Line* target, int32_t bytesPerPixel);
// Writes n pixels of `colour` (bpp bytes each) from `to` on.
void ES_FillPixels(uint8_t* to, const uint8_t* colour, int32_t n, int32_t bpp);
int ES_ExpandLine(ES_Line* line, int32_t bytesPerPixel);
int ES_ExpandLineTagged(ES_Line* line, const ES_PixelFormat* format, const uint8_t* levels);
int ES_ExpandLinePlanes(const ES_Line* line, uint8_t* const* rows, int32_t count);
int ES_ConvertLine(ES_Line* line, int32_t sourceBpp, int32_t targetBpp, const int32_t* map,
                   int32_t invert);
int ES_MapComponents(const ES_PixelFormat* source, const ES_PixelFormat* target, int32_t* map);
int ES_SplitPlanes(const uint8_t* source, uint8_t* const* rows, int32_t bytes, int32_t count);
int ES_JoinPlanes(const uint8_t* const* rows, uint8_t* target, int32_t depth, int32_t bytes,
                  int32_t count);
// True when the line's spans tile 0..width-1 without gaps or overlaps: the
// routines that write a line's pixels walk its spans and rely on it.
bool ES_LineTiles(const ES_Line* line, int32_t width);
// ES_LineTiles looks at eight spans a step with 256-bit vectors when the
// processor has AVX2 and they are not turned off (the span-by-span loop
// stays for the others; the tests turn the wide one off to reach it).
void ES_LineTiles_UseWideVectors(bool on);
