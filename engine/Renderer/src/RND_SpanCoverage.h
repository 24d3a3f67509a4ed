// Span coverage of one line: spans handed in from the topmost object down
// become non-overlapping span records; the first span to cover a pixel owns
// it. The covered x intervals are kept as an ascending list of nodes that
// never touch; nodes come from a store sized once and are recycled through a
// free list, so nothing is allocated per line.
#pragma once

#include <cstdint>

#include "ES_Types.h"
#include "SYS_Pool.h"

struct RND_CoverageNode {
    RND_CoverageNode* next;
    uint16_t x0; // inclusive
    uint16_t x1; // inclusive
};

struct RND_SpanCoverage {
    RND_CoverageNode* covered;  // covered intervals of the line, ascending
    RND_CoverageNode* nodes;    // node store, taken in order when the free list is empty
    RND_CoverageNode* freeList; // nodes released by merges, reused first
    int32_t nodesUsed;          // nodes of the store taken so far
    ES_Edge* work;              // uncovered pieces, in the order they are found
    ES_Edge* result;            // the line's span records, filled by Finish
    int32_t spanCount;          // records written to the work array
    // Room of the store and the work array; a span that would need more is
    // cut short rather than written past them.
    int32_t nodeCapacity;
    int32_t workCapacity;
    int32_t pageWidth;
    int32_t pageHeight;
    SYS_JobMemory* memory;
};

// A coverage with a node store of 2 x width nodes and a work array of width
// records, from the job memory's current pool; null when width is not
// positive or memory runs out.
RND_SpanCoverage* RND_SpanCoverage_Create(SYS_JobMemory* memory, int32_t width, int32_t height);
int RND_SpanCoverage_Destroy(RND_SpanCoverage* coverage);
int RND_SpanCoverage_StartPage(RND_SpanCoverage* coverage, int32_t width, int32_t height);
int RND_SpanCoverage_EndPage(RND_SpanCoverage* coverage);
// Empties the covered list and the count; `records` receives Finish's result.
int RND_SpanCoverage_StartLine(RND_SpanCoverage* coverage, ES_Edge* records);
// Appends a record {flags, u, v, paint} for each part [u, v] of [x0, x1] not
// yet covered, then marks [x0, x1] covered. x0..x1 within 0..65535; nothing
// for x0 > x1. `paint` is a solid colour word (zero-extended) or the address
// of a raster paint record; it goes into the record's paint field whole.
int RND_SpanCoverage_Add(RND_SpanCoverage* coverage, uintptr_t paint, int32_t flags, int32_t x0,
                         int32_t x1);
// Sorts the records by x0 and copies them to the result array, joining each
// run of neighbours with equal flags and paint into one; returns the number
// of records written and empties the free list and the node store.
int32_t RND_SpanCoverage_Finish(RND_SpanCoverage* coverage);

// The paint field of a record as one word (colour word or record address).
inline uintptr_t RND_EdgePaint(const ES_Edge& edge) {
    uintptr_t word;
    static_assert(sizeof(word) == sizeof(edge.paint));
    __builtin_memcpy(&word, &edge.paint, sizeof(word));
    return word;
}
inline void RND_SetEdgePaint(ES_Edge& edge, uintptr_t word) {
    __builtin_memcpy(&edge.paint, &word, sizeof(word));
}
