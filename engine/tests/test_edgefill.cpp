// Path scan conversion: the rectangle rule, the edge list and its rows, the
// sweep's trapezoids against an analytic oracle of the filled polygons, and
// the failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "IMG_EdgeFill.h"
#include "IMG_EdgeSort.h"
#include "ShapeTestSupport.h"

namespace {

using shapetest::Call;
using shapetest::Figure;

class EdgeFill : public ::testing::Test {
  protected:
    void SetUp() override {
        builder = IMG_EdgeBuilder_Create(memory.Context());
        ASSERT_NE(builder, nullptr);
        IMG_GraphicsContext_Init(&gc);
    }
    void TearDown() override { IMG_EdgeBuilder_Destroy(builder); }

    // Stores the figures, each closed (or ended open).
    void Store(const std::vector<Figure>& figures, bool close = true) {
        IMG_EdgeBuilder_Reset(builder);
        for (const Figure& f : figures) {
            ASSERT_EQ(IMG_EdgeBuilder_StartFigure(builder, f.data(), int32_t(f.size())), 0);
            ASSERT_EQ(close ? IMG_EdgeBuilder_CloseFigure(builder)
                            : IMG_EdgeBuilder_EndFigure(builder),
                      0);
        }
    }
    int Fill(int32_t mode = IMG_FILL_DEVICE) {
        recorder.calls.clear();
        recorder.fillCount = 0;
        return IMG_EdgeBuilder_Fill(mode, builder, memory.Context(), &recorder.pmi, &gc);
    }
    std::vector<Call> Fills() const { return recorder.Fills(); }

    shapetest::JobMemory memory;
    shapetest::Recorder recorder;
    IMG_EdgeBuilder* builder = nullptr;
    IMG_GraphicsContext gc{};
};

Figure Rect(float x0, float y0, float x1, float y1) {
    return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

} // namespace

// When a path is one box, and what the box looks like.
TEST_F(EdgeFill, RectangleRule) {
    struct Case {
        const char* name;
        Figure figure;
        uint32_t ropKind, ropCode;
        uint8_t fillSwitch;
        // Expected: a box (else trapezoids) with these values.
        bool box;
        int32_t y0, y1;
        float x0, x1;
        uint8_t addX, addY;
    } cases[] = {
        {"four points, copy", Rect(2.3f, 4.6f, 20.2f, 9.4f), 0, 13, 0, true, 5, 8, 2.3f, 20.2f, 1,
         1},
        {"five points, the first repeated",
         {{2, 4}, {20, 4}, {20, 9}, {2, 9}, {2, 4}},
         0,
         13,
         0,
         true,
         4,
         8,
         2,
         20,
         1,
         1},
        {"drawn the other way round",
         {{20, 9}, {20, 4}, {2, 4}, {2, 9}},
         0,
         13,
         0,
         true,
         4,
         8,
         2,
         20,
         1,
         1},
        {"ternary copy is not a rectangle", Rect(2, 4, 20, 9), 1, 204, 0, false, 0, 0, 0, 0, 0, 0},
        {"another binary code is not a rectangle", Rect(2, 4, 20, 9), 0, 7, 0, false, 0, 0, 0, 0, 0,
         0},
        {"ternary code 13 is one (the kind is not looked at)", Rect(2, 4, 20, 9), 1, 13, 0, true, 4,
         8, 2, 20, 1, 1},
        {"thin in x, fill switch on: one pixel wide", Rect(10.2f, 4, 10.4f, 9), 0, 13, 1, true, 4,
         8, 10, 11, 0, 1},
        {"thin in x, fill switch off: as it is", Rect(10.2f, 4, 10.4f, 9), 0, 13, 0, true, 4, 8,
         10.2f, 10.4f, 1, 1},
        {"thin in y, fill switch on: one row", Rect(2, 3.1f, 20, 3.4f), 0, 13, 1, true, 3, 3, 2, 20,
         1, 0},
        {"thin in y, fill switch off: no rows", Rect(2, 3.1f, 20, 3.4f), 0, 13, 0, true, 3, 2, 2,
         20, 1, 1},
        {"a slanted side", {{2, 4}, {20, 4}, {21, 9}, {2, 9}}, 0, 13, 0, false, 0, 0, 0, 0, 0, 0},
        {"a line back and forth",
         {{2, 4}, {20, 4}, {2, 4}, {20, 4}},
         0,
         13,
         0,
         false,
         0,
         0,
         0,
         0,
         0,
         0},
        {"six points",
         {{2, 4}, {10, 4}, {20, 4}, {20, 9}, {10, 9}, {2, 9}},
         0,
         13,
         0,
         false,
         0,
         0,
         0,
         0,
         0,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Store({c.figure});
        gc.ropKind = c.ropKind;
        gc.ropCode = c.ropCode;
        gc.fillGraphicMode = c.fillSwitch;
        ASSERT_EQ(Fill(), 0);
        const std::vector<Call> fills = Fills();
        if (!c.box) {
            for (const Call& f : fills) {
                EXPECT_EQ(f.kind, Call::Trapezoid);
            }
            continue;
        }
        ASSERT_EQ(fills.size(), 1u);
        ASSERT_EQ(fills[0].kind, Call::Box);
        EXPECT_EQ(fills[0].box.y0, c.y0);
        EXPECT_EQ(fills[0].box.y1, c.y1);
        EXPECT_EQ(fills[0].box.x0, c.x0);
        EXPECT_EQ(fills[0].box.x1, c.x1);
        EXPECT_EQ(fills[0].addX, c.addX);
        EXPECT_EQ(fills[0].addY, c.addY);
    }
}

TEST_F(EdgeFill, ThinWideningAlsoWhileAClipIsBuiltOrUnderTernaryCopy) {
    gc.fillGraphicMode = 1;
    gc.ropKind = 1;
    gc.ropCode = 13; // detected, but not a copy: no widening
    Store({Rect(10.2f, 4, 10.4f, 9)});
    ASSERT_EQ(Fill(), 0);
    EXPECT_EQ(Fills()[0].box.x0, 10.2f);
    gc.clipFigure = 1; // a clip figure widens whatever the raster operation
    ASSERT_EQ(Fill(), 0);
    EXPECT_EQ(Fills()[0].box.x0, 10.0f);
    EXPECT_EQ(Fills()[0].addX, 0);
}

TEST_F(EdgeFill, UserCoordinatesAreMappedAsTheyAreRead) {
    gc.ctm = {2, 0, 0, 3, 10, 20};
    Store({Rect(1, 1, 5, 2)});
    ASSERT_EQ(Fill(IMG_FILL_USER), 0);
    ASSERT_EQ(Fills().size(), 1u);
    EXPECT_EQ(Fills()[0].box.y0, 23);
    EXPECT_EQ(Fills()[0].box.y1, 25);
    EXPECT_EQ(Fills()[0].box.x0, 12.0f);
    EXPECT_EQ(Fills()[0].box.x1, 20.0f);
    // A rectangle turned by 30 degrees is no box.
    const float c = std::cos(0.5236f), s = std::sin(0.5236f);
    gc.ctm = {c, s, -s, c, 50, 50};
    ASSERT_EQ(Fill(IMG_FILL_USER), 0);
    EXPECT_GT(Fills().size(), 1u);
    EXPECT_EQ(Fills()[0].kind, Call::Trapezoid);
}

// Snapped rows: an edge covers the pixel rows whose centres lie in
// [snapped top, snapped bottom).
TEST_F(EdgeFill, SnappedRows) {
    gc.ropCode = 7; // no rectangle detection
    struct Case {
        const char* name;
        float top, bottom;
        int32_t y0, y1; // the trapezoid's rows; y1 < y0 for none
    } cases[] = {
        {"3.4 to 3.6 covers row 3", 3.4f, 3.6f, 3, 3},
        {"3.1 to 3.4 is horizontal", 3.1f, 3.4f, 0, -1},
        {"3.5 to 5.5 covers rows 4 and 5 (a centre on the top is out)", 3.5f, 5.5f, 4, 5},
        {"2.9 to 6.1 covers rows 3 to 5", 2.9f, 6.1f, 3, 5},
        {"-1.2 to 0.7 covers rows -1 and 0", -1.2f, 0.7f, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Store({{{0, c.top}, {10, c.top}, {12, c.bottom}, {2, c.bottom}}});
        ASSERT_EQ(Fill(), 0);
        const std::vector<Call> fills = Fills();
        if (c.y1 < c.y0) {
            EXPECT_TRUE(fills.empty());
            continue;
        }
        ASSERT_EQ(fills.size(), 1u);
        EXPECT_EQ(fills[0].trapezoid.y0, c.y0);
        EXPECT_EQ(fills[0].trapezoid.y1, c.y1);
    }
}

// While a clip is built, a figure that holds no pixel centre (every edge
// within one snapped row) still clips to its row: one box across its
// extent. A figure that spans a row centre is the pixels whose centres it
// holds, as any fill: its horizontal edges add no row, so rectangles
// whose bottoms have nothing below them clip to their own rows, as the
// region they come from does, and not to the row under each.
TEST_F(EdgeFill, AClipFigureThinnerThanARowClipsToItsRowAndNoOtherAddsRows) {
    gc.ropCode = 7; // no rectangle detection
    gc.clipFigure = 1;
    Store({{{0, 3.1f}, {10, 3.1f}, {12, 3.4f}, {2, 3.4f}}});
    ASSERT_EQ(Fill(), 0);
    std::vector<Call> fills = Fills();
    ASSERT_EQ(fills.size(), 1u); // every edge of the figure is horizontal
    EXPECT_EQ(fills[0].kind, Call::Box);
    EXPECT_EQ(fills[0].box.y0, 3);
    EXPECT_EQ(fills[0].box.y1, 3);
    EXPECT_EQ(fills[0].box.x0, 0.0f);
    EXPECT_EQ(fills[0].box.x1, 12.0f);
    EXPECT_EQ(fills[0].addX, 0);
    EXPECT_EQ(fills[0].addY, 0);
    // A thin figure beside thick ones keeps its row; the thick ones (a
    // region's rectangles: two side by side, one below the left one, and
    // one alone) clip to exactly their pixels.
    const std::vector<Figure> region = {Rect(2, 2, 8, 6), Rect(8, 2, 14, 5), Rect(2, 6, 6, 9),
                                        Rect(16, 11, 19, 14), Rect(1, 12.1f, 9, 12.4f)};
    Store(region);
    ASSERT_EQ(Fill(), 0);
    fills = Fills();
    int boxes = 0;
    for (const Call& f : fills) {
        boxes += f.kind == Call::Box;
    }
    EXPECT_EQ(boxes, 1); // the thin one's
    const std::vector<uint8_t> painted = recorder.Paint(20, 16);
    for (int32_t y = 0; y < 16; ++y) {
        for (int32_t x = 0; x < 20; ++x) {
            bool in = y == 12 && x >= 1 && x < 9;
            for (size_t i = 0; i + 1 < region.size(); ++i) {
                const Figure& r = region[i];
                in = in || (x >= r[0].x && x < r[1].x && y >= r[0].y && y < r[2].y);
            }
            EXPECT_EQ(painted[size_t(y) * 20 + size_t(x)] != 0, in) << x << ", " << y;
        }
    }
    // Outside a clip the thin figure paints nothing: no pixel centre.
    gc.clipFigure = 0;
    Store({region.back()});
    ASSERT_EQ(Fill(), 0);
    EXPECT_TRUE(Fills().empty());
}

TEST_F(EdgeFill, NothingToPaint) {
    gc.ropCode = 7;
    // A figure of one point or of equal points adds no edge; a line out and
    // back gives edges that enclose nothing.
    const std::vector<std::vector<Figure>> cases = {
        {}, {{{5, 5}}}, {{{5, 5}, {5, 5}, {5, 5}}}, {{{1, 1}, {9, 9}}}};
    for (size_t i = 0; i < cases.size(); ++i) {
        Store(cases[i]);
        EXPECT_EQ(Fill(), 0);
        EXPECT_EQ(Fills().empty(), i < 3) << i;
        EXPECT_EQ(recorder.Paint(20, 20), std::vector<uint8_t>(400, 0)) << i;
    }
}

// A triangle with its apex inside a row has event rows at its snapped top,
// apex and bottom, and gives one trapezoid for each of the two bands.
namespace {

// The trapezoids' rows, each {first, last}.
void ExpectBands(const std::vector<Call>& fills, const std::vector<std::pair<int, int>>& rows) {
    ASSERT_EQ(fills.size(), rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        ASSERT_EQ(fills[i].kind, Call::Trapezoid);
        EXPECT_EQ(fills[i].trapezoid.y0, rows[i].first) << i;
        EXPECT_EQ(fills[i].trapezoid.y1, rows[i].second) << i;
    }
}

} // namespace

TEST_F(EdgeFill, TriangleBands) {
    gc.ropCode = 7;
    Store({{{10, 2.2f}, {30, 8.7f}, {0, 15.1f}}});
    ASSERT_EQ(Fill(), 0);
    const std::vector<Call> fills = Fills();
    ExpectBands(fills, {{2, 8}, {9, 14}});
    // The first band's edges at the centre of row 2, with their slopes.
    const double leftSlope = (0.0 - 10) / (15.1 - 2.2), rightSlope = (30.0 - 10) / (8.7 - 2.2);
    EXPECT_NEAR(fills[0].trapezoid.x0, 10 + (2.5 - 2.2) * leftSlope, 1e-4);
    EXPECT_NEAR(fills[0].trapezoid.x1, 10 + (2.5 - 2.2) * rightSlope, 1e-4);
    EXPECT_NEAR(fills[0].trapezoid.dx0, leftSlope, 1e-6);
    EXPECT_NEAR(fills[0].trapezoid.dx1, rightSlope, 1e-6);
}

// Two squares drawn in the same direction: even-odd leaves their overlap
// unpainted, nonzero winding paints it.
TEST_F(EdgeFill, FillRules) {
    gc.ropCode = 7;
    const std::vector<Figure> squares = {Rect(2, 2, 12, 12), Rect(7, 7, 17, 17)};
    Store(squares);
    for (uint32_t rule : {0u, 1u}) {
        gc.fillRule = rule;
        ASSERT_EQ(Fill(), 0);
        const std::vector<uint8_t> page = recorder.Paint(20, 20);
        EXPECT_EQ(page[10 * 20 + 10], rule) << "overlap";
        EXPECT_EQ(page[4 * 20 + 4], 1);
        EXPECT_EQ(page[15 * 20 + 15], 1);
        EXPECT_EQ(page[4 * 20 + 15], 0);
        std::string report;
        EXPECT_EQ(shapetest::CompareWithOracle(page, 20, 20, squares, int32_t(rule), 0.0, &report),
                  0)
            << report;
    }
}

// Two slanted edges that cross split the band at the snapped crossing row.
TEST_F(EdgeFill, CrossingStartsABand) {
    gc.ropCode = 7;
    Store({{{0, 0}, {20, 0}, {0, 10.2f}, {20, 10.2f}}}); // a bow tie crossing at y 5.1
    ASSERT_EQ(Fill(), 0);
    const std::vector<Call> fills = Fills();
    ExpectBands(fills, {{0, 4}, {5, 9}});
    // Below the crossing the edges have changed places.
    EXPECT_LT(fills[1].trapezoid.x0, fills[1].trapezoid.x1);
    EXPECT_LT(fills[1].trapezoid.dx0, 0);
    double y = 0;
    IMG_FillEdge e{0, 0.5, 20, 10.5, 2, 1, nullptr}, f{20, 0.5, 0, 10.5, -2, -1, nullptr};
    ASSERT_EQ(IMG_FillEdge_Crossing(&e, &f, &y), 1);
    EXPECT_DOUBLE_EQ(y, 5.5);
    // Parallel, vertical and disjoint pairs do not cross.
    IMG_FillEdge g{1, 0.5, 21, 10.5, 2, 1, nullptr}, v{5, 0.5, 5, 10.5, 0, 1, nullptr},
        w{6, 0.5, 6, 10.5, 0, 1, nullptr}, low{0, 20.5, 20, 30.5, 2, 1, nullptr};
    EXPECT_EQ(IMG_FillEdge_Crossing(&e, &g, &y), 0);
    EXPECT_EQ(IMG_FillEdge_Crossing(&v, &w, &y), 0);
    EXPECT_EQ(IMG_FillEdge_Crossing(&e, &low, &y), 0);
    ASSERT_EQ(IMG_FillEdge_Crossing(&v, &f, &y), 1);
    EXPECT_DOUBLE_EQ(y, 8.0);
    ASSERT_EQ(IMG_FillEdge_Crossing(&f, &v, &y), 1);
    EXPECT_DOUBLE_EQ(y, 8.0);
}

TEST_F(EdgeFill, FiguresLeftOpenAreClosed) {
    gc.ropCode = 7;
    const Figure triangle = {{10, 2}, {30, 9}, {0, 15}};
    Store({triangle}, false);
    ASSERT_EQ(Fill(), 0);
    const std::vector<uint8_t> ended = recorder.Paint(40, 20);
    // The same triangle with no end record at all.
    IMG_EdgeBuilder_Reset(builder);
    IMG_EdgeBuilder_StartFigure(builder, triangle.data(), 3);
    ASSERT_EQ(Fill(), 0);
    EXPECT_EQ(recorder.Paint(40, 20), ended);
    std::string report;
    EXPECT_EQ(shapetest::CompareWithOracle(ended, 40, 20, {triangle}, 0, 1.0 / 32, &report), 0)
        << report;
}

// Random polygons up to 1,000 rows tall, filled with both rules and
// compared pixel by pixel with the oracle.
TEST_F(EdgeFill, RandomPolygonsMatchTheOracle) {
    std::mt19937 rng(20261214);
    std::uniform_real_distribution<float> unit(0, 1);
    const int32_t size = 1000;
    for (int round = 0; round < 16; ++round) {
        const int kind = round % 4; // convex, concave star, random, several figures
        std::vector<Figure> figures;
        const int count = kind == 3 ? 3 : 1;
        for (int k = 0; k < count; ++k) {
            const float cx = 100 + unit(rng) * 800, cy = 100 + unit(rng) * 800;
            const float r = 20 + unit(rng) * 480;
            const int n = 3 + int(unit(rng) * (kind == 2 ? 12 : 40));
            Figure f;
            for (int i = 0; i < n; ++i) {
                const float a = kind == 2 ? unit(rng) * 6.2832f : 6.2832f * float(i) / float(n);
                float radius = r;
                if (kind == 1 || kind == 3) {
                    radius *= (i % 2) ? 0.3f + 0.5f * unit(rng) : 1.0f;
                }
                f.push_back({cx + radius * std::cos(a), cy + radius * std::sin(a)});
            }
            figures.push_back(f);
        }
        Store(figures);
        gc.ropCode = 7;
        for (uint32_t rule : {0u, 1u}) {
            SCOPED_TRACE("round " + std::to_string(round) + " rule " + std::to_string(rule));
            gc.fillRule = rule;
            ASSERT_EQ(Fill(), 0);
            std::string report;
            EXPECT_EQ(shapetest::CompareWithOracle(recorder.Paint(size, size), size, size, figures,
                                                   int32_t(rule), 1.0 / 32, &report),
                      0)
                << report;
        }
    }
}

TEST_F(EdgeFill, TransformedPolygonsMatchTheOracle) {
    const Figure star = {{0, -100}, {22, -30}, {95, -31}, {36, 12},   {59, 81},
                         {0, 38},   {-59, 81}, {-36, 12}, {-95, -31}, {-22, -30}};
    const IMG_Matrix matrices[] = {{2.5f, 0.7f, -1.1f, 3.1f, 400, 420},
                                   {-1.9f, 1.2f, 1.3f, 2.2f, 380, 300},
                                   {0.5f, -3.9f, 4.1f, 0.3f, 420, 500}};
    for (const IMG_Matrix& m : matrices) {
        Store({star});
        gc.ctm = m;
        gc.ropCode = 7;
        const std::vector<Figure> device = shapetest::Mapped({star}, m);
        for (uint32_t rule : {0u, 1u}) {
            gc.fillRule = rule;
            ASSERT_EQ(Fill(IMG_FILL_USER), 0);
            std::string report;
            EXPECT_EQ(shapetest::CompareWithOracle(recorder.Paint(900, 900), 900, 900, device,
                                                   int32_t(rule), 1.0 / 32, &report),
                      0)
                << report;
        }
    }
}

TEST_F(EdgeFill, Failures) {
    gc.ropCode = 7;
    // An op above 3 fails the fill before anything is painted, with and
    // without the rectangle detection.
    for (uint32_t rop : {7u, 13u}) {
        gc.ropCode = rop;
        Store({Rect(0, 0, 10, 10), Rect(20, 20, 30, 40)});
        IMG_Point* points = nullptr;
        IMG_EdgeBuilder_Rewind(builder);
        IMG_EdgeBuilder_NextRecord(builder, &points);
        IMG_EdgeBuilder_NextRecord(builder, &points)->op = 4;
        EXPECT_EQ(Fill(), -1);
        EXPECT_TRUE(Fills().empty());
    }
    // A refused trapezoid or box fails the fill at once.
    gc.ropCode = 7;
    Store({Rect(0, 0, 10, 10), Rect(20, 20, 30, 40)});
    recorder.failAt = 0;
    EXPECT_EQ(Fill(), -1);
    EXPECT_EQ(Fills().size(), 1u);
    gc.ropCode = 13;
    Store({Rect(0, 0, 10, 10)});
    EXPECT_EQ(Fill(), -1);
    recorder.failAt = -1;
    EXPECT_EQ(IMG_EdgeBuilder_Fill(0, nullptr, memory.Context(), &recorder.pmi, &gc), -1);
    EXPECT_EQ(IMG_EdgeBuilder_Fill(0, builder, memory.Context(), &recorder.pmi, nullptr), -1);
}

// A fill that stops early gives back every edge and event row it took.
TEST_F(EdgeFill, EarlyStopsReleaseTheirMemory) {
    gc.ropCode = 7;
    std::vector<Figure> figures;
    for (int i = 0; i < 20; ++i) {
        figures.push_back({{float(i * 10), 0},
                           {float(i * 10 + 30), 50.5f + float(i)},
                           {float(i * 10 + 5), 90.5f}});
    }
    Store(figures);
    const uint64_t free = memory.FreeBytes();
    for (int failAt : {0, 3, 17}) {
        recorder.failAt = failAt;
        EXPECT_EQ(Fill(), -1);
        EXPECT_EQ(memory.FreeBytes(), free) << "fail at " << failAt;
    }
    recorder.failAt = -1;
    ASSERT_EQ(Fill(), 0);
    EXPECT_EQ(memory.FreeBytes(), free);
    // Memory that runs out while the edge list is built (it needs about
    // 6,000 bytes here).
    for (uint64_t keep : {64u, 600u, 2000u}) {
        std::vector<void*> blocks;
        for (size_t size = size_t(1) << 20; size >= 32; size /= 2) {
            while (memory.FreeBytes() > keep + size + 8) {
                void* b = SYS_Alloc(memory.Context()->jobMemory, size);
                if (b == nullptr) {
                    break;
                }
                blocks.push_back(b);
            }
        }
        const uint64_t before = memory.FreeBytes();
        EXPECT_EQ(Fill(), -1) << keep;
        EXPECT_EQ(memory.FreeBytes(), before) << keep;
        for (void* b : blocks) {
            SYS_Free(memory.Context()->jobMemory, b);
        }
    }
    EXPECT_EQ(memory.FreeBytes(), free);
}

// With less memory free than the fill's first block takes, the edges and
// rows take blocks of their own size: a small polygon still fills, with
// the pixels it has with ample memory, and gives everything back. A fill
// whose rows could not all be made fails; it never reports success with
// nothing painted.
TEST_F(EdgeFill, ShortOfMemoryRecordsTakeBlocksOfTheirOwnSize) {
    const int32_t width = 64, height = 64;
    recorder.pmi.pageWidth = width;
    recorder.pmi.pageHeight = height;
    gc.ropCode = 7;
    const Figure triangle = {{3.5f, 2.25f}, {60.25f, 30.5f}, {10.75f, 61.5f}};
    Store({triangle});
    ASSERT_EQ(Fill(), 0);
    const auto ample = recorder.Paint(width, height);
    // Everything taken, then the smallest blocks given back one by one until
    // the fill goes through: every refusal on the way gives back what it
    // took, and the fill that goes through does so where no first block fits.
    memory.Exhaust();
    int result = -1;
    for (int given = 0; given < 4096 && result != 0; ++given) {
        memory.ReleaseLast();
        const uint64_t before = memory.FreeBytes();
        result = Fill();
        EXPECT_EQ(memory.FreeBytes(), before);
    }
    ASSERT_EQ(result, 0);
    EXPECT_EQ(recorder.Paint(width, height), ample);
    void* first = SYS_Alloc(memory.Context()->jobMemory, IMG_FILL_FIRST_BLOCK_BYTES);
    EXPECT_EQ(first, nullptr);
    if (first != nullptr) {
        SYS_Free(memory.Context()->jobMemory, first);
    }
    memory.Release();
}

// A store with a figure start inside a figure that has edges leaves that
// figure open; its bands may hold an edge without a partner, and the walk
// ends there instead of reading past the list.
// A polygon whose edges and rows outgrow the fill's own first block takes
// job memory for the rest: with memory given back a block at a time every
// refusal gives back what it took, and the fill that goes through paints as
// with ample memory. A small polygon needs no job memory at all.
TEST_F(EdgeFill, FillsBeyondTheirOwnBlockTakeJobMemory) {
    const int32_t width = 64, height = 64;
    recorder.pmi.pageWidth = width;
    recorder.pmi.pageHeight = height;
    gc.ropCode = 7;
    Figure star;
    for (int k = 0; k < 40; ++k) {
        const double a = k * 2 * 3.14159265358979 / 40;
        const double r = k % 2 ? 9.5 : 30.25;
        star.push_back({float(32 + r * std::cos(a)), float(32.5 + r * std::sin(a))});
    }
    Store({star});
    ASSERT_EQ(Fill(), 0);
    const auto ample = recorder.Paint(width, height);
    memory.Exhaust();
    int result = -1;
    int given = 0;
    for (; given < 4096 && result != 0; ++given) {
        memory.ReleaseLast();
        const uint64_t before = memory.FreeBytes();
        result = Fill();
        EXPECT_EQ(memory.FreeBytes(), before);
    }
    ASSERT_EQ(result, 0);
    EXPECT_GT(given, 1) << "the star's records need job memory";
    EXPECT_EQ(recorder.Paint(width, height), ample);
    memory.Release();

    const Figure triangle = {{3.5f, 2.25f}, {60.25f, 30.5f}, {10.75f, 61.5f}};
    Store({triangle});
    ASSERT_EQ(Fill(), 0);
    const auto small = recorder.Paint(width, height);
    memory.Exhaust();
    const uint64_t none = memory.FreeBytes();
    EXPECT_EQ(Fill(), 0);
    EXPECT_EQ(memory.FreeBytes(), none);
    EXPECT_EQ(recorder.Paint(width, height), small);
    memory.Release();
}

// Edges by their bottoms: a short list sorted by insertion is in the order
// the merge sort of the reversed list gives (bottoms with many ties, lists
// of every length up to and past the short limit).
TEST(EdgeSort, ByBottomAsTheMergeSort) {
    std::mt19937 rng(59);
    for (int round = 0; round < 400; ++round) {
        const size_t n = size_t(round % 31);
        std::vector<IMG_FillEdge> a(n), b(n);
        for (size_t i = 0; i < n; ++i) {
            a[i].bottom = b[i].bottom = double(rng() % 6) + (rng() % 4 == 0 ? 0.25 : 0.0);
        }
        // Linked newest first, as the fill builds the list.
        const auto link = [n](std::vector<IMG_FillEdge>& edges) {
            IMG_FillEdge* head = nullptr;
            for (size_t i = 0; i < n; ++i) {
                edges[i].byBottom = head;
                head = &edges[i];
            }
            return head;
        };
        const auto order = [](const IMG_FillEdge* e, const std::vector<IMG_FillEdge>& edges) {
            std::vector<size_t> out;
            for (; e != nullptr; e = e->byBottom) {
                out.push_back(size_t(e - edges.data()));
            }
            return out;
        };
        const IMG_FillEdge* fast = IMG_SortByBottom(link(a));
        const IMG_FillEdge* merged = IMG_SortList<&IMG_FillEdge::byBottom>(
            IMG_ReverseList<&IMG_FillEdge::byBottom>(link(b)),
            [](const IMG_FillEdge* p, const IMG_FillEdge* q) { return p->bottom < q->bottom; });
        ASSERT_EQ(order(fast, a), order(merged, b)) << "length " << n;
    }
}

TEST_F(EdgeFill, UnbalancedStoreEndsTheWalk) {
    gc.ropCode = 7;
    IMG_EdgeBuilder_Reset(builder);
    const Figure open = {{0, 0}, {10, 20}};
    const Figure closed = {{30, 0}, {50, 0}, {40, 30}};
    IMG_EdgeBuilder_StartFigure(builder, open.data(), 2);
    IMG_EdgeBuilder_StartFigure(builder, closed.data(), 3);
    IMG_EdgeBuilder_CloseFigure(builder);
    for (uint32_t rule : {0u, 1u}) {
        gc.fillRule = rule;
        EXPECT_EQ(Fill(), 0);
    }
}

// Coordinates far off the page go to integers through a saturating
// conversion (the sanitizers would catch an out-of-range one); points at
// infinity add no edges.
TEST_F(EdgeFill, HugeCoordinatesStayDefined) {
    const float big = 3e38f, inf = INFINITY;
    const std::vector<std::vector<Figure>> cases = {
        {Rect(-big, -big, big, big)},
        {{{0, -big}, {big, big}, {-big, 1e30f}}},
        {{{0, 0}, {inf, 5}, {10, 10}}},
        {{{0, 0}, {NAN, 5}, {10, 10}, {5, 20}}},
    };
    for (uint32_t rop : {13u, 7u}) {
        gc.ropCode = rop;
        for (const auto& figures : cases) {
            Store(figures);
            EXPECT_EQ(Fill(), 0);
            for (const Call& c : Fills()) { // rows in order, whatever their range
                EXPECT_LE(c.kind == Call::Box ? c.box.y0 : c.trapezoid.y0,
                          c.kind == Call::Box ? c.box.y1 : c.trapezoid.y1);
            }
        }
    }
    // The box of the huge rectangle spans every row an integer holds.
    gc.ropCode = 13;
    Store(cases[0]);
    ASSERT_EQ(Fill(), 0);
    EXPECT_EQ(Fills()[0].box.y0, INT32_MIN);
    EXPECT_EQ(Fills()[0].box.y1, INT32_MAX - 1);
}

// A self-intersecting polygon of thousands of random points crosses itself
// millions of times. Its fill scans the page's rows instead of cutting bands
// at every crossing: nothing reaches the page manager for rows the page does
// not show, the pixels it shows are the oracle's, and a fill that stops
// early still gives back all it took.
TEST_F(EdgeFill, SelfIntersectingPolygonsScanOnlyThePagesRows) {
    const int32_t width = 160, height = 100;
    recorder.pmi.pageWidth = width;
    recorder.pmi.pageHeight = height;
    std::mt19937 rng(4000);
    std::uniform_real_distribution<float> x(-20, width + 20), y(-3000, 3000);
    Figure polygon;
    for (int i = 0; i < 3000; ++i) {
        polygon.push_back({x(rng), y(rng)});
    }
    Store({polygon});
    gc.ropCode = 7;
    const uint64_t free = memory.FreeBytes();
    for (uint32_t rule : {0u, 1u}) {
        SCOPED_TRACE("rule " + std::to_string(rule));
        gc.fillRule = rule;
        ASSERT_EQ(Fill(), 0);
        EXPECT_EQ(memory.FreeBytes(), free);
        size_t offPage = 0;
        for (const Call& c : Fills()) {
            offPage += c.trapezoid.y1 < 0 || c.trapezoid.y0 >= height;
        }
        EXPECT_EQ(offPage, 0u);
        std::string report;
        EXPECT_EQ(shapetest::CompareWithOracle(recorder.Paint(width, height), width, height,
                                               {polygon}, int32_t(rule), 1.0 / 32, &report),
                  0)
            << report;
    }
    for (int failAt : {0, 500}) {
        recorder.failAt = failAt;
        EXPECT_EQ(Fill(), -1);
        EXPECT_EQ(memory.FreeBytes(), free) << "fail at " << failAt;
    }
}

// The fill's floors without the library call held to the library's: the
// snapped row of floats across their whole range (a stride over their bit
// patterns, with whole numbers, halves and their neighbours), and the
// saturated floors of doubles at and around whole numbers, the ends of the
// 32-bit range and 2^52, infinities, NaN and random values of every size.
TEST(EdgeFillRounding, FastFloorsEqualTheLibraryFloor) {
    const auto sameFloat = [](float a, float b) {
        return std::memcmp(&a, &b, sizeof a) == 0 || (std::isnan(a) && std::isnan(b));
    };
    const auto snapTruth = [](float y) {
        return static_cast<float>(std::floor(double(y) + 0.5) + 0.5);
    };
    std::vector<float> floats;
    for (uint64_t bits = 0; bits <= 0xFFFFFFFFu; bits += 65521) {
        const uint32_t b = uint32_t(bits);
        float f;
        std::memcpy(&f, &b, sizeof f);
        floats.push_back(f);
    }
    for (float w : {0.0f, 1.0f, 2.0f, 100.0f, 4095.0f, 8388607.0f, 8388608.0f, 16777216.0f, 1e20f}) {
        for (float v : {w, w + 0.5f, w - 0.5f, -w, -w + 0.5f, -w - 0.5f}) {
            floats.push_back(v);
            floats.push_back(std::nextafter(v, INFINITY));
            floats.push_back(std::nextafter(v, -INFINITY));
        }
    }
    floats.push_back(-0.0f);
    floats.push_back(INFINITY);
    floats.push_back(-INFINITY);
    floats.push_back(NAN);
    for (float y : floats) {
        ASSERT_TRUE(sameFloat(IMG_SnapRow(y), snapTruth(y))) << y;
    }

    const auto floorTruth = [](double v) { return vast::saturate_cast<int32_t>(std::floor(v)); };
    const auto beforeTruth = [](double v) {
        return vast::saturate_cast<int32_t>(std::floor(v) - 1.0);
    };
    std::vector<double> doubles = {0.0, -0.0, INFINITY, -INFINITY, NAN, 0x1p52, -0x1p52, 0x1p63,
                                   -0x1p63, 1e300, -1e300, 4.9e-324, -4.9e-324};
    for (double w : {0.0, 1.0, 7016.0, 2147483646.0, 2147483647.0, 2147483648.0, 2147483649.0,
                     4503599627370495.0}) {
        for (double v : {w, w + 0.5, w - 0.5, w + 0.25, -w, -w + 0.5, -w - 0.5, -w - 0.25}) {
            doubles.push_back(v);
            doubles.push_back(std::nextafter(v, INFINITY));
            doubles.push_back(std::nextafter(v, -INFINITY));
        }
    }
    std::mt19937_64 random(52);
    for (int i = 0; i < 200000; ++i) {
        const double magnitude = std::ldexp(1.0, int(random() % 70) - 5);
        doubles.push_back((double(random() % 2000001) / 1000000.0 - 1.0) * magnitude);
    }
    for (double v : doubles) {
        ASSERT_EQ(PM_FloorToInt(v), floorTruth(v)) << v;
        ASSERT_EQ(IMG_RowBefore(v), beforeTruth(v)) << v;
    }
}

// A polygon of at most IMG_FILL_FEW_EDGES edges goes out in bands without
// its budget being weighed. Held to the budget the weighing gives: the
// work of its rows, bands and crossing search (every pair of a star that
// crosses itself as often as its edges allow, and random corners, small and
// page-sized, on and off the page) stays within it, so the weighed fill
// would never have turned to a row scan either.
TEST_F(EdgeFill, PolygonsOfFewEdgesNeverReachTheBandBudget) {
    std::mt19937 rng(16);
    std::uniform_real_distribution<float> unit(0, 1);
    recorder.pmi.pageWidth = 400;
    recorder.pmi.pageHeight = 300;
    gc.ropCode = 7;
    // A device fill of the stored figures, its edges built.
    const auto built = [&](IMG_Fill& fill) {
        fill.mode = IMG_FILL_DEVICE;
        fill.builder = builder;
        fill.context = memory.Context();
        fill.pmi = &recorder.pmi;
        fill.gc = &gc;
        return IMG_EdgeBuilder_BuildEdges(&fill);
    };
    for (int round = 0; round < 300; ++round) {
        const int n = 3 + round % int(IMG_FILL_FEW_EDGES - 2);
        const int kind = (round / 14) % 3; // densest star, random, page-sized random
        const float r = kind == 2 ? 2000 : 3 + unit(rng) * 40;
        const float cx = -50 + unit(rng) * 500, cy = -50 + unit(rng) * 400;
        // {n/k} with k = (n - 1) / 2 crosses every pair of edges that are not neighbours.
        const int k = std::max(1, (n - 1) / 2);
        Figure f;
        for (int i = 0; i < n; ++i) {
            const float a = kind == 0 ? 6.2832f * float(i * k % n) / float(n) : unit(rng) * 6.2832f;
            f.push_back({cx + r * std::cos(a), cy + r * std::sin(a) + 0.3f * float(i)});
        }
        Store({f});
        for (uint32_t rule : {0u, 1u}) {
            SCOPED_TRACE("round " + std::to_string(round) + " rule " + std::to_string(rule));
            gc.fillRule = rule;
            IMG_Fill fill{};
            ASSERT_EQ(built(fill), 0);
            ASSERT_LE(fill.edgeCount, IMG_FILL_FEW_EDGES);
            EXPECT_EQ(fill.budget, UINT64_MAX);
            EXPECT_EQ(IMG_EdgeBuilder_AddCrossings(&fill), 0);
            IMG_EdgeBuilder_SetBudget(&fill);
            EXPECT_LE(fill.work, fill.budget);
            EXPECT_LE(fill.work, IMG_FillWorkBound(fill.edgeCount));
            IMG_EdgeBuilder_Release(&fill);
        }
    }
    // Beyond the few edges the budget is weighed: a polygon of a thousand
    // random corners crossing itself everywhere runs out of it.
    std::uniform_real_distribution<float> x(-20, 420), y(-3000, 3000);
    Figure many;
    for (int i = 0; i < 1000; ++i) {
        many.push_back({x(rng), y(rng)});
    }
    Store({many});
    IMG_Fill fill{};
    ASSERT_EQ(built(fill), 0);
    EXPECT_GT(fill.edgeCount, IMG_FILL_FEW_EDGES);
    EXPECT_LT(fill.budget, UINT64_MAX);
    EXPECT_EQ(IMG_EdgeBuilder_AddCrossings(&fill), 1);
    IMG_EdgeBuilder_Release(&fill);
}

// A polygon whose edges form two chains from its top row down to its bottom
// row goes out from the chains, without event rows, sorts or a crossing
// search, and any other polygon of few edges is swept in arrays: the same
// trapezoids, bit for bit and in the same order, as the rows, the crossing
// search and the sweep give. Held over convex, concave
// and self-crossing polygons, corners on a coarse grid (horizontal edges,
// corners sharing rows, edges starting at one x), tiny and huge ones, open
// figures and several figures, by both rules; polygons the chains do not
// take go the general way.
TEST_F(EdgeFill, PolygonsOfFewEdgesGiveTheGeneralSweepsTrapezoids) {
    std::mt19937 rng(59);
    std::uniform_real_distribution<float> unit(0, 1);
    gc.ropCode = 7; // no rectangle rule: every polygon is swept
    const auto fill = [&](IMG_Fill& f) {
        f = IMG_Fill{};
        f.mode = IMG_FILL_DEVICE;
        f.builder = builder;
        f.context = memory.Context();
        f.pmi = &recorder.pmi;
        f.gc = &gc;
    };
    // The general way: event rows, crossings and the sweep.
    const auto general = [&](int* result) {
        recorder.calls.clear();
        recorder.fillCount = 0;
        IMG_Fill f;
        fill(f);
        *result = IMG_EdgeBuilder_BuildEdges(&f);
        if (*result == 0) {
            *result = IMG_EdgeBuilder_AddCrossings(&f);
        }
        if (*result == 0) {
            *result = IMG_EdgeBuilder_Sweep(&f);
        }
        IMG_EdgeBuilder_Release(&f);
        return recorder.Fills();
    };
    // The way the fill takes the stored polygon: 0 the chains, 1 the arrays
    // of few edges, 2 the general sweep.
    const auto way = [&] {
        IMG_Fill f;
        fill(f);
        EXPECT_EQ(IMG_EdgeBuilder_AddEdges(&f), 0);
        int way = IMG_EdgeBuilder_SweepChains(&f) == 0 ? 0 : 2;
        if (way != 0) {
            recorder.calls.clear();
            way = IMG_EdgeBuilder_SweepFew(&f) == 0 ? 1 : 2;
        }
        IMG_EdgeBuilder_Release(&f);
        return way;
    };
    const auto same = [](const std::vector<Call>& a, const std::vector<Call>& b) {
        if (a.size() != b.size()) {
            return false;
        }
        for (size_t i = 0; i < a.size(); ++i) {
            if (a[i].kind != b[i].kind ||
                std::memcmp(&a[i].trapezoid, &b[i].trapezoid, sizeof a[i].trapezoid) != 0 ||
                std::memcmp(&a[i].box, &b[i].box, sizeof a[i].box) != 0) {
                return false;
            }
        }
        return true;
    };
    // Edges of one x at a row go by their x at the bottom: two that start
    // at the top row of a twisted quadrilateral, the one a corner starts
    // against the other chain's edge at the row it touches it, and (the
    // list kept as the merge leaves it) an edge starting on an edge of the
    // same line that runs the other way.
    const std::vector<std::pair<std::vector<Figure>, int>> ties = {
        {{{{10, 0}, {20, 10}, {10.5f, 10}, {10.5f, 0}}}, 0},
        {{{{0, 0}, {10.5f, 10}, {12.5f, 14}, {20, 20}, {13.125f, 20}, {8.125f, 0}}}, 0},
        {{{{0, 0}, {20, 20}, {-10, 20}}, {{5, 5}, {30, 5}, {20, 20}}}, 1},
    };
    for (const auto& [tie, expectedWay] : ties) {
        Store(tie);
        EXPECT_EQ(way(), expectedWay);
        for (uint32_t rule : {0u, 1u}) {
            gc.fillRule = rule;
            int expectedResult = 0;
            const std::vector<Call> expected = general(&expectedResult);
            ASSERT_EQ(expectedResult, 0);
            ASSERT_EQ(Fill(), 0);
            EXPECT_TRUE(same(Fills(), expected));
        }
    }
    int took[3] = {0, 0, 0};
    for (int round = 0; round < 1400; ++round) {
        const int kind = round % 7;
        const int n = 3 + int(unit(rng) * (round % 5 == 0 ? 18 : 13));
        const float r = kind == 5 ? 0.05f + unit(rng) * 3 : kind == 6 ? 1e4f + unit(rng) * 1e7f
                                                                      : 2 + unit(rng) * 300;
        const float cx = -100 + unit(rng) * 700, cy = -100 + unit(rng) * 700;
        std::vector<Figure> figures(kind == 4 && round % 3 == 0 ? 2 : 1);
        for (Figure& figure : figures) {
            const int k = std::max(1, (n - 1) / 2);
            for (int i = 0; i < n; ++i) {
                float a = 6.2832f * float(i) / float(n);
                float radius = r;
                switch (kind) {
                case 1: // concave: a star-shaped outline of jittered radii
                case 5:
                case 6:
                    a += (unit(rng) - 0.5f) * 0.4f * 6.2832f / float(n);
                    radius *= 0.4f + 0.6f * unit(rng);
                    break;
                case 2: // crossing itself
                    a = 6.2832f * float(i * k % n) / float(n);
                    break;
                case 3: // corners anywhere
                    a = unit(rng) * 6.2832f;
                    radius *= unit(rng);
                    break;
                default:
                    break;
                }
                IMG_Point p{cx + radius * std::cos(a), cy + radius * std::sin(a)};
                if (kind == 4) { // a coarse grid: shared rows and columns, horizontal edges
                    p = {std::round(p.x / 40) * 20 + 0.5f * float(round % 3),
                         std::round(p.y / 40) * 20 + 0.25f * float(round % 4)};
                }
                figure.push_back(p);
            }
        }
        Store(figures, round % 11 != 0);
        gc.clipFigure = round % 13 == 0;
        const int taking = way();
        ++took[taking];
        const bool chains = taking < 2;
        for (uint32_t rule : {0u, 1u}) {
            SCOPED_TRACE("round " + std::to_string(round) + " rule " + std::to_string(rule));
            gc.fillRule = rule;
            int expectedResult = 0;
            const std::vector<Call> expected = general(&expectedResult);
            ASSERT_EQ(expectedResult, 0);
            ASSERT_EQ(Fill(), 0);
            EXPECT_TRUE(same(Fills(), expected)) << "way " << taking;
        }
        // A refused trapezoid ends the fill with a failure either way.
        if (chains) {
            recorder.failAt = 1;
            EXPECT_EQ(Fill(), Fills().size() > 1 ? -1 : 0);
            recorder.failAt = -1;
        }
    }
    gc.clipFigure = 0;
    // Every way was taken.
    EXPECT_GT(took[0], 300) << took[0];
    EXPECT_GT(took[1], 300) << took[1];
    EXPECT_GT(took[2], 30) << took[2];
}

// An outline whose edges do not fit in job memory at once is filled slice
// by slice: with half a megabyte of job memory, a self-intersecting polygon
// of 8,000 short edges wandering over the page (as a scribble of curves
// flattens) fills as the oracle says under both rules, and gives every byte
// back.
TEST(EdgeFillSlices, OutlinesBeyondJobMemoryFillInSlices) {
    shapetest::JobMemory memory(size_t(512) << 10);
    shapetest::Recorder recorder;
    IMG_GraphicsContext gc{};
    IMG_GraphicsContext_Init(&gc);
    gc.ropCode = 7;
    const int32_t width = 120, height = 90;
    recorder.pmi.pageWidth = width;
    recorder.pmi.pageHeight = height;
    IMG_EdgeBuilder* builder = IMG_EdgeBuilder_Create(memory.Context());
    ASSERT_NE(builder, nullptr);
    std::mt19937 rng(8700);
    std::uniform_real_distribution<float> step(-8, 8);
    Figure polygon;
    IMG_Point at{width / 2.0f, height / 2.0f};
    for (int i = 0; i < 8000; ++i) {
        at = {std::clamp(at.x + step(rng), -10.0f, width + 10.0f),
              std::clamp(at.y + step(rng), -10.0f, height + 10.0f)};
        polygon.push_back(at);
    }
    ASSERT_EQ(IMG_EdgeBuilder_StartFigure(builder, polygon.data(), int32_t(polygon.size())), 0);
    ASSERT_EQ(IMG_EdgeBuilder_CloseFigure(builder), 0);
    const uint64_t free = memory.FreeBytes();
    for (uint32_t rule : {0u, 1u}) {
        SCOPED_TRACE("rule " + std::to_string(rule));
        gc.fillRule = rule;
        recorder.calls.clear();
        ASSERT_EQ(
            IMG_EdgeBuilder_Fill(IMG_FILL_DEVICE, builder, memory.Context(), &recorder.pmi, &gc),
            0);
        EXPECT_EQ(memory.FreeBytes(), free);
        std::string report;
        EXPECT_EQ(shapetest::CompareWithOracle(recorder.Paint(width, height), width, height,
                                               {polygon}, int32_t(rule), 1.0 / 32, &report),
                  0)
            << report;
    }
    IMG_EdgeBuilder_Destroy(builder);
}

// A row crossed by thousands of edges goes out as at most one trapezoid per
// two pixels: its spans are joined wherever no pixel centre lies between
// them, and spans that cover no centre go nowhere; the page is the
// oracle's.
TEST_F(EdgeFill, CrowdedRowsJoinTheirSpans) {
    const int32_t width = 80, height = 60;
    recorder.pmi.pageWidth = width;
    recorder.pmi.pageHeight = height;
    std::mt19937 rng(8787);
    std::uniform_real_distribution<float> x(-5, width + 5), y(-5, height + 5);
    Figure polygon;
    for (int i = 0; i < 6000; ++i) {
        polygon.push_back({x(rng), y(rng)});
    }
    Store({polygon});
    gc.ropCode = 7;
    for (uint32_t rule : {0u, 1u}) {
        SCOPED_TRACE("rule " + std::to_string(rule));
        gc.fillRule = rule;
        ASSERT_EQ(Fill(), 0);
        std::vector<int32_t> perRow(height, 0);
        for (const Call& c : Fills()) {
            ASSERT_EQ(c.kind, Call::Trapezoid);
            ASSERT_EQ(c.trapezoid.y0, c.trapezoid.y1);
            ASSERT_TRUE(c.trapezoid.y0 >= 0 && c.trapezoid.y0 < height);
            ++perRow[size_t(c.trapezoid.y0)];
        }
        EXPECT_LE(*std::max_element(perRow.begin(), perRow.end()), width / 2 + 1);
        std::string report;
        EXPECT_EQ(shapetest::CompareWithOracle(recorder.Paint(width, height), width, height,
                                               {polygon}, int32_t(rule), 1.0 / 32, &report),
                  0)
            << report;
    }
}
