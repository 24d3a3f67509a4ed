// Recorded drawing commands (see IMG_CommandGraphics.h).
#include "IMG_CommandGraphics.h"

#include "IMG_CommandKind.h"

using namespace img_command;

namespace {

// Implements the recorded shapes: a creator stores the arguments of one drawing call in a command,
// and the operations installed on it compare it with another, replay it into a filter, and free
// what it holds. Shapes with arrays keep pointers to them and pass them through LendAll at replay,
// guided by handOver; shapes made of plain values pass their own fields. Circles, ellipses, round
// rectangles and Bezier curves come in two forms, drawn or added to a path, chosen by a flag
// stored at creation. That flag also decides the command class, so the two have to agree.
constexpr const char kModule[] = "Imager\\RopReduction\\src\\IMG_CommandGraphics";

// Any nonzero value counts as drawing, the same test the Execute functions apply to the stored
// flag.
uint8_t ShapeClass(uint8_t drawing) {
    return drawing ? IMG_COMMAND_CLASS_DRAWING : IMG_COMMAND_CLASS_PATH;
}

// --- DrawLine ---------------------------------------------------------------------------------

int DrawLineCompare(IMG_Command* a, IMG_Command* b, uint8_t* equal) {
    return Compare<IMG_Command_DrawLine>(a, b, equal, [](auto& x, auto& y) {
        // The counts are compared first, so the length taken from x also holds for y. A point
        // takes 8 bytes.
        return x.count == y.count && IMG_Command_SameBytes(x.points, y.points, size_t(x.count) * 8);
    });
}

int DrawLineExecute(IMG_Command* c, IMG_CommandFilter* f, int32_t handOver) {
    auto* r = As<IMG_Command_DrawLine>(c);
    // The creator stores the pointer unchecked, so a missing array is caught here, before anything
    // reaches the filter.
    if (!Ready(c, f) || r->points == nullptr) {
        return -1;
    }
    // Three points, for example, make 24 bytes.
    Lent lent[] = {{Slot(r->points), size_t(r->count) * 8}};
    if (LendAll(c, lent, handOver) != 0) {
        return -1;
    }
    // The filter gets the buffer LendAll left in the entry, not r->points; replay must go through
    // it for handOver to have effect.
    return f->ops.DrawLine(f, r->count, static_cast<IMG_Point*>(lent[0].buffer));
}

int DrawLineRelease(IMG_Command* c) {
    // The command owns its points, which is why the array given to the creator must not be freed
    // by its caller as well.
    return Release<IMG_Command_DrawLine>(c, [c](auto& r) { IMG_Command_FreeData(c, r.points); });
}

// --- DrawRectangle ----------------------------------------------------------------------------

int DrawRectangleCompare(IMG_Command* a, IMG_Command* b, uint8_t* equal) {
    return Compare<IMG_Command_DrawRectangle>(a, b, equal, [](auto& x, auto& y) {
        // Corners are compared in the order they were given, so the same rectangle described from
        // its opposite corners counts as different.
        return SamePoint(x.first, y.first) && SamePoint(x.second, y.second) && x.flag == y.flag;
    });
}

// There is no array to hand over, so handOver is ignored. The filter receives pointers to the
// command's own corners.
int DrawRectangleExecute(IMG_Command* c, IMG_CommandFilter* f, int32_t) {
    auto* r = As<IMG_Command_DrawRectangle>(c);
    return Ready(c, f) ? f->ops.DrawRectangle(f, &r->first, &r->second, r->flag) : -1;
}

// --- DrawRectangleSet -------------------------------------------------------------------------

struct SetLengths {
    size_t lines, columns, heights, x, widths;
};
// Byte lengths of the five arrays: three run per block and two per rectangle. Six rectangles in
// two blocks give 4, 4, 8, 24 and 24 bytes, 64 in all.
SetLengths LengthsOf(uint16_t nrect, uint16_t blocks) {
    return {size_t(blocks) * 2, size_t(blocks) * 2, size_t(blocks) * 4, size_t(nrect) * 4,
            size_t(nrect) * 4};
}

int DrawRectangleSetCompare(IMG_Command* a, IMG_Command* b, uint8_t* equal) {
    return Compare<IMG_Command_DrawRectangleSet>(a, b, equal, [](auto& p, auto& q) {
        // Lengths from p serve both sides because nrect and blocks are compared before the arrays
        // are touched. The arrays are matched byte by byte, so a height of 0.0 and one of -0.0
        // differ there, while value is compared as a number.
        const SetLengths n = LengthsOf(p.nrect, p.blocks);
        return p.nrect == q.nrect && p.blocks == q.blocks && p.value == q.value &&
               IMG_Command_SameBytes(p.lines, q.lines, n.lines) && IMG_Command_SameBytes(p.columns, q.columns, n.columns) &&
               IMG_Command_SameBytes(p.heights, q.heights, n.heights) && IMG_Command_SameBytes(p.x, q.x, n.x) &&
               IMG_Command_SameBytes(p.widths, q.widths, n.widths);
    });
}

// The shape below frees the arrays it is handed (trailing value 1).
int DrawRectangleSetExecute(IMG_Command* c, IMG_CommandFilter* f, int32_t handOver) {
    auto* r = As<IMG_Command_DrawRectangleSet>(c);
    if (!Ready(c, f) || r->x == nullptr || r->widths == nullptr) {
        return -1;
    }
    const SetLengths n = LengthsOf(r->nrect, r->blocks);
    // The position in this list is the index used in the call below; both must be changed
    // together.
    Lent lent[] = {{Slot(r->lines), n.lines},
                   {Slot(r->columns), n.columns},
                   {Slot(r->heights), n.heights},
                   {Slot(r->x), n.x},
                   {Slot(r->widths), n.widths}};
    if (LendAll(c, lent, handOver) != 0) {
        return -1;
    }
    return f->ops.DrawRectangleSet(f, r->nrect, r->blocks, r->value,
                                   static_cast<uint16_t*>(lent[0].buffer),
                                   static_cast<uint16_t*>(lent[1].buffer),
                                   static_cast<float*>(lent[2].buffer),
                                   static_cast<float*>(lent[3].buffer),
                                   static_cast<float*>(lent[4].buffer), 1);
}

// Shared by the release operation and by a creator that failed halfway. The pointers are cleared
// so that the freed arrays cannot be reached through the command again.
void FreeSetArrays(IMG_Command* c, IMG_Command_DrawRectangleSet& r) {
    IMG_Command_FreeData(c, r.lines);
    IMG_Command_FreeData(c, r.columns);
    IMG_Command_FreeData(c, r.heights);
    IMG_Command_FreeData(c, r.x);
    IMG_Command_FreeData(c, r.widths);
    r.lines = r.columns = nullptr;
    r.heights = r.x = r.widths = nullptr;
}

int DrawRectangleSetRelease(IMG_Command* c) {
    return Release<IMG_Command_DrawRectangleSet>(c, [c](auto& r) { FreeSetArrays(c, r); });
}

// --- DrawScanline -----------------------------------------------------------------------------

int DrawScanlineCompare(IMG_Command* a, IMG_Command* b, uint8_t* equal) {
    return Compare<IMG_Command_DrawScanline>(a, b, equal, [](auto& x, auto& y) {
        // Both arrays run by the same count, with 8 bytes for a start point and 2 for a length.
        return x.count == y.count && IMG_Command_SameBytes(x.starts, y.starts, size_t(x.count) * 8) &&
               IMG_Command_SameBytes(x.lengths, y.lengths, size_t(x.count) * 2);
    });
}

int DrawScanlineExecute(IMG_Command* c, IMG_CommandFilter* f, int32_t handOver) {
    auto* r = As<IMG_Command_DrawScanline>(c);
    // Starts and lengths belong together; with either one missing the command is refused.
    if (!Ready(c, f) || r->starts == nullptr || r->lengths == nullptr) {
        return -1;
    }
    // For three scanlines this lends 24 bytes of starts and 6 bytes of lengths.
    Lent lent[] = {{Slot(r->starts), size_t(r->count) * 8},
                   {Slot(r->lengths), size_t(r->count) * 2}};
    if (LendAll(c, lent, handOver) != 0) {
        return -1;
    }
    return f->ops.DrawScanline(f, r->count, static_cast<IMG_Point*>(lent[0].buffer),
                               static_cast<uint16_t*>(lent[1].buffer));
}

int DrawScanlineRelease(IMG_Command* c) {
    return Release<IMG_Command_DrawScanline>(c, [c](auto& r) {
        IMG_Command_FreeData(c, r.starts);
        IMG_Command_FreeData(c, r.lengths);
    });
}

// --- Circle, Ellipse, RoundRectangle ----------------------------------------------------------

int CircleCompare(IMG_Command* a, IMG_Command* b, uint8_t* equal) {
    return Compare<IMG_Command_Circle>(a, b, equal, [](auto& x, auto& y) {
        // Values are compared exactly, without tolerance or normalising: arcs from 0 to 90 and
        // from 360 to 450 count as different. The drawn form and the path form of one circle
        // differ too.
        return SamePoint(x.centre, y.centre) && x.radius == y.radius &&
               x.startAngle == y.startAngle && x.endAngle == y.endAngle && x.kind == y.kind &&
               x.drawing == y.drawing;
    });
}

int CircleExecute(IMG_Command* c, IMG_CommandFilter* f, int32_t) {
    auto* r = As<IMG_Command_Circle>(c);
    if (!Ready(c, f)) {
        return -1;
    }
    // Both operations take the same arguments, so a single call serves either form once the slot
    // is picked.
    auto slot = r->drawing ? f->ops.Circle : f->ops.AddCirclePath;
    return slot(f, &r->centre, r->radius, r->startAngle, r->endAngle, r->kind);
}

int EllipseCompare(IMG_Command* a, IMG_Command* b, uint8_t* equal) {
    return Compare<IMG_Command_Ellipse>(a, b, equal, [](auto& x, auto& y) {
        // The radii are matched each in its own place, so an ellipse of 3 by 5 differs from one of
        // 5 by 3.
        return SamePoint(x.centre, y.centre) && x.rx == y.rx && x.ry == y.ry &&
               x.startAngle == y.startAngle && x.endAngle == y.endAngle && x.kind == y.kind &&
               x.drawing == y.drawing;
    });
}

int EllipseExecute(IMG_Command* c, IMG_CommandFilter* f, int32_t) {
    auto* r = As<IMG_Command_Ellipse>(c);
    if (!Ready(c, f)) {
        return -1;
    }
    // The path form adds the outline to the filter's path instead of drawing it.
    auto slot = r->drawing ? f->ops.Ellipse : f->ops.AddEllipsePath;
    return slot(f, &r->centre, r->rx, r->ry, r->startAngle, r->endAngle, r->kind);
}

// The class already tells the drawing form from the path form.
int RoundRectangleCompare(IMG_Command* a, IMG_Command* b, uint8_t* equal) {
    return Compare<IMG_Command_RoundRectangle>(a, b, equal, [](auto& x, auto& y) {
        return SamePoint(x.first, y.first) && SamePoint(x.second, y.second) && x.rx == y.rx &&
               x.ry == y.ry;
    });
}

int RoundRectangleExecute(IMG_Command* c, IMG_CommandFilter* f, int32_t) {
    auto* r = As<IMG_Command_RoundRectangle>(c);
    if (!Ready(c, f)) {
        return -1;
    }
    // The flag stored at creation picks the operation here, even though the comparison above does
    // not look at it.
    auto slot = r->drawing ? f->ops.RoundRectangle : f->ops.AddRoundRectanglePath;
    return slot(f, &r->first, &r->second, r->rx, r->ry);
}

// --- Bezier -----------------------------------------------------------------------------------

int BezierCompare(IMG_Command* a, IMG_Command* b, uint8_t* equal) {
    return Compare<IMG_Command_Bezier>(a, b, equal, [](auto& x, auto& y) {
        // One unit of count is a curve segment of three points, hence 24 bytes. The start point is
        // compared for the path form as well, although replay does not use it there.
        return SamePoint(x.start, y.start) && x.count == y.count &&
               IMG_Command_SameBytes(x.points, y.points, size_t(x.count) * 24);
    });
}

int BezierExecute(IMG_Command* c, IMG_CommandFilter* f, int32_t handOver) {
    auto* r = As<IMG_Command_Bezier>(c);
    // The creator has already refused a null array, so this guards against a command whose points
    // are gone.
    if (!Ready(c, f) || r->points == nullptr) {
        return -1;
    }
    Lent lent[] = {{Slot(r->points), size_t(r->count) * 24}};
    if (LendAll(c, lent, handOver) != 0) {
        return -1;
    }
    auto* points = static_cast<IMG_Point*>(lent[0].buffer);
    // The drawing form brings its own start point. The path operation has no argument for one, so
    // the stored start is left out.
    return r->drawing ? f->ops.Bezier(f, &r->start, points, r->count)
                      : f->ops.AddBezierPath(f, points, r->count);
}

int BezierRelease(IMG_Command* c) {
    return Release<IMG_Command_Bezier>(c, [c](auto& r) { IMG_Command_FreeData(c, r.points); });
}

} // namespace

// --- Installers -------------------------------------------------------------------------------

int IMG_Command_DrawLine_SetOperations(IMG_Command* c) {
    // The installers are kept apart from the creators, so the operations of an existing command
    // can be set again without touching its data.
    return Install(c, DrawLineCompare, DrawLineExecute, DrawLineRelease);
}
int IMG_Command_DrawRectangle_SetOperations(IMG_Command* c) {
    // No release operation: the corners lie in the command itself and there is no array to free.
    return Install(c, DrawRectangleCompare, DrawRectangleExecute, nullptr);
}
int IMG_Command_DrawRectangleSet_SetOperations(IMG_Command* c) {
    return Install(c, DrawRectangleSetCompare, DrawRectangleSetExecute, DrawRectangleSetRelease);
}
int IMG_Command_DrawScanline_SetOperations(IMG_Command* c) {
    return Install(c, DrawScanlineCompare, DrawScanlineExecute, DrawScanlineRelease);
}
int IMG_Command_Circle_SetOperations(IMG_Command* c) {
    // Centre, radius and angles are stored by value, so nothing has to be released; the same holds
    // for the ellipse and the round rectangle below.
    return Install(c, CircleCompare, CircleExecute, nullptr);
}
int IMG_Command_Ellipse_SetOperations(IMG_Command* c) {
    return Install(c, EllipseCompare, EllipseExecute, nullptr);
}
int IMG_Command_RoundRectangle_SetOperations(IMG_Command* c) {
    return Install(c, RoundRectangleCompare, RoundRectangleExecute, nullptr);
}
int IMG_Command_Bezier_SetOperations(IMG_Command* c) {
    return Install(c, BezierCompare, BezierExecute, BezierRelease);
}

// --- Creators ---------------------------------------------------------------------------------

IMG_Command* IMG_Command_DrawLine_Create(IMG_JobContext* context, uint16_t count,
                                         IMG_Point* points) {
    // The recorded size grows with the data: 32 plus 8 for each point, so 112 for ten points.
    auto* r = New<IMG_Command_DrawLine>(context, "IMG_Command_DrawLine", kModule, __LINE__,
                                        32 + 8 * uint32_t(count), IMG_CODE_DRAW_LINE,
                                        IMG_COMMAND_CLASS_DRAWING);
    if (r == nullptr) {
        return nullptr;
    }
    IMG_Command_DrawLine_SetOperations(&r->base);
    r->count = count;
    // The array is taken over, not copied. When the creator answers null, it has not been taken
    // and stays with the caller.
    r->points = points;
    return &r->base;
}

IMG_Command* IMG_Command_DrawRectangle_Create(IMG_JobContext* context, const IMG_Point* first,
                                              const IMG_Point* second, uint8_t flag) {
    if (first == nullptr || second == nullptr) {
        return nullptr;
    }
    auto* r = New<IMG_Command_DrawRectangle>(context, "IMG_Command_DrawRectangle", kModule,
                                             __LINE__, 44, IMG_CODE_DRAW_RECTANGLE,
                                             IMG_COMMAND_CLASS_DRAWING);
    if (r == nullptr) {
        return nullptr;
    }
    IMG_Command_DrawRectangle_SetOperations(&r->base);
    // The corners are copied, so the caller may pass temporaries.
    r->first = *first;
    r->second = *second;
    r->flag = flag;
    return &r->base;
}

IMG_Command* IMG_Command_DrawRectangleSet_Create(IMG_JobContext* context, uint16_t nrect,
                                                 uint16_t blocks, float value, uint16_t* lines,
                                                 uint16_t* columns, float* heights, float* x,
                                                 float* widths, int32_t handOver) {
    // The 8 per block are the 2, 2 and 4 bytes of lines, columns and heights; the 8 per rectangle
    // are the 4 and 4 of x and widths. Six rectangles in two blocks give 72 + 64 = 136.
    auto* r = New<IMG_Command_DrawRectangleSet>(
        context, "IMG_Command_DrawRectangleSet", kModule, __LINE__,
        72 + 8 * (uint32_t(nrect) + blocks), IMG_CODE_DRAW_RECTANGLE_SET,
        IMG_COMMAND_CLASS_DRAWING);
    if (r == nullptr) {
        return nullptr;
    }
    IMG_Command_DrawRectangleSet_SetOperations(&r->base);
    r->nrect = nrect;
    r->blocks = blocks;
    r->value = value;
    // With handOver the command takes the caller's five arrays as they are and frees them on
    // release. Otherwise it makes its own copies and the caller keeps the originals.
    if (handOver) {
        r->lines = lines, r->columns = columns, r->heights = heights;
        r->x = x, r->widths = widths;
        return &r->base;
    }
    const SetLengths n = LengthsOf(nrect, blocks);
    IMG_Command* c = &r->base;
    // The chain stops at the first copy that fails, so the remaining arrays are not attempted.
    if (IMG_Command_CopyData(c, Slot(r->lines), lines, n.lines) != 0 ||
        IMG_Command_CopyData(c, Slot(r->columns), columns, n.columns) != 0 ||
        IMG_Command_CopyData(c, Slot(r->heights), heights, n.heights) != 0 ||
        IMG_Command_CopyData(c, Slot(r->x), x, n.x) != 0 ||
        IMG_Command_CopyData(c, Slot(r->widths), widths, n.widths) != 0) {
        // The copies made so far are freed before the command itself is dropped; the caller's
        // arrays are not touched.
        FreeSetArrays(c, *r);
        Discard(c);
        return nullptr;
    }
    return c;
}

IMG_Command* IMG_Command_DrawScanline_Create(IMG_JobContext* context, uint16_t count,
                                             IMG_Point* starts, uint16_t* lengths) {
    // Each scanline adds 10 to the size, 8 for its start and 2 for its length: three give 36 + 30
    // = 66.
    auto* r = New<IMG_Command_DrawScanline>(context, "IMG_Command_DrawScanline", kModule, __LINE__,
                                            36 + 10 * uint32_t(count), IMG_CODE_DRAW_SCANLINE,
                                            IMG_COMMAND_CLASS_DRAWING);
    if (r == nullptr) {
        return nullptr;
    }
    IMG_Command_DrawScanline_SetOperations(&r->base);
    r->count = count;
    // Both arrays pass to the command, with the same rule as for the points of a line.
    r->starts = starts;
    r->lengths = lengths;
    return &r->base;
}

IMG_Command* IMG_Command_Circle_Create(IMG_JobContext* context, const IMG_Point* centre,
                                       float radius, float startAngle, float endAngle,
                                       int32_t kind, uint8_t drawing) {
    if (centre == nullptr) {
        return nullptr;
    }
    // The size is fixed because a circle carries no array. The same drawing argument sets the
    // class here and the stored flag below, which keeps them in step.
    auto* r = New<IMG_Command_Circle>(context, "IMG_Command_Circle", kModule, __LINE__, 52,
                                      IMG_CODE_CIRCLE, ShapeClass(drawing));
    if (r == nullptr) {
        return nullptr;
    }
    IMG_Command_Circle_SetOperations(&r->base);
    r->centre = *centre;
    r->radius = radius, r->startAngle = startAngle, r->endAngle = endAngle;
    r->kind = kind;
    r->drawing = drawing;
    return &r->base;
}

IMG_Command* IMG_Command_Ellipse_Create(IMG_JobContext* context, const IMG_Point* centre, float rx,
                                        float ry, float startAngle, float endAngle, int32_t kind,
                                        uint8_t drawing) {
    if (centre == nullptr) {
        return nullptr;
    }
    // Apart from the second radius this follows the circle, including the choice of class by the
    // drawing flag.
    auto* r = New<IMG_Command_Ellipse>(context, "IMG_Command_Ellipse", kModule, __LINE__, 56,
                                       IMG_CODE_ELLIPSE, ShapeClass(drawing));
    if (r == nullptr) {
        return nullptr;
    }
    IMG_Command_Ellipse_SetOperations(&r->base);
    r->centre = *centre;
    r->rx = rx, r->ry = ry, r->startAngle = startAngle, r->endAngle = endAngle;
    r->kind = kind;
    r->drawing = drawing;
    return &r->base;
}

IMG_Command* IMG_Command_RoundRectangle_Create(IMG_JobContext* context, const IMG_Point* first,
                                               const IMG_Point* second, float rx, float ry,
                                               uint8_t drawing) {
    if (first == nullptr || second == nullptr) {
        return nullptr;
    }
    auto* r = New<IMG_Command_RoundRectangle>(context, "IMG_Command_RoundRectangle", kModule,
                                              __LINE__, 52, IMG_CODE_ROUND_RECTANGLE,
                                              ShapeClass(drawing));
    if (r == nullptr) {
        return nullptr;
    }
    // RoundRectangleCompare leaves the flag out and relies on the class given above, so that class
    // must keep following drawing.
    IMG_Command_RoundRectangle_SetOperations(&r->base);
    r->first = *first;
    r->second = *second;
    r->rx = rx, r->ry = ry;
    r->drawing = drawing;
    return &r->base;
}

IMG_Command* IMG_Command_Bezier_Create(IMG_JobContext* context, const IMG_Point* start,
                                       IMG_Point* points, uint16_t count, uint8_t drawing) {
    // Stricter than the other shapes: a curve without segments is refused, and drawing has to be
    // exactly 0 or 1. The points stay with the caller when this fails.
    if (points == nullptr || count == 0 || drawing > 1) {
        return nullptr;
    }
    // Two segments give a size of 40 + 48 = 88.
    auto* r = New<IMG_Command_Bezier>(context, "IMG_Command_Bezier", kModule, __LINE__,
                                      40 + 24 * uint32_t(count), IMG_CODE_BEZIER,
                                      ShapeClass(drawing));
    if (r == nullptr) {
        return nullptr;
    }
    IMG_Command_Bezier_SetOperations(&r->base);
    // The start is optional, which suits the path form, where it is not sent. It is set to the
    // origin rather than left undefined, so that two such commands can still compare equal.
    r->start = start != nullptr ? *start : IMG_Point{0, 0};
    r->points = points;
    r->count = count;
    r->drawing = drawing;
    return &r->base;
}
