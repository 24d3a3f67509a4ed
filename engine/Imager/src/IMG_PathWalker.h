// The path walker: reads an edge builder's records figure by figure and
// turns them into stroker calls: one segment per non-zero segment, one join
// per interior vertex (and at the closing vertex of a closed figure), two
// caps per open figure. The solid walker hands everything on as it is; the
// dashed walker hands joins and caps on only while the pattern is "on" and
// cuts every segment into the pattern's dashes, with a cap at each end of
// every dash.
//
// Dash patterns come with the line style: 2 to 5 are multiples of the stroke
// width (each value taken three times), 6 user lengths mapped along each
// segment. A pattern with a negative value is invalid: the stroke goes
// solid. A pattern that cannot advance along a segment (the cap
// adjustments of styles 2 to 5 can make a period's net length zero or
// negative) paints that segment solid. The work on a stretch of a segment
// that lies off the page is bounded by advancing whole pattern periods at
// once.
#pragma once

#include <cstdint>

#include "IMG_EdgeBuilder.h"
#include "IMG_GraphicsContext.h"
#include "IMG_JobContext.h"
#include "IMG_PageManagerInterface.h"
#include "IMG_Stroker.h"

struct IMG_Path;
struct IMG_PathWalker;

struct IMG_PathWalkerOps {
    int (*join)(IMG_PathWalker* w, const IMG_Point* previous, const IMG_Point* joint,
                const IMG_Point* next);
    int (*cap)(IMG_PathWalker* w, const IMG_Point* before, const IMG_Point* end);
    int (*segment)(IMG_PathWalker* w, const IMG_Point* from, const IMG_Point* to);
    int (*figureStart)(IMG_PathWalker* w);
};

struct IMG_PathWalker {
    IMG_JobContext* context;
    IMG_PageManagerInterface* pmi;
    IMG_GraphicsContext* gc;
    IMG_Path* path;
    IMG_Stroker* stroker;
    IMG_PathWalkerOps ops;
    uint32_t lineStyle;
    uint8_t mapDashes; // 1: user lengths mapped per segment; 0: multiples of the width
    uint32_t dashCount;
    float* dashes;      // the walker's copy (job memory)
    float dashLength;   // consumed length of the current dash
    float dashFraction; // consumed fraction of the current dash
    uint32_t dashIndex;
    uint32_t dashCounter; // odd while the pattern is in a gap
    float phase;
    uint8_t phaseApplied;
    // Pattern totals, made once by the walker's creation rather than per
    // segment: the values added up; for an unmapped pattern the advance of
    // a period that starts in a dash [0] or in a gap [1]; for a mapped
    // pattern of more than IMG_DASH_SORTED_MIN values, the values by size
    // (those at even indexes, then those at odd ones, for an even count;
    // all of them for an odd one) with their running sums, from which a
    // segment's period advance is had by two searches.
    double dashSum;
    double fixedAdvance[2];
    // The period advance does not depend on the segment: unmapped lengths,
    // or mapped ones under a uniform transform (fixedAdvance holds it).
    uint8_t advanceFixed;
    float* sortedDashes; // job memory, or null
    double* dashPrefix;  // job memory, count + 2 sums, or null
};

// Mapped patterns longer than this take the sorted form.
inline constexpr uint32_t IMG_DASH_SORTED_MIN = 16;
// Pieces one segment's walk sends at most: past them the rest of the
// stretch that can reach the page is drawn solid.
inline constexpr uint32_t IMG_DASH_MAX_PIECES = 1u << 18;

IMG_PathWalker* IMG_PathWalker_CreateSolid(IMG_JobContext* context, IMG_PageManagerInterface* pmi,
                                           IMG_GraphicsContext* gc, IMG_Path* path,
                                           IMG_Stroker* stroker);
// A solid walker instead when the pattern has a negative value.
IMG_PathWalker* IMG_PathWalker_CreateDashed(IMG_JobContext* context, IMG_PageManagerInterface* pmi,
                                            IMG_GraphicsContext* gc, IMG_Path* path,
                                            IMG_Stroker* stroker);
// 0, -1 for a record op above 3, or the first non-zero result of an
// operation (the walk stops there).
int IMG_PathWalker_Walk(IMG_PathWalker* w, IMG_EdgeBuilder* builder);
int IMG_PathWalker_Destroy(IMG_PathWalker* w);

int IMG_PathWalker_DashSegment(IMG_PathWalker* w, const IMG_Point* from, const IMG_Point* to);
int IMG_PathWalker_ResetDash(IMG_PathWalker* w);
