// The line, scanline set and rectangle set shapes (see IMG_GeometricShape.h).
#include <cstdio>
#include <new>

#include "IMG_GeometricShape.h"
#include "IMG_Imager.h"
#include "IMG_Matrix.h"
#include "IMG_Path.h"
#include "IMG_Stroker.h"
#include "vast/saturate.h"

namespace {

// Uses a saturating cast because a plain conversion of an out-of-range float to int32_t is
// undefined behaviour. Callers add 0.5 first to round, so 7.6 becomes 8.1 and then 8.
int32_t Trunc(float v) {
    return vast::saturate_cast<int32_t>(v);
}

// Shapes live in the job memory, so they are built with placement new and must be released with
// SYS_Free, never delete. The empty braces value-initialise the record. A null context or failed
// allocation gives null.
template <typename Shape> Shape* Allocate(IMG_JobContext* context) {
    if (context == nullptr) {
        return nullptr;
    }
    void* memory = SYS_Alloc(context->jobMemory, sizeof(Shape));
    return memory != nullptr ? new (memory) Shape{} : nullptr;
}

// Skips null because the create functions accept null arrays when the matching count is zero.
void Free(IMG_JobContext* context, void* memory) {
    if (memory != nullptr) {
        SYS_Free(context->jobMemory, memory);
    }
}

// Fills the slot of an operation the shape does not support, so that a caller gets -1 instead of
// calling through a null pointer.
int Fail(IMG_GeometricShape*, IMG_PageManagerInterface*, IMG_GraphicsContext*) {
    return -1;
}
int NoPath(IMG_GeometricShape*, IMG_Path*, IMG_GraphicsContext*, int32_t) {
    return -1;
}
int NoStroke(IMG_GeometricShape*, IMG_PageManagerInterface*, IMG_TagFilter*, IMG_GraphicsContext*) {
    return -1;
}

int ScanlineSetStroke(IMG_GeometricShape*, IMG_PageManagerInterface*, IMG_TagFilter*,
                      IMG_GraphicsContext*) {
    // The message goes to stdout rather than the job's log, and is flushed at once.
    std::fputs("ERROR! ScanlineSet_stroke", stdout);
    std::fflush(stdout);
    return -1;
}

// Valid only while head is the first member of IMG_LineShape, because the create function hands
// out the address of head as the shape.
IMG_LineShape* Line(IMG_GeometricShape* shape) {
    return reinterpret_cast<IMG_LineShape*>(shape);
}

// The shape owns its point array, which must therefore come from the same job memory. The record
// goes last because the context pointer is read out of it.
int DestroyLine(IMG_GeometricShape* shape) {
    Free(shape->context, Line(shape)->points);
    SYS_Free(shape->context->jobMemory, shape);
    return 0;
}

int DestroyScanlines(IMG_GeometricShape* shape) {
    auto* s = reinterpret_cast<ScanlineSet*>(shape);
    Free(shape->context, s->starts);
    Free(shape->context, s->lengths);
    SYS_Free(shape->context->jobMemory, shape);
    return 0;
}

int DestroyRectangleSet(IMG_GeometricShape* shape) {
    auto* s = reinterpret_cast<IMG_RectangleSet*>(shape);
    // Only the value 1 makes the set release its arrays. With any other value they stay with the
    // caller, who must keep them alive as long as the set may be filled.
    if (s->owned == 1) {
        Free(shape->context, s->lines);
        Free(shape->context, s->columns);
        Free(shape->context, s->heights);
        Free(shape->context, s->x);
        Free(shape->context, s->widths);
    }
    SYS_Free(shape->context->jobMemory, shape);
    return 0;
}

// The polyline as a path: closed when it has more than three points and
// ends where it starts, else ended open.
IMG_Path* IMG_LineShape_ToPath(IMG_LineShape* line, IMG_GraphicsContext* gc, int32_t transform) {
    IMG_Path* path = IMG_Path_Create(line->head.context, gc);
    if (path == nullptr) {
        return nullptr;
    }
    // A line without points still yields a path, an empty one, so null means failure to the
    // callers.
    if (line->count > 0) {
        if (IMG_Path_MoveTo(path, line->points, line->count, transform) != 0) {
            IMG_Path_Destroy(path);
            return nullptr;
        }
        const IMG_Point& first = line->points[0];
        const IMG_Point& last = line->points[line->count - 1];
        // A closed triangle needs four points, such as (0,0), (10,0), (10,10), (0,0). With three
        // points, A, B, A only retraces one segment and stays open. The comparison is exact, so an
        // end that merely comes near the start does not close the path.
        if (line->count > 3 && first.x == last.x && first.y == last.y) {
            IMG_Path_Close(path);
        } else if (path->state == IMG_PATH_OPEN) {
            IMG_Path_End(path);
        }
    }
    return path;
}

// The point is taken by value, so transforming it in place leaves the shape's stored user
// coordinates intact for later paints. Snapping follows the transform because it adjusts device
// coordinates.
IMG_Point DevicePoint(const IMG_GraphicsContext* gc, IMG_Point p) {
    IMG_Matrix_TransformPoints(&gc->ctm, 1, &p, &p);
    if (gc->strokeAdjust) {
        IMG_SnapPoints(&p, 1);
    }
    return p;
}

bool Same(const IMG_Point& p, const IMG_Point& q) {
    return p.x == q.x && p.y == q.y;
}

// A solid polyline under a copy ROP, straight to the stroker.
int StrokeDirect(IMG_LineShape* line, IMG_Stroker* s, const IMG_GraphicsContext* gc) {
    const IMG_StrokerOps& ops = s->ops;
    const uint16_t n = line->count;
    int r = 0;
    // A single segment is handled apart: its caps and body are issued even when both points
    // coincide, whereas the longer form below drops coincident points. With zero or one point the
    // loop does not run and the result is 0.
    if (n <= 2) {
        for (uint16_t i = 1; i < n; ++i) {
            const IMG_Point p = DevicePoint(gc, line->points[i - 1]);
            const IMG_Point q = DevicePoint(gc, line->points[i]);
            // The second point passed to cap is the end being capped and the first is its
            // neighbour, so the two calls cover q and then p.
            if ((r = ops.cap(s, &p, &q)) != 0 || (r = ops.cap(s, &q, &p)) != 0 ||
                (r = ops.segment(s, &p, &q)) != 0) {
                return r;
            }
        }
        return 0;
    }
    const IMG_Point f = DevicePoint(gc, line->points[0]);
    // Through the loop p is the last distinct point, pp the one before it, f the start and second
    // the first point that differs from f. The end of the function needs all four to finish the
    // line.
    IMG_Point p = f, pp = f, second = f;
    bool haveSecond = false;
    for (uint16_t i = 1; i < n; ++i) {
        const IMG_Point t = DevicePoint(gc, line->points[i]);
        // Repeated points are dropped after transform and snapping, since distinct user points can
        // meet on the device and a zero-length segment gives a join no direction. For A, A, B, C
        // the calls are segment A-B, segment B-C, join at B, then the caps at C and A.
        if (Same(t, p)) {
            continue;
        }
        // The first segment has no predecessor, so no join is made here. What happens at f is
        // settled after the loop, once it is known whether the line returns there.
        if (!haveSecond) {
            second = t;
            haveSecond = true;
            if ((r = ops.segment(s, &f, &t)) != 0) {
                return r;
            }
        } else if ((r = ops.segment(s, &p, &t)) != 0 || (r = ops.join(s, &pp, &p, &t)) != 0) {
            return r;
        }
        pp = p;
        p = t;
    }
    if (!haveSecond) {
        return 0; // every point coincides
    }
    // A line that returns to its start gets a join there instead of two caps: A, B, C, A ends with
    // pp = C and second = B, giving the join C, A, B. For the retraced line A, B, A, pp equals
    // second and no join is made.
    if (Same(p, f)) {
        if (!Same(pp, second) && !Same(pp, f)) {
            return ops.join(s, &pp, &f, &second);
        }
        return 0;
    }
    if ((r = ops.cap(s, &pp, &p)) != 0) {
        return r;
    }
    return ops.cap(s, &second, &f);
}

// Checks a paint operation's arguments and runs `body` inside its tag
// bracket, closed whatever the body answers (the rectangle set's record
// carries the graphics context).
template <typename Body>
int InBracket(IMG_GeometricShape* shape, IMG_PageManagerInterface* pmi, IMG_TagFilter* tagFilter,
              IMG_GraphicsContext* gc, int32_t kind, int32_t stroke, Body body) {
    // The bodies dereference shape, pmi and gc without checks and rely on this test running first.
    // The tag filter is not tested here but handed on as it is.
    if (shape == nullptr || pmi == nullptr || gc == nullptr) {
        return -1;
    }
    const IMG_Tag tag{kind, stroke, kind == IMG_OBJECT_RECTANGLE_SET ? gc : nullptr, nullptr};
    return IMG_TagFilter_Bracket(tagFilter, pmi, &tag, body);
}

typedef int (*PathPaint)(IMG_Path* path, IMG_JobContext* context, IMG_PageManagerInterface* pmi,
                         IMG_TagFilter* tagFilter, IMG_GraphicsContext* gc);

// Paints a temporary path inside the open bracket (the path's own result
// does not fail the shape) and destroys it; -1 when there is no path.
int PaintPath(IMG_Path* path, PathPaint paint, IMG_GeometricShape* shape,
              IMG_PageManagerInterface* pmi, IMG_TagFilter* tagFilter, IMG_GraphicsContext* gc) {
    // Callers pass in the result of IMG_LineShape_ToPath unchecked, so its failure is caught here.
    // The path is consumed by this call and must not be used afterwards.
    if (path == nullptr) {
        return -1;
    }
    paint(path, shape->context, pmi, tagFilter, gc);
    return IMG_Path_Destroy(path) == 0 ? 0 : -1;
}

typedef int (*ShapeBody)(IMG_GeometricShape* shape, IMG_PageManagerInterface* pmi,
                         IMG_TagFilter* tagFilter, IMG_GraphicsContext* gc);

// The body inside the shape's bracket, closed whatever the body answers.
int Bracketed(ShapeBody body, int32_t kind, int32_t stroke, IMG_GeometricShape* shape,
              IMG_PageManagerInterface* pmi, IMG_TagFilter* tagFilter, IMG_GraphicsContext* gc) {
    // The lambda captures the parameters by reference, so the bracket has to run it before this
    // call returns.
    return InBracket(shape, pmi, tagFilter, gc, kind, stroke,
                     [&] { return body(shape, pmi, tagFilter, gc); });
}

} // namespace

IMG_GeometricShape* IMG_LineShape_Create(IMG_JobContext* context, uint16_t count,
                                         IMG_Point* points) {
    // On success the shape keeps the pointer itself, not a copy, and frees it when destroyed. On a
    // null return nothing has been freed and the caller still owns the array.
    if (points == nullptr && count != 0) {
        return nullptr;
    }
    auto* line = Allocate<IMG_LineShape>(context);
    if (line == nullptr) {
        return nullptr;
    }
    // The initialisers are positional and must follow the member order of the head.
    line->head = {DestroyLine, IMG_LineShape_Fill, Fail, IMG_LineShape_Stroke, NoPath, context};
    line->count = count;
    line->points = points;
    return &line->head;
}

IMG_GeometricShape* IMG_ScanlineSet_Create(IMG_JobContext* context, uint16_t count,
                                           IMG_Point* starts, uint16_t* lengths) {
    // Both arrays hold count entries, and starts[i] belongs with lengths[i].
    if (count != 0 && (starts == nullptr || lengths == nullptr)) {
        return nullptr;
    }
    auto* set = Allocate<ScanlineSet>(context);
    if (set == nullptr) {
        return nullptr;
    }
    set->head = {DestroyScanlines, IMG_ScanlineSet_Fill, Fail, ScanlineSetStroke, NoPath, context};
    set->count = count;
    set->starts = starts;
    set->lengths = lengths;
    return &set->head;
}

IMG_GeometricShape* IMG_RectangleSet_Create(IMG_JobContext* context, uint16_t rectangleCount,
                                            uint16_t blockCount, float startY, uint16_t* lines,
                                            uint16_t* columns, float* heights, float* x,
                                            float* widths, int32_t owned) {
    if (blockCount != 0 && (lines == nullptr || columns == nullptr || heights == nullptr)) {
        return nullptr;
    }
    // The blocks may not reach past the per-rectangle arrays.
    uint64_t total = 0;
    for (uint16_t b = 0; b < blockCount; ++b) {
        // The cast comes before the multiplication because two uint16_t values promote to int, and
        // 65535 * 65535 would overflow it. Blocks of 2 rows by 3 columns and 1 row by 4 columns
        // add up to 6 + 4 = 10.
        total += uint64_t(lines[b]) * columns[b];
    }
    // A rectangleCount above the total is accepted and the surplus entries are never drawn. The
    // fill indexes x and widths without a check, so it depends on this test and on lines and
    // columns staying unchanged afterwards.
    if (total > rectangleCount || (total != 0 && (x == nullptr || widths == nullptr))) {
        return nullptr;
    }
    // A null return leaves the five arrays unreleased even when owned is 1, so the caller must
    // still free them.
    auto* set = Allocate<IMG_RectangleSet>(context);
    if (set == nullptr) {
        return nullptr;
    }
    set->head = {DestroyRectangleSet, IMG_RectangleSet_Fill, Fail, NoStroke, NoPath, context};
    set->rectangleCount = rectangleCount;
    set->blockCount = blockCount;
    set->startY = startY;
    set->lines = lines;
    set->columns = columns;
    set->heights = heights;
    set->x = x;
    set->widths = widths;
    set->owned = owned;
    return &set->head;
}

int IMG_LineShape_Fill(IMG_GeometricShape* shape, IMG_PageManagerInterface* pmi,
                       IMG_TagFilter* tagFilter, IMG_GraphicsContext* gc) {
    return InBracket(shape, pmi, tagFilter, gc, IMG_OBJECT_GRAPHICS, 0, [&] {
        // The path is built inside the lambda so that shape and gc are read only after the null
        // checks. It holds untransformed points (0) to suit IMG_Path_Fill; transformed points (1)
        // go with the NOTRANSFORM fill, as in the scanline set.
        return PaintPath(IMG_LineShape_ToPath(Line(shape), gc, 0), IMG_Path_Fill, shape, pmi,
                         tagFilter, gc);
    });
}

namespace {

// The stroke inside the open bracket: a solid polyline under a copy ROP
// straight to the stroker, else its transformed path stroked (the path's
// own result does not fail the shape).
int IMG_LineShape_StrokeBody(IMG_GeometricShape* shape, IMG_PageManagerInterface* pmi,
                             IMG_TagFilter* tagFilter, IMG_GraphicsContext* gc) {
    if (gc->lineStyle <= 1 && IMG_GraphicsContext_IsCopyRop(gc)) {
        IMG_Stroker* stroker = IMG_Stroker_Create(shape->context, pmi, tagFilter, gc);
        if (stroker == nullptr) {
            return -1;
        }
        const int r = StrokeDirect(Line(shape), stroker, gc);
        // The stroker is destroyed before the result is looked at, so a failed stroke does not
        // leak it. On this route a stroker error does fail the shape.
        IMG_Stroker_Destroy(stroker);
        return r != 0 ? -1 : 0;
    }
    IMG_Path* path = IMG_LineShape_ToPath(Line(shape), gc, 1);
    if (path == nullptr) {
        return -1;
    }
    IMG_Path_Stroke(path, shape->context, pmi, tagFilter, gc);
    IMG_Path_Destroy(path);
    return 0;
}

} // namespace

int IMG_LineShape_Stroke(IMG_GeometricShape* shape, IMG_PageManagerInterface* pmi,
                         IMG_TagFilter* tagFilter, IMG_GraphicsContext* gc) {
    return Bracketed(IMG_LineShape_StrokeBody, IMG_OBJECT_GRAPHICS, 1, shape, pmi, tagFilter, gc);
}

namespace {

// Each scanline is the user rectangle from its start point (x, y) to
// (x + length, y + 1): device boxes under a right-angle transform, else
// one filled path each.
int IMG_ScanlineSet_FillBody(IMG_GeometricShape* shape, IMG_PageManagerInterface* pmi,
                             IMG_TagFilter* tagFilter, IMG_GraphicsContext* gc) {
    auto* set = reinterpret_cast<ScanlineSet*>(shape);
    // Under a right-angle transform a rectangle stays parallel to the device axes, so a box
    // describes it exactly and no path is needed.
    if (IMG_Matrix_GetOrientation(&gc->ctm) != IMG_ORIENT_NONE) {
        for (uint16_t i = 0; i < set->count; ++i) {
            const IMG_Point c0 = set->starts[i];
            const IMG_Point c1{c0.x + float(set->lengths[i]), c0.y + 1};
            IMG_Point mn{}, mx{};
            IMG_Matrix_TransformRectangle(&gc->ctm, &c0, &c1, &mn, &mx);
            // The box takes its rows first, rounded to integers, and then its x bounds unrounded.
            // Under an identity transform, start (10,5) with length 20 gives rows 5 and 6, the
            // latter then passed through IMG_Before, and x from 10 to 30.
            IMG_PMBox box{Trunc(mn.y + 0.5f), IMG_Before(Trunc(mx.y + 0.5f)), mn.x, mx.x};
            if (pmi->ops.FillBox(pmi, &box, 1, 1) != 0) {
                return -1;
            }
        }
        return 0;
    }
    // One path serves all scanlines and is reset after each fill; without the reset, earlier
    // rectangles would still be in it and be painted again.
    IMG_Path* path = IMG_Path_Create(shape->context, gc);
    if (path == nullptr) {
        return -1;
    }
    int r = 0;
    for (uint16_t i = 0; i < set->count && r == 0; ++i) {
        const IMG_Point s = set->starts[i];
        const float e = s.x + float(set->lengths[i]);
        const IMG_Point rest[3] = {{e, s.y}, {e, s.y + 1}, {s.x, s.y + 1}};
        // The chain stops at the first failing step, and the loop condition then ends the loop, so
        // the single destroy below covers both outcomes. Unlike in PaintPath, a failed fill here
        // fails the shape.
        if (IMG_Path_MoveTo(path, &s, 1, 1) != 0 || IMG_Path_LineTo(path, rest, 3, 1) != 0 ||
            IMG_Path_Close(path) != 0 ||
            IMG_Path_Fill_NOTRANSFORM(path, shape->context, pmi, tagFilter, gc) != 0 ||
            IMG_Path_Reset(path) != 0) {
            r = -1;
        }
    }
    IMG_Path_Destroy(path);
    return r;
}

} // namespace

int IMG_ScanlineSet_Fill(IMG_GeometricShape* shape, IMG_PageManagerInterface* pmi,
                         IMG_TagFilter* tagFilter, IMG_GraphicsContext* gc) {
    return Bracketed(IMG_ScanlineSet_FillBody, IMG_OBJECT_GRAPHICS, 0, shape, pmi, tagFilter, gc);
}

namespace {

// The rectangles block by block: y starts at the start y; block b has
// lines[b] rows of columns[b] rectangles, each row heights[b] high, each
// rectangle filled as an inclusive rectangle shape.
int IMG_RectangleSet_FillBody(IMG_GeometricShape* shape, IMG_PageManagerInterface* pmi,
                              IMG_TagFilter* tagFilter, IMG_GraphicsContext* gc) {
    auto* set = reinterpret_cast<IMG_RectangleSet*>(shape);
    float y = set->startY;
    // The index runs on across rows and blocks and is never reset: after a first block of 2 rows
    // by 3 columns, the second block starts at entry 6. The total checked at creation keeps it
    // inside x and widths.
    uint32_t n = 0;
    for (uint16_t b = 0; b < set->blockCount; ++b) {
        const float h = set->heights[b];
        for (uint16_t row = 0; row < set->lines[b]; ++row) {
            for (uint16_t column = 0; column < set->columns[b]; ++column, ++n) {
                const IMG_Point c0{set->x[n], y}, c1{set->x[n] + set->widths[n], y + h};
                IMG_GeometricShape* r = IMG_RectangleShape_Create(shape->context, &c0, &c1, 1);
                if (r == nullptr) {
                    return -1;
                }
                const int filled = r->fill(r, pmi, tagFilter, gc);
                // The temporary shape is destroyed before its result is tested, so a failure does
                // not leak it. Rectangles already painted stay painted.
                r->destroy(r);
                if (filled != 0) {
                    return -1;
                }
            }
            // The row height is added even when the block has no columns, so such a block leaves a
            // vertical gap. With start 100 and two rows of height 10, rows begin at 100 and 110
            // and the next block at 120.
            y += h;
        }
    }
    return 0;
}

} // namespace

int IMG_RectangleSet_Fill(IMG_GeometricShape* shape, IMG_PageManagerInterface* pmi,
                          IMG_TagFilter* tagFilter, IMG_GraphicsContext* gc) {
    // This object kind is what makes InBracket put the graphics context into the tag.
    return Bracketed(IMG_RectangleSet_FillBody, IMG_OBJECT_RECTANGLE_SET, 0, shape, pmi, tagFilter,
                     gc);
}
