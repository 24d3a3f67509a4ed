// A device-query library for the tests that lacks one of the five entry
// points the interface library binds (QKMOBQ_GetValueString). Its other
// calls are logged as the stand-in outside/qkmobq logs them
// (VAST_QKMOBQ_LOG), so a test sees that none was made.
#include <cstdlib>
#include <fstream>
#include <string>

#include "win32.h"

namespace {

int g_device; // the one device it hands out

void Log(const std::string& line) {
    if (const char* path = std::getenv("VAST_QKMOBQ_LOG")) {
        std::ofstream(path, std::ios::app) << line << '\n';
    }
}

} // namespace

VAST_EXPORT HANDLE WINAPI QKMOBQ_OpenDevice(LPCSTR, LPCSTR, DWORD) {
    Log("OpenDevice");
    return &g_device;
}

VAST_EXPORT LONG WINAPI QKMOBQ_SetAttribute(HANDLE, LPCSTR name, const void*) {
    Log(std::string("SetAttribute ") + (name ? name : "(null)"));
    return 0;
}

VAST_EXPORT LONG WINAPI QKMOBQ_SelectDevice(HANDLE, HWND, LPCSTR, LPCSTR, LPCSTR) {
    Log("SelectDevice");
    return 0;
}

VAST_EXPORT LONG WINAPI QKMOBQ_CloseDevice(HANDLE) {
    Log("CloseDevice");
    return 0;
}
