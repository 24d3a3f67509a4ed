// One raster-operation step of a ROP-reduction recording: the step's ROP,
// the drawing state in force when it began, the commands recorded while it
// was current (one use of each) and a few counters. A step can be replayed
// into a filter, whole or in part, directly or through a chain of command
// converters, and a mask step can be replayed into a clip figure.
//
// IMG_CommandEvaluator is a cursor over one step's recording that keeps the
// drawing state up to date with every command it walks over; checks embed
// theirs and conversions keep one on the stack.
#pragma once

#include <cstdint>

#include "IMG_CommandList.h"
#include "IMG_DrawingAttribute.h"

struct IMG_RopSequence;
struct IMG_CommandConverter;

inline constexpr int IMG_COMMAND_SEQUENCE_CANDIDATES = 4;

struct IMG_CommandSequence {
    IMG_JobContext* context;
    int32_t kind; // 0 ROP2, 1 ROP3
    int32_t code;
    uint8_t closed;
    int32_t drawingCount;
    int32_t drawPathCount;
    int32_t replacingClipPathCount;
    int32_t initClipCount;
    int32_t replacingRectangleClipCount;
    uint64_t recordedSize;
    uint64_t sharedSize; // of commands a check replaced by an equal one of another step
    IMG_CommandList* commands;
    IMG_DrawingAttribute* start; // the state when the step began
    IMG_RopSequence* candidates[IMG_COMMAND_SEQUENCE_CANDIDATES];
};

// How a step is replayed. Bit 0 of the execute mask sends the step's own ROP
// first; bits 1..7 are the command classes executed. When the keep mask
// shares no bit with the execute mask, every command visited leaves the
// recording.
struct IMG_ReplayParameters {
    uint32_t executeMask;
    uint32_t keepMask;
    IMG_DrawingAttribute* attributes; // what the converters read and update
    IMG_CommandConverter* converters; // first of a chain, or none
    IMG_Command* end;                 // the replay stops after it; none: to the end
};

// The ten figures of the reducer's trace.
struct IMG_SequenceStatistics {
    int32_t kind;
    int32_t code;
    uint32_t commands;
    uint32_t drawings;
    uint32_t attributes;
    uint32_t clips;
    uint64_t size;
    uint64_t drawingSize;
    uint64_t attributeSize;
    uint64_t clipSize;
};

// The brushes in force at a step's first drawing command.
struct IMG_FirstBrushes {
    IMG_Command* fill;
    IMG_Command* stroke;
    int32_t drawMode;
};

IMG_CommandSequence* IMG_CommandSequence_Create(IMG_JobContext* context, int32_t kind,
                                                int32_t code, IMG_DrawingAttribute* current);
int IMG_CommandSequence_Destroy(IMG_CommandSequence* sequence);
bool IMG_CommandSequence_IsValid(const IMG_CommandSequence* sequence);
// Records a command of class 2, 4, 8, 16, 32 or 64 and applies it to the
// reducer's current attributes. On success the recording holds the caller's
// use; on -1 nothing is recorded and the caller still holds it (the append
// is undone when the apply fails).
int IMG_CommandSequence_AddCommand(IMG_CommandSequence* sequence, IMG_Command* command,
                                   IMG_DrawingAttribute* current);
int IMG_CommandSequence_Close(IMG_CommandSequence* sequence);
// Replays the step. A command that fails below does not end the replay: the
// commands after it still go down in order, as the calls would have reached
// the page one by one, and the result is -1 once anything failed.
int IMG_CommandSequence_Execute(IMG_CommandSequence* sequence, IMG_CommandFilter* next,
                                const IMG_ReplayParameters* parameters);
// Replays a mask step between StartClip and EndClip (its images as image
// masks of the polarity); the recording is consumed only when the source
// step holds no clip command. *attributeClasses, when given, receives the
// attribute classes the replay changed at the filter (4).
int IMG_CommandSequence_ExecuteAsClip(IMG_CommandSequence* mask, IMG_CommandFilter* next,
                                      int32_t polarity, bool sourceHasNoClip,
                                      uint32_t* attributeClasses);
// SetRopMode ROP3 204 for a ROP3 step, ROP2 13 for a ROP2 step.
int IMG_CommandSequence_SetCopyRop(IMG_CommandSequence* sequence, IMG_CommandFilter* next);
int IMG_CommandSequence_SendAttributes(IMG_CommandSequence* sequence, IMG_CommandFilter* next,
                                       uint32_t classMask);
// Replaces the starting attributes by a copy of the set.
int IMG_CommandSequence_SetAttributes(IMG_CommandSequence* sequence, IMG_DrawingAttribute* set);
int IMG_CommandSequence_LastCommand(IMG_CommandSequence* sequence, IMG_Command** command);
int IMG_CommandSequence_FirstBrushes(IMG_CommandSequence* sequence, IMG_FirstBrushes* brushes);
// Removes (and releases) the commands whose class shares a bit with the
// mask, up to and including the end command when one is given.
int IMG_CommandSequence_RemoveCommands(IMG_CommandSequence* sequence, uint32_t classMask,
                                       IMG_Command* end);
int IMG_CommandSequence_GetStatistics(IMG_CommandSequence* sequence,
                                      IMG_SequenceStatistics* statistics);
int IMG_CommandSequence_AddCandidate(IMG_CommandSequence* sequence, IMG_RopSequence* candidate);
int IMG_CommandSequence_RemoveCandidate(IMG_CommandSequence* sequence, IMG_RopSequence* candidate);
// Marks every other candidate registered here withdrawn and forgets it.
int IMG_CommandSequence_WithdrawCandidates(IMG_CommandSequence* sequence, IMG_RopSequence* except);
int IMG_CommandSequence_AddSharedSize(IMG_CommandSequence* sequence, IMG_Command* command);
// Clip changes that replace the clip: InitClip, and ClipPath or
// SetRectangleClip in mode 2.
int32_t IMG_CommandSequence_ClipRestarts(const IMG_CommandSequence* sequence);
// Re-installs the operations of every recorded command and of the starting
// attributes.
int IMG_CommandSequence_Rebind(IMG_CommandSequence* sequence);

// A drawing code: DrawPath, DrawScanline, DrawLine, DrawRectangle,
// DrawRectangleSet, Circle, Ellipse, Bezier, RoundRectangle, DrawImageMask,
// DrawImage.
bool IMG_CommandSequence_IsDrawingCode(uint16_t code);

// --- Cursor ----------------------------------------------------------------------------------

struct IMG_CommandEvaluator {
    IMG_JobContext* context;
    uint8_t started;
    IMG_CommandSequence* sequence;
    IMG_CommandList* commands;
    IMG_CommandListItem* current;     // none before the first step and after the end
    IMG_DrawingAttribute* attributes; // updated with every command walked over
};

int IMG_CommandEvaluator_Init(IMG_CommandEvaluator* evaluator, IMG_JobContext* context,
                              IMG_CommandSequence* sequence);
int IMG_CommandEvaluator_Release(IMG_CommandEvaluator* evaluator);
// Walks to the next command whose class shares a bit with the mask (none at
// the end).
int IMG_CommandEvaluator_Next(IMG_CommandEvaluator* evaluator, uint32_t classMask);
int IMG_CommandEvaluator_NextDrawing(IMG_CommandEvaluator* evaluator);
int IMG_CommandEvaluator_Current(IMG_CommandEvaluator* evaluator, IMG_Command** command);
// The newest command of the recording walked (none while it is empty).
int IMG_CommandEvaluator_Last(IMG_CommandEvaluator* evaluator, IMG_Command** command);
// The state the cursor has reached: whether the brushes its draw mode uses
// are black, or black-and-white patterns (IMG_DrawingAttribute_IsBlack);
// the code of the last clip command (none, InitClip, SetRectangleClip or
// ClipPath); the draw mode; the brush (which 0 fill, 1 stroke).
int IMG_CommandEvaluator_IsBlack(IMG_CommandEvaluator* evaluator, uint8_t* black);
int IMG_CommandEvaluator_IsBlackWhitePattern(IMG_CommandEvaluator* evaluator,
                                             uint8_t* blackWhite);
int IMG_CommandEvaluator_LastClip(IMG_CommandEvaluator* evaluator, uint32_t* code);
int IMG_CommandEvaluator_DrawMode(IMG_CommandEvaluator* evaluator, int32_t* mode);
int IMG_CommandEvaluator_Brush(IMG_CommandEvaluator* evaluator, int32_t which,
                               IMG_Command** brush);
int IMG_CommandEvaluator_Same(IMG_CommandEvaluator* a, IMG_CommandEvaluator* b, uint8_t* same);
int IMG_CommandEvaluator_StatesEqual(IMG_CommandEvaluator* a, IMG_CommandEvaluator* b,
                                     uint8_t* equal);
// The first command after the current one that the command's Compare finds
// equal; the search ends after a command whose class shares a bit with the
// stop mask.
int IMG_CommandEvaluator_FindEqual(IMG_CommandEvaluator* evaluator, IMG_Command* command,
                                   uint32_t stopMask, IMG_Command** found);
// The current entry now holds `command` (one more use); the command it held
// is released and its size counted as shared.
int IMG_CommandEvaluator_ShareCommand(IMG_CommandEvaluator* evaluator, IMG_Command* command);
