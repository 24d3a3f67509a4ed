// The printer sink (EdgeSink type 0x6200): passes each rendered line through
// the configured SIF filters into the OVRA2 encoder, whose code streams land
// in the engine's per-page stream files; keeps every page within the page
// limit of the resource library with the page-size compressor; and writes the
// printer's `KRNV` records with the page's code streams into the job.
//
// Records: a command byte, then attributes {attribute byte, type byte,
// value}, little-endian. Type 0xA1 u8, 0xA2 u16, 0xA4 u32, 0xC2 and 0xC3 two
// u16, 0xC4 two u32, 0xB1 a data block (its length as a typed value: 0xA1
// below 256, 0xA2 below 32767, else 0xA4; then the data).
//   job:  0x41, 0x81 job attribute, 0x82 7, 0x83 1 (once, before the first page)
//   page: 0x43, 0x91 .. 0xA2 page attributes, 0x51
//   data: 0x52, 0xA3 index 0, 0xA4 block {descriptor, stream sizes, streams}, 0x53
//   page end 0x44; job end 0x42.
#pragma once

#include <cstdint>

#include "ENG_Output.h"
#include "ES_EdgeSink2Mgr.h"
#include "ES_Types.h"
#include "OVRA2_EngineTable.h"
#include "SIF_KRNV.h"
#include "SIF_Resource.h"

// --- Page-size compressor ---------------------------------------------------------------

struct SIF_ES_EdgeSink2Cantor_Compressor;

// One stream of the engine's callbacks: the stream and its index.
struct SIF_CompressorStream {
    ENG_Stream* stream;
    int32_t index;
};

struct SIF_ES_EdgeSink2Cantor_Compressor {
    int (*StartPage)(SIF_ES_EdgeSink2Cantor_Compressor* c);
    // Keeps the page's values and limit and takes the work buffer; -1 without one.
    int (*Start)(SIF_ES_EdgeSink2Cantor_Compressor* c, int32_t width, int32_t height, int32_t bits,
                 int32_t streamCount, const int64_t* limit);
    int (*Reserved)(SIF_ES_EdgeSink2Cantor_Compressor* c, int32_t value);
    // 0: the first stream set holds the page; 1: the second; -1: failure.
    int (*CheckSize)(SIF_ES_EdgeSink2Cantor_Compressor* c, ENG_StreamSet* source,
                     ENG_StreamSet* destination, int32_t ignored);
    // Gives the work buffer back.
    int (*EndPage)(SIF_ES_EdgeSink2Cantor_Compressor* c);
    int (*Destroy)(SIF_ES_EdgeSink2Cantor_Compressor* c);

    SYS_OutputMemory* memory;
    ENG_StreamSet* writerA;
    ENG_StreamSet* readerA;
    ENG_StreamSet* writerB;
    ENG_StreamSet* readerB;
    ENG_StreamSet* destination;
    ENG_StreamSet* source;
    int64_t workSize; // bytes still free in the work buffer
    uint8_t* cursor;
    uint8_t* buffer;                    // null outside a page
    const OVRA2_EngineTable* functions; // null: pages over the limit go out as encoded
    OVRA2_Engine* engine;
    int32_t width;
    int32_t height;
    int32_t bits;
    int32_t streamCount;
    int64_t total;
    int64_t limit; // bytes; 0 or less: no limit
    SIF_CompressorStream sourceContexts[5];
    SIF_CompressorStream destinationContexts[5];
    void* sourceTable[5];
    void* destinationTable[4][5];
};

SIF_ES_EdgeSink2Cantor_Compressor* SIF_ES_EdgeSink2Cantor_CreateCompressor(SYS_OutputMemory* memory,
                                                                           ENG_StreamSet* writerA,
                                                                           ENG_StreamSet* readerA,
                                                                           ENG_StreamSet* writerB,
                                                                           ENG_StreamSet* readerB);
void SIF_ES_EdgeSink2Cantor_SetCompressorSlots(SIF_ES_EdgeSink2Cantor_Compressor* c);

// The level values of the engine's level indexes 0..3.
inline constexpr int32_t SIF_COMPRESSOR_LEVELS[4] = {32, 58, 106, 182};

// --- The sink ---------------------------------------------------------------------------

struct SIF_ES_EdgeSink2Cantor {
    ES_EdgeSink ops;
    SYS_OutputMemory* pool;
    ES_Stage* chain; // the first filter, or the encoder
    ENG_StreamSet* writerA;
    ENG_StreamSet* readerA;
    ENG_StreamSet* writerB;
    ENG_StreamSet* readerB;
    SIF_ES_EdgeSink2Cantor_Compressor* compressor;
    ENG_OutputObject* output;
    ES_BandStore* store;
    ES_EdgeSinkSettings settings; // filter list reordered
    ES_OVRA2PredictorConfig configs[2];
    int32_t pageFlag;
    int32_t pageBits; // -999 between pages
    ES_PixelFormat rasterFormat;
    const ES_PixelFormat* selectedFormat; // null between pages
    int32_t width;
    int32_t height;
    int32_t linesReceived;
    ES_PageRecord pageRecord;
    int32_t pageCount;
    int32_t streamCount;
    uint8_t jobAttribute;
    int32_t jobRecordWritten;
    const SIF_ResourceHost* host;
    void* formatList[ES_MAX_FILTERS + 1]; // input format of each chain stage
};

inline constexpr int32_t SIF_NO_PAGE_BITS = -999;

// Reached through the 0x6200 hook; null on any failure (logged).
ES_EdgeSink* SIF_ES_EdgeSink2Cantor_Create(const ES_EdgeSinkSettings* settings,
                                           const ES_EdgeSink2Args* args);
void SIF_ES_EdgeSink2Cantor_SetSlots(SIF_ES_EdgeSink2Cantor* sink);
// 0 when the settings can drive this sink (logged otherwise).
int SIF_ES_EdgeSink2Cantor_CheckParams(const ES_EdgeSinkSettings* settings, SYS_OutputMemory* pool);
// Rewrites the filter list into the sink's fixed order and fills the input
// format of each stage (format list: count + 1 entries); -1 when the screen
// filter's presence does not match the bits of the format sets.
int SIF_ES_EdgeSink2Cantor_OrderFilters(ES_EdgeSinkSettings* settings, int32_t* formats);
// The same with the kept types given in their running order (`count` of
// them): types 9, 7 and 8 take the input formats of the ES stages (2 after
// 9, unchanged after 7, 4 after 8), the SIF filters 1.
int SIF_OrderFilterList(ES_EdgeSinkSettings* settings, int32_t* formats, const uint32_t* order,
                        int count);
