// Push-button actions: the initial-folder templates of the file dialogs,
// their preparation (checked against what the platform's file dialog was
// given) and the acceptance of a choice (offsets from the platform's dialog,
// limits counted in the ANSI code page, the messages and the stored texts);
// OK and Cancel of a modal dialog over a small test page; the stamp page's
// add buttons following their gate;
// and the defaults action answered with Cancel on the rules test model.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "../../common/tests/printer_fixture.h"
#include "../../platform/tests/dialog_bytes.h"
#include "common/items/ddd_item.h"
#include "../../common/tests/stamp_fixture.h"
#include "paper_page.h"
#include "ui/devmode/dm_validate.h"
#include "ui/sheet/actions.h"
#include "ui/sheet/change.h"
#include "ui/util/cnf.h"
#include "ui/util/uihelp.h"
#include "ui/util/util.h"
#include "vast/platform_testing_services.h"
#include "vast/platform_testing_windows.h"
#include "sheet_page.h"

namespace {

namespace act = vast::testing::act;

// Strings only these tests use, added to the sandbox's resource file.
constexpr LONG kIcmTemplate = 9990, kBadTemplate = 9991, kFilterName = 9992,
               kFilterPattern = 9993, kTitle = 9994, kExtension = 9995, kPlainMessage = 9996;
constexpr WORD kNameSetting = 1831, kFolderSetting = 1829, kPathSetting = 1830;

std::u16string SystemFolder() {
    WCHAR buffer[MAX_PATH] = {};
    GetSystemDirectoryW(buffer, MAX_PATH);
    return buffer;
}

std::u16string Text(void* devmode, void* devData, WORD id) {
    WORD type = 0;
    DWORD size = 0;
    ULONG_PTR value = 0;
    if (item_GetValue(id, devmode, devData, &type, &size, &value) != ITEM_OK || type != 6) {
        return u"<unreadable>";
    }
    return reinterpret_cast<LPCWSTR>(value);
}

class ActionsBase : public vast::testing::SettingsTest {
  protected:
    void SetUp() override {
        SettingsTest::SetUp();
        // The tests' own strings beside the resource file's.
        const std::string file = HostFile("c/drv/vastres.vrb.strings");
        std::ofstream out(file, std::ios::app);
        out << "\n9990=%ICM%\n9991=%WINDIR%\n9992=Profiles\n9993=*.icm\n"
               "9994=Choose a profile\n9995=icm\n9996=Not this file.\n9997=2E,2E,30,39,61,7A\n";
        out.close();
        mod_Shutdown();
        mod_Init(nullptr, u"C:\\drv\\vastgfx.dll");
        vast::testing::ClearMessageBoxes();
        context_.devmode = reinterpret_cast<BYTE*>(&dm_);
        context_.devData = reinterpret_cast<BYTE*>(&dd_);
        context_.ddd = set_;
        context_.pageIndex = 5;
    }
    void SetText(WORD id, LPCWSTR text) {
        ASSERT_EQ(item_SetValue(id, &dm_, &dd_, ITEMTYPE_STRING,
                                DWORD((lstrlenW(text) + 1) * sizeof(WCHAR)), &text),
                  ITEM_OK);
    }
    static FILEDLGACTION Action() {
        FILEDLGACTION a = {};
        a.filterName = kFilterName;
        a.filterPattern = kFilterPattern;
        a.filterIndex = 1;
        a.nameLimit = 32;
        a.folderLimit = 259;
        a.pathLimit = 259;
        a.limitMessage = 448;
        a.fileSetting = kPathSetting;
        a.folderTemplate = kIcmTemplate;
        a.title = kTitle;
        a.flags = DWORD(-1);
        a.defaultExtension = kExtension;
        a.nameSetting = kNameSetting;
        a.folderSetting = 0;
        a.pathSetting = kPathSetting;
        return a;
    }
    // Prepares, lets the platform's dialog choose the path, accepts.
    LONG Choose(const FILEDLGACTION& action, const std::u16string& path) {
        FILEDLGWORK work;
        if (ctl_PrepareFileDialog(&action, &work, nullptr, &context_) != 1) {
            return -10;
        }
        vast::testing::PushFileDialogAnswer({vast::testing::FileAnswer::Path, path});
        if (!GetSaveFileNameW(&work.dialog)) {
            return -11;
        }
        return ctl_AcceptFileDialog(nullptr, &context_, &action, &work);
    }
    std::vector<std::u16string> Boxes() const {
        std::vector<std::u16string> texts;
        for (const auto& box : vast::testing::MessageBoxTranscript()) {
            texts.push_back(box.text);
            EXPECT_EQ(box.caption, u"Printing Preferences"); // string 265
            EXPECT_TRUE(box.type & MB_ICONWARNING);
        }
        return texts;
    }

    PAGECTX context_ = {};
};

class FileDialogs : public ActionsBase {};

TEST_F(FileDialogs, TemplatesNameOneSystemFolder) {
    const std::u16string system = SystemFolder();
    ASSERT_FALSE(system.empty());
    struct Case {
        const char16_t* text;
        bool ok;
        std::u16string out;
    } cases[] = {
        {u"%ICM%", true, system + u"\\Spool\\Drivers\\Color"},
        {u"%SYSTEM%", true, system},
        {u"%DRIVER%", true, system + u"\\Spool\\Drivers\\w32x86\\3"},
        // The text before the first sign is kept, the text after the
        // closing one is not.
        {u"x%ICM%\\Profiles", true, u"x" + system + u"\\Spool\\Drivers\\Color"},
        {u"C:\\Plain\\Folder", true, u"C:\\Plain\\Folder"},
        {u"", true, u""},
        {u"%WINDIR%", false, u""},
        {u"%icm%", false, u""},
        {u"%%", false, u""},
        {u"%ICM", false, u""},
        {u"C:\\%", false, u""},
    };
    for (const Case& c : cases) {
        WCHAR out[261] = {u'?'};
        EXPECT_EQ(ctl_ExpandFolderTemplate(c.text, out, 261), c.ok ? TRUE : FALSE)
            << std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text));
        if (c.ok) {
            EXPECT_EQ(std::u16string(out), c.out);
        }
    }
    // A result that does not fit is refused, not cut.
    WCHAR small[8];
    EXPECT_FALSE(ctl_ExpandFolderTemplate(u"%ICM%", small, 8));
    EXPECT_FALSE(ctl_ExpandFolderTemplate(u"C:\\Folder", small, 8));
}

TEST_F(FileDialogs, PreparationFillsTheDialogAsTheWindowsStructureSays) {
    SetText(kPathSetting, u"C:\\old\\profile.icm");
    FILEDLGACTION action = Action();
    FILEDLGWORK work;
    ASSERT_EQ(ctl_PrepareFileDialog(&action, &work, HWND(0x77), &context_), 1);
    EXPECT_EQ(work.dialog.lStructSize, 88u);
    EXPECT_EQ(work.dialog.Flags, 0x20805u);
    EXPECT_EQ(work.dialog.nMaxFile, 261u);
    // The filter: name and pattern, each terminated, then an empty string.
    const char16_t filter[] = u"Profiles\0*.icm\0";
    EXPECT_EQ(std::memcmp(work.dialog.lpstrFilter, filter, sizeof filter), 0);

    vast::testing::PushFileDialogAnswer({vast::testing::FileAnswer::Cancel, u""});
    EXPECT_FALSE(GetOpenFileNameW(&work.dialog));
    EXPECT_EQ(CommDlgExtendedError(), 0u); // the size was taken
    const auto record = vast::testing::FileDialogs().back();
    EXPECT_EQ(record.owner, HWND(0x77));
    EXPECT_EQ(record.initialDir, SystemFolder() + u"\\Spool\\Drivers\\Color");
    EXPECT_EQ(record.title, u"Choose a profile");
    EXPECT_EQ(record.defExt, u"icm");
    EXPECT_EQ(record.file, u"C:\\old\\profile.icm");
    EXPECT_EQ(record.filter, (std::vector<std::u16string>{u"Profiles", u"*.icm"}));
    EXPECT_EQ(record.filterIndex, 1u);

    // Own flags stand; another template name fails the preparation.
    action.flags = OFN_FILEMUSTEXIST;
    ASSERT_EQ(ctl_PrepareFileDialog(&action, &work, nullptr, &context_), 1);
    EXPECT_EQ(work.dialog.Flags, DWORD(OFN_FILEMUSTEXIST));
    action.folderTemplate = kBadTemplate;
    EXPECT_EQ(ctl_PrepareFileDialog(&action, &work, nullptr, &context_), 0);
}

TEST_F(FileDialogs, AFolderSettingIsKeptOnlyWhenItCanBeEntered) {
    std::filesystem::create_directories(HostFile("c/data/out"));
    WCHAR before[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, before);
    FILEDLGACTION action = Action();
    action.folderSetting = kFolderSetting;
    struct Case {
        const char16_t* stored;
        std::u16string initial;
    } cases[] = {
        // Setting 1829 holds a file: its folder is up to the last backslash.
        {u"C:\\data\\out\\job", u"C:\\data\\out"},
        {u"C:\\missing\\job", SystemFolder() + u"\\Spool\\Drivers\\Color"},
    };
    for (const Case& c : cases) {
        SetText(kFolderSetting, c.stored);
        FILEDLGWORK work;
        ASSERT_EQ(ctl_PrepareFileDialog(&action, &work, nullptr, &context_), 1);
        EXPECT_EQ(std::u16string(work.dialog.lpstrInitialDir), c.initial);
        WCHAR after[MAX_PATH] = {};
        GetCurrentDirectoryW(MAX_PATH, after);
        EXPECT_EQ(std::u16string(after), std::u16string(before)); // the probe is undone
    }
}

TEST_F(FileDialogs, AcceptanceLimitsCountAnsiBytes) {
    struct Case {
        const char* what;
        WORD checks;
        DWORD nameLimit, folderLimit, pathLimit;
        std::u16string path;
        LONG answer;
    } cases[] = {
        {"short name", FILEDLG_LIMIT_NAME, 32, 259, 259, u"C:\\d\\abcd.txt", 0},
        {"name at the limit", FILEDLG_LIMIT_NAME, 8, 259, 259, u"C:\\d\\abcd.txt", 0},
        {"name one over", FILEDLG_LIMIT_NAME, 7, 259, 259, u"C:\\d\\abcd.txt", 1},
        // A character without an ANSI form is refused however short.
        {"no ANSI form", FILEDLG_LIMIT_NAME, 32, 259, 259, u"C:\\d\\\u4E2D.txt", 1},
        {"no ANSI form, unchecked", 0, 32, 259, 259, u"C:\\d\\\u4E2D.txt", 0},
        // The folder runs up to the name, with its backslash.
        {"folder at the limit", FILEDLG_LIMIT_FOLDER, 32, 5, 259, u"C:\\d\\abcd.txt", 0},
        {"folder one over", FILEDLG_LIMIT_FOLDER, 32, 4, 259, u"C:\\d\\abcd.txt", 1},
        {"path at the limit", FILEDLG_LIMIT_PATH, 32, 259, 13, u"C:\\d\\abcd.txt", 0},
        {"path one over", FILEDLG_LIMIT_PATH, 32, 259, 12, u"C:\\d\\abcd.txt", 1},
        {"limits unchecked", 0, 1, 1, 1, u"C:\\d\\abcd.txt", 0},
    };
    for (const Case& c : cases) {
        FILEDLGACTION action = Action();
        action.checks = c.checks;
        action.nameLimit = c.nameLimit;
        action.folderLimit = c.folderLimit;
        action.pathLimit = c.pathLimit;
        action.limitMessage = kPlainMessage;
        action.nameSetting = 0;
        action.pathSetting = 0;
        vast::testing::ClearMessageBoxes();
        EXPECT_EQ(Choose(action, c.path), c.answer) << c.what;
        EXPECT_EQ(Boxes().size(), c.answer == 1 ? 1u : 0u) << c.what;
    }
}

TEST_F(FileDialogs, AcceptedChoiceIsStoredWithoutItsExtension) {
    FILEDLGACTION action = Action();
    action.folderSetting = kFolderSetting;
    action.checks = FILEDLG_DROP_EXTENSION | FILEDLG_LIMIT_NAME;
    ASSERT_EQ(Choose(action, u"C:\\data\\report.final.txt"), 0);
    EXPECT_EQ(Text(&dm_, &dd_, kNameSetting), u"report.final");
    EXPECT_EQ(Text(&dm_, &dd_, kFolderSetting), u"C:\\data\\report.final");
    EXPECT_EQ(Text(&dm_, &dd_, kPathSetting), u"C:\\data\\report.final");
    // Without an extension nothing is dropped; without the flag it stays.
    ASSERT_EQ(Choose(action, u"C:\\data\\plain"), 0);
    EXPECT_EQ(Text(&dm_, &dd_, kNameSetting), u"plain");
    action.checks = 0;
    ASSERT_EQ(Choose(action, u"C:\\data\\kept.txt"), 0);
    EXPECT_EQ(Text(&dm_, &dd_, kNameSetting), u"kept.txt");
    EXPECT_EQ(Text(&dm_, &dd_, kPathSetting), u"C:\\data\\kept.txt");
    // The stored name is cut to its limit.
    action.nameLimit = 4;
    ASSERT_EQ(Choose(action, u"C:\\data\\longer.txt"), 0);
    EXPECT_EQ(Text(&dm_, &dd_, kNameSetting), u"long");
}

// Text rules: here dot, digits and small letters only.
const WORD kSmallRange[] = {9997, 0};
const TEXTRULE kSmall = {kSmallRange, nullptr, nullptr, nullptr, kPlainMessage};

TEST_F(FileDialogs, NamesAndFoldersKeepTheirTextRules) {
    struct Case {
        WORD checks;
        const TEXTRULE* name;
        const TEXTRULE* folder;
        std::u16string path;
        LONG answer;
    } cases[] = {
        {FILEDLG_TEST_NAME, &kSmall, nullptr, u"C:\\d\\abc.txt", 0},
        {FILEDLG_TEST_NAME, &kSmall, nullptr, u"C:\\d\\Abc.txt", 1},
        {0, &kSmall, nullptr, u"C:\\d\\Abc.txt", 0},               // the flag is off
        {FILEDLG_TEST_FOLDER, nullptr, &kSmall, u"C:\\d\\abc.txt", 1}, // "C:\\d\\" breaks it
        {FILEDLG_TEST_FOLDER, &kSmall, nullptr, u"C:\\d\\Abc.txt", 0}, // no folder rule
    };
    for (const Case& c : cases) {
        FILEDLGACTION action = Action();
        action.checks = c.checks;
        action.nameRule = c.name;
        action.folderRule = c.folder;
        vast::testing::ClearMessageBoxes();
        EXPECT_EQ(Choose(action, c.path), c.answer) << c.checks;
        EXPECT_EQ(Boxes(), c.answer ? std::vector<std::u16string>{u"Not this file."}
                                    : std::vector<std::u16string>{});
    }
}

// The check callback and the messages: 448 with the limits by page, 4716
// with the path, another id as it stands, none for 0.
LONG g_refuseWith = 0;
std::vector<std::pair<WORD, WORD>> g_offsets;
BOOL CALLBACK Refuse(LPCWSTR, PAGECTX*, WORD fileOffset, WORD extensionOffset, LONG* message) {
    g_offsets.push_back({fileOffset, extensionOffset});
    *message = g_refuseWith;
    return FALSE;
}

TEST_F(FileDialogs, RefusalsShowTheirMessages) {
    FILEDLGACTION action = Action();
    action.check = Refuse;
    for (LONG id : {LONG(4716), kPlainMessage, LONG(0)}) {
        g_refuseWith = id;
        vast::testing::ClearMessageBoxes();
        EXPECT_EQ(Choose(action, u"C:\\data\\x.icm"), 1);
        const auto boxes = Boxes();
        if (id == 0) {
            EXPECT_TRUE(boxes.empty());
            continue;
        }
        ASSERT_EQ(boxes.size(), 1u);
        if (id == 4716) {
            EXPECT_NE(boxes[0].find(u"C:\\data\\x.icm"), std::u16string::npos);
        } else {
            EXPECT_EQ(boxes[0], u"Not this file.");
        }
    }
    EXPECT_EQ(g_offsets.back(), (std::pair<WORD, WORD>{8, 10}));
    // Nothing refused is stored.
    EXPECT_NE(Text(&dm_, &dd_, kNameSetting), u"x.icm");

    // The limit message names the limits in an order that depends on page 17.
    action.check = nullptr;
    action.checks = FILEDLG_LIMIT_NAME;
    action.nameLimit = 3;
    action.folderLimit = 40;
    action.limitMessage = 448;
    WCHAR frame[256] = {};
    ASSERT_GT(LoadStringW(ui_GetResourceModule(), 448, frame, 256), 0);
    for (LONG page : {17, 5}) {
        context_.pageIndex = page;
        vast::testing::ClearMessageBoxes();
        EXPECT_EQ(Choose(action, u"C:\\data\\long.icm"), 1);
        const UIFMTARG args17[] = {1, 40, 3, 40, 20};
        const UIFMTARG args[] = {1, 40, 40, 20, 3};
        WCHAR expected[512];
        ui_FormatV(expected, 512, frame, page == 17 ? args17 : args, 5);
        ASSERT_EQ(Boxes().size(), 1u);
        EXPECT_EQ(Boxes()[0], std::u16string(expected)) << page;
    }
}

// ---- OK and Cancel of a modal dialog over a test page ----

constexpr LONG kModal = 7;
constexpr WORD kTemplate = 9003;

struct Seen {
    UINT message;
    UINT code;
};
std::vector<Seen>& Log() {
    static std::vector<Seen> log;
    return log;
}
LONG g_objection = 0;

LONG Recorder(PAGECTX*, UINT message, WPARAM, LPARAM lParam, const CTRLINFO*, const void*) {
    Log().push_back({message, message == WM_NOTIFY && lParam
                                  ? reinterpret_cast<const NMHDR*>(lParam)->code
                                  : 0u});
    return message == PM_FINALCHECK ? g_objection : 0;
}

const CTRLINFO kRecords[] = {
    {1001, 0, nullptr, 0, Recorder, nullptr, CTL_ID_NONE, -3, nullptr},
};

INT_PTR CALLBACK ModalProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    return page_RunDialogProc(h, m, w, l, kModal, PAGE_CLASS_MODAL);
}

using SheetLists = std::remove_pointer_t<decltype(SHEETCTX::lists)>;

class ModalButtons : public ActionsBase {
  protected:
    void SetUp() override {
        ActionsBase::SetUp();
        Log().clear();
        g_objection = 0;
        const std::vector<BYTE> bytes = Template({
            {kButton, kChild, 1001, 5, 5, 50, 12, u"B"},
            {kButton, kChild, 1092, 5, 20, 50, 12, u"OK"},
            {kButton, kChild, 1091, 5, 35, 50, 12, u"Cancel"},
        });
        std::ofstream(HostFile("c/drv/vastres.vrb.5." + std::to_string(kTemplate) + ".bin"),
                      std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        table_.optionCache = ui_ListCreate();
        lists_.runtime = ui_ListCreate();
        lists_.items = ui_ListCreate();
        controls_ = PAGECTLS{kRecords, 1, 0, nullptr, nullptr, 0};
        table_.slots[kModal] = &controls_;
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
    }
    void TearDown() override {
        HWND none = nullptr; // the sheet ended its pages
        vast::testing::CloseSheetPage(&none, sheet_, lists_, table_, ui_);
        ActionsBase::TearDown();
    }
    // Runs the dialog: the button's action first, then the dialog is ended
    // with 77 if it is still open.
    INT_PTR Run(int button) {
        vast::testing::QueueDialogScript(
            kTemplate, {act::Call([button](HWND d) {
                            PAGECTX context = {};
                            pctx_Init(&context, d, kModal, PAGE_CLASS_MODAL);
                            const CTRLINFO* record = &ctl_GetCommonButtons()[button];
                            EXPECT_EQ(button == 0 ? dlg_OkAction(&context, d, record)
                                                  : dlg_CancelAction(&context, d, record),
                                      1);
                            GlobalFree(context.changedIds);
                        }),
                        act::Call([](HWND d) { EndDialog(d, 77); })});
        return DialogBoxParamW(ui_GetResourceModule(), MAKEINTRESOURCEW(kTemplate), nullptr,
                               ModalProc, reinterpret_cast<LPARAM>(&sheet_));
    }
    size_t Count(UINT message, UINT code = 0) const {
        size_t n = 0;
        for (const Seen& s : Log()) {
            n += s.message == message && s.code == code;
        }
        return n;
    }

    UISTATE ui_ = {};
    PAGETABLE table_ = {};
    PAGECTLS controls_ = {};
    SheetLists lists_ = {};
    SHEETCTX sheet_ = {};
};

TEST_F(ModalButtons, OkAppliesAndEndsWithOne) {
    EXPECT_EQ(Run(0), 1);
    EXPECT_EQ(Count(PM_FINALCHECK), 1u);
    EXPECT_EQ(Count(WM_NOTIFY, UINT(PSN_KILLACTIVE)), 1u);
    EXPECT_EQ(Count(WM_NOTIFY, UINT(PSN_APPLY)), 1u);
    EXPECT_EQ(ui_.applyResetDone, 1u);
}

TEST_F(ModalButtons, OkWithAnObjectingControlKeepsTheDialog) {
    g_objection = 1;
    EXPECT_EQ(Run(0), 77);
    EXPECT_EQ(Count(PM_FINALCHECK), 1u);
    EXPECT_EQ(Count(PM_REFRESH), 1u); // the page shows what changed meanwhile
    EXPECT_EQ(Count(WM_NOTIFY, UINT(PSN_KILLACTIVE)), 0u);
    EXPECT_EQ(Count(WM_NOTIFY, UINT(PSN_APPLY)), 0u);
}

TEST_F(ModalButtons, CancelRestoresAndEndsWithTwo) {
    SETTINGSET initial = {};
    ASSERT_TRUE(ss_Copy(&initial, &sheet_.working));
    sheet_.initial = initial;
    const auto saved = dm_;
    Set(7, ITEMTYPE_INT16, 2);
    EXPECT_EQ(Run(1), 2);
    EXPECT_GE(Count(PM_RESHOW), 1u);
    EXPECT_EQ(Count(WM_NOTIFY, UINT(PSN_KILLACTIVE)), 1u);
    EXPECT_EQ(Count(WM_NOTIFY, UINT(PSN_RESET)), 1u);
    EXPECT_EQ(Count(WM_NOTIFY, UINT(PSN_APPLY)), 0u);
    EXPECT_EQ(std::memcmp(&dm_, &saved, sizeof dm_), 0); // the working set is the initial one
    ss_Free(&sheet_.initial);
}

TEST_F(ModalButtons, ModalDialogNeedsItsTemplateAndProcedure) {
    const PAGEDESC good[] = {{kTemplate, ModalProc, kModal, -3, 0, nullptr, 0}};
    const PAGEDESC noProc[] = {{kTemplate, nullptr, kModal, -3, 0, nullptr, 0}};
    const PAGEDESC noTemplate[] = {{9004, ModalProc, kModal, -3, 0, nullptr, 0}};
    const SUBDLGACTION action = {good, 0, 0};
    SHEETCTX* seen = nullptr;
    vast::testing::QueueDialogScript(kTemplate, {act::Call([&](HWND d) {
                                          seen = wnd_GetSheetContext(d);
                                          EndDialog(d, 5);
                                      })});
    EXPECT_EQ(ctl_OpenModalDialog(&action, nullptr, &sheet_), 5);
    EXPECT_EQ(seen, &sheet_); // the sub-context is the creation parameter
    for (const PAGEDESC* desc : {noProc, noTemplate}) {
        const SUBDLGACTION bad = {desc, 0, 0};
        EXPECT_EQ(ctl_OpenModalDialog(&bad, nullptr, &sheet_), -1);
    }
    EXPECT_EQ(ctl_OpenModalDialog(nullptr, nullptr, &sheet_), -1);
}

// ---- the defaults action ----

// A page over orientation (setting 7) on the rules test model, where
// setting 360 at 1 conflicts with 361 and 362 at 1.
class Defaults : public ModalButtons {
  protected:
    std::string Model() const override { return "RULES"; }
    std::u16string DataFile() const override { return u"RULES.DDD"; }
};

const DWORD kOrientation[] = {7 | (3u << 16)};
const CTRLINFO kDefaultsRecords[] = {
    {1001, 1, kOrientation, 0, nullptr, nullptr, CTL_ID_NONE, -3, nullptr},
};

// Runs the defaults button on the test page with the answer given to the
// confirmation; the action's answer, its result and the changed ids.
struct DefaultsRun {
    LONG answer = -5, result = -5;
    std::vector<WORD> changed;
};

TEST_F(Defaults, CancelLeavesTheDevmodeBytesUnchangedOkKeepsTheReset) {
    controls_ = PAGECTLS{kDefaultsRecords, 1, 0, nullptr, nullptr, 0};
    for (int confirm : {IDCANCEL, IDOK}) {
        Set(7, ITEMTYPE_INT16, 2);
        // Truth 1 conflicts while 361 and 362 are 1.
        Set(360, ITEMTYPE_BYTE, 1);
        Set(361, ITEMTYPE_BYTE, 1);
        Set(362, ITEMTYPE_BYTE, 1);
        const auto savedDevmode = dm_;
        const auto savedDevData = dd_;
        DefaultsRun run;
        vast::testing::QueueDialogScript(
            kTemplate, {act::Call([&](HWND d) {
                PAGECTX context = {};
                pctx_Init(&context, d, kModal, PAGE_CLASS_MODAL);
                vast::testing::PushMessageBoxAnswer(confirm);
                run.answer = ctl_DefaultsAction(&context, &ctl_GetCommonButtons()[3]);
                run.result = context.actionResult;
                for (const WORD* id = context.changedIds; id && *id; ++id) {
                    run.changed.push_back(*id);
                }
                GlobalFree(context.changedIds);
                EndDialog(d, 1);
            })});
        DialogBoxParamW(ui_GetResourceModule(), MAKEINTRESOURCEW(kTemplate), nullptr, ModalProc,
                        reinterpret_cast<LPARAM>(&sheet_));
        EXPECT_EQ(run.answer, 1);
        if (confirm == IDCANCEL) {
            EXPECT_EQ(run.result, 2);
            EXPECT_EQ(std::memcmp(&dm_, &savedDevmode, sizeof dm_), 0);
            EXPECT_EQ(std::memcmp(&dd_, &savedDevData, sizeof dd_), 0);
            EXPECT_TRUE(run.changed.empty()); // changed without a list
        } else {
            // The page's reset, then the settings the conflict loop reset.
            EXPECT_EQ(run.result, 1);
            EXPECT_EQ(item_GetTyped(&dm_, &dd_, 7, ITEMTYPE_INT16), 1u);
            EXPECT_EQ(item_GetTyped(&dm_, &dd_, 360, ITEMTYPE_BYTE), 0u);
            EXPECT_EQ(run.changed, (std::vector<WORD>{7, 360}));
        }
    }
}

} // namespace

namespace {

// The button state follows the constraint state of its setting; in the
// read-only view any state but normal and hidden disables it. On the shipped
// model the stamp editor's two add buttons (1358 text, 1357 picture, gated by
// setting 36865 on the "Job Settings" tab's stamp page) are in state 1 while
// setting 321 is 1, and in state 8 once 32 user stamps exist.
class StampPageButtons : public vast::testing::PaperPageTest {};

TEST_F(StampPageButtons, AddButtonsFollowTheirGateAndTheReadOnlyView) {
    vast::testing::FillUserStamps(printer_, set_, 6);
    struct Case {
        DWORD item321, mayModify;
        UINT code; // 0: the refresh after the gate changed
        bool enabled;
    } cases[] = {
        {1, 1, UINT(PSN_SETACTIVE), false},
        {0, 1, UINT(PSN_SETACTIVE), true},  // state 8 shows enabled
        {0, 0, UINT(PSN_SETACTIVE), false}, // ... but not in the read-only view
        {0, 0, 0, false},
        {1, 1, 0, false},
        {0, 1, 0, true},
        {1, 1, UINT(PSN_KILLACTIVE), true}, // leaving the page changes nothing
    };
    ASSERT_NE(Open(17, 538), nullptr);
    for (const Case& c : cases) {
        Set(321, ITEMTYPE_INT16, c.item321);
        ui.mayModify = c.mayModify;
        for (int id : {1358, 1357}) {
            // Each case starts from the other state, so the one it expects is
            // the page's doing (leaving the page must keep it).
            EnableWindow(GetDlgItem(page, id),
                         c.code == UINT(PSN_KILLACTIVE) ? c.enabled : !c.enabled);
        }
        if (c.code) {
            Notify(c.code);
        } else {
            Refresh({321, 36865});
        }
        for (int id : {1358, 1357}) {
            HWND button = GetDlgItem(page, id);
            ASSERT_NE(button, nullptr) << id;
            EXPECT_EQ(IsWindowEnabled(button) != FALSE, c.enabled)
                << id << " " << c.item321 << " " << c.mayModify << " " << c.code;
        }
    }
}

} // namespace
