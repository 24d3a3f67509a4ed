// The page-buffer generator's primitives: every row of a primitive goes to
// the span painter at once. The rows are those the display-list generator
// records (PM_DLPrimitives.cpp): where it would write one trapezoid or
// edge-line object, the rows that object gives the renderer are painted.
// Spans are clipped to the page.
#include <algorithm>

#include "PM_BitmapRuns.h"
#include "PM_PrimitiveRows.h"
#include "PM_Rounding.h"
#include "PM_VBGenerator.h"
#include "SYS_Report.h"

namespace {

int Fail(int line) {
    return SYS_ReportFailure(PM_VBGEN_MODULE, line);
}

// 0 when the primitive can be painted; else the failure, reported with the
// record's line (no record) or as outside a page.
int Check(const PM_VBGenerator* g, const void* record, int line) {
    if (record == nullptr) {
        return Fail(line);
    }
    if (g->pageBuffer == nullptr) {
        return Fail(PM_VBGEN_LINE_NO_PAGE);
    }
    return 0;
}

// A paint with a raster operation other than the binary copy: the display
// list writes its trapezoids and segments row by row.
bool RopPaint(const PM_VBGenerator* g) {
    return g->ropKind == PM_ROP_KIND_R3 || g->ropCode != PM_R2_COPY;
}

// Paints x0..x1 of row y, clipped to the page; a span ending left of its
// start paints nothing. The painter's result.
int Span(PM_VBGenerator* g, int32_t y, int32_t x0, int32_t x1) {
    const PM_DLPage* page = g->page;
    if (y < 0 || y >= page->height) {
        return 0;
    }
    x0 = std::max(x0, 0);
    x1 = std::min(x1, page->width - 1);
    if (x1 < x0) {
        return 0;
    }
    return g->painter(g, y, x0, x1, g->pageBuffer + size_t(y) * size_t(g->rowStride));
}

// Rows y0..y1 (those on the page) of columns a..b.
int Rows(PM_VBGenerator* g, int32_t y0, int32_t y1, int32_t a, int32_t b) {
    const int32_t first = std::max(y0, 0);
    const int32_t last = std::min(y1, g->page->height - 1);
    for (int32_t y = first; y <= last; ++y) {
        if (Span(g, y, a, b) != 0) {
            return 1;
        }
    }
    return 0;
}

// The rows k of an object that starts on row y and covers `count` rows whose
// row k lies on the page: f(k, page row).
template <typename F> int ObjectRows(const PM_VBGenerator* g, int32_t y, int64_t count, F f) {
    const int64_t first = std::max<int64_t>(0, -int64_t(y));
    const int64_t end = std::min<int64_t>(count, int64_t(g->page->height) - y);
    for (int64_t k = first; k < end; ++k) {
        if (f(k, int32_t(y + k)) != 0) {
            return 1;
        }
    }
    return 0;
}

int Trapezoid(PM_VBGenerator* g, const PM_Trapezoid* t, bool inclusive) {
    return PM_TrapezoidRows(
        *t, inclusive, !RopPaint(g),
        [g](int32_t y, int32_t x0, int32_t x1) { return Span(g, y, x0, x1); },
        [g, inclusive](int32_t y, float x0, float x1, float dx0, float dx1, int32_t rows) {
            // The trapezoid object's edges, read line by line as the renderer
            // reads them (before each step).
            const int32_t left = PM_DLFixed(x0);
            const int32_t right = PM_DLFixed(x1);
            const int32_t leftStep = PM_DLFixed(dx0);
            const int32_t rightStep = PM_DLFixed(dx1);
            return ObjectRows(g, y, rows, [&](int64_t k, int32_t row) {
                const int32_t l = PM_DLAdvanced(left, leftStep, k);
                const int32_t r = PM_DLAdvanced(right, rightStep, k);
                return inclusive ? Span(g, row, PM_DLIntegerPart(l), PM_DLIntegerPart(r))
                                 : Span(g, row, PM_DLRounded(l), PM_DLRounded(r) - 1);
            });
        });
}

// Runs of a bitmap or a run list relative to (x, y).
auto RunPainter(PM_VBGenerator* g, int32_t x, int32_t y) {
    return [g, x, y](int32_t k, int32_t x0, int32_t x1) {
        return Span(g, y + k, x + x0, x + x1) != 0 ? 1 : 0;
    };
}

} // namespace

int PM_VBGenerator_FillBoxInclusive(PM_VBGenerator* g, const PM_Box* box) {
    if (const int r = Check(g, box, PM_VBGEN_LINE_BOX_INCLUSIVE); r != 0) {
        return r;
    }
    return Rows(g, box->y0, box->y1, PM_RoundDown(box->x0), PM_RoundDown(box->x1));
}

int PM_VBGenerator_FillBox(PM_VBGenerator* g, const PM_Box* box) {
    if (const int r = Check(g, box, PM_VBGEN_LINE_BOX); r != 0) {
        return r;
    }
    return Rows(g, box->y0, box->y1, PM_RoundCentre(box->x0), PM_RoundCentre(box->x1) - 1);
}

int PM_VBGenerator_FillIntBox(PM_VBGenerator* g, const PM_PixelBox* box) {
    if (const int r = Check(g, box, PM_VBGEN_LINE_INT_BOX); r != 0) {
        return r;
    }
    return Rows(g, box->y0, box->y1, box->x0, box->x1);
}

int PM_VBGenerator_FillTrapezoidInclusive(PM_VBGenerator* g, const PM_Trapezoid* trapezoid) {
    if (const int r = Check(g, trapezoid, PM_VBGEN_LINE_TRAPEZOID_INCLUSIVE); r != 0) {
        return r;
    }
    return Trapezoid(g, trapezoid, true);
}

int PM_VBGenerator_FillTrapezoid(PM_VBGenerator* g, const PM_Trapezoid* trapezoid) {
    if (const int r = Check(g, trapezoid, PM_VBGEN_LINE_TRAPEZOID); r != 0) {
        return r;
    }
    return Trapezoid(g, trapezoid, false);
}

int PM_VBGenerator_FillIntSpan(PM_VBGenerator* g, const PM_Span* span) {
    if (const int r = Check(g, span, PM_VBGEN_LINE_INT_SPAN); r != 0) {
        return r;
    }
    return Span(g, span->y, span->x0, span->x1);
}

int PM_VBGenerator_FillIntColumn(PM_VBGenerator* g, const PM_PixelColumn* column) {
    if (const int r = Check(g, column, PM_VBGEN_LINE_INT_COLUMN); r != 0) {
        return r;
    }
    return Rows(g, column->y0, column->y1, column->x, column->x);
}

int PM_VBGenerator_FillSpanInclusive(PM_VBGenerator* g, const PM_SpanParam* span) {
    if (const int r = Check(g, span, PM_VBGEN_LINE_SPAN_INCLUSIVE); r != 0) {
        return r;
    }
    return Span(g, span->y, PM_RoundDown(span->x0), PM_RoundDown(span->x1));
}

int PM_VBGenerator_FillSpan(PM_VBGenerator* g, const PM_SpanParam* span) {
    if (const int r = Check(g, span, PM_VBGEN_LINE_SPAN); r != 0) {
        return r;
    }
    return Span(g, span->y, PM_RoundCentre(span->x0), PM_RoundCentre(span->x1) - 1);
}

int PM_VBGenerator_FillColumnInclusive(PM_VBGenerator* g, const PM_ColumnParam* column) {
    if (const int r = Check(g, column, PM_VBGEN_LINE_COLUMN_INCLUSIVE); r != 0) {
        return r;
    }
    return Rows(g, PM_RoundDown(column->y0), PM_RoundDown(column->y1), column->x, column->x);
}

int PM_VBGenerator_FillColumn(PM_VBGenerator* g, const PM_ColumnParam* column) {
    if (const int r = Check(g, column, PM_VBGEN_LINE_COLUMN); r != 0) {
        return r;
    }
    return Rows(g, PM_RoundCentre(column->y0), PM_RoundCentre(column->y1) - 1, column->x,
                column->x);
}

int PM_VBGenerator_FillRectangle(PM_VBGenerator* g, const PM_Segment* segment) {
    if (const int r = Check(g, segment, PM_VBGEN_LINE_RECTANGLE); r != 0) {
        return r;
    }
    auto span = [g](int32_t y, int32_t x0, int32_t x1) {
        return Span(g, y, x0, x1) != 0 ? Fail(PM_VBGEN_LINE_SEGMENT_PAINT) : 0;
    };
    return PM_SegmentRows(*segment, RopPaint(g), span,
                          [g, &span](int32_t firstRow, float x, float step, int64_t count) {
                              // The edge-line object: each row from the integer
                              // part of x to that of x + step, x stepping on.
                              const int32_t start = PM_DLFixed(x);
                              const int32_t s = PM_DLFixed(step);
                              return ObjectRows(g, firstRow, count, [&](int64_t k, int32_t row) {
                                  const int32_t a = PM_DLIntegerPart(PM_DLAdvanced(start, s, k));
                                  const int32_t b =
                                      PM_DLIntegerPart(PM_DLAdvanced(start, s, k + 1));
                                  return span(row, std::min(a, b), std::max(a, b));
                              });
                          });
}

int PM_VBGenerator_FillBitmapPart(PM_VBGenerator* g, const PM_BitmapPart* b) {
    if (b == nullptr || b->bits == nullptr || b->destinationWidth < b->sourceWidth ||
        b->destinationHeight < b->sourceHeight) {
        return Fail(PM_VBGEN_LINE_BITMAP_PART);
    }
    if (const int r = Check(g, b, PM_VBGEN_LINE_BITMAP_PART); r != 0) {
        return r;
    }
    if (b->sourceWidth <= 0 || b->sourceHeight <= 0) {
        return 0;
    }
    // Only the destination rows on the page are walked.
    const int32_t first = int32_t(std::max<int64_t>(0, -int64_t(b->y)));
    const int32_t last =
        int32_t(std::min<int64_t>(b->destinationHeight - 1, int64_t(g->page->height) - 1 - b->y));
    return first > last ? 0 : PM_ForEachBitmapPartRun(*b, first, last, RunPainter(g, b->x, b->y));
}

int PM_VBGenerator_FillBitmap(PM_VBGenerator* g, const PM_Bitmap* b) {
    if (b == nullptr || b->bits == nullptr) {
        return Fail(PM_VBGEN_LINE_BITMAP);
    }
    if (const int r = Check(g, b, PM_VBGEN_LINE_BITMAP); r != 0) {
        return r;
    }
    if (b->width <= 0 || b->height <= 0) {
        return 0;
    }
    return PM_ForEachBitmapRun(*b, RunPainter(g, b->x, b->y));
}

int PM_VBGenerator_FillRunList(PM_VBGenerator* g, const PM_RunList* list) {
    if (const int r = Check(g, list, PM_VBGEN_LINE_RUN_LIST); r != 0) {
        return r;
    }
    if (list->format != 1) {
        return Fail(PM_VBGEN_LINE_RUN_FORMAT);
    }
    if (list->rowCount == 0 || list->runTotal == 0 || list->width == 0 || list->height == 0) {
        return 0;
    }
    // The rows' counts must stay within the run array.
    if (!PM_RunListCountsFit(*list)) {
        return Fail(PM_VBGEN_LINE_RUN_TOTAL);
    }
    return PM_ForEachRun(*list, RunPainter(g, list->x, list->y));
}

// --- Images ------------------------------------------------------------------------

namespace {

// Paints the spans of the current image; 1 when there is no image or a span
// could not be painted.
int ImageSpans(PM_VBGenerator* g, const PM_Span* spans, int32_t count) {
    if (g->currentImage == nullptr) {
        return Fail(PM_VBGEN_LINE_IMAGE_SPAN);
    }
    for (int32_t i = 0; spans != nullptr && i < count; ++i) {
        if (g->pageBuffer == nullptr) {
            return Fail(PM_VBGEN_LINE_NO_PAGE);
        }
        if (Span(g, spans[i].y, spans[i].x0, spans[i].x1) != 0) {
            return 1;
        }
    }
    return 0;
}

} // namespace

int PM_VBGenerator_StartImage(PM_VBGenerator* g, PM_ImageRecord* imageRecord) {
    if (imageRecord == nullptr) {
        return Fail(PM_VBGEN_LINE_IMAGE);
    }
    // A ternary paint combines the image with its pattern.
    PM_VBPattern* pattern = g->ropKind == PM_ROP_KIND_R3 ? g->currentPattern : nullptr;
    if (PM_VBRasterManager_StoreImage(g->rasterManager, imageRecord, &g->currentImage, g->ropCode,
                                      pattern) != 0) {
        return Fail(PM_VBGEN_LINE_IMAGE_STORE);
    }
    if (g->currentImage == nullptr) {
        return Fail(PM_VBGEN_LINE_IMAGE_NONE);
    }
    PM_VBGenerator_SelectPainter(g);
    SYS_SuspendFirstFit(g->jobMemory);
    return 0;
}

int PM_VBGenerator_EndImage(PM_VBGenerator* g, const PM_Span* spans, int32_t count) {
    SYS_ResumeFirstFit(g->jobMemory);
    return ImageSpans(g, spans, count);
}

int PM_VBGenerator_BeginImageSpans(PM_VBGenerator* g) {
    SYS_ResumeFirstFit(g->jobMemory);
    return 0;
}

int PM_VBGenerator_ImageSpan(PM_VBGenerator* g, const PM_Span* span) {
    SYS_ResumeFirstFit(g->jobMemory);
    return span == nullptr ? Fail(PM_VBGEN_LINE_IMAGE_SPAN) : ImageSpans(g, span, 1);
}

int PM_VBGenerator_EndImageSpans(PM_VBGenerator*) {
    return 0;
}

int PM_VBGenerator_StartPlainImage(PM_VBGenerator* g, PM_ImageRecord* imageRecord) {
    if (imageRecord == nullptr) {
        return Fail(PM_VBGEN_LINE_PLAIN_IMAGE);
    }
    g->plainImage = 1;
    // A plain image that could not be stored must not leave its flag behind:
    // the next image of the page would be painted as coverage.
    if (PM_VBRasterManager_StorePlainImage(g->rasterManager, imageRecord, &g->currentImage) != 0) {
        g->plainImage = 0;
        return Fail(PM_VBGEN_LINE_PLAIN_STORE);
    }
    if (g->currentImage == nullptr) {
        g->plainImage = 0;
        return Fail(PM_VBGEN_LINE_PLAIN_NONE);
    }
    PM_VBGenerator_SelectPainter(g);
    SYS_SuspendFirstFit(g->jobMemory);
    return 0;
}

int PM_VBGenerator_EndPlainImage(PM_VBGenerator* g, const PM_Span* spans, int32_t count) {
    SYS_ResumeFirstFit(g->jobMemory);
    const int r = ImageSpans(g, spans, count);
    g->plainImage = 0;
    return r;
}

int PM_VBGenerator_BeginPlainImageSpans(PM_VBGenerator* g) {
    SYS_ResumeFirstFit(g->jobMemory);
    return 0;
}

int PM_VBGenerator_PlainImageSpan(PM_VBGenerator* g, const PM_Span* span) {
    return PM_VBGenerator_ImageSpan(g, span);
}

int PM_VBGenerator_EndPlainImageSpans(PM_VBGenerator* g) {
    g->plainImage = 0;
    return 0;
}
