// Tooltips and context help of the pages, on test pages of generated
// models: the tooltip windows of the two page classes (made at the first
// set-up, forgotten at Reset and at a sub-dialog's Apply, made again when
// their owner went), the settings-summary tools of the paper sources a
// model lists (placed over the sources' picture records, texted with the
// bypass tray's name), the preview tips' texts, the 128-byte rule of the
// tip text, and help through the stand-in's WinHelp and HTML Help
// recorders for PSN_HELP, WM_HELP, WM_CONTEXTMENU and the help button.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "../../common/tests/printer_fixture.h"
#include "../../platform/tests/dialog_bytes.h"
#include "generated_model.h"
#include "sheet_page.h"
#include "ui/sheet/page_handlers.h"
#include "ui/sheet/summary.h"
#include "ui/sheet/tips.h"
#include "ui/util/util.h"
#include "vast/platform_testing_services.h"
#include "vast/platform_testing_shell.h"
#include "vast/platform_testing_windows.h"
#include "win32/help.h"

namespace {

constexpr LONG kPageIndex = 1;
constexpr WORD kTemplate = 9111;
constexpr DWORD kPageHelp = 42;
// Controls of the test page: two buttons with help ids, one without, a
// transparent and a hidden static over the first button, a transparent
// static alone, the printer picture and the help button.
constexpr LONG kPaired = 2001, kUnpaired = 2002, kOverTransparent = 2003, kOverHidden = 2004,
               kLoneTransparent = 2005, kPicture = TIP_PRINTER_PICTURE, kHelpButton = 1341;
const DWORD kPairs[] = {
    kPaired, 5001, kOverTransparent, 5003, kOverHidden, 5004, kLoneTransparent, 5005, 0, 0};

std::vector<BYTE> PageTemplate() {
    return Template({
        {kButton, kChild, int(kPaired), 10, 10, 60, 14, u"Paired"},
        {kButton, kChild, int(kUnpaired), 10, 30, 60, 14, u"Unpaired"},
        {kStatic, kChild, int(kOverTransparent), 10, 10, 30, 14, u""},
        {kStatic, WS_CHILD, int(kOverHidden), 40, 10, 30, 14, u""},
        {kStatic, kChild, int(kLoneTransparent), 100, 10, 30, 14, u""},
        {kStatic, kChild, int(kPicture), 80, 40, 100, 60, u""},
        {kButton, kChild, int(kHelpButton), 10, 100, 40, 14, u"Help"},
    });
}

// The main page's procedure (page 1) makes the summary tools at set-up
// and places them before activation; sub-dialogs use the plain procedure.
INT_PTR CALLBACK ModalProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    return page_RunDialogProc(h, m, w, l, kPageIndex, PAGE_CLASS_MODAL);
}

// A 20 x 10 one-bit image, as the driver data stores it.
const char kImage[] =
    "28000000140000000a00000001000100000000002800000000000000000000000200000000000000"
    "00000000ffffff00"
    "00000000000000000000000000000000000000000000000000000000000000000000000000000000";

// Sources 1 and 11 (and the bypass tray 4 with `bypass`), a picture
// record for sources 1 and 4 (at 30, 40 and 5, 6 of the printer picture),
// value 4 of the output source named, and setting 448 for the preview.
std::string Changes(bool bypass) {
    return std::string("{\"features\": [") +
           "{\"funcid\": 265, \"name\": \"Output Source\", \"vtype\": 3, \"default_value\": 258,"
           " \"options\": [{\"name\": \"Same as Paper Source\", \"value\": 258},"
           " {\"name\": \"Bypass Tray\", \"value\": 4}]},"
           " {\"funcid\": 448, \"name\": \"Poster\", \"vtype\": 2, \"default_value\": 0,"
           " \"options\": [{\"name\": \"Off\", \"value\": 0}, {\"name\": \"2 x 2\\rPoster\", "
           "\"value\": 1}]},"
           " {\"funcid\": 6145, \"name\": \"Tray 1 Paper\", \"vtype\": 3, \"default_value\": 9,"
           " \"options\": [{\"name\": \"A4\", \"value\": 9}, {\"name\": \"None\", \"value\": 273}]},"
           " {\"funcid\": 6175, \"name\": \"Tray 1 Type\", \"vtype\": 3, \"default_value\": 1,"
           " \"options\": [{\"name\": \"Plain\", \"value\": 1}, {\"name\": \"No Type\", \"value\": 28}]}],"
           " \"sources\": [{\"key\": 7, \"drop\": true}, {\"key\": 3, \"drop\": true}," +
           (bypass ? "" : " {\"key\": 4, \"drop\": true},") +
           " {\"key\": 11, \"name\": \"Tray 11\", \"min\": [1480, 2100], \"max\": [2970, 4318],"
           " \"papers\": [9], \"paper_values\": [1]}],"
           " \"replace\": [\"type9\", \"images\"],"
           " \"type9\": [{\"key\": 4609, \"conditions\": [], \"triple\": [60, 30, 40]},"
           " {\"key\": 4613, \"conditions\": [], \"triple\": [60, 5, 6]}],"
           " \"images\": [{\"key\": 60, \"kind\": 1, \"words\": [20, 10], \"skipped\": \"\","
           " \"dib\": \"" +
           kImage + "\"}]}";
}

using SheetLists = std::remove_pointer_t<decltype(SHEETCTX::lists)>;

class TipsPage : public vast::testing::SettingsTest {
  protected:
    virtual bool Bypass() const { return false; }
    std::string Model() const override { return model_; }

    void SetUp() override {
        std::string error;
        model_ = vast::testing::GeneratedModel(Changes(Bypass()), &error);
        ASSERT_FALSE(model_.empty()) << error;
        SettingsTest::SetUp();
        const std::vector<BYTE> bytes = PageTemplate();
        std::ofstream(HostFile("c/drv/vastres.vrb.5." + std::to_string(kTemplate) + ".bin"),
                      std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        table_.optionCache = ui_ListCreate();
        lists_.runtime = ui_ListCreate();
        lists_.items = ui_ListCreate();
        set_copy_ = PAGECTLS{nullptr, 0, kPageHelp, kPairs, nullptr, 0};
        table_.slots[kPageIndex] = &set_copy_;
        vast::testing::BindSheet(ui_, table_, sheet_, lists_, set_, printer_, &dm_, &dd_);
        ui_.applyResetDone = 1; // Apply and Reset touch no settings here
    }
    void TearDown() override {
        for (HWND page : pages_) {
            DestroyWindow(page);
        }
        tip_FreeSummary(&ui_);
        tip_FreePreviewTips(&ui_);
        ui_ListFree(&table_.optionCache);
        ui_ListFree(&lists_.runtime);
        ui_ListFree(&lists_.items);
        vast::testing::SetAnsiCodePage(1252);
        SettingsTest::TearDown();
    }
    // A page of the sheet (class 1, the layout page's hooks) or a
    // sub-dialog (class 4), set up but not activated.
    HWND Open(DWORD pageClass) {
        PROPSHEETPAGEW sheetPage = {};
        sheetPage.lParam = reinterpret_cast<LPARAM>(&sheet_);
        const bool tab = pageClass == PAGE_CLASS_TAB;
        HWND page = CreateDialogParamW(ui_GetResourceModule(), MAKEINTRESOURCEW(kTemplate), nullptr,
                                       tab ? main_PageProc : ModalProc,
                                       tab ? reinterpret_cast<LPARAM>(&sheetPage)
                                           : reinterpret_cast<LPARAM>(&sheet_));
        if (page) {
            pages_.push_back(page);
            HWND over = GetDlgItem(page, kOverTransparent);
            HWND lone = GetDlgItem(page, kLoneTransparent);
            SetWindowLongW(over, GWL_EXSTYLE,
                           GetWindowLongW(over, GWL_EXSTYLE) | WS_EX_TRANSPARENT);
            SetWindowLongW(lone, GWL_EXSTYLE,
                           GetWindowLongW(lone, GWL_EXSTYLE) | WS_EX_TRANSPARENT);
            for (LONG id : {kOverTransparent, kOverHidden}) {
                SetWindowPos(GetDlgItem(page, id), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
            }
        }
        return page;
    }
    void Notify(HWND page, UINT code) {
        PSHNOTIFY n = {};
        n.hdr.hwndFrom = GetParent(page);
        n.hdr.code = code;
        SendMessageW(page, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&n));
    }
    PAGECTX Context(HWND page, DWORD pageClass) {
        PAGECTX context = {};
        pctx_Init(&context, page, kPageIndex, pageClass);
        return context;
    }
    // The place of a control in the page's client area.
    static RECT PlaceOf(HWND page, LONG id) {
        RECT r = {};
        GetWindowRect(GetDlgItem(page, int(id)), &r);
        MapWindowPoints(nullptr, page, reinterpret_cast<POINT*>(&r), 2);
        return r;
    }

    std::string model_;
    UISTATE ui_ = {};
    PAGETABLE table_ = {};
    PAGECTLS set_copy_ = {};
    SheetLists lists_ = {};
    SHEETCTX sheet_ = {};
    std::vector<HWND> pages_;
};

class TipsPageWithBypass : public TipsPage {
  protected:
    bool Bypass() const override { return true; }
};

std::vector<vast::testing::Tool> ToolsOf(HWND tooltip, UINT_PTR first, UINT_PTR last) {
    std::vector<vast::testing::Tool> tools;
    for (const auto& tool : vast::testing::Tools(tooltip)) {
        if (tool.id >= first && tool.id <= last) {
            tools.push_back(tool);
        }
    }
    return tools;
}

bool Empty(const RECT& r) {
    return r.right <= r.left || r.bottom <= r.top;
}

// ---- tooltip windows ----

TEST_F(TipsPage, EachPageClassGetsOneTooltipWindowUntilTheSheetForgetsIt) {
    HWND first = Open(PAGE_CLASS_TAB);
    ASSERT_NE(first, nullptr);
    HWND tooltip = ui_.pageTooltip;
    ASSERT_NE(tooltip, nullptr);
    WCHAR cls[64] = {};
    GetClassNameW(tooltip, cls, 64);
    EXPECT_EQ(std::u16string(cls), TOOLTIPS_CLASSW);
    EXPECT_EQ(SendMessageW(tooltip, TTM_GETMAXTIPWIDTH, 0, 0), LRESULT(TIP_MAX_WIDTH));
    EXPECT_EQ(ui_.subTooltip, nullptr);

    // A second sheet page shares it; a sub-dialog gets its own.
    ASSERT_NE(Open(PAGE_CLASS_TAB), nullptr);
    EXPECT_EQ(ui_.pageTooltip, tooltip);
    HWND sub = Open(PAGE_CLASS_MODAL);
    ASSERT_NE(sub, nullptr);
    ASSERT_NE(ui_.subTooltip, nullptr);
    EXPECT_NE(ui_.subTooltip, tooltip);

    // A sub-dialog's Apply forgets the sub-dialogs' window, Reset that of
    // the page's class.
    Notify(sub, PSN_APPLY);
    EXPECT_EQ(ui_.subTooltip, nullptr);
    EXPECT_EQ(ui_.pageTooltip, tooltip);
    Notify(first, PSN_RESET);
    EXPECT_EQ(ui_.pageTooltip, nullptr);

    // A window that went with its owner is made again, not reused.
    HWND modal = Open(PAGE_CLASS_MODAL);
    HWND owned = ui_.subTooltip;
    ASSERT_TRUE(IsWindow(owned));
    DestroyWindow(modal);
    pages_.erase(std::find(pages_.begin(), pages_.end(), modal));
    EXPECT_FALSE(IsWindow(owned));
    ASSERT_NE(Open(PAGE_CLASS_MODAL), nullptr);
    EXPECT_TRUE(IsWindow(ui_.subTooltip));
}

TEST_F(TipsPage, ToolsAreAddedRetextedAndMoved) {
    HWND page = Open(PAGE_CLASS_MODAL);
    ASSERT_NE(page, nullptr);
    HWND tooltip = ui_.subTooltip;
    ASSERT_TRUE(tip_AddTool(page, tooltip, 77, TTF_SUBCLASS, u"first"));
    const RECT place = {1, 2, 30, 40};
    ASSERT_TRUE(tip_UpdateText(page, tooltip, 77, TTF_SUBCLASS, u"second"));
    ASSERT_TRUE(tip_SetRect(page, tooltip, 77, TTF_SUBCLASS, &place));
    const auto tools = ToolsOf(tooltip, 77, 77);
    ASSERT_EQ(tools.size(), 1u);
    EXPECT_EQ(tools[0].window, page);
    EXPECT_EQ(tools[0].flags, UINT(TTF_SUBCLASS));
    EXPECT_EQ(tools[0].text, u"second");
    EXPECT_EQ(tools[0].rect.left, 1);
    EXPECT_EQ(tools[0].rect.bottom, 40);
    EXPECT_EQ(tools[0].instance, reinterpret_cast<HINSTANCE>(ui_GetResourceModule()));
    EXPECT_FALSE(tip_AddTool(page, nullptr, 78, 0, u"x")); // no window: no tips
}

// ---- the settings summary ----

TEST_F(TipsPage, SourcesOneAndElevenGetExactlyTheToolsOfRowsZeroAndSix) {
    EXPECT_EQ(tip_GetSourceMask(set_), 0x41u);
    // Source 1 fitted, source 11 (its setting is 4097) not.
    Set(4609, 3, 1);
    Set(4097, 3, 0);
    HWND page = Open(PAGE_CLASS_TAB);
    ASSERT_NE(page, nullptr);
    auto* summary = static_cast<TIPSUMMARY*>(ui_.summaryTip);
    ASSERT_NE(summary, nullptr);
    EXPECT_EQ(summary->tooltip, ui_.pageTooltip);
    auto tools = ToolsOf(ui_.pageTooltip, 0, TIP_SUMMARY_ROWS);
    ASSERT_EQ(tools.size(), 2u);
    EXPECT_EQ(tools[0].id, 0u);
    EXPECT_EQ(tools[1].id, 6u);
    for (const auto& tool : tools) {
        EXPECT_EQ(tool.flags, UINT(TTF_SUBCLASS));
        EXPECT_TRUE(Empty(tool.rect));
    }

    // Activation places source 1's tool over its picture (30, 40; 20 x 10)
    // inside the printer picture; source 11 stays without a rectangle.
    Notify(page, PSN_SETACTIVE);
    tools = ToolsOf(ui_.pageTooltip, 0, TIP_SUMMARY_ROWS);
    ASSERT_EQ(tools.size(), 2u);
    const RECT picture = PlaceOf(page, kPicture);
    EXPECT_EQ(tools[0].rect.left, picture.left + 30);
    EXPECT_EQ(tools[0].rect.top, picture.top + 40);
    EXPECT_EQ(tools[0].rect.right, picture.left + 50);
    EXPECT_EQ(tools[0].rect.bottom, picture.top + 50);
    EXPECT_TRUE(Empty(tools[1].rect));

    // Unfitted again: after the change's refresh the tool has lost its
    // place.
    Set(4609, 3, 0);
    PAGECTX context = Context(page, PAGE_CLASS_TAB);
    const WORD changed[] = {4609, 0};
    page_RefreshControls(&context, nullptr, 0, changed);
    EXPECT_TRUE(Empty(ToolsOf(ui_.pageTooltip, 0, 0).at(0).rect));
    Set(4609, 3, 1);
    ASSERT_TRUE(tip_UpdateSummary(&context, page));
    EXPECT_FALSE(Empty(ToolsOf(ui_.pageTooltip, 0, 0).at(0).rect));

    // The record is made once per sheet.
    ASSERT_TRUE(tip_CreateSummary(page));
    EXPECT_EQ(ui_.summaryTip, summary);
}

TEST_F(TipsPageWithBypass, TheBypassTrayIsNamedByTheOutputSourceList) {
    EXPECT_EQ(tip_GetSourceMask(set_), 0x841u);
    Set(4613, 3, 1);
    HWND page = Open(PAGE_CLASS_TAB);
    ASSERT_NE(page, nullptr);
    Notify(page, PSN_SETACTIVE);
    const auto tools = ToolsOf(ui_.pageTooltip, 10, 10);
    ASSERT_EQ(tools.size(), 1u);
    EXPECT_EQ(tools[0].text, u"Bypass Tray");
    const RECT picture = PlaceOf(page, kPicture);
    EXPECT_EQ(tools[0].rect.left, picture.left + 5);
    EXPECT_EQ(tools[0].rect.top, picture.top + 6);
    const auto* summary = static_cast<const TIPSUMMARY*>(ui_.summaryTip);
    EXPECT_EQ(std::u16string(summary->texts[10]), u"Bypass Tray");
}

TEST_F(TipsPage, FittedTraysShowTheirPaper) {
    Set(4609, 3, 1);
    Set(6145, 3, 9);
    Set(6175, 3, 1);
    HWND page = Open(PAGE_CLASS_TAB);
    ASSERT_NE(page, nullptr);
    Notify(page, PSN_SETACTIVE);
    PAGECTX context = Context(page, PAGE_CLASS_TAB);
    LPWSTR paper = sum_TrayPaperText(&context, 1);
    ASSERT_NE(paper, nullptr);
    EXPECT_EQ(std::u16string(paper), u"A4, Plain");
    EXPECT_EQ(ToolsOf(ui_.pageTooltip, 0, 0).at(0).text, std::u16string(paper));
    GlobalFree(paper);
}

// ---- the preview tips ----

TEST_F(TipsPage, PreviewTextsNameTheSettingsThatShow) {
    HWND page = Open(PAGE_CLASS_TAB);
    ASSERT_NE(page, nullptr);
    PAGECTX context = Context(page, PAGE_CLASS_TAB);
    ASSERT_TRUE(tip_CreatePreviewTips(&context));
    auto* tips = static_cast<TIPPREVIEW*>(ui_.previewTip);
    ASSERT_NE(tips, nullptr);
    const auto tools = ToolsOf(ui_.pageTooltip, TIP_PREVIEW_FIRSTID, TIP_PREVIEW_FIRSTID + 9);
    ASSERT_EQ(tools.size(), size_t(TIP_PREVIEW_COUNT));
    for (int i = 0; i < TIP_PREVIEW_COUNT; ++i) {
        EXPECT_EQ(tools[i].id, UINT_PTR(TIP_PREVIEW_FIRSTID + i));
    }
    ASSERT_TRUE(tip_CreatePreviewTips(&context)); // once per sheet
    EXPECT_EQ(ui_.previewTip, tips);
    EXPECT_EQ(ToolsOf(ui_.pageTooltip, TIP_PREVIEW_FIRSTID, TIP_PREVIEW_FIRSTID + 9).size(),
              size_t(TIP_PREVIEW_COUNT));

    PVWSTATE state = {};
    state.s7 = 1;
    state.s437 = 3;
    state.s18 = 1;
    state.s448 = 0;
    ASSERT_TRUE(tip_ComposePreviewTexts(&context, &state, tips));
    // Parts "name: value", one to a line; a value name is cut at its last
    // carriage return.
    EXPECT_EQ(std::u16string(tips->entries[0].text), u"Orientation: Portrait\nRotate 180: Always");
    EXPECT_TRUE(tips->entries[0].shown);
    EXPECT_EQ(std::u16string(tips->entries[1].text), u"Collate: On");
    for (int i : {2, 3, 4, 5}) {
        EXPECT_FALSE(tips->entries[i].shown) << i;
        EXPECT_EQ(tips->entries[i].text[0], 0) << i;
    }
    state.s448 = 1;
    ASSERT_TRUE(tip_ComposePreviewTexts(&context, &state, tips));
    EXPECT_TRUE(tips->entries[5].shown);
    EXPECT_EQ(std::u16string(tips->entries[5].text), u"Poster: 2 x 2");

    // The stamp's text and the annotations.
    const std::u16string stamp = u"CONFIDENTIAL";
    LPCWSTR text = stamp.c_str();
    ASSERT_EQ(item_SetValue(297, &dm_, &dd_, ITEMTYPE_STRING,
                            DWORD((stamp.size() + 1) * sizeof(WCHAR)), &text),
              ITEM_OK);
    state.annotation = 1297;
    ASSERT_TRUE(tip_ComposePreviewTexts(&context, &state, tips));
    EXPECT_EQ(std::u16string(tips->entries[3].text), u"Stamp: CONFIDENTIAL\nAnnotations: On");
}

TEST_F(TipsPage, PreviewToolsLieOverTheirIconsAndHiddenEntriesHaveNoRectangle) {
    HWND page = Open(PAGE_CLASS_TAB);
    ASSERT_NE(page, nullptr);
    PAGECTX context = Context(page, PAGE_CLASS_TAB);
    ASSERT_TRUE(tip_CreatePreviewTips(&context));
    ASSERT_TRUE(tip_UpdatePreviewTips(&context, kPicture));
    const RECT picture = PlaceOf(page, kPicture);
    const auto tools = ToolsOf(ui_.pageTooltip, TIP_PREVIEW_FIRSTID, TIP_PREVIEW_FIRSTID + 5);
    ASSERT_EQ(tools.size(), 6u);
    // Entry 0 (orientation) always shows: column 0, row 0.
    EXPECT_EQ(tools[0].rect.left, picture.left + 2);
    EXPECT_EQ(tools[0].rect.top, picture.top);
    EXPECT_EQ(tools[0].rect.right, picture.left + 34);
    EXPECT_EQ(tools[0].rect.bottom, picture.top + 32);
    // Entry 5 without setting 448: no rectangle and no text.
    EXPECT_TRUE(Empty(tools[5].rect));
    EXPECT_EQ(tools[5].text, u"");
}

// ---- the tip text ----

TEST_F(TipsPage, ATipWhoseAnsiFormHas128BytesIsNotTaken) {
    ASSERT_TRUE(vast::testing::SetAnsiCodePage(932));
    // In code page 932 a hiragana letter is two bytes: 63 of them and one
    // letter are 127 bytes, 64 of them 128.
    const std::u16string fits = std::u16string(63, u'\u3042') + u"a";
    const std::u16string tooLong(64, u'\u3042');
    ASSERT_TRUE(uis_SetTipText(&ui_, fits.c_str()));
    EXPECT_FALSE(uis_SetTipText(&ui_, tooLong.c_str()));
    WCHAR tip[128] = {};
    ASSERT_TRUE(uis_GetTipText(&ui_, tip, 128));
    EXPECT_EQ(std::u16string(tip), fits); // the old text stays
}

// ---- help ----

struct HelpCase {
    const char16_t* file;
    UINT message;
    LONG control; // WM_HELP: the control; WM_CONTEXTMENU: where the cursor is
    bool shown;
    vast::testing::HelpRecord::Kind kind;
    UINT command;
    ULONG_PTR data; // the help id or context; pairs: the pairs array
};

TEST_F(TipsPage, HelpGoesToWinHelpOrHtmlHelpByTheFilesExtension) {
    using K = vast::testing::HelpRecord;
    const auto pairs = reinterpret_cast<ULONG_PTR>(kPairs);
    const HelpCase cases[] = {
        {u"C:\\drv\\VAST.CHM", WM_HELP, kPaired, true, K::HtmlHelp, HH_HELP_CONTEXT, 5001},
        {u"C:\\drv\\vast.hlp", WM_HELP, kPaired, true, K::WinHelp, HELP_WM_HELP, pairs},
        {u"C:\\drv\\vast.chm", WM_HELP, kUnpaired, false, K::HtmlHelp, 0, 0},
        {u"C:\\drv\\vast.hlp", WM_HELP, kUnpaired, false, K::WinHelp, 0, 0},
        {u"C:\\drv\\vast.txt", WM_HELP, kPaired, false, K::WinHelp, 0, 0},
        {u"", WM_HELP, kPaired, false, K::WinHelp, 0, 0},
        {u"C:\\drv\\vast.chm", WM_NOTIFY, 0, true, K::HtmlHelp, HH_HELP_CONTEXT, kPageHelp},
        {u"C:\\drv\\vast.hlp", WM_NOTIFY, 0, true, K::WinHelp, HELP_CONTEXT, kPageHelp},
        {u"C:\\drv\\vast.doc", WM_NOTIFY, 0, false, K::WinHelp, 0, 0},
        // The cursor over the paired button, under a transparent and a
        // hidden static: the button's help.
        {u"C:\\drv\\vast.chm", WM_CONTEXTMENU, kPaired, true, K::HtmlHelp, HH_HELP_CONTEXT, 5001},
        {u"C:\\drv\\vast.hlp", WM_CONTEXTMENU, kPaired, true, K::WinHelp, HELP_CONTEXTMENU, pairs},
        // Over a transparent static alone: the second look finds it.
        {u"C:\\drv\\vast.chm", WM_CONTEXTMENU, kLoneTransparent, true, K::HtmlHelp, HH_HELP_CONTEXT,
         5005},
        {u"C:\\drv\\vast.chm", WM_CONTEXTMENU, kUnpaired, false, K::HtmlHelp, 0, 0},
    };
    HWND page = Open(PAGE_CLASS_MODAL);
    ASSERT_NE(page, nullptr);
    for (const HelpCase& c : cases) {
        SCOPED_TRACE(std::string(c.message == WM_HELP     ? "WM_HELP "
                                 : c.message == WM_NOTIFY ? "PSN_HELP "
                                                          : "WM_CONTEXTMENU ") +
                     std::to_string(c.control));
        ASSERT_TRUE(uis_SetHelpFile(&ui_, c.file));
        const size_t before = vast::testing::HelpCalls().size();
        HWND control = c.control ? GetDlgItem(page, int(c.control)) : nullptr;
        if (c.message == WM_HELP) {
            HELPINFO info = {};
            info.cbSize = sizeof info;
            info.iContextType = HELPINFO_WINDOW;
            info.iCtrlId = int(c.control);
            info.hItemHandle = control;
            SendMessageW(page, WM_HELP, 0, reinterpret_cast<LPARAM>(&info));
        } else if (c.message == WM_NOTIFY) {
            Notify(page, PSN_HELP);
        } else {
            RECT r = {};
            GetWindowRect(control, &r);
            // Left half of the paired button: under the transparent static
            // (and, right half, the hidden one); anywhere else the middle.
            const LONG x = c.control == kPaired ? r.left + 3 : (r.left + r.right) / 2;
            const LONG y = (r.top + r.bottom) / 2;
            SendMessageW(page, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(control), MAKELPARAM(x, y));
        }
        const auto calls = vast::testing::HelpCalls();
        if (!c.shown) {
            EXPECT_EQ(calls.size(), before);
            continue;
        }
        ASSERT_EQ(calls.size(), before + 1);
        const auto& call = calls.back();
        EXPECT_EQ(call.kind, c.kind);
        EXPECT_EQ(call.file, std::u16string(c.file));
        EXPECT_EQ(call.command, c.command);
        if (c.command == HELP_WM_HELP || c.command == HELP_CONTEXTMENU) {
            EXPECT_EQ(call.pairs, std::vector<DWORD>(kPairs, kPairs + 8));
            EXPECT_EQ(call.hwnd, control); // the target, or the window WM_CONTEXTMENU names
        } else {
            EXPECT_EQ(call.data, c.data);
        }
        if (c.message == WM_NOTIFY) {
            EXPECT_EQ(call.hwnd, page);
        }
    }
    // The right half of the paired button lies under the hidden static
    // only: still the button.
    ASSERT_TRUE(uis_SetHelpFile(&ui_, u"C:\\drv\\vast.chm"));
    RECT r = {};
    GetWindowRect(GetDlgItem(page, kPaired), &r);
    SendMessageW(page, WM_CONTEXTMENU, 0, MAKELPARAM(r.right - 3, (r.top + r.bottom) / 2));
    ASSERT_FALSE(vast::testing::HelpCalls().empty());
    EXPECT_EQ(vast::testing::HelpCalls().back().data, 5001u);
}

TEST_F(TipsPage, TheHelpButtonShowsThePagesHelpAndAPageWithoutContextShowsNone) {
    HWND page = Open(PAGE_CLASS_MODAL);
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(uis_SetHelpFile(&ui_, u"C:\\drv\\vast.hlp"));
    const size_t before = vast::testing::HelpCalls().size();
    SendMessageW(page, WM_COMMAND, MAKEWPARAM(kHelpButton, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(page, kHelpButton)));
    auto calls = vast::testing::HelpCalls();
    ASSERT_EQ(calls.size(), before + 1);
    EXPECT_EQ(calls.back().command, UINT(HELP_CONTEXT));
    EXPECT_EQ(calls.back().data, kPageHelp);

    // No help context, no page of the table: nothing.
    set_copy_.helpContext = 0;
    Notify(page, PSN_HELP);
    NMHDR help = {page, 0, UINT(PSN_HELP)};
    EXPECT_FALSE(
        page_ShowHelp(page, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&help), PAGE_INDEX_NONE));
    set_copy_.helpContext = kPageHelp;
    EXPECT_FALSE(
        page_ShowHelp(page, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&help), PAGE_INDEX_NONE));
    EXPECT_FALSE(
        page_ShowHelp(page, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&help), kPageIndex + 5));
    EXPECT_EQ(vast::testing::HelpCalls().size(), before + 1);
}

TEST_F(TipsPage, TheDriversHelpFileIsReadFromItsDriverRecord) {
    WCHAR file[MAX_PATH] = {L'x'};
    // The fixture printer's driver names no help file.
    EXPECT_FALSE(ui_GetDriverHelpFile(printer_, file, MAX_PATH));
    EXPECT_EQ(file[0], 0);
    EXPECT_FALSE(ui_GetDriverHelpFile(nullptr, file, MAX_PATH));
    EXPECT_FALSE(ui_GetDriverHelpFile(printer_, nullptr, MAX_PATH));

    auto p = Fixture(u"Vast Help");
    p.helpFile = u"VAST.HLP";
    vast::testing::AddPrinter(p);
    HANDLE other = OpenAs(u"Vast Help", PRINTER_ALL_ACCESS);
    ASSERT_NE(other, nullptr);
    ASSERT_TRUE(ui_GetDriverHelpFile(other, file, MAX_PATH));
    const std::u16string path = file;
    ASSERT_GE(path.size(), 8u);
    EXPECT_EQ(path.substr(path.size() - 8), u"VAST.HLP");
    // A path that does not fit is not cut.
    EXPECT_FALSE(ui_GetDriverHelpFile(other, file, DWORD(path.size())));
    EXPECT_EQ(file[0], 0);
    EXPECT_TRUE(ui_GetDriverHelpFile(other, file, DWORD(path.size() + 1)));
}

} // namespace
