#include "common/services/os.h"

#include <atomic>

namespace {

// The one cached answer; a single word needs no section of its own.
std::atomic<int> g_xpOrLater{-1}; // -1 not yet asked

bool QueryVersion(OSVERSIONINFOW* info) {
    *info = {};
    info->dwOSVersionInfoSize = sizeof *info;
    return GetVersionExW(info) != FALSE;
}

} // namespace

int os_GetVersion(WORD* osClass) {
    if (!osClass) {
        return -1;
    }
    OSVERSIONINFOW info;
    if (!QueryVersion(&info)) {
        return -1;
    }
    WORD c = OS_CLASS_OTHER;
    if (info.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS) {
        if (info.dwMajorVersion < 4) {
            c = OS_CLASS_95_OLD;
        } else if (info.dwMajorVersion == 4 && info.dwMinorVersion == 0) {
            c = OS_CLASS_95;
        } else {
            c = OS_CLASS_98;
        }
    } else if (info.dwPlatformId == VER_PLATFORM_WIN32_NT) {
        if (info.dwMajorVersion < 4) {
            c = OS_CLASS_NT_OLD;
        } else if (info.dwMajorVersion == 4) {
            c = OS_CLASS_NT4;
        } else {
            c = OS_CLASS_NT5;
        }
    }
    *osClass = c;
    return 1;
}

int os_IsNt5(WORD* osClass) {
    WORD c = 0;
    if (!osClass || os_GetVersion(&c) != 1) {
        return -1;
    }
    switch (c) {
    case OS_CLASS_95_OLD:
    case OS_CLASS_95:
    case OS_CLASS_NT_OLD:
    case OS_CLASS_NT4:
        return 0;
    default:
        // The class written back is the NT family's (512), not the exact one;
        // os_GetVersion gives that.
        *osClass = OS_CLASS_NT_OLD;
        return 1;
    }
}

BOOL os_IsAtLeast(DWORD major, DWORD minor) {
    // Major and minor version compared greater-or-equal, the minor only
    // deciding when the majors are equal.
    OSVERSIONINFOW info;
    if (!QueryVersion(&info)) {
        return FALSE;
    }
    if (info.dwMajorVersion != major) {
        return info.dwMajorVersion > major;
    }
    return info.dwMinorVersion >= minor;
}

BOOL os_IsXpOrLater(void) {
    int cached = g_xpOrLater.load(std::memory_order_relaxed);
    if (cached < 0) {
        // Every thread computes the same answer: storing it twice is harmless.
        cached = os_IsAtLeast(5, 1) ? 1 : 0;
        g_xpOrLater.store(cached, std::memory_order_relaxed);
    }
    return cached;
}
