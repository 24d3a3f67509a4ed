// Paints that fail part way close the paint bracket they opened: each
// shape (rectangle, ellipse, pie, round rectangle, Bezier, path) is filled
// or stroked with the job memory failing its n-th allocation, n in turn
// until the shape paints. After every failure the page manager has had as
// many EndPaint as StartPaint, a rectangle drawn in another grey prints
// whole and in its own grey, the page decodes, and what the failed shape
// left lies inside its own box and in its own ink.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "IMG_Imager.h"
#include "IMG_PageManagerInterface.h"
#include "KrPageTest.h"
#include "SYS_Pool.h"

namespace {

constexpr int32_t kWidth = 120, kHeight = 80;
// The failing shapes stay inside this box; the rectangle drawn after them
// lies apart from it.
constexpr int32_t kBoxRight = 60, kBoxBottom = 60;
constexpr int32_t kAfter[4] = {80, 20, 110, 50};
constexpr uint8_t kOther[3] = {200, 200, 200};

// The job's StartPaint and EndPaint, counted on their way to the page
// manager.
struct PaintCount {
    int (*start)(IMG_PageManagerInterface*, int32_t) = nullptr;
    int (*end)(IMG_PageManagerInterface*) = nullptr;
    int starts = 0, ends = 0;
};
PaintCount gPaints;

int CountStart(IMG_PageManagerInterface* pmi, int32_t kind) {
    ++gPaints.starts;
    return gPaints.start(pmi, kind);
}
int CountEnd(IMG_PageManagerInterface* pmi) {
    ++gPaints.ends;
    return gPaints.end(pmi);
}

class KrBrackets : public engine_test::KrPageTest {
  protected:
    void CountPaints() {
        IMG_PageManagerInterface* pmi = handle->job->pageManagerInterface;
        gPaints = {pmi->ops.StartPaint, pmi->ops.EndPaint, 0, 0};
        pmi->ops.StartPaint = CountStart;
        pmi->ops.EndPaint = CountEnd;
    }
};

struct Paint {
    const char* name;
    int32_t drawMode; // 1 stroke, 2 fill, 3 both
    std::function<int32_t(KR_Handle*)> call;
};

} // namespace

TEST_F(KrBrackets, FailedPaintsCloseTheirBracket) {
    const float bezier[6] = {50, 5, 5, 50, 55, 55};
    const float line[4] = {50, 40, 10, 50};
    const Paint paints[] = {
        {"rectangle fill", 2, [](KR_Handle* h) { return KR_DrawRectangle(h, 5, 5, 50, 50, 1); }},
        {"rectangle stroke", 1, [](KR_Handle* h) { return KR_DrawRectangle(h, 5, 5, 50, 50, 1); }},
        {"ellipse fill", 2,
         [](KR_Handle* h) { return KR_DrawEllipseArc(h, 30, 30, 25, 20, 0, 360); }},
        {"pie fill and stroke", 3,
         [](KR_Handle* h) { return KR_DrawEllipsePie(h, 30, 30, 25, 20, 30, 300); }},
        {"round rectangle fill", 2,
         [](KR_Handle* h) { return KR_DrawRoundRectangle(h, 5, 5, 50, 50, 8, 8); }},
        {"Bezier stroke", 1, [&](KR_Handle* h) { return KR_DrawBezier(h, 1, 5, 5, bezier); }},
        {"path fill and stroke", 3,
         [&](KR_Handle* h) {
             return KR_InitPath(h) == 0 && KR_MovePoint(h, 5, 5) == 0 &&
                            KR_AddLinePath(h, 2, line) == 0 && KR_ClosePath(h) == 0
                        ? KR_DrawPath(h)
                        : -2;
         }},
    };
    // The page with the rectangle alone, and the grey it prints in.
    auto after = [&] {
        return KR_SetSolidColor(handle, 3, 3, kOther) == 0 && KR_SetDrawMode(handle, 2) == 0 &&
               KR_DrawRectangle(handle, float(kAfter[0]), float(kAfter[1]), float(kAfter[2]),
                                float(kAfter[3]), 1) == 0;
    };
    const krnv::Image alone = PageOf(kWidth, kHeight, [&] { ASSERT_TRUE(after()); });
    ASSERT_EQ(alone.height, kHeight);
    const uint32_t grey = alone.At(kAfter[0] + 2, kAfter[1] + 2);
    const krnv::Image inked = PageOf(kWidth, kHeight, [&] {
        ASSERT_EQ(KR_SetDrawMode(handle, 2), 0);
        ASSERT_EQ(KR_DrawRectangle(handle, 5, 5, 50, 50, 1), 0);
    });
    ASSERT_EQ(inked.height, kHeight);
    const uint32_t ink = inked.At(10, 10);
    ASSERT_NE(grey, 0u);
    ASSERT_NE(ink, 0u);
    ASSERT_NE(ink, grey);
    for (const Paint& p : paints) {
        SCOPED_TRACE(p.name);
        int failures = 0;
        for (uint64_t n = 1;; ++n) {
            ASSERT_LT(n, 2000u) << "the paint never ran through";
            SCOPED_TRACE("allocation " + std::to_string(n));
            bool reached = false, failed = false;
            const krnv::Image page = PageOf(kWidth, kHeight, [&] {
                CountPaints();
                ASSERT_EQ(KR_SetDrawMode(handle, p.drawMode), 0);
                ASSERT_EQ(KR_SetLineWidth(handle, 3), 0);
                SYS_JobMemory* memory = handle->job->context.jobMemory;
                SYS_FailNthJobAllocation(memory, n);
                failed = p.call(handle) != 0;
                reached = memory->failCountdown == 0;
                SYS_FailNthJobAllocation(memory, 0);
                EXPECT_EQ(gPaints.starts, gPaints.ends) << "a paint left open";
                // The page goes on: the next drawing prints whole.
                EXPECT_TRUE(after());
            });
            ASSERT_EQ(page.height, kHeight);
            int32_t wrong = 0;
            for (int32_t y = 0; y < kHeight; ++y) {
                for (int32_t x = 1; x < kWidth; ++x) {
                    // In the box: the shape's own ink or none, never the
                    // grey of the paint after it.
                    const bool inBox = x <= kBoxRight && y <= kBoxBottom;
                    const uint32_t v = page.At(x, y);
                    if ((inBox ? v != 0 && v != ink : v != alone.At(x, y)) && wrong++ < 4) {
                        ADD_FAILURE() << "(" << x << ", " << y << "): " << page.At(x, y)
                                      << " where the rectangle alone leaves " << alone.At(x, y);
                    }
                }
            }
            ASSERT_EQ(wrong, 0);
            if (!reached) {
                EXPECT_FALSE(failed);
                break;
            }
            failures += failed;
        }
        EXPECT_GT(failures, 0) << "no allocation failed the paint";
    }
}
