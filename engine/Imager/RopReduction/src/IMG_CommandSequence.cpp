// Recording steps and their replay (see IMG_CommandSequence.h).
#include "IMG_CommandSequence.h"

#include "IMG_CommandAttribute.h"
#include "IMG_CommandConverter.h"
#include "IMG_CommandPath.h"
#include "IMG_RopSequence.h"

namespace {

// Records one step as a list of commands plus a copy of the drawing state it starts from, and
// replays it into a filter, wholly or by class. AddCommand feeds the list and the counters;
// Execute and RemoveCommands take commands out again, undo their share of the counters and release
// them. ExecuteAsClip wraps Execute between StartClip and EndClip. The evaluator functions read a
// recording without replaying it: they carry their own copy of the starting state and apply each
// command they pass, so the state always belongs to a place in the list.
constexpr const char kModule[] = "Imager\\RopReduction\\src\\IMG_CommandSequence";

constexpr uint32_t kDrawingClasses = IMG_COMMAND_CLASS_DRAWING | IMG_COMMAND_CLASS_IMAGE;

// The code tells which record type the cast may use. Any other command answers 0, which does not
// match the mode 2 that Count looks for.
int32_t ClipMode(const IMG_Command* c) {
    if (c->code == IMG_CODE_CLIP_PATH) {
        return reinterpret_cast<const IMG_Command_ClipPath*>(c)->mode;
    }
    if (c->code == IMG_CODE_SET_RECTANGLE_CLIP) {
        return reinterpret_cast<const IMG_Command_SetRectangleClip*>(c)->mode;
    }
    return 0;
}

// Adds (+1) or takes back (-1) one command's share of the counters.
void Count(IMG_CommandSequence* s, const IMG_Command* c, int sign) {
    // Must run while the command is still alive, as it reads class, size, code and mode. Adding
    // and taking back have to come in pairs: a counter that drops below 0 makes IsValid refuse the
    // whole sequence.
    if ((c->classMask & kDrawingClasses) != 0) {
        s->drawingCount += sign;
    }
    if (sign > 0) {
        s->recordedSize += c->size;
    } else {
        s->recordedSize -= c->size;
    }
    switch (c->code) {
    case IMG_CODE_DRAW_PATH:
        s->drawPathCount += sign;
        break;
    case IMG_CODE_CLIP_PATH:
        // Only mode 2 is counted, and the mode is read again when the share is taken back, so it
        // must not change while the command is recorded.
        s->replacingClipPathCount += ClipMode(c) == 2 ? sign : 0;
        break;
    case IMG_CODE_SET_RECTANGLE_CLIP:
        s->replacingRectangleClipCount += ClipMode(c) == 2 ? sign : 0;
        break;
    case IMG_CODE_INIT_CLIP:
        s->initClipCount += sign;
        break;
    default:
        break;
    }
}

bool AcceptedClass(uint8_t mask) {
    // Compares for equality rather than testing bits, so a command must carry exactly one of these
    // class values; a mixture such as kDrawingClasses is refused.
    return mask == IMG_COMMAND_CLASS_COLOR || mask == IMG_COMMAND_CLASS_ATTRIBUTE ||
           mask == IMG_COMMAND_CLASS_CLIP || mask == IMG_COMMAND_CLASS_DRAWING ||
           mask == IMG_COMMAND_CLASS_IMAGE || mask == IMG_COMMAND_CLASS_PATH;
}

// The class a command replays under: a path-building command counts as clip
// when the next ClipPath or DrawPath after it is a ClipPath, as drawing when
// it is a DrawPath.
struct PathLookahead {
    IMG_CommandListItem* until = nullptr; // the ClipPath or DrawPath found
    uint8_t effective = IMG_COMMAND_CLASS_PATH;

    // Keeps its finding between calls, so it has to be asked for each command in list order. For
    // InitPath, MovePoint, ClipPath, InitPath, DrawPath the first scan stops at ClipPath and also
    // serves MovePoint; ClipPath clears it, and the second InitPath scans on to DrawPath.
    uint8_t ClassOf(IMG_CommandListItem* item) {
        IMG_Command* c = item->command;
        if (c->classMask != IMG_COMMAND_CLASS_PATH) {
            if (item == until) {
                until = nullptr; // the next path command looks again
            }
            return c->classMask;
        }
        if (until == nullptr) {
            // If neither code follows, the command stays in the path class, and until stays null,
            // so the next path command scans again.
            effective = IMG_COMMAND_CLASS_PATH;
            for (IMG_CommandListItem* p = item->next; p != nullptr; p = p->next) {
                const uint16_t code = p->command->code;
                if (code == IMG_CODE_CLIP_PATH || code == IMG_CODE_DRAW_PATH) {
                    until = p;
                    // Drawing is given both drawing bits, so the path is sent when the replay asks
                    // for either of them.
                    effective = code == IMG_CODE_CLIP_PATH ? uint8_t(IMG_COMMAND_CLASS_CLIP)
                                                           : uint8_t(kDrawingClasses);
                    break;
                }
            }
        }
        return effective;
    }
};

} // namespace

// Decides by code, whereas drawingCount goes by class mask. The evaluator's NextDrawing stops on
// this answer.
bool IMG_CommandSequence_IsDrawingCode(uint16_t code) {
    switch (code) {
    case IMG_CODE_DRAW_PATH:
    case IMG_CODE_DRAW_SCANLINE:
    case IMG_CODE_DRAW_LINE:
    case IMG_CODE_DRAW_RECTANGLE:
    case IMG_CODE_DRAW_RECTANGLE_SET:
    case IMG_CODE_CIRCLE:
    case IMG_CODE_ELLIPSE:
    case IMG_CODE_BEZIER:
    case IMG_CODE_ROUND_RECTANGLE:
    case IMG_CODE_DRAW_IMAGE_MASK:
    case IMG_CODE_DRAW_IMAGE:
        return true;
    default:
        return false;
    }
}

// The counters are part of the test because a command taken back twice shows up as a negative one.
// The contents of the list and the starting state are not looked into.
bool IMG_CommandSequence_IsValid(const IMG_CommandSequence* s) {
    return s != nullptr && s->context != nullptr && (s->kind == 0 || s->kind == 1) &&
           s->commands != nullptr && s->closed <= 1 && s->drawingCount >= 0 &&
           s->drawPathCount >= 0 && s->replacingClipPathCount >= 0 && s->initClipCount >= 0 &&
           s->replacingRectangleClipCount >= 0;
}

IMG_CommandSequence* IMG_CommandSequence_Create(IMG_JobContext* context, int32_t kind,
                                                int32_t code, IMG_DrawingAttribute* current) {
    if (context == nullptr || (kind != 0 && kind != 1) || current == nullptr) {
        return nullptr;
    }
    auto* s = static_cast<IMG_CommandSequence*>(IMG_Command_AllocObject(
        context, sizeof(IMG_CommandSequence), "IMG_CommandSequence", kModule, __LINE__));
    if (s == nullptr) {
        return nullptr;
    }
    *s = IMG_CommandSequence{};
    s->context = context;
    s->kind = kind;
    s->code = code;
    // The sequence keeps its own copy, so drawing state that changes after this call does not
    // alter where the step starts.
    s->start = IMG_DrawingAttribute_Copy(current);
    // The list is attempted only once the copy exists, so a single null test on commands covers
    // both failures, and the cleanup just has to ask whether there is a copy.
    s->commands = s->start != nullptr ? IMG_CommandList_Create(context) : nullptr;
    if (s->commands == nullptr) {
        if (s->start != nullptr) {
            IMG_DrawingAttribute_Destroy(s->start);
        }
        SYS_Free(context->jobMemory, s);
        return nullptr;
    }
    return s;
}

int IMG_CommandSequence_Destroy(IMG_CommandSequence* s) {
    if (!IMG_CommandSequence_IsValid(s)) {
        return -1;
    }
    int result = 0;
    IMG_Command* c = nullptr;
    // The loop looks at the list itself because RemoveFirst also answers 0 on an empty one. A
    // command that fails to release is remembered in the result, and the rest are still let go.
    while (s->commands->first != nullptr) {
        if (IMG_CommandList_RemoveFirst(s->commands, &c) != 0) {
            result = -1;
            break;
        }
        if (c != nullptr && IMG_Command_Release(c) != 0) {
            result = -1;
        }
    }
    if (IMG_CommandList_Destroy(s->commands) != 0) {
        result = -1;
    }
    if (s->start != nullptr && IMG_DrawingAttribute_Destroy(s->start) != 0) {
        result = -1;
    }
    SYS_Free(s->context->jobMemory, s);
    return result;
}

// On success the sequence takes over the caller's reference; none is added. `current` is the
// running state and moves forward with each recorded command.
int IMG_CommandSequence_AddCommand(IMG_CommandSequence* s, IMG_Command* command,
                                   IMG_DrawingAttribute* current) {
    if (!IMG_CommandSequence_IsValid(s) || !IMG_Command_IsValid(command) ||
        !AcceptedClass(command->classMask)) {
        return -1;
    }
    if (IMG_CommandList_Append(s->commands, command) != 0) {
        return -1;
    }
    if (IMG_DrawingAttribute_Apply(current, command) != 0) {
        // The recording gives the command back: on every failure the
        // caller still owns it, so it is released exactly once.
        IMG_Command* taken = nullptr;
        IMG_CommandList_RemoveLast(s->commands, &taken);
        return -1;
    }
    // Counted only after both steps have succeeded, so the failure path above has no counters to
    // undo.
    Count(s, command, +1);
    return 0;
}

int IMG_CommandSequence_Close(IMG_CommandSequence* s) {
    if (!IMG_CommandSequence_IsValid(s)) {
        return -1;
    }
    s->closed = 1;
    return 0;
}

// Adds the three kinds of clip commands that are counted: one InitClip and two mode 2 ClipPaths
// give 3. Null gives 0.
int32_t IMG_CommandSequence_ClipRestarts(const IMG_CommandSequence* s) {
    return s == nullptr ? 0
                        : s->initClipCount + s->replacingClipPathCount +
                              s->replacingRectangleClipCount;
}

// Sends the step down in recorded order. executeMask picks the classes to send, keepMask decides
// whether the commands survive the replay, and `end` names the last command to handle, null
// meaning the whole list. With converters each chosen command goes through them instead of
// straight to the filter.
int IMG_CommandSequence_Execute(IMG_CommandSequence* s, IMG_CommandFilter* next,
                                const IMG_ReplayParameters* p) {
    if (!IMG_CommandSequence_IsValid(s) || next == nullptr || p == nullptr) {
        return -1;
    }
    // A command the filter below refuses is passed over as the page passes
    // over a refused call: the rest of the step still goes down, in order,
    // and the replay answers -1 at its end.
    int result = 0;
    // Bit 0 of executeMask asks for the step's own ROP mode, which must be set before the first
    // command.
    if ((p->executeMask & 1) != 0 && next->ops.SetRopMode(next, s->kind, s->code) != 0) {
        result = -1;
    }
    // A step that draws or clips with a path begun before it sends that path
    // (and the transform it was built under) first.
    for (IMG_CommandListItem* i = s->commands->first; i != nullptr; i = i->next) {
        const uint16_t code = i->command->code;
        // The step starts a path of its own before using one, so nothing from earlier is needed.
        if (code == IMG_CODE_INIT_PATH) {
            break;
        }
        if (code == IMG_CODE_DRAW_PATH || code == IMG_CODE_CLIP_PATH) {
            // The earlier path is sent only when the command that uses it is going to be replayed.
            const bool needed = code == IMG_CODE_DRAW_PATH ? (p->executeMask & kDrawingClasses) != 0
                                                           : (p->executeMask & 8) != 0;
            if (needed) {
                // The path goes down first and the starting matrix after it, so the matrix in
                // force for the commands is the one the step begins with. The 0 means no
                // hand-over: the starting state keeps its record.
                IMG_Command* matrix = s->start->matrix;
                if (IMG_DrawingAttribute_Send(s->start, IMG_COMMAND_CLASS_PATH, next) != 0 ||
                    !IMG_Command_IsValid(matrix) || matrix->Execute(matrix, next, 0) != 0) {
                    result = -1;
                }
            }
            break;
        }
    }
    // The replay consumes the commands when no executed class is also to be kept. Then each
    // command walked over is removed, including those whose class is not sent; commands behind
    // `end` stay.
    const bool remove = (p->keepMask & p->executeMask) == 0;
    IMG_CommandListIterator it;
    IMG_CommandListIterator_Init(&it, s->context, s->commands);
    IMG_CommandListIterator_Begin(&it);
    PathLookahead lookahead;
    while (!IMG_CommandListIterator_IsEnd(&it)) {
        IMG_CommandListItem* item = it.current;
        IMG_Command* c = item->command;
        // Asked for each command, even one that will not be sent, because the lookahead has to see
        // the ClipPath or DrawPath that ends a path.
        const uint8_t effective = lookahead.ClassOf(item);
        if (remove) {
            if (IMG_CommandListIterator_Remove(&it) != 0) {
                return -1; // the list itself is broken: nothing more can be walked
            }
            Count(s, c, -1);
        }
        // Hand-over is 1 when the command has just left the list, so it may give up its data
        // during the call; AddLinePath frees its points this way if no one else holds it.
        if ((effective & p->executeMask) != 0) {
            const int r = p->converters != nullptr
                              ? p->converters->Execute(p->converters, p->attributes, c, next,
                                                       remove ? 1 : 0)
                              : c->Execute(c, next, remove ? 1 : 0);
            if (r != 0) {
                result = -1;
            }
        }
        // Released only after it has executed, since the list's reference is what keeps it alive
        // until then.
        if (remove && IMG_Command_Release(c) != 0) {
            result = -1;
        }
        // The end command is itself handled before the walk stops.
        if (c == p->end) {
            break;
        }
        IMG_CommandListIterator_Next(&it);
    }
    // Runs after an early stop or a failed command as well, so the converters are finished exactly
    // once in a completed walk.
    if (p->converters != nullptr && p->converters->Finish(p->converters, next) != 0) {
        result = -1;
    }
    // The sequence is checked again because the removals changed its counters.
    return result == 0 && IMG_CommandSequence_IsValid(s) ? 0 : -1;
}

int IMG_CommandSequence_ExecuteAsClip(IMG_CommandSequence* m, IMG_CommandFilter* next,
                                      int32_t polarity, bool sourceHasNoClip,
                                      uint32_t* attributeClasses) {
    // Kind 1 together with polarity 2 is refused before anything is created or sent.
    if (!IMG_CommandSequence_IsValid(m) || next == nullptr || (m->kind == 1 && polarity == 2)) {
        return -1;
    }
    IMG_CommandConverter* converter = nullptr;
    // Only kind 1 goes through a converter; kind 0 is replayed directly, with neither converter
    // nor state copy.
    if (m->kind == 1) {
        converter = IMG_CommandConverterDiToDm_Create(m->context, polarity, 0, 0, nullptr, 1);
        if (converter == nullptr) {
            return -1;
        }
    }
    IMG_DrawingAttribute* set = nullptr;
    // The attributes the mask starts from go down before StartClip, so they are in place when its
    // figure is drawn.
    int result = IMG_DrawingAttribute_Send(m->start, IMG_COMMAND_CLASS_ATTRIBUTE, next);
    if (result == 0 && converter != nullptr) {
        // The conversion works with its own copy of the state, leaving the mask's starting state
        // as recorded.
        set = IMG_DrawingAttribute_Copy(m->start);
        result = set != nullptr ? 0 : -1;
    }
    if (result == 0) {
        result = next->ops.StartClip(next);
        // Between StartClip and EndClip every mask drawn is the clip's
        // figure: the page fails a DrawImageMask it cannot paint (a clip left
        // empty would hide the source drawn through it), and the replay and
        // the conversion fail with it.
        if (result == 0) {
            const IMG_ReplayParameters p{52, sourceHasNoClip ? 203u : 255u, set, converter,
                                         nullptr};
            // The second figure settles whether the mask survives: 52 & 203 is 0, so without a
            // clip on the source its commands are consumed, while 52 & 255 is 52, so otherwise
            // they are kept for another replay.
            result = IMG_CommandSequence_Execute(m, next, &p);
            // The clip figure is closed whatever the replay did, so nothing
            // later is drawn into it.
            if (next->ops.EndClip(next) != 0) {
                result = -1;
            }
        }
    }
    if (set != nullptr) {
        IMG_DrawingAttribute_Destroy(set);
    }
    if (converter != nullptr) {
        IMG_CommandConverter_Release(converter);
    }
    // Written on success only; after a failed replay the caller's value is unchanged.
    if (result == 0 && attributeClasses != nullptr) {
        *attributeClasses = IMG_COMMAND_CLASS_ATTRIBUTE;
    }
    return result == 0 && IMG_CommandSequence_IsValid(m) ? 0 : -1;
}

int IMG_CommandSequence_SetCopyRop(IMG_CommandSequence* s, IMG_CommandFilter* next) {
    if (!IMG_CommandSequence_IsValid(s) || next == nullptr) {
        return -1;
    }
    // The code depends on the kind, 204 for kind 1 and 13 for kind 0. The step's recorded code is
    // left alone.
    return next->ops.SetRopMode(next, s->kind, s->kind == 1 ? 204 : 13) == 0 ? 0 : -1;
}

// Sends the state from before the first command, not the one the commands lead to.
int IMG_CommandSequence_SendAttributes(IMG_CommandSequence* s, IMG_CommandFilter* next,
                                       uint32_t classMask) {
    if (!IMG_CommandSequence_IsValid(s)) {
        return -1;
    }
    return IMG_DrawingAttribute_Send(s->start, classMask, next);
}

int IMG_CommandSequence_SetAttributes(IMG_CommandSequence* s, IMG_DrawingAttribute* set) {
    if (!IMG_CommandSequence_IsValid(s) || set == nullptr) {
        return -1;
    }
    // Copied before the old state is destroyed: a failed copy leaves the sequence as it was, and
    // `set` may even be the sequence's own starting state.
    IMG_DrawingAttribute* copy = IMG_DrawingAttribute_Copy(set);
    if (copy == nullptr) {
        return -1;
    }
    IMG_DrawingAttribute_Destroy(s->start);
    s->start = copy;
    return 0;
}

// The command is lent without a reference, so it is good only while the recording holds it. An
// empty recording answers 0 with null.
int IMG_CommandSequence_LastCommand(IMG_CommandSequence* s, IMG_Command** command) {
    if (!IMG_CommandSequence_IsValid(s) || command == nullptr) {
        return -1;
    }
    *command = s->commands->last != nullptr ? s->commands->last->command : nullptr;
    return 0;
}

int IMG_CommandSequence_FirstBrushes(IMG_CommandSequence* s, IMG_FirstBrushes* brushes) {
    if (!IMG_CommandSequence_IsValid(s) || brushes == nullptr) {
        return -1;
    }
    IMG_CommandEvaluator cursor;
    if (IMG_CommandEvaluator_Init(&cursor, s->context, s) != 0) {
        return -1;
    }
    int32_t mode = 0;
    IMG_Command *fill = nullptr, *stroke = nullptr;
    // Brings the cursor to the first drawing command with the state in force there. If nothing
    // draws, it runs to the end and the brushes come from the final state.
    int result = IMG_CommandEvaluator_NextDrawing(&cursor);
    if (result == 0) {
        result = IMG_DrawingAttribute_GetDrawMode(cursor.attributes, &mode);
    }
    // Mode 0 reads only the fill brush, mode 1 only the stroke brush, and any other mode both; a
    // brush not read stays null in the result.
    if (result == 0 && mode != 1) {
        result = IMG_DrawingAttribute_GetBrush(cursor.attributes, 0, &fill);
    }
    if (result == 0 && mode != 0) {
        result = IMG_DrawingAttribute_GetBrush(cursor.attributes, 1, &stroke);
    }
    // The brushes stay alive in the recording (or in the starting state)
    // after the cursor lets its state go.
    IMG_CommandEvaluator_Release(&cursor);
    if (result == 0) {
        *brushes = IMG_FirstBrushes{fill, stroke, mode};
    }
    return result;
}

// Goes by each command's own class, without the path lookahead of Execute, so path-building
// commands leave only if the mask names their class. The walk ends after `end`, whether or not
// that command was removed.
int IMG_CommandSequence_RemoveCommands(IMG_CommandSequence* s, uint32_t classMask,
                                       IMG_Command* end) {
    if (!IMG_CommandSequence_IsValid(s)) {
        return -1;
    }
    IMG_CommandListIterator it;
    IMG_CommandListIterator_Init(&it, s->context, s->commands);
    IMG_CommandListIterator_Begin(&it);
    while (!IMG_CommandListIterator_IsEnd(&it)) {
        // Kept aside because Remove clears the iterator's current entry, while the counters, the
        // release and the end test still need the command.
        IMG_Command* c = it.current->command;
        if ((c->classMask & classMask) != 0) {
            if (IMG_CommandListIterator_Remove(&it) != 0) {
                return -1;
            }
            Count(s, c, -1);
            if (IMG_Command_Release(c) != 0) {
                return -1;
            }
        }
        if (c == end) {
            break;
        }
        IMG_CommandListIterator_Next(&it);
    }
    return 0;
}

int IMG_CommandSequence_GetStatistics(IMG_CommandSequence* s, IMG_SequenceStatistics* out) {
    if (!IMG_CommandSequence_IsValid(s) || out == nullptr) {
        return -1;
    }
    *out = IMG_SequenceStatistics{};
    out->kind = s->kind;
    out->code = s->code;
    for (IMG_CommandListItem* i = s->commands->first; i != nullptr; i = i->next) {
        const IMG_Command* c = i->command;
        ++out->commands;
        out->size += c->size;
        // Each command falls into at most one group, and path-building commands appear in the
        // totals alone. InitPath and DrawPath at 24 each give 2 commands of size 48, but 1 drawing
        // of size 24.
        if ((c->classMask & kDrawingClasses) != 0) {
            ++out->drawings;
            out->drawingSize += c->size;
        } else if ((c->classMask & (IMG_COMMAND_CLASS_COLOR | IMG_COMMAND_CLASS_ATTRIBUTE)) != 0) {
            ++out->attributes;
            out->attributeSize += c->size;
        } else if (c->classMask == IMG_COMMAND_CLASS_CLIP) {
            ++out->clips;
            out->clipSize += c->size;
        }
    }
    return 0;
}

// Takes the first empty place, which may be a gap left by RemoveCandidate, so the order of places
// is not the order of arrival. With no place free it answers -1 and stores nothing.
int IMG_CommandSequence_AddCandidate(IMG_CommandSequence* s, IMG_RopSequence* candidate) {
    if (!IMG_CommandSequence_IsValid(s) || candidate == nullptr) {
        return -1;
    }
    for (IMG_RopSequence*& place : s->candidates) {
        if (place == nullptr) {
            place = candidate;
            return 0;
        }
    }
    return -1;
}

int IMG_CommandSequence_RemoveCandidate(IMG_CommandSequence* s, IMG_RopSequence* candidate) {
    if (!IMG_CommandSequence_IsValid(s) || candidate == nullptr) {
        return -1;
    }
    for (IMG_RopSequence*& place : s->candidates) {
        if (place == candidate) {
            place = nullptr;
            return 0;
        }
    }
    return -1;
}

// Withdraws the sequence's candidates apart from `except`, which keeps its place; a null `except`
// withdraws them all.
int IMG_CommandSequence_WithdrawCandidates(IMG_CommandSequence* s, IMG_RopSequence* except) {
    if (!IMG_CommandSequence_IsValid(s)) {
        return -1;
    }
    for (IMG_RopSequence*& place : s->candidates) {
        if (place != nullptr && place != except) {
            IMG_RopSequence_Withdraw(place);
            place = nullptr;
        }
    }
    return 0;
}

int IMG_CommandSequence_AddSharedSize(IMG_CommandSequence* s, IMG_Command* command) {
    if (!IMG_CommandSequence_IsValid(s) || !IMG_Command_IsValid(command)) {
        return -1;
    }
    s->sharedSize += command->size;
    return 0;
}

// Installs the functions again on each recorded command and then on the starting state. It stops
// at the first failure, with the commands before it already done.
int IMG_CommandSequence_Rebind(IMG_CommandSequence* s) {
    if (!IMG_CommandSequence_IsValid(s)) {
        return -1;
    }
    for (IMG_CommandListItem* i = s->commands->first; i != nullptr; i = i->next) {
        if (IMG_Command_SetOperations(i->command) != 0) {
            return -1;
        }
    }
    return IMG_DrawingAttribute_Rebind(s->start);
}

// --- Cursor ----------------------------------------------------------------------------------

int IMG_CommandEvaluator_Init(IMG_CommandEvaluator* e, IMG_JobContext* context,
                              IMG_CommandSequence* s) {
    if (e == nullptr || context == nullptr || !IMG_CommandSequence_IsValid(s)) {
        return -1;
    }
    *e = IMG_CommandEvaluator{context, 0, s, s->commands, nullptr, nullptr};
    // The cursor changes its state as it walks, so it needs a copy; IMG_CommandEvaluator_Release
    // has to be called to destroy it. The command list is shared with the sequence.
    e->attributes = IMG_DrawingAttribute_Copy(s->start);
    return e->attributes != nullptr ? 0 : -1;
}

int IMG_CommandEvaluator_Release(IMG_CommandEvaluator* e) {
    if (e == nullptr) {
        return -1;
    }
    int result = 0;
    if (e->attributes != nullptr) {
        result = IMG_DrawingAttribute_Destroy(e->attributes);
        // Cleared so that a repeated release does nothing and a later walk is refused.
        e->attributes = nullptr;
    }
    return result;
}

namespace {

// Applies each command before asking whether to stop, so the state includes the command stopped
// at. The started flag separates the two meanings of a null current: before the first command, and
// past the end. Running off the end answers 0, and further calls stay there.
template <typename Stop> int Walk(IMG_CommandEvaluator* e, Stop stop) {
    if (e == nullptr || e->commands == nullptr || e->attributes == nullptr) {
        return -1;
    }
    IMG_CommandListItem* item = e->started ? (e->current != nullptr ? e->current->next : nullptr)
                                           : e->commands->first;
    e->started = 1;
    for (; item != nullptr; item = item->next) {
        if (IMG_DrawingAttribute_Apply(e->attributes, item->command) != 0) {
            return -1;
        }
        if (stop(item->command)) {
            break;
        }
    }
    e->current = item;
    return 0;
}

} // namespace

int IMG_CommandEvaluator_Next(IMG_CommandEvaluator* e, uint32_t classMask) {
    return Walk(e, [&](const IMG_Command* c) { return (c->classMask & classMask) != 0; });
}

int IMG_CommandEvaluator_NextDrawing(IMG_CommandEvaluator* e) {
    return Walk(e, [](const IMG_Command* c) { return IMG_CommandSequence_IsDrawingCode(c->code); });
}

int IMG_CommandEvaluator_Current(IMG_CommandEvaluator* e, IMG_Command** command) {
    if (e == nullptr || command == nullptr) {
        return -1;
    }
    *command = e->current != nullptr ? e->current->command : nullptr;
    return 0;
}

int IMG_CommandEvaluator_Last(IMG_CommandEvaluator* e, IMG_Command** command) {
    if (e == nullptr || e->commands == nullptr || command == nullptr) {
        return -1;
    }
    *command = e->commands->last != nullptr ? e->commands->last->command : nullptr;
    return 0;
}

int IMG_CommandEvaluator_IsBlack(IMG_CommandEvaluator* e, uint8_t* black) {
    return e != nullptr ? IMG_DrawingAttribute_IsBlack(e->attributes, black) : -1;
}

int IMG_CommandEvaluator_IsBlackWhitePattern(IMG_CommandEvaluator* e, uint8_t* blackWhite) {
    return e != nullptr ? IMG_DrawingAttribute_IsBlackWhitePattern(e->attributes, blackWhite) : -1;
}

int IMG_CommandEvaluator_LastClip(IMG_CommandEvaluator* e, uint32_t* code) {
    return e != nullptr ? IMG_DrawingAttribute_GetClipState(e->attributes, code) : -1;
}

int IMG_CommandEvaluator_DrawMode(IMG_CommandEvaluator* e, int32_t* mode) {
    return e != nullptr ? IMG_DrawingAttribute_GetDrawMode(e->attributes, mode) : -1;
}

int IMG_CommandEvaluator_Brush(IMG_CommandEvaluator* e, int32_t which, IMG_Command** brush) {
    return e != nullptr ? IMG_DrawingAttribute_GetBrush(e->attributes, which, brush) : -1;
}

// Meant for cursors that have not moved; a started one is refused with -1. Cursors over different
// lists are not the same, and over one list the starting states decide.
int IMG_CommandEvaluator_Same(IMG_CommandEvaluator* a, IMG_CommandEvaluator* b, uint8_t* same) {
    if (a == nullptr || b == nullptr || same == nullptr || a->started || b->started) {
        return -1;
    }
    if (a->commands != b->commands) {
        *same = 0;
        return 0;
    }
    return IMG_DrawingAttribute_SameAttributes(a->attributes, b->attributes, same);
}

// Unlike Same, this accepts cursors at any place and in different recordings, comparing the states
// they have reached.
int IMG_CommandEvaluator_StatesEqual(IMG_CommandEvaluator* a, IMG_CommandEvaluator* b,
                                     uint8_t* equal) {
    if (a == nullptr || b == nullptr) {
        return -1;
    }
    return IMG_DrawingAttribute_SameShapeState(a->attributes, b->attributes, equal);
}

// Looks ahead from the cursor without moving it or its state. A command whose class is in stopMask
// is still compared before the search stops there. Finding none answers 0 with null.
int IMG_CommandEvaluator_FindEqual(IMG_CommandEvaluator* e, IMG_Command* command,
                                   uint32_t stopMask, IMG_Command** found) {
    if (e == nullptr || e->commands == nullptr || !IMG_Command_IsValid(command) ||
        found == nullptr) {
        return -1;
    }
    *found = nullptr;
    IMG_CommandListItem* item = e->started ? (e->current != nullptr ? e->current->next : nullptr)
                                           : e->commands->first;
    for (; item != nullptr; item = item->next) {
        uint8_t equal = 0;
        if (command->Compare(command, item->command, &equal) != 0) {
            return -1;
        }
        if (equal) {
            *found = item->command;
            return 0;
        }
        if ((item->command->classMask & stopMask) != 0) {
            break;
        }
    }
    return 0;
}

// Swaps the command under the cursor for another record, so that both places hold one. The
// counters are not adjusted, so the new command must have the same class, code, mode and size as
// the old, or taking it back later would unbalance them.
int IMG_CommandEvaluator_ShareCommand(IMG_CommandEvaluator* e, IMG_Command* command) {
    if (e == nullptr || e->current == nullptr || !IMG_Command_IsValid(command)) {
        return -1;
    }
    IMG_Command* held = e->current->command;
    if (held == command) {
        return 0;
    }
    IMG_Command* taken = nullptr;
    // The new reference is taken before anything changes, so a failure leaves the recording as it
    // was.
    if (IMG_Command_AddRef(&taken, command) != 0) {
        return -1;
    }
    e->current->command = command;
    // The step keeps its recorded size; the shared part is what the
    // reducer's memory measure leaves out.
    if (IMG_CommandSequence_AddSharedSize(e->sequence, held) != 0) {
        return -1;
    }
    return IMG_Command_Release(held);
}
