// Tab lists, model variants, the sheet's page list, its property-sheet
// pages and its page table.
//
// A sheet takes the static tab list of its kind and device class, replaces
// each tab by the model's variant of it, and follows each tab with the
// dialogs it opens: that list gives one property-sheet page per tab (the
// entries with a descriptor) and the page table, whose slot i holds a copy
// of the control set of the first entry with page index i. Every dialog
// procedure finds its controls through that table by its page index.
//
// Allocation: the lists and the table come zero-filled from the global heap
// and are freed by the layer that asked for them; the property-sheet pages
// come from the process heap (the sheet hands them to compstui).
#include "pages_internal.h"

#include <cstring>
#include <string>

#include "common/ddd/ddd_services.h"
#include "common/items/item.h"
#include "ui/sheet/controls.h"
#include "ui/util/uihelp.h"
#include "ui/util/util.h"

namespace {

// The fax tab's variant is a capability bit; the device
// sheet's variant is a mask on the first capability word.
constexpr DWORD kCapFaxVariant = DDD_CAP_BIT(41);
constexpr DWORD kCapDeviceVariant = 0x2000000;

template <typename T>
T* NewArray(size_t count) {
    return static_cast<T*>(GlobalAlloc(GPTR, (count ? count : 1) * sizeof(T)));
}

// The tab list of a sheet kind, after variant selection, into tabs.
BOOL SelectedTabs(const BYTE* devmode, const BYTE* devData, WORD sheetKind, const UISTATE* ui,
                  DWORD deviceClass, const WNDINFO** tabs, DWORD* count) {
    const BOOL class3or4 = deviceClass == 3 || deviceClass == 4;
    if (!local_SetWndInfoList(sheetKind, tabs, deviceClass, class3or4, count)) {
        return FALSE;
    }
    for (DWORD i = 0; i < *count; ++i) {
        tabs[i] = sheet_SelectWndInfoVariant(tabs[i], ui, class3or4, devmode, devData);
    }
    return TRUE;
}

DWORD ChildCount(const WNDINFO* entry) {
    return entry && entry->desc && entry->desc->children ? entry->desc->childCount : 0;
}

// The length of a list with each entry followed by its children.
DWORD FlatLength(const WNDINFO* const* list, DWORD count) {
    DWORD total = 0;
    for (DWORD i = 0; i < count; ++i) {
        total += 1 + ChildCount(list[i]);
    }
    return total;
}

// Adds a copy of text to the UI state's null-terminated title array.
LPCWSTR KeepTitle(UISTATE* ui, LPCWSTR text) {
    const size_t length = std::char_traits<char16_t>::length(text);
    LPWSTR copy = NewArray<WCHAR>(length + 1);
    if (!copy) {
        return nullptr;
    }
    std::memcpy(copy, text, length * sizeof(WCHAR));
    size_t n = 0;
    while (ui->pageTitles && ui->pageTitles[n]) {
        ++n;
    }
    LPWSTR* grown = NewArray<LPWSTR>(n + 2);
    if (!grown) {
        GlobalFree(copy);
        return nullptr;
    }
    if (n) {
        std::memcpy(grown, ui->pageTitles, n * sizeof(LPWSTR));
    }
    grown[n] = copy;
    if (ui->pageTitles) {
        GlobalFree(ui->pageTitles);
    }
    ui->pageTitles = grown;
    return copy;
}

// The driver-data name of a title setting, kept in the UI state; *title
// stays null when the setting has no name (the template's caption stays).
// FALSE only when the copy cannot be made.
BOOL TitleFromSetting(UISTATE* ui, WORD setting, LPCWSTR* title) {
    *title = nullptr;
    if (!ui || !ui->ddd) {
        return TRUE;
    }
    LPCWSTR name = nullptr;
    DDDREC* record = nullptr;
    BOOL ok = TRUE;
    if (ddd_GetItemInfo(ui->ddd, setting, nullptr, nullptr, &name, &record, nullptr) && name &&
        name[0]) {
        *title = KeepTitle(ui, name);
        ok = *title != nullptr;
    }
    if (record) {
        ddd_ReleaseRecord(record);
    }
    return ok;
}

} // namespace

BOOL page_CopyTabList(const WNDINFO* const* list, DWORD length, DWORD deviceClass,
                      const WNDINFO** out, DWORD* count) {
    if (!out || !count) {
        return FALSE;
    }
    *count = 0;
    for (DWORD i = 0; i < length; ++i) {
        if (list[i]->pageIndex == 52 && deviceClass != 4) {
            continue;
        }
        if (*count == PAGE_MAX_TABS) {
            MessageBoxW(nullptr, u"Tab's number is too large.\n", u"local_SetWndInfoList error!",
                        MB_OK);
            return FALSE;
        }
        out[(*count)++] = list[i];
    }
    return TRUE;
}

BOOL local_SetWndInfoList(WORD sheetKind, const WNDINFO** out, DWORD deviceClass,
                          BOOL class3or4, DWORD* count) {
    if (sheetKind == 1) {
        return page_CopyTabList(kDeviceTabs, 1, deviceClass, out, count);
    }
    if (sheetKind == 2) {
        return class3or4 ? page_CopyTabList(kDocumentTabs34, 6, deviceClass, out, count)
                         : page_CopyTabList(kDocumentTabs12, 5, deviceClass, out, count);
    }
    return FALSE;
}

const WNDINFO* sheet_SelectWndInfoVariant(const WNDINFO* tab, const UISTATE* ui, BOOL,
                                          const BYTE* /*devmode*/, const BYTE* devData) {
    if (!tab || !ui) {
        return tab;
    }
    switch (tab->pageIndex) {
    case 1:
        switch (uis_GetColorClass(ui, const_cast<BYTE*>(devData))) {
        case 2:
            return &kTab1Colour2;
        case 3:
            return &kTab1Colour3;
        default:
            return tab;
        }
    case 3:
        return ui_GetColorCapability(ui->ddd) == 2 ? &kTab3Mono : tab;
    case 5:
        return uis_HasModelFlag(ui->caps, kCapDeviceVariant) ? &kTab46 : tab;
    case 52:
        return uis_HasModelFlag(ui->caps, kCapFaxVariant) ? &kTab52Variant : tab;
    default:
        return tab;
    }
}

const WNDINFO** sheet_FlattenWndInfo(const WNDINFO* const* list, DWORD count, DWORD* outCount) {
    if (outCount) {
        *outCount = 0;
    }
    if (!list || !outCount) {
        return nullptr;
    }
    const WNDINFO** flat = NewArray<const WNDINFO*>(FlatLength(list, count));
    if (!flat) {
        return nullptr;
    }
    DWORD n = 0;
    for (DWORD i = 0; i < count; ++i) {
        flat[n++] = list[i];
        for (DWORD c = 0; c < ChildCount(list[i]); ++c) {
            flat[n++] = list[i]->desc->children[c];
        }
    }
    *outCount = n;
    return flat;
}

const WNDINFO** sheet_CountPages(const BYTE* devmode, const BYTE* devData, WORD sheetKind,
                                 UISTATE* ui, DWORD* count, DWORD, DWORD deviceClass) {
    if (!count) {
        return nullptr;
    }
    *count = 0;
    const WNDINFO* tabs[PAGE_MAX_TABS] = {};
    DWORD tabCount = 0;
    if (!SelectedTabs(devmode, devData, sheetKind, ui, deviceClass, tabs, &tabCount)) {
        return nullptr;
    }
    const DWORD total = FlatLength(tabs, tabCount);
    const WNDINFO** list = NewArray<const WNDINFO*>(total);
    if (list) {
        *count = total;
    }
    return list;
}

BOOL sheet_CollectPages(const BYTE* devmode, const BYTE* devData, WORD sheetKind, UISTATE* ui,
                        const WNDINFO** list, DWORD, DWORD deviceClass) {
    if (!list) {
        return FALSE;
    }
    const WNDINFO* tabs[PAGE_MAX_TABS] = {};
    DWORD tabCount = 0;
    if (!SelectedTabs(devmode, devData, sheetKind, ui, deviceClass, tabs, &tabCount)) {
        return FALSE;
    }
    DWORD flatCount = 0;
    const WNDINFO** flat = sheet_FlattenWndInfo(tabs, tabCount, &flatCount);
    if (!flat) {
        return FALSE;
    }
    std::memcpy(list, flat, flatCount * sizeof(const WNDINFO*));
    GlobalFree(flat);
    return TRUE;
}

PROPSHEETPAGEW* sheet_BuildPropSheetPages(const WNDINFO* const* list, UISTATE* ui, DWORD length,
                                          DWORD* pageCount) {
    if (pageCount) {
        *pageCount = 0;
    }
    if (!list || !pageCount) {
        return nullptr;
    }
    DWORD pages = 0;
    for (DWORD i = 0; i < length; ++i) {
        pages += list[i] && list[i]->desc ? 1 : 0;
    }
    auto* out = static_cast<PROPSHEETPAGEW*>(
        HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, (pages ? pages : 1) * sizeof(PROPSHEETPAGEW)));
    if (!out) {
        return nullptr;
    }
    DWORD n = 0;
    for (DWORD i = 0; i < length; ++i) {
        const PAGEDESC* desc = list[i] ? list[i]->desc : nullptr;
        if (!desc) {
            continue;
        }
        PROPSHEETPAGEW& page = out[n++];
        page.dwSize = 52;
        page.pszTemplate = MAKEINTRESOURCEW(desc->templateId);
        page.pfnDlgProc = desc->proc;
        page.dwFlags = PSP_HASHELP;
        if (desc->titleString != -3) {
            page.dwFlags |= PSP_USETITLE;
            page.pszTitle = MAKEINTRESOURCEW(desc->titleString);
        } else if (desc->titleSetting != 0) {
            LPCWSTR title = nullptr;
            if (!TitleFromSetting(ui, WORD(desc->titleSetting), &title)) {
                // Out of memory: the sheet cannot open.
                HeapFree(GetProcessHeap(), 0, out);
                return nullptr;
            }
            if (title) {
                page.dwFlags |= PSP_USETITLE;
                page.pszTitle = title;
            }
        }
    }
    *pageCount = n;
    return out;
}

void sheet_FreePageTitles(UISTATE* ui) {
    if (!ui || !ui->pageTitles) {
        return;
    }
    for (LPWSTR* t = ui->pageTitles; *t; ++t) {
        GlobalFree(*t);
    }
    GlobalFree(ui->pageTitles);
    ui->pageTitles = nullptr;
}

BOOL sheet_BuildPageSlots(PAGETABLE* table, const WNDINFO* const* list, DWORD length) {
    if (!table || !list) {
        return FALSE;
    }
    for (LONG index = 0; index < PAGE_SLOTS; ++index) {
        if (table->slots[index]) {
            GlobalFree(table->slots[index]);
            table->slots[index] = nullptr;
        }
        for (DWORD i = 0; i < length; ++i) {
            if (!list[i] || list[i]->pageIndex != index) {
                continue;
            }
            if (list[i]->controls) {
                auto* copy = NewArray<PAGECTLS>(1);
                if (!copy) {
                    return FALSE;
                }
                *copy = *list[i]->controls;
                copy->rebuild = 0;
                table->slots[index] = copy;
            }
            break;
        }
    }
    return TRUE;
}

PAGETABLE* sheet_CreatePageTable(const WNDINFO* const* list, DWORD length) {
    auto* table = NewArray<PAGETABLE>(1);
    if (!table) {
        return nullptr;
    }
    table->optionCache = ui_ListCreate();
    if (!table->optionCache || !sheet_BuildPageSlots(table, list, length)) {
        sheet_FreePageTable(&table);
    }
    return table;
}

void sheet_FreePageTable(PAGETABLE** table) {
    if (!table || !*table) {
        return;
    }
    for (PAGECTLS*& slot : (*table)->slots) {
        if (slot) {
            GlobalFree(slot);
            slot = nullptr;
        }
    }
    opt_FreeCache(&(*table)->optionCache);
    GlobalFree(*table);
    *table = nullptr;
}

PAGECTLS* page_TableSlot(const PAGETABLE* table, LONG pageIndex) {
    if (!table || pageIndex < 0 || pageIndex >= PAGE_SLOTS) {
        return nullptr;
    }
    return table->slots[pageIndex];
}

PAGECTLS* page_GetControlSet(HWND page, LONG pageIndex) {
    if (pageIndex < 0 || pageIndex >= PAGE_SLOTS) {
        return nullptr;
    }
    const SHEETCTX* context = wnd_GetSheetContext(page);
    return context && context->ui ? page_TableSlot(context->ui->pageTable, pageIndex) : nullptr;
}

const struct _CTRLINFO* page_GetControls(HWND page, LONG pageIndex) {
    const PAGECTLS* set = page_GetControlSet(page, pageIndex);
    return set ? set->controls : nullptr;
}

LONG page_GetControlCount(HWND page, LONG pageIndex) {
    const PAGECTLS* set = page_GetControlSet(page, pageIndex);
    return set ? LONG(set->count) : -1;
}
