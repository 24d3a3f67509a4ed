// GDI's drawing into DIB sections, held against pixels the tests compute
// from the rules themselves: shape coverage by pixel centres, the mix modes
// and raster operations from their names' truth tables, the magenta-key
// mask built the way a picture control does it, palette-relative colours
// matched to the nearest entry, 4- and 16-bit layouts, mirrored layout,
// nearest-neighbour stretching, and the refusal of DIB headers that cannot
// be held.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <functional>
#include <random>

#include "gdi_support.h"

using gdi_test::Dib;
using gdi_test::GdiTest;
using gdi_test::Greys;
using gdi_test::MakeInfo;
using gdi_test::Quad;

namespace {

const COLORREF kWhite = RGB(255, 255, 255), kBlack = 0, kRed = RGB(255, 0, 0),
               kGreen = RGB(0, 255, 0), kBlue = RGB(0, 0, 255), kMagenta = RGB(255, 0, 255);

// Selects an object for a scope.
class Use {
  public:
    Use(HDC dc, HGDIOBJ o) : dc_(dc), o_(o), old_(SelectObject(dc, o)) {}
    ~Use() {
        SelectObject(dc_, old_);
        DeleteObject(o_);
    }

  private:
    HDC dc_;
    HGDIOBJ o_, old_;
};

class Draw : public GdiTest {};

} // namespace

TEST_F(Draw, ShapesCoverThePixelsWhoseCentresLieInside) {
    Dib d(48, 32, 24);
    d.Fill(kWhite);
    {
        Use brush(d.dc(), CreateSolidBrush(kRed));
        ASSERT_TRUE(Rectangle(d.dc(), 5, 4, 15, 12));
    }
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 20; ++x) {
            const bool in = x >= 5 && x < 15 && y >= 4 && y < 12;
            const bool edge = in && (x == 5 || x == 14 || y == 4 || y == 11);
            ASSERT_EQ(d.Colour(x, y), edge ? kBlack : in ? kRed : kWhite) << x << "," << y;
        }
    }
    // A null pen fills one pixel less each way.
    d.Fill(kWhite);
    {
        Use brush(d.dc(), CreateSolidBrush(kRed));
        HGDIOBJ pen = SelectObject(d.dc(), GetStockObject(NULL_PEN));
        Rectangle(d.dc(), 5, 4, 15, 12);
        SelectObject(d.dc(), pen);
    }
    EXPECT_EQ(d.Colour(13, 10), kRed);
    EXPECT_EQ(d.Colour(14, 10), kWhite);
    EXPECT_EQ(d.Colour(13, 11), kWhite);

    // The ellipse of a box with a 2-pixel PS_INSIDEFRAME pen: the ring
    // between the box's ellipse and the one 2 pixels inside it. A PS_SOLID
    // pen is centred on the box's ellipse: the ring between the ellipses a
    // pixel outside and a pixel inside it (a pixel by either may go either
    // way: the pen's outline is the ellipse's, widened).
    auto inside = [](double x, double y, double l, double t, double r, double b) {
        const double cx = (l + r) / 2, cy = (t + b) / 2, a = (r - l) / 2, e = (b - t) / 2;
        return (x - cx) * (x - cx) / (a * a) + (y - cy) * (y - cy) / (e * e) < 1;
    };
    for (const int style : {PS_INSIDEFRAME, PS_SOLID}) {
        d.Fill(kWhite);
        {
            Use brush(d.dc(), CreateSolidBrush(kGreen));
            Use pen(d.dc(), CreatePen(style, 2, kBlue));
            ASSERT_TRUE(Ellipse(d.dc(), 10, 2, 40, 30));
        }
        const double out = style == PS_SOLID ? 1 : 0, slack = style == PS_SOLID ? 0.25 : 0;
        int ring = 0;
        for (int y = 0; y < 32; ++y) {
            for (int x = 0; x < 48; ++x) {
                const double xc = x + 0.5, yc = y + 0.5;
                const auto within = [&](double grow) {
                    return inside(xc, yc, 10 - grow, 2 - grow, 40 + grow, 30 + grow);
                };
                const double o = out, i = out - 2;
                if (within(o + slack) != within(o - slack) || within(i + slack) != within(i - slack)) {
                    continue;
                }
                const COLORREF want = !within(o) ? kWhite : within(i) ? kGreen : kBlue;
                ring += want == kBlue;
                ASSERT_EQ(d.Colour(x, y), want) << style << ": " << x << "," << y;
            }
        }
        EXPECT_GT(ring, 100);
    }

    // An L-shaped polygon: the fill covers exactly its area; the pen runs
    // through the vertex pixels, so the right and bottom edges lie one
    // pixel outside the area.
    d.Fill(kWhite);
    const POINT l[] = {{2, 2}, {12, 2}, {12, 6}, {6, 6}, {6, 12}, {2, 12}};
    {
        Use brush(d.dc(), CreateSolidBrush(kRed));
        HGDIOBJ pen = SelectObject(d.dc(), GetStockObject(NULL_PEN));
        ASSERT_TRUE(Polygon(d.dc(), l, 6));
        SelectObject(d.dc(), pen);
    }
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            const bool in = (x >= 2 && x < 12 && y >= 2 && y < 6) || (x >= 2 && x < 6 && y >= 6 && y < 12);
            ASSERT_EQ(d.Colour(x, y), in ? kRed : kWhite) << x << "," << y;
        }
    }
    {
        Use brush(d.dc(), CreateSolidBrush(kRed));
        ASSERT_TRUE(Polygon(d.dc(), l, 6));
    }
    for (POINT p : {POINT{2, 2}, POINT{12, 2}, POINT{12, 6}, POINT{6, 9}, POINT{4, 12}, POINT{2, 7}}) {
        EXPECT_EQ(d.Colour(p.x, p.y), kBlack) << p.x << "," << p.y;
    }
    EXPECT_EQ(d.Colour(4, 4), kRed);
    EXPECT_FALSE(Polygon(d.dc(), l, 1));
    // Vertices far outside the bitmap cost no more than its own pixels: the
    // edge along row 20 is drawn across the whole width.
    const POINT far[] = {{-2000000000, 20}, {2000000000, 20}, {2000000000, 2000000000}};
    d.Fill(kWhite);
    ASSERT_TRUE(Polygon(d.dc(), far, 3));
    for (int x = 0; x < 48; ++x) {
        ASSERT_EQ(d.Colour(x, 20), kBlack) << x;
    }
    EXPECT_EQ(d.Colour(10, 19), kWhite);
    ASSERT_TRUE(Ellipse(d.dc(), INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX));
    ASSERT_TRUE(Rectangle(d.dc(), INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX));
}

TEST_F(Draw, MixModesFollowTheirTruthTables) {
    // 256 greys: the pen's value and the destination's are the grey levels.
    Dib d(4, 4, 8, Greys());
    const uint32_t P = 0xAA, D = 0xCC;
    const struct {
        int mode;
        uint32_t want;
    } kModes[] = {
        {R2_BLACK, 0},           {R2_NOTMERGEPEN, ~(P | D)}, {R2_MASKNOTPEN, ~P & D}, {R2_NOTCOPYPEN, ~P},
        {R2_MASKPENNOT, P & ~D}, {R2_NOT, ~D},               {R2_XORPEN, P ^ D},      {R2_NOTMASKPEN, ~(P & D)},
        {R2_MASKPEN, P & D},     {R2_NOTXORPEN, ~(P ^ D)},   {R2_NOP, D},             {R2_MERGENOTPEN, ~P | D},
        {R2_COPYPEN, P},         {R2_MERGEPENNOT, P | ~D},   {R2_MERGEPEN, P | D},    {R2_WHITE, 0xFF},
    };
    Use pen(d.dc(), CreatePen(PS_SOLID, 1, RGB(P, P, P)));
    SelectObject(d.dc(), GetStockObject(NULL_BRUSH));
    int previous = R2_COPYPEN;
    for (const auto& m : kModes) {
        d.Fill(RGB(D, D, D));
        EXPECT_EQ(SetROP2(d.dc(), m.mode), previous);
        previous = m.mode;
        Rectangle(d.dc(), 0, 0, 4, 4);
        EXPECT_EQ(d.At(0, 0), m.want & 0xFF) << m.mode;
        EXPECT_EQ(d.At(1, 1), D) << "a null brush leaves the inside";
    }
    // A mix touches each pixel once: XOR twice restores the picture.
    SetROP2(d.dc(), R2_XORPEN);
    Use brush(d.dc(), CreateSolidBrush(RGB(0x0F, 0x0F, 0x0F)));
    d.Fill(RGB(D, D, D));
    Rectangle(d.dc(), 0, 0, 4, 4);
    EXPECT_EQ(d.At(0, 0), P ^ D);
    EXPECT_EQ(d.At(1, 1), 0x0F ^ D);
    Rectangle(d.dc(), 0, 0, 4, 4);
    EXPECT_EQ(d.At(0, 0), D);
    EXPECT_EQ(d.At(1, 1), D);
    EXPECT_EQ(SetROP2(d.dc(), 17), 0);
    SetROP2(d.dc(), R2_COPYPEN);
}

TEST_F(Draw, HatchesAreAnchoredAtTheOriginAndTheirGapsFollowTheBackgroundMode) {
    Dib d(16, 16, 24);
    const struct {
        int hatch;
        std::function<bool(int, int)> line;
    } kHatches[] = {
        {HS_HORIZONTAL, [](int, int y) { return y % 8 == 0; }},
        {HS_VERTICAL, [](int x, int) { return x % 8 == 0; }},
        {HS_FDIAGONAL, [](int x, int y) { return x % 8 == y % 8; }},
        {HS_BDIAGONAL, [](int x, int y) { return x % 8 + y % 8 == 7; }},
        {HS_CROSS, [](int x, int y) { return x % 8 == 0 || y % 8 == 0; }},
        {HS_DIAGCROSS, [](int x, int y) { return x % 8 == y % 8 || x % 8 + y % 8 == 7; }},
    };
    SetBkColor(d.dc(), kGreen);
    for (int mode : {OPAQUE, TRANSPARENT}) {
        SetBkMode(d.dc(), mode);
        for (const auto& h : kHatches) {
            d.Fill(kWhite);
            HBRUSH b = CreateHatchBrush(h.hatch, kBlue);
            RECT r{0, 0, 16, 16};
            FillRect(d.dc(), &r, b);
            DeleteObject(b);
            for (int y = 0; y < 16; ++y) {
                for (int x = 0; x < 16; ++x) {
                    const COLORREF gap = mode == OPAQUE ? kGreen : kWhite;
                    ASSERT_EQ(d.Colour(x, y), h.line(x, y) ? kBlue : gap) << h.hatch << " " << x << "," << y;
                }
            }
        }
    }
    EXPECT_EQ(CreateHatchBrush(6, kBlue), nullptr);
}

TEST_F(Draw, TransfersCombineSourceAndDestinationByTheOperation) {
    Dib src(4, 2, 8, Greys()), dst(4, 2, 8, Greys());
    const uint32_t S = 0x5A, D = 0x3C;
    const struct {
        DWORD rop;
        uint32_t want;
    } kOps[] = {{SRCCOPY, S}, {SRCAND, S & D}, {SRCPAINT, S | D}, {SRCINVERT, S ^ D},
                {NOTSRCCOPY, ~S}, {DSTINVERT, ~D}, {BLACKNESS, 0}, {WHITENESS, 0xFF}};
    src.Fill(RGB(S, S, S));
    for (const auto& op : kOps) {
        dst.Fill(RGB(D, D, D));
        ASSERT_TRUE(BitBlt(dst.dc(), 0, 0, 4, 2, src.dc(), 0, 0, op.rop));
        EXPECT_EQ(dst.At(3, 1), op.want & 0xFF) << std::hex << op.rop;
    }
    // The pattern is the destination's brush.
    dst.Fill(RGB(D, D, D));
    {
        Use brush(dst.dc(), CreateSolidBrush(RGB(0x0F, 0x0F, 0x0F)));
        ASSERT_TRUE(BitBlt(dst.dc(), 0, 0, 4, 2, nullptr, 0, 0, PATINVERT));
    }
    EXPECT_EQ(dst.At(0, 0), 0x0Fu ^ D);
    // An operation that reads a source needs one; source pixels outside the
    // source leave the destination alone.
    EXPECT_FALSE(BitBlt(dst.dc(), 0, 0, 4, 2, nullptr, 0, 0, SRCCOPY));
    dst.Fill(RGB(D, D, D));
    ASSERT_TRUE(BitBlt(dst.dc(), 0, 0, 4, 2, src.dc(), 2, 0, SRCCOPY));
    EXPECT_EQ(dst.At(1, 0), S);
    EXPECT_EQ(dst.At(2, 0), D);
    // Overlapping copies within one bitmap read the source as it was.
    for (int x = 0; x < 4; ++x) {
        dst.Row(0)[x] = uint8_t(x + 1);
    }
    ASSERT_TRUE(BitBlt(dst.dc(), 1, 0, 3, 1, dst.dc(), 0, 0, SRCCOPY));
    EXPECT_EQ(dst.At(1, 0), 1u);
    EXPECT_EQ(dst.At(2, 0), 2u);
    EXPECT_EQ(dst.At(3, 0), 3u);
}

TEST_F(Draw, MagentaKeyedPicturesMaskOverTheBackground) {
    const int w = 12, h = 8;
    Dib picture(w, h, 24), background(w, h, 24);
    std::mt19937 random(7);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const COLORREF c = (x + y) % 3 == 0 ? kMagenta : RGB(random() % 200, random() % 200, random() % 200);
            uint8_t* p = picture.Row(y) + 3 * x;
            p[0] = GetBValue(c), p[1] = GetGValue(c), p[2] = GetRValue(c);
            uint8_t* q = background.Row(y) + 3 * x;
            q[0] = uint8_t(x * 20), q[1] = uint8_t(y * 30), q[2] = 90;
        }
    }
    std::vector<COLORREF> before(size_t(w * h)), source(size_t(w * h));
    for (int i = 0; i < w * h; ++i) {
        before[size_t(i)] = background.Colour(i % w, i / w);
        source[size_t(i)] = picture.Colour(i % w, i / w);
    }
    // The mask: 1 where the picture has its background colour, magenta.
    HDC maskDc = CreateCompatibleDC(nullptr);
    HBITMAP mask = CreateBitmap(w, h, 1, 1, nullptr);
    HGDIOBJ old = SelectObject(maskDc, mask);
    SetBkColor(picture.dc(), kMagenta);
    ASSERT_TRUE(BitBlt(maskDc, 0, 0, w, h, picture.dc(), 0, 0, SRCCOPY));
    // Clear the background under the opaque pixels, then blacken the key in
    // the picture and paint it over.
    SetBkColor(background.dc(), kWhite);
    SetTextColor(background.dc(), kBlack);
    ASSERT_TRUE(BitBlt(background.dc(), 0, 0, w, h, maskDc, 0, 0, SRCAND));
    SetBkColor(picture.dc(), kBlack);
    SetTextColor(picture.dc(), kWhite);
    ASSERT_TRUE(BitBlt(picture.dc(), 0, 0, w, h, maskDc, 0, 0, SRCAND));
    ASSERT_TRUE(BitBlt(background.dc(), 0, 0, w, h, picture.dc(), 0, 0, SRCPAINT));
    for (int i = 0; i < w * h; ++i) {
        const COLORREF want = source[size_t(i)] == kMagenta ? before[size_t(i)] : source[size_t(i)];
        ASSERT_EQ(background.Colour(i % w, i / w), want) << i;
    }
    SelectObject(maskDc, old);
    DeleteObject(mask);
    DeleteDC(maskDc);
}

TEST_F(Draw, EightBitPalettesAndPaletteRelativeColours) {
    // The bitmap's colour table: black, white, grey. The logical palette:
    // dark grey and white.
    Dib d(4, 1, 8, {Quad(kBlack), Quad(kWhite), Quad(RGB(128, 128, 128))});
    struct {
        LOGPALETTE head;
        PALETTEENTRY more[1];
    } lp{{0x300, 2, {{100, 100, 100, 0}}}, {{255, 255, 255, 0}}};
    HPALETTE palette = CreatePalette(&lp.head);
    ASSERT_NE(palette, nullptr);
    HPALETTE previous = SelectPalette(d.dc(), palette, FALSE);
    EXPECT_EQ(RealizePalette(d.dc()), 2u);
    EXPECT_EQ(GetNearestPaletteIndex(palette, RGB(90, 90, 90)), 0u);
    auto paint = [&](COLORREF c) {
        HBRUSH b = CreateSolidBrush(c);
        RECT r{0, 0, 4, 1};
        FillRect(d.dc(), &r, b);
        DeleteObject(b);
        return d.At(0, 0);
    };
    // (60, 60, 60) is nearest black in the table, but its nearest palette
    // entry (100, 100, 100) is nearest grey.
    EXPECT_EQ(paint(RGB(60, 60, 60)), 0u);
    EXPECT_EQ(paint(PALETTERGB(60, 60, 60)), 2u);
    EXPECT_EQ(paint(PALETTEINDEX(1)), 1u);
    EXPECT_EQ(paint(PALETTEINDEX(0)), 2u);
    EXPECT_EQ(paint(PALETTEINDEX(7)), 2u) << "past the end: entry 0";
    EXPECT_FALSE(DeleteObject(palette)) << "still selected";
    SelectPalette(d.dc(), previous, FALSE);
    PALETTEENTRY e[3];
    EXPECT_EQ(GetPaletteEntries(palette, 1, 3, e), 1u);
    EXPECT_EQ(e[0].peRed, 255);
    WORD count = 0;
    EXPECT_EQ(GetObjectW(palette, sizeof count, &count), int(sizeof count));
    EXPECT_EQ(count, 2);

    // A colour table of palette indices (DIB_PAL_COLORS) takes the selected
    // palette's colours.
    HDC dc = CreateCompatibleDC(nullptr);
    SelectPalette(dc, palette, FALSE);
    gdi_test::Info info = MakeInfo(2, 1, 8, {}, true);
    info.h.biClrUsed = 2;
    auto* indices = reinterpret_cast<WORD*>(info.colours);
    indices[0] = 1, indices[1] = 0;
    HBITMAP pal = CreateDIBSection(dc, info.get(), DIB_PAL_COLORS, nullptr, nullptr, 0);
    ASSERT_NE(pal, nullptr);
    gdi_test::Info out = MakeInfo(2, 1, 8, {}, true);
    uint8_t bits[4] = {};
    ASSERT_EQ(GetDIBits(dc, pal, 0, 1, bits, out.get(), DIB_RGB_COLORS), 1);
    EXPECT_EQ(out.colours[0].rgbRed, 255);
    EXPECT_EQ(out.colours[1].rgbRed, 100);
    SelectPalette(dc, static_cast<HPALETTE>(GetStockObject(DEFAULT_PALETTE)), FALSE);
    DeleteObject(pal);
    DeleteDC(dc);
    EXPECT_TRUE(DeleteObject(palette));
    EXPECT_EQ(CreatePalette(nullptr), nullptr);
}

TEST_F(Draw, FourAndSixteenBitLayouts) {
    // 4 bits: two pixels a byte, the left one in the high nibble.
    std::vector<RGBQUAD> sixteen(16);
    for (int i = 0; i < 16; ++i) {
        sixteen[size_t(i)] = RGBQUAD{BYTE(i * 16), BYTE(255 - i * 16), BYTE(i * 8), 0};
    }
    for (bool topDown : {true, false}) {
        Dib d(5, 3, 4, sixteen, topDown);
        d.Fill(RGB(5 * 8, 255 - 5 * 16, 5 * 16));
        HBRUSH b = CreateSolidBrush(RGB(9 * 8, 255 - 9 * 16, 9 * 16));
        RECT r{1, 0, 2, 1};
        FillRect(d.dc(), &r, b);
        DeleteObject(b);
        EXPECT_EQ(d.Row(0)[0], 0x59) << topDown;
        EXPECT_EQ(d.Row(0)[2], 0x50) << "the last nibble, then padding";
        EXPECT_EQ(d.Row(1)[0], 0x55);
    }
    // 16 bits, 5-5-5 and (bit fields) 5-6-5: channels cut to their bits on
    // the way in and widened by repeating them on the way out.
    const DWORD m565[3] = {0xF800, 0x07E0, 0x001F};
    const COLORREF c = RGB(200, 100, 37);
    const uint32_t r = 200, g = 100, bl = 37;
    for (const DWORD* masks : {static_cast<const DWORD*>(nullptr), m565}) {
        Dib d(3, 2, 16, {}, false, masks);
        d.Fill(c);
        const uint32_t want = masks == nullptr ? ((r >> 3) << 10) | ((g >> 3) << 5) | (bl >> 3)
                                               : ((r >> 3) << 11) | ((g >> 2) << 5) | (bl >> 3);
        EXPECT_EQ(d.At(2, 1), want);
        gdi_test::Info out = MakeInfo(3, 2, 24);
        uint8_t bits[2 * 12] = {};
        ASSERT_EQ(GetDIBits(d.dc(), d.bitmap(), 0, 2, bits, out.get(), DIB_RGB_COLORS), 2);
        auto widen = [](uint32_t v, int n) { return n == 5 ? (v << 3) | (v >> 2) : (v << 2) | (v >> 4); };
        EXPECT_EQ(bits[2], widen(r >> 3, 5));
        EXPECT_EQ(bits[1], masks == nullptr ? widen(g >> 3, 5) : widen(g >> 2, 6));
        EXPECT_EQ(bits[0], widen(bl >> 3, 5));
        DIBSECTION ds{};
        ASSERT_EQ(GetObjectW(d.bitmap(), sizeof ds, &ds), int(sizeof ds));
        EXPECT_EQ(ds.dsBm.bmBitsPixel, 16);
        EXPECT_EQ(ds.dsBmih.biHeight, 2) << "bottom-up";
        EXPECT_EQ(ds.dsBitfields[0], masks == nullptr ? 0x7C00u : 0xF800u);
    }
}

TEST_F(Draw, MirroredLayoutMirrorsPlacesAndImages) {
    Dib d(40, 12, 24);
    d.Fill(kWhite);
    EXPECT_EQ(SetLayout(d.dc(), LAYOUT_RTL), 0u);
    EXPECT_EQ(GetLayout(d.dc()), DWORD(LAYOUT_RTL));
    HBRUSH red = CreateSolidBrush(kRed);
    RECT r{0, 0, 10, 2};
    FillRect(d.dc(), &r, red);
    DeleteObject(red);
    for (int x = 0; x < 40; ++x) {
        ASSERT_EQ(d.Colour(x, 0), x >= 30 ? kRed : kWhite) << x;
    }
    // An image is mirrored with its place, unless its orientation is kept.
    Dib strip(4, 1, 24);
    const COLORREF colours[4] = {kRed, kGreen, kBlue, kBlack};
    for (int x = 0; x < 4; ++x) {
        uint8_t* p = strip.Row(0) + 3 * x;
        p[0] = GetBValue(colours[x]), p[1] = GetGValue(colours[x]), p[2] = GetRValue(colours[x]);
    }
    ASSERT_TRUE(BitBlt(d.dc(), 0, 4, 4, 1, strip.dc(), 0, 0, SRCCOPY));
    SetLayout(d.dc(), LAYOUT_RTL | LAYOUT_BITMAPORIENTATIONPRESERVED);
    ASSERT_TRUE(BitBlt(d.dc(), 0, 5, 4, 1, strip.dc(), 0, 0, SRCCOPY));
    for (int x = 0; x < 4; ++x) {
        EXPECT_EQ(d.Colour(36 + x, 4), colours[3 - x]) << x;
        EXPECT_EQ(d.Colour(36 + x, 5), colours[x]) << x;
    }
    // The clip is kept in device pixels and read back in the layout's.
    SetLayout(d.dc(), LAYOUT_RTL);
    EXPECT_EQ(IntersectClipRect(d.dc(), 2, 0, 6, 12), SIMPLEREGION);
    RECT box{};
    EXPECT_EQ(GetClipBox(d.dc(), &box), SIMPLEREGION);
    EXPECT_EQ(box.left, 2);
    EXPECT_EQ(box.right, 6);
    HBRUSH blue = CreateSolidBrush(kBlue);
    RECT all{0, 8, 40, 9};
    FillRect(d.dc(), &all, blue);
    DeleteObject(blue);
    for (int x = 0; x < 40; ++x) {
        ASSERT_EQ(d.Colour(x, 8), x >= 34 && x < 38 ? kBlue : kWhite) << x;
    }
    SelectClipRgn(d.dc(), nullptr);
    // Text keeps its glyphs and takes its place from the right edge.
    LOGFONTW lf{};
    lf.lfHeight = -10;
    HFONT font = CreateFontIndirectW(&lf);
    HGDIOBJ oldFont = SelectObject(d.dc(), font);
    SetBkMode(d.dc(), TRANSPARENT);
    SIZE extent{};
    GetTextExtentPoint32W(d.dc(), u"H", 1, &extent);
    d.Fill(kWhite);
    ASSERT_TRUE(TextOutW(d.dc(), 0, 0, u"H", 1));
    int inkLeft = 40, inkRight = -1;
    for (int y = 0; y < 12; ++y) {
        for (int x = 0; x < 40; ++x) {
            if (d.Colour(x, y) == kBlack) {
                inkLeft = std::min(inkLeft, x), inkRight = std::max(inkRight, x);
            }
        }
    }
    EXPECT_GE(inkLeft, 40 - extent.cx);
    EXPECT_LT(inkRight, 40);
    EXPECT_LT(inkLeft, inkRight);
    SelectObject(d.dc(), oldFont);
    DeleteObject(font);
    EXPECT_EQ(SetLayout(d.dc(), 0x80), GDI_ERROR);
}

TEST_F(Draw, StretchingTakesTheNearestPixelAndNegativeExtentsFlip) {
    Dib src(3, 1, 24), dst(7, 2, 24);
    const COLORREF colours[3] = {kRed, kGreen, kBlue};
    for (int x = 0; x < 3; ++x) {
        uint8_t* p = src.Row(0) + 3 * x;
        p[0] = GetBValue(colours[x]), p[1] = GetGValue(colours[x]), p[2] = GetRValue(colours[x]);
    }
    // Destination pixel i takes source floor((2i + 1) * 3 / 14).
    const int pick[7] = {0, 0, 1, 1, 1, 2, 2};
    ASSERT_TRUE(StretchBlt(dst.dc(), 0, 0, 7, 1, src.dc(), 0, 0, 3, 1, SRCCOPY));
    // A negative width runs from x + width to x: [0, 7) flipped.
    ASSERT_TRUE(StretchBlt(dst.dc(), 7, 1, -7, 1, src.dc(), 0, 0, 3, 1, SRCCOPY));
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(dst.Colour(i, 0), colours[pick[i]]) << i;
        EXPECT_EQ(dst.Colour(i, 1), colours[pick[6 - i]]) << i;
    }
    // StretchDIBits: a bottom-up DIB's source rectangle counts from its
    // lower-left corner, so row 0 is the bottom row.
    gdi_test::Info info = MakeInfo(2, 2, 24, {}, false);
    uint8_t bits[16] = {};
    bits[2] = bits[5] = 255;      // stored first: the bottom row, red
    bits[8] = bits[8 + 3] = 255;  // the top row, blue
    EXPECT_EQ(StretchDIBits(dst.dc(), 0, 0, 7, 2, 0, 0, 2, 1, bits, info.get(), DIB_RGB_COLORS, SRCCOPY), 1);
    EXPECT_EQ(dst.Colour(0, 0), kRed);
    EXPECT_EQ(dst.Colour(6, 1), kRed);
    EXPECT_EQ(StretchDIBits(dst.dc(), 0, 0, 7, 2, 0, 1, 2, 1, bits, info.get(), DIB_RGB_COLORS, SRCCOPY), 1);
    EXPECT_EQ(dst.Colour(3, 1), kBlue);
}

// Source rectangles at the ends of the coordinates' range: a corner that
// cannot be named in 32 bits, or an extent that cannot be turned round, is
// refused; the others reach no source pixel and draw nothing.
TEST_F(Draw, StretchDIBitsAtTheEndsOfTheRange) {
    Dib dst(7, 2, 24);
    gdi_test::Info bottomUp = MakeInfo(2, 2, 24, {}, false), topDown = MakeInfo(2, 2, 24, {}, true);
    uint8_t bits[16] = {};
    const struct {
        bool topDown;
        int yDest, hDest, ySrc, hSrc;
        int answer; // 0: refused with ERROR_INVALID_PARAMETER
    } kCases[] = {
        {false, 0, 2, INT_MIN, INT_MAX, INT_MAX}, // the corner 2 - ySrc - hSrc = 3
        {false, 0, 2, INT_MAX, INT_MAX, 0},
        {false, 0, 2, INT_MIN, INT_MIN, 0},
        {false, 0, 2, -5, INT_MIN, 0},
        {true, 0, 2, 0, INT_MIN, 0},
        {true, INT_MAX, INT_MIN, 0, INT_MAX, INT_MAX}, // 2^32 rows stretched from 2^31
        {true, INT_MIN, INT_MAX, INT_MAX, INT_MAX, INT_MAX},
        {false, INT_MAX, INT_MIN, INT_MIN, INT_MAX, INT_MAX},
    };
    for (const auto& c : kCases) {
        dst.Fill(kWhite);
        SetLastError(0);
        EXPECT_EQ(StretchDIBits(dst.dc(), 0, c.yDest, 7, c.hDest, 0, c.ySrc, 2, c.hSrc, bits,
                                (c.topDown ? topDown : bottomUp).get(), DIB_RGB_COLORS, SRCCOPY),
                  c.answer)
            << c.ySrc << " " << c.hSrc;
        if (c.answer == 0) {
            EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER)) << c.ySrc << " " << c.hSrc;
        }
        EXPECT_EQ(dst.Colour(0, 0), kWhite) << c.ySrc << " " << c.hSrc;
        EXPECT_EQ(dst.Colour(6, 1), kWhite) << c.ySrc << " " << c.hSrc;
    }
}

TEST_F(Draw, BitmapsRoundTripThroughDibs) {
    HDC display = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
    HDC memory = CreateCompatibleDC(display);
    // A fresh memory context's compatible bitmap is monochrome; the
    // display's is 32 bits.
    HBITMAP mono = CreateCompatibleBitmap(memory, 9, 3);
    HBITMAP colour = CreateCompatibleBitmap(display, 9, 3);
    BITMAP bm{};
    ASSERT_EQ(GetObjectW(mono, sizeof bm, &bm), int(sizeof bm));
    EXPECT_EQ(bm.bmBitsPixel, 1);
    EXPECT_EQ(bm.bmWidthBytes, 2) << "device-dependent rows pad to 2 bytes";
    EXPECT_EQ(bm.bmBits, nullptr);
    GetObjectW(colour, sizeof bm, &bm);
    EXPECT_EQ(bm.bmBitsPixel, 32);
    // A 24-bit DIB in, the same DIB out.
    gdi_test::Info info = MakeInfo(9, 3, 24, {}, false);
    std::vector<uint8_t> in(3 * 28), out(3 * 28);
    for (size_t i = 0; i < in.size(); ++i) {
        in[i] = (i % 28) < 27 ? uint8_t(i * 37) : 0;
    }
    ASSERT_EQ(SetDIBits(memory, colour, 0, 3, in.data(), info.get(), DIB_RGB_COLORS), 3);
    ASSERT_EQ(GetDIBits(memory, colour, 0, 3, out.data(), info.get(), DIB_RGB_COLORS), 3);
    EXPECT_EQ(in, out);
    // A zero bit count asks for the bitmap's own format.
    gdi_test::Info ask{};
    ask.h.biSize = sizeof(BITMAPINFOHEADER);
    ASSERT_NE(GetDIBits(memory, colour, 0, 0, nullptr, ask.get(), DIB_RGB_COLORS), 0);
    EXPECT_EQ(ask.h.biBitCount, 32);
    EXPECT_EQ(ask.h.biSizeImage, 9u * 4u * 3u);
    // CreateDIBitmap with CBM_INIT starts from the DIB.
    HBITMAP made = CreateDIBitmap(display, &info.h, CBM_INIT, in.data(), info.get(), DIB_RGB_COLORS);
    ASSERT_NE(made, nullptr);
    std::fill(out.begin(), out.end(), 0);
    ASSERT_EQ(GetDIBits(memory, made, 0, 3, out.data(), info.get(), DIB_RGB_COLORS), 3);
    EXPECT_EQ(in, out);
    // Rows from the middle: the buffer holds just the rows asked for.
    std::vector<uint8_t> row(28);
    ASSERT_EQ(GetDIBits(memory, made, 1, 1, row.data(), info.get(), DIB_RGB_COLORS), 1);
    EXPECT_TRUE(std::equal(row.begin(), row.end(), in.begin() + 28));
    for (HGDIOBJ o : {static_cast<HGDIOBJ>(mono), colour, made}) {
        EXPECT_TRUE(DeleteObject(o));
    }
    DeleteDC(memory);
    DeleteDC(display);
}

TEST_F(Draw, DibCallsRefuseHeadersTheyCannotHold) {
    const struct {
        const char* what;
        std::function<void(gdi_test::Info&)> damage;
        DWORD error;
    } kCases[] = {
        {"257 colours at 8 bits", [](gdi_test::Info& i) { i.h.biClrUsed = 257; }, ERROR_INVALID_PARAMETER},
        {"no width", [](gdi_test::Info& i) { i.h.biWidth = 0; }, ERROR_INVALID_PARAMETER},
        {"negative width", [](gdi_test::Info& i) { i.h.biWidth = -4; }, ERROR_INVALID_PARAMETER},
        {"no height", [](gdi_test::Info& i) { i.h.biHeight = 0; }, ERROR_INVALID_PARAMETER},
        {"two planes", [](gdi_test::Info& i) { i.h.biPlanes = 2; }, ERROR_INVALID_PARAMETER},
        {"2 bits", [](gdi_test::Info& i) { i.h.biBitCount = 2; }, ERROR_INVALID_PARAMETER},
        {"run-length", [](gdi_test::Info& i) { i.h.biCompression = BI_RLE8; }, ERROR_INVALID_PARAMETER},
        {"header size 41", [](gdi_test::Info& i) { i.h.biSize = 41; }, ERROR_INVALID_PARAMETER},
        {"an image past a DWORD",
         [](gdi_test::Info& i) {
             i.h.biWidth = 0x7FFFFFFF, i.h.biHeight = 0x7FFFFFFF, i.h.biBitCount = 32, i.h.biClrUsed = 0;
         },
         ERROR_INVALID_PARAMETER},
        {"the tallest top-down image",
         [](gdi_test::Info& i) { i.h.biHeight = INT32_MIN, i.h.biBitCount = 1, i.h.biClrUsed = 0; },
         ERROR_INVALID_PARAMETER},
        {"overlapping masks",
         [](gdi_test::Info& i) {
             i.h.biBitCount = 16, i.h.biCompression = BI_BITFIELDS, i.h.biClrUsed = 0;
             const DWORD masks[3] = {0xF800, 0x0FE0, 0x001F};
             std::memcpy(i.colours, masks, sizeof masks);
         },
         ERROR_INVALID_PARAMETER},
        {"more than the stand-in holds",
         [](gdi_test::Info& i) { i.h.biWidth = 16384, i.h.biHeight = 16384, i.h.biBitCount = 32, i.h.biClrUsed = 0; },
         ERROR_NOT_ENOUGH_MEMORY},
    };
    Dib target(4, 4, 24);
    uint8_t bits[64] = {};
    for (const auto& c : kCases) {
        gdi_test::Info info = MakeInfo(4, 4, 8, Greys());
        c.damage(info);
        SetLastError(0);
        void* p = reinterpret_cast<void*>(1);
        EXPECT_EQ(CreateDIBSection(nullptr, info.get(), DIB_RGB_COLORS, &p, nullptr, 0), nullptr) << c.what;
        EXPECT_EQ(p, nullptr) << c.what;
        EXPECT_EQ(GetLastError(), c.error) << c.what;
        if (c.error == ERROR_INVALID_PARAMETER) {
            EXPECT_EQ(SetDIBits(target.dc(), target.bitmap(), 0, 1, bits, info.get(), DIB_RGB_COLORS), 0) << c.what;
            EXPECT_EQ(StretchDIBits(target.dc(), 0, 0, 1, 1, 0, 0, 1, 1, bits, info.get(), DIB_RGB_COLORS, SRCCOPY), 0)
                << c.what;
        }
    }
    // At the limits that still hold: 256 colours at 8 bits, a core header.
    gdi_test::Info full = MakeInfo(4, 4, 8, Greys());
    HBITMAP ok = CreateDIBSection(nullptr, full.get(), DIB_RGB_COLORS, nullptr, nullptr, 0);
    EXPECT_NE(ok, nullptr);
    DeleteObject(ok);
    struct {
        BITMAPCOREHEADER h;
        BYTE triples[6];
    } core{{12, 3, 2, 1, 1}, {0, 0, 0, 255, 255, 255}};
    ok = CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO*>(&core), DIB_RGB_COLORS, nullptr, nullptr, 0);
    EXPECT_NE(ok, nullptr);
    DeleteObject(ok);
}
