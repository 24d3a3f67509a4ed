// The ROP-reduction filter: the top filter of every page's command chain.
// It watches raster-operation changes; when a ROP can start one of the
// transparency idioms applications draw with (an AND mask and an XOR source,
// XOR / black / XOR, a ROP that leaves the page unchanged, ...), it records
// the commands that follow in an IMG_RopReducer instead of passing them
// down, and the reducer either rewrites a recognised sequence into mask
// drawing through a clip, a mask or a two-colour image, or replays the
// recording unchanged. Whatever it does not recognise goes down unchanged.
//
// In every state the filter keeps an attribute tracker current with the
// path, clip and attribute commands that pass, so that a recording can start
// from the drawing state in force. While idle, the path-building calls go
// straight down and are only logged; the tracker makes them commands when
// it needs its path (a recording starts, the matrix or the clip changes, a
// path call of another kind comes); a path drawn while idle never does.
#pragma once

#include <cstdint>

#include "IMG_CommandFilter.h"

struct IMG_DrawingAttribute;
struct IMG_RopReducer;

enum : int32_t {
    IMG_ROP_FILTER_IDLE = 0,
    IMG_ROP_FILTER_RECORDING = 1,
    IMG_ROP_FILTER_RESTART = 2, // a reduction ended; the last ROP may start another
};

struct IMG_CommandFilterRopReduction {
    IMG_CommandFilter base;
    int32_t lastRopKind; // 0 ROP2, 1 ROP3
    int32_t lastRopCode;
    int32_t state;
    IMG_DrawingAttribute* tracker;
    IMG_RopReducer* reducer; // exactly in the recording state
    // Path-building calls passed down while idle and not yet made into the
    // tracker's commands: a log in job memory, reused from path to path.
    uint8_t* pathLog;
    uint32_t pathLogUsed; // bytes
    uint32_t pathLogSize; // bytes
    // Set when a call went down that the tracker could not follow (its
    // command or its place in the tracker could not be had): the tracker
    // may hold an old attribute, so no reduction starts from it for the
    // rest of the page, which gets the raster operations themselves.
    uint8_t trackerLost;
};

// None for a missing context or filter below, or when the record or its
// tracker cannot be had.
IMG_CommandFilter* IMG_CommandFilterRopReduction_Create(IMG_JobContext* context,
                                                        int32_t pagesStarted,
                                                        IMG_CommandFilter* below);
