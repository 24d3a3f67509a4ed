// Command checks (see IMG_CommandCheck.h).
#include "IMG_CommandCheck.h"

#include "IMG_CommandImage.h"
#include "IMG_RopDataConversionLib.h"
#include "IMG_RopPlace.h"

namespace {

constexpr const char kModule[] = "Imager\\RopReduction\\src\\IMG_CommandCheck";
// Covers both kinds of drawing. Cursors stepped with this mask skip attribute and clip commands
// but still stop at images, so drawings of two steps can be paired one to one.
constexpr uint32_t kDrawingClasses = IMG_COMMAND_CLASS_DRAWING | IMG_COMMAND_CLASS_IMAGE;
// The most drawings a mask step and the step holding it may have, and the
// most pieces one mask drawing is tested against, for a MaskInside check:
// it compares every pair, so larger steps are not judged inside (the
// recording is then replayed as drawn).
constexpr int32_t kInsideDrawings = 64;
// Together the two limits bound one MaskInside verdict at 64 mask drawings times 1024 pieces,
// which is 65536 box tests at most.
constexpr int32_t kInsidePieces = 1024;

// Checks with a second cursor, over an earlier step.
bool TwoStepClass(int32_t checkClass) {
    // Takes the class number rather than a check because NewCheck has to ask before an object
    // exists. A two-step class added here gets its second cursor set up, compared, rebound and
    // released through this one answer.
    return checkClass == IMG_CHECK_GRAPHICS_SHAPE_EQUALITY ||
           checkClass == IMG_CHECK_IMAGE_SHAPE_EQUALITY || checkClass == IMG_CHECK_EQUALITY ||
           checkClass == IMG_CHECK_MASK_INSIDE;
}
bool TwoStep(const IMG_CommandCheck* c) {
    return TwoStepClass(c->checkClass);
}

IMG_CheckVerdict Passed(IMG_Command* c) {
    return IMG_CheckVerdict{1, c, nullptr};
}
// Only the pointer is kept, and it lives on in the check's last verdict, so the message has to be
// a string that outlasts the check, such as a literal.
IMG_CheckVerdict Failed(IMG_Command* c, const char* message) {
    return IMG_CheckVerdict{0, c, message};
}

// --- Judges ------------------------------------------------------------------------------------

int JudgeClipUsage(IMG_CommandCheck* k, IMG_Command* x, IMG_Command*, IMG_CheckVerdict* v) {
    // EvaluateOneStep passes commands without a drawing bit before any judge runs, so the clip
    // state is looked at only when something is drawn. A clip set but never drawn under does not
    // fail the step.
    uint32_t state = 0;
    if (IMG_CommandEvaluator_LastClip(&k->cursor, &state) != 0) {
        return -1;
    }
    switch (state) {
    case IMG_CLIP_STATE_NONE:
    case IMG_CLIP_STATE_INIT:
        *v = Passed(x);
        break;
    case IMG_CLIP_STATE_RECTANGLE:
        *v = Failed(x, "SetRectangleClip used");
        break;
    case IMG_CLIP_STATE_PATH:
        *v = Failed(x, "ClipPath used");
        break;
    default:
        *v = Failed(x, "Unknown clip command used");
        break;
    }
    return 0;
}

// A drawing that is not an image cannot be a black-and-white image: the
// candidate is cancelled, the drawing itself is no error.
int JudgeImageColor(IMG_CommandCheck*, IMG_Command* x, IMG_Command*, IMG_CheckVerdict* v) {
    IMG_RopPixelMap map;
    uint8_t blackWhite = 0;
    // The tests short-circuit: pixels are looked at only for an image whose pixel map could be
    // built. If it could not, blackWhite stays 0 and the verdict is a failed one, while a failing
    // pixel scan is an error (-1) with no verdict.
    if (x->code == IMG_CODE_DRAW_IMAGE && IMG_Command_DrawImage_PixelMap(x, &map) &&
        IMG_RopData_IsBlackWhite(&map, &blackWhite) != 0) {
        return -1;
    }
    *v = blackWhite ? Passed(x) : Failed(x, "Image Color Not BW");
    return 0;
}

int JudgeGraphicsColor(IMG_CommandCheck* k, IMG_Command* x, IMG_Command*, IMG_CheckVerdict* v) {
    const char* message = k->mode == 0 ? "Graphics Color Not Black" : "Graphics Color Not BW Pattern";
    uint8_t ok = 0;
    // This is an equality, not a bit test: a command that also or only carries the image bit
    // leaves ok at 0 and fails. Mode 0 asks for black and mode 1 for a black-and-white pattern,
    // with the colour taken from the cursor's state and not from the command.
    if (x->classMask == IMG_COMMAND_CLASS_DRAWING) {
        const int r = k->mode == 0 ? IMG_CommandEvaluator_IsBlack(&k->cursor, &ok)
                                   : IMG_CommandEvaluator_IsBlackWhitePattern(&k->cursor, &ok);
        if (r != 0) {
            return -1;
        }
    }
    *v = ok ? Passed(x) : Failed(x, message);
    return 0;
}

// Compares the states of the two cursors and not x with y. It relies on EvaluateTwoStep having
// moved both cursors to their paired drawings first.
int JudgeEquality(IMG_CommandCheck* k, IMG_Command* x, IMG_Command*, IMG_CheckVerdict* v) {
    uint8_t same = 0;
    if (IMG_CommandEvaluator_StatesEqual(&k->cursor, &k->other, &same) != 0) {
        return -1;
    }
    *v = same ? Passed(x) : Failed(x, "Command Not Equal");
    return 0;
}

// Equal commands paint the same pixels only under the same matrix and the
// same fill or line state.
int JudgeGraphicsShape(IMG_CommandCheck* k, IMG_Command* x, IMG_Command* y, IMG_CheckVerdict* v) {
    uint8_t equal = 0;
    // A null y means the earlier step has run out of drawings. Equal then stays 0, so a watched
    // step with more drawings than the earlier one gets a failed verdict, not an error.
    if (y != nullptr &&
        IMG_DrawingAttribute_SamePlace(k->cursor.attributes, k->other.attributes, &equal) != 0) {
        return -1;
    }
    *v = equal ? Passed(x) : Failed(x, "Grapchis Shape Not Equal");
    return 0;
}

// Walks a cursor to its next drawing; none at the end.
int NextDrawing(IMG_CommandEvaluator* e, IMG_Command** drawing) {
    // The drawing is written only when the step forward succeeded, so callers set it to null
    // beforehand. Reaching the end is a success with a null drawing, which keeps it distinct from
    // the error result -1.
    return IMG_CommandEvaluator_Next(e, kDrawingClasses) == 0 &&
                   IMG_CommandEvaluator_Current(e, drawing) == 0
               ? 0
               : -1;
}

// Whether the drawing `y` the second cursor stands at lies apart from every
// drawing before it in its step: no two reaches meet. Where two masks of one
// step meet, the raster operations combine their sources there (an XOR or
// an OR of both), which a masked copy of each source in turn cannot show.
// A step of more than kInsideDrawings drawings is not judged apart.
int ApartFromEarlier(IMG_CommandCheck* k, IMG_Command* y, bool* apart) {
    *apart = true;
    // With at most one drawing in the step nothing can lie before y, so the walk is spared.
    if (k->other.sequence == nullptr || k->other.sequence->drawingCount <= 1) {
        return 0;
    }
    // The second cursor already stands at y, so its attributes give the reach of y. The earlier
    // drawings need a cursor of their own, because moving k->other back would lose the pairing
    // with the watched step.
    IMG_RopPixelBox reach{};
    IMG_RopPlace_Reach(k->other.attributes, &reach);
    IMG_CommandEvaluator earlier{};
    if (IMG_CommandEvaluator_Init(&earlier, k->context, k->other.sequence) != 0) {
        IMG_CommandEvaluator_Release(&earlier);
        return -1;
    }
    int result = 0;
    for (int32_t tested = 0; *apart; ++tested) {
        IMG_Command* m = nullptr;
        if (NextDrawing(&earlier, &m) != 0) {
            result = -1;
            break;
        }
        // The walk ends at y itself, found by object identity, so y is never tested against its
        // own reach or against later drawings. Those are tested when their own turn comes.
        if (m == nullptr || m == y) {
            break;
        }
        // This comes after the stop at y, so it counts drawings before y: with 64 of them y is
        // still judged, and with 65 it counts as not apart.
        if (tested >= kInsideDrawings) {
            *apart = false;
            break;
        }
        // The reach comes from the walking cursor's attributes, which hold the state in force at
        // m. The state at y could place m elsewhere.
        IMG_RopPixelBox other{};
        IMG_RopPlace_Reach(earlier.attributes, &other);
        *apart = !IMG_RopPixelBox_Intersects(reach, other);
    }
    // The cursor is released on each way out of the loop, and a failed release turns an otherwise
    // good result into an error.
    if (IMG_CommandEvaluator_Release(&earlier) != 0) {
        result = -1;
    }
    return result;
}

// The tests run from cheap to costly: pairing, kind, size, place, overlap and last the pixels.
// Each mismatch is a failed verdict with result 0. Only a helper that could not do its work gives
// -1, and then the verdict is not to be used.
int JudgeImageShape(IMG_CommandCheck* k, IMG_Command* x, IMG_Command* y, IMG_CheckVerdict* v) {
    if (y == nullptr) {
        *v = Failed(x, "Image Shape Command Size Not Equal");
        return 0;
    }
    IMG_RopPixelMap source, mask;
    if (x->code != IMG_CODE_DRAW_IMAGE || y->code != IMG_CODE_DRAW_IMAGE ||
        !IMG_Command_DrawImage_PixelMap(x, &source) || !IMG_Command_DrawImage_PixelMap(y, &mask)) {
        *v = Failed(x, "Image Shape Pixel Map Not Equal");
        return 0;
    }
    // The comparison goes pixel by pixel, so the maps must have equal sizes: a 100 by 50 source
    // against a 50 by 100 mask fails here although both hold 5000 pixels.
    if (source.width != mask.width || source.height != mask.height) {
        *v = Failed(x, "Image Shape Size Not Equal");
        return 0;
    }
    // The mask's pixels stand for the source's only where both are placed
    // alike.
    uint8_t place = 0;
    if (IMG_DrawingAttribute_SamePlace(k->cursor.attributes, k->other.attributes, &place) != 0) {
        return -1;
    }
    if (!place) {
        *v = Failed(x, "Image Shape Place Not Equal");
        return 0;
    }
    bool apart = true;
    if (ApartFromEarlier(k, y, &apart) != 0) {
        return -1;
    }
    if (!apart) {
        *v = Failed(x, "Image Shape Place Overlapped");
        return 0;
    }
    uint8_t comparable = 0;
    IMG_RopPixelClassSets sets{};
    if (IMG_RopData_Compare(&mask, &source, &comparable, &sets) != 0) {
        return -1;
    }
    // The shape parameter holds bits that must not turn up in the sets found by the comparison.
    // With underWhite 2, a first set of 1 fits (1 & 2 is 0), while a first set of 3 does not (3 &
    // 2 is 2). The mask is passed first and the source second, and swapping them would change what
    // the sets mean.
    const bool fits = comparable && (sets.first & k->shape.underWhite) == 0 &&
                      (sets.second & k->shape.underBlack) == 0;
    *v = fits ? Passed(x) : Failed(x, "Image Shape Pixel Map Not Equal");
    return 0;
}

// Whether the reference step's drawings hold the mask drawing: exactly one
// of their pieces meets its reach, and that piece's core holds the reach or
// the piece is a whole drawing painted once (an image or a plain fill) that
// paints the same pixels. A second piece met would be painted twice by the
// raster operations where the mask is, and once through the clip.
int HeldByOnePiece(IMG_CommandCheck* k, IMG_DrawingAttribute* mask, const IMG_RopPixelBox& reach,
                   bool* held) {
    IMG_CommandEvaluator shapes{};
    if (IMG_CommandEvaluator_Init(&shapes, k->context, k->reference) != 0) {
        IMG_CommandEvaluator_Release(&shapes);
        return -1;
    }
    int result = 0, met = 0, tested = 0;
    bool holds = false;
    // The search goes on after a first hit because a second piece would undo it; it can stop once
    // met reaches 2. For a reach from 10 to 20, one piece with a core from 0 to 30 holds it, but
    // two pieces from 0 to 16 and from 14 to 30 both meet it and the answer is no.
    while (met <= 1 && tested <= kInsidePieces) {
        IMG_Command* x = nullptr;
        if (NextDrawing(&shapes, &x) != 0) {
            result = -1;
        }
        if (x == nullptr) {
            break;
        }
        const int32_t pieces = IMG_RopPlace_PieceCount(shapes.attributes);
        // Tested counts over all drawings, not per drawing, and is raised in the loop condition
        // before the piece is looked at. Piece 1024 is still tested; reaching for piece 1025 ends
        // both loops and makes the final answer false.
        for (int32_t i = 0; i < pieces && met <= 1 && ++tested <= kInsidePieces; ++i) {
            IMG_RopPiece piece{};
            if (!IMG_RopPlace_Piece(shapes.attributes, i, &piece) ||
                !IMG_RopPixelBox_Intersects(piece.reach, reach)) {
                continue;
            }
            ++met;
            holds = IMG_RopPixelBox_Contains(piece.core, reach);
            int32_t mode = 0;
            // The fallback for a core that does not hold the whole reach. It applies only to a
            // drawing of one piece, since being in the same place as the mask says nothing about a
            // single piece out of several. A draw mode that cannot be read counts as not held, not
            // as an error.
            if (!holds && pieces == 1 &&
                (x->code == IMG_CODE_DRAW_IMAGE ||
                 (IMG_DrawingAttribute_GetDrawMode(shapes.attributes, &mode) == 0 && mode == 0))) {
                uint8_t same = 0;
                if (IMG_DrawingAttribute_SamePlace(mask, shapes.attributes, &same) != 0) {
                    result = -1;
                    break;
                }
                holds = same != 0;
            }
        }
        if (result != 0) {
            break;
        }
    }
    // Held needs all three: exactly one piece met, that piece holding the reach, and a search that
    // did not run over its limit. A mask drawing that meets no piece at all is therefore not held.
    if (IMG_CommandEvaluator_Release(&shapes) != 0) {
        result = -1;
    }
    *held = met == 1 && holds && tested <= kInsidePieces;
    return result;
}

int JudgeMaskInside(IMG_CommandCheck* k, IMG_Command* x, IMG_Command*, IMG_CheckVerdict* v) {
    // Uses a fresh cursor over the mask step and leaves k->other where it is. For each mask
    // drawing HeldByOnePiece walks the reference step from its start again, so the work grows with
    // the product of both steps.
    IMG_CommandEvaluator masks{};
    if (IMG_CommandEvaluator_Init(&masks, k->context, k->other.sequence) != 0) {
        IMG_CommandEvaluator_Release(&masks);
        return -1;
    }
    int result = 0;
    bool inside = k->other.sequence->drawingCount <= kInsideDrawings &&
                  k->reference->drawingCount <= kInsideDrawings;
    // The first mask drawing not held clears inside and ends the loop. A mask step without
    // drawings never clears it and so passes.
    while (inside) {
        IMG_Command* m = nullptr;
        if (NextDrawing(&masks, &m) != 0) {
            result = -1;
        }
        if (m == nullptr) {
            break;
        }
        IMG_RopPixelBox reach{};
        IMG_RopPlace_Reach(masks.attributes, &reach);
        if (HeldByOnePiece(k, masks.attributes, reach, &inside) != 0) {
            result = -1;
            break;
        }
    }
    if (IMG_CommandEvaluator_Release(&masks) != 0) {
        result = -1;
    }
    // This scan only picks the message: one image anywhere in the reference step selects the image
    // wording, otherwise the graphics wording is used. It does not affect whether the check
    // passes.
    bool images = false;
    for (IMG_CommandListItem* i = k->reference->commands->first; i != nullptr; i = i->next) {
        images = images || i->command->code == IMG_CODE_DRAW_IMAGE;
    }
    *v = inside ? Passed(x)
                : Failed(x, images ? "Image Shape Place Not Equal" : "Grapchis Shape Not Equal");
    return result;
}

// --- Evaluate, align, compare, destroy --------------------------------------------------------------

int EvaluateOneStep(IMG_CommandCheck* k, IMG_Command* x, IMG_CheckVerdict* v) {
    if ((x->classMask & kDrawingClasses) == 0) {
        *v = Passed(x);
        return 0;
    }
    return k->Judge(k, x, nullptr, v);
}

// The second cursor moves only when the watched step draws, so the n-th drawing is paired with the
// n-th drawing. If the watched step records matrix, draw A, colour, draw B and the earlier one
// draw P, matrix, draw Q, the pairs are A with P and B with Q, and the watched matrix and colour
// pass unpaired.
int EvaluateTwoStep(IMG_CommandCheck* k, IMG_Command* x, IMG_CheckVerdict* v) {
    IMG_Command* judged = nullptr;
    if (k->Align(k, x, &judged) != 0 || judged == nullptr) {
        return -1;
    }
    // From here on judged counts, not x: Align may have put another object in its place in the
    // step. The verdict carries judged too, so that IMG_CommandCheck_Evaluate can recognise it as
    // the newest command later.
    if ((judged->classMask & kDrawingClasses) == 0) {
        *v = Passed(judged);
        return 0;
    }
    IMG_Command* y = nullptr;
    if (IMG_CommandEvaluator_Next(&k->other, kDrawingClasses) != 0 ||
        IMG_CommandEvaluator_Current(&k->other, &y) != 0) {
        return -1;
    }
    return k->Judge(k, judged, y, v);
}

// Both steps are closed before the watched one records anything: the
// verdict of its first command holds for the rest.
int EvaluateMaskInside(IMG_CommandCheck* k, IMG_Command* x, IMG_CheckVerdict* v) {
    // A null command in the last verdict means nothing has been judged yet. Later commands get the
    // stored result and message under their own pointer, so the costly walk runs once per check.
    if (k->last.command != nullptr) {
        *v = IMG_CheckVerdict{k->last.passed, x, k->last.message};
        return 0;
    }
    return k->Judge(k, x, nullptr, v);
}

int AlignIdentity(IMG_CommandCheck*, IMG_Command* x, IMG_Command** judged) {
    *judged = x;
    return 0;
}

// A command of the later step that the earlier step recorded too becomes the
// earlier step's object, so it is held (and counted) once.
int AlignEquality(IMG_CommandCheck* k, IMG_Command* x, IMG_Command** judged) {
    IMG_Command* y = nullptr;
    // This search runs before EvaluateTwoStep moves the second cursor, so it starts from where the
    // previous drawing left that cursor. A null y means no equal command was found, and y == x
    // means the object is shared already; neither needs a swap.
    if (IMG_CommandEvaluator_FindEqual(&k->other, x, kDrawingClasses, &y) != 0) {
        return -1;
    }
    if (y == nullptr || y == x) {
        *judged = x;
        return 0;
    }
    if (IMG_CommandEvaluator_ShareCommand(&k->cursor, y) != 0) {
        return -1;
    }
    *judged = y;
    return 0;
}

// Returns 0 with *same at 0 for checks that differ, and -1 only for bad arguments or a failed
// cursor comparison. Parameters are compared only for the class that uses them: mode for graphics
// colour, shape for image shape.
int CompareChecks(IMG_CommandCheck* a, IMG_CommandCheck* b, uint8_t* same) {
    if (a == nullptr || b == nullptr || same == nullptr) {
        return -1;
    }
    *same = 0;
    if (a->checkClass != b->checkClass || (a->checkClass == IMG_CHECK_GRAPHICS_COLOR &&
                                           a->mode != b->mode)) {
        return 0;
    }
    if (a->checkClass == IMG_CHECK_IMAGE_SHAPE_EQUALITY &&
        (a->shape.underWhite != b->shape.underWhite || a->shape.underBlack != b->shape.underBlack)) {
        return 0;
    }
    // A check that has judged commands already cannot stand in for a new
    // one, which must judge the step from its start.
    if (a->cursor.started || b->cursor.started ||
        (TwoStep(a) && (a->other.started || b->other.started))) {
        return 0;
    }
    if (IMG_CommandEvaluator_Same(&a->cursor, &b->cursor, same) != 0) {
        return -1;
    }
    // The second cursors are compared only if the first ones matched, so this call cannot turn a
    // mismatch back into a match.
    if (*same && TwoStep(a) && IMG_CommandEvaluator_Same(&a->other, &b->other, same) != 0) {
        return -1;
    }
    // Only MaskInside checks set a reference. In the other classes both are null and this changes
    // nothing.
    if (a->reference != b->reference) {
        *same = 0;
    }
    return 0;
}

// Accepts only a check whose use count has reached 0, so it is meant to be reached through
// IMG_CommandCheck_Release. The cursors are part of the check's own memory and must be released
// before it is freed. The memory is freed even if a release fails, so the pointer is dead after an
// error as well.
int DestroyCheck(IMG_CommandCheck* k) {
    if (k == nullptr || k->context == nullptr || k->uses != 0) {
        return -1;
    }
    int result = IMG_CommandEvaluator_Release(&k->cursor);
    if (TwoStep(k) && IMG_CommandEvaluator_Release(&k->other) != 0) {
        result = -1;
    }
    SYS_Free(k->context->jobMemory, k);
    return result;
}

// Builds the parts common to all classes and hands out the check with one use, which belongs to
// the caller. Mode, shape and reference are still zero on return; the create functions fill them
// in and must do so before the first evaluation.
IMG_CommandCheck* NewCheck(IMG_JobContext* context, IMG_CommandSequence* watched,
                           IMG_CommandSequence* earlier, int32_t checkClass, const char* name,
                           int line) {
    if (context == nullptr || watched == nullptr ||
        (earlier == nullptr && TwoStepClass(checkClass))) {
        return nullptr;
    }
    auto* k = static_cast<IMG_CommandCheck*>(
        IMG_Command_AllocObject(context, sizeof(IMG_CommandCheck), name, kModule, line));
    if (k == nullptr) {
        return nullptr;
    }
    *k = IMG_CommandCheck{};
    k->context = context;
    k->checkClass = checkClass;
    k->uses = 1;
    // The null command marks a check that has judged nothing yet; both the repeat test in
    // IMG_CommandCheck_Evaluate and EvaluateMaskInside depend on it.
    k->last = Passed(nullptr);
    if (IMG_CommandEvaluator_Init(&k->cursor, context, watched) != 0) {
        IMG_CommandEvaluator_Release(&k->cursor);
        SYS_Free(context->jobMemory, k);
        return nullptr;
    }
    // A cursor is released even when its own Init failed, and here the first cursor, already set
    // up, has to go as well before the memory is freed.
    if (TwoStep(k) && IMG_CommandEvaluator_Init(&k->other, context, earlier) != 0) {
        IMG_CommandEvaluator_Release(&k->other);
        IMG_CommandEvaluator_Release(&k->cursor);
        SYS_Free(context->jobMemory, k);
        return nullptr;
    }
    IMG_CommandCheck_Rebind(k);
    return k;
}

} // namespace

// Sets the function pointers from checkClass alone and leaves the verdict, the parameters and the
// cursor positions untouched, so it can be called again on a check in use. The attributes held by
// the cursors are rebound too. An unknown class returns -1.
int IMG_CommandCheck_Rebind(IMG_CommandCheck* k) {
    if (k == nullptr || k->context == nullptr) {
        return -1;
    }
    k->Compare = CompareChecks;
    k->Destroy = DestroyCheck;
    // These are defaults that the switch may override: Equality replaces Align, and MaskInside
    // replaces Evaluate. The switch must therefore stay after them.
    k->Evaluate = TwoStep(k) ? EvaluateTwoStep : EvaluateOneStep;
    k->Align = AlignIdentity;
    switch (k->checkClass) {
    case IMG_CHECK_GRAPHICS_COLOR:
        k->Judge = JudgeGraphicsColor;
        break;
    case IMG_CHECK_IMAGE_COLOR:
        k->Judge = JudgeImageColor;
        break;
    case IMG_CHECK_GRAPHICS_SHAPE_EQUALITY:
        k->Judge = JudgeGraphicsShape;
        break;
    case IMG_CHECK_IMAGE_SHAPE_EQUALITY:
        k->Judge = JudgeImageShape;
        break;
    case IMG_CHECK_EQUALITY:
        k->Judge = JudgeEquality;
        k->Align = AlignEquality;
        break;
    case IMG_CHECK_CLIP_USAGE:
        k->Judge = JudgeClipUsage;
        break;
    case IMG_CHECK_MASK_INSIDE:
        k->Judge = JudgeMaskInside;
        k->Evaluate = EvaluateMaskInside;
        break;
    default:
        return -1;
    }
    if (k->cursor.attributes != nullptr && IMG_DrawingAttribute_Rebind(k->cursor.attributes) != 0) {
        return -1;
    }
    if (TwoStep(k) && k->other.attributes != nullptr &&
        IMG_DrawingAttribute_Rebind(k->other.attributes) != 0) {
        return -1;
    }
    return 0;
}

IMG_CommandCheck* IMG_CommandCheckClipUsage_Create(IMG_JobContext* context,
                                                   IMG_CommandSequence* watched) {
    return NewCheck(context, watched, nullptr, IMG_CHECK_CLIP_USAGE, "IMG_CommandCheckClipUsage",
                    __LINE__);
}

IMG_CommandCheck* IMG_CommandCheckEquality_Create(IMG_JobContext* context,
                                                  IMG_CommandSequence* watched,
                                                  IMG_CommandSequence* earlier) {
    return NewCheck(context, watched, earlier, IMG_CHECK_EQUALITY, "IMG_CommandCheckEquality",
                    __LINE__);
}

IMG_CommandCheck* IMG_CommandCheckImageShapeEquality_Create(IMG_JobContext* context,
                                                            IMG_CommandSequence* watched,
                                                            IMG_CommandSequence* earlier,
                                                            const IMG_ShapeParameter* shape) {
    if (shape == nullptr) {
        return nullptr;
    }
    IMG_CommandCheck* k = NewCheck(context, watched, earlier, IMG_CHECK_IMAGE_SHAPE_EQUALITY,
                                   "IMG_CommandCheckImageShapeEquality", __LINE__);
    if (k != nullptr) {
        // The parameter is copied, so the caller's structure need not outlive this call.
        k->shape = *shape;
    }
    return k;
}

IMG_CommandCheck* IMG_CommandCheckMaskInside_Create(IMG_JobContext* context,
                                                    IMG_CommandSequence* watched,
                                                    IMG_CommandSequence* mask,
                                                    IMG_CommandSequence* reference) {
    if (!IMG_CommandSequence_IsValid(reference)) {
        return nullptr;
    }
    IMG_CommandCheck* k = NewCheck(context, watched, mask, IMG_CHECK_MASK_INSIDE,
                                   "IMG_CommandCheckMaskInside", __LINE__);
    if (k != nullptr) {
        // A plain pointer is kept and DestroyCheck does not release it, so the reference step has
        // to stay alive as long as the check may be evaluated.
        k->reference = reference;
    }
    return k;
}

IMG_CommandCheck* IMG_CommandCheckGraphicsShapeEquality_Create(IMG_JobContext* context,
                                                               IMG_CommandSequence* watched,
                                                               IMG_CommandSequence* earlier) {
    return NewCheck(context, watched, earlier, IMG_CHECK_GRAPHICS_SHAPE_EQUALITY,
                    "IMG_CommandCheckGraphicsShapeEquality", __LINE__);
}

IMG_CommandCheck* IMG_CommandCheckImageColor_Create(IMG_JobContext* context,
                                                    IMG_CommandSequence* watched, int32_t flag) {
    // Only flag 0 is accepted; any other value yields no check.
    if (flag != 0) {
        return nullptr;
    }
    return NewCheck(context, watched, nullptr, IMG_CHECK_IMAGE_COLOR, "IMG_CommandCheckImageColor",
                    __LINE__);
}

IMG_CommandCheck* IMG_CommandCheckGraphicsColor_Create(IMG_JobContext* context,
                                                       IMG_CommandSequence* watched, int32_t mode) {
    if (mode != 0 && mode != 1) {
        return nullptr;
    }
    IMG_CommandCheck* k = NewCheck(context, watched, nullptr, IMG_CHECK_GRAPHICS_COLOR,
                                   "IMG_CommandCheckGraphicsColor", __LINE__);
    if (k != nullptr) {
        k->mode = mode;
    }
    return k;
}

// Judges one recorded command per call. The cursor moves on by one command of any class, the
// class's Evaluate picks or aligns what is to be judged, and its Judge fills in the verdict. Call
// it after each recorded command: a call judges the next command in order, not the newest, so a
// skipped call leaves the check behind. A failed verdict still returns 0, and -1 means no verdict
// was reached.
int IMG_CommandCheck_Evaluate(IMG_CommandCheck* k, IMG_CheckVerdict* verdict) {
    if (k == nullptr || k->context == nullptr || verdict == nullptr) {
        return -1;
    }
    if (!IMG_CommandSequence_IsValid(k->cursor.sequence)) {
        return -1;
    }
    // A shared check that has judged the newest command already answers that
    // verdict again (Equality may have put the earlier step's object there,
    // and judged that one).
    IMG_Command* newest = nullptr;
    if (IMG_CommandEvaluator_Last(&k->cursor, &newest) != 0) {
        return -1;
    }
    // Without this a second holder of the same check would push the cursor past the end of the
    // step. The null test keeps a check that has judged nothing from matching an empty step.
    if (k->last.command != nullptr && k->last.command == newest) {
        *verdict = k->last;
        return 0;
    }
    IMG_Command* x = nullptr;
    if (IMG_CommandEvaluator_Next(&k->cursor, 0xFF) != 0 ||
        IMG_CommandEvaluator_Current(&k->cursor, &x) != 0 || x == nullptr) {
        return -1;
    }
    IMG_CheckVerdict v{};
    if (k->Evaluate(k, x, &v) != 0) {
        return -1;
    }
    // Stored only after a successful evaluation. After an error the last verdict is still the
    // former one, although the cursor may already have moved on.
    k->last = v;
    *verdict = v;
    return 0;
}

int IMG_CommandCheck_Release(IMG_CommandCheck* k) {
    if (k == nullptr || k->uses == 0 || k->Destroy == nullptr) {
        return -1;
    }
    // Destroy runs when the last use goes, so with a count of 2 the first release only lowers it
    // to 1. The caller must not use its pointer after releasing, whatever the result.
    if (--k->uses == 0) {
        return k->Destroy(k);
    }
    return 0;
}

int IMG_CommandCheck_Assign(IMG_CommandCheck** reference, IMG_CommandCheck* check) {
    if (reference == nullptr) {
        return -1;
    }
    // The new check gains its use before the old one loses its own. With the same check on both
    // sides and one use, the count goes 1, 2, 1; the other order would destroy the check and then
    // store it. At 127 uses the call fails and leaves the reference as it was. A null check just
    // clears the reference.
    if (check != nullptr) {
        if (check->uses >= 127) {
            return -1;
        }
        ++check->uses;
    }
    IMG_CommandCheck* old = *reference;
    *reference = check;
    return old != nullptr ? IMG_CommandCheck_Release(old) : 0;
}
