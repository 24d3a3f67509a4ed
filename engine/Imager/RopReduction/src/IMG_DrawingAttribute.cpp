// The drawing attribute (see IMG_DrawingAttribute.h).
#include "IMG_DrawingAttribute.h"

#include <initializer_list>
#include <utility>

#include "IMG_CommandAttribute.h"
#include "IMG_CommandImage.h"
#include "IMG_CommandPath.h"
#include "IMG_RopDataConversionLib.h"

namespace {

// Tracks the graphics state of a command stream by holding references to the commands that set it,
// so the state can later be replayed on a filter or compared with another set. Apply sorts a
// command by class and passes it to an attribute, path, drawing or clip handler. A path grows in
// currentPath until a DrawPath or ClipPath command consumes it. The copy flag splits the
// behaviour: a set from Create has no clip storage and recycles drawn paths, while one from
// InitCopy owns a clip storage and keeps its last drawn path. Apart from Rebind, operations on an
// existing set first require IsValid.
constexpr const char kModule[] = "Imager\\RopReduction\\src\\IMG_DrawingAttribute";

// The ten attribute references in the order they are copied, compared and
// released.
IMG_Command** const* Attributes(IMG_DrawingAttribute* s, IMG_Command** (&slots)[10]) {
    // InitCopy and SameAttributes pair two sets by index in this list, so a slot must have the
    // same position for both. A new attribute needs an entry here and a larger array size in every
    // caller, or it is neither copied, compared, released nor rebound.
    IMG_Command** list[10] = {&s->drawMode,  &s->fillRule,   &s->fillBrush,   &s->strokeBrush,
                              &s->cap,       &s->join,       &s->miterLimit,  &s->strokeWidth,
                              &s->lineStyle, &s->matrix};
    for (int i = 0; i < 10; ++i) {
        slots[i] = list[i];
    }
    // The result points into the caller's array, not into the local list, so it stays usable after
    // the return.
    return slots;
}

// Compares the whole mask instead of testing a bit, so a command that carries a second class bit
// is not accepted as a last drawing.
bool DrawingClass(const IMG_Command* c) {
    return c != nullptr && (c->classMask == IMG_COMMAND_CLASS_DRAWING ||
                            c->classMask == IMG_COMMAND_CLASS_IMAGE);
}

bool KnownClipState(uint32_t state) {
    return state == IMG_CLIP_STATE_NONE || state == IMG_CLIP_STATE_RECTANGLE ||
           state == IMG_CLIP_STATE_PATH || state == IMG_CLIP_STATE_INIT;
}

// The cast is valid only for a command laid out as IMG_Command_IntAttribute. The callers here pass
// the draw mode command, which IsValid has shown to be present.
int32_t IntValue(const IMG_Command* c) {
    return reinterpret_cast<const IMG_Command_IntAttribute*>(c)->value;
}

// Releases everything a set holds, also a partly filled one; every field is
// emptied. -1 when a release fails (the others still happen).
int ReleaseAll(IMG_DrawingAttribute* s) {
    int result = 0;
    IMG_Command** slots[10];
    Attributes(s, slots);
    for (IMG_Command** slot : slots) {
        if (*slot != nullptr && IMG_Command_Release(*slot) != 0) {
            result = -1;
        }
        *slot = nullptr;
    }
    if (s->lastDrawing != nullptr && IMG_Command_Release(s->lastDrawing) != 0) {
        result = -1;
    }
    s->lastDrawing = nullptr;
    // The three path fields are owned storages, not counted references, so they are destroyed. A
    // path is moved between these fields and never held by two of them, which keeps this loop from
    // destroying one twice.
    for (IMG_PathCommandStorage** path : {&s->currentPath, &s->lastDrawnPath, &s->sparePath}) {
        if (*path != nullptr && IMG_PathCommandStorage_Destroy(*path) != 0) {
            result = -1;
        }
        *path = nullptr;
    }
    if (s->clip != nullptr && IMG_CurrentClipStorage_Destroy(s->clip) != 0) {
        result = -1;
    }
    s->clip = nullptr;
    // The context field is left in place because Destroy still needs it to free the record.
    return result;
}

// The cleared record has copy 0, clip state none and null references, so ReleaseAll can run on it
// however far it has been filled. It does not pass IsValid until the draw mode, the fill rule and
// both brushes are set.
IMG_DrawingAttribute* NewSet(IMG_JobContext* context) {
    auto* s = static_cast<IMG_DrawingAttribute*>(IMG_Command_AllocObject(
        context, sizeof(IMG_DrawingAttribute), "IMG_DrawingAttribute", kModule, __LINE__));
    if (s != nullptr) {
        *s = IMG_DrawingAttribute{};
        s->context = context;
    }
    return s;
}

void DestroyPath(IMG_PathCommandStorage** path) {
    if (*path != nullptr) {
        IMG_PathCommandStorage_Destroy(*path);
        *path = nullptr;
    }
}

// Stores the command in the slot its code selects. Simple attributes fall through to the single
// assignment at the end, while brushes and the matrix return early because they can touch more
// than one place. An unlisted code of these classes changes nothing and still returns 0.
int ApplyAttribute(IMG_DrawingAttribute* s, IMG_Command* c) {
    IMG_Command** slot = nullptr;
    switch (c->code) {
    case IMG_CODE_SET_FILL_RULE:
        slot = &s->fillRule;
        break;
    case IMG_CODE_SET_DRAW_MODE:
        slot = &s->drawMode;
        break;
    case IMG_CODE_SET_CAP_STYLE:
        slot = &s->cap;
        break;
    case IMG_CODE_SET_JOIN_STYLE:
        slot = &s->join;
        break;
    case IMG_CODE_SET_MITER_LIMIT:
        slot = &s->miterLimit;
        break;
    case IMG_CODE_SET_STROKE_WIDTH:
        slot = &s->strokeWidth;
        break;
    case IMG_CODE_SET_LINE_STYLE:
        slot = &s->lineStyle;
        break;
    case IMG_CODE_SET_SOLID_COLOR:
    case IMG_CODE_SET_HATCH_PATTERN:
    case IMG_CODE_SET_MASK_PATTERN:
    case IMG_CODE_SET_RASTER_PATTERN: {
        // Target 0 is the fill, 1 the stroke and 2 both. A target 2 brush therefore sits in both
        // slots as the same object, and a later target 0 brush replaces it in the fill slot alone.
        // Send relies on this when it orders the brushes.
        const int32_t target = IMG_Command_BrushTarget(c);
        if ((target == 0 || target == 2) && IMG_Command_Assign(&s->fillBrush, c) != 0) {
            return -1;
        }
        if ((target == 1 || target == 2) && IMG_Command_Assign(&s->strokeBrush, c) != 0) {
            return -1;
        }
        return 0;
    }
    case IMG_CODE_SET_MATRIX:
        if (IMG_Command_Assign(&s->matrix, c) != 0) {
            return -1;
        }
        // A path under construction records matrix changes between its own commands, so that each
        // part replays under the transform it was built with. With matrix A at the start and B set
        // midway, the storage holds A, the first path commands, B, then the rest.
        if (s->currentPath != nullptr && IMG_PathCommandStorage_Append(s->currentPath, c) != 0) {
            return -1;
        }
        // The clip storage must follow each matrix too, since its replay has to leave the receiver
        // with the current transform.
        if (s->clip != nullptr && IMG_CurrentClipStorage_SetMatrix(s->clip, c) != 0) {
            return -1;
        }
        return 0;
    default:
        return 0;
    }
    return IMG_Command_Assign(slot, c);
}

// Starts a path on the first path command after the previous path was consumed, and appends to it
// from then on. The path becomes currentPath only once its leading matrix is stored, so a failed
// start leaves no half-made path in the set.
int ApplyPath(IMG_DrawingAttribute* s, IMG_Command* c) {
    if (s->currentPath == nullptr) {
        IMG_PathCommandStorage* path = s->sparePath;
        // The spare is detached before use because the failure branch below destroys the storage.
        // A pointer left in sparePath would then be dangling.
        s->sparePath = nullptr;
        if (path == nullptr && (path = IMG_PathCommandStorage_Create(s->context)) == nullptr) {
            return -1;
        }
        // The matrix in force opens the storage, which makes a path replay independent of the
        // transform the receiver had before.
        if (IMG_PathCommandStorage_Append(path, s->matrix) != 0) {
            IMG_PathCommandStorage_Destroy(path);
            return -1;
        }
        s->currentPath = path;
    }
    return IMG_PathCommandStorage_Append(s->currentPath, c);
}

// Consumes the current path on DrawPath and records the command as the last drawing. SameFigure
// later reads lastDrawing together with lastDrawnPath, so both are updated here.
int ApplyDrawing(IMG_DrawingAttribute* s, IMG_Command* c) {
    switch (c->code) {
    case IMG_CODE_DRAW_PATH:
        if (s->currentPath != nullptr) {
            // A copy keeps the drawn path for comparison, and ownership moves from currentPath to
            // lastDrawnPath. A tracker empties the storage and parks it as the spare, or destroys
            // it when a spare is already held or the reset fails.
            if (s->copy) {
                DestroyPath(&s->lastDrawnPath);
                s->lastDrawnPath = s->currentPath;
            } else if (s->sparePath == nullptr &&
                       IMG_PathCommandStorage_Reset(s->currentPath) == 0) {
                s->sparePath = s->currentPath;
            } else {
                IMG_PathCommandStorage_Destroy(s->currentPath);
            }
            // In each branch the storage has been moved or destroyed, so the field must be
            // cleared. The next path command then starts a new path.
            s->currentPath = nullptr;
        }
        break;
    case IMG_CODE_DRAW_LINE:
    case IMG_CODE_DRAW_SCANLINE:
    case IMG_CODE_DRAW_RECTANGLE:
    case IMG_CODE_DRAW_RECTANGLE_SET:
    case IMG_CODE_DRAW_IMAGE:
        // These drawings use no stored path, so the path of an earlier DrawPath is dropped and
        // does not outlive the drawing it belonged to.
        DestroyPath(&s->lastDrawnPath);
        break;
    default:
        break;
    }
    return IMG_Command_Assign(&s->lastDrawing, c);
}

// Passes the clip command to the clip storage if the set has one, and changes clipState only after
// that succeeded. A tracker has no clip storage, so it remembers just the kind of the last clip
// command.
int ApplyClip(IMG_DrawingAttribute* s, IMG_Command* c) {
    switch (c->code) {
    case IMG_CODE_SET_RECTANGLE_CLIP:
        if (s->clip != nullptr && IMG_CurrentClipStorage_SetRectangleClip(s->clip, c) != 0) {
            return -1;
        }
        s->clipState = IMG_CLIP_STATE_RECTANGLE;
        return 0;
    case IMG_CODE_CLIP_PATH:
        if (s->currentPath != nullptr) {
            if (s->clip != nullptr) {
                // On success the clip storage has taken the path's commands and currentPath is
                // null. On failure currentPath still owns the commands not yet moved, and
                // clipState stays as it was.
                if (IMG_CurrentClipStorage_ClipPath(s->clip, c, &s->currentPath) != 0) {
                    return -1;
                }
            } else {
                // A tracker has nowhere to keep the clip's path, but the command still ends it.
                // Otherwise the next path command would extend the old path.
                DestroyPath(&s->currentPath);
            }
        }
        s->clipState = IMG_CLIP_STATE_PATH;
        return 0;
    case IMG_CODE_INIT_CLIP:
        if (s->clip != nullptr && IMG_CurrentClipStorage_InitClip(s->clip, c) != 0) {
            return -1;
        }
        s->clipState = IMG_CLIP_STATE_INIT;
        return 0;
    default:
        return 0;
    }
}

// Reduces the outcome to 0 or -1, and an invalid command is reported as -1 without being executed.
int Execute(IMG_Command* c, IMG_CommandFilter* f) {
    return IMG_Command_IsValid(c) && c->Execute(c, f, 0) == 0 ? 0 : -1;
}

// Two references: either missing is unequal, the same object equal, else
// the first command's Compare decides. -1 when it fails.
int RefEqual(IMG_Command* a, IMG_Command* b, uint8_t* equal) {
    if (a == nullptr || b == nullptr) {
        *equal = 0;
        return 0;
    }
    // Commands are shared by reference, so the identity test settles the common case of an
    // unchanged attribute without calling Compare.
    if (a == b) {
        *equal = 1;
        return 0;
    }
    return a->Compare(a, b, equal);
}

// 1 when every pair is equal, 0 at the first unequal pair, -1 when a
// comparison fails.
int AllEqual(std::initializer_list<std::pair<IMG_Command*, IMG_Command*>> pairs) {
    for (auto [p, q] : pairs) {
        uint8_t equal = 0;
        if (RefEqual(p, q, &equal) != 0) {
            return -1;
        }
        if (!equal) {
            return 0;
        }
    }
    return 1;
}

// The state a graphics drawing depends on, by the first set's draw mode;
// the brushes only when `brushes` is set.
int SameGraphicsState(IMG_DrawingAttribute* a, IMG_DrawingAttribute* b, bool brushes,
                      uint8_t* same) {
    *same = 0;
    // The draw mode is compared first because it decides which other attributes matter. A result
    // of 0 means unequal, with *same already 0, so returning r is correct for both an unequal pair
    // and a failure.
    int r = AllEqual({{a->drawMode, b->drawMode}});
    if (r != 1) {
        return r;
    }
    const int32_t mode = IntValue(a->drawMode);
    // The fill rule counts only where the mode fills. In mode 1, two sets with different fill
    // rules can still be equal.
    if ((mode == 0 || mode == 2) && (r = AllEqual({{a->fillRule, b->fillRule}})) != 1) {
        return r;
    }
    if (!brushes) {
        r = 1;
    } else if (mode == 0) {
        r = AllEqual({{a->fillBrush, b->fillBrush}});
    } else if (mode == 1) {
        r = AllEqual({{a->strokeBrush, b->strokeBrush}});
    } else {
        r = AllEqual({{a->fillBrush, b->fillBrush}, {a->strokeBrush, b->strokeBrush}});
    }
    if (r != 1) {
        return r;
    }
    // Line attributes count only where the mode strokes. In mode 0, stroke widths of 1 and 5 make
    // no difference to the result.
    if ((mode == 1 || mode == 2) && (r = AllEqual({{a->cap, b->cap},
                                                   {a->join, b->join},
                                                   {a->miterLimit, b->miterLimit},
                                                   {a->strokeWidth, b->strokeWidth},
                                                   {a->lineStyle, b->lineStyle}})) != 1) {
        return r;
    }
    if ((r = AllEqual({{a->matrix, b->matrix}})) < 0) {
        return -1;
    }
    *same = uint8_t(r);
    return 0;
}

// Two graphics drawings whose commands compare equal: the same state (with
// or without the brushes) and, for DrawPath, the same path.
int SameFigure(IMG_DrawingAttribute* a, IMG_DrawingAttribute* b, bool brushes, uint8_t* same) {
    // The test is for a negative value because 0 covers both equal and unequal states; *same tells
    // them apart.
    if (SameGraphicsState(a, b, brushes, same) < 0) {
        return -1;
    }
    if (!*same || a->lastDrawing->code != IMG_CODE_DRAW_PATH) {
        return 0;
    }
    // Two missing paths count as equal here, unlike two missing commands in RefEqual. One path
    // against none is unequal.
    if (a->lastDrawnPath == nullptr || b->lastDrawnPath == nullptr) {
        *same = a->lastDrawnPath == nullptr && b->lastDrawnPath == nullptr;
        return 0;
    }
    return IMG_PathCommandStorage_IsEqual(a->lastDrawnPath, b->lastDrawnPath, same);
}

// Only a solid colour qualifies. A pattern is not black by this test, even if all its pixels are.
bool BrushIsBlack(const IMG_Command* c) {
    if (c == nullptr || c->code != IMG_CODE_SET_SOLID_COLOR) {
        return false;
    }
    auto* s = reinterpret_cast<const IMG_Command_SetSolidColor*>(c);
    return IMG_DrawingAttribute_IsBlackColour(s->colorType, s->colour.value);
}

bool BrushIsBlackWhite(IMG_Command* c) {
    if (c == nullptr) {
        return false;
    }
    if (c->code == IMG_CODE_SET_RASTER_PATTERN) {
        auto* r = reinterpret_cast<IMG_Command_SetRasterPattern*>(c);
        const IMG_RasterPatternDescriptor& d = r->descriptor;
        // Only 8-bit samples in space 0, with three bytes a pixel, or space 1, with one byte, can
        // be examined. Other patterns are reported as not black and white.
        if ((d.colorSpace != 0 && d.colorSpace != 1) || d.depth != 8) {
            return false;
        }
        IMG_RopPixelMap map{};
        map.context = c->context;
        map.colorType = d.colorSpace;
        map.order = d.order;
        map.bitsPerSample = 8;
        map.width = d.width;
        map.height = d.height;
        // The map borrows the pattern's own data without copying it, so it must not outlive the
        // command.
        map.data = static_cast<const uint8_t*>(r->data);
        // The pattern's rows are packed; a map that its data cannot hold is
        // not judged.
        const uint64_t need = uint64_t(d.width) * d.height * (d.colorSpace == 0 ? 3 : 1);
        // A 16 by 16 pattern needs 768 bytes in space 0 and 256 in space 1. If the recorded size
        // is smaller, the test stops here, before the pixels are read past their end.
        if (map.data == nullptr || need > d.size) {
            return false;
        }
        uint8_t flag = 0;
        // A failed examination counts as not black and white, so the caller sees no error.
        return IMG_RopData_IsBlackWhite(&map, &flag) == 0 && flag;
    }
    if (c->code == IMG_CODE_SET_MASK_PATTERN) {
        const IMG_MaskPatternDescriptor& d =
            reinterpret_cast<IMG_Command_SetMaskPattern*>(c)->descriptor;
        if (d.transparent != 1) {
            return false;
        }
        const int32_t fs = int32_t(d.foregroundSpace), bs = int32_t(d.backgroundSpace);
        // One colour must be black and the other white, in either order, and each is judged in its
        // own space. Foreground 255 in space 1 with background 255, 255, 255 in space 0 passes as
        // black on white, while black on black fails.
        return (IMG_DrawingAttribute_IsBlackColour(fs, d.foreground) &&
                IMG_DrawingAttribute_IsWhiteColour(bs, d.background)) ||
               (IMG_DrawingAttribute_IsWhiteColour(fs, d.foreground) &&
                IMG_DrawingAttribute_IsBlackColour(bs, d.background));
    }
    // A solid colour ends here, so even plain black is not a black-and-white pattern.
    return false;
}

// Applies a brush test by the draw mode; another mode leaves *out unwritten.
template <typename Test> int ByDrawMode(IMG_DrawingAttribute* s, uint8_t* out, Test test) {
    if (!IMG_DrawingAttribute_IsValid(s) || out == nullptr) {
        return -1;
    }
    switch (IntValue(s->drawMode)) {
    case 0:
        *out = test(s->fillBrush);
        break;
    case 1:
        *out = test(s->strokeBrush);
        break;
    case 2:
        *out = test(s->fillBrush) && test(s->strokeBrush);
        break;
    default:
        break;
    }
    return 0;
}

} // namespace

// The match is exact: 0, 0, 1 in space 0 is not black, and neither is 254 in space 1.
bool IMG_DrawingAttribute_IsBlackColour(int32_t space, const uint8_t* c) {
    return space == 1 ? c[0] == 255 : c[0] == 0 && c[1] == 0 && c[2] == 0;
}

bool IMG_DrawingAttribute_IsWhiteColour(int32_t space, const uint8_t* c) {
    return space == 1 ? c[0] == 0 : c[0] == 255 && c[1] == 255 && c[2] == 255;
}

// Writes one byte in space 1 and three in any other space, so the buffer must have room for them.
// IsBlackColour then holds for the same space.
void IMG_DrawingAttribute_SetBlackColour(int32_t space, uint8_t* c) {
    if (space == 1) {
        c[0] = 255;
    } else {
        c[0] = c[1] = c[2] = 0;
    }
}

// Ties the copy flag to the clip: a copy must have a clip storage and a tracker must not. Of the
// ten attributes only the four listed are required, so code that uses the others cannot rely on
// this check for them.
bool IMG_DrawingAttribute_IsValid(const IMG_DrawingAttribute* s) {
    return s != nullptr && s->context != nullptr &&
           (s->lastDrawing == nullptr || DrawingClass(s->lastDrawing)) &&
           (s->clip != nullptr) == (s->copy != 0) && KnownClipState(s->clipState) &&
           s->fillRule != nullptr && s->drawMode != nullptr && s->fillBrush != nullptr &&
           s->strokeBrush != nullptr;
}

// The references are taken over as passed, without adding any, so the caller must not release them
// after success. When null is returned nothing was taken and they still belong to the caller,
// which the cleanup in CreateDefault depends on.
IMG_DrawingAttribute* IMG_DrawingAttribute_Create(IMG_JobContext* context, IMG_Command* fillRule,
                                                  IMG_Command* drawMode, IMG_Command* fillBrush,
                                                  IMG_Command* strokeBrush, IMG_Command* cap,
                                                  IMG_Command* join, IMG_Command* miterLimit,
                                                  IMG_Command* strokeWidth, IMG_Command* lineStyle,
                                                  IMG_Command* matrix) {
    if (context == nullptr) {
        return nullptr;
    }
    IMG_DrawingAttribute* s = NewSet(context);
    if (s == nullptr) {
        return nullptr;
    }
    s->fillRule = fillRule, s->drawMode = drawMode;
    s->fillBrush = fillBrush, s->strokeBrush = strokeBrush;
    s->cap = cap, s->join = join, s->miterLimit = miterLimit, s->strokeWidth = strokeWidth;
    s->lineStyle = lineStyle, s->matrix = matrix;
    return s;
}

IMG_DrawingAttribute* IMG_DrawingAttribute_CreateDefault(IMG_CommandFilter* filter) {
    if (filter == nullptr || filter->context == nullptr) {
        return nullptr;
    }
    IMG_JobContext* context = filter->context;
    const IMG_SolidColor black{{0, 0, 0}};
    const float identity[6] = {1, 0, 0, 1, 0, 0};
    // Each creation runs only if the one before it succeeded. A failure leaves the remaining
    // entries null, so made[9] being present proves that all ten exist, and the cleanup loop can
    // skip the nulls.
    IMG_Command* made[10] = {};
    made[0] = IMG_Command_SetSolidColor_Create(context, 0, 0, &black);
    made[1] = made[0] ? IMG_Command_SetSolidColor_Create(context, 1, 0, &black) : nullptr;
    made[2] = made[1] ? IMG_Command_SetDrawMode_Create(context, 1) : nullptr;
    made[3] = made[2] ? IMG_Command_SetFillRule_Create(context, 0) : nullptr;
    made[4] = made[3] ? IMG_Command_SetCapStyle_Create(context, 0) : nullptr;
    made[5] = made[4] ? IMG_Command_SetJoinStyle_Create(context, 0) : nullptr;
    made[6] = made[5] ? IMG_Command_SetMiterLimit_Create(context, 0.0f) : nullptr;
    made[7] = made[6] ? IMG_Command_SetStrokeWidth_Create(context, 0.0f) : nullptr;
    made[8] = made[7] ? IMG_Command_SetLineStyle_Create(context, 0, 0.0f, 0, nullptr) : nullptr;
    made[9] = made[8] ? IMG_Command_SetMatrix_Create(context, identity) : nullptr;
    // The array is in order of creation, not in parameter order: fill rule is made[3], draw mode
    // made[2], and the fill and stroke brushes made[0] and made[1].
    IMG_DrawingAttribute* s =
        made[9] ? IMG_DrawingAttribute_Create(context, made[3], made[2], made[0], made[1], made[4],
                                              made[5], made[6], made[7], made[8], made[9])
                : nullptr;
    if (s == nullptr) {
        for (IMG_Command* c : made) {
            if (c != nullptr) {
                IMG_Command_Release(c);
            }
        }
    }
    return s;
}

// A failed copy gives back everything it took, so the record is left empty.
int IMG_DrawingAttribute_InitCopy(IMG_DrawingAttribute* record, IMG_DrawingAttribute* set) {
    // The record is overwritten without a release, so it must not hold anything when it is passed
    // in.
    if (record == nullptr || !IMG_DrawingAttribute_IsValid(set)) {
        return -1;
    }
    *record = IMG_DrawingAttribute{};
    record->context = set->context;
    record->copy = 1;
    IMG_Command** to[10];
    IMG_Command** from[10];
    Attributes(record, to);
    Attributes(set, from);
    bool ok = true;
    for (int i = 0; i < 10 && ok; ++i) {
        // The commands are shared, not duplicated, so SameAttributes finds a fresh copy equal to
        // its source until one of them receives a new attribute.
        ok = IMG_Command_AddRef(to[i], *from[i]) == 0;
    }
    // The path gets a storage of its own because both sets go on appending to theirs. The last
    // drawing and last drawn path are not taken over, so the new copy starts without them.
    if (ok && set->currentPath != nullptr) {
        ok = (record->currentPath = IMG_PathCommandStorage_Copy(set->currentPath)) != nullptr;
    }
    if (ok) {
        // A source that is itself a copy passes on its recorded clip. A tracker has none, so a new
        // storage starts from the current matrix, and of earlier clip commands only clipState
        // carries over.
        record->clip = set->clip != nullptr
                           ? IMG_CurrentClipStorage_Copy(set->clip)
                           : IMG_CurrentClipStorage_Create(set->context, record->matrix);
        ok = record->clip != nullptr;
    }
    if (!ok) {
        ReleaseAll(record);
        return -1;
    }
    record->clipState = set->clipState;
    return 0;
}

IMG_DrawingAttribute* IMG_DrawingAttribute_Copy(IMG_DrawingAttribute* set) {
    if (!IMG_DrawingAttribute_IsValid(set)) {
        return nullptr;
    }
    IMG_DrawingAttribute* copy = NewSet(set->context);
    if (copy == nullptr) {
        return nullptr;
    }
    if (IMG_DrawingAttribute_InitCopy(copy, set) != 0) {
        // ReleaseAll has emptied the record, so it no longer passes IsValid and Destroy would
        // refuse it. The memory is therefore freed directly.
        SYS_Free(set->context->jobMemory, copy);
        return nullptr;
    }
    return copy;
}

// Leaves the record's memory to its owner. The emptied set is no longer valid, so a second call
// returns -1.
int IMG_DrawingAttribute_Release(IMG_DrawingAttribute* set) {
    if (!IMG_DrawingAttribute_IsValid(set)) {
        return -1;
    }
    return ReleaseAll(set);
}

int IMG_DrawingAttribute_Destroy(IMG_DrawingAttribute* set) {
    if (!IMG_DrawingAttribute_IsValid(set)) {
        return -1;
    }
    const int result = ReleaseAll(set);
    // The record is freed even when a release failed; the failure is still returned.
    SYS_Free(set->context->jobMemory, set);
    return result;
}

int IMG_DrawingAttribute_Apply(IMG_DrawingAttribute* set, IMG_Command* command) {
    if (!IMG_DrawingAttribute_IsValid(set) || !IMG_Command_IsValid(command)) {
        return -1;
    }
    const uint8_t mask = command->classMask;
    // Colour and attribute classes are tested as bits, before the exact matches below, so a
    // command with either bit goes to ApplyAttribute whatever other bits it has. A command of no
    // known class gives -1.
    if ((mask & (IMG_COMMAND_CLASS_COLOR | IMG_COMMAND_CLASS_ATTRIBUTE)) != 0) {
        return ApplyAttribute(set, command);
    }
    switch (mask) {
    case IMG_COMMAND_CLASS_PATH:
        return ApplyPath(set, command);
    case IMG_COMMAND_CLASS_DRAWING:
    case IMG_COMMAND_CLASS_IMAGE:
        return ApplyDrawing(set, command);
    case IMG_COMMAND_CLASS_CLIP:
        return ApplyClip(set, command);
    default:
        return -1;
    }
}

int IMG_DrawingAttribute_Send(IMG_DrawingAttribute* set, uint32_t classMask,
                              IMG_CommandFilter* filter) {
    if (!IMG_DrawingAttribute_IsValid(set) || filter == nullptr) {
        return -1;
    }
    // Clip and path go first because their replays change the receiver's matrix. The set's own
    // matrix is sent last and so has the final word when its class is in the mask.
    if ((classMask & IMG_COMMAND_CLASS_CLIP) != 0 && set->clip != nullptr &&
        IMG_CurrentClipStorage_Replay(set->clip, filter) != 0) {
        return -1;
    }
    if ((classMask & IMG_COMMAND_CLASS_PATH) != 0 && set->currentPath != nullptr &&
        IMG_PathCommandStorage_Replay(set->currentPath, filter) != 0) {
        return -1;
    }
    auto sendIfInMask = [&](IMG_Command* c) {
        // A missing command or one outside the mask counts as success, so the checks below stop
        // only on a real failure.
        return c == nullptr || (c->classMask & classMask) == 0 ? 0 : Execute(c, filter);
    };
    if (sendIfInMask(set->drawMode) != 0 || sendIfInMask(set->fillRule) != 0) {
        return -1;
    }
    if ((classMask & IMG_COMMAND_CLASS_COLOR) != 0) {
        // A brush that sets both targets goes first, so that the other
        // slot's brush (a later single-target command) then overrides its
        // own target: the filter ends with the fill and stroke brushes the
        // set holds.
        IMG_Command* first = set->strokeBrush;
        IMG_Command* second = set->fillBrush;
        if (IMG_Command_BrushTarget(set->fillBrush) == 2) {
            first = set->fillBrush, second = set->strokeBrush;
        } else if (IMG_Command_BrushTarget(set->strokeBrush) == 2) {
            first = set->strokeBrush, second = set->fillBrush;
        }
        // One brush that fills both slots is executed once. With a target 2 brush A in the stroke
        // slot and a later target 0 brush B in the fill slot, A goes first and B then replaces the
        // fill.
        if (Execute(first, filter) != 0 || (second != first && Execute(second, filter) != 0)) {
            return -1;
        }
    }
    for (IMG_Command* c : {set->cap, set->join, set->miterLimit, set->strokeWidth, set->lineStyle,
                           set->matrix}) {
        if (sendIfInMask(c) != 0) {
            return -1;
        }
    }
    return 0;
}

int IMG_DrawingAttribute_SameAttributes(IMG_DrawingAttribute* a, IMG_DrawingAttribute* b,
                                        uint8_t* same) {
    if (!IMG_DrawingAttribute_IsValid(a) || !IMG_DrawingAttribute_IsValid(b) || same == nullptr) {
        return -1;
    }
    IMG_Command** p[10];
    IMG_Command** q[10];
    Attributes(a, p);
    Attributes(b, q);
    *same = 1;
    for (int i = 0; i < 10; ++i) {
        // Compares identity, not value: two separate commands that both set width 2 count as
        // different.
        if (*p[i] != *q[i]) {
            *same = 0;
        }
    }
    return 0;
}

int IMG_DrawingAttribute_SameShapeState(IMG_DrawingAttribute* a, IMG_DrawingAttribute* b,
                                        uint8_t* same) {
    if (!IMG_DrawingAttribute_IsValid(a) || !IMG_DrawingAttribute_IsValid(b) || same == nullptr) {
        return -1;
    }
    IMG_Command* p = a->lastDrawing;
    IMG_Command* q = b->lastDrawing;
    // Two sets that have drawn nothing count as the same here, whereas SamePlace reports 0 for
    // them.
    if (p == nullptr || q == nullptr) {
        *same = p == nullptr && q == nullptr;
        return 0;
    }
    if (p->Compare(p, q, same) != 0) {
        return -1;
    }
    if (!*same) {
        return 0;
    }
    // For an image, the command and the matrix decide. Draw mode, brushes and line attributes are
    // left out, and the clip is not compared for any drawing.
    if (p->classMask == IMG_COMMAND_CLASS_IMAGE) {
        return RefEqual(a->matrix, b->matrix, same);
    }
    return SameFigure(a, b, true, same);
}

int IMG_DrawingAttribute_SamePlace(IMG_DrawingAttribute* a, IMG_DrawingAttribute* b,
                                   uint8_t* same) {
    if (!IMG_DrawingAttribute_IsValid(a) || !IMG_DrawingAttribute_IsValid(b) || same == nullptr) {
        return -1;
    }
    *same = 0;
    IMG_Command* p = a->lastDrawing;
    IMG_Command* q = b->lastDrawing;
    if (p == nullptr || q == nullptr) {
        return 0;
    }
    if (p->code == IMG_CODE_DRAW_IMAGE || q->code == IMG_CODE_DRAW_IMAGE) {
        // Images cover their place whatever their pixels: the placement and
        // the size decide, under the matrix.
        if (p->code != q->code) {
            return 0;
        }
        const IMG_ImageDescriptor& d = reinterpret_cast<IMG_Command_DrawImage*>(p)->descriptor;
        const IMG_ImageDescriptor& e = reinterpret_cast<IMG_Command_DrawImage*>(q)->descriptor;
        if (!(d.x == e.x && d.y == e.y && d.a == e.a && d.b == e.b && d.c == e.c && d.d == e.d &&
              d.tx == e.tx && d.ty == e.ty && d.width == e.width && d.height == e.height)) {
            return 0;
        }
        return RefEqual(a->matrix, b->matrix, same);
    }
    if (p->Compare(p, q, same) != 0) {
        return -1;
    }
    // The false argument leaves the brushes out, so the same rectangle drawn in red and then in
    // blue has the same place but not the same shape state.
    return *same ? SameFigure(a, b, false, same) : 0;
}

int IMG_DrawingAttribute_GetDrawMode(IMG_DrawingAttribute* set, int32_t* mode) {
    if (!IMG_DrawingAttribute_IsValid(set) || mode == nullptr) {
        return -1;
    }
    *mode = IntValue(set->drawMode);
    return 0;
}

// Hands out the set's own reference without adding one. A caller that keeps the brush beyond the
// next change of the set must add its own.
int IMG_DrawingAttribute_GetBrush(IMG_DrawingAttribute* set, int32_t which, IMG_Command** brush) {
    if (!IMG_DrawingAttribute_IsValid(set) || brush == nullptr || (which != 0 && which != 1)) {
        return -1;
    }
    *brush = which == 0 ? set->fillBrush : set->strokeBrush;
    return 0;
}

int IMG_DrawingAttribute_GetClipState(IMG_DrawingAttribute* set, uint32_t* state) {
    if (!IMG_DrawingAttribute_IsValid(set) || state == nullptr) {
        return -1;
    }
    *state = set->clipState;
    return 0;
}

int IMG_DrawingAttribute_IsBlack(IMG_DrawingAttribute* set, uint8_t* black) {
    return ByDrawMode(set, black, BrushIsBlack);
}

// In mode 2 both brushes must be such patterns, so a black-and-white fill pattern with a solid
// black stroke gives 0.
int IMG_DrawingAttribute_IsBlackWhitePattern(IMG_DrawingAttribute* set, uint8_t* blackWhite) {
    return ByDrawMode(set, blackWhite, BrushIsBlackWhite);
}

// Checks only for a null set, not IsValid. It stops at the first failure, which leaves the later
// commands and storages without their operations re-installed.
int IMG_DrawingAttribute_Rebind(IMG_DrawingAttribute* set) {
    if (set == nullptr) {
        return -1;
    }
    IMG_Command** slots[10];
    Attributes(set, slots);
    // A brush with target 2 is held by both brush slots and is visited twice.
    for (IMG_Command** slot : slots) {
        if (*slot != nullptr && IMG_Command_SetOperations(*slot) != 0) {
            return -1;
        }
    }
    if (set->lastDrawing != nullptr && IMG_Command_SetOperations(set->lastDrawing) != 0) {
        return -1;
    }
    for (IMG_PathCommandStorage* path : {set->currentPath, set->lastDrawnPath}) {
        if (path != nullptr && IMG_PathCommandStorage_SetOperations(path) != 0) {
            return -1;
        }
    }
    if (set->clip != nullptr) {
        IMG_CurrentClipStorage* clip = set->clip;
        for (IMG_Command* c : {clip->restartTransform, clip->currentTransform}) {
            if (c != nullptr && IMG_Command_SetOperations(c) != 0) {
                return -1;
            }
        }
        if (IMG_CurrentClipStorage_SetOperations(clip) != 0) {
            return -1;
        }
    }
    return 0;
}
