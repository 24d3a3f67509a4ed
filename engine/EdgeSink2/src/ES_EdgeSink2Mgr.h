// The EdgeSink2 manager: the band output's root object, built once per
// engine instance. Creating it sizes and builds the band store from the
// merged needs of every stage, the EdgeSink2 sink chosen by the EdgeSink
// type, the formatter that writes display-list fallback pages, the reader
// stream and decoder that replay them, and the distributor connecting them.
// Also the codec-layer factories of the EdgeSink2 family.
#pragma once

#include <cstdint>

#include "ENG_Output.h"
#include "ES_Distributor.h"
#include "ES_Stream.h"
#include "ES_Types.h"

// Configuration of the second-generation encoders and their back-ends; each
// encoder gets two (one per format set).
struct ES_OVRA2PredictorConfig {
    uint32_t layout;            // 1 pixel interleave, 4 plane interleave, 5 symbol separation
    uint32_t distance;          // 1: predictor 4 reads x+2 above; 2..32 x-distance on the line
    uint32_t predictorMasks[4]; // predictors enabled for spans of object tag 0..3 (bits 1..4)
    uint32_t options;           // bit 31: a span marked as the line above is one run
};
static_assert(sizeof(ES_OVRA2PredictorConfig) == 28);

// EdgeSink2 sink types.
inline constexpr uint32_t ES_SINK2_OVRA2 = 0x6100;
inline constexpr uint32_t ES_SINK2_LRLE2 = 0x6101;
inline constexpr uint32_t ES_SINK2_PRINTER = 0x6200;

// The creation values an EdgeSink2 sink receives after its settings block.
struct ES_EdgeSink2Args {
    ES_BandStore* store;
    int32_t xResolution;
    int32_t yResolution;
    const ES_OVRA2PredictorConfig* configs; // pair, or null
    ENG_StreamSet* writerA;
    ENG_StreamSet* readerA;
    ENG_StreamSet* writerB;
    ENG_StreamSet* readerB;
    int32_t reserved;
    ENG_OutputObject* output;
    const uint8_t* tagToLevel;
    const uint8_t* levelToTag;
    SYS_OutputMemory* pool;
    void* engineContext;
};

struct ES_EdgeSink2Mgr {
    int32_t maxWidth;
    int32_t maxHeight;
    int32_t bytesPerPixel;
    int32_t xResolution;
    int32_t yResolution;
    ES_EdgeSinkSettings sinkSettings;
    ES_EdgeSinkSettings formatterSettings;
    SYS_OutputMemory* pool;
    ES_BandStore* store;
    ES_EdgeSink* sink;
    ES_EdgeSink* formatter;
    ES_Stream* reader;
    ES_Stage* decoder;
    ES_Distributor* distributor;
};

ES_EdgeSink2Mgr* ES_EdgeSink2Mgr_Create(
    int32_t maxWidth, int32_t maxHeight, int32_t bytesPerPixel, int32_t xResolution,
    int32_t yResolution, const ES_EdgeSinkSettings* sinkSettings,
    const ES_EdgeSinkSettings* formatterSettings, const ES_OVRA2PredictorConfig* configs,
    ENG_StreamSet* writerA, ENG_StreamSet* readerA, ENG_StreamSet* writerB, ENG_StreamSet* readerB,
    int32_t reserved, ENG_OutputObject* output, SYS_OutputMemory* pool, void* engineContext);
int ES_EdgeSink2Mgr_Destroy(ES_EdgeSink2Mgr* manager);
int ES_EdgeSink2Mgr_StartJob(ES_EdgeSink2Mgr* manager, void* jobInfo, int32_t word);
int ES_EdgeSink2Mgr_EndJob(ES_EdgeSink2Mgr* manager, int32_t word);
int ES_EdgeSink2Mgr_StartPage(ES_EdgeSink2Mgr* manager, int32_t selector,
                              const ES_PageRecord* record);
int ES_EdgeSink2Mgr_EndPage(ES_EdgeSink2Mgr* manager, int32_t word);
ES_Distributor* ES_EdgeSink2Mgr_GetDistributor(ES_EdgeSink2Mgr* manager);

// --- codec layer -------------------------------------------------------------

ES_EdgeSink* ES_EdgeSink2_CreateSink(const ES_EdgeSinkSettings* settings,
                                     const ES_EdgeSink2Args* args);
ES_Stage* ES_EdgeSink2_CreateEncoder(uint32_t type, int32_t layout, int32_t flag, int32_t firstBits,
                                     uint32_t firstDepth, const ES_PixelFormat* firstFormat,
                                     const ES_OVRA2PredictorConfig* firstConfig, int32_t secondBits,
                                     uint32_t secondDepth, const ES_PixelFormat* secondFormat,
                                     const ES_OVRA2PredictorConfig* secondConfig,
                                     ES_BandStore* store, ENG_StreamSet* streams, int32_t reserved,
                                     const uint8_t* tagToLevel, const uint8_t* levelToTag,
                                     SYS_OutputMemory* pool);
void ES_EdgeSink2_SetEncoderSlots(ES_Stage* encoder, const ES_EdgeSinkSettings* settings);
ES_Stage* ES_EdgeSink2_BuildFilterChain(ES_Stage* encoder, const uint32_t* filterTypes,
                                        const int32_t* filterParams, void* const* filterData,
                                        int32_t firstBits, const ES_PixelFormat* firstFormat,
                                        int32_t secondBits, const ES_PixelFormat* secondFormat,
                                        ES_BandStore* store, SYS_OutputMemory* pool);
void ES_EdgeSink2_SetChainSlots(ES_Stage* head, const ES_EdgeSinkSettings* settings);
const ES_StageInfo* ES_EdgeSink2_GetFilterInfo(uint32_t id);
const ES_StageInfo* ES_EdgeSink2_GetEncoderInfo(uint32_t type);
// 1, or 0 when a filter id or the encoder type has no capability row.
int ES_EdgeSink2_MergeRequirements(ES_StageInfo* record, const uint32_t* filterTypes,
                                   uint32_t encoderType);
void ES_EdgeSink2_AddSinkRequirements(const ES_EdgeSinkSettings* settings, ES_StageInfo* record);
// The band-store requirements the manager computes for a pair of blocks (the
// line count includes the distributor's two spare lines); 0 when a row is
// missing.
int ES_EdgeSink2_ComputeRequirements(const ES_EdgeSinkSettings* sinkSettings,
                                     const ES_EdgeSinkSettings* formatterSettings,
                                     ES_StageInfo* record);
