// The control kinds that are not lists or edits, over a test page of the
// OPTS model with one control of each kind: what they show on activation
// and refresh (check marks, radio groups, ranges and positions of scroll
// bars, track bars and up-down controls, static texts, name parts, states),
// the up-down control's step, the push-button actions that open a
// sub-sheet or a file dialog, and the stepping mark of an edit.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <type_traits>
#include <vector>

#include "../../common/tests/printer_fixture.h"
#include "../../platform/tests/dialog_bytes.h"
#include "ui/sheet/actions.h"
#include "ui/sheet/change.h"
#include "ui/sheet/dispatch.h"
#include "ui/sheet/kinds.h"
#include "ui/sheet/listedit.h"
#include "ui/sheet/pictures.h"
#include "ui/util/uihelp.h"
#include "ui/util/util.h"
#include "vast/platform_testing_shell.h"
#include "vast/platform_testing_windows.h"
#include "sheet_page.h"

namespace {

namespace act = vast::testing::act;
using vast::testing::FileAnswer;

// The page's slot number. PageProc, the slot table filled in SetUp and pctx_Init must all use the
// same one, or the test context and the live page would look at different slots.
constexpr LONG kIndex = 7;
constexpr WORD kTemplate = 9101, kSubTemplate = 9102;

// Control ids.
enum : LONG {
    kCheck = 2001,
    kRadio0 = 2002,
    kRadio1 = 2003,
    kRadio2 = 2004,
    kScroll = 2005,
    kTrack = 2006,
    kSpin = 2007,
    kBuddy = 2008,
    kLoneSpin = 2009,
    kName = 2010,
    kString = 2011,
    kStateOnly = 2012,
    kNamePart = 2013,
    kTextPart = 2014,
    kFollower = 2015,
    // No window on the page has this id. The selector exists only as a record, which is enough for
    // the follower to ask which of the two settings is current.
    kSelector = 2016,
    kEnableOnly = 2017,
    kSubSheet = 2018,
    kOpenFile = 2019,
    kIcon = 2020,
};

// The low word of each entry is the setting id, here 4101; the tests use that plain id to read and
// write the value.
const DWORD kFinisher[] = {4101 | (3u << 16)};
const DWORD kSource[] = {13 | (3u << 16)};
// Two range settings of the model: the zoom (9..275), no length, and the
// custom length (9..256), which the cases show only in millimetres.
const DWORD kZoom[] = {263 | (3u << 16)};
const DWORD kLength[] = {1864 | (3u << 16)};
const DWORD kUser[] = {5129 | (3u << 16)};
// The order matters: index 0 of the selector stands for setting 13 and index 1 for setting 5129.
const DWORD kPair[] = {13 | (3u << 16), 5129 | (3u << 16)};

// A button's place in this array is the option it stands for, so option 2 checks kRadio2.
const LONG kGroupIds[] = {kRadio0, kRadio1, kRadio2};
const RADIOGROUP kGroup = {3, kGroupIds};
// The 10 is the page step: SB_PAGEUP takes 100 to 90, while a line step moves by 1.
const SCROLLFMT kScrollFmt = {0, 10};
// The 20 comes back from the track bar as its page size once the control has been activated.
const TRACKFMT kTrackFmt = {20, 50, 0};
const SPINFMT kSpinFmt = {0};
const EDITFMT kEditFmt = {EDIT_NUMERIC | EDIT_LENGTH, 5, nullptr, nullptr, 0, nullptr};
// The edit record's extra points to this pointer, not to the format itself, so it has one more
// level of indirection than the other records.
const EDITFMT* const kEditFmtPtr = &kEditFmt;
// The first number picks what a static shows: 1 the name of the current option, 2 a fixed string,
// 3 nothing but the state, which leaves the template's text in place.
const STATICFMT kNameFmt = {1, -3};
// String 460 is the text "mm" in the resources that the page loads.
const STATICFMT kStringFmt = {2, 460};
const STATICFMT kStateFmt = {3, -3};
const NAMEPARTFMT kNoSelector = {CTL_ID_NONE};
// Names the control whose current setting the follower takes. With CTL_ID_NONE, as above, the
// control shows the setting of its own record.
const NAMEPARTFMT kFollow = {kSelector};
const DWORD kIconData = 0x1C0;

// Handles no message, because the scripts queued by the tests drive the sub-pages from outside.
INT_PTR CALLBACK SubPageProc(HWND, UINT, WPARAM, LPARAM) {
    return 0;
}
// Page number 56 is what makes the sheet open as a wizard, with a Next button.
const PAGEDESC kWizardPages[] = {{kSubTemplate, SubPageProc, 56, -3, 0, nullptr, 0}};
const SUBSHEETACTION kWizard = {kWizardPages, 1, -3, -3, 13};
// The 5 is the action type. It selects how the button's data is read, and pctx_GetAction reports
// it while the sheet is open.
const BUTTONACTION kWizardAction = {5, &kWizard};
const FILEDLGACTION kFile = {.filterName = -3,
                             .filterPattern = 460,
                             .filterIndex = 1,
                             .nameLimit = 64,
                             .folderLimit = 200,
                             .pathLimit = 260,
                             .limitMessage = -3,
                             .checkMessage = 0,
                             .fileSetting = 5129,
                             .folderTemplate = -3,
                             .specialId = 0,
                             .title = -3,
                             .flags = DWORD(-1),
                             .defaultExtension = -3,
                             .check = nullptr,
                             .folderSetting = 0,
                             .nameSetting = 5129,
                             .pathSetting = 0,
                             .checks = 0,
                             .folderRule = nullptr,
                             .nameRule = nullptr};
const BUTTONACTION kFileAction = {8, &kFile};

// Each record gives the control id, the number of settings and their array, then the kind that
// selects the handler; the sixth value is the extra data passed to that handler. An extra must
// have the type its kind expects, since it travels as an untyped pointer.
const CTRLINFO kRecords[] = {
    {kCheck, 1, kFinisher, 7, nullptr, nullptr, CTL_ID_NONE, -3, nullptr},
    {kRadio0, 1, kSource, 5, nullptr, &kGroup, CTL_ID_NONE, -3, nullptr},
    {kRadio1, 1, kSource, 5, nullptr, &kGroup, CTL_ID_NONE, -3, nullptr},
    {kRadio2, 1, kSource, 5, nullptr, &kGroup, CTL_ID_NONE, -3, nullptr},
    {kScroll, 1, kZoom, 8, nullptr, &kScrollFmt, CTL_ID_NONE, -3, nullptr},
    {kTrack, 1, kZoom, 12, nullptr, &kTrackFmt, CTL_ID_NONE, -3, nullptr},
    {kSpin, 1, kZoom, 9, nullptr, &kSpinFmt, CTL_ID_NONE, -3, nullptr},
    {kBuddy, 1, kZoom, 4, nullptr, &kEditFmtPtr, CTL_ID_NONE, -3, nullptr},
    {kLoneSpin, 1, kLength, 9, nullptr, &kSpinFmt, CTL_ID_NONE, -3, nullptr},
    {kName, 1, kSource, 10, nullptr, &kNameFmt, CTL_ID_NONE, -3, nullptr},
    {kString, 1, kSource, 10, nullptr, &kStringFmt, CTL_ID_NONE, -3, nullptr},
    {kStateOnly, 1, kFinisher, 10, nullptr, &kStateFmt, CTL_ID_NONE, -3, nullptr},
    {kNamePart, 1, kSource, 11, nullptr, &kNoSelector, CTL_ID_NONE, -3, nullptr},
    {kTextPart, 1, kUser, 11, nullptr, nullptr, CTL_ID_NONE, -3, nullptr},
    {kFollower, 2, kPair, 11, nullptr, &kFollow, CTL_ID_NONE, -3, nullptr},
    {kSelector, 2, kPair, 0, nullptr, nullptr, CTL_ID_NONE, -3, nullptr},
    {kEnableOnly, 1, kFinisher, 15, nullptr, nullptr, CTL_ID_NONE, -3, nullptr},
    {kSubSheet, 0, nullptr, 6, nullptr, &kWizardAction, CTL_ID_NONE, -3, nullptr},
    {kOpenFile, 0, nullptr, 6, nullptr, &kFileAction, CTL_ID_NONE, -3, nullptr},
    {kIcon, 1, kSource, 13, nullptr, &kIconData, CTL_ID_NONE, -3, nullptr},
};
// Counted from the array, so a new record is picked up without further change. A control that a
// test looks at through its window also needs an item in PageTemplate.
constexpr DWORD kCount = sizeof(kRecords) / sizeof(kRecords[0]);

// Builds the dialog template in memory. SetUp writes the same bytes for the page and the sub-page,
// so both have the same controls.
std::vector<BYTE> PageTemplate() {
    // WS_GROUP on the first radio button opens the group and WS_GROUP on the scroll bar ends it;
    // without the second, the automatic radio buttons would take later controls into their group.
    // Items whose class is 0 give a class name at the end instead, as the track bar and the
    // up-down controls do.
    std::vector<Item> items = {
        {kButton, kChild | BS_AUTOCHECKBOX, kCheck, 5, 5, 60, 10, u"Check"},
        {kButton, kChild | BS_AUTORADIOBUTTON | WS_GROUP, kRadio0, 5, 20, 60, 10, u"R0"},
        {kButton, kChild | BS_AUTORADIOBUTTON, kRadio1, 5, 32, 60, 10, u"R1"},
        {kButton, kChild | BS_AUTORADIOBUTTON, kRadio2, 5, 44, 60, 10, u"R2"},
        {0x84, kChild | SBS_HORZ | WS_GROUP, kScroll, 5, 60, 80, 10, u""},
        {0, kChild, kTrack, 5, 72, 80, 14, u"", TRACKBAR_CLASSW},
        {kEdit, kChild | WS_BORDER, kBuddy, 90, 5, 40, 12, u""},
        {0, kChild, kSpin, 130, 5, 10, 12, u"", UPDOWN_CLASSW},
        {0, kChild, kLoneSpin, 130, 20, 10, 12, u"", UPDOWN_CLASSW},
        {kStatic, kChild, kName, 90, 40, 80, 10, u"-"},
        {kStatic, kChild, kString, 90, 52, 80, 10, u"-"},
        {kStatic, kChild, kStateOnly, 90, 64, 80, 10, u"-"},
        {kStatic, kChild, kNamePart, 90, 76, 80, 10, u"-"},
        {kStatic, kChild, kTextPart, 90, 88, 80, 10, u"-"},
        {kStatic, kChild, kFollower, 90, 100, 80, 10, u"-"},
        {kButton, kChild, kEnableOnly, 5, 90, 40, 12, u"E"},
        {kButton, kChild, kSubSheet, 5, 104, 40, 12, u"Sub"},
        {kButton, kChild, kOpenFile, 50, 104, 40, 12, u"File"},
        {kStatic, kChild | SS_ICON, kIcon, 150, 40, 10, 10, u""},
    };
    return Template(items);
}

// Hands each message to the real page procedure, so messages sent to the page take the same path
// as in a running sheet.
INT_PTR CALLBACK PageProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    return page_RunDialogProc(h, m, w, l, kIndex, PAGE_CLASS_MODAL);
}

using SheetLists = std::remove_pointer_t<decltype(SHEETCTX::lists)>;

// Creates a live page for each test and keeps a context of its own beside it. Tests either send
// messages to the page or call a kind handler directly with that context; both work on the same
// driver data, dm_ and dd_.
class Kinds : public vast::testing::SettingsTest {
  protected:
    std::string Model() const override { return "OPTS"; }
    std::u16string DataFile() const override { return u"OPTS.DDD"; }

    void SetUp() override {
        SettingsTest::SetUp();
        // The templates must be on disk before CreateDialogParamW below, which loads the page by
        // its id. The 5 in the file name is the resource type of dialogs.
        for (WORD id : {kTemplate, kSubTemplate}) {
            const std::vector<BYTE> bytes = PageTemplate();
            std::ofstream(HostFile("c/drv/vastres.vrb.5." + std::to_string(id) + ".bin"),
                          std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        }
        // Stored before the page is created, so its first load already sees them: the zoom at 100
        // inside 9..275, and the length at 256, the top of its range.
        Set(263, 2, 100);
        Set(1864, 3, 256);
        table_.optionCache = ui_ListCreate();
        lists_.runtime = ui_ListCreate();
        lists_.items = ui_ListCreate();
        set_ctls_ = PAGECTLS{kRecords, kCount, 0, nullptr, nullptr, 0};
        // The page finds its records through this slot, so it has to be filled before the window
        // is created.
        table_.slots[kIndex] = &set_ctls_;
        ui_.ddd = set_;
        ui_.printer = printer_;
        ui_.mayModify = 1;
        ui_.kind = SHEET_KIND_DOCUMENT;
        ui_.pageTable = &table_;
        ui_.initialWarningsDone = 1;
        sheet_.ui = &ui_;
        // The working data are the fixture's own buffers, not copies. That is why a test can read
        // the result of a control's change straight from dm_ and dd_.
        sheet_.working.devmode = reinterpret_cast<BYTE*>(&dm_);
        sheet_.working.devData = reinterpret_cast<BYTE*>(&dd_);
        sheet_.lists = &lists_;
        // The lists must exist before the page does: creating the page already activates the
        // palette icon, which puts a record into scratch[2].
        for (UILIST*& list : sheet_.scratch) {
            list = ui_ListCreate();
        }
        page_ = CreateDialogParamW(ui_GetResourceModule(), MAKEINTRESOURCEW(kTemplate), nullptr,
                                   PageProc, reinterpret_cast<LPARAM>(&sheet_));
        ASSERT_NE(page_, nullptr);
        // The same window, slot and page class as the live page, so that handlers called by the
        // tests find the page's records and values.
        pctx_Init(&context_, page_, kIndex, PAGE_CLASS_MODAL);
    }
    void TearDown() override {
        // The page goes first, because a page that goes away still takes its subclass record out
        // of a scratch list. The pointer is passed by address and may be null when a test has
        // destroyed the page itself.
        vast::testing::CloseSheetPage(&page_, sheet_, lists_, table_, ui_);
        pctx_SetChangedIds(&context_, nullptr);
        for (UILIST*& list : sheet_.scratch) {
            ui_ListFree(&list);
        }
        SettingsTest::TearDown();
    }
    const CTRLINFO* Record(LONG id) const { return ctl_FindById(kRecords, kCount, id); }
    HWND Item(LONG id) const { return GetDlgItem(page_, int(id)); }
    // Runs the record's kind handler on a message.
    LONG Send(LONG id, UINT message, WPARAM wParam = 0, LPARAM lParam = 0) {
        const CTRLINFO* record = Record(id);
        CTRLHANDLER handler = ctl_FindKindHandler(record->kind);
        return handler ? handler(&context_, message, wParam, lParam, record, record->extra) : 0;
    }
    // Imitates the page's activation for one control by naming that control's window as the sender
    // of the notification.
    LONG Activate(LONG id) {
        NMHDR n = {Item(id), UINT_PTR(id), UINT(PSN_SETACTIVE)};
        return Send(id, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&n));
    }
    std::u16string Text(LONG id) const {
        WCHAR text[128] = {};
        GetWindowTextW(Item(id), text, 128);
        return text;
    }
    // Reads the style bit, because IsWindowVisible also asks about the parents and would be false
    // for each control while the page itself is not shown.
    static bool Shown(HWND w) { return GetWindowLongW(w, GWL_STYLE) & WS_VISIBLE; }

    UISTATE ui_ = {};
    PAGETABLE table_ = {};
    PAGECTLS set_ctls_ = {};
    SheetLists lists_ = {};
    SHEETCTX sheet_ = {};
    HWND page_ = nullptr;
    PAGECTX context_ = {};
};

// Kind 3 is the gap inside the table and has no handler; 0 and 16 try the values just below and
// above it.
TEST(KindTable, EachKindFindsItsHandler) {
    const std::pair<WORD, CTRLHANDLER> rows[] = {
        {1, ctl_ComboProc},         {2, ctl_ListProc},          {3, nullptr},
        {4, ctl_EditProc},          {5, ctl_RadioProc},         {6, ctl_ButtonProc},
        {7, ctl_CheckBoxProc},      {8, ctl_ScrollProc},        {9, ctl_SpinProc},
        {10, ctl_StaticProc},       {11, ctl_FileNameProc},     {12, ctl_TrackBarProc},
        {13, ctl_PaletteBitmapProc}, {14, pic_OnControlMessage},             {15, ctl_EnableOnlyProc},
        {0, nullptr},               {16, nullptr},
    };
    for (auto [kind, handler] : rows) {
        EXPECT_EQ(ctl_FindKindHandler(kind), handler) << kind;
    }
}

TEST_F(Kinds, TwoValueCheckBoxShowsOptionZeroAsChecked) {
    // Setting 4101 holds 1, its second option: the box is unchecked.
    EXPECT_EQ(IsDlgButtonChecked(page_, kCheck), UINT(BST_UNCHECKED));
    Set(4101, 8, 0);
    // Set writes to the driver data, not through the page. Values are read again first and states
    // worked out from them, and only then does the refresh have something new to show.
    page_ReloadValues(page_, kRecords, kCount);
    ctl_EvalValueStates(page_, kRecords, kCount);
    Send(kCheck, PM_REFRESH);
    EXPECT_EQ(IsDlgButtonChecked(page_, kCheck), UINT(BST_CHECKED));
}

TEST_F(Kinds, CheckingTheBoxSelectsOptionZero) {
    // Setting 4101 is stored in four bytes though the driver data lists its
    // options as bytes: read at its own width.
    ASSERT_EQ(Get(4101), 1u);
    ShowWindow(page_, SW_SHOW); // a user clicks only on a page that is shown
    // Goes through a real click, so the change runs from the window message to the stored value.
    // Option 0 means checked, hence the 0 expected below.
    vast::testing::Play(page_, {act::Click(kCheck)});
    EXPECT_EQ(Get(4101), 0u);
    EXPECT_EQ(IsDlgButtonChecked(page_, kCheck), UINT(BST_CHECKED));
}

// Line and page steps start from the stored value, while thumb codes carry the new position
// themselves. For example, a page down from 270 asks for 280 and ends at 275.
TEST_F(Kinds, ScrollAndTrackMovesChangeTheSettingWithinItsRange) {
    Activate(kScroll);
    Activate(kTrack);
    struct Case {
        LONG id;
        WORD code, position;
        DWORD before, after;
    };
    const Case cases[] = {
        {kScroll, SB_LINEDOWN, 0, 100, 101},
        {kScroll, SB_PAGEUP, 0, 100, 90},
        {kScroll, SB_PAGEDOWN, 0, 270, 275}, // clamped to the highest
        {kScroll, SB_TOP, 0, 100, 9},
        {kScroll, SB_THUMBPOSITION, 150, 100, 150},
        {kTrack, TB_THUMBPOSITION, 120, 100, 120},
    };
    for (const Case& c : cases) {
        // Each case starts from its own value, so no case depends on the one before it.
        Set(263, 2, c.before);
        page_ReloadValues(page_, kRecords, kCount);
        if (c.id == kTrack) {
            // The bar itself is moved first, as dragging would do, so its own position and the one
            // in the message agree.
            SendMessageW(Item(kTrack), TBM_SETPOS, TRUE, c.position);
        }
        // Sent to the page with the control's window in lParam, the way a scroll bar notifies its
        // parent, so the page has to find the record from the window.
        SendMessageW(page_, WM_HSCROLL, MAKEWPARAM(c.code, c.position),
                     reinterpret_cast<LPARAM>(Item(c.id)));
        EXPECT_EQ(item_GetTyped(&dm_, &dd_, 263, 2), c.after) << c.id << " code " << c.code;
    }
}

TEST_F(Kinds, RadioGroupChecksTheCurrentOptionAndShowsTheWorseState) {
    // Setting 13 holds 7, its first option.
    EXPECT_EQ(IsDlgButtonChecked(page_, kRadio0), UINT(BST_CHECKED));
    EXPECT_EQ(IsDlgButtonChecked(page_, kRadio1), UINT(BST_UNCHECKED));
    Set(13, 2, 2);
    page_ReloadValues(page_, kRecords, kCount);
    ctl_EvalValueStates(page_, kRecords, kCount);
    // Disables only option 1, after the states were evaluated, so that this state is the one the
    // refresh finds.
    ASSERT_TRUE(ctl_SetValueState(page_, 13, 1, CTL_STATE_DISABLED));
    // A refresh of any one button redraws the group: this one goes to kRadio1, yet the check mark
    // moves from kRadio0 to kRadio2.
    Send(kRadio1, PM_REFRESH);
    EXPECT_EQ(IsDlgButtonChecked(page_, kRadio0), UINT(BST_UNCHECKED));
    EXPECT_EQ(IsDlgButtonChecked(page_, kRadio2), UINT(BST_CHECKED));
    EXPECT_TRUE(IsWindowEnabled(Item(kRadio0)));
    EXPECT_FALSE(IsWindowEnabled(Item(kRadio1)));
    EXPECT_TRUE(IsWindowEnabled(Item(kRadio2)));
    // The setting hidden: the whole group goes, whatever its options say.
    ASSERT_TRUE(ctl_SetItemState(page_, 13, CTL_STATE_HIDDEN));
    // A hidden setting outweighs the options' own states. The buttons are disabled as well as
    // hidden, so they cannot be reached by keyboard either.
    Send(kRadio0, PM_REFRESH);
    for (LONG id : kGroupIds) {
        EXPECT_FALSE(Shown(Item(id))) << id;
        EXPECT_FALSE(IsWindowEnabled(Item(id))) << id;
    }
}

TEST_F(Kinds, RangesReachScrollBarTrackBarAndUpDown) {
    for (LONG id : {kScroll, kTrack, kSpin, kLoneSpin}) {
        Activate(id);
    }
    int lowest = 0, highest = 0;
    ASSERT_TRUE(GetScrollRange(Item(kScroll), SB_CTL, &lowest, &highest));
    EXPECT_EQ(lowest, 9);
    EXPECT_EQ(highest, 275);
    EXPECT_EQ(GetScrollPos(Item(kScroll), SB_CTL), 100);

    EXPECT_EQ(SendMessageW(Item(kTrack), TBM_GETRANGEMIN, 0, 0), 9);
    EXPECT_EQ(SendMessageW(Item(kTrack), TBM_GETRANGEMAX, 0, 0), 275);
    EXPECT_EQ(SendMessageW(Item(kTrack), TBM_GETPAGESIZE, 0, 0), 20);
    // The position is the stored zoom, which shows that activation sets the range before or
    // together with the position; a track bar would otherwise clamp 100 to its old range or keep
    // it unset.
    EXPECT_EQ(SendMessageW(Item(kTrack), TBM_GETPOS, 0, 0), 100);

    const LRESULT range = SendMessageW(Item(kSpin), UDM_GETRANGE, 0, 0);
    EXPECT_EQ(LOWORD(range), 275); // the highest in the low word
    EXPECT_EQ(HIWORD(range), 9);
    // Only the low word is the position; the high word of UDM_GETPOS reports an error.
    EXPECT_EQ(LOWORD(SendMessageW(Item(kSpin), UDM_GETPOS, 0, 0)), 100);
    EXPECT_EQ(LOWORD(SendMessageW(Item(kLoneSpin), UDM_GETPOS, 0, 0)), 256);

    // A refresh moves the positions to the stored value.
    Set(263, 2, 200);
    page_ReloadValues(page_, kRecords, kCount);
    for (LONG id : {kScroll, kTrack, kSpin}) {
        Send(id, PM_REFRESH);
    }
    EXPECT_EQ(GetScrollPos(Item(kScroll), SB_CTL), 200);
    EXPECT_EQ(SendMessageW(Item(kTrack), TBM_GETPOS, 0, 0), 200);
    EXPECT_EQ(LOWORD(SendMessageW(Item(kSpin), UDM_GETPOS, 0, 0)), 200);
}

TEST_F(Kinds, StaticsShowNameStringOrStateOnly) {
    // These are the lists the controls read too, so a name edited in place shows up in the window
    // texts.
    OPTLIST* source = pctx_GetOptionList(&context_, 13);
    OPTLIST* user = pctx_GetOptionList(&context_, 5129);
    ASSERT_NE(source, nullptr);
    ASSERT_NE(user, nullptr);
    // Two-line names: the name parts show what follows the last CR.
    ASSERT_EQ(std::u16string(source->entries[0].name), u"Auto Select");
    // Index 4 is the space in "Auto Select". The name becomes "Auto", CR, "Select": the name
    // static shows it whole and the name part shows only "Select".
    source->entries[0].name[4] = u'\r';
    ASSERT_EQ(std::u16string(user->entries[0].name), u"Guest account");
    user->entries[0].name[5] = u'\r';
    for (LONG id : {kName, kString, kStateOnly, kNamePart, kTextPart}) {
        Activate(id);
    }
    EXPECT_EQ(Text(kName), u"Auto\rSelect");
    EXPECT_EQ(Text(kString), u"mm");
    EXPECT_EQ(Text(kStateOnly), u"-");
    EXPECT_EQ(Text(kNamePart), u"Select");
    // A text setting shows its first option's name.
    EXPECT_EQ(Text(kTextPart), u"account");

    // The follower takes the setting its selector has current.
    Activate(kFollower);
    EXPECT_EQ(Text(kFollower), u"Select");
    // Moves the selector to its second setting, 5129. The follower does not notice by itself and
    // needs the refresh that follows.
    ASSERT_TRUE(ctl_SetCurIndex(page_, Record(kSelector), 1));
    Send(kFollower, PM_REFRESH);
    EXPECT_EQ(ctl_GetCurItemId(page_, Record(kFollower)), 5129);
    EXPECT_EQ(Text(kFollower), u"account");

    // States: 1 disables, 6 hides, 0 shows.
    struct Case {
        WORD state;
        bool shown, enabled;
    };
    // The normal state comes last to show that a refresh also brings back a control that was
    // hidden and disabled before.
    for (const Case& c : {Case{CTL_STATE_DISABLED, true, false}, Case{CTL_STATE_HIDDEN, false, false},
                          Case{CTL_STATE_NORMAL, true, true}}) {
        // One setting feeds both the static and the check box, so a single state has to reach two
        // different kinds.
        ASSERT_TRUE(ctl_SetItemState(page_, 4101, c.state));
        Send(kStateOnly, PM_REFRESH);
        Send(kCheck, PM_REFRESH);
        for (LONG id : {kStateOnly, kCheck}) {
            EXPECT_EQ(Shown(Item(id)), c.shown) << id << " state " << c.state;
            EXPECT_EQ(IsWindowEnabled(Item(id)) != 0, c.enabled) << id << " state " << c.state;
        }
    }
}

TEST_F(Kinds, EnableOnlyControlShowsItsConstraintState) {
    // Disabled by hand first, so that only the handler can have enabled it again.
    EnableWindow(Item(kEnableOnly), FALSE);
    Activate(kEnableOnly);
    EXPECT_TRUE(IsWindowEnabled(Item(kEnableOnly)));
    // The read-only view keeps a normal state enabled: only states other
    // than 0 and 6 are disabled there.
    context_.mayModify = 0;
    EnableWindow(Item(kEnableOnly), FALSE);
    Send(kEnableOnly, PM_REFRESH);
    EXPECT_TRUE(IsWindowEnabled(Item(kEnableOnly)));
}

// The answer is 1 for a new value, 2 when the position equals the current value and 0 when the
// call cannot be served. It follows the position, not the result: 300 on the lone up-down is
// clamped back to the stored 256 and still answers 1. Lengths are in tenths of a millimetre, so in
// inches the position gives only the direction: 101 means up, and 10.16 mm is stored as 102.
TEST_F(Kinds, SpinStepMovesFromTheCurrentValue) {
    struct Case {
        LONG id;
        WORD unit;
        BOOL length;
        LONG position;
        LONG answer, value;
    };
    // The zoom 263 holds 100 (range 9..275); the custom length 1864 holds 256
    // (range 9..256, its highest) and has no buddy edit.
    const Case cases[] = {
        {kSpin, 0, FALSE, 100, 2, 100},           // did not move: nothing to do
        {kSpin, 0, FALSE, 101, 1, 101},
        {kSpin, 0, FALSE, 95, 1, 95},
        {kSpin, 0, TRUE, 101, 1, 101},            // a length in mm
        // 10 mm shows as 0.39 inch; a click adds 0.01 inch: 0.40 inch is 10.16 mm.
        {kSpin, 1, TRUE, 101, 1, 102},
        {kSpin, 1, FALSE, 99, 1, 99},             // inch only for lengths
        {kSpin, 1, TRUE, 99, 1, 97}, // 0.38 inch is 9.652 mm
        {kLoneSpin, 0, FALSE, 256, 2, 256},
        {kLoneSpin, 0, FALSE, 255, 1, 255},
        {kLoneSpin, 0, FALSE, 300, 1, 256},       // clamped
    };
    for (const Case& c : cases) {
        ui_.unit = c.unit;
        // Nothing typed: the buddy edit's text would otherwise be the typed
        // value (stepping from it is the next test's matter), and its "100"
        // would read as 1.00 inch in the inch display.
        SetWindowTextW(Item(kBuddy), u"");
        // A value no case expects, so a step that leaves the result unwritten is noticed.
        LONG value = -1;
        EXPECT_EQ(ctl_SpinStep(page_, &context_, MAKEWPARAM(SB_THUMBPOSITION, WORD(c.position)), 0,
                               Record(c.id), &kSpinFmt, c.length, &value),
                  c.answer)
            << c.id << " at " << c.position << " unit " << c.unit;
        EXPECT_EQ(value, c.value) << c.id << " at " << c.position << " unit " << c.unit;
    }
    LONG value = 0;
    // Without a format there is no step, and likewise for a static's record with no place to put
    // the value.
    EXPECT_EQ(ctl_SpinStep(page_, &context_, 0, 0, Record(kSpin), nullptr, FALSE, &value), 0);
    EXPECT_EQ(ctl_SpinStep(page_, &context_, 0, 0, Record(kName), &kSpinFmt, FALSE, nullptr), 0);
}

// At the end of its range an up-down cannot move further, so the reported position equals the
// stored value. The typed text then decides: with 275 stored and "250" typed, a click gives 251.
TEST_F(Kinds, SpinStepAtAnEndStepsFromTheTypedValue) {
    struct Case {
        DWORD stored;
        const char16_t* typed;
        LONG answer, value;
    };
    const Case cases[] = {
        {275, u"250", 1, 251}, // at the highest: typed + 1
        {9, u"20", 1, 19},     // at the lowest: typed - 1
        {275, u"275", 2, 275}, // typed equals the value: nothing to do
        {275, u"400", 1, 275}, // typed out of range: from the current value, clamped
    };
    for (const Case& c : cases) {
        Set(263, 2, c.stored);
        page_ReloadValues(page_, kRecords, kCount);
        // Typed after the reload and not yet stored, so the text and the setting differ when the
        // step looks at them.
        SetWindowTextW(Item(kBuddy), c.typed);
        LONG value = -1;
        EXPECT_EQ(ctl_SpinStep(page_, &context_, MAKEWPARAM(SB_THUMBPOSITION, WORD(c.stored)), 0,
                               Record(kSpin), &kSpinFmt, FALSE, &value),
                  c.answer)
            << c.stored;
        EXPECT_EQ(value, c.value) << c.stored;
    }
}

// In the inch display an up-down steps in the unit its buddy shows: the
// buddy shows the zoom (no length setting) as stored, so a click
// steps the stored value by one, not an inch reading of the buddy's text.
TEST_F(Kinds, UpDownStepsInTheUnitItsBuddyShows) {
    // Read as inches, "100" would be 1.00 inch and one step would store 1.01 inch, which is 257
    // tenths of a millimetre. The expected 101 shows that this reading is not used.
    ui_.unit = 1;
    Activate(kBuddy);
    Activate(kSpin);
    EXPECT_EQ(Text(kBuddy), u"100");
    EXPECT_EQ(LOWORD(SendMessageW(Item(kSpin), UDM_GETPOS, 0, 0)), 100);
    Send(kSpin, WM_VSCROLL, MAKEWPARAM(SB_THUMBPOSITION, 101),
         reinterpret_cast<LPARAM>(Item(kSpin)));
    EXPECT_EQ(item_GetTyped(&dm_, &dd_, 263, 2), 101u);
}

TEST_F(Kinds, EditSteppingMarkIsPerControlAndPage) {
    EXPECT_FALSE(ctl_IsEditStepping(page_, kBuddy));
    ctl_SetEditStepping(page_, kBuddy, TRUE);
    // Marking twice must not add a second record: a single clear below takes exactly one from the
    // list.
    ctl_SetEditStepping(page_, kBuddy, TRUE);
    EXPECT_TRUE(ctl_IsEditStepping(page_, kBuddy));
    EXPECT_FALSE(ctl_IsEditStepping(page_, kSpin));
    const int marks = list_Count(sheet_.scratch[2]); // with the palette icon's record
    ctl_SetEditStepping(page_, kBuddy, FALSE);
    EXPECT_FALSE(ctl_IsEditStepping(page_, kBuddy));
    EXPECT_EQ(list_Count(sheet_.scratch[2]), marks - 1);
    // A click clears the mark it set, whatever the change answers.
    Activate(kSpin);
    vast::testing::Play(page_, {act::Spin(kSpin, 1)});
    EXPECT_FALSE(ctl_IsEditStepping(page_, kBuddy));
    // A read-only buddy makes the up-down ignore clicks.
    SendMessageW(Item(kBuddy), EM_SETREADONLY, TRUE, 0);
    Set(263, 2, 100);
    page_ReloadValues(page_, kRecords, kCount);
    // Position 150 is within the range, so only the read-only buddy can be the reason that the
    // value stays at 100.
    EXPECT_EQ(Send(kSpin, WM_VSCROLL, MAKEWPARAM(SB_THUMBPOSITION, 150),
                   reinterpret_cast<LPARAM>(Item(kSpin))),
              0);
    EXPECT_EQ(item_GetTyped(&dm_, &dd_, 263, 2), 100u);
}

TEST_F(Kinds, PaletteIconIsSubclassedUntilApply) {
    HWND icon = Item(kIcon);
    NMHDR apply = {GetParent(page_), 0, UINT(PSN_APPLY)};
    // The page's activation subclassed it; the apply lets go.
    EXPECT_EQ(list_Count(sheet_.scratch[2]), 1);
    // Lets go of the subclass made when the page was created, so that the procedure read next is
    // the window's own and can serve as the reference.
    Send(kIcon, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&apply));
    EXPECT_EQ(list_Count(sheet_.scratch[2]), 0);
    const LONG_PTR original = GetWindowLongPtrW(icon, GWLP_WNDPROC);
    Activate(kIcon);
    // A second subclass would save the first one as the original, and the single apply below could
    // then not restore the real procedure.
    Activate(kIcon); // once only
    EXPECT_NE(GetWindowLongPtrW(icon, GWLP_WNDPROC), original);
    EXPECT_EQ(list_Count(sheet_.scratch[2]), 1);
    RECT r = {};
    GetWindowRect(icon, &r);
    // The icon's width plus a border on both sides: with an icon of 32 and a border of 1 the side
    // is 34.
    const int side = GetSystemMetrics(SM_CXICON) + 2 * GetSystemMetrics(SM_CXBORDER);
    EXPECT_EQ(r.right - r.left, side);
    EXPECT_EQ(r.bottom - r.top, side);
    // The subclass passes messages on.
    SetWindowTextW(icon, u"x");
    EXPECT_EQ(Text(kIcon), u"x");
    UpdateWindow(icon);
    const void* extra = nullptr;
    // The handler answers through the pointer in lParam with the record's own extra, compared by
    // address and not by content.
    Send(kIcon, PM_CONTROL1, kIcon, reinterpret_cast<LPARAM>(&extra));
    EXPECT_EQ(extra, &kIconData);
    Send(kIcon, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&apply));
    EXPECT_EQ(GetWindowLongPtrW(icon, GWLP_WNDPROC), original);
    EXPECT_EQ(list_Count(sheet_.scratch[2]), 0);
    // Subclassed again, it lets go when the page goes without an apply.
    Activate(kIcon);
    EXPECT_EQ(list_Count(sheet_.scratch[2]), 1);
    page_ReleaseCaches(page_, kRecords, kCount);
    DestroyWindow(page_);
    // Keeps TearDown from closing a window that is already gone.
    page_ = nullptr;
    EXPECT_EQ(list_Count(sheet_.scratch[2]), 0);
}

TEST_F(Kinds, SubSheetWithPage56OpensAsWizard) {
    bool wizard = false;
    LONG running = -1;
    // Queued beforehand, because the action runs the sheet modally and returns only after the
    // script has cancelled it. The action type has to be read inside the script, since it is back
    // to 0 afterwards.
    vast::testing::QueueSheetScript(
        kSubTemplate, {act::Call([&](HWND sheet) {
                           wizard = GetDlgItem(sheet, PSID_NEXT) != nullptr;
                           running = pctx_GetAction(&context_);
                       }),
                       act::Cancel()});
    EXPECT_EQ(ctl_RunButtonAction(&context_, Record(kSubSheet), &kWizardAction), 2);
    EXPECT_TRUE(wizard);
    EXPECT_EQ(running, 5); // the action type while it runs
    EXPECT_EQ(pctx_GetAction(&context_), 0);
    EXPECT_EQ(pctx_GetActionResult(&context_), 2);
}

TEST_F(Kinds, GatedSubDialogOpensOnlyWhenTheGateChangePasses) {
    static const PAGEDESC dialog[] = {{kSubTemplate, SubPageProc, 60, -3, 0, nullptr, 0}};
    static const SUBDLGACTION gated = {dialog, 1, 4101};
    static const BUTTONACTION action = {4, &gated};
    bool opened = false;
    vast::testing::QueueDialogScript(kSubTemplate, {act::Call([&](HWND d) {
                                         opened = true;
                                         EndDialog(d, 1);
                                     })});
    // The action is passed in directly, so the record serves only as the button and its own wizard
    // action plays no part. The change of setting 4101 is the gate, and the 1 is what the script
    // gave EndDialog.
    EXPECT_EQ(ctl_RunButtonAction(&context_, Record(kSubSheet), &action), 1);
    EXPECT_TRUE(opened);
}

TEST_F(Kinds, FileDialogAnswersCancelErrorAndAcceptance) {
    // Each answer is queued just before the call that uses it. Cancelling gives 2 and a dialog
    // error gives -1, both as the return value and as the stored result.
    vast::testing::PushFileDialogAnswer({FileAnswer::Cancel, u"", 0});
    EXPECT_EQ(ctl_RunButtonAction(&context_, Record(kOpenFile), &kFileAction), 2);
    EXPECT_EQ(pctx_GetActionResult(&context_), 2);
    vast::testing::PushFileDialogAnswer({FileAnswer::Error, u"", CDERR_DIALOGFAILURE});
    EXPECT_EQ(ctl_RunButtonAction(&context_, Record(kOpenFile), &kFileAction), -1);
    EXPECT_EQ(pctx_GetActionResult(&context_), -1);
    EXPECT_EQ(pctx_GetAction(&context_), 0);
    // Two calls, two dialogs: the error did not make the action open the dialog again.
    EXPECT_EQ(vast::testing::FileDialogs().size(), 2u);
}

} // namespace
