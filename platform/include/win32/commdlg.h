// Common dialogs ("comdlg32.dll", the platform library itself): the file
// dialogs and the colour dialog. Nothing is shown: each call takes the next
// answer a test queued (vast/platform_testing_windows.h) — a path, a colour,
// Cancel or an error code — and records its fields. Without an answer the
// dialog is cancelled (FALSE, CommDlgExtendedError 0), unless unscripted
// dialogs are made to fail (then CDERR_DIALOGFAILURE).
//
// Each call is recorded with its fields (vast::testing::FileDialogs).
// A chosen path is written to lpstrFile when it fits nMaxFile (else FALSE
// with FNERR_BUFFERTOOSMALL and the size needed in the buffer's first
// WORD), with nFileOffset (the name after the last backslash) and
// nFileExtension (after the name's last dot; 0 without one), and its name
// to lpstrFileTitle when given. The flags are the caller's concern: the
// script is the user and chooses what it likes. The records take this
// build's size or their 32-bit sizes (76 and 88 for OPENFILENAMEW, 36 for
// CHOOSECOLORW); another size fails with CDERR_STRUCTSIZE.
#pragma once

#include "win32/base.h"
#include "win32/gdi.h"
#include "win32/window.h"

typedef UINT_PTR(CALLBACK* LPOFNHOOKPROC)(HWND, UINT, WPARAM, LPARAM);
typedef UINT_PTR(CALLBACK* LPCCHOOKPROC)(HWND, UINT, WPARAM, LPARAM);

typedef struct tagOFNW {
    DWORD lStructSize;
    HWND hwndOwner;
    HINSTANCE hInstance;
    LPCWSTR lpstrFilter; // pairs of name and pattern, each ended by 0, then 0
    LPWSTR lpstrCustomFilter;
    DWORD nMaxCustFilter;
    DWORD nFilterIndex;
    LPWSTR lpstrFile;
    DWORD nMaxFile;
    LPWSTR lpstrFileTitle;
    DWORD nMaxFileTitle;
    LPCWSTR lpstrInitialDir;
    LPCWSTR lpstrTitle;
    DWORD Flags;
    WORD nFileOffset;
    WORD nFileExtension;
    LPCWSTR lpstrDefExt;
    LPARAM lCustData;
    LPOFNHOOKPROC lpfnHook;
    LPCWSTR lpTemplateName;
    void* pvReserved;
    DWORD dwReserved;
    DWORD FlagsEx;
} OPENFILENAMEW, *LPOPENFILENAMEW;

#define OFN_READONLY             0x00000001
#define OFN_OVERWRITEPROMPT      0x00000002
#define OFN_HIDEREADONLY         0x00000004
#define OFN_NOCHANGEDIR          0x00000008
#define OFN_SHOWHELP             0x00000010
#define OFN_ENABLEHOOK           0x00000020
#define OFN_ENABLETEMPLATE       0x00000040
#define OFN_NOVALIDATE           0x00000100
#define OFN_ALLOWMULTISELECT     0x00000200
#define OFN_EXTENSIONDIFFERENT   0x00000400
#define OFN_PATHMUSTEXIST        0x00000800
#define OFN_FILEMUSTEXIST        0x00001000
#define OFN_CREATEPROMPT         0x00002000
#define OFN_SHAREAWARE           0x00004000
#define OFN_NOREADONLYRETURN     0x00008000
#define OFN_NOTESTFILECREATE     0x00010000
#define OFN_NONETWORKBUTTON      0x00020000
#define OFN_EXPLORER             0x00080000
#define OFN_NODEREFERENCELINKS   0x00100000
#define OFN_LONGNAMES            0x00200000
#define OFN_ENABLESIZING         0x00800000
#define OFN_DONTADDTORECENT      0x02000000

typedef struct tagCHOOSECOLORW {
    DWORD lStructSize;
    HWND hwndOwner;
    HWND hInstance;
    COLORREF rgbResult;
    COLORREF* lpCustColors;
    DWORD Flags;
    LPARAM lCustData;
    LPCCHOOKPROC lpfnHook;
    LPCWSTR lpTemplateName;
} CHOOSECOLORW, *LPCHOOSECOLORW;

#define CC_RGBINIT         0x00000001
#define CC_FULLOPEN        0x00000002
#define CC_PREVENTFULLOPEN 0x00000004
#define CC_SHOWHELP        0x00000008
#define CC_ENABLEHOOK      0x00000010
#define CC_SOLIDCOLOR      0x00000080
#define CC_ANYCOLOR        0x00000100

// CommDlgExtendedError's codes.
#define CDERR_DIALOGFAILURE   0xFFFF
#define CDERR_GENERALCODES    0x0000
#define CDERR_STRUCTSIZE      0x0001
#define CDERR_INITIALIZATION  0x0002
#define CDERR_NOTEMPLATE      0x0003
#define CDERR_NOHINSTANCE     0x0004
#define CDERR_LOADSTRFAILURE  0x0005
#define CDERR_FINDRESFAILURE  0x0006
#define CDERR_LOADRESFAILURE  0x0007
#define CDERR_LOCKRESFAILURE  0x0008
#define CDERR_MEMALLOCFAILURE 0x0009
#define CDERR_MEMLOCKFAILURE  0x000A
#define CDERR_NOHOOK          0x000B
#define FNERR_FILENAMECODES   0x3000
#define FNERR_SUBCLASSFAILURE 0x3001
#define FNERR_INVALIDFILENAME 0x3002
#define FNERR_BUFFERTOOSMALL  0x3003
#define CCERR_CHOOSECOLORCODES 0x5000

VAST_EXPORT BOOL WINAPI GetOpenFileNameW(LPOPENFILENAMEW lpofn);
VAST_EXPORT BOOL WINAPI GetSaveFileNameW(LPOPENFILENAMEW lpofn);
VAST_EXPORT BOOL WINAPI ChooseColorW(LPCHOOSECOLORW lpcc);
// The error of the thread's last common dialog (0 after success or Cancel).
VAST_EXPORT DWORD WINAPI CommDlgExtendedError(void);
