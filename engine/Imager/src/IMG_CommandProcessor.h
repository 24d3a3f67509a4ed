// The command processor: the per-page owner of the page and of the command
// filter chain. The imager sends every command of a page through one of its
// entries, which forwards it to the top filter; a few entries first convert
// integer points to floats, copy caller arrays into job memory, build dash
// arrays, turn a closed rectangular polyline into a rectangle, or strip
// image smoothing that a non-copy raster operation would spoil.
//
// The chain is built from a list of filter constructors applied over the
// terminator: the ROP-reduction filter on top of it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "IMG_CommandFilter.h"
#include "IMG_Records.h"

struct IMG_Page;
struct IMG_Job;

struct IMG_CommandProcessor {
    IMG_JobContext* context;
    int32_t ropKind;    // 0 at creation
    int32_t ropCode;    // 13 at creation
    int32_t drawMethod; // 1 at creation
    IMG_CommandFilter* top;
    IMG_Page* page;
};

// A filter constructor of the chain: (job context, page count, filter below).
typedef IMG_CommandFilter* (*IMG_CommandFilterConstructor)(IMG_JobContext* context,
                                                           int32_t pageCount,
                                                           IMG_CommandFilter* below);

// Test hook: pages started from now on build their chain from `count`
// constructors (bottom first) in place of the engine's own list; a null list
// restores the engine's. The list must outlive the pages built with it. Only
// tests call it.
void IMG_CommandProcessor_SetFilterConstructors(const IMG_CommandFilterConstructor* constructors,
                                                size_t count);

IMG_CommandProcessor* IMG_CommandProcessor_Create(IMG_JobContext* context, IMG_Job* job,
                                                  uint16_t width, uint16_t height, int32_t mode);
int IMG_CommandProcessor_Destroy(IMG_CommandProcessor* processor);
// size bytes of job memory; after a first failure the chain is flushed once
// and the allocation tried again. Null (reported) when both fail.
void* IMG_CommandProcessor_AllocBuffer(IMG_CommandProcessor* processor, size_t size);
bool IMG_CommandProcessor_IsCopyRop(const IMG_CommandProcessor* processor);
// n 0 or 1, or 2..5 equal points: nothing to draw.
bool IMG_CommandProcessor_IsDegeneratePolyline(uint32_t n, const int16_t* points);
// Five points, the last equal to the first, with axis-parallel edges.
bool IMG_CommandProcessor_IsClosedRectangle(uint32_t n, const int16_t* points);

// Entries (each returns the top filter's result, or -1 for a missing
// processor or context).
int IMG_CommandProcessor_FlushForShowPage(IMG_CommandProcessor* p);
int IMG_CommandProcessor_FlushForEndPage(IMG_CommandProcessor* p);
int IMG_CommandProcessor_SetColorParameter(IMG_CommandProcessor* p, CM_ColorParameter* object);
// n points as 16-bit integer pairs.
int IMG_CommandProcessor_DrawLine(IMG_CommandProcessor* p, uint32_t n, const int16_t* points);
int IMG_CommandProcessor_DrawScanline(IMG_CommandProcessor* p, uint32_t count,
                                      const int16_t* points, const uint16_t* lengths);
int IMG_CommandProcessor_DrawRectangle(IMG_CommandProcessor* p, const IMG_Point* p1,
                                       const IMG_Point* p2, uint8_t inclusive);
int IMG_CommandProcessor_DrawRectangleSet(IMG_CommandProcessor* p, uint32_t nrect, uint32_t blocks,
                                          float value, uint16_t* lines, uint16_t* columns,
                                          float* height, float* x, float* width);
int IMG_CommandProcessor_Ellipse(IMG_CommandProcessor* p, const IMG_Point* centre, float rx,
                                 float ry, float start, float end, int32_t kind);
int IMG_CommandProcessor_Circle(IMG_CommandProcessor* p, const IMG_Point* centre, float r,
                                float start, float end, int32_t kind);
int IMG_CommandProcessor_Bezier(IMG_CommandProcessor* p, const IMG_Point* start,
                                const float* points, uint32_t segments);
int IMG_CommandProcessor_RoundRectangle(IMG_CommandProcessor* p, const IMG_Point* p1,
                                        const IMG_Point* p2, float rx, float ry);
int IMG_CommandProcessor_DrawImageMask(IMG_CommandProcessor* p, IMG_ImageMaskDescriptor* record,
                                       void* maskData);
int IMG_CommandProcessor_DrawImage(IMG_CommandProcessor* p, IMG_ImageDescriptor* record,
                                   void* maskData, void* paletteData, void* imageData,
                                   const char* dataFileName);
int IMG_CommandProcessor_DrawFont(IMG_CommandProcessor* p, float x, float y, void* glyph);
int IMG_CommandProcessor_SetLogFont(IMG_CommandProcessor* p, IMG_LogFont* record);
int IMG_CommandProcessor_DrawCodeFont(IMG_CommandProcessor* p, double x, double y,
                                      IMG_CodeString* record, uint16_t value, double r0, double r1,
                                      double r2, double r3);
int IMG_CommandProcessor_DrawDataFont(IMG_CommandProcessor* p, double x, double y,
                                      IMG_DataGlyphRef* pair);
int IMG_CommandProcessor_StartFontRegister(IMG_CommandProcessor* p);
int IMG_CommandProcessor_EndFontRegister(IMG_CommandProcessor* p);
int IMG_CommandProcessor_GetFontRegister(IMG_CommandProcessor* p, void* list, void* count);
int IMG_CommandProcessor_InitPath(IMG_CommandProcessor* p);
int IMG_CommandProcessor_MovePoint(IMG_CommandProcessor* p, const IMG_Point* point);
int IMG_CommandProcessor_AddRectanglePath(IMG_CommandProcessor* p, const IMG_Point* point);
int IMG_CommandProcessor_AddLinePath(IMG_CommandProcessor* p, const float* points, uint32_t count);
int IMG_CommandProcessor_AddEllipsePath(IMG_CommandProcessor* p, const IMG_Point* centre, float rx,
                                        float ry, float start, float end, int32_t kind);
int IMG_CommandProcessor_AddCirclePath(IMG_CommandProcessor* p, const IMG_Point* centre, float r,
                                       float start, float end, int32_t kind);
int IMG_CommandProcessor_AddBezierPath(IMG_CommandProcessor* p, const float* points,
                                       uint32_t segments);
int IMG_CommandProcessor_AddRoundRectanglePath(IMG_CommandProcessor* p, const IMG_Point* p1,
                                               const IMG_Point* p2, float rx, float ry);
int IMG_CommandProcessor_ClosePath(IMG_CommandProcessor* p);
int IMG_CommandProcessor_DrawPath(IMG_CommandProcessor* p);
int IMG_CommandProcessor_InitClip(IMG_CommandProcessor* p);
int IMG_CommandProcessor_SetRectangleClip(IMG_CommandProcessor* p, int32_t mode,
                                          const IMG_Point* p1, const IMG_Point* p2);
int IMG_CommandProcessor_SetClipRegion(IMG_CommandProcessor* p, int32_t mode, uint32_t count,
                                       const float* rectangles);
int IMG_CommandProcessor_ClipPath(IMG_CommandProcessor* p, int32_t mode);
int IMG_CommandProcessor_OffsetClip(IMG_CommandProcessor* p, float dx, float dy);
int IMG_CommandProcessor_SaveClip(IMG_CommandProcessor* p);
int IMG_CommandProcessor_RestoreClip(IMG_CommandProcessor* p);
int IMG_CommandProcessor_SetSolidColor(IMG_CommandProcessor* p, int32_t target, int32_t colorSpace,
                                       const IMG_SolidColor* colour);
int IMG_CommandProcessor_SetHatchPattern(IMG_CommandProcessor* p, int32_t target,
                                         IMG_HatchPatternDescriptor* record);
int IMG_CommandProcessor_SetMaskPattern(IMG_CommandProcessor* p, int32_t target,
                                        IMG_MaskPatternDescriptor* record, void* bits);
int IMG_CommandProcessor_SetRasterPattern(IMG_CommandProcessor* p, int32_t target,
                                          IMG_RasterPatternDescriptor* record, void* pixels);
int IMG_CommandProcessor_SetDrawMode(IMG_CommandProcessor* p, int32_t mode);
int IMG_CommandProcessor_SetRopMode(IMG_CommandProcessor* p, int32_t kind, int32_t code);
int IMG_CommandProcessor_SetFillRule(IMG_CommandProcessor* p, int32_t rule);
int IMG_CommandProcessor_SetStrokeWidth(IMG_CommandProcessor* p, float width);
int IMG_CommandProcessor_SetCapStyle(IMG_CommandProcessor* p, int32_t style);
int IMG_CommandProcessor_SetJoinStyle(IMG_CommandProcessor* p, int32_t style);
int IMG_CommandProcessor_SetMiterLimit(IMG_CommandProcessor* p, float limit);
// values: the caller's count floats for style 6 (copied); not read otherwise.
int IMG_CommandProcessor_SetLineStyle(IMG_CommandProcessor* p, int32_t style, float value,
                                      uint32_t count, const float* values);
int IMG_CommandProcessor_SetGraphicMode(IMG_CommandProcessor* p, int32_t fill, int32_t line);
int IMG_CommandProcessor_AdjustStroke(IMG_CommandProcessor* p, int32_t on);
int IMG_CommandProcessor_SetMatrix(IMG_CommandProcessor* p, const float* matrix);
