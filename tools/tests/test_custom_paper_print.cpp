// A user-defined paper from its dialog to the printed sheet, on the shipped
// model, which has twenty of them: sheetdrive plays the device sheet of
// vastprint's printer, whose button opens the
// custom paper dialog, and defines the first paper as 150.0 x 200.0 mm and
// the second as the smallest, 90.0 x 148.0 mm; the
// Printing Preferences choose a paper and the printer keeps them as its
// defaults (as the shell's Printing Defaults do); the next vastprint --ui
// then prints on it: the page's record asks for that size (code 255 with
// the size, page_record.h), the job's description names the size of its
// pages, marked as a custom size, header and trailer whole, and the preview
// is that paper at 600 dpi.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "krnv.h"
#include "page_record.h"
#include "picture.h"
#include "sandbox.h"
#include "vast/platform_testing.h"
#include "vast/platform_testing_services.h"
#include "win32.h"

namespace {

namespace fs = std::filesystem;

constexpr const char16_t* kPrinterName = u"Vast X8050";

class CustomPaperPrint : public vast::testing::SandboxTest {
  protected:
    vast::testing::ToolResult Sheet(const std::string& options, const std::string& script) {
        const std::string file = HostFile("script.txt");
        std::ofstream(file) << script;
        return RunTool(VAST_SHEETDRIVE, options + " 'Vast X8050' '" + file + "'");
    }
    // The spooler's event of a new printer: the driver adds its papers' forms.
    void InitialisePrinter() {
        vast::testing::SetSandboxRoot(Root()); // what the tools wrote, read again
        HMODULE ui = LoadLibraryW(u"C:\\WINDOWS\\system32\\spool\\DRIVERS\\W32X86\\3\\VASTUI.DLL");
        ASSERT_NE(ui, nullptr) << GetLastError();
        auto event = reinterpret_cast<BOOL(WINAPI*)(LPWSTR, INT, DWORD, LPARAM)>(
            GetProcAddress(ui, "DrvPrinterEvent"));
        ASSERT_NE(event, nullptr);
        WCHAR printer[] = u"Vast X8050";
        EXPECT_TRUE(event(printer, PRINTER_EVENT_INITIALIZE, 0, 0));
        FreeLibrary(ui);
    }
    // A document of one blank page (the test page's four would only take
    // time).
    std::string Page() {
        const std::string file = HostFile("page.txt");
        std::ofstream(file) << "name: custom paper\npages: 1\n";
        return file;
    }
    // A job of one page on a custom size (0.1 mm), printed at the clock
    // --clock '2026-12-17 09:30' gives: its page record, header and trailer
    // whole, but for the seconds of the header's time, which the run
    // takes.
    void ExpectPrinted(const std::string& job, uint32_t width, uint32_t length) {
        SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(length));
        const std::string bytes = vast::testing::ReadHostFile(job);
        const krnv::Job parsed = krnv::Parse(std::vector<uint8_t>(bytes.begin(), bytes.end()));
        ASSERT_TRUE(parsed.errors.empty()) << parsed.errors[0];
        ASSERT_EQ(parsed.pages.size(), 1u);
        vast::testing::PageFields f;
        f.paper = 255;
        f.width = width;
        f.length = length;
        EXPECT_EQ(vast::testing::PrintedRecord(parsed.pages[0]), vast::testing::ExpectedRecord(f));
        std::vector<std::string> header = parsed.header;
        ASSERT_EQ(header.size(), 8u);
        header[3].resize(header[3].size() - 2);
        EXPECT_EQ(header,
                  vast::testing::ExpectedHeader("custom paper", "12/17/2026", "09:30:", false));
        EXPECT_EQ(parsed.trailer, vast::testing::ExpectedTrailer({f}, "SIMPLEX"));
    }
    // The form's size in 0.001 mm as the spooler keeps it.
    SIZEL FormSize(const char16_t* name) {
        vast::testing::SetSandboxRoot(Root());
        HANDLE printer = nullptr;
        SIZEL size = {0, 0};
        if (!OpenPrinterW(const_cast<LPWSTR>(kPrinterName), &printer, nullptr)) {
            ADD_FAILURE() << "no printer";
            return size;
        }
        DWORD needed = 0;
        GetFormW(printer, const_cast<LPWSTR>(name), 1, nullptr, 0, &needed);
        std::vector<BYTE> bytes(needed ? needed : 1);
        if (needed && GetFormW(printer, const_cast<LPWSTR>(name), 1, bytes.data(), needed, &needed)) {
            size = reinterpret_cast<FORM_INFO_1W*>(bytes.data())->Size;
        }
        ClosePrinter(printer);
        return size;
    }
};

TEST_F(CustomPaperPrint, PaperDefinedInTheDialogPrintsAtItsSize) {
    // vastprint makes its printer on the first run.
    vast::testing::ToolResult r =
        RunTool(VAST_VASTPRINT, "--out '" + HostFile("first.spl") + "' '" + Page() + "'");
    ASSERT_EQ(r.status, 0) << r.err;
    InitialisePrinter();
    ASSERT_EQ(FormSize(u"Custom1").cx, 210000);

    // The device sheet's button opens the dialog; the first paper becomes
    // 150.0 x 200.0 mm.
    r = Sheet("--device", "click 1065\n"
                          "dialog 514\n"
                          "choose 1286 0\n"
                          "type 1010 \"150.0\"\n"
                          "focus 1011\n"
                          "type 1011 \"200.0\"\n"
                          "focus 1010\n"
                          "choose 1286 1\n"
                          "type 1010 \"90.0\"\n"
                          "focus 1011\n"
                          "type 1011 \"148.0\"\n"
                          "focus 1010\n"
                          "click 1092\n"
                          "end\n"
                          "ok\n");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.find("refused"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("dialog 514: step click 1092"), std::string::npos) << r.out;
    const SIZEL form = FormSize(u"Custom1");
    EXPECT_EQ(form.cx, 150000);
    EXPECT_EQ(form.cy, 200000);

    // The Printing Preferences choose it; the spooler keeps them for the user.
    const std::string file = HostFile("user.devmode");
    r = Sheet("--preferences '" + file + "'", "choose 1006 5\nok\n");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.find("refused"), std::string::npos) << r.out;
    std::ifstream in(file, std::ios::binary);
    const std::vector<BYTE> devmode((std::istreambuf_iterator<char>(in)), {});
    ASSERT_EQ(devmode.size(), 1576u) << r.out;
    EXPECT_NE(r.out.find("result: CPSUI_OK (1), DrvDocumentPropertySheets 1\n"), std::string::npos)
        << r.out;
    // The public fields: the user size (256) of the paper's form and size.
    const auto* chosen = reinterpret_cast<const DEVMODEW*>(devmode.data());
    EXPECT_EQ(chosen->dmPaperSize, 256);
    EXPECT_EQ(std::u16string(chosen->dmFormName), u"Custom1");
    EXPECT_EQ(chosen->dmPaperWidth, 1500);
    EXPECT_EQ(chosen->dmPaperLength, 2000);
    // The shell kept them as the user's devmode of the printer.
    vast::testing::SetSandboxRoot(Root());
    HANDLE printer = nullptr;
    ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(kPrinterName), &printer, nullptr));
    DWORD needed = 0;
    GetPrinterW(printer, 9, nullptr, 0, &needed);
    std::vector<BYTE> info(needed ? needed : 1);
    EXPECT_TRUE(GetPrinterW(printer, 9, info.data(), needed, &needed)) << GetLastError();
    ClosePrinter(printer);
    const DEVMODEW* kept = reinterpret_cast<PRINTER_INFO_9W*>(info.data())->pDevMode;
    ASSERT_NE(kept, nullptr);
    const auto* keptBytes = reinterpret_cast<const BYTE*>(kept);
    EXPECT_EQ(std::vector<BYTE>(keptBytes, keptBytes + kept->dmSize + kept->dmDriverExtra),
              devmode);
    // The next print: its page asks for the custom size, its trailer names
    // it, its sheet is that paper at 600 dpi.
    const std::string job = HostFile("job.spl"), preview = HostFile("preview");
    const std::string clock = "--clock '2026-12-17 09:30' ";
    r = RunTool(VAST_VASTPRINT, "--ui " + clock + "--out '" + job + "' --preview '" + preview +
                                    "' '" + Page() + "'");
    ASSERT_EQ(r.status, 0) << r.err;
    ExpectPrinted(job, 1500, 2000);
    vastprint::Picture sheet;
    std::string error;
    ASSERT_TRUE(vastprint::ReadPicture(preview + "/side-001.png", &sheet, &error)) << error;
    EXPECT_LE(std::abs(sheet.width - int(std::lround(150.0 / 25.4 * 600))), 1) << sheet.width;
    EXPECT_LE(std::abs(sheet.height - int(std::lround(200.0 / 25.4 * 600))), 1) << sheet.height;

    // The second paper, the model's smallest size, chosen and printed the
    // same way.
    r = Sheet("--preferences '" + file + "'", "choose 1006 6\nok\n");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.find("refused"), std::string::npos) << r.out;
    r = RunTool(VAST_VASTPRINT, "--ui " + clock + "--out '" + job + "' '" + Page() + "'");
    ASSERT_EQ(r.status, 0) << r.err;
    ExpectPrinted(job, 900, 1480);
}

} // namespace
