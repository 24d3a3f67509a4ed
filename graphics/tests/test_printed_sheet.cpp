// The printed sheet through the real engine: a 4-up document with cell
// frames goes from GDI's calls through the graphics library and the engine
// into the spool job, and the job's sheet is decoded back (krnv, the reader
// written from the stream's format alone) and looked at as paper: black
// frames where the cell rectangles put them, white everywhere else, column
// 0 included.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "engine_fixture.h"
#include "krnv.h"
#include "graphics/layout/lay.h"
#include "vast/platform_testing_services.h"

namespace vast::testing {
namespace {

class PrintedSheet : public EngineTest {
  protected:
    // Prints a blank document and decodes its sheets; the PDEV stays
    // enabled so that its layout can be read.
    void Print(unsigned pages, gdihost::GdiHost* host) {
        InstallEngine("vastdraw");
        ASSERT_TRUE(host->Load() && host->EnablePdev() && host->EnableSurface()) << host->FailedCall();
        ASSERT_TRUE(host->StartDoc(u"Sheet"));
        for (unsigned i = 0; i < pages; ++i) {
            ASSERT_TRUE(host->StartPage() && host->SendPage()) << host->FailedCall();
        }
        ASSERT_TRUE(host->EndDoc()) << host->FailedCall();
        const std::vector<BYTE> bytes = JobData(host->JobId());
        job_ = krnv::Parse(bytes);
        ASSERT_TRUE(job_.errors.empty()) << job_.errors[0];
        for (const krnv::Page& page : job_.pages) {
            krnv::Image image;
            std::string error;
            ASSERT_TRUE(krnv::DecodePage(page, &image, &error)) << error;
            sheets_.push_back(std::move(image));
        }
    }
    krnv::Job job_;
    std::vector<krnv::Image> sheets_;
};

bool IsBlack(const krnv::Rgb& c) {
    return c == krnv::Rgb{0, 0, 0};
}

// The built-in test page's sheet: four blank pages 4-up with frames, on
// the model's smallest user-defined size (90 by 148 mm) so that the whole
// sheet is checked pixel by pixel at a fifth of A4's cost.
TEST_F(PrintedSheet, FourUpFramesAreBlackWhereTheCellsLieAndTheRestIsPaper) {
    gdihost::GdiHost host(HostOptions({{295, ITEMTYPE_UINT16, 4},
                                       {1337, ITEMTYPE_BYTE, 1},
                                       {FUNCID_FIELDS, ITEMTYPE_DWORD,
                                        DM_ORIENTATION | DM_PAPERSIZE | DM_PAPERLENGTH | DM_PAPERWIDTH},
                                       {8, ITEMTYPE_INT16, 256},
                                       {9, ITEMTYPE_INT16, 1480},
                                       {10, ITEMTYPE_INT16, 900},
                                       {262, ITEMTYPE_UINT16, 267}}));
    Print(4, &host);
    if (HasFatalFailure()) {
        return;
    }
    ASSERT_EQ(sheets_.size(), 1u);
    const krnv::Image& sheet = sheets_[0];
    ASSERT_EQ(sheet.components, 4);
    ASSERT_GE(sheet.width, 2126); // 90 mm at 600 dpi, the raster rounded up
    ASSERT_LT(sheet.width, 2200);
    ASSERT_GE(sheet.height, 3496); // 148 mm
    const PDEV* p = reinterpret_cast<const PDEV*>(host.Pdev());
    ASSERT_EQ(p->layout.pagesPerSheet, 4);
    ASSERT_EQ(p->layout.resolution[0], 600);

    // The frames are drawn in the sheet's transform: each cell's rectangle
    // moved in by 2 pixels (a quarter point at 600 dpi, halved and rounded
    // up), stroked 2 pixels wide.
    float m[6];
    ASSERT_EQ(lay_GetSheetTransform(&p->layout, 0, m), 0);
    ASSERT_EQ(m[1], 0.0f);
    ASSERT_EQ(m[2], 0.0f);
    struct Line { bool vertical; float at, from, to; };
    std::vector<Line> lines;
    for (DWORD n = 0; n < 4; ++n) {
        LONG r[4];
        ASSERT_EQ(lay_GetCellRect(&p->layout, n, 0, r), 0);
        const float l = (r[0] + 2) * m[0] + m[4], rt = (r[2] - 2) * m[0] + m[4];
        const float t = (r[1] + 2) * m[3] + m[5], b = (r[3] - 2) * m[3] + m[5];
        ASSERT_LT(l + 100, rt);
        ASSERT_LT(t + 100, b);
        lines.push_back({true, l, t, b});
        lines.push_back({true, rt, t, b});
        lines.push_back({false, t, l, rt});
        lines.push_back({false, b, l, rt});
    }
    // A pixel's centre within the stroke's half width (and half a pixel)
    // of a line, ends included.
    auto nearLine = [&](int32_t x, int32_t y) {
        const float cx = x + 0.5f, cy = y + 0.5f;
        for (const Line& ln : lines) {
            const float along = ln.vertical ? cy : cx, across = ln.vertical ? cx : cy;
            if (along >= ln.from - 1.5f && along <= ln.to + 1.5f && std::fabs(across - ln.at) <= 1.5f) {
                return true;
            }
        }
        return false;
    };
    // No toner anywhere but on the frames, and black there. Column 0 is
    // the encoder's leading pixel and shows as paper.
    for (int32_t y = 0; y < sheet.height; ++y) {
        ASSERT_EQ(krnv::PixelRgb(sheet, 0, y), (krnv::Rgb{255, 255, 255})) << "y " << y;
        for (int32_t x = 1; x < sheet.width; ++x) {
            if (sheet.At(x, y) == 0) {
                continue;
            }
            const krnv::Rgb c = krnv::PixelRgb(sheet, x, y);
            ASSERT_TRUE(IsBlack(c)) << "x " << x << " y " << y << ": " << int(c[0]) << ","
                                    << int(c[1]) << "," << int(c[2]);
            ASSERT_TRUE(nearLine(x, y)) << "x " << x << " y " << y;
        }
    }
    // Every line is drawn 2 pixels wide: across its middle exactly two
    // black pixels, side by side, on the line.
    for (const Line& ln : lines) {
        const int32_t mid = int32_t((ln.from + ln.to) / 2);
        std::vector<int32_t> hits;
        for (int32_t a = int32_t(ln.at) - 2; a <= int32_t(ln.at) + 2; ++a) {
            if (IsBlack(ln.vertical ? krnv::PixelRgb(sheet, a, mid) : krnv::PixelRgb(sheet, mid, a))) {
                hits.push_back(a);
            }
        }
        ASSERT_EQ(hits.size(), 2u) << (ln.vertical ? "x " : "y ") << ln.at;
        EXPECT_EQ(hits[1], hits[0] + 1);
        EXPECT_LE(std::fabs(hits[0] + 1 - ln.at), 1.0f) << ln.at;
    }
}

} // namespace
} // namespace vast::testing
