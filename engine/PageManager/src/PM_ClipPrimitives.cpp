// Rounding and clipping of the page manager's primitives. While a clip
// figure is built (states 1..5) the Build operations rasterise a primitive
// into spans and boxes for the installed span and box operations. While
// drawing (state 0) the Draw operations clip it: against a rectangle clip a
// primitive wholly inside goes to the generator as the caller's record and a
// box or column partly inside as one clipped integer shape; everything else
// goes row by row through PM_ClipManager_ClipSpan. Images get the span list
// of their visible part once, at their start.
//
// Row loops only visit the page's lines: rows off the page draw nothing and
// the figure operations ignore them, so skipping them changes no pixel.
#include <algorithm>
#include <cmath>

#include <emmintrin.h>

#include "PM_BitmapRuns.h"
#include "PM_ClipManager.h"
#include "PM_Generator.h"
#include "PM_Rounding.h"
#include "SYS_Report.h"

namespace {

int Fail(int line) {
    return SYS_ReportFailure(PM_CLIP_MODULE, line);
}

// Inclusive (floor) and pixel-centre rounding.
constexpr auto Fl = PM_RoundDown;
constexpr auto Pc = PM_RoundCentre;

// The last pixel of a pixel-centre range ending at v: one before Pc(v), kept
// in range where Pc(v) is already the smallest integer.
int32_t PcLast(double v) {
    return int32_t(std::max<int64_t>(int64_t(Pc(v)) - 1, INT32_MIN));
}

int32_t Trunc(double v) {
    return vast::saturate_cast<int32_t>(v);
}

int SpanOp(PM_ClipManager* c, int32_t y, int32_t x0, int32_t x1) {
    return (c->spanOperation != nullptr ? c->spanOperation : PM_ClipManager_UnionSpan)(c, y, x0,
                                                                                       x1);
}

int BoxOp(PM_ClipManager* c, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    return (c->boxOperation != nullptr ? c->boxOperation : PM_ClipManager_UnionBox)(c, x0, y0, x1,
                                                                                    y1);
}

bool IsRect(const PM_ClipManager* c) {
    return c->currentKind == PM_CLIPKIND_RECT;
}

// Rectangle clip tests of an extent x0..x1 by y0..y1.
bool Inside(const PM_ClipRect& r, int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
    return x0 >= r.x0 && y0 >= r.y0 && x1 <= r.x1 && y1 <= r.y1;
}
bool Disjoint(const PM_ClipRect& r, int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
    return r.y1 < y0 || y1 < r.y0 || r.x1 < x0 || x1 < r.x0;
}

// Rows y0..y1 limited to the page.
bool PageRows(const PM_ClipManager* c, int64_t y0, int64_t y1, int32_t* first, int32_t* last) {
    *first = int32_t(std::max<int64_t>(y0, 0));
    *last = int32_t(std::min<int64_t>(y1, int64_t(c->pageHeight) - 1));
    return *first <= *last;
}

// Calls f(row) for rows y0..y1 on the page; the first non-zero result ends
// the walk and is returned.
template <typename F> int ForRows(const PM_ClipManager* c, int64_t y0, int64_t y1, F f) {
    int32_t first;
    int32_t last;
    if (!PageRows(c, y0, y1, &first, &last)) {
        return 0;
    }
    for (int32_t y = first; y <= last; ++y) {
        if (const int r = f(y); r != 0) {
            return r;
        }
    }
    return 0;
}

int Clip(PM_ClipManager* c, int32_t y, int32_t x0, int32_t x1) {
    return PM_ClipManager_ClipSpan(c, y, x0, x1);
}

// A span of a bit primitive: its position plus the row and columns within
// it, summed wide. A row past what an integer holds lies off every page and
// is dropped; columns are kept in range.
template <typename Op>
int Placed(Op op, int32_t x, int32_t y, int32_t row, int32_t x0, int32_t x1) {
    const int64_t py = int64_t(y) + row;
    if (py < INT32_MIN || py > INT32_MAX) {
        return 0;
    }
    auto keep = [](int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
    return op(int32_t(py), keep(int64_t(x) + x0), keep(int64_t(x) + x1));
}

// The span between a and b: floor of the smaller to floor of the larger.
void Between(double a, double b, int32_t* x0, int32_t* x1) {
    if (b > a) {
        *x0 = Fl(a);
        *x1 = Fl(b);
    } else {
        *x0 = Fl(b);
        *x1 = Fl(a);
    }
}

// --- Boxes -----------------------------------------------------------------------------

int BuildBox(PM_ClipManager* c, const PM_Box* box, bool inclusive) {
    const int32_t a = inclusive ? Fl(box->x0) : Pc(box->x0);
    const int32_t b = inclusive ? Fl(box->x1) : PcLast(box->x1);
    if (!inclusive && b < a) {
        return 0;
    }
    return BoxOp(c, a, box->y0, b, box->y1);
}

int DrawBox(PM_ClipManager* c, const PM_Box* box, bool inclusive) {
    const int32_t a = inclusive ? Fl(box->x0) : Pc(box->x0);
    const int32_t b = inclusive ? Fl(box->x1) : PcLast(box->x1);
    if (!inclusive && b < a) {
        return 0;
    }
    if (IsRect(c)) {
        const PM_ClipRect& r = c->currentRect;
        if (Inside(r, a, box->y0, b, box->y1)) {
            return inclusive ? PM_Generator_FillBoxInclusive(c->generator, box)
                             : PM_Generator_FillBox(c->generator, box);
        }
        if (Disjoint(r, a, box->y0, b, box->y1)) {
            return 0;
        }
        const PM_PixelBox clipped{std::max(box->y0, r.y0), std::min(box->y1, r.y1),
                                  std::max(a, r.x0), std::min(b, r.x1)};
        return PM_Generator_FillIntBox(c->generator, &clipped);
    }
    return ForRows(c, box->y0, box->y1,
                   [&](int32_t y) { return Clip(c, y, a, b) != 0 ? Fail(PM_CLIP_LINE_DRAW) : 0; });
}

// --- Spans and columns ---------------------------------------------------------------------

int DrawSpan(PM_ClipManager* c, int32_t y, int32_t a, int32_t b) {
    if (IsRect(c)) {
        const PM_ClipRect& r = c->currentRect;
        if (y < r.y0 || y > r.y1 || Disjoint(r, a, y, b, y)) {
            return 0;
        }
        const PM_Span span{int16_t(y), int16_t(std::max(a, r.x0)), int16_t(std::min(b, r.x1))};
        return PM_Generator_FillIntSpan(c->generator, &span);
    }
    return Clip(c, y, a, b);
}

int BuildColumn(PM_ClipManager* c, int32_t x, int32_t first, int32_t last, bool inclusive) {
    const int r = ForRows(c, first, last, [&](int32_t y) { return SpanOp(c, y, x, x); });
    if (r == 0) {
        return 0;
    }
    return inclusive ? 0 : Fail(PM_CLIP_LINE_BUILD);
}

int DrawColumn(PM_ClipManager* c, int32_t x, int32_t first, int32_t last, bool inclusive) {
    if (!inclusive && last < first) {
        return 0;
    }
    if (IsRect(c)) {
        const PM_ClipRect& r = c->currentRect;
        if (x < r.x0 || x > r.x1 || first > r.y1 || last < r.y0) {
            return 0;
        }
        const PM_PixelColumn column{int16_t(x), int16_t(std::max(first, r.y0)),
                                    int16_t(std::min(last, r.y1))};
        return PM_Generator_FillIntColumn(c->generator, &column);
    }
    const int r = ForRows(c, first, last, [&](int32_t y) { return Clip(c, y, x, x); });
    if (r == 0) {
        return 0;
    }
    return inclusive ? 0 : Fail(PM_CLIP_LINE_DRAW);
}

// --- Trapezoids ------------------------------------------------------------------------

// Rows a trapezoid's edges are summed over one by one; beyond them (rows no
// page has) they are advanced in one step, so the work stays bounded.
constexpr int64_t kSummedRows = 65536;

// Moves both edges of a trapezoid down by k rows.
void Advance(double* left, double* right, const PM_Trapezoid& t, int64_t k) {
    if (k <= 0) {
        return;
    }
    if (k > kSummedRows) {
        *left += double(k) * t.dx0;
        *right += double(k) * t.dx1;
        return;
    }
    for (int64_t i = 0; i < k; ++i) {
        *left += t.dx0;
        *right += t.dx1;
    }
}

// The pixel-centre columns of a trapezoid's first row, Pc(x0) .. PcLast(x1),
// and of its last row's edges stepped from them in one multiplication. While
// all four values lie within 2^30 of 0 they are rounded two at a time in the
// lanes of two registers (each narrowed to single precision, 0.5 added,
// truncated and stepped down where truncation went up); otherwise, NaN too,
// one by one.
void EndColumns(const PM_Trapezoid& t, int32_t* a0, int32_t* b0, int32_t* a1, int32_t* b1) {
    const double n = double(int64_t(t.y1) - t.y0);
    const __m128d first = _mm_set_pd(t.x1, t.x0);
    const __m128d last = _mm_add_pd(first, _mm_mul_pd(_mm_set1_pd(n), _mm_set_pd(t.dx1, t.dx0)));
    const __m128d half = _mm_set1_pd(0.5);
    const __m128d d0 = _mm_add_pd(_mm_cvtps_pd(_mm_cvtpd_ps(first)), half);
    const __m128d d1 = _mm_add_pd(_mm_cvtps_pd(_mm_cvtpd_ps(last)), half);
    const __m128d high = _mm_set1_pd(0x1p30);
    const __m128d low = _mm_set1_pd(-0x1p30);
    const __m128d within = _mm_and_pd(_mm_and_pd(_mm_cmplt_pd(d0, high), _mm_cmpgt_pd(d0, low)),
                                      _mm_and_pd(_mm_cmplt_pd(d1, high), _mm_cmpgt_pd(d1, low)));
    if (_mm_movemask_pd(within) == 3) {
        const auto floors = [](__m128d d) {
            const __m128i i = _mm_cvttpd_epi32(d);
            const __m128i up = _mm_castpd_si128(_mm_cmpgt_pd(_mm_cvtepi32_pd(i), d));
            return _mm_add_epi32(i, _mm_shuffle_epi32(up, _MM_SHUFFLE(3, 3, 2, 0)));
        };
        const __m128i f0 = floors(d0);
        const __m128i f1 = floors(d1);
        *a0 = _mm_cvtsi128_si32(f0);
        *b0 = _mm_cvtsi128_si32(_mm_srli_si128(f0, 4)) - 1;
        *a1 = _mm_cvtsi128_si32(f1);
        *b1 = _mm_cvtsi128_si32(_mm_srli_si128(f1, 4)) - 1;
        return;
    }
    *a0 = Pc(t.x0);
    *b0 = PcLast(t.x1);
    *a1 = Pc(t.x0 + n * t.dx0);
    *b1 = PcLast(t.x1 + n * t.dx1);
}

// The rows of a trapezoid on the page (false: none) and its edges at the
// first of them.
bool FirstPageRow(const PM_ClipManager* c, const PM_Trapezoid& t, int32_t* first, int32_t* last,
                  double* left, double* right) {
    if (!PageRows(c, t.y0, t.y1, first, last)) {
        return false;
    }
    *left = t.x0;
    *right = t.x1;
    Advance(left, right, t, int64_t(*first) - t.y0);
    return true;
}

// Rows y0..y1 of a pixel-centre trapezoid with edges summed row by row:
// f(row, first column, last column).
template <typename F> int CentreRows(const PM_ClipManager* c, const PM_Trapezoid& t, F f) {
    int32_t first;
    int32_t last;
    double left;
    double right;
    if (!FirstPageRow(c, t, &first, &last, &left, &right)) {
        return 0;
    }
    for (int32_t y = first; y <= last; ++y) {
        if (const int r = f(y, Pc(left), PcLast(right)); r != 0) {
            return r;
        }
        left += t.dx0;
        right += t.dx1;
    }
    return 0;
}

// The rows of a pixel-centre trapezoid under a rectangle clip, clipped as
// PM_ClipManager_ClipSpan clips them and handed to the generator a batch at
// a time (computing a row has no effect, so the rows after a failing one are
// still not drawn).
int RectRows(PM_ClipManager* c, const PM_Trapezoid& t) {
    constexpr int32_t kBatch = 128;
    PM_Span batch[kBatch];
    int32_t n = 0;
    const PM_ClipRect r = c->currentRect;
    const auto flush = [&] {
        const int result = PM_Generator_FillIntSpans(c->generator, batch, n);
        n = 0;
        return result != 0 ? Fail(PM_CLIP_LINE_GENERATOR) : 0;
    };
    const auto row = [&](int32_t y, int32_t a, int32_t b) {
        if (b < a || y < r.y0 || y > r.y1 || b < r.x0 || a > r.x1) {
            return 0;
        }
        batch[n++] = PM_Span{int16_t(y), int16_t(std::max(a, r.x0)), int16_t(std::min(b, r.x1))};
        return n == kBatch ? flush() : 0;
    };
    int result = 0;
    int32_t first;
    int32_t last;
    double left;
    double right;
    if (!FirstPageRow(c, t, &first, &last, &left, &right)) {
        return 0;
    }
    // Edges that stay within 2^30 of 0 over the rows (NaN and infinities do
    // not) round with a plain truncation: no value leaves the integer range.
    const double rows = double(last - first + 1);
    if (std::fabs(left) + std::fabs(t.dx0) * rows < 0x1p30 &&
        std::fabs(right) + std::fabs(t.dx1) * rows < 0x1p30) {
        // Both ends of a row at once (PM_CentreColumns), as one end at a
        // time would round them. Rows above the clip only step their edges,
        // as computing them would.
        __m128d edges = _mm_set_pd(right, left);
        const __m128d steps = _mm_set_pd(t.dx1, t.dx0);
        const int32_t stop = std::min(last, r.y1);
        int32_t y = first;
        for (; y < r.y0 && y <= stop; ++y) {
            edges = _mm_add_pd(edges, steps);
        }
        if (y > stop) {
            return 0;
        }
        // The rows left lie within the clip's lines: only the columns are
        // clipped. A display list codes them as they are made.
        if (c->generator != nullptr && c->generator->mode == PM_GENERATOR_DISPLAY_LIST) {
            alignas(16) double at[2];
            _mm_store_pd(at, edges);
            const PM_CentreRows centre{y, stop, at[0], at[1], t.dx0, t.dx1, r.x0, r.x1};
            if (PM_Generator_FillCentreRows(c->generator, &centre) != 0) {
                Fail(PM_CLIP_LINE_GENERATOR);
                return Fail(PM_CLIP_LINE_DRAW);
            }
            return 0;
        }
        for (; y <= stop; ++y) {
            int32_t a, b;
            PM_CentreColumns(edges, &a, &b);
            edges = _mm_add_pd(edges, steps);
            if (b < a || b < r.x0 || a > r.x1) {
                continue;
            }
            batch[n++] = PM_Span{int16_t(y), int16_t(std::max(a, r.x0)), int16_t(std::min(b, r.x1))};
            if (n == kBatch && (result = flush()) != 0) {
                break;
            }
        }
    } else {
        result = CentreRows(c, t, row);
    }
    if (result == 0 && n > 0) {
        result = flush();
    }
    return result != 0 ? Fail(PM_CLIP_LINE_DRAW) : 0;
}

// A trapezoid under a rectangle clip that is neither wholly inside it nor
// wholly outside (by its end rows' columns), or whose first or last row
// holds no pixel centre (the tip of a triangle, a pen's thin top band),
// lying within the clip's lines. RectRows would write its rows (edges summed
// in double precision) cut to the clip's columns; here they go to a display
// list as one trapezoid, from the first row with a span to the last, when
// that gives every row the same span. An edge whose end rows both lie on or
// beyond the clip's side (a shape running off the page) is replaced by that
// side, an upright edge. A list's trapezoid of more than 4 rows starts at
// its first edges narrowed to single precision and steps in 16.16 fixed
// point (PM_DLRounded on each line), so each row is read both ways and a
// trapezoid covers only rows that agree (or are empty both ways). Fewer
// rows, or a raster operation, are written row by row from the same summed
// edges, so only the replaced edges need the comparison (there a row that
// differs leaves the whole trapezoid to the row path). ends are
// EndColumns' values. Answers 1 when the trapezoid was drawn (its result in
// *result), 0 when it is left to the row path.
int ClippedTrapezoid(PM_ClipManager* c, const PM_Trapezoid& t, const int32_t ends[4], int* result) {
    const PM_ClipRect& r = c->currentRect;
    if (t.y0 < r.y0 || t.y1 > r.y1 || c->generator == nullptr ||
        c->generator->mode != PM_GENERATOR_DISPLAY_LIST) {
        return 0;
    }
    // Edges within 2^14 of 0 over the rows (NaN and infinities are not):
    // the row path's plain truncation holds, and the list's fixed point
    // holds every starting edge and step, narrowed, without saturating.
    const double rows = double(t.y1 - t.y0 + 1);
    if (!(std::fabs(t.x0) + std::fabs(t.dx0) * rows < 0x1p14) ||
        !(std::fabs(t.x1) + std::fabs(t.dx1) * rows < 0x1p14)) {
        return 0;
    }
    const bool leftSide = ends[0] <= r.x0 && ends[2] <= r.x0;
    const bool rightSide = ends[1] >= r.x1 && ends[3] >= r.x1;
    __m128d edges = _mm_set_pd(t.x1, t.x0);
    const __m128d steps = _mm_set_pd(t.dx1, t.dx0);
    int32_t y = t.y0;
    int32_t a;
    int32_t b;
    for (;; ++y) {
        PM_CentreColumns(edges, &a, &b);
        if (std::min(b, r.x1) >= std::max(a, r.x0)) {
            break;
        }
        if (y == t.y1) {
            *result = 0; // no row holds a pixel centre inside the clip
            return 1;
        }
        edges = _mm_add_pd(edges, steps);
    }
    alignas(16) double at[2];
    _mm_store_pd(at, edges);
    PM_Trapezoid object{y, y, at[0], at[1], t.dx0, t.dx1};
    if (leftSide) {
        object.x0 = double(r.x0);
        object.dx0 = 0.0;
    }
    if (rightSide) {
        object.x1 = double(r.x1) + 1.0;
        object.dx1 = 0.0;
    }
    // Each row: the row path's span cut to the clip (a, b) against the
    // handed-over trapezoid's (ha, hb).
    const auto same = [](int32_t a, int32_t b, int32_t ha, int32_t hb) {
        return (a == ha && b == hb) || (b < a && hb < ha);
    };
    int32_t last = y;
    if ((c->generator->context == nullptr ||
         (static_cast<PM_DLGenerator*>(c->generator->context)->lineFlag & PM_DL_LINE_ROP) != 0) ||
        t.y1 - y + 1 <= 4) {
        // Row by row from the same summed edges, a replaced edge upright.
        for (int32_t k = y;;) {
            int32_t ca = std::max(a, r.x0);
            int32_t cb = std::min(b, r.x1);
            if (!same(ca, cb, leftSide ? r.x0 : a, rightSide ? r.x1 : b)) {
                return 0;
            }
            if (cb >= ca) {
                last = k;
            }
            if (k == t.y1) {
                break;
            }
            ++k;
            edges = _mm_add_pd(edges, steps);
            PM_CentreColumns(edges, &a, &b);
        }
        object.y1 = last;
        *result = PM_Generator_FillTrapezoid(c->generator, &object);
        return 1;
    }
    // The list's edges: the single-precision values in 16.16 fixed point (in
    // range: plain truncation), stepped with wrap-around, each line read as
    // trunc(single(v / 65536) + 0.5). Where a row reads otherwise, the rows
    // before it go out as one trapezoid and a new one starts there from the
    // summed edges; a row that reads otherwise even as a first row goes out
    // as RectRows writes it. Rows of a piece of 4 or fewer also go out
    // through RectRows, from the same summed edges. Such rows in a row (with
    // only rows empty both ways between them) go to RectRows at once from
    // the first one's edges, summed as here, so they come out as they would
    // one by one.
    const __m128d scale = _mm_set1_pd(65536.0);
    const __m128i fixedSteps = _mm_cvttpd_epi32(
        _mm_mul_pd(_mm_cvtps_pd(_mm_cvtpd_ps(_mm_set_pd(object.dx1, object.dx0))), scale));
    const __m128 unit = _mm_set1_ps(1.0f / 65536.0f);
    const __m128 half = _mm_set1_ps(0.5f);
    const __m128d side = _mm_set_pd(double(r.x1) + 1.0, double(r.x0));
    const __m128d replaced =
        _mm_castsi128_pd(_mm_set_epi64x(rightSide ? -1 : 0, leftSide ? -1 : 0));
    int32_t start = y; // the piece's first row
    __m128d seed = edges;
    // The rows waiting for RectRows (none while rowsTo < rowsFrom).
    int32_t rowsFrom = 0;
    int32_t rowsTo = -1;
    __m128d rowsSeed = edges;
    const auto putRows = [&]() {
        if (rowsTo < rowsFrom) {
            return 0;
        }
        alignas(16) double e[2];
        _mm_store_pd(e, rowsSeed);
        const int32_t to = rowsTo;
        rowsTo = rowsFrom - 1;
        return RectRows(c, PM_Trapezoid{rowsFrom, to, e[0], e[1], t.dx0, t.dx1});
    };
    // The piece start .. end (end: its last row with a span).
    const auto put = [&](int32_t end) {
        if (end < start) {
            return 0;
        }
        if (end - start + 1 <= 4) {
            if (rowsTo < rowsFrom) {
                rowsFrom = start;
                rowsSeed = seed;
            }
            rowsTo = end;
            return 0;
        }
        if (const int failed = putRows(); failed != 0) {
            return failed;
        }
        alignas(16) double h[2];
        _mm_store_pd(h, _mm_or_pd(_mm_and_pd(replaced, side), _mm_andnot_pd(replaced, seed)));
        const PM_Trapezoid piece{start, end, h[0], h[1], object.dx0, object.dx1};
        return PM_Generator_FillTrapezoid(c->generator, &piece);
    };
    const auto fixedOf = [&](__m128d at) {
        const __m128d handed = _mm_or_pd(_mm_and_pd(replaced, side), _mm_andnot_pd(replaced, at));
        return _mm_cvttpd_epi32(_mm_mul_pd(_mm_cvtps_pd(_mm_cvtpd_ps(handed)), scale));
    };
    // A line as the list reads it: left, right + 1.
    const auto readOf = [&](__m128i fixed) {
        return _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(_mm_cvtepi32_ps(fixed), unit), half));
    };
    __m128i seedFixed = fixedOf(edges);
    // The lines' fixed point of this row (low lanes) and the next.
    const auto pairOf = [&](__m128i at) {
        return _mm_unpacklo_epi64(at, _mm_add_epi32(at, fixedSteps));
    };
    const __m128i pairSteps = _mm_unpacklo_epi64(fixedSteps, fixedSteps);
    const __m128i twoSteps = _mm_add_epi32(pairSteps, pairSteps);
    __m128i fixed = pairOf(seedFixed);
    // The piece's last row with a span, from..to, by the list's reading (where
    // the rows agree, a row has a span both ways or neither), the lines'
    // fixed point stepped from the piece's first with wrap-around, as the
    // rows below sum them.
    const auto lastSpan = [&](int32_t from, int32_t to) {
        alignas(16) int32_t f[4];
        alignas(16) int32_t s[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(f), seedFixed);
        _mm_store_si128(reinterpret_cast<__m128i*>(s), fixedSteps);
        for (int32_t j = to; j >= from; --j) {
            const uint32_t n = uint32_t(j - from);
            const __m128i at = _mm_set_epi32(0, 0, int32_t(uint32_t(f[1]) + n * uint32_t(s[1])),
                                             int32_t(uint32_t(f[0]) + n * uint32_t(s[0])));
            const __m128i read = readOf(at);
            if (_mm_cvtsi128_si32(_mm_srli_si128(read, 4)) > _mm_cvtsi128_si32(read)) {
                return j;
            }
        }
        return from - 1;
    };
    // Each row is compared in 16-bit lanes: the row path's columns (the
    // floor of v + 0.5 taken as the truncation of v + 2^15 + 0.5, less 2^15:
    // for a single-precision v within 2^15 of 0, v + 0.5 is whole or at least
    // 2^-25 from a whole number, more than the sum's rounding moves it) cut
    // to the clip, against the
    // list's reading. The rows' columns lie within 2^14 + 1 of 0 and, as
    // some row has a span, so do the clip's columns where they cut a row;
    // clip columns or readings beyond the 16-bit range saturate to values
    // no row's column takes, so the lanes are equal exactly where the values
    // are. A row that differs is read again as ClippedTrapezoid's rows are.
    const __m128d biased = _mm_set1_pd(32768.5);
    const __m128i unbias = _mm_set_epi32(0, 0, 32768, 32768);
    const auto sat16 = [](int64_t v) {
        return int16_t(std::clamp<int64_t>(v, INT16_MIN, INT16_MAX));
    };
    const int16_t clipLeft = sat16(r.x0);
    const int16_t clipRight = sat16(int64_t(r.x1) + 1);
    const __m128i low = _mm_set_epi16(INT16_MIN, INT16_MIN, INT16_MIN, INT16_MIN, INT16_MIN,
                                      INT16_MIN, INT16_MIN, clipLeft);
    const __m128i high = _mm_set_epi16(INT16_MAX, INT16_MAX, INT16_MAX, INT16_MAX, INT16_MAX,
                                       INT16_MAX, clipRight, INT16_MAX);
    const __m128i lowPair = _mm_set_epi16(INT16_MIN, INT16_MIN, INT16_MIN, INT16_MIN, INT16_MIN,
                                          clipLeft, INT16_MIN, clipLeft);
    const __m128i highPair = _mm_set_epi16(INT16_MAX, INT16_MAX, INT16_MAX, INT16_MAX, clipRight,
                                           INT16_MAX, clipRight, INT16_MAX);
    const __m128i unbiasPair = _mm_set1_epi32(32768);
    for (int32_t k = y;;) {
        if (k < t.y1) {
            // Two rows at once, this one and the next: lanes 0..3 the row
            // path's, 4..7 the list's; where any differs, this row goes the
            // way below.
            const __m128d next = _mm_add_pd(edges, steps);
            const __m128i rowPath = _mm_sub_epi32(
                _mm_unpacklo_epi64(
                    _mm_cvttpd_epi32(_mm_add_pd(_mm_cvtps_pd(_mm_cvtpd_ps(edges)), biased)),
                    _mm_cvttpd_epi32(_mm_add_pd(_mm_cvtps_pd(_mm_cvtpd_ps(next)), biased))),
                unbiasPair);
            const __m128i cut = _mm_min_epi16(
                _mm_max_epi16(_mm_packs_epi32(rowPath, readOf(fixed)), lowPair), highPair);
            const __m128i equal =
                _mm_cmpeq_epi16(cut, _mm_shuffle_epi32(cut, _MM_SHUFFLE(1, 0, 3, 2)));
            if (_mm_movemask_epi8(equal) == 0xFFFF) {
                k += 2;
                if (k > t.y1) {
                    break;
                }
                edges = _mm_add_pd(next, steps);
                fixed = _mm_add_epi32(fixed, twoSteps);
                continue;
            }
        }
        // Lanes: the row path's left and right + 1, the list's.
        const __m128i both = _mm_sub_epi32(
            _mm_unpacklo_epi64(
                _mm_cvttpd_epi32(_mm_add_pd(_mm_cvtps_pd(_mm_cvtpd_ps(edges)), biased)),
                readOf(fixed)),
            unbias);
        const __m128i cut = _mm_min_epi16(_mm_max_epi16(_mm_packs_epi32(both, both), low), high);
        const __m128i equal =
            _mm_cmpeq_epi16(cut, _mm_shufflelo_epi16(cut, _MM_SHUFFLE(1, 0, 3, 2)));
        if ((_mm_movemask_epi8(equal) & 0xF) != 0xF) {
            alignas(16) int32_t v[4];
            _mm_store_si128(reinterpret_cast<__m128i*>(v), both);
            if (!same(std::max(v[0], r.x0), std::min(v[1] - 1, r.x1), v[2], v[3] - 1)) {
                if (k > start) {
                    // The piece so far; this row starts the next.
                    if (const int failed = put(lastSpan(start, k - 1)); failed != 0) {
                        *result = failed;
                        return 1;
                    }
                    start = k;
                    seed = edges;
                    seedFixed = fixedOf(edges);
                    fixed = pairOf(seedFixed);
                    continue;
                }
                // A first row that reads otherwise: this row alone.
                if (const int failed = put(k); failed != 0) {
                    *result = failed;
                    return 1;
                }
                if (k == t.y1) {
                    *result = putRows();
                    return 1;
                }
                ++k;
                edges = _mm_add_pd(edges, steps);
                start = k;
                seed = edges;
                seedFixed = fixedOf(edges);
                fixed = pairOf(seedFixed);
                continue;
            }
        }
        if (k == t.y1) {
            break;
        }
        ++k;
        edges = _mm_add_pd(edges, steps);
        fixed = _mm_add_epi32(fixed, pairSteps);
    }
    *result = put(lastSpan(start, t.y1));
    if (*result == 0) {
        *result = putRows();
    }
    return 1;
}

// The rows of an inclusive trapezoid: the plain spans floor(L) .. floor(R),
// or, when both edges lean the same way so steeply that a row's span would not
// reach the next row's, spans widened halfway towards their neighbours.
// f(row, first column, last column, L, R).
struct InclusiveRows {
    const PM_Trapezoid& t;
    bool widened = false;
    bool right = false; // leaning right (dx0 > 0)

    explicit InclusiveRows(const PM_Trapezoid& trapezoid) : t(trapezoid) {
        if (t.y1 <= t.y0 || !(t.dx0 * t.dx1 > 0)) {
            return;
        }
        // Edges at rows y0, y0 + 1, y1 and y1 + 1, summed as the rows are.
        const double l0 = t.x0, r0 = t.x1;
        double l1 = l0, r1 = r0;
        Advance(&l1, &r1, t, 1);
        double ly1 = l1, ry1 = r1;
        Advance(&ly1, &ry1, t, int64_t(t.y1) - t.y0 - 1);
        double l = ly1, r = ry1;
        Advance(&l, &r, t, 1);
        right = t.dx0 > 0;
        widened = right ? (r0 < l1 || ry1 < l) : (r1 < l0 || r < ly1);
    }

    template <typename F> int Walk(int64_t fromRow, int64_t toRow, F f) const {
        // Rows before fromRow - 1 are stepped over, rows after toRow not
        // visited.
        const int64_t start = std::max<int64_t>(t.y0, fromRow - 1);
        double l = t.x0;
        double r = t.x1;
        Advance(&l, &r, t, start - t.y0);
        double lp = l - t.dx0; // row i - 1
        double rp = r - t.dx1;
        for (int64_t y = start; y <= std::min<int64_t>(t.y1, toRow); ++y) {
            const double ln = l + t.dx0; // row i + 1
            const double rn = r + t.dx1;
            if (y >= fromRow && y <= toRow) {
                double a = l;
                double b = r;
                if (widened && right) {
                    if (y > t.y0) {
                        a = std::min(l, (l + rp) / 2);
                    }
                    if (y < t.y1) {
                        b = std::max(r, (r + ln) / 2);
                    }
                } else if (widened) {
                    if (y < t.y1) {
                        a = std::min(l, (l + rn) / 2);
                    }
                    if (y > t.y0) {
                        b = std::max(r, (r + lp) / 2);
                    }
                }
                if (const int result = f(int32_t(y), Fl(a), Fl(b), l, r); result != 0) {
                    return result;
                }
            }
            lp = l;
            rp = r;
            l = ln;
            r = rn;
        }
        return 0;
    }
};

// --- Segments ----------------------------------------------------------------------------

// The rows of a one-pixel segment (y0 <= y1): f(row, x0, x1).
template <typename F> int SegmentRows(const PM_ClipManager* c, const PM_Segment& s, F f) {
    const int32_t r0 = Trunc(s.y0);
    const int32_t r1 = Trunc(s.y1);
    int32_t a;
    int32_t b;
    if (r0 == r1) {
        Between(s.x0, s.x1, &a, &b);
        return f(r0, a, b);
    }
    if (s.y1 - s.y0 <= 1) {
        const double xm = s.x0 + (std::floor(s.y1) - s.y0) * (s.x1 - s.x0) / (s.y1 - s.y0);
        Between(s.x0, xm, &a, &b);
        if (const int r = f(r0, a, b); r != 0) {
            return r;
        }
        Between(xm, s.x1, &a, &b);
        return f(r1, a, b);
    }
    const double slope = (s.x1 - s.x0) / (s.y1 - s.y0);
    const double e = std::floor(s.y0 + 1);
    const double last = std::floor(s.y1);
    const double xe = s.x0 + (e - s.y0) * slope;
    const double xf = s.x1 + (last - s.y1) * slope;
    Between(s.x0, xe, &a, &b);
    if (const int r = f(r0, a, b); r != 0) {
        return r;
    }
    // Middle rows, x summed row by row; rows above the page are stepped over
    // at once and rows below it are not visited.
    int64_t row = Trunc(e);
    const int64_t end = std::min<int64_t>(Trunc(last), int64_t(c->pageHeight));
    double x = xe;
    if (row < 0) {
        x = xe + double(-row) * slope;
        row = 0;
    }
    for (; row < end; ++row) {
        const double next = x + slope;
        if (slope > 0) {
            a = Fl(x);
            b = Fl(next);
        } else {
            a = Fl(next);
            b = Fl(x);
        }
        if (const int r = f(int32_t(row), a, b); r != 0) {
            return r;
        }
        x = next;
    }
    // The last row once: where its top lies exactly at x1 (a vertical segment,
    // or one ending on a row boundary) the row above already has its span, and
    // writing it again would erase that pixel under XOR.
    Between(xf, s.x1, &a, &b);
    return f(r1, a, b);
}

// --- Images ----------------------------------------------------------------------------

void ReleaseImageList(PM_ClipManager* c) {
    if (c->imageSpans != nullptr) {
        SYS_Free(c->jobMemory, c->imageSpans);
        c->imageSpans = nullptr;
    }
    c->imageSpanCount = 0;
}

int StartImage(PM_ClipManager* c, PM_ImageRecord* image, bool plain) {
    if (image == nullptr) {
        return Fail(PM_CLIP_LINE_IMAGE_START);
    }
    if (c->imageOpen) {
        return Fail(PM_CLIP_LINE_IMAGE_OPEN);
    }
    ReleaseImageList(c);
    const PM_ImageArea& area = image->area;
    const int64_t x0 = area.x;
    const int64_t y0 = area.y;
    const int64_t x1 = x0 + int64_t(area.width) - 1;
    const int64_t y1 = y0 + int64_t(area.height) - 1;
    auto keep = [&](int64_t a) { return int32_t(std::clamp<int64_t>(a, INT32_MIN, INT32_MAX)); };
    c->deferredImage = PM_ClipRect{keep(x1), keep(y1), keep(x0), keep(y0)};
    if (c->currentKind == PM_CLIPKIND_RECT) {
        const PM_ClipRect& r = c->currentRect;
        if (x1 >= x0 && y1 >= y0 && !Disjoint(r, x0, y0, x1, y1)) {
            const int64_t first = std::max<int64_t>(y0, r.y0);
            const int64_t last = std::min<int64_t>(y1, r.y1);
            const int64_t n = last - first + 1;
            auto* list =
                static_cast<PM_Span*>(SYS_Alloc(c->jobMemory, size_t(n) * sizeof(PM_Span)));
            if (list == nullptr) {
                return Fail(PM_CLIP_LINE_IMAGE_LIST);
            }
            const int16_t a = int16_t(std::max<int64_t>(x0, r.x0));
            const int16_t b = int16_t(std::min<int64_t>(x1, r.x1));
            for (int64_t k = 0; k < n; ++k) {
                list[k] = PM_Span{int16_t(first + k), a, b};
            }
            c->imageSpans = list;
            c->imageSpanCount = int32_t(n);
        }
    } else if (c->currentKind == PM_CLIPKIND_FIGURE) {
        if (PM_ClipManager_ClipRect(c, keep(x0), keep(y0), keep(x1), keep(y1), &c->imageSpans,
                                    &c->imageSpanCount) != 0) {
            if (plain) {
                ReleaseImageList(c);
                return Fail(PM_CLIP_LINE_PLAIN_CLIP);
            }
            c->imageSpanCount = -1; // drawn span by span at its end
        }
    }
    const int r = plain ? PM_Generator_StartPlainImage(c->generator, image)
                        : PM_Generator_StartImage(c->generator, image);
    if (r != 0) {
        ReleaseImageList(c);
        return Fail(PM_CLIP_LINE_IMAGE_START);
    }
    c->imageOpen = 1;
    c->imagePlain = plain ? 1 : 0;
    return 0;
}

int EndImage(PM_ClipManager* c, bool plain) {
    if (!c->imageOpen || (c->imagePlain != 0) != plain) {
        return Fail(PM_CLIP_LINE_IMAGE_CLOSED);
    }
    c->imageOpen = 0;
    int r;
    if (c->imageSpanCount == -1) {
        const PM_ClipRect& d = c->deferredImage;
        r = plain ? PM_ClipManager_EmitPlainImageSpans(c, d.x0, d.y0, d.x1, d.y1)
                  : PM_ClipManager_EmitImageSpans(c, d.x0, d.y0, d.x1, d.y1);
    } else {
        r = plain ? PM_Generator_EndPlainImage(c->generator, c->imageSpans, c->imageSpanCount)
                  : PM_Generator_EndImage(c->generator, c->imageSpans, c->imageSpanCount);
    }
    ReleaseImageList(c);
    return r != 0 ? Fail(PM_CLIP_LINE_IMAGE_END) : 0;
}

int EmitSpans(PM_ClipManager* c, int32_t x0, int32_t y0, int32_t x1, int32_t y1, bool plain) {
    // The generator's first-fit allocation resumes at the begin, so both ends
    // are always called, whatever the clip lets through.
    if ((plain ? PM_Generator_BeginPlainImageSpans(c->generator)
               : PM_Generator_BeginImageSpans(c->generator)) != 0) {
        return Fail(PM_CLIP_LINE_IMAGE_SPANS);
    }
    const int r = ForRows(c, y0, y1, [&](int32_t y) {
        int32_t a = x0;
        int32_t b = x1;
        if (IsRect(c)) {
            const PM_ClipRect& rect = c->currentRect;
            if (y < rect.y0 || y > rect.y1) {
                return 0;
            }
            a = std::max(a, rect.x0);
            b = std::min(b, rect.x1);
            if (b < a) {
                return 0;
            }
        }
        if (c->currentKind == PM_CLIPKIND_EMPTY) {
            return 0;
        }
        // The pieces the clip lets pass, through the clip walk.
        if (c->currentKind == PM_CLIPKIND_FIGURE) {
            for (uint32_t n = c->currentLines[y]; n != 0;) {
                const PM_ClipNode* node = PM_NodePool_At(c->currentPool, n);
                if (node->x0 > b) {
                    break;
                }
                if (node->x1 >= a) {
                    const PM_Span span{int16_t(y), int16_t(std::max<int32_t>(a, node->x0)),
                                       int16_t(std::min<int32_t>(b, node->x1))};
                    if ((plain ? PM_Generator_PlainImageSpan(c->generator, &span)
                               : PM_Generator_ImageSpan(c->generator, &span)) != 0) {
                        return 1;
                    }
                }
                n = node->next;
            }
            return 0;
        }
        const PM_Span span{int16_t(y), int16_t(a), int16_t(b)};
        return plain ? PM_Generator_PlainImageSpan(c->generator, &span)
                     : PM_Generator_ImageSpan(c->generator, &span);
    });
    const int e = plain ? PM_Generator_EndPlainImageSpans(c->generator)
                        : PM_Generator_EndImageSpans(c->generator);
    return r != 0 || e != 0 ? Fail(PM_CLIP_LINE_IMAGE_SPANS) : 0;
}

} // namespace

// --- Boxes -------------------------------------------------------------------------------

int PM_ClipManager_BuildBoxInclusive(PM_ClipManager* c, const PM_Box* box) {
    return BuildBox(c, box, true);
}
int PM_ClipManager_BuildBox(PM_ClipManager* c, const PM_Box* box) {
    return BuildBox(c, box, false);
}
int PM_ClipManager_DrawBoxInclusive(PM_ClipManager* c, const PM_Box* box) {
    return DrawBox(c, box, true);
}
int PM_ClipManager_DrawBox(PM_ClipManager* c, const PM_Box* box) {
    return DrawBox(c, box, false);
}

// --- Spans and columns ---------------------------------------------------------------------

int PM_ClipManager_BuildSpanInclusive(PM_ClipManager* c, const PM_SpanParam* span) {
    return SpanOp(c, span->y, Fl(span->x0), Fl(span->x1));
}

int PM_ClipManager_BuildSpan(PM_ClipManager* c, const PM_SpanParam* span) {
    return SpanOp(c, span->y, Pc(span->x0), PcLast(span->x1));
}

int PM_ClipManager_DrawSpanInclusive(PM_ClipManager* c, const PM_SpanParam* span) {
    return DrawSpan(c, span->y, Fl(span->x0), Fl(span->x1));
}

int PM_ClipManager_DrawSpan(PM_ClipManager* c, const PM_SpanParam* span) {
    const int32_t a = Pc(span->x0);
    const int32_t b = PcLast(span->x1);
    return b < a ? 0 : DrawSpan(c, span->y, a, b);
}

int PM_ClipManager_BuildColumnInclusive(PM_ClipManager* c, const PM_ColumnParam* column) {
    return BuildColumn(c, column->x, Fl(column->y0), Fl(column->y1), true);
}

int PM_ClipManager_BuildColumn(PM_ClipManager* c, const PM_ColumnParam* column) {
    return BuildColumn(c, column->x, Pc(column->y0), PcLast(column->y1), false);
}

int PM_ClipManager_DrawColumnInclusive(PM_ClipManager* c, const PM_ColumnParam* column) {
    return DrawColumn(c, column->x, Fl(column->y0), Fl(column->y1), true);
}

int PM_ClipManager_DrawColumn(PM_ClipManager* c, const PM_ColumnParam* column) {
    return DrawColumn(c, column->x, Pc(column->y0), PcLast(column->y1), false);
}

// --- Trapezoids ------------------------------------------------------------------------

int PM_ClipManager_BuildTrapezoid(PM_ClipManager* c, const PM_Trapezoid* t) {
    if (t->y1 < t->y0) {
        return 0;
    }
    if (t->y1 == t->y0) {
        return SpanOp(c, t->y0, Pc(t->x0), PcLast(t->x1));
    }
    const int r =
        CentreRows(c, *t, [c](int32_t y, int32_t a, int32_t b) { return SpanOp(c, y, a, b); });
    return r != 0 ? Fail(PM_CLIP_LINE_BUILD) : 0;
}

int PM_ClipManager_DrawTrapezoid(PM_ClipManager* c, const PM_Trapezoid* t) {
    if (t->y1 < t->y0) {
        return 0;
    }
    if (t->y1 == t->y0) {
        const int32_t a = Pc(t->x0);
        const int32_t b = PcLast(t->x1);
        return b < a ? 0 : DrawSpan(c, t->y0, a, b);
    }
    if (IsRect(c)) {
        int32_t ends[4]; // first row's columns, last row's
        EndColumns(*t, &ends[0], &ends[1], &ends[2], &ends[3]);
        if (ends[1] >= ends[0] && ends[3] >= ends[2]) {
            const int32_t left = t->dx0 < 0 ? ends[2] : ends[0];
            const int32_t right = t->dx1 < 0 ? ends[1] : ends[3];
            const PM_ClipRect& r = c->currentRect;
            if (Disjoint(r, left, t->y0, right, t->y1) || right < left) {
                return 0;
            }
            if (Inside(r, left, t->y0, right, t->y1)) {
                return PM_Generator_FillTrapezoid(c->generator, t);
            }
        }
        if (int drawn = 0; ClippedTrapezoid(c, *t, ends, &drawn) != 0) {
            return drawn;
        }
        return RectRows(c, *t);
    }
    const int r =
        CentreRows(c, *t, [c](int32_t y, int32_t a, int32_t b) { return Clip(c, y, a, b); });
    return r != 0 ? Fail(PM_CLIP_LINE_DRAW) : 0;
}

int PM_ClipManager_BuildTrapezoidInclusive(PM_ClipManager* c, const PM_Trapezoid* t) {
    if (t->y1 < t->y0) {
        return 0;
    }
    if (t->y1 == t->y0) {
        return SpanOp(c, t->y0, Fl(t->x0), Fl(t->x1));
    }
    const InclusiveRows rows(*t);
    const int r = rows.Walk(
        0, int64_t(c->pageHeight) - 1,
        [c](int32_t y, int32_t a, int32_t b, double, double) { return SpanOp(c, y, a, b); });
    return r != 0 ? Fail(PM_CLIP_LINE_BUILD) : 0;
}

int PM_ClipManager_DrawTrapezoidInclusive(PM_ClipManager* c, PM_Trapezoid* t) {
    if (t->y1 < t->y0) {
        return 0;
    }
    if (t->y1 == t->y0) {
        return DrawSpan(c, t->y0, Fl(t->x0), Fl(t->x1));
    }
    const InclusiveRows rows(*t);
    const auto clip = [c](int32_t y, int32_t a, int32_t b, double, double) {
        return Clip(c, y, a, b);
    };
    if (!IsRect(c)) {
        return rows.Walk(0, int64_t(c->pageHeight) - 1, clip) != 0 ? Fail(PM_CLIP_LINE_DRAW) : 0;
    }
    const PM_ClipRect r = c->currentRect;
    const double n = double(int64_t(t->y1) - t->y0);
    const int32_t left = t->dx0 < 0 ? Fl(t->x0 + n * t->dx0) : Fl(t->x0);
    const int32_t right = t->dx1 < 0 ? Fl(t->x1) : Fl(t->x1 + n * t->dx1);
    if (Inside(r, left, t->y0, right, t->y1)) {
        return PM_Generator_FillTrapezoidInclusive(c->generator, t);
    }
    if (Disjoint(r, left, t->y0, right, t->y1)) {
        return 0;
    }
    if (rows.widened) {
        return rows.Walk(0, int64_t(c->pageHeight) - 1, clip) != 0 ? Fail(PM_CLIP_LINE_DRAW) : 0;
    }
    // Plain rows: runs of rows inside the clip's sides go to the generator as
    // sub-trapezoids, written into the caller's record; a row that crosses a
    // side goes through the clip on its own.
    const double dx0 = t->dx0;
    const double dx1 = t->dx1;
    const int32_t lastRow = std::min(t->y1, r.y1);
    bool open = false;
    PM_Trapezoid run{};
    auto handOver = [&]() {
        open = false;
        *t = run;
        return PM_Generator_FillTrapezoidInclusive(c->generator, t);
    };
    const int result = rows.Walk(std::max(t->y0, r.y0), lastRow,
                                 [&](int32_t y, int32_t a, int32_t b, double l, double rr) {
                                     if (a >= r.x0 && b <= r.x1) {
                                         if (!open) {
                                             open = true;
                                             run = PM_Trapezoid{y, y, l, rr, dx0, dx1};
                                         }
                                         run.y1 = y;
                                         return 0;
                                     }
                                     if (open && handOver() != 0) {
                                         return 1;
                                     }
                                     return Clip(c, y, a, b);
                                 });
    if (result != 0) {
        return Fail(PM_CLIP_LINE_DRAW);
    }
    if (open && handOver() != 0) {
        return Fail(PM_CLIP_LINE_DRAW);
    }
    return 0;
}

// --- Segments ----------------------------------------------------------------------------

int PM_ClipManager_BuildSegment(PM_ClipManager* c, const PM_Segment* s) {
    const int r =
        SegmentRows(c, *s, [c](int32_t y, int32_t a, int32_t b) { return SpanOp(c, y, a, b); });
    return r != 0 ? Fail(PM_CLIP_LINE_BUILD) : 0;
}

int PM_ClipManager_DrawSegment(PM_ClipManager* c, const PM_Segment* s) {
    if (IsRect(c)) {
        const int32_t a = Fl(std::min(s->x0, s->x1));
        const int32_t b = Fl(std::max(s->x0, s->x1));
        const int32_t r0 = Trunc(s->y0);
        const int32_t r1 = Trunc(s->y1);
        if (Inside(c->currentRect, a, r0, b, r1)) {
            return PM_Generator_FillRectangle(c->generator, s);
        }
        if (Disjoint(c->currentRect, a, r0, b, r1)) {
            return 0;
        }
    }
    const int r =
        SegmentRows(c, *s, [c](int32_t y, int32_t a, int32_t b) { return Clip(c, y, a, b); });
    return r != 0 ? Fail(PM_CLIP_LINE_DRAW) : 0;
}

// --- Bitmaps and run lists -----------------------------------------------------------------

int PM_ClipManager_BuildBitmap(PM_ClipManager* c, const PM_Bitmap* b) {
    if (b->width <= 0 || b->height <= 0) {
        return 0;
    }
    if (b->bits == nullptr) {
        return Fail(PM_CLIP_LINE_BITMAP);
    }
    const int r = PM_ForEachBitmapRun(*b, [&](int32_t k, int32_t x0, int32_t x1) {
        return Placed([c](int32_t y, int32_t a, int32_t e) { return SpanOp(c, y, a, e); }, b->x,
                      b->y, k, x0, x1);
    });
    return r != 0 ? Fail(PM_CLIP_LINE_BUILD) : 0;
}

int PM_ClipManager_DrawBitmap(PM_ClipManager* c, const PM_Bitmap* b) {
    if (b->width <= 0 || b->height <= 0) {
        return 0;
    }
    if (b->bits == nullptr) {
        return Fail(PM_CLIP_LINE_BITMAP);
    }
    const int64_t x1 = int64_t(b->x) + b->width - 1;
    const int64_t y1 = int64_t(b->y) + b->height - 1;
    if (IsRect(c)) {
        if (Inside(c->currentRect, b->x, b->y, x1, y1)) {
            return PM_Generator_FillBitmap(c->generator, b);
        }
        if (Disjoint(c->currentRect, b->x, b->y, x1, y1)) {
            return 0;
        }
    }
    const int r = PM_ForEachBitmapRun(*b, [&](int32_t k, int32_t x0, int32_t xe) {
        return Placed([c](int32_t y, int32_t a, int32_t e) { return Clip(c, y, a, e); }, b->x, b->y,
                      k, x0, xe);
    });
    return r != 0 ? Fail(PM_CLIP_LINE_DRAW) : 0;
}

namespace {

// 0: draw it; 1: nothing to draw; -1: a bad record (reported).
int CheckBitmapPart(const PM_BitmapPart* b) {
    if (b->sourceWidth <= 0 || b->sourceHeight <= 0) {
        return 1;
    }
    if (b->destinationWidth < b->sourceWidth || b->destinationHeight < b->sourceHeight ||
        b->bits == nullptr) {
        Fail(PM_CLIP_LINE_BITMAP);
        return -1;
    }
    return 0;
}

// The destination rows of an enlarged bitmap that lie on the page.
bool PartRows(const PM_ClipManager* c, const PM_BitmapPart* b, int32_t* first, int32_t* last) {
    const int64_t from = std::max<int64_t>(0, -int64_t(b->y));
    const int64_t to =
        std::min<int64_t>(int64_t(b->destinationHeight) - 1, int64_t(c->pageHeight) - 1 - b->y);
    if (from > to) {
        return false;
    }
    *first = int32_t(from);
    *last = int32_t(to);
    return true;
}

} // namespace

int PM_ClipManager_BuildBitmapPart(PM_ClipManager* c, const PM_BitmapPart* b) {
    if (const int check = CheckBitmapPart(b); check != 0) {
        return check < 0 ? 1 : 0;
    }
    int32_t first;
    int32_t last;
    if (!PartRows(c, b, &first, &last)) {
        return 0;
    }
    const int r = PM_ForEachBitmapPartRun(*b, first, last, [&](int32_t k, int32_t x0, int32_t x1) {
        return Placed([c](int32_t y, int32_t a, int32_t e) { return SpanOp(c, y, a, e); }, b->x,
                      b->y, k, x0, x1);
    });
    return r != 0 ? Fail(PM_CLIP_LINE_BUILD) : 0;
}

int PM_ClipManager_DrawBitmapPart(PM_ClipManager* c, const PM_BitmapPart* b) {
    if (const int check = CheckBitmapPart(b); check != 0) {
        return check < 0 ? 1 : 0;
    }
    const int64_t x1 = int64_t(b->x) + b->destinationWidth - 1;
    const int64_t y1 = int64_t(b->y) + b->destinationHeight - 1;
    if (IsRect(c)) {
        if (Inside(c->currentRect, b->x, b->y, x1, y1)) {
            return PM_Generator_FillBitmapPart(c->generator, b);
        }
        if (Disjoint(c->currentRect, b->x, b->y, x1, y1)) {
            return 0;
        }
    }
    int32_t first;
    int32_t last;
    if (!PartRows(c, b, &first, &last)) {
        return 0;
    }
    const int r = PM_ForEachBitmapPartRun(*b, first, last, [&](int32_t k, int32_t x0, int32_t xe) {
        return Placed([c](int32_t y, int32_t a, int32_t e) { return Clip(c, y, a, e); }, b->x, b->y,
                      k, x0, xe);
    });
    return r != 0 ? Fail(PM_CLIP_LINE_DRAW) : 0;
}

namespace {

// 0: draw it; 1: nothing to draw; -1: a bad record (reported).
int CheckRunList(const PM_RunList* r) {
    if (r->format != 1) {
        Fail(PM_CLIP_LINE_RUN_FORMAT);
        return -1;
    }
    if (r->rowCount == 0 || r->runTotal == 0 || r->width == 0 || r->height == 0) {
        return 1;
    }
    // The rows' counts must stay within the run array (a stamped list's
    // were summed when it was stored).
    if (r->stamp != 0 ? r->runsPerRow == nullptr || r->runs == nullptr
                      : !PM_RunListCountsFit(*r)) {
        Fail(PM_CLIP_LINE_RUN_TOTAL);
        return -1;
    }
    return 0;
}

} // namespace

int PM_ClipManager_BuildRunList(PM_ClipManager* c, const PM_RunList* list) {
    if (const int check = CheckRunList(list); check != 0) {
        return check < 0 ? 1 : 0;
    }
    const int r = PM_ForEachRun(*list, [&](int32_t j, int32_t x0, int32_t x1) {
        return Placed([c](int32_t y, int32_t a, int32_t e) { return SpanOp(c, y, a, e); }, list->x,
                      list->y, j, x0, x1);
    });
    return r != 0 ? Fail(PM_CLIP_LINE_BUILD) : 0;
}

int PM_ClipManager_DrawRunList(PM_ClipManager* c, const PM_RunList* list) {
    if (const int check = CheckRunList(list); check != 0) {
        return check < 0 ? 1 : 0;
    }
    if (IsRect(c)) {
        const int64_t x1 = int64_t(list->x) + list->width - 1;
        const int64_t y1 = int64_t(list->y) + list->height - 1;
        if (Inside(c->currentRect, list->x, list->y, x1, y1)) {
            return PM_Generator_FillCheckedRunList(c->generator, list); // checked above
        }
        if (Disjoint(c->currentRect, list->x, list->y, x1, y1)) {
            return 0;
        }
    }
    const int r = PM_ForEachRun(*list, [&](int32_t j, int32_t x0, int32_t x1) {
        return Placed([c](int32_t y, int32_t a, int32_t e) { return Clip(c, y, a, e); }, list->x,
                      list->y, j, x0, x1);
    });
    return r != 0 ? Fail(PM_CLIP_LINE_DRAW) : 0;
}

// --- Images ----------------------------------------------------------------------------

int PM_ClipManager_StartImage(PM_ClipManager* c, PM_ImageRecord* image) {
    return StartImage(c, image, false);
}
int PM_ClipManager_EndImage(PM_ClipManager* c) {
    return EndImage(c, false);
}
int PM_ClipManager_StartPlainImage(PM_ClipManager* c, PM_ImageRecord* image) {
    return StartImage(c, image, true);
}
int PM_ClipManager_EndPlainImage(PM_ClipManager* c) {
    return EndImage(c, true);
}
int PM_ClipManager_EmitImageSpans(PM_ClipManager* c, int32_t x0, int32_t y0, int32_t x1,
                                  int32_t y1) {
    return EmitSpans(c, x0, y0, x1, y1, false);
}
int PM_ClipManager_EmitPlainImageSpans(PM_ClipManager* c, int32_t x0, int32_t y0, int32_t x1,
                                       int32_t y1) {
    return EmitSpans(c, x0, y0, x1, y1, true);
}
