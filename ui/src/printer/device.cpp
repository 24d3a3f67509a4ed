// The printer's web page. A printer on a local status port with
// bidirectional support gets the maker's web tool when it is installed;
// any other printer (or a tool that does not start) gets "http://<address>/"
// in the browser, the address asked of the outside device-query library.
// Also the settings that hold the names of the custom media types.
//
// Decisions:
// - The library path of the first device query is the only one loaded in
//   the process; a later query naming another fails before loading.
// - The attribute calls' answers are not checked: only opening, selecting
//   and, with capability flag -65487, the community name are required.
// - The address the library answers is outside input that becomes part of
//   a URL the shell opens: only a host name or address (letters, digits,
//   '.', '-', ':', '[', ']') is accepted, so an answer cannot turn the page
//   into another URL, a path or a command.
// - A library path of more than 259 characters is refused, neither cut nor
//   remembered; the answers are read only as far as a text of 255
//   characters can reach and converted within the caller's buffer.
// - An empty last known address is no address to try.
#include "ui/printer/device.h"

#include <cstring>
#include <mutex>
#include <string>

#include "common/ddd/ddd_services.h"
#include "common/io/prn.h"
#include "common/items/item.h"
#include "common/services/mod.h"
#include "ui/sheet/sheet_ctx.h"
#include "ui/util/uihelp.h"
#include "ui/util/util.h"

namespace {

constexpr DWORD kFlagLptStatus = 0xFFFF0041u;    // -65471
constexpr DWORD kFlagSnmpVersion = 0xFFFF003Cu;  // -65476: also library entry 24
constexpr DWORD kFlagQkUsb = 0xFFFF003Bu;        // -65477
constexpr DWORD kFlagCommunity = 0xFFFF0031u;    // -65487
constexpr WORD kEntryLibrary = 6, kEntryLibrarySnmp = 24, kEntryOpenA = 7, kEntryOpenB = 8;
constexpr WORD kTableSelect = 37;
constexpr UINT kLanguage = 5146;
constexpr UINT kToolKeyA = 9600, kToolKeyB = 9601, kToolValue = 9602;
constexpr size_t kPathChars = 259;
// Bytes of the longest answer a text of fewer than DEV_TEXT_CHARS characters
// can take (four bytes a character in UTF-8).
constexpr size_t kAnswerBytes = 4 * DEV_TEXT_CHARS;
constexpr int kModelChars = 99;

using OpenDeviceFn = HANDLE(WINAPI*)(LPCSTR, LPCSTR, DWORD);
using SetAttributeFn = LONG(WINAPI*)(HANDLE, LPCSTR, const void*);
using SelectDeviceFn = LONG(WINAPI*)(HANDLE, HWND, LPCSTR, LPCSTR, LPCSTR);
using GetValueStringFn = LONG(WINAPI*)(HANDLE, LPCSTR, LPCSTR*);
using CloseDeviceFn = LONG(WINAPI*)(HANDLE);

std::mutex g_pathLock;
std::string g_libraryPath; // remembered at the first query

bool BeginsWithNoCase(LPCWSTR text, LPCWSTR prefix) {
    for (; *prefix; ++text, ++prefix) {
        auto upper = [](WCHAR c) { return c >= u'a' && c <= u'z' ? WCHAR(c - 32) : c; };
        if (upper(*text) != upper(*prefix)) {
            return false;
        }
    }
    return true;
}

// A new ANSI copy of a file entry (table 0) or of element 0 of a string
// table; null when it cannot be read.
LPSTR AnsiOf(DDDFILE* file, WORD entry, WORD table) {
    LPWSTR text = nullptr;
    const int read = table ? ddd_ReadString(file, table, 0, &text) : ddd_GetFileName(file, entry, &text);
    LPSTR ansi = read == DDD_OK && text ? ui_ToAnsi(text) : nullptr;
    GlobalFree(text);
    return ansi;
}

bool IsHostText(LPCWSTR text) {
    if (!text || !*text) {
        return false;
    }
    for (; *text; ++text) {
        const WCHAR c = *text;
        const bool ok = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') ||
                        (c >= u'0' && c <= u'9') || c == u'.' || c == u'-' || c == u':' ||
                        c == u'[' || c == u']';
        if (!ok) {
            return false;
        }
    }
    return true;
}

// A text setting into out; an empty text when it cannot be read.
void ReadText(const CSTCONTEXT* settings, WORD id, LPWSTR out, DWORD room) {
    out[0] = 0;
    WORD type = 0;
    DWORD size = 0;
    ULONG_PTR value = 0;
    if (item_GetValue(id, settings->devmode, settings->devData, &type, &size, &value) == ITEM_OK &&
        type == ITEMTYPE_STRING && value) {
        lstrcpynW(out, reinterpret_cast<LPCWSTR>(value), int(room));
    }
}

} // namespace

struct _DEVQUERY {
    HMODULE library;
    HANDLE device;
    GetValueStringFn getValue;
    CloseDeviceFn close;
};

BOOL dev_IsStatusPort(DDDSET* set, LPCWSTR port) {
    if (!port) {
        return FALSE;
    }
    if (ddd_HasCapability(set, kFlagLptStatus)) {
        for (LPCWSTR lpt : {u"LPT1:", u"LPT2:", u"LPT3:"}) {
            if (lstrcmpiW(port, lpt) == 0) {
                return TRUE;
            }
        }
    }
    return BeginsWithNoCase(port, u"USB") ||
           (ddd_HasCapability(set, kFlagQkUsb) && BeginsWithNoCase(port, u"QKUSB"));
}

BOOL dev_IsLocalBidiPrinter(HANDLE printer, DDDSET* set) {
    auto* info = static_cast<PRINTER_INFO_2W*>(prn_GetPrinterInfo(printer, 2));
    const BOOL local = info && dev_IsStatusPort(set, info->pPortName) &&
                       (info->Attributes & PRINTER_ATTRIBUTE_ENABLE_BIDI);
    GlobalFree(info);
    return local;
}

void dev_FreeQueryParams(DEVQUERYPARAMS* params) {
    if (!params) {
        return;
    }
    for (LPSTR text : {params->port, params->model, params->device, params->library,
                       params->entry7, params->entry8, params->table37}) {
        GlobalFree(text);
    }
    *params = DEVQUERYPARAMS{};
}

BOOL dev_BuildQueryParams(DDDSET* set, LPCWSTR port, LPCWSTR model, LPCWSTR device,
                          DEVQUERYPARAMS* params) {
    if (!set || !set->main || !port || !model || !device || !params) {
        return FALSE;
    }
    *params = DEVQUERYPARAMS{};
    params->snmpVersion = ddd_HasCapability(set, kFlagSnmpVersion);
    params->communityName = ddd_HasCapability(set, kFlagCommunity);
    params->port = ui_ToAnsi(port);
    params->model = ui_ToAnsi(model);
    params->device = ui_ToAnsi(device);
    WCHAR folder[MAX_PATH] = {};
    LPWSTR name = nullptr;
    const int read = ddd_GetFileName(set->main, params->snmpVersion ? kEntryLibrarySnmp : kEntryLibrary,
                                     &name);
    if (read == DDD_OK && name && *name && mod_GetDirectory(folder, sizeof folder)) {
        std::u16string path = folder;
        path += name;
        params->library = ui_ToAnsi(path.c_str());
    }
    GlobalFree(name);
    params->entry7 = AnsiOf(set->main, kEntryOpenA, 0);
    params->entry8 = AnsiOf(set->main, kEntryOpenB, 0);
    params->table37 = AnsiOf(set->main, 0, kTableSelect);
    if (!params->port || !params->model || !params->device || !params->library ||
        !params->entry7 || !params->entry8 || !params->table37) {
        dev_FreeQueryParams(params);
        return FALSE;
    }
    return TRUE;
}

DEVQUERY* dev_OpenDeviceQuery(const DEVQUERYPARAMS* params, const CSTCONTEXT* settings,
                              HWND window, DWORD mode, LPCWSTR tryAddress) {
    if (!params || !params->library || !settings) {
        return nullptr;
    }
    {
        std::lock_guard<std::mutex> hold(g_pathLock);
        if (g_libraryPath.empty()) {
            if (std::char_traits<char>::length(params->library) > kPathChars) {
                return nullptr;
            }
            g_libraryPath = params->library;
        } else if (lstrcmpiA(g_libraryPath.c_str(), params->library) != 0) {
            return nullptr;
        }
    }
    HMODULE library = LoadLibraryExA(params->library, nullptr, 0);
    if (!library) {
        return nullptr;
    }
    const auto open = reinterpret_cast<OpenDeviceFn>(GetProcAddress(library, "QKMOBQ_OpenDevice"));
    const auto setAttribute =
        reinterpret_cast<SetAttributeFn>(GetProcAddress(library, "QKMOBQ_SetAttribute"));
    const auto select = reinterpret_cast<SelectDeviceFn>(GetProcAddress(library, "QKMOBQ_SelectDevice"));
    const auto getValue =
        reinterpret_cast<GetValueStringFn>(GetProcAddress(library, "QKMOBQ_GetValueString"));
    const auto close = reinterpret_cast<CloseDeviceFn>(GetProcAddress(library, "QKMOBQ_CloseDevice"));
    auto* query = static_cast<DEVQUERY*>(GlobalAlloc(GPTR, sizeof(DEVQUERY)));
    HANDLE device = open && setAttribute && select && getValue && close && query
                        ? open(params->entry7, params->entry8, 0)
                        : nullptr;
    bool ok = device != nullptr;
    if (ok) {
        WCHAR language[16] = {};
        DWORD number = 0;
        if (LoadStringW(ui_GetResourceModule(), kLanguage, language, 16) > 0 &&
            ui_ParseInt(language, &number)) {
            setAttribute(device, "_QKMOBQ_LangId", &number);
        }
        const DWORD queryMode = mode;
        setAttribute(device, "_QKMOBQ_Mode", &queryMode);
        if (mode == DEV_QUERY_PAGE && tryAddress) {
            LPSTR address = ui_ToAnsi(tryAddress);
            if (address) {
                setAttribute(device, "_QKMOBQ_EWSTryAddress", address);
            }
            GlobalFree(address);
        }
        DWORD snmp = 0;
        if (params->snmpVersion && item_GetNumber(8214, settings->devmode, settings->devData, &snmp)) {
            setAttribute(device, "_QKMOBQ_SNMPVersion", &snmp);
        }
        if (params->communityName) {
            WCHAR community[DEV_TEXT_CHARS] = {};
            WORD type = 0;
            DWORD size = 0;
            ULONG_PTR value = 0;
            LPSTR ansi = nullptr;
            ok = item_GetValue(8212, settings->devmode, settings->devData, &type, &size, &value) ==
                     ITEM_OK &&
                 type == ITEMTYPE_STRING && value;
            if (ok) {
                lstrcpynW(community, reinterpret_cast<LPCWSTR>(value), DEV_TEXT_CHARS);
                ansi = ui_ToAnsi(community);
                ok = ansi != nullptr;
            }
            if (ok) {
                setAttribute(device, "_QKMOBQ_CommunityName", ansi);
            }
            GlobalFree(ansi);
        }
        ok = ok && select(device, window, params->port, params->model, params->table37) == 0;
        if (!ok) {
            close(device);
        }
    }
    if (!ok) {
        GlobalFree(query);
        FreeLibrary(library);
        return nullptr;
    }
    *query = DEVQUERY{library, device, getValue, close};
    return query;
}

void dev_CloseDeviceQuery(DEVQUERY* query) {
    if (!query) {
        return;
    }
    query->close(query->device);
    FreeLibrary(query->library);
    GlobalFree(query);
}

LONG dev_ReadValue(DEVQUERY* query, LPCWSTR key, LPWSTR out, DWORD room) {
    if (!query || !key || !out || room < DEV_TEXT_CHARS) {
        return 0;
    }
    out[0] = 0;
    LPSTR ansiKey = ui_ToAnsi(key);
    LPCSTR answer = nullptr;
    const bool asked = ansiKey && query->getValue(query->device, ansiKey, &answer) == 0 && answer;
    GlobalFree(ansiKey);
    if (!asked) {
        return 0;
    }
    // The answer is the library's: its end is looked for no further than a
    // text of DEV_TEXT_CHARS characters can reach in any code page, and it
    // is converted straight into the caller's buffer, which a longer text
    // does not fit (the conversion then fails).
    const size_t bytes = strnlen(answer, kAnswerBytes);
    if (bytes == kAnswerBytes) {
        return 0;
    }
    const int chars =
        bytes ? MultiByteToWideChar(CP_ACP, 0, answer, int(bytes), out, int(DEV_TEXT_CHARS - 1)) : 0;
    if (bytes && chars <= 0) {
        out[0] = 0;
        return 0;
    }
    out[chars] = 0;
    return 1;
}

LONG dev_GetNetworkAddress(HWND window, const CSTCONTEXT* settings, LPCWSTR port, LPCWSTR model,
                           LPCWSTR device, LPCWSTR tryAddress, LPWSTR out, DWORD room) {
    DEVQUERYPARAMS params = {};
    if (!settings || !dev_BuildQueryParams(settings->set, port, model, device, &params)) {
        return 0;
    }
    DEVQUERY* query = dev_OpenDeviceQuery(&params, settings, window, DEV_QUERY_PAGE, tryAddress);
    const LONG read = dev_ReadValue(query, u"_QKMOBQ_NetworkAddress", out, room);
    dev_CloseDeviceQuery(query);
    dev_FreeQueryParams(&params);
    return read;
}

BOOL dev_GetWebToolPath(LPCWSTR model, LPWSTR path, DWORD room) {
    if (!model || !path || room == 0 || lstrlenW(model) > kModelChars) {
        return FALSE;
    }
    HMODULE module = ui_GetResourceModule();
    WCHAR keyA[MAX_PATH] = {}, keyB[MAX_PATH] = {}, value[MAX_PATH] = {};
    if (LoadStringW(module, kToolKeyA, keyA, MAX_PATH) <= 0 ||
        LoadStringW(module, kToolKeyB, keyB, MAX_PATH) <= 0 ||
        LoadStringW(module, kToolValue, value, MAX_PATH) <= 0) {
        return FALSE;
    }
    const std::u16string keyPath = std::u16string(keyA) + keyB + model;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, keyPath.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
        return FALSE;
    }
    std::u16string text(MAX_PATH + 1, u'\0');
    DWORD type = 0, bytes = DWORD(MAX_PATH * sizeof(WCHAR));
    const LONG got = RegQueryValueExW(key, value, nullptr, &type,
                                      reinterpret_cast<LPBYTE>(text.data()), &bytes);
    RegCloseKey(key);
    if (got != ERROR_SUCCESS || type != REG_SZ) {
        return FALSE;
    }
    text.resize(bytes / sizeof(WCHAR));
    text = text.c_str(); // a stored terminator or none
    if (text.empty() || text.size() >= room) {
        return FALSE;
    }
    lstrcpynW(path, text.c_str(), int(room));
    return TRUE;
}

LONG dev_StartWebTool(LPCWSTR path, LPCWSTR printerName) {
    if (!path || !*path || !printerName) {
        return 0;
    }
    std::u16string line = u"\"";
    line += path;
    line += u"\" /L:";
    line += printerName;
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_SHOWNORMAL;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process)) {
        return 0;
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return 1;
}

LONG dev_OpenWebPage(HWND window) {
    SHEETCTX* sheet = wnd_GetSheetContext(window);
    UISTATE* ui = sheet ? sheet->ui : nullptr;
    if (!ui || !ui->ddd || !ss_IsValid(&sheet->working)) {
        return 0;
    }
    if (dev_IsLocalBidiPrinter(ui->printer, ui->ddd)) {
        LPWSTR model = ddd_GetModelName(ui->ddd, nullptr);
        WCHAR path[MAX_PATH] = {};
        const bool installed = model && dev_GetWebToolPath(model, path, MAX_PATH);
        GlobalFree(model);
        if (installed) {
            auto* five = static_cast<PRINTER_INFO_5W*>(prn_GetPrinterInfo(ui->printer, 5));
            auto* two = five ? nullptr : static_cast<PRINTER_INFO_2W*>(prn_GetPrinterInfo(ui->printer, 2));
            LPCWSTR name = five ? five->pPrinterName : two ? two->pPrinterName : nullptr;
            const LONG started = name ? dev_StartWebTool(path, name) : 0;
            GlobalFree(five);
            GlobalFree(two);
            if (started) {
                return 1;
            }
        }
    }
    const CSTCONTEXT settings = {ui->ddd, sheet->working.devmode, sheet->working.devData};
    WCHAR last[DEV_TEXT_CHARS] = {}, model[DEV_TEXT_CHARS] = {}, device[DEV_TEXT_CHARS] = {};
    ReadText(&settings, 8213, last, DEV_TEXT_CHARS);
    ReadText(&settings, 259, model, DEV_TEXT_CHARS);
    ReadText(&settings, 1, device, DEV_TEXT_CHARS);
    auto* info = static_cast<PRINTER_INFO_2W*>(prn_GetPrinterInfo(ui->printer, 2));
    WCHAR address[DEV_TEXT_CHARS] = {};
    const LONG found = info && info->pPortName
                           ? dev_GetNetworkAddress(window, &settings, info->pPortName, model, device,
                                                   last[0] ? last : nullptr, address,
                                                   DEV_TEXT_CHARS)
                           : 0;
    GlobalFree(info);
    if (!found || !IsHostText(address)) {
        return 0;
    }
    WCHAR url[DEV_TEXT_CHARS + 16] = {};
    ui_Format(url, DEV_TEXT_CHARS + 16, u"http://%s/", static_cast<LPCWSTR>(address));
    const INT_PTR shown = reinterpret_cast<INT_PTR>(
        ShellExecuteW(window, u"open", url, nullptr, nullptr, SW_SHOWNORMAL));
    return shown > 32 ? 1 : 0;
}

LONG dev_GetCustomMediaNameId(DWORD mediaCode, WORD* settingId) {
    if (!settingId || mediaCode < 13 || mediaCode > 17) {
        return 0;
    }
    *settingId = WORD(6401 + (mediaCode - 13));
    return 1;
}
