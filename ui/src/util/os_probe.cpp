// Probes of the system: the browser's protected mode and the sign-in
// component. Each loads or creates what it asks and lets it go at once.
#include "common/ddd/ddd_services.h"
#include "ui/printer/printer.h"
#include "ui/util/util.h"
#include "win32/com.h"

namespace {

// {6B1E0D47-93C2-4A58-8E7F-2C14A9B3D605}
constexpr CLSID kSignInClass = {0x6B1E0D47, 0x93C2, 0x4A58,
                                {0x8E, 0x7F, 0x2C, 0x14, 0xA9, 0xB3, 0xD6, 0x05}};
// {3D97C1A4-5E20-4B6F-9C83-71E0F45A2B19}
constexpr IID kSignInInterface = {0x3D97C1A4, 0x5E20, 0x4B6F,
                                  {0x9C, 0x83, 0x71, 0xE0, 0xF4, 0x5A, 0x2B, 0x19}};

} // namespace

BOOL os_IsIEProtectedMode(void) {
    if (!os_IsVistaOrLater()) {
        return FALSE;
    }
    HMODULE library = LoadLibraryW(u"ieframe.dll");
    if (!library) {
        return FALSE;
    }
    using Query = HRESULT(WINAPI*)(BOOL*);
    auto query = reinterpret_cast<Query>(GetProcAddress(library, "IEIsProtectedModeProcess"));
    BOOL protectedMode = FALSE;
    if (!query || FAILED(query(&protectedMode))) {
        protectedMode = FALSE;
    }
    FreeLibrary(library);
    return protectedMode;
}

BOOL os_ProbeSignInComponent(DDDSET* set, BOOL* present) {
    if (!set || !present) {
        return FALSE;
    }
    *present = FALSE;
    if (!ddd_HasCapability(set, DDD_CAP_BIT(PRN_CAP_JOB_OWNER_TOOL))) {
        return TRUE;
    }
    const HRESULT initialised = CoInitialize(nullptr);
    IUnknown* component = nullptr;
    if (SUCCEEDED(CoCreateInstance(kSignInClass, nullptr,
                                   CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER, kSignInInterface,
                                   reinterpret_cast<void**>(&component))) &&
        component) {
        component->Release();
        *present = TRUE;
    }
    if (SUCCEEDED(initialised)) {
        CoUninitialize();
    }
    return TRUE;
}
