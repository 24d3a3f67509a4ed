// The common property-sheet UI ("compstui.dll", the platform library
// itself): CommonPropertySheetUIW runs a property sheet whose pages the
// caller's PROPSHEETUI function adds, as Windows' compstui does:
//
//   1. the function gets PROPSHEETUI_REASON_INIT (lParam: the caller's) and
//      adds its pages with pfnComPropSheet (CPSFUNC_ADD_HPROPSHEETPAGE,
//      CPSFUNC_ADD_PROPSHEETPAGEW, or a group of its own with
//      CPSFUNC_ADD_PFNPROPSHEETUIW, whose function gets INIT in turn); an
//      answer below 1 fails the sheet: DESTROY (lParam 0) follows at once
//      and CommonPropertySheetUIW answers ERR_CPSUI_GETLASTERROR;
//   2. PROPSHEETUI_REASON_GET_INFO_HEADER (lParam: a PROPSHEETUI_INFO_HEADER)
//      gives the frame's title, icon and flags: PSUIHDRF_NOAPPLYNOW leaves
//      the sheet without a shown Apply button, PSUIHDRF_PROPTITLE makes the
//      title "<pTitle> Properties", PSUIHDRF_EXACT_PTITLE takes pTitle as it
//      stands (a test may set the frame's title and module,
//      vast/platform_testing_windows.h);
//   3. the sheet runs (win32/propsheet.h); a page that reports its result
//      (CPSFUNC_SET_RESULT with the handle compstui gave the page, or null
//      for the caller's group) has compstui call the functions of that page's
//      group and of every group above it, the nearest first, with
//      PROPSHEETUI_REASON_SET_RESULT and a SETRESULT_INFO holding the handle
//      and the result, until one answers below 1; ComPropSheet answers how
//      many were called (-1 for a handle that is no page or group);
//   4. when the sheet closes every function gets PROPSHEETUI_REASON_DESTROY
//      (lParam 1), the most recently added first, and
//      CommonPropertySheetUIW stores the caller's function's Result in
//      *pResult and answers CPSUI_OK when OK closed the sheet or an Apply
//      succeeded, else CPSUI_CANCEL (CPSUI_RESTARTWINDOWS or
//      CPSUI_REBOOTSYSTEM when a page asked for them).
// Of the other functions CPSFUNC_GET_PAGECOUNT and CPSFUNC_SET_HSTARTPAGE
// work; the rest answer 0 with ERROR_NOT_SUPPORTED.
// Handles compstui gives are handle-table ids. A page compstui refuses (more
// than MAXPROPPAGES, or refused by a test) is destroyed and the add answers
// 0. The treeview pages of compstui's own (CPSFUNC_ADD_PCOMPROPSHEETUIW) are
// not offered.
#pragma once

#include "win32/base.h"
#include "win32/propsheet.h"
#include "win32/window.h"

#define PROPSHEETUI_INFO_VERSION 0x0100
#define PSUIINFO_UNICODE         0x0001

#define PROPSHEETUI_REASON_INIT            0
#define PROPSHEETUI_REASON_GET_INFO_HEADER 1
#define PROPSHEETUI_REASON_DESTROY         2
#define PROPSHEETUI_REASON_SET_RESULT      3
#define PROPSHEETUI_REASON_GET_ICON        4

typedef LONG_PTR(CALLBACK* PFNCOMPROPSHEET)(HANDLE hComPropSheet, UINT Function, LPARAM lParam1,
                                            LPARAM lParam2);

typedef struct _PROPSHEETUI_INFO {
    WORD cbSize;
    WORD Version;
    WORD Flags;
    WORD Reason;
    HANDLE hComPropSheet;
    PFNCOMPROPSHEET pfnComPropSheet;
    LPARAM lParamInit;
    ULONG_PTR UserData;
    ULONG_PTR Result;
} PROPSHEETUI_INFO, *PPROPSHEETUI_INFO;

typedef LONG(CALLBACK* PFNPROPSHEETUI)(PPROPSHEETUI_INFO pPSUIInfo, LPARAM lParam);

#define PSUIHDRF_OBSOLETE     0x0001
#define PSUIHDRF_NOAPPLYNOW   0x0002
#define PSUIHDRF_PROPTITLE    0x0004
#define PSUIHDRF_USEHICON     0x0008
#define PSUIHDRF_DEFTITLE     0x0010
#define PSUIHDRF_EXACT_PTITLE 0x0020

typedef struct _PROPSHEETUI_INFO_HEADER {
    WORD cbSize;
    WORD Flags;
    LPWSTR pTitle;
    HWND hWndParent;
    HINSTANCE hInst;
    union {
        HANDLE hIcon;
        ULONG_PTR IconID;
    };
} PROPSHEETUI_INFO_HEADER, *PPROPSHEETUI_INFO_HEADER;

typedef struct _SETRESULT_INFO {
    WORD cbSize;
    WORD wReserved;
    HANDLE hSetResult;
    LRESULT Result;
} SETRESULT_INFO, *PSETRESULT_INFO;

#define CPSFUNC_ADD_HPROPSHEETPAGE     0
#define CPSFUNC_ADD_PROPSHEETPAGEW     1
#define CPSFUNC_ADD_PCOMPROPSHEETUIA   2
#define CPSFUNC_ADD_PCOMPROPSHEETUIW   3
#define CPSFUNC_ADD_PFNPROPSHEETUIA    4
#define CPSFUNC_ADD_PFNPROPSHEETUIW    5
#define CPSFUNC_DELETE_HCOMPROPSHEET   6
#define CPSFUNC_SET_HSTARTPAGE         7
#define CPSFUNC_GET_PAGECOUNT          8
#define CPSFUNC_SET_RESULT             9
#define CPSFUNC_GET_HPSUIPAGES         10
#define CPSFUNC_LOAD_CPSUI_STRINGA     11
#define CPSFUNC_LOAD_CPSUI_STRINGW     12
#define CPSFUNC_LOAD_CPSUI_ICON        13
#define CPSFUNC_GET_PFNPROPSHEETUI_ICON 14
#define CPSFUNC_ADD_PROPSHEETPAGEA     15
#define CPSFUNC_INSERT_PSUIPAGEA       16
#define CPSFUNC_INSERT_PSUIPAGEW       17
#define CPSFUNC_SET_PSUIPAGE_TITLEA    18
#define CPSFUNC_SET_PSUIPAGE_TITLEW    19
#define CPSFUNC_SET_PSUIPAGE_ICON      20
#define CPSFUNC_SET_DATABLOCK          21
#define CPSFUNC_QUERY_DATABLOCK        22
#define CPSFUNC_SET_DMPUB_HIDEBITS     23
#define CPSFUNC_IGNORE_CPSUI_PSN_APPLY 24
#define CPSFUNC_DO_APPLY_CPSUI         25
#define CPSFUNC_SET_FUSION_CONTEXT     26

#define CPSUI_CANCEL         0
#define CPSUI_OK             1
#define CPSUI_RESTARTWINDOWS 2
#define CPSUI_REBOOTSYSTEM   3

#define ERR_CPSUI_GETLASTERROR          (-1)
#define ERR_CPSUI_ALLOCMEM_FAILED       (-2)
#define ERR_CPSUI_INVALID_PDATA         (-3)
#define ERR_CPSUI_INVALID_LPARAM        (-4)
#define ERR_CPSUI_NULL_HINST            (-5)
#define ERR_CPSUI_NULL_CALLERNAME       (-6)
#define ERR_CPSUI_NULL_OPTITEMNAME      (-7)
#define ERR_CPSUI_NO_PROPSHEETPAGE      (-8)
#define ERR_CPSUI_TOO_MANY_PROPSHEETPAGES (-9)
#define ERR_CPSUI_CREATEPROPPAGE_FAILED (-10)

// Answers CPSUI_OK and the rest above; ERR_CPSUI_GETLASTERROR for a null
// function or when the sheet cannot open (the functions got DESTROY).
VAST_EXPORT LONG WINAPI CommonPropertySheetUIW(HWND hWndOwner, PFNPROPSHEETUI pfnPropSheetUI,
                                               LPARAM lParam, LPDWORD pResult);
