// Favourites and paper margins end to end: chosen in the shell's Printing
// Preferences by sheetdrive scripts on the interface library's own sheet,
// they reach the jobs `vastprint --ui` prints on the same printer.
//
// A favourite of two pages a sheet, added in the add dialog and chosen
// again in the main page's list, prints the one-up page's ink in the two
// cells of the printable area (the area halved down the sheet), each page
// turned a quarter and shrunk to fit its cell. Margins of 20 mm typed in
// the margins page of the layout details go with the page parameters at
// every page start, and the printed page's corner lies 20 mm in.
//
// The truths are the sheet's own geometry (the A4 form's printable area
// at 600 dpi, halved for the cells) and the one-up page the same printer
// prints without the favourite, measured from its preview.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/io/drvesc.h"
#include "common/items/item.h"
#include "gdihost.h"
#include "picture.h"
#include "sandbox.h"
#include "vast/platform_testing.h"
#include "vast/bytes.h"
#include "vast/gdi_host.h"
#include "win32.h"
#include "win32/printdc.h"
#include "win32/winddiui.h"

namespace {

namespace fs = std::filesystem;

constexpr char16_t kPrinter[] = u"Vast X8050";
// The interface library in the printer's driver folder, as vastprint
// installs it.
constexpr char16_t kInterfaceLibrary[] =
    u"C:\\WINDOWS\\system32\\spool\\DRIVERS\\W32X86\\3\\VASTUI.DLL";

// A4 at 600 dpi: the printable area the graphics library reports (pixels
// from the sheet's top-left corner), its left edge 4.2 mm in.
constexpr double kPixelsPerTenth = 600 / 254.0;
constexpr double kPrintableLeft = 42 * kPixelsPerTenth;
constexpr double kPrintableTop = 98.54;
constexpr double kPrintableWidth = 4762, kPrintableHeight = 6817;

// The document: two pages, each with one rectangle 100 mm by 60 mm at the
// printable area's top-left corner, red on the first page, blue on the
// second.
constexpr const char* kDocument = "name: Favourite check\n"
                                  "pages: 2\n"
                                  "page:\n"
                                  "fill: rect 0 0 100 60 solid D00000\n"
                                  "page:\n"
                                  "fill: rect 0 0 100 60 solid 0000D0\n";

// The bounds of a set of pixels (inclusive); empty (right < left) when the
// set is.
struct Bounds {
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
    bool Empty() const { return right < left; }
    int Width() const { return right - left + 1; }
    int Height() const { return bottom - top + 1; }
};

// The bounds of a sheet's inked (not white) pixels, and of its red and
// its blue ones, in one pass.
struct Ink {
    Bounds all, red, blue;
};

void Extend(Bounds* b, int x, int y) {
    b->left = std::min(b->left, x);
    b->right = std::max(b->right, x);
    b->top = std::min(b->top, y);
    b->bottom = std::max(b->bottom, y);
}

Ink InkOf(const vastprint::Picture& p) {
    Ink ink;
    for (int y = 0; y < p.height; ++y) {
        // Column 0 carries the line coder's lead pixel.
        for (int x = 1; x < p.width; ++x) {
            const uint8_t* px = &p.bgr[(size_t(y) * size_t(p.width) + size_t(x)) * 3];
            const int b = px[0], g = px[1], r = px[2];
            if (b == 255 && g == 255 && r == 255) {
                continue;
            }
            Extend(&ink.all, x, y);
            if (r > g + 80 && r > b + 80) {
                Extend(&ink.red, x, y);
            } else if (b > g + 80 && b > r + 80) {
                Extend(&ink.blue, x, y);
            }
        }
    }
    return ink;
}

class FavouritePrint : public vast::testing::SandboxTest {
  protected:
    void SetUp() override {
        SandboxTest::SetUp();
        std::ofstream(HostFile("document.txt")) << kDocument;
        // The first run installs the printer; the spooler's event of a new
        // printer then gives it the id that names the user's keys.
        const vast::testing::ToolResult r =
            RunTool(VAST_VASTPRINT,
                    "--out '" + HostFile("first.spl") + "' '" + HostFile("document.txt") + "'");
        ASSERT_EQ(r.status, 0) << r.err;
        HMODULE ui = LoadLibraryW(kInterfaceLibrary);
        ASSERT_NE(ui, nullptr) << GetLastError();
        auto event = reinterpret_cast<BOOL(WINAPI*)(LPWSTR, INT, DWORD, LPARAM)>(
            GetProcAddress(ui, "DrvPrinterEvent"));
        ASSERT_NE(event, nullptr);
        std::u16string name = kPrinter;
        EXPECT_TRUE(event(name.data(), PRINTER_EVENT_INITIALIZE, 0, 0));
        FreeLibrary(ui);
    }

    // Plays a script in the shell's Printing Preferences; the user's
    // devmode OK left (empty when the sheet did not end with OK or a step
    // was refused). The shell keeps it as the user's devmode of the
    // printer, which DCs made without a devmode and the next Printing
    // Preferences start from.
    std::vector<BYTE> PlayPreferences(const std::string& script) {
        const std::string file = HostFile("user.devmode");
        fs::remove(file);
        std::ofstream(HostFile("prefs.txt")) << script;
        const vast::testing::ToolResult r =
            RunTool(VAST_SHEETDRIVE,
                    "--preferences '" + file + "' 'Vast X8050' '" + HostFile("prefs.txt") + "'");
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out.find("refused"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("unscripted"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("script ended"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("result: CPSUI_OK (1), DrvDocumentPropertySheets 1\n"),
                  std::string::npos)
            << r.out;
        std::ifstream in(file, std::ios::binary);
        std::vector<BYTE> user((std::istreambuf_iterator<char>(in)), {});
        if (!user.empty()) {
            EXPECT_EQ(KeptForTheUser(), user);
        }
        return user;
    }

    // The sandbox's registry and spooler as the tools left them: this
    // process reads the registry file once and writes it whole, so it must
    // drop what it read before the tools ran.
    void Reload() { vast::testing::SetSandboxRoot(Root()); }

    // The user's devmode of the printer as the spooler keeps it
    // (PRINTER_INFO_9); empty for none.
    std::vector<BYTE> KeptForTheUser() {
        Reload();
        HANDLE printer = nullptr;
        if (!OpenPrinterW(const_cast<LPWSTR>(kPrinter), &printer, nullptr)) {
            ADD_FAILURE() << "no printer";
            return {};
        }
        DWORD needed = 0;
        GetPrinterW(printer, 9, nullptr, 0, &needed);
        std::vector<BYTE> info(needed ? needed : 1);
        std::vector<BYTE> devmode;
        if (GetPrinterW(printer, 9, info.data(), needed, &needed)) {
            const DEVMODEW* dm = reinterpret_cast<PRINTER_INFO_9W*>(info.data())->pDevMode;
            const auto* b = reinterpret_cast<const BYTE*>(dm);
            if (dm) {
                devmode.assign(b, b + dm->dmSize + dm->dmDriverExtra);
            }
        } else {
            ADD_FAILURE() << "GetPrinterW level 9: error " << GetLastError();
        }
        ClosePrinter(printer);
        return devmode;
    }

    // The document printed with the printer's preferences: its sheets'
    // pictures, in order.
    std::vector<vastprint::Picture> PrintPreferences(const std::string& name) {
        const std::string dir = HostFile(name);
        const vast::testing::ToolResult r = RunTool(
            VAST_VASTPRINT, "--ui --preview '" + dir + "' '" + HostFile("document.txt") + "'");
        EXPECT_EQ(r.status, 0) << r.err;
        std::vector<vastprint::Picture> sheets;
        for (int k = 1;; ++k) {
            char file[32];
            std::snprintf(file, sizeof file, "/side-%03d.png", k);
            if (!fs::exists(dir + file)) {
                break;
            }
            vastprint::Picture p;
            std::string error;
            EXPECT_TRUE(vastprint::ReadPicture(dir + file, &p, &error)) << error;
            sheets.push_back(std::move(p));
        }
        return sheets;
    }

    // Settings of a devmode, read through the printer's own item access.
    std::vector<DWORD> Numbers(std::vector<BYTE> devmode, std::initializer_list<WORD> ids) {
        vast::gdihost::Options o;
        o.printer = kPrinter;
        Reload();
        vast::gdihost::GdiHost host(o);
        std::vector<DWORD> out;
        if (!host.Load()) {
            ADD_FAILURE() << host.FailedCall();
            return out;
        }
        for (WORD id : ids) {
            DWORD value = 0;
            EXPECT_TRUE(item_GetNumber(id, devmode.data(), nullptr, &value)) << id;
            out.push_back(value);
        }
        return out;
    }
};

// Two pages per sheet on the layout tab, stored as the favourite "Two Up"
// from the main page's add button; the preset "Standard" chosen in the main
// page's list takes the settings back to one page a sheet, and "Two Up"
// chosen there in a later Printing Preferences brings them back: the
// document then prints 2-up.
TEST_F(FavouritePrint, AFavouriteOfTwoPagesASheetPrintsInTheTwoCells) {
    const std::vector<vastprint::Picture> plain = PrintPreferences("plain");
    ASSERT_EQ(plain.size(), 2u);
    // Each page's rectangle at the printable corner, 100 mm by 60 mm.
    const Bounds pages[2] = {InkOf(plain[0]).red, InkOf(plain[1]).blue};
    for (const Bounds& page : pages) {
        ASSERT_FALSE(page.Empty());
        EXPECT_NEAR(page.left, kPrintableLeft, 2);
        EXPECT_NEAR(page.top, kPrintableTop, 2);
        EXPECT_NEAR(page.Width(), 1000 * kPixelsPerTenth, 3);
        EXPECT_NEAR(page.Height(), 600 * kPixelsPerTenth, 3);
    }

    std::vector<BYTE> user = PlayPreferences("page 1\n"
                                             "choose 1103 \"2\"\n"
                                             "page 0\n"
                                             "click 1355\n"
                                             "dialog 929\n"
                                             "type 1698 \"Two Up\"\n"
                                             "type 1700 \"Two pages a sheet\"\n"
                                             "click 1092\n"
                                             "end\n"
                                             "choose 1013 \"Standard\"\n"
                                             "ok\n");
    ASSERT_FALSE(user.empty());
    EXPECT_EQ(Numbers(user, {295}), std::vector<DWORD>{1});
    // The preset of two pages a sheet is still itself after a sheet was
    // OK'd (the last-used settings go to slot 2, which holds it).
    user = PlayPreferences("choose 1013 \"2 Pages per Sheet\"\nok\n");
    ASSERT_FALSE(user.empty());
    EXPECT_EQ(Numbers(user, {295}), std::vector<DWORD>{2});
    user = PlayPreferences("choose 1013 \"Standard\"\nchoose 1013 \"Two Up\"\nok\n");
    ASSERT_FALSE(user.empty());
    EXPECT_EQ(Numbers(user, {295}), std::vector<DWORD>{2});

    const std::vector<vastprint::Picture> sheets = PrintPreferences("two-up");
    ASSERT_EQ(sheets.size(), 1u);
    const vastprint::Picture& sheet = sheets[0];
    const Ink ink = InkOf(sheet);
    ASSERT_EQ(sheet.width, plain[0].width);
    ASSERT_EQ(sheet.height, plain[0].height);
    // The cells: the printable area halved down the sheet (one column, two
    // rows). Each page is turned a quarter, its top edge along the cell's
    // left edge, and shrunk by the smaller ratio of the cell's sides to the
    // turned page's; it starts at the cell's lower left corner. Read with
    // the pages upright (the sheet turned a quarter to the right, its
    // bottom edge on the reader's left), the first page is on the left:
    // in the lower cell. So a point (u, v) of the page (pixels
    // right and down from its printable corner) lands at
    // (left + v r, cell bottom - u r).
    const double cellHeight = kPrintableHeight / 2;
    const double ratio = std::min(kPrintableWidth / kPrintableHeight, cellHeight / kPrintableWidth);
    for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE(k);
        const Bounds& page = pages[k];
        const double u0 = page.left - kPrintableLeft, u1 = page.right + 1 - kPrintableLeft;
        const double v0 = page.top - kPrintableTop, v1 = page.bottom + 1 - kPrintableTop;
        const double cellBottom = kPrintableTop + (2 - k) * cellHeight;
        const Bounds& cell = k == 0 ? ink.red : ink.blue;
        ASSERT_FALSE(cell.Empty());
        EXPECT_NEAR(cell.left, kPrintableLeft + v0 * ratio, 2);
        EXPECT_NEAR(cell.right + 1, kPrintableLeft + v1 * ratio, 2);
        EXPECT_NEAR(cell.top, cellBottom - u1 * ratio, 2);
        EXPECT_NEAR(cell.bottom + 1, cellBottom - u0 * ratio, 2);
    }
    // Nothing else is inked.
    EXPECT_EQ(ink.all.left, std::min(ink.red.left, ink.blue.left));
    EXPECT_EQ(ink.all.right, std::max(ink.red.right, ink.blue.right));
    EXPECT_EQ(ink.all.top, ink.blue.top);
    EXPECT_EQ(ink.all.bottom, ink.red.bottom);
}

// Margins of 20 mm typed on the margins page of the layout tab's details
// (with the own margins switched on) go with the page parameters at every
// page start, and the printed page starts 20 mm in from the sheet's edges.
TEST_F(FavouritePrint, MarginsSetInTheDialogReachEveryPageStartAndTheSheet) {
    const std::vector<BYTE> user = PlayPreferences("page 1\n"
                                                   "click 1354\n"
                                                   "sheet 2590\n"
                                                   "page 2\n"
                                                   "click 1658\n"
                                                   "type 1666 \"20.0\"\n"
                                                   "type 1681 \"20.0\"\n"
                                                   "type 1676 \"20.0\"\n"
                                                   "type 1686 \"20.0\"\n"
                                                   "ok\n"
                                                   "end\n"
                                                   "ok\n");
    ASSERT_FALSE(user.empty());
    // Own margins on, kept in the user's key.
    EXPECT_EQ(Numbers(user, {387, 463}), (std::vector<DWORD>{1, 1}));

    // A job of three pages on a DC made without a devmode (the
    // preferences): one page record at each page start, each with A4 and
    // 20 mm on every side.
    Reload();
    vast::gdi::ClearDocumentEvents();
    vast::gdi::ClearEscapes();
    vast::gdi::RecordEscapes(true);
    {
        HDC dc = CreateDCW(nullptr, kPrinter, nullptr, nullptr);
        ASSERT_NE(dc, nullptr);
        DOCINFOW info = {sizeof info, u"Margins", nullptr, nullptr, 0};
        EXPECT_GT(StartDocW(dc, &info), 0);
        for (int k = 0; k < 3; ++k) {
            EXPECT_GT(StartPage(dc), 0);
            EXPECT_GT(EndPage(dc), 0);
        }
        EXPECT_GT(EndDoc(dc), 0);
        DeleteDC(dc);
    }
    vast::gdi::RecordEscapes(false);
    size_t starts = 0;
    for (const auto& e : vast::gdi::DocumentEvents()) {
        starts += e.event == DOCUMENTEVENT_STARTPAGE;
    }
    EXPECT_EQ(starts, 3u);
    std::vector<std::vector<WORD>> records;
    for (const auto& e : vast::gdi::Escapes()) {
        if (e.escape == DRVESC_SETPAGEPARAMS) {
            EXPECT_EQ(e.answer, 1);
            std::vector<WORD> r;
            for (size_t i = 0; i + 1 < e.input.size(); i += 2) {
                r.push_back(vast::load_le16(e.input.data() + i));
            }
            records.push_back(r);
        }
    }
    vast::gdi::ClearEscapes();
    const std::vector<WORD> a4At20mm = {9, 200, 200, 200, 200};
    EXPECT_EQ(records, std::vector<std::vector<WORD>>(3, a4At20mm));

    // The printed page: the rectangle at the printable corner starts 20 mm
    // in, at its full size.
    const std::vector<vastprint::Picture> sheets = PrintPreferences("margins");
    ASSERT_EQ(sheets.size(), 2u);
    for (const vastprint::Picture& sheet : sheets) {
        const Bounds ink = InkOf(sheet).all;
        ASSERT_FALSE(ink.Empty());
        EXPECT_NEAR(ink.left, 200 * kPixelsPerTenth, 2);
        EXPECT_NEAR(ink.top, 200 * kPixelsPerTenth, 2);
        EXPECT_NEAR(ink.Width(), 1000 * kPixelsPerTenth, 3);
        EXPECT_NEAR(ink.Height(), 600 * kPixelsPerTenth, 3);
    }
}

// Own margins of 10, 20, 30 and 40 mm (left, top, right, bottom) shrink
// the page to the box they leave: a DC made with the devmode an
// application holds (the user's preferences, without the tail of the
// interface library) reports it as its printable size, and vastprint's page
// ends on the margins: a field reaching past the paper is cut at them, and
// a frame of the page's size lies on them.
TEST_F(FavouritePrint, UnequalMarginsShrinkThePageToTheirBox) {
    const std::vector<BYTE> user = PlayPreferences("page 1\n"
                                                   "click 1354\n"
                                                   "sheet 2590\n"
                                                   "page 2\n"
                                                   "click 1658\n"
                                                   "type 1666 \"10.0\"\n"
                                                   "type 1676 \"20.0\"\n"
                                                   "type 1681 \"30.0\"\n"
                                                   "type 1686 \"40.0\"\n"
                                                   "ok\n"
                                                   "end\n"
                                                   "ok\n");
    ASSERT_FALSE(user.empty());
    EXPECT_EQ(Numbers(user, {387, 463}), (std::vector<DWORD>{1, 1}));
    // A4 less the margins, at 600 dpi: 170 mm by 237 mm.
    const double left = 100 * kPixelsPerTenth, top = 200 * kPixelsPerTenth;
    const double right = (2100 - 300) * kPixelsPerTenth, bottom = (2970 - 400) * kPixelsPerTenth;
    Reload();
    {
        std::vector<BYTE> application = user;
        ASSERT_GE(application.size(), size_t(DRVDEVMODE_SIZE));
        application.resize(DRVDEVMODE_SIZE);
        reinterpret_cast<DEVMODEW*>(application.data())->dmDriverExtra =
            WORD(DRVDEVMODE_SIZE - DEVMODE_PUBLIC_SIZE);
        HDC dc = CreateDCW(nullptr, kPrinter, nullptr,
                           reinterpret_cast<const DEVMODEW*>(application.data()));
        ASSERT_NE(dc, nullptr);
        EXPECT_EQ(GetDeviceCaps(dc, HORZRES), 4015);
        EXPECT_EQ(GetDeviceCaps(dc, VERTRES), 5598);
        DeleteDC(dc);
    }
    // A blue field larger than the paper, which the page cuts to its own
    // size, under a red frame of the page's size, 170 mm by 237 mm, from
    // its corner.
    std::ofstream(HostFile("frame.txt")) << "name: Frame\npages: 1\n"
                                            "fill: rect 0 0 300 400 solid 0000D0\n"
                                            "stroke: rect 0 0 170 237 hairline FF0000\n";
    const std::string dir = HostFile("frame");
    const vast::testing::ToolResult r = RunTool(
        VAST_VASTPRINT, "--ui --nup 1 --preview '" + dir + "' '" + HostFile("frame.txt") + "'");
    ASSERT_EQ(r.status, 0) << r.err;
    vastprint::Picture sheet;
    std::string error;
    ASSERT_TRUE(vastprint::ReadPicture(dir + "/side-001.png", &sheet, &error)) << error;
    // Edges in pixel coordinates: the first inked pixel starts at its
    // index, the last one ends a pixel after it.
    const Ink ink = InkOf(sheet);
    for (const Bounds& b : {ink.all, ink.red, ink.blue}) {
        ASSERT_FALSE(b.Empty());
        EXPECT_NEAR(b.left, left, 1);
        EXPECT_NEAR(b.top, top, 1);
        EXPECT_NEAR(b.right + 1, right, 1);
        EXPECT_NEAR(b.bottom + 1, bottom, 1);
    }
}

} // namespace
