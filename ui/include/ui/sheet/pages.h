// The static description of every page and dialog of the interface
// library: page descriptors, window-info records tying a page index to its
// descriptor and control set, the tab lists of the sheets, and the page
// table a sheet builds from them (59 slots indexed by page index, each a
// copy of the page's control set).
#pragma once

#include "ui/sheet/sheet_ctx.h"
#include "win32.h"

struct _CTRLINFO;

#define PAGE_SLOTS      59
#define PAGE_INDEX_NONE (-4) // not a page of the table: no page-level work

// Page classes.
#define PAGE_CLASS_TAB      1 // a tab of a sheet
#define PAGE_CLASS_SUBSHEET 3 // a page of a sheet opened by a button
#define PAGE_CLASS_MODAL    4 // a modal dialog opened by a button

struct _WNDINFO;

typedef struct _PAGEDESC {
    DWORD templateId;
    DLGPROC proc;
    LONG pageIndex;     // informational; -4 in descriptors not looked up by it
    LONG titleString;   // -3 none
    DWORD titleSetting; // a FuncID whose driver-data name is the title, 0 none
    // Tabs only: the dialogs the tab opens, so that their control sets
    // enter the page table.
    const struct _WNDINFO* const* children;
    WORD childCount;
} PAGEDESC;

typedef struct _PAGECTLS {
    const struct _CTRLINFO* controls;
    DWORD count;
    DWORD helpContext;
    const DWORD* helpPairs;     // {control id, help id} pairs, ended by control id 0
    const LONG* furtherControls; // disabled in the read-only view, ended by -3; or null
    DWORD rebuild;              // sheet copy only: runtime records must be rebuilt
} PAGECTLS;

typedef struct _WNDINFO {
    LONG pageIndex;
    const PAGECTLS* controls;
    const PAGEDESC* desc; // null for a child that is not itself a sheet page
} WNDINFO;

typedef struct _PAGETABLE {
    PAGECTLS* slots[PAGE_SLOTS]; // null: no control set in this sheet
    UILIST* optionCache;         // {setting id, option list, use count}
} PAGETABLE;

// Every page descriptor of the library with the class and page index its
// dialog procedure passes to the dispatcher and its control set: the
// buttons that open dialogs and sub-sheets find their descriptors here, and
// the resource build makes each descriptor's dialog template from it (every
// control id of the control set, and OK and Cancel on a modal dialog).
typedef struct _PAGEENTRY {
    const PAGEDESC* desc;
    const PAGECTLS* controls;
    LONG pageIndex; // as the dialog procedure passes it (the descriptor may say -4)
    WORD pageClass; // PAGE_CLASS_*
} PAGEENTRY;
const PAGEENTRY* page_GetCatalogue(DWORD* count);
// The library's dialogs that are no page (no page index, no dispatcher):
// their template and control set, from which the resource build makes the
// template as it does the pages' (the set's PAGE_ID_OK and PAGE_ID_CANCEL
// records become the buttons below), and the help the dialog gives.
typedef struct _DIALOGSET {
    DWORD templateId;
    const PAGECTLS* controls;
} DIALOGSET;
const DIALOGSET* page_GetDialogSets(DWORD* count);
// The dialog set of that template; null when none.
const DIALOGSET* page_FindDialogSet(DWORD templateId);
// The first catalogue entry of a page index with the given template (0:
// any template); null when none.
const PAGEENTRY* page_FindEntry(LONG pageIndex, DWORD templateId);

// The ids a modal dialog's template carries besides its control set: the
// OK and Cancel buttons, whose records are the dispatcher's.
#define PAGE_ID_OK     1092
#define PAGE_ID_CANCEL 1091

// Tab lists: sheetKind 1 device, 2 document. `out` has room for 20 tabs;
// a 21st is refused with a message box and FALSE.
BOOL local_SetWndInfoList(WORD sheetKind, const WNDINFO** out, DWORD deviceClass,
                          BOOL class3or4, DWORD* count);
const WNDINFO* sheet_SelectWndInfoVariant(const WNDINFO* tab, const UISTATE* ui, BOOL class3or4,
                                          const BYTE* devmode, const BYTE* devData);
const WNDINFO** sheet_FlattenWndInfo(const WNDINFO* const* list, DWORD count, DWORD* outCount);
// The sheet's full list (tabs after variant selection, each followed by
// its children): CountPages allocates it and reports its length,
// CollectPages fills it.
const WNDINFO** sheet_CountPages(const BYTE* devmode, const BYTE* devData, WORD sheetKind,
                                 UISTATE* ui, DWORD* count, DWORD reserved, DWORD deviceClass);
BOOL sheet_CollectPages(const BYTE* devmode, const BYTE* devData, WORD sheetKind, UISTATE* ui,
                        const WNDINFO** list, DWORD reserved, DWORD deviceClass);
// One PROPSHEETPAGEW per entry with a page descriptor; the caller frees the
// array with HeapFree(GetProcessHeap()). A title taken from the driver data
// is copied into ui->pageTitles (a null-terminated array from GlobalAlloc,
// each text from GlobalAlloc; sheet_FreePageTitles frees them), where it
// lives until the sheet goes.
PROPSHEETPAGEW* sheet_BuildPropSheetPages(const WNDINFO* const* list, UISTATE* ui, DWORD length,
                                          DWORD* pageCount);
void sheet_FreePageTitles(UISTATE* ui);
// The table holds a copy of each page's control set and an empty option
// cache; sheet_FreePageTable frees both (the cache's entries are released
// by their pages before) and clears the pointer.
PAGETABLE* sheet_CreatePageTable(const WNDINFO* const* list, DWORD length);
void sheet_FreePageTable(PAGETABLE** table);
BOOL sheet_BuildPageSlots(PAGETABLE* table, const WNDINFO* const* list, DWORD length);

// Slot lookups through the page window's sheet context; none for an index
// outside 0..58 or a slot without a control set. page_TableSlot does the
// lookup on a table.
PAGECTLS* page_TableSlot(const PAGETABLE* table, LONG pageIndex);
PAGECTLS* page_GetControlSet(HWND page, LONG pageIndex);
const struct _CTRLINFO* page_GetControls(HWND page, LONG pageIndex);
LONG page_GetControlCount(HWND page, LONG pageIndex); // -1 when there is none
