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
