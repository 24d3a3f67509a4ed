#include "IMG_EdgeFill.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <new>

#include "IMG_EdgeSort.h"
#include "IMG_JobContext.h"
#include "vast/saturate.h"

// One edge of the row scan with its x at the current row's centre.
struct IMG_FillScanEntry {
    double x;
    IMG_FillEdge* edge;
};

// A block of job memory records are carved from (they follow the header).
struct IMG_FillBlock {
    IMG_FillBlock* next;
    size_t size; // bytes for records
    size_t used;
};
static_assert(sizeof(IMG_FillBlock) % alignof(IMG_FillEdge) == 0);
static_assert(sizeof(IMG_FillBlock) % alignof(IMG_FillEventRow) == 0);

namespace {

constexpr double kTiny = 1.1920928955078125e-07; // 2^-23

int32_t Trunc(double v) {
    return vast::saturate_cast<int32_t>(v);
}

int32_t Floor(double v) {
    return PM_FloorToInt(v);
}

bool Finite(const IMG_Point& p) {
    return std::isfinite(p.x) && std::isfinite(p.y);
}

bool Equal(const IMG_Point& a, const IMG_Point& b) {
    return a.x == b.x && a.y == b.y;
}

bool Near(const IMG_Point& a, const IMG_Point& b) {
    return std::fabs(double(a.x) - b.x) < kTiny && std::fabs(double(a.y) - b.y) < kTiny;
}

IMG_Point Map(const IMG_Fill* fill, IMG_Point p) {
    if (fill->mode == IMG_FILL_USER) {
        IMG_Matrix_TransformPoints(&fill->gc->ctm, 1, &p, &p);
    }
    return p;
}

// Carve where the fill has no block yet or its newest is full: the fill's
// own first block taken, or a new one.
__attribute__((noinline)) void* CarveAnew(IMG_Fill* fill, size_t bytes) {
    IMG_FillBlock* block = fill->blocks;
    if (block == nullptr && fill->own != nullptr && fill->own->size >= bytes) {
        block = fill->blocks = fill->own;
    }
    if (block == nullptr || block->size - block->used < bytes) {
        size_t size = block == nullptr
                          ? IMG_FILL_FIRST_BLOCK_BYTES
                          : std::min<size_t>(block->size * 2, IMG_FILL_LARGEST_BLOCK_BYTES);
        size = std::max(size, bytes);
        void* memory = SYS_Alloc(fill->context->jobMemory, sizeof(IMG_FillBlock) + size);
        if (memory == nullptr && size > bytes) {
            size = bytes;
            memory = SYS_Alloc(fill->context->jobMemory, sizeof(IMG_FillBlock) + size);
        }
        if (memory == nullptr) {
            fill->outOfMemory = 1;
            return nullptr;
        }
        block = new (memory) IMG_FillBlock{fill->blocks, size, 0};
        fill->blocks = block;
    }
    void* record = reinterpret_cast<uint8_t*>(block + 1) + block->used;
    block->used += bytes;
    return record;
}

// Bytes of job memory for `bytes` of records at the end of the fill's
// newest block, or from a new block; null when memory runs out.
inline void* Carve(IMG_Fill* fill, size_t bytes) {
    bytes = (bytes + alignof(IMG_FillBlock) - 1) & ~(alignof(IMG_FillBlock) - 1);
    IMG_FillBlock* block = fill->blocks;
    if (block != nullptr && block->size - block->used >= bytes) {
        void* record = reinterpret_cast<uint8_t*>(block + 1) + block->used;
        block->used += bytes;
        return record;
    }
    return CarveAnew(fill, bytes);
}

} // namespace

void IMG_EdgeBuilder_Release(IMG_Fill* fill) {
    if (fill->scan != nullptr) {
        SYS_Free(fill->context->jobMemory, fill->scan);
    }
    for (IMG_FillBlock* block = fill->blocks; block != nullptr;) {
        IMG_FillBlock* next = block->next;
        if (block == fill->own) {
            block->used = 0;
        } else {
            SYS_Free(fill->context->jobMemory, block);
        }
        block = next;
    }
    fill->blocks = nullptr;
    fill->rows = {};
    fill->pending = fill->active = fill->finished = fill->bottoms = nullptr;
    fill->scan = nullptr;
    fill->scanCount = 0;
}

namespace {

// The row at y, inserted when no row lies within 2^-23 of it; null when
// memory runs out.
IMG_FillEventRow* InsertRow(IMG_Fill* fill, double y) {
    IMG_FillEventRows& rows = fill->rows;
    // r: the last row whose y is at most y (null when y precedes them all).
    IMG_FillEventRow* r = rows.cursor != nullptr ? rows.cursor : rows.first;
    if (r != nullptr && y > r->y) {
        while (r->next != nullptr && r->next->y <= y) {
            r = r->next;
            ++fill->work;
        }
    } else {
        while (r != nullptr && r->y > y) {
            r = r->previous;
            ++fill->work;
        }
    }
    if (r != nullptr && y - r->y <= kTiny) {
        rows.cursor = r;
        return r;
    }
    IMG_FillEventRow* n = r != nullptr ? r->next : rows.first;
    if (n != nullptr && n->y - y <= kTiny) {
        rows.cursor = n;
        return n;
    }
    void* memory = Carve(fill, sizeof(IMG_FillEventRow));
    if (memory == nullptr) {
        return nullptr;
    }
    auto* row = new (memory) IMG_FillEventRow{y, nullptr, nullptr, n, r};
    (r != nullptr ? r->next : rows.first) = row;
    (n != nullptr ? n->previous : rows.last) = row;
    rows.cursor = row;
    rows.latest = row;
    return row;
}

// a lies before b: by x, and for x within 2^-23 by x at the bottom.
bool Before(const IMG_FillEdge* a, const IMG_FillEdge* b) {
    if (std::fabs(a->x - b->x) <= kTiny) {
        return a->xBottom < b->xBottom;
    }
    return a->x < b->x;
}

// The device rows the page shows, in the fill's coordinates (before the
// interface adds its row offset); first > last when none.
void VisibleRows(const IMG_Fill* fill, int64_t* first, int64_t* last) {
    const int64_t offset = fill->pmi->offsetY;
    *first = std::max<int64_t>(-offset, INT32_MIN);
    *last = std::min<int64_t>(int64_t(fill->pmi->pageHeight) - 1 - offset, INT32_MAX);
}

// The first column whose centre lies at or right of x once the interface
// has added its offset (the page manager's rounding of trapezoid columns).
int64_t CentreColumn(const IMG_PageManagerInterface* pmi, float x) {
    const double column = std::floor(double(x + float(pmi->offsetX)) + 0.5);
    return int64_t(std::clamp(column, -9e18, 9e18));
}

// The trapezoid of a band between two edges, rows firstRow..lastRow (their
// x given at the first row's centre). A band that starts above the page and
// reaches it starts at the page's first row, each edge's x there reckoned
// from its nearer end (the interface would step there in floats, from a top
// row that may be beyond what a row number holds), so a band reaching far
// above the page paints the page rows where its edges cross them.
int FillBand(IMG_Fill* fill, int32_t firstRow, int32_t lastRow, const IMG_FillEdge* left,
             double leftX, const IMG_FillEdge* right, double rightX) {
    const IMG_PageManagerInterface* pmi = fill->pmi;
    const int64_t pageTop = -int64_t(pmi->offsetY);
    if (pmi->pageHeight != 0 && firstRow < pageTop && lastRow >= pageTop) {
        firstRow = int32_t(pageTop);
        leftX = IMG_FillEdge_XAt(left, double(firstRow) + 0.5);
        rightX = IMG_FillEdge_XAt(right, double(firstRow) + 0.5);
    }
    IMG_PMTrapezoid t{firstRow,
                      lastRow,
                      static_cast<float>(leftX),
                      static_cast<float>(rightX),
                      static_cast<float>(left->slope),
                      static_cast<float>(right->slope)};
    return fill->pmi->ops.FillTrapezoid(fill->pmi, &t);
}

// Sorts the active list again where the last band's advance left it out of
// order (edges that crossed), by exchanging neighbours until none is out of
// order; crossing edges lie close together, so few passes do.
void SortActive(IMG_Fill* fill) {
    for (bool exchanged = true; exchanged;) {
        exchanged = false;
        for (IMG_FillEdge** link = &fill->active; *link != nullptr && (*link)->next != nullptr;
             link = &(*link)->next) {
            IMG_FillEdge* a = *link;
            IMG_FillEdge* b = a->next;
            if (Before(b, a)) {
                a->next = b->next;
                b->next = a;
                *link = b;
                exchanged = true;
            }
        }
    }
}

// Merges a row's sorted new edges into the sorted active list.
void MergeActive(IMG_Fill* fill, IMG_FillEdge* added) {
    IMG_FillEdge* merged = nullptr;
    IMG_FillEdge** tail = &merged;
    IMG_FillEdge* a = fill->active;
    while (a != nullptr && added != nullptr) {
        IMG_FillEdge** from = Before(added, a) ? &added : &a;
        IMG_FillEdge* e = *from;
        *from = e->next;
        *tail = e;
        tail = &e->next;
    }
    *tail = a != nullptr ? a : added;
    fill->active = merged;
}

// The figure bookkeeping of the two readers of the store.
struct Figure {
    bool open = false;
    bool hasEdges = false;
    IMG_Point start{};
    IMG_Point last{};
};

// --- Rectangle detection ---------------------------------------------------------

struct RectangleScan {
    IMG_Point min{FLT_MAX, FLT_MAX};
    IMG_Point max{-FLT_MAX, -FLT_MAX};
    IMG_Point history[4]{}; // the last four distinct points of the figure (mapped)
    IMG_Point figureStart{};
    bool rectangle = true;
};

void StartHistory(RectangleScan* scan, IMG_Point p) {
    for (IMG_Point& h : scan->history) {
        h = p;
    }
    scan->figureStart = p;
}

// An edge of the detection: only vertical or horizontal edges keep the
// path a rectangle; both ends widen the bounds.
void ScanEdge(RectangleScan* scan, IMG_Point a, IMG_Point b) {
    const double dx = std::fabs(double(b.x) - a.x);
    const double dy = std::fabs(double(b.y) - a.y);
    if (!(dx < kTiny) && !(dy < kTiny)) {
        scan->rectangle = false;
        return;
    }
    scan->min.x = std::fmin(scan->min.x, std::fmin(a.x, b.x));
    scan->min.y = std::fmin(scan->min.y, std::fmin(a.y, b.y));
    scan->max.x = std::fmax(scan->max.x, std::fmax(a.x, b.x));
    scan->max.y = std::fmax(scan->max.y, std::fmax(a.y, b.y));
}

void PushHistory(RectangleScan* scan, IMG_Point p) {
    scan->history[0] = scan->history[1];
    scan->history[1] = scan->history[2];
    scan->history[2] = scan->history[3];
    scan->history[3] = p;
}

} // namespace

float IMG_SnapRow(float y) {
    // floor(d) as a truncation stepped down where it went up while |d| <
    // 2^52 (beyond, every double is whole; NaN and infinities stay). d is
    // never -0 (a float and 0.5 never sum to it), so the truncation's +0
    // for d in (-1, 0] is floor's value.
    const double d = double(y) + 0.5;
    double f = d;
    if (std::fabs(d) < 0x1p52) {
        const double t = static_cast<double>(static_cast<int64_t>(d));
        f = t > d ? t - 1.0 : t;
    }
    return static_cast<float>(f + 0.5);
}

int IMG_EdgeBuilder_DetectRectangle(IMG_Fill* fill, IMG_Point* min, IMG_Point* max) {
    // A store of more than five points is no rectangle: the scan below
    // would stop once its records summed more (the edge pass that follows
    // reads the records and checks their ops).
    if (fill->gc->ropCode != IMG_ROP2_COPY || fill->builder->points > 5) {
        return 0;
    }
    RectangleScan scan;
    Figure figure;
    uint32_t total = 0;
    IMG_Point* points = nullptr;
    IMG_EdgeBuilder_Rewind(fill->builder);
    for (IMG_EdgeRecord* record; (record = IMG_EdgeBuilder_NextRecord(fill->builder, &points));) {
        if (record->op > IMG_EDGE_CLOSE) {
            return -1;
        }
        total += record->count;
        if (total > 5) {
            return 0;
        }
        uint32_t i = 0;
        if (record->op <= IMG_EDGE_LINES && record->count > 0 &&
            (record->op == IMG_EDGE_START || !figure.open)) {
            figure = Figure{true, false, points[0], points[0]};
            StartHistory(&scan, Map(fill, points[0]));
            i = 1;
        }
        if (record->op <= IMG_EDGE_LINES) {
            for (; i < record->count; ++i) {
                if (Equal(points[i], figure.last)) {
                    continue;
                }
                const IMG_Point to = Map(fill, points[i]);
                ScanEdge(&scan, Map(fill, figure.last), to);
                PushHistory(&scan, to);
                figure.last = points[i];
                figure.hasEdges = true;
            }
        } else {
            if (figure.open && figure.hasEdges && !Equal(figure.last, figure.start)) {
                ScanEdge(&scan, Map(fill, figure.last), Map(fill, figure.start));
            }
            figure.open = false;
        }
        if (!scan.rectangle) {
            return 0;
        }
    }
    const IMG_Point* h = scan.history;
    if ((total != 4 && total != 5) || !(double(scan.max.x) - scan.min.x >= kTiny) ||
        (total == 5 && !Near(h[3], scan.figureStart)) || Near(h[3], h[1]) || Near(h[2], h[0]) ||
        scan.min.x == FLT_MAX) {
        return 0;
    }
    *min = scan.min;
    *max = scan.max;
    return 1;
}

int IMG_EdgeBuilder_FillRectangle(IMG_Fill* fill, const IMG_Point* min, const IMG_Point* max) {
    const IMG_GraphicsContext* gc = fill->gc;
    IMG_PMBox box{Trunc(double(min->y) + 0.5), IMG_Before(Trunc(double(max->y) + 0.5)), min->x,
                  max->x};
    uint8_t addX = 1;
    uint8_t addY = 1;
    if (gc->fillGraphicMode && (gc->clipFigure || IMG_GraphicsContext_IsCopyRop(gc))) {
        // A thin rectangle with no pixel centre inside still paints one pixel.
        const int32_t l = Trunc(double(box.x0) + 0.5);
        if (box.x0 < box.x1 && l == Trunc(double(box.x1) + 0.5)) {
            box.x0 = static_cast<float>(l);
            box.x1 = static_cast<float>(l) + 1.0f;
            addX = 0;
        }
        if (min->y < max->y && box.y0 > box.y1) {
            box.y1 = box.y0;
            addY = 0;
        }
    }
    return fill->pmi->ops.FillBox(fill->pmi, &box, addX, addY) == 0 ? 0 : -1;
}

namespace {

// A corner of a figure in device coordinates with its snapped row, mapped
// and snapped once for the two edges that meet there.
struct Corner {
    IMG_Point p;
    double row;
};

Corner CornerOf(const IMG_Fill* fill, IMG_Point p) {
    p = Map(fill, p);
    return {p, IMG_SnapRow(p.y)}; // any float snaps without fault, infinities and NaN too
}

// A figure as the clip figure's thin rule sees it: whether any of its
// edges spans a row centre, and the row and the x extent of its
// horizontal edges (all on one snapped row when none does).
struct ThinFigure {
    bool spans = false;
    bool flat = false;
    double row = 0;
    float left = FLT_MAX, right = -FLT_MAX;
};

int AddEdgeBetween(IMG_Fill* fill, const Corner& fromCorner, const Corner& toCorner,
                   ThinFigure* thin);
int PaintThinFigure(IMG_Fill* fill, ThinFigure* thin);

} // namespace

int IMG_EdgeBuilder_AddEdge(IMG_Fill* fill, IMG_Point from, IMG_Point to) {
    ThinFigure thin;
    if (AddEdgeBetween(fill, {from, IMG_SnapRow(from.y)}, {to, IMG_SnapRow(to.y)}, &thin) != 0) {
        return -1;
    }
    return PaintThinFigure(fill, &thin);
}

namespace {

// A clip figure none of whose edges spans a pixel row's centre holds no
// pixel by the centre rule, yet clips to the row it lies on (as a thin
// rectangle does): one box over its extent across. A figure that spans a
// centre anywhere is the pixels whose centres lie inside it, as any fill:
// its horizontal edges add nothing, so that a region's rectangle, whose
// bottom edge lies on the boundary below its last row, clips to its own
// rows and not to the row under it too.
int PaintThinFigure(IMG_Fill* fill, ThinFigure* thin) {
    const ThinFigure figure = *thin;
    *thin = ThinFigure{};
    if (!fill->gc->clipFigure || !figure.flat || figure.spans) {
        return 0;
    }
    const int32_t row = Floor(figure.row);
    if (row < fill->sliceFirst || row > fill->sliceLast || fill->counts != nullptr) {
        return 0; // another slice's, or only counting
    }
    IMG_PMBox box{row, row, figure.left, figure.right};
    return fill->pmi->ops.FillBox(fill->pmi, &box, 0, 0) == 0 ? 0 : -1;
}

int AddEdgeBetween(IMG_Fill* fill, const Corner& fromCorner, const Corner& toCorner,
                   ThinFigure* thin) {
    const IMG_Point from = fromCorner.p, to = toCorner.p;
    if (!Finite(from) || !Finite(to)) {
        return 0; // a point at infinity bounds no area a page can show
    }
    const double Y0 = fromCorner.row;
    const double Y1 = toCorner.row;
    if (std::fabs(Y1 - Y0) < 1.0) {
        // Horizontal: no edge; a clip figure notes its row and extent.
        thin->flat = true;
        thin->row = Y0;
        thin->left = std::fmin(thin->left, std::fmin(from.x, to.x));
        thin->right = std::fmax(thin->right, std::fmax(from.x, to.x));
        return 0;
    }
    thin->spans = true;
    // An edge active on no row centre of the slice is left out (it is
    // active from its top row to just above its bottom one).
    if (std::fmin(Y0, Y1) > double(fill->sliceLast) + 0.5 ||
        std::fmax(Y0, Y1) <= double(fill->sliceFirst) + 0.5) {
        return 0;
    }
    if (fill->counts != nullptr) {
        // Rows first..last: the centres from the top up to the bottom.
        const double top = std::ceil(std::fmin(Y0, Y1) - 0.5) - double(fill->countFirst);
        const double bottom = std::ceil(std::fmax(Y0, Y1) - 0.5) - 1 - double(fill->countFirst);
        const double n = double(fill->countRows);
        if (bottom >= 0 && top < n && bottom >= top) {
            const auto bucket = [&](double row) {
                return int64_t(std::clamp(row, 0.0, n - 1) * IMG_FILL_SLICE_BUCKETS / n);
            };
            ++fill->counts[bucket(top)];
            --fill->counts[bucket(bottom) + 1];
            ++fill->counts[IMG_FILL_SLICE_BUCKETS + 1 + bucket(top)];
        }
        return 0;
    }
    void* memory = Carve(fill, sizeof(IMG_FillEdge));
    if (memory == nullptr) {
        return -1;
    }
    auto* edge = new (memory) IMG_FillEdge{};
    const double x0 = from.x, y0 = from.y, x1 = to.x, y1 = to.y;
    edge->slope = (x1 - x0) / (y1 - y0);
    if (y0 < y1) {
        edge->direction = 1;
        edge->y = Y0;
        edge->bottom = Y1;
        edge->x = x0 + (Y0 - y0) * edge->slope;
        edge->xBottom = x1 + (Y1 - y1) * edge->slope;
    } else {
        edge->direction = -1;
        edge->y = Y1;
        edge->bottom = Y0;
        edge->x = x1 + (Y1 - y1) * edge->slope;
        edge->xBottom = x0 + (Y0 - y0) * edge->slope;
    }
    edge->top = edge->y;
    edge->xTop = edge->x;
    // Pending until the rows are made (newest first; MakeRows restores the
    // path order, which orders edges that sort alike).
    edge->next = fill->pending;
    fill->pending = edge;
    edge->byBottom = fill->bottoms;
    fill->bottoms = edge;
    ++fill->edgeCount;
    return 0;
}

} // namespace

int IMG_EdgeBuilder_MakeRows(IMG_Fill* fill) {
    fill->pending = IMG_ReverseList<&IMG_FillEdge::next>(fill->pending);
    fill->bottoms = IMG_SortByBottom(fill->bottoms);
    // The bottom of an upward edge is its first point's row; a downward
    // edge's bottom row is the next edge's top, inserted by that edge.
    for (IMG_FillEdge* e = fill->bottoms; e != nullptr; e = e->byBottom) {
        if (e->direction < 0 && InsertRow(fill, e->bottom) == nullptr) {
            return -1;
        }
    }
    fill->pending = IMG_SortList<&IMG_FillEdge::next>(
        fill->pending, [](const IMG_FillEdge* a, const IMG_FillEdge* b) {
            return a->y < b->y || (a->y == b->y && Before(a, b));
        });
    // Each row's edges arrive together and in order: they are appended.
    fill->rows.cursor = fill->rows.first;
    while (IMG_FillEdge* e = fill->pending) {
        IMG_FillEventRow* row = InsertRow(fill, e->y);
        if (row == nullptr) {
            return -1;
        }
        fill->pending = e->next;
        e->next = nullptr;
        (row->first == nullptr ? row->first : row->last->next) = e;
        row->last = e;
    }
    // A polygon of few edges never reaches the budget (IMG_FILL_FEW_EDGES):
    // its bands go out without weighing them against a scan.
    if (fill->edgeCount <= IMG_FILL_FEW_EDGES) {
        fill->budget = UINT64_MAX;
        return 0;
    }
    IMG_EdgeBuilder_SetBudget(fill);
    return 0;
}

void IMG_EdgeBuilder_SetBudget(IMG_Fill* fill) {
    // What the bands would cost (the edges each band holds) and what a scan
    // of the visible rows would cost (the rows and the edges on each).
    int64_t visibleFirst, visibleLast;
    VisibleRows(fill, &visibleFirst, &visibleLast);
    uint64_t bands = 0, scan = 0;
    int64_t active = 0;
    IMG_FillEdge* ending = fill->bottoms;
    for (IMG_FillEventRow* row = fill->rows.first; row != nullptr; row = row->next) {
        for (IMG_FillEdge* e = row->first; e != nullptr; e = e->next) {
            ++active;
            const double top = std::max(e->y - 0.5, double(visibleFirst));
            const double bottom = std::min(e->bottom - 0.5, double(visibleLast) + 1.0);
            if (bottom > top) {
                scan += uint64_t(bottom - top);
            }
        }
        for (; ending != nullptr && ending->bottom <= row->y; ending = ending->byBottom) {
            --active;
        }
        bands += uint64_t(std::max<int64_t>(active, 0));
    }
    if (fill->rows.first != nullptr && visibleLast >= visibleFirst) {
        const double top = std::max(fill->rows.first->y - 0.5, double(visibleFirst));
        const double bottom = std::min(fill->rows.last->y - 0.5, double(visibleLast) + 1.0);
        if (bottom > top) {
            scan += uint64_t(bottom - top);
        }
    }
    fill->work += bands + fill->edgeCount;
    fill->budget = IMG_FILL_BAND_ALLOWANCE + IMG_FILL_BAND_FACTOR * (scan + fill->edgeCount);
}

int IMG_EdgeBuilder_BuildEdges(IMG_Fill* fill) {
    return IMG_EdgeBuilder_AddEdges(fill) == 0 ? IMG_EdgeBuilder_MakeRows(fill) : -1;
}

int IMG_EdgeBuilder_AddEdges(IMG_Fill* fill) {
    Figure figure;
    ThinFigure thin;        // the figure's, painted when it ends
    Corner start{}, last{}; // figure.start and figure.last as corners
    IMG_Point* points = nullptr;
    IMG_EdgeBuilder_Rewind(fill->builder);
    for (IMG_EdgeRecord* record; (record = IMG_EdgeBuilder_NextRecord(fill->builder, &points));) {
        if (record->op > IMG_EDGE_CLOSE) {
            return -1;
        }
        if (record->op >= IMG_EDGE_END) {
            if (figure.open && figure.hasEdges && !Equal(figure.last, figure.start) &&
                AddEdgeBetween(fill, last, start, &thin) != 0) {
                return -1;
            }
            figure.open = false;
            if (PaintThinFigure(fill, &thin) != 0) {
                return -1;
            }
            continue;
        }
        uint32_t i = 0;
        if (record->count > 0 && (record->op == IMG_EDGE_START || !figure.open)) {
            // A figure left open ends here, unclosed (writers end theirs).
            if (PaintThinFigure(fill, &thin) != 0) {
                return -1;
            }
            figure = Figure{true, false, points[0], points[0]};
            start = last = CornerOf(fill, points[0]);
            i = 1;
        }
        for (; i < record->count; ++i) {
            if (Equal(points[i], figure.last)) {
                continue;
            }
            const Corner to = CornerOf(fill, points[i]);
            if (AddEdgeBetween(fill, last, to, &thin) != 0) {
                return -1;
            }
            figure.last = points[i];
            last = to;
            figure.hasEdges = true;
        }
    }
    if (figure.open && figure.hasEdges && AddEdgeBetween(fill, last, start, &thin) != 0) {
        return -1;
    }
    return PaintThinFigure(fill, &thin);
}

namespace {

// IMG_FillEdge_Crossing, inline in the loops that test pairs (most pairs
// part at the first two tests).
inline int Crossing(const IMG_FillEdge* e, const IMG_FillEdge* f, double* y) {
    if (e->bottom < f->y || f->bottom < e->y) {
        return 0;
    }
    const bool eRising = e->x < e->xBottom, fRising = f->x < f->xBottom;
    const double eLeft = eRising ? e->x : e->xBottom, eRight = eRising ? e->xBottom : e->x;
    const double fLeft = fRising ? f->x : f->xBottom, fRight = fRising ? f->xBottom : f->x;
    if (eRight < fLeft || fRight < eLeft) {
        return 0;
    }
    const bool eVertical = std::fabs(e->slope) < kTiny;
    const bool fVertical = std::fabs(f->slope) < kTiny;
    double cy;
    if (eVertical) {
        if (fVertical) {
            return 0;
        }
        const double kF = 1.0 / f->slope;
        cy = kF * e->x + (f->y - kF * f->x);
    } else {
        const double kE = 1.0 / e->slope;
        const double oE = e->y - kE * e->x;
        if (fVertical) {
            cy = kE * f->x + oE;
        } else {
            const double kF = 1.0 / f->slope;
            const double oF = f->y - kF * f->x;
            if (std::fabs(kE - kF) < kTiny) {
                return 0;
            }
            const double x = (oF - oE) / (kE - kF);
            cy = (oF + oE + x * (kE + kF)) * 0.5;
        }
    }
    if (!(cy > e->y && cy < e->bottom && cy > f->y && cy < f->bottom)) {
        return 0;
    }
    *y = cy;
    return 1;
}

} // namespace

int IMG_FillEdge_Crossing(const IMG_FillEdge* e, const IMG_FillEdge* f, double* y) {
    return Crossing(e, f, y);
}

int IMG_EdgeBuilder_AddCrossings(IMG_Fill* fill) {
    for (IMG_FillEventRow* row = fill->rows.first; row != nullptr; row = row->next) {
        for (IMG_FillEdge* e = row->first; e != nullptr; e = e->next) {
            IMG_FillEdge* f = e->next;
            for (IMG_FillEventRow* other = row; other != nullptr;) {
                for (; f != nullptr; f = f->next) {
                    if (++fill->work > fill->budget) {
                        return 1;
                    }
                    double y = 0;
                    if (f->bottom - f->y > 1.0 && Crossing(e, f, &y) &&
                        InsertRow(fill, IMG_SnapRow(static_cast<float>(y))) == nullptr) {
                        return -1;
                    }
                }
                other = other->next;
                if (other == nullptr || !(other->y < e->bottom)) {
                    break;
                }
                f = other->first;
            }
        }
    }
    return 0;
}

int IMG_EdgeBuilder_Sweep(IMG_Fill* fill) {
    const bool nonzero = fill->gc->fillRule == 1;
    for (IMG_FillEventRow* row = fill->rows.first; row != nullptr; row = row->next) {
        SortActive(fill);
        MergeActive(fill, row->first);
        row->first = row->last = nullptr;
        IMG_FillEventRow* next = row->next;
        if (next == nullptr) {
            break;
        }
        const int32_t firstRow = Floor(row->y);
        const int32_t lastRow = IMG_RowBefore(next->y);
        for (IMG_FillEdge* left = fill->active; left != nullptr;) {
            IMG_FillEdge* right = left->next;
            if (nonzero) {
                int32_t winding = left->direction;
                while (right != nullptr && (winding += right->direction) != 0) {
                    right = right->next;
                }
            }
            if (right == nullptr) {
                break; // an unbalanced store: nothing pairs with the last edge
            }
            if (FillBand(fill, firstRow, lastRow, left, left->x, right, right->x) != 0) {
                return -1;
            }
            left = right->next;
        }
        // Advance to the next row; edges that end there are given back.
        IMG_FillEdge** link = &fill->active;
        while (IMG_FillEdge* e = *link) {
            if (e->bottom > next->y) {
                e->x = IMG_FillEdge_XAt(e, next->y);
                e->y = next->y;
                link = &e->next;
            } else {
                *link = e->next;
                e->next = fill->finished;
                fill->finished = e;
            }
        }
    }
    return 0;
}

int IMG_EdgeBuilder_SweepChains(IMG_Fill* fill) {
    const uint32_t n = fill->edgeCount;
    if (n < 2 || n > IMG_FILL_FEW_EDGES) {
        return 1;
    }
    // The edges in path order (the pending list holds them newest first).
    IMG_FillEdge* edges[IMG_FILL_FEW_EDGES];
    uint32_t count = 0;
    for (IMG_FillEdge* e = fill->pending; e != nullptr && count < n; e = e->next) {
        edges[n - 1 - count++] = e;
    }
    if (count != n) {
        return 1;
    }
    // Around the path, one run of edges going down and one going up.
    uint32_t down = n, up = n;
    for (uint32_t k = 0; k < n; ++k) {
        const int8_t d = edges[k]->direction;
        if (d == edges[k == 0 ? n - 1 : k - 1]->direction) {
            continue;
        }
        uint32_t& start = d > 0 ? down : up;
        if (start != n) {
            return 1;
        }
        start = k;
    }
    if (down == n || up == n) {
        return 1;
    }
    // The two chains from the top row to the bottom row, each edge with its
    // place on the path: the downward run as it goes, the upward run
    // backwards.
    IMG_FillEdge* chain[2][IMG_FILL_FEW_EDGES];
    uint32_t place[2][IMG_FILL_FEW_EDGES];
    uint32_t length[2] = {0, 0};
    for (uint32_t k = down; k != up; k = k + 1 == n ? 0 : k + 1) {
        place[0][length[0]] = k;
        chain[0][length[0]++] = edges[k];
    }
    for (uint32_t k = down; k != up;) {
        k = k == 0 ? n - 1 : k - 1;
        place[1][length[1]] = k;
        chain[1][length[1]++] = edges[k];
    }
    for (const uint32_t c : {0u, 1u}) {
        for (uint32_t k = 1; k < length[c]; ++k) {
            if (chain[c][k - 1]->bottom != chain[c][k]->y) {
                return 1;
            }
        }
    }
    const uint32_t lastLeft = length[0] - 1, lastRight = length[1] - 1;
    if (chain[0][0]->y != chain[1][0]->y ||
        chain[0][lastLeft]->bottom != chain[1][lastRight]->bottom) {
        return 1;
    }
    // The event rows are the chains' corners and each band holds one edge of
    // each. Two edges that share a band and cross do so at one of their
    // corners' rows (where two edges meet) or start a band of their own: a
    // polygon with such a crossing takes the general sweep.
    for (uint32_t a = 0, b = 0; a < length[0] && b < length[1];) {
        const IMG_FillEdge* left = chain[0][a];
        const IMG_FillEdge* right = chain[1][b];
        double y;
        if (Crossing(left, right, &y)) {
            const double row = IMG_SnapRow(static_cast<float>(y));
            if (row != left->y && row != left->bottom && row != right->y && row != right->bottom) {
                return 1;
            }
        }
        const double leftBottom = left->bottom, rightBottom = right->bottom;
        a += leftBottom <= rightBottom;
        b += rightBottom <= leftBottom;
    }
    // The sweep's bands. Every row after the top ends an edge, so the active
    // list holds at most one edge when the row's new edges are merged into
    // it: the new edge of one chain goes before the other chain's edge as
    // the merge puts it, two new edges as the sort by x puts a row's edges
    // (path order where neither goes before the other).
    uint32_t a = 0, b = 0;
    IMG_FillEdge* first = nullptr;
    IMG_FillEdge* second = nullptr;
    const auto both = [&] {
        const bool leftEarlier = place[0][a] < place[1][b];
        IMG_FillEdge* earlier = leftEarlier ? chain[0][a] : chain[1][b];
        IMG_FillEdge* later = leftEarlier ? chain[1][b] : chain[0][a];
        const bool swap = Before(later, earlier);
        first = swap ? later : earlier;
        second = swap ? earlier : later;
    };
    both();
    double y = chain[0][0]->y;
    for (;;) {
        IMG_FillEdge* left = chain[0][a];
        IMG_FillEdge* right = chain[1][b];
        const double next = std::min(left->bottom, right->bottom);
        if (FillBand(fill, Floor(y), IMG_RowBefore(next), first, first->x, second, second->x) !=
            0) {
            return -1;
        }
        const bool leftEnds = !(left->bottom > next), rightEnds = !(right->bottom > next);
        if (leftEnds && rightEnds) {
            if (++a == length[0] || ++b == length[1]) {
                return 0;
            }
            both();
        } else {
            IMG_FillEdge* going = leftEnds ? right : left;
            going->x = IMG_FillEdge_XAt(going, next);
            going->y = next;
            IMG_FillEdge* added = leftEnds ? chain[0][++a] : chain[1][++b];
            const bool addedFirst = Before(added, going);
            first = addedFirst ? added : going;
            second = addedFirst ? going : added;
        }
        y = next;
    }
}

int IMG_EdgeBuilder_SweepFew(IMG_Fill* fill) {
    const uint32_t n = fill->edgeCount;
    if (n < 2 || n > IMG_FILL_FEW_EDGES) {
        return 1;
    }
    IMG_FillEdge* edges[IMG_FILL_FEW_EDGES]; // in path order
    uint32_t count = 0;
    for (IMG_FillEdge* e = fill->pending; e != nullptr && count < n; e = e->next) {
        edges[n - 1 - count++] = e;
    }
    if (count != n) {
        return 1;
    }
    // The edges by their tops, in path order where tops are equal; the two
    // edges of a row in the order the sort by x puts them. A row of three or
    // more edges is left to the general sweep, whose merge sort orders them.
    IMG_FillEdge* sorted[IMG_FILL_FEW_EDGES];
    for (uint32_t i = 0; i < n; ++i) {
        IMG_FillEdge* e = edges[i];
        uint32_t j = i;
        for (; j > 0 && sorted[j - 1]->y > e->y; --j) {
            sorted[j] = sorted[j - 1];
        }
        sorted[j] = e;
    }
    for (uint32_t i = 0; i + 1 < n; ++i) {
        if (sorted[i]->y != sorted[i + 1]->y) {
            continue;
        }
        if (i + 2 < n && sorted[i + 2]->y == sorted[i]->y) {
            return 1;
        }
        if (Before(sorted[i + 1], sorted[i])) {
            std::swap(sorted[i], sorted[i + 1]);
        }
        ++i;
    }
    // The event rows: every edge's top, every upward edge's bottom, and the
    // row of every crossing the crossing search finds (the pairs it tests:
    // each edge with those after it whose tops lie above its bottom). Rows
    // are snapped floats, so rows within 2^-23 of each other are equal.
    double rows[2 * IMG_FILL_FEW_EDGES + IMG_FILL_FEW_EDGES * (IMG_FILL_FEW_EDGES - 1) / 2];
    uint32_t rowCount = 0;
    for (uint32_t i = 0; i < n; ++i) {
        rows[rowCount++] = edges[i]->y;
        if (edges[i]->direction < 0) {
            rows[rowCount++] = edges[i]->bottom;
        }
    }
    for (uint32_t i = 0; i < n; ++i) {
        const IMG_FillEdge* e = sorted[i];
        for (uint32_t j = i + 1; j < n && sorted[j]->y < e->bottom; ++j) {
            const IMG_FillEdge* f = sorted[j];
            double y = 0;
            if (f->bottom - f->y > 1.0 && Crossing(e, f, &y)) {
                rows[rowCount++] = IMG_SnapRow(static_cast<float>(y));
            }
        }
    }
    std::sort(rows, rows + rowCount);
    rowCount = uint32_t(std::unique(rows, rows + rowCount) - rows);
    // The sweep, its active list an array: the same exchanges of neighbours,
    // the same merge of a row's new edges and the same advance.
    const bool nonzero = fill->gc->fillRule == 1;
    IMG_FillEdge* active[IMG_FILL_FEW_EDGES];
    IMG_FillEdge* merged[IMG_FILL_FEW_EDGES];
    uint32_t activeCount = 0, starting = 0;
    for (uint32_t k = 0; k < rowCount; ++k) {
        const double y = rows[k];
        for (bool exchanged = true; exchanged;) {
            exchanged = false;
            for (uint32_t i = 0; i + 1 < activeCount; ++i) {
                if (Before(active[i + 1], active[i])) {
                    std::swap(active[i], active[i + 1]);
                    exchanged = true;
                }
            }
        }
        if (starting < n && sorted[starting]->y == y) {
            uint32_t a = 0, m = 0;
            for (; a < activeCount && starting < n && sorted[starting]->y == y; ++m) {
                merged[m] = Before(sorted[starting], active[a]) ? sorted[starting++] : active[a++];
            }
            while (a < activeCount) {
                merged[m++] = active[a++];
            }
            while (starting < n && sorted[starting]->y == y) {
                merged[m++] = sorted[starting++];
            }
            std::copy(merged, merged + m, active);
            activeCount = m;
        }
        if (k + 1 == rowCount) {
            break;
        }
        const double next = rows[k + 1];
        const int32_t firstRow = Floor(y);
        const int32_t lastRow = IMG_RowBefore(next);
        for (uint32_t left = 0; left < activeCount;) {
            uint32_t right = left + 1;
            if (nonzero) {
                int32_t winding = active[left]->direction;
                while (right < activeCount && (winding += active[right]->direction) != 0) {
                    ++right;
                }
            }
            if (right >= activeCount) {
                break; // an unbalanced store: nothing pairs with the last edge
            }
            if (FillBand(fill, firstRow, lastRow, active[left], active[left]->x, active[right],
                         active[right]->x) != 0) {
                return -1;
            }
            left = right + 1;
        }
        uint32_t kept = 0;
        for (uint32_t i = 0; i < activeCount; ++i) {
            IMG_FillEdge* e = active[i];
            if (e->bottom > next) {
                e->x = IMG_FillEdge_XAt(e, next);
                e->y = next;
                active[kept++] = e;
            }
        }
        activeCount = kept;
    }
    return 0;
}

namespace {

bool ScanBefore(const IMG_FillScanEntry& a, const IMG_FillScanEntry& b) {
    return a.x < b.x || (a.x == b.x && a.edge->xBottom < b.edge->xBottom);
}

// Orders the scan's entries by x. From one row to the next only edges that
// crossed in between change places, so insertion does it in a few moves;
// rows where many edges crossed are sorted outright.
void SortScan(IMG_FillScanEntry* entries, size_t n) {
    size_t moves = 0;
    for (size_t i = 1; i < n; ++i) {
        const IMG_FillScanEntry e = entries[i];
        size_t j = i;
        for (; j > 0 && ScanBefore(e, entries[j - 1]); --j) {
            entries[j] = entries[j - 1];
        }
        entries[j] = e;
        moves += i - j;
        if (moves > 4 * n) {
            std::sort(entries, entries + n, ScanBefore);
            return;
        }
    }
}

} // namespace

int IMG_EdgeBuilder_ScanRows(IMG_Fill* fill) {
    int64_t first, last;
    VisibleRows(fill, &first, &last);
    first = std::max(first, fill->sliceFirst);
    last = std::min(last, fill->sliceLast);
    if (fill->rows.first == nullptr || last < first) {
        return 0;
    }
    // Rows whose centre lies at or below the first event row and above the
    // last one hold edges.
    first =
        std::max<int64_t>(first, int64_t(std::ceil(std::max(fill->rows.first->y - 0.5, -9e18))));
    last =
        std::min<int64_t>(last, int64_t(std::ceil(std::min(fill->rows.last->y - 0.5, 9e18))) - 1);
    if (last < first) {
        return 0;
    }
    fill->scan = static_cast<IMG_FillScanEntry*>(SYS_Alloc(
        fill->context->jobMemory, sizeof(IMG_FillScanEntry) * std::max(fill->edgeCount, 1u)));
    if (fill->scan == nullptr) {
        fill->outOfMemory = 1;
        return -1;
    }
    IMG_FillScanEntry* entries = fill->scan;
    uint32_t& n = fill->scanCount;
    auto finish = [fill](IMG_FillEdge* e) {
        e->next = fill->finished;
        fill->finished = e;
    };
    const bool nonzero = fill->gc->fillRule == 1;
    IMG_FillEventRow* next = fill->rows.first;
    for (int64_t r = first; r <= last; ++r) {
        const double centre = double(r) + 0.5;
        // Edges whose top row has been reached join (those already ended
        // above the page are finished at once).
        for (; next != nullptr && next->y <= centre; next = next->next) {
            for (IMG_FillEdge* e = next->first; e != nullptr;) {
                IMG_FillEdge* following = e->next;
                if (e->bottom > centre) {
                    entries[n++] = {0, e};
                } else {
                    finish(e);
                }
                e = following;
            }
            next->first = next->last = nullptr;
        }
        uint32_t kept = 0;
        for (uint32_t i = 0; i < n; ++i) {
            IMG_FillEdge* e = entries[i].edge;
            if (e->bottom > centre) {
                entries[kept++] = {IMG_FillEdge_XAt(e, centre), e};
            } else {
                finish(e);
            }
        }
        n = kept;
        if (n == 0) {
            if (next == nullptr) {
                break;
            }
            // Nothing on the rows before the next edges start.
            r = std::max(r, int64_t(std::ceil(std::min(next->y - 0.5, 9e18))) - 1);
            continue;
        }
        SortScan(entries, n);
        // The row's spans go out joined wherever no pixel centre lies
        // between one and the next (the page manager paints the pixels whose
        // centres a one-row trapezoid covers, after adding its offset), so a
        // row crossed by thousands of edges costs at most one trapezoid per
        // two pixels; spans that cover no centre go nowhere.
        bool open = false;
        float runLeft = 0, runRight = 0, leftSlope = 0, rightSlope = 0;
        auto emit = [&]() {
            if (CentreColumn(fill->pmi, runLeft) >= CentreColumn(fill->pmi, runRight)) {
                return 0; // no pixel centre inside
            }
            IMG_PMTrapezoid t{int32_t(r), int32_t(r), runLeft, runRight, leftSlope, rightSlope};
            return fill->pmi->ops.FillTrapezoid(fill->pmi, &t);
        };
        for (uint32_t left = 0; left < n;) {
            uint32_t right = left + 1;
            if (nonzero) {
                int32_t winding = entries[left].edge->direction;
                while (right < n && (winding += entries[right].edge->direction) != 0) {
                    ++right;
                }
            }
            if (right >= n) {
                break; // an unbalanced store: nothing pairs with the last edge
            }
            const float x0 = static_cast<float>(entries[left].x);
            const float x1 = static_cast<float>(entries[right].x);
            if (open && CentreColumn(fill->pmi, x0) <= CentreColumn(fill->pmi, runRight)) {
                if (x1 > runRight) {
                    runRight = x1;
                    rightSlope = static_cast<float>(entries[right].edge->slope);
                }
            } else {
                if (open && emit() != 0) {
                    return -1;
                }
                open = true;
                runLeft = x0, runRight = x1;
                leftSlope = static_cast<float>(entries[left].edge->slope);
                rightSlope = static_cast<float>(entries[right].edge->slope);
            }
            left = right + 1;
        }
        if (open && emit() != 0) {
            return -1;
        }
    }
    return 0;
}

namespace {

// Bytes of the current pool that a fill could still be given: its free
// blocks, its untouched middle, and the first-fit area the display list
// holds (a render gives that back).
uint64_t AttainableBytes(SYS_JobMemory* memory) {
    SYS_PoolStatistics s{};
    if (memory == nullptr || SYS_GetStatistics(memory->currentPool, &s) != 0) {
        return 0;
    }
    return s.freeBytes + (uint64_t(s.totalBytes) - s.bottomBytes);
}

// The row scan of the visible rows slice by slice, each slice holding only
// the edges active on its rows (about `allowance` of them), for an outline
// whose edges would take much of job memory at once or did not fit in it. A
// counting pass over the store (no memory) plans the slices; a slice that
// still runs out before it paints is halved and tried again. Each slice
// reads the store again, so the work is the store times the slices; a slice
// of one row that does not fit fails.
int FillInSlices(const IMG_Fill& pattern, int64_t allowance) {
    int64_t first, last;
    VisibleRows(&pattern, &first, &last);
    if (pattern.pmi->pageHeight == 0) {
        return -1; // no page to cut into slices
    }
    if (last < first) {
        return 0;
    }
    const int64_t rows = last - first + 1;
    auto blank = [&](IMG_Fill* fill, uint8_t* own) {
        fill->own = new (own) IMG_FillBlock{nullptr, IMG_FILL_FIRST_BLOCK_BYTES, 0};
        fill->mode = pattern.mode;
        fill->builder = pattern.builder;
        fill->context = pattern.context;
        fill->pmi = pattern.pmi;
        fill->gc = pattern.gc;
    };
    int64_t counts[2 * (IMG_FILL_SLICE_BUCKETS + 1)] = {};
    {
        alignas(IMG_FillBlock) uint8_t own[sizeof(IMG_FillBlock) + IMG_FILL_FIRST_BLOCK_BYTES];
        IMG_Fill fill{};
        blank(&fill, own);
        fill.counts = counts;
        fill.countFirst = first;
        fill.countRows = rows;
        if (IMG_EdgeBuilder_AddEdges(&fill) != 0) {
            return -1;
        }
    }
    // cover[b]: the edges active on bucket b's rows; starts[b]: those that
    // begin there.
    int64_t cover[IMG_FILL_SLICE_BUCKETS];
    const int64_t* starts = counts + IMG_FILL_SLICE_BUCKETS + 1;
    for (int64_t b = 0, sum = 0; b < IMG_FILL_SLICE_BUCKETS; ++b) {
        cover[b] = sum += counts[b];
    }
    // A row is never cut: when the edges active on one bucket's rows would
    // take more memory than the pool has free or lends to the display list
    // (which gives it back by rendering), a slice of one row could run out
    // after others were painted, and the fill is refused before anything
    // is painted rather than left half done.
    const uint64_t attainable = AttainableBytes(pattern.context->jobMemory);
    for (int64_t b = 0; b < IMG_FILL_SLICE_BUCKETS; ++b) {
        if (uint64_t(cover[b]) * (sizeof(IMG_FillEdge) + sizeof(IMG_FillScanEntry)) > attainable) {
            return -1;
        }
    }
    allowance = std::max<int64_t>(allowance, 1);
    // The rows of bucket b start at first + ceil(b * rows / buckets).
    auto bucketRow = [&](int64_t b) {
        return first + (b * rows + IMG_FILL_SLICE_BUCKETS - 1) / IMG_FILL_SLICE_BUCKETS;
    };
    auto bucketOf = [&](int64_t row) {
        return std::min<int64_t>((row - first) * IMG_FILL_SLICE_BUCKETS / rows,
                                 IMG_FILL_SLICE_BUCKETS - 1);
    };
    for (int64_t top = first; top <= last;) {
        // Buckets are taken while the edges they hold keep the slice within
        // the allowance (one bucket at least).
        const int64_t from = bucketOf(top);
        int64_t end = from + 1, holding = cover[from];
        while (end < IMG_FILL_SLICE_BUCKETS && holding + starts[end] <= allowance) {
            holding += starts[end++];
        }
        int64_t height = std::max<int64_t>(1, bucketRow(end) - top);
        for (;;) {
            alignas(IMG_FillBlock) uint8_t own[sizeof(IMG_FillBlock) + IMG_FILL_FIRST_BLOCK_BYTES];
            IMG_Fill fill{};
            blank(&fill, own);
            fill.sliceFirst = top;
            fill.sliceLast = std::min(last, top + height - 1);
            int result = IMG_EdgeBuilder_AddEdges(&fill);
            if (result == 0) {
                result = IMG_EdgeBuilder_MakeRows(&fill);
            }
            if (result == 0) {
                result = IMG_EdgeBuilder_ScanRows(&fill);
            }
            IMG_EdgeBuilder_Release(&fill);
            if (result == 0) {
                top = fill.sliceLast + 1;
                break;
            }
            if (!fill.outOfMemory || height == 1) {
                return -1;
            }
            height = (height + 1) / 2;
        }
    }
    return 0;
}

} // namespace

int IMG_EdgeBuilder_Fill(int32_t mode, IMG_EdgeBuilder* builder, IMG_JobContext* context,
                         IMG_PageManagerInterface* pmi, IMG_GraphicsContext* gc) {
    if (builder == nullptr || context == nullptr || pmi == nullptr || gc == nullptr ||
        pmi->ops.FillBox == nullptr || pmi->ops.FillTrapezoid == nullptr) {
        return -1;
    }
    IMG_Fill fill{};
    alignas(IMG_FillBlock) uint8_t own[sizeof(IMG_FillBlock) + IMG_FILL_FIRST_BLOCK_BYTES];
    fill.own = new (own) IMG_FillBlock{nullptr, IMG_FILL_FIRST_BLOCK_BYTES, 0};
    fill.mode = mode;
    fill.builder = builder;
    fill.context = context;
    fill.pmi = pmi;
    fill.gc = gc;
    IMG_Point min{};
    IMG_Point max{};
    const int rectangle = IMG_EdgeBuilder_DetectRectangle(&fill, &min, &max);
    if (rectangle != 0) {
        return rectangle > 0 ? IMG_EdgeBuilder_FillRectangle(&fill, &min, &max) : -1;
    }
    // An outline whose edges would take more than a quarter of job memory
    // is filled in slices of a sixteenth (making them all would push the
    // display list out, again and again, before memory ran out).
    const uint64_t pool = uint64_t(std::max(SYS_GetDisplayListPoolSize(context->jobMemory), 0));
    if (pool != 0 && builder->points * sizeof(IMG_FillEdge) > pool / 4) {
        return FillInSlices(fill, int64_t(pool / 16 / sizeof(IMG_FillEdge)));
    }
    int result = IMG_EdgeBuilder_AddEdges(&fill);
    if (result == 0) {
        // A polygon of two chains goes out band by band without rows to
        // make, any other polygon of few edges from arrays.
        int swept = IMG_EdgeBuilder_SweepChains(&fill);
        if (swept > 0) {
            swept = IMG_EdgeBuilder_SweepFew(&fill);
        }
        if (swept <= 0) {
            IMG_EdgeBuilder_Release(&fill);
            return swept;
        }
        result = IMG_EdgeBuilder_MakeRows(&fill);
    }
    // The budget is set once the rows are made: a build that failed before
    // (memory ran out) stays a failure and scans nothing.
    bool scanRows = result == 0 && fill.work > fill.budget;
    if (result == 0 && !scanRows) {
        result = IMG_EdgeBuilder_AddCrossings(&fill);
        scanRows = result == 1;
    }
    if (scanRows) {
        result = IMG_EdgeBuilder_ScanRows(&fill);
    } else if (result == 0) {
        result = IMG_EdgeBuilder_Sweep(&fill);
    }
    IMG_EdgeBuilder_Release(&fill);
    // Edges that do not fit at once are scanned slice by slice (nothing has
    // been painted: memory runs out only while records are made).
    if (result != 0 && fill.outOfMemory) {
        return FillInSlices(fill, fill.edgeCount / 4);
    }
    return result;
}
