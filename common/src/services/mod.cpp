/*
 * Keeps the module's handle, path, directory and resource file path in one state object, together
 * with the handle of the loaded resource file. mod_Init fills it and adds a reference;
 * mod_ReleaseResources drops one and, at zero, unloads the resource file, while mod_Shutdown
 * clears everything whatever the count. Loader calls are made outside the lock, with the handles
 * moved in or out of the state under it.
 */
#include "common/services/mod.h"

#include "common/services/str.h"
#include "services/mod_internal.h"

namespace {

struct ModuleState {
    HMODULE module = nullptr;
    WCHAR fileName[MAX_PATH] = {};
    WCHAR directory[MAX_PATH] = {};
    WCHAR resourcePath[MAX_PATH] = {};
    LPCWSTR resourcePathPtr = nullptr;
    HMODULE resourceModule = nullptr;
    LONG refCount = 0;
};

ModuleState g_mod;

} // namespace

UnitLock& mod_Lock() {
    static UnitLock lock;
    return lock;
}

HMODULE& mod_ResourceModuleSlot() {
    return g_mod.resourceModule;
}
LONG mod_RefCount() {
    return g_mod.refCount;
}

BOOL mod_Init(HMODULE module, LPCWSTR path) {
    // The module's name and its string come from the loader, asked before
    // the section is entered (see unit_lock.h).
    WCHAR name[MAX_PATH] = {};
    // A return of MAX_PATH means the name was cut, so it is treated like a failure and the
    // caller's path is used, as it is for a null module.
    DWORD n = module ? GetModuleFileNameW(module, name, MAX_PATH) : 0;
    if (n == 0 || n >= MAX_PATH) {
        str_CopyN(name, path, MAX_PATH);
    }
    WCHAR resource[MAX_PATH] = {};
    int resLength = LoadStringW(module, IDS_MOD_RESOURCE_FILE, resource, MAX_PATH);

    UnitLock::Guard guard(mod_Lock());
    // Only the first reference sets the handle; later calls with another module just raise the
    // count.
    if (g_mod.refCount == 0) {
        g_mod.module = module;
    }
    if (g_mod.directory[0] == 0) {
        int length = str_WLenMax(name, MAX_PATH);
        int slash = -1;
        for (int i = 0; i < length; ++i) {
            // Module names of the platform may be host paths with '/'.
            if (name[i] == u'\\' || name[i] == u'/') {
                slash = i;
            }
        }
        if (slash >= 0) {
            str_CopyN(g_mod.fileName, name, MAX_PATH);
            // The count covers the slash and the terminator: for "C:\app\x.dll" the slash is at 6,
            // so n is 8 and "C:\app\" is copied.
            str_CopyN(g_mod.directory, name, slash + 2);
            // When the name is missing or too long, resourcePathPtr stays null and res_Load puts
            // the path together itself.
            if (resLength > 0 && length + resLength <= MAX_PATH) {
                str_CopyN(g_mod.resourcePath, g_mod.directory, MAX_PATH);
                int d = str_WLenMax(g_mod.resourcePath, MAX_PATH);
                str_CopyN(g_mod.resourcePath + d, resource, MAX_PATH - d);
                g_mod.resourcePathPtr = g_mod.resourcePath;
            }
        }
    }
    ++g_mod.refCount;
    return TRUE;
}

HMODULE mod_GetHandle(void) {
    UnitLock::Guard guard(mod_Lock());
    return g_mod.module;
}

BOOL mod_GetDirectory(LPWSTR buffer, DWORD sizeBytes) {
    if (!buffer) {
        return FALSE;
    }
    // The size is in bytes and must cover a full MAX_PATH buffer, because str_CopyN below fills
    // all MAX_PATH characters. A smaller buffer gets an empty string if one character fits.
    if (sizeBytes < MAX_PATH * sizeof(WCHAR)) {
        if (sizeBytes >= sizeof(WCHAR)) {
            buffer[0] = 0;
        }
        return FALSE;
    }
    UnitLock::Guard guard(mod_Lock());
    str_CopyN(buffer, g_mod.directory, MAX_PATH);
    return TRUE;
}

LPCWSTR mod_GetFileName(void) {
    return g_mod.fileName;
}

// Null until mod_Init has built a path; the pointer refers to the shared state, so the caller must
// not free it.
LPCWSTR mod_GetResourcePath(void) {
    return g_mod.resourcePathPtr;
}

BOOL mod_ReleaseResources(void) {
    HMODULE resources = nullptr;
    {
        UnitLock::Guard guard(mod_Lock());
        if (g_mod.refCount > 0) {
            --g_mod.refCount;
        }
        if (g_mod.refCount > 0) {
            return 0;
        }
        // The directory and paths are kept, so a later mod_Init finds them set and does not build
        // them again.
        g_mod.module = nullptr;
        resources = g_mod.resourceModule;
        g_mod.resourceModule = nullptr;
    }
    return resources ? FreeLibrary(resources) : 0;
}

BOOL mod_Shutdown(void) {
    HMODULE resources = nullptr;
    {
        // The process is leaving: nothing of the module is kept.
        UnitLock::Guard guard(mod_Lock());
        resources = g_mod.resourceModule;
        // The handle is taken out first, since this assignment clears the slot.
        g_mod = ModuleState{};
    }
    return resources ? FreeLibrary(resources) : 0;
}
