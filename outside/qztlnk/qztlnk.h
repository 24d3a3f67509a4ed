// The status monitor's library QZTLNK ("QZTLNK.DLL", libqztlnk.so): a store
// of status variables per printer and name, shared by the language monitor
// (which publishes into it) and the status-monitor program (which reads it
// and writes commands and its own settings into it). Managers are handles
// from the platform's handle table; every function answers 0 on success.
//
// Variables of a printer exist from its first OpenManagerExW: "Port" (516
// bytes: a 32-bit word, 0 for no port, and two port names of 128 wide
// characters), "PrinterName" (520 bytes, the printer's name) and
// "TerminateManager" (4 bytes, 0). Events registered with
// SetNotificationEventExA are set whenever a variable they name changes,
// except by a write through the manager that registered them.
//
// The functions whose names begin with QztTest steer the store for tests.
#pragma once

#include "win32.h"

// Results.
#define QZT_OK           0
#define QZT_NO_VALUE     (-19) // unknown manager, printer or variable
#define QZT_BAD_ARGUMENT (-22)
#define QZT_MORE_DATA    (-33) // the buffer is too small; the size needed is set

typedef LONG(WINAPI* QZT_CALLBACK)(HANDLE manager, LPCSTR name, LPVOID context);

VAST_EXPORT LONG WINAPI OpenManagerExW(LPCWSTR printerName, LPCWSTR clientName, DWORD flags,
                                       PHANDLE manager);
VAST_EXPORT LONG WINAPI CloseManager(HANDLE manager);
VAST_EXPORT LONG WINAPI GetPrinterStatusA(HANDLE manager, LPCSTR name, LPVOID buffer, DWORD size,
                                          LPDWORD needed);
VAST_EXPORT LONG WINAPI GetPrinterStatusW(HANDLE manager, LPCWSTR name, LPVOID buffer, DWORD size,
                                          LPDWORD needed);
VAST_EXPORT LONG WINAPI UpdatePrinterStatusA(HANDLE manager, LPCSTR name, LPCVOID data, DWORD size);
// Drops a variable back to its first value ("Port", "PrinterName",
// "TerminateManager") or removes it.
VAST_EXPORT LONG WINAPI ResSetPrinterStatus(HANDLE manager, LPCSTR name);
// Sets the event when any of the ';'-separated variables is written.
VAST_EXPORT LONG WINAPI SetReqPrinterStatusEventA(HANDLE manager, LPCSTR names, HANDLE event);
VAST_EXPORT LONG WINAPI SetNotificationEventA(HANDLE manager, LPCSTR name, HANDLE event,
                                              PHANDLE notification);
// `count` ';'-separated names and as many events; the i-th event is set when
// the i-th variable changes.
VAST_EXPORT LONG WINAPI SetNotificationEventExA(HANDLE manager, DWORD count, LPCSTR names,
                                                const HANDLE* events, PHANDLE notification);
VAST_EXPORT LONG WINAPI KillNotificationEvent(HANDLE manager, HANDLE notification);
VAST_EXPORT LONG WINAPI SetNotificationCallbackExA(HANDLE manager, DWORD count, LPCSTR names,
                                                   QZT_CALLBACK callback, LPVOID context,
                                                   PHANDLE notification);
VAST_EXPORT LONG WINAPI KillNotificationCallback(HANDLE manager, HANDLE notification);

// --- For tests ------------------------------------------------------------------
// Forgets every printer, manager, registration and scripted failure.
VAST_EXPORT void WINAPI QztTestReset(void);
// Writes a variable as the status monitor would (events are set on change).
VAST_EXPORT void WINAPI QztTestSetVariable(LPCWSTR printer, LPCSTR name, LPCVOID data, DWORD size);
// Reads a variable; FALSE when it has no value. *needed gets its size.
VAST_EXPORT BOOL WINAPI QztTestGetVariable(LPCWSTR printer, LPCSTR name, LPVOID buffer, DWORD size,
                                           LPDWORD needed);
// UpdatePrinterStatusA calls for a printer's variable (name null: all names).
VAST_EXPORT DWORD WINAPI QztTestUpdateCount(LPCWSTR printer, LPCSTR name);
// The index-th value UpdatePrinterStatusA gave a printer's variable (at
// most size bytes copied); FALSE past the last one. *needed gets its size.
VAST_EXPORT BOOL WINAPI QztTestUpdateHistory(LPCWSTR printer, LPCSTR name, DWORD index,
                                             LPVOID buffer, DWORD size, LPDWORD needed);
// The next `times` calls of an export answer `result` and do nothing.
VAST_EXPORT void WINAPI QztTestFailCall(LPCSTR function, LONG result, DWORD times);
// The same after `pass` calls of the export answered as usual.
VAST_EXPORT void WINAPI QztTestFailCallAfter(LPCSTR function, DWORD pass, LONG result, DWORD times);
// GetProcAddress of this export fails from now on (until the sandbox changes).
VAST_EXPORT void WINAPI QztTestDropExport(LPCSTR function);
// Managers open on a printer, and notification registrations of them.
VAST_EXPORT DWORD WINAPI QztTestOpenManagers(LPCWSTR printer);
VAST_EXPORT DWORD WINAPI QztTestRegistrations(LPCWSTR printer);
