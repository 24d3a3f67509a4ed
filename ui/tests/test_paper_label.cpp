// The paper summary label (control 3838) on a test dialog of the default
// model and of variants of other device classes: shown with the summary
// (and the sheet's tip text) on classes 1 and 2, hidden on classes 3 and
// 4, where it never takes a text; a paper name of a word and a bracketed
// size keeps only the word when the separator (string 2009) is a blank,
// and keeps the separator when it is another character; a paper without
// a width gives no zoom and the label keeps its text.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "../../common/tests/printer_fixture.h"
#include "../../platform/tests/dialog_bytes.h"
#include "generated_model.h"
#include "ui/sheet/summary.h"
#include "ui/util/uihelp.h"
#include "ui/util/util.h"
#include "vast/platform_testing.h"

namespace {

constexpr LONG kPageIndex = 7;
constexpr WORD kTemplate = 9102;
constexpr LONG kLabel = 3838;
const DWORD kSummarySettings[] = {8, 262};
const CTRLINFO kRecords[] = {
    {kLabel, 2, kSummarySettings, 10, sum_PaperLabelProc, nullptr, CTL_ID_NONE, -3, nullptr},
};
using SheetLists = std::remove_pointer_t<decltype(SHEETCTX::lists)>;

INT_PTR CALLBACK LabelPageProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    return page_RunDialogProc(h, m, w, l, kPageIndex, PAGE_CLASS_MODAL);
}

// The model: device class by general table 23 (the class less one); A4 and
// A3 with 4 mm margins (printable 2020 x 2890 and 2890 x 4120), A3 named
// with its size; the output paper list.
std::string Changes(int deviceClass) {
    return "{\"general\": {\"23\": " + std::to_string(deviceClass - 1) +
           "}, \"features\": [{\"funcid\": 262, \"name\": \"Output Paper\", \"vtype\": 3,"
           " \"default_value\": 267, \"options\": [{\"name\": \"Same as Paper Size\", \"value\": 267},"
           " {\"name\": \"A4\", \"value\": 9}, {\"name\": \"A3 (297 x 420 mm)\", \"value\": 8}]}],"
           " \"papers\": [{\"code\": 9, \"name\": \"A4\", \"size\": [2100, 2970], \"margins\": [40, 40, 40, 40],"
           " \"flags\": 0, \"extra_byte\": 1}, {\"code\": 8, \"name\": \"A3 (297 x 420 mm)\","
           " \"size\": [2970, 4200], \"margins\": [40, 40, 40, 40], \"extra_byte\": 1}]}";
}

class LabelPage : public vast::testing::SettingsTest {
  protected:
    virtual int DeviceClass() const { return 1; }
    std::string Model() const override { return model_; }
    void SetUp() override {
        std::string error;
        model_ = vast::testing::GeneratedModel(Changes(DeviceClass()), &error);
        ASSERT_FALSE(model_.empty()) << error;
        SettingsTest::SetUp();
        std::vector<Item> items = {{kStatic, kChild, int(kLabel), 5, 5, 190, 10, u"(template)"}};
        const std::vector<BYTE> bytes = Template(items);
        std::ofstream(HostFile("c/drv/vastres.vrb.5." + std::to_string(kTemplate) + ".bin"),
                      std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        table_.optionCache = ui_ListCreate();
        lists_.runtime = ui_ListCreate();
        lists_.items = ui_ListCreate();
        controls_ = PAGECTLS{kRecords, 1, 0, nullptr, nullptr, 0};
        table_.slots[kPageIndex] = &controls_;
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
        Set(FUNCID_PAPER_SIZE, 2, 9);
        Set(262, 3, 8);
        Set(295, 3, 1);
        Set(321, 3, 0);
        Set(1281, 1, 0);
        Set(383, 8, 0);
        Set(1283, 1, 0);
    }
    void TearDown() override {
        if (page_) {
            page_ReleaseCaches(page_, kRecords, 1);
            DestroyWindow(page_);
        }
        ui_ListFree(&table_.optionCache);
        ui_ListFree(&lists_.runtime);
        ui_ListFree(&lists_.items);
        SettingsTest::TearDown();
    }
    HWND Open() {
        page_ = CreateDialogParamW(ui_GetResourceModule(), MAKEINTRESOURCEW(kTemplate), nullptr,
                                   LabelPageProc, reinterpret_cast<LPARAM>(&sheet_));
        return page_;
    }
    // The page's activation, as the sheet sends it.
    void Refresh() {
        PSHNOTIFY n = {};
        n.hdr.hwndFrom = GetParent(page_);
        n.hdr.code = PSN_SETACTIVE;
        SendMessageW(page_, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&n));
    }
    std::u16string Text() const {
        WCHAR text[256] = {};
        GetDlgItemTextW(page_, int(kLabel), text, 256);
        return text;
    }
    bool Visible() const {
        return (GetWindowLongW(GetDlgItem(page_, int(kLabel)), GWL_STYLE) & WS_VISIBLE) != 0;
    }
    std::u16string Tip() {
        WCHAR tip[256] = {};
        uis_GetTipText(&ui_, tip, 256);
        return tip;
    }

    std::string model_;
    UISTATE ui_ = {};
    PAGETABLE table_ = {};
    PAGECTLS controls_ = {};
    SheetLists lists_ = {};
    SHEETCTX sheet_ = {};
    HWND page_ = nullptr;
};

class PaperLabel : public LabelPage, public ::testing::WithParamInterface<int> {
  protected:
    int DeviceClass() const override { return GetParam(); }
};

TEST_P(PaperLabel, ShownWithTheSummaryExceptOnDeviceClassesThreeAndFour) {
    ASSERT_EQ(ddd_IsDeviceClass3or4(set_) != FALSE, GetParam() >= 3);
    ASSERT_NE(Open(), nullptr);
    Refresh();
    if (GetParam() >= 3) {
        // Hidden at the set-up; neither the label nor the tip ever gets the
        // summary.
        EXPECT_FALSE(Visible());
        EXPECT_EQ(Text(), u"(template)");
        EXPECT_EQ(Tip(), u"");
        return;
    }
    EXPECT_TRUE(Visible());
    // The output paper's name is cut before its bracket and the blank.
    EXPECT_EQ(Text(), u"A4 on A3 (143%)");
    EXPECT_EQ(Tip(), u"A4 on A3 (143%)");
    // Two sheets turned: the output becomes (4120, 2 x 2890).
    Set(321, 3, 1);
    Set(296, 3, 258);
    Refresh();
    EXPECT_EQ(Text(), u"A4 on A3 (200%)");
    Set(321, 3, 0);
    // The manual zoom whatever the papers; no output paper named when it is
    // the paper itself.
    Set(1281, 1, 1);
    Set(263, 2, 77);
    Set(262, 3, 267);
    Refresh();
    EXPECT_EQ(Text(), u"A4 (77%)");
    // A paper of no width has no zoom: the label keeps its text.
    Set(1281, 1, 0);
    Set(FUNCID_PAPER_SIZE, 2, 256);
    Set(383, 8, 1);
    Set(1863, 3, 0);
    Set(1864, 3, 2970);
    LONG zoom = -1;
    PAGECTX context = {};
    pctx_Init(&context, page_, kPageIndex, PAGE_CLASS_MODAL);
    EXPECT_FALSE(sum_ComputeZoom(&context, &zoom));
    EXPECT_EQ(zoom, -1);
    Refresh();
    EXPECT_EQ(Text(), u"A4 (77%)");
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
