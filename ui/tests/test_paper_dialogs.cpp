// The paper and layout sub-dialogs, each opened from its generated
// template with its own dialog procedure over a variant of the default
// model (which allows A4, Letter, A3 and Legal on the paper-feed dialog,
// not the user-defined size): the allowed papers, the feed picture, the
// output capacity text, the groups that follow the booklet and offset
// modes, the binding icon, the third-kind choice and the offset pictures.
#include <gtest/gtest.h>

#include <string>

#include "paper_page.h"
#include "ui/sheet/paper_dialogs.h"

namespace {

using vast::testing::PaperPageTest;

// The offset position (values 0..4 in a list of four: 4 is beyond it),
// the offset mode, the feed direction and the booklet's creep (without it
// the creep edit would be disabled) as features; a separator paper
// (key 2) whose type 19 byte lets the two-sided note show (key 1's is 1).
constexpr const char* kChanges = R"({
  "features": [
    {"funcid": 382, "name": "Offset Position", "vtype": 8, "default_value": 0,
     "options": [{"name": "Top", "value": 0}, {"name": "Left", "value": 1},
                 {"name": "Right", "value": 2}, {"name": "Bottom", "value": 3}]},
    {"funcid": 459, "name": "Offset", "vtype": 8, "default_value": 0,
     "options": [{"name": "Off", "value": 0}, {"name": "On", "value": 1}]},
    {"funcid": 328, "name": "Feed Direction", "vtype": 2, "default_value": 2,
     "options": [{"name": "Short Edge", "value": 1}, {"name": "Long Edge", "value": 2}]},
    {"funcid": 324, "name": "Creep", "vtype": 4, "default": 4,
     "options": [{"name": "Least", "value": 0}, {"name": "Most", "value": 19},
                 {"name": "Step", "value": 1}, {"name": "Creep", "value": 0}]}],
  "type19": [{"key": 2, "name": "Plain Separator", "byte": 0, "text2": "plain"}]})";

class PaperDialogs : public PaperPageTest {
  protected:
    std::string Changes() const override { return kChanges; }
    // The size of the bitmap the feed picture shows, {0, 0} for none.
    std::pair<LONG, LONG> FeedPictureSize() {
        auto bitmap = reinterpret_cast<HBITMAP>(
            SendDlgItemMessageW(page, 1524, STM_GETIMAGE, IMAGE_BITMAP, 0));
        BITMAP info = {};
        if (!bitmap || !GetObjectW(bitmap, sizeof info, &info)) {
            return {0, 0};
        }
        return {info.bmWidth, info.bmHeight};
    }
    // The papers the paper list offers, by value.
    std::vector<DWORD> ListedPapers() {
        std::vector<DWORD> papers;
        HWND list = GetDlgItem(page, 1529);
        const OPTLIST* options = ctl_GetOptionList(page, Record(1529));
        const LRESULT n = SendMessageW(list, CB_GETCOUNT, 0, 0);
        for (LRESULT i = 0; i < n && options; ++i) {
            const LONG option = LONG(SendMessageW(list, CB_GETITEMDATA, WPARAM(i), 0));
            papers.push_back(DWORD(opt_GetItem(options, option)->value) & 0xFFFF);
        }
        return papers;
    }
};

TEST(FeedPicture, ChosenByPaperOrientationFeedAndRotation) {
    struct Case {
        DWORD paper, orientation, s328, s437;
        BOOL alt;
        LONG want;
    };
    const Case cases[] = {
        {9, 1, 2, 0, FALSE, 442}, // portrait A4, long edge, no rotation
        {9, 2, 2, 0, FALSE, 441}, // the same in landscape
        {9, 1, 1, 0, FALSE, 441}, {9, 2, 1, 0, FALSE, 441}, {9, 1, 2, 3, FALSE, 442},
        {9, 1, 2, 1, FALSE, 441}, {9, 2, 2, 1, FALSE, 442}, {1, 1, 2, 0, FALSE, 442},
        {8, 1, 2, 0, FALSE, 441}, {8, 2, 1, 0, FALSE, 442}, {8, 2, 1, 3, FALSE, 442},
        {8, 2, 1, 2, FALSE, 441}, {257, 1, 2, 1, FALSE, 442}, {283, 2, 1, 0, FALSE, 441},
        {9, 1, 2, 0, TRUE, 749},  {9, 2, 2, 0, TRUE, 748},
        // No picture: another paper, orientation or feed value.
        {5, 1, 2, 0, FALSE, -3},  {256, 1, 2, 0, FALSE, -3}, {9, 3, 2, 0, FALSE, -3},
        {9, 1, 0, 0, FALSE, -3},  {9, 1, 3, 0, FALSE, -3},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(paper_FeedPictureId(c.paper, c.orientation, c.s328, c.s437, c.alt), c.want)
            << c.paper << " " << c.orientation << " " << c.s328 << " " << c.s437 << " " << c.alt;
    }
}

TEST_F(PaperDialogs, PaperListLeavesOutPapersTheDriverDataDoesNotAllow) {
    ASSERT_NE(Open(20), nullptr);
    DWORD count = 0;
    DWORD* allowed = nullptr;
    ASSERT_TRUE(paper_GetAllowedList(page, &count, &allowed));
    EXPECT_EQ(std::vector<DWORD>(allowed, allowed + count), (std::vector<DWORD>{9, 1, 8, 5}));
    GlobalFree(allowed);
    // The user-defined size (256) is in the paper's list but not offered,
    // neither at activation nor after a refresh.
    EXPECT_EQ(ListedPapers(), (std::vector<DWORD>{9, 1, 8, 5}));
    Refresh({8});
    EXPECT_EQ(ListedPapers(), (std::vector<DWORD>{9, 1, 8, 5}));
    // The drop-down notification goes no further than the handler.
    EXPECT_EQ(ctl_AllowedPaperComboProc(nullptr, WM_COMMAND, MAKEWPARAM(1529, CBN_DROPDOWN), 0,
                                        Record(1529), Record(1529)->extra),
              0);
}

// A model without an allowed-paper table limits nothing.
class PaperDialogsWithoutAllowedList : public PaperDialogs {
  protected:
    std::string Changes() const override { return R"({"general": {"34": []}})"; }
};

TEST_F(PaperDialogsWithoutAllowedList, PaperListOffersEveryPaper) {
    ASSERT_NE(Open(20), nullptr);
    DWORD count = 7;
    DWORD* allowed = nullptr;
    EXPECT_FALSE(paper_GetAllowedList(page, &count, &allowed));
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(allowed, nullptr);
    // The model's papers, its user-defined size and its twenty user-defined
    // papers.
    std::vector<DWORD> every = {9, 1, 8, 5, 256, 262, 263, 264, 265, 266};
    for (DWORD code = 287; code <= 301; ++code) {
        every.push_back(code);
    }
    EXPECT_EQ(ListedPapers(), every);
}

TEST_F(PaperDialogs, FeedPictureFollowsTheOrientation) {
    Set(8, 2, 9);
    Set(7, 2, 1);
    Set(328, 2, 2);
    Set(437, 8, 0);
    ASSERT_NE(Open(20), nullptr);
    EXPECT_EQ(FeedPictureSize(), (std::pair<LONG, LONG>{48, 72})); // 442, upright
    Set(7, 2, 2);
    Refresh({7});
    EXPECT_EQ(FeedPictureSize(), (std::pair<LONG, LONG>{72, 48})); // 441, turned
    Set(8, 2, 5); // Legal: no picture
    Refresh({8});
    EXPECT_EQ(FeedPictureSize(), (std::pair<LONG, LONG>{0, 0}));
}

TEST_F(PaperDialogs, PaperPictureWindowLiesOverItsControl) {
    ASSERT_NE(Open(20), nullptr);
    HWND picture = GetDlgItem(page, 3620);
    ASSERT_NE(picture, nullptr);
    RECT over = {}, under = {};
    GetWindowRect(picture, &over);
    GetWindowRect(GetDlgItem(page, 1527), &under);
    EXPECT_EQ(over.left, under.left);
    EXPECT_EQ(over.top, under.top);
    // Device classes 1 and 2: a sunken edge.
    EXPECT_TRUE(GetWindowLongW(picture, GWL_EXSTYLE) & WS_EX_CLIENTEDGE);
}

TEST_F(PaperDialogs, CapacityTextShowsTheTraysAndTheirSheets) {
    Set(4364, 3, 64);
    ASSERT_NE(Open(16), nullptr);
    const std::u16string text = Text(1777);
    EXPECT_NE(text.find(u"64"), std::u16string::npos) << std::string(text.begin(), text.end());
    EXPECT_NE(text.find(u"256"), std::u16string::npos) << std::string(text.begin(), text.end());
    // Without the alternative flag the third kind is setting 1328.
    EXPECT_EQ(ctl_GetCurItemId(page, Record(1765)), 1328);
    EXPECT_EQ(ctl_GetCurItemId(page, Record(1777)), 1328);
}

TEST_F(PaperDialogs, ThirdKindIsTheAlternativeSettingOnFlaggedModels) {
    extraCaps_[1] = 1u << (45 - 32); // flag 0xFFFF002D
    ASSERT_NE(Open(16), nullptr);
    EXPECT_EQ(ctl_GetCurItemId(page, Record(1765)), 465);
    EXPECT_EQ(ctl_GetCurItemId(page, Record(1777)), 465);
}

// Each page's group shows while its mode is on; the labels of a field of
// the group (the creep's range and unit) go out of sight with it.
TEST_F(PaperDialogs, GroupsFollowTheirModes) {
    struct Case {
        LONG index;
        WORD setting, type;
        DWORD on, off;
        std::vector<LONG> group;
        std::vector<LONG> labels; // shown and hidden with the group
    };
    const Case cases[] = {
        {16, 321, 2, 2, 0, {1498, 1504, 1531, 1508, 1503}, {1511, 1533}},
        {29, 459, 8, 1, 0, {2781, 2782, 2785, 2784, 2771, 2772}, {}},
        {14, 267, 3, 1, 0, {1205}, {}},
    };
    for (const Case& c : cases) {
        Set(c.setting, c.type, c.on);
        ASSERT_NE(Open(c.index), nullptr) << c.index;
        for (LONG id : c.group) {
            EXPECT_TRUE(Shown(id)) << c.index << " " << id;
            EXPECT_TRUE(IsWindowEnabled(GetDlgItem(page, id))) << c.index << " " << id;
        }
        for (LONG id : c.labels) {
            EXPECT_TRUE(Shown(id)) << c.index << " " << id;
        }
        Set(c.setting, c.type, c.off);
        if (c.index != 14) {
            // Another setting's change leaves the group as it is.
            Refresh({8});
            EXPECT_TRUE(Shown(c.group[0])) << c.index;
        }
        Refresh({c.setting});
        for (LONG id : c.group) {
            EXPECT_FALSE(Shown(id)) << c.index << " " << id;
            EXPECT_FALSE(IsWindowEnabled(GetDlgItem(page, id))) << c.index << " " << id;
        }
        for (LONG id : c.labels) {
            EXPECT_FALSE(Shown(id)) << c.index << " " << id;
        }
        // On again: the labels come back with their field.
        Set(c.setting, c.type, c.on);
        Refresh({c.setting});
        for (LONG id : c.labels) {
            EXPECT_TRUE(Shown(id)) << c.index << " " << id;
        }
        Close();
        // Opened with the mode off: hidden from the start.
        Set(c.setting, c.type, c.off);
        ASSERT_NE(Open(c.index), nullptr) << c.index;
        for (LONG id : c.group) {
            EXPECT_FALSE(Shown(id)) << c.index << " " << id;
        }
        for (LONG id : c.labels) {
            EXPECT_FALSE(Shown(id)) << c.index << " " << id;
        }
        Close();
    }
}

TEST_F(PaperDialogs, LengthFieldsShowTheSheetsUnit) {
    // Each page's unit labels name the unit and its radio pair shows it.
    struct Case {
        LONG index;
        std::vector<LONG> labels;
        LONG millimetre, inch;
    };
    const Case cases[] = {{14, {1208, 1209}, 1757, 1758},
                          {16, {1533}, 1752, 1753},
                          {29, {2776, 2780}, 2782, 2785}};
    WCHAR millimetre[32] = {};
    ASSERT_GT(LoadStringW(ui_GetResourceModule(), 460, millimetre, 32), 0);
    for (const Case& c : cases) {
        Set(459, 8, 1); // page 29's unit radios show in the offset mode only
        ASSERT_NE(Open(c.index), nullptr);
        for (LONG id : c.labels) {
            EXPECT_EQ(Text(id), std::u16string(millimetre)) << c.index << " " << id;
        }
        EXPECT_EQ(IsDlgButtonChecked(page, int(c.millimetre)), BST_CHECKED) << c.index;
        EXPECT_EQ(IsDlgButtonChecked(page, int(c.inch)), BST_UNCHECKED) << c.index;
        Close();
    }
}

// The poster page's offset check box has an id between its unit radios'
// (2782 and 2785): the radios' check leaves the box as its setting shows it
// (here option 0, the box checked), in each unit.
TEST_F(PaperDialogs, TheUnitRadiosLeaveTheOffsetBoxBetweenThem) {
    Set(459, 8, 0);
    for (const WORD unit : {0, 1}) {
        ui.unit = ui.localeUnit = unit; // activation puts the locale's unit in force
        ASSERT_NE(Open(29), nullptr);
        EXPECT_EQ(IsDlgButtonChecked(page, 2783), BST_CHECKED) << unit;
        EXPECT_EQ(IsDlgButtonChecked(page, 2782), unit ? BST_UNCHECKED : BST_CHECKED) << unit;
        EXPECT_EQ(IsDlgButtonChecked(page, 2785), unit ? BST_CHECKED : BST_UNCHECKED) << unit;
        Close();
    }
}

TEST_F(PaperDialogs, SeparatorNoteShowsForTwoSidedJobsOnFlaggedModels) {
    struct Case {
        DWORD separator, source, paper, duplex;
        bool shown;
    };
    const Case cases[] = {
        {1, 4, 2, 2, true},  {1, 4, 2, 3, true},   {1, 4, 1, 2, false}, // byte 1
        {1, 4, 2, 1, false}, {1, 3, 2, 2, false},  {0, 4, 2, 2, false},
    };
    extraCaps_[1] = 1u << (37 - 32); // flag 0xFFFF0025
    for (const Case& c : cases) {
        Set(332, 8, c.separator);
        Set(333, 3, c.source);
        Set(388, 3, c.paper);
        Set(16, 2, c.duplex);
        ASSERT_NE(Open(21), nullptr);
        EXPECT_EQ(Shown(1572), c.shown) << c.separator << c.source << c.paper << c.duplex;
        EXPECT_EQ(Shown(1573), c.shown) << c.separator << c.source << c.paper << c.duplex;
        // A separator paper without a record leaves the note's text as it
        // was (the note itself shows as its setting's state says).
        Set(388, 3, 9);
        Refresh({388});
        EXPECT_EQ(Shown(1573), c.shown);
        Close();
    }
    // Other models leave the note to its own state; a separator whose name
    // holds no note ("None") shows none, not its name a second time.
    extraCaps_[1] = 0;
    Set(388, 3, 1);
    Set(332, 8, 0);
    ASSERT_NE(Open(21), nullptr);
    EXPECT_TRUE(Shown(1573));
    EXPECT_FALSE(Shown(1572));
}

TEST_F(PaperDialogs, OffsetPicturesByPositionAndRotation) {
    struct Case {
        DWORD position, rotation;
        WORD first, second;
    };
    const Case cases[] = {
        {0, 0, 893, 891}, {0, 3, 1003, 892}, {0, 2, 1003, 891}, {0, 1, 893, 892},
        {1, 0, 875, 897}, {2, 3, 1004, 895}, {3, 2, 1002, 888}, {3, 1, 890, 889},
    };
    Set(459, 8, 1);
    ASSERT_NE(Open(29), nullptr);
    for (const Case& c : cases) {
        Set(382, 8, c.position);
        Set(437, 8, c.rotation);
        WORD first = 0, second = 0;
        EXPECT_EQ(paper_OffsetPictureId(page, 1645, &first), 1);
        EXPECT_EQ(paper_OffsetPictureId(page, 1646, &second), 1);
        EXPECT_EQ(first, c.first) << c.position << " " << c.rotation;
        EXPECT_EQ(second, c.second) << c.position << " " << c.rotation;
    }
    // Position 4 lies beyond the four options of the list: no picture.
    Set(382, 8, 4);
    WORD none = 7;
    EXPECT_EQ(paper_OffsetPictureId(page, 1645, &none), 1);
    EXPECT_EQ(none, 0);
    // A control that is no record of the page has no option list.
    EXPECT_EQ(paper_OffsetPictureId(page, 2786 + 100, &none), 6);
    // The pictures are set on activation.
    Set(382, 8, 1);
    Refresh({382});
    EXPECT_NE(SendDlgItemMessageW(page, 1645, STM_GETICON, 0, 0), 0);
    EXPECT_NE(SendDlgItemMessageW(page, 1646, STM_GETICON, 0, 0), 0);
}

} // namespace
