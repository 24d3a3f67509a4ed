// List, combo and edit controls. Most tests run on the product's own pages
// over the shipped model (the Basic, Layout and Settings tabs, the custom
// size page, the user-id job's details): numbers typed into edits and their
// stored form, the range message with the model's limits, two sheets in
// different units, lists of values and of settings, the combo box's
// selection notifications, the keys and double click of the settings list,
// free text against its character rules and the stepping of message 2532.
// A small test page (its records and template here, over the model
// LISTEDIT) keeps the behaviours of formats that no product page has: the
// half-step and dropped-decimal numbers, the rule messages no product rule
// set names, a combo box's edit part, a settings list that appends values,
// and the fill and draw callbacks.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "../../common/tests/printer_fixture.h"
#include "../../platform/tests/dialog_bytes.h"
#include "paper_page.h"
#include "common/services/b64.h"
#include "ui/devmode/dm_validate.h"
#include "ui/sheet/change.h"
#include "ui/sheet/dispatch.h"
#include "ui/sheet/job_details.h"
#include "ui/sheet/listedit.h"
#include "ui/sheet/settings_list.h"
#include "ui/sheet/wizard.h"
#include "ui/util/cnf.h"
#include "ui/util/uihelp.h"
#include "ui/util/util.h"
#include "vast/platform_testing.h"
#include "vast/platform_testing_services.h"
#include "vast/platform_testing_windows.h"

namespace {

constexpr LONG kModal = 7;
constexpr WORD kTemplate = 9011;
constexpr LONG kZoomEdit = 2001, kValueList = 2003, kSettingList = 2005, kUserCombo = 2007;

// The number edit's format is chosen by each test (the record points to
// this pointer); the sheet copies it at first use.
const NUMFMT kTwoDecimals = {2, 0};
const TEXTRULE kRule445 = {nullptr, nullptr, nullptr, nullptr, 445};
const EDITFMT kZoomDefault = {EDIT_NUMERIC | EDIT_FIXED_POINT, 8, &kRule445, &kTwoDecimals,
                              EDIT_EVENT_KILLACTIVE, nullptr};
const EDITFMT* g_zoomFormat = &kZoomDefault;

// The user name: free text of at most 20 characters, no character rules.
const EDITFMT kUserDefault = {EDIT_FREE_TEXT, 20, nullptr, nullptr, EDIT_EVENT_KILLACTIVE, nullptr};

const LISTFMT kValues = {LIST_MODE_VALUES, 0, 0, 0, nullptr, nullptr, nullptr};
// A combo box with an edit part over the user name, read as the user edit.
const LISTFMT kUserComboFormat = {LIST_MODE_VALUES, 0, LIST_EDIT_PART, 0, &kUserDefault, nullptr,
                                  nullptr};
const LISTFMT kSettings = {LIST_MODE_SETTINGS, LIST_TEXT_TAB, LIST_NAME | LIST_APPEND_VALUE, 0,
                           nullptr, nullptr, nullptr};

const DWORD kZoom[] = {263 | (1u << 16)};
const DWORD kSource[] = {13 | (3u << 16)};
const DWORD kUser[] = {5129 | (1u << 16)};
const DWORD kThree[] = {13 | (1u << 16), 16 | (1u << 16), 4101 | (1u << 16)};

const CTRLINFO kRecords[] = {
    {kZoomEdit, 1, kZoom, 4, ctl_EditProc, &g_zoomFormat, CTL_ID_NONE, -3, nullptr},
    {kValueList, 1, kSource, 2, ctl_ListProc, &kValues, CTL_ID_NONE, -3, nullptr},
    {kSettingList, 3, kThree, 2, ctl_ListProc, &kSettings, CTL_ID_NONE, -3, nullptr},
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
        {kList, list, kValueList, 5, 35, 80, 60, u""},
        {kList, list, kSettingList, 5, 100, 160, 60, u""},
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
        ASSERT_TRUE(vast::testing::SetModuleStrings(ui_GetResourceModule(), all));
        const std::vector<BYTE> bytes = PageTemplate();
        std::ofstream(HostFile("c/drv/vastres.vrb.5." + std::to_string(kTemplate) + ".bin"),
                      std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        Set(263, 2, 100);
        table_.optionCache = ui_ListCreate();
        set_ctls_ = PAGECTLS{kRecords, kCount, 0, nullptr, nullptr, 0};
        table_.slots[kModal] = &set_ctls_;
        g_zoomFormat = &kZoomDefault;
        PutText(u"guest");
        vast::testing::ClearMessageBoxes();
    }
    void TearDown() override {
        for (TestSheet* s : {&a_}) {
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
    HWND Open(TestSheet& s) {
        s.ui.ddd = set_;
        s.ui.printer = printer_;
        s.ui.mayModify = 1;
        s.ui.kind = SHEET_KIND_DOCUMENT;
        s.ui.pageTable = &table_;
        s.ui.initialWarningsDone = 1;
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

    PAGETABLE table_ = {};
    PAGECTLS set_ctls_ = {};
    TestSheet a_;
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

TEST_F(ListEdit, DroppedAndHalfStepDecimalsOfFormatsNoPageHas) {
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
    // No numeric edit of the product drops surplus decimals or snaps its
    // first decimal to a half: these are the formats' own rows.
    const Case cases[] = {
        {F, 2, u"12.345", -2, 10000}, // surplus decimals: one above the highest
        {F | EDIT_DROP_DECIMALS, 2, u"12.345", 0, 1234},
        {F | EDIT_SNAP_HALF, 1, u"2.7", 0, 25},
        {F | EDIT_SNAP_HALF, 1, u"2.3", 0, 20},
        {F | EDIT_SNAP_HALF, 1, u"2.5", 0, 25},
        {F | EDIT_SNAP_HALF, 2, u"2.37", 0, 207}, // later decimals stay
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

// The range message by its rule set's id, with the test texts that name
// their arguments: only the ids no product page's field shows. 447 and 737
// no rule set names, 743 only the sign-in dialog's, which words its own
// message; any other id is shown as it stands. The ids the pages name are
// shown on them: 425 and 738 by the account tab's fields (its tests), 445
// by the user-id job's page (below).
TEST_F(ListEdit, RangeMessagesByTheRuleSetsId) {
    ASSERT_NE(Open(a_), nullptr);
    PAGECTX context = Context(a_);
    const CTRLINFO& zoom = Record(kZoomEdit);
    struct Case {
        LONG id;
        const char16_t* text;
    };
    const Case cases[] = {
        {447, u"[447 Zoom 1 9999]"}, {743, u"[743 Zoom 1 9999]"}, {737, u"[737 Zoom 9999]"},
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

// Keys a list box hands its page (LBS_WANTKEYBOARDINPUT, which no list of
// the product's templates sets) move a settings list's current setting.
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
    EXPECT_EQ(ctl_ComboProc(&context, WM_VKEYTOITEM, MAKEWPARAM(VK_DOWN, 0), 0, &Record(kUserCombo),
                            &kUserComboFormat),
              -2);
}

// ---- The product's own pages on the shipped model ----
//
// Each control below is a page's own record, opened from its built
// template over the shipped model "Vast X8050". Expected texts are the
// resource module's strings and the model file's names and limits, worked
// out by hand (e.g. the zoom's range 25 to 400, the custom width's 900 to
// 2970 tenths of a millimetre, 3.54 to 11.69 inch).

namespace real {

constexpr LONG kMainPage = 1, kLayoutTab = 2, kSettingsTab = 13, kUserJob = 42, kCustomSize = 55;
constexpr LONG kCopiesEdit = 1011, kZoomEdit = 1010, kPaperSource = 1007, kJobType = 3834;

// Paper Source (13): the model's four options, in its order.
constexpr DWORD kAutoSelect = 7, kTray1 = 1, kTray2 = 3, kBypass = 4;

const EDITFMT* FormatOf(const CTRLINFO* record) {
    return record && record->extra ? *static_cast<const EDITFMT* const*>(record->extra) : nullptr;
}
const LISTFMT* ListFormatOf(const CTRLINFO* record) {
    return record ? static_cast<const LISTFMT*>(record->extra) : nullptr;
}

class ShippedPage : public vast::testing::PaperPageTest {
  protected:
    PAGECTX Context() {
        PAGECTX context = {};
        EXPECT_TRUE(pctx_Init(&context, page, index_, class_));
        return context;
    }
    static std::u16string Shown(HWND control) { return ::Text(control); }
    DWORD Stored(WORD id) { return Get(id); }
    // The single message box a step showed (its text), "" when none.
    static std::u16string OnlyMessage() {
        const auto boxes = vast::testing::MessageBoxTranscript();
        EXPECT_LE(boxes.size(), 1u);
        if (boxes.empty()) {
            return u"";
        }
        EXPECT_EQ(boxes[0].caption, u"Printing Preferences");
        EXPECT_EQ(boxes[0].type & MB_ICONMASK, UINT(MB_ICONWARNING));
        return boxes[0].text;
    }
};

std::string Narrow(const char16_t* text) {
    return std::string(text, text + std::char_traits<char16_t>::length(text));
}

// Typed numbers read by the format of the control they are typed into: the
// copies and the zoom are whole numbers, the custom width a length with one
// decimal in millimetres (the value read is in tenths).
TEST_F(ShippedPage, TypedNumbersReadByTheirControlsOwnFormat) {
    struct Case {
        LONG page, control;
        const char16_t* typed;
        LONG result; // 0 read, -2 refused
        LONG value;
    };
    const Case cases[] = {
        {kMainPage, kCopiesEdit, u"250", 0, 250},
        {kMainPage, kCopiesEdit, u"abc", -2, 0},
        {kMainPage, kCopiesEdit, u"", -2, 0},
        {kMainPage, kCopiesEdit, u"2.5", -2, 0},
        {kMainPage, kCopiesEdit, u"-", -2, 0},
        {kLayoutTab, kZoomEdit, u"400", 0, 400},
        {kLayoutTab, kZoomEdit, u"25", 0, 25},
        {kCustomSize, SIZE_ID_WIDTH, u"215.5", 0, 2155},
        {kCustomSize, SIZE_ID_WIDTH, u"210", 0, 2100},
        {kCustomSize, SIZE_ID_WIDTH, u".5", 0, 5},
        {kCustomSize, SIZE_ID_WIDTH, u"-1.5", 0, -15},
        {kCustomSize, SIZE_ID_WIDTH, u"215.55", -2, 0}, // a second decimal
        {kCustomSize, SIZE_ID_WIDTH, u"1.2.3", -2, 0},
        {kCustomSize, SIZE_ID_WIDTH, u"-", -2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.typed));
        if (index_ != c.page) {
            Close();
            ASSERT_NE(Open(c.page), nullptr);
        }
        PAGECTX context = Context();
        const CTRLINFO* record = Record(c.control);
        ASSERT_NE(record, nullptr);
        SetWindowTextW(GetDlgItem(page, int(c.control)), c.typed);
        LONG value = -7;
        LPWSTR text = nullptr;
        EXPECT_EQ(ctl_ReadEditValue(&context, record, &value, &text, FormatOf(record), TRUE),
                  c.result);
        if (c.result == 0) {
            EXPECT_EQ(value, c.value);
        }
        EXPECT_EQ(text, nullptr); // numbers hand back no text
    }
    EXPECT_TRUE(vast::testing::MessageBoxTranscript().empty());
}


// A number the control refuses, or one outside the model's range, shows
// the range message with the model's name and limits as the control shows
// them, and the stored value again; what lies inside is read in stored form.
TEST_F(ShippedPage, RefusedNumbersShowTheRangeMessageWithTheModelsLimits) {
    Set(1281, ITEMTYPE_INT32, 1); // manual zoom: the zoom edit takes input
    const char16_t* const zoomMessage = u"Enter a value for \"Zoom\" from 25 to 400.";
    const char16_t* const widthMessage =
        u"Enter a value for \"Custom Width\" from 90.0 to 297.0.";
    const char16_t* const lengthMessage =
        u"Enter a value for \"Custom Length\" from 148.0 to 431.8.";
    const char16_t* const copiesMessage = u"Enter a value for \"Copies\" from 1 to 999.";
    struct Case {
        LONG page, control;
        const char16_t* typed;
        LONG result; // of ctl_EditRead: 1 read, 2 refused with the range message
        LONG value;  // stored form, when read
        const char16_t* message;
        const char16_t* shownAfter; // the stored value shown again
    };
    // Each limit with the last value within and the first past it (the
    // user size's from the model's User Defined Size, 90.0 x 148.0 to
    // 297.0 x 431.8 mm). A text the field takes stays in it: the width
    // taken last, 90.0, lets the lengths down to their own limit.
    const Case cases[] = {
        {kMainPage, kCopiesEdit, u"1", 1, 1, u"", u"1"},
        {kMainPage, kCopiesEdit, u"999", 1, 999, u"", u"999"},
        {kMainPage, kCopiesEdit, u"0", 2, 0, copiesMessage, u"1"},
        // The field holds the three digits of the highest value: a fourth
        // is cut as typing stops there, so 1000 is never read.
        {kMainPage, kCopiesEdit, u"1000", 1, 100, u"", u"100"},
        {kLayoutTab, kZoomEdit, u"250", 1, 250, u"", u"250"},
        {kLayoutTab, kZoomEdit, u"25", 1, 25, u"", u"25"},
        {kLayoutTab, kZoomEdit, u"400", 1, 400, u"", u"400"},
        {kLayoutTab, kZoomEdit, u"401", 2, 0, zoomMessage, u"100"},
        {kLayoutTab, kZoomEdit, u"24", 2, 0, zoomMessage, u"100"},
        {kLayoutTab, kZoomEdit, u"x", 2, 0, zoomMessage, u"100"},
        {kCustomSize, SIZE_ID_WIDTH, u"89.9", 2, 0, widthMessage, u"210.0"},
        {kCustomSize, SIZE_ID_WIDTH, u"297.1", 2, 0, widthMessage, u"210.0"},
        {kCustomSize, SIZE_ID_WIDTH, u"215.55", 2, 0, widthMessage, u"210.0"},
        {kCustomSize, SIZE_ID_WIDTH, u"297.0", 1, 2970, u"", u"297.0"},
        {kCustomSize, SIZE_ID_WIDTH, u"90.0", 1, 900, u"", u"90.0"},
        {kCustomSize, SIZE_ID_LENGTH, u"148.0", 1, 1480, u"", u"148.0"},
        {kCustomSize, SIZE_ID_LENGTH, u"431.8", 1, 4318, u"", u"431.8"},
        {kCustomSize, SIZE_ID_LENGTH, u"147.9", 2, 0, lengthMessage, u"297.0"},
        {kCustomSize, SIZE_ID_LENGTH, u"431.9", 2, 0, lengthMessage, u"297.0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.typed));
        if (index_ != c.page) {
            Close();
            ASSERT_NE(Open(c.page), nullptr);
        }
        vast::testing::ClearMessageBoxes();
        PAGECTX context = Context();
        HWND edit = GetDlgItem(page, int(c.control));
        ASSERT_TRUE(IsWindowEnabled(edit));
        SetWindowTextW(edit, c.typed);
        EDITREAD read = {&context, Record(c.control), TRUE, 0, nullptr};
        EXPECT_EQ(ctl_EditRead(&read, FormatOf(Record(c.control))), c.result);
        if (c.result == 1) {
            EXPECT_EQ(read.value, c.value);
        } else {
            EXPECT_EQ(Shown(edit), c.shownAfter);
        }
        EXPECT_EQ(OnlyMessage(), c.message);
    }
    // A disabled control passes untouched.
    HWND edit = GetDlgItem(page, SIZE_ID_WIDTH);
    EnableWindow(edit, FALSE);
    SetWindowTextW(edit, u"x");
    PAGECTX context = Context();
    EDITREAD read = {&context, Record(SIZE_ID_WIDTH), TRUE, 0, nullptr};
    EXPECT_EQ(ctl_EditRead(&read, FormatOf(Record(SIZE_ID_WIDTH))), 3);
}

// The user id of the user-id job: free text of at most eight characters
// (the model's longest), any printable single-byte character but the
// double quote (the rule's ranges 20-21, 23-7E, A1-DF), an empty text
// allowed; a refused text names the model's limits.
TEST_F(ShippedPage, TheUserIdIsReadAgainstItsCharacterRules) {
    ASSERT_NE(Open(kUserJob), nullptr);
    PAGECTX context = Context();
    const CTRLINFO* record = Record(JD_ID_USER_ID);
    ASSERT_NE(record, nullptr);
    HWND edit = GetDlgItem(page, JD_ID_USER_ID);
    struct Case {
        const char16_t* text;
        LONG result;
    };
    const Case cases[] = {
        {u"operator", 0}, {u"Op 1~", 0}, {u"", 0}, {u"op\"1", -2}, {u"op\u00e9", -2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.text));
        SetWindowTextW(edit, c.text);
        LONG value = -1;
        LPWSTR text = nullptr;
        EXPECT_EQ(ctl_ReadEditValue(&context, record, &value, &text, FormatOf(record), TRUE),
                  c.result);
        if (c.result == 0) {
            ASSERT_NE(text, nullptr);
            EXPECT_EQ(std::u16string(text), c.text);
        } else {
            EXPECT_EQ(text, nullptr);
        }
        GlobalFree(text);
    }
    vast::testing::ClearMessageBoxes();
    ctl_ShowRangeMessage(&context, record, FormatOf(record));
    EXPECT_EQ(OnlyMessage(), u"Enter a value for \"User ID\" from 0 to 8.");
}

// The protected text of the Settings tab is free text committed as it is
// typed, at most 127 characters (the setting holds 128 with its end).
TEST_F(ShippedPage, TheProtectedTextIsCommittedAsItIsTyped) {
    Set(5146, ITEMTYPE_INT32, 1);
    ASSERT_NE(Open(kSettingsTab), nullptr);
    HWND edit = GetDlgItem(page, SLIST_ID_PROTECT_TEXT);
    ASSERT_TRUE(IsWindowEnabled(edit));
    EXPECT_EQ(SendMessageW(edit, EM_GETLIMITTEXT, 0, 0), 127);
    SetWindowTextW(edit, u"Internal use only");
    WORD type = 0;
    DWORD size = 0;
    ULONG_PTR value = 0;
    ASSERT_EQ(item_GetValue(5147, &dm_, &dd_, &type, &size, &value), ITEM_OK);
    ASSERT_NE(value, 0u);
    EXPECT_EQ(std::u16string(reinterpret_cast<LPCWSTR>(value)), u"Internal use only");
}

// Two sheets open at once, one in millimetres and one in inches, each with
// the custom-size page: each keeps its unit in its own copy of the width's
// format. 2100 tenths of a millimetre are 210.0 mm and 8.27 in (2100/254).
class ShippedTwoSheets : public vast::testing::SettingsTest {
  protected:
    struct Sheet {
        UISTATE ui = {};
        PAGETABLE table = {};
        PAGECTLS controls = {};
        std::remove_pointer_t<decltype(SHEETCTX::lists)> lists = {};
        SHEETCTX context = {};
        HWND page = nullptr;
        PAGECTX Context() const {
            PAGECTX c = {};
            EXPECT_TRUE(pctx_Init(&c, page, kCustomSize, PAGE_CLASS_MODAL));
            return c;
        }
    };
    HWND Open(Sheet& s, WORD unit) {
        const PAGEENTRY* entry = page_FindEntry(kCustomSize, 0);
        EXPECT_NE(entry, nullptr);
        if (!entry) {
            return nullptr;
        }
        s.table.optionCache = ui_ListCreate();
        s.lists.runtime = ui_ListCreate();
        s.lists.items = ui_ListCreate();
        for (UILIST*& scratch : s.context.scratch) {
            scratch = ui_ListCreate();
        }
        s.controls = *entry->controls;
        s.table.slots[kCustomSize] = &s.controls;
        vast::testing::BindSheet(s.ui, s.table, s.context, s.lists, set_, printer_, &dm_, &dd_);
        EXPECT_TRUE(ddd_GetCapabilities(set_->main, s.ui.caps));
        s.ui.unit = unit;
        s.ui.localeUnit = unit;
        s.page = CreateDialogParamW(ui_GetResourceModule(),
                                    MAKEINTRESOURCEW(entry->desc->templateId), nullptr,
                                    entry->desc->proc, reinterpret_cast<LPARAM>(&s.context));
        return s.page;
    }
    void TearDown() override {
        for (Sheet* s : {&mm_, &inch_}) {
            vast::testing::CloseSheetPage(&s->page, s->context, s->lists, s->table, s->ui);
            for (UILIST*& scratch : s->context.scratch) {
                ui_ListFree(&scratch);
            }
        }
        SettingsTest::TearDown();
    }
    const CTRLINFO& Width(const Sheet& s) const {
        return *ctl_FindById(s.controls.controls, s.controls.count, SIZE_ID_WIDTH);
    }
    Sheet mm_, inch_;
};

TEST_F(ShippedTwoSheets, EachSheetKeepsItsUnitInItsOwnCopyOfTheFormat) {
    ASSERT_NE(Open(mm_, 0), nullptr);
    ASSERT_NE(Open(inch_, 1), nullptr);
    HWND widthMm = GetDlgItem(mm_.page, SIZE_ID_WIDTH);
    HWND widthInch = GetDlgItem(inch_.page, SIZE_ID_WIDTH);
    EXPECT_EQ(Text(widthMm), u"210.0");
    EXPECT_EQ(Text(widthInch), u"8.27");
    // The inch sheet changed nothing the millimetre sheet reads.
    PAGECTX a = mm_.Context(), b = inch_.Context();
    const EDITFMT* format = FormatOf(&Width(mm_));
    ASSERT_TRUE(ctl_ShowEditValue(&a, &Width(mm_), format));
    EXPECT_EQ(Text(widthMm), u"210.0");
    EXPECT_EQ(format->number->decimals, 1u);
    EXPECT_EQ(ctl_GetSheetEditFormat(&a, &Width(mm_), format)->number->decimals, 1u);
    EXPECT_EQ(ctl_GetSheetEditFormat(&b, &Width(inch_), format)->number->decimals, 2u);
    EXPECT_NE(ctl_GetSheetEditFormat(&a, &Width(mm_), format), format);

    // Typed values come back in 0.1 mm: 8.50 in is 215.9 mm.
    SetWindowTextW(widthMm, u"215.5");
    EDITREAD read = {&a, &Width(mm_), TRUE, 0, nullptr};
    EXPECT_EQ(ctl_EditRead(&read, format), 1);
    EXPECT_EQ(read.value, 2155);
    SetWindowTextW(widthInch, u"8.50");
    read = {&b, &Width(inch_), TRUE, 0, nullptr};
    EXPECT_EQ(ctl_EditRead(&read, format), 1);
    EXPECT_EQ(read.value, 2159);
    // The inch sheet's range message gives the model's limits in inches.
    vast::testing::ClearMessageBoxes();
    SetWindowTextW(widthInch, u"11.70");
    read = {&b, &Width(inch_), TRUE, 0, nullptr};
    EXPECT_EQ(ctl_EditRead(&read, format), 2);
    const auto boxes = vast::testing::MessageBoxTranscript();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, u"Enter a value for \"Custom Width\" from 3.54 to 11.69.");
}

TEST_F(ShippedTwoSheets, LengthsConvertForTheSheetsUnit) {
    ASSERT_NE(Open(mm_, 0), nullptr);
    ASSERT_NE(Open(inch_, 1), nullptr);
    PAGECTX a = mm_.Context(), b = inch_.Context();
    const EDITFMT* format = FormatOf(&Width(mm_));
    EDITFMT* copyA = ctl_GetSheetEditFormat(&a, &Width(mm_), format);
    EDITFMT* copyB = ctl_GetSheetEditFormat(&b, &Width(inch_), format);
    ASSERT_NE(copyA, nullptr);
    ASSERT_NE(copyB, nullptr);
    LONG out = 0;
    // 1863 in tenths of a millimetre: 2100 is 8.27 in (hundredths), only
    // its low word converted; 460 converts all 32 bits (100000 is 39.370 in).
    const LONG packed = (5 << 16) | 2100;
    EXPECT_EQ(units_ItemToDisplay(inch_.page, UI_TO_SHOWN, 1863, 1, &packed, &out, copyB), 1);
    EXPECT_EQ(out, (5 << 16) | 827);
    const LONG wide = 100000;
    EXPECT_EQ(units_ItemToDisplay(inch_.page, UI_TO_SHOWN, 460, 1, &wide, &out, copyB), 1);
    EXPECT_EQ(out, 39370);
    EXPECT_EQ(units_ItemToDisplay(mm_.page, UI_TO_SHOWN, 1863, 1, &packed, &out, copyA), 1);
    EXPECT_EQ(out, packed);
    // A setting that is no length passes unchanged.
    const LONG zoom = 250;
    EXPECT_EQ(units_ItemToDisplay(inch_.page, UI_TO_SHOWN, 263, 1, &zoom, &out, copyB), 0);
    EXPECT_EQ(out, 250);
    // A format that is no sheet's copy is never written.
    EDITFMT shared = *format;
    const SHORT offset = -15;
    EXPECT_EQ(units_ItemToDisplay(inch_.page, UI_TO_SHOWN, 268, 2, &offset, &out, &shared), 1);
    EXPECT_EQ(shared.flags, format->flags);
    EXPECT_EQ(format->number->decimals, 1u);
}

// The lists of the Basic tab: the job type's names are cut at their last
// carriage return (the model's "Normal\rPrinted at once."), values whose
// state removes them are left out, and a text finds its option.
TEST_F(ShippedPage, ValueListsLeaveOutRemovedValuesAndCutNamesAtTheLastReturn) {
    ASSERT_NE(Open(kMainPage), nullptr);
    PAGECTX context = Context();
    HWND jobType = GetDlgItem(page, kJobType);
    HWND source = GetDlgItem(page, kPaperSource);
    using Texts = std::vector<std::u16string>;
    EXPECT_EQ(Items(jobType, true), (Texts{u"Normal", u"Secure Print", u"Proof Print",
                                           u"Document Box", u"Delayed Print"}));
    EXPECT_EQ(Items(source, true), (Texts{u"Auto Select", u"Tray 1", u"Tray 2", u"Bypass Tray"}));
    EXPECT_EQ(SendMessageW(source, CB_GETCURSEL, 0, 0), 0);

    // Value states 1 and 6 remove a value; others stay.
    ASSERT_TRUE(ctl_SetValueState(page, 334, 1, 1));
    ASSERT_TRUE(ctl_SetValueState(page, 334, 2, 6));
    ASSERT_TRUE(ctl_SetValueState(page, 334, 3, 3));
    ASSERT_TRUE(ctl_ListRefill(&context, Record(kJobType), ListFormatOf(Record(kJobType))));
    EXPECT_EQ(Items(jobType, true), (Texts{u"Normal", u"Document Box", u"Delayed Print"}));
    EXPECT_EQ(SendMessageW(jobType, CB_GETITEMDATA, 1, 0), 3);
    // A disabled setting: the combo box still shows its value.
    ASSERT_TRUE(ctl_SetItemState(page, 13, CTL_STATE_DISABLED));
    ASSERT_TRUE(ctl_ListRefill(&context, Record(kPaperSource), ListFormatOf(Record(kPaperSource))));
    EXPECT_EQ(SendMessageW(source, CB_GETCURSEL, 0, 0), 0);

    // Texts to options: the start index's own text, else the first whose
    // text cut at its last carriage return matches.
    const CTRLINFO* record = Record(kJobType);
    EXPECT_EQ(ctl_FindValueByText(1, &context, record,
                                  u"Secure Print\rPrinted when your user ID and password are "
                                  u"entered at the printer."),
              1);
    EXPECT_EQ(ctl_FindValueByText(0, &context, record, u"Proof Print"), 2);
    EXPECT_EQ(ctl_FindValueByText(4, &context, record, u"Delayed Print"), 4);
    EXPECT_EQ(ctl_FindValueByText(0, &context, record, u"Express Print"), -1);
}

// The Settings tab's list names the model's settings in the page's order.
// Its closing "none" entry has no option list and is no row. Two of its
// settings are not shown:
// the document monitor's (this sheet has none) and Print Optimization,
// which the constraint rules always hide. A hidden setting is left out.
TEST_F(ShippedPage, TheSettingsListNamesItsSettingsAndLeavesOutHiddenOnes) {
    ASSERT_NE(Open(kSettingsTab), nullptr);
    PAGECTX context = Context();
    HWND list = GetDlgItem(page, SLIST_ID_LIST);
    const CTRLINFO* record = Record(SLIST_ID_LIST);
    ASSERT_NE(record, nullptr);
    using Texts = std::vector<std::u16string>;
    const Texts names = {
        u"Paper Source Selection", u"Extended Printer Language", u"Application Scaling",
        u"Application Copies", u"Hold Jobs", u"Application Paper Size", u"Print Blank Pages",
        u"Full Settings for Applications", u"Keep Two-sided Setting", u"Collate in Printer",
        u"Spool Compressed", u"Printer Information", u"Tone Curve", u"Color Sample Adjustment",
        u"Toner Save", u"Smoothing", u"Gray Detection", u"Pure Black", u"Fill Mode",
        u"Line Mode", u"Fast Image Printing", u"Wake Up Printer", u"Edge Enhancement",
        u"Economy Mode", u"Color Output", u"Trapping", u"Fine Pattern Resolution",
        u"Fast Text Printing", u"Full Color Palette", u"Job Name From Document",
        u"Digital Filter", u"Booklet Cover", u"Skip Empty Bands", u"Image Compression",
        u"Download Fonts as Outlines", u"Vivid Photographs", u"Fine Line Enhancement"};
    EXPECT_EQ(Items(list, false), names);
    ASSERT_TRUE(ctl_SetItemState(page, 1332, CTL_STATE_HIDDEN));
    ASSERT_TRUE(ctl_ListRefill(&context, record, ListFormatOf(record)));
    Texts fewer = names;
    fewer.erase(fewer.begin() + 1);
    EXPECT_EQ(Items(list, false), fewer);
}

// A double click on the Settings tab's list steps the clicked setting to
// its next allowed value, unless the setting is fixed.
TEST_F(ShippedPage, DoubleClickStepsTheClickedSettingUnlessItIsFixed) {
    ASSERT_NE(Open(kSettingsTab), nullptr);
    PAGECTX context = Context();
    HWND list = GetDlgItem(page, SLIST_ID_LIST);
    const CTRLINFO* record = Record(SLIST_ID_LIST);
    const auto doubleClick = [&](LONG item) {
        SendMessageW(list, LB_SETCURSEL, WPARAM(item), 0);
        SendMessageW(page, WM_COMMAND, MAKEWPARAM(SLIST_ID_LIST, LBN_DBLCLK),
                     reinterpret_cast<LPARAM>(list));
    };
    // Item 1, Extended Printer Language (1332): Off, then On. Not in the
    // read-only view of a user who may not change settings, nor while the
    // setting is read-only or disabled.
    ui.mayModify = 0;
    doubleClick(1);
    EXPECT_EQ(Stored(1332), 0u);
    ui.mayModify = 1;
    for (WORD state : {CTL_STATE_READONLY, CTL_STATE_DISABLED2}) {
        ASSERT_TRUE(ctl_SetItemState(page, 1332, state));
        SendMessageW(list, LB_SETCURSEL, 1, 0);
        EXPECT_TRUE(ctl_ListDoubleClick(&context, record, ListFormatOf(record)));
        EXPECT_EQ(context.changed, 0u);
        EXPECT_EQ(Stored(1332), 0u);
    }
    ASSERT_TRUE(ctl_SetItemState(page, 1332, CTL_STATE_NORMAL));
    doubleClick(1);
    EXPECT_EQ(Stored(1332), 1u);
    // Item 0, Paper Source Selection (457: Printer 0, Driver 1, Application
    // 2): Driver removed, so Printer steps to Application.
    ASSERT_TRUE(ctl_SetValueState(page, 457, 1, 6));
    doubleClick(0);
    EXPECT_EQ(Stored(457), 2u);
}

// Keys in the Settings tab's list, as its list box handles them (the list
// does not ask its page for keys): the selection moves, the page makes the
// selected setting current and the value list below shows that setting's
// values (the model's names). End reaches the last setting.
TEST_F(ShippedPage, KeysMoveTheSettingsListsCurrentSetting) {
    ASSERT_NE(Open(kSettingsTab), nullptr);
    HWND list = GetDlgItem(page, SLIST_ID_LIST);
    const CTRLINFO* record = Record(SLIST_ID_LIST);
    using Texts = std::vector<std::u16string>;
    const Texts offOn = {u"Off", u"On"};
    const struct {
        WORD key;
        WORD setting;
        Texts values;
    } steps[] = {
        {VK_DOWN, 1332, offOn},
        {VK_DOWN, 1324, offOn},
        {VK_UP, 1332, offOn},
        {VK_END, 471, offOn},
        {VK_UP, 1355, offOn},
        {VK_HOME, 457, {u"Printer", u"Driver", u"Application"}},
        {VK_UP, 457, {u"Printer", u"Driver", u"Application"}}, // before the first: stays
    };
    EXPECT_EQ(ctl_GetCurItemId(page, record), 457);
    for (const auto& step : steps) {
        SCOPED_TRACE(testing::Message() << "key " << step.key);
        SendMessageW(list, WM_KEYDOWN, step.key, 0);
        EXPECT_EQ(ctl_GetCurItemId(page, record), step.setting);
        WCHAR selected[128] = {};
        SendMessageW(list, LB_GETTEXT, WPARAM(SendMessageW(list, LB_GETCURSEL, 0, 0)),
                     reinterpret_cast<LPARAM>(selected));
        EXPECT_EQ(std::u16string(selected), ctl_GetOptionListName(page, record));
        EXPECT_EQ(Items(GetDlgItem(page, SLIST_ID_VALUES), true), step.values);
    }
}

// The paper source's combo box changes its setting when the selection ends
// and shows the setting again when it is cancelled.
TEST_F(ShippedPage, ComboChangesWhenTheSelectionEndsAndCancelRestores) {
    ASSERT_NE(Open(kMainPage), nullptr);
    HWND combo = GetDlgItem(page, kPaperSource);
    const auto command = [&](WORD code) {
        SendMessageW(page, WM_COMMAND, MAKEWPARAM(kPaperSource, code),
                     reinterpret_cast<LPARAM>(combo));
    };
    // The selection moves (as the drop-down moves it) and tells its change:
    // nothing is written and the shown choice stays.
    SendMessageW(combo, CB_SETCURSEL, 2, 0);
    command(CBN_SELCHANGE);
    EXPECT_EQ(Stored(13), kAutoSelect);
    EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), 2);
    command(CBN_SELENDCANCEL);
    EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), 0);
    EXPECT_EQ(Stored(13), kAutoSelect);

    SendMessageW(combo, CB_SETCURSEL, 2, 0);
    command(CBN_SELENDOK);
    EXPECT_EQ(Stored(13), kTray2);
    EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), 2);
    // Choosing what the list shows answers "unchanged" and writes nothing.
    PAGECTX context = Context();
    RTENTRY* entry = ctl_GetCurValueEntry(page, Record(kPaperSource));
    ASSERT_NE(entry, nullptr);
    const ULONG_PTR same = kTray2;
    WORD* changed = nullptr;
    EXPECT_EQ(ctl_ChangeValue(&context, Record(kPaperSource), entry, 2, &same, &changed),
              CTL_UNCHANGED);
    EXPECT_EQ(changed, nullptr);
}

// Which values stepping reaches: those whose state is 0, 4 or 9, the next
// after the current one, wrapping past the end.
TEST_F(ShippedPage, TheNextAllowedValueSkipsValuesOutOfReachAndWraps) {
    struct Case {
        WORD states[4];
        DWORD value; // the setting's value
        LONG current, next; // option indexes
    };
    const Case cases[] = {
        {{0, 2, 4, 0}, kAutoSelect, 0, 2},
        {{0, 0, 0, 0}, kAutoSelect, 0, 1},
        {{1, 9, 0, 0}, kBypass, 3, 1}, // wraps past a removed first value
        {{6, 6, 6, 0}, kBypass, 3, 3}, // nothing else allowed
        {{0, 3, 5, 10}, kTray2, 2, 0},
    };
    for (const Case& c : cases) {
        Close();
        Set(13, 2, c.value);
        ASSERT_NE(Open(kMainPage), nullptr);
        const CTRLINFO* source = Record(kPaperSource);
        for (LONG i = 0; i < 4; ++i) {
            ASSERT_TRUE(ctl_SetValueState(page, 13, i, c.states[i]));
        }
        LONG current = -9, next = -9;
        ASSERT_TRUE(ctl_NextAllowedValue(page, 13, source, 4, &current, &next));
        EXPECT_EQ(current, c.current) << c.value;
        EXPECT_EQ(next, c.next) << c.value;
    }
}

// Stepping the paper source through its page (message 2532): the model's
// rule that A3 and Legal cannot come from the bypass tray keeps the bypass
// tray out of reach on A3, so Tray 2 steps round to Auto Select; on A4 it
// steps to the bypass tray. An edit is not stepped.
TEST_F(ShippedPage, SteppingThePaperSourceFollowsTheModelsRules) {
    struct Case {
        DWORD paper, from, to;
        LONG shown; // the combo box's selection afterwards
    };
    const Case cases[] = {
        {9, kAutoSelect, kTray1, 1}, // A4
        {9, kTray2, kBypass, 3},
        {9, kBypass, kAutoSelect, 0},
        {8, kTray2, kAutoSelect, 0}, // A3
        {8, kTray1, kTray2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "paper " << c.paper << " from " << c.from);
        Close();
        Set(8, 2, c.paper);
        Set(13, 2, c.from);
        ASSERT_NE(Open(kMainPage), nullptr);
        SendMessageW(page, PM_CYCLEVALUE, kPaperSource, 0);
        EXPECT_EQ(Stored(13), c.to);
        EXPECT_EQ(Stored(8), c.paper);
        EXPECT_EQ(SendMessageW(GetDlgItem(page, kPaperSource), CB_GETCURSEL, 0, 0), c.shown);
    }
    PAGECTX context = Context();
    EXPECT_EQ(ctl_CycleValue(&context, PM_CYCLEVALUE, kCopiesEdit, 0, Record(kCopiesEdit)), 0);
}

} // namespace real

} // namespace
