// Polyline and PatBlt on a memory context (the printer DC hands the same
// calls to its driver): an open pen line through its points and no fill;
// pattern operations by their truth tables and no source.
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

} // namespace
