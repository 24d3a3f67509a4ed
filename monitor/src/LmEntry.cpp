#include "LmEntry.h"

HANDLE g_LmHeap = nullptr;
CRITICAL_SECTION g_LmGlobalLock;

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
