// The display-list generator's primitives: how boxes, trapezoids, spans,
// columns, segments, bitmaps and run lists become display-list objects.
//
// Rounding: f(v) narrows v to single precision, floors it and converts it to
// an integer. Inclusive rounding covers f(a) .. f(b); pixel-centre rounding
// covers f(a + 0.5) .. f(b + 0.5) - 1, the 0.5 added after the narrowing.
#include <cmath>

#include "PM_BitmapRuns.h"
#include "PM_DLRasterManager.h"
#include "PM_Generator.h"
#include "PM_PrimitiveRows.h"
#include "PM_Rounding.h"
#include "PM_VBGenerator.h"
#include "SYS_Report.h"
#include "vast/saturate.h"

namespace {

// Passes on what SYS_ReportFailure returns. Callers here take 0 as success and anything else as
// failure.
int Fail(int line) {
    return SYS_ReportFailure(PM_DLGEN_MODULE, line);
}

// Floors rather than truncates, so an edge at -0.5 lands in column -1, not 0.
int32_t F(double v) {
    return PM_RoundDown(v);
}
// Gives the first pixel whose centre lies beyond v. Applied to an end edge it is one past the last
// pixel, hence the - 1 in the callers: edges 2.3 and 5.6 give floor(2.8) = 2 and floor(6.1) - 1 =
// 5, so columns 2..5.
int32_t FCentre(double v) {
    return PM_RoundCentre(v);
}

// The display-list generator of a handle, or null (with `result` set) when
// the handle cannot run display-list primitives.
PM_DLGenerator* Dl(PM_Generator* generator, const void* record, int* result) {
    // A null handle or another mode gives a plain 1 with no report. The null record and the failed
    // page below are reported.
    if (generator == nullptr) {
        *result = 1;
        return nullptr;
    }
    // Must come before the cast of context below, which holds only for a handle in this mode.
    if (generator->mode != PM_GENERATOR_DISPLAY_LIST) {
        *result = 1;
        return nullptr;
    }
    if (record == nullptr) {
        *result = Fail(PM_DLGEN_LINE_NULL_RECORD);
        return nullptr;
    }
    auto* g = static_cast<PM_DLGenerator*>(generator->context);
    // Once a page has failed, every primitive that comes through here is refused, so nothing more
    // is added to an incomplete list.
    if (g->pageFailed) {
        *result = Fail(PM_DLGEN_LINE_PAGE_FAILED);
        return nullptr;
    }
    return g;
}

// Both columns are inclusive. Nothing is ordered or clipped here: an empty span such as 3..2 from
// FillSpan reaches PutSpan as it stands.
int Put(PM_DLGenerator* g, int32_t y, int32_t x0, int32_t x1) {
    return PM_DLGenerator_PutSpan(g, y, x0, x1) != 0 ? Fail(PM_DLGEN_LINE_WRITER) : 0;
}

// Rows y0..y1 of columns a..b: one column object for more than 4 rows,
// else a span a row.
int Box(PM_DLGenerator* g, int32_t y0, int32_t y1, int32_t a, int32_t b) {
    // Counted in 64 bits because the difference of two 32-bit rows can overflow. Reversed rows
    // give n <= 0, skip both the object and the loop, and return 0.
    const int64_t n = int64_t(y1) - y0 + 1;
    if (n > 4) {
        // Tested before n is narrowed to 32 bits for AddBox.
        if (n > PM_DL_MAX_PAGE + 1) {
            return Fail(PM_DLGEN_LINE_WRITER);
        }
        return PM_DLGenerator_AddBox(g, y0, a, b, int32_t(n)) != 0 ? Fail(PM_DLGEN_LINE_WRITER) : 0;
    }
    for (int32_t y = y0; y <= y1; ++y) {
        // Put has already reported the failure, so a bare 1 is returned and the report is not made
        // twice.
        if (Put(g, y, a, b) != 0) {
            return 1;
        }
    }
    return 0;
}

// PM_TrapezoidRows splits the shape and calls back with either a single row's span or a run of
// rows with two edges and their steps. The inclusive flag picks the rounding of the rows and the
// kind of object together; the two must agree, or spans and objects of one shape would be rounded
// differently.
int Trapezoid(PM_DLGenerator* g, const PM_Trapezoid* t, bool inclusive) {
    const auto add = inclusive ? PM_DLGenerator_AddTrapezoidInclusive : PM_DLGenerator_AddTrapezoid;
    return PM_TrapezoidRows(
        *t, inclusive, (g->lineFlag & PM_DL_LINE_ROP) == 0,
        [g](int32_t y, int32_t x0, int32_t x1) { return Put(g, y, x0, x1); },
        [g, add](int32_t y, float x0, float x1, float dx0, float dx1, int32_t rows) {
            return add(g, y, x0, x1, dx0, dx1, rows) != 0 ? Fail(PM_DLGEN_LINE_WRITER) : 0;
        });
}

// Bitmaps, run lists and images call this before adding anything of their own, so marks still
// pending enter the display list ahead of them and the paint order holds.
int Flush(PM_DLGenerator* g) {
    return PM_DLGenerator_FlushMarks(g) != 0 ? Fail(PM_DLGEN_LINE_MARK_FLUSH) : 0;
}

} // namespace

// The same dispatch opens most entry points: a page-buffer handle is served by its own generator,
// and Dl checks whatever is left. Only the columns are rounded, the rows being used as given: x
// from 1.2 to 3.9 covers columns 1..3.
int PM_Generator_FillBoxInclusive(PM_Generator* generator, const PM_Box* box) {
    if (PM_VBGenerator* vb = PM_VBContext(generator)) {
        return PM_VBGenerator_FillBoxInclusive(vb, box);
    }
    int r = 0;
    PM_DLGenerator* g = Dl(generator, box, &r);
    return g == nullptr ? r : Box(g, box->y0, box->y1, F(box->x0), F(box->x1));
}

int PM_Generator_FillBox(PM_Generator* generator, const PM_Box* box) {
    if (PM_VBGenerator* vb = PM_VBContext(generator)) {
        return PM_VBGenerator_FillBox(vb, box);
    }
    int r = 0;
    PM_DLGenerator* g = Dl(generator, box, &r);
    if (g == nullptr) {
        return r;
    }
    const int32_t a = FCentre(box->x0);
    const int32_t b = FCentre(box->x1) - 1;
    // A box that covers no pixel centre is a success that draws nothing: x from 2.6 to 3.4 gives a
    // = 3 and b = 2. Without this test the reversed columns would go on to AddBox or PutSpan.
    return b < a ? 0 : Box(g, box->y0, box->y1, a, b);
}

// The coordinates are pixels already and both ends are inclusive, so no rounding is applied.
int PM_Generator_FillIntBox(PM_Generator* generator, const PM_PixelBox* box) {
    if (PM_VBGenerator* vb = PM_VBContext(generator)) {
        return PM_VBGenerator_FillIntBox(vb, box);
    }
    int r = 0;
    PM_DLGenerator* g = Dl(generator, box, &r);
    return g == nullptr ? r : Box(g, box->y0, box->y1, box->x0, box->x1);
}

int PM_Generator_FillTrapezoidInclusive(PM_Generator* generator, const PM_Trapezoid* trapezoid) {
    if (PM_VBGenerator* vb = PM_VBContext(generator)) {
        return PM_VBGenerator_FillTrapezoidInclusive(vb, trapezoid);
    }
    int r = 0;
    PM_DLGenerator* g = Dl(generator, trapezoid, &r);
    return g == nullptr ? r : Trapezoid(g, trapezoid, true);
}

int PM_Generator_FillTrapezoid(PM_Generator* generator, const PM_Trapezoid* trapezoid) {
    if (PM_VBGenerator* vb = PM_VBContext(generator)) {
        return PM_VBGenerator_FillTrapezoid(vb, trapezoid);
    }
    int r = 0;
    PM_DLGenerator* g = Dl(generator, trapezoid, &r);
    return g == nullptr ? r : Trapezoid(g, trapezoid, false);
}

int PM_Generator_FillIntSpan(PM_Generator* generator, const PM_Span* span) {
    if (PM_VBGenerator* vb = PM_VBContext(generator)) {
        return PM_VBGenerator_FillIntSpan(vb, span);
    }
    int r = 0;
    PM_DLGenerator* g = Dl(generator, span, &r);
    return g == nullptr ? r : Put(g, span->y, span->x0, span->x1);
}

// In the page-buffer branch the first failing span ends the loop, and the spans before it stay
// painted. The display-list branch hands over the whole array in one call after a single check of
// the handle.
int PM_Generator_FillIntSpans(PM_Generator* generator, const PM_Span* spans, int32_t count) {
    if (PM_VBGenerator* vb = PM_VBContext(generator)) {
        for (int32_t i = 0; i < count; ++i) {
            if (const int r = PM_VBGenerator_FillIntSpan(vb, &spans[i]); r != 0) {
                return r;
            }
        }
        return 0;
    }
    // Comes before Dl, so an empty list succeeds even with a null array or on a failed page.
    if (count <= 0) {
        return 0;
    }
    int r = 0;
    PM_DLGenerator* g = Dl(generator, spans, &r);
    if (g == nullptr) {
        return r;
    }
    // A span fails only through the generator's memory (which also marks a
    // failed page): until one does, the handle stays as checked.
    return PM_DLGenerator_PutSpans(g, spans, count) != 0 ? Fail(PM_DLGEN_LINE_WRITER) : 0;
}

// There is no page-buffer branch: such a handle, like a null one or null rows, gets an unreported
// 1.
int PM_Generator_FillCentreRows(PM_Generator* generator, const PM_CentreRows* rows) {
    if (generator == nullptr || generator->mode != PM_GENERATOR_DISPLAY_LIST || rows == nullptr) {
        return 1;
    }
    // As FillIntSpans, a failed page is refused only when a row has a span.
    if (static_cast<PM_DLGenerator*>(generator->context)->pageFailed) {
        // _mm_set_pd takes the high lane first, so left sits in the low lane and right in the high
        // one. The steps use the same layout, and one addition moves both edges down a row.
        __m128d edges = _mm_set_pd(rows->right, rows->left);
        const __m128d steps = _mm_set_pd(rows->rightStep, rows->leftStep);
        for (int32_t y = rows->y; y <= rows->last; ++y) {
            int32_t a, b;
            PM_CentreColumns(edges, &a, &b);
            edges = _mm_add_pd(edges, steps);
            // The row has a span when its columns are not reversed and they meet the window
            // x0..x1. Columns 5..9 against a window of 10..20 are skipped, as are columns 3..2.
            if (b >= a && b >= rows->x0 && a <= rows->x1) {
                return Fail(PM_DLGEN_LINE_PAGE_FAILED);
            }
        }
        // No row would have painted anything, so the failed page does not matter.
        return 0;
    }
    auto* g = static_cast<PM_DLGenerator*>(generator->context);
    return PM_DLGenerator_PutCentreRows(g, rows) != 0 ? Fail(PM_DLGEN_LINE_WRITER) : 0;
}

// A column is a box one pixel wide, so Box decides: up to 4 rows become spans, more become one
// object.
int PM_Generator_FillIntColumn(PM_Generator* generator, const PM_PixelColumn* column) {
    if (PM_VBGenerator* vb = PM_VBContext(generator)) {
        return PM_VBGenerator_FillIntColumn(vb, column);
    }
    int r = 0;
    PM_DLGenerator* g = Dl(generator, column, &r);
    return g == nullptr ? r : Box(g, column->y0, column->y1, column->x, column->x);
}

int PM_Generator_FillSpanInclusive(PM_Generator* generator, const PM_SpanParam* span) {
    if (PM_VBGenerator* vb = PM_VBContext(generator)) {
        return PM_VBGenerator_FillSpanInclusive(vb, span);
    }
    int r = 0;
    PM_DLGenerator* g = Dl(generator, span, &r);
    return g == nullptr ? r : Put(g, span->y, F(span->x0), F(span->x1));
}

// The end is exclusive after rounding: x from 1.0 to 4.0 gives columns 1..3, and a neighbour
// starting at 4.0 takes over at column 4 without overlap.
int PM_Generator_FillSpan(PM_Generator* generator, const PM_SpanParam* span) {
    if (PM_VBGenerator* vb = PM_VBContext(generator)) {
        return PM_VBGenerator_FillSpan(vb, span);
    }
    int r = 0;
    PM_DLGenerator* g = Dl(generator, span, &r);
    return g == nullptr ? r : Put(g, span->y, FCentre(span->x0), FCentre(span->x1) - 1);
}

int PM_Generator_FillColumnInclusive(PM_Generator* generator, const PM_ColumnParam* column) {
    if (PM_VBGenerator* vb = PM_VBContext(generator)) {
        return PM_VBGenerator_FillColumnInclusive(vb, column);
    }
    int r = 0;
    PM_DLGenerator* g = Dl(generator, column, &r);
    return g == nullptr ? r : Box(g, F(column->y0), F(column->y1), column->x, column->x);
}

int PM_Generator_FillColumn(PM_Generator* generator, const PM_ColumnParam* column) {
    if (PM_VBGenerator* vb = PM_VBContext(generator)) {
        return PM_VBGenerator_FillColumn(vb, column);
    }
    int r = 0;
    PM_DLGenerator* g = Dl(generator, column, &r);
    // No emptiness test is needed, unlike in FillBox, because the rounding is on the rows: y from
    // 2.6 to 3.4 gives rows 3..2, Box counts n = 0 and adds nothing.
    return g == nullptr
               ? r
               : Box(g, FCentre(column->y0), FCentre(column->y1) - 1, column->x, column->x);
}

// A one-pixel line between two points (the caller has added 0.5 to every
// value and ordered the points by y).
int PM_Generator_FillRectangle(PM_Generator* generator, const PM_Segment* segment) {
    if (PM_VBGenerator* vb = PM_VBContext(generator)) {
        return PM_VBGenerator_FillRectangle(vb, segment);
    }
    int r = 0;
    PM_DLGenerator* g = Dl(generator, segment, &r);
    if (g == nullptr) {
        return r;
    }
    // PM_SegmentRows hands back either single-row spans or one sloped line, given as a first row,
    // an x there, a step per row and a row count.
    return PM_SegmentRows(
        *segment, (g->lineFlag & PM_DL_LINE_ROP) != 0,
        [g](int32_t y, int32_t x0, int32_t x1) { return Put(g, y, x0, x1); },
        [g](int32_t firstRow, float x, float step, int64_t count) {
            // The count is 64-bit, and the limit is tested first so that the narrowing to int32_t
            // in the AddLine call cannot lose bits.
            return count > PM_DL_MAX_PAGE ||
                           PM_DLGenerator_AddLine(g, firstRow, x, step, int32_t(count)) != 0
                       ? Fail(PM_DLGEN_LINE_WRITER)
                       : 0;
        });
}

int PM_Generator_FillBitmapPart(PM_Generator* generator, const PM_BitmapPart* b) {
    if (PM_VBGenerator* vb = PM_VBContext(generator)) {
        return PM_VBGenerator_FillBitmapPart(vb, b);
    }
    int r = 0;
    PM_DLGenerator* g = Dl(generator, b, &r);
    if (g == nullptr) {
        return r;
    }
    // Bitmaps are copied or enlarged, never reduced. A null bits pointer fails here even when the
    // part is empty; FillBitmap tests in the other order and accepts an empty bitmap without bits.
    if (b->destinationWidth < b->sourceWidth || b->destinationHeight < b->sourceHeight ||
        b->bits == nullptr) {
        return Fail(PM_DLGEN_LINE_BITMAP_SIZE);
    }
    if (b->sourceWidth <= 0 || b->sourceHeight <= 0) {
        return 0;
    }
    // Done only after the checks, so a refused or empty part leaves the pending marks as they
    // were.
    if (Flush(g) != 0) {
        return 1;
    }
    // Runs come back relative to the destination's top left corner, with k as the row and x0..x1
    // inclusive, and are moved by b->x and b->y on the way to Put.
    return PM_ForEachBitmapPartRun(
        *b, 0, b->destinationHeight - 1,
        [&](int32_t k, int32_t x0, int32_t x1) { return Put(g, b->y + k, b->x + x0, b->x + x1); });
}

int PM_Generator_FillBitmap(PM_Generator* generator, const PM_Bitmap* b) {
    if (PM_VBGenerator* vb = PM_VBContext(generator)) {
        return PM_VBGenerator_FillBitmap(vb, b);
    }
    int r = 0;
    PM_DLGenerator* g = Dl(generator, b, &r);
    if (g == nullptr) {
        return r;
    }
    if (b->width <= 0 || b->height <= 0) {
        return 0;
    }
    if (b->bits == nullptr) {
        return Fail(PM_DLGEN_LINE_BITMAP_SIZE);
    }
    if (Flush(g) != 0) {
        return 1;
    }
    return PM_ForEachBitmapRun(*b, [&](int32_t k, int32_t x0, int32_t x1) {
        return Put(g, b->y + k, b->x + x0, b->x + x1);
    });
}

namespace {

// A checked run list's spans into the display list, after what is pending.
int PutListRuns(PM_DLGenerator* g, const PM_RunList* list) {
    if (Flush(g) != 0) {
        return 1;
    }
    return PM_DLGenerator_PutRuns(g, list) != 0 ? Fail(PM_DLGEN_LINE_WRITER) : 0;
}

} // namespace

int PM_Generator_FillRunList(PM_Generator* generator, const PM_RunList* list) {
    if (PM_VBGenerator* vb = PM_VBContext(generator)) {
        return PM_VBGenerator_FillRunList(vb, list);
    }
    int r = 0;
    PM_DLGenerator* g = Dl(generator, list, &r);
    if (g == nullptr) {
        return r;
    }
    // The format is checked before the emptiness tests, so a list of another format fails even if
    // it has no runs.
    if (list->format != 1) {
        return Fail(PM_DLGEN_LINE_RUN_FORMAT);
    }
    // An empty list returns before the flush, so pending marks stay pending.
    if (list->rowCount == 0 || list->runTotal == 0 || list->width == 0 || list->height == 0) {
        return 0;
    }
    // The rows' counts must stay within the run array.
    if (!PM_RunListCountsFit(*list)) {
        return Fail(PM_DLGEN_LINE_RUN_TOTAL);
    }
    return PutListRuns(g, list);
}

// Skips the format, emptiness and count tests of FillRunList. The caller must have made them,
// since PutRuns then reads the list on the strength of its own counts. On the page-buffer side
// both calls are the same.
int PM_Generator_FillCheckedRunList(PM_Generator* generator, const PM_RunList* list) {
    if (PM_VBGenerator* vb = PM_VBContext(generator)) {
        return PM_VBGenerator_FillRunList(vb, list);
    }
    int r = 0;
    PM_DLGenerator* g = Dl(generator, list, &r);
    if (g == nullptr) {
        return r;
    }
    return PutListRuns(g, list);
}

// --- Images ------------------------------------------------------------------------

int PM_Generator_StartImage(PM_Generator* generator, PM_ImageRecord* imageRecord) {
    if (PM_VBGenerator* vb = PM_VBContext(generator)) {
        return PM_VBGenerator_StartImage(vb, imageRecord);
    }
    int r = 0;
    PM_DLGenerator* g = Dl(generator, imageRecord, &r);
    if (g == nullptr) {
        return r;
    }
    // Earlier marks go in before currentImage is changed, so they are not taken for part of this
    // image.
    if (Flush(g) != 0) {
        return 1;
    }
    // An R3 paint combines the image with its pattern.
    PM_DLPatternRef* pattern = g->ropKind == PM_ROP_KIND_R3 && g->currentPattern != 0
                                   ? reinterpret_cast<PM_DLPatternRef*>(g->base + g->currentPattern)
                                   : nullptr;
    PM_DLImageRef* image = nullptr;
    // Three outcomes: non-zero is an error that a fallback cannot cure, 0 with an image means it
    // is stored, and 0 with a null image means there was no room, which the fallback below may
    // provide.
    if (PM_DLRasterManager_StoreImage(g->rasterStore, imageRecord, &image, g->ropCode, pattern) !=
        0) {
        return Fail(PM_DLGEN_LINE_IMAGE_STORE);
    }
    if (image == nullptr) {
        SYS_DebugPrint(nullptr, "PM : Exec Fallback from [Lack of Heap Memory (Image)] \n");
        if (PM_DLGenerator_Fallback(g) != 0) {
            return Fail(PM_DLGEN_LINE_IMAGE_STORE);
        }
        // The pattern was restored under a new record.
        pattern = g->ropKind == PM_ROP_KIND_R3 && g->currentPattern != 0
                      ? reinterpret_cast<PM_DLPatternRef*>(g->base + g->currentPattern)
                      : nullptr;
        // The one retry. A second lack of room is final, so a null image now counts as a failure.
        if (PM_DLRasterManager_StoreImage(g->rasterStore, imageRecord, &image, g->ropCode,
                                          pattern) != 0 ||
            image == nullptr) {
            return Fail(PM_DLGEN_LINE_IMAGE_STORE);
        }
    }
    // Kept as an offset from base, with 0 meaning no open image. The calls below test for that.
    g->currentImage = PM_DLOffsetOf(g->base, image);
    // Stays set while the image is being filled in. ImageSpan refuses spans until BeginImageSpans
    // has cleared it.
    g->imageRegistered = 1;
    // Must be matched by SYS_ResumeFirstFit, which EndImage and BeginImageSpans call. Exactly one
    // of them should follow each successful StartImage.
    SYS_SuspendFirstFit(g->jobMemory);
    return 0;
}

// Closes an image in one call. The other way is BeginImageSpans, then ImageSpan for each span,
// then EndImageSpans.
int PM_Generator_EndImage(PM_Generator* generator, const PM_Span* spans, int32_t count) {
    if (PM_VBGenerator* vb = PM_VBContext(generator)) {
        return PM_VBGenerator_EndImage(vb, spans, count);
    }
    int r = 0;
    // There is no record to check, so the handle stands in for it. A null handle has already been
    // turned away by Dl's first test.
    PM_DLGenerator* g = Dl(generator, generator, &r);
    if (g == nullptr) {
        return r;
    }
    if (g->currentImage == 0) {
        return Fail(PM_DLGEN_LINE_IMAGE_CLOSED);
    }
    SYS_ResumeFirstFit(g->jobMemory);
    g->imageRegistered = 0;
    // Null spans are allowed and end the image without painting any.
    for (int32_t i = 0; spans != nullptr && i < count; ++i) {
        if (Put(g, spans[i].y, spans[i].x0, spans[i].x1) != 0) {
            // The image is ended on the failure path as well, so it does not stay open after a
            // span that could not be put.
            PM_DLGenerator_EndCurrentImage(g);
            return 1;
        }
    }
    PM_DLGenerator_EndCurrentImage(g);
    return 0;
}

int PM_Generator_BeginImageSpans(PM_Generator* generator) {
    if (PM_VBGenerator* vb = PM_VBContext(generator)) {
        return PM_VBGenerator_BeginImageSpans(vb);
    }
    int r = 0;
    PM_DLGenerator* g = Dl(generator, generator, &r);
    if (g == nullptr) {
        return r;
    }
    // Without an open image there is no suspension to undo, so the call fails before
    // SYS_ResumeFirstFit.
    if (g->currentImage == 0) {
        return Fail(PM_DLGEN_LINE_IMAGE_CLOSED);
    }
    SYS_ResumeFirstFit(g->jobMemory);
    g->imageRegistered = 0;
    return 0;
}

int PM_Generator_ImageSpan(PM_Generator* generator, const PM_Span* span) {
    if (PM_VBGenerator* vb = PM_VBContext(generator)) {
        return PM_VBGenerator_ImageSpan(vb, span);
    }
    int r = 0;
    PM_DLGenerator* g = Dl(generator, span, &r);
    if (g == nullptr) {
        return r;
    }
    // Needs an open image and a prior BeginImageSpans. A failing span does not end the image; that
    // is left to EndImageSpans.
    if (g->currentImage == 0 || g->imageRegistered) {
        return Fail(PM_DLGEN_LINE_IMAGE_CLOSED);
    }
    return Put(g, span->y, span->x0, span->x1);
}

// Neither resumes the memory nor clears imageRegistered, so BeginImageSpans has to come first.
int PM_Generator_EndImageSpans(PM_Generator* generator) {
    if (PM_VBGenerator* vb = PM_VBContext(generator)) {
        return PM_VBGenerator_EndImageSpans(vb);
    }
    int r = 0;
    PM_DLGenerator* g = Dl(generator, generator, &r);
    if (g == nullptr) {
        return r;
    }
    PM_DLGenerator_EndCurrentImage(g);
    return 0;
}

// Plain images exist only in the page-buffer generator: refused here.
int PM_Generator_StartPlainImage(PM_Generator* generator, PM_ImageRecord* imageRecord) {
    if (PM_VBGenerator* vb = PM_VBContext(generator)) {
        return PM_VBGenerator_StartPlainImage(vb, imageRecord);
    }
    int r = 0;
    // Dl runs first so that a bad handle or a failed page gives its own result. A good handle gets
    // the plain-image failure.
    return Dl(generator, generator, &r) == nullptr ? r : Fail(PM_DLGEN_LINE_PLAIN_IMAGE);
}
int PM_Generator_EndPlainImage(PM_Generator* generator, const PM_Span* spans, int32_t count) {
    if (PM_VBGenerator* vb = PM_VBContext(generator)) {
        return PM_VBGenerator_EndPlainImage(vb, spans, count);
    }
    int r = 0;
    return Dl(generator, generator, &r) == nullptr ? r : Fail(PM_DLGEN_LINE_PLAIN_IMAGE);
}
int PM_Generator_BeginPlainImageSpans(PM_Generator* generator) {
    if (PM_VBGenerator* vb = PM_VBContext(generator)) {
        return PM_VBGenerator_BeginPlainImageSpans(vb);
    }
    int r = 0;
    return Dl(generator, generator, &r) == nullptr ? r : Fail(PM_DLGEN_LINE_PLAIN_IMAGE);
}
int PM_Generator_PlainImageSpan(PM_Generator* generator, const PM_Span* span) {
    if (PM_VBGenerator* vb = PM_VBContext(generator)) {
        return PM_VBGenerator_PlainImageSpan(vb, span);
    }
    int r = 0;
    // The handle is passed instead of span, as the call is refused whether or not span is null.
    return Dl(generator, generator, &r) == nullptr ? r : Fail(PM_DLGEN_LINE_PLAIN_IMAGE);
}
int PM_Generator_EndPlainImageSpans(PM_Generator* generator) {
    if (PM_VBGenerator* vb = PM_VBContext(generator)) {
        return PM_VBGenerator_EndPlainImageSpans(vb);
    }
    int r = 0;
    return Dl(generator, generator, &r) == nullptr ? r : Fail(PM_DLGEN_LINE_PLAIN_IMAGE);
}
