// Recorded attribute commands (see IMG_CommandAttribute.h).
#include "IMG_CommandAttribute.h"

#include <cstring>

#include "IMG_CommandKind.h"

using namespace img_command;

namespace {

// Records and replays line, fill, matrix, brush and clip settings. A creator allocates the record,
// installs the operations of its kind and then stores the arguments; Execute later passes those
// arguments to the matching slot of a filter. Kinds without buffers can be replayed at will, line
// styles and mask patterns may give their data away under hand-over, and raster patterns send a
// copy each time. Compare looks at the arguments that matter for the kind, which leaves out the
// descriptor fields that a replay rewrites.
constexpr const char kModule[] = "Imager\\RopReduction\\src\\IMG_CommandAttribute";

// --- Single values ----------------------------------------------------------------------------

int IntCompare(IMG_Command* a, IMG_Command* b, uint8_t* equal) {
    return Compare<IMG_Command_IntAttribute>(a, b, equal,
                                             [](auto& x, auto& y) { return x.value == y.value; });
}
// The match is exact, with no tolerance: 1.0 and 1.0000001 differ, 0.0 and -0.0 are equal, and a
// NaN is unequal even to itself.
int FloatCompare(IMG_Command* a, IMG_Command* b, uint8_t* equal) {
    return Compare<IMG_Command_FloatAttribute>(
        a, b, equal, [](auto& x, auto& y) { return x.value == y.value; });
}

// Member is a pointer to a slot in the filter's operation table, fixed at compile time, so each
// attribute gets a function of its own that fits IMG_CommandExecuteOp. The hand-over flag is
// ignored because there is no buffer to give away, and the slot's result is returned unchanged.
template <auto Member> int IntExecute(IMG_Command* c, IMG_CommandFilter* f, int32_t) {
    return Ready(c, f) ? (f->ops.*Member)(f, As<IMG_Command_IntAttribute>(c)->value) : -1;
}
template <auto Member> int FloatExecute(IMG_Command* c, IMG_CommandFilter* f, int32_t) {
    return Ready(c, f) ? (f->ops.*Member)(f, As<IMG_Command_FloatAttribute>(c)->value) : -1;
}

// Common creator of the one-value attributes. K selects the record type and V the type of its
// value, which have to agree: an integer record for int32_t, a float record for float. The name
// and line come from the calling creator so that they point there and not at this template.
template <typename K, typename V>
IMG_Command* NewValue(IMG_JobContext* context, const char* name, int line, uint16_t code, V value,
                      int (*install)(IMG_Command*)) {
    auto* r = New<K>(context, name, kModule, line, 28, code, IMG_COMMAND_CLASS_ATTRIBUTE);
    if (r == nullptr) {
        return nullptr;
    }
    install(&r->base);
    r->value = value;
    return &r->base;
}

// --- SetLineStyle -----------------------------------------------------------------------------

bool HasDashes(int32_t style) {
    return style != 0 && style != 1;
}

int LineStyleCompare(IMG_Command* a, IMG_Command* b, uint8_t* equal) {
    return Compare<IMG_Command_SetLineStyle>(a, b, equal, [](auto& x, auto& y) {
        if (x.style != y.style) {
            return false;
        }
        // For a style without dashes the comparison ends here, whatever scale or dashes the caller
        // supplied. Otherwise the counts are matched before the bytes, so the length taken from x
        // holds for both arrays: a count of 3 compares 12 bytes. Dashes are compared bytewise, so
        // 0.0 and -0.0 differ there, though they are equal as a scale.
        return !HasDashes(x.style) ||
               (x.scale == y.scale && x.count == y.count &&
                IMG_Command_SameBytes(x.dashes, y.dashes, size_t(x.count) * 4));
    });
}

int LineStyleExecute(IMG_Command* c, IMG_CommandFilter* f, int32_t handOver) {
    auto* r = As<IMG_Command_SetLineStyle>(c);
    if (!Ready(c, f)) {
        return -1;
    }
    // Without dashes the slot gets a count of 0 and a null array. No buffer leaves the command, so
    // it stays replayable even with hand-over set.
    if (!HasDashes(r->style)) {
        return f->ops.SetLineStyle(f, r->style, r->scale, 0, nullptr);
    }
    // Also stops a second replay after hand-over, when the array has gone to the first slot and
    // the pointer is null.
    if (r->count == 0 || r->dashes == nullptr) {
        return -1;
    }
    // Each entry pairs the owning field with its length in bytes, 4 for each float, and LendAll
    // provides the buffer that goes to the slot.
    Lent lent[] = {{Slot(r->dashes), size_t(r->count) * 4}};
    if (LendAll(c, lent, handOver) != 0) {
        return -1;
    }
    // From this call on the array belongs to the slot, so it is neither taken back nor freed here,
    // even when the slot reports a failure.
    return f->ops.SetLineStyle(f, r->style, r->scale, r->count, static_cast<float*>(lent[0].buffer));
}

// The dashes may be null, for a style without them or after a hand-over; IMG_Command_FreeData
// ignores null, so no test is needed.
int LineStyleRelease(IMG_Command* c) {
    return Release<IMG_Command_SetLineStyle>(c,
                                             [c](auto& r) { IMG_Command_FreeData(c, r.dashes); });
}

// --- SetMatrix, SetSolidColor, clips ----------------------------------------------------------

int MatrixCompare(IMG_Command* a, IMG_Command* b, uint8_t* equal) {
    return Compare<IMG_Command_SetMatrix>(a, b, equal, [](auto& x, auto& y) {
        for (int i = 0; i < 6; ++i) {
            // Comparing number by number makes 0.0 and -0.0 equal, which a memcmp would not, and a
            // NaN in either matrix makes the two unequal.
            if (!(x.matrix[i] == y.matrix[i])) {
                return false;
            }
        }
        return true;
    });
}
// The slot receives a pointer into the record, not a copy, so the pointer is good only while the
// command lives.
int MatrixExecute(IMG_Command* c, IMG_CommandFilter* f, int32_t) {
    return Ready(c, f) ? f->ops.SetMatrix(f, As<IMG_Command_SetMatrix>(c)->matrix) : -1;
}

int SolidCompare(IMG_Command* a, IMG_Command* b, uint8_t* equal) {
    return Compare<IMG_Command_SetSolidColor>(a, b, equal, [](auto& x, auto& y) {
        // The types are matched first, so both colours are then compared over the same length.
        // That length matters: for type 1 the creator fills only the first byte, and the other two
        // must not influence the verdict.
        return x.target == y.target && x.colorType == y.colorType &&
               IMG_Command_SameColour(x.colorType, x.colour.value, y.colorType, y.colour.value);
    });
}
int SolidExecute(IMG_Command* c, IMG_CommandFilter* f, int32_t) {
    auto* r = As<IMG_Command_SetSolidColor>(c);
    return Ready(c, f) ? f->ops.SetSolidColor(f, r->target, r->colorType, &r->colour) : -1;
}

int InitClipExecute(IMG_Command* c, IMG_CommandFilter* f, int32_t) {
    return Ready(c, f) ? f->ops.InitClip(f) : -1;
}

int RectClipCompare(IMG_Command* a, IMG_Command* b, uint8_t* equal) {
    return Compare<IMG_Command_SetRectangleClip>(a, b, equal, [](auto& x, auto& y) {
        // The points are matched in order. The same rectangle given with its corners swapped,
        // (0,0)-(10,20) against (10,20)-(0,0), therefore counts as a different clip.
        return SamePoint(x.first, y.first) && SamePoint(x.second, y.second) && x.mode == y.mode;
    });
}
// Both points are passed by address from inside the record, and the mode comes first in the slot's
// argument order although it is compared last.
int RectClipExecute(IMG_Command* c, IMG_CommandFilter* f, int32_t) {
    auto* r = As<IMG_Command_SetRectangleClip>(c);
    return Ready(c, f) ? f->ops.SetRectangleClip(f, r->mode, &r->first, &r->second) : -1;
}

// --- Patterns ---------------------------------------------------------------------------------

int RasterCompare(IMG_Command* a, IMG_Command* b, uint8_t* equal) {
    return Compare<IMG_Command_SetRasterPattern>(a, b, equal, [](auto& x, auto& y) {
        const IMG_RasterPatternDescriptor& p = x.descriptor;
        const IMG_RasterPatternDescriptor& q = y.descriptor;
        // The serial and owned fields are left out on purpose of the comparison's result:
        // RasterExecute overwrites them, so including them could make a replayed command differ
        // from an equal one that has not been replayed. The sizes are matched before the bytes, so
        // p.size holds for both buffers.
        return x.target == y.target && p.startX == q.startX && p.startY == q.startY &&
               p.width == q.width && p.height == q.height && p.size == q.size &&
               p.colorSpace == q.colorSpace && p.order == q.order && p.depth == q.depth &&
               IMG_Command_SameBytes(x.data, y.data, p.size);
    });
}

// Each replay sends a fresh copy: the command keeps its own data for later
// replays, whatever the hand-over flag.
int RasterExecute(IMG_Command* c, IMG_CommandFilter* f, int32_t) {
    auto* r = As<IMG_Command_SetRasterPattern>(c);
    if (!Ready(c, f)) {
        return -1;
    }
    void* copy = nullptr;
    // A command without data, or with size 0, passes this step with a null copy, and the slot is
    // still called.
    if (IMG_Command_CopyData(c, &copy, r->data, r->descriptor.size) != 0) {
        return -1;
    }
    // These two fields are changed in the stored descriptor itself, so the values given at
    // creation are lost after the first replay. The owned flag goes with a buffer that the slot
    // keeps.
    r->descriptor.serial = 0;
    r->descriptor.owned = 1;
    // Any non-zero result of the slot is turned into -1, unlike in the single-value attributes,
    // which pass it on. The copy is not freed on failure because it already belongs to the slot.
    return f->ops.SetRasterPattern(f, r->target, &r->descriptor, copy) == 0 ? 0 : -1;
}

// Replays send copies only, so the data recorded at creation is still here to be freed.
int RasterRelease(IMG_Command* c) {
    return Release<IMG_Command_SetRasterPattern>(c,
                                                 [c](auto& r) { IMG_Command_FreeData(c, r.data); });
}

int MaskCompare(IMG_Command* a, IMG_Command* b, uint8_t* equal) {
    return Compare<IMG_Command_SetMaskPattern>(a, b, equal, [](auto& x, auto& y) {
        const IMG_MaskPatternDescriptor& p = x.descriptor;
        const IMG_MaskPatternDescriptor& q = y.descriptor;
        // The colours go through IMG_Command_SameColour because a colour in space 1 is held in its
        // first byte, and differences in the remaining bytes must not count. As with raster
        // patterns, serial and owned stay out and the sizes are matched before the data.
        return x.target == y.target && p.startX == q.startX && p.startY == q.startY &&
               p.width == q.width && p.height == q.height && p.size == q.size &&
               IMG_Command_SameColour(int32_t(p.foregroundSpace), p.foreground,
                                      int32_t(q.foregroundSpace), q.foreground) &&
               IMG_Command_SameColour(int32_t(p.backgroundSpace), p.background,
                                      int32_t(q.backgroundSpace), q.background) &&
               p.transparent == q.transparent && p.invertedPolarity == q.invertedPolarity &&
               IMG_Command_SameBytes(x.data, y.data, p.size);
    });
}

int MaskExecute(IMG_Command* c, IMG_CommandFilter* f, int32_t handOver) {
    auto* r = As<IMG_Command_SetMaskPattern>(c);
    // Unlike a raster pattern, a mask without data is refused. That is also the state after a
    // hand-over replay, so the second Execute of such a command returns -1 and does not reach the
    // slot.
    if (!Ready(c, f) || r->data == nullptr) {
        return -1;
    }
    Lent lent[] = {{Slot(r->data), r->descriptor.size}};
    if (LendAll(c, lent, handOver) != 0) {
        return -1;
    }
    // The descriptor is altered only once the buffer has been obtained, so a failed allocation
    // leaves the command as it was.
    r->descriptor.serial = 0;
    r->descriptor.owned = 1;
    return f->ops.SetMaskPattern(f, r->target, &r->descriptor, lent[0].buffer) == 0 ? 0 : -1;
}

// After a hand-over the data pointer is null and only the record remains to be freed.
int MaskRelease(IMG_Command* c) {
    return Release<IMG_Command_SetMaskPattern>(c,
                                               [c](auto& r) { IMG_Command_FreeData(c, r.data); });
}

// A hatch is described by its descriptor alone, so there are no bytes to compare; the serial is
// left out because HatchExecute resets it.
int HatchCompare(IMG_Command* a, IMG_Command* b, uint8_t* equal) {
    return Compare<IMG_Command_SetHatchPattern>(a, b, equal, [](auto& x, auto& y) {
        const IMG_HatchPatternDescriptor& p = x.descriptor;
        const IMG_HatchPatternDescriptor& q = y.descriptor;
        return x.target == y.target && p.startX == q.startX && p.startY == q.startY &&
               IMG_Command_SameColour(int32_t(p.foregroundSpace), p.foreground,
                                      int32_t(q.foregroundSpace), q.foreground) &&
               IMG_Command_SameColour(int32_t(p.backgroundSpace), p.background,
                                      int32_t(q.backgroundSpace), q.background) &&
               p.transparent == q.transparent && p.invertedPolarity == q.invertedPolarity &&
               p.hatch == q.hatch;
    });
}

// Only the serial is reset. No buffer travels with the call, so hand-over has no effect and the
// command can be replayed repeatedly.
int HatchExecute(IMG_Command* c, IMG_CommandFilter* f, int32_t) {
    auto* r = As<IMG_Command_SetHatchPattern>(c);
    if (!Ready(c, f)) {
        return -1;
    }
    r->descriptor.serial = 0;
    return f->ops.SetHatchPattern(f, r->target, &r->descriptor) == 0 ? 0 : -1;
}

} // namespace

// With type 1 on both sides only the first byte counts: {10, 99, 99} equals {10, 0, 0}. In every
// other pairing, mixed types included, three bytes are read from each side, so both pointers must
// offer three. Different types alone do not make colours unequal here; a caller that cares has to
// compare the types itself.
bool IMG_Command_SameColour(int32_t typeA, const uint8_t* a, int32_t typeB, const uint8_t* b) {
    if (typeA == 1 && typeB == 1) {
        return a[0] == b[0];
    }
    return std::memcmp(a, b, 3) == 0;
}

// Returns -1 both for no command and for one that is not a brush. The code has to be examined
// before the cast, since each brush kind has its own record type; the casts rely on the common
// part standing at the start of the record.
int32_t IMG_Command_BrushTarget(const IMG_Command* c) {
    if (c == nullptr) {
        return -1;
    }
    switch (c->code) {
    case IMG_CODE_SET_SOLID_COLOR:
        return reinterpret_cast<const IMG_Command_SetSolidColor*>(c)->target;
    case IMG_CODE_SET_RASTER_PATTERN:
        return reinterpret_cast<const IMG_Command_SetRasterPattern*>(c)->target;
    case IMG_CODE_SET_MASK_PATTERN:
        return reinterpret_cast<const IMG_Command_SetMaskPattern*>(c)->target;
    case IMG_CODE_SET_HATCH_PATTERN:
        return reinterpret_cast<const IMG_Command_SetHatchPattern*>(c)->target;
    default:
        return -1;
    }
}

// --- Installers -------------------------------------------------------------------------------

int IMG_Command_SetFillRule_SetOperations(IMG_Command* c) {
    // The four integer attributes differ only in the slot named here. The null stands for no
    // Release of their own, as they have no buffer to free.
    return Install(c, IntCompare, IntExecute<&IMG_CommandFilterOps::SetFillRule>, nullptr);
}
int IMG_Command_SetDrawMode_SetOperations(IMG_Command* c) {
    return Install(c, IntCompare, IntExecute<&IMG_CommandFilterOps::SetDrawMode>, nullptr);
}
int IMG_Command_SetCapStyle_SetOperations(IMG_Command* c) {
    return Install(c, IntCompare, IntExecute<&IMG_CommandFilterOps::SetCapStyle>, nullptr);
}
int IMG_Command_SetJoinStyle_SetOperations(IMG_Command* c) {
    return Install(c, IntCompare, IntExecute<&IMG_CommandFilterOps::SetJoinStyle>, nullptr);
}
int IMG_Command_SetMiterLimit_SetOperations(IMG_Command* c) {
    return Install(c, FloatCompare, FloatExecute<&IMG_CommandFilterOps::SetMiterLimit>, nullptr);
}
int IMG_Command_SetStrokeWidth_SetOperations(IMG_Command* c) {
    return Install(c, FloatCompare, FloatExecute<&IMG_CommandFilterOps::SetStrokeWidth>, nullptr);
}
int IMG_Command_SetLineStyle_SetOperations(IMG_Command* c) {
    // The dash array needs a Release of its own, because the default one would free the record and
    // leak the array.
    return Install(c, LineStyleCompare, LineStyleExecute, LineStyleRelease);
}
int IMG_Command_SetMatrix_SetOperations(IMG_Command* c) {
    return Install(c, MatrixCompare, MatrixExecute, nullptr);
}
int IMG_Command_SetSolidColor_SetOperations(IMG_Command* c) {
    return Install(c, SolidCompare, SolidExecute, nullptr);
}
int IMG_Command_InitClip_SetOperations(IMG_Command* c) {
    // The command has no arguments, so there is nothing for a Compare of its own to look at.
    return Install(c, nullptr, InitClipExecute, nullptr);
}
int IMG_Command_SetRectangleClip_SetOperations(IMG_Command* c) {
    return Install(c, RectClipCompare, RectClipExecute, nullptr);
}
int IMG_Command_SetRasterPattern_SetOperations(IMG_Command* c) {
    // Raster and mask patterns own a data buffer and so install a Release, while the hatch pattern
    // below does without one.
    return Install(c, RasterCompare, RasterExecute, RasterRelease);
}
int IMG_Command_SetMaskPattern_SetOperations(IMG_Command* c) {
    return Install(c, MaskCompare, MaskExecute, MaskRelease);
}
int IMG_Command_SetHatchPattern_SetOperations(IMG_Command* c) {
    return Install(c, HatchCompare, HatchExecute, nullptr);
}

// --- Creators ---------------------------------------------------------------------------------

IMG_Command* IMG_Command_SetFillRule_Create(IMG_JobContext* context, int32_t rule) {
    // __LINE__ is expanded here, in the creator, so that each attribute passes on its own
    // position.
    return NewValue<IMG_Command_IntAttribute>(context, "IMG_Command_SetFillRule", __LINE__,
                                              IMG_CODE_SET_FILL_RULE, rule,
                                              IMG_Command_SetFillRule_SetOperations);
}
IMG_Command* IMG_Command_SetDrawMode_Create(IMG_JobContext* context, int32_t mode) {
    return NewValue<IMG_Command_IntAttribute>(context, "IMG_Command_SetDrawMode", __LINE__,
                                              IMG_CODE_SET_DRAW_MODE, mode,
                                              IMG_Command_SetDrawMode_SetOperations);
}
IMG_Command* IMG_Command_SetCapStyle_Create(IMG_JobContext* context, int32_t cap) {
    return NewValue<IMG_Command_IntAttribute>(context, "IMG_Command_SetCapStyle", __LINE__,
                                              IMG_CODE_SET_CAP_STYLE, cap,
                                              IMG_Command_SetCapStyle_SetOperations);
}
IMG_Command* IMG_Command_SetJoinStyle_Create(IMG_JobContext* context, int32_t join) {
    return NewValue<IMG_Command_IntAttribute>(context, "IMG_Command_SetJoinStyle", __LINE__,
                                              IMG_CODE_SET_JOIN_STYLE, join,
                                              IMG_Command_SetJoinStyle_SetOperations);
}
IMG_Command* IMG_Command_SetMiterLimit_Create(IMG_JobContext* context, float limit) {
    return NewValue<IMG_Command_FloatAttribute>(context, "IMG_Command_SetMiterLimit", __LINE__,
                                                IMG_CODE_SET_MITER_LIMIT, limit,
                                                IMG_Command_SetMiterLimit_SetOperations);
}
IMG_Command* IMG_Command_SetStrokeWidth_Create(IMG_JobContext* context, float width) {
    return NewValue<IMG_Command_FloatAttribute>(context, "IMG_Command_SetStrokeWidth", __LINE__,
                                                IMG_CODE_SET_STROKE_WIDTH, width,
                                                IMG_Command_SetStrokeWidth_SetOperations);
}

// The dash array is taken over, not copied, and is later returned to the context's job memory, so
// it must have been allocated there. When the result is null the caller still owns it.
IMG_Command* IMG_Command_SetLineStyle_Create(IMG_JobContext* context, int32_t style, float scale,
                                             uint16_t count, float* dashes) {
    auto* r = New<IMG_Command_SetLineStyle>(context, "IMG_Command_SetLineStyle", kModule, __LINE__,
                                            40, IMG_CODE_SET_LINE_STYLE,
                                            IMG_COMMAND_CLASS_ATTRIBUTE);
    if (r == nullptr) {
        return nullptr;
    }
    IMG_Command_SetLineStyle_SetOperations(&r->base);
    r->style = style;
    // For styles 0 and 1 the array is not stored, so it stays with the caller, who remains
    // responsible for it.
    if (HasDashes(style)) {
        r->scale = scale;
        r->count = count;
        r->dashes = dashes;
    }
    return &r->base;
}

IMG_Command* IMG_Command_SetMatrix_Create(IMG_JobContext* context, const float* matrix) {
    if (matrix == nullptr) {
        return nullptr;
    }
    auto* r = New<IMG_Command_SetMatrix>(context, "IMG_Command_SetMatrix", kModule, __LINE__, 48,
                                         IMG_CODE_SET_MATRIX, IMG_COMMAND_CLASS_ATTRIBUTE);
    if (r == nullptr) {
        return nullptr;
    }
    IMG_Command_SetMatrix_SetOperations(&r->base);
    // The length is that of the record's own array, so the caller's matrix must hold at least as
    // many floats.
    std::memcpy(r->matrix, matrix, sizeof r->matrix);
    return &r->base;
}

IMG_Command* IMG_Command_SetSolidColor_Create(IMG_JobContext* context, int32_t target,
                                              int32_t colorType, const IMG_SolidColor* colour) {
    if (colour == nullptr) {
        return nullptr;
    }
    auto* r = New<IMG_Command_SetSolidColor>(context, "IMG_Command_SetSolidColor", kModule,
                                             __LINE__, 36, IMG_CODE_SET_SOLID_COLOR,
                                             IMG_COMMAND_CLASS_COLOR);
    if (r == nullptr) {
        return nullptr;
    }
    IMG_Command_SetSolidColor_SetOperations(&r->base);
    r->target = target;
    r->colorType = colorType;
    // Type 1 reads a single byte from the caller and any other type three, the same rule by which
    // IMG_Command_SameColour compares.
    std::memcpy(r->colour.value, colour->value, colorType == 1 ? 1 : 3);
    return &r->base;
}

IMG_Command* IMG_Command_InitClip_Create(IMG_JobContext* context) {
    // The size of 24 is an estimate for a command without arguments; it must not be 0, or
    // IMG_Command_IsValid would reject the command.
    auto* r = New<IMG_Command_InitClip>(context, "IMG_Command_InitClip", kModule, __LINE__, 24,
                                        IMG_CODE_INIT_CLIP, IMG_COMMAND_CLASS_CLIP);
    if (r == nullptr) {
        return nullptr;
    }
    IMG_Command_InitClip_SetOperations(&r->base);
    return &r->base;
}

IMG_Command* IMG_Command_SetRectangleClip_Create(IMG_JobContext* context, int32_t mode,
                                                 const IMG_Point* first, const IMG_Point* second) {
    // Checked before allocating, so a missing corner costs no memory and leaves nothing to undo.
    if (first == nullptr || second == nullptr) {
        return nullptr;
    }
    auto* r = New<IMG_Command_SetRectangleClip>(context, "IMG_Command_SetRectangleClip", kModule,
                                                __LINE__, 44, IMG_CODE_SET_RECTANGLE_CLIP,
                                                IMG_COMMAND_CLASS_CLIP);
    if (r == nullptr) {
        return nullptr;
    }
    IMG_Command_SetRectangleClip_SetOperations(&r->base);
    r->mode = mode;
    // The points are copied by value, so the caller's own may go out of scope once the creator
    // returns.
    r->first = *first;
    r->second = *second;
    return &r->base;
}

namespace {

// Adds in 64 bits and caps the result at 4294967295. In 32 bits, 64 + 4294967232 would wrap to 0,
// a size that makes a command invalid, and larger data would appear tiny.
uint32_t DataSized(uint32_t base, uint32_t size) {
    const uint64_t sum = uint64_t(base) + size;
    return sum > UINT32_MAX ? UINT32_MAX : uint32_t(sum);
}

} // namespace

IMG_Command* IMG_Command_SetRasterPattern_Create(IMG_JobContext* context, int32_t target,
                                                 const IMG_RasterPatternDescriptor* descriptor,
                                                 const void* data) {
    if (descriptor == nullptr) {
        return nullptr;
    }
    // The estimate grows with the data: 100 bytes of pattern give 164. Line styles, by contrast,
    // use a fixed 40 whatever their dash count.
    auto* r = New<IMG_Command_SetRasterPattern>(
        context, "IMG_Command_SetRasterPattern", kModule, __LINE__, DataSized(64, descriptor->size),
        IMG_CODE_SET_RASTER_PATTERN, IMG_COMMAND_CLASS_COLOR);
    if (r == nullptr) {
        return nullptr;
    }
    IMG_Command* c = &r->base;
    IMG_Command_SetRasterPattern_SetOperations(c);
    r->target = target;
    r->descriptor = *descriptor;
    // The caller keeps its data in every case, since the command works on a copy. Missing data is
    // not a failure: the command is created with a null buffer. If the allocation fails, r->data
    // is null and only the record has to be discarded.
    if (IMG_Command_CopyData(c, &r->data, data, descriptor->size) != 0) {
        Discard(c);
        return nullptr;
    }
    return c;
}

IMG_Command* IMG_Command_SetMaskPattern_Create(IMG_JobContext* context, int32_t target,
                                               const IMG_MaskPatternDescriptor* descriptor,
                                               void* data, int32_t handOver) {
    if (descriptor == nullptr) {
        return nullptr;
    }
    auto* r = New<IMG_Command_SetMaskPattern>(
        context, "IMG_Command_SetMaskPattern", kModule, __LINE__, DataSized(80, descriptor->size),
        IMG_CODE_SET_MASK_PATTERN, IMG_COMMAND_CLASS_COLOR);
    if (r == nullptr) {
        return nullptr;
    }
    IMG_Command* c = &r->base;
    IMG_Command_SetMaskPattern_SetOperations(c);
    r->target = target;
    r->descriptor = *descriptor;
    // Under hand-over the pointer itself becomes the command's and must come from the context's
    // job memory, where the command's Release will free it. A null pointer is accepted here, but
    // MaskExecute will then refuse the replay.
    if (handOver) {
        r->data = data;
        return c;
    }
    // Without hand-over the caller's buffer is left alone. In both modes a null result means that
    // the caller still owns its data.
    if (IMG_Command_CopyData(c, &r->data, data, descriptor->size) != 0) {
        Discard(c);
        return nullptr;
    }
    return c;
}

IMG_Command* IMG_Command_SetHatchPattern_Create(IMG_JobContext* context, int32_t target,
                                                const IMG_HatchPatternDescriptor* descriptor) {
    if (descriptor == nullptr) {
        return nullptr;
    }
    auto* r = New<IMG_Command_SetHatchPattern>(context, "IMG_Command_SetHatchPattern", kModule,
                                               __LINE__, 68, IMG_CODE_SET_HATCH_PATTERN,
                                               IMG_COMMAND_CLASS_COLOR);
    if (r == nullptr) {
        return nullptr;
    }
    IMG_Command_SetHatchPattern_SetOperations(&r->base);
    r->target = target;
    // The descriptor is copied whole, so HatchExecute can reset the serial without touching the
    // caller's copy.
    r->descriptor = *descriptor;
    return &r->base;
}
