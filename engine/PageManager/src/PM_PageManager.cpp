// The page manager object and its entry points (see PM_PageManager.h).
#include "PM_PageManager.h"

#include "SYS_Report.h"

// Forwards page, paint, clip and drawing calls to a clip manager and a generator, which are
// created together and share one page size. Page and paint calls go mostly to the generator, clip
// calls to the clip manager, and primitives to whichever clip manager operation suits the current
// clip state. That state is the shared switch: PM_StartClip sets it, primitives then shape a
// figure instead of drawing, and PM_EndClip turns the figure into the clip and returns to drawing.
// A page has to be started before it is drawn on, and saving or restoring a clip is accepted only
// between figures.
const char* const PM_PAGE_MODULE =
    "..\\..\\..\\..\\Library\\Velmont\\PageManager\\src\\PM_PageManager";

namespace {

// Reports under the clip manager's module name, so clip state and limit failures read differently
// from the null and page size failures, which carry PM_PAGE_MODULE.
int FailClip(int line) {
    return SYS_ReportFailure(PM_CLIP_MODULE, line);
}

// Dispatches a primitive on the clip state: Draw in state 0, Build in states
// 1..5 (after installing the state's span and box operations).
template <typename Record, typename DrawOp, typename BuildOp>
int Dispatch(PM_PageManager* pm, Record* record, DrawOp draw, BuildOp build) {
    // The record is checked here once for all primitives, so the draw and build operations are not
    // reached with a null one.
    if (pm == nullptr || record == nullptr) {
        return SYS_ReportFailure(PM_PAGE_MODULE, PM_PAGE_LINE_NULL);
    }
    PM_ClipManager* c = pm->clipManager;
    if (c->state == PM_CLIPSTATE_DRAW) {
        return draw(c, record);
    }
    // This range test relies on INTERSECT being the lowest and XOR the highest of the building
    // states; a new state has to lie between them or be added here and in ImageEntry.
    if (c->state < PM_CLIPSTATE_INTERSECT || c->state > PM_CLIPSTATE_XOR) {
        return FailClip(PM_CLIP_LINE_STATE);
    }
    // Installed again before every build, so the span and box operations match the state at this
    // call and not one left from an earlier figure.
    PM_ClipManager_InstallOperations(c);
    return build(c, record);
}

// Image entries: drawn in state 0, ignored while a figure is built.
template <typename Op> int ImageEntry(PM_PageManager* pm, Op op) {
    // Only the page manager is checked; a null image record is passed on to the operation as it
    // is.
    if (pm == nullptr) {
        return SYS_ReportFailure(PM_PAGE_MODULE, PM_PAGE_LINE_NULL);
    }
    PM_ClipManager* c = pm->clipManager;
    if (c->state == PM_CLIPSTATE_DRAW) {
        return op(c);
    }
    if (c->state < PM_CLIPSTATE_INTERSECT || c->state > PM_CLIPSTATE_XOR) {
        return FailClip(PM_CLIP_LINE_STATE);
    }
    PM_ClipManager_InstallOperations(c);
    // Success, so a caller can send the same drawing sequence for a clip figure as for the page
    // without treating images specially.
    return 0;
}

} // namespace

// --- Object ----------------------------------------------------------------------------

PM_PageManager* PM_PageManager_Create(SYS_JobMemory* m, RND_Renderer* renderer,
                                      ES_Distributor* edgeSinkSet, int32_t xResolution,
                                      int32_t yResolution, int32_t maxWidth, int32_t maxHeight,
                                      int32_t maxSaveLevel) {
    // Bad arguments give null with no report, unlike the entry points that return a code. The edge
    // sink set and the save level are not checked here but handed on.
    if (m == nullptr || renderer == nullptr || xResolution < 1 || xResolution > 1200 ||
        yResolution < 1 || yResolution > 1200 || maxWidth < 0 || maxHeight < 0) {
        return nullptr;
    }
    auto* pm = static_cast<PM_PageManager*>(SYS_Alloc(m, sizeof(PM_PageManager)));
    if (pm == nullptr) {
        return nullptr;
    }
    // One resolution's worth of pixels is added in each direction: a maximum width of 5000 at 600
    // gives 5600. Both parts must get the same enlarged size.
    const int32_t width = maxWidth + xResolution;
    const int32_t height = maxHeight + yResolution;
    pm->jobMemory = m;
    // The generator comes first because the clip manager is given a pointer to it.
    pm->generator =
        PM_Generator_Create(m, renderer, edgeSinkSet, width, height, PM_GENERATOR_DISPLAY_LIST);
    pm->clipManager = pm->generator != nullptr
                          ? PM_ClipManager_Create(m, width, height, maxSaveLevel, pm->generator)
                          : nullptr;
    // Covers both failures, since a missing generator also leaves the clip manager null. Whatever
    // was made is released, so the caller never gets a half-built object.
    if (pm->clipManager == nullptr) {
        if (pm->generator != nullptr) {
            PM_Generator_Destroy(pm->generator);
        }
        SYS_Free(m, pm);
        return nullptr;
    }
    return pm;
}

// Tears down in the reverse order of creation, the clip manager before the generator it was given.
// The object itself goes last because it holds the pointers to both parts and to its job memory.
int PM_PageManager_Destroy(PM_PageManager* pm) {
    if (pm == nullptr) {
        return SYS_ReportFailure(PM_PAGE_MODULE, PM_PAGE_LINE_NULL);
    }
    PM_ClipManager_Destroy(pm->clipManager);
    PM_Generator_Destroy(pm->generator);
    SYS_Free(pm->jobMemory, pm);
    return 0;
}

// Nothing is set up per job, so this succeeds even for a null page manager, as does
// PM_PageManager_EndJob.
int PM_PageManager_StartJob(PM_PageManager*) {
    return 0;
}

int PM_PageManager_EndJob(PM_PageManager*) {
    return 0;
}

// A fixed 8,388,608 whatever the two arguments are.
int32_t PM_GetMemSize(int32_t, int32_t) {
    return 0x800000;
}

// --- Page and paint ------------------------------------------------------------------

int PM_StartPage(PM_PageManager* pm, int32_t width, int32_t height, int32_t mode,
                 const void* parameter) {
    if (pm == nullptr) {
        return SYS_ReportFailure(PM_PAGE_MODULE, PM_PAGE_LINE_NULL);
    }
    PM_ClipManager* c = pm->clipManager;
    // Zero sizes are accepted. An oversized page is refused before either part is touched, so the
    // earlier page state stays as it was.
    if (width < 0 || height < 0 || width > c->maxWidth || height > c->maxHeight) {
        return SYS_ReportFailure(PM_PAGE_MODULE, PM_PAGE_LINE_PAGE_SIZE);
    }
    // The clip manager and the generator must get the same page size, as clipped output of the one
    // is recorded by the other.
    PM_ClipManager_StartPage(c, width, height);
    return PM_Generator_StartPage(pm->generator, width, height, mode, parameter);
}

int PM_FinishPage(PM_PageManager* pm, PM_DLPage** page) {
    if (pm == nullptr) {
        return SYS_ReportFailure(PM_PAGE_MODULE, PM_PAGE_LINE_NULL);
    }
    // Nothing more is drawn until the next page starts.
    PM_ClipManager_ClearClip(pm->clipManager);
    // The figure slot is emptied as well as the clip, so spans of an unfinished figure do not stay
    // behind.
    PM_ClipManager_ClearFigure(pm->clipManager);
    return PM_Generator_FinishPage(pm->generator, page);
}

int PM_EndPage(PM_PageManager* pm) {
    if (pm == nullptr) {
        return SYS_ReportFailure(PM_PAGE_MODULE, PM_PAGE_LINE_NULL);
    }
    return PM_Generator_EndPage(pm->generator);
}

int PM_StartPaint(PM_PageManager* pm, uint32_t paintKind, uint32_t colour,
                  const PM_Pattern* pattern, uint32_t ropWord) {
    if (pm == nullptr) {
        return SYS_ReportFailure(PM_PAGE_MODULE, PM_PAGE_LINE_NULL);
    }
    return PM_Generator_StartPaint(pm->generator, paintKind, colour, pattern, ropWord);
}

int PM_EndPaint(PM_PageManager* pm) {
    if (pm == nullptr) {
        return SYS_ReportFailure(PM_PAGE_MODULE, PM_PAGE_LINE_NULL);
    }
    return PM_Generator_EndPaint(pm->generator);
}

int PM_ForceFallback(PM_PageManager* pm) {
    if (pm == nullptr) {
        return SYS_ReportFailure(PM_PAGE_MODULE, PM_PAGE_LINE_NULL);
    }
    // Goes through the clip manager, not straight to the generator as the paint calls around it
    // do.
    return PM_ClipManager_ForceFallback(pm->clipManager);
}

// --- Clip ----------------------------------------------------------------------------

int PM_InitClip(PM_PageManager* pm) {
    if (pm == nullptr) {
        return SYS_ReportFailure(PM_PAGE_MODULE, PM_PAGE_LINE_NULL);
    }
    return PM_ClipManager_InitClip(pm->clipManager);
}

// Chooses which slot the following primitives work on. For replace, union and difference the slots
// are swapped, so the figure starts as the old clip (emptied first for replace) and is changed in
// place. For intersect and XOR the clip stays where it is and a separate figure is built beside
// it. PM_EndClip has to undo or complete exactly this arrangement, so the two switches must be
// changed together.
int PM_StartClip(PM_PageManager* pm, uint32_t code) {
    if (pm == nullptr) {
        return SYS_ReportFailure(PM_PAGE_MODULE, PM_PAGE_LINE_NULL);
    }
    PM_ClipManager* c = pm->clipManager;
    switch (code) {
    case PM_CLIP_REPLACE:
        // Must come before the swap: it empties the old clip, which then becomes the slot the new
        // figure is built in.
        PM_ClipManager_ClearClip(c);
        PM_ClipManager_SwapSlots(c);
        c->state = PM_CLIPSTATE_REPLACE;
        break;
    case PM_CLIP_UNION:
        PM_ClipManager_SwapSlots(c);
        c->state = PM_CLIPSTATE_UNION;
        break;
    case PM_CLIP_DIFFERENCE:
        PM_ClipManager_SwapSlots(c);
        c->state = PM_CLIPSTATE_DIFFERENCE;
        break;
    case PM_CLIP_XOR:
        c->state = PM_CLIPSTATE_XOR;
        break;
    default: // intersect, and every code above 4
        c->state = PM_CLIPSTATE_INTERSECT;
        break;
    }
    PM_ClipManager_InstallOperations(c);
    return 0;
}

// Makes the finished figure the current clip. The state tells how PM_StartClip left the slots, so
// it is reset to drawing only after they are settled.
int PM_EndClip(PM_PageManager* pm) {
    if (pm == nullptr) {
        return SYS_ReportFailure(PM_PAGE_MODULE, PM_PAGE_LINE_NULL);
    }
    PM_ClipManager* c = pm->clipManager;
    switch (c->state) {
    case PM_CLIPSTATE_INTERSECT:
        // The figure already holds the result, so the old clip is dropped and the swap puts the
        // figure in its place. Clearing after the swap would throw away the result instead.
        PM_ClipManager_ClearClip(c);
        PM_ClipManager_SwapSlots(c);
        break;
    case PM_CLIPSTATE_REPLACE:
    case PM_CLIPSTATE_UNION:
    case PM_CLIPSTATE_DIFFERENCE:
        // The figure was built in the old clip's slot, so swapping back is enough. Nothing is
        // cleared.
        PM_ClipManager_SwapSlots(c);
        break;
    case PM_CLIPSTATE_XOR: {
        // Every span of the current clip is toggled into the figure.
        int r = 0;
        // Example for one row: a clip of 0..9 toggled into a figure of 5..14 leaves 0..4 and
        // 10..14. A clip of neither kind adds nothing, and the figure alone becomes the clip.
        if (c->currentKind == PM_CLIPKIND_RECT) {
            const PM_ClipRect rect = c->currentRect;
            r = PM_ClipManager_XorBox(c, rect.x0, rect.y0, rect.x1, rect.y1);
        } else if (c->currentKind == PM_CLIPKIND_FIGURE) {
            for (int32_t y = 0; y < c->pageHeight && r == 0; ++y) {
                // Each row's spans form a list linked by pool index, with index 0 ending it; an
                // empty row starts at 0.
                for (uint32_t n = c->currentLines[y]; n != 0 && r == 0;) {
                    const PM_ClipNode* node = PM_NodePool_At(c->currentPool, n);
                    r = PM_ClipManager_XorSpan(c, y, node->x0, node->x1);
                    n = node->next;
                }
            }
        }
        if (r != 0) {
            // The slots have not been swapped and the state is still XOR here. A caller that kept
            // the clip beforehand gets back to drawing with PM_RestoreKeptClip.
            return FailClip(PM_CLIP_LINE_XOR_END);
        }
        PM_ClipManager_ClearClip(c);
        PM_ClipManager_SwapSlots(c);
        break;
    }
    // Ending a clip that was never started succeeds and changes neither slot.
    default:
        c->state = PM_CLIPSTATE_DRAW;
        return 0;
    }
    PM_ClipManager_MergeSpans(c);
    c->state = PM_CLIPSTATE_DRAW;
    return 0;
}

int PM_OffsetClip(PM_PageManager* pm, int32_t dx, int32_t dy) {
    if (pm == nullptr) {
        return SYS_ReportFailure(PM_PAGE_MODULE, PM_PAGE_LINE_NULL);
    }
    return PM_ClipManager_Offset(pm->clipManager, dx, dy);
}

int PM_SaveClip(PM_PageManager* pm) {
    if (pm == nullptr) {
        return SYS_ReportFailure(PM_PAGE_MODULE, PM_PAGE_LINE_NULL);
    }
    PM_ClipManager* c = pm->clipManager;
    // While a figure is built the slots may be swapped, so the current slot need not hold the clip
    // to be saved.
    if (c->state != PM_CLIPSTATE_DRAW) {
        return FailClip(PM_CLIP_LINE_SAVE_STATE);
    }
    // The level counts saves already made: with a limit of 33, a save at level 32 succeeds and one
    // at level 33 is refused.
    if (c->saveLevel >= c->maxSaveLevel) {
        SYS_DebugPrint(nullptr, "Clip Save Limit, Current Level %d\n", c->saveLevel);
        return FailClip(PM_CLIP_LINE_SAVE_LIMIT);
    }
    return PM_ClipManager_Save(c);
}

int PM_RestoreClip(PM_PageManager* pm) {
    if (pm == nullptr) {
        return SYS_ReportFailure(PM_PAGE_MODULE, PM_PAGE_LINE_NULL);
    }
    PM_ClipManager* c = pm->clipManager;
    if (c->state != PM_CLIPSTATE_DRAW) {
        return FailClip(PM_CLIP_LINE_RESTORE_STATE);
    }
    // Level 0 means no saved clip is left, so each restore needs an earlier save.
    if (c->saveLevel <= 0) {
        SYS_DebugPrint(nullptr, "Clip Restore Limit, Current Level %d\n", 0);
        return FailClip(PM_CLIP_LINE_RESTORE_LIMIT);
    }
    return PM_ClipManager_Restore(c);
}

int PM_KeepClip(PM_PageManager* pm) {
    if (pm == nullptr) {
        return SYS_ReportFailure(PM_PAGE_MODULE, PM_PAGE_LINE_NULL);
    }
    // Refused during a figure, as the clip must be recorded before PM_StartClip rearranges the
    // slots. It shares its report line with PM_SaveClip.
    if (pm->clipManager->state != PM_CLIPSTATE_DRAW) {
        return FailClip(PM_CLIP_LINE_SAVE_STATE);
    }
    return PM_ClipManager_Keep(pm->clipManager);
}

int PM_RestoreKeptClip(PM_PageManager* pm) {
    if (pm == nullptr) {
        return SYS_ReportFailure(PM_PAGE_MODULE, PM_PAGE_LINE_NULL);
    }
    // No state test here, because this is meant to be called in the middle of a failed figure.
    return PM_ClipManager_RestoreKept(pm->clipManager);
}

int PM_DropKeptClip(PM_PageManager* pm) {
    if (pm == nullptr) {
        return SYS_ReportFailure(PM_PAGE_MODULE, PM_PAGE_LINE_NULL);
    }
    PM_ClipManager_DropKept(pm->clipManager);
    return 0;
}

// Answers from the clip rectangle alone when there is one, and otherwise clips the query into
// spans and tries to reduce them to a rectangle. The query is changed in place, so a caller that
// needs the original must copy it. The outputs count only when 0 is returned.
int PM_GetRectangleClip(PM_PageManager* pm, PM_RectQuery* q, int32_t* result, PM_Span** spans,
                        int32_t* count) {
    if (pm == nullptr || q == nullptr || result == nullptr || spans == nullptr ||
        count == nullptr) {
        return SYS_ReportFailure(PM_PAGE_MODULE, PM_PAGE_LINE_NULL);
    }
    PM_ClipManager* c = pm->clipManager;
    *spans = nullptr;
    *count = 0;
    if (c->currentKind == PM_CLIPKIND_RECT) {
        const PM_ClipRect& r = c->currentRect;
        // Both rectangles include their edges, so sharing a single column or row counts as
        // overlap. The query is left unchanged when nothing is visible.
        if (q->y0 > r.y1 || q->y1 < r.y0 || q->x0 > r.x1 || q->x1 < r.x0) {
            *result = 0;
            return 0;
        }
        // The overlap takes the larger lower edge and the smaller upper edge: a query of x 10..50
        // against a clip of 30..80 becomes 30..50.
        q->x0 = q->x0 > r.x0 ? q->x0 : r.x0;
        q->y0 = q->y0 > r.y0 ? q->y0 : r.y0;
        q->x1 = q->x1 < r.x1 ? q->x1 : r.x1;
        q->y1 = q->y1 < r.y1 ? q->y1 : r.y1;
        *result = 1;
        return 0;
    }
    // Limits the query to the page, whose last column and row are the size minus 1: on a page 100
    // wide, x -5..120 becomes 0..99.
    q->x0 = q->x0 > 0 ? q->x0 : 0;
    q->y0 = q->y0 > 0 ? q->y0 : 0;
    q->x1 = q->x1 < c->pageWidth - 1 ? q->x1 : c->pageWidth - 1;
    q->y1 = q->y1 < c->pageHeight - 1 ? q->y1 : c->pageHeight - 1;
    *result = 2;
    PM_Span* list = nullptr;
    int32_t n = 0;
    if (PM_ClipManager_ClipRect(c, q->x0, q->y0, q->x1, q->y1, &list, &n) != 0) {
        return FailClip(PM_CLIP_LINE_RECT_QUERY);
    }
    if (n == 0) {
        *result = 0;
        return 0;
    }
    // One span on each of consecutive rows, all alike: a rectangle.
    bool rectangle = true;
    // Two spans on one row fail the row test, as does a skipped row. A single span never enters
    // the loop and counts as a rectangle one row high.
    for (int32_t i = 1; i < n && rectangle; ++i) {
        rectangle =
            list[i].y == list[i - 1].y + 1 && list[i].x0 == list[0].x0 && list[i].x1 == list[0].x1;
    }
    if (rectangle) {
        // Three spans of 10..20 on rows 5, 6 and 7 give x 10..20 and y 5..7. The list is then
        // freed here because the caller receives no spans with result 1.
        q->y0 = list[0].y;
        q->y1 = list[n - 1].y;
        q->x0 = list[0].x0;
        q->x1 = list[0].x1;
        *result = 1;
        SYS_Free(c->jobMemory, list);
        return 0;
    }
    *spans = list;
    *count = n;
    return 0;
}

// --- Primitives ------------------------------------------------------------------------

int PM_FillBoxInclusive(PM_PageManager* pm, const PM_Box* box) {
    return Dispatch(pm, box, PM_ClipManager_DrawBoxInclusive, PM_ClipManager_BuildBoxInclusive);
}
int PM_FillBox(PM_PageManager* pm, const PM_Box* box) {
    return Dispatch(pm, box, PM_ClipManager_DrawBox, PM_ClipManager_BuildBox);
}
// The record is passed on as non-const, unlike the other fills, so callers should not count on it
// being unchanged afterwards.
int PM_FillTrapezoidInclusive(PM_PageManager* pm, PM_Trapezoid* t) {
    return Dispatch(pm, t, PM_ClipManager_DrawTrapezoidInclusive,
                    PM_ClipManager_BuildTrapezoidInclusive);
}
// Pixel-centre rounding, as in PM_TrapezoidRows: edges at 2.0 and 5.0 cover columns 2..4, where
// the inclusive form covers 2..5.
int PM_FillTrapezoid(PM_PageManager* pm, const PM_Trapezoid* t) {
    return Dispatch(pm, t, PM_ClipManager_DrawTrapezoid, PM_ClipManager_BuildTrapezoid);
}
int PM_FillSpanInclusive(PM_PageManager* pm, const PM_SpanParam* span) {
    return Dispatch(pm, span, PM_ClipManager_DrawSpanInclusive, PM_ClipManager_BuildSpanInclusive);
}
int PM_FillSpan(PM_PageManager* pm, const PM_SpanParam* span) {
    return Dispatch(pm, span, PM_ClipManager_DrawSpan, PM_ClipManager_BuildSpan);
}
int PM_FillColumnInclusive(PM_PageManager* pm, const PM_ColumnParam* column) {
    return Dispatch(pm, column, PM_ClipManager_DrawColumnInclusive,
                    PM_ClipManager_BuildColumnInclusive);
}
int PM_FillColumn(PM_PageManager* pm, const PM_ColumnParam* column) {
    return Dispatch(pm, column, PM_ClipManager_DrawColumn, PM_ClipManager_BuildColumn);
}
// Takes a segment between two points and uses the segment operations, not those for boxes.
int PM_FillRectangle(PM_PageManager* pm, const PM_Segment* segment) {
    return Dispatch(pm, segment, PM_ClipManager_DrawSegment, PM_ClipManager_BuildSegment);
}
int PM_FillBitmapPart(PM_PageManager* pm, const PM_BitmapPart* bitmap) {
    return Dispatch(pm, bitmap, PM_ClipManager_DrawBitmapPart, PM_ClipManager_BuildBitmapPart);
}
int PM_FillBitmap(PM_PageManager* pm, const PM_Bitmap* bitmap) {
    return Dispatch(pm, bitmap, PM_ClipManager_DrawBitmap, PM_ClipManager_BuildBitmap);
}
int PM_FillRunList(PM_PageManager* pm, const PM_RunList* runs) {
    return Dispatch(pm, runs, PM_ClipManager_DrawRunList, PM_ClipManager_BuildRunList);
}

// Start and end each look at the clip state for themselves, so a pair must not straddle
// PM_StartClip or PM_EndClip; otherwise one half is carried out and the other ignored.
int PM_StartImage(PM_PageManager* pm, PM_ImageRecord* image) {
    return ImageEntry(pm,
                      [image](PM_ClipManager* c) { return PM_ClipManager_StartImage(c, image); });
}
int PM_EndImage(PM_PageManager* pm) {
    return ImageEntry(pm, [](PM_ClipManager* c) { return PM_ClipManager_EndImage(c); });
}
int PM_StartPlainImage(PM_PageManager* pm, PM_ImageRecord* image) {
    return ImageEntry(
        pm, [image](PM_ClipManager* c) { return PM_ClipManager_StartPlainImage(c, image); });
}
int PM_EndPlainImage(PM_PageManager* pm) {
    return ImageEntry(pm, [](PM_ClipManager* c) { return PM_ClipManager_EndPlainImage(c); });
}
