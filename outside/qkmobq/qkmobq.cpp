// Stand-in of the outside device-query library ("QKMOBQ.DLL",
// libqkmobq.so): the five QKMOBQ_* entry points the interface library
// binds by name. It talks to no printer: its answers come from a script
// file and every call is appended to a log file, both host paths the test
// names in the environment, read at each QKMOBQ_OpenDevice:
//
//   VAST_QKMOBQ_SCRIPT  lines "open=0" (QKMOBQ_OpenDevice gives null),
//                       "select=<n>" (QKMOBQ_SelectDevice answers n; 0 by
//                       default), "value:<key>=<text>" (the answer of
//                       QKMOBQ_GetValueString for the key; other keys fail)
//   VAST_QKMOBQ_LOG     one line a call: "OpenDevice <a>|<b>|<reserved>",
//                       "SetAttribute <name>=<value>" (numbers for the
//                       number attributes), "SelectDevice <port>|<model>|
//                       <text>", "GetValueString <key>", "CloseDevice"
//
// Without a script every device opens and selects, and knows no values.
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>

#include "win32.h"

namespace {

struct Device {
    long select = 0;
    std::map<std::string, std::string> values;
    std::string answer; // the last text handed out
};

void Log(const std::string& line) {
    if (const char* path = std::getenv("VAST_QKMOBQ_LOG")) {
        std::ofstream(path, std::ios::app) << line << '\n';
    }
}

std::string Text(LPCSTR text) {
    return text ? text : "(null)";
}

bool IsNumberAttribute(const std::string& name) {
    return name == "_QKMOBQ_LangId" || name == "_QKMOBQ_Mode" || name == "_QKMOBQ_SNMPVersion";
}

} // namespace

VAST_EXPORT HANDLE WINAPI QKMOBQ_OpenDevice(LPCSTR first, LPCSTR second, DWORD reserved) {
    Log("OpenDevice " + Text(first) + "|" + Text(second) + "|" + std::to_string(reserved));
    auto* device = new Device;
    if (const char* path = std::getenv("VAST_QKMOBQ_SCRIPT")) {
        std::ifstream script(path);
        for (std::string line; std::getline(script, line);) {
            if (line == "open=0") {
                delete device;
                return nullptr;
            }
            if (line.rfind("select=", 0) == 0) {
                device->select = std::strtol(line.c_str() + 7, nullptr, 10);
            } else if (line.rfind("value:", 0) == 0) {
                const size_t equals = line.find('=');
                if (equals != std::string::npos) {
                    device->values[line.substr(6, equals - 6)] = line.substr(equals + 1);
                }
            }
        }
    }
    return device;
}

VAST_EXPORT LONG WINAPI QKMOBQ_SetAttribute(HANDLE handle, LPCSTR name, const void* value) {
    if (!handle || !name || !value) {
        return -1;
    }
    const std::string n = name;
    Log("SetAttribute " + n + "=" +
        (IsNumberAttribute(n) ? std::to_string(*static_cast<const DWORD*>(value))
                              : Text(static_cast<LPCSTR>(value))));
    return 0;
}

VAST_EXPORT LONG WINAPI QKMOBQ_SelectDevice(HANDLE handle, HWND, LPCSTR port, LPCSTR model,
                                            LPCSTR text) {
    Log("SelectDevice " + Text(port) + "|" + Text(model) + "|" + Text(text));
    return handle ? static_cast<Device*>(handle)->select : -1;
}

VAST_EXPORT LONG WINAPI QKMOBQ_GetValueString(HANDLE handle, LPCSTR key, LPCSTR* value) {
    Log("GetValueString " + Text(key));
    auto* device = static_cast<Device*>(handle);
    if (!device || !key || !value) {
        return -1;
    }
    const auto found = device->values.find(key);
    if (found == device->values.end()) {
        return -1;
    }
    device->answer = found->second;
    *value = device->answer.c_str();
    return 0;
}

VAST_EXPORT LONG WINAPI QKMOBQ_CloseDevice(HANDLE handle) {
    Log("CloseDevice");
    delete static_cast<Device*>(handle);
    return 0;
}
