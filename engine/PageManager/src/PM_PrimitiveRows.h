// The rows of the page manager's stepped primitives, trapezoids and one-pixel
// segments. Both generators walk them the same way: the display-list
// generator records a long trapezoid, and the middle rows of a segment, as
// one object; the page-buffer generator paints the rows that object gives
// (PM_DLFormat.h's readings of its 16.16 values). Every other row goes out as
// a span: row(y, x0, x1) -> 0, or non-zero to stop (the result is passed on).
#pragma once

#include <cmath>
#include <cstdint>

#include "PM_Rounding.h"
#include "PM_Types.h"
#include "vast/saturate.h"

// The most rows one object may cover (pages are at most 32,767 lines).
inline constexpr int64_t PM_OBJECT_MAX_ROWS = 32768;

// A trapezoid: one row when y0 = y1, nothing when y1 < y0; more than 4 rows
// become object(y0, x0, x1, dx0, dx1, rows) (values narrowed to single
// precision) when `objects` is set; otherwise row by row, the edges stepping
// in double precision, with inclusive (f(x0) .. f(x1)) or pixel-centre
// (f(x0 + 0.5) .. f(x1 + 0.5) - 1) rounding.
template <typename Row, typename Object>
int PM_TrapezoidRows(const PM_Trapezoid& t, bool inclusive, bool objects, Row row, Object object) {
    if (t.y1 < t.y0) {
        return 0;
    }
    auto span = [&](int32_t y, double x0, double x1) {
        return inclusive ? row(y, PM_RoundDown(x0), PM_RoundDown(x1))
                         : row(y, PM_RoundCentre(x0), PM_RoundCentre(x1) - 1);
    };
    if (t.y0 == t.y1) {
        return span(t.y0, t.x0, t.x1);
    }
    const int64_t n = int64_t(t.y1) - t.y0 + 1;
    if (n > 4 && objects && n <= PM_OBJECT_MAX_ROWS) {
        return object(t.y0, float(t.x0), float(t.x1), float(t.dx0), float(t.dx1), int32_t(n));
    }
    // Pixel-centre rows whose edges stay within 2^30 of 0 (NaN and
    // infinities do not): both ends of a row rounded at once, as one end at a
    // time would round them.
    if (!inclusive && std::fabs(t.x0) + std::fabs(t.dx0) * double(n) < 0x1p30 &&
        std::fabs(t.x1) + std::fabs(t.dx1) * double(n) < 0x1p30) {
        __m128d edges = _mm_set_pd(t.x1, t.x0);
        const __m128d steps = _mm_set_pd(t.dx1, t.dx0);
        for (int32_t y = t.y0; y <= t.y1; ++y) {
            int32_t a;
            int32_t b;
            PM_CentreColumns(edges, &a, &b);
            if (const int r = row(y, a, b); r != 0) {
                return r;
            }
            edges = _mm_add_pd(edges, steps);
        }
        return 0;
    }
    double x0 = t.x0;
    double x1 = t.x1;
    for (int32_t y = t.y0; y <= t.y1; ++y) {
        if (const int r = span(y, x0, x1); r != 0) {
            return r;
        }
        x0 += t.dx0;
        x1 += t.dx1;
    }
    return 0;
}

// A one-pixel segment between two points (the caller has added 0.5 to every
// value and ordered the points by y). Each row gets the span from f of the
// smaller to f of the larger x where the segment enters and leaves it. The
// middle rows, when there are 4 or more or `lineObject` is set, become
// middle(first row, x at its top, step per row, rows) (single precision).
template <typename Row, typename Middle>
int PM_SegmentRows(const PM_Segment& segment, bool lineObject, Row row, Middle middle) {
    const double x0 = segment.x0;
    const double y0 = segment.y0;
    const double x1 = segment.x1;
    const double y1 = segment.y1;
    const int32_t r0 = vast::saturate_cast<int32_t>(y0);
    const int32_t r1 = vast::saturate_cast<int32_t>(y1);
    auto between = [&](int32_t y, double a, double b) {
        return a < b ? row(y, PM_RoundDown(a), PM_RoundDown(b))
                     : row(y, PM_RoundDown(b), PM_RoundDown(a));
    };
    if (r0 == r1) {
        return between(r0, x0, x1);
    }
    if (y1 - y0 <= 1) {
        // One row boundary: xm is the segment's x where it crosses it.
        const double xm = (std::floor(y1) - y0) * (x1 - x0) / (y1 - y0) + x0;
        if (const int r = between(r0, x0, xm); r != 0) {
            return r;
        }
        return between(r1, x1, xm);
    }
    const double s = (x1 - x0) / (y1 - y0);
    const double first = std::floor(y0 + 1);
    const double last = std::floor(y1);
    const double gx = (first - y0) * s + x0; // x at the top of the first middle row
    const double hx = (last - y1) * s + x1;  // x at the top of the last row
    if (const int r = between(r0, x0, gx); r != 0) {
        return r;
    }
    const int32_t firstRow = vast::saturate_cast<int32_t>(first);
    const int64_t count = int64_t(vast::saturate_cast<int32_t>(last)) - firstRow;
    if (count > 0) {
        if (count >= 4 || lineObject) {
            if (const int r = middle(firstRow, float(gx), float(s), count); r != 0) {
                return r;
            }
        } else {
            double t = gx;
            for (int32_t i = 0; i < int32_t(count); ++i) {
                const int r = s > 0 ? row(firstRow + i, PM_RoundDown(t), PM_RoundDown(t + s))
                                    : row(firstRow + i, PM_RoundDown(t + s), PM_RoundDown(t));
                if (r != 0) {
                    return r;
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
