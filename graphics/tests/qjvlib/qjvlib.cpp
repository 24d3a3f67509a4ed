// A document monitor library for the tests: the fourteen entry points the
// client requires and the three it may use. Every call is logged as one
// line ("Name #handle ..."); the records handed to QjvSetQjmDataEx and
// QjvSetQjmData are copied, the job records read where the record's
// 32-bit offset field places them (offset 596 of the 600-byte job data,
// offset 528 of the older form's 532-byte head), so tests see the bytes the
// monitor would read.
//
// Built whole and in variants that lack one entry point:
// QJV_WITHOUT_DATA_EX (no QjvSetQjmDataEx: the client takes the older
// call) and QJV_WITHOUT_REQUIRED (no QjvSetGroupStyle: the binding fails).
//
// Tests reach it through the QJVTEST_* exports: the log, the copied
// records, the ids the id calls answer and scripted results per entry
// point.
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#define QJV_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr uint32_t kDataSize = 600;
constexpr uint32_t kJobSize = 812;
constexpr uint32_t kOldHeadSize = 532;
constexpr uint32_t kOldJobSize = 660;
constexpr uint32_t kIdSize = 64;
// A record offset beyond this is taken for garbage and not followed.
constexpr uint32_t kMaxOffset = 1u << 16;

std::string g_log;
std::string g_client = "CLIENT01";
std::string g_job = "JOB0001";
std::map<std::string, int> g_results;
std::vector<unsigned char> g_head;
std::vector<unsigned char> g_jobs;
uintptr_t g_nextHandle = 1;
int g_loads = 0;

void Log(const std::string& line) {
    g_log += line + "\n";
}

std::string Name(void* handle) {
    return "#" + std::to_string(reinterpret_cast<uintptr_t>(handle));
}

// The scripted result of an entry point, else its own.
int Result(const char* entry, int own) {
    const auto it = g_results.find(entry);
    return it == g_results.end() ? own : it->second;
}

uint32_t Le32(const unsigned char* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Copies a record head and the job records its offset field points at.
void Keep(const void* block, uint32_t headSize, uint32_t offsetField, uint32_t count,
          uint32_t jobSize) {
    const auto* b = static_cast<const unsigned char*>(block);
    g_head.assign(b, b + headSize);
    g_jobs.clear();
    const uint32_t offset = Le32(b + offsetField);
    if (offset < headSize || offset > kMaxOffset || count == 0 || count > 64) {
        Log("  bad record offset " + std::to_string(offset) + " count " + std::to_string(count));
        return;
    }
    g_jobs.assign(b + offset, b + offset + size_t(count) * jobSize);
}

int IdCall(const char* entry, void* handle, char* buffer, const std::string& id) {
    Log(std::string(entry) + " " + Name(handle));
    const int result = Result(entry, 1);
    if (buffer && result) {
        // At most the buffer's 64 bytes; an id that fills them is left
        // unterminated, as a careless monitor would.
        const size_t n = id.size() < kIdSize ? id.size() : kIdSize;
        std::memcpy(buffer, id.data(), n);
        if (n < kIdSize) {
            buffer[n] = '\0';
        }
    }
    return result;
}

uint32_t Copy(const std::vector<unsigned char>& bytes, void* out, uint32_t size) {
    const size_t n = bytes.size() < size ? bytes.size() : size;
    if (n) {
        std::memcpy(out, bytes.data(), n);
    }
    return uint32_t(bytes.size());
}

__attribute__((constructor)) void Loaded() {
    ++g_loads;
}

} // namespace

// --- Control from the tests

QJV_EXPORT const char* QJVTEST_Log() {
    return g_log.c_str();
}
// Log, records, ids, results and handle numbers start over.
QJV_EXPORT void QJVTEST_Clear() {
    g_log.clear();
    g_results.clear();
    g_head.clear();
    g_jobs.clear();
    g_client = "CLIENT01";
    g_job = "JOB0001";
    g_nextHandle = 1;
}
// The texts QjvCreateClientId and QjvCreateJobId write.
QJV_EXPORT void QJVTEST_SetIds(const char* client, const char* job) {
    g_client = client;
    g_job = job;
}
// The result of an entry point by its name without "Qjv" ("InitializeTracel"
// answers a null handle for 0).
QJV_EXPORT void QJVTEST_SetResult(const char* entry, int result) {
    g_results[entry] = result;
}
// The last record head handed over (600 or 532 bytes) and its job records;
// each call copies at most size bytes and returns the full size.
QJV_EXPORT uint32_t QJVTEST_Head(void* out, uint32_t size) {
    return Copy(g_head, out, size);
}
QJV_EXPORT uint32_t QJVTEST_Jobs(void* out, uint32_t size) {
    return Copy(g_jobs, out, size);
}
// How often the library was loaded into the process.
QJV_EXPORT int QJVTEST_Loads() {
    return g_loads;
}

// --- The entry points the client calls

QJV_EXPORT void* QjvInitializeTracel(uint32_t flag) {
    if (!Result("InitializeTracel", 1)) {
        Log("InitializeTracel " + std::to_string(flag) + " -> null");
        return nullptr;
    }
    void* handle = reinterpret_cast<void*>(g_nextHandle++);
    Log("InitializeTracel " + std::to_string(flag) + " -> " + Name(handle));
    return handle;
}

QJV_EXPORT int QjvUnInitializeTracel(void* handle) {
    Log("UnInitializeTracel " + Name(handle));
    return Result("UnInitializeTracel", 1);
}

QJV_EXPORT int QjvCreateClientId(void* handle, char* buffer) {
    return IdCall("CreateClientId", handle, buffer, g_client);
}

QJV_EXPORT int QjvCreateJobId(void* handle, char* buffer) {
    return IdCall("CreateJobId", handle, buffer, g_job);
}

#ifndef QJV_WITHOUT_DATA_EX
QJV_EXPORT int QjvSetQjmDataEx(void* handle, const void* data) {
    const auto* d = static_cast<const unsigned char*>(data);
    Log("SetQjmDataEx " + Name(handle) + " size " + std::to_string(Le32(d)) + " jobs " +
        std::to_string(Le32(d + 4)));
    Keep(data, kDataSize, 596, Le32(d + 4), kJobSize);
    return Result("SetQjmDataEx", 1);
}
#endif

QJV_EXPORT int QjvSetQjmData(void* handle, const void* data) {
    const auto* d = static_cast<const unsigned char*>(data);
    Log("SetQjmData " + Name(handle) + " count " + std::to_string(Le32(d)));
    Keep(data, kOldHeadSize, 528, Le32(d), kOldJobSize);
    return Result("SetQjmData", 1);
}

QJV_EXPORT int QjvExecTracel(void* handle) {
    Log("ExecTracel " + Name(handle));
    return Result("ExecTracel", 1);
}

// --- Entry points the client binds but never calls: a call is logged so a
// test sees it.

#define QJV_UNUSED(name)                                                                           \
    QJV_EXPORT int name(void* handle) {                                                            \
        Log(std::string(#name) + " " + Name(handle));                                              \
        return 0;                                                                                  \
    }

#ifndef QJV_WITHOUT_REQUIRED
QJV_UNUSED(QjvSetGroupStyle)
#endif
QJV_UNUSED(QjvSetJobId)
QJV_UNUSED(QjvSetDestinationCount)
QJV_UNUSED(QjvSetPortName)
QJV_UNUSED(QjvSetFriendlyName)
QJV_UNUSED(QjvSetParamStyle)
QJV_UNUSED(QjvExecTracelPreferences)
QJV_UNUSED(QjvSetJobDestinations)
QJV_UNUSED(QjvExecTracelWithStatus)
QJV_UNUSED(QjvExecTracelPreferencesWithStatus)
