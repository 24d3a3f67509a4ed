// The two painting parts every stroker owns. The width stroker paints one
// thick straight segment, the pen polygon a convex polygon of two to four
// vertices (segment bodies of the mapped stroker, joins, square caps). Both
// scan-convert their shape straight into FillBox, FillTrapezoid and FillSpan
// of the page-manager interface, without an edge list, or add it to a path
// as one closed figure.
//
// Rows: a piece from y0 to y1 covers rows floor(y0 + 0.5) to floor(y1 - 0.5),
// the rows whose centres lie in (y0, y1], above the page too (so a piece
// that ends above it never reaches row 0); x values handed on are taken at
// the centre of the first row and slopes are dx/dy a row.
//
// Widening: while a part's widen flag is 1, every trapezoid it emits is
// widened by 0.05 on each side, so that neighbouring pieces of one stroke
// overlap instead of leaving hairline gaps; single-row spans are never
// widened. The owner writes the fields (points, width, vertices) before each
// call; nothing is allocated per piece.
#pragma once

#include <cstdint>

#include "IMG_GraphicsContext.h"
#include "IMG_JobContext.h"
#include "IMG_PageManagerInterface.h"
#include "IMG_Types.h"

struct IMG_Path;
struct IMG_WidthStroker;
struct IMG_PenPolygon;

// The widening of each side of a trapezoid (the float 0.05).
inline constexpr float IMG_STROKE_WIDEN = 0.05f;

// Five operations in this slot order: destroy, map and fill, fill, (none),
// add to path.
struct IMG_WidthStrokerOps {
    int (*destroy)(IMG_WidthStroker* part);
    int (*mapFill)(IMG_WidthStroker* part, IMG_PageManagerInterface* pmi, IMG_GraphicsContext* gc);
    int (*fill)(IMG_WidthStroker* part, IMG_PageManagerInterface* pmi, IMG_GraphicsContext* gc);
    int (*none)(IMG_WidthStroker* part);
    int (*addToPath)(IMG_WidthStroker* part, IMG_Path* path, int32_t transform);
};

struct IMG_PenPolygonOps {
    int (*destroy)(IMG_PenPolygon* part);
    int (*mapFill)(IMG_PenPolygon* part, IMG_PageManagerInterface* pmi, IMG_GraphicsContext* gc);
    int (*fill)(IMG_PenPolygon* part, IMG_PageManagerInterface* pmi, IMG_GraphicsContext* gc);
    int (*none)(IMG_PenPolygon* part);
    int (*addToPath)(IMG_PenPolygon* part, IMG_Path* path, int32_t transform);
};

struct IMG_WidthStroker {
    IMG_WidthStrokerOps ops;
    IMG_JobContext* context;
    float width;
    IMG_Point start;
    IMG_Point end;
    uint8_t widen;
};

struct IMG_PenPolygon {
    IMG_PenPolygonOps ops;
    IMG_JobContext* context;
    int32_t count; // 2 to 4
    IMG_Point vertices[4];
    uint8_t widen;
};

// The parts in job memory with the widen flag 0, or null.
IMG_WidthStroker* IMG_WidthStroker_Create(IMG_JobContext* context, float width,
                                          const IMG_Point* start, const IMG_Point* end);
// vertices: at least four points to copy, or null.
IMG_PenPolygon* IMG_PenPolygon_Create(IMG_JobContext* context, int32_t count,
                                      const IMG_Point* vertices);
int IMG_WidthStroker_Destroy(IMG_WidthStroker* part);
int IMG_PenPolygon_Destroy(IMG_PenPolygon* part);

// The parts' operations with `destroy` in the first slot: the Create
// functions pass the Destroy above, a part held inside another record one
// that leaves its memory to that record.
IMG_WidthStrokerOps IMG_WidthStroker_Operations(int (*destroy)(IMG_WidthStroker* part));
IMG_PenPolygonOps IMG_PenPolygon_Operations(int (*destroy)(IMG_PenPolygon* part));

// Paints the thick segment: an axis-parallel one (within 0.0001) as one box,
// one of width 1 or less as a one-pixel line (FillRectangle), any other as a
// top triangle, a parallelogram and a bottom triangle. 0 or the first
// non-zero page-manager result.
int IMG_WidthStroker_Fill(IMG_WidthStroker* part, IMG_PageManagerInterface* pmi,
                          IMG_GraphicsContext* gc);
// Adds the four corners of the thick segment as one closed figure. 0 or -1.
int IMG_WidthStroker_AddToPath(IMG_WidthStroker* part, IMG_Path* path, int32_t transform);

// Paints the convex polygon band by band; -1 with fewer than 2 vertices.
int IMG_PenPolygon_Fill(IMG_PenPolygon* part, IMG_PageManagerInterface* pmi,
                        IMG_GraphicsContext* gc);
// Maps every vertex in place through ctm, then fills.
int IMG_PenPolygon_MapFill(IMG_PenPolygon* part, IMG_PageManagerInterface* pmi,
                           IMG_GraphicsContext* gc);
// MoveTo the first vertex, LineTo the others, Close; -1 with fewer than 2
// vertices or when a path call fails.
int IMG_PenPolygon_AddToPath(IMG_PenPolygon* part, IMG_Path* path, int32_t transform);

// The rows floor(y0 + 0.5) to floor(y1 - 0.5) as one FillBox from x0 to x1;
// a box with no row centre inside paints the one row nearer its middle
// (nothing when y1 < y0).
int IMG_WidthStroker_FillBox(IMG_PageManagerInterface* pmi, float x0, float y0, float x1, float y1);
// One band between two sides, each a point and a slope dx/dy: a trapezoid
// (widened when asked), a span when it covers one row, nothing when none;
// the pen polygon fills its bands through it too.
int IMG_WidthStroker_FillBand(IMG_PageManagerInterface* pmi, float y0, float y1, IMG_Point left,
                              float leftSlope, IMG_Point right, float rightSlope, uint8_t widen);
