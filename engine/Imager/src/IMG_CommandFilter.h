// The command filter interface. Every drawing command of a page travels from
// the command processor down a chain of filters to the page: the
// ROP-reduction filter on top of the terminator, which executes each command.
// Every filter is a record that starts with a table of 58 operations (one per
// command, in the slot order below), followed by the base fields.
//
// Every operation takes the filter first and returns 0 for success, non-zero
// (as a rule -1) for failure. A filter passes a command it does not handle to
// the filter below through the same slot with the same arguments and returns
// that result. A buffer marked "given" belongs to the receiver from the call
// on and is freed exactly once (by the shape or recorded command that keeps
// it, or by whoever drops the command); a "lent" buffer is valid only during
// the call.
//
// Slots 17, 18 and 34 take the arguments that the terminator hands to the
// page and that the ROP-reduction filter forwards unchanged: DrawCodeFont
// (position as two doubles, code-font record, a 16-bit value, four doubles),
// DrawDataFont (position as two doubles, {value, outline data} pair) and
// SetClipRegion (clip mode, count of floats, rectangles as x0, y0, x1, y1).
#pragma once

#include <cstddef>
#include <cstdint>

#include "IMG_Types.h"

struct IMG_CommandFilter;
struct CM_ColorParameter;

// Parameter records that commands carry; their modules define them.
struct IMG_ImageMaskDescriptor;
struct IMG_ImageDescriptor;
struct IMG_LogFont;
struct IMG_CodeString;
struct IMG_HatchPatternDescriptor;
struct IMG_MaskPatternDescriptor;
struct IMG_RasterPatternDescriptor;

// Three colour bytes in the caller's order; grey uses the first only.
struct IMG_SolidColor {
    uint8_t value[3];
};

// The glyph data of DrawDataFont: a 32-bit value and the outline data.
struct IMG_DataGlyphRef {
    int32_t value;
    const void* data;
};

// The 58 slots in order: X(slot, name).
#define IMG_COMMAND_FILTER_SLOTS(X)                                                                \
    X(0, Destroy)                                                                                  \
    X(1, Flush)                                                                                    \
    X(2, FlushForShowPage)                                                                         \
    X(3, FlushForEndPage)                                                                          \
    X(4, SetColorParameter)                                                                        \
    X(5, DrawLine)                                                                                 \
    X(6, DrawScanline)                                                                             \
    X(7, DrawRectangle)                                                                            \
    X(8, DrawRectangleSet)                                                                         \
    X(9, Ellipse)                                                                                  \
    X(10, Circle)                                                                                  \
    X(11, Bezier)                                                                                  \
    X(12, RoundRectangle)                                                                          \
    X(13, DrawImageMask)                                                                           \
    X(14, DrawImage)                                                                               \
    X(15, DrawFont)                                                                                \
    X(16, SetLogFont)                                                                              \
    X(17, DrawCodeFont)                                                                            \
    X(18, DrawDataFont)                                                                            \
    X(19, StartFontRegister)                                                                       \
    X(20, EndFontRegister)                                                                         \
    X(21, GetFontRegister)                                                                         \
    X(22, InitPath)                                                                                \
    X(23, MovePoint)                                                                               \
    X(24, AddRectanglePath)                                                                        \
    X(25, AddLinePath)                                                                             \
    X(26, AddEllipsePath)                                                                          \
    X(27, AddCirclePath)                                                                           \
    X(28, AddBezierPath)                                                                           \
    X(29, AddRoundRectanglePath)                                                                   \
    X(30, ClosePath)                                                                               \
    X(31, DrawPath)                                                                                \
    X(32, InitClip)                                                                                \
    X(33, SetRectangleClip)                                                                        \
    X(34, SetClipRegion)                                                                           \
    X(35, ClipPath)                                                                                \
    X(36, OffsetClip)                                                                              \
    X(37, SaveClip)                                                                                \
    X(38, RestoreClip)                                                                             \
    X(39, StartClip)                                                                               \
    X(40, EndClip)                                                                                 \
    X(41, SetSolidColor)                                                                           \
    X(42, SetHatchPattern)                                                                         \
    X(43, SetMaskPattern)                                                                          \
    X(44, SetRasterPattern)                                                                        \
    X(45, SetDrawMode)                                                                             \
    X(46, SetRopMode)                                                                              \
    X(47, SetFillRule)                                                                             \
    X(48, SetStrokeWidth)                                                                          \
    X(49, SetCapStyle)                                                                             \
    X(50, SetJoinStyle)                                                                            \
    X(51, SetMiterLimit)                                                                           \
    X(52, SetLineStyle)                                                                            \
    X(53, SetGraphicMode)                                                                          \
    X(54, AdjustStroke)                                                                            \
    X(55, SetMatrix)                                                                               \
    X(56, StartFixedTag)                                                                           \
    X(57, EndFixedTag)

inline constexpr int IMG_COMMAND_FILTER_SLOT_COUNT = 58;

#define IMG_COMMAND_FILTER_SLOT_ENUM(n, name) IMG_SLOT_##name = n,
enum IMG_CommandFilterSlot { IMG_COMMAND_FILTER_SLOTS(IMG_COMMAND_FILTER_SLOT_ENUM) };
#undef IMG_COMMAND_FILTER_SLOT_ENUM

typedef IMG_CommandFilter IMG_CF;

struct IMG_CommandFilterOps {
    // Destroys this filter and every filter below it.
    int (*Destroy)(IMG_CF* f);
    // Releases whatever the filter holds back, so that the chain below
    // reflects every command accepted so far.
    int (*Flush)(IMG_CF* f);
    int (*FlushForShowPage)(IMG_CF* f);
    int (*FlushForEndPage)(IMG_CF* f);
    int (*SetColorParameter)(IMG_CF* f, CM_ColorParameter* object);
    // points: given, count pairs.
    int (*DrawLine)(IMG_CF* f, uint32_t count, IMG_Point* points);
    // starts and lengths: given, count each.
    int (*DrawScanline)(IMG_CF* f, uint32_t count, IMG_Point* starts, uint16_t* lengths);
    // inclusive: 1 when the far edges belong to the rectangle.
    int (*DrawRectangle)(IMG_CF* f, const IMG_Point* p1, const IMG_Point* p2, uint8_t inclusive);
    // Lines and columns and heights one per block, x and widths one per
    // rectangle. keepArrays 0 (the processor): the five arrays are lent;
    // 1 (a recorded replay): given, the shape frees them.
    int (*DrawRectangleSet)(IMG_CF* f, uint32_t nrect, uint32_t blocks, float startY,
                            uint16_t* lines, uint16_t* columns, float* heights, float* x,
                            float* widths, int32_t keepArrays);
    // Angles in degrees; kind 0 arc, 1 chord, 2 pie.
    int (*Ellipse)(IMG_CF* f, const IMG_Point* centre, float rx, float ry, float startAngle,
                   float endAngle, int32_t kind);
    int (*Circle)(IMG_CF* f, const IMG_Point* centre, float r, float startAngle, float endAngle,
                  int32_t kind);
    // points: given, three a segment (two control points, end point).
    int (*Bezier)(IMG_CF* f, const IMG_Point* start, IMG_Point* points, uint32_t segments);
    int (*RoundRectangle)(IMG_CF* f, const IMG_Point* p1, const IMG_Point* p2, float rx, float ry);
    // maskData: lent, or given when the record's data-owned flag (its third
    // flag byte) is 1.
    int (*DrawImageMask)(IMG_CF* f, IMG_ImageMaskDescriptor* record, void* maskData);
    // Null when absent. The record's owned flags decide: image data (and a
    // recorded image's mask) given when ownsData is 1, the palette when
    // ownsPalette is 1; lent otherwise.
    int (*DrawImage)(IMG_CF* f, IMG_ImageDescriptor* record, void* maskData, void* paletteData,
                     void* imageData, const char* dataFileName);
    // glyph: lent, valid during the call.
    int (*DrawFont)(IMG_CF* f, float x, float y, void* glyph);
    // The receiver writes the record's result byte.
    int (*SetLogFont)(IMG_CF* f, IMG_LogFont* record);
    int (*DrawCodeFont)(IMG_CF* f, double x, double y, IMG_CodeString* record, uint16_t value,
                        double r0, double r1, double r2, double r3);
    int (*DrawDataFont)(IMG_CF* f, double x, double y, IMG_DataGlyphRef* pair);
    int (*StartFontRegister)(IMG_CF* f);
    int (*EndFontRegister)(IMG_CF* f);
    // Where the recorded glyph list and its count go, passed on unchanged.
    int (*GetFontRegister)(IMG_CF* f, void* list, void* count);
    int (*InitPath)(IMG_CF* f);
    int (*MovePoint)(IMG_CF* f, const IMG_Point* point);
    // corner: opposite the current point.
    int (*AddRectanglePath)(IMG_CF* f, const IMG_Point* corner);
    // points: lent.
    int (*AddLinePath)(IMG_CF* f, IMG_Point* points, uint32_t count);
    int (*AddEllipsePath)(IMG_CF* f, const IMG_Point* centre, float rx, float ry, float startAngle,
                          float endAngle, int32_t kind);
    int (*AddCirclePath)(IMG_CF* f, const IMG_Point* centre, float r, float startAngle,
                         float endAngle, int32_t kind);
    // points: given, three a segment.
    int (*AddBezierPath)(IMG_CF* f, IMG_Point* points, uint32_t segments);
    int (*AddRoundRectanglePath)(IMG_CF* f, const IMG_Point* p1, const IMG_Point* p2, float rx,
                                 float ry);
    int (*ClosePath)(IMG_CF* f);
    int (*DrawPath)(IMG_CF* f);
    int (*InitClip)(IMG_CF* f);
    // Clip modes 1..5.
    int (*SetRectangleClip)(IMG_CF* f, int32_t mode, const IMG_Point* p1, const IMG_Point* p2);
    // count: number of floats; rectangles: lent, four floats each.
    int (*SetClipRegion)(IMG_CF* f, int32_t mode, uint32_t count, const float* rectangles);
    int (*ClipPath)(IMG_CF* f, int32_t mode);
    int (*OffsetClip)(IMG_CF* f, float dx, float dy);
    int (*SaveClip)(IMG_CF* f);
    int (*RestoreClip)(IMG_CF* f);
    int (*StartClip)(IMG_CF* f);
    int (*EndClip)(IMG_CF* f);
    // target: 0 fill, 1 stroke, 2 both; colour space 1 grey, 0 RGB.
    int (*SetSolidColor)(IMG_CF* f, int32_t target, int32_t colorSpace,
                         const IMG_SolidColor* colour);
    int (*SetHatchPattern)(IMG_CF* f, int32_t target, IMG_HatchPatternDescriptor* record);
    // bits, pixels: given when the record's owned flag is 1, else lent.
    int (*SetMaskPattern)(IMG_CF* f, int32_t target, IMG_MaskPatternDescriptor* record, void* bits);
    int (*SetRasterPattern)(IMG_CF* f, int32_t target, IMG_RasterPatternDescriptor* record,
                            void* pixels);
    // 0 fill, 1 stroke, 2 fill then stroke.
    int (*SetDrawMode)(IMG_CF* f, int32_t mode);
    // kind 0 ROP2 (1..16), 1 ROP3 (0..255).
    int (*SetRopMode)(IMG_CF* f, int32_t kind, int32_t code);
    int (*SetFillRule)(IMG_CF* f, int32_t rule);
    int (*SetStrokeWidth)(IMG_CF* f, float width);
    int (*SetCapStyle)(IMG_CF* f, int32_t style);
    int (*SetJoinStyle)(IMG_CF* f, int32_t style);
    int (*SetMiterLimit)(IMG_CF* f, float limit);
    // dashes: given, count floats; null for styles 0 and 1.
    int (*SetLineStyle)(IMG_CF* f, int32_t style, float value, uint32_t count, float* dashes);
    int (*SetGraphicMode)(IMG_CF* f, int32_t fill, int32_t line);
    int (*AdjustStroke)(IMG_CF* f, int32_t on);
    // Six floats a, b, c, d, tx, ty; lent.
    int (*SetMatrix)(IMG_CF* f, const float* matrix);
    int (*StartFixedTag)(IMG_CF* f, int32_t tag);
    int (*EndFixedTag)(IMG_CF* f);
};
static_assert(sizeof(IMG_CommandFilterOps) == IMG_COMMAND_FILTER_SLOT_COUNT * sizeof(void*));
#define IMG_COMMAND_FILTER_SLOT_CHECK(n, name)                                                     \
    static_assert(offsetof(IMG_CommandFilterOps, name) == (n) * sizeof(void*), #name);
IMG_COMMAND_FILTER_SLOTS(IMG_COMMAND_FILTER_SLOT_CHECK)
#undef IMG_COMMAND_FILTER_SLOT_CHECK

// The base record every filter starts with; a filter's own fields follow.
struct IMG_CommandFilter {
    IMG_CommandFilterOps ops;
    IMG_JobContext* context;            // job memory of the filter and all it makes
    IMG_CommandFilter* above;           // set when a filter is linked on top; not read
    IMG_CommandFilter* below;           // the next filter down; null for the terminator
    IMG_CommandFilter* belowAtCreation; // the filter below as linked; not read
    int32_t pageNumber;                 // 1-based number of the page the filter serves
};

// Clears the base record, stores the context, links the filter below (in
// both fields, and this filter as that filter's filter above) and sets the
// page number to pagesStarted + 1. 0, or -1 for a missing filter or context.
// The caller fills the operation table afterwards.
int IMG_CommandFilter_Init(IMG_CommandFilter* filter, IMG_JobContext* context, int32_t pagesStarted,
                           IMG_CommandFilter* below);
// The validity test every operation makes after its null checks: always true
// (inline, so that the checks every call of the chain makes fold away).
inline bool IMG_CommandFilter_IsValid(const IMG_CommandFilter*) {
    return true;
}
// Destroy of the filter below when there is one (its result is not looked
// at); 0, or -1 for a missing filter.
int IMG_CommandFilter_DestroyNext(IMG_CommandFilter* filter);
// Flushes the chain from this filter down, deepest first: the chain below,
// then this filter's Flush. -1 as soon as one fails, else 0.
int IMG_CommandFilter_FlushChain(IMG_CommandFilter* filter);
