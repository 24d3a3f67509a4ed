// The sheet's UI state: its creation and release, and the accessors the
// pages reach it and the sheet context through. A page window keeps its
// sheet context in DWLP_USER (set at WM_INITDIALOG). Every accessor answers
// 0 (or null) when given no record.
#include <cstring>

#include "common/services/res.h"
#include "common/services/str.h"
#include "ui/favorites/fav_store.h"
#include "ui/settings/xset.h"
#include "ui/sheet/custom_paper.h"
#include "ui/sheet/owner_draw.h"
#include "ui/sheet/pages.h"
#include "ui/sheet/sheet_ctx.h"
#include "ui/sheet/warnings.h"

namespace {

// Frees the data block of each destination entry, then the list, then the record itself. A null
// record is accepted because uis_Create can give up before the fax part exists.
void FreeFax(XSETFAXSTATE* fax) {
    if (!fax) {
        return;
    }
    void* data = nullptr;
    UILISTNODE* next = nullptr;
    for (BOOL more = ui_ListFirst(fax->destinations, &data, &next); more;
         more = ui_ListNext(&next, &data)) {
        GlobalFree(data);
    }
    ui_ListFree(&fax->destinations);
    GlobalFree(fax);
}

} // namespace

// Builds the state with its own copies of the two strings, so the caller's buffers need not
// outlive the call. The printer handle is stored as given, and uis_Free does not close it. The
// result is a complete state or null.
UISTATE* uis_Create(HANDLE printer, DWORD docMonitor, LPCWSTR printerName, LPCWSTR string30) {
    // GPTR clears the block. uis_Free relies on this, because any field not yet filled reads as
    // null when creation stops halfway.
    auto* ui = static_cast<UISTATE*>(GlobalAlloc(GPTR, sizeof(UISTATE)));
    if (!ui) {
        return nullptr;
    }
    ui->printer = printer;
    ui->docMonitor = docMonitor;
    ui->printerName = str_Duplicate(printerName);
    ui->dddString30 = str_Duplicate(string30);
    ui->fax = static_cast<XSETFAXSTATE*>(GlobalAlloc(GPTR, sizeof(XSETFAXSTATE)));
    // A null name or string passed in is no failure; only a copy that came back null for a given
    // text is. The destination list is created by the last operand, which runs only once ui->fax
    // is known to exist.
    if ((printerName && !ui->printerName) || (string30 && !ui->dddString30) || !ui->fax ||
        !(ui->fax->destinations = ui_ListCreate())) {
        // uis_Free also nulls ui, so the return below hands back null after a failure.
        uis_Free(&ui);
    }
    return ui;
}

// Takes the address of the caller's pointer and nulls it, so a second call with the same variable
// does nothing. It also accepts a half-built state from uis_Create.
void uis_Free(UISTATE** state) {
    if (!state || !*state) {
        return;
    }
    UISTATE* ui = *state;
    if (ui->pageTable) {
        sheet_FreePageTable(&ui->pageTable);
    }
    if (ui->favorites) {
        fav_FreeState(&ui->favorites);
    }
    // GlobalFree accepts null, so the plain memory blocks need no test of their own.
    GlobalFree(ui->printerName);
    GlobalFree(ui->pageHandles);
    GlobalFree(ui->dddString30);
    GlobalFree(ui->portName);
    ui_FreePendingWarnings(ui->warnings);
    uis_FreePictures(ui);
    GlobalFree(ui->summaryTip);
    GlobalFree(ui->previewTip);
    cpd_FreeEntries(ui);
    sheet_FreePageTitles(ui);
    FreeFax(ui->fax);
    if (ui->wizardBrush) {
        DeleteObject(ui->wizardBrush);
    }
    if (ui->wizardFont) {
        DeleteObject(ui->wizardFont);
    }
    // The record has to go last, since the calls above still read their pointers from it.
    GlobalFree(ui);
    *state = nullptr;
}

// The answer is also null while DWLP_USER is still unset, as for messages that reach a dialog
// before WM_INITDIALOG. Callers must expect that.
SHEETCTX* wnd_GetSheetContext(HWND page) {
    return page ? reinterpret_cast<SHEETCTX*>(GetWindowLongPtrW(page, DWLP_USER)) : nullptr;
}

UISTATE* wnd_GetUIState(HWND page) {
    const SHEETCTX* context = wnd_GetSheetContext(page);
    return context ? context->ui : nullptr;
}

namespace {

// Either output may be null when the caller wants just one. Without a set the requested outputs
// are nulled, so no stale pointer survives a FALSE. TRUE says that the set exists, not that its
// two pointers are non-null.
BOOL GetPair(const SETTINGSET* set, BYTE** devmode, BYTE** devData) {
    if (devmode) {
        *devmode = set ? set->devmode : nullptr;
    }
    if (devData) {
        *devData = set ? set->devData : nullptr;
    }
    return set ? TRUE : FALSE;
}

} // namespace

// Hands out the working set's own pointers, not copies: a write through them changes the context's
// settings.
BOOL wnd_GetSettingPair(HWND page, BYTE** devmode, BYTE** devData) {
    SHEETCTX* context = wnd_GetSheetContext(page);
    return GetPair(context ? &context->working : nullptr, devmode, devData);
}

// Same contract as wnd_GetSettingPair, but for the context's initial set.
BOOL wnd_GetInitialPair(HWND page, BYTE** devmode, BYTE** devData) {
    SHEETCTX* context = wnd_GetSheetContext(page);
    return GetPair(context ? &context->initial : nullptr, devmode, devData);
}

DDDSET* wnd_GetDddSet(HWND page) {
    const UISTATE* ui = wnd_GetUIState(page);
    return ui ? ui->ddd : nullptr;
}

struct _FAVSTATE* wnd_GetFavorites(HWND page) {
    return uis_GetFavorites(wnd_GetUIState(page));
}

// The resource module is the process's: a sub-dialog without a sheet
// context of its own still finds its strings.
HMODULE wnd_GetResourceModule(HWND) {
    return res_GetModule();
}

// On FALSE the output is left as it was, so the caller must test the result before using it.
BOOL uis_GetLocaleUnit(const UISTATE* ui, WORD* unit) {
    if (!ui || !unit) {
        return FALSE;
    }
    *unit = ui->localeUnit;
    return TRUE;
}

BOOL uis_SetUnit(UISTATE* ui, WORD unit) {
    if (!ui) {
        return FALSE;
    }
    ui->unit = unit;
    return TRUE;
}

// A missing state gives -1 here, which can be told from a current page stored as 0.
LONG uis_GetCurrentPage(const UISTATE* ui) {
    return ui ? ui->currentPage : -1;
}

BOOL uis_GetSavedChoice(const UISTATE* ui, WORD* choice) {
    if (!ui || !choice) {
        return FALSE;
    }
    *choice = ui->savedChoice;
    return TRUE;
}

BOOL uis_SetSavedChoice(UISTATE* ui, WORD choice) {
    if (!ui) {
        return FALSE;
    }
    ui->savedChoice = choice;
    return TRUE;
}

BOOL uis_GetEditFocusFlag(const UISTATE* ui, DWORD* flag) {
    if (!ui || !flag) {
        return FALSE;
    }
    *flag = ui->editFocus;
    return TRUE;
}

BOOL uis_SetEditFocusFlag(UISTATE* ui, DWORD flag) {
    if (!ui) {
        return FALSE;
    }
    ui->editFocus = flag;
    return TRUE;
}

// Any kind other than 1 selects the sub tooltip.
HWND uis_GetTooltipWindow(const UISTATE* ui, int kind) {
    if (!ui) {
        return nullptr;
    }
    return kind == 1 ? ui->pageTooltip : ui->subTooltip;
}

// The text is kept whole or not at all: FALSE when the room (in
// characters, terminator included) is too small.
BOOL uis_GetTipText(const UISTATE* ui, LPWSTR out, DWORD room) {
    if (!ui || !out) {
        return FALSE;
    }
    const int length = str_WLenMax(ui->tipText, 128);
    // The count excludes the terminator, so a text of 5 characters is refused with room 5 and
    // accepted with room 6.
    if (room <= DWORD(length)) {
        return FALSE;
    }
    std::memcpy(out, ui->tipText, (length + 1) * sizeof(WCHAR));
    return TRUE;
}

// A tooltip takes an ANSI text shorter than 128 bytes; a longer one is
// refused and the old text stays.
BOOL uis_SetTipText(UISTATE* ui, LPCWSTR text) {
    if (!ui || !text) {
        return FALSE;
    }
    // With a length of -1 the count includes the terminator, so the limit of 128 admits 127 bytes
    // of text. In a double-byte code page 64 characters can need 129 bytes and be refused.
    const int bytes = WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
    const int length = str_WLenMax(text, 128);
    if (bytes <= 0 || bytes > 128 || length >= 128) {
        return FALSE;
    }
    str_CopyN(ui->tipText, text, 128);
    return TRUE;
}

BOOL uis_IsComponentAvailable(const UISTATE* ui) {
    return ui && ui->signInComponent ? TRUE : FALSE;
}

struct _FAVSTATE* uis_GetFavorites(const UISTATE* ui) {
    return ui ? ui->favorites : nullptr;
}

// The state takes the record over, as uis_Free frees whatever is stored here. A record already
// stored is replaced without being freed.
BOOL uis_SetFavorites(UISTATE* ui, struct _FAVSTATE* favorites) {
    if (!ui) {
        return FALSE;
    }
    ui->favorites = favorites;
    return TRUE;
}

// FALSE, the old path kept, for a path that does not fit MAX_PATH.
BOOL uis_SetHelpFile(UISTATE* ui, LPCWSTR path) {
    // MAX_PATH counts the terminator, so the longest accepted path has MAX_PATH - 1 characters.
    if (!ui || !path || str_WLenMax(path, MAX_PATH) >= MAX_PATH) {
        return FALSE;
    }
    str_CopyN(ui->helpFile, path, MAX_PATH);
    return TRUE;
}

// The cache belongs to the page table, so the answer is null as long as the state has no table.
UILIST* uis_GetOptionCache(const UISTATE* ui) {
    return ui && ui->pageTable ? ui->pageTable->optionCache : nullptr;
}
