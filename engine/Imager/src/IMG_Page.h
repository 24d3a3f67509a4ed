// The page: carries out the drawing commands of one page. It holds the
// graphics context, the fill and stroke brushes, the current path and the
// tag filter; it paints shapes by the draw method (preparing the brush of
// each attribute, then letting the shape send its spans inside a tag
// bracket), builds clips by painting clip figures while the page-manager
// interface is in clip mode, and passes font commands on to the interface.
//
// Every operation returns 0 or -1 and fails when the page, its context or
// its job is missing. Failed steps are reported as "%s failed\n file = %s\n
// line = %d\n" with the failed expression.
//
// The current path lives from InitPath or the first MovePoint until it is
// painted, used as a clip or replaced; painting or clipping without one
// reports that there is none and succeeds. A paint of the path that fails
// (fill or stroke) keeps the path.
#pragma once

#include <cstdint>

#include "IMG_BitmapShape.h"
#include "IMG_Brush.h"
#include "IMG_CommandFilter.h"
#include "IMG_GeometricShape.h"
#include "IMG_GraphicsContext.h"
#include "IMG_Imager.h"
#include "IMG_JobContext.h"
#include "IMG_Records.h"
#include "IMG_TagFilter2Bit.h"

struct IMG_Path;

struct IMG_Page {
    IMG_JobContext* context;
    IMG_Job* job;
    CM_ColorParameter* colorParameter; // the first one the page was given
    IMG_GraphicsContext graphicsContext;
    IMG_Brush* currentFillBrush;
    IMG_Brush* currentStrokeBrush; // may be the fill brush
    IMG_Path* currentPath;
    IMG_Path* sparePath; // a painted path kept for the next InitPath, or null
    uint16_t patternSerial;
    IMG_TagFilter* tagFilter;
    // A clip opened by StartClip is being drawn (EndClip closes it): what
    // is painted until then is the clip's figure.
    uint8_t clipOpen;
};

// The page's page-manager interface.
#define GET_DL(page) ((page)->job->pageManagerInterface)

IMG_Page* IMG_Page_Create(IMG_JobContext* context, IMG_Job* job, uint16_t width, uint16_t height,
                          int32_t mode);
int IMG_Page_Destroy(IMG_Page* page);
int IMG_Page_FlushForShowPage(IMG_Page* page);
int IMG_Page_FlushForEndPage(IMG_Page* page);
int IMG_Page_SetColorParameter(IMG_Page* page, CM_ColorParameter* object);

int IMG_Page_SetDrawMode(IMG_Page* page, int32_t mode);
int IMG_Page_SetRopMode(IMG_Page* page, int32_t kind, int32_t code);
int IMG_Page_SetFillRule(IMG_Page* page, int32_t rule);
int IMG_Page_SetStrokeWidth(IMG_Page* page, float width);
int IMG_Page_SetCapStyle(IMG_Page* page, int32_t style);
int IMG_Page_SetJoinStyle(IMG_Page* page, int32_t style);
int IMG_Page_SetMiterLimit(IMG_Page* page, float limit);
// Takes over the dash array (freed when replaced, at page destroy or on a
// refusal).
int IMG_Page_SetLineStyle(IMG_Page* page, int32_t style, float offset, uint32_t count,
                          float* dashes);
int IMG_Page_SetGraphicMode(IMG_Page* page, int32_t fill, int32_t line);
int IMG_Page_AdjustStroke(IMG_Page* page, int32_t on);
int IMG_Page_SetMatrix(IMG_Page* page, const float* matrix);

// target 0 fill, 1 stroke, 2 both; colour space 0 RGB, 1 grey.
int IMG_Page_SetSolidColor(IMG_Page* page, int32_t target, int32_t colorSpace,
                           const IMG_SolidColor* colour);
int IMG_Page_SetHatchPattern(IMG_Page* page, int32_t target, IMG_HatchPatternDescriptor* record);
int IMG_Page_SetMaskPattern(IMG_Page* page, int32_t target, IMG_MaskPatternDescriptor* record,
                            void* bits);
int IMG_Page_SetRasterPattern(IMG_Page* page, int32_t target, IMG_RasterPatternDescriptor* record,
                              void* pixels);
// Installs and realises a new brush; on any failure the new brush is
// destroyed and the slot it was meant for holds no brush.
int IMG_Page_SetBrush(IMG_Page* page, int32_t target, IMG_Brush* brush);
int IMG_Page_GetBrush(IMG_Page* page, IMG_Brush** out, int32_t which);
// Serial of the next pattern brush: never 0 (65535 wraps to 1).
uint16_t IMG_Page_NextPatternSerial(IMG_Page* page);

// The shape is destroyed on every path.
int IMG_Page_PaintGeometricShape(IMG_Page* page, IMG_GeometricShape* shape);
// Prepares the fill attribute and draws the bitmap shape (the draw method
// does not apply); the shape is destroyed on every path. An image mask
// drawn inside a StartClip bracket is a clip figure and is drawn with
// IMG_ImageMask_DrawChecked: a mask that is not painted fails the call.
int IMG_Page_PaintBitmapShape(IMG_Page* page, IMG_BitmapShape* shape);
// An image inside its mask: the clip is saved, intersected with the mask's
// painted bits (the mask shape placed like the image), the image drawn and
// the clip restored. Both shapes are destroyed on every path.
int IMG_Page_PaintMaskedImage(IMG_Page* page, IMG_BitmapShape* image, IMG_BitmapShape* mask);
int IMG_Page_PaintPath(IMG_Page* page);
int IMG_Page_IsCopyRop(IMG_Page* page, uint8_t* out);

int IMG_Page_InitPath(IMG_Page* page);
int IMG_Page_MovePoint(IMG_Page* page, const IMG_Point* point);
int IMG_Page_GetCurrentPoint(IMG_Page* page, IMG_Point* out);
int IMG_Page_AddLinePath(IMG_Page* page, const IMG_Point* points, uint16_t count);
int IMG_Page_AddShapePath(IMG_Page* page, IMG_GeometricShape* shape);
int IMG_Page_ClosePath(IMG_Page* page);

int IMG_Page_InitClip(IMG_Page* page);
int IMG_Page_SaveClip(IMG_Page* page);
int IMG_Page_RestoreClip(IMG_Page* page);
// The clip bracket of the command chain: what is drawn between the two is
// the clip's figure (image masks are drawn as clip figures, see
// IMG_Page_PaintBitmapShape).
int IMG_Page_StartClip(IMG_Page* page);
int IMG_Page_EndClip(IMG_Page* page);
int IMG_Page_OffsetClip(IMG_Page* page, float dx, float dy);
int IMG_Page_SetRectangleClip(IMG_Page* page, int32_t clipMode, const IMG_Point* point1,
                              const IMG_Point* point2);
// count: the number of floats, read four at a time as x0, y0, x1, y1.
int IMG_Page_SetClipRegion(IMG_Page* page, int32_t clipMode, uint32_t count,
                           const float* rectangles);
int IMG_Page_ClipPath(IMG_Page* page, int32_t clipMode);

int IMG_Page_SetLogFont(IMG_Page* page, IMG_LogFont* font);
int IMG_Page_DrawCodeFont(IMG_Page* page, double x, double y, IMG_CodeString* text, uint16_t value,
                          double r0, double r1, double r2, double r3);
int IMG_Page_DrawDataFont(IMG_Page* page, double x, double y, IMG_DataGlyphRef* glyph);
int IMG_Page_StartFontRegister(IMG_Page* page);
int IMG_Page_EndFontRegister(IMG_Page* page);
int IMG_Page_GetFontRegister(IMG_Page* page, void* list, void* count);
int IMG_Page_StartFixedTag(IMG_Page* page, int32_t tag);
int IMG_Page_EndFixedTag(IMG_Page* page);

// Clip mode 3 gives ROP2 3, 4 gives 15, 5 gives 7, any other 13.
uint32_t IMG_ClipModeToRop2(int32_t clipMode);
