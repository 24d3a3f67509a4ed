// The glyph outline rasteriser (see IMG_OutlineRasterizer.h).
#include "IMG_OutlineRasterizer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <new>

#include "IMG_EdgeBuilder.h"
#include "vast/saturate.h"

namespace {

// One crossing or dropout mark of a row.
struct Crossing {
    // An edge crossing carries a winding and a count of 1; a dropout mark carries only coverage,
    // +1 at its left column and -1 at its right. Marks therefore never disturb winding or parity.
    int32_t row;
    int32_t x;        // column, 0..width
    int16_t winding;  // winding contribution
    int16_t coverage; // dropout coverage contribution
    int16_t count;    // crossings merged into this record
};

// One point of the walk: position and flags.
enum : uint8_t {
    kOnCurve = 1,
};

// Neighbouring points with the same contour number form one contour. A point with on = 0 is a
// curve control.
struct WalkPoint {
    float x;
    float y;
    uint8_t on;
    int32_t contour;
};

} // namespace

// Working tables and settings for one glyph at a time. The tables are kept between glyphs and only
// grow; Destroy frees them. Each block must start null with capacity 0, because Reserve copies
// from and frees a non-null block.
struct IMG_RasterEngine {
    SYS_JobMemory* memory;
    Crossing* records;
    size_t recordCapacity;
    size_t recordCount;
    Crossing* sorted; // one row's records
    size_t sortedCapacity;
    int32_t* runs; // x0, x1 pairs of the whole glyph
    size_t runCapacity;
    uint16_t* counts; // runs per row
    size_t countCapacity;
    WalkPoint* points;
    size_t pointCapacity;
    bool failed; // a table could not grow: the glyph fails
    // The current glyph.
    int32_t width;
    int32_t rows;
    bool dropout;
    bool evenOdd;
    float penX; // half pen, 0 without emboldening
    float penY;
};

namespace {

// Grows `*block` (elements of `size` bytes) to hold at least `need`, keeping
// `keep` elements. False when the size overflows or memory runs out.
bool Reserve(SYS_JobMemory* memory, void** block, size_t* capacity, size_t need, size_t size,
             size_t keep) {
    if (need <= *capacity) {
        return true;
    }
    // Growing by half again keeps repeated single appends cheap: at capacity 100, a need of 101
    // gives 150. The check below then keeps grown * size from wrapping.
    size_t grown = std::max(need, *capacity + *capacity / 2);
    if (grown > std::numeric_limits<size_t>::max() / size / 2) {
        return false;
    }
    void* fresh = SYS_Alloc(memory, grown * size);
    // If the roomier block is refused, the exact need is tried. Should that fail too, the old
    // block and its capacity are untouched, so the table stays valid for Destroy.
    if (fresh == nullptr) {
        fresh = SYS_Alloc(memory, need * size);
        grown = need;
        if (fresh == nullptr) {
            return false;
        }
    }
    if (*block != nullptr) {
        std::memcpy(fresh, *block, keep * size);
        SYS_Free(memory, *block);
    }
    *block = fresh;
    *capacity = grown;
    return true;
}

// Goes through a local void* because a T** cannot be passed as a void**. On failure the same
// pointer is written back.
template <typename T>
bool ReserveOf(SYS_JobMemory* memory, T** block, size_t* capacity, size_t need, size_t keep) {
    void* b = *block;
    const bool ok = Reserve(memory, &b, capacity, need, sizeof(T), keep);
    *block = static_cast<T*>(b);
    return ok;
}

// Gives the first column whose centre lies strictly right of x: 2.4 gives 2, while 2.5, the centre
// of column 2, gives 3. Positions left of the grid become 0 so their winding still counts; those
// past the right edge become width + 1, which Record drops.
int32_t Column(float x, int32_t width) {
    const float c = std::floor(x + 0.5f);
    if (c < 0) {
        return 0;
    }
    return c > float(width) ? width + 1 : int32_t(c);
}

// Appends a record, ignoring rows outside the grid and columns beyond width. Column width itself
// is kept, as it closes a run at the right edge. After one failed growth all later calls do
// nothing, and Render checks the flag once the walk is over.
void Record(IMG_RasterEngine* e, int32_t row, int32_t x, int16_t winding, int16_t coverage,
            int16_t count) {
    if (e->failed || row < 0 || row >= e->rows || x > e->width) {
        return;
    }
    if (!ReserveOf(e->memory, &e->records, &e->recordCapacity, e->recordCount + 1,
                   e->recordCount)) {
        e->failed = true;
        return;
    }
    e->records[e->recordCount++] = {row, x, winding, coverage, count};
}

// A dropout coverage mark over the columns of [xa, xb] in `row`.
void Mark(IMG_RasterEngine* e, int32_t row, float xa, float xb) {
    if (row < 0) {
        return;
    }
    if (row == e->rows) {
        row = e->rows - 1; // the row just below the grid counts as its last
    }
    int32_t c0 = Column(std::min(xa, xb), e->width);
    int32_t c1 = Column(std::max(xa, xb), e->width);
    // No column centre lies between the two ends, so there is nothing to cover.
    if (c0 == c1) {
        return;
    }
    Record(e, row, c0, 0, 1, 0);
    Record(e, row, c1, 0, -1, 0);
}

// Gives the first row whose centre lies strictly below y, as Column does for x. The limits keep
// the float within int32_t range before it is converted.
int32_t RowOf(float y) {
    const float r = std::floor(y + 0.5f);
    return r < -1.0f ? -1 : r > 1.0e8f ? 100000000 : int32_t(r);
}

// A straight piece, in grid coordinates.
void Line(IMG_RasterEngine* e, float x0, float y0, float x1, float y1, int16_t unit,
          bool dropout) {
    // A horizontal piece crosses no row centre and adds no winding. Marks in row i stand for the
    // band between the centres of rows i and i + 1, hence the -1: y = 3.2 lies between 2.5 and 3.5
    // and is marked in row 2.
    if (y0 == y1) {
        if (dropout) {
            Mark(e, RowOf(y0) - 1, x0, x1);
        }
        return;
    }
    // The sign must be taken before the ends are swapped below, as the swap loses the direction.
    const int16_t winding = int16_t(y1 > y0 ? unit : -unit);
    float xt = x0, yt = y0, xb = x1, yb = y1;
    if (yt > yb) {
        std::swap(xt, xb);
        std::swap(yt, yb);
    }
    const float dxdy = (xb - xt) / (yb - yt);
    const int32_t rTop = RowOf(yt), rBottom = RowOf(yb);
    // The piece passes between two row centres without meeting one: from 1.6 to 2.4 both rows are
    // 2, so it leaves only a mark in row 1. From 0.2 to 2.7 the rows are 0 and 3, and rows 0, 1
    // and 2 get a crossing.
    if (rTop >= rBottom) {
        if (dropout) {
            Mark(e, rTop - 1, xt, xb);
        }
        return;
    }
    const int32_t first = std::max(rTop, 0), last = std::min(rBottom, e->rows) - 1;
    // x is computed at the centre of the first row inside the grid, so a line starting above the
    // grid needs no stepping through the rows cut off.
    float x = xt + (float(first) + 0.5f - yt) * dxdy;
    for (int32_t i = first; i <= last; ++i) {
        Record(e, i, Column(x, e->width), winding, 0, 1);
        x += dxdy;
    }
    if (!dropout) {
        return;
    }
    // The stubs from the top end to the first centre and from the last centre to the bottom end
    // are marked by themselves. They use the unclipped rows; Mark and Record discard what falls
    // outside.
    const float xFirst = xt + (float(rTop) + 0.5f - yt) * dxdy;
    const float xLast = xt + (float(rBottom) - 0.5f - yt) * dxdy;
    Mark(e, rTop - 1, xt, xFirst);
    Mark(e, rBottom - 1, xLast, xb);
    // A line with a slope of at most 1 moves no more than one column between row centres and gets
    // no marks there.
    if (std::fabs(dxdy) > 1.0f) {
        // Flat lines: every piece between two row centres.
        const int32_t from = std::max(rTop, 0), to = std::min(rBottom - 1, e->rows);
        for (int32_t i = from; i < to; ++i) {
            Mark(e, i, xt + (float(i) + 0.5f - yt) * dxdy, xt + (float(i) + 1.5f - yt) * dxdy);
        }
    }
}

// The stage: plain or dropout edges, or the emboldening stroker.
struct Stage {
    IMG_RasterEngine* e;
    bool stroke;
};

// The pen's closed shape around the piece p0 -> p1: two offset sides and a
// half ellipse around p1 (round caps and joins).
void PenPiece(IMG_RasterEngine* e, float x0, float y0, float x1, float y1) {
    // (nx, ny) is the piece's normal scaled by the half pen on each axis. For a piece running
    // right by 4 with both half pens 1 it is (0, -1). A piece of no length is given the normal of
    // a rightward one.
    const float hx = e->penX, hy = e->penY;
    const float dx = x1 - x0, dy = y1 - y0;
    const float length = std::sqrt(dx * dx + dy * dy);
    float nx, ny;
    if (length > 0) {
        nx = dy * hx / length;
        ny = -dx * hy / length;
    } else {
        nx = 0;
        ny = -hy;
    }
    float px = x0 + nx, py = y0 + ny;
    // Each call draws from the previous point, so the calls must follow the shape's edge in order
    // and end at the starting offset, or the winding would not balance.
    auto to = [&](float x, float y) {
        Line(e, px, py, x, y, 1, false);
        px = x;
        py = y;
    };
    to(x1 + nx, y1 + ny);
    // The angle of the offset on the pen's ellipse; an axis with no pen is guarded against
    // division by zero. The sweep runs half a turn from here, passing ahead of p1, to the opposite
    // offset.
    const float start = std::atan2(hy > 0 ? ny / hy : 0.0f, hx > 0 ? nx / hx : 0.0f);
    // The step keeps arc pieces to about one grid unit: a half pen of 2 gives 0.5 radians and six
    // points between the two sides. The 0.5 floor stops a thin pen from making the step larger
    // than 2.
    const float step = 1.0f / std::max(std::max(hx, hy), 0.5f);
    const float pi = 3.14159265f;
    for (float a = step; a < pi; a += step) {
        to(x1 + hx * std::cos(start + a), y1 + hy * std::sin(start + a));
    }
    to(x1 - nx, y1 - ny);
    to(x0 - nx, y0 - ny);
    to(x0 + nx, y0 + ny);
}

// With a pen, the outline winds by 10 and each pen shape by 1. The pen shapes all wind the same
// way, whatever the piece's direction, so inside a contour of the opposite sense three overlapping
// shapes leave 10 - 3 = 7, still nonzero and filled.
void StageLine(const Stage& s, float x0, float y0, float x1, float y1) {
    if (s.stroke) {
        Line(s.e, x0, y0, x1, y1, 10, false);
        PenPiece(s.e, x0, y0, x1, y1);
    } else {
        Line(s.e, x0, y0, x1, y1, 1, s.e->dropout);
    }
}

void Quadratic(const Stage& s, float x0, float y0, float cx, float cy, float x1, float y1,
               int depth) {
    const float ax = (x0 + cx) * 0.5f, ay = (y0 + cy) * 0.5f;
    const float bx = (cx + x1) * 0.5f, by = (cy + y1) * 0.5f;
    const float mx = (ax + bx) * 0.5f, my = (ay + by) * 0.5f;
    // Distance from the control to the curve's midpoint. For (0,0), (4,1), (8,0) the midpoint is
    // (4, 0.5) and the distance 0.5, so two lines through the midpoint are enough. Otherwise both
    // halves are split again, and the depth limit bounds the recursion.
    const float ex = cx - mx, ey = cy - my;
    if (ex * ex + ey * ey < 1.0f || depth >= IMG_FLATTEN_MAX_DEPTH) {
        StageLine(s, x0, y0, mx, my);
        StageLine(s, mx, my, x1, y1);
        return;
    }
    Quadratic(s, x0, y0, ax, ay, mx, my, depth + 1);
    Quadratic(s, mx, my, bx, by, x1, y1, depth + 1);
}

void Cubic(const Stage& s, float x0, float y0, float c1x, float c1y, float c2x, float c2y,
           float x1, float y1, int depth) {
    const float ax = (x0 + c1x) * 0.5f, ay = (y0 + c1y) * 0.5f;
    const float bx = (c1x + c2x) * 0.5f, by = (c1y + c2y) * 0.5f;
    const float cx = (c2x + x1) * 0.5f, cy = (c2y + y1) * 0.5f;
    const float dx = (ax + bx) * 0.5f, dy = (ay + by) * 0.5f;
    const float fx = (bx + cx) * 0.5f, fy = (by + cy) * 0.5f;
    const float mx = (dx + fx) * 0.5f, my = (dy + fy) * 0.5f;
    // Here flatness is the distance between the midpoint of the two controls and the curve's
    // midpoint, again against one grid unit.
    const float ex = bx - mx, ey = by - my;
    if (ex * ex + ey * ey < 1.0f || depth >= IMG_FLATTEN_MAX_DEPTH) {
        StageLine(s, x0, y0, mx, my);
        StageLine(s, mx, my, x1, y1);
        return;
    }
    Cubic(s, x0, y0, ax, ay, dx, dy, mx, my, depth + 1);
    Cubic(s, mx, my, fx, fy, cx, cy, x1, y1, depth + 1);
}

// One segment from (x, y) to the on-curve point p through the pending controls.
void Segment(const Stage& s, float x, float y, const WalkPoint* pending, int count,
             const WalkPoint& p) {
    // The number of controls picks the curve: none a line, one a quadratic, two a cubic.
    // WalkContour never holds more than two.
    if (count == 0) {
        StageLine(s, x, y, p.x, p.y);
    } else if (count == 1) {
        Quadratic(s, x, y, pending[0].x, pending[0].y, p.x, p.y, 0);
    } else {
        Cubic(s, x, y, pending[0].x, pending[0].y, pending[1].x, pending[1].y, p.x, p.y, 0);
    }
}

// Walks the contour points[0..n) (n >= 3).
void WalkContour(const Stage& s, const WalkPoint* points, int32_t n) {
    WalkPoint pending[2];
    int count = 0;
    WalkPoint start;
    int32_t from = 1, to = n;
    // The walk has to begin at an on-curve point. The first point is used if it is on, else the
    // last, and the loop range leaves out whichever was used. If both are controls, the walk
    // starts midway between them with the first already pending.
    if (points[0].on) {
        start = points[0];
    } else if (points[n - 1].on) {
        start = points[n - 1];
        from = 0;
        to = n - 1;
    } else {
        start = {(points[0].x + points[n - 1].x) * 0.5f, (points[0].y + points[n - 1].y) * 0.5f,
                 1, 0};
        pending[count++] = points[0];
    }
    float x = start.x, y = start.y;
    for (int32_t i = from; i < to; ++i) {
        const WalkPoint& p = points[i];
        if (!p.on) {
            if (count == 2) { // a third control in a row: keep the last two
                pending[0] = pending[1];
                count = 1;
            }
            pending[count++] = p;
            continue;
        }
        Segment(s, x, y, pending, count, p);
        count = 0;
        x = p.x;
        y = p.y;
    }
    // Closes the contour through any controls still pending, whether or not the outline returned
    // to its start. Without this, rows would be left with unbalanced winding.
    Segment(s, x, y, pending, count, start);
}

// Sorts and merges one row's records and appends its runs. False when the
// run table cannot grow.
bool RowRuns(IMG_RasterEngine* e, Crossing* rec, size_t n, size_t* runCount) {
    // Sorting by x alone is enough, because records in the same column are summed before anything
    // is decided.
    std::sort(rec, rec + n, [](const Crossing& a, const Crossing& b) { return a.x < b.x; });
    int32_t winding = 0, parity = 0, coverage = 0;
    bool inside = false;
    int32_t start = 0;
    // Stores both ends as inclusive columns.
    auto add = [&](int32_t x0, int32_t x1) {
        if (!ReserveOf(e->memory, &e->runs, &e->runCapacity, 2 * (*runCount + 1),
                       2 * *runCount)) {
            return false;
        }
        e->runs[2 * *runCount] = x0;
        e->runs[2 * *runCount + 1] = x1;
        ++*runCount;
        return true;
    };
    for (size_t i = 0; i < n;) {
        const int32_t x = rec[i].x;
        int32_t w = 0, c = 0, k = 0;
        for (; i < n && rec[i].x == x; ++i) {
            w += rec[i].winding;
            c += rec[i].coverage;
            k += rec[i].count;
        }
        winding += w;
        parity ^= k & 1;
        coverage += c;
        bool now = e->evenOdd ? parity != 0 : winding != 0;
        // Two marks over a column mean two outline pieces pass between the same two row centres,
        // such as the top and bottom of a bar thinner than a row. Neither centre sees the bar, so
        // the column is filled here.
        if (e->dropout && coverage >= 2) {
            now = true;
        }
        if (!inside && now) {
            start = x;
        } else if (inside && !now) {
            // The run ends one column before the crossing: edges in columns 2 and 5 fill 2 to 4.
            if (x > start && !add(start, std::min(x, e->width) - 1)) {
                return false;
            }
        } else if (!inside && !now && e->dropout && k >= 2) {
            const int32_t column = std::min(x, e->width - 1);
            if (!add(column, column)) {
                return false;
            }
        }
        inside = now;
    }
    // Crossings beyond the right edge were never recorded, so a run can still be open here and is
    // closed at the last column.
    if (inside && start < e->width && !add(start, e->width - 1)) {
        return false;
    }
    return true;
}

} // namespace

IMG_OutlineRasterizer* IMG_OutlineRasterizer_Create(SYS_JobMemory* memory, int32_t resolutionX,
                                                    int32_t resolutionY) {
    if (memory == nullptr || resolutionX <= 0 || resolutionY <= 0) {
        return nullptr;
    }
    // Both blocks are requested before either is checked, so a failure must free whichever one was
    // obtained.
    void* r = SYS_Alloc(memory, sizeof(IMG_OutlineRasterizer));
    void* e = SYS_Alloc(memory, sizeof(IMG_RasterEngine));
    if (r == nullptr || e == nullptr) {
        if (r != nullptr) {
            SYS_Free(memory, r);
        }
        if (e != nullptr) {
            SYS_Free(memory, e);
        }
        return nullptr;
    }
    // The empty braces set each table to null and each capacity to 0, as Reserve requires.
    auto* engine = new (e) IMG_RasterEngine{};
    engine->memory = memory;
    auto* rasterizer = new (r) IMG_OutlineRasterizer{memory, engine, 0, resolutionX, resolutionY};
    return rasterizer;
}

// Frees the working tables, not the results handed out by Render. Release needs the rasterizer's
// memory, so it must be called before this.
void IMG_OutlineRasterizer_Destroy(IMG_OutlineRasterizer* rasterizer) {
    if (rasterizer == nullptr) {
        return;
    }
    SYS_JobMemory* m = rasterizer->memory;
    if (IMG_RasterEngine* e = rasterizer->engine) {
        for (void* p : {static_cast<void*>(e->records), static_cast<void*>(e->sorted),
                        static_cast<void*>(e->runs), static_cast<void*>(e->counts),
                        static_cast<void*>(e->points)}) {
            if (p != nullptr) {
                SYS_Free(m, p);
            }
        }
        SYS_Free(m, e);
    }
    SYS_Free(m, rasterizer);
}

// Derives a pen strength from a size step k and the code. For emSize 20 and code 10, k is 4 and
// the result 4 * (6 / 3) = 8. The last division drops the remainder, so codes 10 to 12 share the
// factor 2. Products of 3 or less give the minimum, 1.
int32_t IMG_Embolden_Strength(float emSize, int32_t code) {
    int32_t k;
    if (emSize > 29) {
        k = vast::saturate_cast<int32_t>((emSize - 29) / 6 + 7);
    } else if (emSize > 25) {
        k = 6;
    } else if (emSize > 21) {
        k = 5;
    } else if (emSize > 15) {
        k = 4;
    } else if (emSize > 6.5f) {
        k = 2;
    } else {
        k = 1;
    }
    if ((code - 4) * k <= 3) {
        return 1;
    }
    return k * ((code - 4) / 3);
}

namespace {

int32_t Fail(IMG_OutlineRasterizer* r, int32_t code) {
    r->error = code;
    return code;
}

// Allocates the result block: the head, then `bytes` of data.
IMG_RasterResult* NewResult(IMG_OutlineRasterizer* r, IMG_RasterRequest* request, size_t bytes) {
    // Head and data share one block, so a single free releases both. The zero fill matters: the
    // bitmap writer only sets bits, and an empty result leaves its sizes at 0. The value 2 in
    // owned is what Release looks for.
    const size_t size = sizeof(IMG_RasterResult) + bytes;
    auto* result = static_cast<IMG_RasterResult*>(SYS_Alloc(r->memory, size));
    if (result == nullptr) {
        return nullptr;
    }
    std::memset(result, 0, size);
    request->result = result;
    request->size = size;
    request->owned = 2;
    return result;
}

} // namespace

// Turns an outline into a bitmap or run list in one pass: settle the mode, decode tags into
// points, choose the pen, fix the grid, walk the contours, then build the runs and the result. The
// return code is also kept in r->error. The request is cleared near the start without freeing
// anything, so release an earlier result before reusing it.
int32_t IMG_OutlineRasterizer_Render(IMG_OutlineRasterizer* r, IMG_RasterRequest* request,
                                     uint32_t mode, const IMG_Outline* outline, uint16_t embolden,
                                     float emSize, int32_t explicitStrength,
                                     int32_t explicitFlag) {
    if (r == nullptr) {
        return IMG_RASTER_NO_ENGINE;
    }
    if (request == nullptr || outline == nullptr || r->engine == nullptr) {
        return Fail(r, r->engine == nullptr ? IMG_RASTER_NO_ENGINE : IMG_RASTER_FAILED);
    }
    IMG_RasterEngine* e = r->engine;
    *request = IMG_RasterRequest{};
    // Defaults of the groups left at 0.
    const uint32_t defaults[6][3] = {{0, 3, 2},   {2, 3, 1},   {4, 3, 1},
                                     {6, 3, 1},   {8, 15, 1},  {12, 7, 3}};
    // Each row is a shift, a mask and the value for a group left at 0. A mode of 0 becomes 0x3156:
    // dropout on, winding rule, run list output.
    for (const auto& d : defaults) {
        if (((mode >> d[0]) & d[1]) == 0) {
            mode |= d[2] << d[0];
        }
    }
    if (embolden > 4) {
        mode |= 3u << 6;
    }
    request->mode = mode;
    // A value of 1 in this group asks for a bitmap; any other value gives the run list.
    const bool bitmap = ((mode >> 12) & 7) == 1;
    if (((mode >> 8) & 15) != 1) {
        return Fail(r, IMG_RASTER_FAILED); // grey output has no converter here
    }
    const int32_t tags = outline->tagCount, count = outline->pointCount;
    if (tags < 0 || count < 0 || (tags > 0 && outline->tags == nullptr) ||
        (count > 0 && outline->points == nullptr)) {
        return Fail(r, IMG_RASTER_FAILED);
    }
    auto emptyResult = [&]() -> int32_t {
        IMG_RasterResult* res = NewResult(r, request, 0);
        if (res == nullptr) {
            return Fail(r, IMG_RASTER_NO_RESULT);
        }
        res->mode = mode;
        res->bitmap = bitmap ? 1 : 0;
        res->bitsPerPixel = 1;
        r->error = IMG_RASTER_OK;
        return IMG_RASTER_OK;
    };
    // An outline without tags succeeds with a head and no data, so callers must accept zero rows
    // and width.
    if (tags == 0) {
        return emptyResult();
    }
    // Box of the points; every point must be finite.
    double box[4] = {0, 0, 0, 0};
    for (int32_t i = 0; i < count; ++i) {
        const IMG_Point& p = outline->points[i];
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) {
            return Fail(r, IMG_RASTER_FAILED);
        }
        // The first point seeds the box, so the origin does not stretch it.
        if (i == 0) {
            box[0] = box[2] = p.x;
            box[1] = box[3] = p.y;
        } else {
            box[0] = std::min(box[0], double(p.x));
            box[1] = std::min(box[1], double(p.y));
            box[2] = std::max(box[2], double(p.x));
            box[3] = std::max(box[3], double(p.y));
        }
    }
    std::memcpy(request->box, box, sizeof(box));

    // The point list from the tags; tags that run out of points fail.
    if (!ReserveOf(e->memory, &e->points, &e->pointCapacity, size_t(tags) * 3, 0)) {
        return Fail(r, IMG_RASTER_NO_POINT_LIST);
    }
    int32_t used = 0, walk = 0, contour = 0;
    for (int32_t t = 0; t < tags; ++t) {
        // Two tags are packed in each byte, the high half first: 0x12 holds 1, then 2.
        const uint8_t byte = outline->tags[t / 2];
        const uint8_t tag = (t % 2 == 0) ? uint8_t(byte >> 4) : uint8_t(byte & 15);
        const int32_t need = tag == IMG_TAG_MOVE || tag == IMG_TAG_LINE ? 1
                             : tag == IMG_TAG_QUADRATIC                  ? 2
                             : tag == IMG_TAG_CUBIC                      ? 3
                                                                         : 0;
        // Checked before the points are touched; subtracting keeps the comparison free of
        // overflow.
        if (need > count - used) {
            return Fail(r, IMG_RASTER_FAILED);
        }
        const IMG_Point* p = outline->points + used;
        // Advanced before the tag is handled, so a repeated point skipped below is still consumed.
        used += need;
        // Contours are separated by the close tag alone; a move without one before it continues
        // the current contour.
        if (tag == IMG_TAG_CLOSE) {
            ++contour;
        } else if (tag == IMG_TAG_END) {
            break;
        } else if (tag == IMG_TAG_LINE && walk > 0 && e->points[walk - 1].contour == contour &&
                   e->points[walk - 1].x == p->x && e->points[walk - 1].y == p->y) {
            continue;
        }
        for (int32_t k = 0; k < need; ++k) {
            // The last point of a tag lies on the curve; those before it are controls.
            e->points[walk++] = {p[k].x, p[k].y, uint8_t(k == need - 1 ? kOnCurve : 0), contour};
        }
    }

    // Emboldening pen.
    int32_t strength = 0;
    if (embolden != 0 && explicitFlag) {
        strength = explicitStrength;
    } else if (embolden > 4 && !explicitFlag) {
        strength = IMG_Embolden_Strength(emSize, embolden);
    }
    int32_t penW = 0, penH = 0;
    if (strength > 0) {
        // Whole-number scaling: strength 5 at resolution 300 gives 1500 / 600 = 2. A small
        // strength can come out as 0 on one axis or both, and with both at 0 no pen is used. The
        // 64-bit product avoids overflow.
        penW = int32_t(int64_t(r->resolutionX) * strength / 600);
        penH = int32_t(int64_t(strength) * r->resolutionY / 600);
    }
    const bool stroke = penW > 0 || penH > 0;
    e->penX = float(penW) / 2;
    e->penY = float(penH) / 2;
    // Dropout and the even-odd rule are turned off with a pen, because the overlapping pen shapes
    // are merged by their weighted winding.
    e->dropout = !stroke && (mode & 2) != 0;
    e->evenOdd = !stroke && (mode & 32) != 0;

    // The grid: the box with 2 added at the right and bottom, and half a pen
    // on every side when emboldening.
    const double ox = std::floor(box[0] - e->penX), oy = std::floor(box[1] - e->penY);
    const double w = std::ceil(box[2] + 2.0 + e->penX) - ox;
    const double h = std::ceil(box[3] + 2.0 + e->penY) - oy;
    // The bound on the origin keeps it within int32_t for the conversions below.
    if (!(w <= IMG_RASTER_MAX_EXTENT && h <= IMG_RASTER_MAX_EXTENT) ||
        std::fabs(ox) > 1.0e9 || std::fabs(oy) > 1.0e9) {
        return Fail(r, IMG_RASTER_FAILED);
    }
    e->width = int32_t(w);
    e->rows = int32_t(h);
    request->offsetX = int32_t(ox);
    request->offsetY = int32_t(oy);
    request->extentX = e->width;
    request->extentY = e->rows;
    // The points become relative to the grid. The subtraction is done in double and narrowed
    // afterwards, which keeps fractions that a float would lose far from the origin.
    for (int32_t i = 0; i < walk; ++i) {
        e->points[i].x = float(double(e->points[i].x) - ox);
        e->points[i].y = float(double(e->points[i].y) - oy);
    }

    // Walk the contours.
    e->recordCount = 0;
    e->failed = false;
    const Stage stage{e, stroke};
    for (int32_t a = 0; a < walk;) {
        int32_t b = a;
        while (b < walk && e->points[b].contour == e->points[a].contour) {
            ++b;
        }
        // Fewer than three points are skipped, as WalkContour requires at least three.
        if (b - a >= 3) {
            WalkContour(stage, e->points + a, b - a);
        }
        a = b;
    }
    if (e->failed) {
        return Fail(r, IMG_RASTER_FAILED);
    }

    // Runs per row: records bucketed by row, then each row's span rule.
    const int32_t rows = e->rows;
    if (!ReserveOf(e->memory, &e->counts, &e->countCapacity, size_t(rows) + 1, 0) ||
        !ReserveOf(e->memory, &e->sorted, &e->sortedCapacity, std::max<size_t>(e->recordCount, 1),
                   0)) {
        return Fail(r, IMG_RASTER_FAILED);
    }
    // Rows without records are not visited below and keep this 0.
    std::fill(e->counts, e->counts + rows + 1, uint16_t(0));
    size_t total = 0;
    std::copy(e->records, e->records + e->recordCount, e->sorted);
    // Ascending row order makes runs land in the table row by row, so the bitmap writer can step
    // through them with one index and the counts alone.
    std::stable_sort(e->sorted, e->sorted + e->recordCount,
                     [](const Crossing& x, const Crossing& y) { return x.row < y.row; });
    size_t runCount = 0;
    for (size_t i = 0; i < e->recordCount;) {
        size_t j = i;
        while (j < e->recordCount && e->sorted[j].row == e->sorted[i].row) {
            ++j;
        }
        const size_t before = runCount;
        if (!RowRuns(e, e->sorted + i, j - i, &runCount)) {
            return Fail(r, IMG_RASTER_FAILED);
        }
        e->counts[e->sorted[i].row] = uint16_t(runCount - before);
        i = j;
    }
    total = runCount;

    // The result block.
    IMG_RasterResult* res;
    // Rounded up to whole bytes: a width of 10 takes 2.
    const size_t bytesPerRow = (size_t(e->width) + 7) / 8;
    if (bitmap) {
        res = NewResult(r, request, bytesPerRow * size_t(rows));
        if (res == nullptr) {
            return Fail(r, IMG_RASTER_NO_RESULT);
        }
        uint8_t* bits = reinterpret_cast<uint8_t*>(res + 1);
        size_t k = 0;
        for (int32_t row = 0; row < rows; ++row) {
            uint8_t* line = bits + size_t(row) * bytesPerRow;
            // k is not reset between rows; it goes on through the runs of the whole glyph.
            for (uint16_t n = 0; n < e->counts[row]; ++n, ++k) {
                for (int32_t x = e->runs[2 * k]; x <= e->runs[2 * k + 1]; ++x) {
                    // The leftmost column is the highest bit: x = 10 sets 0x20 in byte 1.
                    line[x >> 3] |= uint8_t(0x80 >> (x & 7));
                }
            }
        }
        res->bytesPerRow = uint16_t(bytesPerRow);
        res->bitmap = 1;
        request->bits = bits;
    } else {
        // The total is stored in 16 bits, so a larger one is refused before the block is
        // allocated.
        if (total > 0xFFFF) {
            return Fail(r, IMG_RASTER_TOO_MANY_RUNS);
        }
        // Two bytes for each row's count, followed by four for each run, a pair of 16-bit columns.
        res = NewResult(r, request, size_t(rows) * 2 + total * 4);
        if (res == nullptr) {
            return Fail(r, IMG_RASTER_NO_RESULT);
        }
        auto* counts = reinterpret_cast<uint16_t*>(res + 1);
        auto* runs = reinterpret_cast<int16_t*>(counts + rows);
        std::memcpy(counts, e->counts, size_t(rows) * 2);
        for (size_t k = 0; k < 2 * total; ++k) {
            runs[k] = int16_t(e->runs[k]);
        }
        res->entries = uint16_t(rows);
        res->totalRuns = uint16_t(total);
        // These point into the result block and become invalid when Release frees it.
        request->counts = counts;
        request->runs = runs;
    }
    res->mode = mode;
    res->offsetX = request->offsetX;
    res->offsetY = request->offsetY;
    res->rows = uint16_t(rows);
    res->width = uint16_t(e->width);
    res->bitsPerPixel = 1;
    request->rows = rows;
    request->width = e->width;
    r->error = IMG_RASTER_OK;
    return IMG_RASTER_OK;
}

// Frees the block only if NewResult marked it as owned, then clears the pointers, so a second call
// does no harm. The mode, box, offsets and extents stay readable.
int IMG_OutlineRasterizer_Release(IMG_OutlineRasterizer* rasterizer, IMG_RasterRequest* request) {
    if (rasterizer == nullptr || request == nullptr) {
        return 0;
    }
    if (request->owned == 2 && request->result != nullptr) {
        SYS_Free(rasterizer->memory, request->result);
    }
    request->result = nullptr;
    request->owned = 0;
    request->size = 0;
    request->rows = 0;
    request->width = 0;
    request->bits = nullptr;
    request->counts = nullptr;
    request->runs = nullptr;
    return 0;
}
