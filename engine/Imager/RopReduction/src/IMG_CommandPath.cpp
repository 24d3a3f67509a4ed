// Recorded path commands (see IMG_CommandPath.h).
#include "IMG_CommandPath.h"

#include "IMG_CommandKind.h"

using namespace img_command;

namespace {

// Builds the recorded path commands and ties each to the functions that compare, replay and
// release it. A Create function allocates its record through NewPath, then calls the matching
// SetOperations, and finally fills in the point, array or mode. At replay the installed Execute
// function asks Ready first and then calls one slot of the filter, returning -1 if Ready refuses.
// The SetOperations functions are separate from creation, so they can also be applied to a record
// that already exists.
constexpr const char kModule[] = "Imager\\RopReduction\\src\\IMG_CommandPath";

int InitPathExecute(IMG_Command* c, IMG_CommandFilter* f, int32_t) {
    return Ready(c, f) ? f->ops.InitPath(f) : -1;
}
int ClosePathExecute(IMG_Command* c, IMG_CommandFilter* f, int32_t) {
    return Ready(c, f) ? f->ops.ClosePath(f) : -1;
}
int DrawPathExecute(IMG_Command* c, IMG_CommandFilter* f, int32_t) {
    return Ready(c, f) ? f->ops.DrawPath(f) : -1;
}

// Serves MovePoint and AddRectanglePath alike, since both store nothing but one point.
int PointCompare(IMG_Command* a, IMG_Command* b, uint8_t* equal) {
    return Compare<IMG_Command_PathPoint>(
        a, b, equal, [](auto& x, auto& y) { return SamePoint(x.point, y.point); });
}
int MovePointExecute(IMG_Command* c, IMG_CommandFilter* f, int32_t) {
    return Ready(c, f) ? f->ops.MovePoint(f, &As<IMG_Command_PathPoint>(c)->point) : -1;
}
int AddRectanglePathExecute(IMG_Command* c, IMG_CommandFilter* f, int32_t) {
    return Ready(c, f) ? f->ops.AddRectanglePath(f, &As<IMG_Command_PathPoint>(c)->point) : -1;
}

int AddLinePathCompare(IMG_Command* a, IMG_Command* b, uint8_t* equal) {
    // The counts are compared first, and the bytes only when they agree, so the shorter array is
    // not read past its end. Three points compare 24 bytes.
    return Compare<IMG_Command_AddLinePath>(a, b, equal, [](auto& x, auto& y) {
        return x.count == y.count && IMG_Command_SameBytes(x.points, y.points, size_t(x.count) * 8);
    });
}

// The slot only borrows the points: the command passes its own array, and
// the only holder replaying with hand-over frees it once the slot is done.
int AddLinePathExecute(IMG_Command* c, IMG_CommandFilter* f, int32_t handOver) {
    auto* r = As<IMG_Command_AddLinePath>(c);
    // Also catches a record whose points were already given up by a replay with hand-over: a
    // second replay answers -1.
    if (!Ready(c, f) || r->points == nullptr) {
        return -1;
    }
    if (f->ops.AddLinePath(f, r->points, r->count) != 0) {
        return -1;
    }
    // With more than one reference another holder may still replay or compare the command, so its
    // points have to stay.
    if (handOver && c->references == 1) {
        IMG_Command_FreeData(c, r->points);
        // Cleared so that the null test above refuses a later replay instead of passing freed
        // memory to the slot.
        r->points = nullptr;
    }
    return 0;
}

// The points are an allocation of their own beside the record, so this is the one command here
// that installs a release function.
int AddLinePathRelease(IMG_Command* c) {
    return Release<IMG_Command_AddLinePath>(c,
                                            [c](auto& r) { IMG_Command_FreeData(c, r.points); });
}

int ClipPathExecute(IMG_Command* c, IMG_CommandFilter* f, int32_t) {
    return Ready(c, f) ? f->ops.ClipPath(f, As<IMG_Command_ClipPath>(c)->mode) : -1;
}

// The class defaults to path building. DrawPath and ClipPath pass their own class, because replay
// picks commands by class. The size is the figure given by the caller, not sizeof(K).
template <typename K>
K* NewPath(IMG_JobContext* context, const char* name, int line, uint32_t size, uint16_t code,
           uint8_t classMask = IMG_COMMAND_CLASS_PATH) {
    return New<K>(context, name, kModule, line, size, code, classMask);
}

} // namespace

int IMG_Command_InitPath_SetOperations(IMG_Command* c) {
    return Install(c, nullptr, InitPathExecute, nullptr);
}
int IMG_Command_ClosePath_SetOperations(IMG_Command* c) {
    return Install(c, nullptr, ClosePathExecute, nullptr);
}
int IMG_Command_DrawPath_SetOperations(IMG_Command* c) {
    return Install(c, nullptr, DrawPathExecute, nullptr);
}
int IMG_Command_MovePoint_SetOperations(IMG_Command* c) {
    return Install(c, PointCompare, MovePointExecute, nullptr);
}
int IMG_Command_AddRectanglePath_SetOperations(IMG_Command* c) {
    return Install(c, PointCompare, AddRectanglePathExecute, nullptr);
}
int IMG_Command_AddLinePath_SetOperations(IMG_Command* c) {
    // The functions go in the order compare, execute, release; null marks one that this kind of
    // command does not supply.
    return Install(c, AddLinePathCompare, AddLinePathExecute, AddLinePathRelease);
}
int IMG_Command_ClipPath_SetOperations(IMG_Command* c) {
    return Install(c, nullptr, ClipPathExecute, nullptr);
}

IMG_Command* IMG_Command_InitPath_Create(IMG_JobContext* context) {
    auto* r = NewPath<IMG_Command_PathStep>(context, "IMG_Command_InitPath", __LINE__, 24,
                                            IMG_CODE_INIT_PATH);
    // base is the first member, so its address is also the record's address; casts back from
    // IMG_Command depend on that layout.
    return r != nullptr && IMG_Command_InitPath_SetOperations(&r->base) == 0 ? &r->base : nullptr;
}

IMG_Command* IMG_Command_ClosePath_Create(IMG_JobContext* context) {
    auto* r = NewPath<IMG_Command_PathStep>(context, "IMG_Command_ClosePath", __LINE__, 24,
                                            IMG_CODE_CLOSE_PATH);
    return r != nullptr && IMG_Command_ClosePath_SetOperations(&r->base) == 0 ? &r->base : nullptr;
}

IMG_Command* IMG_Command_DrawPath_Create(IMG_JobContext* context) {
    auto* r = NewPath<IMG_Command_PathStep>(context, "IMG_Command_DrawPath", __LINE__, 24,
                                            IMG_CODE_DRAW_PATH, IMG_COMMAND_CLASS_DRAWING);
    return r != nullptr && IMG_Command_DrawPath_SetOperations(&r->base) == 0 ? &r->base : nullptr;
}

IMG_Command* IMG_Command_MovePoint_Create(IMG_JobContext* context, const IMG_Point* point) {
    if (point == nullptr) {
        return nullptr;
    }
    auto* r = NewPath<IMG_Command_PathPoint>(context, "IMG_Command_MovePoint", __LINE__, 32,
                                             IMG_CODE_MOVE_POINT);
    if (r == nullptr) {
        return nullptr;
    }
    IMG_Command_MovePoint_SetOperations(&r->base);
    // The point is copied, so the caller's may go away after the call.
    r->point = *point;
    return &r->base;
}

IMG_Command* IMG_Command_AddRectanglePath_Create(IMG_JobContext* context, const IMG_Point* corner) {
    if (corner == nullptr) {
        return nullptr;
    }
    auto* r = NewPath<IMG_Command_PathPoint>(context, "IMG_Command_AddRectanglePath", __LINE__, 32,
                                             IMG_CODE_ADD_RECTANGLE_PATH);
    if (r == nullptr) {
        return nullptr;
    }
    IMG_Command_AddRectanglePath_SetOperations(&r->base);
    r->point = *corner;
    return &r->base;
}

IMG_Command* IMG_Command_AddLinePath_Create(IMG_JobContext* context, uint16_t count,
                                            IMG_Point* points) {
    // The size grows with the array: 3 points give 32 + 24 = 56. The count is widened before the
    // multiplication, and even 65535 points give 524312, well inside 32 bits.
    auto* r = NewPath<IMG_Command_AddLinePath>(context, "IMG_Command_AddLinePath", __LINE__,
                                               32 + 8 * uint32_t(count), IMG_CODE_ADD_LINE_PATH);
    // The array has not been taken over yet, so after a null result it still belongs to the
    // caller.
    if (r == nullptr) {
        return nullptr;
    }
    IMG_Command_AddLinePath_SetOperations(&r->base);
    r->count = count;
    r->points = points;
    return &r->base;
}

IMG_Command* IMG_Command_ClipPath_Create(IMG_JobContext* context, int32_t mode) {
    auto* r = NewPath<IMG_Command_ClipPath>(context, "IMG_Command_ClipPath", __LINE__, 28,
                                            IMG_CODE_CLIP_PATH, IMG_COMMAND_CLASS_CLIP);
    if (r == nullptr) {
        return nullptr;
    }
    IMG_Command_ClipPath_SetOperations(&r->base);
    r->mode = mode;
    return &r->base;
}
