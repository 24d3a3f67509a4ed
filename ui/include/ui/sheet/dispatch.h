// Page message dispatch: every page and dialog procedure hands its
// messages to one table-driven dispatcher. A message maps to one of 31
// routing slots; the page class chooses a table of slot handlers; a dialog
// procedure may replace single slot handlers with its own.
#pragma once

#include "common/ddd/ddd.h"
#include "ui/sheet/controls.h"
#include "ui/sheet/pages.h"
#include "win32.h"

// Private messages of the framework.
#define PM_REFRESH       2524 // every control re-reads and shows its value and state
#define PM_FINALCHECK    2526 // before a dialog's OK: the first non-zero answer keeps it open
#define PM_RESHOW        2527 // every control shows its current value again
#define PM_SHOWWARNINGS  2528 // show the pending warnings
#define PM_QUERYINDEX    2529 // lParam: DWORD* receiving the page index
#define PM_CONTROL1      2530 // routed to the control whose id is wParam
#define PM_CONTROL2      2531
#define PM_CYCLEVALUE    2532 // step control wParam to its next allowed value
#define PM_CONTROL3      2533

#define PAGE_SLOT_COUNT 32

// One per routed message, freed when its handler returns.
typedef struct _PAGECTX {
    UINT message;
    LONG actionResult;
    HWND window;
    HWND owner;
    DWORD mayModify;
    LONG pageIndex;
    DWORD changed;
    WORD* changedIds;          // owned, ended by 0
    CTRLHANDLER kindHandler;   // of the record being dispatched
    const CTRLINFO* changedControl;
    DWORD action;              // running button action type, 0 none
    DDDSET* ddd;
    BYTE* devmode;
    BYTE* devData;
    DWORD pageClass;
} PAGECTX;

typedef struct _PAGECALL {
    PAGECTX* context;
    const CTRLINFO* controls;
    DWORD count;
    DWORD pageClass;
} PAGECALL;

typedef LONG (*SLOTHANDLER)(HWND page, UINT message, WPARAM wParam, LPARAM lParam,
                            LONG pageIndex, PAGECALL* call);

BOOL page_LookupHandler(UINT message, WPARAM wParam, LPARAM lParam, DWORD pageClass,
                        SLOTHANDLER* handler, DWORD* slot);
BOOL page_OverrideSlot(SLOTHANDLER own, DWORD slotToReplace, SLOTHANDLER* handler,
                       DWORD actualSlot);
LONG page_CallHandler(HWND page, UINT message, WPARAM wParam, LPARAM lParam, LONG pageIndex,
                      DWORD pageClass, SLOTHANDLER handler);

// The plain dialog procedure body every page uses: look up, call.
INT_PTR page_RunDialogProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam,
                           LONG pageIndex, DWORD pageClass);
// page_RunDialogProc for a modal dialog whose controls free what they keep
// when they hear WM_DESTROY: its page routes it to them (page_OnDestroy),
// which a modal dialog's table alone does not.
INT_PTR page_RunModalDialogProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam,
                                LONG pageIndex);

LONG page_CallWithContext(HWND page, UINT message, WPARAM wParam, LPARAM lParam, LONG pageIndex,
                          DWORD pageClass, SLOTHANDLER handler);
// The routing slot of a message; FALSE when no row routes it.
BOOL page_FindSlot(UINT message, LPARAM lParam, DWORD* slot);

// Page context accessors: 0 (or null) without a context.
BOOL pctx_Init(PAGECTX* context, HWND page, LONG pageIndex, DWORD pageClass);
HWND pctx_GetWindow(const PAGECTX* context);
LONG pctx_GetPageIndex(const PAGECTX* context);
DWORD pctx_GetPageClass(const PAGECTX* context);
DWORD pctx_CanModify(const PAGECTX* context);
DDDSET* pctx_GetDddSet(const PAGECTX* context);
BOOL pctx_GetSettingPair(const PAGECTX* context, BYTE** devmode, BYTE** devData);
BYTE* pctx_GetDeviceData(const PAGECTX* context);
DWORD pctx_GetChangeFlag(const PAGECTX* context);
BOOL pctx_SetChangeFlag(PAGECTX* context, DWORD flag);
const WORD* pctx_GetChangedIds(const PAGECTX* context);
BOOL pctx_SetChangedIds(PAGECTX* context, WORD* ids); // takes the list
BOOL pctx_IsItemChanged(const PAGECTX* context, WORD settingId);
BOOL pctx_SetChangeInfo(PAGECTX* context, DWORD flag, WORD* ids, const CTRLINFO* record);
CTRLHANDLER pctx_GetHandler(const PAGECTX* context);
// For own handlers: the kind handler of the record being dispatched, run on
// the message (0 without one); the PSN_* code of a WM_NOTIFY (0 for any
// other message); whether the message activates the control (PSN_SETACTIVE
// or the refresh message); a setting of the working pair as a number;
// whether a setting changed in this message (the refresh message's list of
// ids, else the context's own); the UI state of the context's page.
LONG pctx_CallKindHandler(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                          const CTRLINFO* record, const void* extra);
UINT pctx_NotifyCode(UINT message, LPARAM lParam);
BOOL pctx_IsActivation(UINT message, LPARAM lParam);
BOOL pctx_ReadNumber(PAGECTX* context, WORD settingId, DWORD* value);
BOOL pctx_IsChangedNow(const PAGECTX* context, UINT message, LPARAM lParam, WORD settingId);
typedef struct _UISTATE UISTATE;
UISTATE* pctx_GetUIState(const PAGECTX* context);
const CTRLINFO* pctx_GetControl(const PAGECTX* context);
LONG pctx_GetAction(const PAGECTX* context); // -1 without a context
LONG pctx_GetActionResult(const PAGECTX* context);
// Appends ids to the changed-id list, kept ended by 0; FALSE out of memory.
BOOL pctx_AppendChangedIds(PAGECTX* context, const WORD* ids, DWORD count);

// Values, option lists and states through a page context.
BOOL pctx_GetValue(PAGECTX* context, WORD settingId, WORD* type, ULONG_PTR* value);
OPTLIST* pctx_GetOptionList(const PAGECTX* context, WORD settingId);
LPCWSTR pctx_GetOptionListName(const PAGECTX* context, WORD settingId);
// The name of the option holding the setting's current value into out;
// FALSE when the value is not in its list.
BOOL pctx_GetItemName(PAGECTX* context, WORD settingId, LPWSTR out, DWORD room);
BOOL ctl_UpdateListStates(PAGECTX* context, const CTRLINFO* record);
// Constraint states of every setting whose pass mask holds the pass (1
// activation, 2 refresh).
BOOL page_EvalStates(PAGECTX* context, const CTRLINFO* records, DWORD count, WORD pass);
BOOL ctl_GetRange(PAGECTX* context, const CTRLINFO* record, LONG* lowest, LONG* highest);

// Labels: each record's label names its current setting. With no
// changed-id list (activation) every record's; after a refresh those of
// the records of one setting the change touched, and of every record of
// several settings (its current one may have moved with the change). The
// setting that marks no field (PSEUDO_SETTING_CLEAR) hides the label; a
// setting the model lacks leaves the label's text (the template's name) and
// shows it with its control.
void page_ShowLabels(PAGECTX* context, const CTRLINFO* records, DWORD count,
                     const WORD* changedIds);
void page_ApplyLabelState(PAGECTX* context, const CTRLINFO* record, HWND label, WORD state);
// Labels go out of sight with their fields, after activation and refresh:
// a record's label, and a text that shows the state of a field's setting
// (a length's range and unit labels), hide while the field is hidden, also
// when a page's own handler hid it.
void page_HideLabelsOfHidden(PAGECTX* context, const CTRLINFO* records, DWORD count);

// The broadcast, the router and the life of a page.
LONG page_DispatchToControls(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                             const CTRLINFO* records, DWORD count, LONG initial);
LONG page_RefreshControls(PAGECTX* context, const CTRLINFO* records, DWORD count,
                          const WORD* changedIds);
// How many page refreshes ran since the process started (every thread).
ULONGLONG page_GetRefreshCount(void);
// After a routed message: when a record recorded a change, refresh the
// page's records with its changed ids and clear the change.
void page_RefreshIfChanged(PAGECALL* call);
LONG page_Activate(PAGECTX* context, HWND page, UINT message, UINT code, LPARAM lParam,
                   const CTRLINFO* records, DWORD count);
void page_DisableAll(PAGECTX* context, const CTRLINFO* records, DWORD count);
// Controls over settings the model lacks: a record whose stored settings
// (pseudo settings aside) all have no option list, and a button without
// settings of its own whose dialog or sub-sheet opens on a page none of
// whose stored settings the model has. page_DisableAbsent disables each
// such control of a page, and its label, after activation and refresh, so
// no control looks alive that could store nothing.
BOOL ctl_LacksSettings(HWND page, const CTRLINFO* record);
BOOL ctl_OpensAbsentFeature(HWND page, const CTRLINFO* record);
void page_DisableAbsent(PAGECTX* context, const CTRLINFO* records, DWORD count);
LONG page_DoKillActive(HWND page, LONG pageIndex, PAGECALL* call);
LONG page_DoApply(HWND page, LPARAM lParam, LONG pageIndex, PAGECALL* call);
LONG page_DoReset(HWND page, LONG pageIndex, PAGECALL* call);
BOOL sheet_NormalizeSettings(SHEETCTX* sheet);
// Once per sheet at the first set-up: the user's own record (from printer
// data, mode 3) into the working device data, on the device sheet when
// setting 439 is 0, on a document sheet outside the shell's preferences;
// then the pending warnings of the settings, posted to the page (2528) to
// be shown once it is up.
void page_CheckInitialWarnings(SHEETCTX* sheet, HWND page = nullptr);
// 1 no conflict (or settings reverted), 2 a conflict: the page stays.
LONG sheet_CheckSecureMarking(SHEETCTX* sheet, HWND page);

// Slot handlers.
LONG page_RouteToControl(HWND, UINT, WPARAM, LPARAM, LONG, PAGECALL*);
LONG page_OnCommand(HWND, UINT, WPARAM, LPARAM, LONG, PAGECALL*);
LONG page_OnInitDialog(HWND, UINT, WPARAM, LPARAM, LONG, PAGECALL*);
LONG page_OnInitSubPage(HWND, UINT, WPARAM, LPARAM, LONG, PAGECALL*);
LONG page_OnInitModal(HWND, UINT, WPARAM, LPARAM, LONG, PAGECALL*);
LONG page_OnSetActive(HWND, UINT, WPARAM, LPARAM, LONG, PAGECALL*);
LONG page_OnKillActive(HWND, UINT, WPARAM, LPARAM, LONG, PAGECALL*);
LONG page_OnReset(HWND, UINT, WPARAM, LPARAM, LONG, PAGECALL*);
LONG page_OnApply(HWND, UINT, WPARAM, LPARAM, LONG, PAGECALL*);
LONG page_OnWizFinish(HWND, UINT, WPARAM, LPARAM, LONG, PAGECALL*);
LONG page_OnMeasureItem(HWND, UINT, WPARAM, LPARAM, LONG, PAGECALL*);
LONG page_BroadcastPaint(HWND, UINT, WPARAM, LPARAM, LONG, PAGECALL*);
LONG page_OnDestroy(HWND, UINT, WPARAM, LPARAM, LONG, PAGECALL*);
LONG page_QueryIndex(HWND, UINT, WPARAM, LPARAM, LONG, PAGECALL*);
LONG page_ShowPendingWarnings(HWND, UINT, WPARAM, LPARAM, LONG, PAGECALL*);
LONG page_OnCycleValue(HWND, UINT, WPARAM, LPARAM, LONG, PAGECALL*);
LONG page_OnCtlColor(HWND, UINT, WPARAM, LPARAM, LONG, PAGECALL*);

// A sub-sheet over a sub-dialog context: 1 OK, 2 cancelled, -1 an error
// (or no caption).
LONG sheet_RunSubSheet(HWND page, SHEETCTX* sub, const SUBSHEETACTION* action);
// Opens a sub-dialog (type 4) or sub-sheet (type 5) of a button over a new
// context holding copies of the page's settings, and takes its settings
// back when it closes; the dialog's own answer, 0 when nothing opened.
LONG ctl_OpenSubDialog(PAGECTX* context, const CTRLINFO* record, DWORD type, const void* data);
