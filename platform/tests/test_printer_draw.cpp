// The printer DC as a driver meets it: a recording graphics library
// (tests/lib/gdirec.cpp) writes down every call GDI makes and answers as
// the test scripts it. The page order, the device's capabilities as its
// GDIINFO gives them, the coordinates GDI hands on, and what GDI does when
// the driver declines or fails a call.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include "gdi_support.h"
#include "sandbox.h"
#include "vast/gdi_driver.h"
#include "vast/platform_testing_services.h"
#include "win32.h"

namespace {

using vast::testing::SandboxTest;

const char16_t kPrinter[] = u"Recorder";

class PrinterDraw : public SandboxTest {
  protected:
    void SetUp() override {
        SandboxTest::SetUp();
        vast::testing::LinkDeliverables(u"C:\\drv");
        vast::testing::PrinterFixture f;
        f.name = kPrinter;
        f.driverFolder = u"C:\\drv";
        f.driverPath = u"gdirec.dll";
        f.dataFile = u"";
        f.configFile = u"";
        vast::testing::AddPrinter(f);
        driver_ = LoadLibraryW(u"C:\\drv\\gdirec.dll");
        ASSERT_NE(driver_, nullptr);
        dc_ = CreateDCW(nullptr, kPrinter, nullptr, nullptr);
        ASSERT_NE(dc_, nullptr);
        Clear();
    }
    void TearDown() override {
        if (dc_ != nullptr) {
            DeleteDC(dc_);
        }
        if (driver_ != nullptr) {
            FreeLibrary(driver_);
        }
        SandboxTest::TearDown();
    }
    template <typename F> F Fn(const char* name) {
        return reinterpret_cast<F>(GetProcAddress(driver_, name));
    }
    std::string Log() { return Fn<const char* (*)()>("GdiRec_Log")(); }
    void Clear() { Fn<void (*)()>("GdiRec_Clear")(); }
    void Answer(const char* call, ULONG answer) { Fn<void (*)(const char*, ULONG)>("GdiRec_Answer")(call, answer); }
    // A document with a page open.
    void OpenPage() {
        DOCINFOW info = {sizeof info, u"Drawing", nullptr, nullptr, 0};
        ASSERT_GT(StartDocW(dc_, &info), 0);
        ASSERT_GT(StartPage(dc_), 0);
        Clear();
    }

    HMODULE driver_ = nullptr;
    HDC dc_ = nullptr;
};

// The calls of the log, their first words, one a line.
std::string Calls(const std::string& log) {
    std::string out;
    size_t at = 0;
    while (at < log.size()) {
        const size_t end = log.find('\n', at);
        const std::string line = log.substr(at, end - at);
        out += line.substr(0, line.find(' ')) + "\n";
        at = end == std::string::npos ? log.size() : end + 1;
    }
    return out;
}

// The rectangles of the region outline in a driver call's line (" region="
// then " 8:(l,t)(r,t)(r,b)(l,b)" a rectangle, in 28.4), in their order.
std::vector<RECT> RegionOf(const std::string& line) {
    std::vector<RECT> rects;
    const size_t from = line.find(" region=");
    const size_t end = line.find('\n', from);
    for (size_t at = line.find(" 8:(", from); from != std::string::npos && at < end;
         at = line.find(" 8:(", at + 1)) {
        long l, t, r, t2, r2, b, l2, b2;
        if (std::sscanf(line.c_str() + at, " 8:(%ld,%ld)(%ld,%ld)(%ld,%ld)(%ld,%ld)", &l, &t, &r,
                        &t2, &r2, &b, &l2, &b2) == 8) {
            rects.push_back(RECT{LONG(l / 16), LONG(t / 16), LONG(r / 16), LONG(b / 16)});
        }
    }
    return rects;
}

// The lines of a log that start with a call's name.
std::vector<std::string> LinesOf(const std::string& log, const std::string& call) {
    std::vector<std::string> lines;
    for (size_t at = 0; at < log.size();) {
        const size_t end = std::min(log.find('\n', at), log.size());
        if (log.compare(at, call.size() + 1, call + " ") == 0) {
            lines.push_back(log.substr(at, end - at));
        }
        at = end + 1;
    }
    return lines;
}

// Rectangles as a grid of their pixels; false when two overlap or one
// leaves the grid.
bool GridOf(const std::vector<RECT>& rects, gdi_test::Grid& grid) {
    grid = gdi_test::Grid{};
    for (const RECT& r : rects) {
        for (LONG y = r.top; y < r.bottom; ++y) {
            for (LONG x = r.left; x < r.right; ++x) {
                if (x < 0 || y < 0 || x >= gdi_test::Grid::kSize || y >= gdi_test::Grid::kSize ||
                    grid.At(x, y)) {
                    return false;
                }
                grid.on[size_t(y * gdi_test::Grid::kSize + x)] = true;
            }
        }
    }
    return true;
}

// A page starts once and ends once: a second StartPage and an EndPage
// without a page fail without reaching the driver.
TEST_F(PrinterDraw, PagesStartAndEndInOrder) {
    const struct {
        const char* call;
        int answer;
        const char* driver; // what the driver sees
    } kSteps[] = {
        {"StartPage", SP_ERROR, ""}, // no document yet
        {"StartDoc", 1, "StartDoc\n"},
        {"EndPage", SP_ERROR, ""},
        {"StartPage", 1, "StartPage\n"},
        {"StartPage", SP_ERROR, ""},
        {"EndPage", 1, "SendPage\n"},
        {"EndPage", SP_ERROR, ""},
        {"StartPage", 1, "StartPage\n"},
        {"EndPage", 1, "SendPage\n"},
        {"EndDoc", 1, "EndDoc\n"},
    };
    int job = 0;
    for (const auto& s : kSteps) {
        Clear();
        const std::string call = s.call;
        int answer;
        if (call == "StartDoc") {
            DOCINFOW info = {sizeof info, u"Order", nullptr, nullptr, 0};
            answer = job = StartDocW(dc_, &info);
        } else {
            answer = call == "StartPage" ? StartPage(dc_) : call == "EndPage" ? EndPage(dc_) : EndDoc(dc_);
        }
        EXPECT_EQ(answer > 0 ? 1 : answer, s.answer) << s.call;
        EXPECT_EQ(Log(), s.driver) << s.call;
    }
    bool found = false;
    for (const auto& j : vast::testing::SpoolJobs()) {
        if (j.id == DWORD(job)) {
            found = true;
            EXPECT_EQ(j.pages, 2u);
        }
    }
    EXPECT_TRUE(found);
}

// Drawing reaches the driver only inside a document (between its pages
// too), and a page the driver refuses is not opened: its EndPage fails
// without the driver, and EndDoc reports the document failed and gives its
// job up rather than spooling it as printed. The next document on the DC
// prints whole.
TEST_F(PrinterDraw, OnlyADocumentsDrawingReachesTheDriverAndARefusedPageFailsIt) {
    const DWORD kNoDocument = ERROR_SPL_NO_STARTDOC;
    const struct {
        const char* call;
        bool declined; // the driver refuses its step
        int answer;    // 1 for any success
        const char* driver;
        DWORD error; // after a failure
    } kSteps[] = {
        {"Rectangle", false, 0, "", kNoDocument},
        {"TextOutW", false, 0, "", kNoDocument},
        {"PatBlt", false, 0, "", kNoDocument},
        {"Polyline", false, 0, "", kNoDocument},
        {"FillRect", false, 0, "", kNoDocument},
        {"TextOutA", false, 0, "", kNoDocument},
        {"StartDoc", false, 1, "StartDoc\n", 0},
        {"Rectangle", false, 1, "StrokeAndFillPath\n", 0}, // before the first page
        {"StartPage", true, SP_ERROR, "StartPage\n", ERROR_DISK_FULL},
        {"EndPage", false, SP_ERROR, "", ERROR_INVALID_PARAMETER},
        {"StartPage", false, 1, "StartPage\n", 0},
        {"EndPage", false, 1, "SendPage\n", 0},
        {"EndDoc", false, SP_ERROR, "EndDoc abort\n", ERROR_PRINT_CANCELLED},
        {"Rectangle", false, 0, "", kNoDocument},
        {"StartDoc", false, 1, "StartDoc\n", 0},
        {"StartPage", false, 1, "StartPage\n", 0},
        {"TextOutW", false, 1, "TextOut\n", 0},
        {"PatBlt", false, 1, "BitBlt\n", 0},
        {"FillRect", false, 1, "BitBlt\n", 0},
        {"TextOutA", false, 1, "TextOut\n", 0},
        {"EndPage", false, 1, "SendPage\n", 0},
        {"Polyline", false, 1, "StrokePath\n", 0}, // between pages
        {"StartPage", false, 1, "StartPage\n", 0},
        {"EndPage", false, 1, "SendPage\n", 0},
        {"EndDoc", false, 1, "EndDoc\n", 0},
        {"TextOutW", false, 0, "", kNoDocument},
    };
    std::vector<int> jobs;
    for (size_t i = 0; i < std::size(kSteps); ++i) {
        const auto& s = kSteps[i];
        SCOPED_TRACE(::testing::Message() << "step " << i << ": " << s.call);
        Clear();
        if (s.declined) {
            Answer(s.call, FALSE);
        }
        SetLastError(ERROR_SUCCESS);
        const std::string call = s.call;
        const POINT line[] = {{10, 10}, {200, 40}};
        int answer;
        if (call == "StartDoc") {
            DOCINFOW info = {sizeof info, u"Refused", nullptr, nullptr, 0};
            answer = StartDocW(dc_, &info);
            jobs.push_back(answer);
        } else if (call == "StartPage" || call == "EndPage" || call == "EndDoc") {
            answer = call == "StartPage" ? StartPage(dc_) : call == "EndPage" ? EndPage(dc_) : EndDoc(dc_);
        } else if (call == "Rectangle") {
            answer = Rectangle(dc_, 10, 20, 110, 220);
        } else if (call == "TextOutW") {
            answer = TextOutW(dc_, 10, 10, u"Page", 4);
        } else if (call == "PatBlt") {
            answer = PatBlt(dc_, 10, 20, 100, 200, PATCOPY);
        } else if (call == "FillRect") {
            const RECT r{10, 20, 110, 220};
            answer = FillRect(dc_, &r, static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH)));
        } else if (call == "TextOutA") {
            answer = TextOutA(dc_, 10, 10, "Page", 4);
        } else {
            answer = Polyline(dc_, line, 2);
        }
        EXPECT_EQ(answer > 0 ? 1 : answer, s.answer);
        if (s.answer <= 0) {
            EXPECT_EQ(GetLastError(), s.error);
        }
        // The calls' names; an abort shows as the driver's record has it.
        const std::string seen = Log().rfind("EndDoc abort", 0) == 0 ? Log() : Calls(Log());
        EXPECT_EQ(seen, s.driver) << Log();
    }
    // The first job is given up; the second holds its two pages.
    ASSERT_EQ(jobs.size(), 2u);
    int found = 0;
    for (const auto& j : vast::testing::SpoolJobs()) {
        if (j.id == DWORD(jobs[0])) {
            ++found;
            EXPECT_EQ(j.state, vast::testing::JobRecord::Aborted);
        } else if (j.id == DWORD(jobs[1])) {
            ++found;
            EXPECT_EQ(j.state, vast::testing::JobRecord::Spooled);
            EXPECT_EQ(j.pages, 2u);
        }
    }
    EXPECT_EQ(found, 2);
}

// A driver busy in a long call asks EngCheckAbort whether to stop: TRUE
// once the spooler's job of its document is deleted (a user cancelling it
// from the queue, another thread of the application), FALSE before, for no
// surface, and for the next document. The caller's last error stays.
TEST_F(PrinterDraw, EngCheckAbortAnswersForACancelledJob) {
    const vast::gdi::DriverSession* session = vast::gdi::PrinterDcSession(dc_);
    ASSERT_NE(session, nullptr);
    SURFOBJ* so = session->SurfaceObject();
    ASSERT_NE(so, nullptr);
    EXPECT_FALSE(EngCheckAbort(so));
    EXPECT_FALSE(EngCheckAbort(nullptr));
    OpenPage();
    EXPECT_FALSE(EngCheckAbort(so));
    HANDLE printer = nullptr;
    ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(kPrinter), &printer, nullptr));
    ASSERT_TRUE(SetJobW(printer, session->JobId(), 0, nullptr, JOB_CONTROL_DELETE));
    SetLastError(1234);
    EXPECT_TRUE(EngCheckAbort(so));
    EXPECT_EQ(GetLastError(), 1234u);
    EXPECT_GT(AbortDoc(dc_), 0);
    EXPECT_FALSE(EngCheckAbort(so));
    DOCINFOW info = {sizeof info, u"Next", nullptr, nullptr, 0};
    ASSERT_GT(StartDocW(dc_, &info), 0);
    EXPECT_FALSE(EngCheckAbort(so));
    EXPECT_GT(EndDoc(dc_), 0);
    ClosePrinter(printer);
}

// Each document call answers failure when its driver step fails, and the
// driver's own reason reaches the caller as the last error. Windows'
// answers: StartDocW, StartPage, EndPage and EndDoc answer zero or less,
// AbortDoc SP_ERROR, ResetDCW NULL. Each case runs twice on a fresh DC:
// the driver agreeing (the call succeeds), then declining.
TEST_F(PrinterDraw, DocumentCallsAnswerFailureWhenTheirDriverStepFails) {
    enum Before { kNothing, kDocument, kPage, kPageEnded };
    const struct {
        const char* step; // the driver call that declines
        const char* call; // the DC call that makes it
        Before before;
    } kCases[] = {
        {"StartDoc", "StartDocW", kNothing},
        {"StartPage", "StartPage", kDocument},
        {"SendPage", "EndPage", kPage},
        {"EndDoc", "EndDoc", kPageEnded},
        {"EndDoc", "AbortDoc", kPage},
        {"EnablePDEV", "ResetDCW", kNothing},
        {"ResetPDEV", "ResetDCW", kNothing},
        {"EnableSurface", "ResetDCW", kNothing},
        {"EnablePDEV", "ResetDCW", kPageEnded}, // inside a document, between pages
        {"EnableSurface", "ResetDCW", kPageEnded},
    };
    DEVMODEW devmode{};
    devmode.dmSize = sizeof devmode;
    devmode.dmSpecVersion = DM_SPECVERSION;
    devmode.dmFields = DM_ORIENTATION;
    devmode.dmOrientation = DMORIENT_PORTRAIT;
    for (const auto& c : kCases) {
        for (const bool declines : {false, true}) {
            SCOPED_TRACE(std::string(c.step) + " -> " + c.call + (declines ? " declined" : " agreed"));
            HDC dc = CreateDCW(nullptr, kPrinter, nullptr, nullptr);
            ASSERT_NE(dc, nullptr);
            DOCINFOW info = {sizeof info, u"Steps", nullptr, nullptr, 0};
            if (c.before != kNothing) {
                ASSERT_GT(StartDocW(dc, &info), 0);
            }
            if (c.before == kPage || c.before == kPageEnded) {
                ASSERT_GT(StartPage(dc), 0);
            }
            if (c.before == kPageEnded) {
                ASSERT_GT(EndPage(dc), 0);
            }
            Clear();
            if (declines) {
                Answer(c.step, FALSE);
            }
            SetLastError(ERROR_SUCCESS);
            const std::string call = c.call;
            bool failed;
            if (call == "StartDocW") {
                failed = StartDocW(dc, &info) <= 0;
            } else if (call == "StartPage") {
                failed = StartPage(dc) <= 0;
            } else if (call == "EndPage") {
                failed = EndPage(dc) <= 0;
            } else if (call == "EndDoc") {
                failed = EndDoc(dc) <= 0;
            } else if (call == "AbortDoc") {
                const int answer = AbortDoc(dc);
                failed = answer == SP_ERROR;
                if (!failed) {
                    EXPECT_GT(answer, 0);
                }
            } else {
                failed = ResetDCW(dc, &devmode) == nullptr;
            }
            const DWORD error = GetLastError();
            EXPECT_NE(Log().find(c.step), std::string::npos) << Log(); // the step was reached
            EXPECT_EQ(failed, declines);
            if (declines) {
                EXPECT_EQ(error, DWORD(ERROR_DISK_FULL));
            }
            if (declines && call == "StartDocW") { // no job is left spooling
                for (const auto& j : vast::testing::SpoolJobs()) {
                    EXPECT_NE(j.state, vast::testing::JobRecord::Spooling) << j.id;
                }
                info.lpszDocName = u"After";
                EXPECT_GT(StartDocW(dc, &info), 0); // and the DC takes the next document
            }
            // A declined new PDEV leaves the DC as it was: it prints the
            // next page. (The new surface comes after the old PDEV has gone,
            // in the order Windows calls a driver, so nothing is left to
            // go back to when it fails.)
            if (declines && call == "ResetDCW" && std::string(c.step) != "EnableSurface") {
                EXPECT_EQ(GetDeviceCaps(dc, HORZRES), 1496);
                if (c.before == kNothing) {
                    EXPECT_GT(StartDocW(dc, &info), 0);
                }
                EXPECT_GT(StartPage(dc), 0);
                EXPECT_GT(EndPage(dc), 0);
            }
            AbortDoc(dc);
            EXPECT_TRUE(DeleteDC(dc));
        }
    }
}

// The capabilities a printer DC answers are the ones its driver's GDIINFO
// gives (the recording driver's: a 200-dpi page of 1654 x 2339 dots with
// 1496 x 2181 printable from (79, 72), 190 x 277 mm).
TEST_F(PrinterDraw, DeviceCapsComeFromTheDriversGdiInfo) {
    const struct {
        int index;
        int want;
    } kCaps[] = {
        {TECHNOLOGY, DT_RASPRINTER},
        {HORZRES, 1496},
        {VERTRES, 2181},
        {HORZSIZE, 190},
        {VERTSIZE, 277},
        {LOGPIXELSX, 200},
        {LOGPIXELSY, 200},
        {PHYSICALWIDTH, 1654},
        {PHYSICALHEIGHT, 2339},
        {PHYSICALOFFSETX, 79},
        {PHYSICALOFFSETY, 72},
        {ASPECTX, 200},
        {ASPECTY, 200},
        {ASPECTXY, 283},
        {NUMCOLORS, 16},
        {RASTERCAPS, 0x7E99},
        {BITSPIXEL, 24},
        {PLANES, 1},
    };
    for (const auto& c : kCaps) {
        EXPECT_EQ(GetDeviceCaps(dc_, c.index), c.want) << c.index;
    }
    // The display keeps its own: no physical page.
    HDC screen = GetDC(nullptr);
    EXPECT_EQ(GetDeviceCaps(screen, PHYSICALWIDTH), 0);
    EXPECT_EQ(GetDeviceCaps(screen, NUMCOLORS), -1);
    ReleaseDC(nullptr, screen);
}

// Coordinates reach a driver in 28.4 fixed point, which holds -2^27 to
// 2^27 - 1: inside, the shape's points arrive as given; past it the call
// fails with ERROR_INVALID_PARAMETER and the driver sees nothing.
TEST_F(PrinterDraw, CoordinatesPastTheDevicesRangeAreRefused) {
    OpenPage();
    const int kEdge = 1 << 27;
    const int kValues[] = {kEdge - 1, -kEdge + 1, -kEdge, kEdge, kEdge + 1, -kEdge - 1, INT_MAX, INT_MIN};
    struct {
        BITMAPINFOHEADER h;
        RGBQUAD c[2];
    } info{{sizeof(BITMAPINFOHEADER), 1, 1, 1, 24, BI_RGB, 0, 0, 0, 0, 0}, {}};
    const BYTE bits[4] = {1, 2, 3, 0};
    const auto fx = [](int v) { return std::to_string(int64_t(v) * 16); };
    const struct {
        const char* what;
        std::function<BOOL(HDC, int)> draw;
        std::function<std::string(int)> seen; // in the driver's record
    } kCalls[] = {
        {"Rectangle", [](HDC dc, int v) { return Rectangle(dc, 0, 0, v, 10); },
         [&](int v) { return "(0,0)(" + fx(v) + ",0)(" + fx(v) + ",160)(0,160)"; }},
        {"Ellipse", [](HDC dc, int v) { return Ellipse(dc, 0, 0, v, 10); },
         [&](int v) { return ":(" + fx(v) + ",80)"; }},
        {"Polygon",
         [](HDC dc, int v) {
             const POINT pts[] = {{0, 0}, {v, 0}, {0, 10}};
             return Polygon(dc, pts, 3);
         },
         [&](int v) { return "(0,0)(" + fx(v) + ",0)(0,160)"; }},
        {"Polyline",
         [](HDC dc, int v) {
             const POINT pts[] = {{5, v}, {0, 10}};
             return Polyline(dc, pts, 2);
         },
         [&](int v) { return "(80," + fx(v) + ")(0,160)"; }},
        {"PatBlt", [](HDC dc, int v) { return PatBlt(dc, 0, 0, v, 10, PATCOPY); },
         [](int v) { return "at=" + std::to_string(std::min(0, v)) + ",0," + std::to_string(std::max(0, v)) + ",10"; }},
        {"StretchDIBits",
         [&](HDC dc, int v) {
             return BOOL(StretchDIBits(dc, 0, 0, 10, v, 0, 0, 1, 1, bits, reinterpret_cast<BITMAPINFO*>(&info),
                                       DIB_RGB_COLORS, SRCCOPY) != 0);
         },
         [](int v) { return "at=0,0,10," + std::to_string(v); }},
    };
    for (const auto& c : kCalls) {
        for (const int v : kValues) {
            Clear();
            SetLastError(0);
            const bool fits = v >= -kEdge && v < kEdge;
            EXPECT_EQ(c.draw(dc_, v), fits ? TRUE : FALSE) << c.what << " " << v;
            if (fits) {
                EXPECT_NE(Log().find(c.seen(v)), std::string::npos) << c.what << " " << v << "\n" << Log();
            } else {
                EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER)) << c.what << " " << v;
                EXPECT_EQ(Log(), "") << c.what << " " << v;
            }
        }
    }
    // Into a path the same.
    ASSERT_TRUE(BeginPath(dc_));
    EXPECT_FALSE(Rectangle(dc_, 0, 0, kEdge, 10));
    EXPECT_TRUE(Rectangle(dc_, 0, 0, kEdge - 1, 10));
    ASSERT_TRUE(EndPath(dc_));
    Clear();
    EXPECT_TRUE(StrokeAndFillPath(dc_));
    EXPECT_EQ(Log(), "StrokeAndFillPath 8:(0,0)(" + fx(kEdge - 1) + ",0)(" + fx(kEdge - 1) + ",160)(0,160)\n");
    // A clip may reach past the range (a region holds any int): its
    // rectangles reach the driver cut to the page (1496 x 2181), not
    // wrapped in 28.4.
    HRGN left = CreateRectRgn(300, 0, 600, 100), right = CreateRectRgn(900, INT_MIN, INT_MAX, 100);
    ASSERT_EQ(CombineRgn(left, left, right, RGN_OR), COMPLEXREGION);
    ASSERT_NE(SelectClipRgn(dc_, left), ERROR);
    Clear();
    EXPECT_TRUE(PatBlt(dc_, 0, 0, 1400, 50, PATCOPY));
    const std::string clipped = Log();
    EXPECT_NE(clipped.find("region= 8:(4800,0)(9600,0)(9600,1600)(4800,1600) 8:(14400,0)(23936,0)(23936,1600)(14400,1600)"),
              std::string::npos)
        << clipped;
    SelectClipRgn(dc_, nullptr);
    DeleteObject(left);
    DeleteObject(right);
}

// Text and pictures at the edges of their arguments: advances of INT_MAX
// and an opaque rectangle of every int stay within the device's range (the
// rectangle painted over the page); ETO_OPAQUE and ETO_CLIPPED without a
// rectangle are ignored, as Windows ignores them; DrawTextW clips its lines
// to its rectangle unless DT_NOCLIP; and StretchDIBits with negative
// source extents mirrors the picture, handing the driver the flipped
// target StretchBlt hands it for negative target extents.
TEST_F(PrinterDraw, TextAndPicturesAtTheEdgesOfTheirArguments) {
    OpenPage();
    const auto npos = std::string::npos;
    const INT far[3] = {INT_MAX, INT_MAX, INT_MAX};
    Clear();
    EXPECT_TRUE(ExtTextOutW(dc_, 10, 10, 0, nullptr, u"abc", 3, far));
    EXPECT_EQ(Calls(Log()), "TextOut\n");
    const RECT every{INT_MIN, INT_MIN, INT_MAX, INT_MAX};
    Clear();
    EXPECT_TRUE(ExtTextOutW(dc_, 10, 10, ETO_OPAQUE | ETO_CLIPPED, &every, u"abc", 3, far));
    EXPECT_NE(Log().find("BitBlt rop=61680 at=0,0,1496,2181 "), npos) << Log();
    EXPECT_NE(Log().find(" clip=0,0,1496,2181\n"), npos) << Log();
    for (const UINT options : {UINT(ETO_OPAQUE), UINT(ETO_CLIPPED)}) {
        Clear();
        EXPECT_TRUE(ExtTextOutW(dc_, 10, 10, options, nullptr, u"abc", 3, nullptr)) << options;
        EXPECT_EQ(Calls(Log()), "TextOut\n") << options;
    }
    RECT box{100, 100, 300, 160};
    Clear();
    EXPECT_GT(DrawTextW(dc_, u"Clipped", -1, &box, DT_SINGLELINE), 0);
    EXPECT_NE(Log().find(" clip=100,100,300,160\n"), npos) << Log();
    Clear();
    EXPECT_GT(DrawTextW(dc_, u"Free", -1, &box, DT_SINGLELINE | DT_NOCLIP), 0);
    EXPECT_EQ(Log().find(" clip="), npos) << Log();
    // A bottom-up 3 x 2 picture, mirrored both ways by its source extents,
    // and the same picture from a memory DC mirrored by its target's.
    BITMAPINFO info{};
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), 3, 2, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    HBITMAP section = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(section, nullptr);
    HDC memory = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(memory, section);
    Clear();
    EXPECT_EQ(StretchDIBits(dc_, 10, 10, 6, 4, 3, 2, -3, -2, bits, &info, DIB_RGB_COLORS, SRCCOPY), 2);
    const std::string mirrored = Log();
    EXPECT_NE(mirrored.find("StretchBlt at=16,14,10,10 from=0,0,3,2 src=5:3x2"), npos) << mirrored;
    Clear();
    EXPECT_TRUE(StretchBlt(dc_, 16, 14, -6, -4, memory, 0, 0, 3, 2, SRCCOPY));
    EXPECT_EQ(Log(), mirrored);
    SelectObject(memory, old);
    DeleteDC(memory);
    DeleteObject(section);
    // A call only a bitmap can draw fails on a printer, rather than
    // answering TRUE for nothing drawn.
    const BYTE mask[4] = {}, image[4] = {};
    HICON icon = CreateIcon(nullptr, 2, 2, 1, 1, mask, image);
    ASSERT_NE(icon, nullptr);
    SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(DrawIconEx(dc_, 0, 0, icon, 0, 0, 0, nullptr, DI_NORMAL));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_SUPPORTED));
    DestroyIcon(icon);
}

// A driver that declines a path call (FALSE) has GDI make simpler calls,
// as the DDI describes: curves made lines and the call again, then stroke
// and fill apart, a declined fill painted through DrvBitBlt clipped to the
// path's pixels, a declined stroke widened into a path and filled. An
// error (DDI_ERROR) ends the call: the caller gets FALSE, never -1.
TEST_F(PrinterDraw, DeclinedPathCallsBecomeSimplerCalls) {
    OpenPage();
    const ULONG F = FALSE, E = DDI_ERROR;
    const struct {
        const char* what;
        std::function<BOOL(HDC)> draw;
        std::vector<std::pair<const char*, ULONG>> answers;
        const char* calls;
        BOOL result;
    } kCases[] = {
        {"rectangle", [](HDC dc) { return Rectangle(dc, 10, 20, 110, 220); }, {{"StrokeAndFillPath", F}},
         "StrokeAndFillPath\nFillPath\nStrokePath\n", TRUE},
        {"ellipse", [](HDC dc) { return Ellipse(dc, 10, 20, 110, 220); },
         {{"StrokeAndFillPath", F}, {"StrokeAndFillPath", F}},
         "StrokeAndFillPath\nStrokeAndFillPath\nFillPath\nStrokePath\n", TRUE},
        {"ellipse, everything declined", [](HDC dc) { return Ellipse(dc, 10, 20, 110, 220); },
         {{"StrokeAndFillPath", F}, {"StrokeAndFillPath", F}, {"FillPath", F}, {"StrokePath", F}},
         "StrokeAndFillPath\nStrokeAndFillPath\nFillPath\nBitBlt\nStrokePath\nFillPath\n", TRUE},
        {"polyline",
         [](HDC dc) {
             const POINT pts[] = {{10, 10}, {200, 40}};
             return Polyline(dc, pts, 2);
         },
         {{"StrokePath", F}}, "StrokePath\nFillPath\n", TRUE},
        {"polyline, fill of the widened line declined too",
         [](HDC dc) {
             const POINT pts[] = {{10, 10}, {200, 40}, {60, 90}};
             return Polyline(dc, pts, 3);
         },
         {{"StrokePath", F}, {"FillPath", F}}, "StrokePath\nFillPath\nBitBlt\n", TRUE},
        {"failed at once", [](HDC dc) { return Rectangle(dc, 10, 20, 110, 220); }, {{"StrokeAndFillPath", E}},
         "StrokeAndFillPath\n", FALSE},
        {"failed fill", [](HDC dc) { return Rectangle(dc, 10, 20, 110, 220); },
         {{"StrokeAndFillPath", F}, {"FillPath", E}}, "StrokeAndFillPath\nFillPath\n", FALSE},
        {"declined by every call", [](HDC dc) { return Rectangle(dc, 10, 20, 110, 220); },
         {{"StrokeAndFillPath", F}, {"FillPath", F}, {"BitBlt", F}}, "StrokeAndFillPath\nFillPath\nBitBlt\n", FALSE},
    };
    for (const auto& c : kCases) {
        Clear();
        for (const auto& [call, answer] : c.answers) {
            Answer(call, answer);
        }
        EXPECT_EQ(c.draw(dc_), c.result) << c.what;
        EXPECT_EQ(Calls(Log()), c.calls) << c.what << "\n" << Log();
    }
    // The simpler calls carry the shape: the flattened ellipse without
    // curves, the fill of a rectangle its points.
    Clear();
    Answer("StrokeAndFillPath", F);
    Answer("StrokeAndFillPath", F);
    ASSERT_TRUE(Ellipse(dc_, 10, 20, 110, 220));
    const std::string log = Log();
    const size_t second = log.find("\nStrokeAndFillPath");
    ASSERT_NE(second, std::string::npos);
    EXPECT_EQ(log.substr(0, second).find(" 24:"), log.find(" 24:")) << "the first call has curves";
    EXPECT_EQ(log.find(" 24:", second), std::string::npos) << "the others have none\n" << log;
    Clear();
    Answer("StrokeAndFillPath", F);
    ASSERT_TRUE(Rectangle(dc_, 10, 20, 110, 220));
    EXPECT_NE(Log().find("FillPath mix=3341 mode=1 8:(160,320)(1760,320)(1760,3520)(160,3520)\n"), std::string::npos)
        << Log();
    // A fill GDI paints itself goes as the brush (PATCOPY) clipped to the
    // path's pixels.
    Clear();
    HGDIOBJ old = SelectObject(dc_, GetStockObject(NULL_PEN));
    Answer("FillPath", F);
    ASSERT_TRUE(Rectangle(dc_, 10, 20, 110, 220));
    EXPECT_EQ(Log().substr(Log().find("\n") + 1),
              "BitBlt rop=61680 at=10,20,110,220 src=- clip=3 region= 8:(160,320)(1760,320)(1760,3520)(160,3520)\n")
        << Log();
    SelectObject(dc_, old);
    // A declined stroke is widened and filled in winding mode.
    Clear();
    HPEN wide = CreatePen(PS_SOLID, 9, RGB(0, 0, 255));
    old = SelectObject(dc_, wide);
    const POINT pts[] = {{10, 10}, {200, 40}};
    Answer("StrokePath", F);
    ASSERT_TRUE(Polyline(dc_, pts, 2));
    EXPECT_NE(Log().find("StrokePath w=9"), std::string::npos) << Log();
    EXPECT_NE(Log().find("\nFillPath mix=3341 mode=2 "), std::string::npos) << Log();
    // Its fill declined as well, GDI paints the union of the widened
    // pieces: every pixel within the pen's half width of the line, where
    // the pieces overlap too (near the ends, a disc over the band).
    Clear();
    Answer("StrokePath", F);
    Answer("FillPath", F);
    ASSERT_TRUE(Polyline(dc_, pts, 2));
    const std::string painted = Log();
    const size_t regionAt = painted.find(" region=");
    ASSERT_NE(regionAt, std::string::npos) << painted;
    // The rectangles of the region: " 8:(l,t)(r,t)(r,b)(l,b)" in 28.4.
    std::vector<RECT> rects;
    for (size_t at = painted.find(" 8:(", regionAt); at != std::string::npos; at = painted.find(" 8:(", at + 1)) {
        long l, t, r, b;
        if (std::sscanf(painted.c_str() + at, " 8:(%ld,%ld)(%ld,%*d)(%*d,%ld)", &l, &t, &r, &b) ==
            4) {
            rects.push_back(RECT{LONG(l / 16), LONG(t / 16), LONG(r / 16), LONG(b / 16)});
        }
    }
    ASSERT_FALSE(rects.empty()) << painted;
    const auto inside = [&](int x, int y) {
        for (const RECT& r : rects) {
            if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) {
                return true;
            }
        }
        return false;
    };
    // Pixels whose centres lie within 3 pixels of the line (the pen's half
    // width is 4.5), checked along it, ends included.
    for (int i = 0; i <= 20; ++i) {
        const double x = 10 + 190.0 * i / 20, y = 10 + 30.0 * i / 20;
        for (const double d : {-3.0, 0.0, 3.0}) {
            const double px = x - d * 30 / 192.4, py = y + d * 190 / 192.4; // across the line
            EXPECT_TRUE(inside(int(std::floor(px)), int(std::floor(py)))) << px << "," << py << "\n" << painted;
        }
    }
    EXPECT_FALSE(inside(100, 80));
    SelectObject(dc_, old);
    DeleteObject(wide);
    // A long one-pixel line declined twice is one scan of its widened
    // pieces by the non-zero rule: a wave of 1,000 points paints every
    // pixel whose centre lies within 0.45 of the line in its region and none
    // farther than 0.55. (Its speed is bench_gdi's DeclinedStrokeAndFill.)
    std::vector<POINT> wave;
    for (int i = 0; i < 1000; ++i) {
        wave.push_back(POINT{100 + i, LONG(std::lround(1000 + 600 * std::sin(i * 0.02)))});
    }
    Clear();
    Answer("StrokePath", F);
    Answer("FillPath", F);
    ASSERT_TRUE(Polyline(dc_, wave.data(), int(wave.size())));
    const std::string waved = Log();
    ASSERT_EQ(Calls(waved), "StrokePath\nFillPath\nBitBlt\n");
    std::vector<std::vector<bool>> region(1700, std::vector<bool>(1200, false));
    for (size_t at = waved.find(" 8:(", waved.find(" region=")); at != std::string::npos;
         at = waved.find(" 8:(", at + 1)) {
        long l, t, r, b;
        ASSERT_EQ(std::sscanf(waved.c_str() + at, " 8:(%ld,%ld)(%ld,%*d)(%*d,%ld)", &l, &t, &r, &b),
                  4);
        for (long y = t / 16; y < b / 16; ++y) {
            for (long x = l / 16; x < r / 16; ++x) {
                ASSERT_TRUE(y >= 0 && y < 1700 && x >= 0 && x < 1200) << x << "," << y;
                region[size_t(y)][size_t(x)] = true;
            }
        }
    }
    int missing = 0, stray = 0;
    for (int y = 350; y < 1650; ++y) {
        for (int x = 95; x < 1105; ++x) {
            double d = 1e9;
            for (int i = std::max(0, x - 102); i <= std::min(998, x - 98); ++i) {
                const POINT a = wave[size_t(i)], b = wave[size_t(i) + 1];
                const double dx = b.x - a.x, dy = b.y - a.y;
                const double t = std::clamp(((x + 0.5 - a.x) * dx + (y + 0.5 - a.y) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
                d = std::min(d, std::hypot(x + 0.5 - (a.x + t * dx), y + 0.5 - (a.y + t * dy)));
            }
            missing += d <= 0.45 && !region[size_t(y)][size_t(x)];
            stray += d >= 0.55 && region[size_t(y)][size_t(x)];
        }
    }
    EXPECT_EQ(missing, 0);
    EXPECT_EQ(stray, 0);
    // Whatever fails, no drawing call answers DDI_ERROR.
    const std::function<BOOL(HDC)> kDraws[] = {
        [](HDC dc) { return Rectangle(dc, 1, 2, 30, 40); },
        [](HDC dc) { return Ellipse(dc, 1, 2, 30, 40); },
        [](HDC dc) {
            const POINT p[] = {{1, 1}, {20, 5}, {9, 30}};
            return Polygon(dc, p, 3);
        },
        [](HDC dc) {
            const POINT p[] = {{1, 1}, {20, 5}};
            return Polyline(dc, p, 2);
        },
        [](HDC dc) { return PatBlt(dc, 1, 2, 30, 40, PATCOPY); },
    };
    for (const auto& draw : kDraws) {
        Clear();
        for (const char* call : {"StrokeAndFillPath", "StrokePath", "FillPath", "BitBlt"}) {
            Answer(call, E);
        }
        EXPECT_EQ(draw(dc_), FALSE) << Log();
    }
}

// A clip region reaches the driver as Windows keeps a region (RGNDATA's
// order): its rectangles in bands from top to bottom, a band's rectangles
// of one top and one bottom, left to right and apart; two touching bands
// differ (equal ones are one band). They cover exactly the pixels of the
// boolean grid that the region's random steps make, none twice.
TEST_F(PrinterDraw, AClipRegionReachesTheDriverInBandsCoveringItsPixels) {
    OpenPage();
    std::mt19937 random(77031);
    int complex = 0;
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(::testing::Message() << "round " << round);
        auto [region, grid] = gdi_test::RandomRegion(random, 16 + round, round % 2 ? 6 : 1);
        if (SelectClipRgn(dc_, region) != COMPLEXREGION) {
            DeleteObject(region);
            continue; // one rectangle goes as DC_RECT, no region
        }
        ++complex;
        Clear();
        ASSERT_TRUE(PatBlt(dc_, 0, 0, 100, 100, PATCOPY));
        const std::vector<RECT> rects = RegionOf(Log());
        ASSERT_GT(rects.size(), 1u) << Log();
        size_t band = 0, above = 0, aboveEnd = 0; // this band's first, the band above it
        for (size_t i = 1; i <= rects.size(); ++i) {
            if (i < rects.size() && rects[i].top == rects[band].top) {
                EXPECT_EQ(rects[i].bottom, rects[band].bottom) << i;
                EXPECT_GT(rects[i].left, rects[i - 1].right) << "left to right, apart: " << i;
                continue;
            }
            if (aboveEnd > above && rects[above].bottom == rects[band].top) {
                const bool same =
                    i - band == aboveEnd - above &&
                    std::equal(rects.begin() + ptrdiff_t(band), rects.begin() + ptrdiff_t(i),
                               rects.begin() + ptrdiff_t(above), [](const RECT& p, const RECT& q) {
                                   return p.left == q.left && p.right == q.right;
                               });
                EXPECT_FALSE(same) << "touching bands at " << rects[band].top << " are equal";
            }
            if (i < rects.size()) {
                EXPECT_GE(rects[i].top, rects[band].bottom)
                    << "bands go down without overlapping: " << i;
            }
            above = band;
            aboveEnd = i;
            band = i;
        }
        gdi_test::Grid painted;
        ASSERT_TRUE(GridOf(rects, painted)) << "overlapping rectangles\n" << Log();
        EXPECT_TRUE(painted.on == grid.on);
        SelectClipRgn(dc_, nullptr);
        DeleteObject(region);
    }
    EXPECT_GE(complex, 6);
}

// A declined stroke and fill under a clip, painted by GDI through
// DrvBitBlt: each region it paints (the fill's, then the widened
// outline's) is the one it paints without the clip, cut to the clip's
// pixels, under a rectangle clip and under random region clips: scanning
// only the rows and columns of the clip's box loses no pixel of either.
TEST_F(PrinterDraw, ADeclinedStrokeAndFillUnderAClipPaintsItsPixelsWithinTheClip) {
    OpenPage();
    constexpr double kPi = 3.14159265358979323846;
    std::vector<POINT> star;
    for (int i = 0; i < 10; ++i) {
        const double r = i % 2 ? 9 : 22, a = 2 * kPi * i / 10;
        star.push_back(POINT{LONG(std::lround(24 + r * std::cos(a))),
                             LONG(std::lround(24 + r * std::sin(a)))});
    }
    // The fill's and the outline's regions, in a grid each; an empty one
    // when nothing is left to paint, which GDI does not hand the driver.
    const auto paint = [&](std::vector<gdi_test::Grid>& regions) {
        Clear();
        for (const char* call : {"StrokeAndFillPath", "FillPath", "StrokePath", "FillPath"}) {
            Answer(call, FALSE);
        }
        regions.assign(2, gdi_test::Grid{});
        ASSERT_TRUE(Polygon(dc_, star.data(), int(star.size())));
        const std::string log = Log();
        const size_t stroke = log.find("\nStrokePath ");
        ASSERT_NE(stroke, std::string::npos) << log;
        for (size_t k = 0; k < 2; ++k) {
            const std::string part = k ? log.substr(stroke + 1) : log.substr(0, stroke + 1);
            const std::vector<std::string> blts = LinesOf(part, "BitBlt");
            ASSERT_LE(blts.size(), 1u) << log;
            if (!blts.empty()) {
                ASSERT_TRUE(GridOf(RegionOf(blts[0]), regions[k])) << blts[0];
            }
        }
    };
    std::vector<gdi_test::Grid> whole, clipped;
    paint(whole);
    ASSERT_EQ(Calls(Log()), "StrokeAndFillPath\nFillPath\nBitBlt\nStrokePath\nFillPath\nBitBlt\n")
        << Log();
    std::mt19937 random(5150);
    int cut = 0; // regions the clip leaves complex
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(::testing::Message() << "round " << round);
        gdi_test::Grid clip;
        HRGN region = nullptr;
        if (round == 0) {
            const RECT r{10, 5, 31, 40};
            ASSERT_EQ(IntersectClipRect(dc_, r.left, r.top, r.right, r.bottom), SIMPLEREGION);
            clip = gdi_test::Grid::Of(r);
        } else {
            std::tie(region, clip) = gdi_test::RandomRegion(random, 12 + round);
            ASSERT_NE(SelectClipRgn(dc_, region), ERROR);
        }
        paint(clipped);
        for (size_t k = 0; k < 2; ++k) {
            const gdi_test::Grid want = whole[k].With(RGN_AND, clip);
            EXPECT_TRUE(clipped[k].on == want.on) << (k ? "outline" : "fill");
            cut += want.Kind() == COMPLEXREGION;
        }
        SelectClipRgn(dc_, nullptr);
        if (region != nullptr) {
            DeleteObject(region);
        }
    }
    EXPECT_GE(cut, 6);
}

// A hatch is one table on a bitmap and on a printer: the pixels a memory
// context paints in the hatch's colour are the ink (the 0 bits) of the
// 1-bit pattern the printer's driver is asked to realise. The pattern's
// colour 0 is the brush's own and colour 1 the DC's background colour, as
// a driver translating colour 0 for the brush's foreground expects. Under
// TRANSPARENT the gaps keep what lies below, through PatBlt and FillRect
// alike: on a bitmap the pixel is left, to a driver the ROP4's background
// half (where the hatch has no line) is the destination's (0xAA).
TEST_F(PrinterDraw, HatchesAreOneTableOnBitmapsAndPrinters) {
    OpenPage();
    HDC memory = CreateCompatibleDC(nullptr);
    BITMAPINFO info{};
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), 8, -8, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    HBITMAP dib = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(dib, nullptr);
    HGDIOBJ oldBitmap = SelectObject(memory, dib);
    const COLORREF kBack = RGB(0x10, 0x20, 0x30), kBelow = RGB(0x55, 0x66, 0x77);
    for (const int mode : {OPAQUE, TRANSPARENT})
    for (const bool fillRect : {false, true})
    for (int style = HS_HORIZONTAL; style <= HS_DIAGCROSS; ++style) {
        SCOPED_TRACE(::testing::Message() << (mode == OPAQUE ? "OPAQUE " : "TRANSPARENT ")
                                          << (fillRect ? "FillRect " : "PatBlt ") << "hatch " << style);
        HBRUSH hatch = CreateHatchBrush(style, RGB(255, 0, 0));
        for (HDC dc : {dc_, memory}) {
            SetBkColor(dc, kBack);
            SetBkMode(dc, mode);
        }
        HGDIOBJ oldPrinter = SelectObject(dc_, hatch), oldMemory = SelectObject(memory, hatch);
        const RECT box{0, 0, 8, 8};
        const auto paint = [&](HDC dc) {
            return fillRect ? FillRect(dc, &box, hatch) != 0 : PatBlt(dc, 0, 0, 8, 8, PATCOPY) != FALSE;
        };
        Clear();
        ASSERT_TRUE(paint(dc_));
        // "RealizeBrush hatch=N rows=r0,...,r7 src=1:8x8 table=..."
        const std::string log = Log();
        const size_t rowsAt = log.find("rows=");
        ASSERT_NE(rowsAt, std::string::npos) << log;
        EXPECT_NE(log.find(" table=0000ff,302010\n"), std::string::npos) << log;
        EXPECT_NE(log.find(mode == OPAQUE ? "BitBlt rop=61680 " : "BitBlt rop=43760 "), std::string::npos) << log;
        std::vector<int> rows;
        for (size_t at = rowsAt + 5; rows.size() < 8; at = log.find(',', at) + 1) {
            rows.push_back(std::stoi(log.substr(at)));
        }
        HBRUSH below = CreateSolidBrush(kBelow);
        FillRect(memory, &box, below);
        DeleteObject(below);
        ASSERT_TRUE(paint(memory));
        for (int y = 0; y < 8; ++y) {
            for (int x = 0; x < 8; ++x) {
                const BYTE* p = static_cast<const BYTE*>(bits) + y * 24 + 3 * x;
                const COLORREF got = RGB(p[2], p[1], p[0]);
                const bool ink = ((rows[size_t(y)] >> (7 - x)) & 1) == 0;
                EXPECT_EQ(got, ink ? RGB(255, 0, 0) : mode == OPAQUE ? kBack : kBelow) << x << "," << y;
            }
        }
        SelectObject(dc_, oldPrinter);
        SelectObject(memory, oldMemory);
        DeleteObject(hatch);
    }
    SelectObject(memory, oldBitmap);
    DeleteObject(dib);
    DeleteDC(memory);
}

// A blt's source reaches the driver in its own format, as Windows hands it
// (the recorder's palette is PAL_RGB: red in a colour's least significant
// byte, so that an entry reads 0x00bbggrr):
// 1, 4 and 8 bits with a table of the device's colours (a monochrome
// bitmap's 0 bits in the DC's text colour, its 1 bits in the background
// colour), 16 and 24 bits without one.
TEST_F(PrinterDraw, BltSourcesKeepTheirFormatAndColourTable) {
    OpenPage();
    struct Dib {
        BITMAPINFOHEADER h;
        RGBQUAD colours[256];
    };
    const auto header = [](int bits, int used) {
        Dib d{};
        d.h = {sizeof(BITMAPINFOHEADER), 3, -2, 1, WORD(bits), BI_RGB, 0, 0, 0, DWORD(used), 0};
        return d;
    };
    Dib one = header(1, 2), four = header(4, 3), eight = header(8, 3), sixteen = header(16, 0),
        rgb = header(24, 0);
    one.colours[0] = RGBQUAD{0x30, 0x20, 0x10, 0}; // 0x102030
    one.colours[1] = RGBQUAD{0xFF, 0xFF, 0xFF, 0};
    for (Dib* d : {&four, &eight}) {
        d->colours[0] = RGBQUAD{0, 0, 0xFF, 0}; // red
        d->colours[1] = RGBQUAD{0, 0xFF, 0, 0}; // green
        d->colours[2] = RGBQUAD{0xFF, 0, 0, 0}; // blue
    }
    // Two rows of up to 12 bytes (3 pixels of 24 bits); the first bytes serve the narrower formats.
    const BYTE bits[24] = {0xA0, 0, 0, 0, 0x40, 0, 0, 0, 0x12, 0x10, 0, 0, 0x21, 0x00, 0, 0};
    const struct {
        const char* what;
        Dib* info;
        const char* source; // as the driver's record shows it
    } kCases[] = {
        {"1 bit", &one, " src=1:3x2 table=302010,ffffff"},
        {"4 bits", &four, " src=2:3x2 table=0000ff,00ff00,ff0000,000000,000000,000000,000000,000000,000000,"
                          "000000,000000,000000,000000,000000,000000,000000"},
        {"16 bits", &sixteen, " src=4:3x2"},
        {"24 bits", &rgb, " src=5:3x2"},
    };
    for (const auto& c : kCases) {
        Clear();
        EXPECT_EQ(StretchDIBits(dc_, 10, 10, 3, 2, 0, 0, 3, 2, bits, reinterpret_cast<BITMAPINFO*>(c.info),
                                DIB_RGB_COLORS, SRCCOPY),
                  2)
            << c.what;
        EXPECT_NE(Log().find("BitBlt rop=52428 at=10,10,13,12 from=0,0" + std::string(c.source) + " clip="),
                  std::string::npos)
            << c.what << "\n" << Log();
    }
    // Eight bits: a table of all 256 values, the first three the DIB's.
    Clear();
    EXPECT_EQ(StretchDIBits(dc_, 10, 10, 6, 4, 0, 0, 3, 2, bits, reinterpret_cast<BITMAPINFO*>(&eight),
                            DIB_RGB_COLORS, SRCCOPY),
              2);
    const std::string stretched = Log();
    EXPECT_NE(stretched.find("StretchBlt at=10,10,16,14 from=0,0,3,2 src=3:3x2 table=0000ff,00ff00,ff0000,000000,"),
              std::string::npos)
        << stretched;
    const size_t table = stretched.find("table=");
    ASSERT_NE(table, std::string::npos);
    const std::string entries = stretched.substr(table, stretched.find('\n', table) - table);
    EXPECT_EQ(std::count(entries.begin(), entries.end(), ','), 255) << "256 entries";
    // A monochrome bitmap from a memory DC: the DC's text and background.
    HDC memory = CreateCompatibleDC(nullptr);
    const WORD rows[2] = {0x00A0, 0x0040};
    HBITMAP mono = CreateBitmap(3, 2, 1, 1, rows);
    HGDIOBJ old = SelectObject(memory, mono);
    SetTextColor(dc_, RGB(0, 0, 255));
    SetBkColor(dc_, RGB(255, 255, 0));
    Clear();
    EXPECT_TRUE(BitBlt(dc_, 20, 20, 3, 2, memory, 0, 0, SRCCOPY));
    EXPECT_NE(Log().find(" src=1:3x2 table=ff0000,00ffff "), std::string::npos) << Log();
    SelectObject(memory, old);
    DeleteObject(mono);
    DeleteDC(memory);
}

// Fonts of the printer DC: the stock fonts, on a fresh DC and selected, are
// their faces at Windows' cell heights (pixels at 96 dpi) scaled to the
// device's 200 dpi, as a device realises a logical font; their measures
// are FreeType's on the same face file at that cell, and a line drawn
// reaches the driver in that face at that size.
struct FaceMeasure {
    double em = 0;     // pixels per em
    LONG ascent = 0, descent = 0;
    LONG width = 0;    // of the text, each advance rounded
};
FaceMeasure MeasureFace(const char* file, LONG cell, const std::u16string& text) {
    FaceMeasure m;
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    if (FT_Init_FreeType(&library) == 0 && FT_New_Face(library, file, 0, &face) == 0) {
        const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
        const double winAscent = os2 != nullptr ? os2->usWinAscent : face->ascender;
        const double winDescent = os2 != nullptr ? os2->usWinDescent : -face->descender;
        const double scale = cell / (winAscent + winDescent);
        m.em = face->units_per_EM * scale;
        m.ascent = LONG(std::lround(winAscent * scale));
        m.descent = LONG(std::lround(winDescent * scale));
        if (FT_Set_Char_Size(face, FT_F26Dot6(std::lround(m.em * 64)), FT_F26Dot6(std::lround(m.em * 64)), 72,
                             72) == 0) {
            for (char16_t c : text) {
                if (FT_Load_Char(face, c, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) == 0) {
                    m.width += LONG((face->glyph->advance.x + 32) >> 6);
                }
            }
        }
    }
    if (face != nullptr) {
        FT_Done_Face(face);
    }
    if (library != nullptr) {
        FT_Done_FreeType(library);
    }
    return m;
}

TEST_F(PrinterDraw, StockFontsDrawAndMeasureAtTheirCellHeightsOnTheDevice) {
    const std::string dejavu = "/usr/share/fonts/truetype/dejavu/";
    const struct {
        int index; // -1: the fresh DC's own font
        const char* file;
        int cell; // Windows' cell height at 96 dpi
        int weight;
    } kFonts[] = {
        {-1, "DejaVuSans-Bold.ttf", 16, FW_BOLD},          {SYSTEM_FONT, "DejaVuSans-Bold.ttf", 16, FW_BOLD},
        {DEFAULT_GUI_FONT, "DejaVuSans.ttf", 13, FW_NORMAL}, {ANSI_VAR_FONT, "DejaVuSans.ttf", 13, FW_NORMAL},
        {ANSI_FIXED_FONT, "DejaVuSansMono.ttf", 13, FW_NORMAL},
        {SYSTEM_FIXED_FONT, "DejaVuSansMono.ttf", 15, FW_NORMAL},
    };
    const std::u16string text = u"Hello, World";
    const int dpi = GetDeviceCaps(dc_, LOGPIXELSY);
    ASSERT_EQ(dpi, 200); // the recorder's device
    OpenPage();
    for (const auto& f : kFonts) {
        SCOPED_TRACE(::testing::Message() << "stock font " << f.index);
        const LONG cell = LONG(std::lround(f.cell * double(dpi) / 96));
        const FaceMeasure want = MeasureFace((dejavu + f.file).c_str(), cell, text);
        ASSERT_GT(want.em, 0) << f.file;
        HGDIOBJ old = f.index >= 0 ? SelectObject(dc_, GetStockObject(f.index)) : nullptr;
        TEXTMETRICW tm{};
        ASSERT_TRUE(GetTextMetricsW(dc_, &tm));
        EXPECT_EQ(tm.tmAscent, want.ascent);
        EXPECT_EQ(tm.tmDescent, want.descent);
        EXPECT_EQ(tm.tmHeight, want.ascent + want.descent);
        EXPECT_NEAR(tm.tmHeight, cell, 1);
        SIZE size{};
        ASSERT_TRUE(GetTextExtentPoint32W(dc_, text.c_str(), int(text.size()), &size));
        EXPECT_EQ(size.cx, want.width);
        EXPECT_EQ(size.cy, tm.tmHeight);
        RECT box{0, 0, 2000, 400};
        EXPECT_EQ(DrawTextW(dc_, text.c_str(), -1, &box, DT_CALCRECT | DT_SINGLELINE), tm.tmHeight);
        EXPECT_EQ(box.right, want.width);
        // Drawn: the driver gets the face at the cell's em.
        Clear();
        ASSERT_TRUE(TextOutW(dc_, 100, 100, text.c_str(), int(text.size())));
        box = RECT{100, 300, 2000, 700};
        EXPECT_GT(DrawTextW(dc_, text.c_str(), -1, &box, DT_SINGLELINE), 0);
        const std::string log = Log();
        char em[32];
        std::snprintf(em, sizeof em, "%.2f", want.em);
        const std::string line = "TextOut count=" + std::to_string(text.size()) +
                                 " family=DejaVu Sans" + (std::string(f.file).find("Mono") != std::string::npos ? " Mono" : "") +
                                 " weight=" + std::to_string(f.weight) + " em=";
        size_t at = 0;
        int lines = 0;
        while ((at = log.find(line, at)) != std::string::npos) {
            at += line.size();
            EXPECT_NEAR(std::stod(log.substr(at)), want.em, 0.02) << log;
            ++lines;
        }
        EXPECT_EQ(lines, 2) << log;
        if (old != nullptr) {
            SelectObject(dc_, old);
        }
    }
}

// GDI numbers each font realisation (FONTOBJ's iUniq) so that a driver may
// keep what it made of a glyph under the number: the same font drawn
// again, or made again from the same record, has its number; a font of the
// same em that differs only in its width, its turn or its face has a
// number of its own.
TEST_F(PrinterDraw, EachFontRealisationHasANumberOfItsOwn) {
    OpenPage();
    auto numberOf = [&](LONG width, LONG escapement, const char16_t* face) {
        LOGFONTW lf{};
        lf.lfHeight = -80;
        lf.lfWidth = width;
        lf.lfEscapement = lf.lfOrientation = escapement;
        std::copy(face, face + std::char_traits<char16_t>::length(face), lf.lfFaceName);
        HFONT font = CreateFontIndirectW(&lf);
        HGDIOBJ old = SelectObject(dc_, font);
        Clear();
        EXPECT_TRUE(TextOutW(dc_, 100, 300, u"Hg", 2));
        SelectObject(dc_, old);
        DeleteObject(font);
        const std::string log = Log();
        const size_t at = log.find(" uniq=");
        EXPECT_NE(at, std::string::npos) << log;
        return at == std::string::npos ? 0ul : std::stoul(log.substr(at + 6));
    };
    const unsigned long natural = numberOf(0, 0, u"DejaVu Sans");
    EXPECT_NE(natural, 0u);
    EXPECT_LE(natural, 0xFFFFu); // beside a 16-bit character in a driver's glyph codes
    EXPECT_EQ(numberOf(0, 0, u"DejaVu Sans"), natural);
    const unsigned long wide = numberOf(60, 0, u"DejaVu Sans");
    const unsigned long narrow = numberOf(10, 0, u"DejaVu Sans");
    const unsigned long turned = numberOf(0, 300, u"DejaVu Sans");
    const unsigned long serif = numberOf(0, 0, u"DejaVu Serif");
    const std::vector<unsigned long> numbers = {natural, wide, narrow, turned, serif};
    for (size_t i = 0; i < numbers.size(); ++i) {
        for (size_t j = i + 1; j < numbers.size(); ++j) {
            EXPECT_NE(numbers[i], numbers[j]) << i << " and " << j;
        }
    }
    EXPECT_EQ(numberOf(60, 0, u"DejaVu Sans"), wide);
    EXPECT_EQ(numberOf(0, 300, u"DejaVu Sans"), turned);
}

} // namespace
