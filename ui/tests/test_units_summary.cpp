// Length units, the paper summary and the printer's web page on a test
// page of a generated model: range and unit labels follow the unit radio
// pair at once, captions take the prefix's mnemonic, the conditional
// visibility rule, the rebuild of a cached option list; the zoom, the
// summary text and the cutting of paper names; the web tool and the
// device-query library (the stand-in outside/qkmobq, scripted through its
// environment, its calls read back from its log).
//
// Expected texts are worked out by hand from the plain resource file
// ("%s to %s %s", "mm", "inch", decimal sign ".", blank separator 2009).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../../common/tests/printer_fixture.h"
#include "../../platform/tests/dialog_bytes.h"
#include "paper_page.h"
#include "common/ddd/ddd_services.h"
#include "generated_model.h"
#include "ui/printer/device.h"
#include "ui/sheet/summary.h"
#include "ui/sheet/listedit.h"
#include "ui/sheet/units_ctl.h"
#include "ui/util/uihelp.h"
#include "ui/util/util.h"
#include "vast/platform_testing_services.h"
#include "vast/platform_testing_shell.h"
#include "vast/platform_testing_windows.h"

namespace {

constexpr LONG kPageIndex = 7;
constexpr WORD kTemplate = 9101;
constexpr LONG kMillimetre = 1757, kInch = 1758, kSummary = 3838;
constexpr LONG kRangeLabels[] = {2001, 2002, 2003, 2004};
constexpr LONG kUnitLabels[] = {2011, 2012, 2013, 2014};
constexpr LONG kEdits[] = {2021, 2022, 2023, 2024};

// The four length settings of the page: margins named so that two names
// hold the prefix's mnemonic letter W and two do not.
const DWORD kWidth[] = {1825 | (3u << 16)}, kSize[] = {1826 | (3u << 16)},
            kLeft[] = {1827 | (3u << 16)}, kTop[] = {1828 | (3u << 16)};
const LONG kPair[] = {kMillimetre, kInch};
const RADIOGROUP kUnitPair = {2, kPair};
constexpr LONG kPrefix = 9073; // "(&W)"
// The length edits: fixed-point numbers in the sheet's unit.
const NUMFMT kLengthNumber = {1, 0};
const EDITFMT kLengthFormat = {EDIT_NUMERIC | EDIT_FIXED_POINT | EDIT_LENGTH, 8, nullptr,
                               &kLengthNumber, 0, nullptr};
const EDITFMT* const kLengthFormatRef = &kLengthFormat;
const CTRLINFO kRecords[] = {
    {2001, 1, kWidth, 10, ctl_RangeLabelProc, nullptr, CTL_ID_NONE, kPrefix, nullptr},
    {2002, 1, kSize, 10, ctl_RangeLabelProc, nullptr, CTL_ID_NONE, kPrefix, nullptr},
    {2003, 1, kLeft, 10, ctl_RangeLabelProc, nullptr, CTL_ID_NONE, kPrefix, nullptr},
    {2004, 1, kTop, 10, ctl_RangeLabelProc, nullptr, CTL_ID_NONE, kPrefix, nullptr},
    {2011, 0, nullptr, 10, ctl_UnitLabelProc, nullptr, CTL_ID_NONE, -3, nullptr},
    {2012, 0, nullptr, 10, ctl_UnitLabelProc, nullptr, CTL_ID_NONE, -3, nullptr},
    {2013, 0, nullptr, 10, ctl_UnitLabelProc, nullptr, CTL_ID_NONE, -3, nullptr},
    {2014, 0, nullptr, 10, ctl_UnitLabelProc, nullptr, CTL_ID_NONE, -3, nullptr},
    {kMillimetre, 0, nullptr, 5, ctl_UnitRadioProc, &kUnitPair, CTL_ID_NONE, -3, nullptr},
    {kInch, 0, nullptr, 5, ctl_UnitRadioProc, &kUnitPair, CTL_ID_NONE, -3, nullptr},
    {kSummary, 0, nullptr, 10, sum_PaperLabelProc, nullptr, CTL_ID_NONE, -3, nullptr},
    {kEdits[0], 1, kWidth, 4, nullptr, &kLengthFormatRef, CTL_ID_NONE, -3, nullptr},
    {kEdits[1], 1, kSize, 4, nullptr, &kLengthFormatRef, CTL_ID_NONE, -3, nullptr},
    {kEdits[2], 1, kLeft, 4, nullptr, &kLengthFormatRef, CTL_ID_NONE, -3, nullptr},
    {kEdits[3], 1, kTop, 4, nullptr, &kLengthFormatRef, CTL_ID_NONE, -3, nullptr},
};
constexpr DWORD kRecordCount = sizeof kRecords / sizeof kRecords[0];

std::vector<BYTE> PageTemplate() {
    std::vector<Item> items;
    short y = 5;
    for (int i = 0; i < 4; ++i, y += 14) {
        items.push_back({kStatic, kChild, int(kRangeLabels[i]), 5, y, 120, 10, u""});
        items.push_back({kEdit, kChild | WS_TABSTOP | WS_BORDER, int(kEdits[i]), 130, y, 40, 12, u""});
        items.push_back({kStatic, kChild, int(kUnitLabels[i]), 175, y, 20, 10, u""});
    }
    items.push_back({kButton, kChild | BS_AUTORADIOBUTTON | WS_GROUP, int(kMillimetre), 5, y, 40, 10, u"mm"});
    items.push_back({kButton, kChild | BS_AUTORADIOBUTTON, int(kInch), 50, y, 40, 10, u"inch"});
    items.push_back({kStatic, kChild, int(kSummary), 5, short(y + 14), 190, 10, u""});
    return Template(items);
}

INT_PTR CALLBACK ModalProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    return page_RunDialogProc(h, m, w, l, kPageIndex, PAGE_CLASS_MODAL);
}

// The model: the four margins as ranges from 0 to 50.0 mm (as the shipped
// model describes its margins), the output paper list with A3, A4 and A3
// with 4 mm margins (printable 2020 x 2890 and 2890 x 4120), the
// device-query library's file entries and text, and capability bits 59
// (QKUSB ports) and 65 (LPT ports).
std::string Changes() {
    std::string features;
    const char* names[] = {"Width", "Size", "Left", "Top"};
    for (int i = 0; i < 4; ++i) {
        features += std::string(i ? "," : "") + "{\"funcid\": " + std::to_string(1825 + i) +
                    ", \"name\": \"" + names[i] +
                    "\", \"vtype\": 4, \"range\": [[0, 0], [500, 0]], \"default\": 4, "
                    "\"options\": [{\"name\": \"Lowest\", \"value\": 0}, {\"name\": "
                    "\"Highest\", \"value\": 500}, {\"name\": \"Step\", \"value\": 1}, "
                    "{\"name\": \"Margin\", \"value\": 100}]}";
    }
    features += ", {\"funcid\": 262, \"name\": \"Output Paper\", \"vtype\": 3, \"default_value\": 267,"
                " \"options\": [{\"name\": \"Same as Paper Size\", \"value\": 267},"
                " {\"name\": \"A4\", \"value\": 9}, {\"name\": \"A3 (297 x 420 mm)\", \"value\": 8}]}";
    return "{\"general\": {\"36\": [\"QKMOBQ.DLL\", \"MOBQ.INI\", \"X8050.MOB\", \"\", \"\", \"\","
           " \"VAST?SPRN.DLL\", \"VASTRPRM.DLL\"], \"37\": \"X8050 web\","
           " \"39\": [134217728, 2]},"
           " \"features\": [" +
           features +
           "],"
           " \"papers\": [{\"code\": 9, \"name\": \"A4\", \"size\": [2100, 2970], \"margins\": "
           "[40, 40, 40, 40],"
           " \"flags\": 2, \"extra_byte\": 1}, {\"code\": 8, \"name\": \"A3\", \"size\": [2970, "
           "4200],"
           " \"margins\": [40, 40, 40, 40], \"flags\": 255, \"extra_byte\": 1}]}";
}

using SheetLists = std::remove_pointer_t<decltype(SHEETCTX::lists)>;

class UnitsPage : public vast::testing::SettingsTest {
  protected:
    std::string Model() const override { return model_; }

    void SetUp() override {
        std::string error;
        model_ = vast::testing::GeneratedModel(Changes(), &error);
        ASSERT_FALSE(model_.empty()) << error;
        SettingsTest::SetUp();
        const std::vector<BYTE> bytes = PageTemplate();
        std::ofstream(HostFile("c/drv/vastres.vrb.5." + std::to_string(kTemplate) + ".bin"),
                      std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        // The range labels' prefix, beside the resource file's own texts.
        ASSERT_TRUE(vast::testing::SetModuleStrings(
            ui_GetResourceModule(),
            vast::testing::ReadHostFile(HostFile("c/drv/vastres.vrb.strings")) + "\n9073=(&W)\n"));
        table_.optionCache = ui_ListCreate();
        lists_.runtime = ui_ListCreate();
        lists_.items = ui_ListCreate();
        set_copy_ = PAGECTLS{kRecords, kRecordCount, 0, nullptr, nullptr, 0};
        table_.slots[kPageIndex] = &set_copy_;
        ui_.ddd = set_;
        ui_.printer = printer_;
        ui_.mayModify = 1;
        ui_.kind = SHEET_KIND_DOCUMENT;
        ui_.pageTable = &table_;
        ui_.initialWarningsDone = 1;
        ASSERT_TRUE(ddd_GetCapabilities(set_->main, ui_.caps));
        sheet_.ui = &ui_;
        sheet_.working.devmode = reinterpret_cast<BYTE*>(&dm_);
        sheet_.working.devData = reinterpret_cast<BYTE*>(&dd_);
        sheet_.lists = &lists_;
        for (UILIST*& scratch : sheet_.scratch) {
            scratch = ui_ListCreate();
        }
        sheet_.ownsUi = TRUE;
        Set(FUNCID_PAPER_SIZE, 2, 9);
        Set(262, 3, 8);
    }
    void TearDown() override {
        if (page_) {
            // What the edits kept goes with Apply or Reset, which the
            // tests do not send.
            PAGECTX context = Context();
            for (const CTRLINFO& record : kRecords) {
                ctl_FreeEditScratch(&context, &record);
            }
            page_ReleaseCaches(page_, kRecords, kRecordCount);
            DestroyWindow(page_);
        }
        for (UILIST*& scratch : sheet_.scratch) {
            ui_ListFree(&scratch);
        }
        ui_ListFree(&table_.optionCache);
        ui_ListFree(&lists_.runtime);
        ui_ListFree(&lists_.items);
        unsetenv("VAST_QKMOBQ_SCRIPT");
        unsetenv("VAST_QKMOBQ_LOG");
        SettingsTest::TearDown();
    }
    // The page (modeless, so the test can send it messages), set up and
    // activated.
    HWND Open() {
        page_ = CreateDialogParamW(ui_GetResourceModule(), MAKEINTRESOURCEW(kTemplate), nullptr,
                                   ModalProc, reinterpret_cast<LPARAM>(&sheet_));
        if (!page_) {
            return nullptr;
        }
        Activate();
        return page_;
    }
    void Activate() {
        PSHNOTIFY n = {};
        n.hdr.hwndFrom = GetParent(page_);
        n.hdr.code = PSN_SETACTIVE;
        SendMessageW(page_, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&n));
    }
    void Click(LONG id) {
        SendMessageW(page_, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(page_, int(id))));
    }
    std::u16string Text(LONG id) const {
        WCHAR text[256] = {};
        GetDlgItemTextW(page_, int(id), text, 256);
        return text;
    }
    // The control's own visibility (the page itself is never shown).
    BOOL Visible(LONG id) const {
        return (GetWindowLongW(GetDlgItem(page_, int(id)), GWL_STYLE) & WS_VISIBLE) ? TRUE : FALSE;
    }
    PAGECTX Context() {
        PAGECTX context = {};
        pctx_Init(&context, page_, kPageIndex, PAGE_CLASS_MODAL);
        return context;
    }
    void SetText(WORD id, const std::u16string& text) {
        LPCWSTR value = text.c_str();
        ASSERT_EQ(item_SetValue(id, &dm_, &dd_, ITEMTYPE_STRING,
                                DWORD((text.size() + 1) * sizeof(WCHAR)), &value),
                  ITEM_OK);
    }

    std::string model_;
    UISTATE ui_ = {};
    PAGETABLE table_ = {};
    PAGECTLS set_copy_ = {};
    SheetLists lists_ = {};
    SHEETCTX sheet_ = {};
    HWND page_ = nullptr;
};

// ---- units ------------------------------------------------------------------

TEST_F(UnitsPage, LabelsFollowTheUnitRadioPairAtOnce) {
    ASSERT_NE(Open(), nullptr);
    // The prefix "(&W)": its W becomes the mnemonic of a name holding a W;
    // other names keep the whole prefix after the range.
    EXPECT_EQ(Text(2001), u"&Width 0.0 to 50.0 mm:");
    EXPECT_EQ(Text(2002), u"Size 0.0 to 50.0 mm(&W):");
    EXPECT_EQ(Text(2003), u"Left 0.0 to 50.0 mm(&W):");
    for (LONG id : kUnitLabels) {
        EXPECT_EQ(Text(id), u"mm") << id;
    }
    EXPECT_EQ(IsDlgButtonChecked(page_, kMillimetre), UINT(BST_CHECKED));

    Click(kInch);
    EXPECT_EQ(ui_.unit, 1);
    // 500 (0.1 mm) is 196.85 hundredths of an inch.
    EXPECT_EQ(Text(2001), u"&Width 0.00 to 1.97 inch:");
    EXPECT_EQ(Text(2004), u"Top 0.00 to 1.97 inch(&W):");
    for (LONG id : kUnitLabels) {
        EXPECT_EQ(Text(id), u"inch") << id;
    }
    EXPECT_EQ(IsDlgButtonChecked(page_, kInch), UINT(BST_CHECKED));
    EXPECT_EQ(IsDlgButtonChecked(page_, kMillimetre), UINT(BST_UNCHECKED));

    Click(kMillimetre);
    EXPECT_EQ(ui_.unit, 0);
    EXPECT_EQ(Text(2001), u"&Width 0.0 to 50.0 mm:");
    EXPECT_EQ(Text(2012), u"mm");
}

TEST_F(UnitsPage, LengthEditsShowTheirValuesInTheUnit) {
    // Each margin holds 100 (0.1 mm): 10.0 mm, then 0.39 inch.
    for (WORD id = 1825; id <= 1828; ++id) {
        const WORD tenths = 100;
        ASSERT_EQ(item_SetValue(id, &dm_, &dd_, ITEMTYPE_UINT16, sizeof tenths, &tenths), ITEM_OK);
    }
    ASSERT_NE(Open(), nullptr);
    for (LONG id : kEdits) {
        EXPECT_EQ(Text(id), u"10.0") << id;
    }
    Click(kInch);
    for (LONG id : kEdits) {
        EXPECT_EQ(Text(id), u"0.39") << id;
    }
    Click(kMillimetre);
    EXPECT_EQ(Text(kEdits[0]), u"10.0");
}

TEST_F(UnitsPage, RangeTextsInTheShownUnit) {
    ASSERT_NE(Open(), nullptr);
    struct Case {
        WORD setting;
        WORD unit;
        DWORD caps1; // capability word 1: bit 35 is 1 << 3
        std::u16string text;
    };
    // A user paper's width range 900..3000 (0.1 mm): 3.543 and 11.811
    // inches, snapped to tenths with the one-decimal flag.
    const Case cases[] = {
        {5889, 0, 0, u"90.0 to 300.0 mm"},
        {5889, 1, 0, u"3.54 to 11.81 inch"},
        {5889, 1, 1u << 3, u"3.50 to 11.80 inch"},
        {5928, 1, 1u << 3, u"3.50 to 11.80 inch"},
        {1825, 1, 1u << 3, u"3.54 to 11.81 inch"}, // not a user paper: no snapping
    };
    for (const Case& c : cases) {
        ui_.caps[1] = c.caps1;
        WCHAR text[64] = {};
        ASSERT_EQ(units_FormatRange(page_, c.setting, 3000, 900, c.unit, text, 64), 1);
        EXPECT_EQ(std::u16string(text), c.text) << c.setting << " unit " << c.unit;
    }
    WCHAR small[8] = {};
    EXPECT_EQ(units_FormatRange(page_, 5889, 3000, 900, 0, small, 8), 1); // cut at the room
    EXPECT_EQ(std::u16string(small), u"90.0 to");
    const LONG none[] = {0};
    EXPECT_TRUE(units_SetUnitTexts(page_, 1, none));
    EXPECT_FALSE(units_SetUnitTexts(page_, 1, nullptr));
}

TEST_F(UnitsPage, ControlsShowOnlyWhileTheSelectorHoldsTheSetting) {
    Set(1825, 3, 100);
    ASSERT_NE(Open(), nullptr);
    PAGECTX context = Context();
    const CTRLINFO edit = {kEdits[0], 0, nullptr, 4, nullptr, nullptr, CTL_ID_NONE, -3, nullptr};
    struct Case {
        LONG selector;
        WORD setting;
        DWORD compare;
        ULONG_PTR value;
        BOOL shown;
    };
    // Record 2001 has setting 1825 current with the value 100; record
    // 2011 has no setting, so no value entry.
    const Case cases[] = {
        {2001, 1825, 0, 0, TRUE},  {2001, 1825, 1, 100, TRUE}, {2001, 1825, 1, 7, FALSE},
        {2001, 1826, 0, 0, FALSE}, {2011, 1826, 1, 7, TRUE},
    };
    for (const Case& c : cases) {
        const SELECTORSHOW rule = {c.selector, c.setting, c.compare, c.value, kUnitLabels[0]};
        BOOL shown = !c.shown;
        ASSERT_TRUE(ctl_IsShownBySelector(&context, page_, &edit, &rule, &shown));
        EXPECT_EQ(shown, c.shown) << c.selector << " " << c.setting << " " << c.value;
        ASSERT_TRUE(ctl_ShowBySelector(&context, page_, &edit, &rule));
        for (LONG id : {kEdits[0], kUnitLabels[0]}) {
            EXPECT_EQ(Visible(id), c.shown) << id;
            EXPECT_EQ(IsWindowEnabled(GetDlgItem(page_, int(id))), c.shown) << id;
        }
    }
    // A label id of -3 names no label; a selector that is not on the page
    // answers nothing.
    const SELECTORSHOW noLabel = {2001, 1826, 0, 0, CTL_ID_NONE};
    ASSERT_TRUE(ctl_ShowBySelector(&context, page_, &edit, &noLabel));
    EXPECT_FALSE(Visible(kEdits[0]));
    const SELECTORSHOW missing = {4242, 1825, 0, 0, CTL_ID_NONE};
    BOOL shown = FALSE;
    EXPECT_FALSE(ctl_IsShownBySelector(&context, page_, &edit, &missing, &shown));
}

TEST_F(UnitsPage, ReloadingAnOptionListKeepsItsUsesAndRenewsItsValueStates) {
    ASSERT_NE(Open(), nullptr);
    // The model's range comes as a range list. The old list is marked with
    // another kind, so that the reloaded one shows it was built anew.
    OPTLIST* old = ctl_GetOptionList(page_, &kRecords[0]);
    ASSERT_EQ(opt_GetType(old), OPTKIND_RANGE);
    opt_SetType(old, OPTKIND_LIST);
    const DWORD uses = opt_GetUseCount(page_, 1825);
    ASSERT_TRUE(ctl_ReloadOptionList(page_, 1825));
    EXPECT_EQ(opt_GetUseCount(page_, 1825), uses);
    EXPECT_EQ(opt_GetType(ctl_GetOptionList(page_, &kRecords[0])), OPTKIND_RANGE);
    // Its value states: lowest, highest and step, each renewed.
    void* data = nullptr;
    ASSERT_TRUE(ui_ListFind(lists_.items, 1825, 0, &data));
    const auto* item = static_cast<const ITEMENTRY*>(data);
    ASSERT_EQ(item->valueCount, 3u);
    for (DWORD v = 0; v < item->valueCount; ++v) {
        EXPECT_NE(item->values[v], nullptr) << v;
    }
    // A setting the page does not cover has nothing to reload.
    EXPECT_FALSE(ctl_ReloadOptionList(page_, 7));
    // The page still releases what it holds (the heap check at the end of
    // the test finds anything left).
}

// ---- zoom and summary ---------------------------------------------------------

TEST_F(UnitsPage, ZoomOfAPaperWithoutWidthFails) {
    ASSERT_NE(Open(), nullptr);
    // The user size 0 x 2970 as the paper, whole paper asked for.
    Set(FUNCID_PAPER_SIZE, 2, 256);
    Set(383, 8, 1);
    Set(1863, 3, 0);
    Set(1864, 3, 2970);
    PAGECTX context = Context();
    LONG zoom = 55;
    EXPECT_FALSE(sum_ComputeZoom(&context, &zoom));
    EXPECT_EQ(zoom, 55);
}

// The summary text over a model whose output paper is named with its size.
TEST_F(UnitsPage, SummaryTextNamesThePapersAndTheZoom) {
    ASSERT_NE(Open(), nullptr);
    struct Case {
        std::vector<std::pair<WORD, DWORD>> settings;
        std::u16string text;
    };
    // The output paper's name is cut before its bracket and the blank.
    const Case cases[] = {
        {{}, u"A4 on A3 (143%)"},
        {{{262, 267}}, u"A4 (100%)"},
        {{{295, 4}}, u"A4 on A3 (fitted)"},
        {{{321, 2}}, u"A4 on A3 (fitted)"},
    };
    for (const Case& c : cases) {
        Set(262, 3, 8);
        Set(295, 3, 1);
        Set(321, 3, 0);
        for (auto [id, value] : c.settings) {
            Set(id, 3, value);
        }
        PAGECTX context = Context();
        WCHAR text[64] = {};
        ASSERT_TRUE(sum_FormatPaperText(&context, text, 64));
        EXPECT_EQ(std::u16string(text), c.text);
    }
    // What the label and its tip show at each activation: the layout
    // tab's tests below.
}

TEST_F(UnitsPage, PaperNamesAreCut) {
    struct Case {
        std::u16string text;
        int mode;
        std::u16string cut;
    };
    // String 2009 of the plain resource file is a blank.
    const Case cases[] = {
        {u"A4 (210 x 297 mm)", PAPER_CUT_NAME, u"A4"},
        {u"A4 (210 x 297 mm)", PAPER_CUT_BRACKETS, u"A4 "},
        {u"Letter [US]", PAPER_CUT_NAME, u"Letter"},
        {u"Card (x) [y]", PAPER_CUT_NAME, u"Card"},
        {u"Plain ", PAPER_CUT_NAME, u"Plain "}, // nothing cut: the blank stays
        {u"(x)", PAPER_CUT_NAME, u""},
        {u"Tray (A4) upper", PAPER_CUT_INNER, u"Tray  upper"},
        {u"a (b) c (d) e", PAPER_CUT_INNER, u"a (b) c  e"},
        {u"close) before (open", PAPER_CUT_INNER, u"close) before (open"},
        {u"none", PAPER_CUT_INNER, u"none"},
    };
    for (const Case& c : cases) {
        std::u16string text = c.text;
        EXPECT_EQ(std::u16string(paper_CutName(text.data(), c.mode)), c.cut)
            << int(c.mode) << " " << std::string(c.text.begin(), c.text.end());
    }
    EXPECT_EQ(paper_CutName(nullptr, 1), nullptr);
}

TEST_F(UnitsPage, PicturePlaceholders) {
    ASSERT_NE(Open(), nullptr);
    const RECT place = {10, 20, 74, 52};
    ASSERT_EQ(ui_CreateStaticPicture(0, page_, 2500, &place, ui_GetResourceModule()), 1);
    HWND picture = GetDlgItem(page_, 2500);
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(DWORD(GetWindowLongW(picture, GWL_STYLE)), 0x50000A0Eu);
    RECT rect = {};
    GetWindowRect(picture, &rect);
    EXPECT_EQ(rect.right - rect.left, 64);
    EXPECT_EQ(rect.bottom - rect.top, 32);
    ASSERT_EQ(ui_CreateStaticPicture(0, page_, 2501, nullptr, ui_GetResourceModule()), 1);
    EXPECT_NE(GetDlgItem(page_, 2501), nullptr);
    EXPECT_EQ(ui_CreateStaticPicture(0, nullptr, 2502, &place, nullptr), 0); // a child needs a parent
}

// ---- the shipped model's own pages ------------------------------------------------
//
// The layout tab and the margins dialog of the shipped model, opened from their built
// templates with their own procedures. Expected values are worked out here from the model's
// papers (A4 210 x 297 mm, Letter 215.9 x 279.4, A3 297 x 420, Legal 215.9 x 355.6, each with
// 4.2 mm margins on every side) and its ranges (zoom 25 to 400, margins 4.2 to 100.0 mm), an
// inch being 25.4 mm; names are the model's own.

class ShippedPage : public vast::testing::PaperPageTest {
  protected:
    void Click(LONG id) {
        SendMessageW(page, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(page, int(id))));
    }
};

using ShippedLayoutTab = ShippedPage;

// Printable areas in 0.1 mm: A4 2016 x 2886, Letter 2075 x 2710, A3 2886 x 4116 and Legal
// 2075 x 3472. The zoom is the smaller of the two ratios output / paper, rounded.
TEST_F(ShippedLayoutTab, TheSummaryNamesThePapersAndTheZoomThatFitsOneOnTheOther) {
    constexpr WORD kA4 = 9, kLetter = 1, kA3 = 8, kLegal = 5, kSame = 267;
    struct Case {
        WORD paper, output;
        DWORD pages, layout, poster;
        DWORD manual, zoom;
        const char16_t* text;
    };
    const Case cases[] = {
        {kA4, kSame, 1, 0, 514, 0, 100, u"A4 (100%)"},
        // 2075 / 2016 = 102.9 %, 2710 / 2886 = 93.9 %.
        {kA4, kLetter, 1, 0, 514, 0, 100, u"A4 on Letter (94%)"},
        // 2016 / 2075 = 97.2 %, 2886 / 2710 = 106.5 %.
        {kLetter, kA4, 1, 0, 514, 0, 100, u"Letter on A4 (97%)"},
        // 2016 / 2886 = 69.9 %, 2886 / 4116 = 70.1 %.
        {kA3, kA4, 1, 0, 514, 0, 100, u"A3 on A4 (70%)"},
        // 2075 / 2075 = 100 %, 2710 / 3472 = 78.1 %.
        {kLegal, kLetter, 1, 0, 514, 0, 100, u"Legal on Letter (78%)"},
        // A poster of 2 x 2 Letters: 4150 / 2016 = 205.9 %, 5420 / 2886 = 187.8 %.
        {kA4, kLetter, 1, 1, 514, 0, 100, u"A4 on Letter (188%)"},
        // 3 x 3 A4s: 6048 / 2075 = 291.5 %, 8658 / 3472 = 249.4 %.
        {kLegal, kA4, 1, 1, 771, 0, 100, u"Legal on A4 (249%)"},
        // 4 x 4 of the paper itself.
        {kA3, kSame, 1, 1, 1028, 0, 100, u"A3 (400%)"},
        {kA4, kLetter, 1, 0, 514, 1, 77, u"A4 on Letter (77%)"},
        {kA4, kLetter, 2, 0, 514, 0, 100, u"A4 on Letter (fitted)"},
        {kLetter, kSame, 1, 2, 514, 0, 100, u"Letter (fitted)"},
    };
    ASSERT_NE(Open(2), nullptr);
    const LONG label = 3838;
    for (const Case& c : cases) {
        Set(FUNCID_PAPER_SIZE, 2, c.paper);
        Set(262, 3, c.output);
        Set(295, 3, c.pages);
        Set(321, 3, c.layout);
        Set(296, 3, c.poster);
        Set(1281, 1, c.manual);
        Set(263, 2, c.zoom);
        Notify(PSN_SETACTIVE);
        const std::u16string what = c.text;
        EXPECT_EQ(Text(label), what);
        // The sheet's tip text is the same, and so is its tool over the label.
        WCHAR tip[128] = {};
        ASSERT_TRUE(uis_GetTipText(&ui, tip, 128));
        EXPECT_EQ(std::u16string(tip), what);
        const auto tools = vast::testing::Tools(uis_GetTooltipWindow(&ui, 1));
        const auto tool = std::find_if(tools.begin(), tools.end(),
                                       [&](const auto& t) { return t.id == UINT_PTR(label); });
        ASSERT_NE(tool, tools.end());
        EXPECT_EQ(tool->text, what);
        RECT place = {};
        GetWindowRect(GetDlgItem(page, label), &place);
        MapWindowPoints(nullptr, page, reinterpret_cast<POINT*>(&place), 2);
        EXPECT_EQ(tool->rect.left, place.left);
        EXPECT_EQ(tool->rect.bottom, place.bottom);
    }
    // A paper the model does not have (an application's devmode may name one) has no
    // summary: the label keeps what it showed.
    Set(FUNCID_PAPER_SIZE, 2, 200);
    Notify(PSN_SETACTIVE);
    EXPECT_EQ(Text(label), u"Letter (fitted)");
}

// The zoom is a percentage: its range carries no length unit and is not
// converted when the sheet shows inches.
TEST_F(ShippedLayoutTab, ZoomLabelsShowTheModelsRangeInEitherUnit) {
    for (WORD unit : {0, 1}) {
        ui.unit = ui.localeUnit = unit;
        ASSERT_NE(Open(2), nullptr);
        for (LONG id : {1177, 1185}) {
            EXPECT_EQ(Text(id), u"Zoom 25 to 400:") << id << " unit " << unit;
        }
        Close();
    }
}

// The layout tab over a variant of the shipped model that adds the whole
// paper switch (383), the binding margin (1283 and its width 268), A3 as an
// output paper and a poster of two sheets turned (258). A4 (printable
// 2016 x 2886) on A3 (printable 2886 x 4116, 4.2 mm margins).
class LayoutTabWithBinding : public ShippedPage {
  protected:
    std::string Changes() const override {
        return R"({"features": [
    {"funcid": 383, "name": "Edge to Edge", "vtype": 8, "default_value": 0,
     "options": [{"name": "Off", "value": 0}, {"name": "On", "value": 1}]},
    {"funcid": 1283, "name": "Binding Margin", "vtype": 1, "default_value": 0,
     "options": [{"name": "Off", "value": 0}, {"name": "On", "value": 1}]},
    {"funcid": 268, "name": "Binding Width", "vtype": 4, "range": [[0, 0], [300, 0]], "default": 4,
     "options": [{"name": "Narrowest", "value": 0}, {"name": "Widest", "value": 300},
                 {"name": "Step", "value": 1}, {"name": "Width", "value": 0}]},
    {"funcid": 262, "name": "Output Paper", "vtype": 3, "default_value": 267,
     "options": [{"name": "Same as Paper Size", "value": 267}, {"name": "A4", "value": 9},
                 {"name": "A3", "value": 8}]},
    {"funcid": 296, "name": "Poster", "vtype": 3, "default_value": 514,
     "options": [{"name": "Two Sheets", "value": 258}, {"name": "2 x 2", "value": 514}]}]})";
    }
};

TEST_F(LayoutTabWithBinding, TheZoomFitsWhatTheBindingAndThePosterLeave) {
    struct Case {
        const char* what;
        std::vector<std::pair<WORD, DWORD>> settings; // id, value (over A4 on A3)
        LONG zoom;
    };
    const Case cases[] = {
        // 2886 / 2016 = 143.2 %, 4116 / 2886 = 142.6 %.
        {"printable areas", {}, 143},
        // 2970 / 2100 = 141.4 %, 4200 / 2970 = 141.4 %.
        {"whole papers", {{383, 1}}, 141},
        {"manual", {{1281, 1}, {263, 77}}, 77},
        {"same paper", {{262, 267}}, 100},
        // Two sheets turned: 4116 x 5772; 4116 / 2016 = 204.2 %, 5772 / 2886 = 200 %.
        {"two sheets turned", {{321, 1}, {296, 258}}, 200},
        // 2 x 2: 5772 x 8232; 5772 / 2016 = 286.3 %, 8232 / 2886 = 285.2 %.
        {"poster 2 x 2", {{321, 1}, {296, 514}}, 285},
        // A left binding of 10 mm on a 4.2 mm margin: 2970 - 42 - 100 = 2828
        // across, 2828 / 2016 = 140.3 %.
        {"binding left", {{1283, 1}, {267, 1}, {268, 100}}, 140},
        {"binding flag off", {{1283, 0}, {267, 1}, {268, 100}}, 143},
        // A top binding of 6 mm: 4200 - 60 - 42 = 4098 down, 4098 / 2886 =
        // 142.0 %.
        {"binding top", {{1283, 1}, {267, 5}, {268, 60}}, 142},
        // A right binding of 3 mm within the 4.2 mm margin: nothing changes.
        {"binding right", {{1283, 1}, {267, 2}, {268, 30}}, 143},
    };
    const std::vector<std::pair<WORD, WORD>> types = {{383, 8}, {1281, 1}, {263, 2}, {262, 3},
                                                      {321, 3}, {296, 3},  {1283, 1}, {267, 3},
                                                      {268, 2}};
    auto typeOf = [&](WORD id) {
        for (auto [i, t] : types) {
            if (i == id) {
                return t;
            }
        }
        return WORD(0);
    };
    ASSERT_NE(Open(2), nullptr);
    for (const Case& c : cases) {
        for (auto [id, type] : types) {
            Set(id, type, id == 262 ? 8 : id == 263 ? 100 : id == 296 ? 514 : 0);
        }
        for (auto [id, value] : c.settings) {
            Set(id, typeOf(id), value);
        }
        Notify(PSN_SETACTIVE);
        const std::string zoom = "(" + std::to_string(c.zoom) + "%)";
        const std::u16string expected = std::u16string(u"A4") +
                                        (c.settings.size() == 1 && c.settings[0].first == 262
                                             ? u" "
                                             : u" on A3 ") +
                                        std::u16string(zoom.begin(), zoom.end());
        EXPECT_EQ(Text(3838), expected) << c.what;
    }
}

using ShippedMarginDialog = ShippedPage;

// The margins run from 42 to 1000 (0.1 mm): 4.2 to 100.0 mm, 0.165 to 3.937 inches; the
// margin shown is the smallest, 4.2 mm or 0.165 inches.
TEST_F(ShippedMarginDialog, LabelsAndMarginsFollowTheUnitRadioPairAtOnce) {
    constexpr LONG kMillimetre = 1674, kInch = 1690;
    const struct {
        LONG range, unit, edit;
        const char16_t* name;
    } sides[] = {
        {1665, 1668, 1666, u"Left Margin"},
        {1680, 1683, 1681, u"Right Margin"},
        {1675, 1678, 1676, u"Top Margin"},
        {1685, 1688, 1686, u"Bottom Margin"},
    };
    const struct {
        LONG click;
        WORD unit;
        const char16_t *range, *unitName, *margin;
    } steps[] = {
        {0, 0, u" 4.2 to 100.0 mm:", u"mm", u"4.2"},
        {kInch, 1, u" 0.17 to 3.94 inch:", u"inch", u"0.17"},
        {kMillimetre, 0, u" 4.2 to 100.0 mm:", u"mm", u"4.2"},
    };
    ASSERT_NE(Open(28), nullptr);
    for (const auto& step : steps) {
        if (step.click) {
            Click(step.click);
        }
        EXPECT_EQ(ui.unit, step.unit) << step.click;
        EXPECT_EQ(IsDlgButtonChecked(page, kInch), UINT(step.unit == 1 ? BST_CHECKED : BST_UNCHECKED));
        EXPECT_EQ(IsDlgButtonChecked(page, kMillimetre),
                  UINT(step.unit == 0 ? BST_CHECKED : BST_UNCHECKED));
        for (const auto& side : sides) {
            EXPECT_EQ(Text(side.range), std::u16string(side.name) + step.range) << step.click;
            EXPECT_EQ(Text(side.unit), step.unitName) << side.unit;
            EXPECT_EQ(Text(side.edit), step.margin) << side.edit;
        }
    }
}

// ---- the web page ---------------------------------------------------------------

class WebPage : public UnitsPage {
  protected:
    void SetUp() override {
        UnitsPage::SetUp();
        log_ = HostFile("qkmobq.log");
        script_ = HostFile("qkmobq.script");
        setenv("VAST_QKMOBQ_LOG", log_.c_str(), 1);
        setenv("VAST_QKMOBQ_SCRIPT", script_.c_str(), 1);
        SetText(8213, u"10.0.0.7");
    }
    void Script(const std::string& text) { std::ofstream(script_) << text; }
    std::vector<std::string> Calls() const {
        std::vector<std::string> lines;
        std::ifstream in(log_);
        for (std::string line; std::getline(in, line);) {
            lines.push_back(line);
        }
        return lines;
    }
    void Bidi(bool on) {
        auto p = Fixture(kPrinter);
        p.attributes = on ? 0x40u | PRINTER_ATTRIBUTE_ENABLE_BIDI : 0x40u;
        AddPrinter(p);
    }
    void InstallTool() {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Corvane\\WebTool\\TQ-X8050", 0,
                                  nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  LONG(ERROR_SUCCESS));
        const std::u16string path = u"C:\\Tools\\web.exe";
        ASSERT_EQ(RegSetValueExW(key, u"Path", 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                                 DWORD((path.size() + 1) * sizeof(WCHAR))),
                  LONG(ERROR_SUCCESS));
        RegCloseKey(key);
    }
    std::string log_, script_;
};

TEST_F(WebPage, ALocalBidiPrinterWithTheToolStartsTheTool) {
    Bidi(true);
    InstallTool();
    ASSERT_NE(Open(), nullptr);
    EXPECT_TRUE(dev_IsLocalBidiPrinter(printer_, set_));
    EXPECT_EQ(dev_OpenWebPage(page_), 1);
    const auto started = vast::testing::CreateProcessCalls();
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].commandLine, u"\"C:\\Tools\\web.exe\" /L:Vast Color");
    EXPECT_EQ(started[0].showWindow, SW_SHOWNORMAL);
    EXPECT_TRUE(vast::testing::ShellExecuteCalls().empty());
    EXPECT_TRUE(Calls().empty()); // no device query
}

TEST_F(WebPage, WithoutToolOrBidiTheDeviceQueryFindsThePage) {
    for (int variant = 0; variant < 2; ++variant) {
        SCOPED_TRACE(variant ? "tool, no bidirectional support" : "bidirectional, no tool");
        std::filesystem::remove(log_);
        Bidi(variant == 0);
        if (variant == 1) {
            InstallTool();
        }
        Script("value:_QKMOBQ_NetworkAddress=192.168.1.20\n");
        if (!page_) {
            ASSERT_NE(Open(), nullptr);
        }
        const size_t before = vast::testing::ShellExecuteCalls().size();
        EXPECT_EQ(dev_OpenWebPage(page_), 1);
        EXPECT_TRUE(vast::testing::CreateProcessCalls().empty());
        const auto shown = vast::testing::ShellExecuteCalls();
        ASSERT_EQ(shown.size(), before + 1);
        EXPECT_EQ(shown.back().verb, u"open");
        EXPECT_EQ(shown.back().file, u"http://192.168.1.20/");
        const std::vector<std::string> expected = {
            "OpenDevice MOBQ.INI|X8050.MOB|0",
            "SetAttribute _QKMOBQ_LangId=1033",
            "SetAttribute _QKMOBQ_Mode=2",
            "SetAttribute _QKMOBQ_EWSTryAddress=10.0.0.7",
            "SelectDevice USB001|TQ-X8050|X8050 web",
            "GetValueString _QKMOBQ_NetworkAddress",
            "CloseDevice",
        };
        EXPECT_EQ(Calls(), expected);
    }
}

// A printer with no last known address gives the library none to try.
TEST_F(WebPage, NoLastAddressIsNoAddressToTry) {
    SetText(8213, u"");
    Script("value:_QKMOBQ_NetworkAddress=192.168.1.20\n");
    ASSERT_NE(Open(), nullptr);
    EXPECT_EQ(dev_OpenWebPage(page_), 1);
    const std::vector<std::string> expected = {
        "OpenDevice MOBQ.INI|X8050.MOB|0",
        "SetAttribute _QKMOBQ_LangId=1033",
        "SetAttribute _QKMOBQ_Mode=2",
        "SelectDevice USB001|TQ-X8050|X8050 web",
        "GetValueString _QKMOBQ_NetworkAddress",
        "CloseDevice",
    };
    EXPECT_EQ(Calls(), expected);
}

TEST_F(WebPage, AToolThatDoesNotStartLeavesTheDeviceQuery) {
    Bidi(true);
    InstallTool();
    Script("value:_QKMOBQ_NetworkAddress=printer.example\n");
    ASSERT_NE(Open(), nullptr);
    vast::testing::SetCreateProcessError(ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(dev_OpenWebPage(page_), 1);
    vast::testing::SetCreateProcessError(0);
    EXPECT_EQ(vast::testing::CreateProcessCalls().size(), 1u);
    const auto shown = vast::testing::ShellExecuteCalls();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].file, u"http://printer.example/");
}

TEST_F(WebPage, ModelFlagsAddTheirAttributes) {
    ASSERT_NE(Open(), nullptr);
    DEVQUERYPARAMS params = {};
    ASSERT_TRUE(dev_BuildQueryParams(set_, u"USB001", u"TQ-X8050", u"Vast Color", &params));
    EXPECT_FALSE(params.snmpVersion);
    EXPECT_FALSE(params.communityName);
    params.snmpVersion = TRUE;   // as capability flag -65476 sets it
    params.communityName = TRUE; // -65487
    Set(8214, 8, 2);
    SetText(8212, u"public");
    const CSTCONTEXT settings = {set_, &dm_, &dd_};
    // The information mode sends no address to try.
    DEVQUERY* query = dev_OpenDeviceQuery(&params, &settings, page_, DEV_QUERY_INFO, u"10.0.0.7");
    ASSERT_NE(query, nullptr);
    dev_CloseDeviceQuery(query);
    dev_FreeQueryParams(&params);
    const std::vector<std::string> expected = {
        "OpenDevice MOBQ.INI|X8050.MOB|0",
        "SetAttribute _QKMOBQ_LangId=1033",
        "SetAttribute _QKMOBQ_Mode=1",
        "SetAttribute _QKMOBQ_SNMPVersion=2",
        "SetAttribute _QKMOBQ_CommunityName=public",
        "SelectDevice USB001|TQ-X8050|X8050 web",
        "CloseDevice",
    };
    EXPECT_EQ(Calls(), expected);
}

TEST_F(WebPage, AnswersThatCannotBeUsedOpenNothingAndCloseTheDevice) {
    ASSERT_NE(Open(), nullptr);
    struct Case {
        const char* what;
        std::string script;
        bool read;   // GetValueString asked
        bool opened; // a device was opened (so closed)
    };
    const Case cases[] = {
        {"256 characters", "value:_QKMOBQ_NetworkAddress=" + std::string(256, '1') + "\n", true, true},
        {"a path in the address", "value:_QKMOBQ_NetworkAddress=evil.example/x?y\n", true, true},
        {"a quote in the address", "value:_QKMOBQ_NetworkAddress=a\" b\n", true, true},
        {"no address", "", true, true},
        {"not selected", "select=5\nvalue:_QKMOBQ_NetworkAddress=1.2.3.4\n", false, true},
        {"not opened", "open=0\n", false, false},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(log_);
        Script(c.script);
        EXPECT_EQ(dev_OpenWebPage(page_), 0) << c.what;
        const auto calls = Calls();
        size_t asked = 0, closed = 0;
        for (const std::string& line : calls) {
            asked += line.rfind("GetValueString", 0) == 0;
            closed += line == "CloseDevice";
        }
        EXPECT_EQ(asked, c.read ? 1u : 0u) << c.what;
        EXPECT_EQ(closed, c.opened ? 1u : 0u) << c.what;
    }
    EXPECT_TRUE(vast::testing::ShellExecuteCalls().empty());
    // 255 characters are read.
    std::filesystem::remove(log_);
    Script("value:_QKMOBQ_NetworkAddress=" + std::string(255, '7') + "\n");
    EXPECT_EQ(dev_OpenWebPage(page_), 1);
}

TEST_F(WebPage, ASecondLibraryPathIsNeverLoaded) {
    ASSERT_NE(Open(), nullptr);
    // The same library under another folder: loadable, but not the one the
    // first query named.
    std::filesystem::create_directories(HostFile("c/drv2"));
    std::filesystem::create_symlink(vast::testing::LibraryDir() + "/libqkmobq.so",
                                    HostFile("c/drv2/libqkmobq.so"));
    DEVQUERYPARAMS params = {};
    ASSERT_TRUE(dev_BuildQueryParams(set_, u"USB001", u"TQ-X8050", u"Vast Color", &params));
    EXPECT_STREQ(params.library, "C:\\drv\\QKMOBQ.DLL");
    const CSTCONTEXT settings = {set_, &dm_, &dd_};
    DEVQUERY* first = dev_OpenDeviceQuery(&params, &settings, page_, DEV_QUERY_PAGE, nullptr);
    ASSERT_NE(first, nullptr);
    dev_CloseDeviceQuery(first);
    std::filesystem::remove(log_);
    GlobalFree(params.library);
    params.library = ui_ToAnsi(u"C:\\drv2\\QKMOBQ.DLL");
    EXPECT_EQ(dev_OpenDeviceQuery(&params, &settings, page_, DEV_QUERY_PAGE, nullptr), nullptr);
    EXPECT_TRUE(Calls().empty());
    dev_FreeQueryParams(&params);
}

// Answers are taken only below 256 characters, in whatever code page: the
// conversion lands in the caller's buffer, and a longer answer, however
// long, is refused without being read to its end.
TEST_F(WebPage, AnswersAreTakenWithinTheirBuffer) {
    ASSERT_NE(Open(), nullptr);
    const std::string hiragana = "\x82\xA0"; // U+3042 in code page 932
    struct Case {
        const char* what;
        UINT codePage;
        std::string answer;
        std::u16string read; // empty: not read
    };
    std::string dbcs255, dbcs256;
    for (int i = 0; i < 255; ++i) {
        dbcs255 += hiragana;
    }
    dbcs256 = dbcs255 + hiragana;
    const Case cases[] = {
        {"255 bytes", 1252, std::string(255, 'a'), std::u16string(255, u'a')},
        {"256 bytes", 1252, std::string(256, 'a'), u""},
        {"a megabyte", 1252, std::string(1 << 20, 'a'), u""},
        {"255 double-byte characters", 932, dbcs255, std::u16string(255, u'\u3042')},
        {"256 double-byte characters", 932, dbcs256, u""},
    };
    DEVQUERYPARAMS params = {};
    ASSERT_TRUE(dev_BuildQueryParams(set_, u"USB001", u"TQ-X8050", u"Vast Color", &params));
    const CSTCONTEXT settings = {set_, &dm_, &dd_};
    for (const Case& c : cases) {
        ASSERT_TRUE(vast::testing::SetAnsiCodePage(c.codePage));
        Script("value:_QKMOBQ_NetworkAddress=" + c.answer + "\n");
        DEVQUERY* query = dev_OpenDeviceQuery(&params, &settings, page_, DEV_QUERY_PAGE, nullptr);
        ASSERT_NE(query, nullptr) << c.what;
        std::vector<WCHAR> out(DEV_TEXT_CHARS, u'#');
        EXPECT_EQ(dev_ReadValue(query, u"_QKMOBQ_NetworkAddress", out.data(), DEV_TEXT_CHARS),
                  c.read.empty() ? 0 : 1)
            << c.what;
        EXPECT_EQ(std::u16string(out.data()), c.read) << c.what;
        dev_CloseDeviceQuery(query);
    }
    ASSERT_TRUE(vast::testing::SetAnsiCodePage(1252));
    dev_FreeQueryParams(&params);
}

// The library path is bounded: a path of 260 characters loads nothing and
// is not remembered, so the next query of 259 characters loads its library.
TEST_F(WebPage, ALibraryPathOfMoreThan259CharactersLoadsNothing) {
    ASSERT_NE(Open(), nullptr);
    DEVQUERYPARAMS params = {};
    ASSERT_TRUE(dev_BuildQueryParams(set_, u"USB001", u"TQ-X8050", u"Vast Color", &params));
    const CSTCONTEXT settings = {set_, &dm_, &dd_};
    // "C:\" + folder + "\QKMOBQ.DLL": the folder's length makes the path's.
    auto place = [&](size_t pathChars) {
        const std::string folder(pathChars - 14, 'd');
        std::filesystem::create_directories(HostFile("c/" + folder));
        std::filesystem::create_symlink(vast::testing::LibraryDir() + "/libqkmobq.so",
                                        HostFile("c/" + folder + "/libqkmobq.so"));
        return "C:\\" + folder + "\\QKMOBQ.DLL";
    };
    const std::string tooLong = place(260), longest = place(259);
    ASSERT_EQ(tooLong.size(), 260u);
    GlobalFree(params.library);
    params.library = static_cast<LPSTR>(GlobalAlloc(GPTR, tooLong.size() + 1));
    std::memcpy(params.library, tooLong.c_str(), tooLong.size() + 1);
    EXPECT_EQ(dev_OpenDeviceQuery(&params, &settings, page_, DEV_QUERY_PAGE, nullptr), nullptr);
    EXPECT_TRUE(Calls().empty());
    params.library[longest.size()] = 0;
    std::memcpy(params.library, longest.c_str(), longest.size());
    DEVQUERY* query = dev_OpenDeviceQuery(&params, &settings, page_, DEV_QUERY_PAGE, nullptr);
    ASSERT_NE(query, nullptr);
    dev_CloseDeviceQuery(query);
    EXPECT_EQ(Calls().front(), "OpenDevice MOBQ.INI|X8050.MOB|0");
    dev_FreeQueryParams(&params);
}

// A library that lacks one of the entry points is given no call at all,
// and the page is not opened.
TEST_F(WebPage, ALibraryLackingAnEntryPointIsNotUsed) {
    std::filesystem::remove(HostFile("c/drv/libqkmobq.so"));
    std::filesystem::create_symlink(vast::testing::LibraryDir() + "/libqkmobqpartial.so",
                                    HostFile("c/drv/libqkmobq.so"));
    ASSERT_NE(Open(), nullptr);
    EXPECT_EQ(dev_OpenWebPage(page_), 0);
    EXPECT_TRUE(Calls().empty());
    EXPECT_TRUE(vast::testing::ShellExecuteCalls().empty());
    WCHAR address[DEV_TEXT_CHARS] = {};
    const CSTCONTEXT settings = {set_, &dm_, &dd_};
    EXPECT_EQ(dev_GetNetworkAddress(page_, &settings, u"USB001", u"TQ-X8050", u"Vast Color", nullptr,
                                    address, DEV_TEXT_CHARS),
              0);
    EXPECT_TRUE(Calls().empty());
}

// The web tool counts as installed only with its key for the model (a
// model name of at most 99 characters) and a text value naming its path
// that fits the caller's room.
TEST_F(WebPage, TheToolIsInstalledOnlyWithItsKeyAndPath) {
    const std::u16string longModel(100, u'M');
    auto write = [](const std::u16string& model, DWORD type, const std::u16string& path) {
        HKEY key = nullptr;
        const std::u16string keyPath = u"SOFTWARE\\Corvane\\WebTool\\" + model;
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, keyPath.c_str(), 0, nullptr, 0,
                                  KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  LONG(ERROR_SUCCESS));
        ASSERT_EQ(RegSetValueExW(key, u"Path", 0, type, reinterpret_cast<const BYTE*>(path.c_str()),
                                 DWORD((path.size() + 1) * sizeof(WCHAR))),
                  LONG(ERROR_SUCCESS));
        RegCloseKey(key);
    };
    WCHAR path[MAX_PATH] = {};
    EXPECT_FALSE(dev_GetWebToolPath(u"TQ-X8050", path, MAX_PATH)); // no key
    write(u"TQ-X8050", REG_SZ, u"C:\\Tools\\web.exe");
    ASSERT_TRUE(dev_GetWebToolPath(u"TQ-X8050", path, MAX_PATH));
    EXPECT_EQ(std::u16string(path), u"C:\\Tools\\web.exe");
    EXPECT_FALSE(dev_GetWebToolPath(u"TQ-X8050", path, 16)); // 16 characters need 17
    EXPECT_FALSE(dev_GetWebToolPath(u"TQ-X9000", path, MAX_PATH));
    write(u"TQ-X8050", REG_EXPAND_SZ, u"C:\\Tools\\web.exe");
    EXPECT_FALSE(dev_GetWebToolPath(u"TQ-X8050", path, MAX_PATH));
    write(longModel, REG_SZ, u"C:\\Tools\\web.exe");
    EXPECT_FALSE(dev_GetWebToolPath(longModel.c_str(), path, MAX_PATH));
    write(longModel.substr(1), REG_SZ, u"C:\\Tools\\web.exe");
    EXPECT_TRUE(dev_GetWebToolPath(longModel.substr(1).c_str(), path, MAX_PATH));
}

TEST_F(WebPage, StatusPortsAndCustomMediaNames) {
    struct Case {
        const char16_t* port;
        BOOL withFlags, plain;
    };
    // The model has capability bits 59 (QKUSB) and 65 (LPT).
    const Case cases[] = {
        {u"LPT1:", TRUE, FALSE},  {u"lpt3:", TRUE, FALSE},  {u"LPT4:", FALSE, FALSE},
        {u"USB001", TRUE, TRUE},  {u"usb7", TRUE, TRUE},    {u"QKUSB01", TRUE, FALSE},
        {u"COM1:", FALSE, FALSE}, {u"10.0.0.7", FALSE, FALSE},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(dev_IsStatusPort(set_, c.port), c.withFlags) << std::u16string(c.port).size();
        EXPECT_EQ(dev_IsStatusPort(nullptr, c.port), c.plain);
    }
    for (DWORD code : {12u, 13u, 15u, 17u, 18u}) {
        WORD id = 0;
        EXPECT_EQ(dev_GetCustomMediaNameId(code, &id), code >= 13 && code <= 17 ? 1 : 0) << code;
        EXPECT_EQ(id, code >= 13 && code <= 17 ? WORD(6401 + code - 13) : 0) << code;
    }
}

} // namespace
