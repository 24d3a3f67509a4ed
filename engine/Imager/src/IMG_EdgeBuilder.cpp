/*
 * Packs figures, line points and flattened cubic curves as records into a chain of chunks from job
 * memory, and hands the records back in the order written. Runs of points whose number is known go
 * through PutPoints; single points lengthen an open record in place. A curve takes the second way,
 * since its point count is known only once FlattenPiece has finished splitting it. Writes end in
 * IMG_EdgeBuilder_Append, and its result becomes the builder's write chunk, so one failure makes
 * the later writes fail too. Readers call IMG_EdgeBuilder_Rewind first, then
 * IMG_EdgeBuilder_NextRecord until null.
 */
#include "IMG_EdgeBuilder.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <new>

#include "IMG_Imager.h"
#include "IMG_JobContext.h"
#include "IMG_Vector.h"

namespace {

uint32_t FreeBytes(const IMG_EdgeBuilderChunk* chunk) {
    return chunk->capacity - chunk->used;
}

// An empty chunk in `memory`.
IMG_EdgeBuilderChunk* StartChunk(void* memory, IMG_JobContext* context) {
    // Default initialisation leaves the data bytes unset; `used` alone says how many are
    // meaningful. `start` and `write` point into the chunk itself, so a chunk must not be copied
    // or moved.
    auto* chunk = new (memory) IMG_EdgeBuilderChunk;
    chunk->next = nullptr;
    chunk->capacity = IMG_EDGE_CHUNK_BYTES;
    chunk->used = 0;
    chunk->readOffset = 0;
    chunk->start = chunk->data;
    chunk->write = chunk->data;
    chunk->context = context;
    chunk->blockChunks = 0;
    return chunk;
}

// IMG_EDGE_CHUNKS_A_TAKE empty chunks linked in one block, or null.
IMG_EdgeBuilderChunk* NewChunks(IMG_JobContext* context) {
    auto* chunks = static_cast<IMG_EdgeBuilderChunk*>(
        SYS_Alloc(context->jobMemory, sizeof(IMG_EdgeBuilderChunk) * IMG_EDGE_CHUNKS_A_TAKE));
    if (chunks == nullptr) {
        return nullptr;
    }
    for (uint32_t i = IMG_EDGE_CHUNKS_A_TAKE; i-- > 0;) {
        StartChunk(&chunks[i], context);
        chunks[i].next = i + 1 < IMG_EDGE_CHUNKS_A_TAKE ? &chunks[i + 1] : nullptr;
    }
    // Set after the loop because StartChunk zeroes the count. IMG_EdgeBuilder_ReleaseChunks relies
    // on it to step over a whole block at a time.
    chunks[0].blockChunks = IMG_EDGE_CHUNKS_A_TAKE;
    return chunks;
}

// A builder and its first chunk, taken and given back as one block: most
// builders (a path's, a circle's outline) never need a second chunk.
struct BuilderBlock {
    IMG_EdgeBuilder builder;
    IMG_EdgeBuilderChunk first;
};
static_assert(offsetof(BuilderBlock, builder) == 0, "the builder's address is the block's");

// The chunk after `chunk`, linked in now when the chain ends there.
IMG_EdgeBuilderChunk* Successor(IMG_EdgeBuilderChunk* chunk) {
    // A chunk kept from an earlier filling is used again before memory is taken.
    // IMG_EdgeBuilder_Reset empties the whole chain, so what follows the write chunk holds no
    // records.
    if (chunk->next == nullptr) {
        chunk->next = NewChunks(chunk->context);
    }
    return chunk->next;
}

// Appends to the write chunk and keeps the chunk Append hands back. A null
// write chunk (an earlier failure) refuses the write.
int Put(IMG_EdgeBuilder* builder, const void* bytes, uint32_t length) {
    if (builder->write == nullptr) {
        return -1;
    }
    // The result is stored even when null: that null is what makes the next Put refuse.
    builder->write = IMG_EdgeBuilder_Append(builder->write, bytes, length);
    return builder->write != nullptr ? 0 : -1;
}

int PutHeader(IMG_EdgeBuilder* builder, uint16_t op, uint16_t count) {
    const IMG_EdgeRecord header = {op, count};
    return Put(builder, &header, sizeof header);
}

// Records of op `op` holding the n points: as many as fit in the write chunk
// each; a chunk with fewer than 12 bytes free gets none (its tail stays
// unused) and the next record starts the next chunk.
int PutPoints(IMG_EdgeBuilder* builder, uint16_t op, const IMG_Point* points, int32_t n) {
    while (n > 0) {
        if (builder->write == nullptr) {
            return -1;
        }
        // For example, 600 points into an empty chunk: 511 go in one record (4 + 4088 bytes, 4
        // left free), 1 goes in a 12-byte record that opens the next chunk, and the last 88 go in
        // a third record there.
        const uint32_t free = FreeBytes(builder->write);
        uint32_t b = static_cast<uint32_t>(n);
        // Computed in 64 bits, as 8 times a large count would wrap in 32 and seem to fit.
        if (4 + 8 * uint64_t(b) > free) {
            // Cannot wrap below zero, since the write chunk has at least 4 bytes free. With 4 to
            // 11 free it gives 0 and the branch below takes over.
            b = (free - 4) / 8;
        }
        if (b >= 1) {
            // Two writes are enough here: at least one point is to follow in this chunk, so the
            // header cannot fill it and the points land right behind.
            if (PutHeader(builder, op, static_cast<uint16_t>(b)) != 0 ||
                Put(builder, points, 8 * b) != 0) {
                return -1;
            }
            builder->points += b;
        } else {
            // Header and point go in as one write of 12 bytes. Written apart, the header could
            // stay in the old chunk while its point moved to the next, and a reader expects them
            // side by side.
            struct {
                IMG_EdgeRecord header;
                IMG_Point point;
            } record = {{op, 1}, points[0]};
            static_assert(sizeof record == 12);
            b = 1;
            if (Put(builder, &record, sizeof record) != 0) {
                return -1;
            }
            ++builder->points;
        }
        points += b;
        n -= static_cast<int32_t>(b);
        // Only the first record may carry IMG_EDGE_START; repeating it would break the figure at
        // each chunk boundary.
        op = IMG_EDGE_LINES;
    }
    return 0;
}

// A one-point (or empty) record of op `op` that becomes the open record.
int PutOpenRecord(IMG_EdgeBuilder* builder, uint16_t op, const IMG_Point* point) {
    IMG_EdgeBuilderChunk* chunk = builder->write;
    if (chunk == nullptr) {
        return -1;
    }
    // The free space is checked for header and point together, even when only a header is written
    // now, so that the first point added later still finds room behind it.
    const uint32_t free = FreeBytes(chunk);
    if (free >= 13) {
        builder->open = reinterpret_cast<IMG_EdgeRecord*>(chunk->write);
    } else if (free == 12) {
        builder->open = nullptr; // a point fills the chunk
    } else {
        // Moving on by hand leaves the tail unused. Readers go by `used`, not by the capacity, and
        // so pass over it.
        chunk = Successor(chunk);
        builder->write = chunk;
        if (chunk == nullptr) {
            builder->open = nullptr;
            return -1;
        }
        builder->open = reinterpret_cast<IMG_EdgeRecord*>(chunk->write);
    }
    if (PutHeader(builder, op, point != nullptr ? 1 : 0) != 0) {
        builder->open = nullptr;
        return -1;
    }
    if (point != nullptr && Put(builder, point, sizeof *point) != 0) {
        builder->open = nullptr;
        return -1;
    }
    builder->points += point != nullptr ? 1 : 0;
    return 0;
}

bool Finite(const IMG_Point& p) {
    return std::isfinite(p.x) && std::isfinite(p.y);
}

IMG_Point Mid(const IMG_Point& p, const IMG_Point& q) {
    return {(p.x + q.x) * 0.5f, (p.y + q.y) * 0.5f};
}

// Splits a curve at t = 0.5 by de Casteljau. Returns the midpoint.
IMG_Point Split(const IMG_Bezier& c, IMG_Bezier* first, IMG_Bezier* second) {
    // Each mean halves the distance between neighbours: three from the four points, two from
    // those, then the curve's own point at t = 0.5. Both halves share that point, so no gap opens
    // between them.
    const IMG_Point m01 = Mid(c.start, c.control1);
    const IMG_Point m12 = Mid(c.control1, c.control2);
    const IMG_Point m23 = Mid(c.control2, c.end);
    const IMG_Point m012 = Mid(m01, m12);
    const IMG_Point m123 = Mid(m12, m23);
    const IMG_Point m = Mid(m012, m123);
    *first = {c.start, m, m01, m012};
    *second = {m, c.end, m123, m23};
    return m;
}

// True when every control point of the piece lies beyond one side of the
// window: the piece, inside the hull of its points, cannot be seen.
bool OutsideWindow(const IMG_Bezier& piece, const IMG_FlattenWindow* window) {
    if (window == nullptr) {
        return false;
    }
    IMG_Point p[4] = {piece.start, piece.end, piece.control1, piece.control2};
    if (window->mapped) {
        IMG_Matrix_TransformPoints(&window->toDevice, 4, p, p);
    }
    // The box is compared with one side at a time, so a piece passing a corner diagonally may
    // count as visible. That costs only extra points. Touching the border also counts as visible.
    double x0 = p[0].x, x1 = p[0].x, y0 = p[0].y, y1 = p[0].y;
    for (const IMG_Point& q : p) {
        x0 = std::fmin(x0, q.x);
        x1 = std::fmax(x1, q.x);
        y0 = std::fmin(y0, q.y);
        y1 = std::fmax(y1, q.y);
    }
    return x1 < window->x0 || x0 > window->x1 || y1 < window->y0 || y0 > window->y1;
}

// Appends the points of one piece: its midpoint and end once the chord's
// midpoint lies within the tolerance of the curve's midpoint, else the two
// halves in turn; a piece outside the window gives its end only. At most
// `limit` pieces: the first half may take half of them, the second what is
// left. Returns the pieces given, or -1.
int32_t FlattenPiece(const IMG_Bezier& piece, float tolerance, IMG_EdgeBuilder* builder,
                     int32_t depth, int32_t limit, const IMG_FlattenWindow* window) {
    if (OutsideWindow(piece, window)) {
        return IMG_EdgeBuilder_AddPoint(builder, &piece.end) == 0 ? 1 : -1;
    }
    IMG_Bezier first;
    IMG_Bezier second;
    const IMG_Point m = Split(piece, &first, &second);
    const IMG_Point chordMid = Mid(piece.start, piece.end);
    const IMG_Point gap = {chordMid.x - m.x, chordMid.y - m.y};
    // A limit below 2 cannot be shared between two halves, so the piece is accepted as it is,
    // whatever its gap.
    if (IMG_Vector_Length(&gap) <= tolerance || depth >= IMG_FLATTEN_MAX_DEPTH || limit < 2) {
        if (IMG_EdgeBuilder_AddPoint(builder, &m) != 0 ||
            IMG_EdgeBuilder_AddPoint(builder, &piece.end) != 0) {
            return -1;
        }
        return 1;
    }
    // With a limit of 5 the first half may use 2; if it uses 1, the second gets 4. Both shares
    // stay at least 1, so the total never exceeds the limit. The first half goes in completely
    // before the second, which keeps the points in order along the curve.
    const int32_t used = FlattenPiece(first, tolerance, builder, depth + 1, limit / 2, window);
    if (used < 0) {
        return -1;
    }
    const int32_t rest = FlattenPiece(second, tolerance, builder, depth + 1, limit - used, window);
    return rest < 0 ? -1 : used + rest;
}

} // namespace

IMG_EdgeBuilderChunk* IMG_EdgeBuilder_Append(IMG_EdgeBuilderChunk* chunk, const void* bytes,
                                             uint32_t length) {
    if (chunk == nullptr || length > IMG_EDGE_CHUNK_BYTES) {
        return nullptr;
    }
    // An empty chunk holds any permitted length, so the search ends at the first empty successor
    // at the latest.
    while (FreeBytes(chunk) < length) {
        chunk = Successor(chunk);
        if (chunk == nullptr) {
            return nullptr;
        }
    }
    std::memcpy(chunk->write, bytes, length);
    chunk->used += length;
    chunk->write += length;
    // Null here means that no successor could be made, although the bytes themselves are already
    // stored.
    if (FreeBytes(chunk) == 0) {
        return Successor(chunk);
    }
    return chunk;
}

IMG_EdgeBuilder* IMG_EdgeBuilder_Create(IMG_JobContext* context) {
    if (context == nullptr) {
        return nullptr;
    }
    void* memory = SYS_Alloc(context->jobMemory, sizeof(BuilderBlock));
    if (memory == nullptr) {
        return nullptr;
    }
    auto* block = static_cast<BuilderBlock*>(memory);
    IMG_EdgeBuilderChunk* chunk = StartChunk(&block->first, context);
    return new (&block->builder) IMG_EdgeBuilder{chunk, chunk, chunk, nullptr, context};
}

int IMG_EdgeBuilder_Destroy(IMG_EdgeBuilder* builder) {
    if (builder == nullptr) {
        return -1;
    }
    // The first chunk goes with the builder's block.
    IMG_EdgeBuilder_ReleaseChunks(builder);
    SYS_Free(builder->context->jobMemory, builder);
    return 0;
}

void IMG_EdgeBuilder_ReleaseChunks(IMG_EdgeBuilder* builder) {
    // The chain after the first chunk is whole blocks, each block's chunks
    // in order: a block goes once its last chunk's successor is known.
    SYS_JobMemory* memory = builder->context->jobMemory;
    // `write` and `read` are not changed and may still name a freed chunk, so a builder that stays
    // in use must have them set back to the first chunk by IMG_EdgeBuilder_Reset.
    for (IMG_EdgeBuilderChunk* block = builder->first->next; block != nullptr;) {
        const uint32_t n = block->blockChunks != 0 ? block->blockChunks : 1;
        IMG_EdgeBuilderChunk* next = block[n - 1].next;
        SYS_Free(memory, block);
        block = next;
    }
    builder->first->next = nullptr;
}

int IMG_EdgeBuilder_Reset(IMG_EdgeBuilder* builder) {
    if (builder == nullptr) {
        return -1;
    }
    // The whole chain is emptied, not just the first chunk: IMG_EdgeBuilder_NextRecord takes a
    // chunk with nothing used as the end, and old records further on would otherwise be read
    // again.
    for (IMG_EdgeBuilderChunk* chunk = builder->first; chunk != nullptr; chunk = chunk->next) {
        chunk->used = 0;
        chunk->readOffset = 0;
        chunk->write = chunk->start;
    }
    builder->write = builder->first;
    builder->read = builder->first;
    builder->points = 0;
    return 0;
}

int IMG_EdgeBuilder_StartFigure(IMG_EdgeBuilder* builder, const IMG_Point* points, int32_t n) {
    // A figure needs its start point, so zero points is an error here, while
    // IMG_EdgeBuilder_AddLines accepts it as nothing to do.
    if (builder == nullptr || points == nullptr || n < 1) {
        return -1;
    }
    return PutPoints(builder, IMG_EDGE_START, points, n);
}

int IMG_EdgeBuilder_AddLines(IMG_EdgeBuilder* builder, const IMG_Point* points, int32_t n) {
    if (builder == nullptr) {
        return -1;
    }
    if (n <= 0) {
        return 0;
    }
    if (points == nullptr) {
        return -1;
    }
    return PutPoints(builder, IMG_EDGE_LINES, points, n);
}

int IMG_EdgeBuilder_AddBeziers(IMG_EdgeBuilder* builder, const IMG_Bezier* curves, int32_t n) {
    return IMG_EdgeBuilder_AddBeziersIn(builder, curves, n, nullptr);
}

int IMG_EdgeBuilder_AddBeziersIn(IMG_EdgeBuilder* builder, const IMG_Bezier* curves, int32_t n,
                                 const IMG_FlattenWindow* window) {
    if (builder == nullptr || (n > 0 && curves == nullptr)) {
        return -1;
    }
    // A failure part way leaves the points of the earlier curves in the store.
    for (int32_t i = 0; i < n; ++i) {
        if (IMG_EdgeBuilder_FlattenBezierIn(&curves[i], IMG_FLATNESS, builder,
                                            IMG_FLATTEN_CONTINUE | IMG_FLATTEN_LEAVE_OPEN,
                                            window) != 0) {
            return -1;
        }
    }
    return 0;
}

int IMG_EdgeBuilder_EndFigure(IMG_EdgeBuilder* builder) {
    // A bare header fits without a check, because the write chunk keeps 4 bytes free.
    return builder != nullptr ? PutHeader(builder, IMG_EDGE_END, 0) : -1;
}

int IMG_EdgeBuilder_CloseFigure(IMG_EdgeBuilder* builder) {
    return builder != nullptr ? PutHeader(builder, IMG_EDGE_CLOSE, 0) : -1;
}

int IMG_EdgeBuilder_StartPoint(IMG_EdgeBuilder* builder, const IMG_Point* point) {
    if (builder == nullptr || point == nullptr) {
        return -1;
    }
    return PutOpenRecord(builder, IMG_EDGE_START, point);
}

int IMG_EdgeBuilder_OpenLines(IMG_EdgeBuilder* builder, const IMG_Point* point) {
    if (builder == nullptr) {
        return -1;
    }
    return PutOpenRecord(builder, IMG_EDGE_LINES, point);
}

int IMG_EdgeBuilder_AddPoint(IMG_EdgeBuilder* builder, const IMG_Point* point) {
    if (builder == nullptr || point == nullptr || builder->write == nullptr) {
        return -1;
    }
    // The point is written at the end of the chunk, so the open record must be the last one
    // written. IMG_EdgeBuilder_FlattenBezierIn ensures this by opening a record before its first
    // point.
    const uint32_t free = FreeBytes(builder->write);
    if (builder->open != nullptr && free >= 8) {
        ++builder->open->count;
        ++builder->points;
        if (free == 8) {
            builder->open = nullptr; // the point fills the chunk
        }
        return Put(builder, point, sizeof *point);
    }
    // Reached with no open record or with only 4 bytes left: the figure goes on in a new line
    // record, and the reader sees no break.
    return PutOpenRecord(builder, IMG_EDGE_LINES, point);
}

int IMG_EdgeBuilder_FlattenBezier(const IMG_Bezier* curve, float tolerance,
                                  IMG_EdgeBuilder* builder, int32_t flags) {
    return IMG_EdgeBuilder_FlattenBezierIn(curve, tolerance, builder, flags, nullptr);
}

int IMG_EdgeBuilder_FlattenBezierIn(const IMG_Bezier* curve, float tolerance,
                                    IMG_EdgeBuilder* builder, int32_t flags,
                                    const IMG_FlattenWindow* window) {
    if (curve == nullptr || builder == nullptr) {
        return -1;
    }
    // Checked before anything is written. A NaN gap would fail the tolerance comparison at every
    // level, leaving only the depth and piece limits to end the splitting.
    if (!Finite(curve->start) || !Finite(curve->end) || !Finite(curve->control1) ||
        !Finite(curve->control2)) {
        return -1;
    }
    IMG_Bezier first;
    IMG_Bezier second;
    // The first split is unconditional because an S-shaped curve can have its midpoint on its
    // chord. With start (0,0), controls (10,40) and (20,-40) and end (30,0), both midpoints are
    // (15,0) and the gap is 0, yet each half bulges 11.25 from its own chord.
    Split(*curve, &first, &second);
    // When continuing, the curve's start is not written: the figure's last point must already be
    // there, or the first segment begins elsewhere.
    const int started = (flags & IMG_FLATTEN_CONTINUE) != 0
                            ? IMG_EdgeBuilder_OpenLines(builder, nullptr)
                            : IMG_EdgeBuilder_StartPoint(builder, &curve->start);
    if (started != 0) {
        return -1;
    }
    constexpr int32_t half = IMG_FLATTEN_MAX_PIECES / 2;
    // If the first half uses 100 of its 8192 pieces, the second may use 16284.
    const int32_t used = FlattenPiece(first, tolerance, builder, 1, half, window);
    if (used < 0 ||
        FlattenPiece(second, tolerance, builder, 1, IMG_FLATTEN_MAX_PIECES - used, window) < 0) {
        return -1;
    }
    // IMG_EdgeBuilder_AddBeziersIn passes 1 | 4 = 5, and 5 & 6 = 4 takes the default, so further
    // curves can follow in the same figure.
    switch (flags & 6) {
    case 0:
        return IMG_EdgeBuilder_EndFigure(builder);
    case IMG_FLATTEN_CLOSE:
        return IMG_EdgeBuilder_CloseFigure(builder);
    default:
        return 0;
    }
}

bool IMG_FlattenWindow_ForPage(const IMG_JobContext* context, const IMG_Matrix* toDevice,
                               double reach, IMG_FlattenWindow* window) {
    if (window == nullptr || !std::isfinite(reach)) {
        return false;
    }
    const IMG_Job* job = context != nullptr ? context->job : nullptr;
    // Width and height fall back separately, so a job that gives only one of them keeps it.
    const double width = job != nullptr && job->maxPageWidth != 0 ? job->maxPageWidth : 65536.0;
    const double height = job != nullptr && job->maxPageHeight != 0 ? job->maxPageHeight : 65536.0;
    *window = IMG_FlattenWindow{};
    if (toDevice != nullptr) {
        window->toDevice = *toDevice;
        window->mapped = 1;
    }
    // The sign of the reach is dropped, as a negative one would shrink the window. A 600 x 800
    // page with reach 10 or -10 gives -10..610 by -10..810.
    reach = std::fabs(reach);
    window->x0 = -reach;
    window->y0 = -reach;
    window->x1 = width + reach;
    window->y1 = height + reach;
    return true;
}

int IMG_EdgeBuilder_Rewind(IMG_EdgeBuilder* builder) {
    if (builder == nullptr) {
        return -1;
    }
    // Each chunk keeps its own read offset, so all must be cleared, or chunks already read would
    // be skipped the second time.
    for (IMG_EdgeBuilderChunk* chunk = builder->first; chunk != nullptr; chunk = chunk->next) {
        chunk->readOffset = 0;
    }
    builder->read = builder->first;
    return 0;
}

IMG_EdgeRecord* IMG_EdgeBuilder_NextRecord(IMG_EdgeBuilder* builder, IMG_Point** points) {
    if (points != nullptr) {
        *points = nullptr;
    }
    if (builder == nullptr || builder->read == nullptr) {
        return nullptr;
    }
    IMG_EdgeBuilderChunk* chunk = builder->read;
    if (chunk->readOffset >= chunk->used) {
        chunk = chunk->next;
    }
    // The chain may end in empty chunks, kept from an earlier filling or linked in ahead of need;
    // the first of them ends the reading.
    if (chunk == nullptr || chunk->used == 0) {
        builder->read = chunk;
        return nullptr;
    }
    // Header and points are handed out in place, not copied, so they last only as long as the
    // chunk and its contents. For a count of 0 the points pointer is not null but has nothing to
    // read behind it.
    auto* header = reinterpret_cast<IMG_EdgeRecord*>(chunk->start + chunk->readOffset);
    if (points != nullptr) {
        *points = reinterpret_cast<IMG_Point*>(header + 1);
    }
    chunk->readOffset += 4 + 8 * uint32_t(header->count);
    // Steps on as soon as the chunk's last record is taken, so an unused tail is never read as a
    // header.
    builder->read = chunk->readOffset >= chunk->used ? chunk->next : chunk;
    return header;
}
