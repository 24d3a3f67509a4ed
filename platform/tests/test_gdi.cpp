// Device contexts of the GDI stand-in: what the engine's font manager does
// with them per page leaves no handle behind; the state a context keeps and
// saves; the stock objects; brushes, pens and their descriptions; regions
// against a set model and the clip they make.
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "gdi_support.h"
#include "vast/handles.h"
#include "win32.h"

namespace {

TEST(Gdi, ContextsKeepTheirModeAndSelectionAndLeaveNoHandle) {
    HGDIOBJ stock = GetStockObject(SYSTEM_FONT);
    ASSERT_NE(stock, nullptr);
    const size_t before = vast::handles::OpenCount();
    HDC display = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
    ASSERT_NE(display, nullptr);
    HDC memory = CreateCompatibleDC(display);
    ASSERT_NE(memory, nullptr);
    EXPECT_NE(memory, display);
    EXPECT_NE(vast::handles::ToId(display), 0u); // a 32-bit id like every handle

    // Drawing knows one unit, the device pixel: every other mapping mode
    // is refused and the mode stays; a number that names no mode is a bad
    // parameter.
    for (HDC dc : {display, memory}) {
        EXPECT_EQ(GetMapMode(dc), MM_TEXT);
        EXPECT_EQ(SetMapMode(dc, MM_TEXT), MM_TEXT);
        for (int mode : {MM_LOMETRIC, MM_HIMETRIC, MM_LOENGLISH, MM_HIENGLISH, MM_TWIPS,
                         MM_ISOTROPIC, MM_ANISOTROPIC}) {
            SetLastError(0);
            EXPECT_EQ(SetMapMode(dc, mode), 0) << mode;
            EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_SUPPORTED)) << mode;
            EXPECT_EQ(GetMapMode(dc), MM_TEXT) << mode;
        }
        for (int mode : {0, MM_ANISOTROPIC + 1, 99}) {
            SetLastError(0);
            EXPECT_EQ(SetMapMode(dc, mode), 0) << mode;
            EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER)) << mode;
        }
        EXPECT_EQ(GetMapMode(dc), MM_TEXT);
    }

    // A fresh context holds the stock object; selecting hands back the
    // previous one, and a stock object deletes without effect.
    EXPECT_EQ(SelectObject(memory, stock), stock);
    EXPECT_EQ(SelectObject(memory, nullptr), nullptr);
    EXPECT_TRUE(DeleteObject(stock));
    EXPECT_EQ(GetStockObject(DEVICE_DEFAULT_FONT), stock);
    EXPECT_NE(GetStockObject(DEFAULT_GUI_FONT), stock);

    EXPECT_TRUE(DeleteDC(memory));
    EXPECT_TRUE(DeleteDC(display));
    EXPECT_FALSE(DeleteDC(display));
    EXPECT_EQ(vast::handles::OpenCount(), before);
}

TEST(Gdi, OnlyTheDisplayOpensAndBadHandlesFail) {
    HDC byDevice = CreateDCA(nullptr, "display", nullptr, nullptr);
    ASSERT_NE(byDevice, nullptr);
    EXPECT_TRUE(DeleteDC(byDevice));
    SetLastError(0);
    EXPECT_EQ(CreateDCA("WINSPOOL", "Printer", nullptr, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(CreateDCA(nullptr, nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(CreateCompatibleDC(reinterpret_cast<HDC>(uintptr_t(0x7FFF))), nullptr);
    EXPECT_EQ(SetMapMode(nullptr, MM_TEXT), 0);
    EXPECT_EQ(GetStockObject(20), nullptr);
    EXPECT_EQ(GetStockObject(9), nullptr);
    EXPECT_FALSE(DeleteObject(nullptr));
    // A device context is not a GDI object.
    HDC dc = CreateCompatibleDC(nullptr);
    EXPECT_EQ(SelectObject(dc, dc), nullptr);
    EXPECT_FALSE(DeleteObject(dc));
    EXPECT_TRUE(DeleteDC(dc));
}

} // namespace

class State : public gdi_test::GdiTest {};

TEST_F(State, FreshContextsHoldStockObjectsAndSaveTheirState) {
    HDC dc = CreateCompatibleDC(nullptr);
    EXPECT_EQ(GetCurrentObject(dc, OBJ_BRUSH), GetStockObject(WHITE_BRUSH));
    EXPECT_EQ(GetCurrentObject(dc, OBJ_PEN), GetStockObject(BLACK_PEN));
    EXPECT_EQ(GetCurrentObject(dc, OBJ_PAL), GetStockObject(DEFAULT_PALETTE));
    EXPECT_EQ(GetObjectType(GetCurrentObject(dc, OBJ_BITMAP)), DWORD(OBJ_BITMAP));
    EXPECT_EQ(GetObjectType(dc), DWORD(OBJ_MEMDC));
    EXPECT_NE(GetStockObject(WHITE_BRUSH), GetStockObject(BLACK_BRUSH));
    EXPECT_EQ(GetBkColor(dc), RGB(255, 255, 255));
    EXPECT_EQ(GetBkMode(dc), OPAQUE);
    EXPECT_EQ(GetROP2(dc), R2_COPYPEN);
    EXPECT_EQ(GetTextAlign(dc), 0u);
    EXPECT_EQ(GetLayout(dc), 0u);

    // Save, change everything, restore: all comes back, and an object held
    // only by a saved state cannot be deleted.
    HBRUSH brush = CreateSolidBrush(RGB(1, 2, 3));
    HPEN pen = CreatePen(PS_DASH, 3, RGB(4, 5, 6));
    EXPECT_EQ(SaveDC(dc), 1);
    SelectObject(dc, brush);
    SetBkColor(dc, RGB(9, 9, 9));
    SetBkMode(dc, TRANSPARENT);
    SetROP2(dc, R2_XORPEN);
    SetTextAlign(dc, TA_RIGHT | TA_BASELINE);
    SetLayout(dc, LAYOUT_RTL);
    IntersectClipRect(dc, 0, 0, 1, 1);
    EXPECT_EQ(SaveDC(dc), 2);
    SelectObject(dc, pen);
    SelectObject(dc, GetStockObject(BLACK_BRUSH));
    EXPECT_FALSE(DeleteObject(brush)) << "held by the saved state";
    EXPECT_TRUE(RestoreDC(dc, -1));
    EXPECT_EQ(GetCurrentObject(dc, OBJ_BRUSH), brush);
    EXPECT_EQ(GetCurrentObject(dc, OBJ_PEN), GetStockObject(BLACK_PEN));
    EXPECT_TRUE(DeleteObject(pen)) << "no state holds it now";
    EXPECT_TRUE(RestoreDC(dc, 1));
    EXPECT_EQ(GetCurrentObject(dc, OBJ_BRUSH), GetStockObject(WHITE_BRUSH));
    EXPECT_EQ(GetBkColor(dc), RGB(255, 255, 255));
    EXPECT_EQ(GetBkMode(dc), OPAQUE);
    EXPECT_EQ(GetROP2(dc), R2_COPYPEN);
    EXPECT_EQ(GetTextAlign(dc), 0u);
    EXPECT_EQ(GetLayout(dc), 0u);
    RECT box{};
    EXPECT_EQ(GetClipBox(dc, &box), SIMPLEREGION);
    EXPECT_EQ(box.right, 1) << "the whole stock 1 x 1 bitmap";
    EXPECT_FALSE(RestoreDC(dc, 1)) << "dropped";
    EXPECT_FALSE(RestoreDC(dc, 0));
    EXPECT_TRUE(DeleteObject(brush));
    // Deleting a context releases the states it saved.
    HBRUSH kept = CreateSolidBrush(0);
    SelectObject(dc, kept);
    SaveDC(dc);
    SelectObject(dc, GetStockObject(WHITE_BRUSH));
    EXPECT_TRUE(DeleteDC(dc));
    EXPECT_TRUE(DeleteObject(kept));
}

// Calls that succeed leave the caller's last error as they found it: a
// context's empty slots are not looked up as handles.
TEST_F(State, SucceedingCallsKeepTheLastError) {
    SetLastError(1234);
    HDC screen = GetDC(nullptr);
    ASSERT_NE(screen, nullptr);
    HDC memory = CreateCompatibleDC(screen);
    ASSERT_NE(memory, nullptr);
    EXPECT_TRUE(DeleteDC(memory));
    EXPECT_EQ(ReleaseDC(nullptr, screen), 1);
    EXPECT_EQ(GetLastError(), 1234u);
}

TEST_F(State, DeviceCapabilitiesFollowTheDisplayResolution) {
    for (int dpi : {96, 120, 144}) {
        ASSERT_TRUE(vast::testing::SetDisplayDpi(dpi));
        HDC display = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
        HDC memory = CreateCompatibleDC(display);
        for (HDC dc : {display, memory}) {
            EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSX), dpi);
            EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSY), dpi);
            EXPECT_EQ(GetDeviceCaps(dc, HORZRES), 1024);
            EXPECT_EQ(GetDeviceCaps(dc, BITSPIXEL), 32);
            EXPECT_EQ(GetDeviceCaps(dc, TECHNOLOGY), DT_RASDISPLAY);
            EXPECT_EQ(GetDeviceCaps(dc, HORZSIZE), MulDiv(1024, 254, dpi * 10));
            EXPECT_EQ(GetDeviceCaps(dc, RASTERCAPS) & RC_PALETTE, 0);
        }
        DeleteDC(memory);
        DeleteDC(display);
    }
    vast::testing::SetDisplayDpi(96);
    EXPECT_EQ(GetDeviceCaps(nullptr, LOGPIXELSX), 0);
}

TEST_F(State, ObjectsDescribeThemselves) {
    HPEN pen = CreatePen(PS_INSIDEFRAME, 4, RGB(1, 2, 3));
    LOGPEN lp{};
    EXPECT_EQ(GetObjectW(pen, 0, nullptr), int(sizeof(LOGPEN)));
    ASSERT_EQ(GetObjectW(pen, sizeof lp, &lp), int(sizeof lp));
    EXPECT_EQ(lp.lopnStyle, UINT(PS_INSIDEFRAME));
    EXPECT_EQ(lp.lopnWidth.x, 4);
    EXPECT_EQ(lp.lopnColor, RGB(1, 2, 3));
    EXPECT_EQ(GetObjectW(pen, sizeof lp - 1, &lp), 0);
    HBRUSH hatch = CreateHatchBrush(HS_CROSS, RGB(7, 8, 9));
    LOGBRUSH lb{};
    ASSERT_EQ(GetObjectW(hatch, sizeof lb, &lb), int(sizeof lb));
    EXPECT_EQ(lb.lbStyle, UINT(BS_HATCHED));
    EXPECT_EQ(lb.lbHatch, ULONG_PTR(HS_CROSS));
    // A pattern brush keeps a copy: the bitmap may go first.
    HBITMAP bitmap = CreateBitmap(8, 8, 1, 1, nullptr);
    HBRUSH pattern = CreatePatternBrush(bitmap);
    EXPECT_TRUE(DeleteObject(bitmap));
    GetObjectW(pattern, sizeof lb, &lb);
    EXPECT_EQ(lb.lbStyle, UINT(BS_PATTERN));
    gdi_test::Dib d(8, 1, 24);
    SetTextColor(d.dc(), RGB(255, 0, 0));
    SetBkColor(d.dc(), RGB(0, 0, 255));
    RECT r{0, 0, 8, 1};
    FillRect(d.dc(), &r, pattern);
    EXPECT_EQ(d.Colour(0, 0), RGB(255, 0, 0)) << "a monochrome pattern's 0 bits take the text colour";
    EXPECT_EQ(GetObjectType(pattern), DWORD(OBJ_BRUSH));
    EXPECT_EQ(CreatePen(7, 1, 0), nullptr);
    EXPECT_EQ(CreatePen(PS_SOLID, -1, 0), nullptr);
    for (HGDIOBJ o : {static_cast<HGDIOBJ>(pen), hatch, pattern}) {
        EXPECT_TRUE(DeleteObject(o));
    }
}

TEST_F(State, RegionsCombineAsSetsAndClipDrawing) {
    // Two overlapping rectangles against a set model of their pixels.
    const RECT a{2, 2, 10, 8}, b{6, 4, 14, 12};
    auto in = [](const RECT& r, int x, int y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; };
    const struct {
        int mode;
        std::function<bool(bool, bool)> keep;
        int kind;
    } kModes[] = {
        {RGN_AND, [](bool p, bool q) { return p && q; }, SIMPLEREGION},
        {RGN_OR, [](bool p, bool q) { return p || q; }, COMPLEXREGION},
        {RGN_XOR, [](bool p, bool q) { return p != q; }, COMPLEXREGION},
        {RGN_DIFF, [](bool p, bool q) { return p && !q; }, COMPLEXREGION},
        {RGN_COPY, [](bool p, bool) { return p; }, SIMPLEREGION},
    };
    HRGN ra = CreateRectRgnIndirect(&a), rb = CreateRectRgn(b.right, b.bottom, b.left, b.top);
    for (const auto& m : kModes) {
        HRGN out = CreateRectRgn(0, 0, 0, 0);
        EXPECT_EQ(CombineRgn(out, ra, rb, m.mode), m.kind) << m.mode;
        for (int y = 0; y < 16; ++y) {
            for (int x = 0; x < 16; ++x) {
                ASSERT_EQ(PtInRegion(out, x, y) != FALSE, m.keep(in(a, x, y), in(b, x, y))) << m.mode;
            }
        }
        DeleteObject(out);
    }
    HRGN empty = CreateRectRgn(0, 0, 0, 0);
    EXPECT_EQ(CombineRgn(empty, ra, ra, RGN_DIFF), NULLREGION);
    RECT box{};
    EXPECT_EQ(GetRgnBox(rb, &box), SIMPLEREGION);
    EXPECT_EQ(box.left, 6);
    // A region as the clip: only its pixels are painted.
    gdi_test::Dib d(16, 16, 24);
    d.Fill(RGB(255, 255, 255));
    HRGN both = CreateRectRgn(0, 0, 0, 0);
    CombineRgn(both, ra, rb, RGN_XOR);
    EXPECT_EQ(SelectClipRgn(d.dc(), both), COMPLEXREGION);
    d.Fill(0);
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            ASSERT_EQ(d.Colour(x, y) == 0, in(a, x, y) != in(b, x, y)) << x << "," << y;
        }
    }
    EXPECT_EQ(GetClipBox(d.dc(), &box), COMPLEXREGION);
    EXPECT_EQ(box.right, 14);
    EXPECT_EQ(SelectClipRgn(d.dc(), nullptr), SIMPLEREGION);
    for (HRGN r : {ra, rb, empty, both}) {
        EXPECT_TRUE(DeleteObject(r));
    }
}

// Regions of random rectangles combined by every mode, against the grid of
// their pixels: every pixel (and none outside), the box, and the
// complexity, which is SIMPLEREGION exactly when the pixels form one
// rectangle, as only a region kept in Windows' banded form (touching runs
// and equal touching bands joined) answers. Every other round's edges lie
// on a coarse lattice, so that pieces share edges and join. Made the clip
// of a bitmap smaller than the grid, each paints the grid's pixels on the
// bitmap.
TEST_F(State, RegionsOfRandomRectanglesEqualABooleanGridInEveryMode) {
    using gdi_test::Grid;
    using gdi_test::ModeName;
    using gdi_test::RandomRegion;
    std::mt19937 random(20240611);
    constexpr int kBitmap = 40;
    gdi_test::Dib d(kBitmap, kBitmap, 24);
    HBRUSH black = CreateSolidBrush(0);
    const RECT all{0, 0, kBitmap, kBitmap};
    int complex = 0;
    for (int round = 0; round < 24; ++round) {
        const int lattice = round % 2 ? 8 : 1;
        auto [a, ga] = RandomRegion(random, 4 + round, lattice);
        auto [b, gb] = RandomRegion(random, 4 + round % 7, lattice);
        for (const int mode : {RGN_AND, RGN_OR, RGN_XOR, RGN_DIFF}) {
            SCOPED_TRACE(::testing::Message() << "round " << round << " " << ModeName(mode));
            const Grid want = ga.With(mode, gb);
            HRGN out = CreateRectRgn(0, 0, 0, 0);
            ASSERT_EQ(CombineRgn(out, a, b, mode), want.Kind());
            complex += want.Kind() == COMPLEXREGION;
            for (int y = -2; y < Grid::kSize + 2; ++y) {
                for (int x = -2; x < Grid::kSize + 2; ++x) {
                    ASSERT_EQ(PtInRegion(out, x, y) != FALSE, want.At(x, y)) << x << "," << y;
                }
            }
            RECT box{}, wantBox = want.Box();
            GetRgnBox(out, &box);
            EXPECT_TRUE(box.left == wantBox.left && box.top == wantBox.top &&
                        box.right == wantBox.right && box.bottom == wantBox.bottom)
                << box.left << "," << box.top << "," << box.right << "," << box.bottom;
            // The clip paints the grid's pixels within the bitmap.
            d.Fill(RGB(255, 255, 255));
            ASSERT_NE(SelectClipRgn(d.dc(), out), ERROR);
            FillRect(d.dc(), &all, black);
            for (int y = 0; y < kBitmap; ++y) {
                for (int x = 0; x < kBitmap; ++x) {
                    ASSERT_EQ(d.Colour(x, y) == 0, want.At(x, y)) << "painted " << x << "," << y;
                }
            }
            SelectClipRgn(d.dc(), nullptr);
            DeleteObject(out);
        }
        DeleteObject(a);
        DeleteObject(b);
    }
    EXPECT_GT(complex, 40) << "the rounds make complex regions";
    DeleteObject(black);
}
