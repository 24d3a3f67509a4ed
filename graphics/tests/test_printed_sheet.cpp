// The printed sheet through the real engine: a 4-up document with cell
// frames goes from GDI's calls through the graphics library and the engine
// into the spool job, and the job's sheet is decoded back (krnv, the reader
// written from the stream's format alone) and looked at as paper: black
// frames where the cell rectangles put them, white everywhere else, column
// 0 included. A page filled whole inks its paper less the model's margins,
// on user-defined sizes as on fixed papers, and the job tells the printer
// which paper to feed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include "engine_fixture.h"
#include "krnv.h"
#include "graphics/layout/lay.h"
#include "page_record.h"
#include "vast/platform_testing.h"
#include "vast/platform_testing_services.h"

namespace vast::testing {
namespace {

class PrintedSheet : public EngineTest {
  protected:
    // Prints a blank document and decodes its sheets; the PDEV stays
    // enabled so that its layout can be read.
    // `draw` (when given) draws on each page; without `decode` the sheets
    // are only parsed.
    void Print(unsigned pages, gdihost::GdiHost* host,
               const std::function<void(gdihost::GdiHost&)>& draw = {}, bool decode = true) {
        InstallEngine("vastdraw");
        ASSERT_TRUE(host->Load() && host->EnablePdev() && host->EnableSurface()) << host->FailedCall();
        ASSERT_TRUE(host->StartDoc(u"Sheet"));
        for (unsigned i = 0; i < pages; ++i) {
            ASSERT_TRUE(host->StartPage()) << host->FailedCall();
            if (draw) {
                draw(*host);
            }
            ASSERT_TRUE(host->SendPage()) << host->FailedCall();
        }
        ASSERT_TRUE(host->EndDoc()) << host->FailedCall();
        const std::vector<BYTE> bytes = JobData(host->JobId());
        job_ = krnv::Parse(bytes);
        ASSERT_TRUE(job_.errors.empty()) << job_.errors[0];
        for (const krnv::Page& page : job_.pages) {
            if (!decode) {
                break;
            }
            krnv::Image image;
            std::string error;
            ASSERT_TRUE(krnv::DecodePage(page, &image, &error)) << error;
            sheets_.push_back(std::move(image));
        }
    }
    // The machine's clock stands at the date and time the header names.
    void FixClock() {
        SYSTEMTIME t{};
        t.wYear = 2026;
        t.wMonth = 12;
        t.wDay = 17;
        t.wHour = 9;
        t.wMinute = 30;
        t.wSecond = 5;
        ASSERT_TRUE(SetClockTime(t));
        FreezeClock(true);
    }
    static constexpr const char* kDate = "12/17/2026";
    static constexpr const char* kTime = "09:30:05";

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

// A page filled whole (BLACKNESS over the surface GDI draws on) inks the
// paper less the model's 4.2 mm margins, from 4.2 mm, on user-defined sizes
// as the Printing Preferences keep them (paper 256 with a width and a
// length): the widths and heights here are worked out from the size and
// the margins. A size of its own goes to the printer as paper code 255
// with its size (0x95, shorter side first; a size wider than long with its
// orientation flag inverted) and is marked as a custom size in the job's
// page line; a size that a fixed paper matches (A4) is that paper, which
// goes by the printer's own code (2), unmarked, and prints as it did. The page's record,
// the job's header and its trailer are compared whole (page_record.h).
TEST_F(PrintedSheet, AFilledPageInksThePaperLessItsMarginsOnUserSizesAndFixedPapers) {
    constexpr LONG kMargin = 42; // 0.1 mm, every side
    struct Case {
        const char* name;
        LONG width, length; // 0.1 mm
        DWORD paperCode;    // of the page record
    } cases[] = {
        {"postcard", 1000, 1480, 255},      {"smallest", 900, 1480, 255},
        {"150 x 200", 1500, 2000, 255},     {"wider than long", 1480, 1050, 255},
        {"A4", 2100, 2970, kPrinterA4Code},
    };
    FixClock();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gdihost::GdiHost host(
            HostOptions({{FUNCID_FIELDS, ITEMTYPE_DWORD,
                          DM_ORIENTATION | DM_PAPERSIZE | DM_PAPERLENGTH | DM_PAPERWIDTH},
                         {8, ITEMTYPE_INT16, 256},
                         {9, ITEMTYPE_INT16, DWORD(c.length)},
                         {10, ITEMTYPE_INT16, DWORD(c.width)}}));
        job_ = {};
        sheets_.clear();
        Print(1, &host, [](gdihost::GdiHost& h) {
            auto bitBlt =
                reinterpret_cast<BOOL(WINAPI*)(SURFOBJ*, SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*,
                                               RECTL*, POINTL*, POINTL*, BRUSHOBJ*, POINTL*, ROP4)>(
                    reinterpret_cast<void (*)()>(h.HookedFunction(INDEX_DrvBitBlt)));
            ASSERT_NE(bitBlt, nullptr);
            SURFOBJ* so = h.SurfaceObject();
            RECTL whole{0, 0, so->sizlBitmap.cx, so->sizlBitmap.cy};
            EXPECT_TRUE(bitBlt(so, nullptr, nullptr, nullptr, nullptr, &whole, nullptr, nullptr,
                               nullptr, nullptr, 0x0000));
        });
        if (HasFatalFailure()) {
            return;
        }
        ASSERT_EQ(sheets_.size(), 1u);
        PageFields f;
        f.paper = c.paperCode;
        f.width = DWORD(c.width);
        f.length = DWORD(c.length);
        EXPECT_EQ(PrintedRecord(job_.pages[0]), ExpectedRecord(f));
        EXPECT_EQ(job_.header, ExpectedHeader("Sheet", kDate, kTime, false));
        EXPECT_EQ(job_.trailer, ExpectedTrailer({f}, "SIMPLEX"));
        // The fill's box on the sheet (the fill's value is the black of the
        // sheet's middle), against the paper less its margins, and the
        // fill solid within it.
        const krnv::Image& sheet = sheets_[0];
        ASSERT_TRUE(IsBlack(krnv::PixelRgb(sheet, sheet.width / 2, sheet.height / 2)));
        const uint32_t fill = sheet.At(sheet.width / 2, sheet.height / 2);
        int32_t left = sheet.width, top = sheet.height, right = -1, bottom = -1;
        size_t black = 0;
        for (int32_t y = 0; y < sheet.height; ++y) {
            const uint32_t* row = &sheet.pixels[size_t(y) * size_t(sheet.width)];
            for (int32_t x = 1; x < sheet.width; ++x) {
                if (row[x] == fill) {
                    left = std::min(left, x), right = std::max(right, x);
                    top = std::min(top, y), bottom = std::max(bottom, y);
                    ++black;
                }
            }
        }
        const auto px = [](double tenths) { return tenths * 600 / 254; };
        EXPECT_NEAR(left, px(kMargin), 1.5);
        EXPECT_NEAR(top, px(kMargin), 1.5);
        EXPECT_NEAR(right + 1 - left, px(c.width - 2 * kMargin), 2);
        EXPECT_NEAR(bottom + 1 - top, px(c.length - 2 * kMargin), 2);
        EXPECT_EQ(black, size_t(right + 1 - left) * size_t(bottom + 1 - top));
    }
}

// Each blank page's record, and the job's header and trailer, whole, for
// what the document settings decide besides the size: the input tray (the
// tray's number; the bypass tray feeds an A4 as the data file says, its
// flag 0 here), black and white (data format 9, one component), landscape
// (the raster stays as the paper feeds: the driver turns the drawing),
// Letter (a fixed paper the printer has no code of its own for: code 255
// with its size, marked in the job's page line), and two-sided printing
// on either edge (front and back sides, the job's duplex type).
TEST_F(PrintedSheet, EveryPageRecordIsWholeForItsTrayColourOrientationAndSides) {
    struct Case {
        const char* name;
        std::vector<gdihost::Item> items;
        DWORD paperWidth, paperLength; // 0.1 mm
        DWORD tray;
        bool colour;
        int duplex; // FuncID 16: 1 off, 2 long edge, 3 short edge
    } cases[] = {
        {"tray 1, black and white",
         {{13, ITEMTYPE_INT16, 1}, {270, ITEMTYPE_BYTE, 1}},
         2100,
         2970,
         1,
         false,
         1},
        {"tray 2, landscape",
         {{13, ITEMTYPE_INT16, 3}, {7, ITEMTYPE_INT16, 2}},
         2100,
         2970,
         3,
         true,
         1},
        {"bypass tray", {{13, ITEMTYPE_INT16, 4}}, 2100, 2970, 4, true, 1},
        {"Letter",
         {{FUNCID_FIELDS, ITEMTYPE_DWORD, DM_ORIENTATION | DM_PAPERSIZE}, {8, ITEMTYPE_INT16, 1}},
         2159,
         2794,
         7,
         true,
         1},
        {"two-sided, long edge", {{16, ITEMTYPE_INT16, 2}}, 2100, 2970, 7, true, 2},
        {"two-sided, short edge, black and white",
         {{16, ITEMTYPE_INT16, 3}, {270, ITEMTYPE_BYTE, 1}},
         2100,
         2970,
         7,
         false,
         3},
    };
    FixClock();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gdihost::GdiHost host(HostOptions(c.items));
        job_ = {};
        const unsigned pages = c.duplex == 1 ? 1 : 2;
        Print(pages, &host, {}, false);
        if (HasFatalFailure()) {
            return;
        }
        ASSERT_EQ(job_.pages.size(), pages);
        std::vector<PageFields> expected;
        for (unsigned n = 0; n < pages; ++n) {
            PageFields f;
            f.tray = c.tray;
            f.width = c.paperWidth;
            f.length = c.paperLength;
            f.colour = c.colour;
            f.side = c.duplex == 1 ? 0 : n + 1;
            f.number = n + 1;
            expected.push_back(f);
            EXPECT_EQ(PrintedRecord(job_.pages[n]), ExpectedRecord(f)) << "page " << n + 1;
        }
        const char* type = c.duplex == 2 ? "DUPLEX" : c.duplex == 3 ? "TUMBLE" : "SIMPLEX";
        EXPECT_EQ(job_.header, ExpectedHeader("Sheet", kDate, kTime, c.duplex != 1));
        EXPECT_EQ(job_.trailer, ExpectedTrailer(expected, type));
    }
}

} // namespace
} // namespace vast::testing
