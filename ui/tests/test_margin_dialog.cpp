// The paper margins dialog (page 28) from the library's own control set,
// over a variant of the default model that lists the margin settings: a
// typed margin outside the range is refused with the range in the unit
// shown, fixed margins show zeros read-only, and Apply writes the margins
// to the user's key or the printer's array by who hosts the sheet.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "../../common/tests/printer_fixture.h"
#include "generated_model.h"
#include "sheet_page.h"
#include "ui/margins/margin_dialog.h"
#include "ui/margins/margins.h"
#include "ui/sheet/page_sets.h"
#include "ui/sheet/sheet_ctx.h"
#include "vast/platform_testing_services.h"
#include "vast/platform_testing_windows.h"

namespace {

namespace act = vast::testing::act;
namespace fs = std::filesystem;

constexpr WORD kA4 = 9, kLetter = 1, kOther = 5;
constexpr int kLeft = 1666, kRight = 1681, kTop = 1676, kBottom = 1686;

// The margin settings: editable (387), zeros when fixed (383), the
// per-user flag (463), the list of papers (1824) and the four margins
// from 4.2 to 210.0 mm.
std::string Changes() {
    std::string margins;
    const char* names[] = {"Left Margin", "Right Margin", "Top Margin", "Bottom Margin"};
    for (int i = 0; i < 4; ++i) {
        margins += ", {\"funcid\": " + std::to_string(1825 + i) + ", \"name\": \"" + names[i] +
                   "\", \"vtype\": 4, \"range\": [[42, 0], [2100, 0]], \"default\": 4, "
                   "\"options\": [{\"name\": \"Lowest\", \"value\": 42}, {\"name\": "
                   "\"Highest\", \"value\": 2100}, {\"name\": \"Step\", \"value\": 1}, "
                   "{\"name\": \"Margin\", \"value\": 46}]}";
    }
    return R"({"features": [
    {"funcid": 387, "name": "Margins", "vtype": 8, "default_value": 1,
     "options": [{"name": "Off", "value": 0}, {"name": "On", "value": 1}]},
    {"funcid": 383, "name": "Edge to Edge", "vtype": 8, "default_value": 0,
     "options": [{"name": "Off", "value": 0}, {"name": "On", "value": 1}]},
    {"funcid": 463, "name": "Margins Per User", "vtype": 8, "default_value": 1,
     "options": [{"name": "Printer", "value": 0}, {"name": "User", "value": 1}]},
    {"funcid": 1824, "name": "Margin Paper", "vtype": 2, "default_value": 9,
     "options": [{"name": "A4", "value": 9}, {"name": "Letter", "value": 1}]})" +
           margins + "]}";
}

// The page as its sub-sheet opens it: the sheet context comes in the
// property-sheet page record.
INT_PTR CALLBACK PageProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        PROPSHEETPAGEW sheetPage = {};
        sheetPage.dwSize = sizeof sheetPage;
        sheetPage.lParam = lParam;
        return dlg_MarginDialogProc(window, message, wParam, reinterpret_cast<LPARAM>(&sheetPage));
    }
    return dlg_MarginDialogProc(window, message, wParam, lParam);
}

class MarginDialog : public vast::testing::SettingsTest {
  protected:
    std::string Model() const override { return model_; }
    void SetUp() override {
        std::string error;
        model_ = vast::testing::GeneratedModel(Changes(), &error);
        ASSERT_FALSE(model_.empty()) << error;
        SettingsTest::SetUp();
        fs::copy_file(fs::path(vast::testing::BinaryDir()) /
                          "share/vastres/test/vastres.vrb.strings",
                      HostFile("c/drv/vastres.vrb.strings"), fs::copy_options::overwrite_existing);
        mod_Shutdown();
        mod_Init(nullptr, u"C:\\drv\\vastgfx.dll");
        vast::testing::ClearMessageBoxes();
    }
    void TearDown() override {
        Close();
        if (top_) {
            DestroyWindow(top_);
        }
        SettingsTest::TearDown();
    }
    // Opens the page (under a top window titled `title` when given) and
    // activates it.
    void Open(const char16_t* title = nullptr) {
        if (title) {
            // The application's window, and the sheet's window with the
            // title over the page.
            top_ = CreateWindowExW(0, u"STATIC", u"Application", WS_POPUP, 0, 0, 600, 600,
                                   nullptr, nullptr, nullptr, nullptr);
            host_ = CreateWindowExW(0, u"STATIC", title, WS_POPUP, 0, 0, 400, 400, top_, nullptr,
                                    nullptr, nullptr);
            ASSERT_NE(host_, nullptr);
        }
        ASSERT_TRUE(page_.Open(set_, printer_, &dm_, &dd_, kCtls28.controls, kCtls28.count, 28,
                               9328, HostFile("c/drv"), PageProc, host_));
        page_.ui.unit = unit_;
        page_.ui.localeUnit = unit_; // activation makes it the unit in force
        page_.ui.kind = kind_;
        ShowWindow(page_.page, SW_SHOW);
        pageSheet_ = wnd_GetSheetContext(page_.page);
        ASSERT_NE(pageSheet_, nullptr);
        pageSheet_->scratch[0] = ui_ListCreate();
        // The dialog state is built at the page's set-up.
        ASSERT_NE(page_.ui.marginDialog, nullptr);
        Activate();
        vast::testing::ClearMessageBoxes();
    }
    void Activate() {
        PAGECTX context = {};
        pctx_Init(&context, page_.page, 28, PAGE_CLASS_SUBSHEET);
        page_Activate(&context, page_.page, WM_NOTIFY, PSN_SETACTIVE, 0, kCtls28.controls,
                      kCtls28.count);
    }
    void Close() {
        if (pageSheet_ && page_.page) {
            page_DispatchToControls(&page_.context, WM_DESTROY, 0, 0, kCtls28.controls,
                                    kCtls28.count, 0);
            ui_ListFree(&pageSheet_->scratch[0]);
            pageSheet_ = nullptr;
        }
        page_.Close();
    }
    std::u16string Text(int id) {
        WCHAR text[64] = {};
        GetDlgItemTextW(page_.page, id, text, 64);
        return text;
    }
    std::vector<std::u16string> TypeAndLeave(int id, const std::u16string& value) {
        vast::testing::ClearMessageBoxes();
        vast::testing::Play(page_.page, {act::Type(id, value), act::Focus(id == kLeft ? kTop : kLeft)});
        std::vector<std::u16string> texts;
        for (const auto& box : vast::testing::MessageBoxTranscript()) {
            texts.push_back(box.text);
        }
        return texts;
    }
    // Defaults, then the page's PSN_APPLY as the sheet sends it.
    void DefaultsAndApply() {
        SendMessageW(page_.page, WM_COMMAND, MAKEWPARAM(1090, BN_CLICKED),
                     LPARAM(GetDlgItem(page_.page, 1090)));
        PSHNOTIFY notify = {};
        notify.hdr.hwndFrom = host_;
        notify.hdr.code = UINT(PSN_APPLY);
        SendMessageW(page_.page, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&notify));
    }
    bool UserValue(WORD paper, MARGINREC* stored) {
        return margin_ReadUserValue(printer_, set_, nullptr, paper, stored) == MARGIN_OK;
    }

    std::string model_;
    vast::testing::SheetPage page_;
    SHEETCTX* pageSheet_ = nullptr;
    HWND top_ = nullptr;
    HWND host_ = nullptr;
    WORD unit_ = 0;
    WORD kind_ = SHEET_KIND_DOCUMENT;
};

TEST_F(MarginDialog, AMarginBelowTheRangeShowsTheRangeAndKeepsTheFocus) {
    Open();
    EXPECT_EQ(Text(kLeft), u"4.6");
    EXPECT_EQ(TypeAndLeave(kLeft, u"1.0"),
              std::vector<std::u16string>{u"[700 Left Margin 4.2 210.0]"});
    EXPECT_EQ(GetFocus(), GetDlgItem(page_.page, kLeft));
    EXPECT_EQ(Text(kLeft), u"4.6");
    EXPECT_EQ(Get(1825), 46u);
    // A value in the range is taken.
    EXPECT_TRUE(TypeAndLeave(kLeft, u"20.0").empty());
    EXPECT_EQ(Get(1825), 200u);
}

TEST_F(MarginDialog, AMarginThatLeavesNoRoomOnThePaperIsRefused) {
    Open();
    ASSERT_EQ(Text(kRight), u"4.6");
    // 206.0 + 4.6 mm pass A4's 210 mm width; 200.0 + 4.6 do not.
    EXPECT_EQ(TypeAndLeave(kLeft, u"206.0"), std::vector<std::u16string>{u"[727]"});
    EXPECT_EQ(GetFocus(), GetDlgItem(page_.page, kLeft));
    EXPECT_EQ(Get(1825), 46u);
    EXPECT_TRUE(TypeAndLeave(kLeft, u"200.0").empty());
    EXPECT_EQ(Get(1825), 2000u);
    // The paper's other margin now has less room.
    EXPECT_EQ(TypeAndLeave(kRight, u"10.0"), std::vector<std::u16string>{u"[727]"});
    EXPECT_EQ(Get(1826), 46u);
}

TEST_F(MarginDialog, InInchesTheRangeErrorShowsInchesWithTheDecimalSign) {
    unit_ = 1;
    Open();
    EXPECT_EQ(TypeAndLeave(kTop, u"0.01"),
              std::vector<std::u16string>{u"[700 Top Margin 0.17 8.27]"});
    EXPECT_EQ(GetFocus(), GetDlgItem(page_.page, kTop));
}

TEST_F(MarginDialog, FixedMarginsWithZerosShowZeroReadOnly) {
    Set(387, ITEMTYPE_BYTE, 0);
    Set(383, ITEMTYPE_BYTE, 1);
    Open();
    for (int id : {kLeft, kRight, kTop, kBottom}) {
        EXPECT_EQ(Text(id), u"0.0") << id;
        HWND edit = GetDlgItem(page_.page, id);
        EXPECT_NE(GetWindowLongW(edit, GWL_STYLE) & ES_READONLY, 0) << id;
    }
}

TEST_F(MarginDialog, DefaultsAndOkForTheUsersKeyEmptiesItAndWritesTheDefaults) {
    // A stored value of a paper not in the list goes with the reset; the
    // listed papers get the default margins.
    const MARGINREC wide = {{300, 300, 300, 300}};
    ASSERT_EQ(margin_WriteUserValue(printer_, set_, kOther, &wide, nullptr, 1), MARGIN_OK);
    ASSERT_EQ(margin_WriteUserValue(printer_, set_, kA4, &wide, nullptr, 1), MARGIN_OK);
    Set(463, ITEMTYPE_BYTE, 1);
    // The document sheet does not test its host's title (answer 1): the
    // user's key, as under the shell's Printing Preferences title.
    Open();
    EXPECT_EQ(Text(kLeft), u"30.0");
    DefaultsAndApply();
    MARGINREC stored = {};
    EXPECT_FALSE(UserValue(kOther, &stored));
    for (WORD paper : {kA4, kLetter}) {
        ASSERT_TRUE(UserValue(paper, &stored)) << paper;
        for (LONG v : stored.value) {
            EXPECT_EQ(v, MARGIN_DEFAULT) << paper;
        }
    }
    EXPECT_EQ(Get(463), 1u);
}

TEST_F(MarginDialog, DefaultsAndOkInTheShellsPrintingPreferencesEmptiesTheUsersKey) {
    const MARGINREC wide = {{300, 300, 300, 300}};
    ASSERT_EQ(margin_WriteUserValue(printer_, set_, kOther, &wide, nullptr, 1), MARGIN_OK);
    Set(463, ITEMTYPE_BYTE, 0);
    kind_ = SHEET_KIND_PREFERENCES;
    Open(u"Printing Preferences");
    DefaultsAndApply();
    MARGINREC stored = {};
    EXPECT_FALSE(UserValue(kOther, &stored));
    ASSERT_TRUE(UserValue(kLetter, &stored));
    EXPECT_EQ(stored.value[0], MARGIN_DEFAULT);
    EXPECT_EQ(Get(463), 1u);
}

TEST_F(MarginDialog, DefaultsAndOkInAnotherShellSheetRewritesThePrintersArray) {
    MARGINARRAY* array = margin_LoadArray(printer_);
    ASSERT_NE(array, nullptr);
    const MARGINREC wide = {{300, 300, 300, 300}};
    ASSERT_EQ(margin_PutInArray(array, kOther, &wide), MARGIN_OK);
    ASSERT_EQ(margin_SaveArray(printer_, array), MARGIN_OK);
    margin_FreeArray(array);
    kind_ = SHEET_KIND_PREFERENCES;
    Open(u"Properties");
    DefaultsAndApply();
    array = margin_LoadArray(printer_);
    ASSERT_NE(array, nullptr);
    MARGINREC stored = {};
    EXPECT_NE(margin_FindInArray(array, kOther, &stored), MARGIN_OK);
    for (WORD paper : {kA4, kLetter}) {
        ASSERT_EQ(margin_FindInArray(array, paper, &stored), MARGIN_OK) << paper;
        for (LONG v : stored.value) {
            EXPECT_EQ(v, MARGIN_DEFAULT) << paper;
        }
    }
    margin_FreeArray(array);
    EXPECT_EQ(Get(463), 0u);
    EXPECT_FALSE(UserValue(kA4, &stored));
}

} // namespace
