/*
 * Loads the separate resource file on first need and reads localized strings from it.
 * res_GetModule returns the handle in the slot shared with the module service, or has res_Load
 * fill it; the string readers go through res_GetModule. mod_Init must have run, as nothing is
 * loaded without a reference. The slot owns the handle, so callers must not free what they get.
 */
#include "common/services/res.h"

#include "common/services/mod.h"
#include "common/services/str.h"
#include "common/services/util.h"
#include "services/mod_internal.h"

// Copies what it needs under the lock, loads without it, then takes the lock again to publish the
// handle. Null comes back at once if the slot is already filled, which is why res_GetModule looks
// there first.
HMODULE res_Load(void) {
    WCHAR path[MAX_PATH] = {};
    WCHAR directory[MAX_PATH] = {};
    HMODULE module = nullptr;
    {
        UnitLock::Guard guard(mod_Lock());
        if (mod_RefCount() <= 0 || mod_ResourceModuleSlot()) {
            return nullptr;
        }
        // The getters called here enter mod_Lock again, so the lock has to admit the thread that
        // already holds it.
        if (LPCWSTR built = mod_GetResourcePath()) {
            str_CopyN(path, built, MAX_PATH);
        } else if (!mod_GetDirectory(directory, sizeof directory)) {
            return nullptr;
        }
        module = mod_GetHandle();
    }
    // The loader is called outside the section (see unit_lock.h).
    if (path[0] == 0) {
        WCHAR name[MAX_PATH] = {};
        int n = LoadStringW(module, IDS_MOD_RESOURCE_FILE, name, MAX_PATH);
        int d = str_WLenMax(directory, MAX_PATH);
        // Refuses a path that would be cut: 200 + 60 leaves no room for the terminator in 260
        // characters, 200 + 59 just fits.
        if (n <= 0 || d == 0 || d + n >= MAX_PATH) {
            return nullptr;
        }
        str_CopyN(path, directory, MAX_PATH);
        str_CopyN(path + d, name, MAX_PATH - d);
    }
    // The file is opened for its resources: with this flag the system neither runs its DllMain nor
    // loads the modules it imports.
    HMODULE loaded =
        LoadLibraryExW(path, nullptr, DONT_RESOLVE_DLL_REFERENCES | LOAD_WITH_ALTERED_SEARCH_PATH);
    HMODULE surplus = nullptr;
    HMODULE result = nullptr;
    {
        UnitLock::Guard guard(mod_Lock());
        HMODULE& slot = mod_ResourceModuleSlot();
        // Another thread may have loaded it meanwhile, or the last reference
        // may have gone: the copy this call made is not kept then.
        if (!slot && mod_RefCount() > 0) {
            slot = loaded;
        } else {
            surplus = loaded;
        }
        // Read from the slot, so a thread that came second returns the handle already published
        // and not its own surplus one.
        result = slot;
    }
    if (surplus) {
        FreeLibrary(surplus);
    }
    return result;
}

HMODULE res_GetModule(void) {
    {
        UnitLock::Guard guard(mod_Lock());
        if (HMODULE loaded = mod_ResourceModuleSlot()) {
            return loaded;
        }
    }
    return res_Load();
}

BOOL res_GetLanguageId(DWORD* id) {
    if (!id) {
        return FALSE;
    }
    HMODULE resources = res_GetModule();
    if (!resources) {
        return FALSE;
    }
    // Room for five digits and the terminator; the id is stored as decimal text.
    WCHAR text[6] = {};
    if (LoadStringW(resources, IDS_RES_LANGUAGE, text, 6) <= 0) {
        return FALSE;
    }
    *id = static_cast<DWORD>(util_WToI(text));
    return TRUE;
}

// Counts as left-to-right when the language cannot be read.
BOOL res_IsRightToLeft(void) {
    DWORD id = 0;
    return res_GetLanguageId(&id) && (id == 1037 || id == 1025);
}

// Builds the base name plus n + 1, so n = 0 gives "Custom1" with the fallback base. The characters
// argument includes the terminator.
BOOL res_GetCustomPaperName(int n, LPWSTR name, int characters) {
    if (!name || characters <= 0) {
        return FALSE;
    }
    WCHAR base[RES_CUSTOM_PAPER_CHARS + 1] = {};
    HMODULE resources = res_GetModule();
    if (!resources ||
        LoadStringW(resources, IDS_RES_CUSTOM_PAPER, base, RES_CUSTOM_PAPER_CHARS + 1) <= 0) {
        str_CopyN(base, u"Custom", RES_CUSTOM_PAPER_CHARS + 1);
    }
    int length = str_WLenMax(base, RES_CUSTOM_PAPER_CHARS);
    // Digits at the end of the loaded name are dropped so that the new number does not run into
    // them: "Custom1" becomes "Custom".
    while (length > 0 && base[length - 1] >= u'0' && base[length - 1] <= u'9') {
        base[--length] = 0;
    }
    // The number is what tells the papers apart: when the name does not fit,
    // the base is shortened, never the number.
    WCHAR number[16] = {};
    int digits = wsprintfW(number, u"%d", n + 1);
    if (digits >= characters) {
        name[0] = 0;
        return FALSE;
    }
    // For characters = 6 and n = 11 the number "12" leaves 6 - 1 - 2 = 3 for the base, giving
    // "Cus12".
    if (length > characters - 1 - digits) {
        length = characters - 1 - digits;
    }
    base[length] = 0;
    WCHAR text[RES_CUSTOM_PAPER_CHARS + 16] = {};
    wsprintfW(text, u"%s%s", base, number);
    str_CopyN(name, text, characters);
    return TRUE;
}
