// The curved shapes: their outlines (angles, closing modes, degenerate
// radii, round-rectangle corners) and their fills, compared with the
// polygon oracle on the flattened outline.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "IMG_CurvedShapes.h"
#include "IMG_Path.h"
#include "ShapeTestSupport.h"

namespace {

using shapetest::Call;
using shapetest::Figure;

class CurvedShapes : public ::testing::Test {
  protected:
    void SetUp() override {
        IMG_GraphicsContext_Init(&gc);
        tags = IMG_TagFilter2Bit_Create(memory.Context(), &recorder.pmi);
        ASSERT_NE(tags, nullptr);
    }
    void TearDown() override { tags->Destroy(tags); }

    IMG_JobContext* Context() { return memory.Context(); }

    // The outline a shape adds to an empty path, as the fill sees it.
    std::vector<Figure> Outline(IMG_GeometricShape* shape, int32_t transform = 1) {
        IMG_Path* path = IMG_Path_Create(Context(), &gc);
        EXPECT_EQ(shape->addToPath(shape, path, &gc, transform), 0);
        std::vector<Figure> figures = shapetest::Figures(path->builder);
        IMG_Path_Destroy(path);
        return figures;
    }
    // Fills the shape and compares the page with the oracle of `figures`.
    void ExpectFillMatches(IMG_GeometricShape* shape, const std::vector<Figure>& figures,
                           int32_t width = 300, int32_t height = 200) {
        recorder.calls.clear();
        recorder.fillCount = 0;
        ASSERT_EQ(shape->fill(shape, &recorder.pmi, tags, &gc), 0);
        ASSERT_FALSE(recorder.Fills().empty());
        EXPECT_EQ(recorder.calls.front().kind, Call::StartPaint);
        EXPECT_EQ(recorder.calls.back().kind, Call::EndPaint);
        std::string report;
        EXPECT_EQ(shapetest::CompareWithOracle(recorder.Paint(width, height), width, height,
                                               figures, int32_t(gc.fillRule), 1.0 / 32, &report),
                  0)
            << report;
    }

    shapetest::JobMemory memory;
    shapetest::Recorder recorder;
    IMG_GraphicsContext gc{};
    IMG_TagFilter* tags = nullptr;
};

double Angle(IMG_Point p, IMG_Point centre) {
    return std::atan2(double(p.y) - centre.y, double(p.x) - centre.x) * 180 / M_PI;
}

} // namespace

TEST_F(CurvedShapes, EllipseOutlinesFollowTheEllipse) {
    const IMG_Point c{150, 100};
    IMG_GeometricShape* e = IMG_EllipseShape_Create(Context(), 80, 40, &c, 0, 360, IMG_CLOSE_ARC);
    ASSERT_NE(e, nullptr);
    const std::vector<Figure> outline = Outline(e);
    ASSERT_EQ(outline.size(), 1u);
    for (const IMG_Point& p : outline[0]) {
        const double u = (p.x - 150) / 80.0, v = (p.y - 100) / 40.0;
        EXPECT_NEAR(u * u + v * v, 1.0, 0.01);
    }
    ExpectFillMatches(e, outline);
    e->destroy(e);
}

// Where the arc starts and ends, and which way it runs.
TEST_F(CurvedShapes, Angles) {
    const IMG_Point c{100, 100};
    struct Case {
        const char* name;
        float start, end;
        double first, last; // degrees of the first and last outline point
        double through;     // an angle the arc passes
    } cases[] = {
        {"-90 to 270 is a full ellipse from 270", -90, 270, -90, -90, 90},
        {"30 to -30 runs down through 0", 30, -30, 30, -30, 0},
        {"300 to 60 runs down through 180", 300, 60, -60, 60, 180},
        {"45 to 135", 45, 135, 45, 135, 90},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        IMG_GeometricShape* e =
            IMG_EllipseShape_Create(Context(), 50, 30, &c, k.start, k.end, IMG_CLOSE_ARC);
        const std::vector<Figure> outline = Outline(e);
        ASSERT_EQ(outline.size(), 1u);
        // The angles are polar: the ellipse's points at those directions.
        EXPECT_NEAR(std::remainder(Angle(outline[0].front(), c) - k.first, 360), 0, 0.01);
        EXPECT_NEAR(std::remainder(Angle(outline[0].back(), c) - k.last, 360), 0, 0.01);
        bool passes = false;
        for (const IMG_Point& p : outline[0]) {
            passes = passes || std::fabs(std::remainder(Angle(p, c) - k.through, 360)) < 3;
        }
        EXPECT_TRUE(passes);
        e->destroy(e);
    }
    // The 60-degree arc from 30 down to -30 stays within it.
    IMG_GeometricShape* e = IMG_EllipseShape_Create(Context(), 50, 30, &c, 30, -30, IMG_CLOSE_ARC);
    const std::vector<Figure> arc = Outline(e);
    for (const IMG_Point& p : arc[0]) {
        EXPECT_LE(std::fabs(Angle(p, c)), 30.01);
    }
    e->destroy(e);
    // Out of range: nothing is added.
    IMG_Path* path = IMG_Path_Create(Context(), &gc);
    for (const auto& [s, t] : {std::pair{-400.0f, 0.0f}, std::pair{0.0f, 361.0f},
                               std::pair{-200.0f, 200.0f}, std::pair{NAN, 10.0f}}) {
        IMG_GeometricShape* bad = IMG_EllipseShape_Create(Context(), 50, 30, &c, s, t, 0);
        EXPECT_EQ(bad->addToPath(bad, path, &gc, 1), -1);
        EXPECT_EQ(bad->fill(bad, &recorder.pmi, tags, &gc), -1);
        bad->destroy(bad);
        IMG_GeometricShape* circle = IMG_Circle_Create(Context(), 50, &c, s, t, 0);
        EXPECT_EQ(circle->addToPath(circle, path, &gc, 1), -1);
        circle->destroy(circle);
    }
    EXPECT_TRUE(shapetest::Records(path->builder).empty());
    IMG_Path_Destroy(path);
}

TEST_F(CurvedShapes, ClosingModes) {
    const IMG_Point c{150, 100};
    for (int32_t mode : {IMG_CLOSE_ARC, IMG_CLOSE_CHORD, IMG_CLOSE_PIE}) {
        SCOPED_TRACE(mode);
        IMG_GeometricShape* e = IMG_EllipseShape_Create(Context(), 90, 60, &c, 20, 250, mode);
        const std::vector<Figure> outline = Outline(e);
        ASSERT_EQ(outline.size(), 1u);
        const Figure& f = outline[0];
        // A chord and a pie come back to the start; a pie passes the centre.
        EXPECT_EQ(f.back().x == f.front().x && f.back().y == f.front().y, mode != IMG_CLOSE_ARC);
        if (mode == IMG_CLOSE_PIE) {
            EXPECT_EQ(f[f.size() - 2].x, 150);
            EXPECT_EQ(f[f.size() - 2].y, 100);
        }
        ExpectFillMatches(e, outline);
        e->destroy(e);
    }
    // A pie with equal angles: the point, the centre and back.
    IMG_GeometricShape* pie = IMG_EllipseShape_Create(Context(), 50, 50, &c, 90, 90, IMG_CLOSE_PIE);
    const std::vector<Figure> outline = Outline(pie);
    ASSERT_EQ(outline.size(), 1u);
    ASSERT_EQ(outline[0].size(), 3u);
    EXPECT_NEAR(outline[0][0].x, 150, 1e-4);
    EXPECT_NEAR(outline[0][0].y, 150, 1e-4);
    EXPECT_EQ(outline[0][1].y, 100);
    EXPECT_NEAR(outline[0][2].y, 150, 1e-4);
    pie->destroy(pie);
}

TEST_F(CurvedShapes, DegenerateEllipsesAndCircles) {
    const IMG_Point c{10, 10};
    // A flat ellipse is its line, a point ellipse its pixel.
    IMG_GeometricShape* line = IMG_EllipseShape_Create(Context(), 5, 0, &c, 0, 360, 0);
    ASSERT_EQ(line->fill(line, &recorder.pmi, tags, &gc), 0);
    std::vector<Call> fills = recorder.Fills();
    ASSERT_EQ(fills.size(), 1u);
    ASSERT_EQ(fills[0].kind, Call::Segment);
    EXPECT_EQ(fills[0].segment.x0, 5);
    EXPECT_EQ(fills[0].segment.y0, 10);
    EXPECT_EQ(fills[0].segment.x1, 15);
    EXPECT_EQ(fills[0].segment.y1, 10);
    IMG_Path* path = IMG_Path_Create(Context(), &gc);
    ASSERT_EQ(line->addToPath(line, path, &gc, 1), 0);
    EXPECT_EQ(shapetest::Figures(path->builder)[0].size(), 2u);
    IMG_Path_Destroy(path);
    line->destroy(line);
    for (IMG_GeometricShape* dot : {IMG_EllipseShape_Create(Context(), 0, 0, &c, 0, 360, 0),
                                    IMG_Circle_Create(Context(), 0, &c, 0, 360, 0)}) {
        recorder.calls.clear();
        ASSERT_EQ(dot->fill(dot, &recorder.pmi, tags, &gc), 0);
        fills = recorder.Fills();
        ASSERT_EQ(fills.size(), 1u);
        ASSERT_EQ(fills[0].kind, Call::Span);
        EXPECT_EQ(fills[0].span.y, 10);
        EXPECT_EQ(fills[0].span.x0, 10);
        EXPECT_EQ(fills[0].span.x1, 11);
        dot->destroy(dot);
    }
    // The same through ctm.
    gc.ctm = {2, 0, 0, 2, 100, 50};
    IMG_GeometricShape* tall = IMG_EllipseShape_Create(Context(), 0, 5, &c, 0, 360, 0);
    recorder.calls.clear();
    ASSERT_EQ(tall->fill(tall, &recorder.pmi, tags, &gc), 0);
    fills = recorder.Fills();
    ASSERT_EQ(fills.size(), 1u);
    EXPECT_EQ(fills[0].segment.x0, 120);
    EXPECT_EQ(fills[0].segment.y0, 60);
    EXPECT_EQ(fills[0].segment.y1, 80);
    tall->destroy(tall);
}

TEST_F(CurvedShapes, CirclesFullAndPartial) {
    const IMG_Point c{40, 30};
    gc.ctm = {2.5f, 0.5f, -0.3f, 2.0f, 20, 10};
    // A full circle fills from its own flattened outline, mapped by ctm.
    IMG_GeometricShape* full = IMG_Circle_Create(Context(), 25, &c, 0, 360, 0);
    ASSERT_NE(full, nullptr);
    ASSERT_EQ(full->fill(full, &recorder.pmi, tags, &gc), 0);
    const uint64_t free = memory.FreeBytes();
    const std::vector<Figure> cached =
        shapetest::Figures(reinterpret_cast<IMG_CircleShape*>(full)->outline);
    ASSERT_EQ(cached.size(), 1u);
    ExpectFillMatches(full, cached);
    EXPECT_EQ(memory.FreeBytes(), free) << "the outline builder is reused";
    // The mapped outline lies on the mapped circle.
    IMG_InverseMatrix inverse;
    ASSERT_EQ(IMG_Matrix_Invert(&gc.ctm, &inverse), 0);
    for (const IMG_Point& p : cached[0]) {
        IMG_Point user;
        IMG_Matrix_TransformPointsInverse(&inverse, 1, &p, &user);
        EXPECT_NEAR(std::hypot(user.x - 40.0, user.y - 30.0), 25, 0.3);
    }
    full->destroy(full);
    // A partial circle fills through a path.
    gc.ctm = {1, 0, 0, 1, 0, 0};
    IMG_GeometricShape* part = IMG_Circle_Create(Context(), 25, &c, 30, 300, IMG_CLOSE_PIE);
    ExpectFillMatches(part, Outline(part));
    part->destroy(part);
}

TEST_F(CurvedShapes, RoundRectangle) {
    const IMG_Point p0{0, 0}, p1{100, 50};
    IMG_GeometricShape* r = IMG_RoundRectangleShape_Create(Context(), &p0, &p1, 10, 5);
    ASSERT_NE(r, nullptr);
    const std::vector<Figure> outline = Outline(r);
    ASSERT_EQ(outline.size(), 1u);
    const Figure& f = outline[0];
    EXPECT_EQ(f.front().x, 10);
    EXPECT_EQ(f.front().y, 0);
    EXPECT_NEAR(f.back().x, 10, 1e-4);
    EXPECT_NEAR(f.back().y, 0, 1e-4);
    // Every point off the straight sides lies on an ellipse of radii 10, 5
    // about its corner's centre.
    const IMG_Point centres[4] = {{90, 5}, {90, 45}, {10, 45}, {10, 5}};
    for (const IMG_Point& p : f) {
        if (p.x >= 10 && p.x <= 90) {
            continue;
        }
        double best = INFINITY;
        for (const IMG_Point& k : centres) {
            const double u = (p.x - k.x) / 10.0, v = (p.y - k.y) / 5.0;
            best = std::min(best, std::fabs(std::hypot(u, v) - 1));
        }
        EXPECT_LT(best, 0.02) << p.x << ", " << p.y;
    }
    gc.ctm = {1.5f, 0.4f, -0.4f, 1.5f, 60, 20};
    ExpectFillMatches(r, Outline(r));
    // Added to a path with a current point, it starts with a line.
    IMG_Path* path = IMG_Path_Create(Context(), &gc);
    const IMG_Point start{-20, -20};
    IMG_Path_MoveTo(path, &start, 1, 0);
    ASSERT_EQ(r->addToPath(r, path, &gc, 0), 0);
    EXPECT_EQ(shapetest::Records(path->builder)[1].points[0].x, 10);
    IMG_Path_Destroy(path);
    r->destroy(r);
    // Radii of 0 give the plain rectangle, not a failure.
    IMG_GeometricShape* square = IMG_RoundRectangleShape_Create(Context(), &p0, &p1, 0, 0);
    gc.ctm = {1, 0, 0, 1, 0, 0};
    ExpectFillMatches(square, {{{0, 0}, {100, 0}, {100, 50}, {0, 50}}});
    square->destroy(square);
}

// Radii beyond half the rectangle's side are taken as that half, as the
// system's round rectangles do: the outline stays inside the rectangle and
// its corners lie on the ellipse of the clamped radii (radii at least the
// sides' halves give the inscribed ellipse), given from either corner.
TEST_F(CurvedShapes, RoundRectangleRadiiStayInside) {
    struct Case {
        float rx, ry;  // given
        double ex, ey; // the corners' radii
    };
    const Case cases[] = {{80, 5, 50, 5}, {10, 40, 10, 25}, {500, 500, 50, 25}, {50, 25, 50, 25}};
    for (const Case& c : cases) {
        for (bool swapped : {false, true}) {
            SCOPED_TRACE(::testing::Message()
                         << c.rx << " x " << c.ry << (swapped ? " swapped" : ""));
            const IMG_Point p0{0, 0}, p1{100, 50};
            IMG_GeometricShape* r =
                swapped ? IMG_RoundRectangleShape_Create(Context(), &p1, &p0, c.rx, c.ry)
                        : IMG_RoundRectangleShape_Create(Context(), &p0, &p1, c.rx, c.ry);
            ASSERT_NE(r, nullptr);
            const std::vector<Figure> outline = Outline(r);
            ASSERT_EQ(outline.size(), 1u);
            const double cx[2] = {c.ex, 100 - c.ex}, cy[2] = {c.ey, 50 - c.ey};
            int off = 0;
            for (const IMG_Point& p : outline[0]) {
                EXPECT_TRUE(p.x >= -1e-3 && p.x <= 100 + 1e-3 && p.y >= -1e-3 && p.y <= 50 + 1e-3)
                    << p.x << ", " << p.y;
                if ((p.x > cx[0] && p.x < cx[1]) || (p.y > cy[0] && p.y < cy[1])) {
                    continue; // on a straight side
                }
                const double u = (p.x - (p.x < 50 ? cx[0] : cx[1])) / c.ex;
                const double v = (p.y - (p.y < 25 ? cy[0] : cy[1])) / c.ey;
                off += std::fabs(std::hypot(u, v) - 1) > 0.02;
            }
            EXPECT_EQ(off, 0);
            r->destroy(r);
        }
    }
}

TEST_F(CurvedShapes, BezierShapes) {
    // A closed curve (its last point is its start) is closed; the fill maps
    // it through ctm.
    auto* points = static_cast<IMG_Point*>(SYS_Alloc(Context()->jobMemory, 6 * sizeof(IMG_Point)));
    const IMG_Point start{10, 10};
    const IMG_Point given[6] = {{90, -20}, {120, 60}, {60, 80}, {0, 100}, {-30, 40}, {10, 10}};
    std::copy(given, given + 6, points);
    IMG_GeometricShape* b = IMG_BezierShape_Create(Context(), 2, &start, points);
    ASSERT_NE(b, nullptr);
    gc.ctm = {1.2f, 0, 0.3f, 1.1f, 40, 40};
    // The curve is flattened in user space and mapped while it is filled.
    IMG_Path* path = IMG_Path_Create(Context(), &gc);
    IMG_Path_MoveTo(path, &start, 1, 0);
    IMG_Path_CurveTo(path, given, 6, 0);
    const std::vector<Figure> outline =
        shapetest::Mapped(shapetest::Figures(path->builder), gc.ctm);
    IMG_Path_Destroy(path);
    ExpectFillMatches(b, outline, 250, 200);
    // A shape with a start point is not added to a path; one without
    // continues from the current point.
    path = IMG_Path_Create(Context(), &gc);
    EXPECT_EQ(b->addToPath(b, path, &gc, 0), -1);
    auto* more = static_cast<IMG_Point*>(SYS_Alloc(Context()->jobMemory, 3 * sizeof(IMG_Point)));
    std::copy(given, given + 3, more);
    IMG_GeometricShape* cont = IMG_BezierShape_Create(Context(), 1, nullptr, more);
    EXPECT_EQ(cont->fill(cont, &recorder.pmi, tags, &gc), -1); // no start point
    EXPECT_EQ(cont->addToPath(cont, path, &gc, 0), -1);        // no current point
    IMG_Path_MoveTo(path, &start, 1, 0);
    ASSERT_EQ(cont->addToPath(cont, path, &gc, 0), 0);
    EXPECT_EQ(shapetest::Records(path->builder).back().points.back().x, 60);
    IMG_Path_Destroy(path);
    cont->destroy(cont);
    b->destroy(b);
    EXPECT_EQ(IMG_BezierShape_Create(Context(), 1, &start, nullptr), nullptr);
    EXPECT_EQ(IMG_BezierShape_Create(Context(), 30000, &start, points), nullptr);
}

// An outline whose path runs out of memory fails the shape: nothing of a
// partial outline is painted.
TEST_F(CurvedShapes, FailedAppendsFailTheShape) {
    const IMG_Point c{4000, 4000};
    std::vector<IMG_GeometricShape*> shapes = {
        IMG_EllipseShape_Create(Context(), 3000, 2000, &c, 10, 350, IMG_CLOSE_PIE),
        IMG_Circle_Create(Context(), 3000, &c, 0, 360, 0),
        IMG_Circle_Create(Context(), 3000, &c, 0, 300, IMG_CLOSE_CHORD)};
    const IMG_Point p0{0, 0}, p1{8000, 8000};
    shapes.push_back(IMG_RoundRectangleShape_Create(Context(), &p0, &p1, 3000, 3000));
    for (IMG_GeometricShape* shape : shapes) {
        ASSERT_NE(shape, nullptr);
        // Room for the path and its first chunk, not for the whole outline.
        std::vector<void*> blocks;
        for (size_t size = size_t(1) << 20; size >= 32; size /= 2) {
            while (memory.FreeBytes() > 6000 + size + 8) {
                void* block = SYS_Alloc(Context()->jobMemory, size);
                if (block == nullptr) {
                    break;
                }
                blocks.push_back(block);
            }
        }
        recorder.calls.clear();
        recorder.fillCount = 0;
        EXPECT_EQ(shape->fill(shape, &recorder.pmi, tags, &gc), -1);
        EXPECT_TRUE(recorder.Fills().empty());
        for (void* block : blocks) {
            SYS_Free(Context()->jobMemory, block);
        }
        IMG_TagFilter_Reset(tags);
        shape->destroy(shape);
    }
}

// The strokers' form of a circle's outline: a figure of its own (a move even
// after a current point), closed whatever the closing mode; a degenerate
// circle adds nothing.
TEST_F(CurvedShapes, PenOutline) {
    const IMG_Point c{50, 50}, elsewhere{0, 0};
    IMG_GeometricShape* pen = IMG_Circle_Create(Context(), 10, &c, 0, 90, IMG_CLOSE_PIE);
    IMG_Path* path = IMG_Path_Create(Context(), &gc);
    IMG_Path_MoveTo(path, &elsewhere, 1, 0);
    ASSERT_EQ(IMG_Ellipse_AddToPath(pen, path, &gc, 1), 0);
    const std::vector<shapetest::Record> r = shapetest::Records(path->builder);
    ASSERT_GE(r.size(), 3u);
    EXPECT_EQ(r.front().op, IMG_EDGE_START);
    EXPECT_EQ(r.front().points[0].x, 60);
    EXPECT_EQ(r.back().op, IMG_EDGE_CLOSE);
    for (const shapetest::Record& k : r) {
        for (const IMG_Point& p : k.points) {
            EXPECT_NEAR(std::hypot(p.x - 50.0, p.y - 50.0), 10, 0.01); // no pie lines
        }
    }
    IMG_Path_Destroy(path);
    pen->destroy(pen);
    IMG_GeometricShape* dot = IMG_Circle_Create(Context(), 0, &c, 0, 360, 0);
    path = IMG_Path_Create(Context(), &gc);
    EXPECT_EQ(IMG_Ellipse_AddToPath(dot, path, &gc, 1), 0);
    EXPECT_TRUE(shapetest::Records(path->builder).empty());
    IMG_Path_Destroy(path);
    dot->destroy(dot);
}

// Shapes far larger than any page flatten into a few hundred points, their
// pieces off the page as chords: an ellipse of radius 1e30 about a point of
// the page covers all of it; a Bezier whose control points lie at 1e30 (its
// edges run between points too far apart for their crossings with the page
// to be computed in any precision the engine has) fills.
TEST_F(CurvedShapes, GiantShapesFlattenIntoFewPoints) {
    const int32_t width = 120, height = 80;
    const IMG_Point centre{60, 40};
    IMG_GeometricShape* ellipse =
        IMG_EllipseShape_Create(Context(), 1e30f, 1e30f, &centre, 0, 360, IMG_CLOSE_ARC);
    ASSERT_NE(ellipse, nullptr);
    size_t points = 0;
    for (const Figure& f : Outline(ellipse)) {
        points += f.size();
    }
    EXPECT_LE(points, 400u);
    recorder.calls.clear();
    ASSERT_EQ(ellipse->fill(ellipse, &recorder.pmi, tags, &gc), 0);
    EXPECT_EQ(recorder.Paint(width, height), std::vector<uint8_t>(size_t(width) * height, 1));
    ellipse->destroy(ellipse);

    auto* controls =
        static_cast<IMG_Point*>(SYS_Alloc(Context()->jobMemory, 3 * sizeof(IMG_Point)));
    const IMG_Point start{10, 10};
    const IMG_Point given[3] = {{1e30f, -1e30f}, {-1e30f, 1e30f}, {110, 70}};
    std::copy(given, given + 3, controls);
    IMG_GeometricShape* bezier = IMG_BezierShape_Create(Context(), 1, &start, controls);
    ASSERT_NE(bezier, nullptr);
    IMG_Path* path = IMG_Path_Create(Context(), &gc);
    IMG_Path_MoveTo(path, &start, 1, 0);
    ASSERT_EQ(IMG_Path_CurveTo(path, given, 3, 0), 0);
    const std::vector<Figure> outline = shapetest::Figures(path->builder);
    IMG_Path_Destroy(path);
    points = 0;
    for (const Figure& f : outline) {
        points += f.size();
    }
    EXPECT_LE(points, 400u);
    EXPECT_EQ(bezier->fill(bezier, &recorder.pmi, tags, &gc), 0);
    bezier->destroy(bezier);
}
