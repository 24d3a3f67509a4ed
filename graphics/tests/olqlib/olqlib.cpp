// A secure-marking library for the tests: the ten QKOLQ_ entry points with
// scripted answers and a record of every call (see olqlib.h).
#include "olqlib.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

// Stands in for the marking library by replaying a script: each QKOLQ_ call appends one line to a
// shared log and returns the answer that the current script holds for it. Script, log and the last
// job information record are globals of the loaded library, so a test that loads it again works on
// the same state as the driver. A test sets the script before the driver's calls and reads log and
// record afterwards, because setting a script wipes both.
#define OLQ_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// One id of the driver's list as the library sees it (12 bytes).
struct Id {
    uint32_t size;
    uint32_t value;
    uint16_t funcId;
    uint16_t reserved;
};
// Lists cross the library boundary as bare arrays, so both sides must step by the same 4 + 4 + 2 +
// 2 bytes without padding.
static_assert(sizeof(Id) == 12);

constexpr uint32_t kJobInfoSize = 800;

OLQTEST_SCRIPT g_script;
std::string g_log;
uint8_t g_jobInfo[kJobInfoSize];
bool g_haveJobInfo = false;

void Log(const void* handle, const std::string& line) {
    // A line gets "!" when the handle differs from the scripted one; with a scripted handle of 0,
    // a null handle therefore counts as a match.
    if (reinterpret_cast<uint64_t>(handle) != g_script.handle) {
        g_log += '!';
    }
    g_log += line + "\n";
}

std::string Hex(const void* bytes, uint32_t size) {
    std::string out;
    char two[3];
    for (uint32_t i = 0; bytes && i < size; ++i) {
        std::snprintf(two, sizeof two, "%02X", static_cast<const uint8_t*>(bytes)[i]);
        out += two;
    }
    return out;
}

std::string Text(const char* text) {
    return text ? text : "(null)";
}

// The driver's list: as many entries as this library announced.
std::string Ids(const Id* ids) {
    std::string out;
    // The list comes without a length, so the scripted count decides how many entries are read,
    // held within 0 to 16: -1 reads none, 20 reads 16.
    const int32_t n = std::clamp(g_script.idCount, 0, OLQTEST_MAX_IDS);
    for (int32_t i = 0; ids && i < n; ++i) {
        if (i > 0) {
            out += ',';
        }
        out += std::to_string(ids[i].funcId) + "=" + std::to_string(ids[i].value);
    }
    return out;
}

} // namespace

// --- Control from the tests

OLQ_EXPORT void OLQTEST_Script(const OLQTEST_SCRIPT* script) {
    g_script = script ? *script : OLQTEST_SCRIPT{};
    g_log.clear();
    g_haveJobInfo = false;
}

OLQ_EXPORT const char* OLQTEST_Log(void) {
    // Points into the live log, so a caller must copy the text before the next logged call or new
    // script changes it.
    return g_log.c_str();
}

OLQ_EXPORT uint32_t OLQTEST_JobInfo(uint8_t* out, uint32_t size) {
    if (!g_haveJobInfo || !out) {
        return 0;
    }
    // Asking for 1000 bytes yields 800, asking for 100 yields the first 100.
    const uint32_t n = std::min(size, kJobInfoSize);
    std::memcpy(out, g_jobInfo, n);
    return n;
}

// --- The library

OLQ_EXPORT void* QKOLQ_CreateHandle(const char* printer, const char* model, const char* product,
                                    uint32_t language) {
    g_log += "Create(" + Text(printer) + "|" + Text(model) + "|" + Text(product) + "|" +
             std::to_string(language) + ")\n";
    return reinterpret_cast<void*>(g_script.handle);
}

OLQ_EXPORT int QKOLQ_ReleaseHandle(void* handle) {
    Log(handle, "Release");
    return g_script.release;
}

OLQ_EXPORT int QKOLQ_SetOLQSettings(void* handle, const void* blob, uint32_t size, uint32_t arg4,
                                    uint32_t arg5) {
    Log(handle, "SetSettings(" + Hex(blob, size) + "|" + std::to_string(size) + "|" +
                    std::to_string(arg4) + "|" + std::to_string(arg5) + ")");
    return g_script.settings;
}

OLQ_EXPORT int QKOLQ_GetNumOfOutputs(void* handle) {
    Log(handle, "NumOfOutputs");
    return g_script.outputs;
}

OLQ_EXPORT int QKOLQ_GetNumOfIDs(void* handle) {
    Log(handle, "NumOfIDs");
    return g_script.idCount;
}

OLQ_EXPORT int QKOLQ_GetIDList(void* handle, Id* ids) {
    std::string sizes;
    const int32_t n = std::clamp(g_script.idCount, 0, OLQTEST_MAX_IDS);
    for (int32_t i = 0; ids && i < n; ++i) {
        // Sizes are noted before any entry is written, so the log shows what the caller filled in.
        sizes += (i > 0 ? "," : "") + std::to_string(ids[i].size);
    }
    Log(handle, "GetIDList(" + sizes + ")");
    // An answer of 0 leaves the caller's entries untouched; otherwise only funcId is written, and
    // size and value stay the caller's.
    if (g_script.idList) {
        for (int32_t i = 0; ids && i < n; ++i) {
            ids[i].funcId = g_script.funcIds[i];
        }
    }
    return g_script.idList;
}

OLQ_EXPORT int QKOLQ_CheckConflict(void* handle, const Id* ids, const void* blob, uint32_t size,
                                   void* window) {
    Log(handle, "CheckConflict(" + Ids(ids) + "|" + Hex(blob, size) + "|" + std::to_string(size) +
                    "|" + std::to_string(reinterpret_cast<uintptr_t>(window)) + ")");
    return g_script.conflict;
}

OLQ_EXPORT int QKOLQ_SetDriverSettings(void* handle, const Id* ids) {
    Log(handle, "SetDriverSettings(" + Ids(ids) + ")");
    return g_script.driverSettings;
}

OLQ_EXPORT int QKOLQ_SetJobInfo(void* handle, const void* record) {
    Log(handle, "SetJobInfo");
    if (record) {
        // No size is passed, so the record must hold at least 800 readable bytes.
        std::memcpy(g_jobInfo, record, kJobInfoSize);
        g_haveJobInfo = true;
    }
    return g_script.jobInfo;
}

OLQ_EXPORT int QKOLQ_AddOL(void* handle, const char* text1, const char* text2, uint32_t value,
                           uint32_t index) {
    Log(handle, "AddOL(" + Text(text1) + "|" + Text(text2) + "|" + std::to_string(value) + "|" +
                    std::to_string(index) + ")");
    return g_script.addOutput;
}
