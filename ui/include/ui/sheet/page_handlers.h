// The own handlers of the main and layout pages (pages 1 and 2) and of the
// two dialogs the main page opens for paper and colour options (pages 53
// and 54): the copies and zoom edits, the finishing, variant and device
// tool buttons, the output-paper list with its two label sets, the two
// confirmation buttons, and the layout page's dialog procedure.
#pragma once

#include "ui/sheet/controls.h"
#include "ui/sheet/dispatch.h"
#include "win32.h"

// Control ids the handlers reach besides their own records.
#define PAGE_ID_ZOOM_EDIT     1010 // page 2: the zoom (setting 263)
#define PAGE_ID_MANUAL_ZOOM   1184 // page 2: the manual-zoom check box (setting 1281)
#define PAGE_ID_OUTPUT_LIST   1016 // pages 1 (580) and 53: the output paper (setting 265)
#define PAGE_ID_DEVICE_TOOL   3831 // page 1: status monitor or web page

// Model flags the handlers test (capability bits).
#define PAGE_CAP_EDIT_FOCUS 0xFFFF002Eu // -65490: buttons set the edit-focus flag
#define PAGE_CAP_WEB_PAGE   0xFFFF0032u // -65486: 3831 opens the web page, no status monitor

// Record handlers (CTRLHANDLER).
LONG ctl_CopiesEditProc(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                        const CTRLINFO* record, const void* extra);
LONG ctl_ZoomEditProc(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                      const CTRLINFO* record, const void* extra);
LONG ctl_FinishingButtonProc(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                             const CTRLINFO* record, const void* extra);
// The extra data is an array of three button records, one per model
// variant (uis_GetModelVariant), each with its own action.
LONG ctl_VariantButtonProc(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                           const CTRLINFO* record, const void* extra);
LONG ctl_OutputPaperComboProc(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                              const CTRLINFO* record, const void* extra);
LONG ctl_ConfirmFirstButtonProc(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                                const CTRLINFO* record, const void* extra);
LONG ctl_ConfirmSecondButtonProc(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                                 const CTRLINFO* record, const void* extra);
LONG ctl_DeviceToolButtonProc(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                              const CTRLINFO* record, const void* extra);

// Asks (message `messageId` with the setting's list name and the value's
// name) before setting `settingId` to `value`, then selects it in list
// `controlId` and reloads that list's values. 1 done, declined or nothing
// to do (the value not allowed or already set), 0 when the value is not in
// the setting's list or the page cannot be reached.
LONG ctl_ConfirmValueChange(PAGECTX* context, const CTRLINFO* record, WORD settingId,
                            LONG controlId, ULONG_PTR value, LONG messageId);
// Keeps the zoom in line with the manual-zoom flag: manual on, a refresh
// that changed the flag sets 100; manual off (control normal or read-only)
// sets the zoom that fits the paper to the output paper through the change
// path. FALSE when the control's value entry cannot be reached or the
// change fails.
BOOL ctl_ZoomSyncWithManualFlag(PAGECTX* context, UINT message, const CTRLINFO* record);
// Drops every use of the setting's cached option list and takes as many
// again, so the list is built afresh with the same use count. 0 on failure
// (nothing cached counts as done: 1).
LONG opt_RebuildCachedList(PAGECTX* context, WORD settingId);
// TRUE for exactly "LPT1:".."LPT3:", "COM1:".."COM4:", "FILE:" and
// "XPSPort:" (case counts).
BOOL ui_IsLocalPort(LPCWSTR port);
// Decimal digits of a positive number (1 for 0 and below): the copies
// edit's text limit for its range's highest value.
DWORD ui_DecimalDigits(LONG value);

// The dialog procedures of the main and layout pages, and their two slot
// hooks: the settings-summary tooltips are made after the standard set-up
// and placed before each activation.
INT_PTR CALLBACK main_PageProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK dlg_LayoutPageProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LONG page_LayoutInitHook(HWND page, UINT message, WPARAM wParam, LPARAM lParam, LONG pageIndex,
                         PAGECALL* call);
LONG page_LayoutSetActiveHook(HWND page, UINT message, WPARAM wParam, LPARAM lParam,
                              LONG pageIndex, PAGECALL* call);
