// Path scan conversion: paints the figures of an edge builder as the inside
// of a polygon set by handing the page-manager interface boxes and
// trapezoids. A path that is one axis-aligned rectangle goes out as one box;
// any other path is cut into bands between consecutive event rows (the
// snapped rows of its vertices and of its edge crossings), and each band
// gives one trapezoid per span of the fill rule.
//
// Finding the crossings tests the edges pairwise, and every crossing starts
// a band: a self-intersecting polygon of thousands of points has millions of
// them. The fill therefore weighs the bands against a scan of the page's
// rows first: when the bands (or the crossing search, counted as it runs)
// would cost several times what a row-by-row scan of the visible rows costs,
// the fill scans the rows instead, each row's edges sorted by their x at the
// row centre and paired by the same fill rule, one one-row trapezoid per
// span. Its pixels are the bands' pixels up to the rounding of x; rows off
// the page are not visited. Edges and rows are sorted with merge sorts, so
// building them costs n log n for any order of points.
//
// Rows: a y value snaps to the centre of the pixel row nearest to it,
// Y = floor(y + 0.5) + 0.5; pixel row r belongs to an edge when its centre
// r + 0.5 lies in [Ytop, Ybottom). While a clip figure is built, a figure
// that holds no row centre (all its edges horizontal, on one snapped row)
// goes out as a one-row box across its extent; a figure that spans a row
// centre is its pixels by the centre rule alone, so that the outlines of a
// region's rectangles clip to the region's own pixels.
#pragma once

#include <cmath>
#include <cstdint>

#include "IMG_EdgeBuilder.h"
#include "IMG_GraphicsContext.h"
#include "IMG_PageManagerInterface.h"
#include "PM_Rounding.h"
#include "vast/saturate.h"

// Modes of IMG_EdgeBuilder_Fill.
inline constexpr int32_t IMG_FILL_DEVICE = 0; // stored points are device pixels
inline constexpr int32_t IMG_FILL_USER = 1;   // points are mapped through ctm as read

// One non-horizontal edge (carved from the fill's blocks). Its x at a row is
// reckoned from the nearer of its two snapped ends (IMG_FillEdge_XAt), never
// by stepping from band to band: an edge that reaches far off the page keeps
// on the page the precision of its end there.
struct IMG_FillEdge {
    double x;         // at the top of the current band
    double y;         // top of the current band; first the edge's snapped top
    double xBottom;   // at the snapped bottom
    double bottom;    // snapped bottom row
    double slope;     // dx/dy from the unsnapped end points
    int8_t direction; // +1 when the edge runs towards larger y in path order
    IMG_FillEdge* next;
    IMG_FillEdge* byBottom = nullptr; // the edges by their bottoms, while rows are made
    double xTop = 0;                  // at the snapped top
    double top = 0;                   // snapped top row
};

// The edge's x at height y, from its end nearer to y.
inline double IMG_FillEdge_XAt(const IMG_FillEdge* e, double y) {
    return y - e->top <= e->bottom - y ? e->xTop + (y - e->top) * e->slope
                                       : e->xBottom + (y - e->bottom) * e->slope;
}

// One distinct snapped row (carved from the fill's blocks) with the edges whose top it is,
// sorted by x at the top and then by x at the bottom.
struct IMG_FillEventRow {
    double y;
    IMG_FillEdge* first;
    IMG_FillEdge* last;
    IMG_FillEventRow* next;
    IMG_FillEventRow* previous;
};

// The event rows in increasing y; a search starts at the cursor, the row
// touched last.
struct IMG_FillEventRows {
    IMG_FillEventRow* first;
    IMG_FillEventRow* last;
    IMG_FillEventRow* cursor;
    IMG_FillEventRow* latest; // the row of the latest insertion
};

// One fill in progress.
struct IMG_Fill {
    int32_t mode;
    IMG_EdgeBuilder* builder;
    IMG_JobContext* context;
    IMG_PageManagerInterface* pmi;
    IMG_GraphicsContext* gc;
    IMG_FillEventRows rows;
    IMG_FillEdge* active;           // edges crossing the current band, by x
    IMG_FillEdge* pending;          // edges made but not yet given to their rows
    IMG_FillEdge* finished;         // edges the sweep or the scan has passed
    IMG_FillEdge* bottoms;          // the same edges, linked by byBottom
    uint32_t edgeCount;             // edges made
    uint64_t work;                  // steps of the band search so far
    uint64_t budget;                // steps the bands may take before the rows are scanned instead
    struct IMG_FillScanEntry* scan; // the row scan's edges (job memory), or null
    uint32_t scanCount;             // entries of the scan in use
    struct IMG_FillBlock* blocks;   // job memory the edges and rows are carved from, newest first
    // The fill's own first block (not job memory), taken before any other;
    // null when there is none.
    struct IMG_FillBlock* own;
    // The rows a sliced fill paints (edges active on none of them are left
    // out); every row otherwise.
    int64_t sliceFirst = INT64_MIN;
    int64_t sliceLast = INT64_MAX;
    uint8_t outOfMemory = 0; // a record could not be had
    // While counting (no edge is made): for the buckets the visible rows are
    // cut into, the edges that start in each (the second half) and their
    // differences (an edge adds 1 at its first bucket and takes 1 after its
    // last; the first half), each half IMG_FILL_SLICE_BUCKETS + 1 long.
    int64_t* counts = nullptr;
    int64_t countFirst = 0, countRows = 1;
};
// Buckets the visible rows are cut into when a sliced fill plans its slices.
inline constexpr int32_t IMG_FILL_SLICE_BUCKETS = 256;

// Edges and event rows are carved from blocks of job memory that the fill
// gives back together when it ends: the first block holds a small polygon's
// edges and rows, each further block doubles up to the largest size, and a
// block that does not fit shrinks to the one record asked for (so a fill
// runs out of memory only where a record on its own does not fit). The
// first block is the fill's own, on the stack of IMG_EdgeBuilder_Fill.
inline constexpr uint32_t IMG_FILL_FIRST_BLOCK_BYTES = 1024;
inline constexpr uint32_t IMG_FILL_LARGEST_BLOCK_BYTES = 65536;

// Steps the band search may always take, and how many times the row scan's
// steps it may take beyond them.
inline constexpr uint64_t IMG_FILL_BAND_ALLOWANCE = 65536;
inline constexpr uint64_t IMG_FILL_BAND_FACTOR = 8;

// A polygon of at most this many edges never spends the band allowance, so
// its fill skips weighing the bands against a row scan. Of n edges, at most
// n(n-1)/2 pairs cross, so it has at most R = 2n + n(n-1)/2 event rows, and
// as many row insertions, each walking at most R rows; the bands hold at
// most R x n edges, and the crossing search tests at most n(n-1)/2 pairs.
inline constexpr uint32_t IMG_FILL_FEW_EDGES = 16;
constexpr uint64_t IMG_FillWorkBound(uint64_t n) {
    const uint64_t rows = 2 * n + n * (n - 1) / 2;
    return rows * rows + rows * n + n + n * (n - 1) / 2;
}
static_assert(IMG_FillWorkBound(IMG_FILL_FEW_EDGES) < IMG_FILL_BAND_ALLOWANCE);

// Fills every figure of the builder by the graphics context's fill rule
// (open figures closed implicitly). 0 when everything was handed over; -1
// on an unknown record op, exhausted job memory or a refused operation.
int IMG_EdgeBuilder_Fill(int32_t mode, IMG_EdgeBuilder* builder, IMG_JobContext* context,
                         IMG_PageManagerInterface* pmi, IMG_GraphicsContext* gc);

// Gives back every block of edges and event rows and the row scan's table.
void IMG_EdgeBuilder_Release(IMG_Fill* fill);

// 1 when the path is one axis-aligned rectangle under ROP code 13 (its
// device corners in min and max), 0 when not, -1 on an unknown record op.
int IMG_EdgeBuilder_DetectRectangle(IMG_Fill* fill, IMG_Point* min, IMG_Point* max);
// The detected rectangle as one FillBox, with the thin-rectangle widening.
int IMG_EdgeBuilder_FillRectangle(IMG_Fill* fill, const IMG_Point* min, const IMG_Point* max);

// The edge list and its event rows; -1 on an unknown op, exhausted memory or
// a refused clip box. AddEdge makes one edge (pending until the rows are
// made); MakeRows sorts the edges into their event rows and sets the band
// search's budget.
int IMG_EdgeBuilder_BuildEdges(IMG_Fill* fill);
// The edges of every figure, pending (BuildEdges without MakeRows).
int IMG_EdgeBuilder_AddEdges(IMG_Fill* fill);
int IMG_EdgeBuilder_AddEdge(IMG_Fill* fill, IMG_Point from, IMG_Point to);
int IMG_EdgeBuilder_MakeRows(IMG_Fill* fill);
// The work of the bands so far and the budget the band search may spend
// before the rows are scanned instead (MakeRows sets them for any polygon
// of more than IMG_FILL_FEW_EDGES edges; for fewer, the budget is unbounded).
void IMG_EdgeBuilder_SetBudget(IMG_Fill* fill);
// Inserts the snapped row of every crossing of two edges as an event row.
// 1 when it stopped because the budget ran out, 0 when done, -1 when memory
// ran out.
int IMG_EdgeBuilder_AddCrossings(IMG_Fill* fill);
// Hands out one trapezoid per band and span.
int IMG_EdgeBuilder_Sweep(IMG_Fill* fill);
// The sweep of a polygon of at most IMG_FILL_FEW_EDGES pending edges that
// form two chains, each from the top row down to the bottom row, whose
// edges that share a band do not cross: its event rows are the chains'
// corners and each band holds one edge of each, so the bands go out from
// the two chains without event rows, sorts or a crossing search, the same
// trapezoids in the same order as MakeRows, AddCrossings and Sweep give. 1
// when the edges are not such a polygon (nothing handed out, the edges as
// they were), 0 when done, -1 on a refused trapezoid.
int IMG_EdgeBuilder_SweepChains(IMG_Fill* fill);
// The rows, crossing search and sweep of a polygon of at most
// IMG_FILL_FEW_EDGES pending edges, done in arrays on the stack instead of
// lists of carved records: the same trapezoids in the same order as
// MakeRows, AddCrossings and Sweep give. 1 when it leaves the polygon to
// them (more edges, or three or more edges starting on one row; nothing
// handed out, the edges as they were), 0 when done, -1 on a refused
// trapezoid.
int IMG_EdgeBuilder_SweepFew(IMG_Fill* fill);
// Hands out one one-row trapezoid per span of every visible row.
int IMG_EdgeBuilder_ScanRows(IMG_Fill* fill);
// 1 and the crossing y when the two edges cross strictly inside both.
int IMG_FillEdge_Crossing(const IMG_FillEdge* e, const IMG_FillEdge* f, double* y);

// The snapped row of y: floor(y + 0.5) + 0.5, from y as a float, as a float.
float IMG_SnapRow(float y);

// floor(v) - 1 saturated as PM_FloorToInt saturates (the row before the one
// v lies in).
inline int32_t IMG_RowBefore(double v) {
    if (v >= -2147483647.0 && v < 2147483648.0) {
        return PM_FloorToInt(v) - 1;
    }
    return vast::saturate_cast<int32_t>(std::floor(v) - 1.0);
}
