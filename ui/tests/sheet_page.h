// One page of a sheet without a property sheet, for the tests and
// benchmarks that drive a page's control records: a UI state and sheet
// context over given settings, a page table whose slot holds the records,
// the runtime lists, and the page opened modeless (so that the caller can
// send it messages) from a template with a control per record: an edit
// for an edit record (kind 4), a button for any other.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <type_traits>
#include <vector>

#include "../../platform/tests/dialog_bytes.h"
#include "ui/sheet/controls.h"
#include "ui/sheet/custom_paper.h"
#include "ui/sheet/dispatch.h"
#include "ui/sheet/listedit.h"
#include "ui/sheet/owner_draw.h"
#include "ui/sheet/sheet_ctx.h"
#include "ui/sheet/tips.h"
#include "ui/util/util.h"

namespace vast::testing {

// Ties a document sheet's UI state and context together over a driver-data
// set and a settings pair, as the sheet does for its pages: the user may
// change settings and the first warnings are done.
template <typename Lists>
void BindSheet(UISTATE& ui, PAGETABLE& table, SHEETCTX& sheet, Lists& lists, DDDSET* set,
               HANDLE printer, void* devmode, void* devData) {
    ui.ddd = set;
    ui.printer = printer;
    ui.mayModify = 1;
    ui.kind = SHEET_KIND_DOCUMENT;
    ui.pageTable = &table;
    ui.initialWarningsDone = 1;
    sheet.ui = &ui;
    sheet.working.devmode = static_cast<BYTE*>(devmode);
    sheet.working.devData = static_cast<BYTE*>(devData);
    sheet.lists = &lists;
}

// Ends a page as a user's Cancel does: the focus leaves it, the page is
// reset (its controls free what they keep for it, also what the focus
// leaving made; the settings stay as the test left them) and goes.
inline void CancelPage(HWND* page, UISTATE& ui) {
    if (*page && IsWindow(*page)) {
        if (IsChild(*page, GetFocus())) {
            SetFocus(nullptr);
        }
        ui.applyResetDone = 1;
        PSHNOTIFY reset = {};
        reset.hdr.hwndFrom = GetParent(*page);
        reset.hdr.code = UINT(PSN_RESET);
        SendMessageW(*page, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&reset));
        DestroyWindow(*page);
    }
    *page = nullptr;
}

// Ends a page the test opened over its own sheet context as a user's
// Cancel and the sheet's end do: the page (CancelPage), then the records
// modal pages keep to the sheet's end, the settings an OK kept (the
// working set is the test's own), the option lists, and what the UI state
// holds (uis_Free would free the state itself, a member of the test).
template <typename Lists>
void CloseSheetPage(HWND* page, SHEETCTX& sheet, Lists& lists, PAGETABLE& table, UISTATE& ui) {
    CancelPage(page, ui);
    page_FreeRuntimeLists(&sheet);
    ss_Free(&sheet.applied);
    ss_Free(&sheet.initial);
    ctl_FreeEditScratchList(sheet.scratch[0]);
    ui_ListFree(&lists.runtime);
    ui_ListFree(&lists.items);
    opt_FreeCache(&table.optionCache);
    tip_FreeSummary(&ui);
    tip_FreePreviewTips(&ui);
    uis_FreePictures(&ui);
    cpd_FreeEntries(&ui);
}

class SheetPage {
  public:
    SheetPage() = default;
    SheetPage(const SheetPage&) = delete;
    SheetPage& operator=(const SheetPage&) = delete;
    ~SheetPage() { Close(); }

    // Writes the template into the resource module's folder (a host path)
    // and opens the page over the settings; FALSE when it does not open.
    BOOL Open(DDDSET* set, HANDLE printer, void* devmode, void* devData, const CTRLINFO* records,
              DWORD count, LONG pageIndex, WORD templateId, const std::filesystem::path& folder,
              DLGPROC proc, HWND parent = nullptr) {
        records_ = records;
        count_ = count;
        const std::vector<BYTE> bytes = TemplateFor(records, count);
        // The folder links the built module's files: replace the link, never
        // write through it into the build's own resources.
        const std::filesystem::path file =
            folder / ("vastres.vrb.5." + std::to_string(templateId) + ".bin");
        std::error_code ignored;
        std::filesystem::remove(file, ignored);
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        table_.optionCache = ui_ListCreate();
        lists_.runtime = ui_ListCreate();
        lists_.items = ui_ListCreate();
        controls_ = PAGECTLS{records, count, 0, nullptr, nullptr, 0};
        table_.slots[pageIndex] = &controls_;
        BindSheet(ui, table_, sheet_, lists_, set, printer, devmode, devData);
        page = CreateDialogParamW(ui_GetResourceModule(), MAKEINTRESOURCEW(templateId), parent,
                                  proc, reinterpret_cast<LPARAM>(&sheet_));
        if (!page || !pctx_Init(&context, page, pageIndex, PAGE_CLASS_MODAL)) {
            return FALSE;
        }
        context.ddd = set;
        context.devmode = static_cast<BYTE*>(devmode);
        context.devData = static_cast<BYTE*>(devData);
        return TRUE;
    }
    void Close() { CloseSheetPage(&page, sheet_, lists_, table_, ui); }

    UISTATE ui = {};
    HWND page = nullptr;
    PAGECTX context = {};

  private:
    static std::vector<BYTE> TemplateFor(const CTRLINFO* records, DWORD count) {
        std::vector<Item> items;
        short y = 5;
        for (DWORD i = 0; i < count; ++i) {
            if (records[i].id == CTL_ID_NONE) {
                continue;
            }
            items.push_back({records[i].kind == 4 ? kEdit : kButton, kChild | WS_TABSTOP,
                             int(records[i].id), 5, y, 50, 12, u"x"});
            y = short(y + 14);
        }
        return Template(items);
    }

    using SheetLists = std::remove_pointer_t<decltype(SHEETCTX::lists)>;
    const CTRLINFO* records_ = nullptr;
    DWORD count_ = 0;
    PAGETABLE table_ = {};
    PAGECTLS controls_ = {};
    SheetLists lists_ = {};
    SHEETCTX sheet_ = {};
};

} // namespace vast::testing
