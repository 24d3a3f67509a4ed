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
#include "PM_Rounding.h"
#include "SYS_Report.h"
#include "vast/saturate.h"

namespace {

int Fail(int line) {
    return SYS_ReportFailure(PM_DLGEN_MODULE, line);
}

int32_t F(double v) {
    return PM_RoundDown(v);
}
int32_t FCentre(double v) {
    return PM_RoundCentre(v);
}

// The display-list generator of a handle, or null (with `result` set) when
// the handle cannot run display-list primitives.
PM_DLGenerator* Dl(PM_Generator* generator, const void* record, int* result) {
    if (generator == nullptr) {
        *result = 1;
        return nullptr;
    }
    if (generator->mode != PM_GENERATOR_DISPLAY_LIST) {
        *result = generator->mode == PM_GENERATOR_PAGE_BUFFER ? Fail(PM_DLGEN_LINE_PAGE_BUFFER) : 1;
        return nullptr;
    }
    if (record == nullptr) {
        *result = Fail(PM_DLGEN_LINE_NULL_RECORD);
        return nullptr;
    }
    auto* g = static_cast<PM_DLGenerator*>(generator->context);
    if (g->pageFailed) {
        *result = Fail(PM_DLGEN_LINE_PAGE_FAILED);
        return nullptr;
    }
    return g;
}

int Put(PM_DLGenerator* g, int32_t y, int32_t x0, int32_t x1) {
    return PM_DLGenerator_PutSpan(g, y, x0, x1) != 0 ? Fail(PM_DLGEN_LINE_WRITER) : 0;
}

// Rows y0..y1 of columns a..b: one column object for more than 4 rows,
// else a span a row.
int Box(PM_DLGenerator* g, int32_t y0, int32_t y1, int32_t a, int32_t b) {
    const int64_t n = int64_t(y1) - y0 + 1;
    if (n > 4) {
        if (n > PM_DL_MAX_PAGE + 1) {
            return Fail(PM_DLGEN_LINE_WRITER);
        }
        return PM_DLGenerator_AddBox(g, y0, a, b, int32_t(n)) != 0 ? Fail(PM_DLGEN_LINE_WRITER) : 0;
    }
    for (int32_t y = y0; y <= y1; ++y) {
        if (Put(g, y, a, b) != 0) {
            return 1;
        }
    }
    return 0;
}

int Trapezoid(PM_DLGenerator* g, const PM_Trapezoid* t, bool inclusive) {
    if (t->y1 < t->y0) {
        return 0;
    }
    if (t->y0 == t->y1) {
        return inclusive ? Put(g, t->y0, F(t->x0), F(t->x1))
                         : Put(g, t->y0, FCentre(t->x0), FCentre(t->x1) - 1);
    }
    const int64_t n = int64_t(t->y1) - t->y0 + 1;
    if (n > 4 && (g->lineFlag & PM_DL_LINE_ROP) == 0 && n <= PM_DL_MAX_PAGE + 1) {
        const auto add =
            inclusive ? PM_DLGenerator_AddTrapezoidInclusive : PM_DLGenerator_AddTrapezoid;
        return add(g, t->y0, float(t->x0), float(t->x1), float(t->dx0), float(t->dx1),
                   int32_t(n)) != 0
                   ? Fail(PM_DLGEN_LINE_WRITER)
                   : 0;
    }
    double x0 = t->x0;
    double x1 = t->x1;
    for (int32_t y = t->y0; y <= t->y1; ++y) {
        const int r = inclusive ? Put(g, y, F(x0), F(x1)) : Put(g, y, FCentre(x0), FCentre(x1) - 1);
        if (r != 0) {
            return 1;
        }
        x0 += t->dx0;
        x1 += t->dx1;
    }
    return 0;
}

int Flush(PM_DLGenerator* g) {
    return PM_DLGenerator_FlushMarks(g) != 0 ? Fail(PM_DLGEN_LINE_MARK_FLUSH) : 0;
}

} // namespace

int PM_Generator_FillBoxInclusive(PM_Generator* generator, const PM_Box* box) {
    int r = 0;
    PM_DLGenerator* g = Dl(generator, box, &r);
    return g == nullptr ? r : Box(g, box->y0, box->y1, F(box->x0), F(box->x1));
}

int PM_Generator_FillBox(PM_Generator* generator, const PM_Box* box) {
    int r = 0;
    PM_DLGenerator* g = Dl(generator, box, &r);
    if (g == nullptr) {
        return r;
    }
    const int32_t a = FCentre(box->x0);
    const int32_t b = FCentre(box->x1) - 1;
    return b < a ? 0 : Box(g, box->y0, box->y1, a, b);
}

int PM_Generator_FillIntBox(PM_Generator* generator, const PM_PixelBox* box) {
    int r = 0;
    PM_DLGenerator* g = Dl(generator, box, &r);
    return g == nullptr ? r : Box(g, box->y0, box->y1, box->x0, box->x1);
}

int PM_Generator_FillTrapezoidInclusive(PM_Generator* generator, const PM_Trapezoid* trapezoid) {
    int r = 0;
    PM_DLGenerator* g = Dl(generator, trapezoid, &r);
    return g == nullptr ? r : Trapezoid(g, trapezoid, true);
}

int PM_Generator_FillTrapezoid(PM_Generator* generator, const PM_Trapezoid* trapezoid) {
    int r = 0;
    PM_DLGenerator* g = Dl(generator, trapezoid, &r);
    return g == nullptr ? r : Trapezoid(g, trapezoid, false);
}

int PM_Generator_FillIntSpan(PM_Generator* generator, const PM_Span* span) {
    int r = 0;
    PM_DLGenerator* g = Dl(generator, span, &r);
    return g == nullptr ? r : Put(g, span->y, span->x0, span->x1);
}

int PM_Generator_FillIntColumn(PM_Generator* generator, const PM_PixelColumn* column) {
    int r = 0;
    PM_DLGenerator* g = Dl(generator, column, &r);
    return g == nullptr ? r : Box(g, column->y0, column->y1, column->x, column->x);
}

int PM_Generator_FillSpanInclusive(PM_Generator* generator, const PM_SpanParam* span) {
    int r = 0;
    PM_DLGenerator* g = Dl(generator, span, &r);
    return g == nullptr ? r : Put(g, span->y, F(span->x0), F(span->x1));
}

int PM_Generator_FillSpan(PM_Generator* generator, const PM_SpanParam* span) {
    int r = 0;
    PM_DLGenerator* g = Dl(generator, span, &r);
    return g == nullptr ? r : Put(g, span->y, FCentre(span->x0), FCentre(span->x1) - 1);
}

int PM_Generator_FillColumnInclusive(PM_Generator* generator, const PM_ColumnParam* column) {
    int r = 0;
    PM_DLGenerator* g = Dl(generator, column, &r);
    return g == nullptr ? r : Box(g, F(column->y0), F(column->y1), column->x, column->x);
}

int PM_Generator_FillColumn(PM_Generator* generator, const PM_ColumnParam* column) {
    int r = 0;
    PM_DLGenerator* g = Dl(generator, column, &r);
    return g == nullptr
               ? r
               : Box(g, FCentre(column->y0), FCentre(column->y1) - 1, column->x, column->x);
}

// A one-pixel line between two points (the caller has added 0.5 to every
// value and ordered the points by y).
int PM_Generator_FillRectangle(PM_Generator* generator, const PM_Segment* segment) {
    int r = 0;
    PM_DLGenerator* g = Dl(generator, segment, &r);
    if (g == nullptr) {
        return r;
    }
    const double x0 = segment->x0;
    const double y0 = segment->y0;
    const double x1 = segment->x1;
    const double y1 = segment->y1;
    const int32_t r0 = vast::saturate_cast<int32_t>(y0);
    const int32_t r1 = vast::saturate_cast<int32_t>(y1);
    // The span from f of the smaller of a, b to f of the larger.
    auto between = [&](int32_t row, double a, double b) {
        return a < b ? Put(g, row, F(a), F(b)) : Put(g, row, F(b), F(a));
    };
    if (r0 == r1) {
        return between(r0, x0, x1);
    }
    if (y1 - y0 <= 1) {
        // One row boundary: xm is the segment's x where it crosses it.
        const double xm = (std::floor(y1) - y0) * (x1 - x0) / (y1 - y0) + x0;
        if (between(r0, x0, xm) != 0) {
            return 1;
        }
        return between(r1, x1, xm);
    }
    const double s = (x1 - x0) / (y1 - y0);
    const double first = std::floor(y0 + 1);
    const double last = std::floor(y1);
    const double gx = (first - y0) * s + x0; // x at the top of the first middle row
    const double hx = (last - y1) * s + x1;  // x at the top of the last row
    if (between(r0, x0, gx) != 0) {
        return 1;
    }
    const int32_t firstRow = vast::saturate_cast<int32_t>(first);
    const int64_t count = int64_t(vast::saturate_cast<int32_t>(last)) - firstRow;
    if (count > 0) {
        if (count >= 4 || (g->lineFlag & PM_DL_LINE_ROP) != 0) {
            if (count > PM_DL_MAX_PAGE ||
                PM_DLGenerator_AddLine(g, firstRow, float(gx), float(s), int32_t(count)) != 0) {
                return Fail(PM_DLGEN_LINE_WRITER);
            }
        } else {
            double t = gx;
            for (int32_t i = 0; i < int32_t(count); ++i) {
                const int rr = s > 0 ? Put(g, firstRow + i, F(t), F(t + s))
                                     : Put(g, firstRow + i, F(t + s), F(t));
                if (rr != 0) {
                    return 1;
                }
                t += s;
            }
        }
    }
    // Where the last row's top lies exactly at x1 (every vertical segment and
    // every one ending on a row boundary), row r1 - 1 already holds its span
    // from the rows above: it is not written again, which under XOR would
    // erase that pixel.
    return between(r1, x1, hx);
}

int PM_Generator_FillBitmapPart(PM_Generator* generator, const PM_BitmapPart* b) {
    int r = 0;
    PM_DLGenerator* g = Dl(generator, b, &r);
    if (g == nullptr) {
        return r;
    }
    if (b->destinationWidth < b->sourceWidth || b->destinationHeight < b->sourceHeight ||
        b->bits == nullptr) {
        return Fail(PM_DLGEN_LINE_BITMAP_SIZE);
    }
    if (b->sourceWidth <= 0 || b->sourceHeight <= 0) {
        return 0;
    }
    if (Flush(g) != 0) {
        return 1;
    }
    return PM_ForEachBitmapPartRun(
        *b, 0, b->destinationHeight - 1,
        [&](int32_t k, int32_t x0, int32_t x1) { return Put(g, b->y + k, b->x + x0, b->x + x1); });
}

int PM_Generator_FillBitmap(PM_Generator* generator, const PM_Bitmap* b) {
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

int PM_Generator_FillRunList(PM_Generator* generator, const PM_RunList* list) {
    int r = 0;
    PM_DLGenerator* g = Dl(generator, list, &r);
    if (g == nullptr) {
        return r;
    }
    if (list->format != 1) {
        return Fail(PM_DLGEN_LINE_RUN_FORMAT);
    }
    if (list->rowCount == 0 || list->runTotal == 0 || list->width == 0 || list->height == 0) {
        return 0;
    }
    // The rows' counts must stay within the run array.
    if (!PM_RunListCountsFit(*list)) {
        return Fail(PM_DLGEN_LINE_RUN_TOTAL);
    }
    if (Flush(g) != 0) {
        return 1;
    }
    return PM_ForEachRun(*list, [&](int32_t j, int32_t x0, int32_t x1) {
        return Put(g, list->y + j, list->x + x0, list->x + x1);
    });
}

// --- Images ------------------------------------------------------------------------

int PM_Generator_StartImage(PM_Generator* generator, PM_ImageRecord* imageRecord) {
    int r = 0;
    PM_DLGenerator* g = Dl(generator, imageRecord, &r);
    if (g == nullptr) {
        return r;
    }
    if (Flush(g) != 0) {
        return 1;
    }
    // An R3 paint combines the image with its pattern.
    PM_DLPatternRef* pattern = g->ropKind == PM_ROP_KIND_R3 && g->currentPattern != 0
                                   ? reinterpret_cast<PM_DLPatternRef*>(g->base + g->currentPattern)
                                   : nullptr;
    PM_DLImageRef* image = nullptr;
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
        if (PM_DLRasterManager_StoreImage(g->rasterStore, imageRecord, &image, g->ropCode,
                                          pattern) != 0 ||
            image == nullptr) {
            return Fail(PM_DLGEN_LINE_IMAGE_STORE);
        }
    }
    g->currentImage = PM_DLOffsetOf(g->base, image);
    g->imageRegistered = 1;
    SYS_SuspendFirstFit(g->jobMemory);
    return 0;
}

int PM_Generator_EndImage(PM_Generator* generator, const PM_Span* spans, int32_t count) {
    int r = 0;
    PM_DLGenerator* g = Dl(generator, generator, &r);
    if (g == nullptr) {
        return r;
    }
    if (g->currentImage == 0) {
        return Fail(PM_DLGEN_LINE_IMAGE_CLOSED);
    }
    SYS_ResumeFirstFit(g->jobMemory);
    g->imageRegistered = 0;
    for (int32_t i = 0; spans != nullptr && i < count; ++i) {
        if (Put(g, spans[i].y, spans[i].x0, spans[i].x1) != 0) {
            PM_DLGenerator_EndCurrentImage(g);
            return 1;
        }
    }
    PM_DLGenerator_EndCurrentImage(g);
    return 0;
}

int PM_Generator_BeginImageSpans(PM_Generator* generator) {
    int r = 0;
    PM_DLGenerator* g = Dl(generator, generator, &r);
    if (g == nullptr) {
        return r;
    }
    if (g->currentImage == 0) {
        return Fail(PM_DLGEN_LINE_IMAGE_CLOSED);
    }
    SYS_ResumeFirstFit(g->jobMemory);
    g->imageRegistered = 0;
    return 0;
}

int PM_Generator_ImageSpan(PM_Generator* generator, const PM_Span* span) {
    int r = 0;
    PM_DLGenerator* g = Dl(generator, span, &r);
    if (g == nullptr) {
        return r;
    }
    if (g->currentImage == 0 || g->imageRegistered) {
        return Fail(PM_DLGEN_LINE_IMAGE_CLOSED);
    }
    return Put(g, span->y, span->x0, span->x1);
}

int PM_Generator_EndImageSpans(PM_Generator* generator) {
    int r = 0;
    PM_DLGenerator* g = Dl(generator, generator, &r);
    if (g == nullptr) {
        return r;
    }
    PM_DLGenerator_EndCurrentImage(g);
    return 0;
}

int PM_Generator_StartPlainImage(PM_Generator* generator, PM_ImageRecord*) {
    int r = 0;
    return Dl(generator, generator, &r) == nullptr ? r : Fail(PM_DLGEN_LINE_PLAIN_IMAGE);
}
int PM_Generator_EndPlainImage(PM_Generator* generator, const PM_Span*, int32_t) {
    int r = 0;
    return Dl(generator, generator, &r) == nullptr ? r : Fail(PM_DLGEN_LINE_PLAIN_IMAGE);
}
int PM_Generator_BeginPlainImageSpans(PM_Generator* generator) {
    int r = 0;
    return Dl(generator, generator, &r) == nullptr ? r : Fail(PM_DLGEN_LINE_PLAIN_IMAGE);
}
int PM_Generator_PlainImageSpan(PM_Generator* generator, const PM_Span*) {
    int r = 0;
    return Dl(generator, generator, &r) == nullptr ? r : Fail(PM_DLGEN_LINE_PLAIN_IMAGE);
}
int PM_Generator_EndPlainImageSpans(PM_Generator* generator) {
    int r = 0;
    return Dl(generator, generator, &r) == nullptr ? r : Fail(PM_DLGEN_LINE_PLAIN_IMAGE);
}
