// The current clip as recorded commands: the transform in force at the last
// restart of the clip, followed by the clip and transform commands since
// then. A restart (InitClip, or SetRectangleClip or ClipPath in mode 2)
// makes the current transform the transform at restart and empties the
// stored commands before the restarting command is recorded. Replaying the
// transform at restart and then the stored commands re-creates the clip and
// leaves the receiver's transform equal to the current transform.
#pragma once

#include "IMG_PathCommandStorage.h"

struct IMG_CurrentClipStorage {
    IMG_JobContext* context;
    IMG_PathCommandStorage* commands;
    IMG_Command* restartTransform; // SetMatrix, one reference
    IMG_Command* currentTransform; // SetMatrix, one reference
};

IMG_CurrentClipStorage* IMG_CurrentClipStorage_Create(IMG_JobContext* context,
                                                      IMG_Command* matrix);
IMG_CurrentClipStorage* IMG_CurrentClipStorage_Copy(IMG_CurrentClipStorage* storage);
int IMG_CurrentClipStorage_Destroy(IMG_CurrentClipStorage* storage);
bool IMG_CurrentClipStorage_IsValid(const IMG_CurrentClipStorage* storage);
int IMG_CurrentClipStorage_InitClip(IMG_CurrentClipStorage* storage, IMG_Command* command);
int IMG_CurrentClipStorage_SetRectangleClip(IMG_CurrentClipStorage* storage, IMG_Command* command);
// Moves the path's commands into the clip, destroys the emptied path storage
// (*path becomes none) and appends the ClipPath command. When the move
// fails, *path keeps the commands not yet moved.
int IMG_CurrentClipStorage_ClipPath(IMG_CurrentClipStorage* storage, IMG_Command* command,
                                    IMG_PathCommandStorage** path);
int IMG_CurrentClipStorage_SetMatrix(IMG_CurrentClipStorage* storage, IMG_Command* command);
int IMG_CurrentClipStorage_Replay(IMG_CurrentClipStorage* storage, IMG_CommandFilter* filter);
int IMG_CurrentClipStorage_SetOperations(IMG_CurrentClipStorage* storage);
