// Strokes: the strokers, the path walker and its dashes, the stroke parts,
// the round pen and the straight-edged shapes' strokes. Pages are painted
// from the recorded page-manager operations and compared with a distance or
// polygon oracle written here, with a one-pixel tolerance at the boundary.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "IMG_Bezier.h"
#include "IMG_CurvedShapes.h"
#include "IMG_EdgeBuilder.h"
#include "IMG_GeometricShape.h"
#include "IMG_Path.h"
#include "IMG_PathWalker.h"
#include "IMG_StrokeParts.h"
#include "IMG_Stroker.h"
#include "ShapeTestSupport.h"
#include "vast/saturate.h"

namespace {

using shapetest::Call;
using shapetest::Figure;

constexpr int32_t kWidth = 200, kHeight = 160;

double SegmentDistance(double x, double y, IMG_Point a, IMG_Point b) {
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double l2 = dx * dx + dy * dy;
    double t = l2 > 0 ? ((x - a.x) * dx + (y - a.y) * dy) / l2 : 0;
    t = std::clamp(t, 0.0, 1.0);
    return std::hypot(x - (a.x + t * dx), y - (a.y + t * dy));
}

double PolylineDistance(const std::vector<IMG_Point>& line, double x, double y) {
    double best = INFINITY;
    for (size_t i = 0; i + 1 < line.size(); ++i) {
        best = std::min(best, SegmentDistance(x, y, line[i], line[i + 1]));
    }
    if (line.size() == 1) {
        best = std::hypot(x - line[0].x, y - line[0].y);
    }
    return best;
}

// The body of segment a-b at width w, extended by `extend` at both ends.
Figure Body(IMG_Point a, IMG_Point b, double w, double extend = 0) {
    const double dx = b.x - a.x, dy = b.y - a.y, l = std::hypot(dx, dy);
    const double ux = dx / l, uy = dy / l, nx = -uy * w / 2, ny = ux * w / 2;
    const double ax = a.x - ux * extend, ay = a.y - uy * extend;
    const double bx = b.x + ux * extend, by = b.y + uy * extend;
    return {{float(ax + nx), float(ay + ny)},
            {float(bx + nx), float(by + ny)},
            {float(bx - nx), float(by - ny)},
            {float(ax - nx), float(ay - ny)}};
}

// The miter piece at joint j between a-j and j-b: T, O1, J, O2 on the
// outer side.
Figure Miter(IMG_Point a, IMG_Point j, IMG_Point b, double w) {
    const double vx = j.x - a.x, vy = j.y - a.y, ux = b.x - j.x, uy = b.y - j.y;
    const double lv = std::hypot(vx, vy), lu = std::hypot(ux, uy);
    // Outer side: away from the turn.
    const double cross = vx * uy - vy * ux;
    const double s = cross > 0 ? 1 : -1;
    const double n1x = s * vy / lv * w / 2, n1y = -s * vx / lv * w / 2;
    const double n2x = s * uy / lu * w / 2, n2y = -s * ux / lu * w / 2;
    // Intersection of the offset lines j + n1 + t v and j + n2 + r u.
    const double px = j.x + n1x, py = j.y + n1y, qx = j.x + n2x, qy = j.y + n2y;
    const double det = vx * uy - vy * ux;
    const double t = ((qx - px) * uy - (qy - py) * ux) / det;
    return {{float(px + t * vx), float(py + t * vy)},
            {float(px), float(py)},
            j,
            {float(qx), float(qy)}};
}

bool InsideAny(const std::vector<Figure>& pieces, double x, double y) {
    for (const Figure& f : pieces) {
        if (shapetest::Inside({f}, 0, x, y)) {
            return true;
        }
    }
    return false;
}

class Strokes : public ::testing::Test {
  protected:
    void SetUp() override { IMG_GraphicsContext_Init(&gc); }

    IMG_JobContext* Context() { return memory.Context(); }

    // Strokes the figures (device points; `closed` closes each) through the
    // path stroke body.
    int StrokePath(const std::vector<std::vector<IMG_Point>>& figures, bool closed = false) {
        IMG_Path* path = IMG_Path_Create(Context(), &gc);
        EXPECT_NE(path, nullptr);
        for (const auto& f : figures) {
            EXPECT_EQ(IMG_Path_MoveTo(path, f.data(), int32_t(f.size()), 0), 0);
            if (f.size() == 1) { // a figure of one point: MoveTo and LineTo it
                EXPECT_EQ(IMG_Path_LineTo(path, f.data(), 1, 0), 0);
            }
            if (closed) {
                EXPECT_EQ(IMG_Path_Close(path), 0);
            } else if (path->state == IMG_PATH_OPEN) {
                EXPECT_EQ(IMG_Path_End(path), 0);
            }
        }
        const int r = IMG_Path_StrokeBody(path, &gc, Context(), &recorder.pmi, nullptr);
        IMG_Path_Destroy(path);
        return r;
    }

    std::vector<uint8_t> Page() const { return recorder.Paint(kWidth, kHeight); }

    // Compares the painted page with `inside`, skipping pixels whose centre
    // lies within one pixel of the oracle's boundary (`boundary` gives the
    // distance to it).
    template <typename Inside, typename Boundary>
    void ExpectPage(Inside inside, Boundary boundary, const std::string& what) {
        const std::vector<uint8_t> page = Page();
        int wrong = 0;
        for (int32_t y = 0; y < kHeight; ++y) {
            for (int32_t x = 0; x < kWidth; ++x) {
                const double cx = x + 0.5, cy = y + 0.5;
                if (boundary(cx, cy) < 1.0) {
                    continue;
                }
                const bool want = inside(cx, cy);
                if (bool(page[size_t(y) * kWidth + x]) != want && wrong++ < 5) {
                    ADD_FAILURE() << what << ": pixel (" << x << ", " << y << ") is "
                                  << int(page[size_t(y) * kWidth + x]) << ", expected " << want;
                }
            }
        }
        EXPECT_EQ(wrong, 0) << what;
    }

    // The run lengths of painted pixels along row y.
    std::vector<std::pair<int, int>> Runs(int32_t y) const {
        const std::vector<uint8_t> page = Page();
        std::vector<std::pair<int, int>> runs; // (first column, length)
        for (int32_t x = 0; x < kWidth; ++x) {
            if (page[size_t(y) * kWidth + x] && (x == 0 || !page[size_t(y) * kWidth + x - 1])) {
                runs.push_back({x, 0});
            }
            if (page[size_t(y) * kWidth + x]) {
                ++runs.back().second;
            }
        }
        return runs;
    }

    shapetest::JobMemory memory;
    shapetest::Recorder recorder;
    IMG_GraphicsContext gc{};
};

const std::vector<IMG_Point> kZigzag = {{20, 30}, {90, 40}, {60, 110}, {170, 120}, {150, 60}};

// Round caps and joins: the pixels within half the width of the polyline.
TEST_F(Strokes, RoundCapsAndJoinsAreTheDistanceOracle) {
    for (const IMG_Matrix ctm : {IMG_Matrix{1, 0, 0, 1, 0, 0}, IMG_Matrix{2, 0, 0, 2, 0, 0}}) {
        recorder.calls.clear();
        gc.ctm = ctm;
        gc.strokeWidth = 14 / ctm.a;
        gc.capStyle = IMG_CAP_ROUND;
        gc.joinStyle = IMG_JOIN_ROUND;
        ASSERT_EQ(StrokePath({kZigzag}), 0);
        const double half = 7;
        ExpectPage(
            [&](double x, double y) { return PolylineDistance(kZigzag, x, y) <= half; },
            [&](double x, double y) { return std::fabs(PolylineDistance(kZigzag, x, y) - half); },
            "scale " + std::to_string(ctm.a));
    }
}

// A round join whose outer points lie less than 5 pixels apart is the bevel
// triangle O1, J, O2.
TEST_F(Strokes, ShallowRoundJoinIsABevel) {
    gc.strokeWidth = 8;
    gc.joinStyle = IMG_JOIN_ROUND;
    const std::vector<IMG_Point> line = {{20, 80}, {100, 80}, {180, 50}};
    ASSERT_EQ(StrokePath({line}), 0);
    const std::vector<Figure> pieces = {
        Body(line[0], line[1], 8),
        Body(line[1], line[2], 8),
        {Miter(line[0], line[1], line[2], 8)[1], line[1], Miter(line[0], line[1], line[2], 8)[3]}};
    ExpectPage([&](double x, double y) { return InsideAny(pieces, x, y); },
               [&](double x, double y) { return shapetest::EdgeDistance(pieces, x, y); }, "bevel");
}

// Butt and square caps with miter joins are exact polygons; a miter beyond
// the limit is the bevel triangle.
TEST_F(Strokes, ButtSquareCapsAndMiterJoinsArePolygons) {
    struct Case {
        int32_t cap;
        float limit;
    } cases[] = {{IMG_CAP_BUTT, 10}, {IMG_CAP_SQUARE, 10}, {IMG_CAP_BUTT, 1}};
    const std::vector<IMG_Point> line = {{30, 30}, {120, 30}, {120, 120}, {40, 90}};
    const double w = 10;
    for (const Case& c : cases) {
        recorder.calls.clear();
        gc.strokeWidth = float(w);
        gc.capStyle = uint32_t(c.cap);
        gc.joinStyle = IMG_JOIN_MITER;
        gc.miterLimit = c.limit;
        ASSERT_EQ(StrokePath({line}), 0);
        std::vector<Figure> pieces;
        for (size_t i = 0; i + 1 < line.size(); ++i) {
            const double first = i == 0 && c.cap == IMG_CAP_SQUARE ? w / 2 : 0;
            const double last = i + 2 == line.size() && c.cap == IMG_CAP_SQUARE ? w / 2 : 0;
            Figure body = Body(line[i], line[i + 1], w);
            const Figure front = Body(line[i], line[i + 1], w, first);
            const Figure back = Body(line[i], line[i + 1], w, last);
            body[0] = front[0], body[3] = front[3], body[1] = back[1], body[2] = back[2];
            pieces.push_back(body);
        }
        for (size_t i = 1; i + 1 < line.size(); ++i) {
            Figure m = Miter(line[i - 1], line[i], line[i + 1], w);
            const double tip = std::hypot(m[0].x - line[i].x, m[0].y - line[i].y);
            if (c.limit * w < 2 * tip) {
                m.erase(m.begin()); // the bevel O1, J, O2
            }
            pieces.push_back(m);
        }
        ExpectPage([&](double x, double y) { return InsideAny(pieces, x, y); },
                   [&](double x, double y) { return shapetest::EdgeDistance(pieces, x, y); },
                   "cap " + std::to_string(c.cap) + " limit " + std::to_string(c.limit));
    }
}

// At widths up to 2 there are no joins or caps: the union of the segment
// bodies; below 1.5 every segment is one FillRectangle line.
TEST_F(Strokes, ThinStrokesHaveNoJoinsOrCaps) {
    gc.strokeWidth = 1.8f;
    gc.capStyle = IMG_CAP_SQUARE;
    gc.joinStyle = IMG_JOIN_MITER;
    ASSERT_EQ(StrokePath({kZigzag}), 0);
    std::vector<Figure> pieces;
    for (size_t i = 0; i + 1 < kZigzag.size(); ++i) {
        pieces.push_back(Body(kZigzag[i], kZigzag[i + 1], 1.8));
    }
    ExpectPage([&](double x, double y) { return InsideAny(pieces, x, y); },
               [&](double x, double y) { return shapetest::EdgeDistance(pieces, x, y); }, "1.8");

    recorder.calls.clear();
    gc.strokeWidth = 1.2f;
    ASSERT_EQ(StrokePath({kZigzag}), 0);
    const std::vector<Call> fills = recorder.Fills();
    ASSERT_EQ(fills.size(), kZigzag.size() - 1);
    for (const Call& c : fills) {
        EXPECT_EQ(c.kind, Call::Segment);
    }

    // The line switch raises a thin device stroke to 2 pixels, still without
    // joins or caps.
    recorder.calls.clear();
    gc.strokeWidth = 0.8f;
    gc.lineGraphicMode = 1;
    ASSERT_EQ(StrokePath({{{20, 50.5f}, {120, 50.5f}}}), 0);
    ASSERT_EQ(recorder.Fills().size(), 1u);
    EXPECT_EQ(recorder.Fills()[0].kind, Call::Box);
}

// The parts' own cases: boxes and rows of the width stroker, a one-point
// figure, a closed one-point figure, a repeated point.
TEST_F(Strokes, PartsCases) {
    IMG_Point s{5, 2}, e{5, 6};
    IMG_WidthStroker* part = IMG_WidthStroker_Create(Context(), 4, &s, &e);
    ASSERT_NE(part, nullptr);
    ASSERT_EQ(IMG_WidthStroker_Fill(part, &recorder.pmi, &gc), 0);
    ASSERT_EQ(recorder.Fills().size(), 1u);
    Call c = recorder.Fills()[0];
    EXPECT_EQ(c.kind, Call::Box);
    EXPECT_EQ(c.box.y0, 2);
    EXPECT_EQ(c.box.y1, 5);
    EXPECT_EQ(c.box.x0, 3);
    EXPECT_EQ(c.box.x1, 7);
    const std::vector<uint8_t> page = recorder.Paint(10, 10);
    for (int x = 0; x < 10; ++x) {
        EXPECT_EQ(page[3 * 10 + x], x >= 3 && x <= 6) << x;
    }

    recorder.calls.clear();
    part->width = 0.6f;
    part->start = {2, 5.2f};
    part->end = {9, 5.2f};
    ASSERT_EQ(IMG_WidthStroker_Fill(part, &recorder.pmi, &gc), 0);
    ASSERT_EQ(recorder.Fills().size(), 1u);
    c = recorder.Fills()[0];
    EXPECT_EQ(c.box.y0, 5);
    EXPECT_EQ(c.box.y1, 5);
    IMG_WidthStroker_Destroy(part);

    recorder.calls.clear();
    ASSERT_EQ(IMG_WidthStroker_FillBox(&recorder.pmi, 0, 5.6f, 4, 5.9f), 0);
    ASSERT_EQ(recorder.Fills().size(), 1u);
    EXPECT_EQ(recorder.Fills()[0].box.y0, 5);
    EXPECT_EQ(recorder.Fills()[0].box.y1, 5);

    // One point with round caps: one disc (painted twice).
    recorder.calls.clear();
    gc.strokeWidth = 12;
    gc.capStyle = IMG_CAP_ROUND;
    const std::vector<IMG_Point> dot = {{60, 50}};
    ASSERT_EQ(StrokePath({dot}), 0);
    ExpectPage([&](double x, double y) { return std::hypot(x - 60, y - 50) <= 6; },
               [&](double x, double y) { return std::fabs(std::hypot(x - 60, y - 50) - 6); },
               "disc");
    // Closed, it paints nothing.
    recorder.calls.clear();
    ASSERT_EQ(StrokePath({dot}, true), 0);
    EXPECT_TRUE(recorder.Fills().empty());
    // A repeated point adds no join and no segment.
    recorder.calls.clear();
    gc.capStyle = IMG_CAP_BUTT;
    gc.joinStyle = IMG_JOIN_MITER;
    ASSERT_EQ(StrokePath({{{20, 50}, {20, 50}, {120, 50}}}), 0);
    EXPECT_EQ(recorder.Fills().size(), 1u);
}

// A closed triangle: three segments and three joins, no caps; with miter
// joins its outline is the outer triangle, hollow inside.
TEST_F(Strokes, ClosedFigureJoinsItsEnds) {
    gc.strokeWidth = 6;
    gc.capStyle = IMG_CAP_SQUARE;
    gc.joinStyle = IMG_JOIN_MITER;
    gc.miterLimit = 10;
    const std::vector<IMG_Point> t = {{40, 30}, {160, 40}, {90, 130}};
    ASSERT_EQ(StrokePath({t}, true), 0);
    std::vector<Figure> pieces;
    for (size_t i = 0; i < 3; ++i) {
        pieces.push_back(Body(t[i], t[(i + 1) % 3], 6));
        pieces.push_back(Miter(t[(i + 2) % 3], t[i], t[(i + 1) % 3], 6));
    }
    ExpectPage([&](double x, double y) { return InsideAny(pieces, x, y); },
               [&](double x, double y) { return shapetest::EdgeDistance(pieces, x, y); },
               "triangle");
}

// Dashes measured along a horizontal stroke.
TEST_F(Strokes, DashRunLengths) {
    static const float kStyle2[] = {3, 1}, kStyle3[] = {1, 1}, kStyle4[] = {3, 1, 1, 1},
                       kStyle5[] = {3, 1, 1, 1, 1, 1}, kCaller[] = {12, 4, 2, 4};
    struct Case {
        uint32_t style;
        const float* dashes;
        uint16_t count;
        float offset;
        uint32_t cap;
        std::vector<std::pair<int, int>> runs; // (first column, length), the first few
    } cases[] = {
        // Styles 2 to 5: three times the values, times the width 3.
        {2, kStyle2, 2, 0, IMG_CAP_BUTT, {{10, 27}, {46, 27}, {82, 27}}},
        {3, kStyle3, 2, 0, IMG_CAP_BUTT, {{10, 9}, {28, 9}, {46, 9}}},
        {4, kStyle4, 4, 0, IMG_CAP_BUTT, {{10, 27}, {46, 9}, {64, 27}}},
        {5, kStyle5, 6, 0, IMG_CAP_BUTT, {{10, 27}, {46, 9}, {64, 9}, {82, 27}}},
        // Round caps: a dash one width shorter, the caps add it back.
        {2, kStyle2, 2, 0, IMG_CAP_ROUND, {{10, 27}, {46, 27}, {82, 27}}},
        // A caller's pattern in user units, with an offset into the first dash
        // and one past it.
        {6, kCaller, 4, 0, IMG_CAP_BUTT, {{10, 12}, {26, 2}, {32, 12}}},
        {6, kCaller, 4, 5, IMG_CAP_BUTT, {{10, 7}, {21, 2}, {27, 12}}},
        {6, kCaller, 4, 14, IMG_CAP_BUTT, {{12, 2}, {18, 12}, {34, 2}}},
    };
    for (const Case& c : cases) {
        recorder.calls.clear();
        gc.strokeWidth = 3;
        gc.capStyle = c.cap;
        gc.lineStyle = c.style;
        gc.dashArray = const_cast<float*>(c.dashes);
        gc.dashCount = c.count;
        gc.dashOffset = c.offset;
        ASSERT_EQ(StrokePath({{{10, 80.5f}, {190, 80.5f}}}), 0);
        const auto runs = Runs(80);
        ASSERT_GE(runs.size(), c.runs.size()) << c.style;
        for (size_t i = 0; i < c.runs.size(); ++i) {
            EXPECT_NEAR(runs[i].first, c.runs[i].first, c.cap == IMG_CAP_BUTT ? 0 : 1)
                << "style " << c.style << " offset " << c.offset << " run " << i;
            EXPECT_NEAR(runs[i].second, c.runs[i].second, c.cap == IMG_CAP_BUTT ? 0 : 1)
                << "style " << c.style << " offset " << c.offset << " run " << i;
        }
    }
    gc.dashArray = nullptr;
}

// A negative dash value makes the pattern invalid and the stroke solid; a
// pattern of zeros draws nothing.
TEST_F(Strokes, InvalidAndEmptyDashPatterns) {
    float negative[] = {4, -2}, zeros[] = {0, 0};
    gc.strokeWidth = 3;
    gc.lineStyle = 6;
    gc.dashArray = negative;
    gc.dashCount = 2;
    ASSERT_EQ(StrokePath({{{10, 80.5f}, {190, 80.5f}}}), 0);
    EXPECT_EQ(Runs(80), (std::vector<std::pair<int, int>>{{10, 180}}));
    recorder.calls.clear();
    gc.dashArray = zeros;
    ASSERT_EQ(StrokePath({{{10, 80.5f}, {190, 80.5f}}}), 0);
    EXPECT_TRUE(recorder.Fills().empty());
    gc.dashArray = nullptr;
}

// A dashed segment mostly off the page costs whole periods, not pieces: the
// operations sent stay few and the dashes on the page keep their phase.
TEST_F(Strokes, DashesOffThePageSkipWholePeriods) {
    float pattern[] = {6, 4};
    gc.strokeWidth = 3;
    gc.lineStyle = 6;
    gc.dashArray = pattern;
    gc.dashCount = 2;
    ASSERT_EQ(StrokePath({{{-1.0e7f, 80.5f}, {190, 80.5f}}}), 0);
    EXPECT_LT(recorder.Fills().size(), 200u);
    // -1e7 is a whole number of periods before 0: dashes start at 0, 10, ...
    const auto runs = Runs(80);
    ASSERT_GE(runs.size(), 3u);
    EXPECT_EQ(runs[0], (std::pair<int, int>{0, 6}));
    EXPECT_EQ(runs[1], (std::pair<int, int>{10, 6}));
    gc.dashArray = nullptr;
}

// A pattern of many pieces that barely move sends at most
// IMG_DASH_MAX_PIECES pieces a segment, the rest of the stretch that can
// reach the page drawn solid: a line 60,000 pixels long under a pattern of
// one unit dash and a hundred empty pieces stays within the bound (the
// pattern alone would send some three million dots) and inks only where
// the solid line inks, a third of it at least (a unit dash, then a gap
// stretched to 2, at the page).
TEST_F(Strokes, DensePatternsAreBoundedPerSegment) {
    std::vector<float> pattern(101, 0.0f);
    pattern[0] = 1;
    gc.strokeWidth = 1;
    gc.lineStyle = 6;
    gc.dashArray = pattern.data();
    gc.dashCount = uint16_t(pattern.size());
    ASSERT_EQ(StrokePath({{{0, 80.5f}, {60000, 80.5f}}}), 0);
    const size_t fills = recorder.Fills().size();
    EXPECT_LE(fills, size_t(IMG_DASH_MAX_PIECES) + 2 * pattern.size());
    const std::vector<uint8_t> page = Page();
    gc.lineStyle = 0;
    recorder.calls.clear();
    ASSERT_EQ(StrokePath({{{0, 80.5f}, {60000, 80.5f}}}), 0);
    const std::vector<uint8_t> solid = Page();
    int32_t outside = 0, inked = 0, solidInk = 0;
    for (size_t i = 0; i < page.size(); ++i) {
        outside += page[i] != 0 && solid[i] == 0;
        inked += page[i] != 0;
        solidInk += solid[i] != 0;
    }
    EXPECT_EQ(outside, 0);
    EXPECT_GT(solidInk, 0);
    EXPECT_GE(inked, solidInk / 3);
    gc.dashArray = nullptr;
}

// A long caller's pattern keeps its totals from the walker's creation (its
// values sorted, with running sums, for the mapped period advance): twenty
// repeats of a short pattern (even and odd counts, a zero among them) draw
// what the short pattern draws, on a zigzag and on a line that starts off
// the page, under a transform that maps lengths differently along each
// segment. (No piece is short enough to be stretched: a stretched piece can
// carry the walk past a segment's end, where a pattern's wrap ends the
// segment, so a pattern and its repeats part there.)
TEST_F(Strokes, LongPatternsDrawAsTheirShortForms) {
    auto repeat = [](std::vector<float> period, int times) {
        std::vector<float> out;
        for (int i = 0; i < times; ++i) {
            out.insert(out.end(), period.begin(), period.end());
        }
        return out;
    };
    const std::vector<std::vector<float>> shorts = {{6, 4}, {5, 3, 0, 3}, {4, 3, 6}};
    for (const std::vector<float>& period : shorts) {
        for (const IMG_Matrix& m :
             {IMG_Matrix{1, 0, 0, 1, 0, 0}, IMG_Matrix{1.5f, 0, 0.25f, 0.75f, 0, 0}}) {
            std::vector<std::vector<uint8_t>> pages;
            for (int times : {1, 20}) {
                std::vector<float> values = repeat(period, times);
                gc.ctm = m;
                gc.strokeWidth = 1.0f;
                gc.lineStyle = 6;
                gc.dashArray = values.data();
                gc.dashCount = uint16_t(values.size());
                recorder.calls.clear();
                ASSERT_EQ(StrokePath({kZigzag}), 0);
                ASSERT_EQ(StrokePath({{{-2000, 60.5f}, {190, 60.5f}}}), 0);
                pages.push_back(Page());
            }
            int differ = 0;
            for (size_t i = 0; i < pages[0].size(); ++i) {
                if (pages[0][i] != pages[1][i] && differ++ < 4) {
                    ADD_FAILURE() << period.size() << " values, a = " << m.a << ": (" << i % kWidth
                                  << ", " << i / kWidth << ")";
                }
            }
        }
    }
    gc.dashArray = nullptr;
    gc.ctm = IMG_Matrix{1, 0, 0, 1, 0, 0};
}

// Under a raster operation that is not a copy, a stroke wider than 1.5
// pixels paints nothing during the walk and fills its outline once: no pixel
// is toggled twice, and the pixels match the copy stroke's.
TEST_F(Strokes, XorStrokeFillsItsOutlineOnce) {
    gc.strokeWidth = 12;
    gc.capStyle = IMG_CAP_ROUND;
    gc.joinStyle = IMG_JOIN_ROUND;
    ASSERT_EQ(StrokePath({kZigzag}), 0);
    const std::vector<uint8_t> copy = Page();

    recorder.calls.clear();
    gc.ropKind = IMG_ROP2;
    gc.ropCode = 7; // XOR
    ASSERT_EQ(StrokePath({kZigzag}), 0);
    const std::vector<int32_t> coverage = recorder.Coverage(kWidth, kHeight);
    EXPECT_LE(*std::max_element(coverage.begin(), coverage.end()), 1);
    int differ = 0;
    for (int32_t y = 1; y + 1 < kHeight; ++y) {
        for (int32_t x = 1; x + 1 < kWidth; ++x) {
            const size_t i = size_t(y) * kWidth + x;
            if ((coverage[i] != 0) != bool(copy[i])) {
                // Within one pixel of the copy stroke's boundary.
                bool edge = false;
                for (int dy = -1; dy <= 1; ++dy) {
                    for (int dx = -1; dx <= 1; ++dx) {
                        edge |= bool(copy[i + dy * kWidth + dx]) != bool(copy[i]);
                    }
                }
                differ += !edge;
            }
        }
    }
    EXPECT_EQ(differ, 0);
    // Drawn twice, every pixel is toggled an even number of times.
    const std::vector<Call> once = recorder.calls;
    ASSERT_EQ(StrokePath({kZigzag}), 0);
    const std::vector<int32_t> twice = recorder.Coverage(kWidth, kHeight);
    for (int32_t n : twice) {
        ASSERT_EQ(n % 2, 0);
    }

    // Thinner, it goes out at once as one-pixel lines; a vertical one paints
    // each of its rows once.
    recorder.calls.clear();
    gc.strokeWidth = 1;
    ASSERT_EQ(StrokePath({{{50.5f, 10}, {50.5f, 60}, {120, 60}}}), 0);
    for (const Call& c : recorder.Fills()) {
        EXPECT_EQ(c.kind, Call::Segment);
    }
    const std::vector<int32_t> thin = recorder.Coverage(kWidth, kHeight);
    for (int32_t y = 11; y < 59; ++y) {
        int32_t row = 0;
        for (int32_t x = 40; x < 60; ++x) {
            row += thin[size_t(y) * kWidth + x];
        }
        EXPECT_EQ(row, 1) << y;
    }
}

// The round pen paints a disc from its cached half outline, and builds the
// cache once.
TEST_F(Strokes, RoundPenDisc) {
    const IMG_Point centre{70.5f, 60.25f};
    IMG_GeometricShape* pen = IMG_Circle_Create(Context(), 20, &centre, 0, 360, 2);
    ASSERT_NE(pen, nullptr);
    ASSERT_EQ(pen->fillNoTransform(pen, &recorder.pmi, &gc), 0);
    auto* circle = reinterpret_cast<IMG_CircleShape*>(pen);
    EXPECT_EQ(circle->cacheValid, 1);
    const size_t calls = recorder.Fills().size();
    ASSERT_EQ(pen->fillNoTransform(pen, &recorder.pmi, &gc), 0);
    EXPECT_EQ(recorder.Fills().size(), 2 * calls);
    auto distance = [&](double x, double y) { return std::hypot(x - centre.x, y - centre.y); };
    ExpectPage([&](double x, double y) { return distance(x, y) <= 20; },
               [&](double x, double y) { return std::fabs(distance(x, y) - 20); }, "pen");
    pen->destroy(pen);
}

// Fills of a disc, their values to the bit, one line each.
std::vector<std::string> DescribeFills(const std::vector<Call>& calls) {
    std::vector<std::string> out;
    char line[256];
    for (const Call& c : calls) {
        if (c.kind == Call::Span) {
            std::snprintf(line, sizeof line, "span %d %a %a", c.span.y, c.span.x0, c.span.x1);
        } else if (c.kind == Call::Trapezoid) {
            const IMG_PMTrapezoid& t = c.trapezoid;
            std::snprintf(line, sizeof line, "trapezoid %d %d %a %a %a %a", t.y0, t.y1, t.x0, t.x1,
                          t.dx0, t.dx1);
        } else {
            std::snprintf(line, sizeof line, "kind %d", int(c.kind));
        }
        out.emplace_back(line);
    }
    return out;
}

// A pen of an ordinary radius paints from a half outline shared by radius;
// its fills are those of the half outline flattened afresh and walked by
// IMG_Circle_FillCachedOutline, on the pen's first and second fill, for a
// new pen of a radius painted before, through IMG_Circle_FillSharedPen, and
// after more radii than the shared table keeps (the second round).
TEST_F(Strokes, RoundPenSharedOutlineMatchesWalk) {
    // A radius no pen has painted with is not shared.
    int unused = -1;
    EXPECT_FALSE(IMG_Circle_FillSharedPen(5.123f, {50, 50}, &recorder.pmi, &unused));
    EXPECT_TRUE(recorder.Fills().empty());
    // More shareable radii than the table keeps.
    const float radii[] = {1.0f,  1.25f, 1.5f,  1.75f, 2.0f,  2.5f,  2.75f, 3.0f,
                           3.5f,  4.6f,  5.0f,  6.0f,  7.33f, 8.0f,  10.0f, 12.0f,
                           17.5f, 20.0f, 31.0f, 40.0f, 50.0f, 63.9f, 64.0f, 64.5f, 90.0f};
    const IMG_Point centres[] = {{70.5f, 60.25f}, {12.3f, 140.8f}, {180.01f, 3.49f}};
    for (int round = 0; round < 2; ++round) {
        for (float radius : radii) {
            IMG_EdgeBuilder* half = IMG_EdgeBuilder_Create(Context());
            ASSERT_NE(half, nullptr);
            IMG_Bezier q{}, lower{};
            ASSERT_EQ(IMG_Arc_QuarterBezier(radius, &q, 2), 0);
            ASSERT_EQ(IMG_Bezier_Rotate(&q, &q, IMG_MIRROR_45), 0);
            ASSERT_EQ(IMG_EdgeBuilder_FlattenBezierIn(&q, IMG_FLATNESS, half, 0, nullptr), 0);
            ASSERT_EQ(IMG_Bezier_Rotate(&q, &lower, IMG_MIRROR_180), 0);
            ASSERT_EQ(IMG_Bezier_Rotate(&lower, &lower, IMG_MIRROR_135), 0);
            ASSERT_EQ(IMG_EdgeBuilder_FlattenBezierIn(&lower, IMG_FLATNESS, half,
                                                      IMG_FLATTEN_CONTINUE, nullptr),
                      0);
            for (const IMG_Point& centre : centres) {
                recorder.calls.clear();
                ASSERT_EQ(IMG_Circle_FillCachedOutline(centre, &recorder.pmi, half), 0);
                const std::vector<std::string> expected = DescribeFills(recorder.Fills());
                ASSERT_FALSE(expected.empty());
                IMG_GeometricShape* pen = IMG_Circle_Create(Context(), radius, &centre, 0, 360, 2);
                ASSERT_NE(pen, nullptr);
                for (int fill = 0; fill < 2; ++fill) {
                    recorder.calls.clear();
                    ASSERT_EQ(pen->fillNoTransform(pen, &recorder.pmi, &gc), 0);
                    EXPECT_EQ(DescribeFills(recorder.Fills()), expected)
                        << "radius " << radius << " centre " << centre.x << "," << centre.y
                        << " fill " << fill << " round " << round;
                    EXPECT_EQ(reinterpret_cast<IMG_CircleShape*>(pen)->cacheValid, 1);
                }
                pen->destroy(pen);
                // The device strokers' way to the shared outline, without a pen.
                recorder.calls.clear();
                int result = -1;
                const bool shared = IMG_Circle_FillSharedPen(radius, centre, &recorder.pmi, &result);
                EXPECT_EQ(shared, radius <= 64.0f) << radius;
                if (shared) {
                    EXPECT_EQ(result, 0);
                    EXPECT_EQ(DescribeFills(recorder.Fills()), expected) << "radius " << radius;
                } else {
                    EXPECT_TRUE(recorder.Fills().empty());
                }
            }
            IMG_EdgeBuilder_Destroy(half);
        }
    }
}

// A band's rows are floor(y0 + 0.5) to floor(y1 - 0.5), a round pen band's
// trunc(y0 + 0.5) to trunc(y1 - 0.5), saturated, whatever the heights: near
// and at integers, negative, beyond 2^23 and 2^31, infinite and NaN; the
// library floor and the saturating conversion are the truth.
TEST_F(Strokes, BandRowsFollowTheFloor) {
    std::vector<float> heights = {0.0f,    -0.0f,    0.5f,          -0.5f,         0.49999997f,
                                  -0.4999f, 1.5f,     -1.5f,         -1e-7f,        1e-7f,
                                  8388607.5f, 8388608.0f, -8388608.5f, 16777217.0f,  1e9f,
                                  -1e9f,    1.0737418e9f, -1.0737418e9f, 2.2e9f,     -2.2e9f,
                                  3e10f,    -3e10f};
    heights.push_back(std::numeric_limits<float>::infinity());
    heights.push_back(-std::numeric_limits<float>::infinity());
    heights.push_back(std::numeric_limits<float>::quiet_NaN());
    std::mt19937 random(59);
    std::uniform_real_distribution<float> anywhere(-3000.0f, 3000.0f);
    for (int i = 0; i < 400; ++i) {
        heights.push_back(anywhere(random));
        heights.push_back(float(int(anywhere(random))) + (i % 2 != 0 ? 0.5f : -0.5f));
    }
    const auto floorRow = [](float v) { return vast::saturate_cast<int32_t>(std::floor(v)); };
    const auto truncRow = [](float v) { return vast::saturate_cast<int32_t>(v); };
    for (size_t i = 0; i < heights.size(); ++i) {
        const float y0 = heights[i];
        for (float y1 : {y0, y0 + 0.75f, y0 + 1.0f, y0 + 7.25f, heights[(i * 7) % heights.size()]}) {
            // The round pen's bands count their rows with truncation.
            recorder.calls.clear();
            ASSERT_EQ(IMG_FillTrapezoidRows(&recorder.pmi, 1, 0.5f, 9, -0.25f, y0, y1), 0);
            const int32_t top = truncRow(y0 + 0.5f), bottom = truncRow(y1 - 0.5f);
            const std::vector<Call> pen = recorder.Fills();
            if (bottom < top) {
                EXPECT_TRUE(pen.empty()) << y0 << " " << y1;
            } else {
                ASSERT_EQ(pen.size(), 1u);
                EXPECT_EQ(pen[0].kind, bottom == top ? Call::Span : Call::Trapezoid);
                EXPECT_EQ(bottom == top ? pen[0].span.y : pen[0].trapezoid.y0, top) << y0;
                if (bottom > top) {
                    EXPECT_EQ(pen[0].trapezoid.y1, bottom) << y1;
                }
            }
            recorder.calls.clear();
            ASSERT_EQ(IMG_WidthStroker_FillBand(&recorder.pmi, y0, y1, {1, y0}, 0.5f, {9, y0},
                                                -0.25f, 1),
                      0);
            const int32_t first = floorRow(y0 + 0.5f), last = floorRow(y1 - 0.5f);
            const std::vector<Call> fills = recorder.Fills();
            if (last < first) {
                EXPECT_TRUE(fills.empty()) << y0 << " " << y1;
            } else if (last == first) {
                ASSERT_EQ(fills.size(), 1u);
                EXPECT_EQ(fills[0].kind, Call::Span);
                EXPECT_EQ(fills[0].span.y, first) << y0;
            } else {
                ASSERT_EQ(fills.size(), 1u);
                EXPECT_EQ(fills[0].kind, Call::Trapezoid);
                EXPECT_EQ(fills[0].trapezoid.y0, first) << y0;
                EXPECT_EQ(fills[0].trapezoid.y1, last) << y1;
            }
        }
    }
}

// A pen that took its disc from the shared table paints it alike once the
// table has turned over, though it never built its own outline.
TEST_F(Strokes, RoundPenAfterTheSharedTableTurnsOver) {
    const IMG_Point centre{40.3f, 50.6f};
    IMG_GeometricShape* other = IMG_Circle_Create(Context(), 3.25f, &centre, 0, 360, 2);
    ASSERT_NE(other, nullptr);
    ASSERT_EQ(other->fillNoTransform(other, &recorder.pmi, &gc), 0); // shared from here on
    other->destroy(other);
    IMG_GeometricShape* pen = IMG_Circle_Create(Context(), 3.25f, &centre, 0, 360, 2);
    ASSERT_NE(pen, nullptr);
    recorder.calls.clear();
    ASSERT_EQ(pen->fillNoTransform(pen, &recorder.pmi, &gc), 0);
    const std::vector<std::string> expected = DescribeFills(recorder.Fills());
    ASSERT_FALSE(expected.empty());
    for (int32_t i = 0; i < 40; ++i) {
        IMG_GeometricShape* turn = IMG_Circle_Create(Context(), 4.0f + float(i) * 0.5f, &centre, 0,
                                                     360, 2);
        ASSERT_NE(turn, nullptr);
        ASSERT_EQ(turn->fillNoTransform(turn, &recorder.pmi, &gc), 0);
        turn->destroy(turn);
    }
    recorder.calls.clear();
    ASSERT_EQ(pen->fillNoTransform(pen, &recorder.pmi, &gc), 0);
    EXPECT_EQ(DescribeFills(recorder.Fills()), expected);
    pen->destroy(pen);
}

// The rectangle stroke: inset by half the width for line style 0, not for
// style 1; a polyline's ends get caps and a closed one a join.
TEST_F(Strokes, RectangleAndLineShapes) {
    gc.strokeWidth = 4;
    const IMG_Point c0{20, 20}, c1{100, 80};
    for (uint32_t style : {0u, 1u}) {
        recorder.calls.clear();
        gc.lineStyle = style;
        IMG_GeometricShape* r = IMG_RectangleShape_Create(Context(), &c0, &c1, 1);
        ASSERT_NE(r, nullptr);
        IMG_TagFilter* tags = IMG_TagFilter2Bit_Create(Context(), &recorder.pmi);
        ASSERT_EQ(r->stroke(r, &recorder.pmi, tags, &gc), 0);
        r->destroy(r);
        tags->Destroy(tags);
        const double inset = style == 0 ? 2 : 0;
        const double x0 = 20 + inset, y0 = 20 + inset, x1 = 100 - inset, y1 = 80 - inset;
        auto outerDistance = [&](double x, double y) {
            const double in = std::min({x - (x0 - 2), (x1 + 2) - x, y - (y0 - 2), (y1 + 2) - y});
            const double hole = std::min({x - (x0 + 2), (x1 - 2) - x, y - (y0 + 2), (y1 - 2) - y});
            return std::min(std::fabs(in), std::fabs(hole));
        };
        ExpectPage(
            [&](double x, double y) {
                const bool outer = x > x0 - 2 && x < x1 + 2 && y > y0 - 2 && y < y1 + 2;
                const bool hole = x > x0 + 2 && x < x1 - 2 && y > y0 + 2 && y < y1 - 2;
                return outer && !hole;
            },
            outerDistance, "rectangle style " + std::to_string(style));
    }

    // Polylines: an open one with round caps, a closed one with a round join.
    gc.lineStyle = 0;
    gc.strokeWidth = 12;
    gc.capStyle = IMG_CAP_ROUND;
    gc.joinStyle = IMG_JOIN_ROUND;
    for (bool closed : {false, true}) {
        recorder.calls.clear();
        std::vector<IMG_Point> line = {{30, 30}, {150, 40}, {120, 120}, {40, 100}};
        if (closed) {
            line.push_back(line.front());
        }
        auto* points = static_cast<IMG_Point*>(
            SYS_Alloc(Context()->jobMemory, line.size() * sizeof(IMG_Point)));
        std::copy(line.begin(), line.end(), points);
        IMG_GeometricShape* shape = IMG_LineShape_Create(Context(), uint16_t(line.size()), points);
        ASSERT_NE(shape, nullptr);
        IMG_TagFilter* tags = IMG_TagFilter2Bit_Create(Context(), &recorder.pmi);
        ASSERT_EQ(shape->stroke(shape, &recorder.pmi, tags, &gc), 0);
        shape->destroy(shape);
        tags->Destroy(tags);
        ExpectPage([&](double x, double y) { return PolylineDistance(line, x, y) <= 6; },
                   [&](double x, double y) { return std::fabs(PolylineDistance(line, x, y) - 6); },
                   closed ? "closed polyline" : "open polyline");
    }
}

// A failing page-manager operation stops the stroke and is returned; a
// stroker that cannot be made fails the stroke.
TEST_F(Strokes, FailuresStopTheStroke) {
    gc.strokeWidth = 12;
    gc.capStyle = IMG_CAP_ROUND;
    gc.joinStyle = IMG_JOIN_ROUND;
    recorder.failAt = 2;
    EXPECT_NE(StrokePath({kZigzag}), 0);
    EXPECT_EQ(recorder.fillCount, 3);
    recorder.failAt = -1;

    IMG_Path* path = IMG_Path_Create(Context(), &gc);
    ASSERT_EQ(IMG_Path_MoveTo(path, kZigzag.data(), int32_t(kZigzag.size()), 0), 0);
    memory.Exhaust();
    EXPECT_EQ(IMG_Path_StrokeBody(path, &gc, Context(), &recorder.pmi, nullptr), -1);
    memory.Release();
    IMG_Path_Destroy(path);
}

} // namespace

// A slanted thick segment painted by the width stroker's own three-band walk
// gives the pixels of the general convex-polygon fill of its four corners
// (as the stroker adds them to a path): random segments, widths 1 to 12
// pixels, steep and flat, short and long, both widening states.
TEST_F(Strokes, WidthStrokerBandsMatchThePolygonFill) {
    std::mt19937 rng(59);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    IMG_WidthStroker* part = IMG_WidthStroker_Create(Context(), 1, nullptr, nullptr);
    IMG_PenPolygon* polygon = IMG_PenPolygon_Create(Context(), 4, nullptr);
    ASSERT_NE(part, nullptr);
    ASSERT_NE(polygon, nullptr);
    int compared = 0;
    for (int i = 0; i < 1200; ++i) {
        const float width = i % 3 == 0 ? float(1 + i / 3 % 12) : 1.0f + 11.0f * unit(rng);
        const IMG_Point s{20 + 160 * unit(rng), 20 + 120 * unit(rng)};
        // Long, short and nearly axis-parallel directions.
        const float length = i % 4 == 0 ? 0.2f + 3 * unit(rng) : 2 + 100 * unit(rng);
        float angle = 6.2831853f * unit(rng);
        if (i % 5 == 0) {
            angle = float(i % 4) * 1.5707963f + (unit(rng) - 0.5f) * 0.02f;
        }
        const IMG_Point e{s.x + length * std::cos(angle), s.y + length * std::sin(angle)};
        part->width = width;
        part->start = s;
        part->end = e;
        part->widen = uint8_t(i % 2);
        IMG_Path* path = IMG_Path_Create(Context(), &gc);
        ASSERT_NE(path, nullptr);
        ASSERT_EQ(IMG_WidthStroker_AddToPath(part, path, 0), 0);
        const std::vector<Figure> corners = shapetest::Figures(path->builder);
        IMG_Path_Destroy(path);
        ASSERT_EQ(corners.size(), 1u);
        ASSERT_GE(corners[0].size(), 4u);
        const Figure& k = corners[0];
        // Axis-parallel sides go out as boxes (never widened), thin ones as
        // one-pixel lines: only the slanted bands are the polygon's.
        if (std::fabs(s.x - e.x) <= 0.0001f || std::fabs(s.y - e.y) <= 0.0001f || width <= 1 ||
            k[0].x == k[3].x || k[0].y == k[3].y) {
            continue;
        }
        recorder.calls.clear();
        ASSERT_EQ(IMG_WidthStroker_Fill(part, &recorder.pmi, &gc), 0);
        const std::vector<uint8_t> bands = Page();
        recorder.calls.clear();
        polygon->count = 4;
        std::copy(k.begin(), k.begin() + 4, polygon->vertices);
        polygon->widen = part->widen;
        ASSERT_EQ(IMG_PenPolygon_Fill(polygon, &recorder.pmi, &gc), 0);
        const std::vector<uint8_t> general = Page();
        ASSERT_EQ(bands, general) << "segment " << i << " (" << s.x << ", " << s.y << ") - (" << e.x
                                  << ", " << e.y << ") width " << width;
        ++compared;
    }
    EXPECT_GT(compared, 800);
    IMG_PenPolygon_Destroy(polygon);
    IMG_WidthStroker_Destroy(part);
}
