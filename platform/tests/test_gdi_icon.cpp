// Icons: made from bitmaps the caller keeps, drawn by the AND-then-XOR rule
// (destination AND mask, then XOR image) the tests compute pixel by pixel,
// stretched, mirrored with a right-to-left context, monochrome and
// alpha-blended forms, and the copies GetIconInfo hands out.
#include <gtest/gtest.h>

#include "gdi_support.h"

using gdi_test::Dib;
using gdi_test::GdiTest;

namespace {

class Icons : public GdiTest {
  protected:
    // A 4 x 2 icon: the mask's 1 bits keep the destination.
    static constexpr int kW = 4, kH = 2;
    const bool mask_[kH][kW] = {{true, false, true, false}, {false, false, true, true}};
    const COLORREF image_[kH][kW] = {{0, RGB(200, 10, 10), RGB(0, 0, 255), RGB(10, 200, 10)},
                                     {RGB(10, 10, 200), RGB(90, 90, 90), 0, RGB(255, 255, 255)}};

    HICON Make() {
        // Mask rows padded to 2 bytes, top first.
        BYTE rows[kH][2] = {};
        for (int y = 0; y < kH; ++y) {
            for (int x = 0; x < kW; ++x) {
                rows[y][0] |= mask_[y][x] ? BYTE(0x80 >> x) : 0;
            }
        }
        HBITMAP mask = CreateBitmap(kW, kH, 1, 1, rows);
        Dib colour(kW, kH, 24);
        for (int y = 0; y < kH; ++y) {
            for (int x = 0; x < kW; ++x) {
                uint8_t* p = colour.Row(y) + 3 * x;
                p[0] = GetBValue(image_[y][x]), p[1] = GetGValue(image_[y][x]), p[2] = GetRValue(image_[y][x]);
            }
        }
        ICONINFO info{TRUE, 0, 0, mask, colour.bitmap()};
        HICON icon = CreateIconIndirect(&info);
        DeleteObject(mask); // the icon keeps copies
        return icon;
    }

    static COLORREF Background(int x, int y) { return RGB(20 * x + 30, 40 * y + 50, 77); }

    static void PaintBackground(const Dib& d) {
        for (int y = 0; y < d.height(); ++y) {
            for (int x = 0; x < d.width(); ++x) {
                uint8_t* p = d.Row(y) + 3 * x;
                const COLORREF c = Background(x, y);
                p[0] = GetBValue(c), p[1] = GetGValue(c), p[2] = GetRValue(c);
            }
        }
    }

    // (destination AND mask) XOR image, channel by channel.
    COLORREF Expected(int x, int y, int ix, int iy) const {
        return (mask_[iy][ix] ? Background(x, y) : 0) ^ image_[iy][ix];
    }
};

} // namespace

TEST_F(Icons, DrawAndsTheMaskAndXorsTheImage) {
    HICON icon = Make();
    ASSERT_NE(icon, nullptr);
    Dib d(12, 6, 24);
    PaintBackground(d);
    ASSERT_TRUE(DrawIconEx(d.dc(), 0, 1, icon, 0, 0, 0, nullptr, DI_NORMAL));
    // Stretched to twice the size: each icon pixel covers 2 x 2.
    ASSERT_TRUE(DrawIconEx(d.dc(), 4, 2, icon, 8, 4, 0, nullptr, DI_NORMAL));
    for (int y = 0; y < 6; ++y) {
        for (int x = 0; x < 12; ++x) {
            COLORREF want = Background(x, y);
            if (x < kW && y >= 1 && y < 1 + kH) {
                want = Expected(x, y, x, y - 1);
            }
            if (x >= 4 && y >= 2) {
                want = Expected(x, y, (x - 4) / 2, (y - 2) / 2);
            }
            ASSERT_EQ(d.Colour(x, y), want) << x << "," << y;
        }
    }
    // The mask alone, the image alone.
    PaintBackground(d);
    DrawIconEx(d.dc(), 0, 0, icon, 0, 0, 0, nullptr, DI_MASK);
    DrawIconEx(d.dc(), 0, 2, icon, 0, 0, 0, nullptr, DI_IMAGE);
    for (int x = 0; x < kW; ++x) {
        EXPECT_EQ(d.Colour(x, 0), mask_[0][x] ? Background(x, 0) : 0) << x;
        EXPECT_EQ(d.Colour(x, 2), image_[0][x]) << x;
    }
    // A flicker-free brush fills the rectangle first.
    HBRUSH green = CreateSolidBrush(RGB(0, 128, 0));
    DrawIconEx(d.dc(), 0, 4, icon, 0, 0, 0, green, DI_NORMAL);
    EXPECT_EQ(d.Colour(0, 4), (RGB(0, 128, 0) ^ image_[0][0]));
    DeleteObject(green);
    EXPECT_TRUE(DestroyIcon(icon));
    EXPECT_FALSE(DestroyIcon(icon));
    EXPECT_FALSE(DrawIconEx(d.dc(), 0, 0, icon, 0, 0, 0, nullptr, DI_NORMAL));
}

TEST_F(Icons, RightToLeftContextsMirrorThemUnlessAsked) {
    HICON icon = Make();
    Dib d(10, 4, 24);
    PaintBackground(d);
    SetLayout(d.dc(), LAYOUT_RTL);
    DrawIconEx(d.dc(), 0, 0, icon, 0, 0, 0, nullptr, DI_NORMAL);
    DrawIconEx(d.dc(), 0, 2, icon, 0, 0, 0, nullptr, DI_NORMAL | DI_NOMIRROR);
    for (int x = 0; x < kW; ++x) {
        // Logical x 0..3 is device 9..6.
        EXPECT_EQ(d.Colour(9 - x, 0), Expected(9 - x, 0, x, 0)) << x;
        EXPECT_EQ(d.Colour(6 + x, 2), Expected(6 + x, 2, x, 0)) << x;
    }
    DestroyIcon(icon);
}

TEST_F(Icons, InfoHandsOutCopiesTheCallerDeletes) {
    HICON icon = Make();
    ICONINFO info{};
    ASSERT_TRUE(GetIconInfo(icon, &info));
    EXPECT_TRUE(info.fIcon);
    BITMAP bm{};
    GetObjectW(info.hbmMask, sizeof bm, &bm);
    EXPECT_EQ(bm.bmWidth, kW);
    EXPECT_EQ(bm.bmBitsPixel, 1);
    GetObjectW(info.hbmColor, sizeof bm, &bm);
    EXPECT_EQ(bm.bmBitsPixel, 24);
    // An icon made from the copies draws the same.
    HICON again = CreateIconIndirect(&info);
    DeleteObject(info.hbmMask);
    DeleteObject(info.hbmColor);
    Dib a(kW, kH, 24), b(kW, kH, 24);
    PaintBackground(a);
    PaintBackground(b);
    DrawIconEx(a.dc(), 0, 0, icon, 0, 0, 0, nullptr, DI_NORMAL);
    DrawIconEx(b.dc(), 0, 0, again, 0, 0, 0, nullptr, DI_NORMAL);
    for (int y = 0; y < kH; ++y) {
        EXPECT_EQ(std::memcmp(a.Row(y), b.Row(y), kW * 3), 0);
    }
    DestroyIcon(again);
    DestroyIcon(icon);
    ICONINFO none{TRUE, 0, 0, nullptr, nullptr};
    EXPECT_EQ(CreateIconIndirect(&none), nullptr);
}

TEST_F(Icons, MonochromeAndAlphaIcons) {
    // CreateIcon of 1 bit: the AND rows over the XOR rows, black and white.
    const BYTE andRows[2][2] = {{0xC0, 0}, {0x00, 0}};
    const BYTE xorRows[2][2] = {{0x40, 0}, {0x90, 0}};
    HICON mono = CreateIcon(nullptr, 4, 2, 1, 1, &andRows[0][0], &xorRows[0][0]);
    ASSERT_NE(mono, nullptr);
    Dib d(4, 2, 24);
    PaintBackground(d);
    DrawIconEx(d.dc(), 0, 0, mono, 0, 0, 0, nullptr, DI_NORMAL);
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 4; ++x) {
            const bool a = (andRows[y][0] >> (7 - x)) & 1, o = (xorRows[y][0] >> (7 - x)) & 1;
            EXPECT_EQ(d.Colour(x, y), (a ? Background(x, y) : 0) ^ (o ? RGB(255, 255, 255) : 0)) << x << "," << y;
        }
    }
    DestroyIcon(mono);

    // A 32-bit image with alpha is blended by it, straight.
    Dib colour(2, 1, 32);
    const uint32_t pixels[2] = {0xFF204060u, 0x80FF0000u}; // opaque; half-transparent red
    std::memcpy(colour.Row(0), pixels, sizeof pixels);
    HBITMAP mask = CreateBitmap(2, 1, 1, 1, nullptr);
    ICONINFO info{TRUE, 0, 0, mask, colour.bitmap()};
    HICON alpha = CreateIconIndirect(&info);
    DeleteObject(mask);
    Dib target(2, 1, 24);
    target.Fill(RGB(0, 0, 200));
    DrawIconEx(target.dc(), 0, 0, alpha, 0, 0, 0, nullptr, DI_NORMAL);
    EXPECT_EQ(target.Colour(0, 0), RGB(0x20, 0x40, 0x60));
    const auto mix = [](int f, int b) { return (f * 0x80 + b * (255 - 0x80) + 127) / 255; };
    EXPECT_EQ(target.Colour(1, 0), RGB(mix(255, 0), 0, mix(0, 200)));
    DestroyIcon(alpha);
}
