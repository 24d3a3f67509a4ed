// A colour library for the tests: the seven QVK_ entry points with scripted
// results, a known conversion (every byte inverted) and a record of the
// calls. Built whole and in variants that lack one entry point.
#include <cstdint>
#include <string>

#define QVK_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

struct Script {
    uint32_t handle = 77;
    uint16_t begin = 0;
    uint16_t param = 0;
    uint16_t end = 0;
    uint16_t convert = 0;
};

Script g_script;
std::string g_log;

void Log(const std::string& line) {
    if (!g_log.empty()) {
        g_log += ' ';
    }
    g_log += line;
}

std::string Size(uint32_t width, uint32_t height) {
    return std::to_string(width) + "x" + std::to_string(height);
}

} // namespace

// --- Control from the tests

// Scripted answers of the next calls; the log starts over.
QVK_EXPORT void QVKTEST_Script(uint32_t handle, uint16_t begin, uint16_t param, uint16_t end,
                               uint16_t convert) {
    g_script = Script{handle, begin, param, end, convert};
    g_log.clear();
}

// The calls since the last script, "Load(path) Begin(mode) Param(WxH) End
// Convert(WxH) Delete Free"; a call with another handle is marked "!".
QVK_EXPORT const char* QVKTEST_Log() {
    return g_log.c_str();
}

// --- The library

QVK_EXPORT uint32_t QVK_LoadQVE32(const char16_t* dataFile) {
    std::string path;
    for (const char16_t* p = dataFile; p && *p; ++p) {
        path += *p < 0x80 ? char(*p) : '?';
    }
    Log("Load(" + path + ")");
    return g_script.handle;
}

QVK_EXPORT uint16_t QVK_FreeQVE32(uint32_t handle) {
    Log(handle == g_script.handle ? "Free" : "Free(bad handle)");
    return 0;
}

QVK_EXPORT uint16_t QVK_CreateParam_Begin32(uint32_t handle, uint8_t mode) {
    Log(std::string(handle == g_script.handle ? "" : "!") + "Begin(" + std::to_string(mode) + ")");
    return g_script.begin;
}

QVK_EXPORT uint16_t QVK_CreateParam32(uint32_t handle, const uint8_t* pixels, uint32_t width,
                                      uint32_t height) {
    (void)pixels;
    Log(std::string(handle == g_script.handle ? "" : "!") + "Param(" + Size(width, height) + ")");
    return g_script.param;
}

QVK_EXPORT uint16_t QVK_CreateParam_End32(uint32_t handle) {
    Log(handle == g_script.handle ? "End" : "!End");
    return g_script.end;
}

QVK_EXPORT uint16_t QVK_DeleteParam32(uint32_t handle) {
    Log(handle == g_script.handle ? "Delete" : "!Delete");
    return 0;
}

#ifndef QVK_WITHOUT_CONVERT
QVK_EXPORT uint16_t QVK_ColorConvert32(uint32_t handle, const uint8_t* source, uint8_t* destination,
                                       uint32_t width, uint32_t height) {
    Log(std::string(handle == g_script.handle ? "" : "!") + "Convert(" + Size(width, height) + ")");
    if (g_script.convert == 0) {
        for (uint64_t i = 0; i < uint64_t(width) * height * 3; ++i) {
            destination[i] = uint8_t(255 - source[i]);
        }
    }
    return g_script.convert;
}
#endif
