// Held pages on the recording engine: documents whose pages are stored and
// played at the end (reverse order, driver collation with separator pages,
// manual duplex with its side-two start, posters, booklets, automatic
// colour, a job written to a file), read back as the sequence of engine
// pages; and the booklet and poster arithmetic against tables and
// geometry worked out here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "graphics/layout/book.h"
#include "krnv.h"
#include "engine_fixture.h"
#include "held_fixture.h"
#include "layout_fixture.h"
#include "graphics/replay/replay.h"
#include "vast/host.h"
#include "vast/platform_testing_services.h"

namespace vast::testing {
namespace {

using gdihost::Item;

TEST_F(HeldJob, ReverseOrderPlaysTheLastPageFirst) {
    Print({{1312, ITEMTYPE_BYTE, 1}}, 5);
    EXPECT_EQ(endResult_, 0);
    EXPECT_EQ(Order(), "4 3 2 1 0");
    EXPECT_EQ(Log().find("refused"), std::string::npos) << Log();
    // The job starts once, before the pages, and ends after them.
    EXPECT_EQ(Count("KR_StartJob"), 1);
    EXPECT_EQ(Count("KR_ShowPage"), 5);
    EXPECT_EQ(Count("KR_EndPage"), 5);
    const std::string log = Log();
    EXPECT_LT(log.find("KR_SendJobHeader"), log.find("KR_StartPage"));
    EXPECT_LT(log.rfind("KR_EndPage"), log.find("KR_SendJobTrailer"));
}

TEST_F(CollationJob, CollatedCopiesEachWithTheirSeparator) {
    const std::vector<Item> items = {
        {12, ITEMTYPE_INT16, 3}, {18, ITEMTYPE_INT16, 1}, {1344, ITEMTYPE_BYTE, 0}};
    auto separators = [](PDEV* p) {
        ASSERT_TRUE(p->settings.driverCollation);
        p->settings.separatorMode = 2;
        p->settings.separatorTray = 2;
    };
    Print(items, 5, separators);
    EXPECT_EQ(endResult_, 0);
    EXPECT_EQ(Order(), "- 0 1 2 3 4 - 0 1 2 3 4 - 0 1 2 3 4");
    // A separator page is fed, not printed on.
    EXPECT_EQ(Count("KR_ShowPage"), 15);
    EXPECT_EQ(Count("KR_EndPage"), 18);

    // In reverse order the separator follows each copy.
    std::vector<Item> reverse = items;
    reverse.push_back({1312, ITEMTYPE_BYTE, 1});
    ClearLog();
    Print(reverse, 5, separators);
    EXPECT_EQ(Order(), "4 3 2 1 0 - 4 3 2 1 0 - 4 3 2 1 0 -");
}

TEST_F(ManualDuplexJob, FrontsFromTheLastThenBacksAndTheSideTwoStart) {
    Print({{16, ITEMTYPE_INT16, 2}}, 6);
    EXPECT_EQ(endResult_, 0);
    EXPECT_EQ(Order(), "5 3 1 0 2 4");
    // The job started at the document end: its header counts the three
    // sheets, so the second side starts at sheet 4.
    EXPECT_EQ(Count("KR_SendJobHeader side2=4"), 1) << Log();
    const std::string log = Log();
    EXPECT_LT(log.find("KR_SendJobHeader"), log.find("KR_StartPage"));

    // Five pages get a blank back side: three sheets still.
    ClearLog();
    Print({{16, ITEMTYPE_INT16, 2}}, 5);
    EXPECT_EQ(Order(), "- 3 1 0 2 4");
    EXPECT_EQ(Count("KR_SendJobHeader side2=4"), 1);

    // Reverse order reverses each pass, not the whole set twice.
    ClearLog();
    Print({{16, ITEMTYPE_INT16, 2}, {1312, ITEMTYPE_BYTE, 1}}, 6);
    EXPECT_EQ(Order(), "1 3 5 4 2 0");
}

TEST_F(HeldJob, APosterOfThreeHeldPagesGivesTwelveTiles) {
    const std::vector<Item> poster = {{321, ITEMTYPE_INT16, 1}, {296, ITEMTYPE_UINT16, 0x202}};
    Print(poster, 3);
    EXPECT_EQ(endResult_, 0);
    EXPECT_EQ(Order(), "0 0 0 0 1 1 1 1 2 2 2 2");
    EXPECT_EQ(Count("KR_StartPage"), 12);

    // Held in reverse order: pages 2, 1, 0, each page's tiles 3 to 0.
    std::vector<Item> reverse = poster;
    reverse.push_back({1312, ITEMTYPE_BYTE, 1});
    ClearLog();
    Print(reverse, 3);
    EXPECT_EQ(Order(), "2 2 2 2 1 1 1 1 0 0 0 0");
    const std::vector<Sheet> sheets = Sheets();
    ASSERT_EQ(sheets.size(), 12u);
    // The A4 page twice as large on four A4 sheets: each tile's axis is
    // the whole page's shifted by its column and row of printable areas.
    const PAPERREC& a4 = pdev_->layout.current;
    const float tileW = a4.printableWidth * 600 / 254.0f, tileH = a4.printableHeight * 600 / 254.0f;
    const std::vector<float>& last = sheets[3].axes.at(0); // tile 0 of page 2
    EXPECT_NEAR(last[0], 2.0f, 1e-3);
    EXPECT_NEAR(last[3], 2.0f, 1e-3);
    for (int k = 0; k < 4; ++k) {
        const int t = 3 - k; // reverse order: tiles 3, 2, 1, 0
        const std::vector<float>& m = sheets[k].axes.at(0);
        EXPECT_NEAR(m[4], last[4] - (t % 2) * tileW, 0.5f) << t;
        EXPECT_NEAR(m[5], last[5] - (t / 2) * tileH, 0.5f) << t;
    }
}

TEST_F(HeldJob, BookletSidesCarryTwoPagesEach) {
    // One booklet of eight pages, no cover: four sides, the higher page
    // played first on each.
    Print({{321, ITEMTYPE_INT16, 2}}, 8);
    EXPECT_EQ(endResult_, 0);
    const bool order = (pdev_->capabilities[0] & 0x400) == 0;
    EXPECT_EQ(Order(), order ? "7+0 6+1 5+2 4+3" : "4+3 5+2 6+1 7+0");
    for (const Sheet& s : Sheets()) {
        ASSERT_EQ(s.axes.size(), 2u);
        // The two halves: the page turned onto the paper's side, left and
        // right of the fold.
        EXPECT_NEAR(s.axes[0][0], 0, 1e-4);
        EXPECT_NEAR(s.axes[0][3], 0, 1e-4);
        EXPECT_NE(s.axes[0][5] < s.axes[1][5], s.axes[1][5] < s.axes[0][5]);
    }
}

// The sides of a booklet as the replay should play them: both pages with
// the higher first, a page alone beside a blank half, an empty page for a
// wholly blank side unless the order flag is set.
std::string BookletModel(WORD first, WORD last, DWORD order, DWORD cover) {
    std::string out;
    const DWORD binding = 1;
    for (int s = 0; s < book_SideCount(first, last, cover); ++s) {
        const int l = book_PageForHalf(first, last, WORD(s), binding, 0, order, cover);
        const int r = book_PageForHalf(first, last, WORD(s), binding, 1, order, cover);
        std::string side;
        if (l == BOOK_BLANK && r == BOOK_BLANK) {
            if (order) {
                continue;
            }
            side = "-";
        } else if (l == BOOK_BLANK || r == BOOK_BLANK) {
            side = std::to_string(l == BOOK_BLANK ? r : l);
        } else {
            side = std::to_string(std::max(l, r)) + "+" + std::to_string(std::min(l, r));
        }
        out += (out.empty() ? "" : " ") + side;
    }
    return out;
}

TEST_F(HeldJob, BookletSidesWithBlankHalves) {
    for (DWORD order : {0u, 1u}) {
        // The order flag comes from the data file when the first page is
        // stored; both values are tried.
        auto draw = [&](PDEV* p, unsigned n) {
            p->settings.bookletOrder = order;
            ASSERT_EQ(dst_DrawRectangle(p->drawState, LONG(100 + n), 0, LONG(101 + n), 1), 0);
        };
        Print({{321, ITEMTYPE_INT16, 2}}, 5, nullptr, draw);
        EXPECT_EQ(endResult_, 0);
        EXPECT_EQ(Order(), BookletModel(0, 4, order, 0)) << order;
        // Every side shows once, a lone page too.
        EXPECT_EQ(Count("KR_ShowPage"), Count("KR_StartPage"));
    }
}

TEST_F(HeldJob, AWhollyBlankBookletSideIsFedFromTheCurrentTray) {
    // One page: its booklet has a side with no page on it.
    auto draw = [](PDEV* p, unsigned) {
        p->settings.bookletOrder = 0;
        ASSERT_EQ(dst_DrawRectangle(p->drawState, 100, 0, 101, 1), 0);
    };
    Print({{321, ITEMTYPE_INT16, 2}}, 1, nullptr, draw);
    EXPECT_EQ(endResult_, 0);
    EXPECT_EQ(Order(), "- 0");
    const std::vector<Sheet> sheets = Sheets();
    ASSERT_EQ(sheets.size(), 2u);
    EXPECT_EQ(sheets[0].tray, int(pdev_->layout.currentTray)) << "a tray, never 0xFFFF";
    EXPECT_EQ(Count("KR_ShowPage"), 1) << "the empty side is fed, not printed";
}

TEST_F(HeldJob, PosterMarksOnEveryTile) {
    Print({{321, ITEMTYPE_INT16, 1}, {296, ITEMTYPE_UINT16, 0x202}}, 1,
          [](PDEV* p) { p->settings.posterMarks = 1; });
    EXPECT_EQ(endResult_, 0);
    EXPECT_EQ(Order(), "0 0 0 0");
    // Twelve dashed marks, drawn on the page and so on each of its tiles.
    EXPECT_EQ(Count("KR_DrawPath"), 4 * 12);
    EXPECT_EQ(Count("KR_SetLineType 6 0 2 40 10"), 4) << Log();
}

TEST_F(ManualDuplexJob, ABookletWithAnOddNumberOfSidesGetsABlankOne) {
    // Six pages with a cover: three sides, played as two passes of two.
    Print({{321, ITEMTYPE_INT16, 2}, {16, ITEMTYPE_INT16, 2}}, 6,
          [](PDEV* p) { p->settings.bookletCover = 1; });
    EXPECT_EQ(endResult_, 0);
    const std::vector<Sheet> sheets = Sheets();
    ASSERT_EQ(sheets.size(), 4u) << Log();
    const DWORD order = pdev_->settings.bookletOrder;
    // Pass one: the padding side, then side 1; pass two: sides 0 and 2.
    auto side = [&](int s) {
        const int l = book_PageForHalf(0, 5, WORD(s), 1, 0, order, 1);
        const int r = book_PageForHalf(0, 5, WORD(s), 1, 1, order, 1);
        return std::to_string(std::max(l, r)) + "+" + std::to_string(std::min(l, r));
    };
    EXPECT_EQ(Order(), "- " + side(1) + " " + side(0) + " " + side(2));
    EXPECT_EQ(Count("KR_SendJobHeader side2=3"), 1) << "two sheets counted";
}

TEST_F(HeldJob, AutomaticColourStartsEachPageWithItsColour) {
    // Pages: black and white, colour, black and white.
    auto draw = [](PDEV* p, unsigned n) {
        ASSERT_EQ(dst_DrawRectangle(p->drawState, LONG(100 + n), 0, LONG(101 + n), 1), 0);
        if (n == 1) {
            ASSERT_EQ(job_MarkPageColor(p), 0);
            // The next drawing plays the stored start in colour.
            ASSERT_EQ(job_EnsurePageStarted(p), 0);
            EXPECT_EQ(p->job.storeState, 0u);
            ASSERT_EQ(dst_DrawRectangle(p->drawState, 101, 5, 102, 6), 0);
        }
    };
    Print({{270, ITEMTYPE_UINT16, 0}}, 3, nullptr, draw);
    EXPECT_EQ(endResult_, 0);
    const std::vector<Sheet> sheets = Sheets();
    ASSERT_EQ(sheets.size(), 3u) << Log();
    const int colors[3] = {1, 2, 1}, modes[3] = {4, 3, 4};
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(sheets[k].color, colors[k]) << k;
        EXPECT_EQ(sheets[k].mode, modes[k]) << k;
    }
    EXPECT_EQ(Order(), "0 1+1 2");
}

TEST_F(HeldJob, AFileJobPlaysEveryPage) {
    // The copy file's folder and name come with the devmode's extension.
    prepare_ = [](PDEV* p) { WriteToFile(p, u"C:\\copies", u"report"); };
    Print({{336, ITEMTYPE_BYTE, 1}}, 3);
    EXPECT_EQ(endResult_, 0);
    // The job starts at the document end, then every stored page reaches
    // the engine, without the show page a file job leaves out.
    EXPECT_EQ(Order(), "0 1 2");
    EXPECT_EQ(Count("KR_StartJob"), 1);
    EXPECT_EQ(Count("KR_ShowPage"), 0);
    const std::string log = Log();
    EXPECT_LT(log.find("KR_SendJobHeader"), log.find("KR_StartPage"));
    // The copy file holds the job's texts, header and trailer.
    std::ifstream copy(HostFile("c/copies/report.qmd"), std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(copy)), {});
    EXPECT_NE(text.find("@PJL"), std::string::npos);
}

// A job written to a file checks its copy file at DrvStartDoc: a folder or
// name that cannot be used fails the document there, before any page; a
// folder that cannot be made asks whether to print without the copy.
TEST_F(HeldJob, AFileJobChecksItsCopyFileAtTheDocumentStart) {
    InstallEngine("recengine");
    std::filesystem::create_directories(HostFile("c/blocked"));
    std::ofstream(HostFile("c/blocked/level")) << "file";
    // A host folder there for reading only: the build's library folder.
    const std::u16string readOnly = vast::Utf8ToUtf16(LibraryDir());
    struct Case {
        const char* what;
        std::u16string folder, name;
        int answer; // the box's answer, 0 for no box
        bool starts;
        DWORD error;
        const char* copy; // the copy file written, or null
    };
    const Case cases[] = {
        {"no folder", u"", u"report", 0, false, ERROR_PATH_NOT_FOUND, nullptr},
        {"no name", u"C:\\copies", u"", 0, false, ERROR_INVALID_NAME, nullptr},
        {"a name with a path", u"C:\\copies", u"..\\report", 0, false, ERROR_INVALID_NAME, nullptr},
        {"a folder for reading only", readOnly, u"report", 0, false, ERROR_ACCESS_DENIED, nullptr},
        {"a folder that cannot be made, Cancel", u"C:\\blocked\\level\\copies", u"report", IDCANCEL,
         false, ERROR_CANCELLED, nullptr},
        {"a folder that cannot be made, OK", u"C:\\blocked\\level\\copies", u"report", IDOK, true,
         0, nullptr},
        {"good", u"C:\\copies", u"report", 0, true, 0, "c/copies/report.qmd"},
    };
    for (const Case& c : cases) {
        std::filesystem::remove_all(HostFile("c/copies"));
        PDEV* p = Enable({{336, ITEMTYPE_BYTE, 1}});
        ASSERT_NE(p, nullptr);
        WriteToFile(p, c.folder, c.name);
        HSURF s = ddi_EnableSurface(reinterpret_cast<DHPDEV>(p));
        SURFOBJ* so = EngLockSurface(s);
        DOC_INFO_1W info = {const_cast<LPWSTR>(u"tofile"), nullptr, const_cast<LPWSTR>(u"RAW")};
        ASSERT_NE(StartDocPrinterW(printer_, 1, reinterpret_cast<LPBYTE>(&info)), 0u);
        if (c.answer) {
            PushMessageBoxAnswer(c.answer);
        }
        SetLastError(0);
        ClearLog();
        const BOOL started = ddi_StartDoc(so, const_cast<LPWSTR>(u"tofile"), 1);
        EXPECT_EQ(started != FALSE, c.starts) << c.what;
        if (!c.starts) {
            EXPECT_EQ(GetLastError(), c.error) << c.what;
        }
        EXPECT_EQ(MessageBoxTranscript().size(), c.answer ? 1u : 0u) << c.what;
        // A failed start takes no page; a good one prints both.
        EXPECT_EQ(ddi_StartPage(so) != FALSE, c.starts) << c.what;
        if (c.starts) {
            DrawNumbered(p, 0);
            ASSERT_TRUE(ddi_SendPage(so));
        }
        EXPECT_TRUE(ddi_EndDoc(so, 0)) << c.what;
        EXPECT_EQ(Count("KR_StartPage"), c.starts ? 1 : 0) << c.what;
        EndDocPrinter(printer_);
        EngUnlockSurface(so);
        ddi_DisableSurface(reinterpret_cast<DHPDEV>(p));
        if (c.copy) {
            EXPECT_GT(std::filesystem::file_size(HostFile(c.copy)), 0u) << c.what;
        }
        EXPECT_FALSE(std::filesystem::exists(LibraryDir() + "/report.qmd")) << c.what;
        ClearMessageBoxes();
    }
}

// A file job whose copy file cannot be written at its end is reported by
// DrvEndDoc, not lost behind a TRUE.
TEST_F(HeldJob, AFileJobThatCannotBeWrittenFailsItsDocumentEnd) {
    InstallEngine("recengine");
    PDEV* p = Enable({{336, ITEMTYPE_BYTE, 1}});
    ASSERT_NE(p, nullptr);
    WriteToFile(p, u"C:\\copies", u"report");
    HSURF s = ddi_EnableSurface(reinterpret_cast<DHPDEV>(p));
    SURFOBJ* so = EngLockSurface(s);
    DOC_INFO_1W info = {const_cast<LPWSTR>(u"tofile"), nullptr, const_cast<LPWSTR>(u"RAW")};
    ASSERT_NE(StartDocPrinterW(printer_, 1, reinterpret_cast<LPBYTE>(&info)), 0u);
    ASSERT_TRUE(ddi_StartDoc(so, const_cast<LPWSTR>(u"tofile"), 1));
    ASSERT_TRUE(ddi_StartPage(so));
    DrawNumbered(p, 0);
    ASSERT_TRUE(ddi_SendPage(so));
    // A folder now stands where the copy file goes.
    std::filesystem::create_directories(HostFile("c/copies/report.qmd"));
    SetLastError(0);
    EXPECT_FALSE(ddi_EndDoc(so, 0));
    EXPECT_NE(GetLastError(), DWORD(ERROR_SUCCESS));
    EndDocPrinter(printer_);
    EngUnlockSurface(so);
    ddi_DisableSurface(reinterpret_cast<DHPDEV>(p));
}

TEST_F(HeldJob, ReverseOrderOnTheRealEnginePrintsTheSamePagesLastFirst) {
    // Each page a black bar further right, printed by the real engine in
    // order and in reverse order: the reversed job's sheets carry the same
    // compressed pages, last first.
    engine_ = "vastdraw";
    auto bar = [](PDEV* p, unsigned n) {
        const BYTE black[3] = {0, 0, 0};
        ASSERT_EQ(dst_InitClip(p->drawState), 0);
        ASSERT_EQ(dst_SetRopMode(p->drawState, 1, 13), 0); // copy pen
        ASSERT_EQ(dst_SetSolidColor(p->drawState, DST_TARGET_BOTH, DST_SPACE_RGB, black), 0);
        ASSERT_EQ(dst_SetDrawMode(p->drawState, 2), 0); // fill
        const LONG x = LONG(300 + 900 * n);
        const LONG box[6] = {(x + 300) * 16, 300 * 16, (x + 300) * 16, 700 * 16, x * 16, 700 * 16};
        ASSERT_EQ(dst_InitPath(p->drawState), 0);
        ASSERT_EQ(dst_MovePoint(p->drawState, x * 16, 300 * 16), 0);
        ASSERT_EQ(dst_AddLinePath(p->drawState, 3, box), 0);
        ASSERT_EQ(dst_ClosePath(p->drawState), 0);
        ASSERT_EQ(dst_DrawPath(p->drawState), 0);
    };
    auto pages = [&](std::vector<Item> items) {
        Print(std::move(items), 3, nullptr, bar);
        EXPECT_EQ(endResult_, 0);
        const auto jobs = SpoolJobs();
        std::ifstream in(jobs.back().path, std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
        krnv::Job job = krnv::Parse(bytes);
        EXPECT_TRUE(job.errors.empty()) << job.errors[0];
        return job.pages;
    };
    const std::vector<krnv::Page> straight = pages({});
    const std::vector<krnv::Page> reversed = pages({{1312, ITEMTYPE_BYTE, 1}});
    ASSERT_EQ(straight.size(), 3u);
    ASSERT_EQ(reversed.size(), 3u);
    EXPECT_NE(straight[0].streams, straight[1].streams);
    for (size_t k = 0; k < 3; ++k) {
        EXPECT_EQ(reversed[k].streams, straight[2 - k].streams) << "sheet " << k;
    }
    // The first sheet of the reversed job, decoded, shows the last bar.
    krnv::Image image;
    std::string error;
    ASSERT_TRUE(krnv::DecodePage(reversed[0], &image, &error)) << error;
    const int32_t offset = 42 * 600 / 254; // the printable area's edge
    int32_t first = -1;
    for (int32_t x = offset; x < image.width && first < 0; ++x) {
        if (image.At(x, 500 + offset) != 0) { // 0: no toner
            first = x;
        }
    }
    EXPECT_NEAR(first, 300 + 900 * 2 + offset, 3);
}

// Page n of a document drawn as n + 1 black bars, tall enough that the
// row across the middle of the engine page meets them on a side printed
// turned as well as on one printed upright.
void DrawBars(PDEV* p, unsigned n) {
    const BYTE black[3] = {0, 0, 0};
    ASSERT_EQ(dst_InitClip(p->drawState), 0);
    ASSERT_EQ(dst_SetRopMode(p->drawState, 1, 13), 0); // copy pen
    ASSERT_EQ(dst_SetSolidColor(p->drawState, DST_TARGET_BOTH, DST_SPACE_RGB, black), 0);
    ASSERT_EQ(dst_SetDrawMode(p->drawState, 2), 0); // fill
    for (unsigned k = 0; k <= n; ++k) {
        const LONG x = LONG(600 + 200 * k), top = 1500, bottom = 5500;
        const LONG box[6] = {(x + 100) * 16, top * 16, (x + 100) * 16, bottom * 16, x * 16,
                             bottom * 16};
        ASSERT_EQ(dst_InitPath(p->drawState), 0);
        ASSERT_EQ(dst_MovePoint(p->drawState, x * 16, top * 16), 0);
        ASSERT_EQ(dst_AddLinePath(p->drawState, 3, box), 0);
        ASSERT_EQ(dst_ClosePath(p->drawState), 0);
        ASSERT_EQ(dst_DrawPath(p->drawState), 0);
    }
}

// The page a decoded side carries: the bars across its middle row, less
// one; -1 for a side without toner.
int PageOfSide(const krnv::Page& page) {
    krnv::Image image;
    std::string error;
    EXPECT_TRUE(krnv::DecodePage(page, &image, &error)) << error;
    if (image.width == 0) {
        return -2;
    }
    const int32_t y = image.height / 2;
    // A bar is a run of toner at least half a bar wide.
    int bars = 0;
    int32_t run = 0;
    for (int32_t x = 0; x <= image.width; ++x) {
        const bool toner = x < image.width && image.At(x, y) != 0;
        if (toner) {
            ++run;
            continue;
        }
        bars += run >= 50;
        run = 0;
    }
    return bars - 1;
}

// Two-sided jobs on the real engine, read back from the job's page records:
// each sheet is two consecutive sides, one marked front and one back (a
// lone last side is a sheet too), and holds pages {2k, 2k + 1} of the
// document, the last page of an odd document alone; reverse order plays
// the sheets last first; copies the driver plays each start on a sheet of
// their own. The trailer's estimated sheets are the sides sent, times the
// copies the printer makes.
TEST_F(CollationJob, EverySheetOfATwoSidedJobHoldsItsOwnPages) {
    engine_ = "vastdraw";
    struct Case {
        unsigned pages;
        bool reverse;
        bool collate; // two copies: played by the driver when collated
    };
    std::vector<Case> cases;
    for (unsigned pages : {4u, 5u, 9u}) {
        for (bool reverse : {false, true}) {
            for (bool collate : {true, false}) {
                cases.push_back({pages, reverse, collate});
            }
        }
    }
    std::map<std::vector<uint8_t>, int> known; // the pages of sides seen before
    for (const Case& c : cases) {
        const std::string what = std::to_string(c.pages) + " pages" +
                                 (c.reverse ? ", reverse" : "") +
                                 (c.collate ? ", collated" : ", uncollated");
        Print({{16, ITEMTYPE_INT16, 2},
               {12, ITEMTYPE_INT16, 2},
               {18, ITEMTYPE_INT16, c.collate ? 1u : 0u},
               {1344, ITEMTYPE_BYTE, 0},
               {1312, ITEMTYPE_BYTE, c.reverse ? 1u : 0u}},
              c.pages, nullptr, DrawBars);
        ASSERT_EQ(endResult_, 0) << what;
        const auto jobs = SpoolJobs();
        std::ifstream in(jobs.back().path, std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
        const krnv::Job job = krnv::Parse(bytes);
        ASSERT_TRUE(job.errors.empty()) << what << ": " << job.errors[0];

        // The sheets as sent: pairs of sides, each pair a front and a back.
        std::vector<std::set<int>> sheets;
        for (size_t k = 0; k < job.pages.size(); k += 2) {
            std::set<int> sheet;
            std::set<uint32_t> sides;
            for (size_t i = k; i < std::min(k + 2, job.pages.size()); ++i) {
                const krnv::Page& side = job.pages[i];
                const krnv::Attribute* code = side.header.Find(0x98);
                ASSERT_NE(code, nullptr) << what;
                sides.insert(code->values[0]);
                std::vector<uint8_t> key;
                for (const krnv::ByteView& s : side.streams) {
                    key.insert(key.end(), s.begin(), s.end());
                    key.push_back(0xFF);
                }
                auto at = known.find(key);
                if (at == known.end()) {
                    at = known.emplace(key, PageOfSide(side)).first;
                }
                if (at->second >= 0) {
                    sheet.insert(at->second);
                }
            }
            if (k + 1 < job.pages.size()) {
                EXPECT_EQ(sides, (std::set<uint32_t>{1, 2})) << what << ", sides " << k;
            }
            sheets.push_back(sheet);
        }
        // The sheets worked out from the document.
        std::vector<std::set<int>> copy;
        for (unsigned first = 0; first < c.pages; first += 2) {
            std::set<int> sheet = {int(first)};
            if (first + 1 < c.pages) {
                sheet.insert(int(first + 1));
            }
            copy.push_back(sheet);
        }
        if (c.reverse) {
            std::reverse(copy.begin(), copy.end());
        }
        std::vector<std::set<int>> expected = copy;
        if (c.collate) {
            expected.insert(expected.end(), copy.begin(), copy.end());
        }
        auto text = [](const std::vector<std::set<int>>& v) {
            std::string out;
            for (const std::set<int>& s : v) {
                out += " {";
                for (int n : s) {
                    out += std::to_string(n) + (n == *s.rbegin() ? "" : ",");
                }
                out += "}";
            }
            return out;
        };
        EXPECT_EQ(text(sheets), text(expected)) << what;

        const size_t printerCopies = c.collate ? 1 : 2;
        const std::string estimated = "@PJL COMMENT QKJOBINFO ESTIMATEDSHEETS=" +
                                      std::to_string(job.pages.size() * printerCopies);
        EXPECT_NE(std::find(job.trailer.begin(), job.trailer.end(), estimated), job.trailer.end())
            << what << ", " << job.pages.size() << " sides sent";
    }
}

// --- The arithmetic

std::string Sides(WORD first, WORD last, DWORD order, DWORD cover) {
    std::string out;
    const int S = book_SideCount(first, last, cover);
    for (int s = 0; s < S; ++s) {
        auto half = [&](DWORD h) {
            const int page = book_PageForHalf(first, last, WORD(s), 2, h, order, cover);
            return page == BOOK_BLANK ? std::string("-") : std::to_string(page);
        };
        out += (out.empty() ? "" : " ") + half(0) + "," + half(1);
    }
    return out;
}

TEST(Booklet, SidesOfABooklet) {
    EXPECT_EQ(Sides(0, 7, 0, 0), "4,3 2,5 6,1 0,7");
    EXPECT_EQ(Sides(0, 7, 1, 0), "0,7 6,1 2,5 4,3");
    EXPECT_EQ(Sides(0, 4, 0, 0), "4,3 2,- -,1 0,-");
    EXPECT_EQ(Sides(0, 5, 0, 1), "3,2 1,4 0,5");
    EXPECT_EQ(book_SideCount(0, 5, 1), 3);
    // A set that does not start at page 0 counts from its own first page.
    EXPECT_EQ(Sides(8, 11, 0, 0), "10,9 8,11");
    // Binding 1 mirrors the halves.
    EXPECT_EQ(book_PageForHalf(0, 7, 0, 1, 0, 0, 0), 3);
}

TEST(Booklet, SetsSplitEvenly) {
    BOOKSET sets[4];
    ASSERT_EQ(book_SplitSets(10, 0, 2, nullptr), 2);
    ASSERT_EQ(book_SplitSets(10, 0, 2, sets), 2);
    EXPECT_EQ(sets[0].first, 0);
    EXPECT_EQ(sets[0].last, 7);
    EXPECT_EQ(sets[1].first, 8);
    EXPECT_EQ(sets[1].last, 9);
    ASSERT_EQ(book_SplitSets(10, 1, 2, sets), 2);
    EXPECT_EQ(sets[0].first, 8) << "reverse: the last set first";
    EXPECT_EQ(sets[1].last, 7);
    // No set size: one set, never a division by zero.
    ASSERT_EQ(book_SplitSets(10, 0, 0, sets), 1);
    EXPECT_EQ(sets[0].last, 9);
    EXPECT_EQ(book_SetComplete(0, 5, 2, 1), 1);
    EXPECT_EQ(book_SetComplete(0, 4, 2, 1), 2);
    EXPECT_EQ(book_SetComplete(8, 15, 2, 0), 1);
    EXPECT_EQ(book_SetComplete(0, 99, 0, 0), 2);
}

TEST(Poster, TilesAndTheirLimits) {
    PAGELAYOUT l = A4Layout(1, 1, 1, 0, 0);
    POSTERTILES t{};
    ASSERT_EQ(poster_Layout(&l, 3, 3, &t), 0);
    EXPECT_TRUE(t.rowMajor);
    EXPECT_NEAR(t.page[0], 3.0f, 1e-3);
    float m[6];
    EXPECT_EQ(poster_TileTransform(&t, 9, m), -1) << "tile across x down";
    ASSERT_EQ(poster_TileTransform(&t, 5, m), 0); // column 2, row 1
    EXPECT_NEAR(m[4], t.page[4] - 2 * t.tileWidth, 1e-2);
    EXPECT_NEAR(m[5], t.page[5] - 1 * t.tileHeight, 1e-2);
    EXPECT_EQ(poster_Layout(&l, 0, 2, &t), -1);
}

} // namespace
} // namespace vast::testing

namespace vast::testing {
namespace {

// The estimated sheets of the job-information comment: the trailer's
// ESTIMATEDSHEETS, read from the recording engine. The fax cases, which
// need a fax model and a send list, are in test_fax_job.cpp.
std::string EstimatedSheets(const std::string& trailer) {
    const std::string key = "ESTIMATEDSHEETS=";
    const size_t at = trailer.find(key);
    if (at == std::string::npos) {
        return "none";
    }
    return trailer.substr(at + key.size(), trailer.find('\n', at) - at - key.size());
}

TEST_F(HeldJob, EstimatedSheetsFollowTheJobsKind) {
    struct Case {
        const char* what;
        std::vector<Item> items;
        unsigned pages;
        const char* sheets;
    };
    const Case cases[] = {
        {"three pages, two copies", {{12, ITEMTYPE_INT16, 2}}, 3, "6"},
        {"2 x 2 poster of four pages",
         {{321, ITEMTYPE_INT16, 1}, {296, ITEMTYPE_UINT16, 0x202}},
         4,
         "16"},
        {"3 x 3 poster of one page, two copies",
         {{321, ITEMTYPE_INT16, 1}, {296, ITEMTYPE_UINT16, 0x303}, {12, ITEMTYPE_INT16, 2}},
         1,
         "18"},
        {"booklet of eight pages, two copies",
         {{321, ITEMTYPE_INT16, 2}, {12, ITEMTYPE_INT16, 2}},
         8,
         "4"},
        {"booklet of five pages", {{321, ITEMTYPE_INT16, 2}}, 5, "2"},
        {"a job written to a file", {{336, ITEMTYPE_BYTE, 1}}, 3, "0"},
    };
    // Every case names a copy file; only the file job uses it.
    prepare_ = [](PDEV* p) { WriteToFile(p, u"C:\\copies", u"report"); };
    for (const Case& c : cases) {
        Print(c.items, c.pages);
        EXPECT_EQ(endResult_, 0) << c.what;
        int length = 0;
        const char* t = Rec<const char* (*)(int, int*)>("REC_Trailer")(0, &length);
        ASSERT_NE(t, nullptr) << c.what;
        EXPECT_EQ(EstimatedSheets(std::string(t, size_t(length))), c.sheets) << c.what;
    }
}

// Copies are counted once on every model: the header's QTY times the
// copies the driver plays is the copies asked, collated or not.
class CopiesOnEveryModel : public HeldJob, public ::testing::WithParamInterface<const char*> {
  protected:
    std::string Model() const override { return GetParam(); }
};

TEST_P(CopiesOnEveryModel, HeaderQuantityTimesCopiesPlayedIsTheCopiesAsked) {
    for (int collate : {1, 0}) {
        Print({{12, ITEMTYPE_INT16, 3},
               {18, ITEMTYPE_INT16, DWORD(collate)},
               {1344, ITEMTYPE_BYTE, 0}},
              2);
        ASSERT_EQ(endResult_, 0) << collate;
        int played = 0;
        for (const Sheet& s : Sheets()) {
            played += s.pages == "0";
        }
        int length = 0;
        const char* h = Rec<const char* (*)(int, int*)>("REC_Header")(0, &length);
        ASSERT_NE(h, nullptr);
        const std::string header(h, size_t(length));
        const size_t at = header.find("QTY=");
        const int quantity = at == std::string::npos ? 1 : std::atoi(header.c_str() + at + 4);
        EXPECT_EQ(quantity * played, 3)
            << "collate " << collate << ": QTY=" << quantity << ", played " << played << "\n"
            << header;
    }
}

INSTANTIATE_TEST_SUITE_P(Models, CopiesOnEveryModel,
                         ::testing::Values("TQ-X8050", "variants/collation",
                                           "variants/manual-duplex", "variants/region",
                                           "variants/booklet-extra", "variants/krnv-31",
                                           "variants/fax-device", "variants/fax-encoded",
                                           "variants/fax-bare", "variants/fax-cover",
                                           "variants/bypass-feed", "variants/fonts"));

// The check a reader can run: vastprint's four-page document as a 2 x 2
// poster is sixteen sheets.
TEST_F(SandboxTest, VastprintsPosterOfFourPagesEstimatesSixteenSheets) {
    const ToolResult r =
        RunTool(VAST_VASTPRINT, "--poster 2 --out '" + HostFile("poster.spl") + "'");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string data = ReadHostFile(HostFile("poster.spl"));
    const krnv::Job job = krnv::Parse(std::vector<uint8_t>(data.begin(), data.end()));
    EXPECT_EQ(job.pages.size(), 16u);
    EXPECT_NE(std::find(job.trailer.begin(), job.trailer.end(),
                        "@PJL COMMENT QKJOBINFO ESTIMATEDSHEETS=16"),
              job.trailer.end());
}

} // namespace
} // namespace vast::testing
