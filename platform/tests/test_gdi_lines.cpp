// Polyline and PatBlt on a memory context (the printer DC hands the same
// calls to its driver): an open pen line through its points and no fill;
// pattern operations by their truth tables and no source.
#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>

#include "gdi_support.h"
#include "win32/draw.h"

using gdi_test::Dib;
using gdi_test::GdiTest;

namespace {

const COLORREF kWhite = RGB(255, 255, 255), kRed = RGB(255, 0, 0), kBlue = RGB(0, 0, 255);

class Lines : public GdiTest {};

TEST_F(Lines, APolylineIsOpenAndUnfilled) {
    Dib d(24, 24, 24);
    d.Fill(kWhite);
    HPEN pen = CreatePen(PS_SOLID, 1, kBlue);
    HBRUSH brush = CreateSolidBrush(kRed);
    HGDIOBJ oldPen = SelectObject(d.dc(), pen), oldBrush = SelectObject(d.dc(), brush);
    const POINT corner[] = {{2, 2}, {20, 2}, {20, 20}};
    ASSERT_TRUE(Polyline(d.dc(), corner, 3));
    for (int i = 2; i < 20; ++i) {
        EXPECT_EQ(d.Colour(i, 2), kBlue) << i;
        EXPECT_EQ(d.Colour(20, i), kBlue) << i;
    }
    EXPECT_EQ(d.Colour(20, 20), kWhite) << "the last point is left, as LineTo leaves it";
    EXPECT_EQ(d.Colour(11, 11), kWhite) << "not filled";
    EXPECT_EQ(d.Colour(4, 6), kWhite) << "not closed";
    EXPECT_FALSE(Polyline(d.dc(), corner, 1));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    SelectObject(d.dc(), oldPen);
    SelectObject(d.dc(), oldBrush);
    DeleteObject(pen);
    DeleteObject(brush);
}

TEST_F(Lines, PatBltCombinesTheBrushAndTheDestinationOnly) {
    Dib d(16, 8, 24);
    HBRUSH brush = CreateSolidBrush(kRed);
    HGDIOBJ old = SelectObject(d.dc(), brush);
    const struct {
        DWORD rop;
        COLORREF want;
    } cases[] = {{PATCOPY, kRed},
                 {PATINVERT, RGB(0, 255, 255)}, // red XOR white
                 {DSTINVERT, RGB(0, 0, 0)},
                 {BLACKNESS, RGB(0, 0, 0)},
                 {WHITENESS, kWhite}};
    for (const auto& c : cases) {
        d.Fill(kWhite);
        ASSERT_TRUE(PatBlt(d.dc(), 4, 2, 8, 4, c.rop)) << std::hex << c.rop;
        EXPECT_EQ(d.Colour(4, 2), c.want) << std::hex << c.rop;
        EXPECT_EQ(d.Colour(11, 5), c.want) << std::hex << c.rop;
        EXPECT_EQ(d.Colour(12, 5), kWhite) << std::hex << c.rop;
        EXPECT_EQ(d.Colour(3, 2), kWhite) << std::hex << c.rop;
    }
    // A negative extent counts back from the point.
    d.Fill(kWhite);
    ASSERT_TRUE(PatBlt(d.dc(), 12, 6, -8, -4, PATCOPY));
    EXPECT_EQ(d.Colour(4, 2), kRed);
    EXPECT_EQ(d.Colour(12, 6), kWhite);
    // Operations that read a source are no PatBlt.
    EXPECT_FALSE(PatBlt(d.dc(), 0, 0, 4, 4, SRCCOPY));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    SelectObject(d.dc(), old);
    DeleteObject(brush);
}

// Draws with a pen of `width` (null brush for a Polyline), answering how
// long the call took.
double DrawWide(const Dib& d, bool polygon, const POINT* pts, int n, int width) {
    HPEN pen = CreatePen(PS_SOLID, width, kBlue);
    HBRUSH brush = CreateSolidBrush(kRed);
    HGDIOBJ oldPen = SelectObject(d.dc(), pen), oldBrush = SelectObject(d.dc(), brush);
    const auto start = std::chrono::steady_clock::now();
    const BOOL ok = polygon ? Polygon(d.dc(), pts, n) : Polyline(d.dc(), pts, n);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    EXPECT_TRUE(ok);
    SelectObject(d.dc(), oldPen);
    SelectObject(d.dc(), oldBrush);
    DeleteObject(pen);
    DeleteObject(brush);
    return ms;
}

// Distance from a point to the segment a-b.
double SegmentDistance(double px, double py, POINT a, POINT b) {
    const double dx = b.x - a.x, dy = b.y - a.y, len = dx * dx + dy * dy;
    const double t = len > 0 ? std::clamp(((px - a.x) * dx + (py - a.y) * dy) / len, 0.0, 1.0) : 0;
    return std::hypot(px - (a.x + t * dx), py - (a.y + t * dy));
}

// A wide pen is geometric, as Windows makes it: round ends and joins,
// centred on the path. Its pixels are those whose centres lie within half
// its width of the lines (the figure closed for a polygon), worked out here
// from the distance alone; a pixel just by the edge may go either way (the
// round parts are 16-gons, the outline's points in sixteenths of a pixel). The cost follows the bitmap, not the pen:
// a 10,000-pixel pen on a 200-pixel line and an INT_MAX pen on a polygon
// take milliseconds.
TEST_F(Lines, AWidePenPaintsThePixelsWithinHalfItsWidthOfTheLine) {
    const int kW = 260, kH = 90;
    const POINT line[] = {{30, 40}, {230, 55}, {200, 70}};
    const POINT shape[] = {{40, 20}, {220, 35}, {120, 80}};
    for (const bool polygon : {false, true}) {
        const POINT* pts = polygon ? shape : line;
        Dib filled(kW, kH, 24); // the fill alone (a null pen)
        filled.Fill(kWhite);
        if (polygon) {
            HGDIOBJ oldPen = SelectObject(filled.dc(), GetStockObject(NULL_PEN));
            HBRUSH brush = CreateSolidBrush(kRed);
            HGDIOBJ oldBrush = SelectObject(filled.dc(), brush);
            ASSERT_TRUE(Polygon(filled.dc(), pts, 3));
            SelectObject(filled.dc(), oldPen);
            SelectObject(filled.dc(), oldBrush);
            DeleteObject(brush);
        }
        for (const int width : {2, 7, 16, 10000}) {
            // Whole, and shifted onto a small bitmap the line runs out of.
            Dib whole(kW, kH, 24), part(40, 30, 24);
            whole.Fill(kWhite);
            part.Fill(kWhite);
            const int dx = 150, dy = 30;
            POINT shifted[3];
            for (int i = 0; i < 3; ++i) {
                shifted[i] = POINT{pts[i].x - dx, pts[i].y - dy};
            }
            const double ms = DrawWide(whole, polygon, pts, 3, width);
            DrawWide(part, polygon, shifted, 3, width);
            EXPECT_LT(ms, 50.0) << "pen " << width;
            const double half = width / 2.0;
            int wrong = 0;
            for (int y = 0; y < kH; ++y) {
                for (int x = 0; x < kW; ++x) {
                    double d = 1e18;
                    for (int i = 0; i < (polygon ? 3 : 2); ++i) {
                        d = std::min(d, SegmentDistance(x + 0.5, y + 0.5, pts[i], pts[(i + 1) % 3]));
                    }
                    if (d > half * 0.98 && d < half + 0.1) {
                        continue; // on the pen's edge (16-gons, points in 1/16 pixels)
                    }
                    const COLORREF w = d < half ? kBlue : polygon ? filled.Colour(x, y) : kWhite;
                    wrong += whole.Colour(x, y) != w;
                    if (x >= dx && x < dx + 40 && y >= dy && y < dy + 30) {
                        wrong += part.Colour(x - dx, y - dy) != w;
                    }
                }
            }
            EXPECT_EQ(wrong, 0) << (polygon ? "Polygon" : "Polyline") << " pen " << width;
            if (width == 10000) {
                EXPECT_EQ(whole.Colour(0, 0), kBlue);
            }
        }
    }
    // The widest pen there is: every pixel of the bitmap is the pen's.
    Dib d(64, 48, 24);
    d.Fill(kWhite);
    const POINT far[] = {{INT_MIN, INT_MIN}, {INT_MAX, 0}, {0, INT_MAX}};
    const POINT near[] = {{10, 10}, {50, 12}, {30, 40}};
    for (const POINT* pts : {far, near}) {
        EXPECT_LT(DrawWide(d, true, pts, 3, INT_MAX), 50.0);
        EXPECT_LT(DrawWide(d, false, pts, 3, INT_MAX), 50.0);
        EXPECT_EQ(d.Colour(0, 0), kBlue);
        EXPECT_EQ(d.Colour(63, 47), kBlue);
        EXPECT_EQ(d.Colour(30, 20), kBlue);
    }
}

} // namespace

namespace {

// Styled one-pixel pens dash as Windows draws them on the display: PS_DASH
// 18 on and 6 off, PS_DOT 3 and 3, PS_DASHDOT 9, 6, 3, 6, PS_DASHDOTDOT 9,
// 3, 3, 3, 3, 3, from the line's first pixel, the style running on round a
// corner. Under OPAQUE the gaps take the background colour, under
// TRANSPARENT they keep what lies below; a wider styled pen draws solid.
TEST_F(Lines, StyledPensDashAndTheirGapsFollowTheBackgroundMode) {
    const COLORREF kGreen = RGB(0, 255, 0);
    const struct {
        UINT style;
        std::vector<int> dashes;
    } kStyles[] = {{PS_DASH, {18, 6}}, {PS_DOT, {3, 3}}, {PS_DASHDOT, {9, 6, 3, 6}},
                   {PS_DASHDOTDOT, {9, 3, 3, 3, 3, 3}}};
    // Whether the n-th pixel of the line is a dash's.
    const auto dash = [](const std::vector<int>& d, int n) {
        int period = 0;
        for (int v : d) {
            period += v;
        }
        n %= period;
        size_t i = 0;
        while (n >= d[i]) {
            n -= d[i++];
        }
        return i % 2 == 0;
    };
    Dib d(120, 60, 24);
    SetBkColor(d.dc(), kGreen);
    for (const auto& st : kStyles) {
        for (const int mode : {OPAQUE, TRANSPARENT}) {
            SCOPED_TRACE(::testing::Message() << "style " << st.style << (mode == OPAQUE ? " opaque" : " transparent"));
            d.Fill(kWhite);
            SetBkMode(d.dc(), mode);
            HPEN pen = CreatePen(int(st.style), 1, kBlue);
            HGDIOBJ old = SelectObject(d.dc(), pen);
            // Along a row from x = 2 to 100, then down a column to y = 50.
            const POINT corner[] = {{2, 2}, {100, 2}, {100, 50}};
            ASSERT_TRUE(Polyline(d.dc(), corner, 3));
            SelectObject(d.dc(), old);
            DeleteObject(pen);
            const COLORREF gap = mode == OPAQUE ? kGreen : kWhite;
            for (int n = 0; n < 98 + 48; ++n) {
                const int x = n < 98 ? 2 + n : 100, y = n < 98 ? 2 : 2 + (n - 98);
                ASSERT_EQ(d.Colour(x, y), dash(st.dashes, n) ? kBlue : gap) << "pixel " << n;
            }
            EXPECT_EQ(d.Colour(100, 50), kWhite) << "the last point is left";
        }
    }
    // Wider, the same pen is solid.
    d.Fill(kWhite);
    HPEN wide = CreatePen(PS_DASH, 3, kBlue);
    HGDIOBJ old = SelectObject(d.dc(), wide);
    const POINT row[] = {{2, 20}, {110, 20}};
    ASSERT_TRUE(Polyline(d.dc(), row, 2));
    SelectObject(d.dc(), old);
    DeleteObject(wide);
    for (int x = 3; x < 109; ++x) {
        ASSERT_EQ(d.Colour(x, 20), kBlue) << x;
    }
}

// A wide pen's frame of a rectangle or an ellipse is centred on the box's
// outline, half the pen outside it, as the printer's driver strokes it;
// PS_INSIDEFRAME keeps it inside the box.
TEST_F(Lines, AWideFrameIsCentredOnTheBoxUnlessInsideFrame) {
    for (const bool ellipse : {false, true}) {
        for (const UINT style : {UINT(PS_SOLID), UINT(PS_INSIDEFRAME)}) {
            SCOPED_TRACE(::testing::Message() << (ellipse ? "ellipse " : "rectangle ") << style);
            Dib d(120, 120, 24);
            d.Fill(kWhite);
            HPEN pen = CreatePen(int(style), 10, kBlue);
            HGDIOBJ oldPen = SelectObject(d.dc(), pen);
            HGDIOBJ oldBrush = SelectObject(d.dc(), GetStockObject(NULL_BRUSH));
            ASSERT_TRUE(ellipse ? Ellipse(d.dc(), 30, 30, 90, 90) : Rectangle(d.dc(), 30, 30, 90, 90));
            SelectObject(d.dc(), oldPen);
            SelectObject(d.dc(), oldBrush);
            DeleteObject(pen);
            // The middle row from the left: the frame's ink starts half the
            // pen outside the box (25), or at the box (30) inside it.
            int first = -1, last = -1;
            for (int x = 0; x < 120; ++x) {
                if (d.Colour(x, 60) == kBlue) {
                    first = first < 0 ? x : first;
                    last = x;
                }
            }
            const int out = style == PS_INSIDEFRAME ? 0 : 5;
            EXPECT_EQ(first, 30 - out);
            EXPECT_EQ(last, 89 + out);
            EXPECT_EQ(d.Colour(60, 60), kWhite) << "a hollow frame";
        }
    }
}

} // namespace
