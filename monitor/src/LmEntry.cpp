/*
 * Sets up the process-wide state and hands the spooler its function table. Process attach creates
 * the heap and the lock first, because the later calls depend on them. InitializePrintMonitor2
 * then checks its input, allocates the context from that heap, records the Windows version and
 * returns the table. The spooler reaches the port functions through this table, and its shutdown
 * entry frees the context again.
 */
#include "LmEntry.h"

#include "LmCommands.h"
#include "LmJob.h"
#include "LmPort.h"
#include "LmThreads.h"
#include "LmUtil.h"

HANDLE g_LmHeap = nullptr;
CRITICAL_SECTION g_LmGlobalLock;
LONG g_LmGlobalLockCount = 0;
DWORD g_LmOsMajor = 0;
DWORD g_LmOsMinor = 0;

namespace {

// Value initialisation leaves the entries not assigned here null, and cbSize gives the table's
// size.
MONITOR2 MakeTable() {
    MONITOR2 t{};
    t.cbSize = sizeof(MONITOR2);
    t.pfnOpenPortEx = LmOpenPortEx;
    t.pfnStartDocPort = LmStartDocPort;
    t.pfnWritePort = LmWritePort;
    t.pfnReadPort = LmReadPort;
    t.pfnEndDocPort = LmEndDocPort;
    t.pfnClosePort = LmClosePort;
    t.pfnGetPrinterDataFromPort = LmGetPrinterDataFromPort;
    t.pfnShutdown = LmShutdown;
    return t;
}

MONITOR2 g_table = MakeTable();

} // namespace

bool LmIsXpOrLater() {
    // Version 5.0 fails, 5.1 passes, and 6.0 passes although its minor number is 0.
    return g_LmOsMajor > 5 || (g_LmOsMajor == 5 && g_LmOsMinor >= 1);
}

bool LmIsVistaOrLater() {
    return g_LmOsMajor > 5;
}

const MONITOR2* LmMonitorTable() {
    return &g_table;
}

// Process attach creates the private heap (32 KiB to start, no maximum) and
// the global lock; detach removes both. Always TRUE.
VAST_EXPORT BOOL WINAPI DllEntryPoint(HINSTANCE instance, DWORD reason, LPVOID /*reserved*/) {
    if (reason == DLL_PROCESS_ATTACH) {
        g_LmHeap = HeapCreate(0, 0x8000, 0);
        InitializeCriticalSection(&g_LmGlobalLock);
        DisableThreadLibraryCalls(reinterpret_cast<HMODULE>(instance));
    } else if (reason == DLL_PROCESS_DETACH) {
        DeleteCriticalSection(&g_LmGlobalLock);
        if (g_LmHeap) {
            HeapDestroy(g_LmHeap);
            g_LmHeap = nullptr;
        }
    }
    return TRUE;
}

// The monitor context is one pointer-sized cell holding the spooler's
// MONITORINIT, handed back to the spooler as the monitor handle.
VAST_EXPORT LPMONITOR2 WINAPI InitializePrintMonitor2(PMONITORINIT pMonitorInit,
                                                      PHANDLE phMonitor) {
    if (!pMonitorInit || !phMonitor || !pMonitorInit->pMonitorReg ||
        !pMonitorInit->hckRegistryRoot || !pMonitorInit->hSpooler) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // The cell stores the address, not a copy of the structure, so it is usable only while the
    // MONITORINIT itself lives.
    auto* context = static_cast<PMONITORINIT*>(LmAlloc(sizeof(PMONITORINIT)));
    if (!context) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    OSVERSIONINFOW v{};
    v.dwOSVersionInfoSize = sizeof(v);
    // If the query fails, both numbers keep their earlier value, at first 0, and the version
    // checks then answer false.
    if (GetVersionExW(&v)) {
        g_LmOsMajor = v.dwMajorVersion;
        g_LmOsMinor = v.dwMinorVersion;
    }
    *context = pMonitorInit;
    LmSetJobDoneMask();
    *phMonitor = context;
    return &g_table;
}

VOID WINAPI LmShutdown(HANDLE hMonitor) {
    LmFree(hMonitor);
}
