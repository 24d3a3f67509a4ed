// GDI's path, clip and brush calls through the DDI exports on the
// recording engine: what reaches the engine for each path class, the clip
// record, line attributes, Bezier pieces and realised brushes.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "graphics/color/clr.h"
#include "graphics/engine/dst.h"
#include "graphics/engine/eng_call.h"
#include "engine_fixture.h"
#include "graphics/gdi/gdi.h"
#include "vast/gdi_host.h"

extern "C" {
BOOL WINAPI DrvFillPath(SURFOBJ*, PATHOBJ*, CLIPOBJ*, BRUSHOBJ*, POINTL*, MIX, FLONG);
BOOL WINAPI DrvStrokePath(SURFOBJ*, PATHOBJ*, CLIPOBJ*, XFORMOBJ*, BRUSHOBJ*, POINTL*, LINEATTRS*,
                          MIX);
BOOL WINAPI DrvRealizeBrush(BRUSHOBJ*, SURFOBJ*, SURFOBJ*, SURFOBJ*, XLATEOBJ*, ULONG);
}

namespace vast::testing {
namespace {

namespace g = vast::gdi;

constexpr MIX kCopyPen = 0x0D0D;

POINTFIX P(LONG x, LONG y) {
    return POINTFIX{x * 16, y * 16};
}

// A closed rectangle sub-path starting with a horizontal edge.
g::SubPath Rect(LONG l, LONG t, LONG r, LONG b) {
    return g::SubPath{PD_CLOSEFIGURE, {P(l, t), P(r, t), P(r, b), P(l, b)}};
}

class GdiDraw : public EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        p_ = OpenDrawingPage();
        ASSERT_NE(p_, nullptr);
        surface_.dhpdev = reinterpret_cast<DHPDEV>(p_);
        black_ = g::NewSolidBrush(0);
    }
    void TearDown() override {
        g::DeleteBrush(black_);
        for (PATHOBJ* path : paths_) {
            EngDeletePath(path);
        }
        for (CLIPOBJ* clip : clips_) {
            g::DeleteClip(clip);
        }
        if (p_) {
            job_Cleanup(p_);
        }
        EXPECT_EQ(g::OpenPathCount(), 0u);
        EngineTest::TearDown();
    }
    PATHOBJ* Path(std::vector<g::SubPath> subs, FLONG fl = 0) {
        paths_.push_back(g::NewPath(subs, fl));
        return paths_.back();
    }
    CLIPOBJ* Clip(BYTE complexity, RECTL bounds, std::vector<g::SubPath> region = {}) {
        clips_.push_back(g::NewClip(complexity, bounds, region));
        return clips_.back();
    }
    BOOL Fill(PATHOBJ* path, CLIPOBJ* clip, BRUSHOBJ* brush = nullptr) {
        return DrvFillPath(&surface_, path, clip, brush ? brush : black_, nullptr, kCopyPen,
                           FP_ALTERNATEMODE);
    }
    BOOL Stroke(PATHOBJ* path, LINEATTRS* line, XFORMOBJ* xform = nullptr) {
        return DrvStrokePath(&surface_, path, nullptr, xform, black_, nullptr, line, kCopyPen);
    }
    PDEV* p_ = nullptr;
    SURFOBJ surface_{};
    BRUSHOBJ* black_ = nullptr;
    std::vector<PATHOBJ*> paths_;
    std::vector<CLIPOBJ*> clips_;
};

TEST_F(GdiDraw, ComplexClipsAreSentOnceAndReplacedWithAReset) {
    CLIPOBJ* a = Clip(DC_COMPLEX, {0, 0, 50, 50}, {Rect(0, 0, 50, 50)});
    CLIPOBJ* same = Clip(DC_COMPLEX, {0, 0, 50, 50}, {Rect(0, 0, 50, 50)});
    CLIPOBJ* other = Clip(DC_COMPLEX, {0, 0, 60, 50}, {Rect(0, 0, 60, 50)});
    PATHOBJ* tri = Path({{PD_CLOSEFIGURE, {P(1, 1), P(40, 1), P(20, 80)}}});
    EXPECT_TRUE(Fill(tri, a));
    EXPECT_TRUE(Fill(tri, same));
    EXPECT_EQ(Count("KR_ClipPath"), 1);
    EXPECT_EQ(Count("KR_InitClip"), 1) << "the page's first clip starts from a reset";
    ClearLog();
    EXPECT_TRUE(Fill(tri, other));
    const std::string log = Log();
    ASSERT_NE(log.find("KR_InitClip"), std::string::npos);
    EXPECT_LT(log.find("KR_InitClip"), log.find("KR_ClipPath"));
}

// The clip path record is found again only when the whole path matches: a
// path differing from the base in one thing (a coordinate, a sixteenth of
// a pixel, a record's flags, how the points are shared out among the
// records, a point more) is sent again.
TEST_F(GdiDraw, AClipPathDifferingInOneFieldIsSentAgain) {
    const std::vector<g::SubPath> base = {Rect(0, 0, 50, 50), Rect(60, 0, 90, 30)};
    auto with = [&](auto edit) {
        std::vector<g::SubPath> r = base;
        edit(r);
        return r;
    };
    const struct {
        const char* what;
        std::vector<g::SubPath> region;
    } cases[] = {
        {"x of a point", with([](auto& r) { r[1].points[2].x += 16; })},
        {"y of a point", with([](auto& r) { r[1].points[2].y += 16; })},
        {"a sixteenth of a pixel", with([](auto& r) { r[0].points[1].x += 1; })},
        {"a record's flags", with([](auto& r) { r[1].flags = 0; })},
        {"points shared out otherwise",
         with([](auto& r) {
             r[1].points.insert(r[1].points.begin(), r[0].points.back());
             r[0].points.pop_back();
         })},
        {"a point more", with([](auto& r) { r[1].points.push_back(P(70, 40)); })},
    };
    PATHOBJ* tri = Path({{PD_CLOSEFIGURE, {P(1, 1), P(80, 1), P(40, 80)}}});
    const RECTL bounds{0, 0, 90, 50};
    for (const auto& c : cases) {
        ASSERT_TRUE(Fill(tri, Clip(DC_COMPLEX, bounds, base))) << c.what;
        ClearLog();
        ASSERT_TRUE(Fill(tri, Clip(DC_COMPLEX, bounds, base))) << c.what;
        EXPECT_EQ(Count("KR_ClipPath"), 0) << c.what << ": the same path is kept";
        ASSERT_TRUE(Fill(tri, Clip(DC_COMPLEX, bounds, c.region))) << c.what;
        EXPECT_EQ(Count("KR_InitClip"), 1) << c.what;
        EXPECT_EQ(Count("KR_ClipPath"), 1) << c.what;
    }
}

// GDI's serial number of a clip region spares reading its path again while
// the engine holds it; any other clip in between, a reset of the record or
// a clip without a serial sends the path again.
TEST_F(GdiDraw, AClipKnownByItsSerialNumberIsSentOnlyWhenChanged) {
    PATHOBJ* tri = Path({{PD_CLOSEFIGURE, {P(1, 1), P(40, 1), P(20, 80)}}});
    const RECTL bounds{0, 0, 60, 50};
    CLIPOBJ* a = Clip(DC_COMPLEX, bounds, {Rect(0, 0, 50, 50)});
    ASSERT_NE(a->iUniq, 0u);
    // The same serial decides alone: a region standing in under a's serial
    // is not read (GDI never gives one serial to two regions).
    CLIPOBJ* impostor = Clip(DC_COMPLEX, bounds, {Rect(0, 0, 60, 50), Rect(1, 1, 2, 2)});
    impostor->iUniq = a->iUniq;
    CLIPOBJ* unnumbered = Clip(DC_COMPLEX, bounds, {Rect(0, 0, 60, 50)});
    unnumbered->iUniq = 0;
    const struct {
        const char* what;
        std::function<void()> between;
        CLIPOBJ* next;
        int sent;
    } cases[] = {
        {"the same clip", [] {}, a, 0},
        {"its serial", [] {}, impostor, 0},
        {"a rectangle clip", [&] { ASSERT_TRUE(Fill(tri, Clip(DC_RECT, {0, 0, 30, 30}))); }, a, 1},
        {"no clip", [&] { ASSERT_TRUE(Fill(tri, nullptr)); }, a, 1},
        {"another region",
         [&] { ASSERT_TRUE(Fill(tri, Clip(DC_COMPLEX, bounds, {Rect(0, 0, 9, 9)}))); }, a, 1},
        {"a reset record", [&] { gdi_ResetClipState(p_); }, a, 1},
        {"no serial", [] {}, unnumbered, 1},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(Fill(tri, a)) << c.what;
        c.between();
        ClearLog();
        ASSERT_TRUE(Fill(tri, c.next)) << c.what;
        EXPECT_EQ(Count("KR_ClipPath"), c.sent) << c.what;
    }
}

TEST_F(GdiDraw, RectangleClipsNarrowWithoutResetAndDrawingInsideDropsThem) {
    PATHOBJ* tri = Path({{PD_CLOSEFIGURE, {P(0, 0), P(300, 0), P(150, 300)}}});
    EXPECT_TRUE(Fill(tri, Clip(DC_RECT, {0, 0, 200, 200})));
    ClearLog();
    EXPECT_TRUE(Fill(tri, Clip(DC_RECT, {10, 10, 100, 100})));
    EXPECT_EQ(Count("KR_InitClip"), 0);
    EXPECT_NE(Log().find(" 10 10 100 100\n"), std::string::npos) << Log();
    ClearLog();
    EXPECT_TRUE(Fill(tri, Clip(DC_RECT, {0, 0, 400, 400})));
    EXPECT_EQ(Count("KR_InitClip"), 1) << "bounds inside the clip: the clip is reset";
    EXPECT_EQ(Count("KR_SetRectangleClip"), 0);
    ClearLog();
    EXPECT_TRUE(Fill(tri, Clip(DC_TRIVIAL, {0, 0, 0, 0})));
    EXPECT_EQ(Log().find("KR_InitClip"), std::string::npos);
}

TEST_F(GdiDraw, EllipsesRectanglesAndGeneralPaths) {
    // A filled ellipse is one 360-degree arc; of zero width, its bounds.
    EXPECT_TRUE(Fill(Path({{PD_BEZIERS | PD_CLOSEFIGURE,
                            {P(10, 20), P(30, 20), P(30, 60), P(10, 60)}}},
                          PO_ELLIPSE),
                     nullptr));
    EXPECT_EQ(Count("KR_DrawEllipseArc 20 40 10 20 0 360"), 1) << Log();
    ClearLog();
    EXPECT_TRUE(Fill(Path({{PD_BEZIERS | PD_CLOSEFIGURE, {P(10, 20), P(10, 40), P(10, 60), P(10, 20)}}},
                          PO_ELLIPSE),
                     nullptr));
    EXPECT_EQ(Count("KR_DrawRectangle 10 20 10 60"), 1) << Log();
    ClearLog();
    // Partly outside a rectangular clip: a cut rectangle, no engine clip.
    EXPECT_TRUE(Fill(Path({Rect(0, 0, 100, 100)}), Clip(DC_RECT, {50, 50, 200, 200})));
    EXPECT_EQ(Count("KR_DrawRectangle 50 50 100 100"), 1) << Log();
    EXPECT_EQ(Count("KR_SetRectangleClip"), 0);
    ClearLog();
    // Counter-clockwise from its vertical edge: a general path.
    EXPECT_TRUE(Fill(Path({g::SubPath{PD_CLOSEFIGURE, {P(0, 0), P(0, 9), P(9, 9), P(9, 0)}}}),
                     nullptr));
    EXPECT_EQ(Count("KR_DrawRectangle"), 0);
    EXPECT_EQ(Count("KR_MovePoint 0 0"), 1);
    EXPECT_EQ(Count("KR_ClosePath"), 1);
    EXPECT_EQ(Count("KR_DrawPath"), 1);
}

TEST_F(GdiDraw, LineAttributes) {
    // A stroked zero-size rectangle gets round joins.
    LINEATTRS geo{LA_GEOMETRIC, JOIN_MITER, ENDCAP_BUTT, {}, 0.5f, 0, nullptr, {}};
    geo.elWidth.e = 3.0f;
    XFORMOBJ* identity = g::NewXform(XFORML{1, 0, 0, 1, 0, 0});
    EXPECT_TRUE(Stroke(Path({Rect(5, 5, 5, 5)}), &geo, identity));
    EXPECT_EQ(Count("KR_SetLineJoin 2"), 1) << Log();
    EXPECT_EQ(Count("KR_SetMiterLimit 1"), 1) << "below 1 raised to 1";
    ClearLog();
    // A geometric stroke under a rotation: combined axis, then the saved one.
    const float page[6] = {1, 0, 0, 1, 10, 20};
    ASSERT_EQ(job_SetPageAxis(p_, page), 0);
    ClearLog();
    float saved[6];
    dst_GetAxis(p_->drawState, saved);
    XFORMOBJ* rotation = g::NewXform(XFORML{0, 1, -1, 0, 0, 0});
    EXPECT_TRUE(Stroke(Path({{0, {P(0, 0), P(10, 0)}}}), &geo, rotation));
    const std::string log = Log();
    const size_t draw = log.find("KR_DrawPath");
    const size_t first = log.find("KR_SetAxis");
    ASSERT_NE(first, std::string::npos) << log;
    EXPECT_LT(first, draw);
    EXPECT_GT(log.rfind("KR_SetAxis"), draw);
    float after[6];
    dst_GetAxis(p_->drawState, after);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(after[i], saved[i]) << i;
    }
    ClearLog();
    // A cosmetic dotted line at 600 dpi: dashes 24 times the style units.
    FLOAT_LONG style[2];
    style[0].l = 1;
    style[1].l = 2;
    LINEATTRS cosmetic{0, 0, 0, {}, 0, 2, style, {}};
    cosmetic.elWidth.l = 1;
    ASSERT_EQ(ddi_GetItemValue(p_, FUNCID_Y_RESOLUTION), 600u);
    EXPECT_TRUE(Stroke(Path({{0, {P(0, 0), P(10, 0)}}}), &cosmetic));
    EXPECT_EQ(Count("KR_SetLineType 6 0 2 24 48"), 1) << Log();
    g::DeleteXform(identity);
    g::DeleteXform(rotation);
}

TEST_F(GdiDraw, LongBezierSubPathsGoInPieces) {
    std::vector<POINTFIX> points(1 + 65536 * 3, P(1, 1));
    EXPECT_TRUE(Stroke(Path({{PD_BEZIERS, points}}), nullptr) == FALSE)
        << "a stroke needs line attributes";
    LINEATTRS cosmetic{};
    cosmetic.elWidth.l = 1;
    ClearLog();
    EXPECT_TRUE(Stroke(Path({{PD_BEZIERS, points}}), &cosmetic));
    EXPECT_EQ(Count("KR_AddBezierPath 21845 "), 1);
    EXPECT_EQ(Count("KR_AddBezierPath 43691 "), 1);
    // A point count that is not whole curves is refused.
    ClearLog();
    std::vector<POINTFIX> odd(1 + 4, P(1, 1));
    SetLastError(0);
    EXPECT_FALSE(Stroke(Path({{PD_BEZIERS, odd}}), &cosmetic));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
}

// A realised brush of a pattern surface through GDI's own call.
class GdiBrush : public GdiDraw {
  protected:
    BRUSHOBJ* Pattern(SURFOBJ* pattern, std::vector<ULONG> palette, ULONG hatch) {
        xlates_.push_back(g::NewXlate(palette));
        BRUSHOBJ* b = g::NewPatternBrush(DrvRealizeBrush, &surface_, pattern, xlates_.back(), hatch);
        brushes_.push_back(b);
        return b;
    }
    void TearDown() override {
        for (BRUSHOBJ* b : brushes_) {
            g::DeleteBrush(b);
        }
        for (XLATEOBJ* x : xlates_) {
            g::DeleteXlate(x);
        }
        for (SURFOBJ* s : bitmaps_) {
            g::DeleteBitmap(s);
        }
        GdiDraw::TearDown();
    }
    SURFOBJ* Bitmap(LONG w, LONG h, ULONG format, bool topDown) {
        bitmaps_.push_back(g::NewBitmap(SIZEL{w, h}, format, topDown));
        return bitmaps_.back();
    }
    const GDIBRUSH* Realized(BRUSHOBJ* b) {
        return static_cast<const GDIBRUSH*>(BRUSHOBJ_pvGetRbrush(b));
    }
    std::vector<BRUSHOBJ*> brushes_;
    std::vector<XLATEOBJ*> xlates_;
    std::vector<SURFOBJ*> bitmaps_;
};

TEST_F(GdiBrush, RealisedPatternLayouts) {
    // 16-bit width 3: 24-bit rows of 12 bytes, pixels through the table.
    SURFOBJ* s16 = Bitmap(3, 2, BMF_16BPP, true);
    g::BitmapRow(s16, 0)[0] = 1;
    BRUSHOBJ* b16 = Pattern(s16, {0x000000, 0x112233}, 6);
    const GDIBRUSH* r = Realized(b16);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->format, 5u);
    EXPECT_EQ(r->paletteOffset, 2 * 12u + 36);
    const BYTE* rows = reinterpret_cast<const BYTE*>(r) + GDI_BRUSH_HEADER;
    EXPECT_EQ(rows[0], 0x33);
    EXPECT_EQ(rows[2], 0x11);
    EXPECT_EQ(Realized(b16), r);
    EXPECT_EQ(g::RealizeCount(b16), 1) << "realised once per brush";
    // A bottom-up 1-bit pattern is stored top row first.
    SURFOBJ* s1 = Bitmap(8, 2, BMF_1BPP, false);
    g::BitmapRow(s1, 0)[0] = 0xAA;
    g::BitmapRow(s1, 1)[0] = 0x55;
    const GDIBRUSH* r1 = Realized(Pattern(s1, {0, 0xFFFFFF}, 6));
    ASSERT_NE(r1, nullptr);
    EXPECT_EQ(r1->flags & BMF_TOPDOWN, BMF_TOPDOWN);
    const BYTE* rows1 = reinterpret_cast<const BYTE*>(r1) + GDI_BRUSH_HEADER;
    EXPECT_EQ(rows1[0], 0xAA);
    EXPECT_EQ(rows1[4], 0x55);
    // A solid brush whose colour says "realised" but that has none fails.
    BRUSHOBJ* none = g::NewSolidBrush(0xFFFFFFFFu);
    EXPECT_EQ(gdi_SetBrush(p_, DST_TARGET_FILL, nullptr, none, nullptr), 0);
    g::DeleteBrush(none);
}

TEST_F(GdiBrush, RasterHatchAndOverlayBrushes) {
    SURFOBJ* s8 = Bitmap(8, 8, BMF_8BPP, true);
    for (LONG y = 0; y < 8; ++y) {
        g::BitmapRow(s8, y)[y] = 1;
    }
    std::vector<ULONG> palette(256, 0x808080);
    palette[1] = 0x0000FF;
    EXPECT_EQ(gdi_SetBrush(p_, DST_TARGET_FILL, nullptr, Pattern(s8, palette, 6), nullptr), 1);
    EXPECT_EQ(Count("KR_SetRasterPattern 2 4 8x8 1 192"), 1) << Log();
    ClearLog();
    // Grey detection on graphics: a grey pattern goes as 64 inverted bytes.
    ASSERT_EQ(item_SetByType(&p_->devmode, p_->devData, 455, 2, 2), 0);
    std::vector<ULONG> grey(256, 0x404040);
    *p_->colorCheck = CLR_UNKNOWN;
    EXPECT_EQ(gdi_SetBrush(p_, DST_TARGET_FILL, nullptr, Pattern(s8, grey, 6), nullptr), 1);
    EXPECT_EQ(Count("KR_SetRasterPattern 2 3 8x8 1 64"), 1) << Log();
    ClearLog();
    // A hatch under an R2_NOP background: transparent, unconverted; colour
    // 0 of its table is the hatch's, colour 1 the background.
    SURFOBJ* hs = Bitmap(8, 8, BMF_1BPP, true);
    const ROP4 rop = gdi_MixToRop4(0x0B0D);
    EXPECT_EQ(gdi_SetBrush(p_, DST_TARGET_FILL, nullptr, Pattern(hs, {0x0000FF, 0x123456}, HS_CROSS),
                           &rop),
              1);
    EXPECT_NE(Log().find("FF0000 563412 1 6\n"), std::string::npos) << Log(); // transparent: 1
}

TEST(GdiRop, MixAndRopTables) {
    EXPECT_EQ(gdi_MixToRop4(0x0D0D), 0xF0F0);
    EXPECT_EQ(gdi_MixToRop4(0x0B10), 0xAAFF);
    EXPECT_EQ(gdi_Rop4ToMix(0xAAF0), 0x0B0Du);
    EXPECT_EQ(gdi_Rop4ToMix(0x1234), 0x0D0Du) << "unknown operations read as R2_COPYPEN";
}

} // namespace
} // namespace vast::testing
