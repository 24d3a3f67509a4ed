// The ROP reducer (see IMG_RopReducer.h).
#include "IMG_RopReducer.h"

#include <cstring>

#include "IMG_BitmapShape.h"
#include "IMG_CommandAttribute.h"
#include "IMG_CommandImage.h"
#include "IMG_CommandPath.h"
#include "IMG_PageManagerInterface.h"

namespace {

constexpr const char kModule[] = "Imager\\RopReduction\\src\\IMG_RopReducer";

constexpr IMG_RopFamily kFamilies[] = {IMG_ROP_FAMILY_4STEP, IMG_ROP_FAMILY_3STEP,
                                       IMG_ROP_FAMILY_2STEP, IMG_ROP_FAMILY_1STEP,
                                       IMG_ROP_FAMILY_1STEP_NO_DRAW};

bool Ready(const IMG_RopReducer* r) {
    return r != nullptr && r->context != nullptr;
}

IMG_CommandSequence* CurrentStep(IMG_RopReducer* r) {
    return r->currentStep >= 0 && r->currentStep < IMG_ROP_REDUCER_STEPS
               ? r->steps[r->currentStep]
               : nullptr;
}

// Trace of a cancelled candidate or a new step that was not made.
void TraceRop(IMG_RopReducer* r, const char* message, int32_t kind, int32_t code) {
    IMG_ReportError(r->context, "%4d:%s No%d SetRopMode(%d %3d)\n", r->pageNumber, message,
                    r->currentStep + 1, kind, code);
}

void TraceCommand(IMG_RopReducer* r, const char* message, const IMG_Command* command) {
    const IMG_CommandSequence* step = CurrentStep(r);
    IMG_ReportError(r->context, "%4d:%s No.%d DrawingCommand 0x%x step %d rop (%d %3d)\n",
                    r->pageNumber, message, step != nullptr ? step->drawingCount : 0,
                    unsigned(IMG_Command_GetCode(command)), r->currentStep,
                    step != nullptr ? step->kind : 0, step != nullptr ? step->code : 0);
}

struct Statistics {
    int count = 0;
    IMG_SequenceStatistics steps[IMG_ROP_REDUCER_STEPS] = {};
};

void Collect(Statistics* out, IMG_CommandSequence* step) {
    if (out->count < IMG_ROP_REDUCER_STEPS && step != nullptr &&
        IMG_CommandSequence_GetStatistics(step, &out->steps[out->count]) == 0) {
        ++out->count;
    }
}

void TraceResult(IMG_RopReducer* r, const Statistics& s, const char* what, int result) {
    IMG_JobContext* c = r->context;
    IMG_ReportError(c, "%4d:%dStep %s ", r->pageNumber, s.count, what);
    IMG_ReportError(c, "(");
    for (int i = 0; i < s.count; ++i) {
        IMG_ReportError(c, "%s%s %3d", i > 0 ? " - " : "", s.steps[i].kind == 0 ? "R2" : "R3",
                        s.steps[i].code);
    }
    IMG_ReportError(c, ") (");
    for (int i = 0; i < s.count; ++i) {
        IMG_ReportError(c, "%6d ", int(s.steps[i].commands));
    }
    IMG_ReportError(c, ") (");
    for (int i = 0; i < s.count; ++i) {
        IMG_ReportError(c, "%8d ", int(s.steps[i].size));
    }
    IMG_ReportError(c, ") -> %s\n", result == 0 ? "OK" : "NG");
}

int DestroyCandidateAt(IMG_RopReducer* r, int i) {
    IMG_RopSequence* s = r->candidates[i];
    r->candidates[i] = nullptr;
    return s != nullptr && s->Destroy(s) != 0 ? -1 : 0;
}

int DestroyCandidates(IMG_RopReducer* r) {
    int result = 0;
    for (int i = 0; i < IMG_ROP_REDUCER_CANDIDATES; ++i) {
        if (DestroyCandidateAt(r, i) != 0) {
            result = -1;
        }
    }
    return result;
}

int DestroyWithdrawn(IMG_RopReducer* r) {
    for (int i = 0; i < IMG_ROP_REDUCER_CANDIDATES; ++i) {
        uint8_t withdrawn = 0;
        if (r->candidates[i] == nullptr) {
            continue;
        }
        if (IMG_RopSequence_IsWithdrawn(r->candidates[i], &withdrawn) != 0) {
            return -1;
        }
        if (withdrawn && DestroyCandidateAt(r, i) != 0) {
            return -1;
        }
    }
    return 0;
}

bool AnyCandidate(const IMG_RopReducer* r) {
    for (IMG_RopSequence* s : r->candidates) {
        if (s != nullptr) {
            return true;
        }
    }
    return false;
}

// Replays steps first..last unchanged from the first one's starting state.
// Every step goes down even after one that failed (the page would have
// taken the calls after a refused one); -1 when anything failed.
int ReplayRun(IMG_RopReducer* r, int first, int last, IMG_CommandFilter* next) {
    Statistics stats;
    for (int i = first; i <= last; ++i) {
        Collect(&stats, r->steps[i]);
    }
    IMG_CommandSequence* head = r->steps[first];
    if (head == nullptr) {
        return -1;
    }
    int result = IMG_DrawingAttribute_Send(head->start, 79, next) == 0 ? 0 : -1;
    for (int i = first; i <= last; ++i) {
        const IMG_ReplayParameters p{255, 0, nullptr, nullptr, nullptr};
        if (r->steps[i] == nullptr || IMG_CommandSequence_Execute(r->steps[i], next, &p) != 0) {
            result = -1;
        }
    }
    TraceResult(r, stats, "Cancelled", result);
    return result;
}

// Replays every held step, run by run of consecutive steps, each run from
// its own starting attributes (`announce`: with a "Remained Steps" line).
// Every run goes down even after one that failed.
int ReplayRuns(IMG_RopReducer* r, IMG_CommandFilter* next, bool announce) {
    int result = 0;
    for (int i = 0; i <= r->currentStep && i < IMG_ROP_REDUCER_STEPS;) {
        if (r->steps[i] == nullptr) {
            ++i;
            continue;
        }
        int last = i;
        while (last + 1 <= r->currentStep && last + 1 < IMG_ROP_REDUCER_STEPS &&
               r->steps[last + 1] != nullptr) {
            ++last;
        }
        if (announce) {
            IMG_ReportError(r->context, "%4d:Remained Steps %d - %d\n", r->pageNumber, i, last);
        }
        if (ReplayRun(r, i, last, next) != 0) {
            result = -1;
        }
        i = last + 1;
    }
    return result;
}

int ReplayRemaining(IMG_RopReducer* r, IMG_CommandFilter* next, int32_t* verdict) {
    *verdict = IMG_ROP_VERDICT_REDUCED;
    return ReplayRuns(r, next, true);
}

// Ends a recording that met a failure of its own (a candidate or a step
// that could not be handled): everything it still holds goes down unchanged
// and the verdict is 1, so that the filter forgets the reducer and no later
// call meets a recording left half done. Always -1.
int GiveUp(IMG_RopReducer* r, IMG_CommandFilter* next, int32_t* verdict) {
    *verdict = IMG_ROP_VERDICT_CANCELLED;
    IMG_RopReducer_Cancel(r, next);
    return -1;
}

int Reduce(IMG_RopReducer* r, IMG_RopSequence* chosen, IMG_CommandFilter* next,
           int32_t* verdict) {
    Statistics stats;
    for (int i = 0; i <= chosen->position; ++i) {
        Collect(&stats, chosen->slots[i].recorded);
    }
    if (IMG_RopSequence_WithdrawOthers(chosen) != 0 || DestroyWithdrawn(r) != 0) {
        return GiveUp(r, next, verdict);
    }
    const int converted = IMG_RopSequence_Convert(chosen, next);
    TraceResult(r, stats, "Reduced  ", converted);
    if (converted == IMG_ROP_CONVERSION_REFUSED) {
        // Nothing was sent: the recording reaches the page as it was drawn.
        *verdict = IMG_ROP_VERDICT_CANCELLED;
        return IMG_RopReducer_Cancel(r, next);
    }
    // The conversion consumed the steps it used, whole or, when it failed
    // half way, in part: the candidate is done with either way, and the
    // steps left go down unchanged, so nothing recorded stays behind.
    IMG_RopSequence_Withdraw(chosen);
    const int destroyed = DestroyWithdrawn(r);
    const int replayed = ReplayRemaining(r, next, verdict);
    return converted == IMG_ROP_CONVERTED && destroyed == 0 && replayed == 0 ? 0 : -1;
}

// The candidate to convert: the best complete one, when it is also the
// longest still alive.
int FindConvertible(IMG_RopReducer* r, IMG_RopSequence** chosen) {
    *chosen = nullptr;
    IMG_RopSequence* longest = nullptr;
    IMG_RopSequence* best = nullptr;
    for (IMG_RopSequence* s : r->candidates) {
        if (s == nullptr) {
            continue;
        }
        if (longest == nullptr || s->stepCount > longest->stepCount) {
            longest = s;
        }
        uint8_t complete = 0;
        if (IMG_RopSequence_IsComplete(s, &complete) != 0) {
            return -1;
        }
        if (complete && (best == nullptr || s->position > best->position)) {
            best = s;
        }
    }
    if (best != nullptr && best == longest) {
        *chosen = best;
    }
    return 0;
}

int ReduceOrGoOn(IMG_RopReducer* r, IMG_CommandFilter* next, int32_t* verdict) {
    IMG_RopSequence* chosen = nullptr;
    if (FindConvertible(r, &chosen) != 0) {
        return GiveUp(r, next, verdict);
    }
    if (chosen != nullptr) {
        return Reduce(r, chosen, next, verdict);
    }
    *verdict = IMG_ROP_VERDICT_RECORDING;
    return 0;
}

void DestroyAttributes(IMG_RopReducer* r) {
    if (r->current != nullptr) {
        IMG_DrawingAttribute_Destroy(r->current);
        r->current = nullptr;
    }
    if (r->start != nullptr) {
        IMG_DrawingAttribute_Destroy(r->start);
        r->start = nullptr;
    }
}

int CancelWithVerdict(IMG_RopReducer* r, IMG_CommandFilter* next, int32_t* verdict) {
    *verdict = IMG_ROP_VERDICT_CANCELLED;
    return IMG_RopReducer_Cancel(r, next);
}

// Why a command cannot be recorded in the current step, or none: a clip mode
// the recording does not follow (it keeps combined and replacing clips
// only), or a drawing the page refuses under the step's operation and the
// transform in force (graphics under a ternary code that needs a source, an
// image with no right-angle place). Such a command ends the recording
// before it is recorded and goes down itself, so that the page answers it
// as it answers the call, and nothing recorded fails later in its place.
const char* Refusal(const IMG_RopReducer* r, const IMG_CommandSequence* step,
                    IMG_Command* command) {
    switch (command->code) {
    case IMG_CODE_CLIP_PATH:
    case IMG_CODE_SET_RECTANGLE_CLIP: {
        const int32_t mode =
            command->code == IMG_CODE_CLIP_PATH
                ? reinterpret_cast<const IMG_Command_ClipPath*>(command)->mode
                : reinterpret_cast<const IMG_Command_SetRectangleClip*>(command)->mode;
        return mode == 1 || mode == 2 ? nullptr : "Clip Mode Refused";
    }
    case IMG_CODE_DRAW_IMAGE: {
        const auto* image = reinterpret_cast<const IMG_Command_DrawImage*>(command);
        const IMG_Command* m = r->current != nullptr ? r->current->matrix : nullptr;
        if (m == nullptr || m->code != IMG_CODE_SET_MATRIX) {
            return "Image Refused";
        }
        const float* e = reinterpret_cast<const IMG_Command_SetMatrix*>(m)->matrix;
        const IMG_Matrix ctm{e[0], e[1], e[2], e[3], e[4], e[5]};
        const bool copy =
            (step->kind == 0 && step->code == 13) || (step->kind == 1 && step->code == 204);
        return IMG_Image_Placeable(r->context, &image->descriptor, image->palette, image->image,
                                   &ctm, copy)
                   ? nullptr
                   : "Image Refused";
    }
    default:
        if ((command->classMask & IMG_COMMAND_CLASS_DRAWING) != 0 &&
            !IMG_PageManagerInterface_PaintsGraphics(step->kind, step->code)) {
            return "Drawing Refused";
        }
        return nullptr;
    }
}

} // namespace

bool IMG_RopReducer_IsStart(int32_t kind, int32_t code) {
    for (IMG_RopFamily family : kFamilies) {
        if (IMG_RopSequence_IsStart(family, kind, code)) {
            return true;
        }
    }
    return false;
}

IMG_RopReducer* IMG_RopReducer_Create(IMG_JobContext* context, IMG_DrawingAttribute* start,
                                      int32_t pageNumber, int32_t kind, int32_t code) {
    if (context == nullptr || start == nullptr) {
        if (start != nullptr) {
            IMG_DrawingAttribute_Destroy(start);
        }
        return nullptr;
    }
    auto* r = static_cast<IMG_RopReducer*>(IMG_Command_AllocObject(
        context, sizeof(IMG_RopReducer), "IMG_RopReducer", kModule, __LINE__));
    if (r == nullptr) {
        IMG_DrawingAttribute_Destroy(start);
        return nullptr;
    }
    *r = IMG_RopReducer{};
    r->context = context;
    r->fixedValue = 10485760;
    r->pageNumber = pageNumber;
    r->start = start;
    r->current = IMG_DrawingAttribute_Copy(start);
    bool ok = r->current != nullptr;
    if (ok) {
        r->steps[0] = IMG_CommandSequence_Create(context, kind, code, r->current);
        ok = r->steps[0] != nullptr;
    }
    // Each candidate takes its place as soon as it is made, so the next one
    // can share its checks.
    for (IMG_RopFamily family : kFamilies) {
        for (int32_t i = 0; ok && i < IMG_RopSequence_Count(family); ++i) {
            IMG_RopSequence* made = IMG_RopSequence_Create(family, context, r, r->steps[0], i);
            if (made == nullptr) {
                continue;
            }
            IMG_RopSequence** place = nullptr;
            for (IMG_RopSequence*& p : r->candidates) {
                if (p == nullptr) {
                    place = &p;
                    break;
                }
            }
            if (place == nullptr) {
                made->Destroy(made);
                ok = false;
            } else {
                *place = made;
            }
        }
    }
    if (!ok || !AnyCandidate(r)) {
        IMG_RopReducer_Destroy(r);
        return nullptr;
    }
    return r;
}

int IMG_RopReducer_Destroy(IMG_RopReducer* r) {
    if (!Ready(r)) {
        return -1;
    }
    int result = DestroyCandidates(r);
    DestroyAttributes(r);
    for (int i = 0; i <= r->currentStep && i < IMG_ROP_REDUCER_STEPS; ++i) {
        if (r->steps[i] != nullptr && IMG_CommandSequence_Destroy(r->steps[i]) != 0) {
            result = -1;
        }
        r->steps[i] = nullptr;
    }
    SYS_Free(r->context->jobMemory, r);
    return result;
}

uint64_t IMG_RopReducer_MemoryMeasure(const IMG_RopReducer* r) {
    uint64_t measure = 0;
    for (int i = 0; i <= r->currentStep && i < IMG_ROP_REDUCER_STEPS; ++i) {
        const IMG_CommandSequence* s = r->steps[i];
        if (s != nullptr && s->recordedSize > s->sharedSize) {
            measure += s->recordedSize - s->sharedSize;
        }
    }
    return measure;
}

int64_t IMG_RopReducer_MemoryLimit(const IMG_RopReducer* r) {
    return int64_t(double(SYS_GetDisplayListPoolSize(r->context->jobMemory)) * 0.3725);
}

int IMG_RopReducer_AddCommand(IMG_RopReducer* r, IMG_Command* command, IMG_CommandFilter* next,
                              int32_t* verdict) {
    IMG_CommandSequence* step = Ready(r) ? CurrentStep(r) : nullptr;
    if (!IMG_Command_IsValid(command)) {
        return -1;
    }
    if (step == nullptr || next == nullptr || verdict == nullptr) {
        IMG_Command_Release(command); // the reducer owns it from the call on
        return -1;
    }
    const char* refusal = Refusal(r, step, command);
    if (refusal != nullptr || IMG_CommandSequence_AddCommand(step, command, r->current) != 0) {
        // Whatever is not recorded still reaches the page, after everything
        // recorded before it; its answer is the page's (or the replay's
        // failure).
        TraceCommand(r, refusal != nullptr ? refusal : "No Memory", command);
        *verdict = IMG_ROP_VERDICT_CANCELLED;
        const int cancelled = IMG_RopReducer_Cancel(r, next);
        // The command was not recorded: it is this call's alone.
        const int executed = command->Execute(command, next, 1);
        const int released = IMG_Command_Release(command);
        return cancelled == 0 && executed == 0 && released == 0 ? 0 : -1;
    }
    const uint64_t measure = IMG_RopReducer_MemoryMeasure(r);
    const int64_t limit = IMG_RopReducer_MemoryLimit(r);
    if (limit <= 0 || measure >= uint64_t(limit)) {
        TraceCommand(r, "No Memory", command);
        return CancelWithVerdict(r, next, verdict);
    }
    for (int i = 0; i < IMG_ROP_REDUCER_CANDIDATES; ++i) {
        if (r->candidates[i] == nullptr) {
            continue;
        }
        IMG_RopSequenceResult result{};
        if (IMG_RopSequence_EvaluateChecks(r->candidates[i], &result) != 0) {
            // A candidate that cannot judge the command (its checks ran out
            // of memory) is given up like one whose check failed: the
            // recording holds the command either way, and failing every
            // later call on its account would gain nothing.
            TraceCommand(r, "No Memory", command);
            if (DestroyCandidateAt(r, i) != 0) {
                return GiveUp(r, next, verdict);
            }
            continue;
        }
        if (result.code == 1) {
            TraceCommand(r, result.message, result.command);
            if (DestroyCandidateAt(r, i) != 0) {
                return GiveUp(r, next, verdict);
            }
        }
    }
    if (!AnyCandidate(r)) {
        TraceCommand(r, "No Candidate", command);
        return CancelWithVerdict(r, next, verdict);
    }
    return ReduceOrGoOn(r, next, verdict);
}

int IMG_RopReducer_SetRopMode(IMG_RopReducer* r, int32_t kind, int32_t code,
                              IMG_CommandFilter* next, int32_t* verdict) {
    IMG_CommandSequence* step = Ready(r) ? CurrentStep(r) : nullptr;
    if (step == nullptr || next == nullptr || verdict == nullptr) {
        return -1;
    }
    if (IMG_CommandSequence_Close(step) != 0) {
        return GiveUp(r, next, verdict);
    }
    if (r->currentStep + 1 >= IMG_ROP_REDUCER_STEPS) {
        // No place for a fifth step: the recording ends here and the ROP is
        // handled as if nothing had been recorded.
        TraceRop(r, "Unsupported", kind, code);
        return CancelWithVerdict(r, next, verdict);
    }
    ++r->currentStep;
    r->steps[r->currentStep] = IMG_CommandSequence_Create(r->context, kind, code, r->current);
    if (r->steps[r->currentStep] == nullptr) {
        TraceRop(r, "No Memory", kind, code);
        --r->currentStep; // nothing to replay in the place that was not made
        return CancelWithVerdict(r, next, verdict);
    }
    for (int i = 0; i < IMG_ROP_REDUCER_CANDIDATES; ++i) {
        if (r->candidates[i] == nullptr) {
            continue;
        }
        IMG_RopSequenceResult result{};
        if (IMG_RopSequence_AddStep(r->candidates[i], r->steps[r->currentStep], &result) != 0) {
            // As for a failed evaluation: the candidate is given up.
            TraceRop(r, "No Memory", kind, code);
            if (DestroyCandidateAt(r, i) != 0) {
                return GiveUp(r, next, verdict);
            }
            continue;
        }
        if (result.code == 1) {
            TraceRop(r, result.message, kind, code);
            if (DestroyCandidateAt(r, i) != 0) {
                return GiveUp(r, next, verdict);
            }
        }
    }
    if (!AnyCandidate(r)) {
        return CancelWithVerdict(r, next, verdict);
    }
    return ReduceOrGoOn(r, next, verdict);
}

int IMG_RopReducer_Cancel(IMG_RopReducer* r, IMG_CommandFilter* next) {
    if (!Ready(r) || next == nullptr) {
        return -1;
    }
    DestroyAttributes(r);
    int result = DestroyCandidates(r);
    // Every step is held unless a failed conversion consumed some: then the
    // runs left go down one by one, each announced.
    bool whole = true;
    for (int i = 0; i <= r->currentStep && i < IMG_ROP_REDUCER_STEPS; ++i) {
        whole = whole && r->steps[i] != nullptr;
    }
    if (ReplayRuns(r, next, !whole) != 0) {
        result = -1;
    }
    return result;
}

int IMG_RopReducer_FinishPage(IMG_RopReducer* r, IMG_CommandFilter* next) {
    IMG_CommandSequence* step = Ready(r) ? CurrentStep(r) : nullptr;
    if (step == nullptr || next == nullptr) {
        return -1;
    }
    int32_t verdict = IMG_ROP_VERDICT_RECORDING;
    if (IMG_CommandSequence_Close(step) != 0) {
        return GiveUp(r, next, &verdict);
    }
    for (int i = 0; i < IMG_ROP_REDUCER_CANDIDATES; ++i) {
        if (r->candidates[i] == nullptr) {
            continue;
        }
        IMG_RopSequenceResult result{};
        if (IMG_RopSequence_Finish(r->candidates[i], &result) != 0 ||
            (result.code == 1 && DestroyCandidateAt(r, i) != 0)) {
            return GiveUp(r, next, &verdict);
        }
    }
    IMG_RopSequence* chosen = nullptr;
    if (FindConvertible(r, &chosen) != 0) {
        return GiveUp(r, next, &verdict);
    }
    return chosen != nullptr ? Reduce(r, chosen, next, &verdict) : IMG_RopReducer_Cancel(r, next);
}

int IMG_RopReducer_RemoveStep(IMG_RopReducer* r, IMG_CommandSequence* step) {
    if (!Ready(r) || step == nullptr) {
        return -1;
    }
    for (int i = 0; i <= r->currentStep && i < IMG_ROP_REDUCER_STEPS; ++i) {
        if (r->steps[i] == step) {
            r->steps[i] = nullptr;
            if (IMG_CommandSequence_Destroy(step) != 0) {
                return -1;
            }
        }
    }
    return 0;
}

int IMG_RopReducer_FindEqualCheck(IMG_RopReducer* r, IMG_CommandCheck* check,
                                  IMG_CommandCheck** found) {
    if (!Ready(r) || check == nullptr || found == nullptr) {
        return -1;
    }
    *found = nullptr;
    for (IMG_RopSequence* s : r->candidates) {
        if (s == nullptr) {
            continue;
        }
        for (IMG_CommandCheck* other : s->checks) {
            if (other == nullptr || other == check) {
                continue;
            }
            uint8_t same = 0;
            if (other->Compare(other, check, &same) != 0) {
                return -1;
            }
            if (same) {
                *found = other;
                return 0;
            }
        }
    }
    return 0;
}

int IMG_RopReducer_Rebind(IMG_RopReducer* r) {
    if (!Ready(r)) {
        return -1;
    }
    if ((r->start != nullptr && IMG_DrawingAttribute_Rebind(r->start) != 0) ||
        (r->current != nullptr && IMG_DrawingAttribute_Rebind(r->current) != 0)) {
        return -1;
    }
    for (int i = 0; i <= r->currentStep && i < IMG_ROP_REDUCER_STEPS; ++i) {
        if (r->steps[i] != nullptr && IMG_CommandSequence_Rebind(r->steps[i]) != 0) {
            return -1;
        }
    }
    for (IMG_RopSequence* s : r->candidates) {
        if (s != nullptr && IMG_RopSequence_Rebind(s) != 0) {
            return -1;
        }
    }
    return 0;
}
