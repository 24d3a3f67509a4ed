// Pixel-centre trapezoids under a rectangle clip that do not lie wholly
// inside it by their end rows (crossing or running off its sides, top or
// bottom), or whose first or last row holds no pixel centre (triangle tips,
// slivers below a pixel): what the page shows, row by row, against the rows
// written out here (both edges stepped row by row in double precision, each
// narrowed to single precision, 0.5 added and floored; a row covers left ..
// right - 1, cut to the clip), empty rows included, in copy and XOR paints.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "DLRenderHarness.h"
#include "PageExpect.h"

namespace {

constexpr int32_t kWidth = 160;
constexpr int32_t kHeight = 120;
// Pixel centres cx0..cx1 by cy0..cy1.
constexpr int32_t cx0 = 12, cy0 = 6, cx1 = 147, cy1 = 113;

int32_t Centre(double v) {
    return int32_t(std::floor(double(float(v)) + 0.5));
}

// A first or last row without a pixel centre, or end rows not wholly inside
// the clip, as the rows' own rounding sees the two ends (the last row's
// edges in one multiplication): the trapezoids drawn as their rows are.
bool RowsDrawn(const PM_Trapezoid& t) {
    const double n = double(t.y1 - t.y0);
    const int32_t a0 = Centre(t.x0), b0 = Centre(t.x1) - 1;
    const int32_t a1 = Centre(t.x0 + n * t.dx0), b1 = Centre(t.x1 + n * t.dx1) - 1;
    if (b0 < a0 || b1 < a1) {
        return true;
    }
    const int32_t left = t.dx0 < 0 ? a1 : a0;
    const int32_t right = t.dx1 < 0 ? b0 : b1;
    return !(left >= cx0 && right <= cx1 && t.y0 >= cy0 && t.y1 <= cy1);
}

class TipTrapezoids : public dltest::HarnessTest<kWidth, kHeight> {
  protected:
    // Draws t alone on a page under the clip and compares every line; counts
    // pages whose list held a trapezoid object.
    void Check(const PM_Trapezoid& t, bool xorPaint) {
        SCOPED_TRACE(::testing::Message()
                     << std::hexfloat << "y " << t.y0 << ".." << t.y1 << " x " << t.x0 << " "
                     << t.x1 << " dx " << t.dx0 << " " << t.dx1 << (xorPaint ? " xor" : " copy"));
        ASSERT_EQ(h_->StartPage(kWidth, kHeight), 0);
        PM_PageManager* pm = h_->pageManager;
        ASSERT_EQ(PM_StartClip(pm, PM_CLIP_INTERSECT), 0);
        const PM_Box box{cy0, cy1, double(cx0), double(cx1) + 1.0};
        ASSERT_EQ(PM_FillBox(pm, &box), 0);
        ASSERT_EQ(PM_EndClip(pm), 0);
        ASSERT_EQ(pm->clipManager->currentKind, PM_CLIPKIND_RECT);
        const uint32_t colour = 0x5A3C9600u;
        ASSERT_EQ(h_->StartPaint(0, colour, xorPaint ? uint32_t(PM_R2_XOR) : uint32_t(PM_R2_COPY)),
                  0);
        ASSERT_EQ(PM_FillTrapezoid(pm, &t), 0);
        ASSERT_EQ(h_->EndPaint(), 0);
        const PM_DLGenerator* g = h_->Dl();
        for (int32_t y = 0; y < kHeight; ++y) {
            for (uint32_t off = g->lineTable->objects[y]; off != 0;) {
                const PM_DLObject* o = PM_DLObjectAt(g->base, off);
                objects_ += (o->flags & PM_DL_KIND_MASK) == PM_DL_KIND_TRAPEZOID ? 1 : 0;
                off = o->next;
            }
        }
        ASSERT_EQ(h_->Render(dltest::kListFormat), 0);
        ASSERT_EQ(h_->sink.badLines, 0);
        const uint32_t pen = refraster::PixelOf(colour);
        const uint32_t painted = xorPaint ? (pen ^ 0x00FFFFFFu) : pen;
        double left = t.x0;
        double right = t.x1;
        for (int32_t y = std::min(t.y0, 0); y < kHeight; ++y) {
            int32_t a = 0;
            int32_t b = -1;
            if (y >= t.y0 && y <= t.y1) {
                a = Centre(left);
                b = Centre(right) - 1;
                left += t.dx0;
                right += t.dx1;
                if (y < cy0 || y > cy1) {
                    b = -1;
                }
                a = std::max(a, cx0);
                b = std::min(b, cx1);
            }
            if (y < 0) {
                continue;
            }
            // The line's runs (they tile it) against a .. b.
            for (const dltest::Run& run : h_->sink.lines[size_t(y)]) {
                if (run.value == painted) {
                    ASSERT_TRUE(run.x0 >= a && run.x1 <= b)
                        << "line " << y << " painted " << run.x0 << ".." << run.x1 << " want " << a
                        << ".." << b;
                } else {
                    ASSERT_EQ(run.value, 0x00FFFFFFu) << "line " << y;
                    ASSERT_TRUE(b < a || run.x1 < a || run.x0 > b)
                        << "line " << y << " blank " << run.x0 << ".." << run.x1 << " want " << a
                        << ".." << b;
                }
            }
        }
    }

    int objects_ = 0;
};

TEST_F(TipTrapezoids, RowsAsTheRowPathRoundsThem) {
    std::vector<PM_Trapezoid> cases = {
        // A triangle's top and bottom tips, on and off pixel centres.
        {20, 60, 80.0, 80.0, -0.75, 0.75},
        {20, 60, 80.5, 80.5, -0.5, 0.5},
        {20, 60, 40.0, 100.0, 0.75, -0.75},
        {20, 60, 40.5, 100.5, 1.0, -1.0},
        // Tip at both ends, a sliver narrower than a pixel, one column wide.
        {10, 90, 70.2, 70.2, 0.01, 0.01},
        {10, 90, 70.3, 70.45, 0.01, 0.01},
        {10, 90, 70.6, 71.4, 0.0, 0.0},
        {10, 90, 30.55, 31.15, 0.5, 0.5},
        // Steep and flat edges, leaning one way.
        {30, 50, 20.0, 20.0, 4.5, 6.0},
        {30, 100, 60.0, 60.0, 0.03125, 0.0625},
        {30, 100, 60.25, 60.25, -0.015625, 0.015625},
        // Edges on pixel centres every row.
        {40, 80, 50.5, 50.5, -1.0, 1.0},
        {40, 80, 50.5, 50.5, -0.5, 0.5},
        {40, 80, 90.5, 50.5, -0.5, 0.5},
        // Crossing the clip's sides, top or bottom, and rows off the page.
        {2, 40, 10.0, 10.0, -0.5, 0.5},
        {90, 119, 140.0, 140.0, -0.5, 0.5},
        {100, 130, 80.0, 80.0, -1.0, 1.0},
        {-10, 30, 80.0, 80.0, -1.0, 1.0},
        // Running off the clip's sides.
        {20, 60, 5.0, 60.0, -0.5, 0.25},
        {20, 60, 100.0, 150.0, 0.25, 0.5},
        {20, 24, 5.0, 60.0, -0.5, 0.25},
        {20, 22, 11.6, 60.0, -0.5, 0.25},
        {20, 100, 0.0, 159.0, 0.0, 0.0},
        {20, 100, 11.4, 148.6, 0.02, -0.02},
        {20, 100, 12.6, 147.4, -0.02, 0.02},
        // Only the first row across a side.
        {20, 23, 11.0, 60.0, 1.0, 0.0},
        {20, 60, 11.0, 60.0, 1.0, 0.0},
        {20, 23, 100.0, 149.0, 0.0, -1.0},
        {20, 60, 100.0, 149.0, 0.0, -1.0},
        // Few rows (written row by row either way).
        {50, 51, 70.0, 70.0, -2.0, 2.0},
        {50, 53, 70.0, 70.0, -1.0, 1.0},
        {50, 54, 70.0, 70.0, -1.0, 1.0},
        {50, 55, 70.0, 70.0, -1.0, 1.0},
        // No row with a pixel centre.
        {50, 70, 70.1, 70.1, 0.0, 0.0},
    };
    const size_t written = cases.size();
    std::mt19937 rng(5903);
    const auto real = [&rng](double lo, double hi) {
        return lo + (hi - lo) * double(rng() % 100000) / 100000.0;
    };
    const auto grid = [&rng](double unit) { return unit * double(int32_t(rng() % 64) - 32); };
    while (cases.size() < 700) {
        PM_Trapezoid t{};
        // Mostly within the clip's lines, some across them or off the page.
        const int32_t rows = 1 + int32_t(rng() % 100);
        t.y0 = rng() % 4 == 0
                   ? int32_t(rng() % (kHeight + 20)) - 10
                   : cy0 + int32_t(rng() % uint32_t(cy1 - cy0 + 1 - std::min(rows, 100)));
        t.y1 = t.y0 + rows;
        switch (rng() % 7) {
        case 0: // top tip
            t.x0 = real(0, kWidth);
            t.x1 = t.x0 + (rng() % 2 == 0 ? 0.0 : real(0, 1));
            t.dx0 = real(-3, 1);
            t.dx1 = t.dx0 + real(0, 3);
            break;
        case 1: { // bottom tip
            const double xe = real(0, kWidth);
            t.dx0 = real(-1, 3);
            t.dx1 = t.dx0 - real(0, 3);
            t.x0 = xe - rows * t.dx0;
            t.x1 = xe - rows * t.dx1 + (rng() % 2 == 0 ? 0.0 : real(0, 1));
            break;
        }
        case 2: // sliver below a pixel, steep or flat
            t.x0 = real(0, kWidth);
            t.x1 = t.x0 + real(0, 1.2);
            t.dx0 = rng() % 2 == 0 ? real(-8, 8) : real(-0.05, 0.05);
            t.dx1 = t.dx0 + real(-0.02, 0.02);
            break;
        case 3: // edges and steps on halves and sixteenths
            t.x0 = 80.5 + grid(0.5);
            t.x1 = t.x0 + (rng() % 2 == 0 ? 0.0 : 0.5);
            t.dx0 = grid(1.0 / 16);
            t.dx1 = t.dx0 + double(rng() % 8) / 16;
            break;
        case 4: { // running off a side of the clip, or both, the other edge inside or not
            const int side = int(rng() % 3);
            t.x0 = side != 1 ? real(cx0 - 60, cx0 + 2) : real(cx0, cx1);
            t.x1 = side != 0 ? real(cx1 - 2, cx1 + 60) : real(t.x0, cx1 + 4);
            t.dx0 = real(-1.5, 1.5);
            t.dx1 = real(-1.5, 1.5);
            break;
        }
        case 5: // the first rows just across a side, the rest inside
            t.y1 = t.y0 + int32_t(rng() % 8);
            t.x0 = cx0 - real(0, 1.5);
            t.x1 = cx1 + real(0, 1.5);
            t.dx0 = rng() % 2 == 0 ? real(0.3, 2) : 0.0;
            t.dx1 = rng() % 2 == 0 ? -real(0.3, 2) : 0.0;
            break;
        default: // anything
            t.x0 = real(-20, kWidth + 20);
            t.x1 = real(-20, kWidth + 20);
            t.dx0 = real(-4, 4);
            t.dx1 = real(-4, 4);
            break;
        }
        if (RowsDrawn(t)) {
            cases.push_back(t);
        }
    }
    for (size_t i = 0; i < cases.size(); ++i) {
        ASSERT_TRUE(RowsDrawn(cases[i])) << i;
        Check(cases[i], i < written ? false : i % 7 == 6);
        if (i < written) {
            Check(cases[i], true);
        }
        if (HasFailure()) {
            return;
        }
    }
    // Most of them are handed over whole (the rest keep the row path).
    EXPECT_GT(objects_, 100) << objects_;
}

} // namespace
