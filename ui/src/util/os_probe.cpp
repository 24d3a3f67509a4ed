// Probes of the system: the browser's protected mode and the sign-in
// component. Each loads or creates what it asks and lets it go at once.
#include "common/ddd/ddd_services.h"
#include "ui/docevent/signin_com.h"
#include "ui/printer/printer.h"
#include "ui/util/util.h"
#include "win32/com.h"

// The function is looked up at run time, and a missing library, a missing function or a failed
// query all answer FALSE.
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

// The return value only tells whether the arguments were usable; the answer is in *present. A
// model without the capability returns TRUE with *present FALSE, and COM is not started.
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
    if (SUCCEEDED(CoCreateInstance(CLSID_VastSignIn, nullptr,
                                   CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER, IID_IVastSignIn,
                                   reinterpret_cast<void**>(&component))) &&
        component) {
        component->Release();
        *present = TRUE;
    }
    // Only a successful CoInitialize, S_FALSE included, is balanced here. The component is
    // released before this, while COM is still running.
    if (SUCCEEDED(initialised)) {
        CoUninitialize();
    }
    return TRUE;
}
