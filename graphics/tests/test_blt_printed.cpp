// Transfers through the real engine: a page printed through the library
// as GDI loads it, decoded from the spool job (krnv), where a picture drawn
// with DrvCopyBits, DrvStretchBlt (vastprint's pictures, read from PNG and
// JPEG) or a masked DrvBitBlt must print exactly as the same pixels handed
// to the engine's image call directly on the same page (for the masked
// transfer: the composite of source and paper that the mask asks for,
// computed here).
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "graphics/engine/dst.h"
#include "engine_fixture.h"
#include "graphics/gdi/gdi.h"
#include "krnv.h"
#include "picture.h"
#include "vast/platform_testing_services.h"

namespace vast::testing {
namespace {

namespace g = vast::gdi;

using CopyBitsFn = BOOL(WINAPI*)(SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, RECTL*, POINTL*);
using BitBltFn = BOOL(WINAPI*)(SURFOBJ*, SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, RECTL*, POINTL*,
                               POINTL*, BRUSHOBJ*, POINTL*, ROP4);

constexpr LONG kW = 40;
constexpr LONG kH = 24;

// A picture of smooth colours with a few hard edges, as BGR rows.
std::vector<BYTE> Picture() {
    std::vector<BYTE> p(size_t(kW) * kH * 3);
    for (LONG y = 0; y < kH; ++y) {
        for (LONG x = 0; x < kW; ++x) {
            BYTE* px = &p[3 * (size_t(y) * kW + x)];
            px[0] = BYTE(x * 6);
            px[1] = BYTE(y * 10);
            px[2] = BYTE((x / 8 + y / 6) % 2 ? 230 : 20);
        }
    }
    return p;
}

// A 24-bit bitmap of the first h rows of w pixels, bottom-up unless told.
SURFOBJ* BitmapOf(const std::vector<BYTE>& rows, LONG w, LONG h, bool topDown = false) {
    SURFOBJ* b = g::NewBitmap(SIZEL{w, h}, BMF_24BPP, topDown);
    for (LONG y = 0; y < h; ++y) {
        std::memcpy(g::BitmapRow(b, y), &rows[3 * size_t(y) * size_t(w)], 3 * size_t(w));
    }
    return b;
}

class BltPrinted : public EngineTest {
  protected:
    // The same pixels straight to the engine's image call at (x, y).
    void DrawDirect(PDEV* p, LONG x, LONG y, const std::vector<BYTE>& rows, LONG w = kW,
                    LONG h = kH) {
        ASSERT_EQ(job_EnsurePageStarted(p), 0);
        ASSERT_EQ(gdi_SetClip(p, nullptr, nullptr), 1);
        ASSERT_EQ(dst_SetRopMode(p->drawState, 2, 0xCC), 0);
        ENGIMAGEHEADER block;
        gdi_InitImageBlock(&block, float(x), float(y), nullptr, DWORD(w), DWORD(h));
        ASSERT_EQ(dst_DrawImage(p->drawState, &block), 0);
        ASSERT_EQ(dst_SendImageData(p->drawState, rows.data(), block.imageSize), 0);
    }
    // Every pixel of the w x h area at a equals that at b.
    static void ExpectSameArea(const krnv::Image& sheet, LONG ax, LONG ay, LONG bx, LONG by,
                               LONG w = kW, LONG h = kH) {
        int inked = 0;
        for (LONG y = 0; y < h; ++y) {
            for (LONG x = 0; x < w; ++x) {
                const uint32_t a = sheet.At(ax + x, ay + y);
                ASSERT_EQ(a, sheet.At(bx + x, by + y)) << x << "," << y;
                inked += a != sheet.At(2, 2);
            }
        }
        EXPECT_GT(inked, w * h / 4) << "the picture printed";
    }
    // Prints the page the callback draws and decodes its sheet; the
    // page's origin on the sheet is where the first ink lies, at (200, 200)
    // of the page.
    void PrintPage(const std::function<void(gdihost::GdiHost&)>& draw, krnv::Image* sheet,
                   LONG* ox, LONG* oy) {
        InstallEngine("vastdraw");
        gdihost::GdiHost host(HostOptions());
        ASSERT_TRUE(host.Load() && host.EnablePdev() && host.EnableSurface()) << host.FailedCall();
        ASSERT_TRUE(host.StartDoc(u"Pictures"));
        ASSERT_TRUE(host.StartPage());
        draw(host);
        if (HasFatalFailure()) {
            return;
        }
        ASSERT_TRUE(host.SendPage());
        ASSERT_TRUE(host.EndDoc()) << host.FailedCall();
        const krnv::Job job = krnv::Parse(JobData(host.JobId()));
        ASSERT_TRUE(job.errors.empty()) << job.errors[0];
        ASSERT_EQ(job.pages.size(), 1u);
        std::string error;
        ASSERT_TRUE(krnv::DecodePage(job.pages[0], sheet, &error)) << error;
        *ox = *oy = -1;
        for (LONG y = 0; y < sheet->height && *oy < 0; ++y) {
            for (LONG x = 1; x < sheet->width; ++x) {
                if (sheet->At(x, y) != sheet->At(2, 2)) {
                    *ox = x - 200;
                    *oy = y - 200;
                    break;
                }
            }
        }
        ASSERT_GE(*ox, 0);
    }
};

TEST_F(BltPrinted, PicturesPrintAsTheirPixelsHandedToTheEngine) {
    const std::vector<BYTE> rows = Picture();
    SURFOBJ* bitmap = BitmapOf(rows, kW, kH);
    // A mask with its own pattern: source where a bit is 0, paper where 1.
    SURFOBJ* mask = g::NewBitmap(SIZEL{kW, kH}, BMF_1BPP, false);
    std::vector<BYTE> composite = rows;
    for (LONG y = 0; y < kH; ++y) {
        for (LONG x = 0; x < kW; ++x) {
            if ((x + 2 * y) % 5 < 2) {
                g::BitmapRow(mask, y)[x / 8] |= BYTE(0x80 >> (x % 8));
                std::memset(&composite[3 * (size_t(y) * kW + x)], 0xFF, 3);
            }
        }
    }
    krnv::Image sheet;
    LONG ox = 0, oy = 0;
    PrintPage(
        [&](gdihost::GdiHost& host) {
            auto copyBits =
                reinterpret_cast<CopyBitsFn>(GetProcAddress(host.Module(), "DrvCopyBits"));
            auto bitBlt = reinterpret_cast<BitBltFn>(GetProcAddress(host.Module(), "DrvBitBlt"));
            ASSERT_NE(copyBits, nullptr);
            ASSERT_NE(bitBlt, nullptr);
            SURFOBJ* surface = host.SurfaceObject();
            RECTL dest{200, 200, 200 + kW, 200 + kH};
            POINTL at{0, 0};
            ASSERT_TRUE(copyBits(surface, bitmap, nullptr, nullptr, &dest, &at));
            RECTL masked{200, 400, 200 + kW, 400 + kH};
            ASSERT_TRUE(bitBlt(surface, bitmap, mask, nullptr, nullptr, &masked, &at, &at,
                               nullptr, nullptr, 0xCCAA));
            auto* p = reinterpret_cast<PDEV*>(host.Pdev());
            DrawDirect(p, 600, 200, rows);
            DrawDirect(p, 600, 400, composite);
        },
        &sheet, &ox, &oy);
    g::DeleteBitmap(mask);
    g::DeleteBitmap(bitmap);
    if (HasFatalFailure()) {
        return;
    }
    ExpectSameArea(sheet, ox + 200, oy + 200, ox + 600, oy + 200);
    ExpectSameArea(sheet, ox + 200, oy + 400, ox + 600, oy + 400);
}

// A picture larger than a strip, copied unscaled, reaches the engine in
// strips of rows: the page shows the same pixels as the whole picture
// handed to the engine's image call in one piece.
TEST_F(BltPrinted, AnUnscaledPictureSentInStripsPrintsAsItsPixelsWhole) {
    constexpr LONG w = 701, h = 600;
    ASSERT_LT(gdi_StripRows(3 * w), DWORD(h)) << "more than one strip";
    std::vector<BYTE> rows(size_t(w) * h * 3);
    for (LONG y = 0; y < h; ++y) {
        for (LONG x = 0; x < w; ++x) {
            BYTE* px = &rows[3 * (size_t(y) * w + x)];
            px[0] = BYTE(x / 3);
            px[1] = BYTE(y / 3 + (x % 7) * 9);
            px[2] = BYTE((x / 16 + y / 10) % 2 ? 230 : 20);
        }
    }
    SURFOBJ* bitmap = BitmapOf(rows, w, h);
    krnv::Image sheet;
    LONG ox = 0, oy = 0;
    PrintPage(
        [&](gdihost::GdiHost& host) {
            auto copyBits =
                reinterpret_cast<CopyBitsFn>(GetProcAddress(host.Module(), "DrvCopyBits"));
            ASSERT_NE(copyBits, nullptr);
            RECTL dest{200, 200, 200 + w, 200 + h};
            POINTL at{0, 0};
            ASSERT_TRUE(copyBits(host.SurfaceObject(), bitmap, nullptr, nullptr, &dest, &at));
            DrawDirect(reinterpret_cast<PDEV*>(host.Pdev()), 1000, 200, rows, w, h);
        },
        &sheet, &ox, &oy);
    g::DeleteBitmap(bitmap);
    if (HasFatalFailure()) {
        return;
    }
    ExpectSameArea(sheet, ox + 200, oy + 200, ox + 1000, oy + 200, w, h);
}

// A top-down picture whose rows the engine takes as they lie (sent from
// the bitmap itself), stretched as vastprint stretches its pictures and
// copied unscaled, prints as its pixels handed to the engine's image call.
TEST_F(BltPrinted, TopDownRowsSentAsTheyLiePrintAsTheirPixels) {
    const std::vector<BYTE> rows = Picture();
    SURFOBJ* bitmap = BitmapOf(rows, kW, kH, true);
    ASSERT_EQ(bitmap->lDelta, 3 * kW) << "rows one after another";
    using StretchBltFn = BOOL(WINAPI*)(SURFOBJ*, SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*,
                                       COLORADJUSTMENT*, POINTL*, RECTL*, RECTL*, POINTL*, ULONG);
    std::vector<BYTE> doubled(rows.size() * 4);
    for (LONG y = 0; y < 2 * kH; ++y) {
        for (LONG x = 0; x < 2 * kW; ++x) {
            std::memcpy(&doubled[3 * (size_t(y) * 2 * kW + x)],
                        &rows[3 * (size_t(y / 2) * kW + x / 2)], 3);
        }
    }
    krnv::Image sheet;
    LONG ox = 0, oy = 0;
    PrintPage(
        [&](gdihost::GdiHost& host) {
            auto copyBits =
                reinterpret_cast<CopyBitsFn>(GetProcAddress(host.Module(), "DrvCopyBits"));
            auto stretch =
                reinterpret_cast<StretchBltFn>(GetProcAddress(host.Module(), "DrvStretchBlt"));
            ASSERT_NE(copyBits, nullptr);
            ASSERT_NE(stretch, nullptr);
            RECTL dest{200, 200, 200 + kW, 200 + kH};
            POINTL at{0, 0};
            ASSERT_TRUE(copyBits(host.SurfaceObject(), bitmap, nullptr, nullptr, &dest, &at));
            RECTL twice{200, 400, 200 + 2 * kW, 400 + 2 * kH};
            RECTL source{0, 0, kW, kH};
            ASSERT_TRUE(stretch(host.SurfaceObject(), bitmap, nullptr, nullptr, nullptr, nullptr,
                                nullptr, &twice, &source, nullptr, COLORONCOLOR));
            auto* p = reinterpret_cast<PDEV*>(host.Pdev());
            DrawDirect(p, 600, 200, rows);
            DrawDirect(p, 600, 400, doubled, 2 * kW, 2 * kH);
        },
        &sheet, &ox, &oy);
    g::DeleteBitmap(bitmap);
    if (HasFatalFailure()) {
        return;
    }
    ExpectSameArea(sheet, ox + 200, oy + 200, ox + 600, oy + 200);
    ExpectSameArea(sheet, ox + 200, oy + 400, ox + 600, oy + 400, 2 * kW, 2 * kH);
}

// vastprint's pictures: the build's test picture read from its PNG and
// JPEG files and drawn with DrvStretchBlt as vastprint draws it.
TEST_F(BltPrinted, VastprintPicturesPrintAsTheirPixels) {
    using StretchBltFn = BOOL(WINAPI*)(SURFOBJ*, SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*,
                                       COLORADJUSTMENT*, POINTL*, RECTL*, RECTL*, POINTL*, ULONG);
    const std::string share = std::string(BinaryDir()) + "/share/vastprint/";
    vastprint::Picture png, jpeg;
    std::string error;
    ASSERT_TRUE(vastprint::ReadPicture(share + "test-picture.png", &png, &error)) << error;
    ASSERT_TRUE(vastprint::ReadPicture(share + "test-picture.jpg", &jpeg, &error)) << error;
    ASSERT_EQ(png.width, jpeg.width);
    // A band of each picture keeps the page small.
    const LONG w = png.width, h = 40;
    std::vector<SURFOBJ*> bitmaps;
    for (const vastprint::Picture* pic : {&png, &jpeg}) {
        bitmaps.push_back(BitmapOf(std::vector<BYTE>(pic->bgr.begin(), pic->bgr.end()), w, h));
    }
    krnv::Image sheet;
    LONG ox = 0, oy = 0;
    PrintPage(
        [&](gdihost::GdiHost& host) {
            auto stretch =
                reinterpret_cast<StretchBltFn>(GetProcAddress(host.Module(), "DrvStretchBlt"));
            ASSERT_NE(stretch, nullptr);
            auto* p = reinterpret_cast<PDEV*>(host.Pdev());
            for (size_t k = 0; k < 2; ++k) {
                const LONG y = 200 + LONG(k) * 100;
                RECTL dest{200, y, 200 + w, y + h};
                RECTL source{0, 0, w, h};
                ASSERT_TRUE(stretch(host.SurfaceObject(), bitmaps[k], nullptr, nullptr, nullptr,
                                    nullptr, nullptr, &dest, &source, nullptr, COLORONCOLOR));
                const vastprint::Picture& pic = k ? jpeg : png;
                DrawDirect(p, 800, y,
                           std::vector<BYTE>(pic.bgr.begin(), pic.bgr.begin() + 3 * w * h), w, h);
            }
        },
        &sheet, &ox, &oy);
    for (SURFOBJ* b : bitmaps) {
        g::DeleteBitmap(b);
    }
    if (HasFatalFailure()) {
        return;
    }
    ExpectSameArea(sheet, ox + 200, oy + 200, ox + 800, oy + 200, w, h);
    ExpectSameArea(sheet, ox + 200, oy + 300, ox + 800, oy + 300, w, h);
}

} // namespace
} // namespace vast::testing
