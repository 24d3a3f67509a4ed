// The spooler's calls that hand a request to the printer's config file, the
// interface library its driver names: the library is loaded from the
// driver's folder for the call and released after it (DocumentPropertiesW,
// AdvancedDocumentPropertiesW, PrinterProperties). DeviceCapabilitiesW keeps
// the library loaded between calls, as the spooler does for the frequent
// capability queries; the kept libraries are released when the sandbox
// changes.
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "internal.h"
#include "win32/error.h"
#include "win32/loader.h"
#include "win32/spool.h"

namespace {

std::mutex gKeptLock;
std::map<std::u16string, HMODULE> gKept; // config file path -> its library

const vast::platform::SandboxReset s_keptReset([] {
    std::map<std::u16string, HMODULE> kept;
    {
        std::lock_guard<std::mutex> g(gKeptLock);
        kept.swap(gKept);
    }
    for (const auto& entry : kept) {
        FreeLibrary(entry.second);
    }
});

// The config library, loaded on first use and kept; null when it cannot be
// loaded. Loaded outside the lock: its start-up code may call the spooler.
HMODULE KeptLibrary(const std::vector<WCHAR>& config) {
    const std::u16string path(config.data());
    {
        std::lock_guard<std::mutex> g(gKeptLock);
        const auto it = gKept.find(path);
        if (it != gKept.end()) {
            return it->second;
        }
    }
    HMODULE library = LoadLibraryW(config.data());
    if (!library) {
        return nullptr;
    }
    std::lock_guard<std::mutex> g(gKeptLock);
    const auto [it, added] = gKept.emplace(path, library);
    if (!added) {
        FreeLibrary(library); // another thread kept it first
    }
    return it->second;
}

using DeviceCapabilitiesProc = DWORD (*)(HANDLE, LPWSTR, WORD, PVOID, PDEVMODEW);

// The printer's config file as a full path; empty on failure.
std::vector<WCHAR> ConfigFile(HANDLE printer) {
    DWORD needed = 0;
    GetPrinterDriverW(printer, nullptr, 2, nullptr, 0, &needed);
    if (!needed) {
        return {};
    }
    std::vector<BYTE> info(needed);
    if (!GetPrinterDriverW(printer, nullptr, 2, info.data(), needed, &needed)) {
        return {};
    }
    LPCWSTR path = reinterpret_cast<DRIVER_INFO_2W*>(info.data())->pConfigFile;
    if (!path) {
        return {};
    }
    std::vector<WCHAR> out;
    for (LPCWSTR p = path; *p; ++p) {
        out.push_back(*p);
    }
    out.push_back(0);
    return out;
}

// Calls an export of the printer's config file with the opened printer:
// `call` gets the bound export. The printer is opened by name when the
// caller gave no handle. `failure` when the printer, the library or the
// export is missing (last error set).
template <typename Proc, typename Call, typename Result>
Result WithConfigExport(HANDLE printer, LPCWSTR device, const char* name, Result failure,
                        Call call) {
    HANDLE opened = nullptr;
    if (!printer) {
        if (!device) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return failure;
        }
        if (!OpenPrinterW(const_cast<LPWSTR>(device), &opened, nullptr)) {
            return failure;
        }
        printer = opened;
    }
    Result result = failure;
    const std::vector<WCHAR> config = ConfigFile(printer);
    HMODULE library = config.empty() ? nullptr : LoadLibraryW(config.data());
    if (library) {
        auto proc = reinterpret_cast<Proc>(GetProcAddress(library, name));
        if (proc) {
            result = call(proc, printer);
        } else {
            SetLastError(ERROR_PROC_NOT_FOUND);
        }
        FreeLibrary(library);
    } else if (config.empty()) {
        SetLastError(ERROR_UNKNOWN_PRINTER_DRIVER);
    }
    if (opened) {
        ClosePrinter(opened);
    }
    return result;
}

using DocumentPropertiesProc = LONG (*)(HWND, HANDLE, LPWSTR, PDEVMODEW, PDEVMODEW, DWORD);
using AdvancedDocumentPropertiesProc = LONG (*)(HWND, HANDLE, LPWSTR, PDEVMODEW, PDEVMODEW);
using PrinterPropertiesProc = BOOL (*)(HWND, HANDLE);

} // namespace

VAST_EXPORT LONG WINAPI DocumentPropertiesW(HWND hWnd, HANDLE hPrinter, LPWSTR pDeviceName,
                                            PDEVMODEW pDevModeOutput, PDEVMODEW pDevModeInput,
                                            DWORD fMode) {
    return WithConfigExport<DocumentPropertiesProc>(
        hPrinter, pDeviceName, "DrvDocumentProperties", LONG(-1),
        [&](DocumentPropertiesProc proc, HANDLE printer) {
            return proc(hWnd, printer, pDeviceName, pDevModeOutput, pDevModeInput, fMode);
        });
}

VAST_EXPORT LONG WINAPI AdvancedDocumentPropertiesW(HWND hWnd, HANDLE hPrinter,
                                                    LPWSTR pDeviceName, PDEVMODEW pDevModeOutput,
                                                    PDEVMODEW pDevModeInput) {
    return WithConfigExport<AdvancedDocumentPropertiesProc>(
        hPrinter, pDeviceName, "DrvAdvancedDocumentProperties", LONG(0),
        [&](AdvancedDocumentPropertiesProc proc, HANDLE printer) {
            return proc(hWnd, printer, pDeviceName, pDevModeOutput, pDevModeInput);
        });
}

// The spooler's and the interface library's function share this name; the
// library's export is bound from the library itself.
VAST_EXPORT BOOL WINAPI PrinterProperties(HWND hWnd, HANDLE hPrinter) {
    if (!hPrinter) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return WithConfigExport<PrinterPropertiesProc>(
        hPrinter, nullptr, "PrinterProperties", BOOL(FALSE),
        [&](PrinterPropertiesProc proc, HANDLE printer) { return proc(hWnd, printer); });
}

VAST_EXPORT int WINAPI DeviceCapabilitiesW(LPCWSTR pDevice, LPCWSTR, WORD fwCapability,
                                           LPWSTR pOutput, const DEVMODEW* pDevMode) {
    if (!pDevice) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    HANDLE printer = nullptr;
    if (!OpenPrinterW(const_cast<LPWSTR>(pDevice), &printer, nullptr)) {
        return -1;
    }
    int result = -1;
    const std::vector<WCHAR> config = ConfigFile(printer);
    HMODULE library = config.empty() ? nullptr : KeptLibrary(config);
    if (library) {
        auto query = reinterpret_cast<DeviceCapabilitiesProc>(
            GetProcAddress(library, "DrvDeviceCapabilities"));
        if (query) {
            result = int(query(printer, const_cast<LPWSTR>(pDevice), fwCapability, pOutput,
                               const_cast<PDEVMODEW>(pDevMode)));
        } else {
            SetLastError(ERROR_PROC_NOT_FOUND);
        }
    }
    ClosePrinter(printer);
    return result;
}
