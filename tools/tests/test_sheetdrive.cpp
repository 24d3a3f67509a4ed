// sheetdrive on the test config library: the document and device sheets
// open through the printer's config file, the script plays and the
// transcript comes out; --png writes one decodable picture per page; and a
// missing printer, config file or bad script fails with its reason.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "../common/placeholder.h"
#include "common/items/item_catalogue.h"
#include "resgen.h"
#include "dialog_bytes.h"
#include "gdihost.h"
#include "generated_model.h"
#include "sandbox.h"
#include "sheet_printer.h"
#include "vast/host.h"
#include "vast/platform_testing.h"
#include "vast/platform_testing_services.h"

namespace {

namespace fs = std::filesystem;

class Sheetdrive : public vast::testing::SandboxTest {
  protected:
    void SetUp() override {
        SandboxTest::SetUp();
        const fs::path folder = HostFile("c/drv/sheettest");
        fs::create_directories(folder);
        fs::create_symlink(vast::testing::LibraryDir() + "/libsheettestui.so",
                           folder / "libsheettestui.so");
        for (int id : {101, 102, 201}) {
            std::vector<BYTE> t = Template(
                {{kButton, kChild | WS_TABSTOP | BS_AUTOCHECKBOX, 1001, 10, 10, 90, 10,
                  u"Landscape"},
                 {kEdit, kChild | WS_TABSTOP | WS_BORDER, 1002, 10, 30, 60, 12, u""}});
            std::ofstream(folder / ("libsheettestui.so.5." + std::to_string(id) + ".bin"),
                          std::ios::binary)
                .write(reinterpret_cast<const char*>(t.data()), std::streamsize(t.size()));
        }
        fs::create_directories(Root() + "/system");
        std::ofstream(Root() + "/system/printers.ini")
            << "[Printer Sheet Test]\nPort=FILE:\nDriver=Sheet Test Driver\n"
               "DriverFolder=C:\\drv\\sheettest\nDriverPath=NONE.DLL\nDataFile=NONE.DAT\n"
               "ConfigFile=SHEETTESTUI.DLL\nAttributes=0x840\n"
               "[Printer No Config]\nPort=FILE:\nDriver=Sheet Test Driver\n"
               "DriverFolder=C:\\drv\\sheettest\nConfigFile=MISSING.DLL\n";
    }
    // Writes a script file below the root; returns its quoted path.
    std::string Script(const std::string& text, const std::string& name = "script.txt") {
        std::ofstream(HostFile(name)) << text;
        return "'" + HostFile(name) + "'";
    }
    vast::testing::ToolResult Run(const std::string& args) {
        return RunTool(VAST_SHEETDRIVE, args);
    }
};

// A PNG file's size, decoded by libpng (0 x 0 when it does not decode).
std::pair<unsigned, unsigned> Decoded(const std::string& path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        return {0, 0};
    }
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) {
        return {0, 0};
    }
    return {image.width, image.height};
}

// A PNG file's RGB pixels, decoded by libpng (empty when it does not decode).
struct RgbImage {
    unsigned width = 0, height = 0;
    std::vector<uint8_t> rgb;
    uint32_t At(unsigned x, unsigned y) const {
        const uint8_t* p = &rgb[(size_t(y) * width + x) * 3];
        return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    }
};
RgbImage DecodedRgb(const std::string& path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    RgbImage out;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        return out;
    }
    image.format = PNG_FORMAT_RGB;
    out.rgb.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, out.rgb.data(), 0, nullptr)) {
        return {};
    }
    out.width = image.width;
    out.height = image.height;
    return out;
}

TEST_F(Sheetdrive, DocumentSheetPlaysTheScript) {
    vast::testing::ToolResult r =
        Run("'Sheet Test' " + Script("# tick the box on the second page\npage 1\n"
                                     "click 1001\napply\nok\n"));
    ASSERT_EQ(r.status, 0) << r.err;
    // The pages are made when first shown; Apply applies both with 0 and
    // keeps the sheet, OK applies them with 1.
    const std::string want = "dialog 101: opened\n"
                             "page 101: WM_INITDIALOG\n"
                             "page 101: WM_NOTIFY 0 PSN_SETACTIVE\n"
                             "page 101: WM_NOTIFY 0 PSN_KILLACTIVE\n"
                             "dialog 102: opened\n"
                             "page 102: WM_INITDIALOG\n"
                             "page 102: WM_NOTIFY 0 PSN_SETACTIVE\n"
                             "dialog 101: step page 1\n"
                             "page 102: WM_COMMAND 1001 BN_CLICKED\n"
                             "dialog 101: step click 1001\n"
                             "page 102: WM_NOTIFY 0 PSN_KILLACTIVE\n"
                             "page 101: WM_NOTIFY 0 PSN_APPLY 0\n"
                             "page 102: WM_NOTIFY 0 PSN_APPLY 0\n"
                             "page 102: WM_NOTIFY 0 PSN_SETACTIVE\n"
                             "dialog 101: step apply\n"
                             "page 102: WM_NOTIFY 0 PSN_KILLACTIVE\n"
                             "page 101: WM_NOTIFY 0 PSN_APPLY 1\n"
                             "page 102: WM_NOTIFY 0 PSN_APPLY 1\n"
                             "dialog 101: step ok\n";
    EXPECT_EQ(r.out.substr(0, want.size()), want) << r.out;
    EXPECT_NE(r.out.find("result: CPSUI_OK (1), DrvDocumentPropertySheets 1\n"),
              std::string::npos)
        << r.out;

    // The device sheet has one page; a script that ends early leaves it
    // cancelled, and the transcript says so.
    r = Run("--device 'Sheet Test' " + Script("click 1001\n"));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("page 201: WM_COMMAND 1001 BN_CLICKED\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("script ended before the sheet"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("result: CPSUI_CANCEL (0), DrvDevicePropertySheets 0\n"),
              std::string::npos)
        << r.out;
}

TEST_F(Sheetdrive, PngWritesOnePicturePerPage) {
    vast::testing::ToolResult r =
        Run("--png '" + HostFile("pics") + "' 'Sheet Test' " + Script("cancel\n"));
    ASSERT_EQ(r.status, 0) << r.err;
    // One sheet, sized for its pages: every picture the same size.
    const std::pair<unsigned, unsigned> small = Decoded(HostFile("pics/page-1.png"));
    EXPECT_GT(small.first, 200u);
    EXPECT_GT(small.second, 150u);
    EXPECT_EQ(Decoded(HostFile("pics/page-2.png")), small);
    EXPECT_FALSE(fs::exists(HostFile("pics/page-3.png")));
    // At 144 dpi the sheet and its pages grow with the display's resolution
    // (by its font's cell, so about half as large again).
    vast::testing::ToolResult big = Run("--dpi 144 --png '" + HostFile("big") + "' 'Sheet Test' " +
                                        Script("cancel\n"));
    ASSERT_EQ(big.status, 0) << big.err;
    const std::pair<unsigned, unsigned> large = Decoded(HostFile("big/page-1.png"));
    EXPECT_NEAR(double(large.first) / small.first, 1.45, 0.1);
    EXPECT_NEAR(double(large.second) / small.second, 1.45, 0.1);
    // Each pictured tab is listed with its page's template and its text.
    EXPECT_NE(r.out.find("tab 1: 101 \"Sample\"\ntab 2: 102 \"Sample\"\nresult:"), std::string::npos)
        << r.out;
    // The pictures' pass visits every page, then the script starts on the first.
    EXPECT_NE(r.out.find("page 102: WM_NOTIFY 0 PSN_KILLACTIVE\n"
                         "page 101: WM_NOTIFY 0 PSN_SETACTIVE\ndialog 101: step call\n"),
              std::string::npos)
        << r.out;
}

// --fit on a page of the test library. An up-down at an edit's edge is
// part of the field its label names; one at no field's edge stands alone.
// An icon nothing names has no label, and one resgen generated (its id in
// digits on its id's colour) is named as a placeholder, where a drawn one
// beside its label is not. A field a step brings into view is measured
// after that step (the pass as the sheet opens sees it hidden); each line
// is written once, however often it is found.
TEST_F(Sheetdrive, FitCountsUpDownsAndPicturesAndMeasuresAfterEachStep) {
    resgen::Module icons;
    std::string drawn = "icon 1008\n. transparent\nk #000000\nw #3070D0\n-\n";
    for (int y = 0; y < 32; ++y) {
        drawn += std::string(8, '.') + std::string(16, y < 4 || y > 27 ? 'k' : 'w') +
                 std::string(8, '.') + "\n";
    }
    ASSERT_EQ(resgen::ReadPictures("icons", "generate icons 1006\n" + drawn, icons), "");
    ASSERT_EQ(icons.pictures.size(), 2u);
    const fs::path folder = HostFile("c/drv/sheettest");
    WORD image = 1;
    for (const resgen::Picture& icon : icons.pictures) {
        const auto put = [&](const std::string& name, const std::vector<BYTE>& bytes) {
            std::ofstream(folder / ("libsheettestui.so." + name + ".bin"), std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        };
        put("3." + std::to_string(image), resgen::IconImage(icon));
        put("14." + std::to_string(icon.id), resgen::IconGroup(icon, image));
        ++image;
    }
    const DWORD updown = kChild;
    const std::vector<BYTE> page = Template(
        {{kButton, kChild | WS_TABSTOP | BS_AUTOCHECKBOX, 1001, 10, 10, 90, 10, u"Landscape"},
         {kStatic, kChild, 1003, 10, 30, 30, 10, u"Name:"},
         {kEdit, kChild | WS_TABSTOP | WS_BORDER, 1002, 45, 28, 60, 12, u""},
         {0, updown, 1004, 105, 28, 10, 12, u"", u"msctls_updown32"},
         {0, updown, 1005, 10, 50, 10, 12, u"", u"msctls_updown32"},
         {kStatic, kChild | SS_ICON, 1006, 10, 70, 20, 20, u""},
         {kStatic, kChild, 1009, 60, 75, 40, 10, u"Picture:"},
         {kStatic, kChild | SS_ICON, 1008, 105, 70, 20, 20, u""},
         {kEdit, WS_CHILD | WS_TABSTOP | WS_BORDER, 1007, 10, 110, 60, 12, u""}});
    const std::vector<BYTE> plain = Template(
        {{kButton, kChild | WS_TABSTOP | BS_AUTOCHECKBOX, 1001, 10, 10, 90, 10, u"Landscape"}});
    for (const auto& [id, bytes] : {std::pair{101, page}, std::pair{102, plain}}) {
        std::ofstream(folder / ("libsheettestui.so.5." + std::to_string(id) + ".bin"),
                      std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    const auto found = [&](const std::string& script) {
        const vast::testing::ToolResult r = Run("--fit 'Sheet Test' " + Script(script, "fit.txt"));
        EXPECT_EQ(r.status, 0) << r.err;
        std::set<std::string> lines;
        std::istringstream in(r.out);
        for (std::string line; std::getline(in, line);) {
            if (line.rfind("fit: ", 0) == 0) {
                EXPECT_TRUE(lines.insert(line).second) << "twice: " << line;
            }
        }
        return lines;
    };
    const std::set<std::string> opened = {
        "fit: tab 1 control 1005 is an up-down beside no field",
        "fit: tab 1 control 1006 has no label",
        "fit: tab 1 control 1006 shows the placeholder of picture 1006"};
    EXPECT_EQ(found("cancel\n"), opened);
    std::set<std::string> shown = opened;
    shown.insert("fit: tab 1 control 1007 has no label");
    EXPECT_EQ(found("click 1001\npage 1\npage 0\ncancel\n"), shown);
}

TEST_F(Sheetdrive, FailuresSayWhy) {
    struct Case {
        std::string args;
        int status;
        std::string err;
    };
    const Case cases[] = {
        {"'No Such Printer' " + Script("ok\n"), 1, "no printer \"No Such Printer\""},
        {"'No Config' " + Script("ok\n"), 1, "cannot load the config file"},
        {"'Sheet Test' " + Script("ok\njump 3\n", "bad.txt"), 1,
         "bad.txt: line 2: no step is called `jump`"},
        {"'Sheet Test' '" + HostFile("none.txt") + "'", 1, "cannot read"},
        {"'Sheet Test' " + Script("dialog 525\nclick 1\n", "open.txt"), 1,
         "open.txt: line 1: the dialog block has no \"end\""},
        {"'Sheet Test' " + Script("dialog\nend\n", "bare.txt"), 1,
         "bare.txt: line 1: \"dialog\" needs a template number"},
        {"'Sheet Test' " + Script("ok\ndialog 7\njump\nend\n", "inner.txt"), 1,
         "inner.txt: dialog 7: line 1: no step is called `jump`"},
        {"'Sheet Test' " + Script("sheet 2590\npage 1\n", "sheet.txt"), 1,
         "sheet.txt: line 1: the sheet block has no \"end\""},
        {"'Sheet Test' " + Script("sheet 70000\nend\n", "big.txt"), 1,
         "big.txt: line 1: \"sheet\" needs a template number"},
        {"'Sheet Test' " + Script("sheet 9\ndialog 8\nend\nend\n", "nest.txt"), 1,
         "nest.txt: line 2: a dialog block inside another"},
        {"'Sheet Test' " + Script("ok\nsheet 7\njump\nend\n", "sheetstep.txt"), 1,
         "sheetstep.txt: sheet 7: line 1: no step is called `jump`"},
        {"'Sheet Test' " + Script("box maybe\nok\n", "box.txt"), 1,
         "box.txt: line 1: \"box\" needs an answer"},
        {"'Sheet Test' " + Script("ok\ndialog 7\nbox\nend\n", "boxin.txt"), 1,
         "boxin.txt: line 3: \"box\" needs an answer"},
        {"'Sheet Test' " + Script("picture here\nok\n", "nopng.txt"), 1,
         "nopng.txt: line 1: picture needs --png"},
        {"--png '" + HostFile("pics") + "' 'Sheet Test' " +
             Script("ok\npicture a/b\n", "slash.txt"),
         1, "slash.txt: line 2: expected picture NAME"},
        {"--png '" + HostFile("pics") + "' 'Sheet Test' " +
             Script("dialog 7\nclick 1\npicture\nend\n", "blockpic.txt"),
         1, "blockpic.txt: dialog 7: line 2: expected picture NAME"},
        {"'Sheet Test'", 2, "SCRIPT"},
        {"--png - 'Sheet Test' " + Script("ok\n"), 2, "'-' is not a folder"},
        {"--dpi 100 'Sheet Test' " + Script("ok\n"), 2, "dpi"},
        {"--preferences - 'Sheet Test' " + Script("ok\n"), 2, "'-' is not a file"},
        {"--device --preferences x 'Sheet Test' " + Script("ok\n"), 2,
         "--preferences is the document sheet's"},
    };
    for (const Case& c : cases) {
        vast::testing::ToolResult r = Run(c.args);
        EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.err;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << c.args << "\n" << r.err;
        EXPECT_TRUE(r.out.empty()) << c.args << "\n" << r.out;
    }
}

// The interface library itself as the printer's config file, on variants
// of the default model: the sheets' tabs by device class and model, as
// sheetdrive's picture pass lists them.
class VastSheets : public vast::testing::SandboxTest {
  protected:
    // Installs the printer "Vast Sheet" of the default model changed by
    // `changes` (none: the default model).
    void Install(const std::string& changes = "") {
        std::string model = "TQ-X8050", error;
        if (!changes.empty()) {
            model = vast::testing::GeneratedModel(changes, &error);
            ASSERT_FALSE(model.empty()) << error;
        }
        vast::testing::InstallModelPrinter(Root(), "Vast Sheet", model, "CVX8050.DDD");
    }
    // Shows every tab of the document (or device) sheet at `dpi` with
    // sheetdrive --fit and checks that no text is cut and that the sheet
    // has its tabs; keeps each tab's picture in the build's
    // test-output/sheets folder as PREFIXdocument-N-DPI.png (or device-)
    // and answers the pictures, in tab order.
    std::vector<std::string> FitTabs(bool device, int dpi, const std::string& prefix) {
        std::ofstream(HostFile("cancel.txt")) << "cancel\n";
        const fs::path keep = fs::path(vast::testing::BinaryDir()) / "test-output" / "sheets";
        fs::create_directories(keep);
        const std::string dir = HostFile("tabs" + std::to_string(device) + std::to_string(dpi));
        const vast::testing::ToolResult r = RunTool(
            VAST_SHEETDRIVE, std::string(device ? "--device " : "") + "--fit --dpi " +
                                 std::to_string(dpi) + " --png '" + dir + "' 'Vast Sheet' '" +
                                 HostFile("cancel.txt") + "'");
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out.find("fit: "), std::string::npos)
            << (device ? "device" : "document") << " sheet at " << dpi << " dpi:\n"
            << r.out.substr(std::min(r.out.find("fit: "), r.out.size()));
        const std::regex line("tab ([0-9]+): ([0-9]+) \"([^\"]*)\"\n");
        std::vector<std::string> pictures;
        for (std::sregex_iterator m(r.out.begin(), r.out.end(), line), end; m != end; ++m) {
            const std::string n = (*m)[1].str();
            pictures.push_back(dir + "/page-" + n + ".png");
            fs::copy_file(pictures.back(),
                          keep / (prefix + (device ? "device-" : "document-") + n + "-" +
                                  std::to_string(dpi) + ".png"),
                          fs::copy_options::overwrite_existing);
        }
        EXPECT_GE(pictures.size(), device ? 1u : 5u) << r.out;
        return pictures;
    }
    // The tabs of the document (or device) sheet: {template, text} in order.
    std::vector<std::pair<int, std::string>> Tabs(bool device = false) {
        std::ofstream(HostFile("cancel.txt")) << "cancel\n";
        const vast::testing::ToolResult r =
            RunTool(VAST_SHEETDRIVE, std::string(device ? "--device " : "") + "--png '" +
                                         HostFile("pics") + "' 'Vast Sheet' '" +
                                         HostFile("cancel.txt") + "'");
        EXPECT_EQ(r.status, 0) << r.err;
        std::vector<std::pair<int, std::string>> tabs;
        const std::regex line("tab ([0-9]+): ([0-9]+) \"([^\"]*)\"\n");
        // Every page is pictured in the one sheet, sized for the largest.
        const unsigned width = Decoded(HostFile("pics/page-1.png")).first;
        EXPECT_GT(width, 400u);
        for (std::sregex_iterator m(r.out.begin(), r.out.end(), line), end; m != end; ++m) {
            tabs.emplace_back(std::stoi((*m)[2]), (*m)[3]);
            EXPECT_EQ(Decoded(HostFile("pics/page-" + (*m)[1].str() + ".png")).first, width)
                << (*m)[1];
        }
        return tabs;
    }
    // Plays a script in the shell's Printing Preferences and answers the
    // user's devmode it leaves (empty when the sheet did not end with OK or
    // a step was refused).
    std::vector<BYTE> PlayPreferences(const std::string& script) {
        const std::string file = HostFile("user.devmode");
        std::ofstream(HostFile("prefs.txt")) << script;
        const vast::testing::ToolResult r =
            RunTool(VAST_SHEETDRIVE,
                    "--preferences '" + file + "' 'Vast Sheet' '" + HostFile("prefs.txt") + "'");
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out.find("refused"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("result: CPSUI_OK (1), DrvDocumentPropertySheets 1\n"),
                  std::string::npos)
            << r.out;
        std::ifstream in(file, std::ios::binary);
        return std::vector<BYTE>((std::istreambuf_iterator<char>(in)), {});
    }
    static std::vector<int> Templates(const std::vector<std::pair<int, std::string>>& tabs) {
        std::vector<int> out;
        for (const auto& t : tabs) {
            out.push_back(t.first);
        }
        return out;
    }
};

TEST_F(VastSheets, ConfigFileIsTheInterfaceLibrary) {
    Install();
    std::ofstream(HostFile("cancel.txt")) << "cancel\n";
    const vast::testing::ToolResult r =
        RunTool(VAST_SHEETDRIVE, "'Vast Sheet' '" + HostFile("cancel.txt") + "'");
    EXPECT_EQ(r.err.find("no printer"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("cannot load the config file"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("has no"), std::string::npos) << r.err;
}

TEST_F(VastSheets, DocumentSheetTabsByDeviceClass) {
    struct Case {
        std::string changes;
        std::vector<int> templates;
    };
    // Device class 4 names setting 36894: tab 17 bears that name.
    const Case cases[] = {
        {"", {518, 566, 2231, 538, 504}},
        {R"({"general": {"23": 2}})", {518, 2231, 566, 538, 504}},
        {R"({"general": {"23": 3}, "features": [{"funcid": 36894, "name": "Fax Settings",
             "vtype": 1, "default_value": 0, "options": [{"name": "Off", "value": 0},
             {"name": "On", "value": 1}]}]})",
         {518, 2231, 566, 538, 504, 517}},
    };
    for (const Case& c : cases) {
        Install(c.changes);
        const auto tabs = Tabs();
        EXPECT_EQ(Templates(tabs), c.templates) << c.changes;
        if (tabs.size() == 6) {
            EXPECT_EQ(tabs[3].second, "Fax Settings");
        }
    }
}

TEST_F(VastSheets, ModelVariantsOfTheFirstTabAndTheDeviceSheet) {
    // Colour class 3 (capability bit 47) and 2 (setting 4359 is 3).
    Install(R"({"general": {"39": [32768, 0]}})");
    EXPECT_EQ(Tabs().at(0).first, 580);
    Install(R"({"features": [{"funcid": 4359, "name": "Colour Kind", "vtype": 8,
                "default_value": 3, "options": [{"name": "One", "value": 1},
                {"name": "Three", "value": 3}]}]})");
    EXPECT_EQ(Tabs().at(0).first, 3856);
    // Capability mask 0x2000000: the device sheet shows page 46.
    Install(R"({"general": {"26": 33816576}})");
    EXPECT_EQ(Templates(Tabs(true)), std::vector<int>{3580});
    Install();
    EXPECT_EQ(Templates(Tabs(true)), std::vector<int>{501});
}

// The device sheet's accounting tab and, on models with the accounting
// dialog (capability mask 0x2000000), its variant that opens the dialog:
// the job type chosen, the user and team typed, both sheets closed with OK.
// The default model changed to one whose device sheet keeps accounting in
// the user's mode with its own department and team fields, with the model
// capabilities `caps` (0x2000000: the account details dialog).
std::string AccountingModel(DWORD caps) {
    const std::string text = R"("vtype": 6, "default": 4, "options": [
        {"name": "Longest", "typed": {"type": 3, "value": 32}},
        {"name": "Shortest", "typed": {"type": 3, "value": 0}}, {"name": "Characters"},
        {"name": "None", "typed": {"type": 6, "value": ""}}]})";
    return R"({"general": {"26": )" + std::to_string(caps) + R"(}, "features": [
        {"funcid": 5163, "name": "Account Mode", "vtype": 8, "default_value": 1,
         "options": [{"name": "Printer", "value": 0}, {"name": "User", "value": 1}]},
        {"funcid": 5203, "name": "Accounting", "vtype": 8, "default_value": 1,
         "options": [{"name": "On", "value": 1}, {"name": "Off", "value": 0}]},
        {"funcid": 5178, "name": "Own Job Type", "vtype": 3, "default_value": 0,
         "options": [{"name": "Windows User", "value": 0}, {"name": "Department", "value": 7}]},
        {"funcid": 5150, "name": "Own Department", )" +
           text + R"(,
        {"funcid": 5180, "name": "Team", )" +
           text + "]}";
}

TEST_F(VastSheets, DeviceSheetAccountingPagesOpenAndTakeTheirFields) {
    const auto model = AccountingModel;
    const struct {
        DWORD caps;
        int templ;
        std::string script;
    } cases[] = {
        {0x40000, 501, "choose 1061 1\ntype 1343 \"Sales\"\nok\n"},
        {0x2040000, 3580,
         "click 3581\ndialog 3520\nchoose 1061 1\ntype 1343 \"Sales\"\ntype 3531 \"Team\"\n"
         "click 1092\nend\nok\n"},
    };
    for (const auto& c : cases) {
        Install(model(c.caps));
        EXPECT_EQ(Templates(Tabs(true)), std::vector<int>{c.templ});
        std::ofstream(HostFile("account.txt")) << c.script;
        const vast::testing::ToolResult r =
            RunTool(VAST_SHEETDRIVE, "--device 'Vast Sheet' '" + HostFile("account.txt") + "'");
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out.find("refused"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("result: CPSUI_OK (1)"), std::string::npos) << r.out;
        if (c.templ == 3580) {
            EXPECT_NE(r.out.find("dialog 3520: closed 1"), std::string::npos) << r.out;
        }
    }
}

// Every message box names the sheet it is raised from, whichever page or
// dialog of the sheet raises it: "Printer Properties" on the device sheet,
// "Printing Preferences" on the document sheet. The device sheet's boxes:
// the user-defined papers' refused width, length and order, and the account
// details' missing user (on a model with that dialog); the document
// sheet's: the custom size's refused width.
TEST_F(VastSheets, MessageBoxesAreCaptionedWithTheirSheetsName) {
    const struct {
        DWORD accountCaps; // 0: the shipped model
        bool device;
        std::string script;
        std::vector<std::string> texts; // each box's text, in order
    } cases[] = {
        {0,
         true,
         "click 1065\ndialog 514\ntype 1010 \"5\"\nclick 1091\nend\n"
         "click 1065\ndialog 514\ntype 1011 \"5000\"\nclick 1091\nend\n"
         "click 1065\ndialog 514\ntype 1010 \"250\"\ntype 1011 \"200\"\nclick 1091\nend\n"
         "cancel\n",
         {"Enter a value for \"Width\" from 90.0 to 297.0.",
          "Enter a value for \"Length\" from 148.0 to 431.8.",
          "The length cannot be smaller than the width. Enter a length at least as large as "
          "the width."}},
        {0x2040000,
         true,
         "click 3581\ndialog 3520\nchoose 1061 1\nclick 1092\ncancel\nend\ncancel\n",
         {"Enter a user name before closing this dialog."}},
        {0,
         false,
         "click 1816\ndialog 3790\ntype 3791 \"5\"\nclick 1092\nclick 1091\nend\ncancel\n",
         {"Enter a value for \"Custom Width\" from 90.0 to 297.0."}},
    };
    for (const auto& c : cases) {
        Install(c.accountCaps ? AccountingModel(c.accountCaps) : "");
        std::ofstream(HostFile("boxes.txt")) << c.script;
        const vast::testing::ToolResult r =
            RunTool(VAST_SHEETDRIVE, std::string(c.device ? "--device " : "") + "'Vast Sheet' '" +
                                         HostFile("boxes.txt") + "'");
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string caption = c.device ? "Printer Properties" : "Printing Preferences";
        std::vector<std::string> texts;
        const std::regex box("box \"([^\"]*)\" \"(.*)\" -> [a-z0-9]+\n");
        for (std::sregex_iterator m(r.out.begin(), r.out.end(), box), end; m != end; ++m) {
            EXPECT_EQ((*m)[1].str(), caption) << (*m)[2].str();
            texts.push_back((*m)[2].str());
        }
        EXPECT_EQ(texts, c.texts) << r.out;
    }
}

// Page 1 of the default model as sheetdrive pictures it at 96 and 144 dpi:
// its pictures (the settings picture of the bitmap rules, the maker's
// picture) and its owner-drawn lists with their icons. With
// VAST_SHEET_PNG_DIR set the pictures of pages 1 and 2 are copied there for
// review.
TEST_F(VastSheets, FirstPageShowsItsPicturesAt96And144Dpi) {
    Install();
    std::ofstream(HostFile("cancel.txt")) << "cancel\n";
    unsigned width96 = 0;
    for (int dpi : {96, 144}) {
        const std::string dir = HostFile("dpi" + std::to_string(dpi));
        const vast::testing::ToolResult r =
            RunTool(VAST_SHEETDRIVE, "--dpi " + std::to_string(dpi) + " --png '" + dir +
                                         "' 'Vast Sheet' '" + HostFile("cancel.txt") + "'");
        ASSERT_EQ(r.status, 0) << r.err;
        const RgbImage page = DecodedRgb(dir + "/page-1.png");
        // The sheet grows with the display's resolution, as its font does.
        ASSERT_GT(page.width, 400u);
        if (dpi == 96) {
            width96 = page.width;
        } else {
            EXPECT_NEAR(double(page.width) / width96, 1.45, 0.1);
        }
        auto count = [&page](uint32_t rgb) {
            size_t n = 0;
            for (unsigned y = 0; y < page.height; ++y) {
                for (unsigned x = 0; x < page.width; ++x) {
                    n += page.At(x, y) == rgb;
                }
            }
            return n;
        };
        // The model's pictures are drawn pixel for pixel whatever the
        // resolution: the printer's body (86 x 20, partly under its trays), its
        // control panel, the maker's picture (120 x 20 less its marks).
        EXPECT_GE(count(0xB8BCC4), 800u) << dpi;
        EXPECT_EQ(count(0x20A040), 72u - 12u) << dpi;
        EXPECT_GE(count(0x1C2A5A), 1800u) << dpi;
        // Collate is on: its list shows the on icon's tick (31 pixels).
        EXPECT_EQ(count(0x108010), 31u) << dpi;
        // The sheet's frame: its caption bar across the top, as high as
        // the caption font at this resolution needs.
        EXPECT_GE(count(0x000080), size_t(page.width - 20) * size_t(18 * dpi / 96 - 4)) << dpi;
        if (const char* keep = std::getenv("VAST_SHEET_PNG_DIR")) {
            for (const char* n : {"1", "2"}) {
                fs::copy_file(dir + "/page-" + n + ".png",
                              fs::path(keep) / ("page-" + std::string(n) + "-" +
                                                std::to_string(dpi) + ".png"),
                              fs::copy_options::overwrite_existing);
            }
        }
    }
}

// Every tab of both sheets of the default model as sheetdrive pictures them
// at 96 and 144 dpi, each the one size of its sheet at that resolution (the
// 144-dpi sheet about half as large again); the pictures
// are kept in the build's test-output/sheets folder to be looked at
// (document-N-DPI.png, device-N-DPI.png). On every tab each list item,
// label and button text the model's names give fits its control, and no
// label says what another says (sheetdrive --fit).
TEST_F(VastSheets, EveryTabIsPicturedAt96And144DpiAndEveryTextFits) {
    Install();
    for (const bool device : {false, true}) {
        unsigned width96 = 0;
        for (int dpi : {96, 144}) {
            unsigned width = 0;
            for (const std::string& picture : FitTabs(device, dpi, "")) {
                const unsigned w = Decoded(picture).first;
                if (width == 0) {
                    width = w;
                }
                EXPECT_EQ(w, width) << picture;
            }
            if (dpi == 96) {
                width96 = width;
            } else if (width96 != 0) {
                EXPECT_NEAR(double(width) / width96, 1.45, 0.1);
            }
        }
    }
}

// The first tab's variants of the models that set the colour kind (colour
// class 3, and setting 4359 at 3) hold more rows than two columns of the
// page do: every text of their document sheets fits at 96 and 144 dpi all
// the same (pictures VARIANT-document-N-DPI.png).
TEST_F(VastSheets, TheFirstTabVariantsOfTheColourKindFitTheirTexts) {
    struct Variant {
        const char* name;
        const char* changes;
        int firstTab;
    };
    const Variant variants[] = {
        {"colourclass3", R"({"general": {"39": [32768, 0]}})", 580},
        {"colourkind3", R"({"features": [{"funcid": 4359, "name": "Colour Kind", "vtype": 8,
                "default_value": 3, "options": [{"name": "One", "value": 1},
                {"name": "Three", "value": 3}]}]})",
         3856},
    };
    for (const Variant& v : variants) {
        Install(v.changes);
        ASSERT_EQ(Tabs().at(0).first, v.firstTab) << v.name;
        for (int dpi : {96, 144}) {
            FitTabs(false, dpi, std::string(v.name) + "-");
        }
    }
}

// Names arrive from the model at run time: --fit measures every list's item
// texts with the control's font on the shown pages and names each that
// does not fit. A model whose setting and option names are far longer than
// any control of the Settings tab has them named there; its short names
// are not.
TEST_F(VastSheets, FitNamesTheListTextsTheirControlsCannotShow) {
    const std::string longName = "Paper Source Selection for Every Application That Prints Here";
    const std::string longOption = "The Application That Prints the Document Chooses the Source";
    Install(R"({"features": [{"funcid": 457, "name": ")" + longName +
            R"(", "vtype": 8, "default_value": 0,
                "options": [{"name": "Printer", "value": 0},
                            {"name": ")" + longOption + R"(", "value": 1}]}]})");
    std::ofstream(HostFile("cancel.txt")) << "cancel\n";
    const vast::testing::ToolResult r =
        RunTool(VAST_SHEETDRIVE, "--fit 'Vast Sheet' '" + HostFile("cancel.txt") + "'");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("fit: tab 5 control 3300 \"" + longName + "\" needs "),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("fit: tab 5 control 3303 \"" + longOption + "\" needs "),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("\"Printer\" needs"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("\"Extended Printer Language\" needs"), std::string::npos) << r.out;
    // Without the switch nothing is measured.
    const vast::testing::ToolResult plain =
        RunTool(VAST_SHEETDRIVE, "'Vast Sheet' '" + HostFile("cancel.txt") + "'");
    EXPECT_EQ(plain.out.find("fit: "), std::string::npos) << plain.out;
}

// The spooler's event of a new printer: the driver gives the printer its
// id, which names the user's key the preferences are kept in.
void InitialisePrinter() {
    HMODULE ui = LoadLibraryW(u"C:\\drv\\VASTUI.DLL");
    ASSERT_NE(ui, nullptr) << GetLastError();
    auto event = reinterpret_cast<BOOL(WINAPI*)(LPWSTR, INT, DWORD, LPARAM)>(
        GetProcAddress(ui, "DrvPrinterEvent"));
    ASSERT_NE(event, nullptr);
    WCHAR printer[] = u"Vast Sheet";
    EXPECT_TRUE(event(printer, PRINTER_EVENT_INITIALIZE, 0, 0));
    FreeLibrary(ui);
}

// The current user's devmode of "Vast Sheet" as the spooler keeps it
// (PRINTER_INFO_9), the sandbox read again after the tools ran; empty for
// none.
std::vector<BYTE> KeptForTheUser(const std::string& root) {
    vast::testing::SetSandboxRoot(root);
    HANDLE printer = nullptr;
    WCHAR name[] = u"Vast Sheet";
    if (!OpenPrinterW(name, &printer, nullptr)) {
        ADD_FAILURE() << "no printer";
        return {};
    }
    DWORD needed = 0;
    GetPrinterW(printer, 9, nullptr, 0, &needed);
    std::vector<BYTE> info(needed ? needed : 1), devmode;
    if (GetPrinterW(printer, 9, info.data(), needed, &needed)) {
        const DEVMODEW* dm = reinterpret_cast<PRINTER_INFO_9W*>(info.data())->pDevMode;
        if (dm) {
            const auto* b = reinterpret_cast<const BYTE*>(dm);
            devmode.assign(b, b + dm->dmSize + dm->dmDriverExtra);
        }
    } else {
        ADD_FAILURE() << "GetPrinterW level 9: error " << GetLastError();
    }
    ClosePrinter(printer);
    return devmode;
}

// A document of two blank pages printed on "Vast Sheet" through GDI's host
// with `options`, the clock and the user fixed: the job's bytes.
std::vector<BYTE> PrintedJob(vast::gdihost::Options o) {
    const SYSTEMTIME t{2024, 3, 2, 5, 14, 7, 9, 0}; // Tuesday 5 March 2024, 14:07:09
    EXPECT_TRUE(vast::testing::SetClockTime(t));
    vast::testing::FreezeClock(true);
    o.printer = u"Vast Sheet";
    vast::gdihost::GdiHost host(o);
    if (!host.PrintBlankDocument(u"preferences", 2)) {
        ADD_FAILURE() << host.FailedCall() << " " << host.FailedError();
        return {};
    }
    vast::testing::ResetClock();
    return vast::testing::JobData(host.JobId());
}

// Printing Preferences OK'd without a change: the devmode the shell keeps
// for the user prints the job scripts/print prints by default (its settings
// for a document, written over the model's defaults by GDI's host), byte
// for byte. Cancel keeps nothing.
TEST_F(VastSheets, PrintingPreferencesPrintTheDefaultJob) {
    Install();
    InitialisePrinter();
    const std::string file = HostFile("user.devmode");
    std::ofstream(HostFile("cancel.txt")) << "cancel\n";
    vast::testing::ToolResult r = RunTool(VAST_SHEETDRIVE, "--preferences '" + file +
                                                               "' 'Vast Sheet' '" +
                                                               HostFile("cancel.txt") + "'");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(fs::exists(file));
    EXPECT_TRUE(KeptForTheUser(Root()).empty());
    std::ofstream(HostFile("ok.txt")) << "ok\n";
    r = RunTool(VAST_SHEETDRIVE,
                "--preferences '" + file + "' 'Vast Sheet' '" + HostFile("ok.txt") + "'");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("result: CPSUI_OK (1), DrvDocumentPropertySheets 1\n"), std::string::npos)
        << r.out;
    std::ifstream in(file, std::ios::binary);
    const std::vector<BYTE> user((std::istreambuf_iterator<char>(in)), {});
    ASSERT_EQ(user.size(), 1576u);
    // The shell kept it as the user's devmode of the printer.
    EXPECT_EQ(KeptForTheUser(Root()), user);
    // The extended settings went to the user's key, not to a job settings
    // file as an application's would.
    std::ifstream registry(Root() + "/system/registry.txt");
    const std::string keys((std::istreambuf_iterator<char>(registry)), {});
    EXPECT_NE(keys.find(" N_Dev\n"), std::string::npos);
    std::error_code ec;
    EXPECT_TRUE(fs::is_empty(HostFile("c/WINDOWS/Temp"), ec) || ec);

    // The application hands it over as it is; scripts/print writes its
    // settings for a document over the model's defaults.
    vast::gdihost::Options application;
    application.devmode = user;
    vast::gdihost::Options print;
    print.items = {{7, 2, 1},   {8, 2, 9},    {19, 6, 0, u"A4"}, {12, 2, 1},
                   {295, 3, 1}, {16, 2, 1},   {270, 3, 2},       {1337, 8, 0},
                   {18, 2, 0},  {1312, 8, 0}, {321, 2, 0}};
    const std::vector<BYTE> got = PrintedJob(application);
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got, PrintedJob(print));
}

// Printing Preferences with 4-up and two-sided printing chosen on the first
// two tabs: the devmode the shell keeps prints what scripts/print --nup 4
// --duplex prints. Where the jobs differ, the first differing lines of
// their job headers say which settings the change path set besides.
TEST_F(VastSheets, FourUpAndDuplexChosenOnTheFirstTwoTabsPrintAsScriptsPrint) {
    Install();
    InitialisePrinter();
    const std::vector<BYTE> user =
        PlayPreferences("# Two-sided on the first tab, 4 pages per sheet on the second\n"
                        "choose 1017 \"Long edge\"\n"
                        "page 1\n"
                        "choose 1103 \"4\"\n"
                        "ok\n");
    ASSERT_EQ(user.size(), 1576u);

    vast::gdihost::Options application;
    application.devmode = user;
    vast::gdihost::Options print;
    print.items = {{7, 2, 1},   {8, 2, 9},    {19, 6, 0, u"A4"}, {12, 2, 1},
                   {295, 3, 4}, {16, 2, 2},   {270, 3, 2},       {1337, 8, 0},
                   {18, 2, 0},  {1312, 8, 0}, {321, 2, 0}};
    const std::vector<BYTE> got = PrintedJob(application);
    const std::vector<BYTE> want = PrintedJob(print);
    ASSERT_FALSE(got.empty());
    // The job header is text lines up to the page description.
    auto lines = [](const std::vector<BYTE>& job) {
        std::vector<std::string> out;
        std::string line;
        for (BYTE b : job) {
            if (b == '\n') {
                out.push_back(line);
                line.clear();
            } else if (b >= 0x20 && b < 0x7F) {
                line += char(b);
            } else if (b != '\r' && b != 0x1B) {
                break;
            }
        }
        return out;
    };
    const std::vector<std::string> gotLines = lines(got), wantLines = lines(want);
    for (size_t i = 0; i < std::min(gotLines.size(), wantLines.size()); ++i) {
        EXPECT_EQ(gotLines[i], wantLines[i]) << "header line " << i;
    }
    EXPECT_EQ(got, want);
}

// A model whose layout feature lists its values with another type than the
// catalogue's and than its rules: those rules cannot be evaluated, yet the
// layout tab works, its other settings change and OK keeps them.
TEST_F(VastSheets, AnIllTypedFeatureLeavesItsPageWorking) {
    Install(R"({"features": [{"funcid": 321, "name": "Layout", "vtype": 2, "default_value": 0,
        "options": [{"name": "Normal", "value": 0},
                    {"name": "Poster", "value": 1, "rules7": ["poster-one-up"]},
                    {"name": "Booklet", "value": 2, "rules7": ["booklet-one-up"]}]}]})");
    InitialisePrinter();
    const std::vector<BYTE> user = PlayPreferences("page 1\nchoose 1103 \"2\"\nok\n");
    ASSERT_EQ(user.size(), 1576u);
    const ITEMDEF* perSheet = item_FindDef(295);
    ASSERT_NE(perSheet, nullptr);
    EXPECT_EQ(user[perSheet->offset] | user[perSheet->offset + 1] << 8, 2);
}

// A page's button opens a dialog of its own: the dialog plays the block of
// the script given for its template. Here the stamp page's add-text dialog
// takes a text; the dialog's OK needs the stamp store, so Cancel ends it.
TEST_F(VastSheets, DialogBlocksReachTheDialogsAPageOpens) {
    Install();
    std::ofstream(HostFile("stamp.txt")) << "page 3\n"
                                            "click 1358\n"
                                            "dialog 525\n"
                                            "type 1388 \"VOID\"\n"
                                            "cancel\n"
                                            "end\n"
                                            "cancel\n";
    const vast::testing::ToolResult r =
        RunTool(VAST_SHEETDRIVE, "'Vast Sheet' '" + HostFile("stamp.txt") + "'");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.find("refused"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("dialog 525: step type 1388 \"VOID\""), std::string::npos) << r.out;
}

// --shown lists, after the transcript, what every field of every tab shows
// as the sheet opens (here the model's defaults: an edit's text, its
// up-down's position, a list's chosen item, a radio, a disabled field),
// then the fields of a dialog a page's button opens, as it opens.
TEST_F(VastSheets, ShownListsWhatTheFieldsShowAsTheSheetAndItsDialogsOpen) {
    Install();
    std::ofstream(HostFile("stamp.txt")) << "page 3\nclick 1358\ndialog 525\ncancel\nend\ncancel\n";
    const vast::testing::ToolResult r =
        RunTool(VAST_SHEETDRIVE, "--shown 'Vast Sheet' '" + HostFile("stamp.txt") + "'");
    ASSERT_EQ(r.status, 0) << r.err;
    const size_t first = r.out.find("shown: ");
    ASSERT_NE(first, std::string::npos) << r.out;
    const size_t closed = r.out.find("dialog 525: closed 2");
    ASSERT_NE(closed, std::string::npos) << r.out;
    EXPECT_GT(first, closed) << r.out;
    for (const char* line :
         {"shown: tab 1 control 1011 \"1\"\n", "shown: tab 1 control 1012 1\n",
          "shown: tab 1 control 1006 \"A4\"\n", "shown: tab 1 control 1101 checked\n",
          "shown: tab 1 control 1102 unchecked\n", "shown: tab 2 control 1010 \"100\" disabled\n",
          "shown: dialog 525 control 1388 \"SAMPLE\"\n"}) {
        EXPECT_NE(r.out.find(line, first), std::string::npos) << line << r.out;
    }
    // Push buttons and labels show no setting.
    EXPECT_EQ(r.out.find("shown: tab 1 control 1355 "), std::string::npos) << r.out;
}

// A page's button opens a property sheet of its own: the sheet plays the
// block given for its first page's template. Here the layout tab's details
// open on the binding page; the block turns to the margins page and
// cancels, and the document sheet goes on with its own script.
TEST_F(VastSheets, SheetBlocksReachTheSheetsAPageOpens) {
    Install();
    std::ofstream(HostFile("details.txt")) << "page 1\n"
                                              "click 1354\n"
                                              "sheet 2590\n"
                                              "page 2\n"
                                              "cancel\n"
                                              "end\n"
                                              "cancel\n";
    const vast::testing::ToolResult r =
        RunTool(VAST_SHEETDRIVE, "'Vast Sheet' '" + HostFile("details.txt") + "'");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.find("refused"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("unscripted"), std::string::npos) << r.out;
    const size_t opened = r.out.find("dialog 2440: opened");
    const size_t step = r.out.find("dialog 2590: step page 2");
    const size_t cancelled = r.out.find("dialog 2590: step cancel");
    ASSERT_NE(opened, std::string::npos) << r.out;
    ASSERT_NE(step, std::string::npos) << r.out;
    ASSERT_NE(cancelled, std::string::npos) << r.out;
    EXPECT_LT(opened, cancelled);
    EXPECT_NE(r.out.find("result: CPSUI_CANCEL (0)"), std::string::npos) << r.out;
}

// A stamp designed on the stamp page (an ellipse frame, 45 degrees,
// tiled) and chosen: the user's settings then hold its name and text as
// typed, also a text the ANSI code page cannot carry.
TEST_F(VastSheets, StampDesignedOnTheStampPageIsChosen) {
    Install();
    InitialisePrinter();
    for (const std::u16string word : {u"VOID", u"\u03a9\u03bc\u03ad\u03b3\u03b1\u65e5\u672c"}) {
        const std::string typed = vast::Utf16ToUtf8(word);
        SCOPED_TRACE(typed);
        const std::vector<BYTE> user = PlayPreferences("page 3\n"
                                                       "click 1358\n"
                                                       "dialog 525\n"
                                                       "type 1388 \"" + typed + "\"\n"
                                                       "choose 1368 2\n"
                                                       "type 1370 \"45\"\n"
                                                       "click 1437\n"
                                                       "click 1408\n"
                                                       "end\n"
                                                       "ok\n");
        ASSERT_EQ(user.size(), 1576u);
        // The name and the text of the chosen stamp.
        const auto* bytes = reinterpret_cast<const char*>(word.data());
        const std::string pattern(bytes, bytes + word.size() * 2);
        const std::string all(user.begin(), user.end());
        const size_t first = all.find(pattern);
        ASSERT_NE(first, std::string::npos);
        EXPECT_NE(all.find(pattern, first + 1), std::string::npos);
    }
}

// Where a sheet of `width` x `height` stands in a picture: its top left
// pixel of a frame of 0x404040 all round; {-1, -1} when none.
std::pair<int, int> FindSheet(const RgbImage& pic, int width, int height) {
    auto frame = [&](unsigned x, unsigned y) { return pic.At(x, y) == 0x404040u; };
    for (unsigned y = 0; y + unsigned(height) <= pic.height; ++y) {
        for (unsigned x = 0; x + unsigned(width) <= pic.width; ++x) {
            bool all = frame(x, y) && frame(x + unsigned(width) - 1, y + unsigned(height) - 1);
            for (int k = 0; all && k < width; ++k) {
                all = frame(x + unsigned(k), y) && frame(x + unsigned(k), y + unsigned(height) - 1);
            }
            for (int k = 0; all && k < height; ++k) {
                all = frame(x, y + unsigned(k)) && frame(x + unsigned(width) - 1, y + unsigned(k));
            }
            // Inside the frame: white at its corners.
            if (all && pic.At(x + 1, y + unsigned(height) - 2) == 0xFFFFFFu &&
                pic.At(x + unsigned(width) - 2, y + 1) == 0xFFFFFFu) {
                return {int(x), int(y)};
            }
        }
    }
    return {-1, -1};
}

// The Layout tab's picture shows the sheet as the settings stand, set as a
// user sets them (Printing Preferences) and seen on the tab. The reference
// is the picture's design, worked out by hand: a small sheet (A4) 22 x 32
// upright at (32, 31) of the control, 30 x 22 lying at (36, 41); a large
// one (A3) 24 x 36 at (31, 27), 36 x 24 at (26, 39); each white in a frame
// of 0x404040, its shadow of 0x808080 two pixels right and below, the
// document's heading of 0x404040 at its inner top left (three pixels in).
TEST_F(VastSheets, TheLayoutPictureShowsTheSheetAsSet) {
    Install();
    InitialisePrinter();
    struct Case {
        const char* what;
        std::string script;
        int width, height, x, y;
    } cases[] = {
        {"A4-upright", "", 22, 32, 32, 31}, // the model's default
        {"A4-lying", "click 1102\nchoose 1006 \"A4\"\nok\n", 30, 22, 36, 41},
        {"A3-upright", "click 1101\nchoose 1006 \"A3\"\nok\n", 24, 36, 31, 27},
        {"A3-lying", "click 1102\nchoose 1006 \"A3\"\nok\n", 36, 24, 26, 39},
    };
    const fs::path keep = fs::path(vast::testing::BinaryDir()) / "test-output" / "layout-picture";
    fs::create_directories(keep);
    std::ofstream(HostFile("cancel.txt")) << "cancel\n";
    std::pair<int, int> control{-1, -1};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.script.empty()) {
            std::ofstream(HostFile("prefs.txt")) << c.script;
            const vast::testing::ToolResult set =
                RunTool(VAST_SHEETDRIVE, "--preferences '" + HostFile("user.devmode") +
                                             "' 'Vast Sheet' '" + HostFile("prefs.txt") + "'");
            ASSERT_EQ(set.status, 0) << set.err;
            ASSERT_EQ(set.out.find("refused"), std::string::npos) << set.out;
            ASSERT_NE(set.out.find("result: CPSUI_OK (1)"), std::string::npos) << set.out;
        }
        const std::string dir = HostFile(std::string("layout-") + c.what);
        const vast::testing::ToolResult r =
            RunTool(VAST_SHEETDRIVE, "--preferences '" + HostFile("again.devmode") + "' --png '" +
                                         dir + "' 'Vast Sheet' '" + HostFile("cancel.txt") + "'");
        ASSERT_EQ(r.status, 0) << r.err;
        fs::copy_file(dir + "/page-2.png", keep / (std::string(c.what) + ".png"),
                      fs::copy_options::overwrite_existing);
        const RgbImage pic = DecodedRgb(dir + "/page-2.png");
        ASSERT_GT(pic.width, 0u);
        const auto [x, y] = FindSheet(pic, c.width, c.height);
        ASSERT_GE(x, 0) << "no sheet of " << c.width << " x " << c.height;
        // Every sheet stands at its place in the one control.
        if (control.first < 0) {
            control = {x - c.x, y - c.y};
        }
        EXPECT_EQ(x - c.x, control.first);
        EXPECT_EQ(y - c.y, control.second);
        const unsigned right = unsigned(x + c.width), bottom = unsigned(y + c.height);
        EXPECT_EQ(pic.At(right, unsigned(y) + 2), 0x808080u);
        EXPECT_EQ(pic.At(right + 1, bottom + 1), 0x808080u);
        EXPECT_NE(pic.At(right, unsigned(y)), 0x808080u);
        EXPECT_EQ(pic.At(unsigned(x) + 3, unsigned(y) + 3), 0x404040u);
        // Not another sheet's size as well.
        for (const Case& other : cases) {
            if (&other != &c && (other.width != c.width || other.height != c.height)) {
                EXPECT_EQ(FindSheet(pic, other.width, other.height).first, -1) << other.what;
            }
        }
    }
}

// The highlighted row's box in the left upper quarter of a page's picture
// (below the tabs): {top, bottom, left, right}; top -1 when none.
std::array<int, 4> HighlightBox(const RgbImage& pic) {
    const COLORREF c = GetSysColor(COLOR_HIGHLIGHT);
    const uint32_t want = uint32_t(GetRValue(c)) << 16 | uint32_t(GetGValue(c)) << 8 | GetBValue(c);
    std::array<int, 4> box{-1, -1, int(pic.width), -1};
    for (unsigned y = 60; y < pic.height / 2; ++y) {
        for (unsigned x = 0; x < pic.width / 2; ++x) {
            if (pic.At(x, y) == want) {
                box[0] = box[0] < 0 ? int(y) : box[0];
                box[1] = int(y);
                box[2] = std::min(box[2], int(x));
                box[3] = std::max(box[3], int(x));
            }
        }
    }
    return box;
}

// A script's pictures: each dialog and sheet it has a block for, as it
// opens (a later opening of the same template numbered), and the window a
// "picture" line plays on, as it stands then. Here the Settings tab's list
// pictured after its last setting was chosen shows it chosen in its last
// whole row, scrolled there, and again after the tab was left and shown
// once more (the page chooses it by message then).
TEST_F(VastSheets, ScriptsPictureTheDialogsTheyOpenAndTheStepsTheyName) {
    Install();
    std::ofstream(HostFile("pictures.txt")) << "page 3\n"
                                               "click 1091\n"
                                               "dialog 536\n"
                                               "picture annotation\n"
                                               "cancel\n"
                                               "end\n"
                                               "click 1091\n"
                                               "dialog 536\n"
                                               "end\n"
                                               "page 4\n"
                                               "choose 3300 \"Fine Line Enhancement\"\n"
                                               "picture settings-chosen\n"
                                               "page 0\n"
                                               "page 4\n"
                                               "picture settings-again\n"
                                               "page 1\n"
                                               "click 1354\n"
                                               "sheet 2590\n"
                                               "end\n"
                                               "cancel\n";
    const std::string dir = HostFile("pictures");
    const vast::testing::ToolResult r = RunTool(
        VAST_SHEETDRIVE, "--png '" + dir + "' 'Vast Sheet' '" + HostFile("pictures.txt") + "'");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.find("refused"), std::string::npos) << r.out;
    const std::pair<unsigned, unsigned> page = Decoded(dir + "/page-1.png");
    const std::pair<unsigned, unsigned> dialog = Decoded(dir + "/dialog-536.png");
    ASSERT_GT(dialog.first, 0u);
    EXPECT_NE(dialog, page);
    EXPECT_EQ(Decoded(dir + "/dialog-536-2.png"), dialog);
    EXPECT_EQ(Decoded(dir + "/annotation.png"), dialog);
    EXPECT_GT(Decoded(dir + "/sheet-2590.png").first, 0u);
    EXPECT_FALSE(fs::exists(dir + "/dialog-536-3.png"));

    // The list first shows its first setting chosen in its top row.
    const std::array<int, 4> first = HighlightBox(DecodedRgb(dir + "/page-5.png"));
    ASSERT_GE(first[0], 0);
    const int row = first[1] - first[0] + 1;
    for (const char* name : {"settings-chosen", "settings-again"}) {
        SCOPED_TRACE(name);
        const std::array<int, 4> box = HighlightBox(DecodedRgb(dir + "/" + name + ".png"));
        ASSERT_GE(box[0], 0);
        EXPECT_EQ(box[1] - box[0] + 1, row);
        EXPECT_EQ(box[2], first[2]);
        EXPECT_EQ(box[3], first[3]);
        // Below the top rows, within the list (40 dialog units, under five
        // rows of the dialog font).
        EXPECT_GE(box[0], first[0] + 2 * row);
        EXPECT_LE(box[1], first[0] + 5 * row);
    }
}

// The Settings tab's list holds more settings than it shows: its scroll bar
// shows beside the rows (the rows end where the bar's up arrow begins), and
// a click on the bar's down arrow moves the list up by one row (the rows
// below the first stand one row higher, the chosen first row gone from
// view); scrolled to the bottom, the bar's thumb has left the top of its
// track.
TEST_F(VastSheets, TheSettingsListShowsItsScrollBarAndScrollsByItsArrow) {
    Install();
    std::ofstream(HostFile("scroll.txt")) << "page 4\n"
                                             "picture settings-top\n"
                                             "scroll 3300 SB_LINEDOWN\n"
                                             "picture settings-scrolled\n"
                                             "scroll 3300 SB_BOTTOM\n"
                                             "picture settings-bottom\n"
                                             "cancel\n";
    const std::string dir = HostFile("scroll");
    const vast::testing::ToolResult r = RunTool(
        VAST_SHEETDRIVE, "--png '" + dir + "' 'Vast Sheet' '" + HostFile("scroll.txt") + "'");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.find("refused"), std::string::npos) << r.out;
    const RgbImage top = DecodedRgb(dir + "/settings-top.png");
    const RgbImage scrolled = DecodedRgb(dir + "/settings-scrolled.png");
    ASSERT_GT(top.width, 0u);
    ASSERT_EQ(scrolled.width, top.width);
    ASSERT_EQ(scrolled.height, top.height);
    std::array<int, 4> row = HighlightBox(top);
    ASSERT_GE(row[0], 0);
    const int height = row[1] - row[0] + 1;
    // The row's right end (the box looks at the left half only).
    while (unsigned(row[3] + 1) < top.width &&
           top.At(unsigned(row[3] + 1), unsigned(row[0])) == top.At(unsigned(row[2]), unsigned(row[0]))) {
        ++row[3];
    }
    const int bar = GetSystemMetrics(SM_CXVSCROLL);
    ASSERT_LT(unsigned(row[3] + bar), top.width);

    // The up arrow's glyph stands right of the rows, level with the top row.
    const COLORREF c = GetSysColor(COLOR_BTNTEXT);
    const uint32_t text = uint32_t(GetRValue(c)) << 16 | uint32_t(GetGValue(c)) << 8 | GetBValue(c);
    const auto glyph = [&](const RgbImage& pic) {
        int dark = 0;
        for (int y = row[0]; y < row[0] + bar; ++y) {
            for (int x = row[3] + 1; x <= row[3] + bar; ++x) {
                dark += pic.At(unsigned(x), unsigned(y)) == text ? 1 : 0;
            }
        }
        return dark;
    };
    EXPECT_GT(glyph(top), 0);
    EXPECT_EQ(glyph(scrolled), glyph(top));

    // The chosen first setting has left the view; the next three rows each
    // stand one row higher, pixel for pixel.
    EXPECT_EQ(HighlightBox(scrolled)[0], -1);
    int moved = 0, same = 0;
    for (int y = row[0]; y < row[0] + 3 * height; ++y) {
        for (int x = row[2]; x <= row[3]; ++x) {
            const uint32_t was = top.At(unsigned(x), unsigned(y + height));
            moved += scrolled.At(unsigned(x), unsigned(y)) == was ? 1 : 0;
            ++same;
        }
    }
    EXPECT_EQ(moved, same);
    // The thumb moved down: the track under the up arrow is no longer as
    // it was.
    const RgbImage bottom = DecodedRgb(dir + "/settings-bottom.png");
    ASSERT_EQ(bottom.width, top.width);
    int changed = 0;
    for (int y = row[0] + bar; y < row[0] + bar + 4; ++y) {
        for (int x = row[3] + 1; x <= row[3] + bar; ++x) {
            changed += bottom.At(unsigned(x), unsigned(y)) != top.At(unsigned(x), unsigned(y));
        }
    }
    EXPECT_GT(changed, 0);
}

} // namespace

// The sibling models the product reads besides the shipped one, each with
// its own names and device and colour classes: on every tab of both sheets,
// at 96 and 144 dpi, each list item, label and button text fits its control
// (sheetdrive --fit). One printer install per model serves its four runs;
// the pictures are kept beside the shipped model's
// (MODEL-document-N-DPI.png). One test per model, so they run side by side.
struct SiblingModel {
    const char* model;
    const char* dataFile;
};

void PrintTo(const SiblingModel& m, std::ostream* out) {
    *out << m.model;
}

class SiblingSheets : public VastSheets, public ::testing::WithParamInterface<SiblingModel> {};

TEST_P(SiblingSheets, EveryTabFitsItsTextsAt96And144Dpi) {
    const SiblingModel& m = GetParam();
    vast::testing::InstallModelPrinter(Root(), "Vast Sheet", m.model, m.dataFile);
    for (const bool device : {false, true}) {
        for (int dpi : {96, 144}) {
            FitTabs(device, dpi, std::string(m.model) + "-");
        }
    }
}

// Every dialog and sub-sheet the buttons of both sheets open, on the
// shipped model and each sibling model, at 96 and 144 dpi: sheetdrive
// --fit measures each as it opens (a sub-sheet page by page) and after
// every step with the texts the model gives at run time, and no text is
// cut, no field, up-down or picture stands without a label or picture
// that names it, no picture is a generated placeholder and no label says
// what another says. The script is made from the tabs the sheet shows:
// each tab's buttons are clicked in turn (a job type chosen before its
// details button), and every template gets blocks enough for each
// opening; what a model lacks stays unopened. The steps show what changes
// bring into view: the department's fields of the device sheet in both
// account modes (on the tab, or in the account details the variant tab
// opens), the poster's offset with each origin, the colour adjustments
// switched on, the booklet's creep. The pictures of each dialog, and of each
// page of each sub-sheet, are kept in the build's test-output/dialogs
// folder as MODEL-DPI-document-NAME.png (and device-) to be looked at.
// On the shipped model each dialog and sub-sheet must have opened. One
// test per model, so they run side by side.
class AllDialogs : public VastSheets, public ::testing::WithParamInterface<SiblingModel> {
  protected:
    // The generated placeholder pictures a window's picture shows, wherever
    // they stand in it: "picture N at (X, Y)" lines.
    static std::string Placeholders(const RgbImage& image) {
        using namespace vast::pictures;
        std::string out;
        // Room for five digits and their row.
        const int width = kPlaceholderDigitX + 5 * kPlaceholderDigitStep + 2,
                  height = kPlaceholderDigitY + 6;
        std::vector<uint32_t> part(size_t(width) * size_t(height));
        for (unsigned y = 0; y + height <= image.height; ++y) {
            for (unsigned x = 0; x + width <= image.width; ++x) {
                // A placeholder's first digit starts black at its place, on
                // a fill of a placeholder's colour.
                const uint32_t fill = image.At(x + 1, y + 1);
                const uint16_t fillId = uint16_t(((fill >> 16) & 0x7F) | ((fill >> 8) & 0x7F) << 7);
                if (image.At(x + kPlaceholderDigitX, y + kPlaceholderDigitY) != 0 ||
                    fill != PlaceholderColor(fillId)) {
                    continue;
                }
                for (int j = 0; j < height; ++j) {
                    for (int i = 0; i < width; ++i) {
                        part[size_t(j) * size_t(width) + size_t(i)] = image.At(x + i, y + j);
                    }
                }
                uint16_t id = 0;
                if (IsPlaceholder(part, width, height, &id)) {
                    out += "picture " + std::to_string(id) + " at (" + std::to_string(x) + ", " +
                           std::to_string(y) + ")\n";
                }
            }
        }
        return out;
    }
    // What each tab's buttons open, by the tab's template: the clicks on
    // its page.
    static std::string Clicks(int templ) {
        static const std::map<int, std::string> clicks = {
            {518, "click 1001\nclick 1816\nclick 1003\nclick 3855\nclick 6021\n"},
            {3856, "click 1001\nclick 1816\nclick 1003\nclick 3855\nclick 3859\n"},
            {580, "click 1001\nclick 1816\nclick 1004\nclick 6021\n"},
            {566, "click 1352\nclick 1354\n"},
            // The driver's colour matching, under which the adjustments
            // take effect and are not locked.
            // With the colour profiles, the picture of each profile.
            {2231, "choose 1222 1\nchoose 1224 0\npicture profile-0\nchoose 1224 1\n"
                   "picture profile-1\nchoose 1224 2\npicture profile-2\nchoose 1224 3\n"
                   "picture profile-3\nchoose 1224 4\npicture profile-4\nchoose 1224 5\n"
                   "picture profile-5\nchoose 1224 0\nclick 1087\nclick 1091\nclick 1088\n"},
            {538, "click 1358\nclick 1357\nclick 1091\n"},
            {504, "click 3311\nclick 3312\n"},
            // The department in the alternate mode, then in the standard one.
            {501, "choose 3474 1\nclick 3484\nchoose 1061 1\nchoose 3474 0\nchoose 1061 1\n"
                  "click 1065\n"},
            {3580, "choose 3474 1\nclick 3484\nclick 3581\nchoose 3474 0\nclick 3581\n"
                   "click 1065\n"},
        };
        std::string out;
        if (const auto c = clicks.find(templ); c != clicks.end()) {
            out = c->second;
        }
        // The favourites' dialogs, the manager over the second favourite,
        // whose summary shows what differs from the first; the job details,
        // one dialog for each job type of the list.
        if (templ == 518 || templ == 3856 || templ == 580) {
            out += "click 1355\nchoose 1013 1\nclick 1356\nchoose 1013 0\n";
            for (int type = 1; type <= 4; ++type) {
                out += "choose 3834 " + std::to_string(type) + "\nclick 3833\n";
            }
            out += "choose 3834 0\n";
        }
        return out;
    }
    // Blocks for every dialog and sub-sheet the buttons open, enough for
    // each opening: the paper options open the output order, paper type
    // and output options dialogs, the colour options the custom paper. The
    // first opening of some plays what brings more into view: the account
    // details choose the department (in each mode the tab chose before
    // opening them), the booklet its booklet layout, the layout details a
    // binding (which shows its picture), the poster's offset and each of
    // its origins, the colour sub-sheet the adjustments.
    static std::string Blocks() {
        std::string out;
        for (int templ : {509,  3790, 532, 534, 867, 3670, 929, 930, 533,  3340,
                          3400, 3377, 525, 526, 536, 869,  510, 514, 3460, 3490}) {
            out += "dialog " + std::to_string(templ) + "\nend\ndialog " +
                   std::to_string(templ) + "\nend\n";
        }
        out += "dialog 3520\nchoose 1061 1\nend\ndialog 3520\nchoose 1061 1\nend\n"
               "dialog 529\nchoose 1496 2\nend\ndialog 529\nend\n"
               "dialog 3731\nclick 2832\nclick 1008\nclick 1004\nend\n"
               "dialog 3771\nclick 1003\nend\n";
        out += "sheet 2590\nchoose 1201 1\npage 1\nclick 2783\nchoose 2786 1\nchoose 2786 2\n"
               "choose 2786 3\nchoose 2786 4\nend\nsheet 506\nclick 1095\nend\n";
        for (int i = 0; i < 3; ++i) {
            out += "sheet 3942\nend\n";
        }
        for (int i = 0; i < 2; ++i) {
            out += "sheet 2590\nend\nsheet 506\nend\n";
        }
        return out;
    }
    // Plays the script of every button of the document (or device) sheet
    // at `dpi`; answers sheetdrive's output, the pictures kept.
    std::string OpenEverything(bool device, int dpi) {
        const std::string sheet = device ? "device" : "document";
        std::ofstream(HostFile("cancel.txt")) << "cancel\n";
        const vast::testing::ToolResult tabs = RunTool(
            VAST_SHEETDRIVE, std::string(device ? "--device " : "") + "--png '" +
                                 HostFile("tabs-" + sheet) + "' 'Vast Sheet' '" +
                                 HostFile("cancel.txt") + "'");
        EXPECT_EQ(tabs.status, 0) << tabs.err;
        std::string script;
        const std::regex line("tab ([0-9]+): ([0-9]+) \"([^\"]*)\"\n");
        for (std::sregex_iterator m(tabs.out.begin(), tabs.out.end(), line), end; m != end; ++m) {
            script += "page " + std::to_string(std::stoi((*m)[1]) - 1) + "\n" +
                      Clicks(std::stoi((*m)[2]));
        }
        script += Blocks() + "cancel\n";
        const std::string name = sheet + "-" + std::to_string(dpi);
        std::ofstream(HostFile(name + ".txt")) << script;
        const std::string dir = HostFile(name);
        const vast::testing::ToolResult r = RunTool(
            VAST_SHEETDRIVE, std::string(device ? "--device " : "") + "--fit --dpi " +
                                 std::to_string(dpi) + " --png '" + dir + "' 'Vast Sheet' '" +
                                 HostFile(name + ".txt") + "'");
        EXPECT_EQ(r.status, 0) << r.err;
        std::string unfit;
        for (size_t at = r.out.find("fit: "); at != std::string::npos;
             at = r.out.find("fit: ", at + 1)) {
            unfit += r.out.substr(at, r.out.find('\n', at) - at) + "\n";
        }
        EXPECT_EQ(unfit, "") << GetParam().model << " " << name;
        // No picture shows a generated placeholder anywhere, painted by a
        // page as much as set into a picture control.
        for (const auto& f : fs::directory_iterator(dir)) {
            EXPECT_EQ(Placeholders(DecodedRgb(f.path().string())), "")
                << GetParam().model << " " << name << " " << f.path().filename().string();
        }
        const fs::path keep = fs::path(vast::testing::BinaryDir()) / "test-output" / "dialogs";
        fs::create_directories(keep);
        for (const auto& f : fs::directory_iterator(dir)) {
            const std::string file = f.path().filename().string();
            if (file.rfind("dialog-", 0) == 0 || file.rfind("sheet-", 0) == 0) {
                fs::copy_file(f.path(),
                              keep / (std::string(GetParam().model) + "-" + std::to_string(dpi) +
                                      "-" + sheet + "-" + file),
                              fs::copy_options::overwrite_existing);
            }
        }
        return r.out;
    }
};

TEST_P(AllDialogs, EveryDialogOfBothSheetsNamesItsFieldsAndFitsItsTexts) {
    const SiblingModel& m = GetParam();
    vast::testing::InstallModelPrinter(Root(), "Vast Sheet", m.model, m.dataFile);
    InitialisePrinter();
    for (int dpi : {96, 144}) {
        const std::string document = OpenEverything(false, dpi);
        const std::string device = OpenEverything(true, dpi);
        if (std::string(m.model) != "TQ-X8050") {
            continue;
        }
        for (int templ : {509, 3790, 532, 3731, 3460, 3490, 534, 929, 930, 533, 3340, 3400, 3377,
                          529, 2590, 506, 525, 526, 536, 869, 510, 3942}) {
            EXPECT_NE(document.find("dialog " + std::to_string(templ) + ": opened"),
                      std::string::npos)
                << templ << " at " << dpi << " dpi";
        }
        EXPECT_NE(device.find("dialog 514: opened"), std::string::npos) << dpi;
        // The margins page draws its four side pictures (their margins in
        // the icons' blue, 0x3070D0), which name the margins' fields.
        const RgbImage margins = DecodedRgb(HostFile("document-" + std::to_string(dpi) +
                                                     "/sheet-2590-tab-3.png"));
        ASSERT_GT(margins.width, 0u) << dpi;
        int blue = 0;
        for (unsigned y = 0; y < margins.height; ++y) {
            for (unsigned x = 0; x < margins.width; ++x) {
                blue += margins.At(x, y) == 0x3070D0u ? 1 : 0;
            }
        }
        EXPECT_GE(blue, 4 * 4 * 20) << dpi;
    }
}

// The models of models/testdata a printer is made of (the reader's own
// fixtures of old formats or paper codes no list holds open no sheet).
const SiblingModel kSiblings[] = {
    {"X8040", "CVX8040.DDD"}, {"CAPS", "CAPS.DDD"},         {"CHANGE", "CHANGE.DDD"},
    {"LISTEDIT", "LISTEDIT.DDD"}, {"OPTS", "OPTS.DDD"},     {"PAPERS", "PAPERS.DDD"},
    {"RULES", "RULES.DDD"},   {"VALIDATE", "VALIDATE.DDD"}, {"WIDEPAPER", "WIDEPAPER.DDD"}};

// A model's name as a test's (letters, digits and '_').
std::string TestName(const ::testing::TestParamInfo<SiblingModel>& info) {
    std::string name = info.param.model;
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
}

INSTANTIATE_TEST_SUITE_P(Models, SiblingSheets, ::testing::ValuesIn(kSiblings), TestName);

// The shipped model and its siblings.
std::vector<SiblingModel> EveryModel() {
    std::vector<SiblingModel> models = {{"TQ-X8050", "CVX8050.DDD"}};
    models.insert(models.end(), std::begin(kSiblings), std::end(kSiblings));
    return models;
}

INSTANTIATE_TEST_SUITE_P(Models, AllDialogs, ::testing::ValuesIn(EveryModel()), TestName);
