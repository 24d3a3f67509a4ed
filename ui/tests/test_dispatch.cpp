// Page message dispatch over test pages: the routing tables, the router and
// the broadcast, a page's runtime records and option-list uses, the states
// that choose a record's current setting, the read-only view and the life
// of a page through apply and the next activation; a sheet of two pages
// through OK, and sub-sheets. The pages carry their own small control sets
// (recording handlers over settings of the OPTS model) and a sheet context
// built here.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <type_traits>
#include <vector>

#include "../../common/tests/printer_fixture.h"
#include "../../platform/tests/dialog_bytes.h"
#include "common/printer/usr.h"
#include "ui/sheet/actions.h"
#include "ui/sheet/dispatch.h"
#include "ui/sheet/tips.h"
#include "ui/util/uihelp.h"
#include "ui/util/util.h"
#include "vast/platform_testing_gdi.h"
#include "vast/platform_testing_services.h"
#include "vast/platform_testing_shell.h"
#include "vast/platform_testing_windows.h"

namespace {

namespace act = vast::testing::act;

// These indices must stay consecutive: the fixture keeps its control sets in a three-element array
// reached as index - kTabA, so 5, 6 and 7 land on 0, 1 and 2. The page table's slots take the
// index itself.
constexpr LONG kTabA = 5, kTabB = 6, kModal = 7;
// The fixture writes a template file for each of these ids, and the same ids serve as keys for the
// queued sheet and dialog scripts.
constexpr WORD kTemplateA = 9001, kTemplateB = 9002, kTemplateModal = 9003;

// One call of the recording handler. The code stays 0 for everything but a WM_NOTIFY that carries
// a header, which is why Count can use 0 as its default.
struct Seen {
    LONG id;
    UINT message;
    UINT code; // of WM_NOTIFY
    LONG page;
};

// The handlers are plain functions in a constant table and cannot reach the fixture, so what they
// record sits in function statics. These outlive a test; the fixture's SetUp empties them.
std::vector<Seen>& Log() {
    static std::vector<Seen> log;
    return log;
}
// Answers the recording handler gives, by control id (0 otherwise).
std::vector<std::pair<LONG, LONG>>& Answers() {
    // An answer applies to whatever message the control's record gets, activation included, so the
    // tests fill this in after the page is open.
    static std::vector<std::pair<LONG, LONG>> answers;
    return answers;
}
// Ids pile up over all records that get the refresh: one changed setting broadcast to four records
// leaves four entries here.
std::vector<WORD>& RefreshIds() {
    static std::vector<WORD> ids;
    return ids;
}

// The handler shared by all the test records. It logs the call first, then plays out the effects a
// test relies on, and last looks up its answer, so a call is counted whatever it returns.
LONG Recorder(PAGECTX* context, UINT message, WPARAM, LPARAM lParam, const CTRLINFO* record,
              const void*) {
    UINT code = 0;
    if (message == WM_NOTIFY && lParam) {
        code = reinterpret_cast<const NMHDR*>(lParam)->code;
    }
    Log().push_back({record->id, message, code, pctx_GetPageIndex(context)});
    if (message == PM_REFRESH && lParam) {
        // The changed ids come as a list closed by 0, so an id of 0 cannot be part of it.
        for (const WORD* id = reinterpret_cast<const WORD*>(lParam); *id; ++id) {
            RefreshIds().push_back(*id);
        }
    }
    if (message == WM_COMMAND && record->id == 1001) {
        // A change of setting 13: the router refreshes the page.
        auto* ids = static_cast<WORD*>(GlobalAlloc(GPTR, 2 * sizeof(WORD)));
        // GPTR zero-fills the two words, so the second one already closes the list. The context
        // takes the allocation over and frees it when another list replaces it; it must not be
        // freed here.
        ids[0] = 13;
        pctx_SetChangeInfo(context, 1, ids, record);
    }
    for (auto [id, answer] : Answers()) {
        if (id == record->id) {
            return answer;
        }
    }
    return 0;
}

const DWORD kKeep = CTL_OPT_KEEP_ENABLED;
// The low word holds the setting id, so 13 | (3 << 16) is 196621, while lookups are made with the
// plain 13. The position in the array is the index that ctl_GetCurIndex reports.
const DWORD kBoth[] = {13 | (3u << 16), 14 | (3u << 16)};
const DWORD kSwitch[] = {4101 | (3u << 16)};
const DWORD kSource[] = {13 | (1u << 16)};
// The set is built for overlap. Records 1001 and 1003 both cover setting 13, which makes use
// counts visible; 1001 has two settings, so its current one can change, and a label; 1002 alone
// carries the keep-enabled flag; the last has neither control nor settings but still takes part in
// broadcasts.
const CTRLINFO kPageRecords[] = {
    {1001, 2, kBoth, 0, Recorder, nullptr, 1011, -3, nullptr},
    {1002, 1, kSwitch, 0, Recorder, nullptr, CTL_ID_NONE, -3, &kKeep},
    {1003, 1, kSource, 0, Recorder, nullptr, CTL_ID_NONE, -3, nullptr},
    {CTL_ID_NONE, 0, nullptr, 0, Recorder, nullptr, CTL_ID_NONE, -3, nullptr},
};
// Control 1020 has no record, so this list is the one way the page can know of it; the read-only
// test depends on that.
const LONG kFurther[] = {1020, -3};

// Builds a dialog template holding the recorded controls, the further control 1020, four of the
// common buttons and the label 1011. A control used by a test here needs an entry, or GetDlgItem
// finds nothing.
std::vector<BYTE> PageTemplate() {
    std::vector<Item> items;
    for (int id : {1001, 1002, 1003, 1020, 1092, 1091, 1090, 1341}) {
        // The row comes from the last two digits of the id: 1001 sits at 5 + 1 * 2 = 7 and 1092 at
        // 5 + 92 * 2 = 189. Neighbours overlap, which does no harm because the tests look at state
        // and text, not at layout.
        items.push_back({kButton, kChild | WS_TABSTOP, id, 5, short(5 + (id % 100) * 2), 50, 12,
                         u"B"});
    }
    items.push_back({kStatic, kChild, 1011, 60, 5, 80, 10, u"label"});
    return Template(items);
}

// A dialog procedure receives no page index, so each page needs its own function that binds the
// index and the class before the shared procedure takes over.
INT_PTR CALLBACK TabProcA(HWND h, UINT m, WPARAM w, LPARAM l) {
    return page_RunDialogProc(h, m, w, l, kTabA, PAGE_CLASS_TAB);
}
INT_PTR CALLBACK TabProcB(HWND h, UINT m, WPARAM w, LPARAM l) {
    return page_RunDialogProc(h, m, w, l, kTabB, PAGE_CLASS_TAB);
}
INT_PTR CALLBACK ModalProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    return page_RunDialogProc(h, m, w, l, kModal, PAGE_CLASS_MODAL);
}

std::vector<std::pair<HANDLE, LPARAM>>& Reports() {
    static std::vector<std::pair<HANDLE, LPARAM>> reports;
    return reports;
}
// Answers success to whatever function is asked and records just the reported results. The tests
// compare the result half of each pair; the handle is kept for completeness.
LONG_PTR CALLBACK ComPropSheet(HANDLE sheet, UINT function, LPARAM first, LPARAM result) {
    if (function == CPSFUNC_SET_RESULT) {
        Reports().push_back({sheet, result});
        (void)first;
    }
    return 1;
}


using SheetLists = std::remove_pointer_t<decltype(SHEETCTX::lists)>;

// Joins a UI state, a page table, three control sets and a sheet context around the printer, data
// file and settings that the base fixture provides. The context points at these members, so pages,
// handlers and the test body all see the same objects.
class Dispatch : public vast::testing::SettingsTest {
  protected:
    std::string Model() const override { return "OPTS"; }
    std::u16string DataFile() const override { return u"OPTS.DDD"; }

    // The base goes first because the printer, the data set and the directory for template files
    // come from it. After that the shared logs are emptied, so results of an earlier test cannot
    // count in this one.
    void SetUp() override {
        SettingsTest::SetUp();
        Log().clear();
        Answers().clear();
        RefreshIds().clear();
        Reports().clear();
        for (WORD id : {kTemplateA, kTemplateB, kTemplateModal}) {
            // The three pages share one layout and differ in id alone. The stream is a temporary,
            // so the file is flushed and closed by the end of the statement, before a page tries
            // to load it.
            const std::vector<BYTE> bytes = PageTemplate();
            std::ofstream(HostFile("c/drv/vastres.vrb.5." + std::to_string(id) + ".bin"),
                          std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        }
        table_.optionCache = ui_ListCreate();
        lists_.runtime = ui_ListCreate();
        lists_.items = ui_ListCreate();
        // Each page gets a control set of its own over the same records, so the rebuild mark of
        // one page does not show on another.
        for (LONG index : {kTabA, kTabB, kModal}) {
            sets_[index - kTabA] = PAGECTLS{kPageRecords, 4, 0, nullptr, kFurther, 0};
            table_.slots[index] = &sets_[index - kTabA];
        }
        ui_.ddd = set_;
        ui_.printer = printer_;
        ui_.mayModify = 1;
        ui_.kind = SHEET_KIND_DOCUMENT;
        ui_.pageTable = &table_;
        // Marks the once-per-sheet warnings as done, so opening a page leaves the settings alone.
        // The test for setting 439 puts this back to 0 when it wants that step to run.
        ui_.initialWarningsDone = 1;
        ui_.pfnComPropSheet = ComPropSheet;
        ui_.hComPropSheet = HANDLE(0x5A);
        sheet_.ui = &ui_;
        // The working settings are the base fixture's own structures, not copies, so what a page
        // changes can be read straight from dm_ and dd_.
        sheet_.working.devmode = reinterpret_cast<BYTE*>(&dm_);
        sheet_.working.devData = reinterpret_cast<BYTE*>(&dd_);
        sheet_.lists = &lists_;
        sheet_.ownsUi = TRUE;
    }
    // The order matters: the records' option uses are given back first, through the window that
    // leads to the sheet context, then the window goes, then the lists, and last the base. A test
    // that has released its records already is fine, since a second release gives back nothing.
    void TearDown() override {
        if (modal_) {
            page_ReleaseCaches(modal_, kPageRecords, 4);
            DestroyWindow(modal_);
        }
        ui_ListFree(&table_.optionCache);
        ui_ListFree(&lists_.runtime);
        ui_ListFree(&lists_.items);
        SettingsTest::TearDown();
    }
    HMODULE Resources() const { return ui_GetResourceModule(); }
    // The modal page, made modeless so that the test can send it messages.
    HWND OpenModal() {
        modal_ = CreateDialogParamW(Resources(), MAKEINTRESOURCEW(kTemplateModal), nullptr,
                                    ModalProc, reinterpret_cast<LPARAM>(&sheet_));
        return modal_;
    }
    // Sends a page the notification a property sheet frame would send. For PSN_APPLY the extra
    // parameter tells OK (1) from Apply (0). The header lives on the stack, which is enough
    // because SendMessageW returns after the page has handled it.
    static LRESULT Notify(HWND page, UINT code, LPARAM param = 0) {
        PSHNOTIFY n = {};
        n.hdr.hwndFrom = GetParent(page);
        n.hdr.code = code;
        n.lParam = param;
        return SendMessageW(page, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&n));
    }
    // Counts the logged calls that match all three values by adding up comparisons as 0 or 1. The
    // page index is not compared, so a test with two pages has to filter the log itself.
    size_t Count(LONG id, UINT message, UINT code = 0) const {
        size_t n = 0;
        for (const Seen& s : Log()) {
            n += s.id == id && s.message == message && s.code == code;
        }
        return n;
    }
    // The sheet context travels in the page's lParam, as it does in the creation parameter of the
    // modal page. The flags stay 0, so the template is loaded from the module by id.
    PROPSHEETPAGEW Page(WORD templateId, DLGPROC proc) {
        PROPSHEETPAGEW p = {};
        p.dwSize = sizeof(p);
        p.hInstance = Resources();
        p.pszTemplate = MAKEINTRESOURCEW(templateId);
        p.pfnDlgProc = proc;
        p.lParam = reinterpret_cast<LPARAM>(&sheet_);
        return p;
    }
    // Runs the two tab pages as a real modal sheet and returns when the script has closed it. The
    // script must therefore end with OK or Cancel.
    INT_PTR RunSheet(vast::testing::Script script) {
        PROPSHEETPAGEW pages[2] = {Page(kTemplateA, TabProcA), Page(kTemplateB, TabProcB)};
        PROPSHEETHEADERW h = {};
        h.dwSize = sizeof(h);
        h.dwFlags = PSH_PROPSHEETPAGE;
        h.hInstance = Resources();
        h.pszCaption = u"Sheet";
        h.nPages = 2;
        h.ppsp = pages;
        // Queued under the first page's template id, and before the call below, which does not
        // return until the sheet is closed.
        vast::testing::QueueSheetScript(kTemplateA, std::move(script));
        return PropertySheetW(&h);
    }

    UISTATE ui_ = {};
    PAGETABLE table_ = {};
    PAGECTLS sets_[3] = {};
    SheetLists lists_ = {};
    SHEETCTX sheet_ = {};
    // Set by OpenModal alone; while it is null, TearDown has no page to release.
    HWND modal_ = nullptr;
};

// Covers the lookup from message, notify code and page class to slot and handler. It needs no
// fixture because no page exists: the lookup works from its arguments.
TEST(DispatchTable, MessagesMapToSlotsAndClassHandlers) {
    NMHDR selChange = {nullptr, 0, TCN_SELCHANGE};
    NMHDR apply = {nullptr, 0, PSN_APPLY};
    NMHDR help = {nullptr, 0, PSN_HELP};
    NMHDR queryCancel = {nullptr, 0, PSN_QUERYCANCEL};
    struct Case {
        UINT message;
        const NMHDR* notify;
        DWORD pageClass;
        BOOL routed;
        DWORD slot;
        SLOTHANDLER handler;
    };
    // For WM_NOTIFY the code picks the slot, so one message gives 7, 5 or 6, and a null header
    // gives none. A row can be routed and still have no handler. The row with WM_COMMAND + 0x10000
    // is 0x10111: cut to 16 bits it would pass for WM_COMMAND, so the lookup has to compare the
    // full value. In rows not routed the last two columns are ignored.
    const Case cases[] = {
        {WM_NOTIFY, &selChange, 1, TRUE, 7, nullptr},
        {WM_NOTIFY, &apply, 3, TRUE, 5, page_OnApply},
        {WM_NOTIFY, &help, 1, TRUE, 6, page_OnHelp},
        {WM_HELP, nullptr, 3, TRUE, 11, page_OnHelp},
        {WM_CONTEXTMENU, nullptr, 4, TRUE, 12, page_OnHelp},
        {WM_NOTIFY, &queryCancel, 1, FALSE, 0, nullptr},
        {WM_NOTIFY, nullptr, 1, FALSE, 0, nullptr},
        {WM_COMMAND, nullptr, 1, TRUE, 0, page_OnCommand},
        {WM_COMMAND, nullptr, 3, TRUE, 0, page_RouteToControl},
        {WM_COMMAND, nullptr, 4, TRUE, 0, page_RouteToControl},
        {WM_INITDIALOG, nullptr, 1, TRUE, 1, page_OnInitDialog},
        {WM_INITDIALOG, nullptr, 3, TRUE, 1, page_OnInitSubPage},
        {WM_INITDIALOG, nullptr, 4, TRUE, 1, page_OnInitModal},
        {WM_DESTROY, nullptr, 1, TRUE, 21, page_OnDestroy},
        {WM_DESTROY, nullptr, 4, TRUE, 21, nullptr},
        {WM_PAINT, nullptr, 3, TRUE, 19, page_BroadcastPaint},
        {WM_ERASEBKGND, nullptr, 1, TRUE, 15, nullptr},
        {PM_QUERYINDEX, nullptr, 4, TRUE, 22, page_QueryIndex},
        {PM_CONTROL3, nullptr, 1, TRUE, 27, page_RouteToControl},
        {WM_CTLCOLORLISTBOX, nullptr, 1, TRUE, 30, page_OnCtlColor},
        {WM_SETTEXT, nullptr, 1, FALSE, 0, nullptr},
        {WM_COMMAND, nullptr, 2, FALSE, 0, nullptr},
        {WM_COMMAND + 0x10000, nullptr, 1, FALSE, 0, nullptr},
    };
    for (const Case& c : cases) {
        // Both outputs start with wrong values, so a row that expects a null handler proves that
        // the lookup wrote one, and 99 can never pass for a slot.
        SLOTHANDLER handler = page_QueryIndex;
        DWORD slot = 99;
        const LPARAM lp = reinterpret_cast<LPARAM>(c.notify);
        EXPECT_EQ(page_LookupHandler(c.message, 0, lp, c.pageClass, &handler, &slot), c.routed)
            << c.message << " class " << c.pageClass;
        if (c.routed) {
            EXPECT_EQ(slot, c.slot) << c.message;
            EXPECT_EQ(handler, c.handler) << c.message << " slot " << slot;
        }
    }
    // A routed message without a handler, and one not routed: the
    // procedure answers 0 without touching the page.
    EXPECT_EQ(page_RunDialogProc(nullptr, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&selChange), 5,
                                 PAGE_CLASS_TAB),
              0);
    EXPECT_EQ(page_RunDialogProc(nullptr, WM_SETTEXT, 0, 0, 5, PAGE_CLASS_TAB), 0);

    // The override takes effect when its slot equals the current one. With 4 against 5 the handler
    // stays and the call still succeeds; with 5 against 5 it is replaced. Slot 31 is refused
    // although both sides match, while 30 is still a slot in the table above.
    SLOTHANDLER handler = page_OnApply;
    EXPECT_TRUE(page_OverrideSlot(page_QueryIndex, 4, &handler, 5));
    EXPECT_EQ(handler, page_OnApply);
    EXPECT_TRUE(page_OverrideSlot(page_QueryIndex, 5, &handler, 5));
    EXPECT_EQ(handler, page_QueryIndex);
    EXPECT_FALSE(page_OverrideSlot(page_QueryIndex, 31, &handler, 31));
}

TEST(DispatchRecords, AccessorsAndCommonButtons) {
    EXPECT_EQ(ctl_FindById(kPageRecords, 4, 1002), &kPageRecords[1]);
    // The fourth record does carry this id, yet it must not be found: the value means no control,
    // and several records could share it.
    EXPECT_EQ(ctl_FindById(kPageRecords, 4, CTL_ID_NONE), nullptr);
    EXPECT_EQ(ctl_FindById(kPageRecords, 4, 77), nullptr);
    // The result is the position within the record's own settings, with the low word compared: 14
    // is second in kBoth, hence 1.
    EXPECT_EQ(ctl_FindItemIndex(&kPageRecords[0], 14), 1);
    EXPECT_EQ(ctl_FindItemIndex(&kPageRecords[0], 4101), -1);
    EXPECT_EQ(ctl_GetAt(kPageRecords, 4, 4), nullptr);
    EXPECT_EQ(ctl_GetItemCount(&kPageRecords[0]), 2u);
    // A buddy is another record that shares a setting and has the wanted kind, the fourth field.
    // From the first record, kind 4 gives the second, as both cover 13. From the third, kind 9
    // gives nothing, because the one record of that kind covers 13 and not 4101.
    const CTRLINFO buddies[] = {{1, 1, kSource, 9, nullptr, nullptr, -3, -3, nullptr},
                                {2, 1, kSource, 4, nullptr, nullptr, -3, -3, nullptr},
                                {3, 1, kSwitch, 4, nullptr, nullptr, -3, -3, nullptr}};
    EXPECT_EQ(ctl_FindBuddy(buddies, 3, &buddies[0], 4), &buddies[1]);
    EXPECT_EQ(ctl_FindBuddy(buddies, 3, &buddies[2], 9), nullptr);

    const CTRLINFO* common = ctl_GetCommonButtons();
    const LONG ids[] = {1092, 1091, 2, 1090, 1341};
    const DWORD actions[] = {1, 2, 2, 3, 6};
    // The two arrays above run parallel to the common table and have five entries each; they must
    // grow together with CTL_COMMON_COUNT or this loop reads past them.
    for (int i = 0; i < CTL_COMMON_COUNT; ++i) {
        EXPECT_EQ(common[i].id, ids[i]);
        EXPECT_EQ(common[i].kind, 6);
        EXPECT_EQ(common[i].settingCount, 0u);
        EXPECT_EQ(static_cast<const BUTTONACTION*>(common[i].extra)->type, actions[i]);
        // A record without options counts as one without the flag. Button 1090 is the exception
        // among the five, which is why the read-only view disables it and leaves the others
        // usable.
        EXPECT_EQ(common[i].options != nullptr && (*common[i].options & CTL_OPT_KEEP_ENABLED),
                  ids[i] != 1090)
            << ids[i];
    }
}

// Walks the runtime data through its whole life: built when the page opens, shared between
// records, released in part, released whole, and freed by the context.
TEST_F(Dispatch, SetUpBuildsRuntimeRecordsAndTakesOneUsePerSetting) {
    HWND page = OpenModal();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(wnd_GetSheetContext(page), &sheet_);
    // Setting 13 is covered by two records: two uses of one cached list.
    EXPECT_EQ(opt_GetUseCount(page, 13), 2u);
    EXPECT_EQ(opt_GetUseCount(page, 14), 1u);
    EXPECT_EQ(opt_GetUseCount(page, 4101), 1u);
    // The cache holds one list per setting, not per use: four uses (two of 13, one each of 14 and
    // 4101) make three lists. Setting states are likewise kept per setting, three in all, while
    // runtime records number four because the record without settings has one too.
    EXPECT_EQ(list_Count(table_.optionCache), 3);
    EXPECT_EQ(list_Count(lists_.items), 3);
    EXPECT_EQ(list_Count(lists_.runtime), 4);
    // Every record saw WM_INITDIALOG, then (a modal page) PSN_SETACTIVE.
    for (LONG id : {1001, 1002, 1003, LONG(CTL_ID_NONE)}) {
        EXPECT_EQ(Count(id, WM_INITDIALOG), 1u) << id;
        EXPECT_EQ(Count(id, WM_NOTIFY, PSN_SETACTIVE), 1u) << id;
    }
    EXPECT_EQ(ui_.currentPage, kModal);
    // Values were read and matched against the lists.
    EXPECT_EQ(ctl_GetCurIndex(page, &kPageRecords[0]), 0);
    EXPECT_EQ(ctl_GetCurItemId(page, &kPageRecords[0]), 13);
    const VALENTRY* source = val_GetEntry(ctl_GetCurValueEntry(page, &kPageRecords[0]));
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(val_GetId(source), 13);
    EXPECT_EQ(val_GetValue(source), 7u); // the model's default, "Auto Select"
    EXPECT_EQ(ctl_GetCurValueIndex(page, &kPageRecords[0]), 0);
    EXPECT_EQ(ctl_GetValueIndexAt(page, &kPageRecords[1], 0), 1); // Finisher: Installed
    EXPECT_EQ(opt_GetCount(ctl_GetOptionListAt(page, &kPageRecords[0], 1)), 2);
    EXPECT_EQ(std::u16string(ctl_GetOptionListName(page, &kPageRecords[0])), u"Paper Source");

    // A setting without an option list is reported as such and not cached.
    OPTLIST* list = nullptr;
    EXPECT_EQ(opt_Acquire(page, Resources(), set_, 9999, &list), -2);
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(opt_GetUseCount(page, 9999), 0u);
    // An extra use, then its release; the last release frees the list.
    EXPECT_EQ(opt_Acquire(page, Resources(), set_, 4101, &list), 0);
    EXPECT_EQ(opt_GetUseCount(page, 4101), 2u);
    opt_Release(page, 4101);
    EXPECT_EQ(opt_GetUseCount(page, 4101), 1u);
    // Building again takes no second use; releasing twice gives back
    // nothing the second time (here: the use another holder took).
    ASSERT_TRUE(page_CreateRuntime(page, kPageRecords, 4));
    EXPECT_EQ(opt_GetUseCount(page, 13), 2u);
    // The extra use raises 14 to two. The first release below gives back the record's use and
    // leaves one; if the second took another, the count would be 0 and this holder's list would be
    // gone.
    ASSERT_EQ(opt_Acquire(page, Resources(), set_, 14, &list), 0);
    page_ReleaseCaches(page, kPageRecords, 4);
    page_ReleaseCaches(page, kPageRecords, 4);
    EXPECT_EQ(opt_GetUseCount(page, 14), 1u);
    opt_Release(page, 14);
    ASSERT_TRUE(page_CreateRuntime(page, kPageRecords, 4));
    // Record 1003 also covers setting 13: releasing it leaves the
    // setting's states to record 1001.
    ASSERT_TRUE(ctl_SetItemState(page, 13, CTL_STATE_READONLY));
    page_ReleaseCaches(page, &kPageRecords[2], 1);
    EXPECT_EQ(opt_GetUseCount(page, 13), 1u);
    WORD state = 0;
    EXPECT_TRUE(ctl_GetItemState(page, 13, &state, nullptr));
    EXPECT_EQ(state, CTL_STATE_READONLY);
    // Four runtime records less the one of 1003.
    EXPECT_EQ(list_Count(lists_.runtime), 3);
    page_ReleaseCaches(page, kPageRecords, 4);
    EXPECT_FALSE(ctl_GetItemState(page, 13, &state, nullptr));
    EXPECT_EQ(list_Count(table_.optionCache), 0);
    EXPECT_EQ(list_Count(lists_.items), 0);
    EXPECT_EQ(list_Count(lists_.runtime), 0);
    // A context's end frees what pages left in its lists.
    ASSERT_TRUE(page_CreateRuntime(page, kPageRecords, 4));
    page_FreeRuntimeLists(&sheet_);
    EXPECT_EQ(list_Count(lists_.runtime), 0);
    EXPECT_EQ(list_Count(lists_.items), 0);
    // Freeing the runtime lists does not give back option uses, so the four taken by the records
    // are released by hand, 13 twice because two records cover it.
    for (WORD id : {13, 13, 14, 4101}) {
        opt_Release(page, id);
    }
    EXPECT_EQ(list_Count(table_.optionCache), 0);
    // Released records answer none.
    EXPECT_EQ(ctl_GetCurValueEntry(page, &kPageRecords[0]), nullptr);
    EXPECT_EQ(ctl_GetCurIndex(page, &kPageRecords[0]), CTL_INDEX_NONE);
}

TEST_F(Dispatch, RouterFindsTheRecordAndRefreshesAfterAChange) {
    HWND page = OpenModal();
    ASSERT_NE(page, nullptr);
    // Opening the page has already logged its initialization and activation; they must go before
    // calls are counted.
    Log().clear();
    // The dialog procedure's own answers (a dialog's window answers its
    // DWLP_MSGRESULT for these). An id no record names, not a common one
    // either: not handled (1), no handler runs.
    EXPECT_EQ(ModalProc(page, WM_COMMAND, MAKEWPARAM(4444, BN_CLICKED), 0), 1);
    EXPECT_TRUE(Log().empty());
    // A common button runs its action through the button kind: the
    // defaults reset the page, which then refreshes every record.
    EXPECT_EQ(ModalProc(page, WM_COMMAND, MAKEWPARAM(1090, BN_CLICKED), 0), 0);
    EXPECT_EQ(Count(1001, PM_REFRESH), 1u);
    Log().clear();
    RefreshIds().clear();
    // The record's handler runs alone; its change refreshes the page: 2524
    // to every record with the changed ids.
    Answers() = {{1001, 7}};
    EXPECT_EQ(ModalProc(page, WM_COMMAND, MAKEWPARAM(1001, BN_CLICKED), 0), 7);
    EXPECT_EQ(Count(1001, WM_COMMAND), 1u);
    EXPECT_EQ(Count(1002, WM_COMMAND), 0u);
    for (LONG id : {1001, 1002, 1003, LONG(CTL_ID_NONE)}) {
        EXPECT_EQ(Count(id, PM_REFRESH), 1u) << id;
    }
    // The parentheses matter: this is four entries of 13, one from each record, whereas braces
    // would make the two entries 4 and 13.
    EXPECT_EQ(RefreshIds(), std::vector<WORD>(4, 13));
    // The final check stops at the first refusal.
    Log().clear();
    // The final check asks 1001 (0), then 1002 (3), and ends there. The other broadcast goes
    // through 0, 3, 4 and 0 and returns 4, so the closing 0 does not overwrite an earlier answer.
    Answers() = {{1002, 3}, {1003, 4}};
    PAGECTX context = {};
    pctx_Init(&context, page, kModal, PAGE_CLASS_MODAL);
    EXPECT_EQ(page_DispatchToControls(&context, PM_FINALCHECK, 0, 0, kPageRecords, 4, 0), 3);
    EXPECT_EQ(Count(1003, PM_FINALCHECK), 0u);
    // Other broadcasts keep the last differing answer.
    EXPECT_EQ(page_DispatchToControls(&context, PM_RESHOW, 0, 0, kPageRecords, 4, 0), 4);
    // The page tells its index.
    DWORD index = 0;
    EXPECT_EQ(SendMessageW(page, PM_QUERYINDEX, 0, reinterpret_cast<LPARAM>(&index)), 0);
    EXPECT_EQ(index, DWORD(kModal));
}

TEST_F(Dispatch, AHiddenOrDisabledFirstSettingMakesTheSecondCurrent) {
    HWND page = OpenModal();
    ASSERT_NE(page, nullptr);
    struct Case {
        WORD state13, state14;
        LONG current;
    };
    // A first setting that is hidden or disabled hands over to the second, even if that one is
    // read-only. If both are hidden, no setting is current. CTL_STATE_DISABLED2 does not cause the
    // switch.
    const Case cases[] = {
        {CTL_STATE_HIDDEN, 0, 1},   {0, 0, 0},
        {CTL_STATE_DISABLED, CTL_STATE_READONLY, 1},
        {CTL_STATE_HIDDEN, CTL_STATE_HIDDEN, CTL_INDEX_NONE},
        {CTL_STATE_DISABLED2, 0, 0},
    };
    for (const Case& c : cases) {
        // Each case runs once from no current setting and once from the first, because the outcome
        // must depend on the states and not on what was current before. Starting from 0 with both
        // hidden has to end at none again.
        for (LONG start : {LONG(CTL_INDEX_NONE), LONG(0)}) {
            ASSERT_TRUE(ctl_SetItemState(page, 13, c.state13));
            ASSERT_TRUE(ctl_SetItemState(page, 14, c.state14));
            ASSERT_TRUE(ctl_SetCurIndex(page, &kPageRecords[0], start));
            ASSERT_TRUE(ctl_EvalValueStates(page, kPageRecords, 4));
            EXPECT_EQ(ctl_GetCurIndex(page, &kPageRecords[0]), c.current)
                << c.state13 << "/" << c.state14 << " from " << start;
        }
    }
    // A record of one setting always has it current.
    ASSERT_TRUE(ctl_SetItemState(page, 4101, CTL_STATE_HIDDEN));
    ASSERT_TRUE(ctl_EvalValueStates(page, kPageRecords, 4));
    // With no second setting to turn to, the index stays 0 and the hidden state is reported
    // through ctl_GetState instead.
    EXPECT_EQ(ctl_GetCurIndex(page, &kPageRecords[1]), 0);
    EXPECT_EQ(ctl_GetState(page, &kPageRecords[1]), CTL_STATE_HIDDEN);
    // Value states are kept per option.
    EXPECT_TRUE(ctl_SetValueState(page, 13, 2, 6));
    WORD state = 0;
    EXPECT_TRUE(ctl_GetValueState(page, 13, 2, &state, nullptr));
    EXPECT_EQ(state, 6);
    EXPECT_FALSE(ctl_GetValueState(page, 13, 3, &state, nullptr));
}

TEST_F(Dispatch, ReadOnlyViewKeepsOnlyFlaggedControlsEnabled) {
    // Has to come before the page opens, since the controls are disabled while it is set up.
    ui_.mayModify = 0;
    HWND page = OpenModal();
    ASSERT_NE(page, nullptr);
    struct Case {
        int id;
        bool enabled;
    };
    // Control 1002 stays enabled through its own options and 1092, 1091 and 1341 through those of
    // the common records. 1020 is reached through the further-controls list, and 1011 as the label
    // of a record that has no options.
    const Case cases[] = {
        {1001, false}, {1002, true}, {1003, false}, {1020, false}, // the further-controls list
        {1092, true},  {1091, true}, {1341, true},  {1090, false}, {1011, false}, // the label
    };
    for (const Case& c : cases) {
        HWND control = GetDlgItem(page, c.id);
        ASSERT_NE(control, nullptr) << c.id;
        EXPECT_EQ(IsWindowEnabled(control) != FALSE, c.enabled) << c.id;
        // The read-only view disables but does not hide. The style bit is read because
        // IsWindowVisible would also take the parent windows into account.
        EXPECT_TRUE(GetWindowLongW(control, GWL_STYLE) & WS_VISIBLE) << c.id;
    }
}

TEST_F(Dispatch, ApplyReleasesThePageAndTheNextActivationRebuildsIt) {
    HWND page = OpenModal();
    ASSERT_NE(page, nullptr);
    PAGECTLS& set = sets_[kModal - kTabA];
    EXPECT_EQ(set.rebuild, 0u);
    Log().clear();
    Notify(page, PSN_APPLY, 1);
    // A modal page leaves the sheet-wide apply to its tab: it only marks
    // the cycle done.
    EXPECT_EQ(ui_.applyResetDone, 1u);
    EXPECT_EQ(ui_.applied, 0u);
    EXPECT_EQ(Count(1001, WM_NOTIFY, PSN_APPLY), 1u);
    EXPECT_EQ(GetWindowLongPtrW(page, DWLP_MSGRESULT), 1);
    EXPECT_EQ(set.rebuild, 1u);
    // Applying gives back every option use and runtime record, and the rebuild mark tells the next
    // activation to create them anew. A page that is applied and stays open depends on that mark.
    EXPECT_EQ(list_Count(table_.optionCache), 0);
    EXPECT_EQ(list_Count(lists_.runtime), 0);

    Notify(page, PSN_SETACTIVE);
    EXPECT_EQ(set.rebuild, 0u);
    EXPECT_EQ(ui_.applyResetDone, 0u);
    EXPECT_EQ(opt_GetUseCount(page, 13), 2u);
    EXPECT_EQ(ctl_GetCurValueIndex(page, &kPageRecords[0]), 0);
    EXPECT_EQ(Count(1002, WM_NOTIFY, PSN_SETACTIVE), 1u);

    // A refused kill-active keeps the page: 1 in DWLP_MSGRESULT and the
    // page shown again.
    Log().clear();
    // The last record but one refuses, and that is enough for the whole page: the 1 reaches the
    // sender, and the records get PSN_SETACTIVE again because their page remains in front.
    Answers() = {{1003, 1}};
    EXPECT_EQ(Notify(page, PSN_KILLACTIVE), 1);
    EXPECT_EQ(GetWindowLongPtrW(page, DWLP_MSGRESULT), 1);
    EXPECT_EQ(Count(1001, WM_NOTIFY, PSN_SETACTIVE), 1u);
}

// The whole-sheet apply checks the paper against the model's own papers: a
// full model's data file.
class DispatchSheet : public Dispatch {
  protected:
    std::string Model() const override { return "TQ-X8050"; }
    std::u16string DataFile() const override { return u"CVX8050.DDD"; }
};

TEST_F(DispatchSheet, OkOnTwoPagesAppliesTheSheetOnceAndEveryPage) {
    // The favourites' saved position goes at the sheet-wide apply.
    WCHAR path[USR_KEY_CHARS];
    ASSERT_TRUE(usr_GetKeyPath(printer_, set_, path, u"Favorite", TRUE));
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                              nullptr),
              ERROR_SUCCESS);
    const DWORD position = 3;
    ASSERT_EQ(RegSetValueExW(key, u"SelPosition", 0, REG_DWORD,
                             reinterpret_cast<const BYTE*>(&position), sizeof(position)),
              ERROR_SUCCESS);

    // Going to the second page is needed: a property sheet creates a page when it is first shown
    // and sends PSN_APPLY to created pages only.
    RunSheet({act::Page(1), act::Ok()});
    // With no buffers given, the query asks just whether the value still exists.
    EXPECT_EQ(RegQueryValueExW(key, u"SelPosition", nullptr, nullptr, nullptr, nullptr),
              ERROR_FILE_NOT_FOUND);
    RegCloseKey(key);
    for (LONG index : {kTabA, kTabB}) {
        size_t applies = 0;
        // Count ignores the page, so the log is searched here by page index. Checking the code is
        // enough, since other messages are logged with code 0.
        for (const Seen& s : Log()) {
            applies += s.page == index && s.id == 1001 && s.code == PSN_APPLY;
        }
        EXPECT_EQ(applies, 1u) << index;
        EXPECT_EQ(sets_[index - kTabA].rebuild, 1u) << index;
    }
    EXPECT_EQ(ui_.applyResetDone, 1u);
    EXPECT_EQ(list_Count(lists_.runtime), 0);
    // One report of CPSUI_OK for the sheet, and no commit for OK.
    ASSERT_EQ(Reports().size(), 1u);
    EXPECT_EQ(Reports()[0].second, CPSUI_OK);
    EXPECT_EQ(ui_.applied, 1u);
}

TEST_F(DispatchSheet, ApplyThenCancelKeepsTheAppliedSettingsAndReportsAgain) {
    // A change enables Apply.
    auto changed = act::Call([](HWND sheet) {
        SendMessageW(sheet, PSM_CHANGED,
                     WPARAM(SendMessageW(sheet, PSM_GETCURRENTPAGEHWND, 0, 0)), 0);
    });
    // Read before the sheet runs, so it is the value that Apply stores and that Cancel must bring
    // back.
    const ULONG_PTR atApply = item_GetTyped(&dm_, &dd_, 13, ITEMTYPE_INT16);
    // A later change that Cancel takes back to the applied settings.
    auto later = act::Call([&](HWND) { item_SetByType(&dm_, &dd_, 13, ITEMTYPE_INT16, atApply + 1); });
    // The order is the test: the change at index three comes after Apply, so Cancel has to undo it
    // but not what was applied.
    RunSheet({changed, act::Apply(), later, act::Cancel()});
    EXPECT_EQ(item_GetTyped(&dm_, &dd_, 13, ITEMTYPE_INT16), atApply);
    EXPECT_EQ(ui_.applied, 1u);
    // The first report comes from Apply and the second from the end of the sheet. The second is
    // CPSUI_OK although the sheet was cancelled, because settings had been applied by then.
    ASSERT_EQ(Reports().size(), 2u);
    EXPECT_EQ(Reports()[1].second, CPSUI_OK);
    // Apply leaves copies of the settings in the context. The context is a member of the fixture,
    // so the test frees them itself; the working settings belong to the base and are left alone.
    ss_Free(&sheet_.applied);
    ss_Free(&sheet_.initial);
}

TEST_F(Dispatch, StatesShowOnControlsAndLabelsAsTheirTablesSay) {
    HWND page = OpenModal();
    ASSERT_NE(page, nullptr);
    HWND button = GetDlgItem(page, 1001);
    HWND label = GetDlgItem(page, 1011);
    auto shown = [](HWND w) { return (GetWindowLongW(w, GWL_STYLE) & WS_VISIBLE) != 0; };
    struct Case {
        WORD state;
        bool visible, enabled;
    };
    // The rows run on one button without a reset, so their order counts: 14 after 6 must show and
    // enable the button again, and 3 after 15 must enable it.
    const Case plain[] = {{0, true, true},  {1, true, false}, {6, false, false},
                          {14, true, true}, {15, true, false}, {3, true, true}};
    for (const Case& c : plain) {
        ctl_ApplyState(button, c.state);
        EXPECT_EQ(shown(button), c.visible) << c.state;
        EXPECT_EQ(IsWindowEnabled(button) != FALSE, c.enabled) << c.state;
    }
    // Edit boxes: read-only exactly for 14, never while disabled.
    HWND edit = CreateWindowExW(0, u"EDIT", u"", WS_CHILD | WS_VISIBLE, 0, 0, 40, 12, page,
                                HMENU(1050), nullptr, nullptr);
    ASSERT_NE(edit, nullptr);
    struct EditCase {
        WORD state;
        bool visible, enabled, readOnly;
    };
    // An edit box differs from a button in two states: 14 makes it read-only, and 15, which
    // disables a button, leaves it enabled and writable. The row for 1 follows 14, so it also
    // shows that the read-only style is taken off.
    const EditCase edits[] = {{14, true, true, true}, {1, true, false, false},
                              {6, false, false, false}, {0, true, true, false},
                              {15, true, true, false}};
    for (const EditCase& c : edits) {
        ctl_ApplyEditState(edit, c.state);
        EXPECT_EQ(shown(edit), c.visible) << c.state;
        EXPECT_EQ(IsWindowEnabled(edit) != FALSE, c.enabled) << c.state;
        EXPECT_EQ((GetWindowLongW(edit, GWL_STYLE) & ES_READONLY) != 0, c.readOnly) << c.state;
    }
    // Labels: with permission as the control; in the read-only view by the
    // record's option flags.
    const DWORD follows = CTL_OPT_LABEL_FOLLOWS, followsKept = CTL_OPT_LABEL_FOLLOWS | 1;
    struct LabelCase {
        DWORD mayModify;
        const DWORD* options;
        bool controlEnabled;
        WORD state;
        bool visible, enabled;
    };
    // Without permission and without options the label is disabled, and state 6 still hides it.
    // With the follow flag it copies whether its control is enabled, so the last row gives a label
    // that is hidden yet enabled.
    const LabelCase labels[] = {
        {1, nullptr, true, 0, true, true},    {1, nullptr, true, 15, true, false},
        {1, nullptr, true, 6, false, false},  {0, nullptr, true, 0, true, false},
        {0, nullptr, true, 6, false, false},  {0, &follows, true, 0, true, true},
        {0, &follows, false, 0, true, false}, {0, &follows, true, 6, false, true},
    };
    for (const LabelCase& c : labels) {
        // Each row starts from a shown, enabled label, so a result cannot be left over from the
        // row before.
        ShowWindow(label, SW_SHOW);
        EnableWindow(label, TRUE);
        EnableWindow(button, c.controlEnabled);
        PAGECTX context = {};
        pctx_Init(&context, page, kModal, PAGE_CLASS_MODAL);
        // Set after pctx_Init so that the row decides, not the permission of the sheet, which is 1
        // here.
        context.mayModify = c.mayModify;
        CTRLINFO record = kPageRecords[0];
        record.options = c.options;
        page_ApplyLabelState(&context, &record, label, c.state);
        EXPECT_EQ(shown(label), c.visible) << c.mayModify << "/" << c.state;
        EXPECT_EQ(IsWindowEnabled(label) != FALSE, c.enabled) << c.mayModify << "/" << c.state;
    }
    // A label whose record keeps its control enabled is left as it is.
    EnableWindow(label, FALSE);
    PAGECTX context = {};
    pctx_Init(&context, page, kModal, PAGE_CLASS_MODAL);
    context.mayModify = 0;
    CTRLINFO kept = kPageRecords[0];
    kept.options = &followsKept;
    page_ApplyLabelState(&context, &kept, label, 0);
    EXPECT_FALSE(IsWindowEnabled(label));
}

TEST_F(Dispatch, LabelsNameTheCurrentSetting) {
    HWND page = OpenModal();
    ASSERT_NE(page, nullptr);
    WCHAR text[64];
    GetDlgItemTextW(page, 1011, text, 64);
    // Searching backwards from position 0 can match at the start alone, so this tests a prefix and
    // allows text after the setting's name.
    EXPECT_EQ(std::u16string(text).rfind(u"Paper Source", 0), 0u) << std::string(text, text + lstrlenW(text));
    // The second setting becomes current: the label follows at the next
    // activation.
    ASSERT_TRUE(ctl_SetCurIndex(page, &kPageRecords[0], 1));
    PAGECTX context = {};
    pctx_Init(&context, page, kModal, PAGE_CLASS_MODAL);
    // Changing the index does not rewrite the label by itself; the text is set when the labels are
    // shown.
    page_ShowLabels(&context, kPageRecords, 4, nullptr);
    GetDlgItemTextW(page, 1011, text, 64);
    EXPECT_EQ(std::u16string(text).rfind(u"Resolution", 0), 0u);
}

TEST_F(Dispatch, ChangedIdsAndRanges) {
    HWND page = OpenModal();
    ASSERT_NE(page, nullptr);
    PAGECTX context = {};
    pctx_Init(&context, page, kModal, PAGE_CLASS_MODAL);
    EXPECT_EQ(pctx_GetAction(nullptr), -1);
    EXPECT_EQ(pctx_GetDddSet(&context), set_);
    const WORD first[] = {13, 14};
    ASSERT_TRUE(pctx_AppendChangedIds(&context, first, 2));
    // The 0 in this list is dropped, because inside the stored list it would end it early and hide
    // 4101. The result is 13, 14, 4101 and the closing 0.
    const WORD more[] = {0, 4101};
    ASSERT_TRUE(pctx_AppendChangedIds(&context, more, 2));
    const WORD* ids = pctx_GetChangedIds(&context);
    EXPECT_EQ(std::vector<WORD>(ids, ids + 4), (std::vector<WORD>{13, 14, 4101, 0}));
    EXPECT_TRUE(pctx_IsItemChanged(&context, 4101));
    EXPECT_FALSE(pctx_IsItemChanged(&context, 15));
    // A new list replaces (and frees) the old one.
    auto* fresh = static_cast<WORD*>(GlobalAlloc(GPTR, 2 * sizeof(WORD)));
    fresh[0] = 15;
    pctx_SetChangeInfo(&context, 1, fresh, &kPageRecords[1]);
    EXPECT_TRUE(pctx_IsItemChanged(&context, 15));
    EXPECT_FALSE(pctx_IsItemChanged(&context, 13));
    EXPECT_EQ(pctx_GetControl(&context), &kPageRecords[1]);
    pctx_SetChangedIds(&context, nullptr);

    // The name of the current value, and ranges.
    WCHAR name[64];
    ASSERT_TRUE(pctx_GetItemName(&context, 13, name, 64));
    EXPECT_EQ(std::u16string(name), u"Auto Select");
    EXPECT_EQ(opt_GetUseCount(page, 13), 2u); // the lookup took no lasting use
    struct Case {
        WORD kind;
        DWORD setting;
        BOOL known;
        LONG lowest, highest;
    };
    // Kind 1 takes its limits from the setting, for example 5 to 24 for 359; setting 13 has none
    // there, so both outputs keep their -1 and the call still succeeds. Kind 0 counts the options
    // from 1, which gives 1 to 3 for 13 and 1 to 2 for 4101.
    const Case cases[] = {
        {1, 359, TRUE, 5, 24}, {1, 306, TRUE, 7, 600}, {1, 385, TRUE, 50, 240},
        {1, 13, TRUE, -1, -1}, // other combo settings: no range, but success
        {0, 13, TRUE, 1, 3},   // a list: 1..count
        {0, 4101, TRUE, 1, 2},
    };
    for (const Case& c : cases) {
        const CTRLINFO record = {1070, 1, &c.setting, c.kind, nullptr, nullptr, -3, -3, nullptr};
        if (c.kind == 0) {
            // A list's range comes from its option list, so the record needs runtime data and a
            // current setting first.
            ASSERT_TRUE(page_CreateRuntime(page, &record, 1));
            ctl_EvalValueStates(page, &record, 1);
        }
        LONG lowest = -1, highest = -1;
        EXPECT_EQ(ctl_GetRange(&context, &record, &lowest, &highest), c.known) << c.setting;
        EXPECT_EQ(lowest, c.lowest) << c.setting;
        EXPECT_EQ(highest, c.highest) << c.setting;
        if (c.kind == 0) {
            // TearDown releases the page's standard records and knows nothing of this one, so its
            // use has to be given back within the same pass.
            page_ReleaseCaches(page, &record, 1);
        }
    }
}

TEST_F(Dispatch, TitlePendingWarningsMeasureAndHelpQuit) {
    // The title setting names the next dialog (line feeds dropped) once.
    ui_.titleSetting = 13;
    HWND page = OpenModal();
    ASSERT_NE(page, nullptr);
    WCHAR title[64];
    GetWindowTextW(page, title, 64);
    EXPECT_EQ(std::u16string(title), u"Paper Source");
    EXPECT_EQ(ui_.titleSetting, 0);

    // The zero fill leaves the other texts null. With just the second entry set, exactly one
    // message box is expected.
    auto* warnings = static_cast<PENDINGWARN*>(GlobalAlloc(GPTR, sizeof(PENDINGWARN)));
    const char16_t text[] = u"Check the tray";
    // sizeof counts the closing null as well: 15 characters of two bytes make 30. Showing the
    // warnings takes the block over and clears ui_.warnings, so the test does not free it.
    warnings->text[1] = static_cast<LPWSTR>(GlobalAlloc(GPTR, sizeof(text)));
    std::memcpy(warnings->text[1], text, sizeof(text));
    ui_.warnings = warnings;
    vast::testing::ClearMessageBoxes();
    EXPECT_EQ(SendMessageW(page, PM_SHOWWARNINGS, 0, 0), 0);
    const auto boxes = vast::testing::MessageBoxTranscript();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, text);
    EXPECT_EQ(boxes[0].type & MB_ICONMASK, UINT(MB_ICONWARNING));
    EXPECT_EQ(ui_.warnings, nullptr);

    // The height is 15 at 96 dpi and scales with the display: 15 * 144 / 96 is 22.5.
    for (int dpi : {96, 144}) {
        ASSERT_TRUE(vast::testing::SetDisplayDpi(dpi));
        MEASUREITEMSTRUCT measure = {};
        EXPECT_EQ(ModalProc(page, WM_MEASUREITEM, 0, reinterpret_cast<LPARAM>(&measure)), 0);
        EXPECT_EQ(measure.itemHeight, UINT(dpi == 96 ? 15 : 23)) << dpi; // 22.5 rounds up
    }
    ASSERT_TRUE(vast::testing::SetDisplayDpi(96));

    // A tab's destruction closes WinHelp for a .hlp help file only.
    for (const char16_t* file : {u"C:\\drv\\vast.chm", u"C:\\drv\\VAST.HLP"}) {
        // The upper-case ending shows that the extension is compared without regard to case. Calls
        // pile up in the log, so each file is judged by the growth in its own pass.
        lstrcpyW(ui_.helpFile, file);
        const size_t before = vast::testing::HelpCalls().size();
        PAGECALL call = {nullptr, nullptr, 0, PAGE_CLASS_TAB};
        // Calls the handler directly with the tab class, so the modal window itself lives on for
        // the second file and for TearDown.
        page_OnDestroy(page, WM_DESTROY, 0, 0, kTabA, &call);
        const auto calls = vast::testing::HelpCalls();
        if (file[lstrlenW(file) - 1] == u'P') {
            ASSERT_EQ(calls.size(), before + 1);
            EXPECT_EQ(calls.back().command, UINT(HELP_QUIT));
            EXPECT_EQ(calls.back().file, file);
        } else {
            EXPECT_EQ(calls.size(), before);
        }
    }
}

TEST_F(Dispatch, AFailedMarkingCheckRevertsTheMarkingSettings) {
    // No marking product is installed: the check cannot run, so the marking
    // is switched off and its settings go back to the sheet's first ones.
    WORD type = 0;
    DWORD size = 0;
    ULONG_PTR value = 0;
    // Reads the item mainly for its type, which the write below needs in order to store the 1 in
    // the right form.
    ASSERT_EQ(item_GetValue(1339, &dm_, &dd_, &type, &size, &value), ITEM_OK);
    ASSERT_EQ(item_SetByType(&dm_, &dd_, 1339, type, 1), ITEM_OK);
    // The two buffers differ in length, 3 bytes against 9, so going back has to replace the
    // working buffer and its size, not just overwrite bytes.
    const BYTE initial[] = {1, 2, 3};
    sheet_.initial.extra = static_cast<BYTE*>(GlobalAlloc(GPTR, sizeof(initial)));
    std::memcpy(sheet_.initial.extra, initial, sizeof(initial));
    sheet_.initial.extraSize = sizeof(initial);
    sheet_.working.extra = static_cast<BYTE*>(GlobalAlloc(GPTR, 9));
    sheet_.working.extraSize = 9;
    HWND page = OpenModal();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(sheet_CheckSecureMarking(&sheet_, page), 1);
    DWORD marking = 9;
    ASSERT_TRUE(item_GetNumber(1339, &dm_, &dd_, &marking));
    EXPECT_EQ(marking, 0u);
    ASSERT_EQ(sheet_.working.extraSize, sizeof(initial));
    // The contents must be equal but the buffers separate, as each is freed on its own; a shared
    // pointer would be freed twice.
    EXPECT_NE(sheet_.working.extra, sheet_.initial.extra);
    EXPECT_EQ(std::memcmp(sheet_.working.extra, initial, sizeof(initial)), 0);
    // Without initial marking settings the working ones go too.
    GlobalFree(sheet_.initial.extra);
    sheet_.initial.extra = nullptr;
    sheet_.initial.extraSize = 0;
    EXPECT_EQ(sheet_CheckSecureMarking(&sheet_, page), 1);
    EXPECT_EQ(sheet_.working.extra, nullptr);
    EXPECT_EQ(sheet_.working.extraSize, 0u);
}

TEST_F(Dispatch, DeviceSheetTakesTheUsersRecordOnceWhenSetting439IsOff) {
    DWORD count = 0;
    const USRFIELD* fields = usr_GetFields(USR_FIELDS_A, &count);
    const USRFIELD* field = nullptr;
    // Takes the first field of type 3 or 1, the two numeric types whose size is handled below, and
    // stops there.
    for (DWORD i = 0; i < count && !field; ++i) {
        field = fields[i].type == 3 || fields[i].type == 1 ? &fields[i] : nullptr;
    }
    ASSERT_NE(field, nullptr);
    USERSETTINGINFO record = {};
    ASSERT_TRUE(usr_Load(printer_, set_, &record, 3, FALSE));
    DWORD expected = 0;
    // Type 3 is copied as 2 bytes and type 1 as 4. The target starts at 0, so after the shorter
    // copy the upper half is still 0.
    std::memcpy(&expected, reinterpret_cast<const BYTE*>(&record) + field->offset,
                field->type == 3 ? 2 : 4);
    WORD type439 = 0;
    DWORD size = 0;
    ULONG_PTR value = 0;
    ASSERT_EQ(item_GetValue(439, &dm_, &dd_, &type439, &size, &value), ITEM_OK);
    ui_.kind = SHEET_KIND_DEVICE;
    // The field is set to one more than the user's record holds, so a takeover is visible: with
    // 439 at 1 the value stays expected + 1, with 439 at 0 it returns to expected.
    for (DWORD setting439 : {1u, 0u}) {
        ASSERT_EQ(item_SetByType(&dm_, &dd_, 439, type439, setting439), ITEM_OK);
        ASSERT_EQ(item_SetByType(&dm_, &dd_, field->funcId, field->type, expected + 1), ITEM_OK);
        ui_.initialWarningsDone = 0;
        page_CheckInitialWarnings(&sheet_);
        EXPECT_EQ(ui_.initialWarningsDone, 1u);
        DWORD now = 0;
        ASSERT_TRUE(item_GetNumber(field->funcId, &dm_, &dd_, &now));
        EXPECT_EQ(now, setting439 ? expected + 1 : expected) << field->funcId;
        // Only once per sheet.
        ASSERT_EQ(item_SetByType(&dm_, &dd_, field->funcId, field->type, expected + 1), ITEM_OK);
        // The done mark is set by now, so the value written just before must survive, even with
        // 439 at 0.
        page_CheckInitialWarnings(&sheet_);
        ASSERT_TRUE(item_GetNumber(field->funcId, &dm_, &dd_, &now));
        EXPECT_EQ(now, expected + 1);
    }
}

TEST_F(Dispatch, ASubDialogWorksOnACopyAndHandsItsSettingsBack) {
    HWND page = OpenModal();
    ASSERT_NE(page, nullptr);
    const PAGEDESC dialog[] = {{kTemplateModal, ModalProc, kModal, -3, 0, nullptr, 0}};
    const SUBDLGACTION action = {dialog, 0, 0};
    SHEETCTX* seen = nullptr;
    vast::testing::QueueDialogScript(kTemplateModal, {act::Call([&](HWND d) {
        // Kept for a comparison of addresses after the dialog has ended; its contents are read
        // only while the dialog is open.
        seen = wnd_GetSheetContext(d);
        // The dialog changes its own copy only.
        item_SetByType(seen->working.devmode, seen->working.devData, 13, ITEMTYPE_INT16, 2);
        EXPECT_EQ(item_GetTyped(&dm_, &dd_, 13, ITEMTYPE_INT16), 7u);
        // EndDialog is called directly, without the PSN_APPLY that would release the records, so
        // the script gives back their uses itself.
        page_ReleaseCaches(d, kPageRecords, 4);
        EndDialog(d, 1);
    })});
    PAGECTX context = {};
    pctx_Init(&context, page, kModal, PAGE_CLASS_MODAL);
    Log().clear();
    ui_.applyResetDone = 1;
    EXPECT_EQ(ctl_OpenSubDialog(&context, &kPageRecords[0], 4, &action), 1);
    ASSERT_NE(seen, nullptr);
    EXPECT_NE(seen, &sheet_);
    // The 2 written to the copy arrives in the opener's settings because the dialog ended with 1.
    EXPECT_EQ(item_GetTyped(&dm_, &dd_, 13, ITEMTYPE_INT16), 2u);
    EXPECT_EQ(ui_.applyResetDone, 0u);
    // The opener was asked to let go first and is shown again after.
    EXPECT_EQ(Count(1001, WM_NOTIFY, PSN_KILLACTIVE), 1u);
    EXPECT_GE(Count(1001, WM_NOTIFY, PSN_SETACTIVE), 1u);
    // The opener has read its values again: 7 was at position 0 of the option list, and 2 is at
    // position 2, the last of three.
    EXPECT_EQ(ctl_GetCurValueIndex(page, &kPageRecords[0]), 2);
}

// ---- sub-sheets ----

std::vector<WORD>& SubPagesSeen() {
    // Filled when a page is created, so it gives the order of first showing; returning to a page
    // adds nothing.
    static std::vector<WORD> seen;
    return seen;
}
// One procedure per template id, so a page can name itself without any lookup. It answers 0 and
// leaves the rest to the dialog manager.
template <WORD Id>
INT_PTR CALLBACK SubProc(HWND, UINT m, WPARAM, LPARAM l) {
    if (m == WM_INITDIALOG) {
        SubPagesSeen().push_back(Id);
        EXPECT_NE(reinterpret_cast<const PROPSHEETPAGEW*>(l)->lParam, 0);
    }
    return 0;
}

TEST_F(Dispatch, SubSheetLeavesOutPage39AndAnswersByItsEnd) {
    const PAGEDESC pages[] = {
        {kTemplateA, SubProc<kTemplateA>, 38, -3, 0, nullptr, 0},
        {kTemplateB, SubProc<kTemplateB>, 39, -3, 0, nullptr, 0},
        {kTemplateModal, SubProc<kTemplateModal>, 40, -3, 0, nullptr, 0},
    };
    // The third field names the start page by its template id and the last one is the setting that
    // gives the caption.
    SUBSHEETACTION action = {pages, 3, LONG(kTemplateModal), -3, 13};
    struct Case {
        bool skip39;
        vast::testing::Script script;
        LONG answer;
        std::vector<WORD> seen;
    };
    const Case cases[] = {
        // The start page shows first; with capability 57 page 39 is not
        // in the sheet, so the second tab is the third page.
        {true, {act::Page(1), act::Page(0), act::Ok()}, 1, {kTemplateModal, kTemplateA}},
        {false, {act::Page(1), act::Cancel()}, 2, {kTemplateModal, kTemplateB}},
    };
    for (const Case& c : cases) {
        SubPagesSeen().clear();
        // The capabilities are 32-bit words, so number 57 is bit 25 of the second word.
        ui_.caps[1] = c.skip39 ? 1u << (57 - 32) : 0;
        // The script is found by the first page in the sheet, although the sheet starts on another
        // one.
        vast::testing::QueueSheetScript(kTemplateA, c.script);
        EXPECT_EQ(sheet_RunSubSheet(nullptr, &sheet_, &action), c.answer);
        EXPECT_EQ(SubPagesSeen(), c.seen);
    }
    // A page of index 56 to 58 makes the sub-sheet a wizard (its frame has
    // a Next button).
    for (LONG index : {55, 56, 58}) {
        const PAGEDESC one[] = {{kTemplateA, SubProc<kTemplateA>, index, -3, 0, nullptr, 0}};
        SUBSHEETACTION oneAction = {one, 1, -3, -3, 13};
        bool next = false;
        vast::testing::QueueSheetScript(
            kTemplateA, {act::Call([&](HWND sheet) { next = GetDlgItem(sheet, PSID_NEXT) != nullptr; }),
                         act::Cancel()});
        EXPECT_EQ(sheet_RunSubSheet(nullptr, &sheet_, &oneAction), 2);
        EXPECT_EQ(next, index != 55) << index;
    }
    // Without a caption nothing opens.
    SUBSHEETACTION bare = {pages, 3, -3, -3, 0};
    EXPECT_EQ(sheet_RunSubSheet(nullptr, &sheet_, &bare), -1);
}

} // namespace
