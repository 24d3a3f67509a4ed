/*
 * Plays the spooler for a pair of print monitors: Load initialises the port monitor and then the
 * language monitor, and OpenPort, PrintJob and ClosePort all go through the language monitor's
 * function table. Both monitors reach the registry through one table of thin wrappers, held in
 * reg_, which turn the HANDLE they are given back into an HKEY. Load must succeed before a port is
 * opened, and a port must be open before a job is sent. The destructor undoes whatever was
 * reached, so a Load that failed halfway needs no cleanup by the caller.
 */
#include "spoolhost.h"

#include <algorithm>

namespace vast::spoolhost {
namespace {

// A monitor's key handle is the HKEY itself under another type, so there is no lookup and nothing
// extra to release.
HKEY Key(HANDLE h) {
    return reinterpret_cast<HKEY>(h);
}

// The registry functions the spooler hands a monitor: the platform registry,
// with the monitor's keys passed as handles.
LONG WINAPI RegCreate(HANDLE hcKey, LPCWSTR sub, DWORD options, REGSAM sam, PSECURITY_ATTRIBUTES sa,
                      PHANDLE result, PDWORD disposition, HANDLE) {
    HKEY k = nullptr;
    LONG rc = RegCreateKeyExW(Key(hcKey), sub, 0, nullptr, options, sam, sa, &k, disposition);
    // On failure the monitor gets null, never a stale handle.
    if (result) {
        *result = rc == ERROR_SUCCESS ? reinterpret_cast<HANDLE>(k) : nullptr;
    }
    return rc;
}
LONG WINAPI RegOpen(HANDLE hcKey, LPCWSTR sub, REGSAM sam, PHANDLE result, HANDLE) {
    HKEY k = nullptr;
    LONG rc = RegOpenKeyExW(Key(hcKey), sub, 0, sam, &k);
    if (result) {
        *result = rc == ERROR_SUCCESS ? reinterpret_cast<HANDLE>(k) : nullptr;
    }
    return rc;
}
LONG WINAPI RegClose(HANDLE hcKey, HANDLE) {
    return RegCloseKey(Key(hcKey));
}
LONG WINAPI RegDelete(HANDLE hcKey, LPCWSTR sub, HANDLE) {
    return RegDeleteKeyW(Key(hcKey), sub);
}
LONG WINAPI RegEnumK(HANDLE hcKey, DWORD index, LPWSTR name, PDWORD cch, PFILETIME ft, HANDLE) {
    return RegEnumKeyExW(Key(hcKey), index, name, cch, nullptr, nullptr, nullptr, ft);
}
// The null arguments are the class name, its length, the reserved slot and the longest class
// length, which the monitor's signature has no place for.
LONG WINAPI RegInfo(HANDLE hcKey, PDWORD subKeys, PDWORD cbKey, PDWORD values, PDWORD cbValue,
                    PDWORD cbData, PDWORD cbSd, PFILETIME ft, HANDLE) {
    return RegQueryInfoKeyW(Key(hcKey), nullptr, nullptr, nullptr, subKeys, cbKey, nullptr, values,
                            cbValue, cbData, cbSd, ft);
}
LONG WINAPI RegSet(HANDLE hcKey, LPCWSTR name, DWORD type, const BYTE* data, DWORD cb, HANDLE) {
    return RegSetValueExW(Key(hcKey), name, 0, type, data, cb);
}
LONG WINAPI RegDeleteV(HANDLE hcKey, LPCWSTR name, HANDLE) {
    return RegDeleteValueW(Key(hcKey), name);
}
LONG WINAPI RegEnumV(HANDLE hcKey, DWORD index, LPWSTR name, PDWORD cch, PDWORD type, PBYTE data,
                     PDWORD cbData, HANDLE) {
    return RegEnumValueW(Key(hcKey), index, name, cch, nullptr, type, data, cbData);
}
LONG WINAPI RegQuery(HANDLE hcKey, LPCWSTR name, PDWORD type, PBYTE data, PDWORD cbData, HANDLE) {
    return RegQueryValueExW(Key(hcKey), name, nullptr, type, data, cbData);
}

// Value-initialising the table leaves any slot not assigned here null.
MONITORREG RegistryFunctions() {
    MONITORREG r{};
    r.cbSize = sizeof(MONITORREG);
    r.fpCreateKey = RegCreate;
    r.fpOpenKey = RegOpen;
    r.fpCloseKey = RegClose;
    r.fpDeleteKey = RegDelete;
    r.fpEnumKey = RegEnumK;
    r.fpQueryInfoKey = RegInfo;
    r.fpSetValue = RegSet;
    r.fpDeleteValue = RegDeleteV;
    r.fpEnumValue = RegEnumV;
    r.fpQueryValue = RegQuery;
    return r;
}

std::u16string MonitorKey(const std::u16string& name) {
    return std::u16string(kMonitorsKey) + u"\\" + name;
}

} // namespace

// RegCreateKeyExW creates missing parent keys as well, so this works before the monitor has ever
// been loaded.
bool SetSimulatorPort(const std::u16string& portName, uint16_t tcpPort,
                      const std::u16string& portMonitorName) {
    HKEY k = nullptr;
    std::u16string path = MonitorKey(portMonitorName) + u"\\Ports\\" + portName;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                        &k, nullptr) != ERROR_SUCCESS) {
        return false;
    }
    // REG_DWORD data is four bytes, so the 16-bit port is widened before its address is passed.
    DWORD v = tcpPort;
    LONG rc = RegSetValueExW(k, u"SimulatorPort", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v),
                             sizeof(v));
    RegCloseKey(k);
    return rc == ERROR_SUCCESS;
}

// Ports go first because closing them calls into the language monitor. That monitor is taken down
// before the port monitor, whose table and handle it was given in OpenPort.
SpoolHost::~SpoolHost() {
    for (HANDLE p : openPorts_) {
        lm_->pfnClosePort(p);
    }
    for (auto* l : {&lmLoaded_, &pmLoaded_}) {
        const MONITOR2* t = l == &lmLoaded_ ? lm_ : pm_;
        HANDLE h = l == &lmLoaded_ ? lmHandle_ : pmHandle_;
        // The table is null if this monitor never initialised, yet its key or module may still be
        // held, so each is tested by itself. Shutdown comes before the key is closed and the
        // module freed, because the monitor was given that key and its code lives in that module.
        if (t && t->pfnShutdown) {
            t->pfnShutdown(h);
        }
        if (l->key) {
            RegCloseKey(l->key);
        }
        if (l->module) {
            FreeLibrary(l->module);
        }
    }
}

// Whatever was acquired before a failure stays in l for the destructor. With an entry point passed
// in, l.module stays null and no library is freed.
BOOL SpoolHost::LoadOne(const std::u16string& file, const std::u16string& name, Loaded& l,
                        const MONITOR2*& table, HANDLE& handle, PFN_INITIALIZEPRINTMONITOR2 init) {
    if (!init) {
        l.module = LoadLibraryW(file.c_str());
        if (!l.module) {
            return FALSE;
        }
        init = reinterpret_cast<PFN_INITIALIZEPRINTMONITOR2>(
            GetProcAddress(l.module, "InitializePrintMonitor2"));
        if (!init) {
            return FALSE;
        }
    }
    std::u16string key = MonitorKey(name);
    LONG rc = RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &l.key, nullptr);
    if (rc != ERROR_SUCCESS) {
        // Registry calls return their error instead of setting it, so it is copied to where Load's
        // caller looks.
        SetLastError(DWORD(rc));
        return FALSE;
    }
    l.init.cbSize = sizeof(MONITORINIT);
    l.init.hSpooler = this;
    l.init.hckRegistryRoot = reinterpret_cast<HANDLE>(l.key);
    // The monitor receives pointers into this object, which therefore has to stay in place for as
    // long as the monitor is loaded.
    l.init.pMonitorReg = &reg_;
    l.init.bLocal = TRUE;
    table = init(&l.init, &handle);
    return table != nullptr;
}

BOOL SpoolHost::Load() {
    // Filled before either monitor is initialised, as both are handed its address.
    reg_ = RegistryFunctions();
    return LoadOne(options_.portMonitorFile, options_.portMonitorName, pmLoaded_, pm_, pmHandle_,
                   nullptr) &&
           LoadOne(options_.languageMonitorFile, options_.languageMonitorName, lmLoaded_, lm_,
                   lmHandle_, options_.languageMonitorEntry);
}

HANDLE SpoolHost::OpenPort(const std::u16string& port, const std::u16string& printer) {
    if (!lm_ || !pm_ || !lm_->pfnOpenPortEx) {
        SetLastError(ERROR_INVALID_FUNCTION);
        return nullptr;
    }
    // The calls below take non-const strings, so they get local copies.
    std::u16string p = port, n = printer;
    // The spooler knows its printers (and their registry keys) before it
    // opens a port for one.
    HANDLE known = nullptr;
    if (!OpenPrinterW(n.data(), &known, nullptr)) {
        return nullptr;
    }
    ClosePrinter(known);
    HANDLE h = nullptr;
    if (!lm_->pfnOpenPortEx(lmHandle_, pmHandle_, p.data(), n.data(), &h,
                            const_cast<MONITOR2*>(pm_))) {
        return nullptr;
    }
    openPorts_.push_back(h);
    return h;
}

// The handle leaves the list first, so the destructor will not close it a second time.
BOOL SpoolHost::ClosePort(HANDLE port) {
    auto it = std::find(openPorts_.begin(), openPorts_.end(), port);
    if (it != openPorts_.end()) {
        openPorts_.erase(it);
    }
    return lm_->pfnClosePort(port);
}

JobResult SpoolHost::PrintJob(HANDLE port, const std::u16string& printer, DWORD jobId,
                              const std::u16string& document, std::span<const BYTE> data,
                              size_t chunk, const std::function<void(size_t)>& taken) {
    JobResult r;
    std::u16string p = printer, doc = document, type = u"RAW";
    DOC_INFO_1W info{doc.data(), nullptr, type.data()};
    if (!lm_->pfnStartDocPort(port, p.data(), jobId, 1, reinterpret_cast<LPBYTE>(&info))) {
        r.error = GetLastError();
        return r;
    }
    // A chunk of 0 would offer nothing on every pass and never advance.
    chunk = std::max<size_t>(chunk, 1);
    size_t offset = 0;
    unsigned empty = 0;
    while (offset < data.size()) {
        // 10000 bytes in chunks of 4096 go out as 4096, 4096 and 1808 when every write is taken
        // whole.
        DWORD n = static_cast<DWORD>(std::min(chunk, data.size() - offset));
        DWORD written = 0;
        ++r.writeCalls;
        BOOL ok = lm_->pfnWritePort(port, const_cast<BYTE*>(data.data()) + offset, n, &written);
        if (!ok) {
            r.error = GetLastError();
            // This count is never reset, so failures add up over the whole job; below the limit
            // the same bytes are offered again.
            if (++r.failedWrites >= options_.maxFailedWrites) {
                break;
            }
            continue;
        }
        r.writeSizes.push_back(written);
        // A count above what was offered would push offset past the end and break the loop's
        // subtraction. writeSizes has already kept the number as reported.
        written = std::min(written, n);
        if (written == 0) {
            ++r.emptyWrites;
            // Unlike r.emptyWrites, this counter restarts after any progress. The calls themselves
            // succeeded and left no error to fetch, so a time-out is recorded.
            if (++empty >= options_.maxEmptyWrites) {
                r.error = ERROR_TIMEOUT;
                break;
            }
            continue;
        }
        empty = 0;
        offset += written;
        r.taken += written;
        if (taken) {
            taken(offset);
        }
    }
    bool all = offset == data.size();
    // The document is ended even when the loop gave up, to match the successful StartDocPort. Its
    // error is recorded only if all bytes were taken, so the write error that stopped the job is
    // kept.
    BOOL ended = lm_->pfnEndDocPort(port);
    if (!ended && all) {
        r.error = GetLastError();
    }
    // A job that recovered from a failed write still has r.error set, so success is judged by ok.
    // Empty data skips the loop and depends on EndDocPort alone.
    r.ok = all && ended;
    return r;
}

} // namespace vast::spoolhost
