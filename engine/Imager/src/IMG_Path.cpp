/*
 * Collects move, line and curve requests in an edge builder, then fills or strokes the figures
 * collected. The path is empty, holds a point, or has a figure open: a lone move records its
 * point, and the first line or curve after it opens the figure in the builder. Lines and curves
 * are refused while the path is empty. The current point and figure start are kept twice, as
 * stored in the builder and as the caller gave them. Filling hands the builder to the edge fill;
 * stroking walks it with a solid or dashed walker working on a stroker.
 */
#include "IMG_Path.h"

#include "IMG_PathWalker.h"
#include "IMG_Stroker.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "IMG_EdgeFill.h"
#include "IMG_GeometricShape.h"

namespace {

// The caller's points as the builder takes them: mapped through ctm (and
// snapped when asked) into a buffer on the stack for up to kStackPoints
// points, else into job memory given back when it goes out of scope; in
// device coordinates already, the caller's own points, not copied.
class DevicePoints {
  public:
    // No points and a failed allocation both leave points_ null, so callers test get() and treat
    // null as failure.
    DevicePoints(const IMG_Path* path, const IMG_Point* points, int32_t count, int32_t transform)
        : memory_(path->context->jobMemory) {
        if (points == nullptr || count < 1) {
            return;
        }
        if (!transform) {
            points_ = points;
            return;
        }
        IMG_Point* out = stack_;
        // 64 points still fit the stack buffer; 65 take job memory.
        if (count > kStackPoints) {
            owned_ = static_cast<IMG_Point*>(SYS_Alloc(memory_, sizeof(IMG_Point) * size_t(count)));
            if (owned_ == nullptr) {
                return;
            }
            out = owned_;
        }
        IMG_Matrix_TransformPoints(&path->gc->ctm, count, points, out);
        // Snapping happens only on this branch: points passed with transform 0 are used exactly as
        // given.
        if (path->gc->strokeAdjust) {
            IMG_SnapPoints(out, count);
        }
        points_ = out;
    }
    ~DevicePoints() {
        if (owned_ != nullptr) {
            SYS_Free(memory_, owned_);
        }
    }
    // A copy would free owned_ a second time, and its points_ could still point into the other
    // object's stack_.
    DevicePoints(const DevicePoints&) = delete;
    DevicePoints& operator=(const DevicePoints&) = delete;

    const IMG_Point* get() const { return points_; }

  private:
    static constexpr int32_t kStackPoints = 64;
    SYS_JobMemory* memory_;
    const IMG_Point* points_ = nullptr;
    IMG_Point* owned_ = nullptr;
    IMG_Point stack_[kStackPoints];
};

} // namespace

// The window outside which the path's curves are chords: the page widened by
// all a stroke of the current width can add around the path (half the width
// times the miter limit, at least a square cap's corner, and the widened thin
// lines). Points given in user space are seen through the transform. Dashed
// strokes measure their pattern along the path, so their curves keep their
// length: no window.
bool IMG_Path_CurveWindow(const IMG_Path* path, int32_t transform, IMG_FlattenWindow* window) {
    return path->gc->lineStyle < 2 && IMG_Path_StrokeWindow(path, transform, window);
}

bool IMG_Path_StrokeWindow(const IMG_Path* path, int32_t transform, IMG_FlattenWindow* window) {
    const IMG_GraphicsContext* gc = path->gc;
    const IMG_Matrix& m = gc->ctm;
    // The root of the summed squares is never less than the largest stretch of the matrix, so the
    // reach errs on the wide side under rotation or skew. With a = d = 2, b = c = 0, stroke width
    // 3 and miter limit 10, scale is about 2.83, half about 4.24 and reach about 46.4.
    const double scale =
        std::sqrt(double(m.a) * m.a + double(m.b) * m.b + double(m.c) * m.c + double(m.d) * m.d);
    const double half = 0.5 * std::fabs(double(gc->strokeWidth)) * scale;
    const double reach = half * std::max(2.0, double(gc->miterLimit)) + 4.0;
    return IMG_FlattenWindow_ForPage(path->context, transform ? nullptr : &m, reach, window);
}

namespace {

bool Usable(const IMG_Path* path) {
    return path != nullptr && path->context != nullptr && path->gc != nullptr &&
           path->builder != nullptr;
}

// Opens a figure at the device current point (state 2 to 0); on failure the
// path stays in state 2.
int OpenAtCurrentPoint(IMG_Path* path) {
    // An open figure is simply continued. An empty path would also get 0 here, so callers refuse
    // that state first.
    if (path->state != IMG_PATH_POINT) {
        return 0;
    }
    path->state = IMG_PATH_OPEN;
    if (IMG_EdgeBuilder_StartFigure(path->builder, &path->current, 1) != 0) {
        path->state = IMG_PATH_POINT;
        return -1;
    }
    return 0;
}

// Ends the open figure with `op` and returns to its start.
int Finish(IMG_Path* path, uint16_t op) {
    const int result = op == IMG_EDGE_CLOSE ? IMG_EdgeBuilder_CloseFigure(path->builder)
                                            : IMG_EdgeBuilder_EndFigure(path->builder);
    // The point and state go back even when the builder reports failure, so a following line
    // starts a new figure at the old figure's start.
    path->current = path->figureStart;
    path->currentUser = path->figureStartUser;
    path->state = IMG_PATH_POINT;
    return result;
}

int FillBody(IMG_Path* path, IMG_JobContext* context, IMG_PageManagerInterface* pmi,
             IMG_GraphicsContext* gc, int32_t mode) {
    if (!Usable(path) || context == nullptr || pmi == nullptr || gc == nullptr) {
        return -1;
    }
    // A store that lost a write is not painted.
    if (path->builder->write == nullptr ||
        (path->state == IMG_PATH_OPEN && IMG_EdgeBuilder_CloseFigure(path->builder) != 0)) {
        return -1;
    }
    return IMG_EdgeBuilder_Fill(mode, path->builder, context, pmi, gc);
}

int TaggedFill(IMG_Path* path, IMG_JobContext* context, IMG_PageManagerInterface* pmi,
               IMG_TagFilter* tagFilter, IMG_GraphicsContext* gc, int32_t mode) {
    // The second field tells the two uses apart: 0 for a fill, 1 in IMG_Path_Stroke. The callable
    // captures this function's arguments by reference, so it is valid only until this function
    // returns.
    const IMG_Tag tag = {1, 0, nullptr, nullptr};
    return IMG_TagFilter_Bracket(tagFilter, pmi, &tag,
                                 [&] { return FillBody(path, context, pmi, gc, mode); });
}

} // namespace

IMG_Path* IMG_Path_Create(IMG_JobContext* context, IMG_GraphicsContext* gc) {
    if (context == nullptr || gc == nullptr) {
        return nullptr;
    }
    void* memory = SYS_Alloc(context->jobMemory, sizeof(IMG_Path));
    if (memory == nullptr) {
        return nullptr;
    }
    // The builder is made before the path is constructed, so a failure here has only the raw block
    // to give back.
    IMG_EdgeBuilder* builder = IMG_EdgeBuilder_Create(context);
    if (builder == nullptr) {
        SYS_Free(context->jobMemory, memory);
        return nullptr;
    }
    auto* path = new (memory) IMG_Path{};
    path->context = context;
    path->gc = gc;
    path->builder = builder;
    path->state = IMG_PATH_EMPTY;
    return path;
}

int IMG_Path_Destroy(IMG_Path* path) {
    if (path == nullptr || path->context == nullptr) {
        return -1;
    }
    // The builder goes first because its pointer lives in the path. The path's block returns to
    // the job memory of its present context, which IMG_Path_Renew and IMG_Path_StrokeBody can
    // replace, so a replacing context has to use the same job memory.
    IMG_EdgeBuilder_Destroy(path->builder);
    SYS_Free(path->context->jobMemory, path);
    return 0;
}

int IMG_Path_Renew(IMG_Path* path, IMG_JobContext* context, IMG_GraphicsContext* gc) {
    if (path == nullptr || path->builder == nullptr || context == nullptr || gc == nullptr) {
        return -1;
    }
    // Held in a local because clearing the whole path below also clears path->builder.
    IMG_EdgeBuilder* builder = path->builder;
    // The builder as IMG_EdgeBuilder_Create leaves it: its first chunk alone
    // and empty, nothing open, no point held, writes accepted again.
    IMG_EdgeBuilder_ReleaseChunks(builder);
    if (IMG_EdgeBuilder_Reset(builder) != 0) {
        return -1;
    }
    builder->open = nullptr;
    // The new context is set only after the release and reset, which therefore still see the old
    // one. The first chunk survives and carries its own context pointer, so it is updated too.
    builder->context = context;
    builder->first->context = context;
    *path = IMG_Path{};
    path->context = context;
    path->gc = gc;
    path->builder = builder;
    path->state = IMG_PATH_EMPTY;
    return 0;
}

int IMG_Path_MoveTo(IMG_Path* path, const IMG_Point* points, int32_t count, int32_t transform) {
    if (!Usable(path) || points == nullptr || count < 1) {
        return -1;
    }
    // Points are mapped before anything changes, so a failed allocation leaves the path as it was.
    const DevicePoints device(path, points, count, transform);
    if (device.get() == nullptr) {
        return -1;
    }
    // A figure still open is ended without being closed.
    if (path->state == IMG_PATH_OPEN && IMG_EdgeBuilder_EndFigure(path->builder) != 0) {
        return -1;
    }
    path->figureStart = device.get()[0];
    path->figureStartUser = points[0];
    path->current = device.get()[count - 1];
    path->currentUser = points[count - 1];
    // A lone point adds nothing to the builder, so repeated single moves just replace one another.
    // With more points the figure opens at once: the first is its start and the last becomes the
    // current point.
    if (count == 1) {
        path->state = IMG_PATH_POINT;
        return 0;
    }
    path->state = IMG_PATH_OPEN;
    return IMG_EdgeBuilder_StartFigure(path->builder, device.get(), count);
}

int IMG_Path_LineTo(IMG_Path* path, const IMG_Point* points, int32_t count, int32_t transform) {
    if (!Usable(path) || points == nullptr || count < 1 || path->state == IMG_PATH_EMPTY) {
        return -1;
    }
    const DevicePoints device(path, points, count, transform);
    // Mapping is checked before opening, so running out of memory does not leave a figure holding
    // only its start point.
    if (device.get() == nullptr || OpenAtCurrentPoint(path) != 0) {
        return -1;
    }
    const int result = IMG_EdgeBuilder_AddLines(path->builder, device.get(), count);
    path->current = device.get()[count - 1];
    path->currentUser = points[count - 1];
    return result;
}

int IMG_Path_CurveTo(IMG_Path* path, const IMG_Point* points, int32_t count, int32_t transform) {
    // Each curve takes three points, two controls and an end: 6 points give two curves, 4 are
    // refused. A count of 0 succeeds without opening a figure.
    if (!Usable(path) || count < 0 || count % 3 != 0 || path->state == IMG_PATH_EMPTY ||
        (count > 0 && points == nullptr)) {
        return -1;
    }
    if (count == 0) {
        return 0;
    }
    if (OpenAtCurrentPoint(path) != 0) {
        return -1;
    }
    IMG_FlattenWindow window;
    const bool windowed = IMG_Path_CurveWindow(path, transform, &window);
    for (int32_t i = 0; i < count; i += 3) {
        IMG_Point p[3] = {points[i], points[i + 1], points[i + 2]};
        if (transform) {
            IMG_Matrix_TransformPoints(&path->gc->ctm, 3, p, p);
            if (path->gc->strokeAdjust) {
                // Only the end point is snapped here; the control points stay where the transform
                // put them.
                IMG_SnapPoints(&p[2], 1);
            }
        }
        // The record takes start, end, then the two controls, so p[2] comes before p[0] and p[1].
        const IMG_Bezier curve = {path->current, p[2], p[0], p[1]};
        if (IMG_EdgeBuilder_AddBeziersIn(path->builder, &curve, 1, windowed ? &window : nullptr) !=
            0) {
            return -1;
        }
        // Advancing inside the loop makes this end the start of the next curve. If a later curve
        // fails, the earlier ones stay and the current point is the end of the last one added.
        path->current = p[2];
        path->currentUser = points[i + 2];
    }
    return 0;
}

int IMG_Path_Close(IMG_Path* path) {
    if (!Usable(path)) {
        return -1;
    }
    return path->state == IMG_PATH_OPEN ? Finish(path, IMG_EDGE_CLOSE) : 0;
}

// Unlike IMG_Path_Close, which returns 0 when no figure is open, this returns -1.
int IMG_Path_End(IMG_Path* path) {
    if (!Usable(path) || path->state != IMG_PATH_OPEN) {
        return -1;
    }
    return Finish(path, IMG_EDGE_END);
}

int IMG_Path_GetCurrentPoint(IMG_Path* path, IMG_Point* out, int32_t device) {
    if (path == nullptr || out == nullptr || path->state == IMG_PATH_EMPTY) {
        return -1;
    }
    *out = device ? path->current : path->currentUser;
    return 0;
}

int IMG_Path_Reset(IMG_Path* path) {
    if (!Usable(path)) {
        return -1;
    }
    // The old points are left in place, but the empty state makes lines, curves and current-point
    // queries refuse until the next move.
    path->state = IMG_PATH_EMPTY;
    return IMG_EdgeBuilder_Reset(path->builder);
}

int IMG_Path_Fill_NOTRANSFORM(IMG_Path* path, IMG_JobContext* context,
                              IMG_PageManagerInterface* pmi, IMG_TagFilter* tagFilter,
                              IMG_GraphicsContext* gc) {
    return TaggedFill(path, context, pmi, tagFilter, gc, IMG_FILL_DEVICE);
}

int IMG_Path_Fill(IMG_Path* path, IMG_JobContext* context, IMG_PageManagerInterface* pmi,
                  IMG_TagFilter* tagFilter, IMG_GraphicsContext* gc) {
    return TaggedFill(path, context, pmi, tagFilter, gc, IMG_FILL_USER);
}

// Same fill as IMG_Path_Fill without going through the tag filter.
int IMG_Path_FillUntagged(IMG_Path* path, IMG_JobContext* context, IMG_PageManagerInterface* pmi,
                          IMG_GraphicsContext* gc) {
    return FillBody(path, context, pmi, gc, IMG_FILL_USER);
}

int IMG_Path_FillUntaggedNoTransform(IMG_Path* path, IMG_JobContext* context,
                                     IMG_PageManagerInterface* pmi, IMG_GraphicsContext* gc) {
    return FillBody(path, context, pmi, gc, IMG_FILL_DEVICE);
}

int IMG_Path_Stroke(IMG_Path* path, IMG_JobContext* context, IMG_PageManagerInterface* pmi,
                    IMG_TagFilter* tagFilter, IMG_GraphicsContext* gc) {
    const IMG_Tag tag = {1, 1, nullptr, nullptr};
    return IMG_TagFilter_Bracket(tagFilter, pmi, &tag, [&] {
        return IMG_Path_StrokeBody(path, gc, context, pmi, tagFilter);
    });
}

int IMG_Path_StrokeBody(IMG_Path* path, IMG_GraphicsContext* gc, IMG_JobContext* context,
                        IMG_PageManagerInterface* pmi, IMG_TagFilter* tagFilter) {
    if (!Usable(path) || context == nullptr || pmi == nullptr || gc == nullptr) {
        return -1;
    }
    // A store that lost a write is not stroked; an open figure ends open
    // (the path's state stays).
    if (path->builder->write == nullptr ||
        (path->state == IMG_PATH_OPEN && IMG_EdgeBuilder_EndFigure(path->builder) != 0)) {
        return -1;
    }
    // The path keeps this context and gc after the stroke, so points added later are mapped
    // through this gc's transform.
    path->context = context;
    path->gc = gc;
    IMG_Stroker* stroker = IMG_Stroker_Create(context, pmi, tagFilter, gc);
    if (stroker == nullptr) {
        return -1;
    }
    // Styles 0 and 1 are solid, 2 and above dashed, the same split that IMG_Path_CurveWindow uses
    // to leave dashed curves unwindowed.
    IMG_PathWalker* walker = gc->lineStyle <= 1
                                 ? IMG_PathWalker_CreateSolid(context, pmi, gc, path, stroker)
                                 : IMG_PathWalker_CreateDashed(context, pmi, gc, path, stroker);
    if (walker == nullptr) {
        IMG_Stroker_Destroy(stroker);
        return -1;
    }
    int result = IMG_PathWalker_Walk(walker, path->builder);
    // Under XOR, for example, a pixel covered by two overlapping pieces would be painted twice and
    // return to its former colour.
    if (result == 0 && !IMG_GraphicsContext_IsCopyRop(gc) && stroker->outline != nullptr) {
        // Overlapping pieces are painted once under raster operations that
        // are not idempotent. An outline that lost a write is not filled.
        result =
            stroker->outline->builder->write == nullptr ? -1 : IMG_Stroker_FillOutline(stroker);
    }
    // Reached on success and failure alike; the walker was created with the stroker, so it is
    // destroyed first.
    IMG_PathWalker_Destroy(walker);
    IMG_Stroker_Destroy(stroker);
    return result;
}
