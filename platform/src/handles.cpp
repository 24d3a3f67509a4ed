#include "vast/handles.h"

#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "win32/error.h"
#include "win32/handle.h"

namespace vast::handles {
namespace {

struct Entry {
    Kind kind;
    std::shared_ptr<Object> object;
};

struct Table {
    std::mutex lock;
    std::unordered_map<uint32_t, Entry> entries;
    uint32_t next = 1;
    std::vector<std::string> kindNames{""};
    std::vector<bool> kernel{false};
};

Table& TheTable() {
    static Table* t = new Table; // never destroyed: handles may be closed during exit
    return *t;
}

bool Reserved(uint32_t id) {
    return id == 0 || id == 0xFFFFFFFFu || (id >= 0x80000000u && id <= 0x800000FFu);
}

} // namespace

Object::~Object() = default;

Kind RegisterKind(const char* name, bool kernelObject) {
    Table& t = TheTable();
    std::lock_guard<std::mutex> g(t.lock);
    t.kindNames.emplace_back(name ? name : "");
    t.kernel.push_back(kernelObject);
    return static_cast<Kind>(t.kindNames.size() - 1);
}

const char* KindName(Kind kind) {
    Table& t = TheTable();
    std::lock_guard<std::mutex> g(t.lock);
    return kind < t.kindNames.size() ? t.kindNames[kind].c_str() : "";
}

HANDLE Insert(Kind kind, std::shared_ptr<Object> object) {
    Table& t = TheTable();
    std::lock_guard<std::mutex> g(t.lock);
    // A 32-bit id space less the reserved values; a full table is not reachable
    // in practice, but the search must end.
    if (t.entries.size() >= 0x7FFFFF00u) {
        SetLastError(ERROR_TOO_MANY_OPEN_FILES);
        return nullptr;
    }
    uint32_t id = t.next;
    while (Reserved(id) || t.entries.count(id)) {
        ++id;
    }
    t.next = id + 1;
    t.entries.emplace(id, Entry{kind, std::move(object)});
    return FromId(id);
}

std::shared_ptr<Object> Lookup(HANDLE h, Kind kind) {
    uint32_t id = ToId(h);
    Table& t = TheTable();
    {
        std::lock_guard<std::mutex> g(t.lock);
        auto it = id ? t.entries.find(id) : t.entries.end();
        if (it != t.entries.end() && (kind == kAnyKind || it->second.kind == kind)) {
            return it->second.object;
        }
    }
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
}

Kind KindOf(HANDLE h) {
    uint32_t id = ToId(h);
    Table& t = TheTable();
    std::lock_guard<std::mutex> g(t.lock);
    auto it = t.entries.find(id);
    return it == t.entries.end() ? kAnyKind : it->second.kind;
}

BOOL Close(HANDLE h, Kind kind) {
    uint32_t id = ToId(h);
    std::shared_ptr<Object> object;
    Table& t = TheTable();
    {
        std::lock_guard<std::mutex> g(t.lock);
        auto it = id ? t.entries.find(id) : t.entries.end();
        if (it != t.entries.end() && (kind == kAnyKind || it->second.kind == kind)) {
            object = std::move(it->second.object);
            t.entries.erase(it);
        }
    }
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return object->Close(); // outside the lock: closing may wait or close handles
}

bool IsKernelKind(Kind kind) {
    Table& t = TheTable();
    std::lock_guard<std::mutex> g(t.lock);
    return kind != kAnyKind && kind < t.kernel.size() && t.kernel[kind];
}

size_t OpenCount(Kind kind) {
    Table& t = TheTable();
    std::lock_guard<std::mutex> g(t.lock);
    if (kind == kAnyKind) {
        return t.entries.size();
    }
    size_t n = 0;
    for (auto& [id, e] : t.entries) {
        n += e.kind == kind;
    }
    return n;
}

} // namespace vast::handles

BOOL WINAPI CloseHandle(HANDLE hObject) {
    // A module, registry key, printer, search or heap is no kernel object;
    // closing one here would bypass FreeLibrary, RegCloseKey and the rest.
    const vast::handles::Kind kind = vast::handles::KindOf(hObject);
    if (!vast::handles::IsKernelKind(kind)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return vast::handles::Close(hObject, kind);
}
