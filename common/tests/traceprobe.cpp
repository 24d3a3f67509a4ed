// A small driver-like library for the trace tests: it carries its own copy of
// the common library, records its module when it is attached, as a driver
// library does, and brackets its exports with the entry and exit trace lines.
#include "common/services/mod.h"
#include "common/config/trc.h"
#include "win32.h"

VAST_EXPORT BOOL DllMain(HINSTANCE self, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        mod_Init(self, nullptr);
    } else if (reason == DLL_PROCESS_DETACH) {
        mod_Shutdown();
    }
    return TRUE;
}

// Stands for enabling a PDEV: the settings are read again.
VAST_EXPORT int ProbeReloadSettings(void) {
    return trc_LoadSettings();
}

VAST_EXPORT int ProbeDouble(int value) {
    trc_In(u"ProbeDouble");
    int result = value * 2;
    trc_Out(u"ProbeDouble RetValue = %d", result);
    return result;
}
