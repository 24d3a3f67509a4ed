// The clip manager: the clip of the page being built and the figure of a
// clip that is being built, both as pixel sets, the set operations between
// them, the clip save stack and the one open image.
//
// A clip slot is empty (lets nothing pass), one rectangle, or a free figure:
// a sorted list of disjoint spans per page line. Spans live in 8-byte nodes
// of a node pool; a node's link is a 32-bit node index (0 for none), so a
// node keeps its 8 bytes on every host and chunk sizes and the node limit are
// counted in 8-byte nodes.
//
// The entry points (PM_PageManager.h) drive it through the clip states 0..5;
// the primitive rounding and clipping (PM_ClipPrimitives.cpp) feeds it spans
// and boxes while a figure is built and consults the current clip while
// drawing. Failures print "ERR:%s,%d\n" with the clip manager's path and one
// of the line numbers below and return 1.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "PM_Types.h"
#include "SYS_Pool.h"

struct PM_Generator;

// --- Node pool -------------------------------------------------------------------

struct PM_ClipNode {
    uint32_t next; // node index of the next span of the line, 0 for none
    int16_t x0;    // inclusive
    int16_t x1;
};
static_assert(sizeof(PM_ClipNode) == 8);
static_assert(offsetof(PM_ClipNode, x0) == 4);

struct PM_NodeChunk {
    PM_NodeChunk* next;
    int32_t taken;    // nodes handed out from this chunk
    int32_t capacity; // nodes
    int32_t owned;    // 1: the pool allocated the node array
    PM_ClipNode* nodes;
};

// Node index i (1-based) lies in chunk (i - 1) >> shift at slot
// (i - 1) & (capacity - 1); every chunk holds the same power-of-two number of
// nodes, so the directory of chunks turns an index into an address.
struct PM_NodePool {
    SYS_JobMemory* jobMemory;
    PM_NodeChunk* firstChunk;
    PM_NodeChunk* currentChunk;
    uint32_t freeList; // index of the first free node, 0 none
    int32_t nodeLimit; // nodes in use at most: limit bytes / 8
    int32_t inUse;
    int32_t currentCapacity;  // nodes of the current chunk
    int32_t chunkSize;        // bytes
    int32_t bytesHeld;        // bytes of the pool's own chunks
    PM_NodeChunk** directory; // chunk n at entry n
    int32_t directorySize;
    int32_t chunkCount;
    int32_t shift; // log2 of a chunk's capacity
    // Nodes given back so far (one each, a reset all): a node known to lie
    // in a line stays there while this count is unchanged.
    uint32_t releases;
};

// A pool whose chunks hold chunkBytes / 8 nodes, rounded down to a power of
// two (131,072 bytes give 16,384), with at most limitBytes / 8 nodes in use;
// null when memory runs out or a chunk would hold no node.
PM_NodePool* PM_NodePool_Create(SYS_JobMemory* jobMemory, int32_t chunkBytes, int32_t limitBytes);
// A node with its link cleared, or 0 when the limit is reached or no chunk
// can be made.
uint32_t PM_NodePool_Alloc(PM_NodePool* pool);
void PM_NodePool_Free(PM_NodePool* pool, uint32_t node);
// Every node back; chunks after the first released.
void PM_NodePool_Reset(PM_NodePool* pool);
int32_t PM_NodePool_InUse(const PM_NodePool* pool);
void PM_NodePool_Destroy(PM_NodePool* pool);
inline PM_ClipNode* PM_NodePool_At(const PM_NodePool* pool, uint32_t node) {
    const uint32_t i = node - 1;
    return pool->directory[i >> pool->shift]->nodes + (i & ((1u << pool->shift) - 1));
}

// --- Clip manager ----------------------------------------------------------------

inline constexpr int32_t PM_CLIP_INTERSECT = 0;
inline constexpr int32_t PM_CLIP_REPLACE = 1;
inline constexpr int32_t PM_CLIP_UNION = 2;
inline constexpr int32_t PM_CLIP_DIFFERENCE = 3;
inline constexpr int32_t PM_CLIP_XOR = 4;

inline constexpr int32_t PM_CLIPKIND_EMPTY = 0;
inline constexpr int32_t PM_CLIPKIND_RECT = 1;
inline constexpr int32_t PM_CLIPKIND_FIGURE = 2;

// Clip states: 0 drawing, 1..5 building a figure (intersect, replace, union,
// difference, exclusive or).
inline constexpr int32_t PM_CLIPSTATE_DRAW = 0;
inline constexpr int32_t PM_CLIPSTATE_INTERSECT = 1;
inline constexpr int32_t PM_CLIPSTATE_REPLACE = 2;
inline constexpr int32_t PM_CLIPSTATE_UNION = 3;
inline constexpr int32_t PM_CLIPSTATE_DIFFERENCE = 4;
inline constexpr int32_t PM_CLIPSTATE_XOR = 5;

inline constexpr int32_t PM_CLIP_CHUNK_BYTES = 131072;
inline constexpr int32_t PM_CLIP_LIMIT_BYTES = 1048576000;

// Inclusive rectangle, fields in the order x1, y1, x0, y0.
struct PM_ClipRect {
    int32_t x1;
    int32_t y1;
    int32_t x0;
    int32_t y0;
};

// A saved clip: kind, the span count as two 16-bit halves (high first, kind 2
// only), then the entries: none for kind 0, (y0, x0, x1) and (y1, x0, x1) for
// kind 1, one per span (lines ascending, left to right) for kind 2.
struct PM_ClipSaveRecord {
    int16_t kind;
    uint16_t countHigh;
    uint16_t countLow;
    PM_Span entries[1];
};
static_assert(offsetof(PM_ClipSaveRecord, entries) == 6);

struct PM_ClipManager;
typedef int (*PM_ClipSpanOperation)(PM_ClipManager* clip, int32_t y, int32_t x0, int32_t x1);
typedef int (*PM_ClipBoxOperation)(PM_ClipManager* clip, int32_t x0, int32_t y0, int32_t x1,
                                   int32_t y1);

struct PM_ClipManager {
    SYS_JobMemory* jobMemory;
    int32_t state;
    int32_t maxWidth;
    int32_t maxHeight;
    int32_t pageWidth;
    int32_t pageHeight;
    PM_Generator* generator;
    uint32_t* currentLines; // maxHeight heads of the current clip's lines
    uint32_t* figureLines;
    PM_NodePool* figurePool;
    PM_NodePool* currentPool;
    int32_t currentKind;
    int32_t figureKind;
    PM_ClipRect currentRect;
    PM_ClipRect figureRect;
    PM_ClipRect deferredImage; // image area kept for the span-by-span path
    int32_t imageOpen;
    int32_t imageSpanCount; // -1: the span-by-span path
    PM_Span* imageSpans;
    int32_t imagePlain;            // the open image is a plain image
    PM_ClipSaveRecord** saveStack; // maxSaveLevel + 1 entries; entry 0 holds nothing
    int32_t saveLevel;
    int32_t maxSaveLevel;
    PM_ClipSpanOperation spanOperation; // installed in states 1..5
    PM_ClipBoxOperation boxOperation;
    PM_ClipSaveRecord* kept = nullptr; // the clip before the figure being built, or null
    // The figure node the last union ended on, where the next union on its
    // line may start (the spans of a filled figure come along each line
    // from left to right): valid while the figure pool is the one noted
    // and has given no node back since.
    struct {
        const PM_NodePool* pool;
        uint32_t releases;
        int32_t line;
        uint32_t node;
    } unionHint = {nullptr, 0, -1, 0};
};

// Report lines of the clip manager.
enum PM_ClipManagerLine : int {
    PM_CLIP_LINE_NODE = 310,
    PM_CLIP_LINE_RECT_TO_SPANS = 320,
    PM_CLIP_LINE_INTERSECT = 330,
    PM_CLIP_LINE_BOX = 340,
    PM_CLIP_LINE_GENERATOR = 350,
    PM_CLIP_LINE_CLIP_RECT = 360,
    PM_CLIP_LINE_SAVE_STATE = 400,
    PM_CLIP_LINE_SAVE_LIMIT = 404,
    PM_CLIP_LINE_SAVE_MEMORY = 408,
    PM_CLIP_LINE_RESTORE_STATE = 420,
    PM_CLIP_LINE_RESTORE_LIMIT = 424,
    PM_CLIP_LINE_RESTORE_NODE = 428,
    PM_CLIP_LINE_XOR_END = 440,
    PM_CLIP_LINE_RECT_QUERY = 450,
    PM_CLIP_LINE_STATE = 460,
    PM_CLIP_LINE_BUILD = 500,
    PM_CLIP_LINE_DRAW = 510,
    PM_CLIP_LINE_BITMAP = 520,
    PM_CLIP_LINE_RUN_FORMAT = 530,
    PM_CLIP_LINE_RUN_TOTAL = 534,
    PM_CLIP_LINE_IMAGE_OPEN = 600,
    PM_CLIP_LINE_IMAGE_LIST = 604,
    PM_CLIP_LINE_IMAGE_START = 608,
    PM_CLIP_LINE_IMAGE_CLOSED = 612,
    PM_CLIP_LINE_IMAGE_END = 616,
    PM_CLIP_LINE_IMAGE_SPANS = 620,
    PM_CLIP_LINE_PLAIN_CLIP = 630,
};

extern const char* const PM_CLIP_MODULE;

// The manager, or null (no job memory or generator, a negative size, or no
// memory); nothing stays allocated on failure.
PM_ClipManager* PM_ClipManager_Create(SYS_JobMemory* jobMemory, int32_t maxWidth, int32_t maxHeight,
                                      int32_t maxSaveLevel, PM_Generator* generator);
int PM_ClipManager_Destroy(PM_ClipManager* clip);

// Slots.
int PM_ClipManager_ClearClip(PM_ClipManager* clip);
int PM_ClipManager_ClearFigure(PM_ClipManager* clip);
int PM_ClipManager_SwapSlots(PM_ClipManager* clip);
int PM_ClipManager_InitClip(PM_ClipManager* clip);
int PM_ClipManager_MergeSpans(PM_ClipManager* clip);
int PM_ClipManager_Offset(PM_ClipManager* clip, int32_t dx, int32_t dy);
// Records the page size and empties both slots, the save stack and the image
// state (the page start).
void PM_ClipManager_StartPage(PM_ClipManager* clip, int32_t width, int32_t height);

// Figure operations, line y and span x0..x1 (inclusive).
int PM_ClipManager_UnionSpan(PM_ClipManager* clip, int32_t y, int32_t x0, int32_t x1);
int PM_ClipManager_SubtractSpan(PM_ClipManager* clip, int32_t y, int32_t x0, int32_t x1);
int PM_ClipManager_XorSpan(PM_ClipManager* clip, int32_t y, int32_t x0, int32_t x1);
int PM_ClipManager_IntersectSpan(PM_ClipManager* clip, int32_t y, int32_t x0, int32_t x1);
int PM_ClipManager_UnionBox(PM_ClipManager* clip, int32_t x0, int32_t y0, int32_t x1, int32_t y1);
int PM_ClipManager_SubtractBox(PM_ClipManager* clip, int32_t x0, int32_t y0, int32_t x1,
                               int32_t y1);
int PM_ClipManager_IntersectBox(PM_ClipManager* clip, int32_t x0, int32_t y0, int32_t x1,
                                int32_t y1);
int PM_ClipManager_XorBox(PM_ClipManager* clip, int32_t x0, int32_t y0, int32_t x1, int32_t y1);

// Hands the visible pieces of the span to the generator's span primitive.
int PM_ClipManager_ClipSpan(PM_ClipManager* clip, int32_t y, int32_t x0, int32_t x1);
// The PM_Span list (job memory, released by the caller with SYS_Free) of the
// visible part of the rectangle under the current clip, lines ascending and
// left to right; no list when nothing is visible.
int PM_ClipManager_ClipRect(PM_ClipManager* clip, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                            PM_Span** spans, int32_t* count);
int PM_ClipManager_Save(PM_ClipManager* clip);
int PM_ClipManager_Restore(PM_ClipManager* clip);
// The clip as it was before a figure is built, kept outside the save stack:
// Keep records the current clip (1 when memory runs out, reported);
// RestoreKept empties the figure, gives the current clip the kept one back,
// drops the record and leaves the manager drawing (1 when a node cannot be
// had, reported); DropKept frees the record.
int PM_ClipManager_Keep(PM_ClipManager* clip);
int PM_ClipManager_RestoreKept(PM_ClipManager* clip);
void PM_ClipManager_DropKept(PM_ClipManager* clip);
// Prints the current clip to standard output.
void PM_ClipManager_Dump(const PM_ClipManager* clip, FILE* out = stdout);
int PM_ClipManager_ForceFallback(PM_ClipManager* clip);

// The span and box operations the entries install for clip state 1..5.
void PM_ClipManager_InstallOperations(PM_ClipManager* clip);

// --- Rounding and clipping of the primitives (state 0 Draw, states 1..5 Build) ---

int PM_ClipManager_BuildBoxInclusive(PM_ClipManager* clip, const PM_Box* box);
int PM_ClipManager_BuildBox(PM_ClipManager* clip, const PM_Box* box);
int PM_ClipManager_BuildTrapezoidInclusive(PM_ClipManager* clip, const PM_Trapezoid* t);
int PM_ClipManager_BuildTrapezoid(PM_ClipManager* clip, const PM_Trapezoid* t);
int PM_ClipManager_BuildSpanInclusive(PM_ClipManager* clip, const PM_SpanParam* span);
int PM_ClipManager_BuildSpan(PM_ClipManager* clip, const PM_SpanParam* span);
int PM_ClipManager_BuildColumnInclusive(PM_ClipManager* clip, const PM_ColumnParam* column);
int PM_ClipManager_BuildColumn(PM_ClipManager* clip, const PM_ColumnParam* column);
int PM_ClipManager_BuildSegment(PM_ClipManager* clip, const PM_Segment* segment);
int PM_ClipManager_BuildBitmapPart(PM_ClipManager* clip, const PM_BitmapPart* bitmap);
int PM_ClipManager_BuildBitmap(PM_ClipManager* clip, const PM_Bitmap* bitmap);
int PM_ClipManager_BuildRunList(PM_ClipManager* clip, const PM_RunList* runs);

int PM_ClipManager_DrawBoxInclusive(PM_ClipManager* clip, const PM_Box* box);
int PM_ClipManager_DrawBox(PM_ClipManager* clip, const PM_Box* box);
int PM_ClipManager_DrawTrapezoidInclusive(PM_ClipManager* clip, PM_Trapezoid* t);
int PM_ClipManager_DrawTrapezoid(PM_ClipManager* clip, const PM_Trapezoid* t);
int PM_ClipManager_DrawSpanInclusive(PM_ClipManager* clip, const PM_SpanParam* span);
int PM_ClipManager_DrawSpan(PM_ClipManager* clip, const PM_SpanParam* span);
int PM_ClipManager_DrawColumnInclusive(PM_ClipManager* clip, const PM_ColumnParam* column);
int PM_ClipManager_DrawColumn(PM_ClipManager* clip, const PM_ColumnParam* column);
int PM_ClipManager_DrawSegment(PM_ClipManager* clip, const PM_Segment* segment);
int PM_ClipManager_DrawBitmapPart(PM_ClipManager* clip, const PM_BitmapPart* bitmap);
int PM_ClipManager_DrawBitmap(PM_ClipManager* clip, const PM_Bitmap* bitmap);
int PM_ClipManager_DrawRunList(PM_ClipManager* clip, const PM_RunList* runs);

int PM_ClipManager_StartImage(PM_ClipManager* clip, PM_ImageRecord* image);
int PM_ClipManager_EndImage(PM_ClipManager* clip);
int PM_ClipManager_StartPlainImage(PM_ClipManager* clip, PM_ImageRecord* image);
int PM_ClipManager_EndPlainImage(PM_ClipManager* clip);
int PM_ClipManager_EmitImageSpans(PM_ClipManager* clip, int32_t x0, int32_t y0, int32_t x1,
                                  int32_t y1);
int PM_ClipManager_EmitPlainImageSpans(PM_ClipManager* clip, int32_t x0, int32_t y0, int32_t x1,
                                       int32_t y1);
