// ROP sequences, candidates and their conversions (see IMG_RopSequence.h).
#include "IMG_RopSequence.h"

#include <iterator>

#include "IMG_CommandAttribute.h"
#include "IMG_CommandConverter.h"
#include "IMG_RopPlace.h"
#include "IMG_RopReducer.h"

namespace {

constexpr const char kModule[] = "Imager\\RopReduction\\src\\IMG_RopSequence";

// kind, code, required, check 1 type and step, check 2 type and step, role,
// polarity. Check types: 1 black (or black-and-white images), 2
// black-and-white pattern, 3 the same drawing as the named step, 4 the same
// shape as the named step, 5 no clip command, 6 the named (mask) step's
// drawings inside step 0's.
constexpr IMG_RopStep k1StepNoDraw[2][1] = {
    {{0, 11, 1, 0, -1, 0, -1, 8, 2}},
    {{1, 170, 1, 0, -1, 0, -1, 8, 2}},
};
constexpr IMG_RopStep k1Step[4][1] = {
    {{1, 136, 1, 1, -1, 0, -1, 1, 0}},
    {{1, 187, 1, 1, -1, 0, -1, 1, 0}},
    {{1, 184, 1, 1, -1, 0, -1, 1, 0}},
    {{1, 226, 1, 1, -1, 0, -1, 1, 1}},
};
constexpr IMG_RopStep k2Step[4][2] = {
    {{1, 136, 1, 1, -1, 5, -1, 2, 0}, {1, 102, 1, 4, 0, 0, -1, 1, 2}},
    {{1, 136, 1, 1, -1, 5, -1, 2, 0}, {1, 238, 1, 4, 0, 0, -1, 1, 2}},
    {{1, 238, 1, 1, -1, 5, -1, 2, 1}, {1, 136, 1, 4, 0, 0, -1, 1, 2}},
    {{1, 34, 1, 1, -1, 5, -1, 2, 1}, {1, 238, 1, 4, 0, 0, -1, 1, 2}},
};
// Forbidden source classes under white and under black mask pixels.
constexpr IMG_ShapeParameter k2StepShape[4] = {{6, 0}, {6, 0}, {0, 5}, {0, 6}};

#define IMG_3STEP(k0, c0, k2, c2, type2, role2, polarity2)                                         \
    {{k0, c0, 1, 0, -1, 0, -1, 1, 2},                                                              \
     {0, 11, 0, 0, -1, 0, -1, 8, 2},                                                               \
     {k2, c2, 1, type2, -1, 5, -1, role2, polarity2},                                              \
     {k0, c0, 1, 3, 0, 6, 2, 1, 2}}
constexpr IMG_RopStep k3Step[6][4] = {
    IMG_3STEP(0, 7, 0, 13, 1, 2, 2),   IMG_3STEP(0, 7, 0, 9, 1, 2, 2),
    IMG_3STEP(0, 7, 0, 9, 2, 4, 2),    IMG_3STEP(1, 102, 0, 13, 1, 2, 2),
    IMG_3STEP(0, 7, 1, 136, 1, 2, 0),  IMG_3STEP(1, 102, 1, 136, 1, 2, 0),
};
#undef IMG_3STEP
constexpr IMG_RopStep k4Step[1][4] = {
    {{1, 102, 1, 1, -1, 0, -1, 1, 1},
     {0, 13, 1, 1, -1, 5, -1, 2, 2},
     {1, 102, 1, 3, 0, 0, -1, 1, 1},
     {0, 15, 1, 4, 1, 6, 1, 1, 2}},
};

struct FamilyTable {
    const IMG_RopStep* steps;
    int32_t sequences;
    int32_t stride;
    const char* name;
};

FamilyTable TableOf(int32_t family) {
    switch (family) {
    case IMG_ROP_FAMILY_1STEP:
        return {&k1Step[0][0], 4, 1, "IMG_RopSequence1Step"};
    case IMG_ROP_FAMILY_1STEP_NO_DRAW:
        return {&k1StepNoDraw[0][0], 2, 1, "IMG_RopSequence1StepNoDraw"};
    case IMG_ROP_FAMILY_2STEP:
        return {&k2Step[0][0], 4, 2, "IMG_RopSequence2Step"};
    case IMG_ROP_FAMILY_3STEP:
        return {&k3Step[0][0], 6, 4, "IMG_RopSequence3Step"};
    case IMG_ROP_FAMILY_4STEP:
        return {&k4Step[0][0], 1, 4, "IMG_RopSequence4Step"};
    default:
        return {nullptr, 0, 0, nullptr};
    }
}

int ReleaseChecks(IMG_RopSequence* s) {
    int result = 0;
    for (IMG_CommandCheck*& check : s->checks) {
        if (check != nullptr && IMG_CommandCheck_Release(check) != 0) {
            result = -1;
        }
        check = nullptr;
    }
    return result;
}

// The recording of table step `index`; none when that step was skipped or
// is still to come. (A skipped optional step moves the later ones to lower
// slots.)
IMG_CommandSequence* RecordedStep(IMG_RopSequence* s, int32_t index) {
    for (int i = 0; index >= 0 && i <= s->position && i < IMG_ROP_SEQUENCE_SLOTS; ++i) {
        if (s->slots[i].step == s->steps + index) {
            return s->slots[i].recorded;
        }
    }
    return nullptr;
}

IMG_CommandCheck* MakeCheck(IMG_RopSequence* s, int32_t type, int32_t otherStep,
                            const IMG_RopStep* step, IMG_CommandSequence* watched) {
    IMG_CommandSequence* other = RecordedStep(s, otherStep);
    switch (type) {
    case 1:
        return step->kind == 1 ? IMG_CommandCheckImageColor_Create(s->context, watched, 0)
                               : IMG_CommandCheckGraphicsColor_Create(s->context, watched, 0);
    case 2:
        return IMG_CommandCheckGraphicsColor_Create(s->context, watched, 1);
    case 3:
        return IMG_CommandCheckEquality_Create(s->context, watched, other);
    case 4:
        if (step->kind == 1) {
            IMG_ShapeParameter shape{};
            if (s->Parameter(s, s->index, &shape) != 0) {
                return nullptr;
            }
            return IMG_CommandCheckImageShapeEquality_Create(s->context, watched, other, &shape);
        }
        return IMG_CommandCheckGraphicsShapeEquality_Create(s->context, watched, other);
    case 5:
        return IMG_CommandCheckClipUsage_Create(s->context, watched);
    case 6:
        return IMG_CommandCheckMaskInside_Create(s->context, watched, other, RecordedStep(s, 0));
    default:
        return nullptr;
    }
}

// The checks of the step in the last slot; an equal check another candidate
// holds is shared instead.
int IMG_RopSequence_CreateChecks(IMG_RopSequence* s) {
    const IMG_RopSequenceSlot& slot = s->slots[s->position];
    const int32_t types[2] = {slot.step->check1Type, slot.step->check2Type};
    const int32_t others[2] = {slot.step->check1Step, slot.step->check2Step};
    for (int i = 0; i < 2; ++i) {
        if (types[i] == 0) {
            continue;
        }
        IMG_CommandCheck* made = MakeCheck(s, types[i], others[i], slot.step, slot.recorded);
        if (made == nullptr) {
            return -1;
        }
        IMG_CommandCheck* found = nullptr;
        if (IMG_RopReducer_FindEqualCheck(s->reducer, made, &found) != 0) {
            IMG_CommandCheck_Release(made);
            return -1;
        }
        if (found != nullptr) {
            const int r = IMG_CommandCheck_Assign(&s->checks[i], found);
            IMG_CommandCheck_Release(made);
            if (r != 0) {
                return -1;
            }
        } else {
            s->checks[i] = made;
        }
    }
    return 0;
}

// The table index of the last recorded step; -1 when its slot holds no
// step of this sequence's table. (Each slot keeps the table step it
// matched, optional steps skipped or not.)
int32_t IMG_RopSequence_Position(const IMG_RopSequence* s) {
    const IMG_RopStep* last = s->slots[s->position].step;
    return last != nullptr && last >= s->steps && last < s->steps + s->stepCount
               ? int32_t(last - s->steps)
               : -1;
}

// The next table step for a new ROP after the last matched one: the first
// with its kind and code, skipping optional steps only.
const IMG_RopStep* IMG_RopSequence_NextStep(IMG_RopSequence* s, int32_t kind, int32_t code) {
    const int32_t p = IMG_RopSequence_Position(s);
    if (p < 0) {
        return nullptr;
    }
    for (int32_t i = p + 1; i < s->stepCount; ++i) {
        const IMG_RopStep& step = s->steps[i];
        if (step.kind == kind && step.code == code) {
            return &step;
        }
        if (step.required) {
            return nullptr;
        }
    }
    return nullptr;
}

// --- Completion rules ----------------------------------------------------------------------------

int CompleteWhenClosed(IMG_RopSequence* s, int32_t role, uint8_t* complete) {
    IMG_CommandSequence* c = IMG_RopSequence_FindByRole(s, role, 1);
    *complete = c != nullptr && c->closed ? 1 : 0;
    return 0;
}

int CompleteWhenEqualCounts(IMG_RopSequence* s, int32_t roleA, int nA, int32_t roleB, int nB,
                            uint8_t* complete) {
    IMG_CommandSequence* a = IMG_RopSequence_FindByRole(s, roleA, nA);
    IMG_CommandSequence* b = IMG_RopSequence_FindByRole(s, roleB, nB);
    *complete = a != nullptr && b != nullptr && a->drawingCount == b->drawingCount ? 1 : 0;
    return 0;
}

int Complete1StepNoDraw(IMG_RopSequence* s, uint8_t* c) {
    return CompleteWhenClosed(s, IMG_ROP_ROLE_NO_DRAW, c);
}
int Complete1Step(IMG_RopSequence* s, uint8_t* c) {
    return CompleteWhenClosed(s, IMG_ROP_ROLE_SOURCE, c);
}
int Complete2Step(IMG_RopSequence* s, uint8_t* c) {
    return CompleteWhenEqualCounts(s, IMG_ROP_ROLE_MASK, 1, IMG_ROP_ROLE_SOURCE, 1, c);
}
int Complete3Step(IMG_RopSequence* s, uint8_t* c) {
    return CompleteWhenEqualCounts(s, IMG_ROP_ROLE_SOURCE, 1, IMG_ROP_ROLE_SOURCE, 2, c);
}
int Complete4Step(IMG_RopSequence* s, uint8_t* c) {
    return CompleteWhenEqualCounts(s, IMG_ROP_ROLE_MASK, 1, IMG_ROP_ROLE_SOURCE, 3, c);
}

int NoParameter(IMG_RopSequence*, int32_t, IMG_ShapeParameter* parameter) {
    *parameter = IMG_ShapeParameter{};
    return 0;
}

int Parameter2Step(IMG_RopSequence*, int32_t index, IMG_ShapeParameter* parameter) {
    if (index < 0 || index >= int32_t(std::size(k2StepShape))) {
        return -1;
    }
    *parameter = k2StepShape[index];
    return 0;
}

// --- Conversions ---------------------------------------------------------------------------------

// A copy of a step's starting attributes for the converters of a replay.
struct Replay {
    IMG_DrawingAttribute* set = nullptr;
    ~Replay() {
        if (set != nullptr) {
            IMG_DrawingAttribute_Destroy(set);
        }
    }
};

int Drop(IMG_RopSequence* s, IMG_CommandSequence* step) {
    return step == nullptr ? 0 : IMG_RopSequence_DropCommandSequence(s, step);
}

// Walks every command of the candidate's steps, in recording order, up to
// and with the end command in its last step; visit(cursor, command) for
// each, which answers false to stop. -1 when a walk fails.
template <typename Visit> int WalkSteps(IMG_RopSequence* s, Visit visit) {
    for (int32_t i = 0; i <= s->position && i < IMG_ROP_SEQUENCE_SLOTS; ++i) {
        IMG_CommandSequence* step = s->slots[i].recorded;
        if (step == nullptr) {
            continue;
        }
        IMG_CommandEvaluator e{};
        if (IMG_CommandEvaluator_Init(&e, s->context, step) != 0) {
            return -1;
        }
        int result = 0;
        bool stop = false;
        for (;;) {
            IMG_Command* c = nullptr;
            if (IMG_CommandEvaluator_Next(&e, 0xFF) != 0 ||
                IMG_CommandEvaluator_Current(&e, &c) != 0) {
                result = -1;
                break;
            }
            if (c == nullptr) {
                break;
            }
            // (Steps share equal commands: the end command is looked for
            // in the last step only.)
            if (!visit(&e, c) || (i == s->position && c == s->end)) {
                stop = true;
                break;
            }
        }
        if (IMG_CommandEvaluator_Release(&e) != 0 || result != 0) {
            return -1;
        }
        if (stop) {
            break;
        }
    }
    return 0;
}

// Whether the clip changes the candidate's steps make once they have begun
// to draw leave every drawing of the idiom whole: the raster operations draw
// each step under the clip of its own time, a conversion draws the idiom
// through one clip, so a change between the steps keeps the pixels only
// when every clip in force holds everything the steps paint. That is known
// when the clip was the whole page at the first drawing and each change is
// a clear or a rectangle holding the reach of all the drawings. 1 yes, 0
// no, -1 when a walk fails.
int ClipChangesKeepThePixels(IMG_RopSequence* s) {
    bool drawn = false, changed = false, wholePage = false;
    IMG_RopPixelBox reach{0, 0, -1, -1};
    const int walked = WalkSteps(s, [&](IMG_CommandEvaluator* e, IMG_Command* c) {
        if (IMG_Command_IsDrawingOrImage(c)) {
            if (!drawn) {
                const uint32_t state = e->attributes->clipState;
                wholePage = state == IMG_CLIP_STATE_NONE || state == IMG_CLIP_STATE_INIT;
            }
            drawn = true;
            IMG_RopPixelBox r{};
            IMG_RopPlace_Reach(e->attributes, &r);
            reach = IMG_RopPixelBox_Union(reach, r);
        } else if (drawn && c->classMask == IMG_COMMAND_CLASS_CLIP) {
            changed = true;
        }
        return true;
    });
    if (walked != 0) {
        return -1;
    }
    if (!changed) {
        return 1;
    }
    if (!wholePage) {
        return 0;
    }
    bool kept = true;
    drawn = false;
    if (WalkSteps(s, [&](IMG_CommandEvaluator* e, IMG_Command* c) {
            drawn = drawn || IMG_Command_IsDrawingOrImage(c);
            if (!drawn || c->classMask != IMG_COMMAND_CLASS_CLIP || c->code == IMG_CODE_INIT_CLIP) {
                return true;
            }
            if (c->code == IMG_CODE_SET_RECTANGLE_CLIP) {
                const auto* r = reinterpret_cast<const IMG_Command_SetRectangleClip*>(c);
                const IMG_RopPixelBox core =
                    IMG_RopPlace_RectangleClipCore(e->attributes->matrix, r->first, r->second);
                if ((r->mode == 1 || r->mode == 2) && !IMG_RopPixelBox_IsEmpty(core) &&
                    IMG_RopPixelBox_Contains(core, reach)) {
                    return true;
                }
            }
            kept = false; // a path clip, or a rectangle that cuts the idiom
            return false;
        }) != 0) {
        return -1;
    }
    return kept ? 1 : 0;
}

// Whether a picture of the candidate's steps is thinner or narrower than a
// pixel: the imager places a mask of that size by other rules than the
// image, so the picture is left to the raster operations. 1 yes, 0 no, -1
// when the walk fails.
int HasSubPixelPicture(IMG_RopSequence* s) {
    bool found = false;
    if (WalkSteps(s, [&](IMG_CommandEvaluator* e, IMG_Command* c) {
            found = IMG_Command_IsImage(c) && IMG_RopPlace_IsSubPixelPicture(e->attributes);
            return !found;
        }) != 0) {
        return -1;
    }
    return found ? 1 : 0;
}

// 0 or -1 as a conversion's outcome.
int Outcome(int result) {
    return result == 0 ? IMG_ROP_CONVERTED : IMG_ROP_CONVERSION_FAILED;
}

typedef bool (*BrushTest)(const IMG_Command* brush);

bool SolidBrush(const IMG_Command* b) {
    return b != nullptr && b->code == IMG_CODE_SET_SOLID_COLOR;
}

// A brush that paints every pixel it covers: a solid colour, a raster
// pattern, or a mask or hatch pattern with an opaque ground. Under a ROP3
// the page reads the unset pixels of a transparent pattern as white; under
// the copy of the pen it leaves them alone.
bool OpaqueBrush(const IMG_Command* b) {
    if (b == nullptr) {
        return false;
    }
    switch (b->code) {
    case IMG_CODE_SET_MASK_PATTERN:
        return reinterpret_cast<const IMG_Command_SetMaskPattern*>(b)->descriptor.transparent != 0;
    case IMG_CODE_SET_HATCH_PATTERN:
        return reinterpret_cast<const IMG_Command_SetHatchPattern*>(b)->descriptor.transparent != 0;
    default:
        return true;
    }
}

// Whether every drawing of a step, up to the end command, is drawn with
// brushes that pass the test (the fill, the stroke or both, as its draw mode
// uses them; an image's fill brush in any mode): 1 yes, 0 no, -1 when the
// walk fails.
int BrushesPass(IMG_RopSequence* s, IMG_CommandSequence* step, IMG_Command* end, BrushTest test) {
    IMG_CommandEvaluator walk{};
    if (IMG_CommandEvaluator_Init(&walk, s->context, step) != 0) {
        IMG_CommandEvaluator_Release(&walk);
        return -1;
    }
    int result = 1;
    for (;;) {
        IMG_Command* c = nullptr;
        if (IMG_CommandEvaluator_Next(&walk, 0xFF) != 0 ||
            IMG_CommandEvaluator_Current(&walk, &c) != 0) {
            result = -1;
            break;
        }
        if (c == nullptr) {
            break;
        }
        if ((c->classMask & (IMG_COMMAND_CLASS_DRAWING | IMG_COMMAND_CLASS_IMAGE)) != 0) {
            int32_t mode = 0;
            IMG_Command *fill = nullptr, *stroke = nullptr;
            if (IMG_CommandEvaluator_DrawMode(&walk, &mode) != 0 ||
                IMG_CommandEvaluator_Brush(&walk, 0, &fill) != 0 ||
                IMG_CommandEvaluator_Brush(&walk, 1, &stroke) != 0) {
                result = -1;
                break;
            }
            const bool image = (c->classMask & IMG_COMMAND_CLASS_IMAGE) != 0;
            if (((mode == 0 || mode == 2 || image) && !test(fill)) ||
                ((mode == 1 || mode == 2) && !test(stroke))) {
                result = 0;
                break;
            }
        }
        if (c == end) {
            break;
        }
    }
    if (IMG_CommandEvaluator_Release(&walk) != 0) {
        result = -1;
    }
    return result;
}

bool MaskPolarityAllowed(const IMG_CommandSequence* m, int32_t polarity) {
    return m->kind == 0 || polarity == 0 || polarity == 1;
}

int Convert1StepNoDraw(IMG_RopSequence* s, IMG_CommandFilter*) {
    IMG_CommandSequence* n = IMG_RopSequence_FindByRole(s, IMG_ROP_ROLE_NO_DRAW, 1);
    if (n == nullptr) {
        return IMG_ROP_CONVERSION_FAILED;
    }
    return Outcome(IMG_CommandSequence_RemoveCommands(n, 0xFF, nullptr));
}

int Convert1Step(IMG_RopSequence* s, IMG_CommandFilter* next) {
    IMG_CommandSequence* a = IMG_RopSequence_FindByRole(s, IMG_ROP_ROLE_SOURCE, 1);
    const IMG_RopStep* step = IMG_RopSequence_StepOf(s, a);
    if (a == nullptr || step == nullptr) {
        return IMG_ROP_CONVERSION_FAILED;
    }
    if (a->kind != 1 || (step->polarity != 0 && step->polarity != 1)) {
        return IMG_ROP_CONVERSION_REFUSED;
    }
    static const uint8_t kBlack[3] = {0, 0, 0}, kWhite[3] = {255, 255, 255};
    const uint8_t* colour = nullptr;
    switch (a->code) {
    case 136:
        colour = kBlack;
        break;
    case 187:
        colour = kWhite;
        break;
    case 184:
    case 226:
        break;
    default:
        return IMG_ROP_CONVERSION_REFUSED;
    }
    // The brush codes paint the mask in the current brush. The page drops a
    // brush's pattern under ROP3 204 (the copy of the source), so they draw
    // under the copy of the pen, which keeps it (and keeps a transparent
    // pattern's ground, which the ROP3 painted white).
    if (colour == nullptr) {
        const int opaque = BrushesPass(s, a, nullptr, OpaqueBrush);
        if (opaque <= 0) {
            return opaque < 0 ? IMG_ROP_CONVERSION_FAILED : IMG_ROP_CONVERSION_REFUSED;
        }
    }
    const int rop = colour != nullptr ? IMG_CommandSequence_SetCopyRop(a, next)
                                      : next->ops.SetRopMode(next, 0, 13);
    if (rop != 0) {
        return IMG_ROP_CONVERSION_FAILED;
    }
    IMG_CommandConverter* converter = IMG_CommandConverterDiToDm_Create(
        s->context, step->polarity, colour != nullptr ? 1 : 0, 0, colour, 1);
    if (converter == nullptr) {
        return IMG_ROP_CONVERSION_FAILED;
    }
    Replay replay;
    replay.set = IMG_DrawingAttribute_Copy(a->start);
    int result = -1;
    if (replay.set != nullptr) {
        const IMG_ReplayParameters p{62, 0, replay.set, converter, nullptr};
        result = IMG_CommandSequence_Execute(a, next, &p);
    }
    IMG_CommandConverter_Release(converter);
    return Outcome(result);
}

// The mask as a clip around the source: the source's clip, SaveClip, the
// mask's drawing as the clip figure, the source's brushes and attributes,
// the source up to the end command, RestoreClip. Whatever fails after the
// SaveClip still restores the clip (and the clip converter its own save),
// so the page is not left drawing inside the mask.
int MaskedSource(IMG_RopSequence* s, IMG_CommandFilter* next, IMG_CommandSequence* m,
                 IMG_CommandSequence* b, int32_t polarity, uint32_t maskClasses,
                 uint32_t executeMask, IMG_CommandConverter* chain) {
    if ((maskClasses != 0 && IMG_CommandSequence_SendAttributes(m, next, maskClasses) != 0) ||
        IMG_CommandSequence_SendAttributes(b, next, IMG_COMMAND_CLASS_CLIP) != 0 ||
        next->ops.SaveClip(next) != 0) {
        return -1;
    }
    const bool sourceHasNoClip = IMG_CommandSequence_ClipRestarts(b) == 0;
    int result = IMG_CommandSequence_ExecuteAsClip(m, next, polarity, sourceHasNoClip, nullptr);
    if (result == 0) {
        result = IMG_CommandSequence_SendAttributes(
            b, next, IMG_COMMAND_CLASS_COLOR | IMG_COMMAND_CLASS_ATTRIBUTE);
    }
    if (result == 0) {
        Replay replay;
        replay.set = IMG_DrawingAttribute_Copy(b->start);
        const IMG_ReplayParameters p{executeMask, 0, replay.set, chain, s->end};
        result = replay.set != nullptr ? IMG_CommandSequence_Execute(b, next, &p) : -1;
        if (result != 0 && chain != nullptr) {
            chain->Finish(chain, next); // closes a clip the converter saved
        }
    }
    if (result == 0) {
        result = Drop(s, m);
    }
    if (next->ops.RestoreClip(next) != 0) {
        result = -1;
    }
    return result;
}

int Convert2Step(IMG_RopSequence* s, IMG_CommandFilter* next) {
    IMG_CommandSequence* m = IMG_RopSequence_FindByRole(s, IMG_ROP_ROLE_MASK, 1);
    IMG_CommandSequence* b = IMG_RopSequence_FindByRole(s, IMG_ROP_ROLE_SOURCE, 1);
    const IMG_RopStep* p = IMG_RopSequence_StepOf(s, m);
    if (m == nullptr || b == nullptr || p == nullptr) {
        return IMG_ROP_CONVERSION_FAILED;
    }
    if (p->polarity == 2) {
        return IMG_ROP_CONVERSION_REFUSED;
    }
    IMG_CommandConverter* clip = nullptr;
    if (IMG_CommandSequence_CreateClipConverter(b, m, p->polarity, &clip) != 0 ||
        IMG_CommandSequence_SetCopyRop(b, next) != 0) {
        if (clip != nullptr) {
            IMG_CommandConverter_Release(clip);
        }
        return IMG_ROP_CONVERSION_FAILED;
    }
    const int result = MaskedSource(s, next, m, b, p->polarity, 0, 62, clip);
    if (clip != nullptr && IMG_CommandConverter_Release(clip) != 0) {
        return IMG_ROP_CONVERSION_FAILED;
    }
    return Outcome(result);
}

int Convert3Step(IMG_RopSequence* s, IMG_CommandFilter* next) {
    IMG_CommandSequence* a = IMG_RopSequence_FindByRole(s, IMG_ROP_ROLE_SOURCE, 1);
    IMG_CommandSequence* b = IMG_RopSequence_FindByRole(s, IMG_ROP_ROLE_SOURCE, 2);
    IMG_CommandSequence* m =
        IMG_RopSequence_FindByRole(s, IMG_ROP_ROLE_MASK | IMG_ROP_ROLE_PATTERN_MASK, 1);
    IMG_CommandSequence* n = IMG_RopSequence_FindByRole(s, IMG_ROP_ROLE_NO_DRAW, 1);
    const IMG_RopStep* p = IMG_RopSequence_StepOf(s, m);
    if (a == nullptr || b == nullptr || m == nullptr || p == nullptr) {
        return IMG_ROP_CONVERSION_FAILED;
    }
    if (!MaskPolarityAllowed(m, p->polarity)) {
        return IMG_ROP_CONVERSION_REFUSED;
    }
    // A pattern mask turns the source's solid brushes into that pattern; any
    // other brush, or a pattern the converter cannot read, has no such form.
    IMG_Command* patternBrush = nullptr;
    if (p->role == IMG_ROP_ROLE_PATTERN_MASK) {
        IMG_FirstBrushes brushes{};
        if (IMG_CommandSequence_FirstBrushes(m, &brushes) != 0) {
            return IMG_ROP_CONVERSION_FAILED;
        }
        patternBrush = brushes.drawMode == 0 ? brushes.fill : brushes.stroke;
        const int solid = BrushesPass(s, b, s->end, SolidBrush);
        if (solid < 0) {
            return IMG_ROP_CONVERSION_FAILED;
        }
        if (solid == 0 || !IMG_CommandConverterScToPm_Accepts(patternBrush)) {
            return IMG_ROP_CONVERSION_REFUSED;
        }
    }
    IMG_CommandConverter* chain = nullptr;
    if (IMG_CommandSequence_CreateClipConverter(b, m, p->polarity, &chain) != 0) {
        return IMG_ROP_CONVERSION_FAILED;
    }
    int result = 0;
    if (patternBrush != nullptr) {
        IMG_CommandConverter* pattern =
            IMG_CommandConverterScToPm_Create(s->context, patternBrush, 0);
        if (pattern == nullptr) {
            result = -1;
        } else if (chain == nullptr) {
            chain = pattern;
        } else {
            result = IMG_CommandConverter_Append(chain, pattern);
            IMG_CommandConverter_Release(pattern);
        }
    }
    if (result == 0 && (IMG_CommandSequence_SetCopyRop(a, next) != 0 || Drop(s, a) != 0 ||
                        Drop(s, n) != 0)) {
        result = -1;
    }
    if (result == 0) {
        result = MaskedSource(s, next, m, b, p->polarity,
                              IMG_COMMAND_CLASS_COLOR | IMG_COMMAND_CLASS_ATTRIBUTE, 62, chain);
    }
    if (chain != nullptr && IMG_CommandConverter_Release(chain) != 0) {
        result = -1;
    }
    return Outcome(result);
}

int Convert4Step(IMG_RopSequence* s, IMG_CommandFilter* next) {
    IMG_CommandSequence* a = IMG_RopSequence_FindByRole(s, IMG_ROP_ROLE_SOURCE, 1);
    IMG_CommandSequence* b = IMG_RopSequence_FindByRole(s, IMG_ROP_ROLE_SOURCE, 2);
    IMG_CommandSequence* c = IMG_RopSequence_FindByRole(s, IMG_ROP_ROLE_SOURCE, 3);
    IMG_CommandSequence* m = IMG_RopSequence_FindByRole(s, IMG_ROP_ROLE_MASK, 1);
    const IMG_RopStep* p = IMG_RopSequence_StepOf(s, m);
    if (a == nullptr || b == nullptr || c == nullptr || m == nullptr || p == nullptr) {
        return IMG_ROP_CONVERSION_FAILED;
    }
    IMG_FirstBrushes brushes{};
    if (IMG_CommandSequence_FirstBrushes(c, &brushes) != 0) {
        return IMG_ROP_CONVERSION_FAILED;
    }
    // The two-colour image takes the OR colour: a pattern has none.
    IMG_Command* brush = brushes.drawMode == 0 ? brushes.fill : brushes.stroke;
    if (brush == nullptr || brush->code != IMG_CODE_SET_SOLID_COLOR) {
        return IMG_ROP_CONVERSION_REFUSED;
    }
    const auto* solid = reinterpret_cast<IMG_Command_SetSolidColor*>(brush);
    IMG_CommandConverter* colour =
        IMG_CommandConverterDiColor_Create(s->context, solid->colorType, solid->colour.value, 0);
    IMG_CommandConverter* chain = nullptr;
    if (colour == nullptr || IMG_CommandSequence_CreateClipConverter(b, m, p->polarity, &chain) != 0) {
        if (colour != nullptr) {
            IMG_CommandConverter_Release(colour);
        }
        return IMG_ROP_CONVERSION_FAILED;
    }
    int result = 0;
    if (chain == nullptr) {
        chain = colour;
    } else {
        result = IMG_CommandConverter_Append(chain, colour);
        IMG_CommandConverter_Release(colour);
    }
    if (result == 0 && (IMG_CommandSequence_SetCopyRop(a, next) != 0 || Drop(s, a) != 0)) {
        result = -1;
    }
    if (result == 0) {
        result = MaskedSource(s, next, m, b, p->polarity,
                              IMG_COMMAND_CLASS_COLOR | IMG_COMMAND_CLASS_ATTRIBUTE |
                                  IMG_COMMAND_CLASS_CLIP,
                              254, chain);
    }
    if (result == 0) {
        result = Drop(s, b);
    }
    if (IMG_CommandConverter_Release(chain) != 0) {
        result = -1;
    }
    return Outcome(result);
}

int DestroySequence(IMG_RopSequence* s);

void InstallFamily(IMG_RopSequence* s) {
    s->Destroy = DestroySequence;
    s->Parameter = NoParameter;
    switch (s->family) {
    case IMG_ROP_FAMILY_1STEP:
        s->Convert = Convert1Step, s->Complete = Complete1Step;
        break;
    case IMG_ROP_FAMILY_1STEP_NO_DRAW:
        s->Convert = Convert1StepNoDraw, s->Complete = Complete1StepNoDraw;
        break;
    case IMG_ROP_FAMILY_2STEP:
        s->Convert = Convert2Step, s->Complete = Complete2Step, s->Parameter = Parameter2Step;
        break;
    case IMG_ROP_FAMILY_3STEP:
        s->Convert = Convert3Step, s->Complete = Complete3Step;
        break;
    case IMG_ROP_FAMILY_4STEP:
        s->Convert = Convert4Step, s->Complete = Complete4Step;
        break;
    default:
        s->Convert = nullptr, s->Complete = nullptr;
        break;
    }
}

// A step that does not know the candidate it is asked to forget.
constexpr int kUnknownToStep = -2;

// Gives up what a candidate holds: its places on the recorded steps (unless
// withdrawn, which gave them up already), its checks and its snapshot. 0;
// -1 when a check or the snapshot failed to go (the rest went);
// kUnknownToStep, nothing released, when a step does not know it.
int IMG_RopSequence_Release(IMG_RopSequence* s) {
    if (!s->withdrawn) {
        for (int i = 0; i <= s->position && i < IMG_ROP_SEQUENCE_SLOTS; ++i) {
            if (s->slots[i].recorded != nullptr &&
                IMG_CommandSequence_RemoveCandidate(s->slots[i].recorded, s) != 0) {
                return kUnknownToStep;
            }
        }
    }
    int result = ReleaseChecks(s);
    if (s->snapshot != nullptr && IMG_DrawingAttribute_Destroy(s->snapshot) != 0) {
        result = -1;
    }
    s->snapshot = nullptr;
    return result;
}

// Every family's destroy operation: release, then free the record (kept
// when a step did not know the candidate).
int DestroySequence(IMG_RopSequence* s) {
    if (s == nullptr || s->context == nullptr) {
        return -1;
    }
    const int result = IMG_RopSequence_Release(s);
    if (result == kUnknownToStep) {
        return -1;
    }
    SYS_Free(s->context->jobMemory, s);
    return result;
}

// Sequence `index` of a family as a candidate on its first step: the
// record, its first slot, its checks, its place on the step and the
// family's operations. None when the step's ROP is not the sequence's
// first (nothing reported) or memory runs out.
IMG_RopSequence* IMG_RopSequence_Init(int32_t family, IMG_JobContext* context,
                                      IMG_RopReducer* reducer, IMG_CommandSequence* first,
                                      int32_t index) {
    const FamilyTable table = TableOf(family);
    const IMG_RopStep* steps = table.steps + index * table.stride;
    if (steps[0].kind != first->kind || steps[0].code != first->code) {
        return nullptr;
    }
    auto* s = static_cast<IMG_RopSequence*>(
        IMG_Command_AllocObject(context, sizeof(IMG_RopSequence), table.name, kModule, __LINE__));
    if (s == nullptr) {
        return nullptr;
    }
    *s = IMG_RopSequence{};
    s->context = context;
    s->family = family;
    s->reducer = reducer;
    s->steps = steps;
    s->stepCount = table.stride;
    s->index = index;
    s->slots[0] = {&steps[0], first};
    InstallFamily(s);
    if (IMG_RopSequence_CreateChecks(s) != 0 || IMG_CommandSequence_AddCandidate(first, s) != 0) {
        ReleaseChecks(s);
        SYS_Free(context->jobMemory, s);
        return nullptr;
    }
    return s;
}

} // namespace

bool IMG_RopSequence_IsStart(IMG_RopFamily family, int32_t kind, int32_t code) {
    const FamilyTable table = TableOf(family);
    for (int32_t i = 0; i < table.sequences; ++i) {
        const IMG_RopStep& first = table.steps[i * table.stride];
        if (first.kind == kind && first.code == code) {
            return true;
        }
    }
    return false;
}

IMG_RopSequence* IMG_RopSequence_Create(IMG_RopFamily family, IMG_JobContext* context,
                                        IMG_RopReducer* reducer, IMG_CommandSequence* first,
                                        int32_t index) {
    if (context == nullptr || reducer == nullptr || !IMG_CommandSequence_IsValid(first) ||
        index < 0 || index >= TableOf(family).sequences) {
        return nullptr;
    }
    return IMG_RopSequence_Init(family, context, reducer, first, index);
}

int32_t IMG_RopSequence_Count(IMG_RopFamily family) {
    return TableOf(family).sequences;
}

int IMG_RopSequence_CreateAll(IMG_RopFamily family, IMG_JobContext* context,
                              IMG_RopReducer* reducer, IMG_CommandSequence* first,
                              IMG_RopSequence** out, int capacity) {
    if (context == nullptr || reducer == nullptr || !IMG_CommandSequence_IsValid(first) ||
        out == nullptr) {
        return 0;
    }
    const FamilyTable table = TableOf(family);
    int made = 0;
    for (int32_t i = 0; i < table.sequences && made < capacity; ++i) {
        if (IMG_RopSequence* s = IMG_RopSequence_Init(family, context, reducer, first, i)) {
            out[made++] = s;
        }
    }
    return made;
}

bool IMG_RopSequence_IsValid(const IMG_RopSequence* s) {
    if (s == nullptr || s->context == nullptr || s->reducer == nullptr || s->Destroy == nullptr ||
        s->Convert == nullptr || s->Complete == nullptr || s->Parameter == nullptr ||
        s->position < 0 || s->position >= s->stepCount) {
        return false;
    }
    for (int i = 0; i <= s->position; ++i) {
        if (s->slots[i].step == nullptr) {
            return false;
        }
    }
    return true;
}

int IMG_RopSequence_IsComplete(IMG_RopSequence* s, uint8_t* complete) {
    if (!IMG_RopSequence_IsValid(s) || complete == nullptr) {
        return -1;
    }
    if (s->complete) {
        *complete = 1;
        return 0;
    }
    uint8_t now = 0;
    if (s->Complete(s, &now) != 0) {
        return -1;
    }
    if (now) {
        IMG_DrawingAttribute* snapshot = IMG_DrawingAttribute_Copy(s->reducer->current);
        IMG_Command* end = nullptr;
        if (snapshot == nullptr ||
            IMG_CommandSequence_LastCommand(s->slots[s->position].recorded, &end) != 0) {
            if (snapshot != nullptr) {
                IMG_DrawingAttribute_Destroy(snapshot);
            }
            return -1;
        }
        s->snapshot = snapshot;
        s->end = end;
        s->complete = 1;
    }
    *complete = now;
    return 0;
}

int IMG_RopSequence_AddStep(IMG_RopSequence* s, IMG_CommandSequence* step,
                            IMG_RopSequenceResult* result) {
    if (!IMG_RopSequence_IsValid(s) || !IMG_CommandSequence_IsValid(step) || result == nullptr) {
        return -1;
    }
    *result = IMG_RopSequenceResult{};
    if (ReleaseChecks(s) != 0) {
        return -1;
    }
    uint8_t complete = 0;
    if (IMG_RopSequence_IsComplete(s, &complete) != 0) {
        return -1;
    }
    if (complete) {
        result->code = 2;
        return 0;
    }
    if (s->slots[s->position].recorded->drawingCount == 0) {
        *result = {1, "No Drawing Command", nullptr};
        return 0;
    }
    const IMG_RopStep* next = IMG_RopSequence_NextStep(s, step->kind, step->code);
    if (next == nullptr) {
        *result = {1, "Unsupported", nullptr};
        return 0;
    }
    ++s->position;
    s->slots[s->position] = {next, step};
    if (IMG_CommandSequence_AddCandidate(step, s) != 0 || IMG_RopSequence_CreateChecks(s) != 0) {
        return -1;
    }
    return 0;
}

int IMG_RopSequence_EvaluateChecks(IMG_RopSequence* s, IMG_RopSequenceResult* result) {
    if (!IMG_RopSequence_IsValid(s) || result == nullptr) {
        return -1;
    }
    *result = IMG_RopSequenceResult{};
    if (s->complete) {
        result->code = 2;
        return 0;
    }
    for (IMG_CommandCheck* check : s->checks) {
        if (check == nullptr) {
            continue;
        }
        IMG_CheckVerdict verdict{};
        if (IMG_CommandCheck_Evaluate(check, &verdict) != 0) {
            return -1;
        }
        if (!verdict.passed) {
            *result = {1, verdict.message, verdict.command};
            return 0;
        }
    }
    uint8_t complete = 0;
    return IMG_RopSequence_IsComplete(s, &complete);
}

int IMG_RopSequence_Finish(IMG_RopSequence* s, IMG_RopSequenceResult* result) {
    if (!IMG_RopSequence_IsValid(s) || result == nullptr) {
        return -1;
    }
    *result = IMG_RopSequenceResult{};
    uint8_t complete = 0;
    if (ReleaseChecks(s) != 0 || IMG_RopSequence_IsComplete(s, &complete) != 0) {
        return -1;
    }
    if (complete) {
        result->code = 2;
    } else {
        *result = {1, "Unsupported", nullptr};
    }
    return 0;
}

int IMG_RopSequence_Convert(IMG_RopSequence* s, IMG_CommandFilter* next) {
    if (!IMG_RopSequence_IsValid(s) || !s->complete || s->withdrawn || s->snapshot == nullptr ||
        next == nullptr) {
        return -1;
    }
    IMG_CommandSequence* last = s->slots[s->position].recorded;
    if (s->family != IMG_ROP_FAMILY_1STEP_NO_DRAW) {
        const int thin = HasSubPixelPicture(s);
        if (thin != 0) {
            return thin < 0 ? IMG_ROP_CONVERSION_FAILED : IMG_ROP_CONVERSION_REFUSED;
        }
    }
    if (s->family != IMG_ROP_FAMILY_1STEP && s->family != IMG_ROP_FAMILY_1STEP_NO_DRAW) {
        // Steps drawn under different clips print as drawn.
        const int kept = ClipChangesKeepThePixels(s);
        if (kept <= 0) {
            return kept < 0 ? IMG_ROP_CONVERSION_FAILED : IMG_ROP_CONVERSION_REFUSED;
        }
    }
    if (ReleaseChecks(s) != 0) {
        return IMG_ROP_CONVERSION_FAILED;
    }
    const int converted = s->Convert(s, next);
    if (converted != IMG_ROP_CONVERTED) {
        return converted == IMG_ROP_CONVERSION_REFUSED ? IMG_ROP_CONVERSION_REFUSED
                                                       : IMG_ROP_CONVERSION_FAILED;
    }
    // What the last step recorded after the end command is replayed by the
    // reducer from the state at completion.
    if (last != nullptr && IMG_RopSequence_StepOf(s, last) != nullptr) {
        if (IMG_CommandSequence_SetAttributes(last, s->snapshot) != 0) {
            return -1;
        }
    }
    IMG_DrawingAttribute_Destroy(s->snapshot);
    s->snapshot = nullptr;
    // A step the conversion used up leaves the recording.
    for (int i = 0; i <= s->position; ++i) {
        IMG_CommandSequence* step = s->slots[i].recorded;
        if (step != nullptr && step->commands->first == nullptr &&
            IMG_RopSequence_DropCommandSequence(s, step) != 0) {
            return -1;
        }
    }
    return 0;
}

int IMG_RopSequence_WithdrawOthers(IMG_RopSequence* s) {
    if (!IMG_RopSequence_IsValid(s)) {
        return -1;
    }
    for (int i = 0; i <= s->position; ++i) {
        if (s->slots[i].recorded != nullptr &&
            IMG_CommandSequence_WithdrawCandidates(s->slots[i].recorded, s) != 0) {
            return -1;
        }
    }
    return 0;
}

void IMG_RopSequence_Withdraw(IMG_RopSequence* s) {
    if (s == nullptr) {
        return;
    }
    // Every step forgets the candidate, so a later destroy need not look.
    for (int i = 0; i <= s->position && i < IMG_ROP_SEQUENCE_SLOTS; ++i) {
        if (s->slots[i].recorded != nullptr) {
            IMG_CommandSequence_RemoveCandidate(s->slots[i].recorded, s);
        }
    }
    s->withdrawn = 1;
}

int IMG_RopSequence_IsWithdrawn(IMG_RopSequence* s, uint8_t* withdrawn) {
    if (!IMG_RopSequence_IsValid(s) || withdrawn == nullptr) {
        return -1;
    }
    *withdrawn = s->withdrawn;
    return 0;
}

IMG_CommandSequence* IMG_RopSequence_FindByRole(IMG_RopSequence* s, int32_t roleMask, int n) {
    if (!IMG_RopSequence_IsValid(s)) {
        return nullptr;
    }
    for (int i = 0; i <= s->position; ++i) {
        if ((s->slots[i].step->role & roleMask) != 0 && s->slots[i].recorded != nullptr &&
            --n == 0) {
            return s->slots[i].recorded;
        }
    }
    return nullptr;
}

const IMG_RopStep* IMG_RopSequence_StepOf(IMG_RopSequence* s, IMG_CommandSequence* step) {
    if (!IMG_RopSequence_IsValid(s) || step == nullptr) {
        return nullptr;
    }
    for (int i = 0; i <= s->position; ++i) {
        if (s->slots[i].recorded == step) {
            return s->slots[i].step;
        }
    }
    return nullptr;
}

int IMG_RopSequence_DropCommandSequence(IMG_RopSequence* s, IMG_CommandSequence* step) {
    if (!IMG_RopSequence_IsValid(s) || step == nullptr) {
        return -1;
    }
    for (int i = 0; i <= s->position; ++i) {
        if (s->slots[i].recorded == step) {
            s->slots[i].recorded = nullptr;
        }
    }
    return IMG_RopReducer_RemoveStep(s->reducer, step);
}

int IMG_RopSequence_Rebind(IMG_RopSequence* s) {
    if (s == nullptr || s->context == nullptr) {
        return -1;
    }
    const FamilyTable table = TableOf(s->family);
    if (table.steps == nullptr || s->index < 0 || s->index >= table.sequences) {
        return -1;
    }
    const IMG_RopStep* steps = table.steps + s->index * table.stride;
    for (int i = 0; i <= s->position && i < IMG_ROP_SEQUENCE_SLOTS; ++i) {
        if (s->slots[i].step != nullptr) {
            s->slots[i].step = steps + (s->slots[i].step - s->steps);
        }
    }
    s->steps = steps;
    s->stepCount = table.stride;
    InstallFamily(s);
    for (IMG_CommandCheck* check : s->checks) {
        if (check != nullptr && IMG_CommandCheck_Rebind(check) != 0) {
            return -1;
        }
    }
    if (s->end != nullptr && IMG_Command_SetOperations(s->end) != 0) {
        return -1;
    }
    return s->snapshot != nullptr ? IMG_DrawingAttribute_Rebind(s->snapshot) : 0;
}
