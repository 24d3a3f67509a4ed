// A user-defined paper from its dialog to the printed sheet, on the default
// model with its user-defined papers: sheetdrive plays the device sheet of
// vastprint's printer, whose button opens the
// custom paper dialog, and defines the first paper as 150.0 x 200.0 mm; the
// Printing Preferences choose that paper and the printer keeps them as its
// defaults (as the shell's Printing Defaults do); the next vastprint --ui
// then prints on it: the job's description names the size of its pages and
// the preview is that paper at 600 dpi.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "generated_model.h"
#include "picture.h"
#include "sandbox.h"
#include "vast/platform_testing.h"
#include "vast/platform_testing_services.h"
#include "win32.h"

namespace {

namespace fs = std::filesystem;

constexpr const char16_t* kPrinterName = u"Vast X8050";

// The default model with its 20 user-defined papers (90.0 to 297.0 mm
// wide, 148.0 to 431.8 mm long) listed among the papers and taken by the
// automatic and the bypass trays.
std::string WithUserPapers() {
    const int codes[20] = {262, 263, 264, 265, 266, 287, 288, 289, 290, 291,
                           292, 293, 294, 295, 296, 297, 298, 299, 300, 301};
    std::string options, papers, list, ones;
    for (int i = 0; i < 20; ++i) {
        const std::string code = std::to_string(codes[i]), n = std::to_string(i + 1);
        options += ", {\"name\": \"Custom " + n + "\", \"value\": " + code + ", \"link\": [10, " +
                   code + "]}";
        papers += std::string(i ? ", " : "") + "{\"code\": " + code + ", \"name\": \"Custom " + n +
                  "\", \"size\": [900, 1480], \"max\": [2970, 4318], \"margins\": [42, 42, 42, 42]}";
        list += ", " + code;
        ones += ", 1";
    }
    return R"({"features": [{"funcid": 8, "name": "Paper Size", "vtype": 2, "default_value": 9,
        "options": [{"name": {"res": [1, 101]}, "value": 9, "link": [10, 9]},
                    {"name": {"res": [1, 102]}, "value": 1, "link": [10, 1]},
                    {"name": {"res": [1, 103]}, "value": 8, "link": [10, 8]},
                    {"name": {"res": [1, 104]}, "value": 5, "link": [10, 5]},
                    {"name": {"res": [1, 105]}, "value": 256, "link": [10, 256]})" +
           options + R"(]}],
      "sources": [{"key": 7, "name": {"res": [1, 201]}, "min": [900, 1480], "max": [2970, 4318],
                   "word": 7, "papers": [9, 1, 8, 5, 256)" +
           list + R"(], "paper_values": [1, 1, 1, 1, 1)" + ones + R"(], "byte": 1},
                  {"key": 4, "name": {"res": [1, 204]}, "min": [900, 1480], "max": [2970, 4318],
                   "word": 4, "papers": [9, 1, 256)" +
           list + R"(], "paper_values": [1, 1, 1)" + ones + R"(], "byte": 0}],
      "papers": [)" + papers + "]}";
}

class CustomPaperPrint : public vast::testing::SandboxTest {
  protected:
    // vastprint takes its model and libraries from the build tree it runs
    // from: a tree of links to the build's, whose default model is the
    // variant with the user-defined papers.
    void SetUp() override {
        SandboxTest::SetUp();
        std::string error;
        const std::string model = vast::testing::GeneratedModel(WithUserPapers(), &error);
        ASSERT_FALSE(model.empty()) << error;
        const fs::path tree = fs::path(Root()) / "build", build = vast::testing::BinaryDir();
        fs::create_directories(tree / "bin");
        fs::create_directories(tree / "models");
        std::error_code ec;
        fs::create_hard_link(VAST_VASTPRINT, tree / "bin/vastprint", ec);
        if (ec) {
            fs::copy_file(VAST_VASTPRINT, tree / "bin/vastprint");
        }
        fs::create_directory_symlink(vast::testing::LibraryDir(), tree / "lib");
        fs::create_directory_symlink(build / "share", tree / "share");
        fs::create_directory_symlink(build / "models" / model, tree / "models/TQ-X8050");
        vastprint_ = (tree / "bin/vastprint").string();
    }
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
    std::string vastprint_;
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
        RunTool(vastprint_, "--out '" + HostFile("first.spl") + "' '" + Page() + "'");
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
    // The next print: its header names the custom size, its sheet is that
    // paper at 600 dpi.
    const std::string job = HostFile("job.spl"), preview = HostFile("preview");
    r = RunTool(vastprint_, "--ui --out '" + job + "' --preview '" + preview + "' '" + Page() + "'");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string bytes = vast::testing::ReadHostFile(job);
    EXPECT_NE(bytes.find("PAGEINFO=SIZE[150.0X200.0]"), std::string::npos)
        << bytes.substr(std::min(bytes.size(), bytes.find("QKJOBINFO")), 2000);
    vastprint::Picture sheet;
    std::string error;
    ASSERT_TRUE(vastprint::ReadPicture(preview + "/sheet-001.png", &sheet, &error)) << error;
    EXPECT_LE(std::abs(sheet.width - int(std::lround(150.0 / 25.4 * 600))), 1) << sheet.width;
    EXPECT_LE(std::abs(sheet.height - int(std::lround(200.0 / 25.4 * 600))), 1) << sheet.height;
}

} // namespace
