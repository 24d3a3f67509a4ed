// Strokes and hatches through the exported interface: a page with a hatched
// rectangle, a thick polyline with round joins and caps and a dashed line is
// drawn with KR_* calls, written as an OVRA page, decoded and checked; its
// picture is written as "kr_strokes.png" beside the test.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <string>
#include <vector>

#include "EngineBlocks.h"
#include "ReferenceRaster.h"

namespace {

constexpr uint8_t kInk[3] = {20, 120, 220};
constexpr uint32_t kInkPixel = 20u | (120u << 8) | (220u << 16);
constexpr uint8_t kHatchInk[3] = {200, 30, 30};
constexpr uint8_t kHatchPaper[3] = {250, 240, 150};
constexpr uint32_t kHatchInkPixel = 200u | (30u << 8) | (30u << 16);
constexpr uint32_t kHatchPaperPixel = 250u | (240u << 8) | (150u << 16);

class KrStrokes : public engine_test::KrTest {};

double SegmentDistance(double x, double y, double ax, double ay, double bx, double by) {
    const double dx = bx - ax, dy = by - ay;
    const double t = std::clamp(((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
    return std::hypot(x - (ax + t * dx), y - (ay + t * dy));
}

TEST_F(KrStrokes, HatchJoinsAndDashesOnAPage) {
    const int32_t width = 320, height = 240;
    ASSERT_TRUE(OpenPage(width, height));
    ASSERT_EQ(KR_SetColorParameter(handle, blocks->colour.get()), 0);
    ASSERT_EQ(KR_SetAxis(handle, 1, 0, 0, 1, 0, 0), 0);
    ASSERT_EQ(KR_SetPatternResolution(handle, 300), 0);

    // A rectangle filled with vertical hatch lines, opaque.
    const int32_t origin[2] = {0, 0};
    ASSERT_EQ(KR_SetDrawMode(handle, 2), 0);
    ASSERT_EQ(KR_SetHatchPattern(handle, origin, 2, 4, 4, 1, kHatchInk, kHatchPaper, 2, 3), 0);
    ASSERT_EQ(KR_DrawRectangle(handle, 160, 10, 310, 110, 1), 0);

    // A thick polyline with round joins and caps (three segments).
    ASSERT_EQ(KR_SetDrawMode(handle, 1), 0);
    ASSERT_EQ(KR_SetSolidColor(handle, 1, 4, kInk), 0);
    ASSERT_EQ(KR_SetLineWidth(handle, 12), 0);
    ASSERT_EQ(KR_SetLineCap(handle, 2), 0);
    ASSERT_EQ(KR_SetLineJoin(handle, 2), 0);
    const int16_t zigzag[] = {20, 30, 120, 50, 40, 120, 140, 150};
    ASSERT_EQ(KR_DrawLine(handle, 3, zigzag), 0);

    // A dashed horizontal line of a caller's pattern, butt caps.
    const float dashes[2] = {20, 10};
    ASSERT_EQ(KR_SetLineWidth(handle, 4), 0);
    ASSERT_EQ(KR_SetLineCap(handle, 1), 0);
    ASSERT_EQ(KR_SetLineType(handle, 6, 0, 2, dashes), 0);
    const int16_t dashed[] = {20, 200, 300, 200};
    ASSERT_EQ(KR_DrawLine(handle, 1, dashed), 0);

    ASSERT_EQ(KR_ShowPage(handle), 0);
    ASSERT_EQ(KR_EndPage(handle, 0), 0);
    ASSERT_EQ(KR_EndJob(handle), 0);
    ASSERT_EQ(KR_Finalize(handle), 0);
    handle = nullptr;

    const int fd = ::open(Out().c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    engine_test::DecodedPage page;
    int64_t next = 0;
    ASSERT_TRUE(engine_test::DecodeOvraPage(pool_, fd, 0, &page, &next));
    ::close(fd);
    auto at = [&](int x, int y) { return page.At(x, y) & 0xFFFFFFu; };
    std::vector<uint32_t> values(page.pixels.size());
    for (size_t i = 0; i < values.size(); ++i) {
        values[i] = page.pixels[i] & 0xFFFFFF;
    }
    EXPECT_TRUE(
        refraster::WritePng(vast::testing::BinaryDir() + "/kr_strokes.png", width, height, values));

    // Hatch 3 is the vertical line: every column inside the rectangle is one
    // colour from top to bottom, and two columns in every sixteen (one cell
    // column at pattern resolution 300 on the 600-dpi page) are the hatch's.
    int inkColumns = 0;
    for (int x = 160; x < 310; ++x) {
        const uint32_t top = at(x, 12);
        ASSERT_TRUE(top == kHatchInkPixel || top == kHatchPaperPixel) << x;
        for (int y = 12; y < 108; ++y) {
            ASSERT_EQ(at(x, y), top) << x << ", " << y;
        }
        inkColumns += top == kHatchInkPixel;
    }
    EXPECT_NEAR(inkColumns, 150 * 14 / 16, 2);

    // The polyline: ink within 5 pixels of it, none beyond 7 (away from the
    // hatch).
    int wrong = 0;
    for (int y = 0; y < 180; ++y) {
        for (int x = 0; x < 158; ++x) {
            double d = INFINITY;
            for (int i = 0; i + 1 < 4; ++i) {
                d = std::min(d, SegmentDistance(x + 0.5, y + 0.5, zigzag[2 * i], zigzag[2 * i + 1],
                                                zigzag[2 * i + 2], zigzag[2 * i + 3]));
            }
            if ((d < 5 && at(x, y) != kInkPixel) || (d > 7 && at(x, y) == kInkPixel)) {
                ++wrong;
            }
        }
    }
    EXPECT_EQ(wrong, 0);

    // The dashes along row 200: runs of 20 ink pixels 10 apart.
    std::vector<std::pair<int, int>> runs;
    for (int x = 0; x < width; ++x) {
        if (at(x, 200) == kInkPixel) {
            if (x == 0 || at(x - 1, 200) != kInkPixel) {
                runs.push_back({x, 0});
            }
            ++runs.back().second;
        }
    }
    ASSERT_EQ(runs.size(), 10u);
    for (size_t i = 0; i < runs.size(); ++i) {
        EXPECT_EQ(runs[i].first, 20 + 30 * int(i)) << i;
        EXPECT_EQ(runs[i].second, i + 1 < runs.size() ? 20 : 10) << i;
    }
}

} // namespace
