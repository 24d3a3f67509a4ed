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
    for (size_t i = 0; i < s.size();) {
        auto c = static_cast<unsigned char>(s[i]);
        char32_t cp;
        size_t n;
        if (c < 0x80) {
            cp = c, n = 1;
        } else if ((c & 0xE0) == 0xC0) {
            cp = c & 0x1F, n = 2;
        } else if ((c & 0xF0) == 0xE0) {
            cp = c & 0x0F, n = 3;
        } else if ((c & 0xF8) == 0xF0) {
            cp = c & 0x07, n = 4;
        } else {
            out += u'\uFFFD';
            ++i;
            continue;
        }
        bool ok = i + n <= s.size();
        for (size_t k = 1; ok && k < n; ++k) {
            auto cc = static_cast<unsigned char>(s[i + k]);
            ok = (cc & 0xC0) == 0x80;
            cp = (cp << 6) | (cc & 0x3F);
        }
        if (!ok || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            out += u'\uFFFD';
            ++i;
            continue;
        }
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out += char16_t(0xD800 + (cp >> 10));
            out += char16_t(0xDC00 + (cp & 0x3FF));
        } else {
            out += char16_t(cp);
        }
        i += n;
    }
    return out;
}

std::string Utf16ToUtf8(std::u16string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        char32_t cp = s[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 &&
            s[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;
        }
        if (cp < 0x80) {
            out += char(cp);
        } else if (cp < 0x800) {
            out += char(0xC0 | (cp >> 6));
            out += char(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += char(0xE0 | (cp >> 12));
            out += char(0x80 | ((cp >> 6) & 0x3F));
            out += char(0x80 | (cp & 0x3F));
        } else {
            out += char(0xF0 | (cp >> 18));
            out += char(0x80 | ((cp >> 12) & 0x3F));
            out += char(0x80 | ((cp >> 6) & 0x3F));
            out += char(0x80 | (cp & 0x3F));
        }
    }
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
