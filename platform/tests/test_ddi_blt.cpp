// GDI's own transfers on bitmap surfaces: the raster operations held
// against their Boolean formulas, the mask's choice between the two
// halves of a ROP4, clipping, stretching and mirroring, bitmaps made by
// EngCreateBitmap, and the refusal (and record) of drawing on a device.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "vast/gdi_host.h"
#include "win32.h"

namespace {

namespace g = vast::gdi;

// An 8-bit bitmap whose pixel (x, y) is f(x, y).
SURFOBJ* Bitmap8(LONG w, LONG h, const std::function<BYTE(LONG, LONG)>& f) {
    SURFOBJ* s = g::NewBitmap(SIZEL{w, h}, BMF_8BPP, false);
    for (LONG y = 0; y < h; ++y) {
        for (LONG x = 0; x < w; ++x) {
            // At 8 bits a pixel x is also the byte's offset in the row. Other formats need their
            // own arithmetic, as the 1-bit mask and the 24-bit rows below show.
            g::BitmapRow(s, y)[x] = f(x, y);
        }
    }
    // The caller owns the bitmap and gives it back with DeleteBitmap.
    return s;
}

// For 8-bit bitmaps only, and without a range check: the caller keeps x and y inside the surface.
BYTE At(SURFOBJ* s, LONG x, LONG y) {
    return g::BitmapRow(s, y)[x];
}

TEST(DdiBlt, RasterOperationsFollowTheirFormulas) {
    // The code of an operation is its own truth table: put 0xF0 for the pattern, 0xCC for the
    // source and 0xAA for the destination into the formula and the code comes out. For 0xB8, (0xCC
    // & 0xAA) | (0x33 & 0xF0) is 0x88 | 0x30 = 0xB8.
    struct Case {
        BYTE rop;
        std::function<BYTE(BYTE p, BYTE s, BYTE d)> formula;
    } cases[] = {
        {0xCC, [](BYTE, BYTE s, BYTE) { return s; }},                          // SRCCOPY
        {0xEE, [](BYTE, BYTE s, BYTE d) { return BYTE(s | d); }},              // SRCPAINT
        {0x88, [](BYTE, BYTE s, BYTE d) { return BYTE(s & d); }},              // SRCAND
        {0x66, [](BYTE, BYTE s, BYTE d) { return BYTE(s ^ d); }},              // SRCINVERT
        {0x44, [](BYTE, BYTE s, BYTE d) { return BYTE(s & ~d); }},             // SRCERASE
        {0x33, [](BYTE, BYTE s, BYTE) { return BYTE(~s); }},                   // NOTSRCCOPY
        {0xBB, [](BYTE, BYTE s, BYTE d) { return BYTE(~s | d); }},             // MERGEPAINT
        {0xC0, [](BYTE p, BYTE s, BYTE) { return BYTE(p & s); }},              // MERGECOPY
        {0xF0, [](BYTE p, BYTE, BYTE) { return p; }},                          // PATCOPY
        {0x5A, [](BYTE p, BYTE, BYTE d) { return BYTE(p ^ d); }},              // PATINVERT
        {0x55, [](BYTE, BYTE, BYTE d) { return BYTE(~d); }},                   // DSTINVERT
        {0xB8, [](BYTE p, BYTE s, BYTE d) { return BYTE((s & d) | (~s & p)); }},
        {0xE2, [](BYTE p, BYTE s, BYTE d) { return BYTE((s & p) | (~s & d)); }},
        {0x00, [](BYTE, BYTE, BYTE) { return BYTE(0); }},
        {0xFF, [](BYTE, BYTE, BYTE) { return BYTE(0xFF); }},
    };
    // Over 16 by 16 pixels this gives each byte value exactly once, so every source byte is tried
    // with every operation.
    SURFOBJ* src = Bitmap8(16, 16, [](LONG x, LONG y) { return BYTE(x * 16 + y); });
    // The byte has both set and clear bits, so an operation that ignores or inverts the pattern
    // shows in the result.
    BRUSHOBJ* brush = g::NewSolidBrush(0x5C);
    for (const Case& c : cases) {
        // Made anew for each operation, because the transfer overwrites it and the check needs the
        // known starting values. They are computed again below from the same expression.
        SURFOBJ* dst = Bitmap8(16, 16, [](LONG x, LONG y) { return BYTE(x * 37 ^ y * 11); });
        RECTL r{0, 0, 16, 16};
        POINTL at{0, 0};
        // Multiplying by 0x101 puts the code in both halves, 0xCC becoming 0xCCCC, so the result
        // is the same whichever half is used and no mask is needed. With no XLATEOBJ the bytes go
        // through unchanged.
        ASSERT_TRUE(EngBitBlt(dst, src, nullptr, nullptr, nullptr, &r, &at, nullptr, brush, nullptr,
                              ROP4(c.rop) * 0x101));
        for (LONG y = 0; y < 16; ++y) {
            for (LONG x = 0; x < 16; ++x) {
                const BYTE d = BYTE(x * 37 ^ y * 11);
                ASSERT_EQ(At(dst, x, y), c.formula(0x5C, BYTE(x * 16 + y), d))
                    << std::hex << int(c.rop) << " at " << std::dec << x << "," << y;
            }
        }
        g::DeleteBitmap(dst);
    }
    g::DeleteBrush(brush);
    g::DeleteBitmap(src);
}

TEST(DdiBlt, TheMaskChoosesTheHalfClipsCutAndStretchesMirror) {
    // The tens digit gives the row and the units digit the column plus one, so a misplaced pixel
    // tells where it came from.
    SURFOBJ* src = Bitmap8(4, 4, [](LONG x, LONG y) { return BYTE(10 * y + x + 1); });
    SURFOBJ* mask = g::NewBitmap(SIZEL{4, 4}, BMF_1BPP, false);
    for (LONG y = 0; y < 4; ++y) {
        // The leftmost pixel is the top bit of the byte, and 0xA0 starts with the bits 1010.
        g::BitmapRow(mask, y)[0] = 0xA0; // columns 0 and 2 set
    }
    SURFOBJ* dst = Bitmap8(8, 8, [](LONG, LONG) { return BYTE(0xEE); });
    // 0xCCAA: the source where the mask is 0, the destination where it is 1.
    RECTL r{2, 2, 6, 6};
    // Source and mask both start at their origin, which lands on the top left corner of r, so mask
    // column 0 governs destination column 2.
    POINTL at{0, 0}, maskAt{0, 0};
    // The high byte of the code, 0xCC, applies where the mask bit is 0 and the low byte, 0xAA,
    // where it is 1.
    ASSERT_TRUE(EngBitBlt(dst, src, mask, nullptr, nullptr, &r, &at, &maskAt, nullptr, nullptr,
                          0xCCAA));
    for (LONG y = 0; y < 4; ++y) {
        for (LONG x = 0; x < 4; ++x) {
            // At (2, 2) the mask is set and 0xEE stays; at (3, 2) it is clear and source pixel (1,
            // 0) arrives, which is 2.
            EXPECT_EQ(At(dst, x + 2, y + 2), x % 2 == 0 ? 0xEE : 10 * y + x + 1) << x << "," << y;
        }
    }
    // The pixel diagonally outside the rectangle must not be touched.
    EXPECT_EQ(At(dst, 1, 1), 0xEE);
    // A rectangle clip cuts; a reversed destination mirrors.
    SURFOBJ* out = Bitmap8(8, 4, [](LONG, LONG) { return BYTE(0); });
    CLIPOBJ* clip = g::NewClip(DC_RECT, {0, 0, 3, 4});
    // Left is greater than right, which asks for the mirror image in columns 0 to 3.
    RECTL mirrored{4, 0, 0, 4};
    RECTL source{0, 0, 4, 4};
    ASSERT_TRUE(EngStretchBltROP(out, src, nullptr, clip, nullptr, nullptr, nullptr, &mirrored,
                                 &source, nullptr, COLORONCOLOR, nullptr, 0xCCCC));
    for (LONG x = 0; x < 8; ++x) {
        // Row 1 of the source is 11, 12, 13, 14, so the mirrored row is 14, 13, 12, 11. The clip
        // ends at column 3, so the 11 is not drawn and that column stays 0.
        EXPECT_EQ(At(out, x, 1), x < 3 ? 10 + 4 - x : 0) << x;
    }
    // Twice the size: each source pixel covers two.
    RECTL twice{0, 0, 8, 4};
    RECTL half{0, 0, 4, 2};
    ASSERT_TRUE(EngStretchBltROP(out, src, nullptr, nullptr, nullptr, nullptr, nullptr, &twice,
                                 &half, nullptr, COLORONCOLOR, nullptr, 0xCCCC));
    for (LONG x = 0; x < 8; ++x) {
        // Row 3 comes from source row 3 / 2 = 1, and columns 0 to 7 read 11, 11, 12, 12, 13, 13,
        // 14, 14. No clip is passed this time, so the whole width is drawn.
        EXPECT_EQ(At(out, x, 3), 10 + x / 2 + 1) << x;
    }
    g::DeleteClip(clip);
    g::DeleteBitmap(out);
    g::DeleteBitmap(dst);
    g::DeleteBitmap(mask);
    g::DeleteBitmap(src);
}

TEST(DdiBlt, BitmapsTranslateAndDevicesAreRefusedAndRecorded) {
    // A 1-bit source into a 24-bit bitmap made by EngCreateBitmap, through
    // a palette.
    HBITMAP hbm = EngCreateBitmap(SIZEL{9, 2}, 0, BMF_24BPP, BMF_TOPDOWN, nullptr);
    ASSERT_NE(hbm, nullptr);
    // A bitmap handle made by EngCreateBitmap is also a surface handle, and locking it gives the
    // SURFOBJ that the drawing calls take.
    SURFOBJ* dst = EngLockSurface(static_cast<HSURF>(hbm));
    ASSERT_NE(dst, nullptr);
    EXPECT_EQ(dst->iType, STYPE_BITMAP);
    // A width of 0 lets GDI work out the row size: 9 pixels of 3 bytes are 27, rounded up to a
    // multiple of 4.
    EXPECT_EQ(dst->lDelta, 28);
    SURFOBJ* src = g::NewBitmap(SIZEL{9, 2}, BMF_1BPP, true);
    // Pixels 0 and 7 are set here and pixel 8 on the next line, so the copy has to cross from one
    // source byte to the next.
    g::BitmapRow(src, 0)[0] = 0x81;
    g::BitmapRow(src, 0)[1] = 0x80;
    // A clear source bit becomes the first colour and a set bit the second.
    XLATEOBJ* xlate = g::NewXlate({0x112233, 0xAABBCC});
    RECTL r{0, 0, 9, 2};
    POINTL at{0, 0};
    ASSERT_TRUE(EngCopyBits(dst, src, nullptr, xlate, &r, &at));
    const BYTE* row = static_cast<BYTE*>(dst->pvScan0);
    // A 24-bit pixel is stored lowest byte first, so 0xAABBCC begins with 0xCC. Pixel 1 is clear
    // and begins at byte 3 with 0x33; the last byte of pixel 7 is at 3 * 7 + 2 and is 0xAA.
    EXPECT_EQ(row[0], 0xCC);
    EXPECT_EQ(row[3], 0x33);
    EXPECT_EQ(row[3 * 7 + 2], 0xAA);
    EXPECT_EQ(row[3 * 8], 0xCC);
    // The right and bottom edges are excluded, so this covers pixels 1 and 2 of row 1. The byte
    // checked is the first of pixel 1 in that row, the low byte of 0x010203.
    RECTL part{1, 1, 3, 2};
    ASSERT_TRUE(EngEraseSurface(dst, &part, 0x010203));
    EXPECT_EQ(static_cast<BYTE*>(dst->pvScan0)[dst->lDelta + 3], 0x03);

    // The device surface: nothing drawn, the request recorded.
    g::ClearBltRequests();
    HSURF device = EngCreateDeviceSurface(nullptr, SIZEL{100, 100}, BMF_24BPP);
    SURFOBJ* so = EngLockSurface(device);
    RECTL d{1, 2, 3, 4};
    EXPECT_FALSE(EngBitBlt(so, src, nullptr, nullptr, xlate, &d, &at, nullptr, nullptr, nullptr,
                           0xAACC));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_SUPPORTED));
    EXPECT_FALSE(EngEraseSurface(so, &d, 0xFFFFFFFF));
    auto requests = g::BltRequests();
    // Refused calls are recorded as well, in the order they were made, with the arguments they
    // were given.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].function, "EngBitBlt");
    EXPECT_EQ(requests[0].rop4, 0xAACCu);
    EXPECT_EQ(requests[0].destination.bottom, 4);
    EXPECT_EQ(requests[1].function, "EngEraseSurface");
    EngUnlockSurface(so);
    EngDeleteSurface(device);
    // A pattern brush GDI did not realise itself cannot be simulated.
    BRUSHOBJ* pattern = g::NewPatternBrush(nullptr, nullptr, nullptr, nullptr, 0);
    // The destination is an ordinary bitmap and 0xF0F0 uses no source, so the refusal can only be
    // due to the brush.
    EXPECT_FALSE(EngBitBlt(dst, nullptr, nullptr, nullptr, nullptr, &r, nullptr, nullptr, pattern,
                           nullptr, 0xF0F0));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_SUPPORTED));
    g::DeleteBrush(pattern);
    g::DeleteXlate(xlate);
    g::DeleteBitmap(src);
    // The lock is released before the surface is deleted; dst must not be used after this.
    EngUnlockSurface(dst);
    EXPECT_TRUE(EngDeleteSurface(static_cast<HSURF>(hbm)));
    // The third case of a row size: 3 bytes are given where 9 pixels need 27.
    EXPECT_EQ(EngCreateBitmap(SIZEL{9, 2}, 3, BMF_24BPP, 0, nullptr), nullptr)
        << "rows shorter than the pixels";
}

} // namespace
