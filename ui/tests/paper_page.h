// One page of the paper and layout sub-dialogs (or the page-number list, or
// a tab such as the layout tab) opened headless from its generated template
// with its own dialog procedure, over the settings of a variant of the default model: a sheet
// context, UI state and page table whose slot holds the page's control set.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <vector>

#include "../../common/tests/printer_fixture.h"
#include "generated_model.h"
#include "sheet_page.h"
#include "ui/sheet/dispatch.h"
#include "ui/sheet/page_sets.h"
#include "ui/util/uihelp.h"
#include "ui/util/util.h"
#include "vast/platform_testing_services.h"

namespace vast::testing {

class PaperPageTest : public SettingsTest {
  protected:
    // The model changes of the test (JSON), "" for the default model.
    virtual std::string Changes() const { return ""; }
    std::string Model() const override { return model_; }
    void SetUp() override {
        const std::string changes = Changes();
        if (changes.empty()) {
            model_ = "TQ-X8050";
        } else {
            std::string error;
            model_ = GeneratedModel(changes, &error);
            ASSERT_FALSE(model_.empty()) << error;
        }
        SettingsTest::SetUp();
        ClearMessageBoxes();
    }
    void TearDown() override {
        Close();
        SettingsTest::TearDown();
    }
    // Opens page `index` (template `templ`, 0: its first) with its dialog
    // procedure; a tab or sub-sheet page gets its sheet context through a
    // PROPSHEETPAGEW, as the property sheet hands it over.
    HWND Open(LONG index, DWORD templ = 0) {
        const PAGEENTRY* entry = page_FindEntry(index, templ);
        EXPECT_NE(entry, nullptr) << index;
        if (!entry) {
            return nullptr;
        }
        index_ = index;
        class_ = entry->pageClass;
        table_.optionCache = ui_ListCreate();
        lists_.runtime = ui_ListCreate();
        lists_.items = ui_ListCreate();
        for (UILIST*& scratch : context_.scratch) {
            scratch = ui_ListCreate();
        }
        set_copy_ = *entry->controls;
        table_.slots[index] = &set_copy_;
        BindSheet(ui, table_, context_, lists_, set_, printer_, &dm_, &dd_);
        EXPECT_TRUE(ddd_GetCapabilities(set_->main, ui.caps));
        for (int w = 0; w < 3; ++w) {
            ui.caps[w] |= extraCaps_[w];
        }
        PROPSHEETPAGEW sheetPage = {};
        sheetPage.dwSize = sizeof sheetPage;
        sheetPage.lParam = reinterpret_cast<LPARAM>(&context_);
        const bool inSheet = class_ == PAGE_CLASS_SUBSHEET || class_ == PAGE_CLASS_TAB;
        const LPARAM init = inSheet ? reinterpret_cast<LPARAM>(&sheetPage)
                                    : reinterpret_cast<LPARAM>(&context_);
        // A page of a sheet is a child window: it gets a frame.
        if (inSheet && !frame_) {
            frame_ = CreateWindowExW(0, u"STATIC", u"", WS_OVERLAPPED, 0, 0, 400, 300, nullptr,
                                     nullptr, nullptr, nullptr);
        }
        page = CreateDialogParamW(ui_GetResourceModule(),
                                  MAKEINTRESOURCEW(entry->desc->templateId),
                                  inSheet ? frame_ : nullptr,
                                  entry->desc->proc, init);
        EXPECT_NE(page, nullptr) << index;
        // A sheet's page is activated by its sheet.
        if (page && inSheet) {
            Notify(PSN_SETACTIVE);
        }
        return page;
    }
    void Close() {
        CloseSheetPage(&page, context_, lists_, table_, ui);
        for (UILIST*& scratch : context_.scratch) {
            ui_ListFree(&scratch);
        }
        table_ = {};
        context_ = {};
        lists_ = {};
        ui = {};
        if (frame_) {
            DestroyWindow(frame_);
            frame_ = nullptr;
        }
    }
    LRESULT Notify(UINT code) {
        PSHNOTIFY n = {};
        n.hdr.hwndFrom = page;
        n.hdr.code = code;
        return SendMessageW(page, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&n));
    }
    // The refresh after settings changed behind the page's back.
    void Refresh(std::vector<WORD> changed) {
        changed.push_back(0);
        PAGECTX context = {};
        ASSERT_TRUE(pctx_Init(&context, page, index_, class_));
        page_RefreshControls(&context, set_copy_.controls, set_copy_.count, changed.data());
    }
    bool Shown(LONG id) const {
        HWND control = GetDlgItem(page, int(id));
        return control && (GetWindowLongW(control, GWL_STYLE) & WS_VISIBLE);
    }
    std::u16string Text(LONG id) const {
        WCHAR text[256] = {};
        GetDlgItemTextW(page, int(id), text, 256);
        return text;
    }
    const CTRLINFO* Record(LONG id) const {
        return ctl_FindById(set_copy_.controls, set_copy_.count, id);
    }
    const PAGECTLS& Controls() const { return set_copy_; }

    UISTATE ui = {};
    HWND page = nullptr;
    DWORD extraCaps_[3] = {}; // capability bits added before opening
    LONG index_ = 0;
    DWORD class_ = PAGE_CLASS_MODAL;
    HWND frame_ = nullptr;

  private:
    using SheetLists = std::remove_pointer_t<decltype(SHEETCTX::lists)>;
    std::string model_;
    PAGETABLE table_ = {};
    PAGECTLS set_copy_ = {};
    SheetLists lists_ = {};
    SHEETCTX context_ = {};
};

} // namespace vast::testing
