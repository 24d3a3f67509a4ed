// Option icons from packed DIBs written here from the DIB format: the
// colour image's pixels and the mask come back from the icon's bitmaps;
// bitmaps over 32 pixels and damaged DIBs make no icon.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "ui/devmode/opt_icon.h"
#include "vast/bytes.h"
#include "win32.h"

namespace {

struct Image {
    int width, height, bits;
    bool core = false; // the old 12-byte header
};

DWORD Colour(int i) { // the table's entry i as 0x00RRGGBB
    return DWORD((i * 16) & 0xFF) << 16 | DWORD((255 - i * 16) & 0xFF) << 8 | DWORD(i & 0xFF);
}
int IndexAt(int x, int y, int colours) {
    return (x + 3 * y) % colours;
}
BYTE MaskByte(int y, int b) {
    return BYTE(b == 0 ? 0xA0 | y : 0x0F ^ y);
}

// A packed DIB: header, colour table, the colour rows bottom-up, then one
// mask word per row bottom-up.
std::vector<BYTE> MakeDib(const Image& im) {
    const int colours = 1 << im.bits;
    const size_t stride = ((size_t(im.width) * im.bits + 31) / 32) * 4;
    std::vector<BYTE> b;
    auto put = [&](DWORD v, int n) {
        for (int i = 0; i < n; ++i) {
            b.push_back(BYTE(v >> (8 * i)));
        }
    };
    if (im.core) {
        put(12, 4), put(im.width, 2), put(2 * im.height, 2), put(1, 2), put(im.bits, 2);
    } else {
        put(40, 4), put(im.width, 4), put(2 * im.height, 4), put(1, 2), put(im.bits, 2);
        put(BI_RGB, 4), put(0, 4), put(0, 4), put(0, 4), put(0, 4), put(0, 4);
    }
    for (int i = 0; i < colours; ++i) {
        const DWORD c = Colour(i);
        put(c & 0xFF, 1), put((c >> 8) & 0xFF, 1), put(c >> 16, 1);
        if (!im.core) {
            put(0, 1);
        }
    }
    for (int r = 0; r < im.height; ++r) {
        const int y = im.height - 1 - r;
        std::vector<BYTE> row(stride, 0);
        for (int x = 0; x < im.width; ++x) {
            const int v = IndexAt(x, y, colours);
            const size_t bit = size_t(x) * im.bits;
            row[bit / 8] |= BYTE(v << (8 - im.bits - bit % 8));
        }
        b.insert(b.end(), row.begin(), row.end());
    }
    for (int r = 0; r < im.height; ++r) {
        const int y = im.height - 1 - r;
        b.push_back(MaskByte(y, 0)), b.push_back(MaskByte(y, 1)), put(0, 2);
    }
    return b;
}

TEST(OptionIcon, ColourAndMaskComeBack) {
    for (Image im : {Image{16, 16, 4}, Image{32, 32, 8}, Image{8, 5, 1, true}}) {
        std::vector<BYTE> dib = MakeDib(im);
        HICON icon = nullptr;
        HPALETTE palette = nullptr;
        ASSERT_TRUE(opt_IconFromDib(nullptr, dib.data(), DWORD(dib.size()), &icon, &palette))
            << im.width;
        EXPECT_EQ(palette != nullptr, im.bits == 8) << im.width;
        ICONINFO info{};
        ASSERT_TRUE(GetIconInfo(icon, &info));
        HDC dc = GetDC(nullptr);
        BITMAPINFO top{};
        top.bmiHeader.biSize = sizeof top.bmiHeader;
        top.bmiHeader.biWidth = im.width;
        top.bmiHeader.biHeight = -im.height;
        top.bmiHeader.biPlanes = 1;
        top.bmiHeader.biBitCount = 32;
        top.bmiHeader.biCompression = BI_RGB;
        std::vector<DWORD> pixels(size_t(im.width) * im.height);
        ASSERT_EQ(GetDIBits(dc, info.hbmColor, 0, UINT(im.height), pixels.data(), &top,
                            DIB_RGB_COLORS),
                  im.height);
        for (int y = 0; y < im.height; ++y) {
            for (int x = 0; x < im.width; ++x) {
                ASSERT_EQ(pixels[size_t(y) * im.width + x] & 0xFFFFFF,
                          Colour(IndexAt(x, y, 1 << im.bits)))
                    << im.width << " " << x << "," << y;
            }
        }
        // A 1-bit read hands back two colour entries.
        struct {
            BITMAPINFOHEADER header;
            RGBQUAD colours[2];
        } mono{top.bmiHeader, {}};
        mono.header.biBitCount = 1;
        std::vector<BYTE> mask(size_t(im.height) * 4);
        ASSERT_EQ(GetDIBits(dc, info.hbmMask, 0, UINT(im.height), mask.data(),
                            reinterpret_cast<BITMAPINFO*>(&mono), DIB_RGB_COLORS),
                  im.height);
        for (int y = 0; y < im.height; ++y) {
            const int keep = im.width >= 16 ? 2 : 1;
            for (int b = 0; b < keep; ++b) {
                const BYTE bits = BYTE(b == 0 && im.width < 8 ? 0xFF << (8 - im.width) : 0xFF);
                EXPECT_EQ(mask[size_t(y) * 4 + b] & bits, MaskByte(y, b) & bits) << y;
            }
        }
        ReleaseDC(nullptr, dc);
        DeleteObject(info.hbmColor);
        DeleteObject(info.hbmMask);
        DestroyIcon(icon);
        if (palette) {
            DeleteObject(palette);
        }
    }
}

// Over 32 pixels either way the mask cannot hold the rows: no icon. A DIB
// cut anywhere, or with a count that does not fit, makes none either.
TEST(OptionIcon, OversizedAndDamagedDibsMakeNoIcon) {
    HICON icon = reinterpret_cast<HICON>(1);
    HPALETTE palette = nullptr;
    for (Image im : {Image{33, 16, 4}, Image{16, 33, 4}, Image{64, 64, 8}}) {
        std::vector<BYTE> dib = MakeDib(im);
        EXPECT_FALSE(opt_IconFromDib(nullptr, dib.data(), DWORD(dib.size()), &icon, &palette));
        EXPECT_EQ(icon, nullptr);
    }
    std::vector<BYTE> dib = MakeDib({16, 16, 4});
    for (size_t cut : {size_t(0), size_t(3), size_t(39), size_t(100), dib.size() - 1}) {
        std::vector<BYTE> shorter(dib.begin(), dib.begin() + cut);
        EXPECT_FALSE(opt_IconFromDib(nullptr, shorter.data(), DWORD(cut), &icon, &palette)) << cut;
    }
    std::vector<BYTE> bad = dib;
    bad[32] = 0xFF; // 255 used colours do not fit
    EXPECT_FALSE(opt_IconFromDib(nullptr, bad.data(), DWORD(bad.size()), &icon, &palette));
    bad = dib;
    bad[14] = 3; // no such bit count
    EXPECT_FALSE(opt_IconFromDib(nullptr, bad.data(), DWORD(bad.size()), &icon, &palette));
    EXPECT_FALSE(opt_IconFromDib(nullptr, nullptr, 100, &icon, &palette));
}

} // namespace
