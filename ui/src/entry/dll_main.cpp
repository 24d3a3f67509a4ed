// The interface library's entry point. At process attach it records the
// module's paths and takes its reference on the item-access library; at
// detach it gives both back. It always succeeds: without the item-access
// library, item reads fail later with their own code.
#include "ui/entry/exports.h"

#include "common/items/item.h"
#include "common/services/mod.h"
#include "common/config/trc.h"

VAST_EXPORT BOOL WINAPI DllInitialize(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        const HMODULE module = reinterpret_cast<HMODULE>(instance);
        mod_Init(module, nullptr);
        trc_In(u"DllInitialize_ATTACH");
        aux_Load(module);
        trc_Out(u"DllInitialize_ATTACH");
    } else if (reason == DLL_PROCESS_DETACH) {
        trc_In(u"DllInitialize_DETACH");
        mod_Shutdown();
        aux_Release();
        trc_Out(u"DllInitialize_DETACH");
    }
    return TRUE;
}
