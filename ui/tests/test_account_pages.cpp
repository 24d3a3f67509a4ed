// The job type and account pages (5, 46 and the dialog 47), opened from
// their built templates over variants of the default model that describe
// the accounting settings, driven as a user drives them: which field the
// job type and the account mode show, the code stored in its Base64 form
// (Python's base64 is the truth), the second field following the first,
// the Defaults button of a user without the right to change the printer's
// settings, the read-only view, the details button and the check before the
// dialog closes; on the shipped model itself, the messages of the fields'
// rules and what stays stored after a refused text.
#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <vector>
#include <cstdio>
#include <cstdlib>

#include "../../common/tests/printer_fixture.h"
#include "common/ddd/ddd_services.h"
#include "common/items/ddd_item.h"
#include "common/items/item.h"
#include "generated_model.h"
#include "sheet_page.h"
#include "ui/sheet/account.h"
#include "ui/sheet/page_sets.h"
#include "ui/sheet/pages.h"
#include "ui/util/uihelp.h"
#include "ui/util/util.h"
#include "vast/host.h"
#include "vast/platform_testing_services.h"
#include "vast/platform_testing_windows.h"
#include "win32/propsheet.h"

namespace {

namespace act = vast::testing::act;

constexpr DWORD kBaseCaps = 0x40000; // the default model's first word
constexpr DWORD kCapAccountDialog = 0x2000000, kCapJobTypeZero = 0x1000000,
                kCapEncoded = 0x40000000;

constexpr int kJobTypeList = 1061, kUserField = 1343, kCodeField = 1347, kUserLabel = 1299,
              kCodeLabel = 1300, kFirstField = 3531, kSecondField = 3532, kDefaults = 1090,
              kDetails = 3581, kAdminBox = 3480, kOk = 1092;

// The accounting settings: the mode, accounting on (its check box shows
// option 0 checked), the job types (0 the Windows user, 4, 6 and 7 a
// department), the mode-1 texts and the radio settings.
std::string Changes(DWORD caps, const std::string& moreGeneral) {
    const char* kText32 = R"("vtype": 6, "default": 4, "options": [{"name": "Longest", "typed": {"type": 3, "value": 32}},
                  {"name": "Shortest", "typed": {"type": 3, "value": 0}}, {"name": "Characters"},
                  {"name": "None", "typed": {"type": 6, "value": ""}}])";
    const char* kText16 = R"("vtype": 6, "default": 4, "options": [{"name": "Longest", "typed": {"type": 3, "value": 16}},
                  {"name": "Shortest", "typed": {"type": 3, "value": 0}}, {"name": "Characters"},
                  {"name": "None", "typed": {"type": 6, "value": ""}}])";
    const char* kText12 = R"("vtype": 6, "default": 4, "options": [{"name": "Longest", "typed": {"type": 3, "value": 12}},
                  {"name": "Shortest", "typed": {"type": 3, "value": 0}}, {"name": "Characters"},
                  {"name": "None", "typed": {"type": 6, "value": ""}}])";
    const char* kJobTypes = R"("vtype": 3, "default_value": 0,
        "options": [{"name": "Windows User", "value": 0}, {"name": "Four", "value": 4},
                    {"name": "Six", "value": 6}, {"name": "Department", "value": 7}])";
    const char* kOnOff = R"("vtype": 8, "default_value": 0,
        "options": [{"name": "On", "value": 1}, {"name": "Off", "value": 0}])";
    const char* kOffOn = R"("vtype": 8, "default_value": 0,
        "options": [{"name": "Off", "value": 0}, {"name": "On", "value": 1}])";
    std::string s = R"({"general": {"26": )" + std::to_string(caps) + moreGeneral +
                    R"(}, "features": [)";
    auto add = [&](int id, const char* name, const char* body, bool last = false) {
        s += "{\"funcid\": " + std::to_string(id) + ", \"name\": \"" + name + "\", " + body + "}" +
             (last ? "" : ",");
    };
    add(5163, "Account Mode", kOffOn);
    add(5203, "Accounting", kOnOff);
    add(5186, "Ask At Print Time", kOnOff);
    add(5164, "Ask In Mode 0", kOffOn);
    add(5165, "Ask In Mode 1", kOffOn);
    add(5127, "Job Type", kJobTypes);
    add(5178, "Own Job Type", kJobTypes);
    add(5121, "Department", kText32);
    add(5150, "Own Department", kText32);
    add(5148, "Own Code", kText12);
    add(5161, "Own Encoded Code", kText16);
    // The dialog's mode-1 account field and check boxes: controls over
    // settings the model lacks would be disabled.
    const char* kOnOff32 = R"("vtype": 1, "default_value": 0,
        "options": [{"name": "On", "value": 1}, {"name": "Off", "value": 0}])";
    add(5167, "Account", kText32);
    add(5169, "Keep Settings", kOnOff32);
    add(5171, "Mask", kOnOff32);
    add(5173, "Mask Account", kOnOff32);
    add(5180, "Team", kText32);
    add(5182, "Team Code", kText16, true);
    return s + "]}";
}

using SheetLists = std::remove_pointer_t<decltype(SHEETCTX::lists)>;

INT_PTR CALLBACK Host5(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == WM_INITDIALOG) {
        PROPSHEETPAGEW page = {};
        page.dwSize = sizeof page;
        page.lParam = l;
        return dlg_Page5Proc(h, m, w, reinterpret_cast<LPARAM>(&page));
    }
    return dlg_Page5Proc(h, m, w, l);
}
INT_PTR CALLBACK Host46(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == WM_INITDIALOG) {
        PROPSHEETPAGEW page = {};
        page.dwSize = sizeof page;
        page.lParam = l;
        return dlg_Page46Proc(h, m, w, reinterpret_cast<LPARAM>(&page));
    }
    return dlg_Page46Proc(h, m, w, l);
}

class AccountPages : public vast::testing::SettingsTest {
  protected:
    virtual DWORD Caps() const { return kBaseCaps; }
    // Further general tables, as JSON members after the first capability
    // word.
    virtual std::string MoreGeneral() const { return ""; }
    std::string Model() const override { return model_; }
    void SetUp() override {
        std::string error;
        model_ = vast::testing::GeneratedModel(Changes(Caps(), MoreGeneral()), &error);
        ASSERT_FALSE(model_.empty()) << error;
        SettingsTest::SetUp();
        vast::testing::ClearMessageBoxes();
        vast::testing::SetUserName(u"alice");
        table_.optionCache = ui_ListCreate();
        lists_.runtime = ui_ListCreate();
        lists_.items = ui_ListCreate();
        for (UILIST*& scratch : sheet_.scratch) {
            scratch = ui_ListCreate();
        }
        for (LONG index : {5, 46, 47}) {
            const PAGEENTRY* entry = page_FindEntry(index, 0);
            ASSERT_NE(entry, nullptr) << index;
            sets_[index] = *entry->controls;
            table_.slots[index] = &sets_[index];
        }
        vast::testing::BindSheet(ui_, table_, sheet_, lists_, set_, printer_, &dm_, &dd_);
        ui_.kind = SHEET_KIND_DEVICE;
        ASSERT_TRUE(ddd_GetCapabilities(set_->main, ui_.caps));
        ASSERT_EQ(ui_.caps[0], Caps());
        Set(5203, ITEMTYPE_BYTE, 1);
    }
    void TearDown() override {
        Close();
        vast::testing::CloseSheetPage(&page_, sheet_, lists_, table_, ui_);
        for (UILIST*& scratch : sheet_.scratch) {
            ui_ListFree(&scratch);
        }
        SettingsTest::TearDown();
    }
    // The page goes as Cancel ends it; its records stay to the sheet's end.
    void Close() {
        vast::testing::CancelPage(&page_, ui_);
        if (frame_) {
            DestroyWindow(frame_);
            frame_ = nullptr;
        }
    }
    // Opens page 5, 46 (tabs, activated) or 47 (the dialog, modeless here;
    // it activates itself).
    void Open(LONG index, bool mayModify = true) {
        Close();
        index_ = index;
        ui_.mayModify = mayModify;
        frame_ = CreateWindowExW(0, u"STATIC", u"Sheet", WS_OVERLAPPED, 0, 0, 400, 300, nullptr,
                                 nullptr, nullptr, nullptr);
        ASSERT_NE(frame_, nullptr);
        const WORD templ = index == 5 ? 501 : index == 46 ? 3580 : 3520;
        DLGPROC proc = index == 5 ? Host5 : index == 46 ? Host46 : dlg_Page47Proc;
        page_ = CreateDialogParamW(ui_GetResourceModule(), MAKEINTRESOURCEW(templ), frame_, proc,
                                   reinterpret_cast<LPARAM>(&sheet_));
        ASSERT_NE(page_, nullptr);
        ShowWindow(frame_, SW_SHOW);
        ShowWindow(page_, SW_SHOW);
        if (index != 47) {
            Activate();
        }
    }
    void Activate() {
        PSHNOTIFY notify = {};
        notify.hdr.hwndFrom = page_;
        notify.hdr.code = UINT(PSN_SETACTIVE);
        SendMessageW(page_, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&notify));
    }
    void Play(vast::testing::Script script) {
        vast::testing::ClearTranscript();
        vast::testing::Play(page_, script);
        if (getenv("ACCOUNT_DEBUG")) {
            fprintf(stderr, "%s\n", vast::testing::TranscriptText().c_str());
        }
    }
    void PutText(WORD id, const std::u16string& text) {
        LPCWSTR p = text.c_str();
        ASSERT_EQ(item_SetValue(id, &dm_, &dd_, ITEMTYPE_STRING, DWORD((text.size() + 1) * 2), &p),
                  ITEM_OK)
            << id;
    }
    std::u16string Text(WORD id) {
        WORD type = 0;
        DWORD size = 0;
        ULONG_PTR value = 0;
        EXPECT_EQ(item_GetValue(id, &dm_, &dd_, &type, &size, &value), ITEM_OK) << id;
        return type == ITEMTYPE_STRING && value ? reinterpret_cast<LPCWSTR>(value) : u"?";
    }
    std::u16string Shown(int id) {
        WCHAR text[128] = {};
        GetWindowTextW(GetDlgItem(page_, id), text, 128);
        return text;
    }
    bool Visible(int id) { return IsWindowVisible(GetDlgItem(page_, id)) != FALSE; }
    bool Enabled(int id) { return IsWindowEnabled(GetDlgItem(page_, id)) != FALSE; }
    // A label of no field is hidden, or cleared (the framework's label of
    // the setting that marks none).
    bool LabelGone(int id) { return !Visible(id) || Shown(id).empty(); }
    // The mode, the mode's job type and accounting switch.
    void Account(DWORD mode, DWORD jobType) {
        Set(5163, ITEMTYPE_BYTE, mode);
        Set(mode ? 5178 : 5127, ITEMTYPE_UINT16, jobType);
    }
    // Python's Base64 of an ASCII text.
    std::string PythonBase64(const std::string& text) {
        const auto r = RunTool("/usr/bin/python3",
                               "-c 'import base64,sys; "
                               "print(base64.b64encode(sys.argv[1].encode(\"ascii\")).decode())' '" +
                                   text + "'");
        EXPECT_EQ(r.status, 0) << r.err;
        std::string out = r.out;
        while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) {
            out.pop_back();
        }
        return out;
    }

    std::string model_;
    UISTATE ui_ = {};
    PAGETABLE table_ = {};
    PAGECTLS sets_[PAGE_SLOTS] = {};
    SheetLists lists_ = {};
    SHEETCTX sheet_ = {};
    HWND page_ = nullptr;
    HWND frame_ = nullptr;
    LONG index_ = 5;
};

class JobTypeZeroFields : public AccountPages {
    DWORD Caps() const override { return kBaseCaps | kCapJobTypeZero; }
};
class EncodedCodes : public AccountPages {
    DWORD Caps() const override { return kBaseCaps | kCapJobTypeZero | kCapEncoded; }
};
class AccountDialog : public AccountPages {
    DWORD Caps() const override { return kBaseCaps | kCapAccountDialog; }
};
// Capability bits 44 (no team fields), 58 (no account field) and 66 (no
// code field): the second word's bits 12 and 26, the third word's bit 2.
class LeanAccountDialog : public AccountDialog {
    std::string MoreGeneral() const override { return R"(, "39": [67112960, 4])"; }
};

// The field tables as the rows read: {job type, mode, capabilities} to the
// user and the code field, and whether the code is the encoded form.
TEST(AccountFields, PickFollowsTheTables) {
    constexpr WORD kNoField = PSEUDO_SETTING_CLEAR;
    struct Case {
        WORD jobType;
        BYTE mode;
        DWORD caps;
        WORD user, code;
        BOOL encoded;
        WORD selector;
    } cases[] = {
        {0, 0, 0, kNoField, kNoField, FALSE, 0},
        {0, 1, kCapEncoded, kNoField, kNoField, FALSE, 0},
        {0, 0, kCapJobTypeZero, 36887, 5152, FALSE, 5127},
        {0, 1, kCapJobTypeZero, 36887, 5148, FALSE, 5178},
        {7, 0, 0, 5121, 5152, FALSE, 5127},
        {7, 1, 0, 5150, 5148, FALSE, 5178},
        {7, 1, kCapEncoded, 5150, 5161, TRUE, 5178},
        {7, 0, kCapEncoded, 5121, 5160, TRUE, 5127},
        {4, 1, kCapJobTypeZero, kNoField, kNoField, FALSE, 0},
        {6, 0, kCapJobTypeZero, kNoField, kNoField, FALSE, 0},
        {7, 2, 0, kNoField, kNoField, FALSE, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "job type " << c.jobType << " mode " << int(c.mode)
                                        << " caps " << std::hex << c.caps);
        UISTATE ui = {};
        ui.caps[0] = c.caps;
        WORD setting = 0;
        SELECTORSHOW rule = {};
        BOOL encoded = 2;
        ASSERT_TRUE(acct_PickField(kAcctUserFields, 4, &setting, &rule, &ui, c.jobType, c.mode,
                                   1299, &encoded));
        EXPECT_EQ(setting, c.user);
        EXPECT_FALSE(encoded);
        EXPECT_EQ(rule.selectorId, kJobTypeList);
        EXPECT_EQ(rule.settingId, c.user == kNoField ? 0 : c.selector);
        EXPECT_EQ(rule.compare, 1u);
        EXPECT_EQ(rule.value, ULONG_PTR(c.jobType));
        EXPECT_EQ(rule.labelId, 1299);
        ASSERT_TRUE(acct_PickField(kAcctCodeFields, 4, &setting, &rule, &ui, c.jobType, c.mode,
                                   1300, &encoded));
        EXPECT_EQ(setting, c.code);
        EXPECT_EQ(encoded, c.encoded);
    }
    WORD setting = 0;
    SELECTORSHOW rule = {};
    BOOL encoded = FALSE;
    EXPECT_FALSE(acct_PickField(nullptr, 4, &setting, &rule, nullptr, 7, 0, 1299, &encoded));
    EXPECT_FALSE(acct_PickField(kAcctUserFields, 4, nullptr, &rule, nullptr, 7, 0, 1299, &encoded));
}

// Every control the handlers name is in the built templates.
// The default user text: the user's name when the rule takes it, else
// "UnknownUser"; cut to the limit in ANSI bytes, never inside a double-byte
// character (code page 932: the user name "\u3042\u3044" is four bytes).
TEST_F(AccountPages, DefaultUserTextKeepsTheRuleAndTheLimit) {
    static constexpr WORD kRanges[] = {9235, 9220, 9221, 0};
    static constexpr WORD kDoubleByte[] = {9222, 0};
    static constexpr TEXTRULE kRule = {kRanges, kDoubleByte, nullptr, nullptr, 425};
    struct Case {
        UINT codePage;
        std::u16string user;
        DWORD limit;
        std::u16string expected;
    } cases[] = {
        {1252, u"alice", 32, u"alice"},
        {1252, u"alice", 3, u"ali"},
        {1252, u"al\"ice", 32, u"UnknownUser"}, // '"' is not a name's character
        {1252, u"al\"ice", 7, u"Unknown"},
        {932, u"\u3042\u3044", 3, u"\u3042"},
        {932, u"\u3042\u3044", 4, u"\u3042\u3044"},
    };
    for (const Case& c : cases) {
        vast::testing::SetAnsiCodePage(c.codePage);
        vast::testing::SetUserName(c.user);
        LPWSTR text = acct_UserDefault(c.limit, &kRule);
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(std::u16string(text), c.expected) << c.limit;
        GlobalFree(text);
    }
    vast::testing::SetAnsiCodePage(1252);
}

TEST_F(AccountDialog, TemplatesHoldTheControls) {
    const struct {
        LONG index;
        std::vector<int> ids;
    } pages[] = {
        {5, {3474, 3484, 1061, 1343, 1347, 3480, 3483, 1065, 1090, 1064, 1299, 1300}},
        {46, {3474, 3484, 3479, 3581, 3480, 3483, 1065, 1090, 1064}},
        {47, {3521, 3524, 1061, 1343, 1347, 3523, 3528, 3531, 3532, 3525, 3526, 3527, 1092, 1091}},
    };
    for (const auto& p : pages) {
        Open(p.index);
        for (int id : p.ids) {
            EXPECT_NE(GetDlgItem(page_, id), nullptr) << p.index << ": " << id;
        }
    }
}

TEST_F(AccountPages, JobTypeZeroWithoutTheFlagHidesBothFields) {
    for (DWORD mode : {0u, 1u}) {
        SCOPED_TRACE(testing::Message() << "mode " << mode);
        Account(mode, 0);
        Open(5);
        EXPECT_FALSE(Visible(kUserField));
        EXPECT_FALSE(Visible(kCodeField));
        EXPECT_TRUE(LabelGone(kUserLabel));
        EXPECT_TRUE(LabelGone(kCodeLabel));
    }
    // Job type 7 in mode 1: the mode's department and code.
    Account(1, 7);
    PutText(5150, u"Sales");
    Open(5);
    EXPECT_TRUE(Visible(kUserField));
    EXPECT_TRUE(Visible(kCodeField));
    EXPECT_EQ(Shown(kUserField), u"Sales");
    EXPECT_TRUE(Enabled(kUserField));
    // Job types without a user field hide it, and its label.
    for (DWORD type : {4u, 6u}) {
        Account(1, type);
        Open(5);
        EXPECT_FALSE(Visible(kUserField)) << type;
        EXPECT_TRUE(LabelGone(kUserLabel)) << type;
    }
}

TEST_F(JobTypeZeroFields, JobTypeZeroShowsTheWindowsUserReadOnly) {
    Account(1, 0);
    Open(5);
    ASSERT_TRUE(Visible(kUserField));
    EXPECT_EQ(Shown(kUserField), u"alice");
    EXPECT_NE(GetWindowLongW(GetDlgItem(page_, kUserField), GWL_STYLE) & ES_READONLY, 0);
    EXPECT_TRUE(Visible(kCodeField));
    // Mode 0's code is kept as a number by the device data: no field.
    Account(0, 0);
    Open(5);
    EXPECT_TRUE(Visible(kUserField));
    EXPECT_FALSE(Visible(kCodeField));
    Account(1, 0);
    Open(5);
    // Typing into the read-only field changes nothing.
    Play({act::Type(kUserField, u"bob")});
    EXPECT_EQ(Shown(kUserField), u"alice");
    // Accounting off: the field shows but cannot be used.
    Set(5203, ITEMTYPE_BYTE, 0);
    Open(5);
    EXPECT_TRUE(Visible(kUserField));
    EXPECT_FALSE(Enabled(kUserField));
}

TEST_F(EncodedCodes, TypedCodeIsStoredInItsBase64Form) {
    Account(1, 7);
    Open(5);
    ASSERT_TRUE(Visible(kCodeField));
    ASSERT_TRUE(Enabled(kCodeField));
    Play({act::Type(kCodeField, u"Code-42!")});
    EXPECT_EQ(Text(5161), vast::Utf8ToUtf16(PythonBase64("Code-42!")));
    EXPECT_EQ(Text(5148), u"") << "the plain code stays untouched";
    // Shown again as typed, not as stored.
    Activate();
    EXPECT_EQ(Shown(kCodeField), u"Code-42!");
    // Another job type takes no code along.
    Play({act::Choose(kJobTypeList, u"Windows User")});
    EXPECT_EQ(Text(5161), u"");
    EXPECT_EQ(Shown(kCodeField), u"");
}

// Without fields for job type 0 the code field is hidden when the page
// opens; shown once the job type is chosen on the page (no activation in
// between), it still stores the Base64 form of what is typed.
class EncodedCodesOnly : public AccountPages {
    DWORD Caps() const override { return kBaseCaps | kCapEncoded; }
};

TEST_F(EncodedCodesOnly, ACodeFieldShownByAChoiceStoresTheBase64Form) {
    Account(1, 0);
    Open(5);
    Play({act::Choose(kJobTypeList, u"Department"), act::Type(kCodeField, u"Code-42!")});
    EXPECT_EQ(Text(5161), vast::Utf8ToUtf16(PythonBase64("Code-42!")));
    EXPECT_EQ(Text(5148), u"");
}

// The fields a job type chosen on the page shows come with the names of
// the settings they show, in both modes, at once (no activation in
// between); chosen back, the fields and their names go. The code, a secret
// stored encoded, shows masked on the page and in the details dialog.
TEST_F(EncodedCodesOnly, FieldsAChoiceShowsAreNamedAndTheCodeIsMasked) {
    struct Row {
        DWORD mode;
        const char16_t* user;
        const char16_t* code; // null: the mode has no code field on this model
    } rows[] = {{1, u"Own Department:", u"Own Encoded Code:"}, {0, u"Department:", nullptr}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.mode);
        Account(row.mode, 0);
        Open(5);
        EXPECT_TRUE(LabelGone(kUserLabel));
        EXPECT_TRUE(LabelGone(kCodeLabel));
        Play({act::Choose(kJobTypeList, u"Department")});
        ASSERT_TRUE(Visible(kUserField));
        EXPECT_TRUE(Visible(kUserLabel));
        EXPECT_EQ(Shown(kUserLabel), row.user);
        EXPECT_EQ(Visible(kCodeField), row.code != nullptr);
        if (row.code) {
            EXPECT_TRUE(Visible(kCodeLabel));
            EXPECT_EQ(Shown(kCodeLabel), row.code);
        }
        Play({act::Choose(kJobTypeList, u"Windows User")});
        EXPECT_TRUE(LabelGone(kUserLabel));
        EXPECT_TRUE(LabelGone(kCodeLabel));
    }
    for (LONG index : {5, 47}) {
        Open(index);
        HWND code = GetDlgItem(page_, kCodeField);
        ASSERT_NE(code, nullptr) << index;
        EXPECT_NE(GetWindowLongW(code, GWL_STYLE) & ES_PASSWORD, 0) << index;
        EXPECT_NE(SendMessageW(code, EM_GETPASSWORDCHAR, 0, 0), 0) << index;
    }
}

TEST_F(AccountDialog, EmptyingTheFirstFieldClearsTheSecond) {
    Account(1, 7);
    PutText(5180, u"Team");
    PutText(5182, u"Secret");
    Open(47);
    ASSERT_TRUE(Visible(kSecondField));
    EXPECT_TRUE(Enabled(kSecondField));
    EXPECT_EQ(Shown(kSecondField), u"Secret");
    Play({act::Type(kFirstField, u"\b")});
    EXPECT_EQ(Text(5180), u"");
    EXPECT_EQ(Text(5182), u"");
    EXPECT_TRUE(Visible(kSecondField));
    EXPECT_FALSE(Enabled(kSecondField));
    EXPECT_EQ(Shown(kSecondField), u"");
    // Text in the first field opens the second again.
    Play({act::Type(kFirstField, u"Blue")});
    EXPECT_EQ(Text(5180), u"Blue");
    EXPECT_TRUE(Enabled(kSecondField));
}

TEST_F(AccountPages, DefaultsWithoutPermissionResetOnlyTheUsersSettings) {
    // The defaults, from a device data filled afresh.
    DEVDATA fresh = {};
    ASSERT_TRUE(ddd_FillDefaults(set_, nullptr, &fresh, nullptr));
    auto freshText = [&](WORD id) {
        WORD type = 0;
        DWORD size = 0;
        ULONG_PTR value = 0;
        EXPECT_EQ(item_GetValue(id, nullptr, &fresh, &type, &size, &value), ITEM_OK);
        return std::u16string(value ? reinterpret_cast<LPCWSTR>(value) : u"");
    };
    DWORD freshJobType = 0;
    ASSERT_TRUE(item_GetNumber(5178, nullptr, &fresh, &freshJobType));

    Account(1, 7);
    Set(5127, ITEMTYPE_UINT16, 7);
    PutText(5150, u"Sales");
    PutText(5148, u"1234");
    PutText(5161, u"MTIzNA==");
    PutText(5121, u"Printer room");
    PutText(5180, u"Team");
    Open(5, false);
    ASSERT_TRUE(Enabled(kDefaults)) << "the user's own settings may be reset";
    Play({act::Click(kDefaults)});
    EXPECT_EQ(Get(5178), freshJobType);
    EXPECT_EQ(Text(5150), freshText(5150));
    EXPECT_EQ(Text(5148), freshText(5148));
    EXPECT_EQ(Text(5161), freshText(5161));
    // The printer's settings and the dialog's fields stay.
    EXPECT_EQ(Get(5127), 7u);
    EXPECT_EQ(Get(5163), 1u);
    EXPECT_EQ(Text(5121), u"Printer room");
    EXPECT_EQ(Text(5180), u"Team");
    // With the right, the page's own defaults take the printer's job type too.
    Open(5, true);
    Play({act::Click(kDefaults)});
    EXPECT_NE(Get(5127), 7u);
}

TEST_F(AccountPages, ReadOnlyViewLeavesTheUsersModeEditable) {
    Account(1, 7);
    Open(5, false);
    EXPECT_TRUE(Enabled(kJobTypeList));
    EXPECT_TRUE(Enabled(kUserField));
    EXPECT_TRUE(Enabled(kCodeField));
    EXPECT_FALSE(Enabled(3474)) << "the mode is the printer's";
    Account(0, 7);
    Open(5, false);
    EXPECT_FALSE(Enabled(kJobTypeList));
    EXPECT_FALSE(Enabled(kUserField));
    EXPECT_FALSE(Enabled(kUserLabel));
    // Without an administrator settings list the check box is hidden.
    EXPECT_FALSE(Visible(kAdminBox));
}

TEST_F(AccountDialog, DetailsButtonFollowsAccountingAndTheSignIn) {
    struct Case {
        DWORD accounting, ask, component;
        bool enabled;
    } cases[] = {{0, 0, 0, false}, {1, 0, 0, true}, {1, 1, 0, true}, {1, 1, 1, false},
                 {1, 0, 1, true}};
    for (const Case& c : cases) {
        Set(5203, ITEMTYPE_BYTE, c.accounting);
        Set(5186, ITEMTYPE_BYTE, c.ask);
        ui_.signInComponent = c.component;
        Open(46);
        EXPECT_EQ(Enabled(kDetails), c.enabled)
            << c.accounting << " " << c.ask << " " << c.component;
    }
    // The dialog opens over the page's settings and gives them back.
    Account(1, 7);
    PutText(5150, u"Sales");
    Set(5203, ITEMTYPE_BYTE, 1);
    Open(46);
    vast::testing::QueueDialogScript(3520, {act::Type(kFirstField, u"Team"), act::Click(kOk)});
    Play({act::Click(kDetails)});
    EXPECT_EQ(Text(5180), u"Team");
}

TEST_F(AccountDialog, EmptyUserFieldKeepsTheDialogOpen) {
    Account(0, 7);
    PutText(5121, u"");
    Set(5164, ITEMTYPE_BYTE, 0);
    Open(46);
    // OK is refused with the message; the dialog is then cancelled.
    vast::testing::QueueDialogScript(3520, {act::Click(kOk), act::Cancel()});
    Play({act::Click(kDetails)});
    auto boxes = vast::testing::MessageBoxTranscript();
    ASSERT_EQ(boxes.size(), 1u);
    WCHAR text[256] = {};
    LoadStringW(ui_GetResourceModule(), 5191, text, 256);
    EXPECT_EQ(boxes[0].text, std::u16string(text));
    EXPECT_EQ(Text(5121), u"");
    // With a user the dialog closes and gives the user back.
    vast::testing::ClearMessageBoxes();
    vast::testing::QueueDialogScript(3520, {act::Type(kUserField, u"Sales"), act::Click(kOk)});
    Play({act::Click(kDetails)});
    EXPECT_TRUE(vast::testing::MessageBoxTranscript().empty());
    EXPECT_EQ(Text(5121), u"Sales");
    // A user who may ask at print time (the radio on) needs none.
    Set(5164, ITEMTYPE_BYTE, 1);
    PutText(5121, u"");
    Open(46);
    vast::testing::QueueDialogScript(3520, {act::Click(kOk)});
    Play({act::Click(kDetails)});
    EXPECT_TRUE(vast::testing::MessageBoxTranscript().empty());
}

TEST_F(AccountDialog, WithoutPermissionTheRadioDecidesWhatTheUserEdits) {
    Account(1, 7);
    PutText(5150, u"Sales");
    PutText(5180, u"Team");
    struct Case {
        DWORD radio;
        bool fields; // 1061, 3523, 3531 enabled
        bool boxes;  // 3525-3527 enabled
    } cases[] = {{1, false, true}, {0, true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "5165 = " << c.radio);
        Set(5165, ITEMTYPE_BYTE, c.radio);
        ui_.mayModify = 0;
        Open(47, false);
        for (int id : {kJobTypeList, 3523, kFirstField}) {
            EXPECT_TRUE(Visible(id)) << id;
            EXPECT_EQ(Enabled(id), c.fields) << id;
        }
        for (int id : {3525, 3526, 3527}) {
            EXPECT_EQ(Enabled(id), c.boxes) << id;
        }
        EXPECT_EQ(Enabled(kUserField), c.fields) << "a user who asks at print time types none";
        if (c.radio) {
            EXPECT_FALSE(Enabled(kSecondField));
        } else {
            EXPECT_TRUE(Enabled(kSecondField)) << "the first field has text";
        }
    }
    // Mode 0 is the printer's: nothing of the dialog can be changed.
    Account(0, 7);
    Open(47, false);
    for (int id : {kJobTypeList, kUserField, 3523, 3525, 3526, 3527, 3521, 3524}) {
        EXPECT_TRUE(Visible(id)) << id;
        EXPECT_FALSE(Enabled(id)) << id;
    }
}

TEST_F(LeanAccountDialog, FieldsTheModelLacksAreHidden) {
    Account(1, 7);
    PutText(5180, u"Team");
    Open(47);
    for (int id : {3528, kFirstField, kSecondField, 3523, kCodeField}) {
        EXPECT_FALSE(Visible(id)) << id;
    }
    for (int id : {3529, 3530, 3522, kCodeLabel}) {
        EXPECT_TRUE(LabelGone(id)) << id;
    }
    EXPECT_TRUE(Visible(kUserField));
    // A change on the dialog keeps them hidden.
    Play({act::Type(kUserField, u"Sales")});
    for (int id : {kFirstField, kSecondField, 3523, kCodeField}) {
        EXPECT_FALSE(Visible(id)) << id;
    }
}

// The shipped model "Vast X8050" describes accounting: its first capability
// word is 0x40040000 (codes kept in their Base64 form, no fields for job
// type 0, no details dialog).
class ShippedAccountPage : public AccountPages {
  protected:
    DWORD Caps() const override { return kBaseCaps | kCapEncoded; }
    std::string Model() const override { return vast::testing::SettingsTest::Model(); }
    // A resource string with its "%s" filled in turn: the message as the
    // user reads it.
    std::u16string Message(UINT id, std::initializer_list<std::u16string> args) {
        WCHAR buffer[512] = {};
        EXPECT_GT(LoadStringW(ui_GetResourceModule(), id, buffer, 512), 0) << id;
        std::u16string text = buffer;
        size_t at = 0;
        for (const std::u16string& arg : args) {
            at = text.find(u"%s", at);
            EXPECT_NE(at, std::u16string::npos) << id;
            if (at == std::u16string::npos) {
                break;
            }
            text.replace(at, 2, arg);
            at += arg.size();
        }
        EXPECT_EQ(text.find(u"%s"), std::u16string::npos) << id;
        return text;
    }
};

// Text a name or code field refuses, typed into the account tab and left:
// the field's rule names its message (names 425, codes 738), filled with the
// setting's name and the model's limits. The user names 5121 and 5150 hold
// 0 to 32 characters (half of it 16), the code 5161 (the Base64 form) 0 to
// 16. Names take the characters 20-21, 23-7E and A1-DF of the code page,
// codes only the first two ranges. A refused text is never stored: the last
// text the rule took stays and comes back into the field (the stored one
// when the first character typed is refused). A text the rule takes is
// stored without a word.
TEST_F(ShippedAccountPage, RefusedTextsNameTheFieldsRuleAndTheModelsLimits) {
    // The page is the device sheet's: its boxes carry that sheet's name.
    WCHAR caption[128] = {};
    ASSERT_GT(LoadStringW(ui_GetResourceModule(), 266, caption, 128), 0);
    const std::u16string nameMessage = Message(425, {u"User Name", u"0", u"32", u"16"});
    const std::u16string codeMessage = Message(738, {u"Code", u"0", u"16"});
    struct Case {
        DWORD mode;
        int field;
        WORD setting;
        const char16_t* typed;
        const std::u16string* message; // null: taken
        const char16_t* kept;          // shown and stored (typed) afterwards
    } cases[] = {
        {0, kUserField, 5121, u"\"Sales\"", &nameMessage, u"Kept"},
        {1, kUserField, 5150, u"\"Sales\"", &nameMessage, u"Kept"},
        {1, kUserField, 5150, u"Sales\u00a0East", &nameMessage, u"Sales"}, // no-break space
        {1, kUserField, 5150, u"Sales \u00c9ast", nullptr, u"Sales \u00c9ast"},
        {1, kCodeField, 5161, u"\u00c9ast", &codeMessage, u"Kept"},
        {1, kCodeField, 5161, u"Co\"de", &codeMessage, u"Co"},
        {1, kCodeField, 5161, u"Code\u3042", nullptr, u"Code"}, // no ANSI form: not typed
        {1, kCodeField, 5161, u"Code-42!", nullptr, u"Code-42!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " field " << c.field << " "
                                        << vast::Utf16ToUtf8(c.typed));
        const bool encoded = c.setting == 5161;
        Account(c.mode, 7);
        Set(c.mode ? 5165 : 5164, ITEMTYPE_BYTE, 0); // no sign-in at print time
        PutText(c.setting, encoded ? u"S2VwdA==" : u"Kept"); // Base64 of "Kept"
        Open(5);
        ASSERT_TRUE(Visible(c.field));
        ASSERT_TRUE(Enabled(c.field));
        vast::testing::ClearMessageBoxes();
        Play({act::Type(c.field, c.typed), act::Focus(kJobTypeList)});
        const auto boxes = vast::testing::MessageBoxTranscript();
        if (c.message) {
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].text, *c.message);
            EXPECT_EQ(boxes[0].caption, std::u16string(caption));
        } else {
            EXPECT_TRUE(boxes.empty());
        }
        EXPECT_EQ(Shown(c.field), c.kept);
        const std::string kept = vast::Utf16ToUtf8(c.kept);
        EXPECT_EQ(Text(c.setting), encoded ? vast::Utf8ToUtf16(PythonBase64(kept)) : c.kept);
    }
}

} // namespace
