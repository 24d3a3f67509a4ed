// List, combo and edit controls on a test page of their own (records and
// template here, the model LISTEDIT generated for them): numbers typed into
// edits and their stored form, the range message, two sheets in different
// units, lists filled by value state and by setting, the combo's selection
// notifications, free text against a rule set and in Base64, the fill and
// draw callbacks, keys in a list of settings and the stepping of message
// 2532. Where the change of a setting itself is asserted the test runs once
// the constraint-checked change is in the library (it skips while that
// entry point answers "not implemented").
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "../../common/tests/printer_fixture.h"
#include "../../platform/tests/dialog_bytes.h"
#include "common/services/b64.h"
#include "ui/devmode/dm_validate.h"
#include "ui/sheet/change.h"
#include "ui/sheet/dispatch.h"
#include "ui/sheet/listedit.h"
#include "ui/util/cnf.h"
#include "ui/util/uihelp.h"
#include "ui/util/util.h"
#include "vast/platform_testing.h"
#include "vast/platform_testing_services.h"
#include "vast/platform_testing_windows.h"

namespace {

constexpr LONG kModal = 7;
constexpr WORD kTemplate = 9011;
constexpr LONG kZoomEdit = 2001, kWidthEdit = 2002, kValueList = 2003, kComboBox = 2004,
               kSettingList = 2005, kUserEdit = 2006, kUserCombo = 2007;

// The zoom edit's format is chosen by each test (the record points to this
// pointer); the sheet copies it at first use.
const NUMFMT kTwoDecimals = {2, 0};
const TEXTRULE kRule445 = {nullptr, nullptr, nullptr, nullptr, 445};
const EDITFMT kZoomDefault = {EDIT_NUMERIC | EDIT_FIXED_POINT, 8, &kRule445, &kTwoDecimals,
                              EDIT_EVENT_KILLACTIVE, nullptr};
const EDITFMT* g_zoomFormat = &kZoomDefault;

// The width edit: a length in the sheet's unit, one decimal as declared.
const NUMFMT kOneDecimal = {1, 0};
const EDITFMT kWidthFormat = {EDIT_NUMERIC | EDIT_FIXED_POINT | EDIT_LENGTH, 10, nullptr,
                              &kOneDecimal, 0, nullptr};
const EDITFMT* const kWidthFormatPtr = &kWidthFormat;

// The user name: free text of lower-case letters (string 9990 of the test
// texts), its range message 737; each test chooses the flags.
const WORD kLowerCase[] = {9990, 0};
const TEXTRULE kRule737 = {kLowerCase, nullptr, nullptr, nullptr, 737};
const EDITFMT kUserDefault = {EDIT_FREE_TEXT, 20, &kRule737, nullptr, EDIT_EVENT_KILLACTIVE,
                              nullptr};
const EDITFMT* g_userFormat = &kUserDefault;

const LISTFMT kValues = {LIST_MODE_VALUES, 0, 0, 0, nullptr, nullptr, nullptr};
// A combo box with an edit part over the user name, read as the user edit.
const LISTFMT kUserComboFormat = {LIST_MODE_VALUES, 0, LIST_EDIT_PART, 0, &kUserDefault, nullptr,
                                  nullptr};
const LISTFMT kSettings = {LIST_MODE_SETTINGS, LIST_TEXT_TAB, LIST_NAME | LIST_APPEND_VALUE, 0,
                           nullptr, nullptr, nullptr};

const DWORD kZoom[] = {263 | (1u << 16)};
const DWORD kWidth[] = {1863 | (1u << 16)};
const DWORD kSource[] = {13 | (3u << 16)};
const DWORD kUser[] = {5129 | (1u << 16)};
const DWORD kThree[] = {13 | (1u << 16), 16 | (1u << 16), 4101 | (1u << 16)};

const CTRLINFO kRecords[] = {
    {kZoomEdit, 1, kZoom, 4, ctl_EditProc, &g_zoomFormat, CTL_ID_NONE, -3, nullptr},
    {kWidthEdit, 1, kWidth, 4, ctl_EditProc, &kWidthFormatPtr, CTL_ID_NONE, -3, nullptr},
    {kValueList, 1, kSource, 2, ctl_ListProc, &kValues, CTL_ID_NONE, -3, nullptr},
    {kComboBox, 1, kSource, 1, ctl_ComboProc, &kValues, CTL_ID_NONE, -3, nullptr},
    {kSettingList, 3, kThree, 2, ctl_ListProc, &kSettings, CTL_ID_NONE, -3, nullptr},
    {kUserEdit, 1, kUser, 4, ctl_EditProc, &g_userFormat, CTL_ID_NONE, -3, nullptr},
    {kUserCombo, 1, kUser, 1, ctl_ComboProc, &kUserComboFormat, CTL_ID_NONE, -3, nullptr},
};
constexpr DWORD kCount = sizeof(kRecords) / sizeof(kRecords[0]);
const CTRLINFO& Record(LONG id) {
    return *ctl_FindById(kRecords, kCount, id);
}

std::vector<BYTE> PageTemplate() {
    const DWORD list = kChild | LBS_NOTIFY | LBS_WANTKEYBOARDINPUT | WS_VSCROLL;
    return Template({
        {kEdit, kChild | WS_TABSTOP, kZoomEdit, 5, 5, 60, 12, u""},
        {kEdit, kChild | WS_TABSTOP, kWidthEdit, 5, 20, 60, 12, u""},
        {kList, list, kValueList, 5, 35, 80, 60, u""},
        {kCombo, kChild | CBS_DROPDOWNLIST | WS_VSCROLL, kComboBox, 90, 35, 80, 60, u""},
        {kList, list, kSettingList, 5, 100, 160, 60, u""},
        {kEdit, kChild | WS_TABSTOP, kUserEdit, 5, 165, 100, 12, u""},
        {kCombo, kChild | CBS_DROPDOWN | WS_VSCROLL, kUserCombo, 110, 165, 80, 60, u""},
    });
}

INT_PTR CALLBACK ModalProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    return page_RunDialogProc(h, m, w, l, kModal, PAGE_CLASS_MODAL);
}

using SheetLists = std::remove_pointer_t<decltype(SHEETCTX::lists)>;

struct TestSheet {
    UISTATE ui = {};
    SheetLists lists = {};
    SHEETCTX sheet = {};
    HWND page = nullptr;
};

std::u16string Text(HWND control) {
    WCHAR text[256] = {};
    GetWindowTextW(control, text, 256);
    return text;
}

std::vector<std::u16string> Items(HWND control, bool combo) {
    std::vector<std::u16string> items;
    const LRESULT count = SendMessageW(control, combo ? CB_GETCOUNT : LB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
        WCHAR text[256] = {};
        SendMessageW(control, combo ? CB_GETLBTEXT : LB_GETTEXT, WPARAM(i),
                     reinterpret_cast<LPARAM>(text));
        items.emplace_back(text);
    }
    return items;
}

class ListEdit : public vast::testing::SettingsTest {
  protected:
    std::string Model() const override { return "LISTEDIT"; }
    std::u16string DataFile() const override { return u"LISTEDIT.DDD"; }

    void SetUp() override {
        SettingsTest::SetUp();
        namespace fs = std::filesystem;
        // The test texts name their id and arguments; the message caption
        // is added where the resource file does not have it yet.
        std::ifstream in(fs::path(vast::testing::BinaryDir()) / "share" / "vastres" / "test" /
                         "vastres.vrb.strings");
        std::stringstream strings;
        strings << in.rdbuf();
        std::string all = strings.str();
        if (all.find("\n265=") == std::string::npos) {
            all += "265=[265]\n";
        }
        all += "9990=61,7A\n";
        ASSERT_TRUE(vast::testing::SetModuleStrings(ui_GetResourceModule(), all));
        const std::vector<BYTE> bytes = PageTemplate();
        std::ofstream(HostFile("c/drv/vastres.vrb.5." + std::to_string(kTemplate) + ".bin"),
                      std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        Set(263, 2, 100);
        Set(1863, 3, 2100);
        table_.optionCache = ui_ListCreate();
        set_ctls_ = PAGECTLS{kRecords, kCount, 0, nullptr, nullptr, 0};
        table_.slots[kModal] = &set_ctls_;
        g_zoomFormat = &kZoomDefault;
        g_userFormat = &kUserDefault;
        PutText(u"guest");
        vast::testing::ClearMessageBoxes();
    }
    void TearDown() override {
        for (TestSheet* s : {&a_, &b_}) {
            if (s->page) {
                // The page's reset frees the controls' scratch records.
                s->ui.applyResetDone = 1;
                Notify(s->page, PSN_RESET);
                for (UILIST* list : s->sheet.scratch) {
                    EXPECT_EQ(list_Count(list), 0);
                }
                page_ReleaseCaches(s->page, kRecords, kCount);
                DestroyWindow(s->page);
            }
            for (UILIST*& list : s->sheet.scratch) {
                ui_ListFree(&list);
            }
            ui_ListFree(&s->lists.runtime);
            ui_ListFree(&s->lists.items);
        }
        ui_ListFree(&table_.optionCache);
        SettingsTest::TearDown();
    }
    HMODULE Resources() const { return ui_GetResourceModule(); }
    HWND Open(TestSheet& s, WORD unit = 0) {
        s.ui.ddd = set_;
        s.ui.printer = printer_;
        s.ui.mayModify = 1;
        s.ui.kind = SHEET_KIND_DOCUMENT;
        s.ui.pageTable = &table_;
        s.ui.initialWarningsDone = 1;
        s.ui.unit = unit;
        s.ui.localeUnit = unit;
        s.lists.runtime = ui_ListCreate();
        s.lists.items = ui_ListCreate();
        for (UILIST*& list : s.sheet.scratch) {
            list = ui_ListCreate();
        }
        s.sheet.ui = &s.ui;
        s.sheet.working.devmode = reinterpret_cast<BYTE*>(&dm_);
        s.sheet.working.devData = reinterpret_cast<BYTE*>(&dd_);
        s.sheet.lists = &s.lists;
        s.page = CreateDialogParamW(Resources(), MAKEINTRESOURCEW(kTemplate), nullptr, ModalProc,
                                    reinterpret_cast<LPARAM>(&s.sheet));
        return s.page;
    }
    static LRESULT Notify(HWND page, UINT code) {
        PSHNOTIFY n = {};
        n.hdr.hwndFrom = GetParent(page);
        n.hdr.code = code;
        return SendMessageW(page, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&n));
    }
    PAGECTX Context(const TestSheet& s) {
        PAGECTX context = {};
        pctx_Init(&context, s.page, kModal, PAGE_CLASS_MODAL);
        return context;
    }
    void PutText(const char16_t* text) {
        LPCWSTR p = text;
        ASSERT_EQ(item_SetValue(5129, &dm_, &dd_, ITEMTYPE_STRING,
                                DWORD((std::u16string(text).size() + 1) * 2), &p),
                  ITEM_OK);
    }
    std::u16string StoredUser() {
        WORD type = 0;
        DWORD size = 0;
        ULONG_PTR value = 0;
        EXPECT_EQ(item_GetValue(5129, &dm_, &dd_, &type, &size, &value), ITEM_OK);
        return value ? std::u16string(reinterpret_cast<LPCWSTR>(value)) : std::u16string();
    }
    DWORD Value(WORD id) {
        WORD type = 0;
        DWORD size = 0;
        ULONG_PTR value = 0;
        EXPECT_EQ(item_GetValue(id, &dm_, &dd_, &type, &size, &value), ITEM_OK);
        return DWORD(value);
    }

    PAGETABLE table_ = {};
    PAGECTLS set_ctls_ = {};
    TestSheet a_, b_;
};

TEST(ListEditSlots, MessageStepsThroughSlot26OnEveryPageClass) {
    for (DWORD pageClass : {PAGE_CLASS_TAB, PAGE_CLASS_SUBSHEET, PAGE_CLASS_MODAL}) {
        SLOTHANDLER handler = nullptr;
        DWORD slot = 0;
        ASSERT_TRUE(page_LookupHandler(PM_CYCLEVALUE, 0, 0, pageClass, &handler, &slot));
        EXPECT_EQ(slot, 26u);
        EXPECT_EQ(handler, page_OnCycleValue) << pageClass;
    }
}

TEST_F(ListEdit, TypedNumbersParseIntoTheirShownValue) {
    ASSERT_NE(Open(a_), nullptr);
    PAGECTX context = Context(a_);
    const CTRLINFO& zoom = Record(kZoomEdit);
    HWND edit = GetDlgItem(a_.page, kZoomEdit);
    struct Case {
        WORD flags;
        DWORD decimals;
        const char16_t* text;
        LONG result;
        LONG value;
    };
    constexpr WORD F = EDIT_NUMERIC | EDIT_FIXED_POINT;
    const Case cases[] = {
        {F, 2, u"12.34", 0, 1234},
        {F, 2, u"12.345", -2, 10000}, // surplus decimals: one above the highest
        {F | EDIT_DROP_DECIMALS, 2, u"12.345", 0, 1234},
        {F | EDIT_SNAP_HALF, 1, u"2.7", 0, 25},
        {F | EDIT_SNAP_HALF, 1, u"2.3", 0, 20},
        {F | EDIT_SNAP_HALF, 1, u"2.5", 0, 25},
        {F | EDIT_SNAP_HALF, 2, u"2.37", 0, 207}, // later decimals stay
        {F, 2, u"-1.5", 0, -150},
        {F, 2, u"12", 0, 1200},
        {F, 2, u".5", 0, 50},
        {F, 2, u"1.2.3", -2, 10000},
        {F, 2, u"-", -2, 10000},
        {F, 2, u"123456789", 0, 1234567800}, // its change cut it to 8 characters
        {EDIT_NUMERIC, 0, u"250", 0, 250},
        {EDIT_NUMERIC, 0, u"abc", -2, 10000},
        {EDIT_NUMERIC, 0, u"", -2, 10000},
        {EDIT_NUMERIC, 0, u"2.5", -2, 10000},
    };
    for (const Case& c : cases) {
        const NUMFMT number = {c.decimals, 0};
        const EDITFMT format = {c.flags, 8, &kRule445, &number, 0, nullptr};
        SetWindowTextW(edit, c.text);
        ctl_FreeEditScratch(&context, &zoom); // the next use copies this format
        LONG value = -7;
        LPWSTR text = nullptr;
        EXPECT_EQ(ctl_ReadEditValue(&context, &zoom, &value, &text, &format, TRUE), c.result)
            << std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text));
        EXPECT_EQ(value, c.value)
            << std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text));
        EXPECT_EQ(text, nullptr); // numbers hand back no text
    }
    ctl_FreeEditScratch(&context, &zoom);
    EXPECT_TRUE(vast::testing::MessageBoxTranscript().empty());
}

TEST_F(ListEdit, ReadValuesGoToStoredFormOrShowTheRangeMessage) {
    ASSERT_NE(Open(a_), nullptr);
    PAGECTX context = Context(a_);
    const CTRLINFO& zoom = Record(kZoomEdit);
    HWND edit = GetDlgItem(a_.page, kZoomEdit);
    EXPECT_EQ(Text(edit), u"1.00"); // stored 100, two decimals

    SetWindowTextW(edit, u"12.34");
    EDITREAD read = {&context, &zoom, TRUE, 0, nullptr};
    EXPECT_EQ(ctl_EditRead(&read, g_zoomFormat), 1);
    EXPECT_EQ(read.value, 1234);
    EXPECT_TRUE(vast::testing::MessageBoxTranscript().empty());

    // Refused: three decimals, a value above the range, no number. Each
    // shows the range message (lowest and highest as shown) and the stored
    // value again.
    for (const char16_t* typed : {u"12.345", u"100.00", u"x"}) {
        vast::testing::ClearMessageBoxes();
        SetWindowTextW(edit, typed);
        read = {&context, &zoom, TRUE, 0, nullptr};
        EXPECT_EQ(ctl_EditRead(&read, g_zoomFormat), 2);
        const auto boxes = vast::testing::MessageBoxTranscript();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, u"[445 Zoom 0.01 99.99]");
        EXPECT_EQ(boxes[0].caption, u"[265]");
        EXPECT_EQ(boxes[0].type & MB_ICONMASK, UINT(MB_ICONWARNING));
        EXPECT_EQ(Text(edit), u"1.00");
    }
    // A disabled control passes untouched.
    EnableWindow(edit, FALSE);
    SetWindowTextW(edit, u"x");
    read = {&context, &zoom, TRUE, 0, nullptr};
    EXPECT_EQ(ctl_EditRead(&read, g_zoomFormat), 3);
    EXPECT_EQ(ctl_EditCheck(&context, WM_COMMAND, &zoom, g_zoomFormat, TRUE), 3);
}

TEST_F(ListEdit, RangeMessagesByTheRuleSetsId) {
    ASSERT_NE(Open(a_), nullptr);
    PAGECTX context = Context(a_);
    const CTRLINFO& zoom = Record(kZoomEdit);
    struct Case {
        LONG id;
        const char16_t* text;
    };
    const Case cases[] = {
        {425, u"[425 Zoom 1 9999 4999]"}, {445, u"[445 Zoom 1 9999]"},
        {447, u"[447 Zoom 1 9999]"},      {743, u"[743 Zoom 1 9999]"},
        {737, u"[737 Zoom 9999]"},        {738, u"[738 Zoom 1 9999]"},
        {391, u"[391]"}, // any other id: the string as it stands
    };
    const NUMFMT plain = {0, 0};
    for (const Case& c : cases) {
        vast::testing::ClearMessageBoxes();
        const TEXTRULE rule = {nullptr, nullptr, nullptr, nullptr, c.id};
        const EDITFMT format = {EDIT_NUMERIC, 8, &rule, &plain, 0, nullptr};
        ctl_FreeEditScratch(&context, &zoom);
        ctl_ShowRangeMessage(&context, &zoom, &format);
        const auto boxes = vast::testing::MessageBoxTranscript();
        ASSERT_EQ(boxes.size(), 1u) << c.id;
        EXPECT_EQ(boxes[0].text, c.text);
        EXPECT_EQ(boxes[0].caption, u"[265]");
    }
    ctl_FreeEditScratch(&context, &zoom);
}

// The same edits over the default model, whose zoom and custom width are
// range features (lowest, highest, step, then the default): each is bounded
// by its own range, with no list read as one by the test.
class ListEditOnTheDefaultModel : public ListEdit {
  protected:
    std::string Model() const override { return "TQ-X8050"; }
    std::u16string DataFile() const override { return u"CVX8050.DDD"; }
};

TEST_F(ListEditOnTheDefaultModel, ZoomAndCustomWidthAreBoundedByTheirRanges) {
    static const NUMFMT whole = {0, 0};
    static const EDITFMT zoomFormat = {EDIT_NUMERIC, 8, &kRule445, &whole, EDIT_EVENT_KILLACTIVE,
                                       nullptr};
    g_zoomFormat = &zoomFormat;
    ASSERT_NE(Open(a_), nullptr);
    PAGECTX context = Context(a_);
    struct Case {
        LONG control;
        const char16_t* typed;
        LONG result; // of ctl_EditRead: 1 read, 2 refused with the range message
        LONG value;
        const char16_t* message;
    };
    const Case cases[] = {
        {kZoomEdit, u"400", 1, 400, nullptr},
        {kZoomEdit, u"25", 1, 25, nullptr},
        {kZoomEdit, u"401", 2, 0, u"[445 Zoom 25 400]"},
        {kZoomEdit, u"24", 2, 0, u"[445 Zoom 25 400]"},
        {kWidthEdit, u"90.0", 1, 900, nullptr},
        {kWidthEdit, u"297.0", 1, 2970, nullptr},
        {kWidthEdit, u"89.9", 2, 0, u"[700 Custom Width 90.0 297.0]"},
        {kWidthEdit, u"297.1", 2, 0, u"[700 Custom Width 90.0 297.0]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.typed, c.typed + std::char_traits<char16_t>::length(c.typed)));
        vast::testing::ClearMessageBoxes();
        SetWindowTextW(GetDlgItem(a_.page, c.control), c.typed);
        EDITREAD read = {&context, &Record(c.control), TRUE, 0, nullptr};
        EXPECT_EQ(ctl_EditRead(&read, c.control == kZoomEdit ? &zoomFormat : &kWidthFormat),
                  c.result);
        if (c.result == 1) {
            EXPECT_EQ(read.value, c.value);
        }
        // The width's format has no rule set of its own: the range
        // message explains the refusal.
        const auto boxes = vast::testing::MessageBoxTranscript();
        ASSERT_EQ(boxes.size(), c.message ? 1u : 0u);
        if (c.message) {
            EXPECT_EQ(boxes[0].text, c.message);
        }
    }
    for (LONG id : {kZoomEdit, kWidthEdit}) {
        ctl_FreeEditScratch(&context, &Record(id));
    }
}

TEST_F(ListEdit, EachSheetKeepsItsUnitInItsOwnCopyOfTheFormat) {
    ASSERT_NE(Open(a_, 0), nullptr);
    ASSERT_NE(Open(b_, 1), nullptr);
    // 2100 (0.1 mm): 210.0 mm, and 8.27 inch with the two decimals the
    // inch display takes.
    HWND widthA = GetDlgItem(a_.page, kWidthEdit);
    HWND widthB = GetDlgItem(b_.page, kWidthEdit);
    EXPECT_EQ(Text(widthA), u"210.0");
    EXPECT_EQ(Text(widthB), u"8.27");
    // The inch sheet changed nothing the millimetre sheet reads.
    PAGECTX a = Context(a_), b = Context(b_);
    const CTRLINFO& width = Record(kWidthEdit);
    ASSERT_TRUE(ctl_ShowEditValue(&a, &width, &kWidthFormat));
    EXPECT_EQ(Text(widthA), u"210.0");
    EXPECT_EQ(kOneDecimal.decimals, 1u);
    EXPECT_EQ(ctl_GetSheetEditFormat(&a, &width, &kWidthFormat)->number->decimals, 1u);
    EXPECT_EQ(ctl_GetSheetEditFormat(&b, &width, &kWidthFormat)->number->decimals, 2u);
    EXPECT_NE(ctl_GetSheetEditFormat(&a, &width, &kWidthFormat), &kWidthFormat);

    // Typed values come back in 0.1 mm.
    SetWindowTextW(widthA, u"215.5");
    EDITREAD read = {&a, &width, TRUE, 0, nullptr};
    EXPECT_EQ(ctl_EditRead(&read, &kWidthFormat), 1);
    EXPECT_EQ(read.value, 2155);
    SetWindowTextW(widthB, u"8.50");
    read = {&b, &width, TRUE, 0, nullptr};
    EXPECT_EQ(ctl_EditRead(&read, &kWidthFormat), 1);
    EXPECT_EQ(read.value, 2159);
}

TEST_F(ListEdit, LengthsConvertForTheSheetsUnit) {
    ASSERT_NE(Open(a_, 0), nullptr);
    ASSERT_NE(Open(b_, 1), nullptr);
    PAGECTX a = Context(a_), b = Context(b_);
    const CTRLINFO& width = Record(kWidthEdit);
    EDITFMT* copyA = ctl_GetSheetEditFormat(&a, &width, &kWidthFormat);
    EDITFMT* copyB = ctl_GetSheetEditFormat(&b, &width, &kWidthFormat);
    ASSERT_NE(copyA, nullptr);
    ASSERT_NE(copyB, nullptr);
    LONG out = 0;
    // Setting 268 in tenths: clamped in inch, the fixed-point flag follows
    // the unit.
    const SHORT offset = -15;
    EXPECT_EQ(units_ItemToDisplay(b_.page, UI_TO_SHOWN, 268, 2, &offset, &out, copyB), 1);
    EXPECT_EQ(out, -6);
    EXPECT_TRUE(copyB->flags & EDIT_FIXED_POINT);
    EXPECT_EQ(copyB->number->decimals, 1u);
    EXPECT_EQ(units_ItemToDisplay(a_.page, UI_TO_SHOWN, 268, 2, &offset, &out, copyA), 1);
    EXPECT_EQ(out, -15);
    EXPECT_FALSE(copyA->flags & EDIT_FIXED_POINT);
    EXPECT_EQ(copyA->number->decimals, 0u);
    // Only the low word is converted for 1863; 460 converts all 32 bits.
    const LONG packed = (5 << 16) | 2100;
    EXPECT_EQ(units_ItemToDisplay(b_.page, UI_TO_SHOWN, 1863, 1, &packed, &out, copyB), 1);
    EXPECT_EQ(out, (5 << 16) | 827);
    const LONG wide = 100000;
    EXPECT_EQ(units_ItemToDisplay(b_.page, UI_TO_SHOWN, 460, 1, &wide, &out, copyB), 1);
    EXPECT_EQ(out, 39370);
    EXPECT_EQ(units_ItemToDisplay(b_.page, UI_TO_STORED, 1863, 1, &out, &out, copyB), 1);
    // Another setting passes unchanged.
    const LONG zoom = 250;
    EXPECT_EQ(units_ItemToDisplay(b_.page, UI_TO_SHOWN, 263, 1, &zoom, &out, copyB), 0);
    EXPECT_EQ(out, 250);
    // A format that is no sheet's copy is never written.
    EDITFMT shared = kWidthFormat;
    EXPECT_EQ(units_ItemToDisplay(b_.page, UI_TO_SHOWN, 268, 2, &offset, &out, &shared), 1);
    EXPECT_EQ(shared.flags, kWidthFormat.flags);
    EXPECT_EQ(kOneDecimal.decimals, 1u);
}

TEST_F(ListEdit, ValueListsLeaveOutRemovedValuesAndCutNamesAtTheLastReturn) {
    ASSERT_NE(Open(a_), nullptr);
    PAGECTX context = Context(a_);
    HWND list = GetDlgItem(a_.page, kValueList);
    HWND combo = GetDlgItem(a_.page, kComboBox);
    using Texts = std::vector<std::u16string>;
    EXPECT_EQ(Items(list, false), (Texts{u"Auto Select", u"Tray 1", u"Tray 2", u"Tray 3"}));
    EXPECT_EQ(SendMessageW(list, LB_GETCURSEL, 0, 0), 0);
    EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), 0);
    EXPECT_EQ(SendMessageW(combo, CB_GETMINVISIBLE, 0, 0), 7);

    // Value states 1 and 6 remove a value; others stay.
    ASSERT_TRUE(ctl_SetValueState(a_.page, 13, 1, 1));
    ASSERT_TRUE(ctl_SetValueState(a_.page, 13, 2, 6));
    ASSERT_TRUE(ctl_SetValueState(a_.page, 13, 3, 3));
    ASSERT_TRUE(ctl_ListRefill(&context, &Record(kValueList), &kValues));
    EXPECT_EQ(Items(list, false), (Texts{u"Auto Select", u"Tray 3"}));
    EXPECT_EQ(SendMessageW(list, LB_GETITEMDATA, 1, 0), 3);
    // A disabled setting: the list box selects nothing, the combo box still
    // shows its value.
    ASSERT_TRUE(ctl_SetItemState(a_.page, 13, CTL_STATE_DISABLED));
    ASSERT_TRUE(ctl_ListRefill(&context, &Record(kValueList), &kValues));
    ASSERT_TRUE(ctl_ListRefill(&context, &Record(kComboBox), &kValues));
    EXPECT_EQ(SendMessageW(list, LB_GETCURSEL, 0, 0), LB_ERR);
    EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), 0);
    EXPECT_FALSE(IsWindowEnabled(list));

    // Texts to options: the start index's own text, else the first whose
    // text cut at its last carriage return matches.
    const CTRLINFO& record = Record(kValueList);
    EXPECT_EQ(ctl_FindValueByText(3, &context, &record, u"Tray 3\rLower drawer"), 3);
    EXPECT_EQ(ctl_FindValueByText(0, &context, &record, u"Tray 3"), 3);
    EXPECT_EQ(ctl_FindValueByText(1, &context, &record, u"Tray 1"), 1);
    EXPECT_EQ(ctl_FindValueByText(0, &context, &record, u"Tray 9"), -1);
}

TEST_F(ListEdit, SettingsListsJoinNameAndValueOrShowTheNoneString) {
    ASSERT_NE(Open(a_), nullptr);
    PAGECTX context = Context(a_);
    HWND list = GetDlgItem(a_.page, kSettingList);
    using Texts = std::vector<std::u16string>;
    EXPECT_EQ(Items(list, false), (Texts{u"Paper Source\tAuto Select", u"Two-sided\tOff",
                                        u"Finisher\tInstalled"}));
    EXPECT_EQ(SendMessageW(list, LB_GETCURSEL, 0, 0), 0);
    const CTRLINFO& record = Record(kSettingList);
    ASSERT_TRUE(ctl_SetItemState(a_.page, 16, CTL_STATE_DISABLED2));
    ASSERT_TRUE(ctl_SetItemState(a_.page, 4101, CTL_STATE_HIDDEN));
    ASSERT_TRUE(ctl_ListRefill(&context, &record, &kSettings));
    EXPECT_EQ(Items(list, false), (Texts{u"Paper Source\tAuto Select", u"Two-sided\t[5157]"}));
    for (WORD id : {13, 16}) {
        ASSERT_TRUE(ctl_SetItemState(a_.page, id, CTL_STATE_HIDDEN));
    }
    ASSERT_TRUE(ctl_ListRefill(&context, &record, &kSettings));
    EXPECT_EQ(Items(list, false), (Texts{u"[391]"}));
    // Joined directly without the tab flags.
    const LISTFMT joined = {LIST_MODE_SETTINGS, 0, LIST_NAME | LIST_APPEND_VALUE, 0,
                            nullptr, nullptr, nullptr};
    ASSERT_TRUE(ctl_SetItemState(a_.page, 13, CTL_STATE_NORMAL));
    ASSERT_TRUE(ctl_ListRefill(&context, &record, &joined));
    EXPECT_EQ(Items(list, false), (Texts{u"Paper SourceAuto Select"}));
}

TEST_F(ListEdit, FreeTextIsShownDecodedAndReadAgainstItsRules) {
    PutText(u"guest");
    ASSERT_NE(Open(a_), nullptr);
    PAGECTX context = Context(a_);
    const CTRLINFO& user = Record(kUserEdit);
    HWND edit = GetDlgItem(a_.page, kUserEdit);
    EXPECT_EQ(Text(edit), u"guest");
    EXPECT_EQ(SendMessageW(edit, EM_GETLIMITTEXT, 0, 0), 20);

    // Texts by the rule set (lower-case letters), an empty text only with
    // flag 0x200.
    struct Case {
        WORD flags;
        const char16_t* text;
        LONG result;
    };
    const Case cases[] = {
        {EDIT_FREE_TEXT, u"operator", 0},
        {EDIT_FREE_TEXT, u"Operator", -2},
        {EDIT_FREE_TEXT, u"op 1", -2},
        {EDIT_FREE_TEXT, u"", -2},
        {EDIT_FREE_TEXT | EDIT_DROP_DECIMALS, u"", 0},
    };
    for (const Case& c : cases) {
        const EDITFMT format = {c.flags, 20, &kRule737, nullptr, 0, nullptr};
        g_userFormat = &format;
        SetWindowTextW(edit, c.text);
        ctl_FreeEditScratch(&context, &user);
        LONG value = -1;
        LPWSTR text = nullptr;
        EXPECT_EQ(ctl_ReadEditValue(&context, &user, &value, &text, &format, TRUE), c.result);
        EXPECT_EQ(value, 0);
        if (c.result == 0) {
            ASSERT_NE(text, nullptr);
            EXPECT_EQ(std::u16string(text), c.text);
        } else {
            EXPECT_EQ(text, nullptr);
        }
        GlobalFree(text);
        ctl_FreeEditScratch(&context, &user);
    }
    g_userFormat = &kUserDefault;

    // Free text is committed as it is typed (its list is a length range,
    // which takes any text)...
    SetWindowTextW(edit, u"Operator");
    EXPECT_EQ(StoredUser(), u"Operator");
    // ...and a refused text shows its range message (the longest length as
    // the highest) and the stored text again; another control has put it
    // back since it was typed.
    PutText(u"guest");
    ASSERT_TRUE(ctl_ReloadValues(a_.page, &user));
    vast::testing::ClearMessageBoxes();
    EDITREAD read = {&context, &user, TRUE, 0, nullptr};
    EXPECT_EQ(ctl_EditRead(&read, &kUserDefault), 2);
    EXPECT_EQ(read.text, nullptr);
    const auto boxes = vast::testing::MessageBoxTranscript();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, u"[737 User ID 20]");
    EXPECT_EQ(Text(edit), u"guest");

    // Stored in its Base64 form (RFC 4648 of the ANSI bytes: "guest" is
    // "Z3Vlc3Q="): shown decoded, read back encoded.
    const LPCWSTR encoded = u"Z3Vlc3Q=";
    PutText(encoded);
    const EDITFMT base64 = {EDIT_FREE_TEXT | EDIT_BASE64, 20, &kRule737, nullptr, 0, nullptr};
    g_userFormat = &base64;
    ctl_FreeEditScratch(&context, &user);
    ASSERT_TRUE(ctl_ReloadValues(a_.page, &user));
    ASSERT_TRUE(ctl_ShowEditValue(&context, &user, &base64));
    EXPECT_EQ(Text(edit), u"guest");
    read = {&context, &user, TRUE, 0, nullptr};
    EXPECT_EQ(ctl_EditRead(&read, &base64), 1);
    ASSERT_NE(read.text, nullptr);
    EXPECT_EQ(std::u16string(read.text), std::u16string(encoded));
    GlobalFree(read.text);
    ctl_FreeEditScratch(&context, &user);
    g_userFormat = &kUserDefault;
}

// Typing into a combo box's edit part is its edit's change: the text is
// limited to the range's longest length and free text is committed at once.
TEST_F(ListEdit, TypingInAComboEditPartChangesLikeAnEdit) {
    ASSERT_NE(Open(a_), nullptr);
    HWND combo = GetDlgItem(a_.page, kUserCombo);
    HWND part = GetDlgItem(combo, 1001); // the combo box's own edit
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(Text(combo), u"guest");
    SetWindowTextW(part, u"operator");
    EXPECT_EQ(StoredUser(), u"operator");
    SetWindowTextW(part, u"abcdefghijklmnopqrstuvwxyz");
    EXPECT_EQ(StoredUser(), u"abcdefghijklmnopqrst");
    EXPECT_EQ(Text(combo), u"abcdefghijklmnopqrst");
}

// Fill and draw callbacks record their calls.
std::vector<std::pair<LONG, LPARAM>>& Callbacks() {
    static std::vector<std::pair<LONG, LPARAM>> calls;
    return calls;
}
LONG Painter(PAGECTX*, const CTRLINFO* record, HWND control, LPARAM data) {
    Callbacks().push_back({record->id, data});
    if (!data) {
        SendMessageW(control, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"own item"));
    }
    return 1;
}

TEST_F(ListEdit, CallbacksFillAndDrawOnlyWhenTheirFlagsAsk) {
    ASSERT_NE(Open(a_), nullptr);
    PAGECTX context = Context(a_);
    const CTRLINFO& record = Record(kValueList);
    HWND list = GetDlgItem(a_.page, kValueList);
    DRAWITEMSTRUCT draw = {};
    draw.CtlID = UINT(kValueList);
    draw.hwndItem = list;
    const LPARAM drawing = reinterpret_cast<LPARAM>(&draw);
    struct Case {
        BYTE listFlags;
        bool fills, draws;
    };
    const Case cases[] = {
        {0, false, false},
        {LIST_FILL_CALLBACK, true, false},
        {LIST_DRAW_CALLBACK, false, true},
        {LIST_FILL_CALLBACK | LIST_DRAW_CALLBACK, true, true},
    };
    for (const Case& c : cases) {
        Callbacks().clear();
        const LISTFMT format = {LIST_MODE_VALUES, 0, c.listFlags, 0, nullptr, Painter, nullptr};
        ASSERT_TRUE(ctl_ListRefill(&context, &record, &format));
        EXPECT_EQ(ctl_ListProc(&context, WM_DRAWITEM, kValueList, drawing, &record, &format),
                  c.draws ? TRUE : FALSE);
        std::vector<std::pair<LONG, LPARAM>> expected;
        if (c.fills) {
            expected.push_back({kValueList, 0});
        }
        if (c.draws) {
            expected.push_back({kValueList, drawing});
        }
        EXPECT_EQ(Callbacks(), expected) << int(c.listFlags);
        EXPECT_EQ(Items(list, false).size(), c.fills ? 1u : 4u) << int(c.listFlags);
    }
    // The pictures loaded at activation: those of the four the resource
    // module has (none is required).
    EXPECT_LE(list_Count(a_.sheet.scratch[2]), 4);
}

TEST_F(ListEdit, DoubleClickStepsTheClickedSettingUnlessItIsFixed) {
    ASSERT_NE(Open(a_), nullptr);
    PAGECTX context = Context(a_);
    const CTRLINFO& record = Record(kSettingList);
    HWND list = GetDlgItem(a_.page, kSettingList);
    SendMessageW(list, LB_SETCURSEL, 1, 0); // Two-sided
    for (WORD state : {CTL_STATE_READONLY, CTL_STATE_DISABLED2}) {
        ASSERT_TRUE(ctl_SetItemState(a_.page, 16, state));
        EXPECT_TRUE(ctl_ListDoubleClick(&context, &record, &kSettings));
        EXPECT_EQ(context.changed, 0u);
    }
    // A list of values has no setting to step.
    SendMessageW(GetDlgItem(a_.page, kValueList), LB_SETCURSEL, 1, 0);
    EXPECT_TRUE(ctl_ListDoubleClick(&context, &Record(kValueList), &kValues));
    EXPECT_EQ(context.changed, 0u);
    EXPECT_EQ(Value(16), 1u);

    // The next value whose state is neither 1 nor 6: Long Edge is removed.
    ASSERT_TRUE(ctl_SetItemState(a_.page, 16, CTL_STATE_NORMAL));
    ASSERT_TRUE(ctl_SetValueState(a_.page, 16, 1, 6));
    SendMessageW(list, LB_SETCURSEL, 1, 0);
    ModalProc(a_.page, WM_COMMAND, MAKEWPARAM(kSettingList, LBN_DBLCLK),
              reinterpret_cast<LPARAM>(list));
    EXPECT_EQ(Value(16), 3u);
}

TEST_F(ListEdit, KeysInASettingsListMoveTheCurrentSetting) {
    ASSERT_NE(Open(a_), nullptr);
    HWND list = GetDlgItem(a_.page, kSettingList);
    const CTRLINFO& record = Record(kSettingList);
    struct Case {
        WORD key;
        LONG from;
        LRESULT answer;
        LONG current; // afterwards
    };
    const Case cases[] = {
        {'A', 1, -1, 1},      {VK_TAB, 1, -1, 1},  {VK_HOME, 2, -2, 0}, {VK_PRIOR, 2, -2, 0},
        {VK_END, 0, -2, 2},   {VK_NEXT, 0, -2, 2}, {VK_UP, 1, -2, 0},   {VK_LEFT, 2, -2, 1},
        {VK_DOWN, 1, -2, 2},  {VK_RIGHT, 0, -2, 1},
        {VK_UP, 0, -2, 0},    // before the first item: nothing
        {VK_DOWN, 2, -2, 2},  // past the last
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(ctl_SetCurIndex(a_.page, &record, c.from));
        SendMessageW(list, LB_SETCURSEL, WPARAM(c.from), 0);
        EXPECT_EQ(ModalProc(a_.page, WM_VKEYTOITEM, MAKEWPARAM(c.key, c.from),
                            reinterpret_cast<LPARAM>(list)),
                  c.answer)
            << c.key << " from " << c.from;
        EXPECT_EQ(ctl_GetCurIndex(a_.page, &record), c.current) << c.key << " from " << c.from;
        EXPECT_EQ(SendMessageW(list, LB_GETCURSEL, 0, 0), c.current) << c.key;
    }
    // A combo box leaves its keys to itself.
    PAGECTX context = Context(a_);
    EXPECT_EQ(ctl_ComboProc(&context, WM_VKEYTOITEM, MAKEWPARAM(VK_DOWN, 0), 0, &Record(kComboBox),
                            &kValues),
              -2);
}

TEST_F(ListEdit, ComboChangesWhenTheSelectionEndsAndCancelRestores) {
    ASSERT_NE(Open(a_), nullptr);
    HWND combo = GetDlgItem(a_.page, kComboBox);
    const auto command = [&](WORD code) {
        return ModalProc(a_.page, WM_COMMAND, MAKEWPARAM(kComboBox, code),
                         reinterpret_cast<LPARAM>(combo));
    };
    // The selection moves (silently, as the drop-down does) and tells its
    // change: nothing is written and the shown choice stays.
    SendMessageW(combo, CB_SETCURSEL, 2, 0);
    command(CBN_SELCHANGE);
    EXPECT_EQ(Value(13), 7u);
    EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), 2);
    // Cancelled: the setting's value is shown again.
    command(CBN_SELENDCANCEL);
    EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), 0);
    EXPECT_EQ(Value(13), 7u);

    SendMessageW(combo, CB_SETCURSEL, 2, 0);
    command(CBN_SELENDOK);
    EXPECT_EQ(Value(13), 2u);
    EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), 2);
    // Choosing what the list shows answers 3 and writes nothing.
    PAGECTX context = Context(a_);
    RTENTRY* entry = ctl_GetCurValueEntry(a_.page, &Record(kComboBox));
    ASSERT_NE(entry, nullptr);
    const ULONG_PTR same = 2;
    WORD* changed = nullptr;
    EXPECT_EQ(ctl_ChangeValue(&context, &Record(kComboBox), entry, 2, &same, &changed),
              CTL_UNCHANGED);
    EXPECT_EQ(changed, nullptr);
}

TEST_F(ListEdit, CyclingSkipsValuesOutOfReachAndWraps) {
    ASSERT_NE(Open(a_), nullptr);
    PAGECTX context = Context(a_);
    const CTRLINFO& list = Record(kValueList);
    // Values reached by stepping have states 0, 4 or 9.
    struct Case {
        WORD states[4];
        LONG value; // the setting's value (Auto Select 7, Tray n n)
        LONG current, next;
    };
    const Case cases[] = {
        {{0, 2, 4, 0}, 7, 0, 2},
        {{0, 0, 0, 0}, 7, 0, 1},
        {{1, 9, 0, 0}, 3, 3, 1}, // wraps past a removed first value
        {{6, 6, 6, 0}, 3, 3, 3}, // nothing else allowed
        {{0, 3, 5, 10}, 2, 2, 0},
    };
    for (const Case& c : cases) {
        Set(13, 2, DWORD(c.value));
        ASSERT_TRUE(page_ReloadValues(a_.page, kRecords, kCount));
        ASSERT_TRUE(ctl_EvalValueStates(a_.page, kRecords, kCount));
        for (LONG i = 0; i < 4; ++i) {
            ASSERT_TRUE(ctl_SetValueState(a_.page, 13, i, c.states[i]));
        }
        LONG current = -9, next = -9;
        ASSERT_TRUE(ctl_NextAllowedValue(a_.page, 13, &list, 4, &current, &next));
        EXPECT_EQ(current, c.current) << c.value;
        EXPECT_EQ(next, c.next) << c.value;
        // Nothing to do when it leads back: done without a change.
        if (next == current) {
            EXPECT_EQ(ctl_CycleValue(&context, PM_CYCLEVALUE, kValueList, 0, &list), 1);
            EXPECT_EQ(context.changed, 0u);
        }
    }
    // A value not in the list, or a setting whose state is not 0, does
    // nothing; an option list that is a range cannot be stepped.
    Set(13, 2, 99);
    ASSERT_TRUE(page_ReloadValues(a_.page, kRecords, kCount));
    ASSERT_TRUE(ctl_EvalValueStates(a_.page, kRecords, kCount));
    EXPECT_EQ(ctl_CycleValue(&context, PM_CYCLEVALUE, kValueList, 0, &list), 1);
    Set(13, 2, 7);
    ASSERT_TRUE(page_ReloadValues(a_.page, kRecords, kCount));
    ASSERT_TRUE(ctl_EvalValueStates(a_.page, kRecords, kCount));
    ASSERT_TRUE(ctl_SetItemState(a_.page, 13, CTL_STATE_READONLY));
    EXPECT_EQ(ctl_CycleValue(&context, PM_CYCLEVALUE, kValueList, 0, &list), 1);
    EXPECT_EQ(context.changed, 0u);
    ASSERT_TRUE(ctl_SetItemState(a_.page, 13, CTL_STATE_NORMAL));
    EXPECT_EQ(ctl_CycleValue(&context, PM_CYCLEVALUE, kZoomEdit, 0, &Record(kZoomEdit)), 0);

    // Through the page: the next allowed value is written and the page
    // refreshed.
    for (LONG i = 0; i < 4; ++i) {
        ASSERT_TRUE(ctl_SetValueState(a_.page, 13, i, i == 1 ? 2 : 0));
    }
    ModalProc(a_.page, PM_CYCLEVALUE, kValueList, 0);
    EXPECT_EQ(Value(13), 2u);
    EXPECT_EQ(SendMessageW(GetDlgItem(a_.page, kValueList), LB_GETCURSEL, 0, 0), 2);
}

} // namespace
