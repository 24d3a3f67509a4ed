// Process-wide state of the language monitor: its private heap, from which
// every allocation of the monitor comes zero-filled, the global lock that
// guards the port list and the opening and closing of ports, the Windows
// version and the job-done status mask.
#pragma once

#include "win32.h"

extern HANDLE g_LmHeap;
extern CRITICAL_SECTION g_LmGlobalLock;
extern LONG g_LmGlobalLockCount;
extern DWORD g_LmOsMajor;
extern DWORD g_LmOsMinor;

// Windows 5.1 or later; major version above 5.
bool LmIsXpOrLater();
bool LmIsVistaOrLater();

// The monitor's table of port functions (InitializePrintMonitor2 hands it out).
const MONITOR2* LmMonitorTable();

VAST_EXPORT LPMONITOR2 WINAPI InitializePrintMonitor2(PMONITORINIT pMonitorInit, PHANDLE phMonitor);
VOID WINAPI LmShutdown(HANDLE hMonitor);
