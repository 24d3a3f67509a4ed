// The page manager: the object the imager job creates for drawing pages, and
// its entry points. It owns the clip manager, which clips every primitive,
// and the display-list generator, which records what survives clipping.
//
// Every entry takes the page manager first and returns 0 on success and 1 on
// a reported failure ("ERR:%s,%d\n"). Primitives are dispatched on the clip
// state: state 0 draws them through the current clip; states 1..5 build a
// clip figure from them (images are never part of a clip and are ignored).
#pragma once

#include <cstdint>

#include "PM_ClipManager.h"
#include "PM_Generator.h"
#include "PM_Types.h"

struct PM_PageManager {
    SYS_JobMemory* jobMemory;
    PM_Generator* generator;
    PM_ClipManager* clipManager;
};

// Report lines of the page manager object.
enum PM_PageManagerLine : int {
    PM_PAGE_LINE_NULL = 110,
    PM_PAGE_LINE_PAGE_SIZE = 120,
};

extern const char* const PM_PAGE_MODULE;

// The imager job's save level.
inline constexpr int32_t PM_MAX_CLIP_SAVE_LEVEL = 33;

// Null for a null job memory or renderer, a resolution outside 1..1200, or
// when the generator (maximum page plus resolution in each direction) or the
// clip manager (the same size) cannot be made.
PM_PageManager* PM_PageManager_Create(SYS_JobMemory* jobMemory, RND_Renderer* renderer,
                                      ES_Distributor* edgeSinkSet, int32_t xResolution,
                                      int32_t yResolution, int32_t maxWidth, int32_t maxHeight,
                                      int32_t maxSaveLevel);
int PM_PageManager_Destroy(PM_PageManager* pageManager);
int PM_PageManager_StartJob(PM_PageManager* pageManager);
int PM_PageManager_EndJob(PM_PageManager* pageManager);
int32_t PM_GetMemSize(int32_t, int32_t);

// --- Page and paint ------------------------------------------------------------

int PM_StartPage(PM_PageManager* pm, int32_t width, int32_t height, int32_t mode,
                 const void* parameter);
int PM_FinishPage(PM_PageManager* pm, PM_DLPage** page);
int PM_EndPage(PM_PageManager* pm);
int PM_StartPaint(PM_PageManager* pm, uint32_t paintKind, uint32_t colour,
                  const PM_Pattern* pattern, uint32_t ropWord);
int PM_EndPaint(PM_PageManager* pm);
int PM_ForceFallback(PM_PageManager* pm);

// --- Clip ------------------------------------------------------------------------

int PM_InitClip(PM_PageManager* pm);
// Combine codes PM_CLIP_*; a code above 4 intersects.
int PM_StartClip(PM_PageManager* pm, uint32_t code);
int PM_EndClip(PM_PageManager* pm);
int PM_OffsetClip(PM_PageManager* pm, int32_t dx, int32_t dy);
int PM_SaveClip(PM_PageManager* pm);
int PM_RestoreClip(PM_PageManager* pm);
// The clip as it stands before a figure is built, so that a figure that
// fails part way can give it back: KeepClip records it (while drawing),
// RestoreKeptClip makes it the clip again and ends any figure, DropKeptClip
// forgets it once the figure has been combined.
int PM_KeepClip(PM_PageManager* pm);
int PM_RestoreKeptClip(PM_PageManager* pm);
int PM_DropKeptClip(PM_PageManager* pm);
// Classifies the rectangle against the current clip: *result 0 nothing
// visible, 1 the visible part is the (reduced) query rectangle, 2 the visible
// part is the returned span list (job memory, released by the caller with
// SYS_Free).
int PM_GetRectangleClip(PM_PageManager* pm, PM_RectQuery* query, int32_t* result, PM_Span** spans,
                        int32_t* count);

// --- Primitives --------------------------------------------------------------------

int PM_FillBoxInclusive(PM_PageManager* pm, const PM_Box* box);
int PM_FillBox(PM_PageManager* pm, const PM_Box* box);
int PM_FillTrapezoidInclusive(PM_PageManager* pm, PM_Trapezoid* trapezoid);
int PM_FillTrapezoid(PM_PageManager* pm, const PM_Trapezoid* trapezoid);
int PM_FillSpanInclusive(PM_PageManager* pm, const PM_SpanParam* span);
int PM_FillSpan(PM_PageManager* pm, const PM_SpanParam* span);
int PM_FillColumnInclusive(PM_PageManager* pm, const PM_ColumnParam* column);
int PM_FillColumn(PM_PageManager* pm, const PM_ColumnParam* column);
int PM_FillRectangle(PM_PageManager* pm, const PM_Segment* segment);
int PM_FillBitmapPart(PM_PageManager* pm, const PM_BitmapPart* bitmap);
int PM_FillBitmap(PM_PageManager* pm, const PM_Bitmap* bitmap);
int PM_FillRunList(PM_PageManager* pm, const PM_RunList* runs);
int PM_StartImage(PM_PageManager* pm, PM_ImageRecord* image);
int PM_EndImage(PM_PageManager* pm);
int PM_StartPlainImage(PM_PageManager* pm, PM_ImageRecord* image);
int PM_EndPlainImage(PM_PageManager* pm);
