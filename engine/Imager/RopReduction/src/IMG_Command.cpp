// The recorded command base (see IMG_Command.h).
#include "IMG_Command.h"

#include <cstring>

#include "IMG_CommandAttribute.h"
#include "IMG_CommandGraphics.h"
#include "IMG_CommandImage.h"
#include "IMG_CommandPath.h"

namespace {

// Looks after the part shared by all recorded commands: their memory, reference count, default
// operations and class tests. A record passes through IMG_Command_Init with Compare and Release
// preset but no Execute, and IMG_Command_IsValid rejects it until a kind's installer supplies one.
// Holders then share it through AddRef, Assign and Release, and the last Release calls the
// operation stored in the record. During a replay, LendData and ReturnData decide from the
// hand-over flag and the reference count whether a buffer moves or is copied.
constexpr const char kModule[] = "Imager\\RopReduction\\src\\IMG_Command";

} // namespace

// A null context takes the same path as an exhausted pool, so callers have a single null result to
// test for.
void* IMG_Command_AllocObject(IMG_JobContext* context, size_t size, const char* name,
                              const char* module, int line) {
    void* block = context != nullptr ? SYS_Alloc(context->jobMemory, size) : nullptr;
    if (block == nullptr) {
        IMG_ReportError(context, "Cannot allocate object %s file = %s line = %d\n", name, module,
                        line);
    }
    return block;
}

void* IMG_Command_AllocBuffer(IMG_JobContext* context, size_t size, const char* module, int line) {
    void* block = context != nullptr ? SYS_Alloc(context->jobMemory, size) : nullptr;
    if (block == nullptr) {
        // The cast matches %d in the format; an unconverted size_t would be a mismatched variadic
        // argument where it is wider than int.
        IMG_ReportError(context, "Cannot allocate buffer %d bytes file = %s line = %d\n", int(size),
                        module, line);
    }
    return block;
}

// The caller's pointer is not cleared, so a field that stays reachable after this call has to be
// reset by the caller.
void IMG_Command_FreeData(IMG_Command* command, void* buffer) {
    if (command != nullptr && command->context != nullptr && buffer != nullptr) {
        SYS_Free(command->context->jobMemory, buffer);
    }
}

bool IMG_Command_SameBytes(const void* a, const void* b, size_t size) {
    // Size 0 is decided before the pointers are looked at, so a null and a non-null buffer count
    // as equal when there are no bytes to compare.
    if (size == 0 || a == b) {
        return true;
    }
    if (a == nullptr || b == nullptr) {
        return false;
    }
    return std::memcmp(a, b, size) == 0;
}

// The arguments are stored unchecked, yet IMG_Command_IsValid later demands a non-zero size and
// code and a known class, so a 0 passed here yields a record that every checked operation refuses.
int IMG_Command_Init(IMG_Command* command, IMG_JobContext* context, uint32_t size, uint16_t code,
                     uint8_t classMask) {
    if (command == nullptr || context == nullptr) {
        return -1;
    }
    command->size = size;
    command->context = context;
    command->code = code;
    command->classMask = classMask;
    // The single reference belongs to the creator, who gives it up with IMG_Command_Release.
    command->references = 1;
    command->Release = IMG_Command_DefaultRelease;
    command->Compare = IMG_Command_IsSameKind;
    command->Execute = nullptr;
    return 0;
}

int IMG_Command_SetBaseOperations(IMG_Command* command) {
    if (command == nullptr) {
        return -1;
    }
    command->Release = IMG_Command_DefaultRelease;
    command->Compare = IMG_Command_IsSameKind;
    command->Execute = nullptr;
    return 0;
}

// Arguments are not looked at: two fill rules of 0 and 1 share class 4, code 0x414A and size 28
// and would be equal here, which is why kinds with arguments bring their own Compare. On -1 the
// verdict is left unwritten.
int IMG_Command_IsSameKind(IMG_Command* a, IMG_Command* b, uint8_t* equal) {
    if (!IMG_Command_IsValid(a) || !IMG_Command_IsValid(b) || equal == nullptr) {
        return -1;
    }
    *equal = a == b || (a->classMask == b->classMask && a->code == b->code && a->size == b->size);
    return 0;
}

// Expects the count to have reached 0 already, so calling it directly on a fresh command with one
// reference fails. It frees the record alone; buffers hanging from it must be freed first by the
// kind's own Release.
int IMG_Command_DefaultRelease(IMG_Command* command) {
    if (command == nullptr || command->context == nullptr || command->references != 0) {
        return -1;
    }
    SYS_Free(command->context->jobMemory, command);
    return 0;
}

int IMG_Command_Release(IMG_Command* command) {
    if (!IMG_Command_IsValid(command)) {
        return -1;
    }
    // With two references the count drops to 1 and the record lives on; with one it drops to 0 and
    // the operation runs. The count has to fall first, because IMG_Command_DefaultRelease refuses
    // while it is not 0.
    if (--command->references != 0) {
        return 0;
    }
    // A result of 0 does not tell whether the record was freed, so the caller must treat its
    // pointer as gone either way.
    return command->Release(command) == 0 ? 0 : -1;
}

// Overwrites the slot without releasing what it held; IMG_Command_Assign is the call for an
// occupied slot. On -1 the slot keeps its content.
int IMG_Command_AddRef(IMG_Command** slot, IMG_Command* command) {
    if (slot == nullptr) {
        return -1;
    }
    if (command != nullptr) {
        // The count is an int8_t, so a step past 127 would turn it negative and make
        // IMG_Command_IsValid reject a live command.
        if (!IMG_Command_IsValid(command) || command->references >= IMG_COMMAND_MAX_REFERENCES) {
            return -1;
        }
        ++command->references;
    }
    *slot = command;
    return 0;
}

// The new command gains its reference before the old one is released, so a
// refused assignment leaves the slot and both counts as they were.
int IMG_Command_Assign(IMG_Command** slot, IMG_Command* command) {
    if (slot == nullptr || (*slot != nullptr && !IMG_Command_IsValid(*slot))) {
        return -1;
    }
    // Covers null onto null as well. Without this exit, reassigning a command that already has 127
    // references would be refused although its count need not change.
    if (*slot == command) {
        return 0;
    }
    IMG_Command* taken = nullptr;
    if (IMG_Command_AddRef(&taken, command) != 0) {
        return -1;
    }
    IMG_Command* old = *slot;
    *slot = taken;
    // The slot already holds the new command here, so a -1 from releasing the old one does not
    // mean that the assignment was undone.
    return old != nullptr ? IMG_Command_Release(old) : 0;
}

// Success can come with a null buffer, when size is 0 or there is no source, so a caller that
// needs bytes must test the buffer as well as the result.
int IMG_Command_CopyData(IMG_Command* command, void** buffer, const void* source, size_t size) {
    if (command == nullptr || buffer == nullptr) {
        return -1;
    }
    *buffer = nullptr;
    if (size == 0 || source == nullptr) {
        return 0;
    }
    void* copy = IMG_Command_AllocBuffer(command->context, size, kModule, __LINE__);
    if (copy == nullptr) {
        return -1;
    }
    std::memcpy(copy, source, size);
    *buffer = copy;
    return 0;
}

// Hand-over needs a count of exactly 1, because a second holder would find its buffer gone at the
// next replay. With the flag set and two references the caller gets a copy and the command keeps
// its data.
int IMG_Command_LendData(IMG_Command* command, void** owned, void** buffer, size_t size,
                         int32_t handOver) {
    if (!IMG_Command_IsValid(command) || owned == nullptr || buffer == nullptr) {
        return -1;
    }
    if (handOver && command->references == 1) {
        *buffer = *owned;
        *owned = nullptr;
        return 0;
    }
    return IMG_Command_CopyData(command, buffer, *owned, size);
}

// The choice made when lending is worked out again here, not remembered, so the flag and the
// reference count must be the same as in the matching IMG_Command_LendData call. Otherwise a copy
// could replace the owned buffer, or the original could be freed.
int IMG_Command_ReturnData(IMG_Command* command, void** owned, void* buffer, int32_t handOver) {
    if (!IMG_Command_IsValid(command) || owned == nullptr) {
        return -1;
    }
    if (handOver && command->references == 1) {
        *owned = buffer;
    } else {
        IMG_Command_FreeData(command, buffer);
    }
    return 0;
}

// Tests for either bit, so a mask of 6 passes, while the tests below want the whole mask to equal
// their one class.
bool IMG_Command_IsAttributeOrColor(const IMG_Command* c) {
    return c != nullptr &&
           (c->classMask & (IMG_COMMAND_CLASS_COLOR | IMG_COMMAND_CLASS_ATTRIBUTE)) != 0;
}
bool IMG_Command_IsDrawing(const IMG_Command* c) {
    return c != nullptr && c->classMask == IMG_COMMAND_CLASS_DRAWING;
}
bool IMG_Command_IsImage(const IMG_Command* c) {
    return c != nullptr && c->classMask == IMG_COMMAND_CLASS_IMAGE;
}
bool IMG_Command_IsDrawingOrImage(const IMG_Command* c) {
    return IMG_Command_IsDrawing(c) || IMG_Command_IsImage(c);
}
bool IMG_Command_IsClip(const IMG_Command* c) {
    return c != nullptr && c->classMask == IMG_COMMAND_CLASS_CLIP;
}
bool IMG_Command_IsPath(const IMG_Command* c) {
    return c != nullptr && c->classMask == IMG_COMMAND_CLASS_PATH;
}
// 0 cannot be mistaken for a real code, since IMG_Command_IsValid rejects a command whose code is
// 0.
uint16_t IMG_Command_GetCode(const IMG_Command* c) {
    return c != nullptr ? c->code : 0;
}

// The validity test needs Execute to be present already, so this renews the operations of a
// finished record and cannot complete one that has only been through IMG_Command_Init.
int IMG_Command_SetOperations(IMG_Command* command) {
    if (!IMG_Command_IsValid(command)) {
        return -1;
    }
    switch (command->code) {
    case IMG_CODE_SET_RECTANGLE_CLIP:
        return IMG_Command_SetRectangleClip_SetOperations(command);
    case IMG_CODE_CLIP_PATH:
        return IMG_Command_ClipPath_SetOperations(command);
    case IMG_CODE_SET_STROKE_WIDTH:
        return IMG_Command_SetStrokeWidth_SetOperations(command);
    case IMG_CODE_SET_CAP_STYLE:
        return IMG_Command_SetCapStyle_SetOperations(command);
    case IMG_CODE_SET_JOIN_STYLE:
        return IMG_Command_SetJoinStyle_SetOperations(command);
    case IMG_CODE_SET_MITER_LIMIT:
        return IMG_Command_SetMiterLimit_SetOperations(command);
    case IMG_CODE_SET_FILL_RULE:
        return IMG_Command_SetFillRule_SetOperations(command);
    case IMG_CODE_SET_DRAW_MODE:
        return IMG_Command_SetDrawMode_SetOperations(command);
    case IMG_CODE_SET_SOLID_COLOR:
        return IMG_Command_SetSolidColor_SetOperations(command);
    case IMG_CODE_SET_HATCH_PATTERN:
        return IMG_Command_SetHatchPattern_SetOperations(command);
    case IMG_CODE_SET_MASK_PATTERN:
        return IMG_Command_SetMaskPattern_SetOperations(command);
    case IMG_CODE_SET_RASTER_PATTERN:
        return IMG_Command_SetRasterPattern_SetOperations(command);
    case IMG_CODE_INIT_CLIP:
        return IMG_Command_InitClip_SetOperations(command);
    case IMG_CODE_SET_MATRIX:
        return IMG_Command_SetMatrix_SetOperations(command);
    case IMG_CODE_SET_LINE_STYLE:
        return IMG_Command_SetLineStyle_SetOperations(command);
    case IMG_CODE_INIT_PATH:
        return IMG_Command_InitPath_SetOperations(command);
    case IMG_CODE_CLOSE_PATH:
        return IMG_Command_ClosePath_SetOperations(command);
    case IMG_CODE_DRAW_PATH:
        return IMG_Command_DrawPath_SetOperations(command);
    case IMG_CODE_MOVE_POINT:
        return IMG_Command_MovePoint_SetOperations(command);
    case IMG_CODE_ADD_LINE_PATH:
        return IMG_Command_AddLinePath_SetOperations(command);
    case IMG_CODE_ADD_RECTANGLE_PATH:
        return IMG_Command_AddRectanglePath_SetOperations(command);
    case IMG_CODE_DRAW_SCANLINE:
        return IMG_Command_DrawScanline_SetOperations(command);
    case IMG_CODE_DRAW_LINE:
        return IMG_Command_DrawLine_SetOperations(command);
    case IMG_CODE_DRAW_RECTANGLE:
        return IMG_Command_DrawRectangle_SetOperations(command);
    case IMG_CODE_DRAW_RECTANGLE_SET:
        return IMG_Command_DrawRectangleSet_SetOperations(command);
    case IMG_CODE_DRAW_IMAGE_MASK:
        return IMG_Command_DrawImageMask_SetOperations(command);
    case IMG_CODE_DRAW_IMAGE:
        return IMG_Command_DrawImage_SetOperations(command);
    // The curved shapes are re-installed too: a stored path or a last
    // drawing command may be one of them.
    case IMG_CODE_CIRCLE:
        return IMG_Command_Circle_SetOperations(command);
    case IMG_CODE_ELLIPSE:
        return IMG_Command_Ellipse_SetOperations(command);
    case IMG_CODE_ROUND_RECTANGLE:
        return IMG_Command_RoundRectangle_SetOperations(command);
    case IMG_CODE_BEZIER:
        return IMG_Command_Bezier_SetOperations(command);
    // An unknown code leaves the operations as they were.
    default:
        return -1;
    }
}
