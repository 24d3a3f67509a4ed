// The change of a setting from a control, on a test page over the CHANGE
// model (options whose rules ask, cancel or force another setting): the
// refusals before any check (a change already running, a setting the
// administrator fixed, the value the control already shows) and the flag
// that guards them, the resolve-kind table, the finishing codes a change of
// the orientation or the sides derives, the commit, the resolutions that
// need no check, and the page's defaults. Which edit shows a setting is
// checked on the shipped model's own pages.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <utility>
#include <string>
#include <vector>

#include "../../common/tests/printer_fixture.h"
#include "paper_page.h"
#include "sheet_page.h"
#include "common/config/ddd_modelcfg.h"
#include "common/items/ddd_item.h"
#include "ui/devmode/dm_validate.h"
#include "ui/finishing/finishing.h"
#include "ui/sheet/change.h"
#include "ui/sheet/wizard.h"
#include "ui/util/uihelp.h"
#include "ui/util/util.h"
#include "vast/bytes.h"
#include "vast/platform_testing_services.h"
#include "vast/platform_testing_windows.h"

namespace {

constexpr LONG kPage = 7;
constexpr WORD kTemplate = 9101;

// The zoom as the layout tab edits it: a whole percentage.
const NUMFMT kWholeNumber = {0, 0};
const EDITFMT kZoomEdit = {EDIT_NUMERIC, 3, nullptr, &kWholeNumber, 0, nullptr};
const EDITFMT* const kZoomEditPtr = &kZoomEdit;

const DWORD kNoDefaults = CTL_OPT_NO_DEFAULTS;
const DWORD kZoom[] = {263 | (3u << 16), 268 | (3u << 16)};
const DWORD kOrientation[] = {7 | (3u << 16)};
const DWORD kSides[] = {295 | (3u << 16)};
const DWORD kRules[] = {360 | (3u << 16)};
const DWORD kFinisher[] = {266 | (3u << 16)};
const DWORD kForced[] = {362 | (3u << 16)};
const DWORD kCopies[] = {12 | (3u << 16)};
const CTRLINFO kRecords[] = {
    {2001, 2, kZoom, 4, nullptr, &kZoomEditPtr, CTL_ID_NONE, -3, nullptr},
    {2002, 1, kOrientation, 0, nullptr, nullptr, CTL_ID_NONE, -3, nullptr},
    {2003, 1, kSides, 0, nullptr, nullptr, CTL_ID_NONE, -3, nullptr},
    {2004, 1, kRules, 0, nullptr, nullptr, CTL_ID_NONE, -3, nullptr},
    {2005, 1, kFinisher, 0, nullptr, nullptr, CTL_ID_NONE, -3, nullptr},
    {2006, 1, kForced, 0, nullptr, nullptr, CTL_ID_NONE, -3, &kNoDefaults},
    {CTL_ID_NONE, 1, kSides, 0, nullptr, nullptr, CTL_ID_NONE, -3, nullptr},
    {2007, 1, kCopies, 0, nullptr, nullptr, CTL_ID_NONE, -3, nullptr},
};
constexpr DWORD kRecordCount = sizeof kRecords / sizeof kRecords[0];

INT_PTR CALLBACK PageProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    return page_RunDialogProc(h, m, w, l, kPage, PAGE_CLASS_MODAL);
}

class Change : public vast::testing::SettingsTest {
  protected:
    std::string Model() const override { return "CHANGE"; }
    std::u16string DataFile() const override { return u"CHANGE.DDD"; }

    void SetUp() override {
        SettingsTest::SetUp();
        vast::testing::ClearMessageBoxes();
        ASSERT_TRUE(sheet_.Open(set_, printer_, &dm_, &dd_, kRecords, kRecordCount, kPage,
                                kTemplate, HostFile("c/drv"), PageProc));
        page_ = sheet_.page;
        ASSERT_TRUE(page_ReloadValues(page_, kRecords, kRecordCount));
        check_ = {set_, &dm_, &dd_, printer_, ui_GetResourceModule(), &ui_};
    }
    void TearDown() override {
        sheet_.Close();
        SettingsTest::TearDown();
    }
    // The value entry of the record holding the setting, re-read.
    RTENTRY* Entry(WORD id) {
        EXPECT_TRUE(page_ReloadValues(page_, kRecords, kRecordCount));
        for (const CTRLINFO& record : kRecords) {
            const LONG index = ctl_FindItemIndex(&record, id);
            if (record.id != CTL_ID_NONE && index >= 0) {
                return ctl_GetValueEntryAt(page_, &record, index);
            }
        }
        return nullptr;
    }
    const CTRLINFO* Record(WORD id) {
        for (const CTRLINFO& record : kRecords) {
            if (record.id != CTL_ID_NONE && ctl_FindItemIndex(&record, id) >= 0) {
                return &record;
            }
        }
        return nullptr;
    }
    // A change from the control of the setting; the list it hands out.
    LONG ChangeTo(WORD id, WORD type, DWORD value, std::set<WORD>* ids = nullptr) {
        BYTE bytes[4];
        vast::store_le32(bytes, value);
        WORD* changed = reinterpret_cast<WORD*>(1);
        const LONG result =
            ctl_ChangeValue(&context_, Record(id), Entry(id), type, bytes, &changed);
        if (result != CTL_CHANGED) {
            EXPECT_EQ(changed, nullptr) << id << " answered " << result;
        }
        for (const WORD* p = result == CTL_CHANGED ? changed : nullptr; p && *p; ++p) {
            if (ids) {
                ids->insert(*p);
            }
        }
        if (result == CTL_CHANGED) {
            GlobalFree(changed);
        }
        return result;
    }
    std::vector<BYTE> Bytes() const {
        std::vector<BYTE> b(reinterpret_cast<const BYTE*>(&dm_),
                            reinterpret_cast<const BYTE*>(&dm_) + sizeof dm_);
        b.insert(b.end(), reinterpret_cast<const BYTE*>(&dd_),
                 reinterpret_cast<const BYTE*>(&dd_) + sizeof dd_);
        return b;
    }

    vast::testing::SheetPage sheet_;
    UISTATE& ui_ = sheet_.ui;
    PAGECTX& context_ = sheet_.context;
    HWND page_ = nullptr;
    CHECKCTX check_ = {};
};

// Every row of the table, and the choice between the check flags and the
// alternate flags: the alternate ones serve a new value unless they hold
// flag 2.
TEST(ResolveKind, TableAndChoice) {
    std::set<WORD> ids;
    DWORD rows = 0;
    for (const RESOLVEKIND* row = cnf_GetResolveKindTable(); row->id; ++row, ++rows) {
        EXPECT_TRUE(ids.insert(row->id).second) << "twice: " << row->id;
    }
    EXPECT_EQ(rows, 57u);
    struct Case {
        WORD id;
        BOOL withValue;
        WORD flags;
    };
    const Case cases[] = {
        {12, TRUE, 12},   {8210, FALSE, 12}, {263, TRUE, 8},    {1856, TRUE, 8},  {274, TRUE, 8},
        {285, FALSE, 8},  {286, TRUE, 4},    {36865, TRUE, 16}, {272, FALSE, 16}, {296, FALSE, 36},
        {296, TRUE, 68},  {321, TRUE, 100},  {8, FALSE, 100},   {262, TRUE, 68},  {295, FALSE, 1},
        {295, TRUE, 132}, {7, TRUE, 132},    {7, FALSE, 1},     {360, TRUE, 4},   {360, FALSE, 4},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(cnf_GetResolveKind(c.id, c.withValue), c.flags) << c.id << " " << c.withValue;
    }
}

// The value the control shows answers 3 and writes nothing. The change
// that answered early must not leave its flag set: the next change of the
// sheet runs (here to its own answer, a value the list lacks: -1, not 2).
TEST_F(Change, TheShownValueAnswersThreeAndTheFlagIsCleared) {
    Set(295, 3, 2);
    const std::vector<BYTE> before = Bytes();
    EXPECT_EQ(ChangeTo(295, 3, 2), CTL_UNCHANGED);
    EXPECT_EQ(Bytes(), before);
    EXPECT_EQ(ui_.changing, 0u);
    EXPECT_EQ(ChangeTo(295, 3, 3), -1); // not in the list
    EXPECT_EQ(ui_.changing, 0u);
    EXPECT_EQ(Bytes(), before);
    // A change while another runs is refused, and the running one's flag
    // stays.
    ui_.changing = 1;
    EXPECT_EQ(ChangeTo(295, 3, 1), CTL_REFUSED);
    EXPECT_EQ(ui_.changing, 1u);
    EXPECT_EQ(Get(295), 2u);
}

// A setting the administrator fixed (attribute flag 2) is refused; the
// flag is cleared after it as well.
TEST_F(Change, AFixedSettingIsRefused) {
    CFGSETTING fixed[] = {{295, 1, 0x02}};
    MODELSETTINGS settings = {1, 0, fixed, nullptr};
    MODELSETTINGS* kept = set_->modelSettings;
    set_->modelSettings = &settings;
    const std::vector<BYTE> before = Bytes();
    EXPECT_EQ(ChangeTo(295, 3, 4), CTL_REFUSED);
    EXPECT_EQ(ui_.changing, 0u);
    EXPECT_EQ(Bytes(), before);
    set_->modelSettings = kept;
    EXPECT_EQ(ChangeTo(295, 3, 4), CTL_CHANGED);
    EXPECT_EQ(ui_.changing, 0u);
}

// Settings 263 and 266 run their change even for the value they hold.
TEST_F(Change, ZoomAndFinisherRunForTheirOwnValue) {
    Set(263, 2, 100);
    Set(266, 3, 12);
    const LONG expected = CTL_CHANGED;
    std::set<WORD> ids;
    EXPECT_EQ(ChangeTo(263, 2, 100, &ids), expected);
    EXPECT_EQ(ChangeTo(266, 3, 12, &ids), expected);
    if (expected == CTL_CHANGED) {
        EXPECT_EQ(ids, (std::set<WORD>{263, 266}));
    }
    EXPECT_EQ(Get(263), 100u);
    EXPECT_EQ(ui_.changing, 0u);
}

// The finishing codes follow the orientation and the sides: binding
// position 1, staple and punch position 257 (a corner), from portrait to
// landscape on one side per sheet, and from one side to two.
TEST_F(Change, DerivedFinishingCodes) {
    Set(325, 8, 1);
    Set(326, 3, 257);
    Set(344, 3, 257);
    struct Case {
        WORD orientation, sides;
        WORD changedId;
        DWORD value;
        DWORD binding, staple, punch;
    };
    const Case cases[] = {
        {1, 1, 7, 2, 5, 5, 3},   // landscape, group 1
        {2, 1, 7, 1, 6, 3, 2},   // portrait, group 1
        {1, 1, 295, 2, 5, 5, 3}, // portrait, group 2
    };
    for (const Case& c : cases) {
        Set(7, 2, c.orientation);
        Set(295, 3, c.sides);
        Set(267, 3, 99);
        const BYTE value[2] = {BYTE(c.value), 0};
        const VALUECHANGE change = {c.changedId, WORD(c.changedId == 7 ? 2 : 3), value};
        WORD room[CST_ROOM_CHANGED] = {};
        WORD* list = room;
        WORD count = 0;
        ASSERT_EQ(cnf_UpdateDerived(&check_, &change, &list, &count), CNF_CHANGED);
        EXPECT_EQ(Get(267), c.binding);
        EXPECT_EQ(Get(320), c.staple);
        EXPECT_EQ(Get(341), c.punch);
        EXPECT_EQ(std::set<WORD>(list, list + count), (std::set<WORD>{267, 320, 341}));
        // The same as the finishing rules give for the new pair.
        FINISHINPUT in = {WORD(c.changedId == 7 ? c.value : c.orientation),
                          WORD(c.changedId == 295 ? c.value : c.sides), 1};
        LONG code = 0;
        ASSERT_EQ(dm_GetDuplexBindingCode(&in, &code), 0);
        EXPECT_EQ(DWORD(code), c.binding);
        in.position = 257;
        ASSERT_EQ(dm_GetStapleCode(341, &in, &code), 0);
        EXPECT_EQ(DWORD(code), c.punch);
    }
    // Another setting derives nothing.
    const BYTE one = 1;
    const VALUECHANGE other = {360, 8, &one};
    WORD room[CST_ROOM_CHANGED] = {};
    WORD* list = room;
    WORD count = 0;
    EXPECT_EQ(cnf_UpdateDerived(&check_, &other, &list, &count), CNF_UNCHANGED);
    EXPECT_EQ(count, 0);
}

// The whole change of setting 7 rewrites 267, 320 and 341.
TEST_F(Change, ChangingTheOrientationRewritesTheFinishingCodes) {
    Set(7, 2, 1);
    Set(295, 3, 1);
    Set(325, 8, 1);
    Set(326, 3, 257);
    Set(344, 3, 257);
    std::set<WORD> ids;
    ASSERT_EQ(ChangeTo(7, 2, 2, &ids), CTL_CHANGED);
    EXPECT_EQ(Get(7), 2u);
    EXPECT_EQ(Get(267), 5u);
    EXPECT_EQ(Get(320), 5u);
    EXPECT_EQ(Get(341), 3u);
    for (WORD id : {7, 267, 320, 341}) {
        EXPECT_TRUE(ids.count(id)) << id;
    }
}

// The commit writes the value and the planned value entries, each id once.
TEST_F(Change, CommitWritesTheValueAndThePlannedEntries) {
    const WORD two = 2;
    const VALUECHANGE change = {295, 3, &two};
    RESOLVEINFO info = {};
    info.count = 1;
    info.entries = static_cast<RESOLVEENTRY*>(GlobalAlloc(GPTR, sizeof(RESOLVEENTRY)));
    auto* on = static_cast<BYTE*>(GlobalAlloc(GPTR, 1));
    *on = 1;
    info.entries[0] = {362, 8, 1, on};
    info.conflictText = static_cast<LPWSTR>(GlobalAlloc(GPTR, 8));
    WORD room[CST_ROOM_CHANGED] = {};
    WORD* list = room;
    WORD count = 0;
    EXPECT_EQ(cnf_Commit(&check_, &change, nullptr, &info, &list, &count), CNF_CHANGED);
    EXPECT_EQ(Get(295), 2u);
    EXPECT_EQ(Get(362), 1u);
    EXPECT_EQ(std::vector<WORD>(list, list + count), (std::vector<WORD>{295, 362}));
    cnf_FreeResolveInfo(&info);
    EXPECT_EQ(info.entries, nullptr);
    EXPECT_EQ(info.count, 0u);
    // Without a value, rules or entries nothing changes.
    const VALUECHANGE none = {295, 3, nullptr};
    count = 0;
    EXPECT_EQ(cnf_Commit(&check_, &none, nullptr, nullptr, &list, &count), CNF_UNCHANGED);
    EXPECT_EQ(count, 0);
}

// Resolutions that need no check: the range message (without its range an
// error), the full stamp store's notice (cancels), a type without a
// resolution.
TEST_F(Change, ResolutionsOfTheirOwn) {
    const BYTE one = 1;
    const VALUECHANGE change = {36865, 8, &one};
    RANGEINFO range = {};
    range.lowest = 7;
    range.highest = 600;
    EXPECT_EQ(cnf_Resolve(page_, &check_, &change, 2, &range, nullptr, nullptr), CNF_UNCHANGED);
    EXPECT_EQ(cnf_Resolve(page_, &check_, &change, 2, nullptr, nullptr, nullptr), CNF_ERROR);
    EXPECT_EQ(cnf_Resolve(page_, &check_, &change, 5, &range, nullptr, nullptr), CNF_UNCHANGED);
    vast::testing::ClearMessageBoxes();
    EXPECT_EQ(cnf_Resolve(page_, &check_, &change, 3, &range, nullptr, nullptr), CNF_CANCELLED);
    WCHAR caption[8] = {};
    if (LoadStringW(ui_GetResourceModule(), 265, caption, 8) > 0) { // the checks' strings
        const auto boxes = vast::testing::MessageBoxTranscript();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].type & MB_ICONMASK, UINT(MB_ICONWARNING));
        EXPECT_EQ(boxes[0].owner, page_);
    }
}

// The edit that shows a setting, on the shipped model's real pages: the
// layout tab's zoom (a whole percentage, no length), the binding margins of
// the binding dialog (whole millimetres, tenths of an inch) and the custom
// size page's width and length (0.1 mm: one decimal in millimetres, two in
// inches). A setting the page shows in no edit has none. The ids are the
// pages' own control ids.
class ShippedEdits : public vast::testing::PaperPageTest {};

TEST_F(ShippedEdits, TheEditThatShowsASetting) {
    struct Case {
        LONG index;
        DWORD templ;
        WORD id;
        LONG control; // 0: none
        DWORD flags;
        DWORD decimals[2]; // millimetres, inches
    };
    const Case cases[] = {
        {2, 566, 263, 1010, 0, {0, 0}},
        {2, 566, 268, 0, RANGE_NO_EDIT, {0, 0}},
        {14, 0, 268, 1206, RANGE_LENGTH, {0, 1}},
        {14, 0, 269, 1207, RANGE_LENGTH, {0, 1}},
        {14, 0, 263, 0, RANGE_NO_EDIT, {0, 0}},
        {55, 0, 1863, SIZE_ID_WIDTH, RANGE_LENGTH, {1, 2}},
        {55, 0, 1864, SIZE_ID_LENGTH, RANGE_LENGTH, {1, 2}},
        {55, 0, 268, 0, RANGE_NO_EDIT, {0, 0}},
    };
    for (const Case& c : cases) {
        Close();
        ASSERT_NE(Open(c.index, c.templ), nullptr) << c.index;
        // Each edit here shows one setting: both modes find the same one.
        for (int mode : {0, 1}) {
            for (WORD unit : {0, 1}) {
                RANGEINFO range = {};
                range.unit = unit;
                range.decimals = 77;
                const CTRLINFO* found = cnf_FindControlOfItem(page, c.id, mode, &range);
                EXPECT_EQ(found ? found->id : 0, c.control)
                    << c.index << " " << c.id << " mode " << mode;
                EXPECT_EQ(found, c.control ? Record(c.control) : nullptr) << c.id;
                EXPECT_EQ(range.controlFlags, c.flags) << c.index << " " << c.id;
                EXPECT_EQ(range.decimals, c.decimals[unit])
                    << c.index << " " << c.id << " unit " << unit;
                if (found && mode == 0) {
                    // The edit itself shows its value with those decimals.
                    ui.unit = unit;
                    Refresh({c.id});
                    const std::u16string shown = Text(c.control);
                    const size_t point = shown.find_first_of(u".,");
                    EXPECT_EQ(point == std::u16string::npos ? 0 : shown.size() - point - 1,
                              size_t(c.decimals[unit]))
                        << c.id << " shows " << std::string(shown.begin(), shown.end());
                }
            }
        }
    }
}

// An edit that lists several settings: the account tab's user field (1343)
// lists the Windows user, the user names of the two account modes and none;
// in account mode 0 with job type 7 it shows the first mode's user name
// (5121). Only mode 1 finds it for another setting it lists.
TEST_F(ShippedEdits, TheEditOfSeveralSettingsShowsItsCurrentOne) {
    Set(5203, ITEMTYPE_BYTE, 1);
    Set(5163, ITEMTYPE_BYTE, 0);
    Set(5127, ITEMTYPE_UINT16, 7);
    for (const auto& [id, text] : {std::pair<WORD, LPCWSTR>{5121, u"Mode one"},
                                   std::pair<WORD, LPCWSTR>{5150, u"Mode two"}}) {
        LPCWSTR p = text;
        ASSERT_EQ(item_SetValue(id, &dm_, &dd_, ITEMTYPE_STRING,
                                DWORD((std::char_traits<char16_t>::length(text) + 1) * 2), &p),
                  ITEM_OK);
    }
    ASSERT_NE(Open(5, 501), nullptr);
    ASSERT_EQ(Text(1343), u"Mode one"); // the user reads the first mode's name
    struct Case {
        WORD id;
        int mode;
        LONG control; // 0: none
    } cases[] = {
        {5121, 0, 1343}, {5121, 1, 1343}, {5150, 0, 0},
        {5150, 1, 1343}, {36887, 0, 0},   {36887, 1, 1343},
    };
    for (const Case& c : cases) {
        RANGEINFO range = {};
        range.decimals = 77;
        const CTRLINFO* found = cnf_FindControlOfItem(page, c.id, c.mode, &range);
        EXPECT_EQ(found ? found->id : 0, c.control) << c.id << " mode " << c.mode;
        EXPECT_EQ(range.controlFlags, c.control ? 0u : DWORD(RANGE_NO_EDIT)) << c.id;
        EXPECT_EQ(range.decimals, 0u) << c.id;
    }
}

// A rule of kind 3 answered Cancel keeps the value (3), one of kind 8
// cancels the change (10); the control hears 2 for both. A rule of kind 9
// forces its setting along with the change.
TEST_F(Change, RulesAskCancelAndForce) {
    CSTSTATE* state = cst_CreateState();
    for (DWORD value : {1u, 2u}) {
        const BYTE v = BYTE(value);
        ASSERT_EQ(
            cst_Evaluate(0, printer_, set_, &dm_, &dd_, nullptr, 360, 8, &v, state, nullptr, 0),
            CST_OK);
        EXPECT_EQ(state->kind, value == 1 ? 3 : 8);
        vast::testing::PushMessageBoxAnswer(IDCANCEL);
        WORD* changed = nullptr;
        EXPECT_EQ(
            cnf_SetValueChecked(page_, ui_.caps, 0, set_, &dm_, &dd_, 360, 8, &v, &changed, state),
            value == 1 ? CNF_UNCHANGED : CNF_CANCELLED);
        EXPECT_EQ(changed, nullptr);
        EXPECT_EQ(Get(360), 0u);
        vast::testing::PushMessageBoxAnswer(IDCANCEL);
        EXPECT_EQ(ChangeTo(360, 8, value), CTL_REFUSED);
        EXPECT_EQ(Get(360), 0u);
    }
    cst_FreeState(state);
    std::set<WORD> ids;
    EXPECT_EQ(ChangeTo(360, 8, 3, &ids), CTL_CHANGED);
    EXPECT_EQ(Get(360), 3u);
    EXPECT_EQ(Get(362), 1u);
    EXPECT_EQ(ids, (std::set<WORD>{360, 362}));
    EXPECT_EQ(ui_.changing, 0u);
}

// What each outcome of the path answers: the control 1, 2, 3 or -1; the
// constraint-checked change hands out a list only with 4, closed with 0 in
// a block of its exact size.
TEST_F(Change, ResultMapping) {
    struct Case {
        WORD id, type;
        DWORD value;
        int answer; // message-box answer, 0 none
        LONG control;
    };
    const Case cases[] = {
        {295, 3, 1, 0, CTL_UNCHANGED}, // the shown value
        {295, 3, 3, 0, -1},            // not in the list
        {360, 8, 1, IDCANCEL, CTL_REFUSED},
        {360, 8, 2, IDCANCEL, CTL_REFUSED},
        {360, 8, 1, IDOK, CTL_CHANGED},
        {295, 3, 4, 0, CTL_CHANGED},
    };
    for (const Case& c : cases) {
        if (c.answer) {
            vast::testing::PushMessageBoxAnswer(c.answer);
        }
        EXPECT_EQ(ChangeTo(c.id, c.type, c.value), c.control) << c.id << "=" << c.value;
    }
    const BYTE on = 1;
    CSTSTATE* state = cst_CreateState();
    ASSERT_EQ(cst_Evaluate(0, printer_, set_, &dm_, &dd_, nullptr, 362, 8, &on, state, nullptr, 0),
              CST_OK);
    WORD* changed = nullptr;
    ASSERT_EQ(
        cnf_SetValueChecked(page_, ui_.caps, 0, set_, &dm_, &dd_, 362, 8, &on, &changed, state),
        CNF_CHANGED);
    cst_FreeState(state);
    ASSERT_NE(changed, nullptr);
    EXPECT_EQ(changed[0], 362);
    EXPECT_EQ(changed[1], 0);
    EXPECT_EQ(GlobalSize(changed), 2 * sizeof(WORD));
    GlobalFree(changed);
}

// The defaults of the page: every setting of a record with a control and
// without option flag 2, in record order; setting 12 through its own
// default.
TEST_F(Change, PageDefaults) {
    Set(12, 2, 5);
    Set(7, 2, 2);
    Set(362, 8, 1);
    WORD* ids = nullptr;
    DWORD done = 0;
    ASSERT_TRUE(page_ResetToDefaults(&context_, kRecords, kRecordCount, &ids, &done));
    ASSERT_NE(ids, nullptr);
    const std::vector<WORD> expected = {263, 268, 7, 295, 360, 266, 12};
    EXPECT_EQ(std::vector<WORD>(ids, ids + done), expected);
    EXPECT_EQ(ids[done], 0);
    GlobalFree(ids);
    EXPECT_EQ(Get(12), 1u);
    EXPECT_EQ(Get(362), 1u); // option flag 2
    EXPECT_EQ(Get(7), 1u);
    EXPECT_EQ(ui_.changing, 0u);
    EXPECT_FALSE(page_ResetToDefaults(nullptr, kRecords, kRecordCount, &ids, &done));
}

TEST(ValueEntry, CloneWithValueOnlyForTypeTwo) {
    const VALENTRY entry = {263, 2, 100, nullptr};
    VALENTRY* copy = nullptr;
    ASSERT_TRUE(val_CloneWithValue(&entry, 150, &copy));
    EXPECT_EQ(copy->id, 263);
    EXPECT_EQ(copy->type, 2);
    EXPECT_EQ(copy->value, 150u);
    GlobalFree(copy);
    const VALENTRY other = {295, 3, 1, nullptr};
    EXPECT_FALSE(val_CloneWithValue(&other, 2, &copy));
    EXPECT_EQ(copy, nullptr);
}

} // namespace
