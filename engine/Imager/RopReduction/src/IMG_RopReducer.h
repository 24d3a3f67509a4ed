// The ROP reducer: the recording of one attempted reduction. It keeps one
// step (IMG_CommandSequence) per raster operation, follows up to four
// candidate sequences as the steps arrive, and after every command and every
// new ROP decides to go on recording (verdict 2), to reduce the longest
// complete candidate and replay what it did not consume (verdict 0), or to
// cancel and replay everything unchanged (verdict 1). Its decisions are
// traced to the job's log.
//
// A replay sends every recorded command in order and goes on past one that
// fails below, as the calls would have reached the page one by one; the
// failure is the answer of the call that ended the recording. Whenever an
// operation fails, its verdict is not 2: the recording has been replayed or
// converted, so the filter forgets the reducer and no later call meets it.
// A command that cannot be recorded (a clip mode the recording does not
// follow, a drawing the page refuses, no memory) ends the recording and then
// goes down itself, answered as the page answers it.
#pragma once

#include <cstdint>

#include "IMG_RopSequence.h"

inline constexpr int IMG_ROP_REDUCER_STEPS = 4;
inline constexpr int IMG_ROP_REDUCER_CANDIDATES = 4;

enum : int32_t {
    IMG_ROP_VERDICT_REDUCED = 0,
    IMG_ROP_VERDICT_CANCELLED = 1,
    IMG_ROP_VERDICT_RECORDING = 2,
};

struct IMG_RopReducer {
    IMG_JobContext* context;
    int32_t fixedValue; // 10 MiB, kept for the record's layout
    int32_t currentStep;
    int32_t pageNumber;
    IMG_DrawingAttribute* start;   // owned
    IMG_DrawingAttribute* current; // owned; updated by every recorded command
    IMG_CommandSequence* steps[IMG_ROP_REDUCER_STEPS];
    IMG_RopSequence* candidates[IMG_ROP_REDUCER_CANDIDATES];
};

// Takes the start attributes over (also on failure).
IMG_RopReducer* IMG_RopReducer_Create(IMG_JobContext* context, IMG_DrawingAttribute* start,
                                      int32_t pageNumber, int32_t kind, int32_t code);
int IMG_RopReducer_Destroy(IMG_RopReducer* reducer);
// Records a command (the reducer owns it from the call on).
int IMG_RopReducer_AddCommand(IMG_RopReducer* reducer, IMG_Command* command,
                              IMG_CommandFilter* next, int32_t* verdict);
int IMG_RopReducer_SetRopMode(IMG_RopReducer* reducer, int32_t kind, int32_t code,
                              IMG_CommandFilter* next, int32_t* verdict);
// Replays the whole recording unchanged.
int IMG_RopReducer_Cancel(IMG_RopReducer* reducer, IMG_CommandFilter* next);
// Ends the recording before the page is rendered: a complete candidate is
// still reduced, else everything is replayed.
int IMG_RopReducer_FinishPage(IMG_RopReducer* reducer, IMG_CommandFilter* next);
int IMG_RopReducer_RemoveStep(IMG_RopReducer* reducer, IMG_CommandSequence* step);
// A current check of another candidate equal to the new one, or none.
int IMG_RopReducer_FindEqualCheck(IMG_RopReducer* reducer, IMG_CommandCheck* check,
                                  IMG_CommandCheck** found);
// Re-installs the operations of both attribute sets, every step and every
// candidate in place.
int IMG_RopReducer_Rebind(IMG_RopReducer* reducer);
// Whether any sequence family starts with this ROP.
bool IMG_RopReducer_IsStart(int32_t kind, int32_t code);
// Recorded minus shared bytes of the held steps, and the bound it must stay
// under (0.3725 of the display-list pool).
uint64_t IMG_RopReducer_MemoryMeasure(const IMG_RopReducer* reducer);
int64_t IMG_RopReducer_MemoryLimit(const IMG_RopReducer* reducer);
