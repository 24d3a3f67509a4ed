// The about dialog (page 8) over the default model, opened from the
// resource module's template 510 (the logo layout) or from the plain form
// of the about-plain resource variant, put in its place: the version word
// rule, the information and additional texts (the test variant's texts
// name their ids and arguments), the plain layout painting its texts into
// 1215 and 1213 at its own size, and the logo layout growing around the
// driver data's 8-bit logo with white texts over it, its picture kept in
// <build>/artifacts/about-logo.png for review (the plain layout's in
// about-plain.png beside it).
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../../common/tests/printer_fixture.h"
#include "common/ddd/ddd_lists.h"
#include "generated_model.h"
#include "sheet_page.h"
#include "ui/sheet/about.h"
#include "ui/sheet/actions.h"
#include "ui/sheet/dispatch.h"
#include "ui/sheet/page_sets.h"
#include "ui/util/util.h"
#include "vast/platform_testing_gdi.h"
#include "vast/platform_testing_windows.h"

namespace {

namespace fs = std::filesystem;
using SheetLists = std::remove_pointer_t<decltype(SHEETCTX::lists)>;

constexpr const char16_t* kTitle = u"Corvane X8050";
constexpr const char16_t* kProduct = u"Corvane X8050 Printer Driver";
constexpr const char16_t* kCopyright = u"Copyright (C) 2026 Corvane. All rights reserved.";
constexpr DWORD kVersion125 = 0x01020005; // the model's "1.2.5"
// The template's size and places, in dialog units.
constexpr RECT kDesigned = {0, 0, 260, 168};
constexpr RECT kTextBottom = {10, 140, 250, 141}, kOk = {200, 148, 250, 162},
               kLogoInfo = {10, 26, 250, 138};

class AboutDialog : public vast::testing::SettingsTest {
  protected:
    void SetUp() override {
        SettingsTest::SetUp();
        table_.optionCache = ui_ListCreate();
        lists_.runtime = ui_ListCreate();
        lists_.items = ui_ListCreate();
        controls_ = kCtls8;
        table_.slots[8] = &controls_;
        ui_.ddd = set_;
        ui_.printer = printer_;
        ui_.mayModify = 1;
        ui_.kind = SHEET_KIND_DOCUMENT;
        ui_.pageTable = &table_;
        ui_.initialWarningsDone = 1;
        sheet_.ui = &ui_;
        sheet_.working.devmode = reinterpret_cast<BYTE*>(&dm_);
        sheet_.working.devData = reinterpret_cast<BYTE*>(&dd_);
        sheet_.lists = &lists_;
        // The model configuration file beside the driver (the chained file
        // X8050.DDD names it) with a comment for the model's section.
        std::ofstream(HostFile("c/drv/X8050.cfg"), std::ios::binary)
            << "[default]\r\nCOMMENT=Configured for the office\r\n";
    }
    void TearDown() override {
        vast::testing::CloseSheetPage(&dialog_, sheet_, lists_, table_, ui_);
        SettingsTest::TearDown();
    }
    // The resource module's texts become the test variant's tags.
    void UseTestTexts() {
        fs::copy_file(fs::path(vast::testing::BinaryDir()) / "share/vastres/test/vastres.vrb.strings",
                      HostFile("c/drv/vastres.vrb.strings"), fs::copy_options::overwrite_existing);
        Reload();
    }
    // Template 510 without the logo in place of the module's (the folder
    // links the built module's files: the link goes, never written through).
    void UsePlainTemplate() {
        const fs::path file = HostFile("c/drv/vastres.vrb.5.510.bin");
        fs::remove(file);
        fs::copy_file(fs::path(vast::testing::BinaryDir()) /
                          "share/vastres/about-plain/vastres.vrb.5.510.bin",
                      file);
        Reload();
    }
    void Reload() {
        mod_Shutdown();
        mod_Init(nullptr, u"C:\\drv\\vastgfx.dll");
    }
    HWND Open(HWND owner = nullptr) {
        dialog_ = CreateDialogParamW(ui_GetResourceModule(), MAKEINTRESOURCEW(510), owner,
                                     dlg_Page8Proc, reinterpret_cast<LPARAM>(&sheet_));
        return dialog_;
    }
    std::u16string Text(int id) const {
        WCHAR text[1024] = {};
        GetDlgItemTextW(dialog_, id, text, 1024);
        return text;
    }
    bool Visible(int id) const {
        return (GetWindowLongW(GetDlgItem(dialog_, id), GWL_STYLE) & WS_VISIBLE) != 0;
    }
    RECT Place(int id) const {
        RECT r = {};
        GetWindowRect(GetDlgItem(dialog_, id), &r);
        MapWindowPoints(nullptr, dialog_, reinterpret_cast<POINT*>(&r), 2);
        return r;
    }
    // Where the client area's origin lies in the dialog's picture, which
    // holds its frame and caption.
    POINT ClientInPicture() const {
        POINT origin = {0, 0};
        ClientToScreen(dialog_, &origin);
        RECT frame = {};
        GetWindowRect(dialog_, &frame);
        return {origin.x - frame.left, origin.y - frame.top};
    }
    LOGFONTW FontOf(int id) const {
        LOGFONTW face = {};
        auto font = reinterpret_cast<HFONT>(SendMessageW(GetDlgItem(dialog_, id), WM_GETFONT, 0, 0));
        EXPECT_NE(font, nullptr) << id;
        if (font) {
            GetObjectW(font, sizeof face, &face);
        }
        return face;
    }
    std::vector<uint8_t> Picture() const { return vast::testing::RenderWindowPng(dialog_); }
    // The information text as the test variant shows it.
    static std::u16string Info(DWORD shown, bool dot) {
        std::string number = std::to_string(shown);
        return std::u16string(kProduct) + u" [490 1 0 0 0 " +
               std::u16string(number.begin(), number.end()) + u" [5146]]" + (dot ? u"." : u"") +
               u"\n[444]\n\n" + kCopyright + u"\n\n[2020]";
    }

    UISTATE ui_ = {};
    PAGETABLE table_ = {};
    PAGECTLS controls_ = {};
    SheetLists lists_ = {};
    SHEETCTX sheet_ = {};
    HWND dialog_ = nullptr;
};

// What a Python statement prints about a PNG file opened by Pillow as
// `im` (RGB); the system's Python carries Pillow.
std::string Pillow(const std::string& path, const std::string& statement) {
    const std::string command = "/usr/bin/python3 -c \"from PIL import Image; im = Image.open('" +
                                path + "').convert('RGB'); " + statement + "\"";
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char line[128] = {};
        while (fgets(line, sizeof line, pipe)) {
            out += line;
        }
        pclose(pipe);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) {
        out.pop_back();
    }
    return out;
}

// ---- texts ----------------------------------------------------------------

TEST(AboutVersion, AWordOfVersionOneZeroShowsItsBuild) {
    struct Case {
        DWORD word, shown;
    };
    const Case cases[] = {
        {0x01000007, 7},          {0x0100FFFF, 0xFFFF},     {0x01000000, 0},
        {0x01020005, 0x01020005}, {0x01FF1234, 0x01FF1234}, {0x02000005, 0x02000005},
        {0x00000005, 0x00000005}, {0x00FF0005, 0x00FF0005},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(about_ShownVersion(c.word), c.shown) << std::hex << c.word;
    }
}

TEST_F(AboutDialog, TheInformationTextNamesProductVersionAndCopyright) {
    UseTestTexts();
    WCHAR text[1024] = {};
    // (String 5146, the language, is a text of the test variant too.)
    // The model's 1.2.5 shows whole; a "." follows the version outside a
    // recognised host.
    ASSERT_TRUE(about_InfoText(set_, TRUE, text, 1024));
    EXPECT_EQ(std::u16string(text), Info(kVersion125, false));
    ASSERT_TRUE(about_InfoText(set_, FALSE, text, 1024));
    EXPECT_EQ(std::u16string(text), Info(kVersion125, true));
    // A data file of version 1.0.7 shows its build.
    set_->main->headerVersion = 0x01000007;
    ASSERT_TRUE(about_InfoText(set_, TRUE, text, 1024));
    EXPECT_EQ(std::u16string(text), Info(7, false));
    // Without string 2020 its place is empty; without string 444 there is
    // no text (the control keeps the template's).
    ASSERT_TRUE(vast::testing::SetModuleStrings(
        ui_GetResourceModule(), "490=V %d.%d.%d.%d %d %s\n444=Driver\n5146=1033\n"));
    ASSERT_TRUE(about_InfoText(set_, TRUE, text, 1024));
    EXPECT_EQ(std::u16string(text),
              std::u16string(kProduct) + u" V 1.0.0.0 7 1033\nDriver\n\n" + kCopyright + u"\n\n");
    ASSERT_TRUE(vast::testing::SetModuleStrings(ui_GetResourceModule(), "490=V\n"));
    text[0] = u'x';
    EXPECT_FALSE(about_InfoText(set_, TRUE, text, 1024));
    EXPECT_EQ(text[0], u'x');
    LPWSTR title = about_Title(set_);
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(std::u16string(title), kTitle);
    GlobalFree(title);
}

TEST_F(AboutDialog, AdditionalInformationByTheAccountSettings) {
    UseTestTexts();
    struct Case {
        DWORD account, flag;
        bool comment;
        std::u16string text;
    };
    const Case cases[] = {
        {0, 0, true, u"[491]\r\nConfigured for the office"},
        {0, 1, true, u"[491]\r\nConfigured for the office"},
        {1, 0, true, u"[491]\r\nConfigured for the office"},
        {1, 1, true, u"[493]\r\n[491]\r\nConfigured for the office"},
        {1, 1, false, u"[493]\r\n[491]"},
        {0, 0, false, u"[491]"},
    };
    for (const Case& c : cases) {
        Set(4129, ITEMTYPE_INT32, c.account);
        Set(5153, ITEMTYPE_BYTE, c.flag);
        if (!c.comment) {
            fs::remove(HostFile("c/drv/X8050.cfg"));
        }
        WCHAR text[512] = {};
        EXPECT_TRUE(about_ExtraText(set_, reinterpret_cast<BYTE*>(&dm_),
                                    reinterpret_cast<BYTE*>(&dd_), text, 512));
        EXPECT_EQ(std::u16string(text), c.text) << c.account << c.flag << c.comment;
    }
    // A long comment is cut within the 393 characters of the text.
    std::ofstream(HostFile("c/drv/X8050.cfg"), std::ios::binary)
        << "[default]\r\nCOMMENT=" << std::string(600, 'c') << "\r\n";
    WCHAR text[1024] = {};
    EXPECT_TRUE(about_ExtraText(set_, reinterpret_cast<BYTE*>(&dm_), reinterpret_cast<BYTE*>(&dd_),
                                text, 1024));
    EXPECT_EQ(std::u16string(text).size(), 392u);
    // With none of them the text is empty.
    fs::remove(HostFile("c/drv/X8050.cfg"));
    ASSERT_TRUE(vast::testing::SetModuleStrings(ui_GetResourceModule(), "1=x\n"));
    EXPECT_FALSE(about_ExtraText(set_, reinterpret_cast<BYTE*>(&dm_),
                                 reinterpret_cast<BYTE*>(&dd_), text, 1024));
    EXPECT_EQ(text[0], 0);
}

// ---- the plain layout --------------------------------------------------------

TEST_F(AboutDialog, WithoutTheLogoControlTheTextsArePaintedIntoThePlainControls) {
    UsePlainTemplate();
    UseTestTexts();
    ASSERT_NE(Open(), nullptr);
    EXPECT_EQ(GetDlgItem(dialog_, ABOUT_ID_LOGO), nullptr);
    // The template's size: no logo widens it.
    RECT designed = kDesigned, client = {};
    MapDialogRect(dialog_, &designed);
    GetClientRect(dialog_, &client);
    EXPECT_EQ(client.right, designed.right);
    EXPECT_EQ(client.bottom, designed.bottom);
    // Setting 4129 is 0 in the defaults: the notice and the comment.
    EXPECT_TRUE(Visible(ABOUT_ID_EXTRA));
    EXPECT_EQ(Text(ABOUT_ID_EXTRA), u"[491]\r\nConfigured for the office");
    // The texts arrive when the dialog paints, in their own bold fonts (the
    // picture kept beside the logo layout's).
    EXPECT_EQ(Text(ABOUT_ID_PLAIN_TITLE), u"");
    const std::vector<uint8_t> png = Picture();
    ASSERT_FALSE(png.empty());
    const fs::path artifacts = fs::path(vast::testing::BinaryDir()) / "artifacts";
    fs::create_directories(artifacts);
    std::ofstream(artifacts / "about-plain.png", std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
    EXPECT_EQ(Text(ABOUT_ID_PLAIN_TITLE), kTitle);
    // No owner: the host is not tested, so no "." follows the version.
    EXPECT_EQ(Text(ABOUT_ID_PLAIN_INFO), Info(kVersion125, false));
    const LOGFONTW title = FontOf(ABOUT_ID_PLAIN_TITLE), info = FontOf(ABOUT_ID_PLAIN_INFO);
    // The module's values: DejaVu Sans at 16 and 9 points, bold, the
    // character set of string 1790.
    EXPECT_EQ(std::u16string(title.lfFaceName), u"DejaVu Sans");
    EXPECT_EQ(title.lfHeight, -MulDiv(16, 96, 72));
    EXPECT_EQ(title.lfWeight, FW_BOLD);
    EXPECT_EQ(title.lfCharSet, 1);
    EXPECT_EQ(info.lfHeight, -MulDiv(9, 96, 72));
    EXPECT_EQ(info.lfWeight, FW_BOLD);
    // Not in logo mode: static texts keep the dialog's colours.
    HDC dc = CreateCompatibleDC(nullptr);
    EXPECT_EQ(SendMessageW(dialog_, WM_CTLCOLORSTATIC, WPARAM(dc),
                           LPARAM(GetDlgItem(dialog_, ABOUT_ID_PLAIN_TITLE))),
              0);
    DeleteDC(dc);
}

TEST_F(AboutDialog, OutsideARecognisedHostTheVersionEndsWithADot) {
    UsePlainTemplate();
    UseTestTexts();
    // The preferences sheet (its kind asks for the title test) under a
    // window whose title names no printing preferences.
    ui_.kind = SHEET_KIND_PREFERENCES;
    HWND top = CreateWindowExW(0, u"STATIC", u"Application", WS_POPUP, 0, 0, 600, 600, nullptr,
                               nullptr, nullptr, nullptr);
    HWND frame = CreateWindowExW(0, u"STATIC", u"Some window", WS_CHILD, 0, 0, 400, 400, top,
                                 nullptr, nullptr, nullptr);
    sheet_.owner = frame;
    ASSERT_NE(Open(frame), nullptr);
    Picture();
    EXPECT_EQ(Text(ABOUT_ID_PLAIN_INFO), Info(kVersion125, true));
    DestroyWindow(dialog_);
    dialog_ = nullptr;
    DestroyWindow(top);
}

TEST_F(AboutDialog, FontsFollowTheTemplateWithoutTheFaceAndSizeStrings) {
    UsePlainTemplate();
    // Only the texts: the fonts keep the template's face, 18 and 9 points.
    ASSERT_TRUE(vast::testing::SetModuleStrings(ui_GetResourceModule(), "444=Driver\n490=V\n"));
    ASSERT_NE(Open(), nullptr);
    Picture();
    const LOGFONTW title = FontOf(ABOUT_ID_PLAIN_TITLE), info = FontOf(ABOUT_ID_PLAIN_INFO);
    EXPECT_EQ(std::u16string(title.lfFaceName), u"Arial");
    EXPECT_EQ(title.lfHeight, -MulDiv(18, 96, 72));
    EXPECT_EQ(info.lfHeight, -MulDiv(9, 96, 72));
    // The dialog font's character set (not an East Asian one).
    LOGFONTW dialogFont = {};
    GetObjectW(reinterpret_cast<HFONT>(SendMessageW(dialog_, WM_GETFONT, 0, 0)), sizeof dialogFont,
               &dialogFont);
    EXPECT_EQ(title.lfCharSet, dialogFont.lfCharSet);
    // Without strings 491 and a comment the additional information goes.
    fs::remove(HostFile("c/drv/X8050.cfg"));
    DestroyWindow(dialog_);
    ASSERT_NE(Open(), nullptr);
    EXPECT_FALSE(Visible(ABOUT_ID_EXTRA));
}

// ---- the logo layout -------------------------------------------------------------

TEST_F(AboutDialog, TheLogoLayoutGrowsAroundTheLogoWithWhiteTextsOverIt) {
    const vast::testing::GdiCounts before = vast::testing::OpenGdiCounts();
    ASSERT_NE(Open(), nullptr);
    HWND logo = GetDlgItem(dialog_, ABOUT_ID_LOGO);
    ASSERT_NE(logo, nullptr);
    // The driver data's logo, 440 x 190 pixels of 8 bits, on the control
    // with its palette.
    auto bitmap = reinterpret_cast<HBITMAP>(SendMessageW(logo, STM_GETIMAGE, IMAGE_BITMAP, 0));
    ASSERT_NE(bitmap, nullptr);
    BITMAP shape = {};
    ASSERT_TRUE(GetObjectW(bitmap, sizeof shape, &shape));
    EXPECT_EQ(shape.bmWidth, 440);
    EXPECT_EQ(shape.bmHeight, 190);
    EXPECT_NE(GetPropW(logo, ABOUT_PALETTE_PROPERTY), nullptr);
    // The dialog now ends at the logo's right edge; the buttons moved by as
    // much as the dialog grew, the texts widened by it.
    RECT designed = kDesigned, client = {};
    MapDialogRect(dialog_, &designed);
    GetClientRect(dialog_, &client);
    const RECT logoPlace = Place(ABOUT_ID_LOGO);
    EXPECT_EQ(logoPlace.right - logoPlace.left, 440);
    EXPECT_EQ(client.right, logoPlace.right);
    const int dx = client.right - designed.right;
    RECT bottom = kTextBottom, ok = kOk, info = kLogoInfo;
    MapDialogRect(dialog_, &bottom);
    MapDialogRect(dialog_, &ok);
    MapDialogRect(dialog_, &info);
    const int dy = logoPlace.bottom - bottom.bottom;
    EXPECT_EQ(client.bottom, designed.bottom + dy);
    EXPECT_EQ(Place(PAGE_ID_OK).left, ok.left + dx);
    EXPECT_EQ(Place(PAGE_ID_OK).top, ok.top + dy);
    EXPECT_EQ(Place(ABOUT_ID_HELP).top, ok.top + dy);
    EXPECT_EQ(Place(ABOUT_ID_LOGO_INFO).right, info.right + dx);
    EXPECT_FALSE(Visible(ABOUT_ID_TEXT_BOTTOM));
    EXPECT_FALSE(Visible(ABOUT_ID_EXTRA));
    // The texts were set at the start, in the title and information fonts.
    EXPECT_EQ(Text(ABOUT_ID_LOGO_TITLE), kTitle);
    EXPECT_NE(Text(ABOUT_ID_LOGO_INFO).find(kCopyright), std::u16string::npos);
    EXPECT_EQ(FontOf(ABOUT_ID_LOGO_TITLE).lfWeight, FW_BOLD);
    // Static texts are white on no background of their own.
    HDC dc = CreateCompatibleDC(nullptr);
    const LRESULT brush = SendMessageW(dialog_, WM_CTLCOLORSTATIC, WPARAM(dc),
                                       LPARAM(GetDlgItem(dialog_, ABOUT_ID_LOGO_TITLE)));
    EXPECT_EQ(HGDIOBJ(brush), GetStockObject(NULL_BRUSH));
    EXPECT_EQ(GetTextColor(dc), RGB(255, 255, 255));
    EXPECT_EQ(GetBkMode(dc), TRANSPARENT);
    DeleteDC(dc);
    // The palette is realised when the dialog may take the foreground.
    EXPECT_EQ(SendMessageW(dialog_, WM_QUERYNEWPALETTE, 0, 0), 1);
    SendMessageW(dialog_, WM_PALETTECHANGED, WPARAM(logo), 0);
    // The picture for review; the logo's own colours at its left edge and
    // in its field.
    const std::vector<uint8_t> png = Picture();
    ASSERT_FALSE(png.empty());
    const fs::path artifacts = fs::path(vast::testing::BinaryDir()) / "artifacts";
    fs::create_directories(artifacts);
    std::ofstream(artifacts / "about-logo.png", std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
    // Read back by Pillow: the logo's field and its left bar, and white
    // text pixels inside the title's place.
    const std::string file = (artifacts / "about-logo.png").string();
    const POINT at = ClientInPicture();
    RECT title = Place(ABOUT_ID_LOGO_TITLE);
    OffsetRect(&title, at.x, at.y);
    auto pixel = [&at](int x, int y) {
        return "print(*im.getpixel((" + std::to_string(at.x + x) + ", " + std::to_string(at.y + y) +
               ")))";
    };
    EXPECT_EQ(Pillow(file, pixel(200, 120)), "28 42 90");
    EXPECT_EQ(Pillow(file, pixel(2, 100)), "240 128 32");
    const std::string box = std::to_string(title.left) + ", " + std::to_string(title.top) + ", " +
                            std::to_string(title.right) + ", " + std::to_string(title.bottom);
    EXPECT_EQ(Pillow(file, "print(sum(1 for p in im.crop((" + box +
                               ")).getdata() if p == (255, 255, 255)) > 20)"),
              "True");
    // Closing gives back the fonts, the logo and its palette.
    page_ReleaseCaches(dialog_, controls_.controls, controls_.count);
    DestroyWindow(dialog_);
    dialog_ = nullptr;
    EXPECT_EQ(vast::testing::OpenGdiCounts().objects, before.objects);
}

// The dialog as a button's modal-dialog action opens it, from the page
// catalogue's descriptor: it comes up with its logo and texts, and its OK
// button ends it.
TEST_F(AboutDialog, AButtonOpensItModallyAndOkEndsIt) {
    namespace act = vast::testing::act;
    const PAGEENTRY* entry = page_FindEntry(8, 510);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->controls, &kCtls8);
    EXPECT_EQ(entry->pageClass, WORD(PAGE_CLASS_MODAL));
    const SUBDLGACTION action = {entry->desc, 0, 0};
    std::u16string title;
    bool logo = false;
    vast::testing::QueueDialogScript(510, {act::Call([&](HWND d) {
                                               WCHAR text[64] = {};
                                               GetDlgItemTextW(d, ABOUT_ID_LOGO_TITLE, text, 64);
                                               title = text;
                                               logo = SendDlgItemMessageW(d, ABOUT_ID_LOGO,
                                                                          STM_GETIMAGE,
                                                                          IMAGE_BITMAP, 0) != 0;
                                           }),
                                           act::Click(PAGE_ID_OK)});
    vast::testing::SetStrictBoxes(true);
    const LONG answer = ctl_OpenModalDialog(&action, nullptr, &sheet_);
    vast::testing::SetStrictBoxes(false);
    EXPECT_NE(answer, -1);
    EXPECT_EQ(title, kTitle);
    EXPECT_TRUE(logo);
    EXPECT_EQ(vast::testing::UnscriptedCount(), 0u);
}

// A model whose data file has no logo: the logo layout keeps the
// template's size and its placeholder and additional information.
class AboutWithoutLogo : public AboutDialog {
  protected:
    std::string Model() const override { return model_; }
    void SetUp() override {
        std::string error;
        model_ = vast::testing::GeneratedModel(
            R"({"replace": ["images"], "images": [{"key": 40, "words": [4, 4],
                "drawn": {"size": [4, 4], "fill": "1C2A5A"}}]})",
            &error);
        ASSERT_FALSE(model_.empty()) << error;
        AboutDialog::SetUp();
    }
    std::string model_;
};

TEST_F(AboutWithoutLogo, TheDialogKeepsItsSize) {
    ASSERT_NE(Open(), nullptr);
    HWND logo = GetDlgItem(dialog_, ABOUT_ID_LOGO);
    ASSERT_NE(logo, nullptr);
    EXPECT_EQ(SendMessageW(logo, STM_GETIMAGE, IMAGE_BITMAP, 0), 0);
    EXPECT_EQ(GetPropW(logo, ABOUT_PALETTE_PROPERTY), nullptr);
    RECT designed = kDesigned, client = {};
    MapDialogRect(dialog_, &designed);
    GetClientRect(dialog_, &client);
    EXPECT_EQ(client.right, designed.right);
    EXPECT_EQ(client.bottom, designed.bottom);
    RECT ok = kOk;
    MapDialogRect(dialog_, &ok);
    EXPECT_EQ(Place(PAGE_ID_OK).left, ok.left);
    EXPECT_TRUE(Visible(ABOUT_ID_EXTRA));
    // The texts are there all the same.
    EXPECT_EQ(Text(ABOUT_ID_LOGO_TITLE), kTitle);
    // Nothing to realise without a palette.
    EXPECT_EQ(SendMessageW(dialog_, WM_QUERYNEWPALETTE, 0, 0), 0);
}

// A model whose logo is cut short in its data file (a 4 x 4 24-bit header
// without its rows, or less than a header): the dialog shows it as it
// shows a model without a logo, and reads nothing past the record.
class AboutWithCutLogo : public AboutWithoutLogo,
                         public ::testing::WithParamInterface<const char*> {
  protected:
    void SetUp() override {
        std::string error;
        model_ = vast::testing::GeneratedModel(
            std::string(R"({"replace": ["images"],
                            "images": [{"key": 1, "words": [4, 4], "dib": ")") +
                GetParam() + R"("}]})",
            &error);
        ASSERT_FALSE(model_.empty()) << error;
        AboutDialog::SetUp();
    }
};

TEST_P(AboutWithCutLogo, ShowsNoLogo) {
    ASSERT_NE(Open(), nullptr);
    HWND logo = GetDlgItem(dialog_, ABOUT_ID_LOGO);
    ASSERT_NE(logo, nullptr);
    EXPECT_EQ(SendMessageW(logo, STM_GETIMAGE, IMAGE_BITMAP, 0), 0);
    EXPECT_EQ(Text(ABOUT_ID_LOGO_TITLE), kTitle);
}

INSTANTIATE_TEST_SUITE_P(
    Records, AboutWithCutLogo,
    ::testing::Values(
        // The header whole, its 48 bytes of rows missing but the first row.
        "28000000040000000400000001001800000000000000000000000000000000000000000000000000"
        "FFFFFFFFFFFFFFFFFFFFFFFF",
        // Less than the header it announces.
        "2800000004000000040000000100"));

} // namespace
