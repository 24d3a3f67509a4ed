// Paths and clip regions on a memory context: the pixels a path covers
// (centres inside, even-odd) against the test's own point-in-polygon rule,
// the path bracket's errors, and ExtSelectClipRgn's modes.
#include <cmath>

#include "gdi_support.h"

using gdi_test::Dib;
using gdi_test::GdiTest;

namespace {

const COLORREF kWhite = RGB(255, 255, 255), kRed = RGB(255, 0, 0), kBlue = RGB(0, 0, 255);

class Paths : public GdiTest {};

// Whether a point lies inside a polygon by the even-odd rule; `edge` says
// it lies within a hair of an edge, where either answer may stand.
bool Inside(const std::vector<POINT>& poly, double x, double y, bool* edge) {
    bool in = false;
    *edge = false;
    for (size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
        const double xi = poly[i].x, yi = poly[i].y, xj = poly[j].x, yj = poly[j].y;
        const double cross = (xj - xi) * (y - yi) - (yj - yi) * (x - xi);
        const double length = std::hypot(xj - xi, yj - yi);
        if (std::abs(cross) / length < 1e-6) {
            *edge = true;
        }
        if ((yi > y) != (yj > y) && x < xi + (y - yi) * (xj - xi) / (yj - yi)) {
            in = !in;
        }
    }
    return in;
}

// The pixels a shape of two overlapping polygons covers, filled by
// FillPath and painted through SelectClipPath's clip, equal the rule's;
// in a mirrored layout the clip's pixels are the rule's mirrored (each
// band's runs then in reverse order, which the clip puts right), and the
// clip XOR-ed with the whole bitmap paints the others.
TEST_F(Paths, APathCoversThePixelsWhoseCentresLieInside) {
    const std::vector<POINT> triangle = {{1, 1}, {30, 5}, {10, 27}};
    const std::vector<POINT> square = {{12, 8}, {28, 8}, {28, 24}, {12, 24}};
    HBRUSH red = CreateSolidBrush(kRed), blue = CreateSolidBrush(kBlue);
    // Filled, a clip, a mirrored clip, a mirrored clip inverted.
    for (const int variant : {0, 1, 2, 3}) {
        const bool asClip = variant > 0, mirrored = variant >= 2, inverted = variant == 3;
        Dib d(32, 32, 24);
        d.Fill(kWhite);
        if (mirrored) {
            SetLayout(d.dc(), LAYOUT_RTL);
        }
        HGDIOBJ old = SelectObject(d.dc(), red);
        ASSERT_TRUE(BeginPath(d.dc()));
        EXPECT_TRUE(Polygon(d.dc(), triangle.data(), int(triangle.size())));
        EXPECT_TRUE(Polygon(d.dc(), square.data(), int(square.size())));
        EXPECT_TRUE(EndPath(d.dc()));
        EXPECT_EQ(d.Colour(15, 10), kWhite) << "nothing drawn inside the bracket";
        if (asClip) {
            ASSERT_TRUE(SelectClipPath(d.dc(), RGN_COPY));
            if (inverted) {
                HRGN whole = CreateRectRgn(0, 0, 32, 32);
                EXPECT_EQ(ExtSelectClipRgn(d.dc(), whole, RGN_XOR), COMPLEXREGION);
                DeleteObject(whole);
            }
            const RECT all = {0, 0, 32, 32};
            ASSERT_NE(FillRect(d.dc(), &all, blue), 0);
        } else {
            ASSERT_TRUE(FillPath(d.dc()));
        }
        const COLORREF ink = asClip ? kBlue : kRed;
        int checked = 0;
        for (int y = 0; y < 32; ++y) {
            for (int x = 0; x < 32; ++x) {
                bool e1 = false, e2 = false;
                const bool in = Inside(triangle, x + 0.5, y + 0.5, &e1) !=
                                Inside(square, x + 0.5, y + 0.5, &e2);
                if (e1 || e2) {
                    continue;
                }
                ++checked;
                EXPECT_EQ(d.Colour(mirrored ? 31 - x : x, y), in != inverted ? ink : kWhite)
                    << x << "," << y << " variant " << variant;
            }
        }
        EXPECT_GT(checked, 900);
        if (variant == 2) {
            // Text under the clip inks the pixels it inks unclipped that
            // the clip paints (a glyph's pixels are looked up one by one).
            LOGFONTW lf{};
            lf.lfHeight = -28;
            lf.lfWeight = FW_BOLD;
            HFONT font = CreateFontIndirectW(&lf);
            Dib free(32, 32, 24);
            free.Fill(kWhite);
            SetLayout(free.dc(), LAYOUT_RTL);
            HGDIOBJ oldFonts[2] = {SelectObject(d.dc(), font), SelectObject(free.dc(), font)};
            Dib* dibs[2] = {&d, &free};
            for (Dib* t : dibs) {
                SetBkMode(t->dc(), TRANSPARENT);
                SetTextColor(t->dc(), kRed);
                EXPECT_TRUE(TextOutW(t->dc(), 0, 0, u"WM", 2));
            }
            int inked = 0;
            for (int y = 0; y < 32; ++y) {
                for (int x = 0; x < 32; ++x) {
                    const bool text = free.Colour(x, y) == kRed, clip = d.Colour(x, y) != kWhite;
                    inked += text && clip;
                    EXPECT_EQ(d.Colour(x, y), text && clip ? kRed
                                              : clip       ? kBlue
                                                           : kWhite)
                        << x << "," << y;
                }
            }
            EXPECT_GT(inked, 40);
            SelectObject(d.dc(), oldFonts[0]);
            SelectObject(free.dc(), oldFonts[1]);
            DeleteObject(font);
        }
        EXPECT_FALSE(FillPath(d.dc())) << "the path is gone";
        EXPECT_EQ(GetLastError(), DWORD(ERROR_CAN_NOT_COMPLETE));
        SelectObject(d.dc(), old);
    }
    DeleteObject(red);
    DeleteObject(blue);
}

TEST_F(Paths, TheBracketsErrorsAndSaveDc) {
    Dib d(16, 16, 24);
    d.Fill(kWhite);
    EXPECT_FALSE(EndPath(d.dc()));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_CAN_NOT_COMPLETE));
    EXPECT_FALSE(StrokePath(d.dc()));
    EXPECT_FALSE(SelectClipPath(d.dc(), RGN_AND));
    EXPECT_FALSE(FillPath(nullptr));
    ASSERT_TRUE(BeginPath(d.dc()));
    EXPECT_FALSE(FillPath(d.dc())) << "an open path is not drawn";
    EXPECT_TRUE(Rectangle(d.dc(), 2, 2, 10, 10));
    ASSERT_TRUE(EndPath(d.dc()));
    // SaveDC keeps the closed path; the restored state has it again.
    const int level = SaveDC(d.dc());
    ASSERT_TRUE(AbortPath(d.dc()));
    EXPECT_FALSE(FillPath(d.dc()));
    ASSERT_TRUE(RestoreDC(d.dc(), level));
    HPEN pen = CreatePen(PS_SOLID, 1, kBlue);
    HGDIOBJ old = SelectObject(d.dc(), pen);
    ASSERT_TRUE(StrokePath(d.dc()));
    EXPECT_EQ(d.Colour(2, 2), kBlue);
    EXPECT_EQ(d.Colour(9, 2), kBlue);
    EXPECT_EQ(d.Colour(5, 5), kWhite) << "stroked, not filled";
    EXPECT_FALSE(SelectClipPath(d.dc(), 0));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    SelectObject(d.dc(), old);
    DeleteObject(pen);
}

TEST_F(Paths, ExtSelectClipRgnCombinesWithTheClip) {
    Dib d(16, 16, 24);
    HRGN left = CreateRectRgn(0, 0, 8, 16), top = CreateRectRgn(0, 0, 16, 4);
    // In turn from no clip, where the whole surface stands for the clip.
    const struct {
        HRGN region;
        int mode;
        int kind;
        RECT box;
    } steps[] = {{left, RGN_DIFF, SIMPLEREGION, {8, 0, 16, 16}},
                 {top, RGN_OR, COMPLEXREGION, {0, 0, 16, 16}},
                 {left, RGN_AND, SIMPLEREGION, {0, 0, 8, 4}},
                 {nullptr, RGN_COPY, SIMPLEREGION, {0, 0, 16, 16}}};
    for (const auto& step : steps) {
        EXPECT_EQ(ExtSelectClipRgn(d.dc(), step.region, step.mode), step.kind) << step.mode;
        RECT box;
        GetClipBox(d.dc(), &box);
        EXPECT_EQ(box.left, step.box.left) << step.mode;
        EXPECT_EQ(box.top, step.box.top) << step.mode;
        EXPECT_EQ(box.right, step.box.right) << step.mode;
        EXPECT_EQ(box.bottom, step.box.bottom) << step.mode;
    }
    // An empty rectangle leaves nothing.
    EXPECT_EQ(IntersectClipRect(d.dc(), 2, 2, 12, 12), SIMPLEREGION);
    EXPECT_EQ(IntersectClipRect(d.dc(), 5, 5, 5, 9), NULLREGION);
    RECT box;
    EXPECT_EQ(GetClipBox(d.dc(), &box), NULLREGION);
    SelectClipRgn(d.dc(), nullptr);
    EXPECT_EQ(IntersectClipRect(d.dc(), 5, 5, 9, 5), NULLREGION) << "from no clip";
    EXPECT_EQ(ExtSelectClipRgn(d.dc(), nullptr, RGN_AND), ERROR);
    EXPECT_EQ(ExtSelectClipRgn(d.dc(), left, 7), ERROR);
    DeleteObject(left);
    DeleteObject(top);
}

} // namespace
