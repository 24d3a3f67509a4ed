// The printer DC: GDI's own calls (CreateDCW, StartDocW, StartPage, EndPage,
// EndDoc, AbortDoc, ResetDCW, ExtEscape, DeleteDC) driving the graphics
// library as loaded from the printer's driver folder, the interface
// library's document events around them (a test config library records
// them), and a page drawn through the DC's calls printing the very bytes
// GDI's host gives for the same drawing through the DDI.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>

#include "engine_fixture.h"
#include "gdidraw.h"
#include "gditext.h"
#include "krnv.h"
#include "vast/gdi_driver.h"
#include "vast/gdi_host.h"
#include "win32/printdc.h"

namespace vast::testing {
namespace {

namespace gh = vast::gdihost;

class PrinterDc : public EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        PrinterFixture f = Fixture(kPrinter);
        f.configFile = u"docevtest.dll";
        AddPrinter(f);
        config_ = LoadLibraryW(u"C:\\drv\\docevtest.dll");
        ASSERT_NE(config_, nullptr);
        Config<void (*)(int)>("DocevClear")(0);
        vast::gdi::ClearDocumentEvents();
    }
    void TearDown() override {
        if (config_ != nullptr) {
            FreeLibrary(config_);
        }
        EngineTest::TearDown();
    }
    template <typename F> F Config(const char* name) {
        return reinterpret_cast<F>(GetProcAddress(config_, name));
    }
    std::string Events() { return Config<const char* (*)()>("DocevLog")(); }
    int Outstanding() { return Config<int (*)()>("DocevOutstanding")(); }
    // GDI's record: event numbers and answers.
    static std::string Record() {
        std::string s;
        for (const auto& r : vast::gdi::DocumentEvents()) {
            s += std::to_string(r.event) + ":" + std::to_string(r.answer) + " ";
        }
        return s;
    }
    HDC Create(const std::vector<BYTE>& devmode) {
        return CreateDCW(nullptr, kPrinter, nullptr,
                         reinterpret_cast<const DEVMODEW*>(devmode.data()));
    }

    // A document of one page drawn through a printer DC's calls: its job's
    // id, or 0 when a call of the document failed.
    int PrintThroughDc(const std::vector<BYTE>& devmode, LPCWSTR name,
                       const std::function<void(HDC)>& draw) {
        HDC printer = Create(devmode);
        EXPECT_NE(printer, nullptr);
        if (printer == nullptr) {
            return 0;
        }
        DOCINFOW info = {sizeof info, name, nullptr, nullptr, 0};
        const int job = StartDocW(printer, &info);
        bool ok = job > 0 && StartPage(printer) > 0;
        if (ok) {
            draw(printer);
            ok = EndPage(printer) > 0 && EndDoc(printer) > 0;
        }
        EXPECT_TRUE(ok) << "the document's calls";
        EXPECT_TRUE(DeleteDC(printer));
        return ok ? job : 0;
    }

    // The job of one page drawn through GDI's host, then the job of the
    // same page drawn through the DC's calls, at the same time of day: the
    // same bytes. `dcJob` (may be null) gets the DC's job.
    void SamePage(const std::function<void(const gh::GdiHost&)>& host,
                  const std::function<void(HDC)>& dc, std::vector<BYTE>* dcJob = nullptr) {
        std::vector<BYTE> beforeBytes, afterBytes;
        std::vector<BYTE>* before = &beforeBytes;
        std::vector<BYTE>* after = dcJob != nullptr ? dcJob : &afterBytes;
        const std::vector<BYTE> devmode = Devmode(HostOptions());
        const SYSTEMTIME noon = {2026, 3, 0, 12, 12, 0, 0, 0};
        ASSERT_TRUE(SetClockTime(noon));
        FreezeClock(true);
        {
            gh::GdiHost h(HostOptions());
            h.Devmode() = devmode;
            ASSERT_TRUE(h.Load() && h.EnablePdev() && h.EnableSurface()) << h.FailedCall();
            ASSERT_TRUE(h.StartDoc(u"Same page") && h.StartPage());
            host(h);
            if (HasFatalFailure()) {
                return;
            }
            ASSERT_TRUE(h.SendPage() && h.EndDoc()) << h.FailedCall();
            *before = JobData(h.JobId());
        }
        ASSERT_TRUE(SetClockTime(noon));
        const int job = PrintThroughDc(devmode, u"Same page", dc);
        ASSERT_GT(job, 0);
        *after = JobData(DWORD(job));
        ASSERT_FALSE(before->empty());
        ExpectSameJob(*before, *after);
    }

    // The two jobs are equal, or where they first differ.
    static void ExpectSameJob(const std::vector<BYTE>& before, const std::vector<BYTE>& after) {
        EXPECT_EQ(after.size(), before.size());
        if (after == before) {
            return;
        }
        size_t at = 0;
        while (at < after.size() && at < before.size() && after[at] == before[at]) {
            ++at;
        }
        std::string near;
        for (size_t i = at >= 16 ? at - 16 : 0; i < at + 16 && i < after.size() && i < before.size();
             ++i) {
            near += std::to_string(before[i]) + "/" + std::to_string(after[i]) + " ";
        }
        ADD_FAILURE() << "the job bytes differ, first at " << at << " of " << after.size() << ": "
                      << near;
    }

    HMODULE config_ = nullptr;
};

TEST_F(PrinterDc, TheConfigLibraryGetsGdisEventsInOrder) {
    InstallEngine("vastdraw");
    const std::vector<BYTE> devmode = Devmode(HostOptions());
    HDC dc = Create(devmode);
    ASSERT_NE(dc, nullptr);
    EXPECT_EQ(GetDeviceCaps(dc, TECHNOLOGY), DT_RASPRINTER);
    EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSX), 600);
    EXPECT_EQ(Outstanding(), 0) << "the devmode handed at CREATEDCPRE came back";
    DOCINFOW info = {sizeof info, u"Events", nullptr, nullptr, 0};
    const int job = StartDocW(dc, &info);
    ASSERT_GT(job, 0);
    ASSERT_GT(StartPage(dc), 0);
    ASSERT_GT(EndPage(dc), 0);
    DWORD fax = 7;
    EXPECT_GE(ExtEscape(dc, 0x5009, 0, nullptr, sizeof fax, reinterpret_cast<LPSTR>(&fax)), 0);
    ASSERT_GT(EndDoc(dc), 0);
    HDC reset = ResetDCW(dc, reinterpret_cast<const DEVMODEW*>(devmode.data()));
    EXPECT_EQ(reset, dc);
    EXPECT_EQ(Outstanding(), 0) << "the devmode handed at RESETDCPRE came back";
    ASSERT_TRUE(DeleteDC(dc));

    const std::string p = std::to_string(sizeof(void*));
    const std::string j = std::to_string(job);
    EXPECT_EQ(Events(), "1 nodc in=" + std::to_string(sizeof(DOCEVENT_CREATEDCPRE)) + " out=" + p +
                            " devmode\n"
                            "2 dc in=" + p + " out=0 freed\n"
                            "11 dc in=" + std::to_string(sizeof(DOCEVENT_ESCAPE)) +
                            " out=0 escape 20489\n"
                            "5 dc in=" + p + " out=0 \"Events\" escape=1\n"
                            "13 dc in=4 out=0 job=" + j + "\n"
                            "6 dc in=0 out=0\n"
                            "7 dc in=0 out=0\n"
                            "11 dc in=" + std::to_string(sizeof(DOCEVENT_ESCAPE)) +
                            " out=0 escape 20489\n"
                            "8 dc in=0 out=0\n"
                            "12 dc in=0 out=0\n"
                            "3 dc in=" + p + " out=" + p + "\n"
                            "4 dc in=" + p + " out=0 freed\n"
                            "10 dc in=0 out=0\n");
    EXPECT_EQ(Record(), "1:1 2:1 11:0 5:1 13:1 6:1 7:1 11:0 8:1 12:0 3:1 4:1 10:1 ");
    auto jobs = SpoolJobs();
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].state, JobRecord::Spooled);
    EXPECT_EQ(jobs[0].pages, 1u);
}

// Without a devmode the DC takes the interface library's default one, and
// the printer's when the library has none or hands a devmode larger than
// the size it named.
TEST_F(PrinterDc, WithoutADevmodeTheInterfaceLibrarysDefaultServes) {
    InstallEngine("vastdraw");
    std::vector<BYTE> devmode = Devmode(HostOptions());
    auto* dm = reinterpret_cast<DEVMODEW*>(devmode.data());
    // A printer whose own default devmode asks 2 copies.
    const char16_t* printer = u"Vast Color defaults";
    PrinterFixture f = Fixture(printer);
    f.configFile = u"docevtest.dll";
    dm->dmCopies = 2;
    f.devMode = devmode;
    AddPrinter(f);
    dm->dmCopies = 3;
    auto set = Config<void (*)(const BYTE*, size_t)>("DocevSetDefault");
    auto copies = Config<int (*)()>("DocevCreateCopies");
    set(devmode.data(), devmode.size());
    HDC dc = CreateDCW(nullptr, printer, nullptr, nullptr);
    ASSERT_NE(dc, nullptr);
    EXPECT_EQ(copies(), 3);
    EXPECT_TRUE(DeleteDC(dc));
    // None: the printer's default devmode.
    set(nullptr, 0);
    dc = CreateDCW(nullptr, printer, nullptr, nullptr);
    ASSERT_NE(dc, nullptr);
    EXPECT_EQ(copies(), 2);
    EXPECT_TRUE(DeleteDC(dc));
    // A devmode claiming more driver data than the size named is not read.
    dm->dmDriverExtra = WORD(dm->dmDriverExtra + 64);
    set(devmode.data(), devmode.size());
    dc = CreateDCW(nullptr, printer, nullptr, nullptr);
    ASSERT_NE(dc, nullptr);
    EXPECT_EQ(copies(), 2);
    EXPECT_TRUE(DeleteDC(dc));
    EXPECT_EQ(Outstanding(), 0);
}

// Where a DC made or reset without a devmode starts, as a table: the
// caller's devmode, else the interface library's default (which it builds
// from the printer's devmode itself), else the printer's devmode, which is
// the user's own while there is one and the printer's default otherwise.
TEST_F(PrinterDc, WhereADcWithoutADevmodeStarts) {
    InstallEngine("vastdraw");
    std::vector<BYTE> devmode = Devmode(HostOptions());
    auto copiesOf = [&](short n) {
        std::vector<BYTE> d = devmode;
        reinterpret_cast<DEVMODEW*>(d.data())->dmCopies = n;
        return d;
    };
    const char16_t* printer = u"Vast Color defaults";
    PrinterFixture f = Fixture(printer);
    f.configFile = u"docevtest.dll";
    f.devMode = copiesOf(2);
    AddPrinter(f);
    HANDLE handle = nullptr;
    ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(printer), &handle, nullptr));
    auto setDefault = Config<void (*)(const BYTE*, size_t)>("DocevSetDefault");
    auto created = Config<int (*)()>("DocevCreateCopies");
    const std::vector<BYTE> caller = copiesOf(5), library = copiesOf(3);
    std::vector<BYTE> user = copiesOf(4);
    struct Case {
        bool caller, library, user;
        int copies;
    } cases[] = {
        {true, true, true, 5},    {false, true, true, 3},   {false, true, false, 3},
        {false, false, true, 4},  {false, false, false, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "caller " << c.caller << " library " << c.library
                                          << " user " << c.user);
        setDefault(c.library ? library.data() : nullptr, library.size());
        PRINTER_INFO_9W nine = {c.user ? reinterpret_cast<DEVMODEW*>(user.data()) : nullptr};
        ASSERT_TRUE(SetPrinterW(handle, 9, reinterpret_cast<LPBYTE>(&nine), 0)) << GetLastError();
        HDC dc = CreateDCW(nullptr, printer, nullptr,
                           c.caller ? reinterpret_cast<const DEVMODEW*>(caller.data()) : nullptr);
        ASSERT_NE(dc, nullptr);
        EXPECT_EQ(created(), c.copies);
        // Reset without a devmode, a DC made with the caller's starts where
        // one made without would.
        ASSERT_EQ(ResetDCW(dc, nullptr), dc);
        const std::vector<BYTE> reset = vast::gdi::PrinterDcDevmode(dc);
        ASSERT_GE(reset.size(), sizeof(DEVMODEW));
        EXPECT_EQ(reinterpret_cast<const DEVMODEW*>(reset.data())->dmCopies,
                  c.library ? 3 : c.user ? 4 : 2);
        EXPECT_TRUE(DeleteDC(dc));
    }
    ClosePrinter(handle);
    EXPECT_EQ(Outstanding(), 0);
}

// A program sees the devmode a DC's PDEV was enabled with and the DC's
// driver session (the surface GetPrinterDcState names); another DC has
// neither.
TEST_F(PrinterDc, TheDcsDevmodeAndDriverSessionAreHandedOut) {
    InstallEngine("vastdraw");
    std::vector<BYTE> devmode = Devmode(HostOptions());
    reinterpret_cast<DEVMODEW*>(devmode.data())->dmCopies = 5;
    HDC dc = Create(devmode);
    ASSERT_NE(dc, nullptr);
    EXPECT_EQ(vast::gdi::PrinterDcDevmode(dc), devmode);
    const vast::gdi::DriverSession* session = vast::gdi::PrinterDcSession(dc);
    vast::gdi::PrinterDcState state{};
    ASSERT_TRUE(vast::gdi::GetPrinterDcState(dc, &state));
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(session->SurfaceObject(), state.surface);
    EXPECT_EQ(session->Pdev(), state.pdev);
    EXPECT_EQ(session->GdiInfo().ulLogPixelsX, 600u);
    // ResetDCW: the new devmode, the same session with a new surface.
    reinterpret_cast<DEVMODEW*>(devmode.data())->dmCopies = 2;
    ASSERT_EQ(ResetDCW(dc, reinterpret_cast<const DEVMODEW*>(devmode.data())), dc);
    EXPECT_EQ(vast::gdi::PrinterDcDevmode(dc), devmode);
    EXPECT_EQ(vast::gdi::PrinterDcSession(dc), session);
    ASSERT_TRUE(vast::gdi::GetPrinterDcState(dc, &state));
    EXPECT_EQ(session->SurfaceObject(), state.surface);
    EXPECT_TRUE(DeleteDC(dc));
    HDC memory = CreateCompatibleDC(nullptr);
    EXPECT_TRUE(vast::gdi::PrinterDcDevmode(memory).empty());
    EXPECT_EQ(vast::gdi::PrinterDcSession(memory), nullptr);
    EXPECT_TRUE(DeleteDC(memory));
}

TEST_F(PrinterDc, AFailedEventFailsItsCall) {
    InstallEngine("vastdraw");
    const std::vector<BYTE> devmode = Devmode(HostOptions());
    // CREATEDCPRE refused: no DC, nothing enabled.
    Config<void (*)(int)>("DocevClear")(DOCUMENTEVENT_CREATEDCPRE);
    const size_t devices = vast::gdi::OpenDeviceCount();
    EXPECT_EQ(Create(devmode), nullptr);
    EXPECT_EQ(vast::gdi::OpenDeviceCount(), devices);
    EXPECT_EQ(Record(), "1:-1 ");
    // STARTDOC refused: no job; the DC goes on.
    Config<void (*)(int)>("DocevClear")(DOCUMENTEVENT_STARTDOC);
    HDC dc = Create(devmode);
    ASSERT_NE(dc, nullptr);
    DOCINFOW info = {sizeof info, u"Refused", nullptr, nullptr, 0};
    EXPECT_EQ(StartDocW(dc, &info), SP_ERROR);
    EXPECT_TRUE(SpoolJobs().empty());
    EXPECT_EQ(StartPage(dc), SP_ERROR);
    // STARTDOCPOST refused: the job is aborted.
    Config<void (*)(int)>("DocevClear")(DOCUMENTEVENT_STARTDOCPOST);
    EXPECT_EQ(StartDocW(dc, &info), SP_ERROR);
    auto jobs = SpoolJobs();
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].state, JobRecord::Aborted);
    // A document left open is aborted by DeleteDC, ABORTDOC before DELETEDC.
    Config<void (*)(int)>("DocevClear")(0);
    ASSERT_GT(StartDocW(dc, &info), 0);
    ASSERT_GT(StartPage(dc), 0);
    vast::gdi::ClearDocumentEvents();
    EXPECT_TRUE(DeleteDC(dc));
    EXPECT_EQ(Record(), "9:1 10:1 ");
    EXPECT_EQ(SpoolJobs().back().state, JobRecord::Aborted);
    EXPECT_EQ(vast::gdi::OpenDeviceCount(), devices);
    EXPECT_EQ(Outstanding(), 0);
    // Not a printer DC.
    EXPECT_EQ(StartDocW(nullptr, &info), SP_ERROR);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
}

constexpr COLORREF kBlue = RGB(0x1E, 0x64, 0xC8), kRed = RGB(0xE0, 0x3C, 0x28),
                   kGreen = RGB(0x2A, 0x9D, 0x3C);

// Whether a decoded sheet's pixel is the colour, give or take 40 in each
// channel (the printer's colour matching).
bool Near(const krnv::Image& sheet, int32_t x, int32_t y, COLORREF c) {
    const krnv::Rgb p = krnv::PixelRgb(sheet, x, y);
    return std::abs(int(p[0]) - GetRValue(c)) < 40 && std::abs(int(p[1]) - GetGValue(c)) < 40 &&
           std::abs(int(p[2]) - GetBValue(c)) < 40;
}

// The one page of a printed job, decoded: its sheet.
void DecodeOnlyPage(const std::vector<BYTE>& data, krnv::Image* sheet) {
    const krnv::Job parsed = krnv::Parse(data);
    ASSERT_TRUE(parsed.errors.empty()) << parsed.errors[0];
    ASSERT_EQ(parsed.pages.size(), 1u);
    std::string error;
    ASSERT_TRUE(krnv::DecodePage(parsed.pages[0], sheet, &error)) << error;
}

// Where the page's origin lies on a decoded sheet, found by a blue mark the
// page has at `at` at least `width` pixels wide: its top left corner, the
// first blue pixel with blue `width` pixels on; {-1, -1} without one.
POINT SheetOrigin(const krnv::Image& sheet, POINT at, int width) {
    for (int32_t y = 0; y < sheet.height; ++y) {
        for (int32_t x = 0; x + width < sheet.width; ++x) {
            if (Near(sheet, x, y, kBlue) && Near(sheet, x + width, y, kBlue)) {
                return POINT{x - at.x, y - at.y};
            }
        }
    }
    return POINT{-1, -1};
}

// The drawing calls of a page, each answering whether it succeeded.
const struct {
    const char* name;
    bool (*draw)(HDC);
} kDrawingCalls[] = {
    {"Rectangle", [](HDC d) { return Rectangle(d, 200, 200, 600, 500) != FALSE; }},
    {"TextOutW", [](HDC d) { return TextOutW(d, 200, 700, u"Page", 4) != FALSE; }},
    {"PatBlt", [](HDC d) { return PatBlt(d, 700, 200, 100, 100, PATCOPY) != FALSE; }},
    {"Polyline",
     [](HDC d) {
         const POINT line[] = {{200, 900}, {900, 950}};
         return Polyline(d, line, 2) != FALSE;
     }},
    {"FillRect",
     [](HDC d) {
         const RECT r{700, 400, 800, 500};
         return FillRect(d, &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH))) != 0;
     }},
    {"TextOutA", [](HDC d) { return TextOutA(d, 200, 1100, "Page", 4) != FALSE; }},
};

// A DC's documents on the shipped driver, each step's answer as Windows
// documents it: drawing before StartDoc and after EndDoc fails with
// ERROR_SPL_NO_STARTDOC and reaches nothing. A document whose job is given
// up (its spooler writes fail from the first drawing on) is reported
// failed by its EndDoc, alone or after its next page was refused (that
// StartPage fails, and so does the EndPage without a page), and no job of
// it is spooled as printed; the DC's next document prints whole, its sheet
// decoded.
TEST_F(PrinterDc, OnlyDocumentsDrawAndAFailedOneLeavesTheNextWhole) {
    InstallEngine("vastdraw");
    HDC dc = Create(Devmode(HostOptions()));
    ASSERT_NE(dc, nullptr);
    const auto outside = [&](const char* when) {
        for (const auto& c : kDrawingCalls) {
            SetLastError(ERROR_SUCCESS);
            EXPECT_FALSE(c.draw(dc)) << c.name << " " << when;
            EXPECT_EQ(GetLastError(), DWORD(ERROR_SPL_NO_STARTDOC)) << c.name << " " << when;
        }
    };
    outside("before the first document");
    std::vector<int> givenUp;
    for (const bool nextPage : {false, true}) {
        SCOPED_TRACE(nextPage ? "a next page" : "one page");
        DOCINFOW info = {sizeof info, u"Given up", nullptr, nullptr, 0};
        givenUp.push_back(StartDocW(dc, &info));
        ASSERT_GT(givenUp.back(), 0);
        ScriptWritePrinter(std::vector<WriteStep>(64, WriteStep{0, ERROR_DISK_FULL}));
        ASSERT_GT(StartPage(dc), 0);
        SetLastError(ERROR_SUCCESS);
        EXPECT_FALSE(kDrawingCalls[0].draw(dc)) << "the job's start cannot be written";
        EXPECT_EQ(GetLastError(), DWORD(ERROR_DISK_FULL));
        for (const auto& c : kDrawingCalls) {
            SetLastError(ERROR_SUCCESS);
            EXPECT_FALSE(c.draw(dc)) << c.name;
            EXPECT_EQ(GetLastError(), DWORD(ERROR_PRINT_CANCELLED)) << c.name;
        }
        EXPECT_GT(EndPage(dc), 0);
        if (nextPage) {
            EXPECT_EQ(StartPage(dc), SP_ERROR) << "the job is given up";
            SetLastError(ERROR_SUCCESS);
            EXPECT_EQ(EndPage(dc), SP_ERROR) << "no page is open";
            EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
        }
        SetLastError(ERROR_SUCCESS);
        EXPECT_EQ(EndDoc(dc), SP_ERROR);
        EXPECT_EQ(GetLastError(), DWORD(ERROR_PRINT_CANCELLED));
        ScriptWritePrinter({});
        outside("after a document");
    }
    // The next document prints its page whole.
    DOCINFOW info = {sizeof info, u"Whole", nullptr, nullptr, 0};
    const int whole = StartDocW(dc, &info);
    ASSERT_GT(whole, 0);
    ASSERT_GT(StartPage(dc), 0);
    HBRUSH blue = CreateSolidBrush(kBlue);
    HGDIOBJ old = SelectObject(dc, blue);
    for (const auto& c : kDrawingCalls) {
        EXPECT_TRUE(c.draw(dc)) << c.name;
    }
    SelectObject(dc, old);
    DeleteObject(blue);
    EXPECT_GT(EndPage(dc), 0);
    EXPECT_GT(EndDoc(dc), 0);
    outside("after the whole document");
    ASSERT_TRUE(DeleteDC(dc));
    for (const auto& j : SpoolJobs()) {
        if (j.id == DWORD(givenUp[0]) || j.id == DWORD(givenUp[1])) {
            EXPECT_EQ(j.state, JobRecord::Aborted) << "a given-up job is not printed";
        } else if (j.id == DWORD(whole)) {
            EXPECT_EQ(j.state, JobRecord::Spooled);
            EXPECT_EQ(j.pages, 1u);
        }
    }
    krnv::Image sheet;
    ASSERT_NO_FATAL_FAILURE(DecodeOnlyPage(JobData(DWORD(whole)), &sheet));
    // The rectangle's blue: 400 x 300 pixels, its pen's black edge aside.
    long blueInk = 0;
    for (int32_t y = 0; y < sheet.height; ++y) {
        for (int32_t x = 0; x < sheet.width; ++x) {
            blueInk += Near(sheet, x, y, kBlue);
        }
    }
    EXPECT_NEAR(blueInk, 398 * 298 + 100 * 100, 2000);
}

// A COLORREF as the host's device takes colours: a PAL_BGR device blue in
// the least significant byte (0x00rrggbb), a PAL_RGB one red.
ULONG OnDevice(const gh::GdiHost& host, COLORREF c) {
    const bool bgr = vast::gdi::GetPaletteMode(host.DevInfo().hpalDefault) == PAL_BGR;
    return bgr ? ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF) : c & 0xFFFFFF;
}

// The rectangle FillRect paints, and the bytes TextOutA draws: "Caf" and
// an e acute in the ANSI code page, as characters.
constexpr RECTL kFilled = {700, 700, 900, 800};
const char kAnsiBytes[] = "Caf\xE9";
std::u16string AnsiText() {
    WCHAR wide[8] = {};
    const int n = MultiByteToWideChar(CP_ACP, 0, kAnsiBytes, 4, wide, 8);
    return std::u16string(wide, size_t(std::max(n, 0)));
}

// The page through GDI's host, as the DDI calls the DC's calls stand for.
void DrawThroughHost(const gh::GdiHost& host) {
    gh::Painter paint(host);
    ASSERT_TRUE(paint.Ready());
    gh::Clip none = gh::TrivialClip();
    auto rect = gh::NewPath(gh::RectangleOutline(200, 200, 500, 400));
    ASSERT_TRUE(paint.Fill(rect.get(), none.get(), *gh::Brush::Solid(OnDevice(host, kBlue))));
    gh::Pen thick;
    thick.geometric = true;
    thick.width = 12;
    thick.colour = OnDevice(host, kGreen);
    auto ellipse = gh::NewPath(gh::EllipseOutline(600, 200, 900, 400));
    ASSERT_TRUE(paint.StrokeAndFill(ellipse.get(), none.get(), thick, *gh::Brush::Solid(OnDevice(host, kRed))));
    gh::Pen hair;
    hair.colour = OnDevice(host, kBlue);
    const std::vector<POINTFIX> corners = {gh::Fix(200, 600), gh::Fix(700, 650), gh::Fix(300, 900)};
    auto polygon = gh::NewPath(gh::PolygonOutline(corners, true));
    ASSERT_TRUE(paint.StrokeAndFill(polygon.get(), none.get(), hair, *gh::Brush::Solid(OnDevice(host, kGreen))));
    auto line = gh::NewPath(gh::PolygonOutline(corners, false));
    ASSERT_TRUE(paint.Stroke(line.get(), none.get(), thick));
    gh::TextLine text;
    text.points = 24;
    text.origin = POINTL{200, 1200};
    text.text = u"Printer DC";
    text.colour = OnDevice(host, kRed);
    std::string error;
    ASSERT_TRUE(gh::DrawText(host, text, nullptr, &error)) << error;
    // FillRect: the brush through DrvBitBlt (PATCOPY) over its rectangle.
    auto bitBlt = reinterpret_cast<BOOL(WINAPI*)(SURFOBJ*, SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*,
                                                 RECTL*, POINTL*, POINTL*, BRUSHOBJ*, POINTL*, ROP4)>(
        reinterpret_cast<void (*)()>(host.HookedFunction(INDEX_DrvBitBlt)));
    ASSERT_NE(bitBlt, nullptr);
    RECTL filled = kFilled;
    gh::Clip clip(vast::gdi::NewClip(DC_TRIVIAL, filled));
    BRUSHOBJ* green = vast::gdi::NewSolidBrush(OnDevice(host, kGreen));
    POINTL origin{0, 0};
    EXPECT_TRUE(bitBlt(host.SurfaceObject(), nullptr, nullptr, clip.get(), nullptr, &filled, nullptr,
                       nullptr, green, &origin, 0xF0F0));
    vast::gdi::DeleteBrush(green);
    // TextOutA: its bytes read through the ANSI code page.
    text.origin = POINTL{200, 1500};
    text.text = AnsiText();
    ASSERT_TRUE(gh::DrawText(host, text, nullptr, &error)) << error;
}

// The same page through the DC's calls.
void DrawThroughDc(HDC dc) {
    HPEN nullPen = static_cast<HPEN>(GetStockObject(NULL_PEN));
    HPEN thick = CreatePen(PS_SOLID, 12, kGreen);
    HPEN hair = CreatePen(PS_SOLID, 1, kBlue);
    HBRUSH blue = CreateSolidBrush(kBlue), red = CreateSolidBrush(kRed),
           green = CreateSolidBrush(kGreen);
    HGDIOBJ oldPen = SelectObject(dc, nullPen);
    HGDIOBJ oldBrush = SelectObject(dc, blue);
    EXPECT_TRUE(Rectangle(dc, 200, 200, 500, 400));
    SelectObject(dc, thick);
    SelectObject(dc, red);
    EXPECT_TRUE(Ellipse(dc, 600, 200, 900, 400));
    const POINT corners[] = {{200, 600}, {700, 650}, {300, 900}};
    SelectObject(dc, hair);
    SelectObject(dc, green);
    EXPECT_TRUE(Polygon(dc, corners, 3));
    SelectObject(dc, thick);
    EXPECT_TRUE(Polyline(dc, corners, 3));
    LOGFONTW lf{};
    lf.lfHeight = -200; // 24 points at 600 dpi
    std::u16string face = u"DejaVu Sans";
    std::copy(face.begin(), face.end(), lf.lfFaceName);
    HFONT font = CreateFontIndirectW(&lf);
    HGDIOBJ oldFont = SelectObject(dc, font);
    SetTextAlign(dc, TA_BASELINE | TA_LEFT);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, kRed);
    EXPECT_TRUE(TextOutW(dc, 200, 1200, u"Printer DC", 10));
    EXPECT_TRUE(TextOutA(dc, 200, 1500, kAnsiBytes, 4));
    const RECT filled{kFilled.left, kFilled.top, kFilled.right, kFilled.bottom};
    EXPECT_NE(FillRect(dc, &filled, green), 0);
    SelectObject(dc, oldFont);
    SelectObject(dc, oldPen);
    SelectObject(dc, oldBrush);
    for (HGDIOBJ o : {HGDIOBJ(thick), HGDIOBJ(hair), HGDIOBJ(blue), HGDIOBJ(red), HGDIOBJ(green),
                      HGDIOBJ(font)}) {
        EXPECT_TRUE(DeleteObject(o));
    }
}

TEST_F(PrinterDc, APageDrawnThroughTheDcPrintsTheHostsBytes) {
    InstallEngine("vastdraw");
    std::vector<BYTE> after;
    SamePage(DrawThroughHost, DrawThroughDc, &after);
    if (HasFatalFailure()) {
        return;
    }
    EXPECT_EQ(Outstanding(), 0);
    // FillRect's green covers its 200 x 100 rectangle on the sheet, and
    // TextOutA's line lies below "Printer DC" in red.
    krnv::Image sheet;
    ASSERT_NO_FATAL_FAILURE(DecodeOnlyPage(after, &sheet));
    const auto near = [&](int32_t x, int32_t y, COLORREF c) { return Near(sheet, x, y, c); };
    // The page's origin on the sheet: the blue rectangle's top left corner
    // is (200, 200).
    const POINT o = SheetOrigin(sheet, POINT{200, 200}, 250);
    ASSERT_GE(o.y, 0) << "no blue rectangle";
    const int32_t ox = o.x, oy = o.y;
    long inside = 0, around = 0, ansi = 0;
    for (int32_t y = 680; y < 820; ++y) {
        for (int32_t x = 680; x < 920; ++x) {
            const bool in = x >= kFilled.left && x < kFilled.right && y >= kFilled.top && y < kFilled.bottom;
            (in ? inside : around) += near(x + ox, y + oy, kGreen);
        }
    }
    for (int32_t y = 1500 - 200; y < 1500 + 50; ++y) {
        for (int32_t x = 200; x < 1000; ++x) {
            ansi += near(x + ox, y + oy, kRed);
        }
    }
    EXPECT_GE(inside, 200 * 100 * 98 / 100);
    EXPECT_LE(around, 200 * 2 + 100 * 2);
    EXPECT_GT(ansi, 1000) << "TextOutA's line";
}

// A clip region may reach past the coordinates' range (it holds any int):
// clipped to (300..600) and (900..INT_MAX) across, a red band printed over
// the page's width shows only there on the decoded sheet.
TEST_F(PrinterDc, AClipReachingPastTheRangePrintsOnlyWhereItAllows) {
    InstallEngine("vastdraw");
    HDC dc = Create(Devmode(HostOptions()));
    ASSERT_NE(dc, nullptr);
    DOCINFOW info = {sizeof info, u"Clip", nullptr, nullptr, 0};
    const int job = StartDocW(dc, &info);
    ASSERT_GT(job, 0);
    ASSERT_GT(StartPage(dc), 0);
    const int width = GetDeviceCaps(dc, HORZRES);
    // The page's origin on the sheet: a blue square at (100, 100).
    HBRUSH blue = CreateSolidBrush(kBlue), red = CreateSolidBrush(kRed);
    const RECT square{100, 100, 150, 150};
    EXPECT_NE(FillRect(dc, &square, blue), 0);
    HRGN left = CreateRectRgn(300, 0, 600, 2000), right = CreateRectRgn(900, 0, INT_MAX, 2000);
    ASSERT_EQ(CombineRgn(left, left, right, RGN_OR), COMPLEXREGION);
    ASSERT_NE(SelectClipRgn(dc, left), ERROR);
    const RECT band{0, 400, width, 500};
    EXPECT_NE(FillRect(dc, &band, red), 0);
    SelectClipRgn(dc, nullptr);
    ASSERT_GT(EndPage(dc), 0);
    ASSERT_GT(EndDoc(dc), 0);
    ASSERT_TRUE(DeleteDC(dc));
    for (HGDIOBJ o : {HGDIOBJ(blue), HGDIOBJ(red), HGDIOBJ(left), HGDIOBJ(right)}) {
        EXPECT_TRUE(DeleteObject(o));
    }
    krnv::Image sheet;
    ASSERT_NO_FATAL_FAILURE(DecodeOnlyPage(JobData(DWORD(job)), &sheet));
    const auto near = [&](int32_t x, int32_t y, COLORREF c) { return Near(sheet, x, y, c); };
    const POINT o = SheetOrigin(sheet, POINT{100, 100}, 40);
    ASSERT_GE(o.y, 0) << "no blue square";
    const int32_t ox = o.x, oy = o.y;
    // Along the band's middle row, within the page: red exactly where the
    // clip lets it.
    int wrong = 0, shown = 0;
    for (int32_t x = 2; x + 2 < width && x + ox < sheet.width; ++x) {
        const bool edge = std::abs(x - 300) <= 2 || std::abs(x - 600) <= 2 || std::abs(x - 900) <= 2;
        const bool allowed = (x >= 300 && x < 600) || x >= 900;
        const bool inked = near(x + ox, 450 + oy, kRed);
        wrong += inked != allowed && !edge;
        shown += inked;
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(shown, 300 + 300);
}

// A hatched rectangle printed through the DC, read back from the decoded
// sheet: its lines come out in the brush's colour, and the paper between
// them in the DC's background colour when the background mode is OPAQUE,
// untouched (white) when it is TRANSPARENT, drawn by Rectangle, PatBlt or
// FillRect alike. Each pixel inside the rectangle is taken as the nearest
// of the three colours.
TEST_F(PrinterDc, AHatchPrintsItsLinesInTheBrushColourOverItsBackground) {
    InstallEngine("vastdraw");
    const COLORREF kInk = RGB(220, 20, 20), kBack = RGB(20, 170, 40), kPaper = RGB(255, 255, 255);
    const struct {
        int mode;
        const char* call;
    } kPages[] = {{OPAQUE, "Rectangle"}, {TRANSPARENT, "Rectangle"}, {TRANSPARENT, "PatBlt"},
                  {TRANSPARENT, "FillRect"}};
    HDC dc = Create(Devmode(HostOptions()));
    ASSERT_NE(dc, nullptr);
    DOCINFOW info = {sizeof info, u"Hatches", nullptr, nullptr, 0};
    const int job = StartDocW(dc, &info);
    ASSERT_GT(job, 0);
    HBRUSH hatch = CreateHatchBrush(HS_CROSS, kInk);
    for (const auto& page : kPages) {
        ASSERT_GT(StartPage(dc), 0);
        HGDIOBJ oldBrush = SelectObject(dc, hatch);
        HGDIOBJ oldPen = SelectObject(dc, GetStockObject(NULL_PEN));
        SetBkColor(dc, kBack);
        SetBkMode(dc, page.mode);
        const std::string call = page.call;
        const RECT box{200, 200, 600, 600};
        EXPECT_TRUE(call == "Rectangle" ? Rectangle(dc, 200, 200, 600, 600) != FALSE
                    : call == "PatBlt"  ? PatBlt(dc, 200, 200, 400, 400, PATCOPY) != FALSE
                                        : FillRect(dc, &box, hatch) != 0)
            << call;
        SelectObject(dc, oldPen);
        SelectObject(dc, oldBrush);
        ASSERT_GT(EndPage(dc), 0);
    }
    ASSERT_GT(EndDoc(dc), 0);
    ASSERT_TRUE(DeleteDC(dc));
    EXPECT_TRUE(DeleteObject(hatch));
    const krnv::Job parsed = krnv::Parse(JobData(DWORD(job)));
    ASSERT_TRUE(parsed.errors.empty()) << parsed.errors[0];
    ASSERT_EQ(parsed.pages.size(), std::size(kPages));
    for (size_t page = 0; page < std::size(kPages); ++page) {
        SCOPED_TRACE(std::string(kPages[page].mode == OPAQUE ? "OPAQUE " : "TRANSPARENT ") + kPages[page].call);
        krnv::Image sheet;
        std::string error;
        ASSERT_TRUE(krnv::DecodePage(parsed.pages[page], &sheet, &error)) << error;
        // The rectangle's middle, wherever the margins put the page's origin.
        int counts[3] = {};
        const COLORREF kinds[3] = {kInk, kBack, kPaper};
        for (int32_t y = 350; y < 600; ++y) {
            for (int32_t x = 350; x < 600; ++x) {
                const krnv::Rgb c = krnv::PixelRgb(sheet, x, y);
                int best = 0;
                long bestDistance = LONG_MAX;
                for (int k = 0; k < 3; ++k) {
                    const long dr = long(c[0]) - GetRValue(kinds[k]), dg = long(c[1]) - GetGValue(kinds[k]),
                               db = long(c[2]) - GetBValue(kinds[k]);
                    const long d = dr * dr + dg * dg + db * db;
                    if (d < bestDistance) {
                        bestDistance = d;
                        best = k;
                    }
                }
                ++counts[best];
            }
        }
        const int total = 250 * 250;
        // A cross hatch's lines cover a small part of its cell.
        EXPECT_GT(counts[0], total / 50) << "lines in the brush's colour";
        EXPECT_LT(counts[0], total * 2 / 5) << "lines in the brush's colour";
        const int gaps = kPages[page].mode == OPAQUE ? counts[1] : counts[2];
        EXPECT_EQ(counts[0] + gaps, total) << "between the lines: " << counts[1] << " background, "
                                           << counts[2] << " paper";
    }
}

// A 24-bit picture of 4 x 3 pixels and each ROP a source blt takes.
constexpr COLORREF kPicture[3][4] = {{kRed, kGreen, kBlue, 0x00FFFFFF},
                                     {0x000080FF, 0, kGreen, kRed},
                                     {kBlue, kBlue, 0x00808080, kGreen}};
constexpr DWORD kSourceRops[] = {SRCCOPY, SRCAND, SRCPAINT, SRCINVERT};

typedef BOOL(WINAPI* StretchBltFn)(SURFOBJ*, SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*,
                                   COLORADJUSTMENT*, POINTL*, RECTL*, RECTL*, POINTL*, ULONG);
typedef BOOL(WINAPI* StretchBltRopFn)(SURFOBJ*, SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*,
                                      COLORADJUSTMENT*, POINTL*, RECTL*, RECTL*, POINTL*, ULONG,
                                      BRUSHOBJ*, ROP4);
typedef BOOL(WINAPI* BitBltFn)(SURFOBJ*, SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, RECTL*, POINTL*,
                               POINTL*, BRUSHOBJ*, POINTL*, ROP4);
typedef BOOL(WINAPI* FillPathFn)(SURFOBJ*, PATHOBJ*, CLIPOBJ*, BRUSHOBJ*, POINTL*, MIX, FLONG);

template <class F> F Hook(const gh::GdiHost& host, ULONG index) {
    return reinterpret_cast<F>(reinterpret_cast<void (*)()>(host.HookedFunction(index)));
}

// A 24-bit top-down surface of colours (0x00bbggrr), rows top first.
SURFOBJ* ColourBitmap(const std::vector<std::vector<COLORREF>>& rows) {
    SURFOBJ* so =
        vast::gdi::NewBitmap(SIZEL{LONG(rows[0].size()), LONG(rows.size())}, BMF_24BPP, true);
    for (size_t y = 0; y < rows.size(); ++y) {
        for (size_t x = 0; x < rows[y].size(); ++x) {
            BYTE* px = vast::gdi::BitmapRow(so, LONG(y)) + 3 * x;
            px[0] = BYTE(rows[y][x] >> 16), px[1] = BYTE(rows[y][x] >> 8), px[2] = BYTE(rows[y][x]);
        }
    }
    return so;
}

// The host's translation of a 24-bit source (0x00rrggbb) to the device's
// colours.
XLATEOBJ* SourceXlate(const gh::GdiHost& host) {
    const bool rgb = vast::gdi::GetPaletteMode(host.DevInfo().hpalDefault) == PAL_RGB;
    return vast::gdi::NewXlateMap([rgb](ULONG c) {
        return rgb ? ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF) : c;
    });
}

TEST_F(PrinterDc, BitBltAndStretchDIBitsReachDrvBitBltAsTheHostWould) {
    InstallEngine("vastdraw");
    auto place = [](size_t i) { return RECTL{LONG(100 + 50 * i), 300, LONG(104 + 50 * i), 303}; };
    std::vector<std::vector<COLORREF>> rows;
    for (const auto& row : kPicture) {
        rows.emplace_back(std::begin(row), std::end(row));
    }
    auto host = [&](const gh::GdiHost& h) {
        auto bitBlt = Hook<BitBltFn>(h, INDEX_DrvBitBlt);
        ASSERT_NE(bitBlt, nullptr);
        SURFOBJ* picture = ColourBitmap(rows);
        XLATEOBJ* xlate = SourceXlate(h);
        // Each ROP twice: BitBlt's and StretchDIBits' copies.
        for (size_t i = 0; i < 2 * std::size(kSourceRops); ++i) {
            RECTL target = place(i);
            gh::Clip clip(vast::gdi::NewClip(DC_TRIVIAL, target));
            POINTL from{0, 0}, origin{0, 0};
            const BYTE rop3 = BYTE(kSourceRops[i % std::size(kSourceRops)] >> 16);
            EXPECT_TRUE(bitBlt(h.SurfaceObject(), picture, nullptr, clip.get(), xlate, &target,
                               &from, nullptr, nullptr, &origin, ROP4((rop3 << 8) | rop3)));
        }
        vast::gdi::DeleteXlate(xlate);
        vast::gdi::DeleteBitmap(picture);
    };
    auto dc = [&](HDC d) {
        // The picture in a bottom-up 24-bit DIB section of a memory DC, and
        // the same bits handed to StretchDIBits.
        BITMAPINFO bmi{};
        bmi.bmiHeader = {sizeof(BITMAPINFOHEADER), 4, 3, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
        void* bits = nullptr;
        HBITMAP section = CreateDIBSection(nullptr, &bmi, DIB_RGB_COLORS, &bits, nullptr, 0);
        ASSERT_NE(section, nullptr);
        for (int y = 0; y < 3; ++y) {
            for (int x = 0; x < 4; ++x) {
                BYTE* px = static_cast<BYTE*>(bits) + 12 * (2 - y) + 3 * x;
                px[0] = GetBValue(kPicture[y][x]), px[1] = GetGValue(kPicture[y][x]);
                px[2] = GetRValue(kPicture[y][x]);
            }
        }
        HDC memory = CreateCompatibleDC(nullptr);
        HGDIOBJ old = SelectObject(memory, section);
        for (size_t i = 0; i < std::size(kSourceRops); ++i) {
            const RECTL at = place(i);
            EXPECT_TRUE(BitBlt(d, at.left, at.top, 4, 3, memory, 0, 0, kSourceRops[i]));
        }
        for (size_t i = 0; i < std::size(kSourceRops); ++i) {
            const RECTL at = place(i + std::size(kSourceRops));
            EXPECT_EQ(StretchDIBits(d, at.left, at.top, 4, 3, 0, 0, 4, 3, bits, &bmi,
                                    DIB_RGB_COLORS, kSourceRops[i]),
                      3);
        }
        SelectObject(memory, old);
        EXPECT_TRUE(DeleteDC(memory));
        EXPECT_TRUE(DeleteObject(section));
    };
    SamePage(host, dc);
}

// 1-bit and 8-bit DIBs reach the driver in their own formats with their
// colour tables (the driver's mask and palette paths): the job is that of
// the same DrvBitBlt calls made by hand with BMF_1BPP and BMF_8BPP bitmaps.
TEST_F(PrinterDc, OneAndEightBitDibsReachDrvBitBltInTheirOwnFormat) {
    InstallEngine("vastdraw");
    // A 1-bit picture of 16 x 4 and an 8-bit one of 4 x 3, top row first.
    const BYTE monoRows[4][2] = {{0xF0, 0x0F}, {0xAA, 0x55}, {0x00, 0xFF}, {0x81, 0x18}};
    const COLORREF monoColours[2] = {RGB(0x10, 0x20, 0x30), RGB(0xFF, 0xFF, 0xFF)};
    const BYTE indexRows[3][4] = {{0, 1, 2, 3}, {3, 2, 1, 0}, {1, 1, 200, 255}};
    const COLORREF indexColours[4] = {kRed, kGreen, kBlue, RGB(0x80, 0x80, 0x80)};
    const RECTL monoAt{100, 300, 116, 304}, monoAnd{200, 300, 216, 304}, indexAt{300, 300, 304, 303};
    auto host = [&](const gh::GdiHost& h) {
        auto bitBlt = Hook<BitBltFn>(h, INDEX_DrvBitBlt);
        ASSERT_NE(bitBlt, nullptr);
        auto device = [&h](COLORREF c) { return OnDevice(h, c); };
        SURFOBJ* mono = vast::gdi::NewBitmap(SIZEL{16, 4}, BMF_1BPP, true);
        for (LONG y = 0; y < 4; ++y) {
            std::memcpy(vast::gdi::BitmapRow(mono, y), monoRows[y], 2);
        }
        XLATEOBJ* monoXlate = vast::gdi::NewXlate({device(monoColours[0]), device(monoColours[1])});
        SURFOBJ* indexed = vast::gdi::NewBitmap(SIZEL{4, 3}, BMF_8BPP, true);
        for (LONG y = 0; y < 3; ++y) {
            std::memcpy(vast::gdi::BitmapRow(indexed, y), indexRows[y], 4);
        }
        std::vector<ULONG> table(256, device(0));
        for (size_t i = 0; i < 4; ++i) {
            table[i] = device(indexColours[i]);
        }
        XLATEOBJ* indexXlate = vast::gdi::NewXlate(table);
        const struct {
            SURFOBJ* source;
            XLATEOBJ* xlate;
            RECTL at;
            ROP4 rop4;
        } kCalls[] = {{mono, monoXlate, monoAt, 0xCCCC}, {mono, monoXlate, monoAnd, 0x8888},
                      {indexed, indexXlate, indexAt, 0xCCCC}};
        for (const auto& c : kCalls) {
            RECTL target = c.at;
            gh::Clip clip(vast::gdi::NewClip(DC_TRIVIAL, target));
            POINTL from{0, 0}, origin{0, 0};
            EXPECT_TRUE(bitBlt(h.SurfaceObject(), c.source, nullptr, clip.get(), c.xlate, &target, &from,
                               nullptr, nullptr, &origin, c.rop4));
        }
        vast::gdi::DeleteXlate(indexXlate);
        vast::gdi::DeleteXlate(monoXlate);
        vast::gdi::DeleteBitmap(indexed);
        vast::gdi::DeleteBitmap(mono);
    };
    auto dc = [&](HDC d) {
        struct {
            BITMAPINFOHEADER h;
            RGBQUAD colours[4];
        } monoInfo{{sizeof(BITMAPINFOHEADER), 16, -4, 1, 1, BI_RGB, 0, 0, 0, 2, 0}, {}},
            indexInfo{{sizeof(BITMAPINFOHEADER), 4, -3, 1, 8, BI_RGB, 0, 0, 0, 4, 0}, {}};
        for (int i = 0; i < 2; ++i) {
            monoInfo.colours[i] = RGBQUAD{GetBValue(monoColours[i]), GetGValue(monoColours[i]),
                                          GetRValue(monoColours[i]), 0};
        }
        for (int i = 0; i < 4; ++i) {
            indexInfo.colours[i] = RGBQUAD{GetBValue(indexColours[i]), GetGValue(indexColours[i]),
                                           GetRValue(indexColours[i]), 0};
        }
        BYTE monoBits[4][4] = {}, indexBits[3][4] = {};
        for (int y = 0; y < 4; ++y) {
            std::memcpy(monoBits[y], monoRows[y], 2);
        }
        std::memcpy(indexBits, indexRows, sizeof indexBits);
        auto* mi = reinterpret_cast<BITMAPINFO*>(&monoInfo);
        auto* ii = reinterpret_cast<BITMAPINFO*>(&indexInfo);
        EXPECT_EQ(StretchDIBits(d, 100, 300, 16, 4, 0, 0, 16, 4, monoBits, mi, DIB_RGB_COLORS, SRCCOPY), 4);
        EXPECT_EQ(StretchDIBits(d, 200, 300, 16, 4, 0, 0, 16, 4, monoBits, mi, DIB_RGB_COLORS, SRCAND), 4);
        EXPECT_EQ(StretchDIBits(d, 300, 300, 4, 3, 0, 0, 4, 3, indexBits, ii, DIB_RGB_COLORS, SRCCOPY), 3);
    };
    SamePage(host, dc);
}

// Shapes gathered in paths, and clips by region, rectangle, difference
// and path: the same DDI calls, clips and bytes as the host's.
TEST_F(PrinterDc, PathsAndClipsReachTheDriverAsTheHostWould) {
    InstallEngine("vastdraw");
    const POINT corners[] = {{200, 600}, {700, 650}, {300, 900}};
    std::vector<POINTFIX> fixed;
    for (const POINT& c : corners) {
        fixed.push_back(gh::Fix(c.x, c.y));
    }
    auto host = [&](const gh::GdiHost& h) {
        gh::Painter paint(h);
        ASSERT_TRUE(paint.Ready());
        gh::Clip none = gh::TrivialClip();
        gh::Outline both = gh::RectangleOutline(100, 100, 300, 200);
        const auto ellipse = vast::gdi::EllipseOutline(400, 100, 600, 300);
        both.subPaths.insert(both.subPaths.end(), ellipse.begin(), ellipse.end());
        ASSERT_TRUE(paint.Fill(gh::NewPath(both).get(), none.get(), *gh::Brush::Solid(OnDevice(h, kBlue))));
        gh::Pen thick;
        thick.geometric = true;
        thick.width = 12;
        thick.colour = OnDevice(h, kGreen);
        ASSERT_TRUE(
            paint.Stroke(gh::NewPath(gh::PolygonOutline(fixed, false)).get(), none.get(), thick));
        gh::Pen hair;
        hair.colour = OnDevice(h, kBlue);
        ASSERT_TRUE(paint.StrokeAndFill(gh::NewPath(gh::PolygonOutline(fixed, true)).get(),
                                        none.get(), hair, *gh::Brush::Solid(OnDevice(h, kRed))));
        // A region of two rectangles: a complex clip of their outlines.
        std::vector<vast::gdi::SubPath> region = vast::gdi::RectangleOutline(100, 1000, 400, 1100);
        const auto second = vast::gdi::RectangleOutline(200, 1200, 500, 1300);
        region.insert(region.end(), second.begin(), second.end());
        gh::Clip two(vast::gdi::NewClip(DC_COMPLEX, RECTL{100, 1000, 500, 1300}, region));
        ASSERT_TRUE(paint.Fill(gh::NewPath(gh::RectangleOutline(50, 950, 600, 1350)).get(),
                               two.get(), *gh::Brush::Solid(OnDevice(h, kGreen))));
        gh::Clip rect = gh::RectangleClip(RECTL{100, 1400, 300, 1500});
        ASSERT_TRUE(paint.StrokeAndFill(gh::NewPath(gh::EllipseOutline(50, 1350, 450, 1550)).get(),
                                        rect.get(), hair, *gh::Brush::Solid(OnDevice(h, kRed))));
        gh::Clip diff = gh::RectangleClip(RECTL{100, 1400, 200, 1500});
        ASSERT_TRUE(paint.Fill(gh::NewPath(gh::RectangleOutline(0, 1400, 400, 1500)).get(),
                               diff.get(), *gh::Brush::Solid(OnDevice(h, kBlue))));
        gh::Clip path = gh::RectangleClip(RECTL{100, 1600, 300, 1700});
        ASSERT_TRUE(paint.StrokeAndFill(
            gh::NewPath(
                gh::PolygonOutline({gh::Fix(0, 1550), gh::Fix(400, 1650), gh::Fix(0, 1750)}, true))
                .get(),
            path.get(), hair, *gh::Brush::Solid(OnDevice(h, kGreen))));
    };
    auto dc = [&](HDC d) {
        HPEN thick = CreatePen(PS_SOLID, 12, kGreen), hair = CreatePen(PS_SOLID, 1, kBlue);
        HBRUSH blue = CreateSolidBrush(kBlue), red = CreateSolidBrush(kRed),
               green = CreateSolidBrush(kGreen);
        HGDIOBJ oldPen = SelectObject(d, hair), oldBrush = SelectObject(d, blue);
        // FillPath leaves the pen alone.
        ASSERT_TRUE(BeginPath(d));
        EXPECT_TRUE(Rectangle(d, 100, 100, 300, 200));
        EXPECT_TRUE(Ellipse(d, 400, 100, 600, 300));
        ASSERT_TRUE(EndPath(d));
        EXPECT_TRUE(FillPath(d));
        SelectObject(d, thick);
        ASSERT_TRUE(BeginPath(d));
        EXPECT_TRUE(Polyline(d, corners, 3));
        ASSERT_TRUE(EndPath(d));
        EXPECT_TRUE(StrokePath(d));
        SelectObject(d, hair);
        SelectObject(d, red);
        ASSERT_TRUE(BeginPath(d));
        EXPECT_TRUE(Polygon(d, corners, 3));
        ASSERT_TRUE(EndPath(d));
        EXPECT_TRUE(StrokeAndFillPath(d));
        // Clip regions.
        HRGN a = CreateRectRgn(100, 1000, 400, 1100), b = CreateRectRgn(200, 1200, 500, 1300);
        CombineRgn(a, a, b, RGN_OR);
        EXPECT_EQ(SelectClipRgn(d, a), COMPLEXREGION);
        SelectObject(d, GetStockObject(NULL_PEN));
        SelectObject(d, green);
        EXPECT_TRUE(Rectangle(d, 50, 950, 600, 1350));
        SelectClipRgn(d, nullptr);
        EXPECT_EQ(IntersectClipRect(d, 100, 1400, 300, 1500), SIMPLEREGION);
        SelectObject(d, hair);
        SelectObject(d, red);
        EXPECT_TRUE(Ellipse(d, 50, 1350, 450, 1550));
        HRGN cut = CreateRectRgn(200, 1400, 400, 1500);
        EXPECT_EQ(ExtSelectClipRgn(d, cut, RGN_DIFF), SIMPLEREGION);
        SelectObject(d, GetStockObject(NULL_PEN));
        SelectObject(d, blue);
        EXPECT_TRUE(Rectangle(d, 0, 1400, 400, 1500));
        // A clip path.
        SelectClipRgn(d, nullptr);
        ASSERT_TRUE(BeginPath(d));
        EXPECT_TRUE(Rectangle(d, 100, 1600, 300, 1700));
        ASSERT_TRUE(EndPath(d));
        EXPECT_TRUE(SelectClipPath(d, RGN_COPY));
        SelectObject(d, hair);
        SelectObject(d, green);
        const POINT wedge[] = {{0, 1550}, {400, 1650}, {0, 1750}};
        EXPECT_TRUE(Polygon(d, wedge, 3));
        SelectClipRgn(d, nullptr);
        SelectObject(d, oldPen);
        SelectObject(d, oldBrush);
        for (HGDIOBJ o : {HGDIOBJ(thick), HGDIOBJ(hair), HGDIOBJ(blue), HGDIOBJ(red),
                          HGDIOBJ(green), HGDIOBJ(a), HGDIOBJ(b), HGDIOBJ(cut)}) {
            EXPECT_TRUE(DeleteObject(o));
        }
    };
    SamePage(host, dc);
}

// Stretched copies (scaled, mirrored, under another ROP, from a DIB),
// pattern brushes of colour and monochrome bitmaps and dashed pens.
TEST_F(PrinterDc, StretchesPatternsAndDashesReachTheDriverAsTheHostWould) {
    InstallEngine("vastdraw");
    std::vector<std::vector<COLORREF>> picture;
    for (const auto& row : kPicture) {
        picture.emplace_back(std::begin(row), std::end(row));
    }
    const std::vector<std::vector<COLORREF>> tile = {{kRed, kGreen, kBlue, kRed},
                                                     {kGreen, kBlue, kRed, kGreen},
                                                     {kBlue, kRed, kGreen, kBlue},
                                                     {0x00FFFFFF, 0, 0x00808080, kRed}};
    // The monochrome tile: rows of 2-byte padded bits, 0 bits in the text
    // colour, 1 bits in the background colour.
    const BYTE monoBits[8 * 2] = {0xF0, 0, 0xF0, 0, 0xF0, 0, 0xF0, 0,
                                  0x0F, 0, 0x0F, 0, 0x0F, 0, 0x0F, 0};
    std::vector<std::vector<COLORREF>> mono(8, std::vector<COLORREF>(8));
    const auto& monoRows = mono;
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            mono[y][x] = (monoBits[2 * y] >> (7 - x)) & 1 ? kGreen : kBlue;
        }
    }
    auto host = [&](const gh::GdiHost& h) {
        auto stretch = Hook<StretchBltFn>(h, INDEX_DrvStretchBlt);
        auto stretchRop = Hook<StretchBltRopFn>(h, INDEX_DrvStretchBltROP);
        auto fill = Hook<FillPathFn>(h, INDEX_DrvFillPath);
        ASSERT_TRUE(stretch && stretchRop && fill);
        SURFOBJ* source = ColourBitmap(picture);
        XLATEOBJ* sourceXlate = SourceXlate(h);
        RECTL whole{0, 0, 4, 3};
        POINTL origin{0, 0};
        // Twice as large, mirrored, three times from the DIB: DrvStretchBlt.
        const RECTL targets[] = {{100, 300, 108, 306}, {208, 300, 200, 306}, {300, 300, 312, 309}};
        for (RECTL t : targets) {
            gh::Clip clip(
                vast::gdi::NewClip(DC_TRIVIAL, RECTL{std::min(t.left, t.right), t.top,
                                                     std::max(t.left, t.right), t.bottom}));
            EXPECT_TRUE(stretch(h.SurfaceObject(), source, nullptr, clip.get(), sourceXlate,
                                nullptr, &origin, &t, &whole, nullptr, COLORONCOLOR));
        }
        // SRCAND stretched: DrvStretchBltROP.
        RECTL t{400, 300, 408, 303};
        gh::Clip clip(vast::gdi::NewClip(DC_TRIVIAL, t));
        EXPECT_TRUE(stretchRop(h.SurfaceObject(), source, nullptr, clip.get(), sourceXlate, nullptr,
                               &origin, &t, &whole, nullptr, COLORONCOLOR, nullptr, 0x8888));
        vast::gdi::DeleteXlate(sourceXlate);
        vast::gdi::DeleteBitmap(source);
        // Rectangles filled with pattern brushes.
        gh::Painter paint(h);
        gh::Clip none = gh::TrivialClip();
        LONG left = -200;
        for (const auto* pattern : {&tile, &monoRows, &tile}) {
            SURFOBJ* bits = ColourBitmap(*pattern);
            XLATEOBJ* patternXlate = SourceXlate(h);
            BRUSHOBJ* brush = vast::gdi::NewPatternBrush(paint.Realize(), h.SurfaceObject(), bits,
                                                         patternXlate, HS_DDI_MAX);
            left += 300;
            auto rect = gh::NewPath(gh::RectangleOutline(left, 500, left + 200, 700));
            EXPECT_TRUE(fill(h.SurfaceObject(), rect.get(), none.get(), brush, &origin, 0x0D0D,
                             FP_ALTERNATEMODE));
            vast::gdi::DeleteBrush(brush);
            vast::gdi::DeleteXlate(patternXlate);
            vast::gdi::DeleteBitmap(bits);
        }
        // Cosmetic dashed lines in style units, under OPAQUE over a solid
        // line of the background colour (the monochrome pattern's green)
        // that fills their gaps.
        gh::Pen dash, gaps;
        dash.colour = OnDevice(h, kBlue);
        dash.dashes = {3, 1};
        gaps.colour = OnDevice(h, kGreen);
        const std::vector<POINTFIX> line = {gh::Fix(100, 800), gh::Fix(900, 850)};
        for (const gh::Pen* pen : {&gaps, &dash}) {
            EXPECT_TRUE(
                paint.Stroke(gh::NewPath(gh::PolygonOutline(line, false)).get(), none.get(), *pen));
        }
        dash.dashes = {3, 1, 1, 1, 1, 1};
        for (const gh::Pen* pen : {&gaps, &dash}) {
            EXPECT_TRUE(paint.Stroke(gh::NewPath(gh::RectangleOutline(100, 900, 500, 1100)).get(),
                                     none.get(), *pen));
        }
    };
    auto dc = [&](HDC d) {
        BITMAPINFO bmi{};
        bmi.bmiHeader = {sizeof(BITMAPINFOHEADER), 4, -3, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
        void* bits = nullptr;
        HBITMAP section = CreateDIBSection(nullptr, &bmi, DIB_RGB_COLORS, &bits, nullptr, 0);
        ASSERT_NE(section, nullptr);
        for (int y = 0; y < 3; ++y) {
            for (int x = 0; x < 4; ++x) {
                BYTE* px = static_cast<BYTE*>(bits) + 12 * y + 3 * x;
                px[0] = GetBValue(kPicture[y][x]), px[1] = GetGValue(kPicture[y][x]);
                px[2] = GetRValue(kPicture[y][x]);
            }
        }
        HDC memory = CreateCompatibleDC(nullptr);
        HGDIOBJ oldBitmap = SelectObject(memory, section);
        EXPECT_TRUE(StretchBlt(d, 100, 300, 8, 6, memory, 0, 0, 4, 3, SRCCOPY));
        EXPECT_TRUE(StretchBlt(d, 208, 300, -8, 6, memory, 0, 0, 4, 3, SRCCOPY));
        EXPECT_EQ(
            StretchDIBits(d, 300, 300, 12, 9, 0, 0, 4, 3, bits, &bmi, DIB_RGB_COLORS, SRCCOPY), 3);
        EXPECT_TRUE(StretchBlt(d, 400, 300, 8, 3, memory, 0, 0, 4, 3, SRCAND));
        EXPECT_FALSE(StretchBlt(d, 0, 0, 8, 6, memory, 2, 0, 4, 3, SRCCOPY))
            << "a stretched source leaving the bitmap";
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
        // A colour pattern from a 4 x 4 DIB section, a monochrome one from
        // CreateBitmap.
        BITMAPINFO tileInfo{};
        tileInfo.bmiHeader = {sizeof(BITMAPINFOHEADER), 4, -4, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
        void* tileBits = nullptr;
        HBITMAP tileSection =
            CreateDIBSection(nullptr, &tileInfo, DIB_RGB_COLORS, &tileBits, nullptr, 0);
        for (int y = 0; y < 4; ++y) {
            for (int x = 0; x < 4; ++x) {
                BYTE* px = static_cast<BYTE*>(tileBits) + 12 * y + 3 * x;
                px[0] = GetBValue(tile[y][x]), px[1] = GetGValue(tile[y][x]);
                px[2] = GetRValue(tile[y][x]);
            }
        }
        HBITMAP monoBitmap = CreateBitmap(8, 8, 1, 1, monoBits);
        HBRUSH colourBrush = CreatePatternBrush(tileSection),
               monoBrush = CreatePatternBrush(monoBitmap);
        ASSERT_TRUE(colourBrush && monoBrush);
        HGDIOBJ oldPen = SelectObject(d, GetStockObject(NULL_PEN));
        HGDIOBJ oldBrush = SelectObject(d, colourBrush);
        EXPECT_TRUE(Rectangle(d, 100, 500, 300, 700));
        SetTextColor(d, kBlue);
        SetBkColor(d, kGreen);
        SelectObject(d, monoBrush);
        EXPECT_TRUE(Rectangle(d, 400, 500, 600, 700));
        // The colour tile again as a packed DIB (bottom-up).
        std::vector<BYTE> packed(sizeof(BITMAPINFOHEADER) + 4 * 12);
        BITMAPINFOHEADER header = {sizeof(BITMAPINFOHEADER), 4, 4, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
        std::memcpy(packed.data(), &header, sizeof header);
        for (int y = 0; y < 4; ++y) {
            for (int x = 0; x < 4; ++x) {
                BYTE* px = packed.data() + sizeof header + 12 * (3 - y) + 3 * x;
                px[0] = GetBValue(tile[y][x]), px[1] = GetGValue(tile[y][x]);
                px[2] = GetRValue(tile[y][x]);
            }
        }
        HBRUSH dibBrush = CreateDIBPatternBrushPt(packed.data(), DIB_RGB_COLORS);
        ASSERT_NE(dibBrush, nullptr);
        LOGBRUSH lb{};
        ASSERT_EQ(GetObjectW(dibBrush, sizeof lb, &lb), int(sizeof lb));
        EXPECT_EQ(lb.lbStyle, UINT(BS_DIBPATTERNPT));
        EXPECT_EQ(CreateDIBPatternBrushPt(packed.data(), DIB_PAL_COLORS), nullptr);
        SelectObject(d, dibBrush);
        EXPECT_TRUE(Rectangle(d, 700, 500, 900, 700));
        // Dashed pens.
        HPEN dash = CreatePen(PS_DASH, 1, kBlue), dashDotDot = CreatePen(PS_DASHDOTDOT, 0, kBlue);
        SelectObject(d, dash);
        const POINT line[] = {{100, 800}, {900, 850}};
        EXPECT_TRUE(Polyline(d, line, 2));
        SelectObject(d, dashDotDot);
        SelectObject(d, GetStockObject(NULL_BRUSH));
        EXPECT_TRUE(Rectangle(d, 100, 900, 500, 1100));
        // An operation without a source reads no bits (none given here);
        // the null brush paints nothing.
        EXPECT_EQ(
            StretchDIBits(d, 0, 0, 40, 30, 0, 0, 4, 3, nullptr, &bmi, DIB_RGB_COLORS, PATCOPY), 3);
        SelectObject(d, oldPen);
        SelectObject(d, oldBrush);
        SelectObject(memory, oldBitmap);
        EXPECT_TRUE(DeleteDC(memory));
        for (HGDIOBJ o :
             {HGDIOBJ(section), HGDIOBJ(tileSection), HGDIOBJ(monoBitmap), HGDIOBJ(colourBrush),
              HGDIOBJ(monoBrush), HGDIOBJ(dibBrush), HGDIOBJ(dash), HGDIOBJ(dashDotDot)}) {
            EXPECT_TRUE(DeleteObject(o));
        }
    };
    SamePage(host, dc);
}

// An image stretched with a negative extent prints in its rectangle,
// mirrored, as GDI draws the same calls on a memory DC: each sheet pixel
// shows the quadrant colour (or paper) of the memory DC's pixel, the
// sheet's offset taken from the upright copy's corner. One copy upright,
// one mirrored across, one upside down, one both, and one mirrored and
// stretched to twice its size.
TEST_F(PrinterDc, ANegativeExtentMirrorsTheImageInItsRectangleAsAMemoryDcDoes) {
    InstallEngine("vastdraw");
    constexpr int kW = 16, kH = 12, kPageW = 700, kPageH = 200;
    const COLORREF quadrants[4] = {kRed, kGreen, kBlue, RGB(0, 0, 0)};
    BITMAPINFO bmi{};
    bmi.bmiHeader = {sizeof(BITMAPINFOHEADER), kW, -kH, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    HBITMAP section = CreateDIBSection(nullptr, &bmi, DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(section, nullptr);
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            const COLORREF c = quadrants[(y < kH / 2 ? 0 : 2) + (x < kW / 2 ? 0 : 1)];
            BYTE* px = static_cast<BYTE*>(bits) + 3 * (y * kW + x);
            px[0] = GetBValue(c), px[1] = GetGValue(c), px[2] = GetRValue(c);
        }
    }
    HDC source = CreateCompatibleDC(nullptr);
    HGDIOBJ oldSource = SelectObject(source, section);
    struct Call {
        int x, y, w, h;
    };
    const Call calls[] = {{100, 100, kW, kH},
                          {200, 100, -kW, kH},
                          {300, 100, kW, -kH},
                          {400, 100, -kW, -kH},
                          {600, 100, -2 * kW, 2 * kH}};
    auto draw = [&](HDC d) {
        for (const Call& c : calls) {
            EXPECT_TRUE(StretchBlt(d, c.x, c.y, c.w, c.h, source, 0, 0, kW, kH, SRCCOPY)) << c.x;
        }
    };
    // The memory DC's drawing.
    BITMAPINFO pageInfo = bmi;
    pageInfo.bmiHeader.biWidth = kPageW;
    pageInfo.bmiHeader.biHeight = -kPageH;
    void* pageBits = nullptr;
    HBITMAP page = CreateDIBSection(nullptr, &pageInfo, DIB_RGB_COLORS, &pageBits, nullptr, 0);
    ASSERT_NE(page, nullptr);
    std::memset(pageBits, 0xFF, size_t(3) * kPageW * kPageH);
    HDC memory = CreateCompatibleDC(nullptr);
    HGDIOBJ oldPage = SelectObject(memory, page);
    draw(memory);
    // The printed one.
    const int job = PrintThroughDc(Devmode(HostOptions()), u"Mirrored", draw);
    ASSERT_GT(job, 0);
    krnv::Image sheet;
    ASSERT_NO_FATAL_FAILURE(DecodeOnlyPage(JobData(DWORD(job)), &sheet));
    // Which quadrant's colour a pixel shows; 4 paper, 5 none of them.
    auto kind = [&](BYTE r, BYTE g, BYTE b) {
        if (r > 200 && g > 200 && b > 200) {
            return 4;
        }
        for (int q = 0; q < 4; ++q) {
            if (std::abs(r - GetRValue(quadrants[q])) < 48 &&
                std::abs(g - GetGValue(quadrants[q])) < 48 &&
                std::abs(b - GetBValue(quadrants[q])) < 48) {
                return q;
            }
        }
        return 5;
    };
    auto memoryKind = [&](int x, int y) {
        const BYTE* px = static_cast<const BYTE*>(pageBits) + 3 * (size_t(y) * kPageW + x);
        return kind(px[2], px[1], px[0]);
    };
    auto sheetKind = [&](int x, int y) {
        if (x < 1 || y < 0 || x >= sheet.width || y >= sheet.height) {
            return 4;
        }
        const krnv::Rgb c = krnv::PixelRgb(sheet, x, y);
        return kind(c[0], c[1], c[2]);
    };
    // The upright copy's top-left corner on the sheet: the red pixel
    // furthest left (the copy lies left of the others, its red quadrant on
    // its left), the topmost of that column.
    int dx = -1, dy = -1;
    for (int x = 1; x < sheet.width && dx < 0; ++x) {
        for (int y = 0; y < sheet.height; ++y) {
            if (sheetKind(x, y) == 0) {
                dx = x - 100, dy = y - 100;
                break;
            }
        }
    }
    ASSERT_GE(dx, 0) << "no upright copy";
    int differing = 0, inked = 0;
    for (int y = 0; y < kPageH; ++y) {
        for (int x = 0; x < kPageW; ++x) {
            const int want = memoryKind(x, y), got = sheetKind(x + dx, y + dy);
            inked += want != 4;
            if (want != got && ++differing <= 10) {
                ADD_FAILURE() << "at (" << x << ", " << y << "): the memory DC shows " << want
                              << ", the sheet " << got;
            }
        }
    }
    EXPECT_EQ(inked, 4 * kW * kH + 4 * kW * kH);
    EXPECT_EQ(differing, 0);
    SelectObject(memory, oldPage);
    SelectObject(source, oldSource);
    EXPECT_TRUE(DeleteDC(memory));
    EXPECT_TRUE(DeleteDC(source));
    EXPECT_TRUE(DeleteObject(page));
    EXPECT_TRUE(DeleteObject(section));
}

// --- The same calls on a printer DC and on a memory DC ---------------------

// One row of the table: calls drawn on both kinds of DC in a cell whose
// top-left corner is `at`, and how far from an edge of the memory DC's
// drawing the printed sheet may differ from it.
struct DcRow {
    std::string name;
    // A pixel the two roads ink differently must lie within this many
    // pixels (across, down or diagonally) of a pixel where the memory DC's
    // drawing changes between ink and paper. 0: the two are equal.
    int slack;
    std::function<void(HDC, POINT)> draw;
};

// A row's cell; the printed page holds the cells side by side, so that
// one sheet is decoded for the whole table.
constexpr int kCellWidth = 900, kCellHeight = 560, kCellGap = 40, kCellsAcross = 4;
constexpr int kCellTop = 60;          // below the blue square
constexpr POINT kCellMark = {10, 10}; // a blue square 30 pixels wide in each cell

// A font of DejaVu Sans with an 80-pixel em, its width (lfWidth) set to
// `widthPercent` of its natural average width (0: no width set) and its
// baseline turned by `tenths` of a degree.
HFONT RowFont(int widthPercent, int tenths) {
    LOGFONTW lf{};
    lf.lfHeight = -80;
    const std::u16string face = u"DejaVu Sans";
    std::copy(face.begin(), face.end(), lf.lfFaceName);
    if (widthPercent != 0) {
        HFONT natural = CreateFontIndirectW(&lf);
        HDC measure = CreateCompatibleDC(nullptr);
        HGDIOBJ old = SelectObject(measure, natural);
        TEXTMETRICW tm{};
        EXPECT_TRUE(GetTextMetricsW(measure, &tm));
        SelectObject(measure, old);
        DeleteDC(measure);
        DeleteObject(natural);
        lf.lfWidth = std::max<LONG>(1, tm.tmAveCharWidth * widthPercent / 100);
    }
    lf.lfEscapement = lf.lfOrientation = tenths;
    return CreateFontIndirectW(&lf);
}

// A line of text in black at (x, y) of the cell by the alignment,
// transparent.
void RowText(HDC d, POINT at, int widthPercent, int tenths, UINT align, int x, int y,
             const char16_t* text) {
    HFONT font = RowFont(widthPercent, tenths);
    HGDIOBJ old = SelectObject(d, font);
    SetTextAlign(d, align);
    SetBkMode(d, TRANSPARENT);
    SetTextColor(d, RGB(0, 0, 0));
    const int n = int(std::char_traits<char16_t>::length(text));
    EXPECT_TRUE(TextOutW(d, at.x + x, at.y + y, text, n));
    SelectObject(d, old);
    DeleteObject(font);
}

// A rectangle region of the cell.
HRGN CellRegion(POINT at, int left, int top, int right, int bottom) {
    return CreateRectRgn(at.x + left, at.y + top, at.x + right, at.y + bottom);
}

// The cell below its square filled black through a clip region.
void RowClipped(HDC d, POINT at, HRGN region) {
    ASSERT_NE(SelectClipRgn(d, region), ERROR);
    const RECT all{at.x, at.y + kCellTop, at.x + kCellWidth, at.y + kCellHeight};
    EXPECT_NE(FillRect(d, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH))), 0);
    SelectClipRgn(d, nullptr);
    DeleteObject(region);
}

// Squares of `side` pixels in a checkerboard over the cell below its
// square: bands across XOR bands down.
HRGN Checkerboard(POINT at, int side) {
    HRGN across = CreateRectRgn(0, 0, 0, 0), down = CreateRectRgn(0, 0, 0, 0);
    for (int y = kCellTop; y < kCellHeight; y += 2 * side) {
        HRGN band = CellRegion(at, 0, y, kCellWidth, std::min(y + side, kCellHeight));
        CombineRgn(across, across, band, RGN_OR);
        DeleteObject(band);
    }
    for (int x = 0; x < kCellWidth; x += 2 * side) {
        HRGN band = CellRegion(at, x, kCellTop, std::min(x + side, kCellWidth), kCellHeight);
        CombineRgn(down, down, band, RGN_OR);
        DeleteObject(band);
    }
    EXPECT_EQ(CombineRgn(across, across, down, RGN_XOR), COMPLEXREGION);
    DeleteObject(down);
    return across;
}

std::vector<DcRow> DcRows() {
    std::vector<DcRow> rows;
    // Text: the memory DC plots FreeType's monochrome bits of each glyph at
    // its origin, the printer fills the same outline put on GDI's
    // 1/16-pixel grid by the engine's pixel-centre rule: a pixel whose
    // centre lies on or next to the outline may go either way, one pixel
    // from an edge.
    for (int percent : {20, 50, 100, 150, 200}) {
        rows.push_back({"lfWidth " + std::to_string(percent) + "%", 1, [percent](HDC d, POINT at) {
                            RowText(d, at, percent, 0, TA_LEFT | TA_BASELINE, 60, 300, u"HgWo");
                        }});
    }
    // Turned text the same: both roads put each glyph's origin on the same
    // whole pixel along the turned baseline and turn its outline before
    // they fill it (the memory DC's turn in 16.16, the printer's in the
    // font's transform), one pixel from an edge.
    for (int percent : {50, 150}) {
        rows.push_back({"lfWidth " + std::to_string(percent) + "% turned 30 degrees", 1,
                        [percent](HDC d, POINT at) {
                            RowText(d, at, percent, 300, TA_LEFT | TA_BASELINE, 100, 450, u"HgWo");
                        }});
    }
    const struct {
        const char* name;
        UINT align;
    } aligns[] = {{"left top", TA_LEFT | TA_TOP},
                  {"centre top", TA_CENTER | TA_TOP},
                  {"right top", TA_RIGHT | TA_TOP},
                  {"left baseline", TA_LEFT | TA_BASELINE},
                  {"centre baseline", TA_CENTER | TA_BASELINE},
                  {"right baseline", TA_RIGHT | TA_BASELINE},
                  {"left bottom", TA_LEFT | TA_BOTTOM},
                  {"centre bottom", TA_CENTER | TA_BOTTOM},
                  {"right bottom", TA_RIGHT | TA_BOTTOM}};
    for (const auto& a : aligns) {
        const UINT align = a.align;
        rows.push_back({std::string("turned 40 degrees, ") + a.name, 1, [align](HDC d, POINT at) {
                            RowText(d, at, 0, 400, align, 450, 330, u"Turn");
                        }});
    }
    // Clips: regions are whole pixels on both roads, and so is FillRect's
    // rectangle: no pixel may differ.
    rows.push_back(
        {"checkerboard clip", 0, [](HDC d, POINT at) { RowClipped(d, at, Checkerboard(at, 20)); }});
    rows.push_back({"XOR clip", 0, [](HDC d, POINT at) {
                        HRGN a = CellRegion(at, 50, 80, 500, 400),
                             b = CellRegion(at, 300, 200, 800, 520), c = CreateRectRgn(0, 0, 0, 0);
                        EXPECT_EQ(CombineRgn(c, a, b, RGN_XOR), COMPLEXREGION);
                        DeleteObject(a);
                        DeleteObject(b);
                        RowClipped(d, at, c);
                    }});
    rows.push_back({"many-rectangle clip", 0, [](HDC d, POINT at) {
                        std::mt19937 rng(102);
                        std::uniform_int_distribution<int> x(0, kCellWidth - 20),
                            y(kCellTop, kCellHeight - 20), size(3, 90);
                        HRGN all = CreateRectRgn(0, 0, 0, 0);
                        for (int i = 0; i < 30; ++i) {
                            const int l = x(rng), t = y(rng);
                            HRGN r = CellRegion(at, l, t, std::min(l + size(rng), kCellWidth),
                                                std::min(t + size(rng), kCellHeight));
                            CombineRgn(all, all, r, RGN_OR);
                            DeleteObject(r);
                        }
                        RowClipped(d, at, all);
                    }});
    // Text under a checkerboard clip: the glyphs' edges as above, the
    // clip's exact.
    rows.push_back({"text under a checkerboard clip", 1, [](HDC d, POINT at) {
                        HRGN board = Checkerboard(at, 15);
                        ASSERT_NE(SelectClipRgn(d, board), ERROR);
                        RowText(d, at, 150, 0, TA_LEFT | TA_BASELINE, 60, 300, u"HgWo");
                        SelectClipRgn(d, nullptr);
                        DeleteObject(board);
                    }});
    // An empty source rectangle copies nothing, on paper as in memory, and
    // both answer alike; a mapping mode the DCs do not draw in is refused,
    // and the rectangle after it lands in device pixels.
    rows.push_back(
        {"empty sources and a refused mapping mode", 0, [](HDC d, POINT at) {
             BITMAPINFO bmi{};
             bmi.bmiHeader = {sizeof(BITMAPINFOHEADER), 4, 4, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
             const BYTE bits[4 * 12] = {};
             EXPECT_EQ(StretchDIBits(d, at.x + 100, at.y + 100, 200, 200, 0, 0, 0, 4, bits, &bmi,
                                     DIB_RGB_COLORS, SRCCOPY),
                       4);
             EXPECT_EQ(StretchDIBits(d, at.x + 100, at.y + 100, 200, 200, 0, 0, 4, 0, bits, &bmi,
                                     DIB_RGB_COLORS, SRCCOPY),
                       0);
             HDC source = CreateCompatibleDC(nullptr);
             HBITMAP picture = CreateCompatibleBitmap(source, 4, 4);
             HGDIOBJ old = SelectObject(source, picture);
             EXPECT_TRUE(
                 StretchBlt(d, at.x + 100, at.y + 100, 200, 200, source, 0, 0, 0, 4, SRCCOPY));
             SelectObject(source, old);
             DeleteObject(picture);
             DeleteDC(source);
             SetLastError(0);
             EXPECT_EQ(SetMapMode(d, MM_LOMETRIC), 0);
             EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_SUPPORTED));
             const RECT r{at.x + 400, at.y + 200, at.x + 600, at.y + 300};
             EXPECT_NE(FillRect(d, &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH))), 0);
         }});
    return rows;
}

// Every row of the table drawn on a memory DC of its own and printed in a
// cell of one page: each cell of the decoded sheet shows the memory DC's
// pixels, any pixel that differs lying within the row's slack of an edge
// of the memory DC's drawing, and its ink reaching as far each way (give
// or take the slack).
TEST_F(PrinterDc, PagesPrintAsAMemoryDcDrawsTheSameCalls) {
    InstallEngine("vastdraw");
    const std::vector<DcRow> rows = DcRows();
    HBRUSH blue = CreateSolidBrush(kBlue);
    auto draw = [&](HDC d, const DcRow& row, POINT at) {
        const RECT mark{at.x + kCellMark.x, at.y + kCellMark.y, at.x + kCellMark.x + 30,
                        at.y + kCellMark.y + 30};
        EXPECT_NE(FillRect(d, &mark, blue), 0);
        row.draw(d, at);
    };
    auto cellOf = [](size_t r) {
        return POINT{LONG(kCellGap + int(r % kCellsAcross) * (kCellWidth + kCellGap)),
                     LONG(kCellGap + int(r / kCellsAcross) * (kCellHeight + kCellGap))};
    };
    // The memory DC's drawing of each row: ink or paper per pixel.
    std::vector<std::vector<uint8_t>> memory;
    for (const DcRow& row : rows) {
        SCOPED_TRACE(row.name + " on a memory DC");
        BITMAPINFO bmi{};
        bmi.bmiHeader = {
            sizeof(BITMAPINFOHEADER), kCellWidth, -kCellHeight, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
        void* bits = nullptr;
        HBITMAP page = CreateDIBSection(nullptr, &bmi, DIB_RGB_COLORS, &bits, nullptr, 0);
        ASSERT_NE(page, nullptr);
        std::memset(bits, 0xFF, size_t(3) * kCellWidth * kCellHeight);
        HDC dc = CreateCompatibleDC(nullptr);
        HGDIOBJ old = SelectObject(dc, page);
        draw(dc, row, POINT{0, 0});
        std::vector<uint8_t> ink(size_t(kCellWidth) * kCellHeight);
        for (size_t i = 0; i < ink.size(); ++i) {
            const BYTE* px = static_cast<const BYTE*>(bits) + 3 * i;
            ink[i] = px[0] < 128 || px[1] < 128 || px[2] < 128;
        }
        memory.push_back(std::move(ink));
        SelectObject(dc, old);
        EXPECT_TRUE(DeleteDC(dc));
        EXPECT_TRUE(DeleteObject(page));
    }
    // The same rows printed, each in its cell.
    const int job = PrintThroughDc(Devmode(HostOptions()), u"Printer and memory", [&](HDC d) {
        for (size_t r = 0; r < rows.size(); ++r) {
            SCOPED_TRACE(rows[r].name + " on the printer");
            draw(d, rows[r], cellOf(r));
        }
    });
    EXPECT_TRUE(DeleteObject(blue));
    ASSERT_GT(job, 0);
    krnv::Image sheet;
    ASSERT_NO_FATAL_FAILURE(DecodeOnlyPage(JobData(DWORD(job)), &sheet));
    // The first cell's square is the sheet's top-left blue.
    const POINT first = cellOf(0);
    const POINT o = SheetOrigin(sheet, POINT{first.x + kCellMark.x, first.y + kCellMark.y}, 25);
    ASSERT_GE(o.y, 0) << "no blue square";
    for (size_t r = 0; r < rows.size(); ++r) {
        const DcRow& row = rows[r];
        SCOPED_TRACE(row.name);
        const POINT cell = cellOf(r);
        const std::vector<uint8_t>& want = memory[r];
        auto memoryInk = [&](int x, int y) {
            return x >= 0 && y >= 0 && x < kCellWidth && y < kCellHeight &&
                   want[size_t(y) * kCellWidth + size_t(x)] != 0;
        };
        auto sheetInk = [&](int x, int y) {
            const int32_t sx = cell.x + x + o.x, sy = cell.y + y + o.y;
            if (sx < 1 || sy < 0 || sx >= sheet.width || sy >= sheet.height) {
                return false;
            }
            const krnv::Rgb c = krnv::PixelRgb(sheet, sx, sy);
            return c[0] < 128 || c[1] < 128 || c[2] < 128;
        };
        // Whether the memory DC's drawing has a pixel of ink (or of paper)
        // within the slack.
        auto near = [&](int x, int y, bool ink) {
            for (int dy = -row.slack; dy <= row.slack; ++dy) {
                for (int dx = -row.slack; dx <= row.slack; ++dx) {
                    if (memoryInk(x + dx, y + dy) == ink) {
                        return true;
                    }
                }
            }
            return false;
        };
        long inked = 0, printed = 0, far = 0;
        RECT wantBox{kCellWidth, kCellHeight, -1, -1}, gotBox = wantBox;
        auto grow = [](RECT& b, int x, int y) {
            b = RECT{std::min<LONG>(b.left, x), std::min<LONG>(b.top, y),
                     std::max<LONG>(b.right, x), std::max<LONG>(b.bottom, y)};
        };
        // A little of the gap around the cell too: nothing may print
        // outside what the memory DC drew.
        const int around = kCellGap / 2;
        for (int y = -around; y < kCellHeight + around; ++y) {
            for (int x = -around; x < kCellWidth + around; ++x) {
                const bool m = memoryInk(x, y), p = sheetInk(x, y);
                inked += m;
                printed += p;
                if (m && y >= kCellTop) {
                    grow(wantBox, x, y);
                }
                if (p && y >= kCellTop) {
                    grow(gotBox, x, y);
                }
                if (m != p && !near(x, y, p) && ++far <= 5) {
                    ADD_FAILURE() << "at (" << x << ", " << y << ") the memory DC has "
                                  << (m ? "ink" : "paper") << ", the sheet "
                                  << (p ? "ink" : "paper");
                }
            }
        }
        EXPECT_EQ(far, 0) << inked << " pixels inked in memory, " << printed << " printed";
        EXPECT_GT(inked - 30 * 30, 500) << "the memory DC drew little but the square";
        EXPECT_LE(std::abs(gotBox.left - wantBox.left), row.slack);
        EXPECT_LE(std::abs(gotBox.right - wantBox.right), row.slack);
        EXPECT_LE(std::abs(gotBox.top - wantBox.top), row.slack);
        EXPECT_LE(std::abs(gotBox.bottom - wantBox.bottom), row.slack);
    }
}

} // namespace
} // namespace vast::testing
