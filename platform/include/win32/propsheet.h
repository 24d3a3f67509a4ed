// Property sheets. A sheet is a dialog (the frame) holding the buttons OK,
// Cancel, Apply and Help (a wizard: Back, Next, Finish, Cancel and Help),
// with one page (a child dialog built from the page's template) per tab.
// Page handles and frames are handle-table ids. The script chooses tabs by
// index (vast::testing::act::Page); there is no tab control window.
// As with dialogs, the sheet plays the script a test queued for it
// (vast/platform_testing_windows.h); without one it is cancelled.
//
// What the sheet tells its pages (WM_NOTIFY with a PSHNOTIFY from the
// frame; a page answers by returning TRUE with DWLP_MSGRESULT set, a page
// that returns FALSE answered 0):
//   - a page is made when it is first shown (PSP_PREMATURE: at once): its
//     callback's PSPCB_CREATE, then WM_INITDIALOG with a pointer to the
//     sheet's copy of its PROPSHEETPAGEW, then PSN_SETACTIVE;
//   - changing tabs: PSN_KILLACTIVE to the current page (non-zero keeps
//     it), then PSN_SETACTIVE to the new one;
//   - OK: PSN_KILLACTIVE to the current page, then PSN_APPLY with lParam 1
//     to every page made so far, in page order, stopping at a page that
//     answers PSNRET_INVALID (that page is shown) or
//     PSNRET_INVALID_NOCHANGEPAGE: the sheet stays open. Otherwise it closes;
//   - Apply (the button, or PSM_APPLY): the same with lParam 0; the sheet
//     stays open, the Apply button is disabled again and the current page
//     gets PSN_SETACTIVE;
//   - Cancel: PSN_QUERYCANCEL to the current page (non-zero keeps the sheet
//     open), then PSN_RESET to every page made, lParam 0;
//   - Help: PSN_HELP to the current page;
//   - a wizard's Next and Back: PSN_WIZNEXT or PSN_WIZBACK (-1 stays, a
//     template id goes to that page, 0 to the next or previous page), then
//     the change of tabs; Finish: PSN_WIZFINISH (non-zero keeps it open).
//     PSM_SETWIZBUTTONS enables Back, Next and Finish (Finish shows in
//     place of Next).
// PSM_CHANGED enables Apply (id 0x3021) — under PSH_NOAPPLYNOW that button
// exists but stays hidden. PropertySheetW answers 1 when OK or Finish
// closed the sheet or an Apply succeeded before, else 0, and -1 when it
// cannot open (a header or page of no known size, no pages, more than
// MAXPROPPAGES, PSH_MODELESS: not supported).
//
// PROPSHEETPAGEW and PROPSHEETHEADERW take this build's sizes and the
// 32-bit sizes of their versions (pages 40, 48, 52, 56; headers 40, 52): an
// array of pages whose size is a 32-bit one is stepped by this build's
// sizeof(PROPSHEETPAGEW), since no such array can hold 32-bit records.
#pragma once

#include "win32/base.h"
#include "win32/window.h"

struct _PSP;
typedef struct _PSP* HPROPSHEETPAGE;
struct _PROPSHEETPAGEW;
typedef UINT(CALLBACK* LPFNPSPCALLBACKW)(HWND hwnd, UINT uMsg, struct _PROPSHEETPAGEW* ppsp);
typedef int(CALLBACK* PFNPROPSHEETCALLBACK)(HWND hwnd, UINT uMsg, LPARAM lParam);

#define PSP_DEFAULT           0x00000000
#define PSP_DLGINDIRECT       0x00000001
#define PSP_USEHICON          0x00000002
#define PSP_USEICONID         0x00000004
#define PSP_USETITLE          0x00000008
#define PSP_RTLREADING        0x00000010
#define PSP_HASHELP           0x00000020
#define PSP_USEREFPARENT      0x00000040
#define PSP_USECALLBACK       0x00000080
#define PSP_PREMATURE         0x00000400
#define PSP_HIDEHEADER        0x00000800
#define PSP_USEHEADERTITLE    0x00001000
#define PSP_USEHEADERSUBTITLE 0x00002000

#define PSPCB_ADDREF  0
#define PSPCB_RELEASE 1
#define PSPCB_CREATE  2

typedef struct _PROPSHEETPAGEW {
    DWORD dwSize;
    DWORD dwFlags;
    HINSTANCE hInstance;
    union {
        LPCWSTR pszTemplate;
        const void* pResource; // PSP_DLGINDIRECT: not supported (no size to check)
    };
    union {
        HANDLE hIcon;
        LPCWSTR pszIcon;
    };
    LPCWSTR pszTitle;
    DLGPROC pfnDlgProc;
    LPARAM lParam;
    LPFNPSPCALLBACKW pfnCallback;
    UINT* pcRefParent;
    LPCWSTR pszHeaderTitle;
    LPCWSTR pszHeaderSubTitle;
    HANDLE hActCtx;
} PROPSHEETPAGEW, *LPPROPSHEETPAGEW;
typedef const PROPSHEETPAGEW* LPCPROPSHEETPAGEW;

#define PSH_DEFAULT           0x00000000
#define PSH_PROPTITLE         0x00000001
#define PSH_USEHICON          0x00000002
#define PSH_USEICONID         0x00000004
#define PSH_PROPSHEETPAGE     0x00000008
#define PSH_WIZARDHASFINISH   0x00000010
#define PSH_WIZARD            0x00000020
#define PSH_USEPSTARTPAGE     0x00000040
#define PSH_NOAPPLYNOW        0x00000080
#define PSH_USECALLBACK       0x00000100
#define PSH_HASHELP           0x00000200
#define PSH_MODELESS          0x00000400
#define PSH_RTLREADING        0x00000800
#define PSH_WIZARDCONTEXTHELP 0x00001000
#define PSH_NOCONTEXTHELP     0x02000000

#define PSCB_INITIALIZED  1
#define PSCB_PRECREATE    2

typedef struct _PROPSHEETHEADERW {
    DWORD dwSize;
    DWORD dwFlags;
    HWND hwndParent;
    HINSTANCE hInstance;
    union {
        HANDLE hIcon;
        LPCWSTR pszIcon;
    };
    LPCWSTR pszCaption;
    UINT nPages;
    union {
        UINT nStartPage;
        LPCWSTR pStartPage; // PSH_USEPSTARTPAGE: the start page's title
    };
    union {
        LPCPROPSHEETPAGEW ppsp;
        HPROPSHEETPAGE* phpage;
    };
    PFNPROPSHEETCALLBACK pfnCallback;
    union {
        HANDLE hbmWatermark;
        LPCWSTR pszbmWatermark;
    };
    HANDLE hplWatermark;
    union {
        HANDLE hbmHeader;
        LPCWSTR pszbmHeader;
    };
} PROPSHEETHEADERW, *LPPROPSHEETHEADERW;
typedef const PROPSHEETHEADERW* LPCPROPSHEETHEADERW;

typedef struct _PSHNOTIFY {
    NMHDR hdr;
    LPARAM lParam;
} PSHNOTIFY, *LPPSHNOTIFY;

#define PSN_FIRST          (0U - 200U)
#define PSN_SETACTIVE      (PSN_FIRST - 0)
#define PSN_KILLACTIVE     (PSN_FIRST - 1)
#define PSN_APPLY          (PSN_FIRST - 2)
#define PSN_RESET          (PSN_FIRST - 3)
#define PSN_HELP           (PSN_FIRST - 5)
#define PSN_WIZBACK        (PSN_FIRST - 6)
#define PSN_WIZNEXT        (PSN_FIRST - 7)
#define PSN_WIZFINISH      (PSN_FIRST - 8)
#define PSN_QUERYCANCEL    (PSN_FIRST - 9)

#define PSNRET_NOERROR              0
#define PSNRET_INVALID              1
#define PSNRET_INVALID_NOCHANGEPAGE 2

#define PSM_SETCURSEL          (WM_USER + 101)
#define PSM_REMOVEPAGE         (WM_USER + 102)
#define PSM_ADDPAGE            (WM_USER + 103)
#define PSM_CHANGED            (WM_USER + 104)
#define PSM_RESTARTWINDOWS     (WM_USER + 105)
#define PSM_REBOOTSYSTEM       (WM_USER + 106)
#define PSM_CANCELTOCLOSE      (WM_USER + 107)
#define PSM_QUERYSIBLINGS      (WM_USER + 108)
#define PSM_UNCHANGED          (WM_USER + 109)
#define PSM_APPLY              (WM_USER + 110)
#define PSM_SETWIZBUTTONS      (WM_USER + 112)
#define PSM_PRESSBUTTON        (WM_USER + 113)
#define PSM_SETCURSELID        (WM_USER + 114)
#define PSM_GETTABCONTROL      (WM_USER + 116)
#define PSM_ISDIALOGMESSAGE    (WM_USER + 117)
#define PSM_GETCURRENTPAGEHWND (WM_USER + 118)
#define PSM_SETTITLEW          (WM_USER + 120)
#define PSM_SETFINISHTEXTW     (WM_USER + 121)
#define PSM_HWNDTOINDEX        (WM_USER + 129)
#define PSM_INDEXTOHWND        (WM_USER + 130)
#define PSM_PAGETOINDEX        (WM_USER + 131)
#define PSM_INDEXTOPAGE        (WM_USER + 132)
#define PSM_IDTOINDEX          (WM_USER + 133)
#define PSM_INDEXTOID          (WM_USER + 134)
#define PSM_GETRESULT          (WM_USER + 135)

#define PSWIZB_BACK           0x00000001
#define PSWIZB_NEXT           0x00000002
#define PSWIZB_FINISH         0x00000004
#define PSWIZB_DISABLEDFINISH 0x00000008

#define PSBTN_BACK     0
#define PSBTN_NEXT     1
#define PSBTN_FINISH   2
#define PSBTN_OK       3
#define PSBTN_APPLYNOW 4
#define PSBTN_CANCEL   5
#define PSBTN_HELP     6

#define ID_PSRESTARTWINDOWS 0x2
#define ID_PSREBOOTSYSTEM   (ID_PSRESTARTWINDOWS | 0x1)
#define MAXPROPPAGES        100

// The ids of the frame's own controls (Windows gives them these values;
// its headers do not name them). OK, Cancel and Help are IDOK, IDCANCEL and
// IDHELP.
#define PSID_APPLYNOW   0x3021
#define PSID_BACK       0x3023
#define PSID_NEXT       0x3024
#define PSID_FINISH     0x3025

// Copies the page record (and its texts); the page's callback gets
// PSPCB_ADDREF. Null with ERROR_INVALID_PARAMETER for a size of no version
// or PSP_DLGINDIRECT.
VAST_EXPORT HPROPSHEETPAGE WINAPI CreatePropertySheetPageW(LPCPROPSHEETPAGEW constPropSheetPagePointer);
// For a page no sheet took; the page's callback gets PSPCB_RELEASE.
VAST_EXPORT BOOL WINAPI DestroyPropertySheetPage(HPROPSHEETPAGE hPSPage);
// Runs the sheet (modal), playing the script queued for it, and destroys
// its pages when it closes.
VAST_EXPORT INT_PTR WINAPI PropertySheetW(LPCPROPSHEETHEADERW lppsph);
