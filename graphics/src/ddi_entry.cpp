// The graphics library's entry point: the module services (the library's own
// path, the driver directory and the resource file's path) live from process
// attach to process detach.
#include "win32.h"

#include "common/services/mod.h"

VAST_EXPORT BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID /*reserved*/) {
    if (reason == DLL_PROCESS_ATTACH) {
        mod_Init(reinterpret_cast<HMODULE>(instance), nullptr);
    } else if (reason == DLL_PROCESS_DETACH) {
        mod_Shutdown();
    }
    return TRUE;
}
