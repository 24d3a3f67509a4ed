// The distributor: the one object the engine and the renderer talk to for
// band output. It forwards job and page events to the EdgeSink2 sink, sends
// each rendered page either to that sink (mode 0) or to the page-file
// formatter (mode 1, display-list fallback), hands out a line buffer per scan
// line and passes finished lines to the current sink. Given a stored page
// file, it replays it: line buffers then come from the stored-page decoder
// already holding the stored pixels.
#pragma once

#include <cstdint>

#include "ES_Stream.h"
#include "ES_Types.h"

enum ES_DistributorState : int32_t {
    ES_DIST_IDLE = 0,
    ES_DIST_IN_JOB = 1,
    ES_DIST_PAGE_ON_SINK = 2,
    ES_DIST_PAGE_ON_FORMATTER = 3,
};

struct ES_Distributor {
    ES_EdgeSinkSettings sinkSettings;
    ES_EdgeSinkSettings formatterSettings;
    SYS_OutputMemory* pool;
    ES_BandStore* store;
    ES_EdgeSink* sink;
    ES_EdgeSink* formatter;
    ES_Stream* reader;
    ES_Stage* decoder;
    int32_t state;
    int32_t replay;
    ES_EdgeSink* current;
    ES_Line* line;
};

ES_Distributor* ES_Distributor_Create(const ES_EdgeSinkSettings* sinkSettings, ES_EdgeSink* sink,
                                      const ES_EdgeSinkSettings* formatterSettings,
                                      ES_EdgeSink* formatter, ES_Stream* reader, ES_Stage* decoder,
                                      ES_BandStore* store, SYS_OutputMemory* pool);
int ES_Distributor_Destroy(ES_Distributor* d);
int ES_Distributor_StartJob(ES_Distributor* d, void* jobInfo, int32_t word);
int ES_Distributor_EndJob(ES_Distributor* d, int32_t word);
int ES_Distributor_StartPage(ES_Distributor* d, int32_t selector, const ES_PageRecord* record);
int ES_Distributor_EndPage(ES_Distributor* d, int32_t word);
int ES_Distributor_StartRaster(ES_Distributor* d, int32_t mode, void* outBuffer, int32_t outSize,
                               int32_t width, int32_t height, const ES_PixelFormat* format,
                               const int32_t* storedDesc, int32_t* outputDesc,
                               const void* extra);
ES_Line* ES_Distributor_GetLine(ES_Distributor* d);
int ES_Distributor_PutLine(ES_Distributor* d);
int ES_Distributor_FinishRaster(ES_Distributor* d);

// Checks a stored page file's long header and starts the decoder on the
// rest: 0, -1 (bad magic, or a width or height that does not match the page
// being rendered or exceeds the line buffers), -2 (bad terminator), or the
// decoder's or stream's error.
int ES_Distributor_ReplayHeader(const int32_t* storedDesc, ES_Stage* decoder, ES_Stream* reader,
                                int32_t expectedWidth, int32_t expectedHeight);
