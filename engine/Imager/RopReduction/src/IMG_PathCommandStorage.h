// Storage of recorded path commands: an ordered list of commands, each held
// with one reference of the storage, that can be replayed into a filter,
// copied (sharing the commands), compared and moved.
#pragma once

#include "IMG_CommandList.h"

struct IMG_PathCommandStorage {
    IMG_JobContext* context;
    IMG_CommandList* list;
};

IMG_PathCommandStorage* IMG_PathCommandStorage_Create(IMG_JobContext* context);
// Every listed command is a valid command.
bool IMG_PathCommandStorage_IsValid(const IMG_PathCommandStorage* storage);
// Takes a reference and appends the command; -1 (nothing kept) on failure.
int IMG_PathCommandStorage_Append(IMG_PathCommandStorage* storage, IMG_Command* command);
// Moves every command, in order, to the end of the destination; at a
// failure the commands moved so far stay in the destination and the rest in
// the source.
int IMG_PathCommandStorage_MoveTo(IMG_PathCommandStorage* source,
                                  IMG_PathCommandStorage* destination);
IMG_PathCommandStorage* IMG_PathCommandStorage_Copy(IMG_PathCommandStorage* storage);
int IMG_PathCommandStorage_IsEqual(IMG_PathCommandStorage* a, IMG_PathCommandStorage* b,
                                   uint8_t* equal);
// Executes every command in order, without hand-over; stops at the first
// failure.
int IMG_PathCommandStorage_Replay(IMG_PathCommandStorage* storage, IMG_CommandFilter* filter);
int IMG_PathCommandStorage_Reset(IMG_PathCommandStorage* storage);
int IMG_PathCommandStorage_Destroy(IMG_PathCommandStorage* storage);
// Re-installs the operations of every stored command.
int IMG_PathCommandStorage_SetOperations(IMG_PathCommandStorage* storage);
// The number of stored commands (0 for an invalid storage).
uint32_t IMG_PathCommandStorage_Count(const IMG_PathCommandStorage* storage);
