// Windows and their messages. Nothing is shown: a window is a record in the
// handle table (so an HWND fits a 32-bit field) with its class, id, parent,
// owner, text, rectangle, font, styles and the state of its kind, and it
// gets exactly the messages Windows would send it. Messages sent with
// SendMessageW run at once; posted ones wait in the queue of the thread that
// made the window until the thread pumps it (a modal dialog pumps after each
// step of its script, vast/platform_testing_windows.h). Timers run on the
// platform's clock: a due timer's WM_TIMER is posted when the queue is
// pumped, at most one per timer and pump.
//
// Each thread has its own queue, focus and cursor, as on Windows. A window
// destroyed inside one of its own message handlers stays readable until the
// handler returns; every message sent to it afterwards fails (0, with
// ERROR_INVALID_WINDOW_HANDLE), and so does every call that names it.
//
// The focus: SetFocus moves it first and then tells the loser
// (WM_KILLFOCUS, so an edit's parent gets EN_KILLFOCUS and a combo box's
// CBN_KILLFOCUS while GetFocus already answers the gainer) and then the
// gainer (WM_SETFOCUS). Coordinates are pixels; the screen is 1024 x 768
// at 96 dots an inch, and a top-level window's rectangle is in screen
// coordinates. Windows have no frames: a window's client area is its whole
// rectangle, less the width of its own scroll bars when they are shown.
#pragma once

#include <cstddef>

#include "win32/base.h"

typedef LRESULT(CALLBACK* WNDPROC)(HWND, UINT, WPARAM, LPARAM);
typedef void(CALLBACK* TIMERPROC)(HWND, UINT, UINT_PTR, DWORD);
typedef HANDLE HMENU;
typedef INT_PTR(CALLBACK* DLGPROC)(HWND, UINT, WPARAM, LPARAM);

// --- Messages -----------------------------------------------------------------------
#define WM_NULL             0x0000
#define WM_CREATE           0x0001
#define WM_DESTROY          0x0002
#define WM_MOVE             0x0003
#define WM_SIZE             0x0005
#define WM_ACTIVATE         0x0006
#define WM_SETFOCUS         0x0007
#define WM_KILLFOCUS        0x0008
#define WM_ENABLE           0x000A
#define WM_SETREDRAW        0x000B
#define WM_SETTEXT          0x000C
#define WM_GETTEXT          0x000D
#define WM_GETTEXTLENGTH    0x000E
#define WM_PAINT            0x000F
#define WM_CLOSE            0x0010
#define WM_ERASEBKGND       0x0014
#define WM_SHOWWINDOW       0x0018
#define WM_CTLCOLOR         0x0019
#define WM_SETCURSOR        0x0020
#define WM_DRAWITEM         0x002B
#define WM_MEASUREITEM      0x002C
#define WM_DELETEITEM       0x002D
#define WM_VKEYTOITEM       0x002E
#define WM_CHARTOITEM       0x002F
#define WM_SETFONT          0x0030
#define WM_GETFONT          0x0031
#define WM_NEXTDLGCTL       0x0028
#define WM_COMPAREITEM      0x0039
#define WM_WINDOWPOSCHANGED 0x0047
#define WM_NOTIFY           0x004E
#define WM_HELP             0x0053
#define WM_CONTEXTMENU      0x007B
#define WM_STYLECHANGED     0x007D
#define WM_NCCREATE         0x0081
#define WM_NCDESTROY        0x0082
#define WM_GETDLGCODE       0x0087
#define WM_KEYDOWN          0x0100
#define WM_KEYUP            0x0101
#define WM_CHAR             0x0102
#define WM_INITDIALOG       0x0110
#define WM_COMMAND          0x0111
#define WM_SYSCOMMAND       0x0112
#define WM_TIMER            0x0113
#define WM_HSCROLL          0x0114
#define WM_VSCROLL          0x0115
#define WM_CTLCOLORMSGBOX   0x0132
#define WM_CTLCOLOREDIT     0x0133
#define WM_CTLCOLORLISTBOX  0x0134
#define WM_CTLCOLORBTN      0x0135
#define WM_CTLCOLORDLG      0x0136
#define WM_CTLCOLORSCROLLBAR 0x0137
#define WM_CTLCOLORSTATIC   0x0138
#define WM_MOUSEMOVE        0x0200
#define WM_LBUTTONDOWN      0x0201
#define WM_LBUTTONUP        0x0202
#define WM_LBUTTONDBLCLK    0x0203
#define WM_RBUTTONDOWN      0x0204
#define WM_RBUTTONUP        0x0205
#define WM_MOUSEWHEEL       0x020A
#define WM_CUT              0x0300
#define WM_COPY             0x0301
#define WM_PASTE            0x0302
#define WM_CLEAR            0x0303
#define WM_UNDO             0x0304
#define WM_QUERYNEWPALETTE  0x030F
#define WM_PALETTECHANGED   0x0311
#define WM_USER             0x0400
#define WM_APP              0x8000

// WM_ACTIVATE, WM_SIZE.
#define WA_INACTIVE    0
#define WA_ACTIVE      1
#define SIZE_RESTORED  0

// Mouse key flags of the mouse messages.
#define MK_LBUTTON 0x0001
#define MK_RBUTTON 0x0002
#define MK_SHIFT   0x0004
#define MK_CONTROL 0x0008

#define MAKEWPARAM(l, h)   ((WPARAM)(DWORD)MAKELONG(l, h))
#define MAKELPARAM(l, h)   ((LPARAM)(DWORD)MAKELONG(l, h))
#define MAKELRESULT(l, h)  ((LRESULT)(DWORD)MAKELONG(l, h))
#define GET_X_LPARAM(lp)   ((int)(short)LOWORD(lp))
#define GET_Y_LPARAM(lp)   ((int)(short)HIWORD(lp))
// WM_MOUSEWHEEL: the wheel's turn in the high word of wParam, a notch
// being WHEEL_DELTA (forwards, away from the user, positive).
#define WHEEL_DELTA                 120
#define GET_WHEEL_DELTA_WPARAM(wp)  ((short)HIWORD(wp))

// --- Styles ---------------------------------------------------------------------------
#define WS_OVERLAPPED   0x00000000u
#define WS_POPUP        0x80000000u
#define WS_CHILD        0x40000000u
#define WS_MINIMIZE     0x20000000u
#define WS_VISIBLE      0x10000000u
#define WS_DISABLED     0x08000000u
#define WS_CLIPSIBLINGS 0x04000000u
#define WS_CLIPCHILDREN 0x02000000u
#define WS_MAXIMIZE     0x01000000u
#define WS_CAPTION      0x00C00000u
#define WS_BORDER       0x00800000u
#define WS_DLGFRAME     0x00400000u
#define WS_VSCROLL      0x00200000u
#define WS_HSCROLL      0x00100000u
#define WS_SYSMENU      0x00080000u
#define WS_THICKFRAME   0x00040000u
#define WS_GROUP        0x00020000u
#define WS_TABSTOP      0x00010000u
#define WS_MINIMIZEBOX  0x00020000u
#define WS_MAXIMIZEBOX  0x00010000u
#define WS_OVERLAPPEDWINDOW                                                                        \
    (WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX)

#define WS_EX_DLGMODALFRAME    0x00000001u
#define WS_EX_NOPARENTNOTIFY   0x00000004u
#define WS_EX_TOPMOST          0x00000008u
#define WS_EX_TRANSPARENT      0x00000020u
#define WS_EX_TOOLWINDOW       0x00000080u
#define WS_EX_WINDOWEDGE       0x00000100u
#define WS_EX_CLIENTEDGE       0x00000200u
#define WS_EX_CONTEXTHELP      0x00000400u
#define WS_EX_RIGHT            0x00001000u
#define WS_EX_RTLREADING       0x00002000u
#define WS_EX_LEFTSCROLLBAR    0x00004000u
#define WS_EX_CONTROLPARENT    0x00010000u
#define WS_EX_STATICEDGE       0x00020000u
#define WS_EX_NOINHERITLAYOUT  0x00100000u
#define WS_EX_LAYOUTRTL        0x00400000u

#define CW_USEDEFAULT ((int)0x80000000)

// --- Window records -------------------------------------------------------------------
typedef struct tagCREATESTRUCTW {
    LPVOID lpCreateParams;
    HINSTANCE hInstance;
    HMENU hMenu; // a child's id
    HWND hwndParent;
    int cy, cx, y, x;
    LONG style;
    LPCWSTR lpszName;
    LPCWSTR lpszClass;
    DWORD dwExStyle;
} CREATESTRUCTW, *LPCREATESTRUCTW;

// The header of every WM_NOTIFY.
typedef struct tagNMHDR {
    HWND hwndFrom;
    UINT_PTR idFrom;
    UINT code;
} NMHDR, *LPNMHDR;

// WM_STYLECHANGED's record (wParam: GWL_STYLE or GWL_EXSTYLE).
typedef struct tagSTYLESTRUCT {
    DWORD styleOld;
    DWORD styleNew;
} STYLESTRUCT, *LPSTYLESTRUCT;

typedef struct tagMSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
} MSG, *PMSG, *LPMSG;

// WM_HELP's record. Callers may give the 32-bit size (28) in cbSize as
// well; the record in memory is always this build's.
#define HELPINFO_WINDOW   0x0001
#define HELPINFO_MENUITEM 0x0002
typedef struct tagHELPINFO {
    UINT cbSize;
    int iContextType;
    int iCtrlId;
    HANDLE hItemHandle;
    DWORD_PTR dwContextId;
    POINT MousePos;
} HELPINFO, *LPHELPINFO;
// This build's layout (64-bit Windows'); 32-bit callers' records are 28
// bytes, with the handle at 12, the context id at 16 and the point at 20.
static_assert(sizeof(HELPINFO) == 40 && offsetof(HELPINFO, iContextType) == 4 &&
              offsetof(HELPINFO, iCtrlId) == 8 && offsetof(HELPINFO, hItemHandle) == 16 &&
              offsetof(HELPINFO, dwContextId) == 24 && offsetof(HELPINFO, MousePos) == 32);

// Owner drawing (WM_MEASUREITEM, WM_DRAWITEM). itemID is (UINT)-1 for an
// empty list or a combo box's selection field without a selection.
#define ODT_MENU     1
#define ODT_LISTBOX  2
#define ODT_COMBOBOX 3
#define ODT_BUTTON   4
#define ODT_STATIC   5
#define ODA_DRAWENTIRE 0x0001
#define ODA_SELECT     0x0002
#define ODA_FOCUS      0x0004
#define ODS_SELECTED     0x0001
#define ODS_GRAYED       0x0002
#define ODS_DISABLED     0x0004
#define ODS_CHECKED      0x0008
#define ODS_FOCUS        0x0010
#define ODS_DEFAULT      0x0020
#define ODS_COMBOBOXEDIT 0x1000
typedef struct tagMEASUREITEMSTRUCT {
    UINT CtlType;
    UINT CtlID;
    UINT itemID;
    UINT itemWidth;
    UINT itemHeight;
    ULONG_PTR itemData;
} MEASUREITEMSTRUCT, *LPMEASUREITEMSTRUCT;
typedef struct tagDRAWITEMSTRUCT {
    UINT CtlType;
    UINT CtlID;
    UINT itemID;
    UINT itemAction;
    UINT itemState;
    HWND hwndItem;
    HDC hDC;
    RECT rcItem;
    ULONG_PTR itemData;
} DRAWITEMSTRUCT, *LPDRAWITEMSTRUCT;

typedef struct tagPAINTSTRUCT {
    HDC hdc;
    BOOL fErase;
    RECT rcPaint;
    BOOL fRestore;
    BOOL fIncUpdate;
    BYTE rgbReserved[32];
} PAINTSTRUCT, *LPPAINTSTRUCT;

// --- Classes ------------------------------------------------------------------------------
typedef struct tagWNDCLASSW {
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HANDLE hIcon;
    HANDLE hCursor;
    HANDLE hbrBackground;
    LPCWSTR lpszMenuName;
    LPCWSTR lpszClassName;
} WNDCLASSW, *LPWNDCLASSW;
// A class of the program's own: its name and procedure are kept (extra
// bytes, icons and brushes are not). A name already known fails with
// ERROR_CLASS_ALREADY_EXISTS.
VAST_EXPORT ATOM WINAPI RegisterClassW(const WNDCLASSW* lpWndClass);
VAST_EXPORT BOOL WINAPI UnregisterClassW(LPCWSTR lpClassName, HINSTANCE hInstance);

// --- Creating and destroying ------------------------------------------------------------
// The classes are the program's own (RegisterClassW), "#32770" (dialogs)
// and the controls of win32/controls.h, by name in any case. Unknown classes
// fail with ERROR_CANNOT_FIND_WND_CLASS. `hMenu` is a child's id.
VAST_EXPORT HWND WINAPI CreateWindowExW(DWORD dwExStyle, LPCWSTR lpClassName, LPCWSTR lpWindowName,
                                        DWORD dwStyle, int X, int Y, int nWidth, int nHeight,
                                        HWND hWndParent, HMENU hMenu, HINSTANCE hInstance,
                                        LPVOID lpParam);
// Sends WM_DESTROY to the window and then to its children (and first
// destroys the windows it owns), then WM_NCDESTROY to the children and to
// the window; the handles are gone afterwards.
VAST_EXPORT BOOL WINAPI DestroyWindow(HWND hWnd);
VAST_EXPORT BOOL WINAPI IsWindow(HWND hWnd);

// --- Messages ------------------------------------------------------------------------------
VAST_EXPORT LRESULT WINAPI SendMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
// Queues a message for the window's thread (a null window: for the thread).
VAST_EXPORT BOOL WINAPI PostMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
// Takes the next queued message (posted, or a due WM_TIMER) with PM_REMOVE;
// FALSE when there is none.
#define PM_NOREMOVE 0x0000
#define PM_REMOVE   0x0001
VAST_EXPORT BOOL WINAPI PeekMessageW(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin,
                                     UINT wMsgFilterMax, UINT wRemoveMsg);
// Calls the window procedure of a queued message (a WM_TIMER with a timer
// procedure calls that procedure instead).
VAST_EXPORT LRESULT WINAPI DispatchMessageW(const MSG* lpMsg);
VAST_EXPORT LRESULT WINAPI CallWindowProcW(WNDPROC lpPrevWndFunc, HWND hWnd, UINT Msg,
                                           WPARAM wParam, LPARAM lParam);
// The default handling: WM_SETTEXT, WM_GETTEXT, WM_SETFONT, WM_GETFONT, the
// painting messages, WM_CLOSE (destroys the window), and WM_HELP,
// WM_CONTEXTMENU and the mouse-wheel messages passed on to the parent of a
// child window.
VAST_EXPORT LRESULT WINAPI DefWindowProcW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);

// --- Window values ----------------------------------------------------------------------
#define GWL_STYLE      (-16)
#define GWL_EXSTYLE    (-20)
#define GWLP_WNDPROC   (-4)
#define GWLP_HINSTANCE (-6)
#define GWLP_HWNDPARENT (-8)
#define GWLP_USERDATA  (-21)
#define GWLP_ID        (-12)
// A dialog's own values (the byte offsets Windows uses for them).
#define DWLP_MSGRESULT 0
#define DWLP_DLGPROC   (DWLP_MSGRESULT + (int)sizeof(LRESULT))
#define DWLP_USER      (DWLP_DLGPROC + (int)sizeof(DLGPROC))

// Setting GWL_STYLE or GWL_EXSTYLE sends WM_STYLECHANGED; GWLP_WNDPROC
// subclasses the window (its old procedure is answered, for
// CallWindowProcW). Index errors fail with ERROR_INVALID_INDEX.
VAST_EXPORT LONG_PTR WINAPI GetWindowLongPtrW(HWND hWnd, int nIndex);
VAST_EXPORT LONG_PTR WINAPI SetWindowLongPtrW(HWND hWnd, int nIndex, LONG_PTR dwNewLong);
VAST_EXPORT LONG WINAPI GetWindowLongW(HWND hWnd, int nIndex);
VAST_EXPORT LONG WINAPI SetWindowLongW(HWND hWnd, int nIndex, LONG dwNewLong);

// Properties: a text names one (any case), or an atom (MAKEINTATOM).
#define MAKEINTATOM(i) ((LPWSTR)((ULONG_PTR)((WORD)(i))))
VAST_EXPORT BOOL WINAPI SetPropW(HWND hWnd, LPCWSTR lpString, HANDLE hData);
VAST_EXPORT HANDLE WINAPI GetPropW(HWND hWnd, LPCWSTR lpString);
VAST_EXPORT HANDLE WINAPI RemovePropW(HWND hWnd, LPCWSTR lpString);

// --- Relations ----------------------------------------------------------------------------
// A child's parent, a popup's owner, else null.
VAST_EXPORT HWND WINAPI GetParent(HWND hWnd);
#define GW_HWNDFIRST 0
#define GW_HWNDLAST  1
#define GW_HWNDNEXT  2
#define GW_HWNDPREV  3
#define GW_OWNER     4
#define GW_CHILD     5
// Siblings run in z-order, top first; children in a dialog are in template
// order (the first control on top).
VAST_EXPORT HWND WINAPI GetWindow(HWND hWnd, UINT uCmd);
#define GA_PARENT    1
#define GA_ROOT      2
#define GA_ROOTOWNER 3
VAST_EXPORT HWND WINAPI GetAncestor(HWND hwnd, UINT gaFlags);
VAST_EXPORT BOOL WINAPI IsChild(HWND hWndParent, HWND hWnd);
VAST_EXPORT int WINAPI GetClassNameW(HWND hWnd, LPWSTR lpClassName, int nMaxCount);
// The window of the thread that is active: the last modal dialog or sheet
// that runs (null when none does).
VAST_EXPORT HWND WINAPI GetActiveWindow(void);
// The desktop window: a fixed handle that GetDC accepts; no window record.
VAST_EXPORT HWND WINAPI GetDesktopWindow(void);

// --- Text -------------------------------------------------------------------------------------
VAST_EXPORT BOOL WINAPI SetWindowTextW(HWND hWnd, LPCWSTR lpString);
VAST_EXPORT int WINAPI GetWindowTextW(HWND hWnd, LPWSTR lpString, int nMaxCount);
VAST_EXPORT int WINAPI GetWindowTextLengthW(HWND hWnd);

// --- State --------------------------------------------------------------------------------------
// EnableWindow answers whether the window was disabled before; a window that
// loses its enabled state while it has the focus loses the focus.
VAST_EXPORT BOOL WINAPI EnableWindow(HWND hWnd, BOOL bEnable);
VAST_EXPORT BOOL WINAPI IsWindowEnabled(HWND hWnd);
#define SW_HIDE           0
#define SW_SHOWNORMAL     1
#define SW_SHOW           5
#define SW_SHOWNA         8
#define SW_SHOWNOACTIVATE 4
// Answers whether the window was visible before.
VAST_EXPORT BOOL WINAPI ShowWindow(HWND hWnd, int nCmdShow);
// Whether the window and all its parents have WS_VISIBLE.
VAST_EXPORT BOOL WINAPI IsWindowVisible(HWND hWnd);

// --- Focus --------------------------------------------------------------------------------------
// Answers the window that had the focus; a disabled or destroyed window
// cannot take it (null, the focus stays).
VAST_EXPORT HWND WINAPI SetFocus(HWND hWnd);
VAST_EXPORT HWND WINAPI GetFocus(void);

// --- Places -------------------------------------------------------------------------------------
// A window's rectangle holds its frame and caption around its client area:
// a sizing frame (WS_THICKFRAME, SM_CXSIZEFRAME), else a fixed one
// (WS_DLGFRAME or WS_EX_DLGMODALFRAME, SM_CXFIXEDFRAME), else a thin line
// (WS_BORDER, SM_CXBORDER); a caption (WS_CAPTION; SM_CYCAPTION, a tool
// window's SM_CYSMCAPTION) below the frame; a sunken edge
// (WS_EX_CLIENTEDGE, SM_CXEDGE) and a static one (WS_EX_STATICEDGE,
// SM_CXBORDER) inside it; and the window's own scroll bars, which
// AdjustWindowRect(Ex) leaves out. An overlapped window always has a caption.
VAST_EXPORT BOOL WINAPI GetWindowRect(HWND hWnd, LPRECT lpRect);
VAST_EXPORT BOOL WINAPI GetClientRect(HWND hWnd, LPRECT lpRect);
VAST_EXPORT BOOL WINAPI AdjustWindowRectEx(LPRECT lpRect, DWORD dwStyle, BOOL bMenu,
                                          DWORD dwExStyle);
VAST_EXPORT BOOL WINAPI AdjustWindowRect(LPRECT lpRect, DWORD dwStyle, BOOL bMenu);
VAST_EXPORT BOOL WINAPI MoveWindow(HWND hWnd, int X, int Y, int nWidth, int nHeight,
                                   BOOL bRepaint);
#define HWND_TOP       ((HWND)0)
#define HWND_BOTTOM    ((HWND)1)
#define SWP_NOSIZE         0x0001
#define SWP_NOMOVE         0x0002
#define SWP_NOZORDER       0x0004
#define SWP_NOREDRAW       0x0008
#define SWP_NOACTIVATE     0x0010
#define SWP_FRAMECHANGED   0x0020
#define SWP_SHOWWINDOW     0x0040
#define SWP_HIDEWINDOW     0x0080
VAST_EXPORT BOOL WINAPI SetWindowPos(HWND hWnd, HWND hWndInsertAfter, int X, int Y, int cx,
                                     int cy, UINT uFlags);
// Points from one window's client coordinates to another's (null: the
// screen); the answer packs the horizontal shift in its low word and the
// vertical one in its high word. Right-to-left windows (WS_EX_LAYOUTRTL)
// count x from their right edge.
VAST_EXPORT int WINAPI MapWindowPoints(HWND hWndFrom, HWND hWndTo, LPPOINT lpPoints, UINT cPoints);
VAST_EXPORT BOOL WINAPI ClientToScreen(HWND hWnd, LPPOINT lpPoint);
VAST_EXPORT BOOL WINAPI ScreenToClient(HWND hWnd, LPPOINT lpPoint);
#define CWP_ALL             0x0000
#define CWP_SKIPINVISIBLE   0x0001
#define CWP_SKIPDISABLED    0x0002
#define CWP_SKIPTRANSPARENT 0x0004
// The child of the window under a point of its client area (the window
// itself when no child is; null when the point lies outside), the first in
// z-order that the flags do not skip (CWP_SKIPTRANSPARENT skips children
// with WS_EX_TRANSPARENT).
VAST_EXPORT HWND WINAPI ChildWindowFromPointEx(HWND hwnd, POINT pt, UINT flags);
VAST_EXPORT HWND WINAPI ChildWindowFromPoint(HWND hWndParent, POINT Point);
// The thread's cursor: where the script last put the mouse.
VAST_EXPORT BOOL WINAPI GetCursorPos(LPPOINT lpPoint);
VAST_EXPORT BOOL WINAPI SetCursorPos(int X, int Y);
// System cursors: with a null instance IDC_ARROW and IDC_HAND answer a
// fixed handle each (the same every time); other names and modules' own
// cursors answer null (ERROR_RESOURCE_NAME_NOT_FOUND). The thread's cursor
// shape is what SetCursor last set (null at first); SetCursor answers the
// one before.
#define IDC_ARROW (reinterpret_cast<LPCWSTR>(static_cast<ULONG_PTR>(32512)))
#define IDC_HAND  (reinterpret_cast<LPCWSTR>(static_cast<ULONG_PTR>(32649)))
VAST_EXPORT struct HICON__* WINAPI LoadCursorW(HINSTANCE hInstance, LPCWSTR lpCursorName);
VAST_EXPORT struct HICON__* WINAPI SetCursor(struct HICON__* hCursor);
VAST_EXPORT struct HICON__* WINAPI GetCursor(void);

// --- Rectangles ------------------------------------------------------------------------------
// Right and bottom edges lie outside, as everywhere: an empty rectangle
// has no width or no height. IntersectRect answers FALSE (and an empty
// rectangle) when the two do not overlap.
VAST_EXPORT BOOL WINAPI IntersectRect(LPRECT lprcDst, const RECT* lprcSrc1, const RECT* lprcSrc2);
VAST_EXPORT BOOL WINAPI OffsetRect(LPRECT lprc, int dx, int dy);
VAST_EXPORT BOOL WINAPI InflateRect(LPRECT lprc, int dx, int dy);
VAST_EXPORT BOOL WINAPI PtInRect(const RECT* lprc, POINT pt);
VAST_EXPORT BOOL WINAPI IsRectEmpty(const RECT* lprc);

// --- Painting -------------------------------------------------------------------------------
// Nothing is painted until a test takes a picture of a window
// (vast::testing::RenderWindowPng): invalidating only marks a window, and
// BeginPaint outside such a picture answers a display context.
VAST_EXPORT BOOL WINAPI InvalidateRect(HWND hWnd, const RECT* lpRect, BOOL bErase);
VAST_EXPORT BOOL WINAPI UpdateWindow(HWND hWnd);
#define RDW_INVALIDATE  0x0001
#define RDW_ERASE       0x0004
#define RDW_ALLCHILDREN 0x0080
#define RDW_UPDATENOW   0x0100
#define RDW_NOERASE     0x0020
#define RDW_FRAME       0x0400
VAST_EXPORT BOOL WINAPI RedrawWindow(HWND hWnd, const RECT* lprcUpdate, HANDLE hrgnUpdate,
                                     UINT flags);
VAST_EXPORT HDC WINAPI BeginPaint(HWND hWnd, LPPAINTSTRUCT lpPaint);
VAST_EXPORT BOOL WINAPI EndPaint(HWND hWnd, const PAINTSTRUCT* lpPaint);

// --- Timers ---------------------------------------------------------------------------------
// A window's timer with an id of the caller's (answered), or with a null
// window a timer of the thread whose id the call makes. The first WM_TIMER
// is due `uElapse` ms of the platform's clock from now (at least 10).
VAST_EXPORT UINT_PTR WINAPI SetTimer(HWND hWnd, UINT_PTR nIDEvent, UINT uElapse,
                                     TIMERPROC lpTimerFunc);
VAST_EXPORT BOOL WINAPI KillTimer(HWND hWnd, UINT_PTR uIDEvent);

// --- Scroll bars of a window (WS_VSCROLL, WS_HSCROLL) and scroll-bar controls -------------------
#define SB_HORZ 0
#define SB_VERT 1
#define SB_CTL  2
#define SB_BOTH 3
// Scroll codes (the low word of WM_HSCROLL and WM_VSCROLL).
#define SB_LINEUP        0
#define SB_LINELEFT      0
#define SB_LINEDOWN      1
#define SB_LINERIGHT     1
#define SB_PAGEUP        2
#define SB_PAGELEFT      2
#define SB_PAGEDOWN      3
#define SB_PAGERIGHT     3
#define SB_THUMBPOSITION 4
#define SB_THUMBTRACK    5
#define SB_TOP           6
#define SB_LEFT          6
#define SB_BOTTOM        7
#define SB_RIGHT         7
#define SB_ENDSCROLL     8
#define SIF_RANGE           0x0001
#define SIF_PAGE            0x0002
#define SIF_POS             0x0004
#define SIF_DISABLENOSCROLL 0x0008
#define SIF_TRACKPOS        0x0010
#define SIF_ALL             (SIF_RANGE | SIF_PAGE | SIF_POS | SIF_TRACKPOS)
typedef struct tagSCROLLINFO {
    UINT cbSize;
    UINT fMask;
    int nMin;
    int nMax;
    UINT nPage;
    int nPos;
    int nTrackPos;
} SCROLLINFO, *LPSCROLLINFO;
typedef const SCROLLINFO* LPCSCROLLINFO;
// The position is kept within nMin .. nMax - max(nPage - 1, 0). A window's
// bar shows when its range exceeds its page (unless SIF_DISABLENOSCROLL),
// as on Windows; ShowScrollBar shows or hides it outright.
VAST_EXPORT int WINAPI SetScrollInfo(HWND hwnd, int nBar, LPCSCROLLINFO lpsi, BOOL redraw);
VAST_EXPORT BOOL WINAPI GetScrollInfo(HWND hwnd, int nBar, LPSCROLLINFO lpsi);
VAST_EXPORT int WINAPI SetScrollPos(HWND hWnd, int nBar, int nPos, BOOL bRedraw);
VAST_EXPORT int WINAPI GetScrollPos(HWND hWnd, int nBar);
VAST_EXPORT BOOL WINAPI SetScrollRange(HWND hWnd, int nBar, int nMinPos, int nMaxPos,
                                       BOOL bRedraw);
VAST_EXPORT BOOL WINAPI GetScrollRange(HWND hWnd, int nBar, LPINT lpMinPos, LPINT lpMaxPos);
VAST_EXPORT BOOL WINAPI ShowScrollBar(HWND hWnd, int wBar, BOOL bShow);

// --- System values ----------------------------------------------------------------------------
#define SM_CXSCREEN   0
#define SM_CYSCREEN   1
#define SM_CXVSCROLL  2
#define SM_CYHSCROLL  3
#define SM_CYCAPTION  4
#define SM_CXBORDER   5
#define SM_CYBORDER   6
#define SM_CXDLGFRAME 7
#define SM_CYDLGFRAME 8
#define SM_CXICON     11
#define SM_CYICON     12
#define SM_CYMENU     15
#define SM_CXSIZE     30
#define SM_CYSIZE     31
#define SM_CXFRAME    32
#define SM_CYFRAME    33
#define SM_CXFIXEDFRAME SM_CXDLGFRAME
#define SM_CYFIXEDFRAME SM_CYDLGFRAME
#define SM_CXSIZEFRAME  SM_CXFRAME
#define SM_CYSIZEFRAME  SM_CYFRAME
#define SM_CXEDGE     45
#define SM_CYEDGE     46
#define SM_CXSMICON   49
#define SM_CYSMICON   50
#define SM_CYSMCAPTION 51
// The classic metrics at 96 dots an inch (icons 32 x 32, scroll bars 16,
// frames 1, 3 and 4); the caption and menu bar heights, and the caption's
// buttons (SM_CXSIZE x SM_CYSIZE, 18 x 18, a pixel short of the caption),
// grow with the display's resolution, as their font does.
VAST_EXPORT int WINAPI GetSystemMetrics(int nIndex);

#define COLOR_SCROLLBAR     0
#define COLOR_BACKGROUND    1
#define COLOR_ACTIVECAPTION 2
#define COLOR_WINDOW        5
#define COLOR_WINDOWFRAME   6
#define COLOR_WINDOWTEXT    8
#define COLOR_CAPTIONTEXT   9
#define COLOR_HIGHLIGHT     13
#define COLOR_HIGHLIGHTTEXT 14
#define COLOR_BTNFACE       15
#define COLOR_3DFACE        COLOR_BTNFACE
#define COLOR_BTNSHADOW     16
#define COLOR_GRAYTEXT      17
#define COLOR_BTNTEXT       18
#define COLOR_BTNHIGHLIGHT  20
#define COLOR_3DDKSHADOW    21
#define COLOR_3DLIGHT       22
#define COLOR_INFOTEXT      23
#define COLOR_INFOBK        24
// The colours of Windows' classic scheme (0x00BBGGRR).
VAST_EXPORT DWORD WINAPI GetSysColor(int nIndex);

// --- Keys ---------------------------------------------------------------------------------------
#define VK_BACK    0x08
#define VK_TAB     0x09
#define VK_RETURN  0x0D
#define VK_SHIFT   0x10
#define VK_CONTROL 0x11
#define VK_ESCAPE  0x1B
#define VK_SPACE   0x20
#define VK_PRIOR   0x21
#define VK_NEXT    0x22
#define VK_END     0x23
#define VK_HOME    0x24
#define VK_LEFT    0x25
#define VK_UP      0x26
#define VK_RIGHT   0x27
#define VK_DOWN    0x28
#define VK_DELETE  0x2E
#define VK_F1      0x70
#define VK_F4      0x73
// Whether a key is down: the script holds Shift and Control for the keys it
// presses with them (the high bit of the answer).
VAST_EXPORT SHORT WINAPI GetKeyState(int nVirtKey);
