// Starting programs (CreateProcessW) and the current process's pseudo
// handle.
//
// Nothing is started: CreateProcessW records each call with its arguments
// (vast/platform_testing_shell.h) and answers as a program that ran and
// ended at once: its process and thread handles are kernel objects already
// signalled, which WaitForSingleObject passes and CloseHandle closes. A
// test may make the next calls fail with an error of its choosing.
//
// STARTUPINFOW holds pointers, so its size here is 104 bytes; a caller's
// cb of 68 (the 32-bit size that callers store) is accepted as well. The
// record is this layout either way: only fields within its first 68 bytes
// (dwFlags, wShowWindow) are read.
#pragma once

#include "win32/base.h"
#include "win32/sync.h" // SECURITY_ATTRIBUTES

typedef struct _STARTUPINFOW {
    DWORD cb;
    LPWSTR lpReserved;
    LPWSTR lpDesktop;
    LPWSTR lpTitle;
    DWORD dwX;
    DWORD dwY;
    DWORD dwXSize;
    DWORD dwYSize;
    DWORD dwXCountChars;
    DWORD dwYCountChars;
    DWORD dwFillAttribute;
    DWORD dwFlags;
    WORD wShowWindow;
    WORD cbReserved2;
    LPBYTE lpReserved2;
    HANDLE hStdInput;
    HANDLE hStdOutput;
    HANDLE hStdError;
} STARTUPINFOW, *LPSTARTUPINFOW;
static_assert(sizeof(STARTUPINFOW) == 104 && offsetof(STARTUPINFOW, wShowWindow) == 64);

// cb of a 32-bit STARTUPINFOW.
#define STARTUPINFOW_SIZE_32 68

typedef struct _PROCESS_INFORMATION {
    HANDLE hProcess;
    HANDLE hThread;
    DWORD dwProcessId;
    DWORD dwThreadId;
} PROCESS_INFORMATION, *PPROCESS_INFORMATION, *LPPROCESS_INFORMATION;

#define STARTF_USESHOWWINDOW 0x00000001
#define DETACHED_PROCESS           0x00000008
#define CREATE_NEW_CONSOLE         0x00000010
#define CREATE_UNICODE_ENVIRONMENT 0x00000400
#define CREATE_NO_WINDOW           0x08000000

// The security attributes of the new objects are not kept (lpProcess- and
// lpThreadAttributes may be anything). Needs lpStartupInfo with a cb of 68
// or 104 and lpProcessInformation, and an application name or a command
// line; else ERROR_INVALID_PARAMETER. lpCommandLine may be changed, as on
// Windows (it is not).
VAST_EXPORT BOOL WINAPI CreateProcessW(LPCWSTR lpApplicationName, LPWSTR lpCommandLine,
                                       LPSECURITY_ATTRIBUTES lpProcessAttributes,
                                       LPSECURITY_ATTRIBUTES lpThreadAttributes,
                                       BOOL bInheritHandles, DWORD dwCreationFlags,
                                       LPVOID lpEnvironment, LPCWSTR lpCurrentDirectory,
                                       LPSTARTUPINFOW lpStartupInfo,
                                       LPPROCESS_INFORMATION lpProcessInformation);

// The pseudo handle of the current process ((HANDLE)-1), which
// OpenProcessToken takes.
VAST_EXPORT HANDLE WINAPI GetCurrentProcess(void);
