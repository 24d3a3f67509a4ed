// The ROP-reduction filter (see IMG_CommandFilterRopReduction.h).
#include "IMG_CommandFilterRopReduction.h"

#include <algorithm>
#include <cstring>

#include "IMG_CommandAttribute.h"
#include "IMG_CommandGraphics.h"
#include "IMG_CommandImage.h"
#include "IMG_CommandPath.h"
#include "IMG_DrawingAttribute.h"
#include "IMG_JobContext.h"
#include "IMG_Records.h"
#include "IMG_RopReducer.h"

namespace {

constexpr const char kModule[] = "Library\\Velmont\\Imager\\src\\IMG_CommandFilterRopReduction";

using Filter = IMG_CommandFilterRopReduction;

// The cast holds because the base record is the first member of the filter's own record, so both
// have the same address. Create returns that base address and each slot turns it back here.
Filter* Self(IMG_CommandFilter* f) {
    return reinterpret_cast<Filter*>(f);
}

// Slots call this before they read anything else through the filter. It does not test the filter
// below, because Create refuses to build this filter without one.
bool Ready(IMG_CommandFilter* f) {
    return f != nullptr && f->context != nullptr && IMG_CommandFilter_IsValid(f);
}

IMG_CommandFilter* Below(IMG_CommandFilter* f) {
    return f->below;
}

// Destroys the reducer; the filter forgets it whatever that reports.
int DropReducer(Filter* self) {
    // The pointer is cleared before the reducer is destroyed, so a failing destroy cannot leave
    // the filter with a reducer it might use again. The state always ends idle here; a caller that
    // wants a restart sets it afterwards, as Settle does.
    IMG_RopReducer* r = self->reducer;
    self->reducer = nullptr;
    self->state = IMG_ROP_FILTER_IDLE;
    return r != nullptr && IMG_RopReducer_Destroy(r) != 0 ? -1 : 0;
}

// 0 when both steps of a call went through, else -1.
int Both(int first, int second) {
    // Both arguments are evaluated before the test, so in a call such as Both(flushed, forward())
    // the forward still runs when the flush failed, and the failure is still reported. C++ does
    // not fix the order in which arguments are evaluated, so where one step must precede the
    // other, callers keep the first result in a local.
    return first == 0 && second == 0 ? 0 : -1;
}

// --- The idle path log ---------------------------------------------------------------------------
//
// Each logged call is a head of 8 bytes (code, point count) followed by its
// points (8 bytes each), so every head and point stays 8-byte aligned.

struct LoggedCall {
    // The count has 16 bits, so one entry holds at most 65535 points. The last field only fills
    // the head up to 8 bytes.
    uint16_t code;
    uint16_t count;
    uint32_t unused;
};
static_assert(sizeof(LoggedCall) == 8 && sizeof(IMG_Point) == 8, "8-byte log entries");

// Appends one call; false (nothing logged) when the log cannot grow.
bool LogCall(Filter* self, uint16_t code, uint16_t count, const IMG_Point* points) {
    // Three line points need 8 + 3 * 8 = 32 bytes. The first entry makes a log of at least 512
    // bytes, and later growth takes the larger of the need and twice the old size: a full 512-byte
    // log that needs 520 grows to 1024.
    const size_t bytes = sizeof(LoggedCall) + size_t(count) * sizeof(IMG_Point);
    const size_t need = size_t(self->pathLogUsed) + bytes;
    if (need > self->pathLogSize) {
        size_t size = std::max<size_t>({need, size_t(self->pathLogSize) * 2, 512});
        // Size and fill level are kept in 32-bit fields. Both this exit and the one for a failed
        // allocation come before the old log is touched, so the calls already logged stay intact.
        if (size > UINT32_MAX) {
            return false;
        }
        SYS_JobMemory* memory = self->base.context->jobMemory;
        auto* grown = static_cast<uint8_t*>(SYS_Alloc(memory, size));
        if (grown == nullptr) {
            return false;
        }
        if (self->pathLog != nullptr) {
            std::memcpy(grown, self->pathLog, self->pathLogUsed);
            SYS_Free(memory, self->pathLog);
        }
        self->pathLog = grown;
        self->pathLogSize = uint32_t(size);
    }
    uint8_t* at = self->pathLog + self->pathLogUsed;
    const LoggedCall head{code, count, 0};
    std::memcpy(at, &head, sizeof head);
    // A call without points passes a null pointer, which memcpy must not be given even for a
    // length of zero.
    if (count != 0) {
        std::memcpy(at + sizeof head, points, size_t(count) * sizeof(IMG_Point));
    }
    self->pathLogUsed = uint32_t(need);
    return true;
}

// The command of one logged call (its points copied), or none.
IMG_Command* LoggedCommand(IMG_JobContext* context, const LoggedCall& call,
                           const IMG_Point* points) {
    // The cases are the four codes that InitPath, MovePoint, AddLinePath and ClosePath log. A new
    // logged call needs a case here too, or SettlePath reports a failure and the tracker is given
    // up as lost.
    switch (call.code) {
    case IMG_CODE_INIT_PATH:
        return IMG_Command_InitPath_Create(context);
    case IMG_CODE_CLOSE_PATH:
        return IMG_Command_ClosePath_Create(context);
    case IMG_CODE_MOVE_POINT:
        return IMG_Command_MovePoint_Create(context, points);
    case IMG_CODE_ADD_LINE_PATH: {
        const size_t bytes = size_t(call.count) * sizeof(IMG_Point);
        // The command outlives the log entry, whose bytes are overwritten by the next logged path,
        // so the points get a buffer of their own. That buffer passes to the command only when
        // Create succeeds; otherwise it is freed here.
        auto* copy = static_cast<IMG_Point*>(SYS_Alloc(context->jobMemory, bytes));
        if (copy == nullptr) {
            return nullptr;
        }
        std::memcpy(copy, points, bytes);
        IMG_Command* c = IMG_Command_AddLinePath_Create(context, call.count, copy);
        if (c == nullptr) {
            SYS_Free(context->jobMemory, copy);
        }
        return c;
    }
    default:
        return nullptr;
    }
}

// Makes the logged calls the tracker's commands, in their order, and
// empties the log. -1 when one cannot be made or applied (the others still
// are).
int SettlePath(Filter* self) {
    if (self->pathLogUsed == 0) {
        return 0;
    }
    IMG_JobContext* context = self->base.context;
    const uint8_t* at = self->pathLog;
    const uint8_t* end = at + self->pathLogUsed;
    // Only the fill level is reset, and the loop runs on the two pointers taken before. The buffer
    // stays allocated for the next path and is freed in Destroy.
    self->pathLogUsed = 0;
    int result = 0;
    while (at < end) {
        LoggedCall call;
        std::memcpy(&call, at, sizeof call);
        at += sizeof call;
        // The points are read in place, without a copy, which relies on each head and point being
        // a multiple of 8 bytes. The cursor then moves past them to the next head.
        const auto* points = reinterpret_cast<const IMG_Point*>(at);
        at += size_t(call.count) * sizeof(IMG_Point);
        IMG_Command* c = LoggedCommand(context, call, points);
        if (c == nullptr || IMG_DrawingAttribute_Apply(self->tracker, c) != 0) {
            result = -1;
        }
        // This gives back the reference from creation, whether or not the tracker accepted the
        // command. What the tracker keeps is counted by its own reference.
        if (c != nullptr && IMG_Command_Release(c) != 0) {
            result = -1;
        }
    }
    return result;
}

// A reducer for the ROP, or none when no known sequence starts with it.
IMG_RopReducer* StartRopReduction(Filter* self, int32_t kind, int32_t code) {
    if (!IMG_RopReducer_IsStart(kind, code)) {
        // ROP2 code 13 and ROP3 code 204 start no reduction but are left out of the report. Any
        // other code that starts none is reported with the page number. In each case the null
        // result makes SetRopMode pass the operation down.
        if (!((kind == 0 && code == 13) || (kind == 1 && code == 204))) {
            IMG_ReportError(self->base.context, "%4d:%s %3d Unsupported\n", self->base.pageNumber,
                            kind == 0 ? "R2" : "R3", code);
        }
        return nullptr;
    }
    // The logged path calls must be in the tracker before it is copied, because the copy is the
    // state from which the recording starts. Nothing in this filter clears trackerLost, so once it
    // is set no further recording begins and each later ROP goes straight down.
    if (SettlePath(self) != 0) {
        self->trackerLost = 1;
    }
    if (self->trackerLost) {
        // A recording replays the state it started from: one that may be
        // stale would put old attributes back on the page.
        return nullptr;
    }
    // The reducer gets a copy because the tracker itself goes on following path, clip and
    // attribute calls while the recording runs.
    IMG_DrawingAttribute* copy = IMG_DrawingAttribute_Copy(self->tracker);
    if (copy == nullptr) {
        return nullptr;
    }
    return IMG_RopReducer_Create(self->base.context, copy, self->base.pageNumber, kind, code);
}

void RestartCheck(Filter* self) {
    // Settle leaves the restart state after a reduction, and the new reducer is made only when the
    // next call that can be recorded arrives. Callers run this before they touch the tracker, so
    // the new starting state excludes that call, which is then recorded as the first one. If a
    // flush, an unsupported call or the end of the page comes first, the pending restart is
    // dropped without making a reducer.
    if (self->state != IMG_ROP_FILTER_RESTART) {
        return;
    }
    // The reduced sequence began under the ROP that SetRopMode stored last, and that ROP is still
    // in force for the commands that follow.
    self->reducer = StartRopReduction(self, self->lastRopKind, self->lastRopCode);
    self->state = self->reducer != nullptr ? IMG_ROP_FILTER_RECORDING : IMG_ROP_FILTER_IDLE;
}

// Turns the verdict of the reducer's operation (its result `result`) into
// the state. A failure always ends the recording: a reducer that failed
// without ending it (it could not even start its work) replays what it
// holds first, so no later call meets it.
int Settle(Filter* self, int result, int32_t verdict) {
    if (result == 0 && verdict == IMG_ROP_VERDICT_RECORDING) {
        return 0;
    }
    // Only a failed result gets this far with the verdict still at recording. The answer of Cancel
    // is not needed, since the result already makes this function return -1.
    if (verdict == IMG_ROP_VERDICT_RECORDING) {
        IMG_RopReducer_Cancel(self->reducer, Below(&self->base));
        verdict = IMG_ROP_VERDICT_CANCELLED;
    }
    const int dropped = DropReducer(self);
    // This must follow DropReducer, which sets the state to idle. A reduced verdict leads to the
    // restart state and any other to idle; so result 0 with a reduced verdict returns 0 and
    // restarts, while result -1 with a recording verdict replays, returns -1 and leaves the filter
    // idle.
    self->state = verdict == IMG_ROP_VERDICT_REDUCED ? IMG_ROP_FILTER_RESTART : IMG_ROP_FILTER_IDLE;
    return Both(result, dropped);
}

// Hands a new command to the reducer and turns its verdict into the state.
int Record(Filter* self, IMG_Command* command) {
    // The verdict starts as recording, so a reducer that fails without writing it is treated by
    // Settle as still open and gets cancelled. The command is handed over here: neither this
    // function nor its callers release it afterwards.
    int32_t verdict = IMG_ROP_VERDICT_RECORDING;
    const int added =
        IMG_RopReducer_AddCommand(self->reducer, command, Below(&self->base), &verdict);
    return Settle(self, added, verdict);
}

int Flush(IMG_CommandFilter* f) {
    if (!Ready(f)) {
        return -1;
    }
    Filter* self = Self(f);
    // Without a recording nothing is held back, so the only effect is to forget a pending restart.
    // This filter's flush does not flush the filters below; IMG_CommandFilter_FlushChain does
    // that.
    if (self->state != IMG_ROP_FILTER_RECORDING) {
        self->state = IMG_ROP_FILTER_IDLE;
        return 0;
    }
    // Cancel has the reducer replay what it holds into the filter below, so it has to finish
    // before DropReducer destroys the reducer. The local result fixes that order.
    const int cancelled = IMG_RopReducer_Cancel(self->reducer, Below(f));
    return Both(cancelled, DropReducer(self));
}

// A drawing call: recorded while recording (a command that cannot be made
// ends the recording and goes down as it came), else passed down.
template <typename Make, typename Forward>
int Drawing(IMG_CommandFilter* f, Make make, Forward forward) {
    if (!Ready(f)) {
        return -1;
    }
    Filter* self = Self(f);
    // A pending restart is resolved first, so a drawing call that follows a reduction can itself
    // become part of the next recording.
    RestartCheck(self);
    if (self->state == IMG_ROP_FILTER_RECORDING) {
        // The make step runs only while recording; an idle filter passes drawings down without
        // building a command. When make returns nothing it must have left given buffers alone,
        // because forward hands the same pointers to the filter below.
        if (IMG_Command* c = make()) {
            return Record(self, c);
        }
        // The flush sends the recorded commands down first, so this call still lands after them.
        // It also ends the recording, and later drawings pass straight down.
        const int flushed = IMG_CommandFilter_FlushChain(f);
        return Both(flushed, forward());
    }
    return forward();
}

// A path, clip or attribute call: always made a command so the tracker
// follows it; recorded while recording, else executed below at once. When
// the tracker cannot follow (the command or its place in the tracker cannot
// be had), the call still goes down and the tracker is marked lost.
template <typename Make, typename Forward>
int Tracked(IMG_CommandFilter* f, Make make, Forward forward) {
    if (!Ready(f)) {
        return -1;
    }
    Filter* self = Self(f);
    RestartCheck(self);
    // The command is made even when idle, since the tracker needs it to know the state a later
    // recording starts from. RestartCheck has run by now, so a reducer made there copied the
    // tracker without this command.
    IMG_Command* c = make();
    // Brushes and line or fill attributes leave the path alone; a path clip
    // ends it (the tracker keeps no clip, so no path either); anything else
    // comes after the logged path calls.
    bool keepsPath = false;
    // The logged calls are thrown away and not settled, because the clip uses up the path they
    // describe.
    if (c != nullptr && c->code == IMG_CODE_CLIP_PATH) {
        self->pathLogUsed = 0;
        keepsPath = true;
    } else if (c != nullptr) {
        // Example: InitPath, MovePoint and AddLinePath are logged, then SetStrokeWidth leaves the
        // log as it is, and AddRectanglePath settles the three logged calls before it is applied
        // itself. The matrix is excepted from the attributes so that path points logged before it
        // also reach the tracker before it.
        keepsPath = (c->classMask & (IMG_COMMAND_CLASS_COLOR | IMG_COMMAND_CLASS_ATTRIBUTE)) != 0 &&
                    c->code != IMG_CODE_SET_MATRIX;
    }
    // The tests stop at the first failure, so a command is not applied on top of a path that could
    // not be settled. A lost tracker does not end a recording already running, which began from a
    // good copy; it only prevents the next one.
    if (c == nullptr || (!keepsPath && SettlePath(self) != 0) ||
        IMG_DrawingAttribute_Apply(self->tracker, c) != 0) {
        self->trackerLost = 1;
    }
    if (self->state == IMG_ROP_FILTER_RECORDING) {
        if (c != nullptr) {
            return Record(self, c);
        }
        const int flushed = IMG_CommandFilter_FlushChain(f);
        return Both(flushed, forward());
    }
    if (c == nullptr) {
        return forward();
    }
    // The command is executed in place of forward because it may have taken over buffers given to
    // the call, such as curve points or dashes. Sending the original arguments down as well would
    // give the same buffer away twice. If the tracker kept the command, its own reference keeps it
    // alive after the release.
    const int executed = c->Execute(c, Below(f), 0);
    const int released = IMG_Command_Release(c);
    return Both(executed, released);
}

// A path-building call while idle goes straight down and is only logged for
// the tracker. false when it is not taken (recording, a filter that is not
// ready, or a log that cannot grow): the caller goes the general way.
bool LoggedWhileIdle(IMG_CommandFilter* f, uint16_t code, uint16_t count, const IMG_Point* points) {
    if (!Ready(f)) {
        return false;
    }
    Filter* self = Self(f);
    // The restart has to be settled before the state is read, since it may open a recording. In
    // that case the call is refused here and Tracked records it. Tracked runs the check again,
    // which then does nothing.
    RestartCheck(self);
    return self->state == IMG_ROP_FILTER_IDLE && LogCall(self, code, count, points);
}

// Gives the short cuts the same answers as the general way, where any non-zero result from below
// comes back as -1.
int Passed(int result) {
    return result == 0 ? 0 : -1;
}

// While idle, a value attribute set again to the value the tracker holds
// goes straight down: the tracker keeps its command (no recording is open
// to tell one equal command from another). false when it is not taken.
template <typename Record, typename Value>
bool SameWhileIdle(IMG_CommandFilter* f, IMG_Command* IMG_DrawingAttribute::*slot, uint16_t code,
                   Value value) {
    if (!Ready(f)) {
        return false;
    }
    Filter* self = Self(f);
    RestartCheck(self);
    const IMG_Command* held = self->tracker->*slot;
    // The code is compared before the cast below, so the held command is read as the record type
    // that belongs to this attribute. An empty slot, meaning no such command is held, also sends
    // the call the general way.
    if (self->state != IMG_ROP_FILTER_IDLE || held == nullptr || held->code != code) {
        return false;
    }
    const Value kept = reinterpret_cast<const Record*>(held)->value;
    // The bytes are compared, not the numbers. For floats, 0.0 and -0.0 therefore count as
    // different and go the general way, while a NaN with the same bits counts as equal.
    return std::memcmp(&kept, &value, sizeof value) == 0;
}

// A call the reduction cannot record: it ends any recording first.
template <typename Forward> int Unsupported(IMG_CommandFilter* f, const char* name, Forward forward) {
    if (!Ready(f)) {
        return -1;
    }
    Filter* self = Self(f);
    // Flush replays the recording before this call goes down, so the order on the page is kept,
    // and forward runs even when the replay fails. The report is written only if a recording is
    // lost by it. Neither the tracker nor the path log is told of the call.
    if (self->state == IMG_ROP_FILTER_RECORDING) {
        IMG_ReportError(f->context, "%4d:%s unsupported\n", f->pageNumber, name);
        const int flushed = Flush(f);
        return Both(flushed, forward());
    }
    self->state = IMG_ROP_FILTER_IDLE; // as Flush leaves a filter that is not recording
    return forward();
}

IMG_JobContext* Ctx(IMG_CommandFilter* f) {
    return f->context;
}

// --- Slots -------------------------------------------------------------------------------------

int Destroy(IMG_CommandFilter* f) {
    // Only the pointer is tested. The steps run from what this filter owns to the filters below,
    // and the record itself is freed last, because its context and its link to the filter below
    // are read until then.
    if (f == nullptr) {
        return -1;
    }
    Filter* self = Self(f);
    if (self->reducer != nullptr) {
        // A page ended without being shown: its recording is dropped.
        if (DropReducer(self) != 0) {
            return -1;
        }
    }
    if (self->tracker != nullptr) {
        if (IMG_DrawingAttribute_Destroy(self->tracker) != 0) {
            return -1;
        }
        self->tracker = nullptr;
    }
    if (self->pathLog != nullptr) {
        SYS_Free(f->context->jobMemory, self->pathLog);
        self->pathLog = nullptr;
    }
    IMG_CommandFilter_DestroyNext(f);
    SYS_Free(f->context->jobMemory, self);
    return 0;
}

int FlushForShowPage(IMG_CommandFilter* f) {
    if (!Ready(f)) {
        return -1;
    }
    Filter* self = Self(f);
    int finished = 0;
    if (self->state == IMG_ROP_FILTER_RECORDING) {
        // The reducer has replayed or converted its recording whatever it
        // answers, so it goes and the page is shown.
        finished = IMG_RopReducer_FinishPage(self->reducer, Below(f));
        finished = Both(finished, DropReducer(self));
    }
    // DropReducer has already set this after a recording; the line matters for a pending restart,
    // which ends with the page. The filter below is told to show the page even if finishing
    // failed, and Both carries the failure back.
    self->state = IMG_ROP_FILTER_IDLE;
    return Both(finished, Below(f)->ops.FlushForShowPage(Below(f)));
}

// Passes the call down without touching the state. A recording that is still open stays open, and
// if nothing else ends it Destroy drops it without a replay.
int FlushForEndPage(IMG_CommandFilter* f) {
    return Ready(f) ? Below(f)->ops.FlushForEndPage(Below(f)) : -1;
}
// Goes down at once in any state. It is not recorded, does not end a recording and is not shown to
// the tracker.
int SetColorParameter(IMG_CommandFilter* f, CM_ColorParameter* o) {
    return Ready(f) ? Below(f)->ops.SetColorParameter(Below(f), o) : -1;
}
// The filter below writes its answer into the record, which the caller reads after the call, so
// the call cannot be held back in a recording.
int SetLogFont(IMG_CommandFilter* f, IMG_LogFont* r) {
    return Ready(f) ? Below(f)->ops.SetLogFont(Below(f), r) : -1;
}

// The points are given to the call. They end up either in the recorded command or, when none was
// made, with the filter below, but not with both. The other drawing calls with given buffers
// follow the same pattern.
int DrawLine(IMG_CommandFilter* f, uint32_t n, IMG_Point* p) {
    return Drawing(
        f, [&] { return IMG_Command_DrawLine_Create(Ctx(f), uint16_t(n), p); },
        [&] { return Below(f)->ops.DrawLine(Below(f), n, p); });
}
int DrawScanline(IMG_CommandFilter* f, uint32_t n, IMG_Point* s, uint16_t* l) {
    return Drawing(
        f, [&] { return IMG_Command_DrawScanline_Create(Ctx(f), uint16_t(n), s, l); },
        [&] { return Below(f)->ops.DrawScanline(Below(f), n, s, l); });
}
int DrawRectangle(IMG_CommandFilter* f, const IMG_Point* a, const IMG_Point* b, uint8_t inc) {
    return Drawing(
        f, [&] { return IMG_Command_DrawRectangle_Create(Ctx(f), a, b, inc); },
        [&] { return Below(f)->ops.DrawRectangle(Below(f), a, b, inc); });
}
// The keep flag goes to the recorded command as well, since it decides who owns the five arrays:
// with 0 they are lent and valid only during this call, with 1 they are given.
int DrawRectangleSet(IMG_CommandFilter* f, uint32_t nrect, uint32_t blocks, float v,
                     uint16_t* lines, uint16_t* columns, float* heights, float* x, float* widths,
                     int32_t keep) {
    return Drawing(
        f,
        [&] {
            return IMG_Command_DrawRectangleSet_Create(Ctx(f), uint16_t(nrect), uint16_t(blocks), v,
                                                       lines, columns, heights, x, widths, keep);
        },
        [&] {
            return Below(f)->ops.DrawRectangleSet(Below(f), nrect, blocks, v, lines, columns,
                                                  heights, x, widths, keep);
        });
}
// The final 1 marks a shape that is drawn. AddEllipsePath uses the same creation function with 0
// for a shape added to the path, and the circle, curve and round rectangle pairs do likewise.
int Ellipse(IMG_CommandFilter* f, const IMG_Point* c, float rx, float ry, float s, float e,
            int32_t k) {
    return Drawing(
        f, [&] { return IMG_Command_Ellipse_Create(Ctx(f), c, rx, ry, s, e, k, 1); },
        [&] { return Below(f)->ops.Ellipse(Below(f), c, rx, ry, s, e, k); });
}
int Circle(IMG_CommandFilter* f, const IMG_Point* c, float r, float s, float e, int32_t k) {
    return Drawing(
        f, [&] { return IMG_Command_Circle_Create(Ctx(f), c, r, s, e, k, 1); },
        [&] { return Below(f)->ops.Circle(Below(f), c, r, s, e, k); });
}
int Bezier(IMG_CommandFilter* f, const IMG_Point* s, IMG_Point* p, uint32_t n) {
    return Drawing(
        f, [&] { return IMG_Command_Bezier_Create(Ctx(f), s, p, uint16_t(n), 1); },
        [&] { return Below(f)->ops.Bezier(Below(f), s, p, n); });
}
int RoundRectangle(IMG_CommandFilter* f, const IMG_Point* a, const IMG_Point* b, float rx,
                   float ry) {
    return Drawing(
        f, [&] { return IMG_Command_RoundRectangle_Create(Ctx(f), a, b, rx, ry, 1); },
        [&] { return Below(f)->ops.RoundRectangle(Below(f), a, b, rx, ry); });
}

int DrawImage(IMG_CommandFilter* f, IMG_ImageDescriptor* r, void* mask, void* palette, void* image,
              const char* file) {
    if (!Ready(f)) {
        return -1;
    }
    auto forward = [&] { return Below(f)->ops.DrawImage(Below(f), r, mask, palette, image, file); };
    if (image != nullptr && file != nullptr) {
        return -1;
    }
    // An image from a file, an image with a mask and a missing record are not recorded; they end a
    // recording. Past this test the mask is always null, which is why the command below is created
    // without one.
    if (file != nullptr || mask != nullptr || r == nullptr) {
        return Unsupported(f, "DrawImage", forward);
    }
    return Drawing(
        f,
        [&]() -> IMG_Command* {
            // Buffers given to the call are taken over; lent ones copied.
            const bool given = r->ownsData == 1 && r->ownsPalette == 1;
            // One flag has to cover both buffers, so they are taken over only when both are given.
            // With ownsData 1 and ownsPalette 0 the command makes copies, the image is then freed
            // here and the palette stays with the caller. When no command is made nothing is
            // freed, as forward still needs the buffers.
            IMG_Command* c = IMG_Command_DrawImage_Create(Ctx(f), r, nullptr, palette, image,
                                                          given ? 1 : 0);
            if (c != nullptr && !given) {
                if (r->ownsData == 1 && image != nullptr) {
                    SYS_Free(Ctx(f)->jobMemory, image);
                }
                if (r->ownsPalette == 1 && palette != nullptr) {
                    SYS_Free(Ctx(f)->jobMemory, palette);
                }
            }
            return c;
        },
        forward);
}

int InitPath(IMG_CommandFilter* f) {
    // The call is only appended; it does not empty the log. Earlier logged calls stay until a
    // drawn or clipped path discards them or SettlePath turns them into commands.
    if (LoggedWhileIdle(f, IMG_CODE_INIT_PATH, 0, nullptr)) {
        return Passed(Below(f)->ops.InitPath(Below(f)));
    }
    return Tracked(
        f, [&] { return IMG_Command_InitPath_Create(Ctx(f)); },
        [&] { return Below(f)->ops.InitPath(Below(f)); });
}
int MovePoint(IMG_CommandFilter* f, const IMG_Point* p) {
    // A null point is kept out of the log, which copies from the pointer.
    if (p != nullptr && LoggedWhileIdle(f, IMG_CODE_MOVE_POINT, 1, p)) {
        return Passed(Below(f)->ops.MovePoint(Below(f), p));
    }
    return Tracked(
        f, [&] { return IMG_Command_MovePoint_Create(Ctx(f), p); },
        [&] { return Below(f)->ops.MovePoint(Below(f), p); });
}
// Has no log entry of its own, like the curves and round rectangles below. While idle it makes
// Tracked settle the logged calls first, and from then on the tracker holds the path as commands.
int AddRectanglePath(IMG_CommandFilter* f, const IMG_Point* p) {
    return Tracked(
        f, [&] { return IMG_Command_AddRectanglePath_Create(Ctx(f), p); },
        [&] { return Below(f)->ops.AddRectanglePath(Below(f), p); });
}
int AddLinePath(IMG_CommandFilter* f, IMG_Point* p, uint32_t n) {
    // A line without points goes the general way (its command refuses to
    // replay).
    if (uint16_t(n) != 0 && p != nullptr &&
        LoggedWhileIdle(f, IMG_CODE_ADD_LINE_PATH, uint16_t(n), p)) {
        // The count as a recorded command replays it.
        return Passed(Below(f)->ops.AddLinePath(Below(f), p, uint16_t(n)));
    }
    // Tested here and again in Tracked, because the allocation below already needs the filter's
    // context.
    if (!Ready(f)) {
        return -1;
    }
    // The caller's points are lent: a recorded or tracked command keeps its
    // own copy.
    const size_t bytes = size_t(uint16_t(n)) * sizeof(IMG_Point);
    void* copy = bytes != 0 ? SYS_Alloc(Ctx(f)->jobMemory, bytes) : nullptr;
    if (bytes != 0 && copy == nullptr) {
        // The state is only looked at to decide on a report. Whether recording or not, the chain
        // is flushed and the caller's own points go down directly, so the page still gets the
        // line.
        if (Self(f)->state == IMG_ROP_FILTER_RECORDING) {
            IMG_ReportError(Ctx(f), "%4d:%s no memory\n", f->pageNumber, "AddLinePath");
        }
        Self(f)->trackerLost = 1; // the tracker's path misses these points
        const int flushed = IMG_CommandFilter_FlushChain(f);
        return Both(flushed, Below(f)->ops.AddLinePath(Below(f), p, n));
    }
    if (bytes != 0) {
        std::memcpy(copy, p, bytes);
    }
    auto* points = static_cast<IMG_Point*>(copy);
    return Tracked(
        f,
        [&] {
            // Create owns the copy only when it succeeds, so a failure frees it here. The forward
            // step that follows uses the caller's points and not the freed copy.
            IMG_Command* c = IMG_Command_AddLinePath_Create(Ctx(f), uint16_t(n), points);
            if (c == nullptr && points != nullptr) {
                SYS_Free(Ctx(f)->jobMemory, points);
            }
            return c;
        },
        [&] { return Below(f)->ops.AddLinePath(Below(f), p, n); });
}
int AddEllipsePath(IMG_CommandFilter* f, const IMG_Point* c, float rx, float ry, float s, float e,
                   int32_t k) {
    return Tracked(
        f, [&] { return IMG_Command_Ellipse_Create(Ctx(f), c, rx, ry, s, e, k, 0); },
        [&] { return Below(f)->ops.AddEllipsePath(Below(f), c, rx, ry, s, e, k); });
}
int AddCirclePath(IMG_CommandFilter* f, const IMG_Point* c, float r, float s, float e, int32_t k) {
    return Tracked(
        f, [&] { return IMG_Command_Circle_Create(Ctx(f), c, r, s, e, k, 0); },
        [&] { return Below(f)->ops.AddCirclePath(Below(f), c, r, s, e, k); });
}
// There is no start point to pass, since a curve in a path goes on from the current point; the
// drawn curve in Bezier passes one. The points are given, so the command takes the buffer without
// a copy.
int AddBezierPath(IMG_CommandFilter* f, IMG_Point* p, uint32_t n) {
    return Tracked(
        f, [&] { return IMG_Command_Bezier_Create(Ctx(f), nullptr, p, uint16_t(n), 0); },
        [&] { return Below(f)->ops.AddBezierPath(Below(f), p, n); });
}
int AddRoundRectanglePath(IMG_CommandFilter* f, const IMG_Point* a, const IMG_Point* b, float rx,
                          float ry) {
    return Tracked(
        f, [&] { return IMG_Command_RoundRectangle_Create(Ctx(f), a, b, rx, ry, 0); },
        [&] { return Below(f)->ops.AddRoundRectanglePath(Below(f), a, b, rx, ry); });
}
int ClosePath(IMG_CommandFilter* f) {
    if (LoggedWhileIdle(f, IMG_CODE_CLOSE_PATH, 0, nullptr)) {
        return Passed(Below(f)->ops.ClosePath(Below(f)));
    }
    return Tracked(
        f, [&] { return IMG_Command_ClosePath_Create(Ctx(f)); },
        [&] { return Below(f)->ops.ClosePath(Below(f)); });
}
int DrawPath(IMG_CommandFilter* f) {
    // A path logged whole while idle ends with its log: the tracker forgets
    // a drawn path, so it never needs the path's commands.
    if (Ready(f)) {
        Filter* self = Self(f);
        RestartCheck(self);
        // The test on currentPath tells whether any part of the path became commands. InitPath,
        // MovePoint, two AddLinePath calls and ClosePath stay in the log, so DrawPath just empties
        // it and no command is ever made. If an AddEllipsePath came between, the tracker holds a
        // current path and needs a DrawPath command to let go of it.
        if (self->state == IMG_ROP_FILTER_IDLE && self->tracker->currentPath == nullptr) {
            self->pathLogUsed = 0;
            return Passed(Below(f)->ops.DrawPath(Below(f)));
        }
    }
    return Tracked(
        f, [&] { return IMG_Command_DrawPath_Create(Ctx(f)); },
        [&] { return Below(f)->ops.DrawPath(Below(f)); });
}
int InitClip(IMG_CommandFilter* f) {
    return Tracked(
        f, [&] { return IMG_Command_InitClip_Create(Ctx(f)); },
        [&] { return Below(f)->ops.InitClip(Below(f)); });
}
int SetRectangleClip(IMG_CommandFilter* f, int32_t mode, const IMG_Point* a, const IMG_Point* b) {
    return Tracked(
        f, [&] { return IMG_Command_SetRectangleClip_Create(Ctx(f), mode, a, b); },
        [&] { return Below(f)->ops.SetRectangleClip(Below(f), mode, a, b); });
}
// Tracked recognises the code of this command and empties the path log before applying it.
int ClipPath(IMG_CommandFilter* f, int32_t mode) {
    return Tracked(
        f, [&] { return IMG_Command_ClipPath_Create(Ctx(f), mode); },
        [&] { return Below(f)->ops.ClipPath(Below(f), mode); });
}
// While idle, a solid colour for the same target as the tracker's solid
// brush, held by the tracker alone, is written into that brush, which then
// goes down as a new command would (its colour as the command keeps it);
// no recording is open to tell the two apart. None when it is not taken.
IMG_Command* SolidInPlace(IMG_CommandFilter* f, int32_t target, int32_t space,
                          const IMG_SolidColor* colour) {
    if (colour == nullptr || !Ready(f)) {
        return nullptr;
    }
    Filter* self = Self(f);
    RestartCheck(self);
    if (self->state != IMG_ROP_FILTER_IDLE) {
        return nullptr;
    }
    const IMG_DrawingAttribute* t = self->tracker;
    IMG_Command* held = nullptr;
    int8_t holders = 1;
    // For one target the two brush slots must hold different commands, since writing into a shared
    // one would change the other target as well. For target 2 both slots must hold the same
    // command, which then has two references from the tracker.
    switch (target) {
    case 0:
        held = t->fillBrush != t->strokeBrush ? t->fillBrush : nullptr;
        break;
    case 1:
        held = t->fillBrush != t->strokeBrush ? t->strokeBrush : nullptr;
        break;
    case 2:
        held = t->fillBrush == t->strokeBrush ? t->fillBrush : nullptr;
        holders = 2;
        break;
    default:
        break;
    }
    // A higher reference count means someone else still keeps the old colour. The target test
    // catches a command made for both targets whose stroke slot was replaced later: the fill slot
    // alone holds it, with one reference, but executing it would set the stroke brush again.
    if (held == nullptr || held->code != IMG_CODE_SET_SOLID_COLOR || held->references != holders ||
        IMG_Command_BrushTarget(held) != target) {
        return nullptr;
    }
    auto* solid = reinterpret_cast<IMG_Command_SetSolidColor*>(held);
    solid->colorType = space;
    // The colour is cleared first because grey copies one byte only. Bytes 40, 7, 9 in space 1 are
    // kept as 40, 0, 0, so nothing of the previous colour remains.
    solid->colour = IMG_SolidColor{};
    std::memcpy(solid->colour.value, colour->value, space == 1 ? 1 : 3);
    return held;
}

int SetSolidColor(IMG_CommandFilter* f, int32_t t, int32_t space, const IMG_SolidColor* c) {
    if (IMG_Command* held = SolidInPlace(f, t, space, c)) {
        // There is no release after this, unlike in Tracked: the command was not created here, and
        // its references belong to the tracker.
        return Passed(held->Execute(held, Below(f), 0));
    }
    return Tracked(
        f, [&] { return IMG_Command_SetSolidColor_Create(Ctx(f), t, space, c); },
        [&] { return Below(f)->ops.SetSolidColor(Below(f), t, space, c); });
}
int SetHatchPattern(IMG_CommandFilter* f, int32_t t, IMG_HatchPatternDescriptor* r) {
    return Tracked(
        f, [&] { return IMG_Command_SetHatchPattern_Create(Ctx(f), t, r); },
        [&] { return Below(f)->ops.SetHatchPattern(Below(f), t, r); });
}
// The owned flag tells the command whether it may keep the bits or has only borrowed them. Without
// a record no command can be made, so Tracked marks the tracker lost and the filter below answers
// the call.
int SetMaskPattern(IMG_CommandFilter* f, int32_t t, IMG_MaskPatternDescriptor* r, void* bits) {
    return Tracked(
        f,
        [&] {
            return r != nullptr ? IMG_Command_SetMaskPattern_Create(Ctx(f), t, r, bits,
                                                                    r->owned == 1 ? 1 : 0)
                                : nullptr;
        },
        [&] { return Below(f)->ops.SetMaskPattern(Below(f), t, r, bits); });
}
int SetRasterPattern(IMG_CommandFilter* f, int32_t t, IMG_RasterPatternDescriptor* r,
                     void* pixels) {
    return Tracked(
        f,
        [&]() -> IMG_Command* {
            if (r == nullptr) {
                return nullptr;
            }
            IMG_Command* c = IMG_Command_SetRasterPattern_Create(Ctx(f), t, r, pixels);
            // Given pixels are freed only once the command exists. If creation fails they are
            // still needed, because forward passes them on together with the owned flag.
            if (c != nullptr && r->owned == 1 && pixels != nullptr) {
                SYS_Free(Ctx(f)->jobMemory, pixels); // the command keeps a copy
            }
            return c;
        },
        [&] { return Below(f)->ops.SetRasterPattern(Below(f), t, r, pixels); });
}
int SetDrawMode(IMG_CommandFilter* f, int32_t m) {
    // Setting the same mode twice in a row while idle saves only the new command. The call itself
    // still goes down, so the filter below sees each one. The other value attributes work the same
    // way.
    if (SameWhileIdle<IMG_Command_IntAttribute>(f, &IMG_DrawingAttribute::drawMode,
                                                IMG_CODE_SET_DRAW_MODE, m)) {
        return Passed(Below(f)->ops.SetDrawMode(Below(f), m));
    }
    return Tracked(
        f, [&] { return IMG_Command_SetDrawMode_Create(Ctx(f), m); },
        [&] { return Below(f)->ops.SetDrawMode(Below(f), m); });
}
int SetFillRule(IMG_CommandFilter* f, int32_t r) {
    if (SameWhileIdle<IMG_Command_IntAttribute>(f, &IMG_DrawingAttribute::fillRule,
                                                IMG_CODE_SET_FILL_RULE, r)) {
        return Passed(Below(f)->ops.SetFillRule(Below(f), r));
    }
    return Tracked(
        f, [&] { return IMG_Command_SetFillRule_Create(Ctx(f), r); },
        [&] { return Below(f)->ops.SetFillRule(Below(f), r); });
}
int SetStrokeWidth(IMG_CommandFilter* f, float w) {
    if (SameWhileIdle<IMG_Command_FloatAttribute>(f, &IMG_DrawingAttribute::strokeWidth,
                                                  IMG_CODE_SET_STROKE_WIDTH, w)) {
        return Passed(Below(f)->ops.SetStrokeWidth(Below(f), w));
    }
    return Tracked(
        f, [&] { return IMG_Command_SetStrokeWidth_Create(Ctx(f), w); },
        [&] { return Below(f)->ops.SetStrokeWidth(Below(f), w); });
}
int SetCapStyle(IMG_CommandFilter* f, int32_t s) {
    if (SameWhileIdle<IMG_Command_IntAttribute>(f, &IMG_DrawingAttribute::cap,
                                                IMG_CODE_SET_CAP_STYLE, s)) {
        return Passed(Below(f)->ops.SetCapStyle(Below(f), s));
    }
    return Tracked(
        f, [&] { return IMG_Command_SetCapStyle_Create(Ctx(f), s); },
        [&] { return Below(f)->ops.SetCapStyle(Below(f), s); });
}
int SetJoinStyle(IMG_CommandFilter* f, int32_t s) {
    if (SameWhileIdle<IMG_Command_IntAttribute>(f, &IMG_DrawingAttribute::join,
                                                IMG_CODE_SET_JOIN_STYLE, s)) {
        return Passed(Below(f)->ops.SetJoinStyle(Below(f), s));
    }
    return Tracked(
        f, [&] { return IMG_Command_SetJoinStyle_Create(Ctx(f), s); },
        [&] { return Below(f)->ops.SetJoinStyle(Below(f), s); });
}
int SetMiterLimit(IMG_CommandFilter* f, float l) {
    if (SameWhileIdle<IMG_Command_FloatAttribute>(f, &IMG_DrawingAttribute::miterLimit,
                                                  IMG_CODE_SET_MITER_LIMIT, l)) {
        return Passed(Below(f)->ops.SetMiterLimit(Below(f), l));
    }
    return Tracked(
        f, [&] { return IMG_Command_SetMiterLimit_Create(Ctx(f), l); },
        [&] { return Below(f)->ops.SetMiterLimit(Below(f), l); });
}
// Has no short cut for repeated values, because the style comes with a dash array given to the
// call, which the command has to take over.
int SetLineStyle(IMG_CommandFilter* f, int32_t s, float v, uint32_t n, float* d) {
    return Tracked(
        f, [&] { return IMG_Command_SetLineStyle_Create(Ctx(f), s, v, uint16_t(n), d); },
        [&] { return Below(f)->ops.SetLineStyle(Below(f), s, v, n, d); });
}
// The six floats are lent. While idle, Tracked first settles the logged path, so the tracker sees
// the points and the matrix in the order of the calls.
int SetMatrix(IMG_CommandFilter* f, const float* m) {
    return Tracked(
        f, [&] { return IMG_Command_SetMatrix_Create(Ctx(f), m); },
        [&] { return Below(f)->ops.SetMatrix(Below(f), m); });
}

int SetRopMode(IMG_CommandFilter* f, int32_t kind, int32_t code) {
    if (!Ready(f)) {
        return -1;
    }
    Filter* self = Self(f);
    // Stored before anything can return, so that a restart after a later reduction uses the newest
    // operation, even one that the running recording absorbs.
    self->lastRopKind = kind;
    self->lastRopCode = code;
    // A recording that ends here, replayed or reduced, answers through this
    // call; the new operation is handled after it either way.
    int ended = 0;
    if (self->state == IMG_ROP_FILTER_RECORDING) {
        int32_t verdict = IMG_ROP_VERDICT_RECORDING;
        ended = IMG_RopReducer_SetRopMode(self->reducer, kind, code, Below(f), &verdict);
        // The new operation continues the recorded sequence. It is kept in the recording and
        // nothing is passed down from here.
        if (ended == 0 && verdict == IMG_ROP_VERDICT_RECORDING) {
            return 0;
        }
        ended = Settle(self, ended, verdict);
        // Settle may have asked for a restart, but the operation that would start it is at hand,
        // so it is dealt with right below and not at the next command.
        self->state = IMG_ROP_FILTER_IDLE;
    }
    // True only for a restart left over from an earlier command. In that state the reducer pointer
    // is already null, so the assignment below overwrites nothing.
    const bool restarting = self->state == IMG_ROP_FILTER_RESTART;
    self->reducer = StartRopReduction(self, kind, code);
    if (self->reducer == nullptr) {
        self->state = IMG_ROP_FILTER_IDLE;
        // The operation starts no recording, so the filter below has to carry it out. A failure of
        // the recording that just ended is still returned.
        return Both(ended, Below(f)->ops.SetRopMode(Below(f), kind, code));
    }
    // The tracker can hold an unfinished path here, possibly one that StartRopReduction has just
    // settled from the log. Its calls already went down while idle, so InitPath starts the path
    // below afresh before recording begins.
    if (!restarting && self->tracker->currentPath != nullptr) {
        IMG_ReportError(f->context, "StartRopReduction currentPath != NULL\n");
        if (Below(f)->ops.InitPath(Below(f)) != 0) {
            // Without a reducer nothing would remember the operation, so it is sent down even
            // though the call answers -1.
            DropReducer(self);
            Below(f)->ops.SetRopMode(Below(f), kind, code); // the operation still holds
            return -1;
        }
    }
    self->state = IMG_ROP_FILTER_RECORDING;
    // On this way out the operation is not sent down, since the reducer was created with it. The
    // value is the outcome of the previous recording, or 0 if there was none.
    return ended;
}

// Builds a slot that ends a recording and then passes its arguments down unchanged. The parameter
// list must name the filter f, because the body uses that name, and the slot's own name becomes
// the text of the report.
#define IMG_UNSUPPORTED(name, params, args)                                                        \
    int name params {                                                                              \
        return Unsupported(f, #name, [&] { return Below(f)->ops.name args; });                     \
    }
IMG_UNSUPPORTED(DrawImageMask, (IMG_CommandFilter * f, IMG_ImageMaskDescriptor* r, void* m),
                (Below(f), r, m))
IMG_UNSUPPORTED(DrawFont, (IMG_CommandFilter * f, float x, float y, void* g), (Below(f), x, y, g))
IMG_UNSUPPORTED(DrawCodeFont,
                (IMG_CommandFilter * f, double x, double y, IMG_CodeString* r, uint16_t v,
                 double r0, double r1, double r2, double r3),
                (Below(f), x, y, r, v, r0, r1, r2, r3))
IMG_UNSUPPORTED(DrawDataFont, (IMG_CommandFilter * f, double x, double y, IMG_DataGlyphRef* p),
                (Below(f), x, y, p))
IMG_UNSUPPORTED(StartFontRegister, (IMG_CommandFilter * f), (Below(f)))
IMG_UNSUPPORTED(EndFontRegister, (IMG_CommandFilter * f), (Below(f)))
IMG_UNSUPPORTED(GetFontRegister, (IMG_CommandFilter * f, void* l, void* n), (Below(f), l, n))
IMG_UNSUPPORTED(SetClipRegion, (IMG_CommandFilter * f, int32_t m, uint32_t n, const float* r),
                (Below(f), m, n, r))
IMG_UNSUPPORTED(OffsetClip, (IMG_CommandFilter * f, float dx, float dy), (Below(f), dx, dy))
IMG_UNSUPPORTED(SaveClip, (IMG_CommandFilter * f), (Below(f)))
IMG_UNSUPPORTED(RestoreClip, (IMG_CommandFilter * f), (Below(f)))
IMG_UNSUPPORTED(StartClip, (IMG_CommandFilter * f), (Below(f)))
IMG_UNSUPPORTED(EndClip, (IMG_CommandFilter * f), (Below(f)))
IMG_UNSUPPORTED(SetGraphicMode, (IMG_CommandFilter * f, int32_t a, int32_t b), (Below(f), a, b))
IMG_UNSUPPORTED(AdjustStroke, (IMG_CommandFilter * f, int32_t on), (Below(f), on))
IMG_UNSUPPORTED(StartFixedTag, (IMG_CommandFilter * f, int32_t t), (Below(f), t))
IMG_UNSUPPORTED(EndFixedTag, (IMG_CommandFilter * f), (Below(f)))
#undef IMG_UNSUPPORTED

} // namespace

IMG_CommandFilter* IMG_CommandFilterRopReduction_Create(IMG_JobContext* context,
                                                        int32_t pagesStarted,
                                                        IMG_CommandFilter* below) {
    // A filter below is required here, although the base record allows none, because the slots
    // call through it without a test.
    if (context == nullptr || below == nullptr) {
        return nullptr;
    }
    auto* self = static_cast<Filter*>(SYS_Alloc(context->jobMemory, sizeof(Filter)));
    if (self == nullptr) {
        IMG_REPORT_NO_OBJECT(context, "IMG_CommandFilterRopReduction", kModule);
        return nullptr;
    }
    *self = Filter{};
    // Init clears the whole base record, so the operation table can only be filled after it. It
    // fails before linking anything, which is why this exit has no link to undo.
    if (IMG_CommandFilter_Init(&self->base, context, pagesStarted, below) != 0) {
        SYS_Free(context->jobMemory, self);
        return nullptr;
    }
// The slot list assigns each slot the function of the same name in this file, so a slot without a
// function fails to compile and cannot stay null.
#define IMG_ROP_SLOT(n, name) self->base.ops.name = name;
    IMG_COMMAND_FILTER_SLOTS(IMG_ROP_SLOT)
#undef IMG_ROP_SLOT
    self->lastRopKind = 0;
    // Together with kind 0 this is one of the two operations StartRopReduction does not report.
    // The pair is read only for a restart, which needs an earlier SetRopMode, so it is replaced
    // before it is used.
    self->lastRopCode = 13;
    self->state = IMG_ROP_FILTER_IDLE;
    self->tracker = IMG_DrawingAttribute_CreateDefault(&self->base);
    if (self->tracker == nullptr) {
        // Init has already entered this filter in the one below, so that link is removed before
        // the memory goes. The filter below is not destroyed and stays with the caller.
        below->above = nullptr;
        SYS_Free(context->jobMemory, self);
        return nullptr;
    }
    return &self->base;
}
