// The records behind an open property sheet: the settings sets the pages
// edit, the sheet context every page reaches them through, and the sheet's
// UI state. One sheet context per sheet and one per open sub-dialog; the
// UI state belongs to the sheet's own context and is shared by its
// sub-dialogs' contexts.
#pragma once

#include "common/ddd/ddd.h"
#include "ui/lists/list.h"
#include "win32.h"
#include "win32/compstui.h"
#include "win32/propsheet.h"
#include "win32/winddiui.h"

struct _PAGETABLE;
struct _FAVSTATE;
struct _XSETFAXSTATE;

// Sheet kinds.
#define SHEET_KIND_PREFERENCES 17 // the document sheet opened as the user's default
#define SHEET_KIND_DOCUMENT    33 // an application's document properties
#define SHEET_KIND_DEVICE      18 // printer properties

// The settings a sheet edits: a full devmode (DRVDEVMODEEX_SIZE bytes), the
// device data (DEVDATA_SIZE bytes) and the marking settings of the
// secure-marking library (the extra blob, extraSize bytes, which may exceed
// 64 KB). Valid when the devmode and the device data exist. All three
// buffers are owned and come from the global heap.
typedef struct _SETTINGSET {
    BYTE* devmode;
    BYTE* devData;
    DWORD extraSize;
    BYTE* extra;
    DWORD reserved[2];
} SETTINGSET;

// Allocates a zero-filled devmode and device data (what the set held
// before is freed first); FALSE (and the set empty) when out of memory.
BOOL ss_Alloc(SETTINGSET* set);
// Frees the three buffers and clears the size.
void ss_Free(SETTINGSET* set);
// to := from: devmode, device data and a fresh copy of the whole extra blob
// (all extraSize bytes). A destination without buffers gets them. FALSE for
// an invalid source or when out of memory (the destination is then
// unchanged).
BOOL ss_Copy(SETTINGSET* to, const SETTINGSET* from);
BOOL ss_IsValid(const SETTINGSET* set);

// Pending warnings shown once after a page's first set-up (two texts).
typedef struct _PENDINGWARN {
    LPWSTR text[2];
    DWORD kind[2];
} PENDINGWARN;

// Every owned pointer of the UI state comes from the global heap
// (GlobalAlloc) and is freed with GlobalFree when the state is freed: the
// strings, the page-handle array, the pending warnings and their texts, the
// summary and preview tooltip records, the page-title strings and their
// array.
typedef struct _UISTATE {
    LPWSTR printerName;         // owned, from PRINTER_INFO_2
    HANDLE printer;             // the caller's, not owned
    DWORD docMonitor;           // 1: document monitor available and setting 8201 non-zero
    DDDSET* ddd;                // opened at INIT, closed at destroy
    DWORD applied;              // 1 after an Apply in this sheet
    PFNCOMPROPSHEET pfnComPropSheet;
    HANDLE hComPropSheet;
    HANDLE* pageHandles;        // compstui handles, one per page
    DWORD pageCount;
    DWORD mayModify;            // 0: the user may not change settings
    PENDINGWARN* warnings;
    LPWSTR portName;            // owned, from PRINTER_INFO_2
    WORD kind;                  // SHEET_KIND_*
    DWORD caps[3];              // model capability set
    LPWSTR dddString30;         // owned copy of driver-data string 30
    WORD unit;                  // in force: 0 millimetre, 1 inch
    WORD localeUnit;
    DWORD editFocus;
    WCHAR helpFile[MAX_PATH];
    DWORD applyResetDone;       // the sheet-wide apply or restore ran in this cycle
    DWORD initialWarningsDone;
    struct _PAGETABLE* pageTable;
    struct _FAVSTATE* favorites;
    LONG currentPage;           // page index of the page last activated
    void* pictures;             // head of the picture list
    void* summaryTip;           // settings-summary tooltip record
    WORD savedChoice;
    WORD titleSetting;          // title setting id for the next dialog, 0 none
    LPWSTR* pageTitles;         // null-terminated, owned
    HWND pageTooltip;           // tooltip window of the sheet pages
    HWND subTooltip;            // tooltip window of the sub-dialogs
    WCHAR tipText[128];
    void* previewTip;           // preview-tooltip record
    DWORD signInComponent;      // the print-time sign-in component was found
    DWORD changing;             // a value change is running (guards re-entry)
    DWORD zoomChecking;         // the zoom edit's paper-fit check is running
    // The fax send list and sender texts the document sheet loaded with the
    // transferred settings and saves with them (owned; each destination's
    // data a global block).
    struct _XSETFAXSTATE* fax;
    // Page features' own fields (all zero at creation).
    HBRUSH wizardBrush;
    HFONT wizardFont;
    HFONT sampleFonts[2];       // bold and bold-italic samples while a font page is active
    WNDPROC stampPreviewProc;   // the preview controls' own procedure, before subclassing
    WCHAR stampStartName[33];   // the stamp name as a stamp dialog opened
    DWORD stampFaceLists;       // the face lists the stamp page holds: 1 setting 305, 2 358
    void* marginDialog;         // the paper margins dialog's state while it is open
    void* customPapers;         // the custom paper dialog's entries while it is open
} UISTATE;

// One per sheet and one per open sub-dialog. Destroying a context frees its
// lists but not the records in them: their owners (the controls' run time,
// the scratch records) free those when their page or dialog goes.
typedef struct _SHEETCTX {
    UISTATE* ui;        // owned by the sheet's own context only
    SETTINGSET working; // what every control reads and writes
    SETTINGSET initial; // as the sheet or sub-dialog opened
    SETTINGSET applied; // empty until the first Apply
    HWND owner;         // the property-sheet frame, or the opening page
    UILIST* scratch[3]; // per-control scratch: edit texts, bitmaps, icons and subclassing
    struct {
        UILIST* runtime; // CTRLRUNTIME records keyed by control id and page window
        UILIST* items;   // ITEMENTRY records keyed by setting id
    }* lists;
    BOOL ownsUi;
} SHEETCTX;

// compstui: loads "compstui.dll", calls CommonPropertySheetUIW with the four
// arguments; -1 when the library or its entry point is missing.
LONG sheet_LoadCommonUI(HWND owner, PFNPROPSHEETUI function, LPARAM lParam, LRESULT* result);
// The PROPSHEETUI function of both sheets: kind 2 document (header is a
// DOCUMENTPROPERTYHEADER), kind 1 device (a DEVICEPROPERTYHEADER).
LONG sheet_PropSheetUI(WORD sheetKind, PPROPSHEETUI_INFO info, LPARAM lParam,
                       LPFNPSPCALLBACKW pageCallback, void* header);
UINT CALLBACK sheet_PageCallback(HWND window, UINT message, PROPSHEETPAGEW* page);
// A new sheet context over a new UI state (owned by the context), or null.
SHEETCTX* sheet_Create(HANDLE printer, const DEVMODEW* devmode, DWORD mode);
// Frees the context, its UI state (when it owns it) and everything the
// state holds; null is ignored.
void sheet_Destroy(SHEETCTX* context);
// sheet_Create's steps on their own:
// the 20 user paper slots' sizes (0.1 mm) from the spooler's forms named
// after them ("Custom1".."Custom20"), 2100 x 2970 for a form that does not
// exist, into device-data settings 5889..5908 (width) and 5909..5928
// (height);
void sheet_ReadUserPapers(HANDLE printer, BYTE* devmode, BYTE* devData);
// the extended settings: from the job settings file that setting 374 names
// (the path cleared when that fails), else from the per-user key (setting
// 439 is 1) or the printer data, else the printer's default block; the
// marking settings go into the set's extra blob, the fax list into fax.
void sheet_LoadTransferred(HANDLE printer, DDDSET* set, SETTINGSET* settings,
                           struct _XSETFAXSTATE* fax);
// A new UI state (zero-filled but for the arguments, copied; a fax state
// with an empty list); null when out of memory. And its release with all it
// owns (the favourites state and the page table too); clears *ui.
UISTATE* uis_Create(HANDLE printer, DWORD docMonitor, LPCWSTR printerName, LPCWSTR string30);
void uis_Free(UISTATE** ui);
// A context over a UI state; working and initial are copies of the given
// working set, applied a copy of the given one (or empty). Null when out
// of memory.
SHEETCTX* sheet_CreateContext(HWND owner, UISTATE* ui, const SETTINGSET* working,
                              const SETTINGSET* applied);
void sheet_DestroyContext(SHEETCTX** context);
BOOL sheet_CommitSettings(SHEETCTX* context);
BOOL sheet_RestoreSettings(SHEETCTX* context, BOOL useInitial);
void sheet_FreeSettingSets(SHEETCTX* context);
// The device sheet's result: the per-user record, PrinterData and the
// "DsDriver" values from the working device data, or nothing when the
// stored device data has a later layout. FALSE without a context, or when
// a write failed: every store is then as it was, and the user was told.
BOOL sheet_StoreDeviceResult(SHEETCTX* context);
// The document sheet's result when OK was pressed and the header's mode
// asks for output: the working devmode to the header's output devmode,
// setting 439 and the extended settings to where the host answer of
// ui_DetectPreferencesHost sends them (1 a job settings file, 2-4 the
// per-user key, 0 the printer data), and the per-user record. FALSE (the
// result then is -1) when the answer is none of these, or when a step
// failed: every store is then as it was, and the user was told.
BOOL sheet_StoreDocumentResult(SHEETCTX* context, PDOCUMENTPROPERTYHEADER header, LONG host);

// Accessors; each answers 0 (or null) without a record.
SHEETCTX* wnd_GetSheetContext(HWND page);
UISTATE* wnd_GetUIState(HWND page);
BOOL wnd_GetSettingPair(HWND page, BYTE** devmode, BYTE** devData);
BOOL wnd_GetInitialPair(HWND page, BYTE** devmode, BYTE** devData);
DDDSET* wnd_GetDddSet(HWND page);
struct _FAVSTATE* wnd_GetFavorites(HWND page);
HMODULE wnd_GetResourceModule(HWND page);

BOOL uis_GetLocaleUnit(const UISTATE* ui, WORD* unit);
BOOL uis_SetUnit(UISTATE* ui, WORD unit);
LONG uis_GetCurrentPage(const UISTATE* ui); // -1 without a record
BOOL uis_GetSavedChoice(const UISTATE* ui, WORD* choice);
BOOL uis_SetSavedChoice(UISTATE* ui, WORD choice);
BOOL uis_GetEditFocusFlag(const UISTATE* ui, DWORD* flag);
BOOL uis_SetEditFocusFlag(UISTATE* ui, DWORD flag);
HWND uis_GetTooltipWindow(const UISTATE* ui, int kind); // 1 pages, else sub-dialogs
BOOL uis_GetTipText(const UISTATE* ui, LPWSTR out, DWORD room);
BOOL uis_SetTipText(UISTATE* ui, LPCWSTR text);
BOOL uis_IsComponentAvailable(const UISTATE* ui);
struct _FAVSTATE* uis_GetFavorites(const UISTATE* ui);
BOOL uis_SetFavorites(UISTATE* ui, struct _FAVSTATE* favorites);
BOOL uis_SetHelpFile(UISTATE* ui, LPCWSTR path);
UILIST* uis_GetOptionCache(const UISTATE* ui);
