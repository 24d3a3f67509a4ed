// Recorded attribute commands: fill rule, draw mode, cap and join, miter
// limit, stroke width, line style, transform, solid colour, the three
// pattern kinds and the two clip calls InitClip and SetRectangleClip.
#pragma once

#include "IMG_Command.h"

// SetFillRule, SetDrawMode, SetCapStyle, SetJoinStyle.
struct IMG_Command_IntAttribute {
    IMG_Command base;
    int32_t value;
};

// SetMiterLimit, SetStrokeWidth.
struct IMG_Command_FloatAttribute {
    IMG_Command base;
    float value;
};

// Styles 0 and 1 carry no dash data (scale 0, count 0, no array).
struct IMG_Command_SetLineStyle {
    IMG_Command base;
    int32_t style;
    float scale;
    uint16_t count;
    float* dashes; // owned, count floats
};

struct IMG_Command_SetMatrix {
    IMG_Command base;
    float matrix[6]; // a, b, c, d, tx, ty
};

// The brush kinds start with their target (0 fill, 1 stroke, 2 both).
struct IMG_Command_SetSolidColor {
    IMG_Command base;
    int32_t target;
    int32_t colorType; // 1 one grey byte, else three bytes
    IMG_SolidColor colour;
};

struct IMG_Command_InitClip {
    IMG_Command base;
};

struct IMG_Command_SetRectangleClip {
    IMG_Command base;
    int32_t mode; // 1 to 5
    IMG_Point first;
    IMG_Point second;
};

struct IMG_Command_SetRasterPattern {
    IMG_Command base;
    int32_t target;
    IMG_RasterPatternDescriptor descriptor;
    void* data; // owned, descriptor.size bytes
};

struct IMG_Command_SetMaskPattern {
    IMG_Command base;
    int32_t target;
    IMG_MaskPatternDescriptor descriptor;
    void* data; // owned, descriptor.size bytes
};

struct IMG_Command_SetHatchPattern {
    IMG_Command base;
    int32_t target;
    IMG_HatchPatternDescriptor descriptor;
};

IMG_Command* IMG_Command_SetFillRule_Create(IMG_JobContext* context, int32_t rule);
IMG_Command* IMG_Command_SetDrawMode_Create(IMG_JobContext* context, int32_t mode);
IMG_Command* IMG_Command_SetCapStyle_Create(IMG_JobContext* context, int32_t cap);
IMG_Command* IMG_Command_SetJoinStyle_Create(IMG_JobContext* context, int32_t join);
IMG_Command* IMG_Command_SetMiterLimit_Create(IMG_JobContext* context, float limit);
IMG_Command* IMG_Command_SetStrokeWidth_Create(IMG_JobContext* context, float width);
// Styles 2 to 6 take the dash array over; styles 0 and 1 keep none of the
// dash arguments (the array stays the caller's).
IMG_Command* IMG_Command_SetLineStyle_Create(IMG_JobContext* context, int32_t style, float scale,
                                             uint16_t count, float* dashes);
IMG_Command* IMG_Command_SetMatrix_Create(IMG_JobContext* context, const float* matrix);
IMG_Command* IMG_Command_SetSolidColor_Create(IMG_JobContext* context, int32_t target,
                                              int32_t colorType, const IMG_SolidColor* colour);
IMG_Command* IMG_Command_InitClip_Create(IMG_JobContext* context);
IMG_Command* IMG_Command_SetRectangleClip_Create(IMG_JobContext* context, int32_t mode,
                                                 const IMG_Point* first, const IMG_Point* second);
// The data is always copied.
IMG_Command* IMG_Command_SetRasterPattern_Create(IMG_JobContext* context, int32_t target,
                                                 const IMG_RasterPatternDescriptor* descriptor,
                                                 const void* data);
// Hand-over: the data is taken over; else copied.
IMG_Command* IMG_Command_SetMaskPattern_Create(IMG_JobContext* context, int32_t target,
                                               const IMG_MaskPatternDescriptor* descriptor,
                                               void* data, int32_t handOver);
IMG_Command* IMG_Command_SetHatchPattern_Create(IMG_JobContext* context, int32_t target,
                                                const IMG_HatchPatternDescriptor* descriptor);

int IMG_Command_SetFillRule_SetOperations(IMG_Command* command);
int IMG_Command_SetDrawMode_SetOperations(IMG_Command* command);
int IMG_Command_SetCapStyle_SetOperations(IMG_Command* command);
int IMG_Command_SetJoinStyle_SetOperations(IMG_Command* command);
int IMG_Command_SetMiterLimit_SetOperations(IMG_Command* command);
int IMG_Command_SetStrokeWidth_SetOperations(IMG_Command* command);
int IMG_Command_SetLineStyle_SetOperations(IMG_Command* command);
int IMG_Command_SetMatrix_SetOperations(IMG_Command* command);
int IMG_Command_SetSolidColor_SetOperations(IMG_Command* command);
int IMG_Command_InitClip_SetOperations(IMG_Command* command);
int IMG_Command_SetRectangleClip_SetOperations(IMG_Command* command);
int IMG_Command_SetRasterPattern_SetOperations(IMG_Command* command);
int IMG_Command_SetMaskPattern_SetOperations(IMG_Command* command);
int IMG_Command_SetHatchPattern_SetOperations(IMG_Command* command);

// Colours by their colour types: one byte when both types are 1, else three.
bool IMG_Command_SameColour(int32_t typeA, const uint8_t* a, int32_t typeB, const uint8_t* b);
// The target of a brush command (SetSolidColor or a pattern); -1 for any
// other command.
int32_t IMG_Command_BrushTarget(const IMG_Command* command);
