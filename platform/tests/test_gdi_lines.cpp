// Polyline and PatBlt on a memory context (the printer DC hands the same
// calls to its driver): an open pen line through its points and no fill;
// pattern operations by their truth tables and no source.
#include <chrono>
#include <climits>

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

// A wide pen paints the one-pixel line's pixels grown by a square of its
// width (the square of a pixel runs width/2 left and up, the rest right and
// down); the reference is the thin line drawn whole on a large bitmap and
// grown here. The cost follows the bitmap, not the pen: a 10,000-pixel pen
// on a 200-pixel line and an INT_MAX pen on a polygon take milliseconds.
TEST_F(Lines, AWidePenPaintsTheThinLineGrownByItsWidth) {
    const int kW = 260, kH = 90;
    const POINT line[] = {{30, 40}, {230, 55}, {200, 70}};
    const POINT shape[] = {{40, 20}, {220, 35}, {120, 80}};
    for (const bool polygon : {false, true}) {
        const POINT* pts = polygon ? shape : line;
        Dib thin(kW, kH, 24);
        thin.Fill(kWhite);
        DrawWide(thin, polygon, pts, 3, 1);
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
        // Counts of the thin line's pixels above and left of each corner.
        std::vector<std::vector<int>> sums(kH + 1, std::vector<int>(kW + 1, 0));
        for (int y = 0; y < kH; ++y) {
            for (int x = 0; x < kW; ++x) {
                sums[y + 1][x + 1] = sums[y][x + 1] + sums[y + 1][x] - sums[y][x] +
                                     (thin.Colour(x, y) == kBlue ? 1 : 0);
            }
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
            const int lo = -(width / 2), hi = (width - 1) / 2;
            auto want = [&](int x, int y) {
                const int x0 = std::max(0, x - hi), x1 = std::min(kW, x - lo + 1);
                const int y0 = std::max(0, y - hi), y1 = std::min(kH, y - lo + 1);
                const int n = x0 < x1 && y0 < y1
                                  ? sums[y1][x1] - sums[y0][x1] - sums[y1][x0] + sums[y0][x0]
                                  : 0;
                return n > 0 ? kBlue : polygon ? filled.Colour(x, y) : kWhite;
            };
            int wrong = 0;
            for (int y = 0; y < kH; ++y) {
                for (int x = 0; x < kW; ++x) {
                    const COLORREF w = want(x, y);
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
