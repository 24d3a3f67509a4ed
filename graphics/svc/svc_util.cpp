// Small helpers of the job services.
#include "svc_util.h"

#include <cstring>

#include "common/services/str.h"

// Converts wide text to ANSI, tests for full paths and reads the clock, as independent helpers
// without shared state.
std::string svc_ToAnsi(LPCWSTR wide, bool* ok) {
    if (ok) {
        *ok = true;
    }
    if (!wide || !wide[0]) {
        return {};
    }
    const int need = str_WideToMbCount(CP_ACP, wide, nullptr, 0);
    if (need <= 0) {
        if (ok) {
            *ok = false;
        }
        return {};
    }
    std::string out(static_cast<size_t>(need), '\0');
    str_WideToMbCount(CP_ACP, wide, out.data(), need);
    out.resize(std::strlen(out.c_str()));
    return out;
}

// "C:\" passes and "C:x" does not, because a drive needs a slash after its colon.
bool svc_IsFullPath(const std::u16string& path) {
    if (path.size() >= 3 && path[1] == u':' && (path[2] == u'\\' || path[2] == u'/')) {
        return true;
    }
    return path.size() >= 3 && path[0] == u'\\' && path[1] == u'\\';
}

DWORD svc_UnixTime(void) {
    FILETIME ft{};
    GetSystemTimeAsFileTime(&ft);
    const ULONGLONG t = (static_cast<ULONGLONG>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
    // FILETIME counts 100 ns steps from 1601; the subtraction moves the start to 1970.
    return static_cast<DWORD>(t / 10000000ull - 11644473600ull);
}
