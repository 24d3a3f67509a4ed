// Tooltips of the pages (plain tools, the settings summary over the printer
// picture, the preview tips) and context help.
#pragma once

#include "ui/sheet/controls.h"
#include "ui/sheet/dispatch.h"
#include "ui/sheet/pictures.h"
#include "ui/sheet/sheet_ctx.h"
#include "win32.h"

// ---- tooltip windows and their tools ----

// Tips are at most this wide (pixels); wider texts wrap.
#define TIP_MAX_WIDTH 256

// A tooltip window ("tooltips_class32") owned by the page, with the given
// maximum tip width; null when it cannot be made.
HWND tip_CreateWindow(HWND page, int maxWidth);
// The tooltip window of the page's class (1 sheet pages, else the
// sub-dialogs), made at the first set-up of a page of that class in the
// sheet and kept in the UI state; a window that is gone (its owner closed
// without Apply or Reset) is made again. Null without a UI state or when
// it cannot be made: the page then works without tips.
HWND tip_EnsureWindow(HWND page, DWORD pageClass);
// Tools of the page's window: added, re-texted, moved. The tool is the
// page's tool `id` (with TTF_IDISHWND in flags: id is the control's
// window). FALSE without a tooltip window or when the window refuses.
BOOL tip_AddTool(HWND page, HWND tooltip, UINT_PTR id, UINT flags, LPCWSTR text);
BOOL tip_UpdateText(HWND page, HWND tooltip, UINT_PTR id, UINT flags, LPCWSTR text);
BOOL tip_SetRect(HWND page, HWND tooltip, UINT_PTR id, UINT flags, const RECT* rect);

// ---- the settings summary over the printer picture ----

#define TIP_SUMMARY_ROWS    13
#define TIP_SUMMARY_CHARS   128
#define TIP_PRINTER_PICTURE 1187 // the control the summary tools lie over

// One row per paper source the summary can show.
typedef struct _TIPSUMMARYROW {
    WORD sourceCode;
    DWORD maskBit;
    WORD recordKey; // of the driver data's picture record of the source
    WORD settingId; // non-zero: the source is fitted
} TIPSUMMARYROW;
// Row i's tool has the id i.
const TIPSUMMARYROW* tip_GetSummaryRows(void);

// The sheet's summary record (in the UI state's summaryTip).
typedef struct _TIPSUMMARY {
    HWND tooltip;     // the sheet pages' tooltip window
    DWORD sourceMask; // the rows' mask bits of the model's paper sources
    WCHAR texts[TIP_SUMMARY_ROWS][TIP_SUMMARY_CHARS];
} TIPSUMMARY;

// The rows' mask bits of the paper sources (records of type 5) the driver
// data lists.
DWORD tip_GetSourceMask(DDDSET* set);
// Makes the sheet's record once (the mask from the driver data, the sheet
// pages' tooltip window); FALSE without a UI state, driver data or memory.
BOOL tip_CreateSummary(HWND page);
// One tool (TTF_SUBCLASS) per row whose mask bit the model has, with an
// empty text and rectangle.
BOOL tip_AddSummaryTools(HWND page);
// After every change: a fitted source's tool lies over its picture (the
// driver data's picture record, offset by the printer picture's place in
// the page) and shows its paper (for source 4 the name of value 4 of
// setting 265); any other row's tool gets an empty rectangle.
BOOL tip_UpdateSummary(PAGECTX* context, HWND page);
void tip_FreeSummary(UISTATE* ui);

// ---- the preview tips ----

#define TIP_PREVIEW_COUNT   6
#define TIP_PREVIEW_CHARS   256
#define TIP_PREVIEW_FIRSTID 7000

typedef struct _TIPPREVIEWENTRY {
    DWORD shown;
    WCHAR text[TIP_PREVIEW_CHARS];
} TIPPREVIEWENTRY;
typedef struct _TIPPREVIEW {
    TIPPREVIEWENTRY entries[TIP_PREVIEW_COUNT];
} TIPPREVIEW;
static_assert(sizeof(TIPPREVIEW) == 3096, "six entries of 516 bytes");

// Makes the sheet's record once (in the UI state's previewTip) and adds
// the six tools (ids 7000 to 7005) to the page's tooltip window.
BOOL tip_CreatePreviewTips(PAGECTX* context);
// The six texts from the preview settings; an entry without a part is not
// shown. Each part is a name, string 5314 and a value's name (up to its
// last carriage return); parts are joined with string 5315; a text is cut
// to 255 characters.
BOOL tip_ComposePreviewTexts(PAGECTX* context, const PVWSTATE* state, TIPPREVIEW* tips);
// Reads the preview settings, composes the texts and puts tool i over the
// 32 x 32 icon i of the picture control (column i / 4, row i mod 4); an
// entry not shown gets an empty rectangle.
BOOL tip_UpdatePreviewTips(PAGECTX* context, LONG pictureId);
void tip_FreePreviewTips(UISTATE* ui);

// ---- help ----

// The slot handler of PSN_HELP, WM_HELP and WM_CONTEXTMENU (slots 6, 11,
// 12) and the body of the help button: help through the sheet's help file
// (".hlp": WinHelp, ".chm": HTML Help), for the page (PSN_HELP, any
// WM_NOTIFY) or for the control named in the page's help pairs. TRUE when
// help was shown.
LONG page_OnHelp(HWND page, UINT message, WPARAM wParam, LPARAM lParam, LONG pageIndex,
                 PAGECALL* call);
BOOL page_ShowHelp(HWND page, UINT message, WPARAM wParam, LPARAM lParam, LONG pageIndex);
// The same for any dialog, given the help file, its context (WM_NOTIFY: the
// help button) and its {control id, help id} pairs ended by 0.
BOOL ui_ShowHelp(HWND window, LPCWSTR file, UINT message, WPARAM wParam, LPARAM lParam,
                 DWORD helpContext, const DWORD* helpPairs);
// The printer driver's help file (DRIVER_INFO_3's pHelpFile) into out;
// FALSE when there is none or it does not fit.
BOOL ui_GetDriverHelpFile(HANDLE printer, LPWSTR out, DWORD room);
