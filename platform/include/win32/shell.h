// Shell services: the special folders (SHGetFolderPathW), opening a file or
// a page with its program (ShellExecuteW), and Internet Explorer's
// protected-mode test that "ieframe.dll" exports.
//
// Nothing is started: ShellExecuteW records each call with its arguments
// and answers what a test set (vast/platform_testing_shell.h), 42 (success)
// by default. "ieframe.dll" loads as the platform library itself, and
// IEIsProtectedModeProcess answers the flag a test set (FALSE by default).
//
// Folders lie in the sandbox and follow the Windows version the stand-in
// reports: before 6.0 the profile is "C:\Documents and Settings\<user>" and
// the common documents "C:\Documents and Settings\All Users\Documents";
// from 6.0 on "C:\Users\<user>" and "C:\Users\Public\Documents". The
// Windows and system folders are those of GetWindowsDirectoryW and
// GetSystemDirectoryW. A folder is created when first asked for, as
// Windows always has them; a CSIDL the stand-in does not know answers
// E_INVALIDARG.
#pragma once

#include "win32/base.h"
#include "win32/error.h"

// Special folders.
#define CSIDL_DESKTOPDIRECTORY        0x0010
#define CSIDL_PERSONAL                0x0005
#define CSIDL_MYDOCUMENTS             CSIDL_PERSONAL
#define CSIDL_FONTS                   0x0014
#define CSIDL_TEMPLATES               0x0015
#define CSIDL_COMMON_DESKTOPDIRECTORY 0x0019
#define CSIDL_APPDATA                 0x001a
#define CSIDL_LOCAL_APPDATA           0x001c
#define CSIDL_COMMON_APPDATA          0x0023
#define CSIDL_WINDOWS                 0x0024
#define CSIDL_SYSTEM                  0x0025
#define CSIDL_PROGRAM_FILES           0x0026
#define CSIDL_PROFILE                 0x0028
#define CSIDL_PROGRAM_FILES_COMMON    0x002b
#define CSIDL_COMMON_TEMPLATES        0x002d
#define CSIDL_COMMON_DOCUMENTS        0x002e
#define CSIDL_FLAG_DONT_UNEXPAND      0x2000
#define CSIDL_FLAG_DONT_VERIFY        0x4000
#define CSIDL_FLAG_CREATE             0x8000
#define CSIDL_FLAG_MASK               0xff00

#define SHGFP_TYPE_CURRENT 0
#define SHGFP_TYPE_DEFAULT 1

// The folder's Windows path, without a trailing '\', into pszPath (at
// least MAX_PATH characters). hToken must be null (the current user).
VAST_EXPORT HRESULT WINAPI SHGetFolderPathW(HWND hwnd, int csidl, HANDLE hToken, DWORD dwFlags,
                                            LPWSTR pszPath);

// Show commands.
#define SW_HIDE          0
#define SW_SHOWNORMAL    1
#define SW_NORMAL        1
#define SW_SHOWMINIMIZED 2
#define SW_SHOWMAXIMIZED 3
#define SW_MAXIMIZE      3
#define SW_SHOW          5
#define SW_SHOWDEFAULT   10

// ShellExecuteW's failures (answers of 32 and below).
#define SE_ERR_FNF          2
#define SE_ERR_PNF          3
#define SE_ERR_ACCESSDENIED 5
#define SE_ERR_OOM          8
#define SE_ERR_SHARE        26
#define SE_ERR_NOASSOC      31

// Above 32 on success; the answer is a number, never a module.
VAST_EXPORT HINSTANCE WINAPI ShellExecuteW(HWND hwnd, LPCWSTR lpOperation, LPCWSTR lpFile,
                                           LPCWSTR lpParameters, LPCWSTR lpDirectory,
                                           INT nShowCmd);

// "ieframe.dll": whether the caller runs in Internet Explorer's protected
// mode. S_OK with *pbResult set; E_POINTER for a null pointer.
VAST_EXPORT HRESULT WINAPI IEIsProtectedModeProcess(BOOL* pbResult);
