// The three wizard pages and the custom-size page, built from the library's
// own page data and the resource file's generated templates and banner
// bitmaps, over a variant of the default model that lists the wizard's
// settings. The wizard runs as the sub-sheet the main page opens: the
// stand-in's property sheet plays Next, Back and Finish.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <type_traits>
#include <vector>

#include "../../common/tests/printer_fixture.h"
#include "generated_model.h"
#include "paper_page.h"
#include "ui/margins/margins.h"
#include "ui/sheet/kinds.h"
#include "ui/sheet/wizard.h"
#include "ui/util/uihelp.h"
#include "vast/platform_testing_services.h"
#include "vast/platform_testing_windows.h"
#include "sheet_page.h"

namespace {

namespace act = vast::testing::act;
namespace fs = std::filesystem;

// The wizard's choices and its step as settings of the model; the custom
// size is the model's own (width 90.0 to 297.0 mm, length 148.0 to 431.8
// mm, ranges of 0.1 mm).
constexpr const char* kChanges = R"({
  "features": [
    {"funcid": 1882, "name": "Wizard Colour", "vtype": 3, "default_value": 1,
     "options": [{"name": "Colour", "value": 1}, {"name": "Black and White", "value": 2},
                 {"name": "Automatic", "value": 3}]},
    {"funcid": 1883, "name": "Wizard Photos", "vtype": 2, "default_value": 0,
     "options": [{"name": "Natural", "value": 0}, {"name": "Vivid", "value": 1}]},
    {"funcid": 1884, "name": "Wizard Graphics", "vtype": 3, "default_value": 0,
     "options": [{"name": "Natural", "value": 0}, {"name": "Vivid", "value": 1}]},
    {"funcid": 1885, "name": "Wizard Balance", "vtype": 3, "default_value": 0,
     "options": [{"name": "Neutral", "value": 0}, {"name": "Warm", "value": 1}]},
    {"funcid": 1887, "name": "Wizard Step", "vtype": 3, "default_value": 0,
     "options": [{"name": "None", "value": 0}, {"name": "One", "value": 1},
                 {"name": "Two", "value": 2}, {"name": "Three", "value": 3}]}]})";

using SheetLists = std::remove_pointer_t<decltype(SHEETCTX::lists)>;

class WizardTest : public vast::testing::SettingsTest {
  protected:
    std::string Model() const override { return model_; }
    void SetUp() override {
        std::string error;
        model_ = vast::testing::GeneratedModel(kChanges, &error);
        ASSERT_FALSE(model_.empty()) << error;
        SettingsTest::SetUp();
        // The generated templates and the banners are beside the driver
        // already; the texts are the test variant's ("[id ...]").
        fs::copy_file(fs::path(vast::testing::BinaryDir()) /
                          "share/vastres/test/vastres.vrb.strings",
                      HostFile("c/drv/vastres.vrb.strings"), fs::copy_options::overwrite_existing);
        mod_Shutdown();
        mod_Init(nullptr, u"C:\\drv\\vastgfx.dll");
        vast::testing::ClearMessageBoxes();
        vast::testing::ClearTranscript();

        table_.optionCache = ui_ListCreate();
        lists_.runtime = ui_ListCreate();
        lists_.items = ui_ListCreate();
        for (LONG index = 55; index <= 58; ++index) {
            const PAGEENTRY* entry = page_FindEntry(index, 0);
            ASSERT_NE(entry, nullptr);
            sets_[index - 55] = *entry->controls;
            table_.slots[index] = &sets_[index - 55];
        }
        vast::testing::BindSheet(ui_, table_, sheet_, lists_, set_, printer_, &dm_, &dd_);
    }
    void TearDown() override {
        HWND none = nullptr; // the sheet ended its pages
        vast::testing::CloseSheetPage(&none, sheet_, lists_, table_, ui_);
        SettingsTest::TearDown();
    }
    // Runs the wizard (pages 56 to 58, as the main page's button hands them
    // to the sheet) with a script; the sheet's answer.
    LONG RunWizard(vast::testing::Script script) {
        const PAGEENTRY* first = page_FindEntry(56, 0);
        const SUBSHEETACTION action = {first->desc, 3, 3942, 4990, 0};
        vast::testing::QueueSheetScript(3942, std::move(script));
        return sheet_RunSubSheet(nullptr, &sheet_, &action);
    }
    // A step that reads the wizard's step setting.
    vast::testing::Step SeeStep(std::vector<DWORD>* steps) {
        return act::Call([this, steps](HWND) { steps->push_back(Get(WIZ_STEP_SETTING)); });
    }
    // The wizard buttons posted to the sheet, in order.
    static std::vector<LONG_PTR> PostedButtons() {
        std::vector<LONG_PTR> posted;
        for (const auto& e : vast::testing::Transcript()) {
            if (e.kind == vast::testing::TranscriptEntry::Posted) {
                posted.push_back(e.value);
            }
        }
        return posted;
    }
    // The page the sheet shows.
    static HWND CurrentPage(HWND sheet) {
        return reinterpret_cast<HWND>(SendMessageW(sheet, PSM_GETCURRENTPAGEHWND, 0, 0));
    }
    // A control's rectangle in its page's client coordinates.
    static RECT Place(HWND page, int id) {
        RECT r = {};
        GetWindowRect(GetDlgItem(page, id), &r);
        MapWindowPoints(nullptr, page, reinterpret_cast<POINT*>(&r), 2);
        return r;
    }

    std::string model_;
    UISTATE ui_ = {};
    PAGETABLE table_ = {};
    PAGECTLS sets_[4] = {};
    SheetLists lists_ = {};
    SHEETCTX sheet_ = {};
};

// A plain top window to hold the controls a test makes.
HWND HostWindow() {
    WNDCLASSW cls = {};
    cls.lpfnWndProc = DefWindowProcW;
    cls.lpszClassName = u"WizardTestHost";
    RegisterClassW(&cls); // fails harmlessly once the class is there
    return CreateWindowExW(0, u"WizardTestHost", u"", WS_POPUP, 0, 0, 300, 300, nullptr, nullptr,
                           nullptr, nullptr);
}

TEST_F(WizardTest, NextNextFinishStepsTheSettingAndTheButtons) {
    std::vector<DWORD> steps;
    const LONG answer = RunWizard({SeeStep(&steps), act::Next(), SeeStep(&steps), act::Next(),
                                   SeeStep(&steps), act::Finish()});
    EXPECT_EQ(answer, 1);
    EXPECT_EQ(steps, (std::vector<DWORD>{1, 2, 3}));
    EXPECT_EQ(Get(WIZ_STEP_SETTING), 0u); // finished
    EXPECT_EQ(PostedButtons(), (std::vector<LONG_PTR>{PSWIZB_NEXT, PSWIZB_BACK | PSWIZB_NEXT,
                                                      PSWIZB_BACK | PSWIZB_FINISH}));
    // Page 56 made the brush and the bold font and took them with it.
    EXPECT_EQ(ui_.wizardBrush, nullptr);
    EXPECT_EQ(ui_.wizardFont, nullptr);
}

TEST_F(WizardTest, BackFromTheLastPageStepsBackToTwo) {
    std::vector<DWORD> steps;
    DWORD buttons = 0;
    RunWizard({act::Next(), act::Next(), SeeStep(&steps), act::Back(), SeeStep(&steps),
               act::Call([&](HWND sheet) { buttons = vast::testing::WizardButtons(sheet); }),
               act::Cancel()});
    EXPECT_EQ(steps, (std::vector<DWORD>{3, 2}));
    EXPECT_EQ(buttons, DWORD(PSWIZB_BACK | PSWIZB_NEXT));
}

TEST_F(WizardTest, TheMainPagesButtonRunsTheWizardAndTakesItsSettingsBack) {
    // Button 6021 of the main page in its colour-class-3 variant.
    const PAGEENTRY* main = page_FindEntry(1, 580);
    ASSERT_NE(main, nullptr);
    const CTRLINFO* button = ctl_FindById(main->controls->controls, main->controls->count, 6021);
    ASSERT_NE(button, nullptr);
    vast::testing::SheetPage page;
    ASSERT_TRUE(page.Open(set_, printer_, &dm_, &dd_, button, 1, 1, 9301, HostFile("c/drv"),
                          [](HWND h, UINT m, WPARAM w, LPARAM l) -> INT_PTR {
                              return page_RunDialogProc(h, m, w, l, 1, PAGE_CLASS_MODAL);
                          }));
    Set(WIZ_STEP_SETTING, ITEMTYPE_UINT16, 2);
    std::vector<DWORD> steps;
    vast::testing::QueueSheetScript(3942, {SeeStep(&steps), act::Next(), act::Next(),
                                           act::Finish()});
    EXPECT_EQ(ctl_RunButtonAction(&page.context, button,
                                  static_cast<const BUTTONACTION*>(button->extra)),
              1);
    EXPECT_EQ(steps, std::vector<DWORD>{2}); // the wizard works on a copy
    EXPECT_EQ(Get(WIZ_STEP_SETTING), 0u);    // which the page takes back
}

TEST_F(WizardTest, TheReadOnlyViewLeavesTheBannersAndTextsAlone) {
    ui_.mayModify = 0;
    std::vector<BOOL> enabled;
    RunWizard({act::Call([&](HWND sheet) {
                   HWND page = CurrentPage(sheet);
                   for (int id : {4913, 4910, 4916, 4925, 4917}) {
                       enabled.push_back(IsWindowEnabled(GetDlgItem(page, id)));
                   }
               }),
               act::Cancel()});
    EXPECT_EQ(enabled, (std::vector<BOOL>{TRUE, TRUE, TRUE, TRUE, FALSE}));
}

TEST_F(WizardTest, TitlesLieOnTheirBannersInTheirColours) {
    struct Seen {
        RECT title[3], banner[3];
        HFONT font[3];
        HFONT bold = nullptr;
        LONG boldWeight = 0;
        LONG_PTR titleBrush = -1, textBrush = -1, otherBrush = -1;
        COLORREF titleColour = 0, textColour = 0;
        int titleMode = 0;
    };
    Seen first, third;
    auto see = [this](Seen* s, int titleBase, int bannerBase, int text, int other) {
        return act::Call([=, this](HWND sheet) {
            HWND page = CurrentPage(sheet);
            for (int i = 0; i < 3; ++i) {
                s->title[i] = Place(page, titleBase + i);
                s->banner[i] = Place(page, bannerBase + i);
                s->font[i] = reinterpret_cast<HFONT>(
                    SendDlgItemMessageW(page, titleBase + i, WM_GETFONT, 0, 0));
            }
            s->bold = ui_.wizardFont;
            LOGFONTW face = {};
            if (ui_.wizardFont && GetObjectW(ui_.wizardFont, sizeof face, &face)) {
                s->boldWeight = face.lfWeight;
            }
            HDC dc = GetDC(page);
            SetTextColor(dc, RGB(1, 2, 3));
            s->titleBrush = SendMessageW(page, WM_CTLCOLORSTATIC, WPARAM(dc),
                                         LPARAM(GetDlgItem(page, titleBase)));
            s->titleColour = GetTextColor(dc);
            s->titleMode = GetBkMode(dc);
            SetTextColor(dc, RGB(1, 2, 3));
            s->textBrush = SendMessageW(page, WM_CTLCOLORSTATIC, WPARAM(dc),
                                        LPARAM(GetDlgItem(page, text)));
            s->textColour = GetTextColor(dc);
            s->otherBrush = SendMessageW(page, WM_CTLCOLORSTATIC, WPARAM(dc),
                                         LPARAM(GetDlgItem(page, other)));
            ReleaseDC(page, dc);
        });
    };
    RunWizard({see(&first, 4910, 4913, 4916, 4917), act::Next(), act::Next(),
               see(&third, 4970, 4973, 4976, 4977), act::Cancel()});
    // Every banner bitmap is 120 x 24: the title sits 3 pixels in, 21
    // narrower, in the bitmap's height, its one line centred in it.
    for (const Seen* s : {&first, &third}) {
        for (int i = 0; i < 3; ++i) {
            const int height = s->title[i].bottom - s->title[i].top;
            EXPECT_EQ(s->title[i].left, s->banner[i].left + 3) << i;
            EXPECT_EQ(s->title[i].right - s->title[i].left, 120 - 21) << i;
            EXPECT_GT(height, 8) << i;
            EXPECT_LT(height, 24) << i;
            EXPECT_EQ(s->title[i].top - s->banner[i].top, (24 - height) / 2) << i;
        }
        EXPECT_EQ(s->font[s == &first ? 0 : 2], s->bold);
        EXPECT_NE(s->font[1], s->bold);
        EXPECT_EQ(s->boldWeight, FW_BOLD);
        EXPECT_EQ(s->titleBrush, reinterpret_cast<LONG_PTR>(GetStockObject(HOLLOW_BRUSH)));
        EXPECT_EQ(s->titleColour, RGB(0, 0, 0));
        EXPECT_EQ(s->titleMode, TRANSPARENT);
        EXPECT_EQ(s->textColour, GetSysColor(COLOR_WINDOWTEXT));
        EXPECT_EQ(s->otherBrush, 0); // a list keeps the default colours
    }
    EXPECT_NE(first.textBrush, 0);
    EXPECT_EQ(first.textBrush, third.textBrush); // page 56's brush serves them all
    EXPECT_NE(first.bold, nullptr);
    EXPECT_EQ(first.bold, third.bold); // made once, by page 56
}

TEST_F(WizardTest, TheNotesShowTheirScrollBarOnlyWhenTheyDoNotFit) {
    HWND host = HostWindow();
    HWND notes = CreateWindowExW(0, u"edit", u"", WS_CHILD | WS_VSCROLL | ES_MULTILINE | ES_READONLY,
                                 0, 0, 100, 60, host, reinterpret_cast<HMENU>(WIZ_ID_NOTES),
                                 nullptr, nullptr);
    struct Case {
        int max;
        UINT page;
        bool shown;
    } cases[] = {{2, 5, false}, {4, 5, false}, {5, 5, true}, {9, 5, true}};
    for (const Case& c : cases) {
        SCROLLINFO info = {};
        info.cbSize = sizeof info;
        info.fMask = SIF_RANGE | SIF_PAGE;
        info.nMin = 0;
        info.nMax = c.max;
        info.nPage = c.page;
        SetScrollInfo(notes, SB_VERT, &info, FALSE);
        wiz_FitScrollBar(notes);
        RECT client = {};
        GetClientRect(notes, &client);
        // A bar that shows takes its width from the client area.
        EXPECT_EQ(client.right < 100, c.shown) << c.max;
    }
    DestroyWindow(host);
}

// What a line of Python prints about a PNG file opened as RGB (`i`), with
// Pillow (the system's Python carries it); the last line break dropped.
std::string Pillow(const std::string& path, const std::string& print) {
    const std::string command = "/usr/bin/python3 -c \"from PIL import Image; i = Image.open('" +
                                path + "').convert('RGB'); print(" + print + ")\"";
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char line[64] = {};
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

// A pixel as "R G B".
std::string PixelOf(const std::string& path, int x, int y) {
    return Pillow(path, "*i.getpixel((" + std::to_string(x) + ", " + std::to_string(y) + "))");
}

// The dark pixels (each channel below 80) within a rectangle.
int DarkPixelsIn(const std::string& path, const RECT& r) {
    const std::string out =
        Pillow(path, "sum(1 for p in i.crop((" + std::to_string(r.left) + ", " +
                         std::to_string(r.top) + ", " + std::to_string(r.right) + ", " +
                         std::to_string(r.bottom) + ")).getdata() if max(p) < 80)");
    return out.empty() ? -1 : std::stoi(out);
}

// The first page's picture: each banner's bitmap, with its step's title
// drawn over it in black (the banners have no dark pixels where the title
// lies).
TEST_F(WizardTest, BannersShowTheStepsBitmapsBesideTheirTitles) {
    const std::string shot = HostFile("wizard.png");
    RECT banners[3] = {}, titles[3] = {};
    RunWizard({act::Call([&](HWND sheet) {
                   HWND page = CurrentPage(sheet);
                   for (int i = 0; i < 3; ++i) {
                       banners[i] = Place(page, 4913 + i);
                       titles[i] = Place(page, 4910 + i);
                   }
                   const auto png = vast::testing::RenderWindowPng(page);
                   std::ofstream(shot, std::ios::binary)
                       .write(reinterpret_cast<const char*>(png.data()),
                              std::streamsize(png.size()));
               }),
               act::Cancel()});
    // Right of the title, inside the arrow: the fill of the current step's
    // banner, then twice that of a step to come.
    const char* fills[3] = {"156 195 240", "228 228 228", "228 228 228"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(PixelOf(shot, banners[i].left + 110, banners[i].top + 8), fills[i]) << i;
        EXPECT_GT(DarkPixelsIn(shot, titles[i]), 20) << i;
    }
}

// A banner that painted has the title laid over it (the window above it)
// drawn again at once, without erasing, so the title stays on top.
TEST_F(WizardTest, APaintedBannerRedrawsTheTitleOverIt) {
    std::vector<vast::testing::RedrawRecord> calls;
    HWND title = nullptr;
    RunWizard({act::Call([&](HWND sheet) {
                   HWND page = CurrentPage(sheet);
                   title = GetDlgItem(page, 4911);
                   vast::testing::ClearRedrawCalls();
                   SendMessageW(GetDlgItem(page, 4914), WM_PAINT, 0, 0);
                   calls = vast::testing::RedrawCalls();
               }),
               act::Cancel()});
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].window, title);
    EXPECT_FALSE(calls[0].hasRect);
    EXPECT_EQ(calls[0].flags, UINT(RDW_INVALIDATE | RDW_NOERASE | RDW_UPDATENOW));
}

TEST_F(WizardTest, CentringMovesATextIntoTheMiddleOfItsPlace) {
    HWND host = HostWindow();
    struct Case {
        const char16_t* text;
        int height;
    } cases[] = {{u"One line", 100}, {u"A text long enough to break over several lines", 100},
                 {u"Fits exactly", 0}};
    for (const Case& c : cases) {
        HWND text = CreateWindowExW(0, u"static", c.text, WS_CHILD | SS_CENTER, 10, 20, 80,
                                    c.height, host, reinterpret_cast<HMENU>(7), nullptr, nullptr);
        LOGFONTW face = {};
        face.lfHeight = -11;
        lstrcpyW(face.lfFaceName, u"MS Shell Dlg");
        HFONT font = CreateFontIndirectW(&face);
        SendMessageW(text, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
        // The text's own height in its font, broken into lines of its width.
        RECT measured = {0, 0, 80, 0};
        HDC dc = GetDC(text);
        HGDIOBJ old = SelectObject(dc, font);
        DrawTextW(dc, c.text, -1, &measured, DT_CALCRECT | DT_WORDBREAK | DT_CENTER);
        SelectObject(dc, old);
        ReleaseDC(text, dc);
        ASSERT_GT(measured.bottom, 0);
        const int needed = measured.bottom - measured.top;
        const int height = c.height ? c.height : needed;
        if (!c.height) {
            MoveWindow(text, 10, 20, 80, height, TRUE);
        }
        wiz_CentreTextVertically(host, 7);
        RECT r = {};
        GetWindowRect(text, &r);
        MapWindowPoints(nullptr, host, reinterpret_cast<POINT*>(&r), 2);
        const int free = height - needed;
        EXPECT_EQ(r.top, 20 + free / 2) << std::u16string(c.text).size();
        EXPECT_EQ(r.bottom - r.top, height - (free / 2 > 0 ? free : 0));
        DestroyWindow(text);
        DeleteObject(font);
    }
    wiz_CentreTextVertically(host, 8); // no such control: nothing
    DestroyWindow(host);
}

TEST_F(WizardTest, ATitleStaysWhereItIsWithoutItsBitmap) {
    HWND host = HostWindow();
    HWND banner = CreateWindowExW(0, u"static", u"", WS_CHILD, 40, 50, 200, 30, host,
                                  reinterpret_cast<HMENU>(1), nullptr, nullptr);
    HWND title = CreateWindowExW(0, u"static", u"T", WS_CHILD, 5, 5, 20, 10, host,
                                 reinterpret_cast<HMENU>(2), nullptr, nullptr);
    wiz_PlaceTitleOnBanner(host, 2, 1, 4999); // no such bitmap
    RECT r = {};
    GetWindowRect(title, &r);
    MapWindowPoints(nullptr, host, reinterpret_cast<POINT*>(&r), 2);
    EXPECT_EQ(r.left, 5);
    EXPECT_EQ(r.right - r.left, 20);
    wiz_PlaceTitleOnBanner(host, 2, 1, WIZ_BANNER_DONE);
    GetWindowRect(title, &r);
    MapWindowPoints(nullptr, host, reinterpret_cast<POINT*>(&r), 2);
    EXPECT_EQ(r.left, 43);
    EXPECT_EQ(r.top, 50);
    (void)banner;
    DestroyWindow(host);
}

// The wizard over the shipped model itself: its first page's colour radios
// read the model's wizard choice, so the one its default names starts
// selected, and only that one. The picture is kept in the build's
// test-output folder (wizard-shipped.png) to be looked at.
class ShippedWizard : public WizardTest {
  protected:
    std::string Model() const override { return "TQ-X8050"; }
};

TEST_F(ShippedWizard, TheModelsChoiceStartsSelected) {
    std::vector<UINT> checked;
    std::vector<uint8_t> picture;
    RunWizard({act::Call([&](HWND sheet) {
                   HWND page = CurrentPage(sheet);
                   for (int id : {4917, 4918, 4919}) {
                       checked.push_back(IsDlgButtonChecked(page, id));
                   }
                   picture = vast::testing::RenderWindowPng(sheet);
               }),
               act::Cancel()});
    // The model's default is its first option, the first radio.
    EXPECT_EQ(Get(1882), 0u);
    EXPECT_EQ(checked, (std::vector<UINT>{BST_CHECKED, BST_UNCHECKED, BST_UNCHECKED}));
    ASSERT_FALSE(picture.empty());
    const fs::path keep = fs::path(vast::testing::BinaryDir()) / "test-output";
    fs::create_directories(keep);
    std::ofstream(keep / "wizard-shipped.png", std::ios::binary)
        .write(reinterpret_cast<const char*>(picture.data()), std::streamsize(picture.size()));
}

// ---- the custom-size page ----

// The custom-size dialog (page 55) opened from its built template with its
// own procedure over the shipped model, shown, as the main page's button
// opens it.
class CustomSize : public vast::testing::PaperPageTest {
  protected:
    void SetUp() override {
        PaperPageTest::SetUp();
        // The texts are the test variant's ("[id ...]").
        fs::copy_file(fs::path(vast::testing::BinaryDir()) /
                          "share/vastres/test/vastres.vrb.strings",
                      HostFile("c/drv/vastres.vrb.strings"), fs::copy_options::overwrite_existing);
        mod_Shutdown();
        mod_Init(nullptr, u"C:\\drv\\vastgfx.dll");
        Set(1863, ITEMTYPE_UINT16, 1500);
        Set(1864, ITEMTYPE_UINT16, 2000);
        ASSERT_NE(Open(55), nullptr);
        ShowWindow(page, SW_SHOW); // a user types only on a page that is shown
        Activate();
        vast::testing::ClearMessageBoxes();
    }
    void Activate() {
        PAGECTX context = {};
        pctx_Init(&context, page, 55, PAGE_CLASS_MODAL);
        const PAGEENTRY* entry = page_FindEntry(55, 0);
        page_Activate(&context, page, WM_NOTIFY, PSN_SETACTIVE, 0, entry->controls->controls,
                      entry->controls->count);
    }
    // Types a value into an edit and moves the focus on; the texts of the
    // warnings shown.
    std::vector<std::u16string> TypeAndLeave(int id, const std::u16string& value) {
        vast::testing::ClearMessageBoxes();
        vast::testing::Play(page, {act::Type(id, value),
                                   act::Focus(id == SIZE_ID_WIDTH ? SIZE_ID_LENGTH
                                                                  : SIZE_ID_WIDTH)});
        std::vector<std::u16string> texts;
        for (const auto& box : vast::testing::MessageBoxTranscript()) {
            texts.push_back(box.text);
        }
        return texts;
    }
};

TEST_F(CustomSize, AWidthAboveTheLengthOrALengthBelowTheWidthIsRefused) {
    EXPECT_EQ(Text(SIZE_ID_WIDTH), u"150.0");
    EXPECT_EQ(Text(SIZE_ID_LENGTH), u"200.0");
    EXPECT_EQ(TypeAndLeave(SIZE_ID_WIDTH, u"200.1"), std::vector<std::u16string>{u"[379]"});
    EXPECT_EQ(Get(1863), 1500u);
    EXPECT_EQ(Text(SIZE_ID_WIDTH), u"150.0");
    EXPECT_EQ(TypeAndLeave(SIZE_ID_LENGTH, u"149.9"), std::vector<std::u16string>{u"[377]"});
    EXPECT_EQ(Get(1864), 2000u);
    EXPECT_EQ(Text(SIZE_ID_LENGTH), u"200.0");
    // Equal sizes pass, and so does a length above the width.
    EXPECT_EQ(TypeAndLeave(SIZE_ID_WIDTH, u"200.0"), std::vector<std::u16string>{});
    EXPECT_EQ(Get(1863), 2000u);
    EXPECT_EQ(TypeAndLeave(SIZE_ID_LENGTH, u"400.0"), std::vector<std::u16string>{});
    EXPECT_EQ(Get(1864), 4000u);
}

TEST_F(CustomSize, TheFinalCheckChecksTheEditThatHasTheFocus) {
    const PAGEENTRY* entry = page_FindEntry(55, 0);
    vast::testing::Play(page, {act::Type(SIZE_ID_WIDTH, u"200.1")}); // focus stays
    vast::testing::ClearMessageBoxes();
    PAGECTX context = {};
    ASSERT_TRUE(pctx_Init(&context, page, 55, PAGE_CLASS_MODAL));
    EXPECT_NE(page_DispatchToControls(&context, PM_FINALCHECK, 0, 0,
                                      entry->controls->controls, entry->controls->count, 0),
              0); // the dialog stays
    ASSERT_EQ(vast::testing::MessageBoxTranscript().size(), 1u);
    EXPECT_EQ(vast::testing::MessageBoxTranscript()[0].text, u"[379]");
    EXPECT_EQ(Get(1863), 1500u);
}

TEST_F(CustomSize, ASizeTheStoredMarginsDoNotFitIsRefused) {
    // The custom paper's margins: 50.0 mm on every side, in the printer's
    // array.
    MARGINARRAY* array = margin_LoadArray(printer_);
    ASSERT_NE(array, nullptr);
    const MARGINREC wide = {{500, 500, 500, 500}};
    ASSERT_EQ(margin_PutInArray(array, 256, &wide), MARGIN_OK);
    ASSERT_EQ(margin_SaveArray(printer_, array), MARGIN_OK);
    margin_FreeArray(array);
    // 95.0 mm leaves no room between 50.0 mm on each side; 150.0 does.
    EXPECT_EQ(TypeAndLeave(SIZE_ID_WIDTH, u"95.0"), std::vector<std::u16string>{u"[728]"});
    EXPECT_EQ(Get(1863), 1500u);
    EXPECT_EQ(Text(SIZE_ID_WIDTH), u"150.0");
    EXPECT_EQ(TypeAndLeave(SIZE_ID_WIDTH, u"199.9"), std::vector<std::u16string>{});
    EXPECT_EQ(Get(1863), 1999u);
}

TEST_F(CustomSize, InInchesTheSizesAreComparedAsShown) {
    Set(1864, ITEMTYPE_UINT16, 1998);
    ui.localeUnit = 1; // activation makes it the unit in force
    Activate();
    EXPECT_EQ(Text(SIZE_ID_WIDTH), u"5.91");
    EXPECT_EQ(Text(SIZE_ID_LENGTH), u"7.87");
    EXPECT_EQ(TypeAndLeave(SIZE_ID_WIDTH, u"7.88"), std::vector<std::u16string>{u"[379]"});
    EXPECT_EQ(Get(1863), 1500u);
    // 7.87 inches is 199.9 mm, above the stored 199.8 mm length, yet as
    // shown the two are equal.
    EXPECT_TRUE(TypeAndLeave(SIZE_ID_WIDTH, u"7.87").empty());
    EXPECT_EQ(Get(1863), 1999u);
}

} // namespace
