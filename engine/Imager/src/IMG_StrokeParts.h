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
// Far geometry: pieces are cut to the stroke window (the page widened by
// IMG_STROKE_MARGIN pixels on every side, in the interface's coordinates)
// before any coordinate becomes a row or a column, so a line to 1e30 or a
// stroke 1e20 wide inks what lies on the page. Pieces inside the window go
// out as they are.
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

// How far beyond the page pieces are kept whole (device pixels).
inline constexpr double IMG_STROKE_MARGIN = 4096.0;

// The stroke window of an interface: its page (the job's largest page, or
// 65,536 pixels square, while it has none) moved back by its offsets and
// widened by IMG_STROKE_MARGIN.
struct IMG_StrokeWindow {
    double x0, y0, x1, y1;
    bool Contains(const IMG_Point& p) const {
        return p.x >= x0 && p.x <= x1 && p.y >= y0 && p.y <= y1;
    }
    IMG_StrokeWindow Grown(double by) const { return {x0 - by, y0 - by, x1 + by, y1 + by}; }
};

// The part of the segment a-b inside the window, from a's side to b's: an
// end inside stays as it is, one outside moves along the segment's line
// (computed from its exact equation, so the points lie on the line however
// far a and b are) to the window's edge. False when no part is inside.
bool IMG_StrokeWindow_Cut(const IMG_StrokeWindow& w, const IMG_Point& a, const IMG_Point& b,
                          IMG_Point* ca, IMG_Point* cb);
IMG_StrokeWindow IMG_StrokeWindow_Of(const IMG_PageManagerInterface* pmi);

// A piece as a parallelogram p + s (q - p) + t n (s in 0..1, t in -1..1).
struct IMG_StrokePiece {
    IMG_Point p, q;
    double nx, ny;
};
// Vertices of a piece cut to the window, at most.
inline constexpr int32_t IMG_STROKE_CUT_MAX = 8;
// The part of the window the piece covers, as a convex polygon of at most
// IMG_STROKE_CUT_MAX vertices in order; the vertex count (0: none).
int32_t IMG_StrokePiece_Cut(const IMG_StrokePiece& piece, const IMG_StrokeWindow& w,
                            IMG_Point* out);
// Fills a convex polygon of at most IMG_STROKE_CUT_MAX vertices of the
// window band by band (trapezoids widened when asked). 0 or the first
// non-zero page-manager result.
int IMG_StrokeFillConvex(IMG_PageManagerInterface* pmi, const IMG_Point* v, int32_t n,
                         uint8_t widen);

// FillRectangle of the one-pixel line from a to b, cut to the stroke window
// when an end lies outside it (nothing when no part is inside).
int IMG_StrokeLine(IMG_PageManagerInterface* pmi, const IMG_Point& a, const IMG_Point& b);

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
