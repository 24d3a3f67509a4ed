// The status monitor's per-printer registration in the user's registry, its
// reference counter and the launch of the program.
#include "ui/printer/smon.h"

#include <string>

#include "common/ddd/ddd_services.h"
#include "common/io/prn.h"
#include "common/items/item.h"
#include "common/services/mod.h"
#include "common/services/res.h"
#include "ui/printer/printer.h"
#include "ui/util/uihelp.h"

// Registers a printer with the status monitor under HKEY_CURRENT_USER and starts that program.
// Opening a sheet gathers the settings and the stored count in one heap block, adds a reference,
// writes the values, frees the block and launches the program; closing a sheet lowers the count.
// Both first check that monitoring is enabled. The block owns its strings. Writers create the key
// name when it is missing, while readers treat a missing name as no registration.
struct _SMONREGINFO {
    LPWSTR deviceAddress;
    LPWSTR communityName;
    LPWSTR dataFileName;
    LPWSTR secondFileName;
    LPWSTR helpFileId;
    DWORD pollingInterval;
    DWORD referenceCounter;
    DWORD snmpVersion;
};

namespace {

constexpr WORD kFuncDeviceAddress = 8213;
constexpr WORD kFuncCommunity = 8212;
constexpr WORD kFuncSnmpVersion = 8214;
constexpr WORD kFileData = 20;
constexpr WORD kFileSecond = 8;
constexpr int kPollingChars = 12; // at most 11 characters
constexpr int kProgramChars = MAX_PATH;

constexpr WCHAR kReferenceCounter[] = u"ReferenceCounter";

std::u16string LoadText(UINT id, int chars) {
    HMODULE module = res_GetModule();
    std::u16string text(size_t(chars), u'\0');
    // The count passed includes the terminator, so a limit of 12 yields at most 11 characters. A
    // missing module or string gives an empty text.
    const int n = module ? LoadStringW(module, id, text.data(), chars) : 0;
    text.resize(size_t(n > 0 ? n : 0));
    return text;
}

// Null stays null, which the registry writer later takes as a value to skip. The caller owns the
// copy.
LPWSTR Copy(LPCWSTR text) {
    if (!text) {
        return nullptr;
    }
    const size_t bytes = (size_t(lstrlenW(text)) + 1) * sizeof(WCHAR);
    auto* copy = static_cast<LPWSTR>(GlobalAlloc(GPTR, bytes));
    if (copy) {
        lstrcpyW(copy, text);
    }
    return copy;
}

LPWSTR TextSetting(const BYTE* devmode, const BYTE* devData, WORD id) {
    WORD type = 0;
    DWORD size = 0;
    ULONG_PTR value = 0;
    // The value is used as a string address only when the item reports type 6; an error, another
    // type or a zero value counts as no setting.
    if (item_GetValue(id, const_cast<BYTE*>(devmode), const_cast<BYTE*>(devData), &type, &size,
                      &value) != ITEM_OK ||
        type != 6 || !value) {
        return nullptr;
    }
    // The registration block frees its strings, so it needs a copy of its own rather than the
    // item's pointer.
    return Copy(reinterpret_cast<LPCWSTR>(value));
}

// The help file's name after its last backslash, ",1300".
LPWSTR HelpFileId(HANDLE printer) {
    auto* info = static_cast<DRIVER_INFO_3W*>(prn_GetDriverInfo(printer, 3));
    LPWSTR id = nullptr;
    if (info && info->pHelpFile && info->pHelpFile[0]) {
        std::u16string path(info->pHelpFile);
        const size_t slash = path.rfind(u'\\');
        // A path without a backslash is taken whole, so "dir\a.hlp" and "a.hlp" both give "a.hlp".
        std::u16string text = slash == std::u16string::npos ? path : path.substr(slash + 1);
        // Room for the comma, the 11 characters of the longest 32-bit number and the terminator.
        WCHAR number[16] = {};
        wsprintfW(number, u",%d", SMON_HELP_CONTEXT);
        text += number;
        id = Copy(text.c_str());
    }
    GlobalFree(info);
    return id;
}

// HKEY_CURRENT_USER path of the registration; with `store` a printer
// without a key name gets one.
BOOL KeyPath(HANDLE printer, DDDSET* set, BOOL store, LPWSTR path) {
    WCHAR name[SMON_NAME_CHARS] = {};
    // The stored name is tried first, so an existing registration keeps its key. Readers pass
    // FALSE and therefore never create a name by looking.
    if (!smon_GetKeyName(printer, name) &&
        (!store || !set || !smon_StoreKeyName(printer, set, name))) {
        return FALSE;
    }
    return smon_MakeKeyPath(name, path);
}

LSTATUS WriteText(HKEY key, LPCWSTR name, LPCWSTR text) {
    // Registry strings are stored with their terminator; the text must not be null, which the
    // caller checks.
    const DWORD bytes = DWORD((lstrlenW(text) + 1) * sizeof(WCHAR));
    return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), bytes);
}

LSTATUS WriteNumber(HKEY key, LPCWSTR name, DWORD value) {
    return RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                          sizeof value);
}

// The stored reference count. Only a 4-byte REG_DWORD counts; any other
// value (damaged, or written by someone else) reads as 0, so that the next
// write heals it.
DWORD StoredCounter(HANDLE printer) {
    WCHAR path[SMON_NAME_CHARS] = {};
    HKEY key = nullptr;
    if (!printer || !KeyPath(printer, nullptr, FALSE, path) ||
        RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, KEY_READ, &key) != ERROR_SUCCESS) {
        return 0;
    }
    // The size goes in as 4, so a longer value fails the query, and a shorter one is caught by the
    // size test after it.
    DWORD type = 0, value = 0, size = sizeof value;
    const bool ok = RegQueryValueExW(key, kReferenceCounter, nullptr, &type,
                                     reinterpret_cast<BYTE*>(&value), &size) == ERROR_SUCCESS &&
                    type == REG_DWORD && size == sizeof value;
    RegCloseKey(key);
    return ok ? value : 0;
}

} // namespace

BOOL smon_IsEnabled(DDDSET* set, BYTE* devmode, BYTE* devData) {
    DWORD on = 0;
    // The set is tested first because the capability check needs it. A device marked with
    // SMON_CAP_NONE stays disabled even when the item is on.
    return set && item_GetNumber(SMON_FUNCID_ENABLED, devmode, devData, &on) && on != 0 &&
           !ddd_HasCapability(set, DDD_CAP_BIT(SMON_CAP_NONE));
}

// Fails only for missing arguments or when the block cannot be allocated. A setting that cannot be
// read does not stop the build. On success the caller releases the block with smon_FreeRegInfo.
BOOL smon_BuildRegInfo(HANDLE printer, DDDSET* set, const BYTE* devmode, const BYTE* devData,
                       SMONREGINFO** out) {
    if (!out) {
        return FALSE;
    }
    *out = nullptr;
    if (!printer || !set) {
        return FALSE;
    }
    // The memory is zeroed, so settings not found below stay null or 0.
    auto* info = static_cast<SMONREGINFO*>(GlobalAlloc(GPTR, sizeof(SMONREGINFO)));
    if (!info) {
        return FALSE;
    }
    // The count already in the registry is carried over, because writing the block replaces it;
    // starting from 0 would lose the references of other open sheets.
    info->referenceCounter = StoredCounter(printer);
    info->deviceAddress = TextSetting(devmode, devData, kFuncDeviceAddress);
    info->communityName = TextSetting(devmode, devData, kFuncCommunity);
    DWORD version = 0;
    if (item_GetNumber(kFuncSnmpVersion, const_cast<BYTE*>(devmode), const_cast<BYTE*>(devData),
                       &version)) {
        // Only the low byte is kept: 0x0102 becomes 2.
        info->snmpVersion = version & 0xFF;
    }
    ddd_GetFileName(set->main, kFileData, &info->dataFileName);
    ddd_GetFileName(set->main, kFileSecond, &info->secondFileName);
    info->helpFileId = HelpFileId(printer);
    const std::u16string polling = LoadText(IDS_SMON_POLLING, kPollingChars);
    DWORD interval = 0;
    // Digits are read up to the first other character: "30 s" gives 30, and an empty text gives 0.
    for (char16_t c : polling) {
        if (c < u'0' || c > u'9') {
            break;
        }
        interval = interval * 10 + DWORD(c - u'0');
    }
    info->pollingInterval = interval;
    *out = info;
    return TRUE;
}

void smon_AddReference(SMONREGINFO* info, LONG n) {
    if (!info) {
        return;
    }
    // Added in 64 bits so that the limits can be tested before narrowing: 0 with -1 stays 0, and
    // 0xFFFFFFFF with 1 stays 0xFFFFFFFF.
    const LONGLONG sum = LONGLONG(info->referenceCounter) + n;
    info->referenceCounter = sum < 0 ? 0 : sum > 0xFFFFFFFFll ? 0xFFFFFFFFu : DWORD(sum);
}

DWORD smon_GetReferenceCount(const SMONREGINFO* info) {
    return info ? info->referenceCounter : 0;
}

BOOL smon_WriteRegInfo(HANDLE printer, DDDSET* set, const SMONREGINFO* info) {
    WCHAR path[SMON_NAME_CHARS] = {};
    // The path is asked for with TRUE, so a first registration also stores a key name in the
    // printer's data.
    if (!printer || !info || !KeyPath(printer, set, TRUE, path)) {
        return FALSE;
    }
    HKEY key = nullptr;
    // Opens the key if it exists, so values not written below remain.
    if (RegCreateKeyExW(HKEY_CURRENT_USER, path, 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &key,
                        nullptr) != ERROR_SUCCESS) {
        return FALSE;
    }
    const struct {
        LPCWSTR name;
        LPCWSTR text;
    } texts[] = {{u"DeviceAddress", info->deviceAddress},
                 {u"SNMPCNString", info->communityName},
                 {u"DataFileName", info->dataFileName},
                 {u"WayfareFileName", info->secondFileName},
                 {u"HelpFileID", info->helpFileId}};
    BOOL ok = TRUE;
    for (const auto& t : texts) {
        // A null text is skipped and leaves an earlier value in place. The first failure stops the
        // writing, but values already written are not taken back.
        if (t.text && WriteText(key, t.name, t.text) != ERROR_SUCCESS) {
            ok = FALSE;
            break;
        }
    }
    ok = ok && WriteNumber(key, u"PollingInterval", info->pollingInterval) == ERROR_SUCCESS &&
         WriteNumber(key, kReferenceCounter, info->referenceCounter) == ERROR_SUCCESS &&
         WriteNumber(key, u"SNMPVersion", info->snmpVersion) == ERROR_SUCCESS;
    RegCloseKey(key);
    return ok;
}

void smon_FreeRegInfo(SMONREGINFO* info) {
    if (!info) {
        return;
    }
    // Strings that were never found are null here, which GlobalFree accepts.
    for (LPWSTR text : {info->deviceAddress, info->communityName, info->dataFileName,
                        info->secondFileName, info->helpFileId}) {
        GlobalFree(text);
    }
    GlobalFree(info);
}

// Hands out a raw value in a new buffer that the caller releases with GlobalFree. The outputs are
// cleared before the checks, so a failed call leaves no old pointer. A bad argument or absent key
// name gives SMON_QUERY_NO_NAME; an absent key or value, or a failed allocation, gives
// SMON_QUERY_MISSING.
int smon_QueryValue(HANDLE printer, BYTE** data, DWORD* size, LPCWSTR name) {
    if (data) {
        *data = nullptr;
    }
    if (size) {
        *size = 0;
    }
    WCHAR path[SMON_NAME_CHARS] = {};
    if (!printer || !data || !name || !KeyPath(printer, nullptr, FALSE, path)) {
        return SMON_QUERY_NO_NAME;
    }
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, KEY_READ, &key) != ERROR_SUCCESS) {
        return SMON_QUERY_MISSING;
    }
    DWORD bytes = 0;
    int result = SMON_QUERY_MISSING;
    // The first query asks only for the size, the second fills a buffer of that size.
    if (RegQueryValueExW(key, name, nullptr, nullptr, nullptr, &bytes) == ERROR_SUCCESS) {
        // An empty value still gets one byte, so success comes with a real buffer and a size of 0.
        auto* buffer = static_cast<BYTE*>(GlobalAlloc(GPTR, bytes ? bytes : 1));
        if (buffer &&
            RegQueryValueExW(key, name, nullptr, nullptr, buffer, &bytes) == ERROR_SUCCESS) {
            *data = buffer;
            if (size) {
                *size = bytes;
            }
            result = SMON_QUERY_OK;
        } else {
            GlobalFree(buffer);
        }
    }
    RegCloseKey(key);
    return result;
}

BOOL smon_SetValue(HANDLE printer, DDDSET* set, const void* data, DWORD size, DWORD type,
                   LPCWSTR name) {
    WCHAR path[SMON_NAME_CHARS] = {};
    // Like the full write, this makes the key name if there is none, for which the set is needed.
    if (!printer || !name || !KeyPath(printer, set, TRUE, path)) {
        return FALSE;
    }
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, path, 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                        nullptr) != ERROR_SUCCESS) {
        return FALSE;
    }
    const BOOL ok =
        RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), size) == ERROR_SUCCESS;
    RegCloseKey(key);
    return ok;
}

void smon_DecrementRefCount(HANDLE printer, DDDSET* set) {
    const DWORD count = StoredCounter(printer) & 0xFFFF;
    // A count of 3 becomes 2, while 0 stays 0 instead of wrapping to the largest number.
    const DWORD lowered = count > 0 ? count - 1 : 0;
    smon_SetValue(printer, set, &lowered, sizeof lowered, REG_DWORD, kReferenceCounter);
}

LONG smon_Launch(HANDLE printer, HWND window, BOOL unregister) {
    const std::u16string program = LoadText(IDS_SMON_PROGRAM, kProgramChars);
    WCHAR directory[MAX_PATH] = {};
    auto* info = static_cast<PRINTER_INFO_2W*>(printer ? prn_GetPrinterInfo(printer, 2) : nullptr);
    BOOL started = FALSE;
    // Without a printer name, program text or directory nothing is launched, and control falls
    // through to the warning.
    if (info && info->pPrinterName && !program.empty() &&
        mod_GetDirectory(directory, sizeof directory)) {
        std::u16string path(directory);
        if (path.empty() || path.back() != u'\\') {
            path += u'\\';
        }
        path += program;
        // Appended piece by piece: GCC 12 warns falsely on literal + string.
        std::u16string parameters = u"\"";
        // The quotes keep a printer name with spaces together as one argument.
        parameters += info->pPrinterName;
        parameters += u'"';
        if (unregister) {
            parameters += u" -u";
        }
        const HINSTANCE result = ShellExecuteW(nullptr, nullptr, path.c_str(), parameters.c_str(),
                                               nullptr, SW_SHOW);
        // ShellExecute reports success by a value above 32; lower values are error codes.
        started = reinterpret_cast<INT_PTR>(result) > 32;
    }
    GlobalFree(info);
    // Success ends here; everything after this line serves the warning.
    if (started) {
        return 1;
    }
    // The resource text is formatted with the driver's own directives, so
    // a text naming more arguments than the one given reads nothing more.
    const std::u16string name = program + u".exe";
    const UIFMTARG args[] = {reinterpret_cast<UIFMTARG>(name.c_str()), 0};
    LPWSTR text = nullptr;
    if (ui_LoadFormat(IDS_SMON_LAUNCH_ERR, &text, args, 1)) {
        ui_MessageBoxRes(window, IDS_SMON_CAPTION, nullptr, MB_ICONWARNING | MB_OK, UI_NO_STRING,
                         text);
    }
    GlobalFree(text);
    return 0;
}

BOOL smon_OpenSheet(HANDLE printer, DDDSET* set, BYTE* devmode, BYTE* devData, HWND window) {
    if (!smon_IsEnabled(set, devmode, devData)) {
        return FALSE;
    }
    SMONREGINFO* info = nullptr;
    if (!smon_BuildRegInfo(printer, set, devmode, devData, &info)) {
        return FALSE;
    }
    smon_AddReference(info, 1);
    const BOOL written = smon_WriteRegInfo(printer, set, info);
    // The block can go before the launch, since the program is given only the printer's name.
    smon_FreeRegInfo(info);
    // The launch is tried even after a failed write, and the return value speaks for the write
    // alone.
    smon_Launch(printer, window, FALSE);
    return written;
}

void smon_CloseSheet(HANDLE printer, DDDSET* set, BYTE* devmode, BYTE* devData) {
    // The same test as on opening, so a sheet for a disabled monitor leaves the count alone.
    if (smon_IsEnabled(set, devmode, devData)) {
        smon_DecrementRefCount(printer, set);
    }
}
