// The raster-operation sequences the ROP reduction knows (five families,
// seventeen sequences, fixed tables) and the candidate record that follows
// one sequence through a recording: its matched steps, the checks of the
// step being recorded, completion, conversion and withdrawal.
#pragma once

#include <cstdint>

#include "IMG_CommandCheck.h"
#include "IMG_CommandSequence.h"

struct IMG_RopReducer;

// One row of a sequence table.
struct IMG_RopStep {
    int32_t kind; // 0 ROP2, 1 ROP3
    int32_t code;
    int32_t required;
    int32_t check1Type;
    int32_t check1Step;
    int32_t check2Type;
    int32_t check2Step;
    int32_t role;     // 1 source, 2 mask, 4 pattern mask, 8 no-draw
    int32_t polarity; // 0, 1, or 2 (not an image-mask step)
};

enum : int32_t {
    IMG_ROP_ROLE_SOURCE = 1,
    IMG_ROP_ROLE_MASK = 2,
    IMG_ROP_ROLE_PATTERN_MASK = 4,
    IMG_ROP_ROLE_NO_DRAW = 8,
};

// Family numbers.
enum IMG_RopFamily : int32_t {
    IMG_ROP_FAMILY_1STEP = 1,
    IMG_ROP_FAMILY_1STEP_NO_DRAW = 2,
    IMG_ROP_FAMILY_2STEP = 3,
    IMG_ROP_FAMILY_3STEP = 4,
    IMG_ROP_FAMILY_4STEP = 5,
};

inline constexpr int IMG_ROP_SEQUENCE_SLOTS = 4;

// What a conversion did. Refused: the recording does not fit the rewrite
// (a brush that is not solid, a polarity or code it has no form for), found
// before anything was sent, so the reducer replays it unchanged. Failed:
// memory or the filter below failed part-way; what was sent stays sent and
// every clip the conversion saved is restored.
enum IMG_RopConversion : int32_t {
    IMG_ROP_CONVERTED = 0,
    IMG_ROP_CONVERSION_FAILED = -1,
    IMG_ROP_CONVERSION_REFUSED = 1,
};

struct IMG_RopSequenceResult {
    int32_t code; // 0 go on, 1 cancelled, 2 complete
    const char* message;
    IMG_Command* command; // where a check failed
};

struct IMG_RopSequence;
typedef int (*IMG_RopSequenceDestroyOp)(IMG_RopSequence* sequence);
typedef int (*IMG_RopSequenceConvertOp)(IMG_RopSequence* sequence, IMG_CommandFilter* next);
typedef int (*IMG_RopSequenceCompleteOp)(IMG_RopSequence* sequence, uint8_t* complete);
typedef int (*IMG_RopSequenceParameterOp)(IMG_RopSequence* sequence, int32_t index,
                                          IMG_ShapeParameter* parameter);

struct IMG_RopSequenceSlot {
    const IMG_RopStep* step;
    IMG_CommandSequence* recorded;
};

struct IMG_RopSequence {
    IMG_RopSequenceDestroyOp Destroy;
    IMG_RopSequenceConvertOp Convert;
    IMG_RopSequenceCompleteOp Complete;
    IMG_RopSequenceParameterOp Parameter;
    IMG_JobContext* context;
    int32_t family;
    const IMG_RopStep* steps;
    int32_t stepCount;
    int32_t index;
    int32_t position; // index of the last filled slot
    uint8_t withdrawn;
    uint8_t complete;
    IMG_RopSequenceSlot slots[IMG_ROP_SEQUENCE_SLOTS];
    IMG_RopReducer* reducer;
    IMG_Command* end;                // last command of the last step at completion
    IMG_DrawingAttribute* snapshot;  // the reducer's state at completion
    IMG_CommandCheck* checks[2];
};

// Whether a sequence of the family begins with this ROP.
bool IMG_RopSequence_IsStart(IMG_RopFamily family, int32_t kind, int32_t code);
// Every sequence of the family that starts with the step's ROP, in table
// order, up to capacity; the number made.
int IMG_RopSequence_CreateAll(IMG_RopFamily family, IMG_JobContext* context,
                              IMG_RopReducer* reducer, IMG_CommandSequence* first,
                              IMG_RopSequence** out, int capacity);

// Sequence `index` of the family when it starts with the step's ROP, else
// none (also for a lack of memory, reported).
IMG_RopSequence* IMG_RopSequence_Create(IMG_RopFamily family, IMG_JobContext* context,
                                        IMG_RopReducer* reducer, IMG_CommandSequence* first,
                                        int32_t index);
// The number of sequences of a family.
int32_t IMG_RopSequence_Count(IMG_RopFamily family);
bool IMG_RopSequence_IsValid(const IMG_RopSequence* sequence);
int IMG_RopSequence_AddStep(IMG_RopSequence* sequence, IMG_CommandSequence* step,
                            IMG_RopSequenceResult* result);
int IMG_RopSequence_EvaluateChecks(IMG_RopSequence* sequence, IMG_RopSequenceResult* result);
int IMG_RopSequence_Finish(IMG_RopSequence* sequence, IMG_RopSequenceResult* result);
int IMG_RopSequence_IsComplete(IMG_RopSequence* sequence, uint8_t* complete);
// An IMG_RopConversion.
int IMG_RopSequence_Convert(IMG_RopSequence* sequence, IMG_CommandFilter* next);
int IMG_RopSequence_WithdrawOthers(IMG_RopSequence* sequence);
void IMG_RopSequence_Withdraw(IMG_RopSequence* sequence);
int IMG_RopSequence_IsWithdrawn(IMG_RopSequence* sequence, uint8_t* withdrawn);
// The n-th (from 1) recorded step whose role shares a bit with the mask.
IMG_CommandSequence* IMG_RopSequence_FindByRole(IMG_RopSequence* sequence, int32_t roleMask,
                                                int n);
const IMG_RopStep* IMG_RopSequence_StepOf(IMG_RopSequence* sequence, IMG_CommandSequence* step);
// Forgets a step consumed by a conversion; the reducer destroys it.
int IMG_RopSequence_DropCommandSequence(IMG_RopSequence* sequence, IMG_CommandSequence* step);
// Re-installs the family's operations and table, and the operations of the
// checks, the end command and the snapshot.
int IMG_RopSequence_Rebind(IMG_RopSequence* sequence);
