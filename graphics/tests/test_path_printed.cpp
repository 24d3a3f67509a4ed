// Paths through the real engine: a page of filled, stroked, hatched,
// patterned and clipped paths printed through the library's DDI as GDI
// loads it must decode, pixel for pixel, to the page a program draws with
// the engine calls those drawings stand for (same engine, same parameter
// blocks, the next page of the same job), both read back from the spool
// job with the page stream's decoder.
#include <gtest/gtest.h>

#include <future>
#include <vector>

#include "graphics/engine/eng.h"
#include "engine_fixture.h"
#include "gdidraw.h"
#include "krnv.h"
#include "graphics/stream/strm.h"

namespace vast::testing {
namespace {

namespace gh = vast::gdihost;

class PathPrinted : public EngineTest {};

// The page's brushes: 8 x 8 patterns of one, eight and 24 bits per pixel.
constexpr ULONG kBlue = 0x1E64C8, kRed = 0xE03C28, kGreen = 0x2A9D3C, kPurple = 0x7030A0,
                kYellow = 0xF0D020, kCream = 0xFFF0C0;

std::vector<BYTE> CheckerRows() { // 1 bit, rows padded to 4 bytes
    std::vector<BYTE> rows(8 * 4, 0);
    for (int y = 0; y < 8; ++y) {
        rows[size_t(y) * 4] = y / 2 % 2 ? 0x33 : 0xCC;
    }
    return rows;
}
std::vector<BYTE> TileRows() { // 8 bits, four palette entries
    std::vector<BYTE> rows(8 * 8);
    for (int i = 0; i < 64; ++i) {
        rows[size_t(i)] = BYTE((i % 8 < 4) + 2 * (i / 8 < 4));
    }
    return rows;
}
std::vector<BYTE> GradientRows() { // 24 bits, blue, green, red
    std::vector<BYTE> rows(8 * 24);
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            BYTE* px = &rows[size_t(y) * 24 + size_t(x) * 3];
            px[0] = BYTE(30 * x);
            px[1] = BYTE(30 * y);
            px[2] = BYTE(200 - 10 * (x + y));
        }
    }
    return rows;
}

std::vector<POINTFIX> Points(std::initializer_list<double> xy) {
    std::vector<POINTFIX> out;
    for (auto it = xy.begin(); it != xy.end(); it += 2) {
        out.push_back(gh::Fix(it[0], it[1]));
    }
    return out;
}

// The DDI page: what GDI hands the driver.
void DrawThroughDdi(gh::Painter& paint, SURFOBJ* surface) {
    auto realize = paint.Realize();
    gh::Clip none = gh::TrivialClip();
    // Solid fills: a rectangle and an ellipse.
    auto rect = gh::NewPath(gh::RectangleOutline(200, 200, 500, 400));
    ASSERT_TRUE(paint.Fill(rect.get(), none.get(), *gh::Brush::Solid(kBlue)));
    auto ellipse = gh::NewPath(gh::EllipseOutline(600, 200, 900, 400));
    ASSERT_TRUE(paint.Fill(ellipse.get(), none.get(), *gh::Brush::Solid(kRed)));
    // A winding star under an opaque hatch, a triangle under a transparent
    // one over the rectangle.
    auto star = gh::NewPath(
        gh::PolygonOutline(Points({1150, 180, 1230, 420, 1030, 270, 1270, 270, 1070, 420}), true));
    ASSERT_TRUE(paint.Fill(star.get(), none.get(),
                           *gh::Brush::Hatch(realize, surface, HS_DIAGCROSS, kBlue, kCream, false),
                           FP_WINDINGMODE));
    auto triangle = gh::NewPath(gh::PolygonOutline(Points({180, 420, 520, 420, 350, 180}), true));
    ASSERT_TRUE(paint.Fill(triangle.get(), none.get(),
                           *gh::Brush::Hatch(realize, surface, HS_HORIZONTAL, kPurple, 0, true)));
    // Pattern brushes of one, eight and 24 bits per pixel.
    auto checker = gh::NewPath(gh::RectangleOutline(200, 500, 500, 700));
    ASSERT_TRUE(paint.Fill(checker.get(), none.get(),
                           *gh::Brush::Pattern(realize, surface, SIZEL{8, 8}, BMF_1BPP,
                                               CheckerRows(), {kGreen, kYellow})));
    auto tiles = gh::NewPath(gh::EllipseOutline(600, 500, 900, 700));
    ASSERT_TRUE(paint.Fill(tiles.get(), none.get(),
                           *gh::Brush::Pattern(realize, surface, SIZEL{8, 8}, BMF_8BPP, TileRows(),
                                               {kBlue, kRed, kYellow, 0xFFFFFF})));
    auto pentagon =
        gh::NewPath(gh::PolygonOutline(Points({1000, 520, 1300, 520, 1320, 650, 1150, 720, 980, 650}), true));
    ASSERT_TRUE(paint.Fill(pentagon.get(), none.get(),
                           *gh::Brush::Pattern(realize, surface, SIZEL{8, 8}, BMF_24BPP,
                                               GradientRows(), {})));
    // Strokes: a dashed cosmetic line, a dashed geometric polyline with
    // miter joins and flat caps, a geometric curve with round caps.
    gh::Pen hair;
    hair.dashes = {3, 1};
    hair.colour = kPurple;
    auto line = gh::NewPath(gh::PolygonOutline(Points({200, 800, 1300, 830}), false));
    ASSERT_TRUE(paint.Stroke(line.get(), none.get(), hair));
    gh::Pen thick;
    thick.geometric = true;
    thick.width = 18;
    thick.join = JOIN_MITER;
    thick.cap = ENDCAP_BUTT;
    thick.miterLimit = 4;
    thick.dashes = {60, 25};
    thick.colour = kGreen;
    auto zigzag = gh::NewPath(gh::PolygonOutline(Points({200, 1000, 400, 880, 600, 1000, 800, 880}), false));
    ASSERT_TRUE(paint.Stroke(zigzag.get(), none.get(), thick));
    gh::Pen round;
    round.geometric = true;
    round.width = 12;
    round.colour = kRed;
    gh::Outline curve;
    ASSERT_TRUE(gh::BezierOutline(Points({900, 1000, 1000, 850, 1150, 1100, 1300, 900}), false, &curve));
    auto bezier = gh::NewPath(curve);
    ASSERT_TRUE(paint.Stroke(bezier.get(), none.get(), round));
    // A rectangle clip in the engine, then a rectangle cut to its clip.
    gh::Clip box = gh::RectangleClip(RECTL{250, 1150, 450, 1300});
    auto big = gh::NewPath(gh::PolygonOutline(Points({200, 1100, 500, 1100, 350, 1400}), true));
    ASSERT_TRUE(paint.Fill(big.get(), box.get(), *gh::Brush::Solid(kPurple)));
    auto cut = gh::NewPath(gh::RectangleOutline(200, 1250, 500, 1350));
    ASSERT_TRUE(paint.Fill(cut.get(), box.get(), *gh::Brush::Solid(kYellow)));
    // A region: a hatched fill and a stroke under the same clip path.
    gh::Clip region = gh::RegionClip(gh::EllipsePolygon(600, 1100, 1100, 1400, 64));
    auto under = gh::NewPath(gh::RectangleOutline(580, 1080, 1120, 1420));
    ASSERT_TRUE(paint.Fill(under.get(), region.get(),
                           *gh::Brush::Hatch(realize, surface, HS_CROSS, kRed, 0xFFFFFF, false)));
    auto across = gh::NewPath(gh::PolygonOutline(Points({580, 1420, 1120, 1080}), false));
    ASSERT_TRUE(paint.Stroke(across.get(), region.get(), thick));
    // Unclipped again.
    auto last = gh::NewPath(gh::RectangleOutline(1200, 1200, 1300, 1400));
    ASSERT_TRUE(paint.Fill(last.get(), none.get(), *gh::Brush::Solid(kBlue)));
}

// The engine's colour bytes of a device colour: blue first.
struct Bgr {
    explicit Bgr(ULONG c) : b{BYTE(c), BYTE(c >> 8), BYTE(c >> 16)} {}
    BYTE b[3];
};

// Engine points of a sub-path's points after its first (pixels).
std::vector<float> Floats(const std::vector<POINTFIX>& points) {
    std::vector<float> out;
    for (size_t i = 1; i < points.size(); ++i) {
        out.push_back(points[i].x / 16.0f);
        out.push_back(points[i].y / 16.0f);
    }
    return out;
}

// The same page through the engine calls the drawings stand for: for each
// drawing its clip, then line attributes, raster operation, brush, fill
// mode and draw mode, then the shape or the path.
void DrawThroughEngine(const KRFUNCS* f, KRHANDLE h) {
    auto ok = [](int32_t r) { ASSERT_EQ(r, 0); };
    const int32_t origin[2] = {0, 0};
    auto path = [&](const std::vector<POINTFIX>& pts, bool close, bool curves) {
        ok(f->InitPath(h));
        ok(f->MovePoint(h, pts[0].x / 16.0f, pts[0].y / 16.0f));
        const std::vector<float> rest = Floats(pts);
        const int32_t n = int32_t(rest.size() / 2);
        ok(curves ? f->AddBezierPath(h, n / 3, rest.data()) : f->AddLinePath(h, n, rest.data()));
        if (close) {
            ok(f->ClosePath(h));
        }
    };
    auto geometric = [&](int32_t join, int32_t cap, float miter, float width) {
        ok(f->SetLineJoin(h, join));
        ok(f->SetLineCap(h, cap));
        ok(f->SetMiterLimit(h, miter));
        ok(f->SetLineWidth(h, width));
    };
    ok(f->InitClip(h));
    ok(f->SetRopMode(h, 1, 13)); // R2_COPYPEN
    // Solid fills.
    ok(f->SetSolidColor(h, 2, 4, Bgr(kBlue).b));
    ok(f->SetFillMode(h, 1));
    ok(f->SetDrawMode(h, 2));
    ok(f->DrawRectangle(h, 200, 200, 500, 400, 1));
    ok(f->SetSolidColor(h, 2, 4, Bgr(kRed).b));
    ok(f->DrawEllipseArc(h, 750, 300, 150, 100, 0, 360));
    // Hatches: diagonal cross (7) opaque, horizontal (2) transparent; the
    // engine reads a pattern's transparency as GDI's background modes (1
    // transparent, 2 opaque).
    ok(f->SetHatchPattern(h, origin, 2, 4, 4, 0, Bgr(kBlue).b, Bgr(kCream).b, 2, 7));
    ok(f->SetFillMode(h, 2));
    path(Points({1150, 180, 1230, 420, 1030, 270, 1270, 270, 1070, 420}), true, false);
    ok(f->DrawPath(h));
    ok(f->SetHatchPattern(h, origin, 2, 4, 4, 0, Bgr(kPurple).b, Bgr(0).b, 1, 2));
    ok(f->SetFillMode(h, 1));
    path(Points({180, 420, 520, 420, 350, 180}), true, false);
    ok(f->DrawPath(h));
    // The mask pattern, opaque: unpadded rows, the background from palette
    // entry 1.
    std::vector<BYTE> mask;
    for (int y = 0; y < 8; ++y) {
        mask.push_back(CheckerRows()[size_t(y) * 4]);
    }
    ok(f->SetMaskPattern(h, origin, 2, 4, 4, 1, Bgr(kGreen).b, Bgr(kYellow).b, 2, 8, 8,
                         mask.data()));
    ok(f->DrawRectangle(h, 200, 500, 500, 700, 1));
    // Raster patterns: three bytes per pixel, blue first, through the
    // palette for eight bits.
    const ULONG palette[4] = {kBlue, kRed, kYellow, 0xFFFFFF};
    std::vector<BYTE> tiles;
    for (BYTE index : TileRows()) {
        const Bgr c(palette[index]);
        tiles.insert(tiles.end(), c.b, c.b + 3);
    }
    ok(f->SetRasterPattern(h, origin, 2, 4, 8, 8, 8, 1, int32_t(tiles.size()), tiles.data()));
    ok(f->DrawEllipseArc(h, 750, 600, 150, 100, 0, 360));
    const std::vector<BYTE> gradient = GradientRows();
    ok(f->SetRasterPattern(h, origin, 2, 4, 8, 8, 8, 1, int32_t(gradient.size()),
                           gradient.data()));
    path(Points({1000, 520, 1300, 520, 1320, 650, 1150, 720, 980, 650}), true, false);
    ok(f->DrawPath(h));
    // A cosmetic dashed line: style units times 600 / 25.
    const float dashed[2] = {72, 24};
    ok(f->SetLineWidth(h, 1));
    ok(f->SetLineType(h, 6, 0, 2, dashed));
    ok(f->SetSolidColor(h, 1, 4, Bgr(kPurple).b));
    path(Points({200, 800, 1300, 830}), false, false);
    ok(f->SetDrawMode(h, 1));
    ok(f->DrawPath(h));
    // Geometric: miter (1) joins, butt (1) caps, dashes; then round (2)
    // joins and caps, solid, along a curve.
    const float long_dashes[2] = {60, 25};
    geometric(1, 1, 4, 18);
    ok(f->SetLineType(h, 6, 0, 2, long_dashes));
    ok(f->SetSolidColor(h, 1, 4, Bgr(kGreen).b));
    path(Points({200, 1000, 400, 880, 600, 1000, 800, 880}), false, false);
    ok(f->DrawPath(h));
    geometric(2, 2, 10, 12);
    ok(f->SetLineType(h, 1, 0, 0, nullptr));
    ok(f->SetSolidColor(h, 1, 4, Bgr(kRed).b));
    path(Points({900, 1000, 1000, 850, 1150, 1100, 1300, 900}), false, true);
    ok(f->DrawPath(h));
    // The rectangle clip, then the rectangle cut to it with the clip reset.
    const int32_t from[2] = {250, 1150}, to[2] = {450, 1300};
    ok(f->SetRectangleClip(h, 1, from, to));
    ok(f->SetSolidColor(h, 2, 4, Bgr(kPurple).b));
    path(Points({200, 1100, 500, 1100, 350, 1400}), true, false);
    ok(f->SetDrawMode(h, 2));
    ok(f->DrawPath(h));
    ok(f->InitClip(h));
    ok(f->SetSolidColor(h, 2, 4, Bgr(kYellow).b));
    ok(f->DrawRectangle(h, 250, 1250, 450, 1300, 1));
    // The region's clip path, filled; a cross hatch (6) and the stroke
    // under it.
    path(gh::EllipsePolygon(600, 1100, 1100, 1400, 64).subPaths[0].points, true, false);
    ok(f->SetDrawMode(h, 2));
    ok(f->ClipPath(h, 2));
    ok(f->SetHatchPattern(h, origin, 2, 4, 4, 0, Bgr(kRed).b, Bgr(0xFFFFFF).b, 2, 6)); // opaque
    ok(f->DrawRectangle(h, 580, 1080, 1120, 1420, 1));
    geometric(1, 1, 4, 18);
    ok(f->SetLineType(h, 6, 0, 2, long_dashes));
    ok(f->SetSolidColor(h, 1, 4, Bgr(kGreen).b));
    path(Points({580, 1420, 1120, 1080}), false, false);
    ok(f->SetDrawMode(h, 1));
    ok(f->DrawPath(h));
    // Unclipped.
    ok(f->InitClip(h));
    ok(f->SetSolidColor(h, 2, 4, Bgr(kBlue).b));
    ok(f->SetDrawMode(h, 2));
    ok(f->DrawRectangle(h, 1200, 1200, 1300, 1400, 1));
}

TEST_F(PathPrinted, ThePageEqualsItsEngineCalls) {
    InstallEngine("vastdraw");
    gdihost::GdiHost host(HostOptions());
    ASSERT_TRUE(host.Load() && host.EnablePdev() && host.EnableSurface()) << host.FailedCall();
    gh::Painter paint(host);
    ASSERT_TRUE(paint.Ready());
    ASSERT_TRUE(host.StartDoc(u"Paths"));
    ASSERT_TRUE(host.StartPage());
    DrawThroughDdi(paint, host.SurfaceObject());
    if (HasFatalFailure()) {
        return;
    }
    ASSERT_TRUE(host.SendPage());
    // The next page of the job: the engine calls straight to the engine.
    ASSERT_TRUE(host.StartPage());
    auto* p = reinterpret_cast<PDEV*>(host.Pdev());
    ASSERT_EQ(job_EnsurePageStarted(p), 0);
    const ENGINECTX* engine = p->stream->engine;
    DrawThroughEngine(engine->functions, engine->handle);
    if (HasFatalFailure()) {
        return;
    }
    ASSERT_TRUE(host.SendPage());
    ASSERT_TRUE(host.EndDoc()) << host.FailedCall();

    const krnv::Job job = krnv::Parse(JobData(host.JobId()));
    ASSERT_TRUE(job.errors.empty()) << job.errors[0];
    ASSERT_EQ(job.pages.size(), 2u);
    // Both pages decoded at once.
    krnv::Image ddi, direct;
    std::string error, directError;
    auto second = std::async(std::launch::async, [&] {
        return krnv::DecodePage(job.pages[1], &direct, &directError);
    });
    ASSERT_TRUE(krnv::DecodePage(job.pages[0], &ddi, &error)) << error;
    ASSERT_TRUE(second.get()) << directError;
    ASSERT_EQ(ddi.width, direct.width);
    ASSERT_EQ(ddi.height, direct.height);
    ASSERT_EQ(ddi.components, 4) << "a colour page";
    if (ddi.pixels != direct.pixels) {
        size_t at = 0;
        while (ddi.pixels[at] == direct.pixels[at]) {
            ++at;
        }
        ADD_FAILURE() << "the pages differ, first at " << at % size_t(ddi.width) << ","
                      << at / size_t(ddi.width);
    }
    // The drawings lie within the page's first 1,400 pixels across and
    // down, the page itself a margin in from the sheet's corner.
    size_t inked = 0;
    const uint32_t paper = ddi.At(ddi.width - 1, ddi.height - 1);
    for (int32_t y = 0; y < 1600; ++y) {
        for (int32_t x = 0; x < 1600; ++x) {
            inked += ddi.At(x, y) != paper;
        }
    }
    EXPECT_GT(inked, 250000u) << "the drawings printed";
}

} // namespace
} // namespace vast::testing
