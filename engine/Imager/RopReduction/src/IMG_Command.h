// Recorded commands of the ROP reduction. While the ROP-reduction filter
// records a raster-operation sequence, every call it keeps becomes an
// IMG_Command: a reference-counted record in job memory holding one call's
// arguments and the data it owns, with three operations of its own: Compare
// (is it equal to another command), Execute (replay the call into a filter's
// slot) and Release (free the data and the record).
//
// Ownership: a command owns its buffers from creation on and frees them in
// its Release. A buffer that Execute hands to a slot belongs to the slot from
// then on (AddLinePath's slot only borrows its points). With the hand-over
// flag set and a single reference, Execute hands out the command's own
// buffers and empties the command; otherwise the slot receives copies.
//
// Every operation first checks the command (IMG_Command_IsValid) and answers
// -1 without effect when the check fails.
#pragma once

#include <cstddef>
#include <cstdint>

#include "IMG_CommandFilter.h"
#include "IMG_JobContext.h"
#include "IMG_Records.h"
#include "IMG_Types.h"

struct IMG_Command;

// Compare: 0 with the verdict in *equal, or -1 when either command is invalid.
typedef int (*IMG_CommandCompareOp)(IMG_Command* command, IMG_Command* other, uint8_t* equal);
// Execute: the slot's result, or -1 before the slot is called.
typedef int (*IMG_CommandExecuteOp)(IMG_Command* command, IMG_CommandFilter* filter,
                                    int32_t handOver);
// Release: 0, or -1 when references remain.
typedef int (*IMG_CommandReleaseOp)(IMG_Command* command);

// Class mask bits.
enum : uint8_t {
    IMG_COMMAND_CLASS_COLOR = 2,     // colour or brush
    IMG_COMMAND_CLASS_ATTRIBUTE = 4, // line, fill or transform attribute
    IMG_COMMAND_CLASS_CLIP = 8,
    IMG_COMMAND_CLASS_DRAWING = 16,
    IMG_COMMAND_CLASS_IMAGE = 32,
    IMG_COMMAND_CLASS_PATH = 64,
};

// Codes: two ASCII letters, the first in the high byte ('A' attributes and
// clip, 'B' path building, 'C' drawing).
enum : uint16_t {
    IMG_CODE_DRAW_LINE = 0x4341,
    IMG_CODE_DRAW_RECTANGLE = 0x4347,
    IMG_CODE_DRAW_RECTANGLE_SET = 0x434F,
    IMG_CODE_DRAW_SCANLINE = 0x432C,
    IMG_CODE_CIRCLE = 0x4362,
    IMG_CODE_ELLIPSE = 0x4363,
    IMG_CODE_ROUND_RECTANGLE = 0x4368,
    IMG_CODE_BEZIER = 0x4366,
    IMG_CODE_DRAW_IMAGE = 0x4371,
    IMG_CODE_DRAW_IMAGE_MASK = 0x4370,
    IMG_CODE_INIT_PATH = 0x4241,
    IMG_CODE_MOVE_POINT = 0x4262,
    IMG_CODE_ADD_RECTANGLE_PATH = 0x4276,
    IMG_CODE_ADD_LINE_PATH = 0x4270,
    IMG_CODE_CLOSE_PATH = 0x4243,
    IMG_CODE_DRAW_PATH = 0x4244,
    IMG_CODE_CLIP_PATH = 0x4143,
    IMG_CODE_SET_FILL_RULE = 0x414A,
    IMG_CODE_SET_DRAW_MODE = 0x414B,
    IMG_CODE_SET_CAP_STYLE = 0x4145,
    IMG_CODE_SET_JOIN_STYLE = 0x4146,
    IMG_CODE_SET_MITER_LIMIT = 0x4147,
    IMG_CODE_SET_STROKE_WIDTH = 0x4144,
    IMG_CODE_SET_LINE_STYLE = 0x4168,
    IMG_CODE_SET_MATRIX = 0x4161,
    IMG_CODE_SET_SOLID_COLOR = 0x414D,
    IMG_CODE_INIT_CLIP = 0x4152,
    IMG_CODE_SET_RECTANGLE_CLIP = 0x4142,
    IMG_CODE_SET_RASTER_PATTERN = 0x4150,
    IMG_CODE_SET_MASK_PATTERN = 0x414F,
    IMG_CODE_SET_HATCH_PATTERN = 0x414E,
};

static_assert(int8_t(SYS_POOL_POISON_BYTE) < 0, "a poisoned reference count reads negative");

// The most references a command can have.
inline constexpr int8_t IMG_COMMAND_MAX_REFERENCES = 127;

// The part common to every recorded command; the kind's fields follow.
struct IMG_Command {
    uint32_t size;           // memory estimate in bytes by the kind's formula
    IMG_JobContext* context; // job memory of the record and its buffers; reports
    uint16_t code;
    uint8_t classMask;
    int8_t references; // 1 at creation; valid while not negative
    IMG_CommandCompareOp Compare;
    IMG_CommandExecuteOp Execute;
    IMG_CommandReleaseOp Release;
};

// Sets the common fields, one reference, the default Release and Compare and
// no Execute. 0, or -1 for a missing command or context.
int IMG_Command_Init(IMG_Command* command, IMG_JobContext* context, uint32_t size, uint16_t code,
                     uint8_t classMask);
// Release and Compare back to the defaults, Execute to none; 0.
int IMG_Command_SetBaseOperations(IMG_Command* command);
// Whether the command's fields are set (class one of the known kinds,
// operations present, references not negative). Inline: every operation and
// storage step asks it. A command whose record went back to a poisoning
// pool (SYS_POOL_POISON_BYTE, debug builds) fails it: its reference count
// reads negative.
inline bool IMG_Command_IsValid(const IMG_Command* command) {
    if (command == nullptr) {
        return false;
    }
    const uint32_t mask = command->classMask;
    // A colour or attribute bit, or exactly one of clip, drawing, image, path.
    const bool validClass =
        (mask & (IMG_COMMAND_CLASS_COLOR | IMG_COMMAND_CLASS_ATTRIBUTE)) != 0 ||
        (mask >= IMG_COMMAND_CLASS_CLIP && mask <= IMG_COMMAND_CLASS_PATH &&
         (mask & (mask - 1)) == 0);
    return validClass && command->context != nullptr && command->code != 0 &&
           command->size != 0 && command->Compare != nullptr && command->Execute != nullptr &&
           command->Release != nullptr && command->references >= 0;
}
// The default Compare: equal when the same record, or class, code and size
// agree.
int IMG_Command_IsSameKind(IMG_Command* a, IMG_Command* b, uint8_t* equal);
// The default Release: frees the record; -1 (nothing freed) while references
// remain.
int IMG_Command_DefaultRelease(IMG_Command* command);
// Drops one reference; at zero the command's Release runs.
int IMG_Command_Release(IMG_Command* command);
// One more reference on the command (none: the slot is emptied), stored in
// the slot. -1 for an invalid command or one at the reference limit.
int IMG_Command_AddRef(IMG_Command** slot, IMG_Command* command);
// Replaces the command held in a reference slot (see the rules in the
// source); a missing command empties the slot.
int IMG_Command_Assign(IMG_Command** slot, IMG_Command* command);
// A job-memory copy of size bytes of source; size 0 or no source gives no
// buffer. -1 (reported) when the buffer cannot be allocated.
int IMG_Command_CopyData(IMG_Command* command, void** buffer, const void* source, size_t size);
// Prepares one owned buffer for a replay: the buffer itself under hand-over
// by the only holder (the command's slot is emptied), else a copy of it.
int IMG_Command_LendData(IMG_Command* command, void** owned, void** buffer, size_t size,
                         int32_t handOver);
// Undoes IMG_Command_LendData after a replay that did not reach the slot.
int IMG_Command_ReturnData(IMG_Command* command, void** owned, void* buffer, int32_t handOver);

// Class tests.
bool IMG_Command_IsAttributeOrColor(const IMG_Command* command);
bool IMG_Command_IsDrawing(const IMG_Command* command);
bool IMG_Command_IsImage(const IMG_Command* command);
bool IMG_Command_IsDrawingOrImage(const IMG_Command* command);
bool IMG_Command_IsClip(const IMG_Command* command);
bool IMG_Command_IsPath(const IMG_Command* command);
// The code of a command, 0 for none.
uint16_t IMG_Command_GetCode(const IMG_Command* command);

// Re-installs the operations of an existing record by its code (the kind's
// installer). -1 for an invalid command or an unknown code.
int IMG_Command_SetOperations(IMG_Command* command);

// --- Helpers of the command modules ------------------------------------------------------------

// size bytes of job memory for a record; "Cannot allocate object" reported
// with the name, module and line on failure.
void* IMG_Command_AllocObject(IMG_JobContext* context, size_t size, const char* name,
                              const char* module, int line);
// size bytes of job memory for a buffer; "Cannot allocate buffer" reported on
// failure.
void* IMG_Command_AllocBuffer(IMG_JobContext* context, size_t size, const char* module, int line);
// Frees a block of the command's job memory (nothing for none).
void IMG_Command_FreeData(IMG_Command* command, void* buffer);
// Byte equality over size bytes; two missing buffers are equal, one missing
// is not.
bool IMG_Command_SameBytes(const void* a, const void* b, size_t size);
