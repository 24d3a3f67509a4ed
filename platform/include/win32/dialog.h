// Dialogs. A dialog is built from a dialog template resource (an extended
// template, vast/dialog_template.h): the window of the template's class
// ("#32770" unless it names another), then one control per item in template
// order, each sent the dialog's font (WM_SETFONT), then WM_INITDIALOG.
// Positions are dialog units turned into pixels by the dialog font's base
// units (MapDialogRect).
//
// Nothing is shown and nobody clicks: DialogBoxParamW plays the script a
// test queued for the template (vast/platform_testing_windows.h) until the
// dialog calls EndDialog, and answers EndDialog's result. A dialog without
// a script, or whose script ends before the dialog does, is cancelled
// (WM_COMMAND IDCANCEL; when the procedure does not end it, it is ended
// with IDCANCEL) and recorded as unscripted. A missing template, a template
// that fails the reader's checks or a failed creation answers -1
// (GetLastError tells which).
//
// The dialog procedure's answer: FALSE asks for the default handling, TRUE
// means handled, and then SendMessageW answers the dialog's DWLP_MSGRESULT
// (set to 0 before each call of the procedure) — except for WM_INITDIALOG,
// WM_CTLCOLOR*, WM_COMPAREITEM, WM_VKEYTOITEM and WM_CHARTOITEM, whose
// answer is the procedure's own.
#pragma once

#include "win32/base.h"
#include "win32/ui.h"
#include "win32/window.h"

#define DS_ABSALIGN      0x0001
#define DS_SYSMODAL      0x0002
#define DS_3DLOOK        0x0004
#define DS_FIXEDSYS      0x0008
#define DS_NOFAILCREATE  0x0010
#define DS_LOCALEDIT     0x0020
#define DS_SETFONT       0x0040
#define DS_MODALFRAME    0x0080
#define DS_NOIDLEMSG     0x0100
#define DS_SETFOREGROUND 0x0200
#define DS_CONTROL       0x0400
#define DS_CENTER        0x0800
#define DS_CENTERMOUSE   0x1000
#define DS_CONTEXTHELP   0x2000
#define DS_SHELLFONT     (DS_SETFONT | DS_FIXEDSYS)

// The default push button.
#define DM_GETDEFID (WM_USER + 0)
#define DM_SETDEFID (WM_USER + 1)
#define DC_HASDEFID 0x534B

// WM_GETDLGCODE's answers: what keys a control takes itself.
#define DLGC_WANTARROWS      0x0001
#define DLGC_WANTTAB         0x0002
#define DLGC_WANTALLKEYS     0x0004
#define DLGC_WANTMESSAGE     0x0004
#define DLGC_HASSETSEL       0x0008
#define DLGC_DEFPUSHBUTTON   0x0010
#define DLGC_UNDEFPUSHBUTTON 0x0020
#define DLGC_RADIOBUTTON     0x0040
#define DLGC_WANTCHARS       0x0080
#define DLGC_STATIC          0x0100
#define DLGC_BUTTON          0x2000

// A modal dialog from the template `lpTemplateName` of `hInstance` (null:
// the program), its procedure getting `dwInitParam` with WM_INITDIALOG.
// The owner is disabled while the dialog runs.
VAST_EXPORT INT_PTR WINAPI DialogBoxParamW(HINSTANCE hInstance, LPCWSTR lpTemplateName,
                                           HWND hWndParent, DLGPROC lpDialogFunc,
                                           LPARAM dwInitParam);
// A modeless dialog: the window is answered after WM_INITDIALOG; a test
// drives it with vast::testing::Play. Null on the failures above.
VAST_EXPORT HWND WINAPI CreateDialogParamW(HINSTANCE hInstance, LPCWSTR lpTemplateName,
                                           HWND hWndParent, DLGPROC lpDialogFunc,
                                           LPARAM dwInitParam);
// Ends a modal dialog once the message being handled returns; a modeless
// dialog's window must be destroyed by its maker.
VAST_EXPORT BOOL WINAPI EndDialog(HWND hDlg, INT_PTR nResult);
VAST_EXPORT LRESULT WINAPI DefDlgProcW(HWND hDlg, UINT Msg, WPARAM wParam, LPARAM lParam);

VAST_EXPORT HWND WINAPI GetDlgItem(HWND hDlg, int nIDDlgItem);
VAST_EXPORT int WINAPI GetDlgCtrlID(HWND hWnd);
VAST_EXPORT LRESULT WINAPI SendDlgItemMessageW(HWND hDlg, int nIDDlgItem, UINT Msg, WPARAM wParam,
                                               LPARAM lParam);
VAST_EXPORT BOOL WINAPI SetDlgItemTextW(HWND hDlg, int nIDDlgItem, LPCWSTR lpString);
VAST_EXPORT UINT WINAPI GetDlgItemTextW(HWND hDlg, int nIDDlgItem, LPWSTR lpString, int cchMax);
VAST_EXPORT BOOL WINAPI SetDlgItemInt(HWND hDlg, int nIDDlgItem, UINT uValue, BOOL bSigned);
// The item's text as a decimal number (blanks around it allowed, a minus
// sign only when signed); *lpTranslated is FALSE and the answer 0 for
// anything else or a number out of range.
VAST_EXPORT UINT WINAPI GetDlgItemInt(HWND hDlg, int nIDDlgItem, BOOL* lpTranslated,
                                      BOOL bSigned);
VAST_EXPORT BOOL WINAPI CheckDlgButton(HWND hDlg, int nIDButton, UINT uCheck);
VAST_EXPORT UINT WINAPI IsDlgButtonChecked(HWND hDlg, int nIDButton);
// Checks one button of the range and clears the others (BM_SETCHECK, so
// silently).
VAST_EXPORT BOOL WINAPI CheckRadioButton(HWND hDlg, int nIDFirstButton, int nIDLastButton,
                                         int nIDCheckButton);
// The next (or previous) control with WS_TABSTOP that is visible and
// enabled, in z-order, wrapping round; controls of a child with
// WS_EX_CONTROLPARENT take part as if they were the dialog's own.
VAST_EXPORT HWND WINAPI GetNextDlgTabItem(HWND hDlg, HWND hCtl, BOOL bPrevious);
// The next (or previous) visible, enabled control of the group of `hCtl`:
// a group runs from a control with WS_GROUP to the control before the next
// one with WS_GROUP.
VAST_EXPORT HWND WINAPI GetNextDlgGroupItem(HWND hDlg, HWND hCtl, BOOL bPrevious);
// Dialog units to pixels by the dialog's base units: x * baseX / 4,
// y * baseY / 8 (MulDiv).
VAST_EXPORT BOOL WINAPI MapDialogRect(HWND hDlg, LPRECT lpRect);
// The base units of the system font: average character width in the low
// word, height in the high word.
VAST_EXPORT LONG WINAPI GetDialogBaseUnits(void);
// The keys a dialog handles itself (Tab, Enter, Escape, the arrows within a
// group, F1) for a message of its thread: TRUE when the message was the
// dialog's.
VAST_EXPORT BOOL WINAPI IsDialogMessageW(HWND hDlg, LPMSG lpMsg);
