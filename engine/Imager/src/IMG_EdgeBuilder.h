// The edge builder: the imager's store of flattened path geometry.
//
// A chain of chunks of 4096 data bytes holds records, one path operation
// each: a 16-bit op, a 16-bit point count, then the points (8 bytes each),
// packed. A record never straddles two chunks, so it holds at most 511
// points. Curves never reach the store: every cubic Bezier curve is
// flattened into line points on entry.
//
//   op 0 IMG_EDGE_START  starts a figure; further points are line points
//   op 1 IMG_EDGE_LINES  line points, each the end of a segment
//   op 2 IMG_EDGE_END    ends the current figure open
//   op 3 IMG_EDGE_CLOSE  ends it closed (a segment back to its start)
//
// The write chunk always has at least 4 bytes free: a write that fills a
// chunk exactly moves on to its successor at once. Chunks are kept until the
// builder is destroyed, so emptying and refilling costs no allocation.
//
// When job memory runs out while appending, the operation returns -1 and the
// builder has no write chunk: it takes no further writes until
// IMG_EdgeBuilder_Reset. Records completed before stay readable; owners do
// not fill or stroke such a store.
//
// Flattening bounds its work: a piece of a curve whose control points all
// lie off one side of the window its owner gives (the page, widened by what
// a stroke adds around its path) goes in as its chord, since no pixel the
// piece could reach is shown, and one curve gives at most
// IMG_FLATTEN_MAX_PIECES pieces (halves share what the other left unused).
// A curve of the size of a page is flattened exactly as without them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "IMG_Matrix.h"
#include "IMG_Types.h"

enum : uint16_t {
    IMG_EDGE_START = 0,
    IMG_EDGE_LINES = 1,
    IMG_EDGE_END = 2,
    IMG_EDGE_CLOSE = 3,
};

inline constexpr uint32_t IMG_EDGE_CHUNK_BYTES = 4096;
inline constexpr uint32_t IMG_EDGE_RECORD_MAX_POINTS = (IMG_EDGE_CHUNK_BYTES - 4) / 8; // 511

// A cubic curve as start, end, first control, second control (not the usual
// start, control, control, end). Arrays of curves are contiguous.
struct IMG_Bezier {
    IMG_Point start;
    IMG_Point end;
    IMG_Point control1;
    IMG_Point control2;
};
static_assert(sizeof(IMG_Bezier) == 32);

struct IMG_EdgeRecord {
    uint16_t op;
    uint16_t count; // points that follow the header
};
static_assert(sizeof(IMG_EdgeRecord) == 4);

struct IMG_EdgeBuilderChunk {
    IMG_EdgeBuilderChunk* next; // null at the end of the chain
    uint32_t capacity;          // always IMG_EDGE_CHUNK_BYTES
    uint32_t used;              // bytes of records, a multiple of 4
    uint32_t readOffset;
    alignas(4) uint8_t data[IMG_EDGE_CHUNK_BYTES];
    uint8_t* start; // data
    uint8_t* write; // data + used
    IMG_JobContext* context;
    // Chunks after the first are taken from job memory IMG_EDGE_CHUNKS_A_TAKE
    // at a time, in one block: the first of a block counts them, the others
    // (and the builder's own first chunk) hold 0.
    uint32_t blockChunks;
};
// The job memory grows its area eight kilobytes at a time and hands a
// smaller block out from the top of a growth: a chunk taken alone would
// leave a hole of its own size below it for every chunk. Two at once fill
// a growth.
inline constexpr uint32_t IMG_EDGE_CHUNKS_A_TAKE = 2;

struct IMG_EdgeBuilder {
    IMG_EdgeBuilderChunk* first;
    IMG_EdgeBuilderChunk* write; // null after a failed append, until Reset
    IMG_EdgeBuilderChunk* read;
    IMG_EdgeRecord* open; // the record AddPoint extends, or null
    IMG_JobContext* context;
    uint64_t points = 0; // the points the records hold (their counts summed)
};

// Flattening tolerance every caller passes.
inline constexpr float IMG_FLATNESS = 1.0f;
// Flags of IMG_EdgeBuilder_FlattenBezier: bit 0 continues the current figure
// (clear: the curve starts a new one); flags & 6 is 0 to end the figure open
// afterwards, 2 to close it, 4 or 6 to leave it open.
inline constexpr int32_t IMG_FLATTEN_CONTINUE = 1;
inline constexpr int32_t IMG_FLATTEN_CLOSE = 2;
inline constexpr int32_t IMG_FLATTEN_LEAVE_OPEN = 4;
// Subdivision stops at this depth whatever the curve (finite on-page curves
// are flat at tolerance 1.0 long before).
inline constexpr int32_t IMG_FLATTEN_MAX_DEPTH = 24;
// Pieces one curve gives at most (each adds two points).
inline constexpr int32_t IMG_FLATTEN_MAX_PIECES = 16384;

// Where flattened geometry can still be seen: points mapped through
// toDevice (when `mapped`) that land outside [x0, x1] x [y0, y1] are not.
struct IMG_FlattenWindow {
    IMG_Matrix toDevice;
    uint8_t mapped;
    double x0, y0, x1, y1;
};

// The window of the job's largest page (65,536 pixels square without a job
// or page size) widened by `reach` device pixels on every side, for points
// mapped through `toDevice` (null: points are device points). False, and no
// window, when the reach is not a finite number.
bool IMG_FlattenWindow_ForPage(const IMG_JobContext* context, const IMG_Matrix* toDevice,
                               double reach, IMG_FlattenWindow* window);

// All return 0 on success and -1 when job memory runs out or the builder has
// no write chunk, unless said otherwise.

// A builder with one empty chunk; null when the context is null or memory
// runs out.
IMG_EdgeBuilder* IMG_EdgeBuilder_Create(IMG_JobContext* context);
int IMG_EdgeBuilder_Destroy(IMG_EdgeBuilder* builder);
// Gives back every chunk after the first (the first stays, as the only one).
void IMG_EdgeBuilder_ReleaseChunks(IMG_EdgeBuilder* builder);
// Empties every chunk and makes the first the write and read chunk.
int IMG_EdgeBuilder_Reset(IMG_EdgeBuilder* builder);

// An op 0 record with as many of the n (at least 1) points as fit in the
// write chunk; the rest as by AddLines.
int IMG_EdgeBuilder_StartFigure(IMG_EdgeBuilder* builder, const IMG_Point* points, int32_t n);
// Op 1 records holding the n points, split across chunks; nothing for n <= 0.
int IMG_EdgeBuilder_AddLines(IMG_EdgeBuilder* builder, const IMG_Point* points, int32_t n);
// Flattens each curve (tolerance 1.0, continuing the figure and leaving it
// open). -1 when an append fails or a curve has a non-finite point.
int IMG_EdgeBuilder_AddBeziers(IMG_EdgeBuilder* builder, const IMG_Bezier* curves, int32_t n);
// The same with pieces outside the window (null: none) as chords.
int IMG_EdgeBuilder_AddBeziersIn(IMG_EdgeBuilder* builder, const IMG_Bezier* curves, int32_t n,
                                 const IMG_FlattenWindow* window);
int IMG_EdgeBuilder_EndFigure(IMG_EdgeBuilder* builder);
int IMG_EdgeBuilder_CloseFigure(IMG_EdgeBuilder* builder);

// Single-point records that become the open record.
int IMG_EdgeBuilder_StartPoint(IMG_EdgeBuilder* builder, const IMG_Point* point);
int IMG_EdgeBuilder_OpenLines(IMG_EdgeBuilder* builder, const IMG_Point* point);
// One more point on the open record, or a new op 1 record.
int IMG_EdgeBuilder_AddPoint(IMG_EdgeBuilder* builder, const IMG_Point* point);

// Flattens one curve by midpoint subdivision against the tolerance. -1 when
// an append fails or a point is not finite (nothing is written then).
int IMG_EdgeBuilder_FlattenBezier(const IMG_Bezier* curve, float tolerance,
                                  IMG_EdgeBuilder* builder, int32_t flags);
// The same with pieces outside the window (null: none) as chords.
int IMG_EdgeBuilder_FlattenBezierIn(const IMG_Bezier* curve, float tolerance,
                                    IMG_EdgeBuilder* builder, int32_t flags,
                                    const IMG_FlattenWindow* window);

// Reading: Rewind, then NextRecord until it returns null. The record's
// points come back through `points` (null at the end).
int IMG_EdgeBuilder_Rewind(IMG_EdgeBuilder* builder);
IMG_EdgeRecord* IMG_EdgeBuilder_NextRecord(IMG_EdgeBuilder* builder, IMG_Point** points);

// Appends `length` bytes (at most 4096) to the chain from `chunk` on and
// returns the chunk that is to be written next, or null when memory runs out.
IMG_EdgeBuilderChunk* IMG_EdgeBuilder_Append(IMG_EdgeBuilderChunk* chunk, const void* bytes,
                                             uint32_t length);
