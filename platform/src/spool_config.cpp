// The spooler's calls that hand a request to the printer's config file, the
// interface library its driver names: the library is loaded from the
// driver's folder for the call and released after it.
#include <vector>

#include "win32/error.h"
#include "win32/loader.h"
#include "win32/spool.h"

namespace {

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

} // namespace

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
    HMODULE library = config.empty() ? nullptr : LoadLibraryW(config.data());
    if (library) {
        auto query = reinterpret_cast<DeviceCapabilitiesProc>(
            GetProcAddress(library, "DrvDeviceCapabilities"));
        if (query) {
            result = int(query(printer, const_cast<LPWSTR>(pDevice), fwCapability, pOutput,
                               const_cast<PDEVMODEW>(pDevMode)));
        } else {
            SetLastError(ERROR_PROC_NOT_FOUND);
        }
        FreeLibrary(library);
    }
    ClosePrinter(printer);
    return result;
}
