// Paths, fills and curved shapes through the exported interface: each page
// is drawn with KR_* calls, written as an OVRA page file, decoded again and
// compared pixel by pixel with the polygon oracle (pixels whose centre lies
// within 1/32 pixel of an edge aside: trapezoid objects step their edges in
// 16.16).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "EngineBlocks.h"
#include "IMG_CurvedShapes.h"
#include "IMG_Path.h"
#include "ReferenceRaster.h"
#include "ShapeTestSupport.h"

namespace {

using shapetest::Figure;
using shapetest::Mapped;

constexpr uint8_t kInk[3] = {20, 120, 220};
constexpr uint32_t kInkPixel = 20u | (120u << 8) | (220u << 16);
constexpr double kMargin = 1.0 / 32;

// One page: what is drawn on it and what the oracle expects.
struct PageCase {
    std::string name;
    int32_t fillMode = 1; // KR: 1 even-odd, 2 nonzero winding
    IMG_Matrix axis = {1, 0, 0, 1, 0, 0};
    std::function<int(KR_Handle*)> draw;
    std::vector<shapetest::Layer> layers; // device coordinates, painted one after the other
};

class KrPaths : public engine_test::KrTest {
  protected:
    // Draws every case on a page of its own and compares the pages read back.
    void RunPages(const std::vector<PageCase>& pages, int32_t width, int32_t height,
                  const std::string& picture = "") {
        engine_test::PageBlocks page(uint16_t(width), uint16_t(height), 0, 0, float(width - 1),
                                     float(height - 1));
        ASSERT_NE(Initialize(), nullptr);
        ASSERT_EQ(KR_StartJob(handle, 0), 0);
        for (const PageCase& p : pages) {
            SCOPED_TRACE(p.name);
            ASSERT_EQ(KR_StartPage(handle, &page.info, &blocks->output, &page.parameter), 0);
            ASSERT_EQ(KR_SetColorParameter(handle, blocks->colour.get()), 0);
            const IMG_Matrix& m = p.axis;
            ASSERT_EQ(KR_SetAxis(handle, m.a, m.b, m.c, m.d, m.tx, m.ty), 0);
            ASSERT_EQ(KR_SetDrawMode(handle, 2), 0);
            ASSERT_EQ(KR_SetFillMode(handle, p.fillMode), 0);
            ASSERT_EQ(KR_SetSolidColor(handle, 2, 4, kInk), 0);
            ASSERT_EQ(p.draw(handle), 0);
            ASSERT_EQ(KR_ShowPage(handle), 0);
            ASSERT_EQ(KR_EndPage(handle, 0), 0);
        }
        ASSERT_EQ(KR_EndJob(handle), 0);
        ASSERT_EQ(KR_Finalize(handle), 0);
        handle = nullptr;

        const int fd = ::open(Out().c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        int64_t offset = 0;
        for (const PageCase& p : pages) {
            SCOPED_TRACE(p.name);
            engine_test::DecodedPage decoded;
            int64_t next = 0;
            ASSERT_TRUE(engine_test::DecodeOvraPage(pool_, fd, offset, &decoded, &next));
            ASSERT_EQ(decoded.width, width);
            ASSERT_EQ(decoded.height, height);
            std::vector<uint8_t> painted(size_t(width) * size_t(height));
            for (size_t i = 0; i < painted.size(); ++i) {
                painted[i] = (decoded.pixels[i] & 0xFFFFFF) == kInkPixel;
            }
            std::string report;
            EXPECT_EQ(
                shapetest::CompareWithOracle(painted, width, height, p.layers, kMargin, &report), 0)
                << report;
            if (!picture.empty() && &p == &pages.front()) {
                std::vector<uint32_t> values(decoded.pixels.size());
                for (size_t i = 0; i < values.size(); ++i) {
                    values[i] = decoded.pixels[i] & 0xFFFFFF;
                }
                EXPECT_TRUE(refraster::WritePng(vast::testing::BinaryDir() + "/" + picture, width,
                                                height, values));
            }
            offset = next;
        }
        ::close(fd);
    }
};

// Draws the figures (user coordinates) as one path and fills it.
int DrawFigures(KR_Handle* h, const std::vector<Figure>& figures) {
    if (KR_InitPath(h) != 0) {
        return -1;
    }
    for (const Figure& f : figures) {
        std::vector<float> rest;
        for (size_t i = 1; i < f.size(); ++i) {
            rest.push_back(f[i].x);
            rest.push_back(f[i].y);
        }
        if (KR_MovePoint(h, f[0].x, f[0].y) != 0 ||
            KR_AddLinePath(h, int32_t(f.size() - 1), rest.data()) != 0 || KR_ClosePath(h) != 0) {
            return -1;
        }
    }
    return KR_DrawPath(h);
}

Figure Star(float cx, float cy, float outer, float inner, int points, float turn = 0) {
    Figure f;
    for (int i = 0; i < 2 * points; ++i) {
        const float a = turn + float(M_PI) * float(i) / float(points);
        const float r = (i % 2) ? inner : outer;
        f.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
    }
    return f;
}

// The outline a shape gives on a path of the test's own, flattened exactly
// as the engine flattens it.
class Outlines {
  public:
    explicit Outlines(const IMG_Matrix& ctm) {
        IMG_GraphicsContext_Init(&gc_);
        gc_.ctm = ctm;
    }
    std::vector<Figure> Of(IMG_GeometricShape* shape) {
        IMG_Path* path = IMG_Path_Create(memory_.Context(), &gc_);
        EXPECT_EQ(shape->addToPath(shape, path, &gc_, 1), 0);
        std::vector<Figure> figures = shapetest::Figures(path->builder);
        IMG_Path_Destroy(path);
        shape->destroy(shape);
        return figures;
    }
    // A full circle fills from its own outline builder, which the test
    // reads after filling it once.
    std::vector<Figure> FullCircle(float radius, IMG_Point centre) {
        IMG_GeometricShape* circle =
            IMG_Circle_Create(memory_.Context(), radius, &centre, 0, 360, 0);
        shapetest::Recorder recorder;
        IMG_TagFilter* tags = IMG_TagFilter2Bit_Create(memory_.Context(), &recorder.pmi);
        EXPECT_EQ(circle->fill(circle, &recorder.pmi, tags, &gc_), 0);
        std::vector<Figure> figures =
            shapetest::Figures(reinterpret_cast<IMG_CircleShape*>(circle)->outline);
        tags->Destroy(tags);
        circle->destroy(circle);
        return figures;
    }
    IMG_JobContext* Context() { return memory_.Context(); }

  private:
    shapetest::JobMemory memory_;
    IMG_GraphicsContext gc_{};
};

} // namespace

// Random polygons up to 1,000 rows tall: convex, concave, self-intersecting,
// several figures, both fill rules, some under a turned and sheared axis.
TEST_F(KrPaths, RandomPolygonsMatchTheOracle) {
    std::mt19937 rng(1214);
    std::uniform_real_distribution<float> unit(0, 1);
    std::vector<PageCase> pages;
    for (int round = 0; round < 4; ++round) {
        std::vector<Figure> figures;
        const int count = 1 + round % 3;
        for (int k = 0; k < count; ++k) {
            const float cx = 250 + unit(rng) * 500, cy = 250 + unit(rng) * 500;
            const float r = 100 + unit(rng) * 400; // up to 1,000 rows tall
            const int n = 3 + int(unit(rng) * 25);
            Figure f;
            for (int i = 0; i < n; ++i) {
                const float a = round == 2 ? unit(rng) * 6.2832f : 6.2832f * float(i) / float(n);
                const float radius = (round == 1 && i % 2) ? r * (0.2f + 0.5f * unit(rng)) : r;
                f.push_back({cx + radius * std::cos(a), cy + radius * std::sin(a)});
            }
            figures.push_back(f);
        }
        // Convex figures by nonzero winding, the concave star by even-odd,
        // the self-intersecting and the several figures by both.
        for (int32_t rule : {1, 2}) {
            if ((round == 0 && rule == 1) || (round == 1 && rule == 2)) {
                continue;
            }
            PageCase p;
            p.name = "round " + std::to_string(round) + " rule " + std::to_string(rule);
            p.fillMode = rule;
            if (round == 3) {
                p.axis = {0.8f, 0.3f, -0.25f, 0.9f, 150, 20};
            }
            p.draw = [figures](KR_Handle* h) { return DrawFigures(h, figures); };
            p.layers = {{Mapped(figures, p.axis), rule == 2 ? 1 : 0}};
            pages.push_back(p);
        }
    }
    // Long outlines: a line of up to 64 points is handed down from the
    // processor's own stack, a longer one from job memory; both ways must
    // paint the same outline.
    for (int n : {65, 66, 301}) {
        Figure f;
        for (int i = 0; i < n; ++i) {
            const float a = 6.2832f * float(i) / float(n);
            const float radius = i % 2 ? 300.0f : 450.0f;
            f.push_back({500 + radius * std::cos(a), 500 + radius * std::sin(a)});
        }
        const std::vector<Figure> figures{f};
        PageCase p;
        p.name = "outline of " + std::to_string(n) + " points";
        p.fillMode = 1;
        p.draw = [figures](KR_Handle* h) { return DrawFigures(h, figures); };
        p.layers = {{Mapped(figures, p.axis), 0}};
        pages.push_back(p);
    }
    RunPages(pages, 1008, 1008); // lines are whole multiples of 8 pixels
}

// Circles, ellipses, pies, chords, round rectangles and Bezier shapes, and a
// test page of stars, rings and overlapping figures written as a picture.
TEST_F(KrPaths, CurvedShapesMatchTheirOutlines) {
    const IMG_Matrix identity = {1, 0, 0, 1, 0, 0};
    const IMG_Matrix turned = {0.9f, 0.35f, -0.3f, 0.95f, 60, 10};
    std::vector<PageCase> pages;
    {
        // The picture: stars, a ring (two circles in one even-odd path),
        // pies and chords, a round rectangle and overlapping ellipses.
        Outlines o(identity);
        PageCase p;
        p.name = "picture";
        std::vector<Figure> stars = {Star(90, 90, 80, 32, 5), Star(260, 90, 75, 40, 9, 0.3f)};
        p.draw = [stars](KR_Handle* h) {
            if (DrawFigures(h, stars) != 0 || KR_InitPath(h) != 0 ||
                KR_AddEllipseArcPath(h, 430, 90, 70, 70, 0, 360) != 0 ||
                KR_AddEllipseArcPath(h, 430, 90, 40, 40, 0, 360) != 0 || KR_DrawPath(h) != 0) {
                return -1;
            }
            return KR_DrawEllipsePie(h, 90, 260, 70, 50, 30, 300) != 0 ||
                           KR_DrawEllipseChord(h, 260, 260, 70, 50, -45, 200) != 0 ||
                           KR_DrawCirclePie(h, 430, 260, 60, 200, 90) != 0 ||
                           KR_DrawRoundRectangle(h, 20, 340, 200, 460, 30, 15) != 0 ||
                           KR_DrawEllipseArc(h, 320, 400, 90, 50, 0, 360) != 0 ||
                           KR_DrawCircleArc(h, 400, 400, 55, 0, 360) != 0
                       ? -1
                       : 0;
        };
        const IMG_Point ring = {430, 90}, c1{90, 260}, c2{260, 260}, c3{430, 260}, r0{20, 340},
                        r1{200, 460}, c4{320, 400};
        std::vector<Figure> rings;
        for (float r : {70.0f, 40.0f}) {
            for (const Figure& f :
                 o.Of(IMG_EllipseShape_Create(o.Context(), r, r, &ring, 0, 360, 0))) {
                rings.push_back(f);
            }
        }
        p.layers = {
            {stars, 0},
            {rings, 0},
            {o.Of(IMG_EllipseShape_Create(o.Context(), 70, 50, &c1, 30, 300, IMG_CLOSE_PIE)), 0},
            {o.Of(IMG_EllipseShape_Create(o.Context(), 70, 50, &c2, -45, 200, IMG_CLOSE_CHORD)), 0},
            {o.Of(IMG_Circle_Create(o.Context(), 60, &c3, 200, 90, IMG_CLOSE_PIE)), 0},
            {o.Of(IMG_RoundRectangleShape_Create(o.Context(), &r0, &r1, 30, 15)), 0},
            {o.Of(IMG_EllipseShape_Create(o.Context(), 90, 50, &c4, 0, 360, 0)), 0},
            {o.FullCircle(55, {400, 400}), 0},
        };
        pages.push_back(p);
    }
    {
        // Under a turned axis: a full circle fills from its own outline, an
        // ellipse arc and a closed Bezier shape through paths.
        Outlines o(turned);
        const IMG_Point c{250, 250}, e{200, 120};
        PageCase circle;
        circle.name = "turned circle";
        circle.axis = turned;
        circle.draw = [](KR_Handle* h) { return KR_DrawCircleArc(h, 250, 250, 120, 0, 360); };
        circle.layers = {{o.FullCircle(120, c), 0}};
        pages.push_back(circle);
        PageCase arc;
        arc.name = "turned ellipse arc";
        arc.axis = turned;
        arc.draw = [](KR_Handle* h) { return KR_DrawEllipseArc(h, 200, 120, 150, 80, 300, 100); };
        arc.layers = {{o.Of(IMG_EllipseShape_Create(o.Context(), 150, 80, &e, 300, 100, 0)), 0}};
        pages.push_back(arc);
        PageCase bezier;
        bezier.name = "turned Bezier shape";
        bezier.axis = turned;
        bezier.fillMode = 2;
        bezier.draw = [](KR_Handle* h) {
            const float points[12] = {400, 0, 450, 300, 250, 250, 100, 200, -50, 450, 100, 100};
            return KR_DrawBezier(h, 2, 100, 100, points);
        };
        {
            // Flattened in user space, mapped while it is filled.
            IMG_GraphicsContext gc;
            IMG_GraphicsContext_Init(&gc);
            IMG_Path* path = IMG_Path_Create(o.Context(), &gc);
            const IMG_Point start{100, 100};
            const IMG_Point points[6] = {{400, 0},   {450, 300}, {250, 250},
                                         {100, 200}, {-50, 450}, {100, 100}};
            IMG_Path_MoveTo(path, &start, 1, 0);
            IMG_Path_CurveTo(path, points, 6, 0);
            bezier.layers = {{Mapped(shapetest::Figures(path->builder), turned), 1}};
            IMG_Path_Destroy(path);
        }
        pages.push_back(bezier);
    }
    RunPages(pages, 520, 520, "kr_paths_test_page.png");
}

// Path commands: curves from the current point, rectangles and round
// rectangles added to the path, a path painted twice (the second paint has
// no path and succeeds), and a clip from a path.
TEST_F(KrPaths, PathCommands) {
    std::vector<PageCase> pages;
    PageCase p;
    p.name = "bezier and rectangle path";
    p.fillMode = 2;
    p.draw = [](KR_Handle* h) {
        const float curve[6] = {200, -50, 300, 250, 60, 200};
        if (KR_InitPath(h) != 0 || KR_MovePoint(h, 40, 40) != 0 ||
            KR_AddBezierPath(h, 1, curve) != 0 || KR_ClosePath(h) != 0 ||
            KR_MovePoint(h, 250, 250) != 0 || KR_AddRectanglePath(h, 350, 320) != 0 ||
            KR_DrawPath(h) != 0) {
            return -1;
        }
        return KR_DrawPath(h); // no current path any more: reported, not failed
    };
    {
        Outlines o({1, 0, 0, 1, 0, 0});
        IMG_GraphicsContext gc;
        IMG_GraphicsContext_Init(&gc);
        IMG_Path* path = IMG_Path_Create(o.Context(), &gc);
        const IMG_Point start{40, 40};
        const IMG_Point curve[3] = {{200, -50}, {300, 250}, {60, 200}};
        IMG_Path_MoveTo(path, &start, 1, 1);
        IMG_Path_CurveTo(path, curve, 3, 1);
        std::vector<Figure> figures = shapetest::Figures(path->builder);
        IMG_Path_Destroy(path);
        figures.push_back({{250, 250}, {350, 250}, {350, 320}, {250, 320}});
        p.layers = {{figures, 1}};
    }
    pages.push_back(p);
    PageCase clip;
    clip.name = "clip path";
    clip.draw = [](KR_Handle* h) {
        const float triangle[4] = {300, 40, 170, 300};
        if (KR_InitPath(h) != 0 || KR_MovePoint(h, 40, 40) != 0 ||
            KR_AddLinePath(h, 2, triangle) != 0 || KR_ClipPath(h, 1) != 0) {
            return -1;
        }
        return KR_DrawRectangle(h, 0, 0, 400, 150, 1);
    };
    // The rectangle inside the triangle: the part of the triangle above y 150.
    clip.layers = {{{{{40, 40}, {300, 40}, {245, 150}, {95, 150}}}, 0}};
    pages.push_back(clip);
    // A region handed over as the outlines of its rectangles, one figure
    // each (two side by side, one under the left one, one alone, whose
    // bottoms have nothing below them), and a figure thinner than a row
    // beside them: the rectangles clip to their own pixels, under a
    // shrinking axis too (as an N-up cell has), and the thin figure to its
    // row.
    const std::vector<Figure> region = {{{20, 20}, {120, 20}, {120, 90}, {20, 90}},
                                        {{120, 20}, {260, 20}, {260, 60}, {120, 60}},
                                        {{20, 90}, {70, 90}, {70, 200}, {20, 200}},
                                        {{300, 250}, {380, 250}, {380, 330}, {300, 330}}};
    const Figure thin = {{40, 360.1f}, {240, 360.1f}, {240, 360.4f}, {40, 360.4f}};
    for (const IMG_Matrix& axis :
         {IMG_Matrix{1, 0, 0, 1, 0, 0}, IMG_Matrix{0.7071f, 0, 0, 0.7071f, 3.3f, 7.6f}}) {
        PageCase rects;
        rects.name = "a region's rectangles as a clip path";
        rects.axis = axis;
        rects.draw = [region, thin](KR_Handle* h) {
            if (KR_InitPath(h) != 0) {
                return -1;
            }
            std::vector<Figure> figures = region;
            figures.push_back(thin);
            for (const Figure& f : figures) {
                const float rest[6] = {f[1].x, f[1].y, f[2].x, f[2].y, f[3].x, f[3].y};
                if (KR_MovePoint(h, f[0].x, f[0].y) != 0 || KR_AddLinePath(h, 3, rest) != 0 ||
                    KR_ClosePath(h) != 0) {
                    return -1;
                }
            }
            if (KR_ClipPath(h, 1) != 0) {
                return -1;
            }
            return KR_DrawRectangle(h, 0, 0, 400, 400, 1);
        };
        std::vector<Figure> painted = Mapped(region, axis);
        // The thin figure's row, across its extent.
        const Figure t = Mapped({thin}, axis)[0];
        const float row = std::floor(t[0].y + 0.5f);
        painted.push_back({{t[0].x, row}, {t[1].x, row}, {t[1].x, row + 1}, {t[0].x, row + 1}});
        rects.layers = {{painted, 0}};
        pages.push_back(rects);
    }
    RunPages(pages, 400, 400);
}

// A rectangle set paints exactly its rectangles: blocks of rows of columns,
// each rectangle from its x value to x + width and its row's height, under
// the identity and under a scaled axis.
TEST_F(KrPaths, RectangleSetsPaintTheirRectangles) {
    static uint16_t lines[2] = {2, 1}, columns[2] = {3, 2};
    static float heights[2] = {20, 35};
    static float x[8] = {10, 60, 130, 15, 70, 140, 20, 110};
    static float widths[8] = {40, 50, 30, 25, 45, 60, 70, 40};
    const float startY = 12;
    std::vector<PageCase> pages;
    for (const IMG_Matrix& axis : {IMG_Matrix{1, 0, 0, 1, 0, 0}, IMG_Matrix{1.25f, 0, 0, 1.5f, 3, 5}}) {
        PageCase p;
        p.name = "rectangle set";
        p.axis = axis;
        p.draw = [=](KR_Handle* h) {
            return KR_DrawRectangleSet(h, 8, 2, startY, lines, columns, heights, x, widths);
        };
        std::vector<Figure> rectangles;
        float y = startY;
        int n = 0;
        for (int b = 0; b < 2; ++b) {
            for (int row = 0; row < lines[b]; ++row, y += heights[b]) {
                for (int column = 0; column < columns[b]; ++column, ++n) {
                    const float x0 = x[n], x1 = x[n] + widths[n], y1 = y + heights[b];
                    rectangles.push_back({{x0, y}, {x1, y}, {x1, y1}, {x0, y1}});
                }
            }
        }
        p.layers = {{Mapped(rectangles, axis), 0}};
        pages.push_back(p);
    }
    RunPages(pages, 304, 136);
}

// Paths drawn one after another on a page, each in its own colour: a path
// drawn after a painted one holds its own figures alone, however long the
// one before it was (a star of 700 points, past a store's first block), so
// the paths in the second colour never paint over the ink.
TEST_F(KrPaths, EachPathOfAPageHoldsItsOwnFiguresAlone) {
    static constexpr uint8_t kOther[3] = {200, 30, 90};
    const std::vector<Figure> inkFirst{Star(300, 300, 250, 120, 350)};
    const std::vector<Figure> other{{{620, 80}, {900, 90}, {880, 400}, {640, 380}}};
    const std::vector<Figure> inkThen{Star(700, 720, 200, 90, 5, 0.3f)};
    const std::vector<Figure> otherSmall{{{100, 700}, {300, 700}, {200, 950}}};
    std::vector<PageCase> pages;
    for (int32_t rule : {1, 2}) {
        PageCase p;
        p.name = "rule " + std::to_string(rule);
        p.fillMode = rule;
        p.draw = [=](KR_Handle* h) {
            if (DrawFigures(h, inkFirst) != 0 || KR_SetSolidColor(h, 2, 4, kOther) != 0 ||
                DrawFigures(h, other) != 0 || KR_SetSolidColor(h, 2, 4, kInk) != 0 ||
                DrawFigures(h, inkThen) != 0 || KR_SetSolidColor(h, 2, 4, kOther) != 0) {
                return -1;
            }
            return DrawFigures(h, otherSmall);
        };
        p.layers = {{Mapped(inkFirst, p.axis), rule == 2 ? 1 : 0},
                    {Mapped(inkThen, p.axis), rule == 2 ? 1 : 0}};
        pages.push_back(p);
    }
    RunPages(pages, 1008, 1008);
}
