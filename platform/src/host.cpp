#include "vast/host.h"
#include "vast/platform_testing.h"

#include <cstdlib>
#include <mutex>

#include "internal.h"

namespace vast {
namespace {

std::mutex g_rootLock;
std::string g_rootOverride;

std::string EnvironmentRoot() {
    if (const char* r = std::getenv("VAST_ROOT"); r && *r) {
        return r;
    }
    if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x) {
        return std::string(x) + "/vast";
    }
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : "/tmp") + "/.local/share/vast";
}

} // namespace

std::string SandboxRoot() {
    std::lock_guard<std::mutex> lock(g_rootLock);
    return g_rootOverride.empty() ? EnvironmentRoot() : g_rootOverride;
}

std::string HostPath(std::string_view p) {
    if (!p.empty() && p[0] == '/') {
        return std::string(p);
    }
    std::string out;
    size_t i = 0;
    if (p.size() >= 2 && p[1] == ':' &&
        ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z'))) {
        out = SandboxRoot() + "/" + char(p[0] | 0x20);
        i = 2;
        if (i < p.size() && p[i] != '\\' && p[i] != '/') {
            out += '/'; // "C:file" is taken relative to the drive's root
        }
    } else if (p.size() >= 2 && (p[0] == '\\' || p[0] == '/') && (p[1] == '\\' || p[1] == '/')) {
        out = SandboxRoot() + "/unc";
        i = 1;
    } else if (!p.empty() && p[0] == '\\') {
        out = SandboxRoot() + "/c"; // a rooted path without drive is on the system drive
    }
    for (; i < p.size(); ++i) {
        out += p[i] == '\\' ? '/' : p[i];
    }
    return out;
}

std::string HostPath(std::u16string_view p) {
    return HostPath(Utf16ToUtf8(p));
}

std::u16string Utf8ToUtf16(std::string_view s) {
    std::u16string out;
    out.reserve(s.size());
    platform::DecodeUtf8(reinterpret_cast<const unsigned char*>(s.data()), s.size(), false, out);
    return out;
}

std::string Utf16ToUtf8(std::u16string_view s) {
    std::string out;
    out.reserve(s.size());
    platform::EncodeUtf8(s.data(), s.size(), false, out);
    return out;
}

} // namespace vast

namespace vast::testing {

void SetSandboxRoot(const std::string& hostPath) {
    {
        std::lock_guard<std::mutex> lock(g_rootLock);
        g_rootOverride = hostPath;
    }
    if (!hostPath.empty()) {
        // The system drive always exists, as on Windows.
        platform::MakeDirectories(hostPath + "/c");
    }
    platform::NotifySandboxChanged();
}

} // namespace vast::testing
