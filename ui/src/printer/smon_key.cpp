// The name of the printer's status-monitor registration, kept in the
// printer's data so that the sheets and the status-monitor program find the
// same per-user key.
#include "common/io/prn.h"
#include "common/printer/prnid.h"
#include "common/printer/usr.h"
#include "common/services/res.h"
#include "common/services/str.h"
#include "ui/printer/printer.h"

namespace {

// Makes, stores and reads back the key name that ties a printer to its status monitor
// registration. Storing joins the driver's registry base with the printer id and writes the result
// to the printer's data; reading fetches it, and the path maker appends a subkey from the
// resources. Storing and reading take the value name from the same resource string, so they must
// stay in step.
constexpr int kValueNameChars = 33; // at most 32 characters and the terminator

bool LoadText(UINT id, LPWSTR text, int chars) {
    HMODULE module = res_GetModule();
    return module && LoadStringW(module, id, text, chars) > 0;
}

} // namespace

BOOL smon_StoreKeyName(HANDLE printer, DDDSET* set, LPWSTR name) {
    if (!printer || !set || !name) {
        return FALSE;
    }
    name[0] = 0;
    WCHAR valueName[kValueNameChars] = {};
    if (!LoadText(IDS_SMON_VALUE_NAME, valueName, kValueNameChars)) {
        return FALSE;
    }
    auto* info = static_cast<PRINTER_INFO_5W*>(prn_GetPrinterInfo(printer, 5));
    if (!info || !info->pPrinterName) {
        GlobalFree(info);
        return FALSE;
    }
    BOOL result = FALSE;
    PRINTER_DEFAULTSW defaults = {nullptr, nullptr, PRINTER_ALL_ACCESS};
    HANDLE own = nullptr;
    // The printer is reopened with full access, because the id lookup and the write below use this
    // handle.
    if (OpenPrinterW(info->pPrinterName, &own, &defaults)) {
        LPWSTR base = nullptr;
        BYTE id[PRNID_SIZE] = {};
        // The order matters: the name needs both the base and the id, and each step runs only if
        // the one before succeeded.
        if (ddd_GetRegistryBase(set->main, 1, &base) == DDD_OK && base &&
            prnid_Obtain(own, id) && usr_BuildKeyPath(name, base, id, nullptr)) {
            const DWORD bytes = DWORD((lstrlenW(name) + 1) * sizeof(WCHAR));
            result = SetPrinterDataW(own, valueName, REG_SZ, reinterpret_cast<BYTE*>(name),
                                     bytes) == ERROR_SUCCESS;
        }
        GlobalFree(base);
        ClosePrinter(own);
    }
    GlobalFree(info);
    // The name may already be built when the write fails; it is cleared so that no unsaved name
    // gets used.
    if (!result) {
        name[0] = 0;
    }
    return result;
}

BOOL smon_GetKeyName(HANDLE printer, LPWSTR name) {
    if (!printer || !name) {
        return FALSE;
    }
    name[0] = 0;
    WCHAR valueName[kValueNameChars] = {};
    if (!LoadText(IDS_SMON_VALUE_NAME, valueName, kValueNameChars)) {
        return FALSE;
    }
    DWORD type = 0;
    DWORD needed = 0;
    // One character short of the buffer, so the name is always terminated.
    const DWORD room = (SMON_NAME_CHARS - 1) * sizeof(WCHAR);
    if (GetPrinterDataW(printer, valueName, &type, reinterpret_cast<BYTE*>(name), room, &needed) !=
            ERROR_SUCCESS ||
        type != REG_SZ) {
        name[0] = 0;
        return FALSE;
    }
    // The size is in bytes: 10 bytes put the terminator at index 5. It cannot exceed the room
    // given, so the index stays inside the buffer.
    name[needed / sizeof(WCHAR)] = 0;
    return TRUE;
}

BOOL smon_MakeKeyPath(LPCWSTR name, LPWSTR path) {
    if (!name || !path) {
        return FALSE;
    }
    path[0] = 0;
    WCHAR subkey[SMON_NAME_CHARS] = {};
    if (!LoadText(IDS_SMON_SUBKEY, subkey, SMON_NAME_CHARS)) {
        return FALSE;
    }
    const int n = lstrlenW(name);
    const int s = lstrlenW(subkey);
    // The separator and terminator need space too: lengths 10 and 5 make 16 characters, so a
    // buffer of 16 is refused.
    if (n + 1 + s >= SMON_NAME_CHARS) {
        return FALSE;
    }
    str_CopyN(path, name, SMON_NAME_CHARS);
    // Replaces the terminator of the first copy; the subkey then brings its own.
    path[n] = u'\\';
    str_CopyN(path + n + 1, subkey, SMON_NAME_CHARS - n - 1);
    return TRUE;
}
