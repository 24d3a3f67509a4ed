// Recorded drawing commands: lines, rectangles, rectangle sets, scanlines
// and the four shapes that can also be added to the current path (Circle,
// Ellipse, RoundRectangle, Bezier: with the drawing flag set the command has
// class 16 and replays into the drawing slot, else class 64 and the path
// slot). Points are compared and passed on as the slot receives them, 8 bytes
// a point; floating-point fields compare with floating-point equality.
#pragma once

#include "IMG_Command.h"

struct IMG_Command_DrawLine {
    IMG_Command base;
    uint16_t count;
    IMG_Point* points; // owned, count points
};

struct IMG_Command_DrawRectangle {
    IMG_Command base;
    IMG_Point first;
    IMG_Point second;
    uint8_t flag;
};

struct IMG_Command_DrawRectangleSet {
    IMG_Command base;
    uint16_t nrect;
    uint16_t blocks;
    float value;
    uint16_t* lines;   // owned, one per block
    uint16_t* columns; // owned, one per block
    float* heights;    // owned, one per block
    float* x;          // owned, one per rectangle
    float* widths;     // owned, one per rectangle
};

struct IMG_Command_DrawScanline {
    IMG_Command base;
    uint16_t count;
    IMG_Point* starts; // owned, count points
    uint16_t* lengths; // owned, count values
};

struct IMG_Command_Circle {
    IMG_Command base;
    IMG_Point centre;
    float radius;
    float startAngle;
    float endAngle;
    int32_t kind; // 0 arc, 2 pie
    uint8_t drawing;
};

struct IMG_Command_Ellipse {
    IMG_Command base;
    IMG_Point centre;
    float rx;
    float ry;
    float startAngle;
    float endAngle;
    int32_t kind; // 0 arc, 1 chord, 2 pie
    uint8_t drawing;
};

struct IMG_Command_RoundRectangle {
    IMG_Command base;
    IMG_Point first;
    IMG_Point second;
    float rx;
    float ry;
    uint8_t drawing;
};

struct IMG_Command_Bezier {
    IMG_Command base;
    IMG_Point start;   // 0,0 when the call gave none
    IMG_Point* points; // owned, three a segment
    uint16_t count;    // segments
    uint8_t drawing;   // 0 or 1
};

// The point array is taken over (may be none).
IMG_Command* IMG_Command_DrawLine_Create(IMG_JobContext* context, uint16_t count,
                                         IMG_Point* points);
IMG_Command* IMG_Command_DrawRectangle_Create(IMG_JobContext* context, const IMG_Point* first,
                                              const IMG_Point* second, uint8_t flag);
// Hand-over: the five arrays are taken over; else each is copied by its
// length (a zero length gives no array).
IMG_Command* IMG_Command_DrawRectangleSet_Create(IMG_JobContext* context, uint16_t nrect,
                                                 uint16_t blocks, float value, uint16_t* lines,
                                                 uint16_t* columns, float* heights, float* x,
                                                 float* widths, int32_t handOver);
// Both arrays are taken over.
IMG_Command* IMG_Command_DrawScanline_Create(IMG_JobContext* context, uint16_t count,
                                             IMG_Point* starts, uint16_t* lengths);
IMG_Command* IMG_Command_Circle_Create(IMG_JobContext* context, const IMG_Point* centre,
                                       float radius, float startAngle, float endAngle,
                                       int32_t kind, uint8_t drawing);
IMG_Command* IMG_Command_Ellipse_Create(IMG_JobContext* context, const IMG_Point* centre, float rx,
                                        float ry, float startAngle, float endAngle, int32_t kind,
                                        uint8_t drawing);
IMG_Command* IMG_Command_RoundRectangle_Create(IMG_JobContext* context, const IMG_Point* first,
                                               const IMG_Point* second, float rx, float ry,
                                               uint8_t drawing);
// The point array is taken over; none (not reported) for a missing array, a
// zero count or a drawing flag other than 0 or 1.
IMG_Command* IMG_Command_Bezier_Create(IMG_JobContext* context, const IMG_Point* start,
                                       IMG_Point* points, uint16_t count, uint8_t drawing);

int IMG_Command_DrawLine_SetOperations(IMG_Command* command);
int IMG_Command_DrawRectangle_SetOperations(IMG_Command* command);
int IMG_Command_DrawRectangleSet_SetOperations(IMG_Command* command);
int IMG_Command_DrawScanline_SetOperations(IMG_Command* command);
int IMG_Command_Circle_SetOperations(IMG_Command* command);
int IMG_Command_Ellipse_SetOperations(IMG_Command* command);
int IMG_Command_RoundRectangle_SetOperations(IMG_Command* command);
int IMG_Command_Bezier_SetOperations(IMG_Command* command);
