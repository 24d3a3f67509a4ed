// The rectangle shape (see IMG_GeometricShape.h).
#include <cmath>
#include <new>

#include "IMG_GeometricShape.h"
#include "IMG_Imager.h"
#include "IMG_Path.h"
#include "IMG_Stroker.h"
#include "vast/saturate.h"

namespace {

// Values are cut toward zero, so callers add 0.5 first to round a device coordinate.
int32_t Trunc(float v) {
    return vast::saturate_cast<int32_t>(v);
}

// The cast holds only while head is the first member: Create hands out the address of head, and
// this turns it back into the whole rectangle.
IMG_RectangleShape* Rect(IMG_GeometricShape* shape) {
    return reinterpret_cast<IMG_RectangleShape*>(shape);
}

// The far user edges x1 and y1 of a non-inclusive rectangle are pulled in by
// one device pixel: at the device minimum where the transform reverses that
// axis, else at the maximum.
void IMG_RectangleShape_AdjustExclusive(const IMG_GraphicsContext* gc, IMG_Point* minimum,
                                        IMG_Point* maximum) {
    int flipX = 0, flipY = 0;
    // When no flips can be had for the matrix, both corners stay as they are.
    if (IMG_Matrix_GetOrientationFlips(IMG_Matrix_GetOrientation(&gc->ctm), &flipX, &flipY) != 0) {
        return;
    }
    // Device x from 10 to 20 becomes 10 to 19, or 11 to 20 when the axis is reversed.
    if (flipX) {
        minimum->x += 1.0f;
    } else {
        maximum->x -= 1.0f;
    }
    if (flipY) {
        minimum->y += 1.0f;
    } else {
        maximum->y -= 1.0f;
    }
}

// A body runs with r, pmi and gc already checked; the tag filter is handed on unchecked.
typedef int (*RectangleBody)(IMG_RectangleShape* r, IMG_PageManagerInterface* pmi,
                             IMG_TagFilter* tagFilter, IMG_GraphicsContext* gc);

// The body inside the shape's bracket (the tag record carries the graphics
// context and the thin-line test), closed whatever the body answers.
int Bracketed(RectangleBody body, int32_t stroke, IMG_GeometricShape* shape,
              IMG_PageManagerInterface* pmi, IMG_TagFilter* tagFilter, IMG_GraphicsContext* gc) {
    if (shape == nullptr || pmi == nullptr || gc == nullptr) {
        return -1;
    }
    IMG_RectangleShape* r = Rect(shape);
    // The test and the tag that points at it live on this stack frame, so they are good only until
    // the bracket returns.
    IMG_ThinLineTest test{shape->context, IMG_ThinLineTest_IsThin, r};
    const IMG_Tag tag{1, stroke, gc, &test};
    return IMG_TagFilter_Bracket(tagFilter, pmi, &tag, [&] { return body(r, pmi, tagFilter, gc); });
}

} // namespace

// Moves each coordinate to the nearest whole number plus a quarter: 10.6 gives 10.85, cut to 10,
// so 10.25; 10.8 gives 11.05, so 11.25.
void IMG_SnapPoints(IMG_Point* points, int count) {
    for (int i = 0; i < count; ++i) {
        points[i].x = float(Trunc(points[i].x - 0.25f + 0.5f)) + 0.25f;
        points[i].y = float(Trunc(points[i].y - 0.25f + 0.5f)) + 0.25f;
    }
}

// The answer goes to *out and the result is 0 on every path. Mode 1 answers thin without looking
// at the shape.
int IMG_ThinLineTest_IsThin(IMG_ThinLineTest* test, int32_t mode, const IMG_GraphicsContext* gc,
                            uint8_t* out) {
    if (out == nullptr) {
        return 0;
    }
    *out = 0;
    if (mode == 1) {
        *out = 1;
        return 0;
    }
    // With no data to measure by, or a turned matrix, the answer stays 0.
    if (test == nullptr || test->shape == nullptr || gc == nullptr || test->context == nullptr ||
        test->context->job == nullptr || IMG_Matrix_GetOrientation(&gc->ctm) == IMG_ORIENT_NONE) {
        return 0;
    }
    const IMG_RectangleShape* r = test->shape;
    const IMG_Point c0{r->x0, r->y0}, c1{r->x1, r->y1};
    IMG_Point mn{}, mx{};
    IMG_Matrix_TransformRectangle(&gc->ctm, &c0, &c1, &mn, &mx);
    const double dx = double(mx.x) - mn.x, dy = double(mx.y) - mn.y;
    // The limits are set for a resolution of 200 and grow with the output. At 600 the scale is 3:
    // a side of up to 24 pixels is thin, and so is a box of 25 by 30, since its area of 750 is
    // below 900.
    const double rx = test->context->job->outputResolutionX / 200.0;
    const double ry = test->context->job->outputResolutionY / 200.0;
    const double area = dx * dy;
    *out = (dx <= 8 * rx || dy <= 8 * ry || (area > 0 && area < 100 * rx * ry)) ? 1 : 0;
    return 0;
}

IMG_GeometricShape* IMG_RectangleShape_Create(IMG_JobContext* context, const IMG_Point* corner0,
                                              const IMG_Point* corner1, uint8_t inclusive) {
    if (context == nullptr || corner0 == nullptr || corner1 == nullptr) {
        return nullptr;
    }
    // The rectangle lives in the job memory of its context, and Destroy must give it back to the
    // same pool.
    void* memory = SYS_Alloc(context->jobMemory, sizeof(IMG_RectangleShape));
    if (memory == nullptr) {
        return nullptr;
    }
    auto* r = new (memory) IMG_RectangleShape{};
    r->head = {IMG_RectangleShape_Destroy,         IMG_RectangleShape_Fill,
               IMG_RectangleShape_FillNoTransform, IMG_RectangleShape_Stroke,
               IMG_RectangleShape_AddToPath,       context};
    // Corners given the other way round are ordered: every fill and stroke
    // of the shape reads them as smallest and largest.
    r->x0 = std::fmin(corner0->x, corner1->x);
    r->y0 = std::fmin(corner0->y, corner1->y);
    r->x1 = std::fmax(corner0->x, corner1->x);
    r->y1 = std::fmax(corner0->y, corner1->y);
    r->inclusive = inclusive;
    return &r->head;
}

// The block is freed without running a destructor, so members must not come to own anything that
// needs one.
int IMG_RectangleShape_Destroy(IMG_GeometricShape* shape) {
    if (shape == nullptr || shape->context == nullptr) {
        return -1;
    }
    SYS_Free(shape->context->jobMemory, shape);
    return 0;
}

// Builds the outline from the stored user corners, without regard to inclusive. The caller owns
// the path and must destroy it; on failure the half-built path is destroyed here and null
// returned.
IMG_Path* IMG_RectangleShape_ToPath(IMG_RectangleShape* r, IMG_GraphicsContext* gc) {
    IMG_Path* path = IMG_Path_Create(r->head.context, gc);
    if (path == nullptr) {
        return nullptr;
    }
    const IMG_Point start{r->x0, r->y0};
    // Three corners are enough, as closing the figure supplies the side back to the start.
    const IMG_Point rest[3] = {{r->x1, r->y0}, {r->x1, r->y1}, {r->x0, r->y1}};
    if (IMG_Path_MoveTo(path, &start, 1, 1) != 0 || IMG_Path_LineTo(path, rest, 3, 1) != 0 ||
        IMG_Path_Close(path) != 0) {
        IMG_Path_Destroy(path);
        return nullptr;
    }
    return path;
}

// Takes corners already in device space, as copies, so the changes below don't reach the caller.
int IMG_RectangleShape_FillBox(IMG_RectangleShape* r, IMG_PageManagerInterface* pmi,
                               IMG_GraphicsContext* gc, IMG_Point minimum, IMG_Point maximum) {
    if (r == nullptr || pmi == nullptr || gc == nullptr) {
        return -1;
    }
    // Snapping comes before the pull: with a far edge of 20 the snap gives 20.25 and the
    // whole-pixel pull 19.25, still on the quarter.
    if (gc->strokeAdjust) {
        IMG_SnapPoints(&minimum, 1);
        IMG_SnapPoints(&maximum, 1);
    }
    if (!r->inclusive) {
        IMG_RectangleShape_AdjustExclusive(gc, &minimum, &maximum);
    }
    // Rows are rounded to whole numbers here, while x keeps its fraction.
    IMG_PMBox box{Trunc(minimum.y + 0.5f), IMG_Before(Trunc(maximum.y + 0.5f)), minimum.x,
                  maximum.x};
    uint8_t addX = 1, addY = 1;
    // addX and addY drop to 0 only for an axis widened below.
    if (gc->fillGraphicMode && (gc->clipFigure || IMG_GraphicsContext_IsCopyRop(gc))) {
        // A thin box with no pixel centre inside still paints one pixel.
        if (minimum.x < maximum.x && Trunc(minimum.x + 0.5f) >= Trunc(maximum.x + 0.5f)) {
            // From 10.6 to 11.2 both edges round to 11; the middle, 10.9, rounds to 11 too, and
            // the box becomes 11 to 12. A box of zero width fails the strict comparison above and
            // is not widened.
            const int32_t m = Trunc((minimum.x + maximum.x) * 0.5f + 0.5f);
            box.x0 = float(m);
            box.x1 = float(m) + 1.0f;
            addX = 0;
        }
        if (minimum.y < maximum.y && box.y0 > box.y1) {
            box.y0 = box.y1 = Trunc((minimum.y + maximum.y) * 0.5f + 0.5f);
            addY = 0;
        }
    }
    return pmi->ops.FillBox(pmi, &box, addX, addY);
}

namespace {

// The fill inside the open bracket: a turned rectangle as a path (a failed
// fill fails it), else its device box.
int IMG_RectangleShape_FillBody(IMG_RectangleShape* r, IMG_PageManagerInterface* pmi,
                                IMG_TagFilter* tagFilter, IMG_GraphicsContext* gc) {
    // A turned rectangle has no upright device box, so only its outline can describe it.
    if (IMG_Matrix_GetOrientation(&gc->ctm) == IMG_ORIENT_NONE) {
        IMG_Path* path = IMG_RectangleShape_ToPath(r, gc);
        if (path == nullptr) {
            return -1;
        }
        const int filled = IMG_Path_Fill_NOTRANSFORM(path, r->head.context, pmi, tagFilter, gc);
        IMG_Path_Destroy(path);
        return filled == 0 ? 0 : -1;
    }
    const IMG_Point c0{r->x0, r->y0}, c1{r->x1, r->y1};
    IMG_Point minimum{}, maximum{};
    IMG_Matrix_TransformRectangle(&gc->ctm, &c0, &c1, &minimum, &maximum);
    return IMG_RectangleShape_FillBox(r, pmi, gc, minimum, maximum) != 0 ? -1 : 0;
}

} // namespace

int IMG_RectangleShape_Fill(IMG_GeometricShape* shape, IMG_PageManagerInterface* pmi,
                            IMG_TagFilter* tagFilter, IMG_GraphicsContext* gc) {
    return Bracketed(IMG_RectangleShape_FillBody, 0, shape, pmi, tagFilter, gc);
}

// Uses the stored corners as device coordinates and opens no bracket. The shape is checked here
// because its corners are read before FillBox makes its own checks.
int IMG_RectangleShape_FillNoTransform(IMG_GeometricShape* shape, IMG_PageManagerInterface* pmi,
                                       IMG_GraphicsContext* gc) {
    if (shape == nullptr) {
        return -1;
    }
    IMG_RectangleShape* r = Rect(shape);
    return IMG_RectangleShape_FillBox(r, pmi, gc, IMG_Point{r->x0, r->y0}, IMG_Point{r->x1, r->y1});
}

namespace {

// The stroke inside the open bracket: dashed or turned, the outline as a
// path, stroked (the path stroke's own result does not fail the shape);
// else the four sides and joins straight to the stroker.
int IMG_RectangleShape_StrokeBody(IMG_RectangleShape* r, IMG_PageManagerInterface* pmi,
                                  IMG_TagFilter* tagFilter, IMG_GraphicsContext* gc) {
    // The direct route below draws only solid, upright sides.
    if (gc->lineStyle >= 2 || IMG_Matrix_GetOrientation(&gc->ctm) == IMG_ORIENT_NONE) {
        IMG_Path* path = IMG_RectangleShape_ToPath(r, gc);
        if (path == nullptr) {
            return -1;
        }
        IMG_Path_Stroke(path, r->head.context, pmi, tagFilter, gc);
        IMG_Path_Destroy(path);
        return 0;
    }
    IMG_Stroker* stroker = IMG_Stroker_Create(r->head.context, pmi, tagFilter, gc);
    if (stroker == nullptr) {
        return -1;
    }
    const IMG_Point c0{r->x0, r->y0}, c1{r->x1, r->y1};
    IMG_Point a{}, c{};
    IMG_Matrix_TransformRectangle(&gc->ctm, &c0, &c1, &a, &c);
    // Pull, inset and snap run in this order, so the snap has the last word on where the centre
    // lines lie.
    if (!r->inclusive) {
        IMG_RectangleShape_AdjustExclusive(gc, &a, &c);
    }
    const float w = stroker->deviceWidth;
    // With a width of 4, edges at 10 and 110 move to 12 and 108, and the stroke's outer edges fall
    // on 10 and 110 again.
    if (gc->lineStyle == 0 && w > 1.0f) {
        // The stroke lies inside the rectangle.
        a.x += w / 2, a.y += w / 2;
        c.x -= w / 2, c.y -= w / 2;
    }
    if (gc->strokeAdjust) {
        IMG_SnapPoints(&a, 1);
        IMG_SnapPoints(&c, 1);
    }
    // The other two corners are made only now, from the adjusted ones, which keeps the sides
    // upright.
    const IMG_Point b{c.x, a.y}, d{a.x, c.y};
    const IMG_StrokerOps& ops = stroker->ops;
    // Each side is followed by the join at its end, and the last join, at a, closes the figure, so
    // no caps are sent.
    ops.segment(stroker, &a, &b);
    ops.join(stroker, &a, &b, &c);
    ops.segment(stroker, &b, &c);
    ops.join(stroker, &b, &c, &d);
    ops.segment(stroker, &c, &d);
    ops.join(stroker, &c, &d, &a);
    ops.segment(stroker, &d, &a);
    ops.join(stroker, &d, &a, &b);
    // This must come before the stroker is destroyed, as the outline is reached through it.
    if (!IMG_GraphicsContext_IsCopyRop(gc) && stroker->outline != nullptr &&
        stroker->outline->builder->write != nullptr) {
        IMG_Stroker_FillOutline(stroker);
    }
    IMG_Stroker_Destroy(stroker);
    return 0;
}

} // namespace

int IMG_RectangleShape_Stroke(IMG_GeometricShape* shape, IMG_PageManagerInterface* pmi,
                              IMG_TagFilter* tagFilter, IMG_GraphicsContext* gc) {
    return Bracketed(IMG_RectangleShape_StrokeBody, 1, shape, pmi, tagFilter, gc);
}

// Adding a rectangle to a path is refused and the path left untouched.
int IMG_RectangleShape_AddToPath(IMG_GeometricShape*, IMG_Path*, IMG_GraphicsContext*, int32_t) {
    return -1;
}
