// The spooler's port status: SetPortW keeps the last PORT_INFO_3 of each port.
#include "win32/monitor.h"
#include "vast/platform_testing_monitor.h"

#include <map>
#include <mutex>

#include "internal.h"
#include "services_internal.h"

namespace vast::platform {
namespace {

// Checks each SetPortW call, then stores its status, text and severity in one process-wide map
// keyed by the upper-cased port name. PortStatus looks a port up in the same map and hands back a
// copy. Both take the same lock, and a sandbox reset empties the map.
struct PortStatuses {
    std::mutex lock;
    std::map<std::u16string, vast::testing::PortStatusRecord> byPort; // upper-cased names
};

// Allocated once and never freed, so the map and its mutex stay usable while other static objects
// are being destroyed.
PortStatuses& Ports() {
    static PortStatuses* p = new PortStatuses;
    return *p;
}

const SandboxReset s_reset([] {
    std::lock_guard<std::mutex> g(Ports().lock);
    Ports().byPort.clear();
});

} // namespace
} // namespace vast::platform

namespace vp = vast::platform;

BOOL WINAPI SetPortW(LPWSTR pName, LPWSTR pPortName, DWORD dwLevel, LPBYTE pPortInfo) {
    if (pName && *pName) {
        SetLastError(ERROR_INVALID_NAME);
        return FALSE;
    }
    if (dwLevel != 3) {
        SetLastError(ERROR_INVALID_LEVEL);
        return FALSE;
    }
    if (!pPortName || !*pPortName || !pPortInfo) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const auto* info = reinterpret_cast<const PORT_INFO_3W*>(pPortInfo);
    std::lock_guard<std::mutex> g(vp::Ports().lock);
    // Creates the record on a port's first call; later calls overwrite it and only the call count
    // adds up.
    auto& r = vp::Ports().byPort[vp::UpperString(pPortName)];
    r.set = true;
    r.status = info->dwStatus;
    r.text = info->pszStatus ? std::u16string(info->pszStatus) : std::u16string();
    r.severity = info->dwSeverity;
    ++r.calls;
    return TRUE;
}

namespace vast::testing {

PortStatusRecord PortStatus(const std::u16string& portName) {
    std::lock_guard<std::mutex> g(vp::Ports().lock);
    auto it = vp::Ports().byPort.find(vp::UpperString(portName));
    return it == vp::Ports().byPort.end() ? PortStatusRecord{} : it->second;
}

} // namespace vast::testing
