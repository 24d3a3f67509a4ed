// Controls: the standard ones (buttons, statics, edits, list boxes, combo
// boxes, scroll bars) and the up-down control, with Windows' class names,
// styles, messages and notifications. Setting a control's state by message
// is silent; only what a user does notifies the parent, in Windows' order:
//
//   check box, radio button  BS_AUTO* toggle (a radio button clears the
//                            others of its group: from a control with
//                            WS_GROUP to the one before the next) and
//                            then BN_CLICKED; BM_SETCHECK is silent;
//                            BN_SETFOCUS/BN_KILLFOCUS and BN_DOUBLECLICKED
//                            with BS_NOTIFY (radio buttons double-click
//                            always)
//   edit                     EN_UPDATE, EN_CHANGE after every change, also
//                            one made by WM_SETTEXT (which empties the undo
//                            buffer); EM_LIMITTEXT limits typing and pasting
//                            only (EN_MAXTEXT); EN_SETFOCUS/EN_KILLFOCUS
//   combo box                a choice: CBN_DROPDOWN, CBN_SELENDOK (Escape:
//                            CBN_SELENDCANCEL and the old selection back),
//                            CBN_CLOSEUP, then CBN_SELCHANGE when the
//                            selection changed; arrow keys on a closed box:
//                            CBN_SELENDOK, CBN_SELCHANGE; CB_SETCURSEL is
//                            silent; CBN_DBLCLK (CBS_SIMPLE only);
//                            CBN_SETFOCUS/CBN_KILLFOCUS when the focus
//                            enters or leaves the box (its edit part is a
//                            child Edit with id 1001, CBN_EDITUPDATE and
//                            CBN_EDITCHANGE on typing)
//   list box                 with LBS_NOTIFY: LBN_SELCHANGE, LBN_DBLCLK,
//                            LBN_SETFOCUS/LBN_KILLFOCUS; with
//                            LBS_WANTKEYBOARDINPUT a key first asks the
//                            parent (WM_VKEYTOITEM: -1 default handling,
//                            -2 none, n the default handling on item n);
//                            with WS_VSCROLL its own vertical bar follows
//                            its rows (shown when they overflow, kept
//                            disabled with LBS_DISABLENOSCROLL), and
//                            WM_VSCROLL and WM_MOUSEWHEEL scroll it
//   owner-drawn lists        WM_MEASUREITEM (once for fixed heights: item 0,
//                            and for a combo box also item -1, its
//                            selection field), WM_DRAWITEM when painted,
//                            item -1 for an empty list or a selection field
//                            without a selection
//   up-down control          a click: UDN_DELTAPOS (a non-zero answer stops
//                            it), the new position (the buddy's text with
//                            UDS_SETBUDDYINT), WM_VSCROLL or WM_HSCROLL with
//                            SB_THUMBPOSITION and the position in the high
//                            word (also when the position is at an end of
//                            the range), then SB_ENDSCROLL
//   scroll bar               the parent (or, for a window's own bar, the
//                            window) gets WM_HSCROLL/WM_VSCROLL with the
//                            scroll code (the position in the high word for
//                            the thumb codes), then SB_ENDSCROLL; a scroll
//                            bar does not move itself
//
#pragma once

#include "win32/base.h"
#include "win32/window.h"

// --- Class names --------------------------------------------------------------------------
#define WC_BUTTONW      u"Button"
#define WC_STATICW      u"Static"
#define WC_EDITW        u"Edit"
#define WC_LISTBOXW     u"ListBox"
#define WC_COMBOBOXW    u"ComboBox"
#define WC_SCROLLBARW   u"ScrollBar"
#define UPDOWN_CLASSW   u"msctls_updown32"
#define WC_DIALOG       MAKEINTATOM(0x8002) // "#32770"

#define ICC_LISTVIEW_CLASSES 0x00000001
#define ICC_TREEVIEW_CLASSES 0x00000002
#define ICC_BAR_CLASSES      0x00000004
#define ICC_TAB_CLASSES      0x00000008
#define ICC_UPDOWN_CLASS     0x00000010
#define ICC_PROGRESS_CLASS   0x00000020
#define ICC_WIN95_CLASSES    0x000000FF
#define ICC_STANDARD_CLASSES 0x00004000
typedef struct tagINITCOMMONCONTROLSEX {
    DWORD dwSize;
    DWORD dwICC;
} INITCOMMONCONTROLSEX, *LPINITCOMMONCONTROLSEX;
// The classes are always there: these only check their argument.
VAST_EXPORT BOOL WINAPI InitCommonControlsEx(const INITCOMMONCONTROLSEX* picce);
VAST_EXPORT void WINAPI InitCommonControls(void);

// Notifications every common control may send.
#define NM_FIRST       (0U - 0U)
#define NM_OUTOFMEMORY (NM_FIRST - 1)
#define NM_CLICK       (NM_FIRST - 2)
#define NM_DBLCLK      (NM_FIRST - 3)
#define NM_RETURN      (NM_FIRST - 4)
#define NM_RCLICK      (NM_FIRST - 5)
#define NM_RDBLCLK     (NM_FIRST - 6)
#define NM_SETFOCUS    (NM_FIRST - 7)
#define NM_KILLFOCUS   (NM_FIRST - 8)

// --- Buttons ---------------------------------------------------------------------------------
#define BS_PUSHBUTTON      0x00000000L
#define BS_DEFPUSHBUTTON   0x00000001L
#define BS_CHECKBOX        0x00000002L
#define BS_AUTOCHECKBOX    0x00000003L
#define BS_RADIOBUTTON     0x00000004L
#define BS_3STATE          0x00000005L
#define BS_AUTO3STATE      0x00000006L
#define BS_GROUPBOX        0x00000007L
#define BS_USERBUTTON      0x00000008L
#define BS_AUTORADIOBUTTON 0x00000009L
#define BS_PUSHBOX         0x0000000AL
#define BS_OWNERDRAW       0x0000000BL
#define BS_TYPEMASK        0x0000000FL
#define BS_LEFTTEXT        0x00000020L
#define BS_ICON            0x00000040L
#define BS_BITMAP          0x00000080L
#define BS_LEFT            0x00000100L
#define BS_RIGHT           0x00000200L
#define BS_CENTER          0x00000300L
#define BS_TOP             0x00000400L
#define BS_BOTTOM          0x00000800L
#define BS_VCENTER         0x00000C00L
#define BS_PUSHLIKE        0x00001000L
#define BS_MULTILINE       0x00002000L
#define BS_NOTIFY          0x00004000L
#define BS_FLAT            0x00008000L

#define BN_CLICKED       0
#define BN_PAINT         1
#define BN_HILITE        2
#define BN_UNHILITE      3
#define BN_DISABLE       4
#define BN_DOUBLECLICKED 5
#define BN_PUSHED        BN_HILITE
#define BN_UNPUSHED      BN_UNHILITE
#define BN_DBLCLK        BN_DOUBLECLICKED
#define BN_SETFOCUS      6
#define BN_KILLFOCUS     7

#define BM_GETCHECK 0x00F0
#define BM_SETCHECK 0x00F1
#define BM_GETSTATE 0x00F2
#define BM_SETSTATE 0x00F3
#define BM_SETSTYLE 0x00F4
#define BM_CLICK    0x00F5
#define BM_GETIMAGE 0x00F6
#define BM_SETIMAGE 0x00F7

#define BST_UNCHECKED     0x0000
#define BST_CHECKED       0x0001
#define BST_INDETERMINATE 0x0002
#define BST_PUSHED        0x0004
#define BST_FOCUS         0x0008

// --- Statics ------------------------------------------------------------------------------------
#define SS_LEFT           0x00000000L
#define SS_CENTER         0x00000001L
#define SS_RIGHT          0x00000002L
#define SS_ICON           0x00000003L
#define SS_BLACKRECT      0x00000004L
#define SS_GRAYRECT       0x00000005L
#define SS_WHITERECT      0x00000006L
#define SS_BLACKFRAME     0x00000007L
#define SS_GRAYFRAME      0x00000008L
#define SS_WHITEFRAME     0x00000009L
#define SS_SIMPLE         0x0000000BL
#define SS_LEFTNOWORDWRAP 0x0000000CL
#define SS_OWNERDRAW      0x0000000DL
#define SS_BITMAP         0x0000000EL
#define SS_ETCHEDHORZ     0x00000010L
#define SS_ETCHEDVERT     0x00000011L
#define SS_ETCHEDFRAME    0x00000012L
#define SS_TYPEMASK       0x0000001FL
#define SS_NOPREFIX       0x00000080L
#define SS_NOTIFY         0x00000100L
#define SS_CENTERIMAGE    0x00000200L
#define SS_RIGHTJUST      0x00000400L
#define SS_REALSIZEIMAGE  0x00000800L
#define SS_SUNKEN         0x00001000L
#define SS_ENDELLIPSIS    0x00004000L

#define IMAGE_BITMAP 0
#define IMAGE_ICON   1
// STM_SETIMAGE's wParam is IMAGE_BITMAP (0) or IMAGE_ICON (1); both answer
// the image the control held before. The images are the caller's.
#define STM_SETICON  0x0170
#define STM_GETICON  0x0171
#define STM_SETIMAGE 0x0172
#define STM_GETIMAGE 0x0173
#define STN_CLICKED  0
#define STN_DBLCLK   1
#define STN_ENABLE   2
#define STN_DISABLE  3

// --- Edits --------------------------------------------------------------------------------------
#define ES_LEFT        0x0000L
#define ES_CENTER      0x0001L
#define ES_RIGHT       0x0002L
#define ES_MULTILINE   0x0004L
#define ES_UPPERCASE   0x0008L
#define ES_LOWERCASE   0x0010L
#define ES_PASSWORD    0x0020L
#define ES_AUTOVSCROLL 0x0040L
#define ES_AUTOHSCROLL 0x0080L
#define ES_NOHIDESEL   0x0100L
#define ES_OEMCONVERT  0x0400L
#define ES_READONLY    0x0800L
#define ES_WANTRETURN  0x1000L
#define ES_NUMBER      0x2000L

#define EN_SETFOCUS  0x0100
#define EN_KILLFOCUS 0x0200
#define EN_CHANGE    0x0300
#define EN_UPDATE    0x0400
#define EN_ERRSPACE  0x0500
#define EN_MAXTEXT   0x0501
#define EN_HSCROLL   0x0601
#define EN_VSCROLL   0x0602

#define EM_GETSEL          0x00B0
#define EM_SETSEL          0x00B1
#define EM_GETRECT         0x00B2
#define EM_SCROLLCARET     0x00B7
#define EM_GETMODIFY       0x00B8
#define EM_SETMODIFY       0x00B9
#define EM_GETLINECOUNT    0x00BA
#define EM_LINELENGTH      0x00C1
#define EM_REPLACESEL      0x00C2
#define EM_GETLINE         0x00C4
#define EM_LIMITTEXT       0x00C5
#define EM_SETLIMITTEXT    EM_LIMITTEXT
#define EM_CANUNDO         0x00C6
#define EM_UNDO            0x00C7
#define EM_SETPASSWORDCHAR 0x00CC
#define EM_EMPTYUNDOBUFFER 0x00CD
#define EM_SETREADONLY     0x00CF
#define EM_GETPASSWORDCHAR 0x00D2
#define EM_SETMARGINS      0x00D3
#define EM_GETMARGINS      0x00D4
#define EM_GETLIMITTEXT    0x00D5
#define EC_LEFTMARGIN  0x0001
#define EC_RIGHTMARGIN 0x0002
#define EC_USEFONTINFO 0xFFFF

// --- List boxes -----------------------------------------------------------------------------------
#define LBS_NOTIFY            0x0001L
#define LBS_SORT              0x0002L
#define LBS_NOREDRAW          0x0004L
#define LBS_MULTIPLESEL       0x0008L
#define LBS_OWNERDRAWFIXED    0x0010L
#define LBS_OWNERDRAWVARIABLE 0x0020L
#define LBS_HASSTRINGS        0x0040L
#define LBS_USETABSTOPS       0x0080L
#define LBS_NOINTEGRALHEIGHT  0x0100L
#define LBS_WANTKEYBOARDINPUT 0x0400L
#define LBS_EXTENDEDSEL       0x0800L
#define LBS_DISABLENOSCROLL   0x1000L
#define LBS_NOSEL             0x4000L

#define LB_OKAY     0
#define LB_ERR      (-1)
#define LB_ERRSPACE (-2)

#define LBN_ERRSPACE  (-2)
#define LBN_SELCHANGE 1
#define LBN_DBLCLK    2
#define LBN_SELCANCEL 3
#define LBN_SETFOCUS  4
#define LBN_KILLFOCUS 5

#define LB_ADDSTRING       0x0180
#define LB_INSERTSTRING    0x0181
#define LB_DELETESTRING    0x0182
#define LB_RESETCONTENT    0x0184
#define LB_SETSEL          0x0185
#define LB_SETCURSEL       0x0186
#define LB_GETSEL          0x0187
#define LB_GETCURSEL       0x0188
#define LB_GETTEXT         0x0189
#define LB_GETTEXTLEN      0x018A
#define LB_GETCOUNT        0x018B
#define LB_SELECTSTRING    0x018C
#define LB_GETTOPINDEX     0x018E
#define LB_FINDSTRING      0x018F
#define LB_GETSELCOUNT     0x0190
#define LB_SETTABSTOPS     0x0192
#define LB_SETTOPINDEX     0x0197
#define LB_GETITEMRECT     0x0198
#define LB_GETITEMDATA     0x0199
#define LB_SETITEMDATA     0x019A
#define LB_SETCARETINDEX   0x019E
#define LB_GETCARETINDEX   0x019F
#define LB_SETITEMHEIGHT   0x01A0
#define LB_GETITEMHEIGHT   0x01A1
#define LB_FINDSTRINGEXACT 0x01A2
#define LB_ITEMFROMPOINT   0x01A9

// --- Combo boxes ------------------------------------------------------------------------------------
#define CBS_SIMPLE            0x0001L
#define CBS_DROPDOWN          0x0002L
#define CBS_DROPDOWNLIST      0x0003L
#define CBS_OWNERDRAWFIXED    0x0010L
#define CBS_OWNERDRAWVARIABLE 0x0020L
#define CBS_AUTOHSCROLL       0x0040L
#define CBS_SORT              0x0100L
#define CBS_HASSTRINGS        0x0200L
#define CBS_NOINTEGRALHEIGHT  0x0400L
#define CBS_DISABLENOSCROLL   0x0800L

#define CB_OKAY     0
#define CB_ERR      (-1)
#define CB_ERRSPACE (-2)

#define CBN_ERRSPACE     (-1)
#define CBN_SELCHANGE    1
#define CBN_DBLCLK       2
#define CBN_SETFOCUS     3
#define CBN_KILLFOCUS    4
#define CBN_EDITCHANGE   5
#define CBN_EDITUPDATE   6
#define CBN_DROPDOWN     7
#define CBN_CLOSEUP      8
#define CBN_SELENDOK     9
#define CBN_SELENDCANCEL 10

#define CB_GETEDITSEL       0x0140
#define CB_LIMITTEXT        0x0141
#define CB_SETEDITSEL       0x0142
#define CB_ADDSTRING        0x0143
#define CB_DELETESTRING     0x0144
#define CB_GETCOUNT         0x0146
#define CB_GETCURSEL        0x0147
#define CB_GETLBTEXT        0x0148
#define CB_GETLBTEXTLEN     0x0149
#define CB_INSERTSTRING     0x014A
#define CB_RESETCONTENT     0x014B
#define CB_FINDSTRING       0x014C
#define CB_SELECTSTRING     0x014D
#define CB_SETCURSEL        0x014E
#define CB_SHOWDROPDOWN     0x014F
#define CB_GETITEMDATA      0x0150
#define CB_SETITEMDATA      0x0151
// The screen rectangle of the box with its list dropped: as wide as the
// box, as tall as it was made (a closed drop-down box's window is as tall
// as its selection field).
#define CB_GETDROPPEDCONTROLRECT 0x0152
#define CB_SETITEMHEIGHT    0x0153
#define CB_GETITEMHEIGHT    0x0154
#define CB_SETEXTENDEDUI    0x0155
#define CB_GETEXTENDEDUI    0x0156
#define CB_GETDROPPEDSTATE  0x0157
#define CB_FINDSTRINGEXACT  0x0158
#define CB_GETTOPINDEX      0x015B
#define CB_SETTOPINDEX      0x015C
#define CB_GETDROPPEDWIDTH  0x015F
#define CB_SETDROPPEDWIDTH  0x0160
#define CBM_FIRST           0x1700
#define CB_SETMINVISIBLE    (CBM_FIRST + 1)
#define CB_GETMINVISIBLE    (CBM_FIRST + 2)

// --- Scroll-bar controls -------------------------------------------------------------------------
#define SBS_HORZ 0x0000L
#define SBS_VERT 0x0001L
#define SBM_SETPOS         0x00E0
#define SBM_GETPOS         0x00E1
#define SBM_SETRANGE       0x00E2
#define SBM_GETRANGE       0x00E3
#define SBM_SETRANGEREDRAW 0x00E6
#define SBM_SETSCROLLINFO  0x00E9
#define SBM_GETSCROLLINFO  0x00EA

// --- Up-down controls ---------------------------------------------------------------------------
#define UDS_WRAP        0x0001
#define UDS_SETBUDDYINT 0x0002
#define UDS_ALIGNRIGHT  0x0004
#define UDS_ALIGNLEFT   0x0008
#define UDS_AUTOBUDDY   0x0010
#define UDS_ARROWKEYS   0x0020
#define UDS_HORZ        0x0040
#define UDS_NOTHOUSANDS 0x0080
#define UDS_HOTTRACK    0x0100
#define UD_MAXVAL 0x7fff
#define UD_MINVAL (-UD_MAXVAL)
#define UDM_SETRANGE   (WM_USER + 101)
#define UDM_GETRANGE   (WM_USER + 102)
#define UDM_SETPOS     (WM_USER + 103)
#define UDM_GETPOS     (WM_USER + 104)
#define UDM_SETBUDDY   (WM_USER + 105)
#define UDM_GETBUDDY   (WM_USER + 106)
#define UDM_SETBASE    (WM_USER + 109)
#define UDM_GETBASE    (WM_USER + 110)
#define UDM_SETRANGE32 (WM_USER + 111)
#define UDM_GETRANGE32 (WM_USER + 112)
#define UDM_SETPOS32   (WM_USER + 113)
#define UDM_GETPOS32   (WM_USER + 114)
#define UDN_FIRST    (0U - 721)
#define UDN_DELTAPOS (UDN_FIRST - 1)
typedef struct _NM_UPDOWN {
    NMHDR hdr;
    int iPos;
    int iDelta;
} NMUPDOWN, *LPNMUPDOWN;

// --- Track bars ------------------------------------------------------------------------------------
// A position within a range, moved by the user in line and page steps or by
// the thumb; TBM_SETPOS is silent. A move tells the parent WM_HSCROLL
// (WM_VSCROLL with TBS_VERT; lParam the track bar) with the TB_* code, the
// position in the high word for TB_THUMBPOSITION and TB_THUMBTRACK, then
// TB_ENDTRACK. The page size starts at a fifth of the range.
#define TRACKBAR_CLASSW u"msctls_trackbar32"
#define TBS_AUTOTICKS      0x0001
#define TBS_VERT           0x0002
#define TBS_HORZ           0x0000
#define TBS_TOP            0x0004
#define TBS_BOTTOM         0x0000
#define TBS_LEFT           0x0004
#define TBS_RIGHT          0x0000
#define TBS_BOTH           0x0008
#define TBS_NOTICKS        0x0010
#define TBS_ENABLESELRANGE 0x0020
#define TBS_FIXEDLENGTH    0x0040
#define TBS_NOTHUMB        0x0080
#define TBS_TOOLTIPS       0x0100
#define TBS_REVERSED       0x0200
#define TBS_DOWNISLEFT     0x0400
#define TBM_GETPOS        (WM_USER)
#define TBM_GETRANGEMIN   (WM_USER + 1)
#define TBM_GETRANGEMAX   (WM_USER + 2)
#define TBM_GETTIC        (WM_USER + 3)
#define TBM_SETTIC        (WM_USER + 4)
#define TBM_SETPOS        (WM_USER + 5)
#define TBM_SETRANGE      (WM_USER + 6)
#define TBM_SETRANGEMIN   (WM_USER + 7)
#define TBM_SETRANGEMAX   (WM_USER + 8)
#define TBM_CLEARTICS     (WM_USER + 9)
#define TBM_SETSEL        (WM_USER + 10)
#define TBM_SETSELSTART   (WM_USER + 11)
#define TBM_SETSELEND     (WM_USER + 12)
#define TBM_GETNUMTICS    (WM_USER + 16)
#define TBM_GETSELSTART   (WM_USER + 17)
#define TBM_GETSELEND     (WM_USER + 18)
#define TBM_CLEARSEL      (WM_USER + 19)
#define TBM_SETTICFREQ    (WM_USER + 20)
#define TBM_SETPAGESIZE   (WM_USER + 21)
#define TBM_GETPAGESIZE   (WM_USER + 22)
#define TBM_SETLINESIZE   (WM_USER + 23)
#define TBM_GETLINESIZE   (WM_USER + 24)
#define TB_LINEUP        0
#define TB_LINEDOWN      1
#define TB_PAGEUP        2
#define TB_PAGEDOWN      3
#define TB_THUMBPOSITION 4
#define TB_THUMBTRACK    5
#define TB_TOP           6
#define TB_BOTTOM        7
#define TB_ENDTRACK      8

// --- Tree views --------------------------------------------------------------------------------------
// Items under a root, inserted first, last or at a place; the selection
// and expansion change silently by message (TVM_SELECTITEM,
// TVM_EXPAND) apart from the notifications Windows sends for them:
// TVN_SELCHANGINGW (non-zero keeps the old selection), TVN_SELCHANGEDW,
// and for an expansion TVN_ITEMEXPANDINGW (non-zero stops it) and
// TVN_ITEMEXPANDEDW. A click on an item selects it (action TVC_BYMOUSE),
// a double click toggles its expansion; TVN_DELETEITEMW reaches the parent
// for every item deleted.
#define WC_TREEVIEWW u"SysTreeView32"
struct _TREEITEM;
typedef struct _TREEITEM* HTREEITEM;
#define TVS_HASBUTTONS      0x0001
#define TVS_HASLINES        0x0002
#define TVS_LINESATROOT     0x0004
#define TVS_EDITLABELS      0x0008
#define TVS_DISABLEDRAGDROP 0x0010
#define TVS_SHOWSELALWAYS   0x0020
#define TVS_NOTOOLTIPS      0x0080
#define TVS_CHECKBOXES      0x0100
#define TVS_TRACKSELECT     0x0200
#define TVS_SINGLEEXPAND    0x0400
#define TVS_FULLROWSELECT   0x1000
#define TVS_NONEVENHEIGHT   0x4000
#define TVIF_TEXT          0x0001
#define TVIF_IMAGE         0x0002
#define TVIF_PARAM         0x0004
#define TVIF_STATE         0x0008
#define TVIF_HANDLE        0x0010
#define TVIF_SELECTEDIMAGE 0x0020
#define TVIF_CHILDREN      0x0040
#define TVIS_SELECTED       0x0002
#define TVIS_BOLD           0x0010
#define TVIS_EXPANDED       0x0020
#define TVIS_EXPANDEDONCE   0x0040
#define TVIS_STATEIMAGEMASK 0xF000
#define TVI_ROOT  ((HTREEITEM)(ULONG_PTR)-0x10000)
#define TVI_FIRST ((HTREEITEM)(ULONG_PTR)-0x0FFFF)
#define TVI_LAST  ((HTREEITEM)(ULONG_PTR)-0x0FFFE)
#define TVI_SORT  ((HTREEITEM)(ULONG_PTR)-0x0FFFD)
#define TVE_COLLAPSE 0x0001
#define TVE_EXPAND   0x0002
#define TVE_TOGGLE   0x0003
#define TVGN_ROOT            0x0000
#define TVGN_NEXT            0x0001
#define TVGN_PREVIOUS        0x0002
#define TVGN_PARENT          0x0003
#define TVGN_CHILD           0x0004
#define TVGN_FIRSTVISIBLE    0x0005
#define TVGN_NEXTVISIBLE     0x0006
#define TVGN_PREVIOUSVISIBLE 0x0007
#define TVGN_CARET           0x0009
#define TVC_UNKNOWN    0x0000
#define TVC_BYMOUSE    0x0001
#define TVC_BYKEYBOARD 0x0002
#define TV_FIRST 0x1100
#define TVM_DELETEITEM   (TV_FIRST + 1)
#define TVM_EXPAND       (TV_FIRST + 2)
#define TVM_GETITEMRECT  (TV_FIRST + 4)
#define TVM_GETCOUNT     (TV_FIRST + 5)
#define TVM_GETINDENT    (TV_FIRST + 6)
#define TVM_SETINDENT    (TV_FIRST + 7)
#define TVM_GETNEXTITEM  (TV_FIRST + 10)
#define TVM_SELECTITEM   (TV_FIRST + 11)
#define TVM_ENSUREVISIBLE (TV_FIRST + 20)
#define TVM_SETITEMHEIGHT (TV_FIRST + 27)
#define TVM_GETITEMHEIGHT (TV_FIRST + 28)
#define TVM_GETITEMSTATE (TV_FIRST + 39)
#define TVM_INSERTITEMW  (TV_FIRST + 50)
#define TVM_GETITEMW     (TV_FIRST + 62)
#define TVM_SETITEMW     (TV_FIRST + 63)
#define TVN_FIRST (0U - 400U)
#define TVN_SELCHANGINGW    (TVN_FIRST - 50)
#define TVN_SELCHANGEDW     (TVN_FIRST - 51)
#define TVN_GETDISPINFOW    (TVN_FIRST - 52)
#define TVN_ITEMEXPANDINGW  (TVN_FIRST - 54)
#define TVN_ITEMEXPANDEDW   (TVN_FIRST - 55)
#define TVN_DELETEITEMW     (TVN_FIRST - 58)
#define TVN_KEYDOWN         (TVN_FIRST - 12)
typedef struct tagTVITEMW {
    UINT mask;
    HTREEITEM hItem;
    UINT state;
    UINT stateMask;
    LPWSTR pszText;
    int cchTextMax;
    int iImage;
    int iSelectedImage;
    int cChildren;
    LPARAM lParam;
} TVITEMW, *LPTVITEMW;
typedef struct tagTVITEMEXW {
    UINT mask;
    HTREEITEM hItem;
    UINT state;
    UINT stateMask;
    LPWSTR pszText;
    int cchTextMax;
    int iImage;
    int iSelectedImage;
    int cChildren;
    LPARAM lParam;
    int iIntegral;
    UINT uStateEx;
    HWND hwnd;
    int iExpandedImage;
    int iReserved;
} TVITEMEXW, *LPTVITEMEXW;
typedef struct tagTVINSERTSTRUCTW {
    HTREEITEM hParent;
    HTREEITEM hInsertAfter;
    union {
        TVITEMEXW itemex;
        TVITEMW item;
    };
} TVINSERTSTRUCTW, *LPTVINSERTSTRUCTW;
typedef struct tagNMTREEVIEWW {
    NMHDR hdr;
    UINT action;
    TVITEMW itemOld;
    TVITEMW itemNew;
    POINT ptDrag;
} NMTREEVIEWW, *LPNMTREEVIEWW;
typedef struct tagTVDISPINFOW {
    NMHDR hdr;
    TVITEMW item;
} NMTVDISPINFOW, *LPNMTVDISPINFOW;

// --- Tab controls ------------------------------------------------------------------------------------
// A row of tabs; TCM_SETCURSEL is silent. A click on a tab asks the parent
// with TCN_SELCHANGING (non-zero keeps the old tab), then selects the tab
// and sends TCN_SELCHANGE.
#define WC_TABCONTROLW u"SysTabControl32"
#define TCS_BUTTONS    0x0100
#define TCS_MULTILINE  0x0200
#define TCS_FOCUSNEVER 0x8000
#define TCIF_TEXT  0x0001
#define TCIF_IMAGE 0x0002
#define TCIF_PARAM 0x0008
#define TCIF_STATE 0x0010
#define TCM_FIRST 0x1300
#define TCM_GETITEMCOUNT    (TCM_FIRST + 4)
#define TCM_DELETEITEM      (TCM_FIRST + 8)
#define TCM_DELETEALLITEMS  (TCM_FIRST + 9)
#define TCM_GETITEMRECT     (TCM_FIRST + 10)
#define TCM_GETCURSEL       (TCM_FIRST + 11)
#define TCM_SETCURSEL       (TCM_FIRST + 12)
#define TCM_ADJUSTRECT      (TCM_FIRST + 40)
#define TCM_GETITEMW        (TCM_FIRST + 60)
#define TCM_SETITEMW        (TCM_FIRST + 61)
#define TCM_INSERTITEMW     (TCM_FIRST + 62)
#define TCN_FIRST (0U - 550U)
#define TCN_KEYDOWN      (TCN_FIRST - 0)
#define TCN_SELCHANGE    (TCN_FIRST - 1)
#define TCN_SELCHANGING  (TCN_FIRST - 2)
typedef struct tagTCITEMW {
    UINT mask;
    DWORD dwState;
    DWORD dwStateMask;
    LPWSTR pszText;
    int cchTextMax;
    int iImage;
    LPARAM lParam;
} TCITEMW, *LPTCITEMW;

// --- Tooltips ---------------------------------------------------------------------------------------
// A tooltip window keeps tools: a window (TTF_IDISHWND: uId is the
// control) or a rectangle of a window's client area with an id of the
// caller's, each with its text (LPSTR_TEXTCALLBACKW: asked of the tool's
// window with TTN_GETDISPINFOW when shown). Nothing pops up by itself: the
// script's hover shows the tip of the tool under the cursor, and tests read
// the tools (vast::testing::Tools). TOOLINFOW's cbSize may be any of the
// record's sizes of 32-bit or 64-bit Windows (40, 44 or 48; 56, 64 or 72);
// the sizes without lParam leave it alone.
#define TOOLTIPS_CLASSW u"tooltips_class32"
#define TTS_ALWAYSTIP 0x01
#define TTS_NOPREFIX  0x02
#define TTS_NOANIMATE 0x10
#define TTS_NOFADE    0x20
#define TTS_BALLOON   0x40
#define TTF_IDISHWND    0x0001
#define TTF_CENTERTIP   0x0002
#define TTF_RTLREADING  0x0004
#define TTF_SUBCLASS    0x0010
#define TTF_TRACK       0x0020
#define TTF_ABSOLUTE    0x0080
#define TTF_TRANSPARENT 0x0100
#define TTF_PARSELINKS  0x1000
#define LPSTR_TEXTCALLBACKW ((LPWSTR)(LONG_PTR)-1)
#define TTM_ACTIVATE        (WM_USER + 1)
#define TTM_SETDELAYTIME    (WM_USER + 3)
#define TTM_RELAYEVENT      (WM_USER + 7)
#define TTM_GETTOOLCOUNT    (WM_USER + 13)
#define TTM_SETMAXTIPWIDTH  (WM_USER + 24)
#define TTM_GETMAXTIPWIDTH  (WM_USER + 25)
#define TTM_POP             (WM_USER + 28)
#define TTM_ADDTOOLW        (WM_USER + 50)
#define TTM_DELTOOLW        (WM_USER + 51)
#define TTM_NEWTOOLRECTW    (WM_USER + 52)
#define TTM_GETTOOLINFOW    (WM_USER + 53)
#define TTM_SETTOOLINFOW    (WM_USER + 54)
#define TTM_GETTEXTW        (WM_USER + 56)
#define TTM_UPDATETIPTEXTW  (WM_USER + 57)
#define TTM_ENUMTOOLSW      (WM_USER + 58)
#define TTN_FIRST (0U - 520U)
#define TTN_SHOW         (TTN_FIRST - 1)
#define TTN_POP          (TTN_FIRST - 2)
#define TTN_GETDISPINFOW (TTN_FIRST - 10)
typedef struct tagTOOLINFOW {
    UINT cbSize;
    UINT uFlags;
    HWND hwnd;
    UINT_PTR uId;
    RECT rect;
    HINSTANCE hinst;
    LPWSTR lpszText;
    LPARAM lParam;
    void* lpReserved;
} TTTOOLINFOW, *LPTTTOOLINFOW, TOOLINFOW, *LPTOOLINFOW;
typedef struct tagNMTTDISPINFOW {
    NMHDR hdr;
    LPWSTR lpszText;
    WCHAR szText[80];
    HINSTANCE hinst;
    UINT uFlags;
    LPARAM lParam;
} NMTTDISPINFOW, *LPNMTTDISPINFOW;
