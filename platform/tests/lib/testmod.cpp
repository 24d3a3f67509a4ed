// A small library that the loader tests load by name.
#include <cstdlib>

#include "win32/base.h"
#include "win32/loader.h"

namespace {
int g_attached = 0;
int g_detached = 0;
} // namespace

VAST_EXPORT int TestMod_Add(int a, int b) {
    return a + b;
}

// How often DllMain saw attach and detach.
VAST_EXPORT void TestMod_Counts(int* attached, int* detached) {
    *attached = g_attached;
    *detached = g_detached;
}

VAST_EXPORT BOOL DllMain(HINSTANCE, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        if (std::getenv("VAST_TESTMOD_REFUSE")) { // lets a test see a refused load
            return FALSE;
        }
        ++g_attached;
    } else if (reason == DLL_PROCESS_DETACH) {
        ++g_detached;
    }
    return TRUE;
}
