// Help: WinHelpW and HTML Help (HtmlHelpW, export 15 by ordinal of the
// system's HTML Help control "hhctrl.ocx").
//
// Nothing is shown: each call is recorded with its arguments, the help ids
// of a help-pairs array copied out, and answered as a help system that
// showed the topic (vast/platform_testing_shell.h). "hhctrl.ocx" loads as
// the platform library itself, and GetProcAddress gives HtmlHelpW for its
// ordinal 15 (and by name).
#pragma once

#include "win32/base.h"

// WinHelpW commands.
#define HELP_CONTEXT      0x0001
#define HELP_QUIT         0x0002
#define HELP_INDEX        0x0003
#define HELP_CONTENTS     0x0003
#define HELP_HELPONHELP   0x0004
#define HELP_CONTEXTPOPUP 0x0008
#define HELP_FINDER       0x000b
#define HELP_CONTEXTMENU  0x000a
#define HELP_WM_HELP      0x000c

// HtmlHelpW commands.
#define HH_DISPLAY_TOPIC        0x0000
#define HH_DISPLAY_TOC          0x0001
#define HH_HELP_CONTEXT         0x000F
#define HH_TP_HELP_CONTEXTMENU  0x0010
#define HH_TP_HELP_WM_HELP      0x0011
#define HH_CLOSE_ALL            0x0012

// HELP_CONTEXTMENU, HELP_WM_HELP and the HH_TP_ commands take in dwData the
// address of a help-pairs array: control id, help id, ..., ended by a zero
// control id. TRUE on success.
VAST_EXPORT BOOL WINAPI WinHelpW(HWND hWndMain, LPCWSTR lpszHelp, UINT uCommand, ULONG_PTR dwData);

// The help window; null when the command fails. Callers reach it through
// "hhctrl.ocx" (ordinal 15), as on Windows.
typedef HWND(WINAPI* PFN_HtmlHelpW)(HWND hwndCaller, LPCWSTR pszFile, UINT uCommand,
                                    DWORD_PTR dwData);
VAST_EXPORT HWND WINAPI HtmlHelpW(HWND hwndCaller, LPCWSTR pszFile, UINT uCommand, DWORD_PTR dwData);
