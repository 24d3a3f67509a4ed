// Recorded path commands: InitPath, MovePoint, AddRectanglePath,
// AddLinePath, ClosePath, DrawPath and ClipPath.
#pragma once

#include "IMG_Command.h"

// InitPath, ClosePath, DrawPath: the common part only.
struct IMG_Command_PathStep {
    IMG_Command base;
};

// MovePoint, and AddRectanglePath (the corner opposite the current point).
struct IMG_Command_PathPoint {
    IMG_Command base;
    IMG_Point point;
};

struct IMG_Command_AddLinePath {
    IMG_Command base;
    uint16_t count;
    IMG_Point* points; // owned; the slot only borrows it at replay
};

struct IMG_Command_ClipPath {
    IMG_Command base;
    int32_t mode; // 1 to 5; not compared
};

IMG_Command* IMG_Command_InitPath_Create(IMG_JobContext* context);
IMG_Command* IMG_Command_ClosePath_Create(IMG_JobContext* context);
IMG_Command* IMG_Command_DrawPath_Create(IMG_JobContext* context);
IMG_Command* IMG_Command_MovePoint_Create(IMG_JobContext* context, const IMG_Point* point);
IMG_Command* IMG_Command_AddRectanglePath_Create(IMG_JobContext* context, const IMG_Point* corner);
// The point array is taken over (the caller passes a buffer it owns).
IMG_Command* IMG_Command_AddLinePath_Create(IMG_JobContext* context, uint16_t count,
                                            IMG_Point* points);
IMG_Command* IMG_Command_ClipPath_Create(IMG_JobContext* context, int32_t mode);

int IMG_Command_InitPath_SetOperations(IMG_Command* command);
int IMG_Command_ClosePath_SetOperations(IMG_Command* command);
int IMG_Command_DrawPath_SetOperations(IMG_Command* command);
int IMG_Command_MovePoint_SetOperations(IMG_Command* command);
int IMG_Command_AddRectanglePath_SetOperations(IMG_Command* command);
int IMG_Command_AddLinePath_SetOperations(IMG_Command* command);
int IMG_Command_ClipPath_SetOperations(IMG_Command* command);
