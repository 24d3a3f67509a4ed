// The layout tab's details button (1354) opens the tab's sub-sheet: the
// binding, poster, margins and page-number pages in that order, under the
// caption of string 9680, the page numbers left out on a model with
// capability bit 57; what its pages change comes back to the tab with OK
// and stays behind with Cancel.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "../../common/tests/printer_fixture.h"
#include "generated_model.h"
#include "sheet_page.h"
#include "ui/sheet/page_sets.h"
#include "ui/util/util.h"
#include "vast/platform_testing_windows.h"

namespace {

namespace act = vast::testing::act;
namespace fs = std::filesystem;

// What the sub-sheet showed: its caption and the templates of its pages.
struct Shown {
    std::u16string caption;
    std::vector<int> templates;
};

int TemplateOf(HWND page) {
    for (const auto& e : vast::testing::Transcript()) {
        if (e.kind == vast::testing::TranscriptEntry::Opened && e.window == page) {
            return e.templateId;
        }
    }
    return 0;
}

class LayoutDetails : public vast::testing::SettingsTest {
  protected:
    std::string Model() const override { return model_; }
    // `changes` to the default model (none: the model itself).
    void Start(const std::string& changes) {
        if (!changes.empty()) {
            std::string error;
            model_ = vast::testing::GeneratedModel(changes, &error);
            ASSERT_FALSE(model_.empty()) << error;
        }
        SettingsTest::SetUp();
        ASSERT_TRUE(ddd_GetCapabilities(set_->main, ui_.caps));
        table_.optionCache = ui_ListCreate();
        lists_.runtime = ui_ListCreate();
        lists_.items = ui_ListCreate();
        const struct {
            LONG index;
            DWORD templateId;
        } pages[] = {{2, 566}, {14, 0}, {29, 0}, {28, 0}, {39, 0}};
        for (size_t i = 0; i < std::size(pages); ++i) {
            const PAGEENTRY* entry = page_FindEntry(pages[i].index, pages[i].templateId);
            ASSERT_NE(entry, nullptr) << pages[i].index;
            sets_[i] = *entry->controls;
            table_.slots[pages[i].index] = &sets_[i];
        }
        vast::testing::BindSheet(ui_, table_, sheet_, lists_, set_, printer_, &dm_, &dd_);
        started_ = true;
    }
    void SetUp() override {}
    void TearDown() override {
        if (started_) {
            HWND none = nullptr; // the sheet ended its pages
            vast::testing::CloseSheetPage(&none, sheet_, lists_, table_, ui_);
            SettingsTest::TearDown();
        }
    }
    // The layout tab alone in a sheet, its button 1354 clicked; the
    // sub-sheet plays `inner` after noting what it shows, the tab then
    // `outer`.
    Shown OpenDetails(vast::testing::Script inner, vast::testing::Script outer) {
        Shown shown;
        inner.insert(inner.begin(), act::Call([&shown](HWND sheet) {
                         WCHAR text[128] = {};
                         GetWindowTextW(sheet, text, 128);
                         shown.caption = text;
                         for (int i = 0; SendMessageW(sheet, PSM_INDEXTOPAGE, WPARAM(i), 0); ++i) {
                             SendMessageW(sheet, PSM_SETCURSEL, WPARAM(i), 0);
                             shown.templates.push_back(TemplateOf(reinterpret_cast<HWND>(
                                 SendMessageW(sheet, PSM_INDEXTOHWND, WPARAM(i), 0))));
                         }
                         SendMessageW(sheet, PSM_SETCURSEL, 0, 0);
                     }));
        vast::testing::QueueSheetScript(2590, std::move(inner));
        outer.insert(outer.begin(), act::Click(1354));
        const PAGEENTRY* tab = page_FindEntry(2, 566);
        const SUBSHEETACTION action = {tab->desc, 1, 566, -3, 295};
        vast::testing::QueueSheetScript(566, std::move(outer));
        sheet_RunSubSheet(nullptr, &sheet_, &action);
        return shown;
    }
    std::u16string Text(UINT id) {
        WCHAR text[128] = {};
        LoadStringW(ui_GetResourceModule(), id, text, 128);
        return text;
    }

    std::string model_ = "TQ-X8050";
    bool started_ = false;
    UISTATE ui_{};
    PAGETABLE table_{};
    PAGECTLS sets_[5]{};
    std::remove_pointer_t<decltype(SHEETCTX::lists)> lists_{};
    SHEETCTX sheet_{};
};

TEST_F(LayoutDetails, TheButtonOpensTheFourPagesUnderTheirCaption) {
    ASSERT_NO_FATAL_FAILURE(Start(""));
    const Shown shown = OpenDetails({act::Cancel()}, {act::Cancel()});
    EXPECT_EQ(shown.templates, (std::vector<int>{2590, 2770, 2440, 3430}));
    ASSERT_FALSE(Text(9680).empty());
    EXPECT_EQ(shown.caption, Text(9680));
}

TEST_F(LayoutDetails, CapabilityBit57LeavesThePageNumbersOut) {
    // Bit 57: bit 25 of the second capability word.
    ASSERT_NO_FATAL_FAILURE(Start(R"({"general": {"39": [33554432, 0]}})"));
    const Shown shown = OpenDetails({act::Cancel()}, {act::Cancel()});
    EXPECT_EQ(shown.templates, (std::vector<int>{2590, 2770, 2440}));
}

// The margins page's own-margins switch (387, off in the model) turned on
// in the sub-sheet reaches the tab's settings with OK, not with Cancel.
TEST_F(LayoutDetails, OkBringsThePagesSettingsBackCancelDoesNot) {
    ASSERT_NO_FATAL_FAILURE(Start(""));
    ASSERT_EQ(Get(387), 0u);
    OpenDetails({act::Page(2), act::Click(1658), act::Cancel()}, {act::Cancel()});
    EXPECT_EQ(Get(387), 0u);
    OpenDetails({act::Page(2), act::Click(1658), act::Ok()}, {act::Cancel()});
    EXPECT_EQ(Get(387), 1u);
}

} // namespace
