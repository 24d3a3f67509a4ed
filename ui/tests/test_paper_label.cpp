// The paper summary label (control 3838) of the layout tab, opened from
// its built template over the shipped model (device class 1) and over
// variants of it that name device classes 3 and 4: shown with the summary
// (and the sheet's tip text) on class 1, hidden on classes 3 and 4, where
// it never takes a text; a paper name of a word and a bracketed size keeps
// only the word when the separator (string 2009) is a blank, and keeps the
// separator when it is another character.
//
// Zooms are worked out from the model's papers: printable A4 201.6 x 288.6
// mm and Letter 207.5 x 271.0 mm (4.2 mm margins on every side).
#include <gtest/gtest.h>

#include <string>

#include "paper_page.h"
#include "ui/sheet/summary.h"
#include "ui/util/uihelp.h"
#include "ui/util/util.h"
#include "vast/platform_testing.h"

namespace {

constexpr LONG kLayoutTab = 2;
constexpr LONG kLabel = 3838;

class LabelPage : public vast::testing::PaperPageTest {
  protected:
    virtual int DeviceClass() const { return 1; }
    // The device class by general table 23 (the class less one).
    std::string Changes() const override {
        return DeviceClass() == 1
                   ? ""
                   : "{\"general\": {\"23\": " + std::to_string(DeviceClass() - 1) + "}}";
    }
    std::u16string Tip() {
        WCHAR tip[256] = {};
        uis_GetTipText(&ui, tip, 256);
        return tip;
    }
};

class PaperLabel : public LabelPage, public ::testing::WithParamInterface<int> {
  protected:
    int DeviceClass() const override { return GetParam(); }
};

TEST_P(PaperLabel, ShownWithTheSummaryExceptOnDeviceClassesThreeAndFour) {
    ASSERT_EQ(ddd_IsDeviceClass3or4(set_) != FALSE, GetParam() >= 3);
    Set(262, 3, 1); // Letter
    ASSERT_NE(Open(kLayoutTab), nullptr);
    if (GetParam() >= 3) {
        // Hidden at the set-up; neither the label nor the tip ever gets the
        // summary.
        SetDlgItemTextW(page, kLabel, u"(before)");
        Notify(PSN_SETACTIVE);
        EXPECT_FALSE(Shown(kLabel));
        EXPECT_EQ(Text(kLabel), u"(before)");
        EXPECT_EQ(Tip(), u"");
        return;
    }
    EXPECT_TRUE(Shown(kLabel));
    // 207.5 / 201.6 = 102.9 %, 271.0 / 288.6 = 93.9 %.
    EXPECT_EQ(Text(kLabel), u"A4 on Letter (94%)");
    EXPECT_EQ(Tip(), u"A4 on Letter (94%)");
    // A poster of 2 x 2 Letters: 415.0 / 201.6 = 205.9 %, 542.0 / 288.6 =
    // 187.8 %.
    Set(321, 3, 1);
    Set(296, 3, 514);
    Notify(PSN_SETACTIVE);
    EXPECT_EQ(Text(kLabel), u"A4 on Letter (188%)");
    Set(321, 3, 0);
    // The manual zoom whatever the papers; no output paper named when it is
    // the paper itself.
    Set(1281, 1, 1);
    Set(263, 2, 77);
    Set(262, 3, 267);
    Notify(PSN_SETACTIVE);
    EXPECT_EQ(Text(kLabel), u"A4 (77%)");
    EXPECT_EQ(Tip(), u"A4 (77%)");
}

TEST_F(LabelPage, TheNameSeparatorGoesOnlyWhenItIsTheModulesOwn) {
    std::u16string name = u"A3 (297 x 420 mm)";
    EXPECT_EQ(std::u16string(paper_CutName(name.data(), PAPER_CUT_NAME)), u"A3");
    // With another separator the blank before the bracket stays.
    std::string table = vast::testing::ReadHostFile(HostFile("c/drv/vastres.vrb.strings"));
    const size_t at = table.find("\n2009=");
    ASSERT_NE(at, std::string::npos);
    table.erase(at + 1, table.find('\n', at + 1) - at);
    ASSERT_TRUE(vast::testing::SetModuleStrings(ui_GetResourceModule(), table + "2009=-\n"));
    name = u"A3 (297 x 420 mm)";
    EXPECT_EQ(std::u16string(paper_CutName(name.data(), PAPER_CUT_NAME)), u"A3 ");
    name = u"A3-[wide]";
    EXPECT_EQ(std::u16string(paper_CutName(name.data(), PAPER_CUT_NAME)), u"A3");
    // Mode 0 never takes the separator.
    name = u"A3-[wide]";
    EXPECT_EQ(std::u16string(paper_CutName(name.data(), PAPER_CUT_BRACKETS)), u"A3-");
}

INSTANTIATE_TEST_SUITE_P(DeviceClasses, PaperLabel, ::testing::Values(1, 3, 4));

} // namespace
