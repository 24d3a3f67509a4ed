/*
 * Picks a drawing primitive at random, fills its descriptor with values that fit a page of the
 * given size, and wraps it in two closures: one draws it through a PM_Generator, the other asks
 * refraster for the rows it should cover. Both closures hold their own copy of the descriptor, so
 * they can run in either order, repeatedly, and after the source is gone. All randomness comes
 * from the caller's engine. Descriptors are filled by braced lists, which C++ evaluates left to
 * right, so the order of the draws is fixed.
 */
#include "RandomPrimitive.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace scene {

using refraster::SpanList;

// Both ends can come up, and lo must not exceed hi. The distribution is built anew for each call,
// so only the engine carries state from one draw to the next.
int32_t PrimitiveSource::Int(int32_t lo, int32_t hi) {
    return std::uniform_int_distribution<int32_t>(lo, hi)(rng_);
}

double PrimitiveSource::Real(double lo, double hi) {
    return std::uniform_real_distribution<double>(lo, hi)(rng_);
}

// The page must be large enough that no draw gets lo above hi: trapezoids need at least 2 rows and
// 2 columns, and the default case 12 rows.
RandomPrimitive PrimitiveSource::Next(bool records) {
    const int32_t w = w_;
    const int32_t hgt = h_;
    // The flag widens the range of this first draw, so the same engine state can lead to a
    // different primitive with records than without.
    switch (Int(0, records ? 12 : 10)) {
    case 0: {
        const int32_t y0 = Int(0, hgt - 1);
        // The two x values come in either order and are sorted into box below, because
        // refraster::Box takes x0 as the left edge and returns nothing when the right one falls
        // before it.
        const PM_Box b{y0, Int(y0, std::min(hgt - 1, y0 + 12)), Real(0, w - 1), Real(0, w - 1)};
        const PM_Box box{b.y0, b.y1, std::min(b.x0, b.x1), std::max(b.x0, b.x1)};
        return {[box](PM_Generator* g) { return PM_Generator_FillBox(g, &box); },
                [box](bool) { return refraster::Box(box); }};
    }
    case 1: {
        const int32_t y0 = Int(0, hgt - 1);
        const double a = Real(0, w - 1);
        const PM_Box box{y0, Int(y0, std::min(hgt - 1, y0 + 9)), a, Real(a, w - 1)};
        return {[box](PM_Generator* g) { return PM_Generator_FillBoxInclusive(g, &box); },
                [box](bool) { return refraster::BoxInclusive(box); }};
    }
    case 2: {
        const int32_t y0 = Int(0, hgt - 1);
        const int32_t x0 = Int(0, w - 1);
        const PM_PixelBox box{y0, Int(y0, std::min(hgt - 1, y0 + 7)), x0, Int(x0, w - 1)};
        return {[box](PM_Generator* g) { return PM_Generator_FillIntBox(g, &box); },
                [box](bool) { return refraster::IntBox(box); }};
    }
    // Two numbers lead here, so trapezoids come up twice as often as any other kind.
    case 3:
    case 4: {
        // Edges that stay on the page on every row.
        const int32_t y0 = Int(0, hgt - 2);
        const int32_t y1 = Int(y0, std::min(hgt - 1, y0 + 20));
        const int32_t n = y1 - y0;
        // Picks x on the first and on the last row and derives the step, so the rows between stay
        // within the same limits: 10 to 30 over n = 4 gives dx = 5 and rows at 10, 15, 20, 25, 30.
        // A single row has n = 0 and takes step 0 instead of dividing. The two edges are drawn
        // independently, so they can cross.
        auto edge = [&](double* x, double* dx) {
            const double end = Real(0.2, w - 1.2);
            *x = Real(0.2, w - 1.2);
            *dx = n > 0 ? (end - *x) / n : 0.0;
        };
        PM_Trapezoid t{y0, y1, 0, 0, 0, 0};
        edge(&t.x0, &t.dx0);
        edge(&t.x1, &t.dx1);
        const bool inclusive = Int(0, 1) == 1;
        return {[t, inclusive](PM_Generator* g) {
                    return inclusive ? PM_Generator_FillTrapezoidInclusive(g, &t)
                                     : PM_Generator_FillTrapezoid(g, &t);
                },
                [t, inclusive](bool rop) { return refraster::Trapezoid(t, inclusive, rop); }};
    }
    case 5: {
        const int16_t y = int16_t(Int(0, hgt - 1));
        const int16_t x0 = int16_t(Int(0, w - 1));
        // x1 can fall one or two columns before x0, which makes an empty span. The rows closure
        // then answers with an empty list, while the generator still gets the call.
        const PM_Span span{y, x0, int16_t(Int(x0 - 2, w - 1))};
        return {[span](PM_Generator* g) { return PM_Generator_FillIntSpan(g, &span); },
                [span](bool) { return span.x1 < span.x0 ? SpanList{} : refraster::IntSpan(span); }};
    }
    case 6: {
        const int16_t y0 = int16_t(Int(0, hgt - 1));
        const PM_PixelColumn column{int16_t(Int(0, w - 1)), y0,
                                    int16_t(Int(y0, std::min(hgt - 1, y0 + 10)))};
        return {[column](PM_Generator* g) { return PM_Generator_FillIntColumn(g, &column); },
                [column](bool) { return refraster::IntColumn(column); }};
    }
    case 7: {
        // Segments as the interface hands them: +0.5, ordered by y; some
        // vertical, some ending on a row boundary.
        double ya = Real(0.5, hgt - 0.5);
        double yb = Int(0, 3) == 0 ? std::floor(Real(1, hgt - 1)) : Real(0.5, hgt - 0.5);
        double xa = Real(0.5, w - 0.5);
        double xb = Int(0, 3) == 0 ? xa : Real(0.5, w - 0.5);
        // The x values move together with the y values, or the segment would turn into its mirror
        // image.
        if (yb < ya) {
            std::swap(ya, yb);
            std::swap(xa, xb);
        }
        const PM_Segment s{xa, ya, xb, yb};
        return {[s](PM_Generator* g) { return PM_Generator_FillRectangle(g, &s); },
                [s](bool rop) { return refraster::Segment(s, rop); }};
    }
    case 8: {
        const int32_t bw = Int(1, std::min(20, w));
        const int32_t bh = Int(1, std::min(10, hgt));
        // Rows are padded to whole bytes, so 20 columns take 3 bytes. The descriptor holds a bare
        // pointer into this vector, so both closures also capture the shared_ptr to keep the bits
        // alive.
        auto bits = std::make_shared<std::vector<uint8_t>>(size_t((bw + 7) / 8 * bh));
        for (uint8_t& b : *bits) {
            b = uint8_t(rng_());
        }
        const PM_Bitmap b{Int(0, w - bw),     Int(0, hgt - bh), bh, bw,
                          uint8_t(Int(0, 1)), bits->data()};
        return {[b, bits](PM_Generator* g) { return PM_Generator_FillBitmap(g, &b); },
                [b, bits](bool) { return refraster::Bitmap(b); }};
    }
    case 9: {
        const int32_t sw = Int(1, std::min(6, w));
        const int32_t sh = Int(1, std::min(6, hgt));
        // The destination is one to three times the source size, cut to the page, and never
        // smaller. refraster::BitmapPart relies on that, as it advances at most one source column
        // per destination column.
        const int32_t dw = Int(sw, std::min(3 * sw, w));
        const int32_t dh = Int(sh, std::min(3 * sh, hgt));
        auto bits = std::make_shared<std::vector<uint8_t>>(size_t((sw + 7) / 8 * sh));
        for (uint8_t& b : *bits) {
            b = uint8_t(rng_());
        }
        const PM_BitmapPart b{Int(0, w - dw),     Int(0, hgt - dh), sh, sw, dh, dw,
                              uint8_t(Int(0, 1)), bits->data()};
        return {[b, bits](PM_Generator* g) { return PM_Generator_FillBitmapPart(g, &b); },
                [b, bits](bool) { return refraster::BitmapPart(b); }};
    }
    case 10: {
        const int32_t rows = Int(1, std::min(6, hgt));
        const int32_t rw = std::min(30, w);
        auto counts = std::make_shared<std::vector<uint16_t>>();
        auto runs = std::make_shared<std::vector<int16_t>>();
        for (int32_t j = 0; j < rows; ++j) {
            uint16_t n = 0;
            // Here at is the first column the next run may use. Moving it to b + 2 leaves a clear
            // column between runs: after a run 5..9 the next starts at 11 or later. A row gets up
            // to three runs, or none.
            for (int32_t at = 0, k = Int(0, 3); k > 0 && at < rw - 2; --k, ++n) {
                const int32_t a = Int(at, rw - 3);
                const int32_t b = Int(a, rw - 2);
                runs->push_back(int16_t(a));
                runs->push_back(int16_t(b));
                at = b + 2;
            }
            counts->push_back(n);
        }
        // The vector holds start and end pairs, hence the halved size. Both vectors must be
        // complete by now, since a later push_back could move the storage these pointers refer to.
        const PM_RunList r{
            Int(0, w - rw), Int(0, hgt - rows),         rows,           rw,          1,
            uint16_t(rows), uint16_t(runs->size() / 2), counts->data(), runs->data()};
        return {[r, counts, runs](PM_Generator* g) { return PM_Generator_FillRunList(g, &r); },
                [r, counts, runs](bool) {
                    return r.runTotal == 0 ? SpanList{} : refraster::RunList(r);
                }};
    }
    case 11: {
        const double a = Real(0, w - 1);
        const PM_SpanParam s{Int(0, hgt - 1), a, Real(a, w - 1)};
        const bool inclusive = Int(0, 1) == 1;
        return {[s, inclusive](PM_Generator* g) {
                    return inclusive ? PM_Generator_FillSpanInclusive(g, &s)
                                     : PM_Generator_FillSpan(g, &s);
                },
                [s, inclusive](bool) {
                    // For x from 2.6 to 5.4 the inclusive form covers columns 2..5, the other one
                    // 3..4.
                    return inclusive ? refraster::Rows(s.y, s.y, refraster::Floor(s.x0),
                                                       refraster::Floor(s.x1))
                                     : refraster::Rows(s.y, s.y, refraster::Centre(s.x0),
                                                       refraster::Centre(s.x1) - 1);
                }};
    }
    default: {
        const double a = Real(0, hgt - 12);
        const PM_ColumnParam c{Int(0, w - 1), a, a + Real(0, 11)};
        const bool inclusive = Int(0, 1) == 1;
        return {[c, inclusive](PM_Generator* g) {
                    return inclusive ? PM_Generator_FillColumnInclusive(g, &c)
                                     : PM_Generator_FillColumn(g, &c);
                },
                [c, inclusive](bool) {
                    return inclusive ? refraster::Rows(refraster::Floor(c.y0),
                                                       refraster::Floor(c.y1), c.x, c.x)
                                     : refraster::Rows(refraster::Centre(c.y0),
                                                       refraster::Centre(c.y1) - 1, c.x, c.x);
                }};
    }
    }
}

} // namespace scene
