/*
 * Keeps one process-wide table that turns 32-bit handle ids into shared objects tagged with a
 * kind. Kinds are registered first, and their flags decide whether CloseHandle accepts a handle
 * and whether Insert records where it was opened. Insert gives out an id, Lookup borrows the
 * object, and Close removes the entry before closing the object. A single mutex guards all of this
 * state, and calls into the objects run outside it. KeptHandles reports the entries still open
 * from a given account period.
 */
#include "vast/handles.h"

#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "internal.h"
#include "win32/error.h"
#include "win32/handle.h"

namespace vast::handles {
namespace {

struct Entry {
    Kind kind;
    std::shared_ptr<Object> object;
    uint64_t period = 0; // the account period it was opened in (accounted kinds)
    platform::Origin origin{};
};

// A Kind is an index into both kindNames and flags, so the two must grow together under the lock.
// Slot 0 is filled from the start, which makes 1 the first registered kind.
struct Table {
    std::mutex lock;
    std::unordered_map<uint32_t, Entry> entries;
    uint32_t next = 1;
    std::vector<std::string> kindNames{""};
    std::vector<unsigned> flags{0u};
};

Table& TheTable() {
    static Table* t = new Table; // never destroyed: handles may be closed during exit
    return *t;
}

// Ids that Insert must not hand out: with next at 0x80000000, the search moves on to 0x80000100.
bool Reserved(uint32_t id) {
    return id == 0 || id == 0xFFFFFFFFu || (id >= 0x80000000u && id <= 0x800000FFu);
}

} // namespace

Object::~Object() = default;

Kind RegisterKind(const char* name, unsigned flags) {
    Table& t = TheTable();
    std::lock_guard<std::mutex> g(t.lock);
    t.kindNames.emplace_back(name ? name : "");
    t.flags.push_back(flags);
    return static_cast<Kind>(t.kindNames.size() - 1);
}

const char* KindName(Kind kind) {
    Table& t = TheTable();
    std::lock_guard<std::mutex> g(t.lock);
    return kind < t.kindNames.size() ? t.kindNames[kind].c_str() : "";
}

HANDLE Insert(Kind kind, std::shared_ptr<Object> object) {
    Table& t = TheTable();
    const uint64_t period = platform::AccountPeriod();
    platform::Origin origin{};
    bool accounted = false;
    if (period) {
        {
            // Flags are set only at registration, so this answer still holds when the lock is
            // taken again below.
            std::lock_guard<std::mutex> g(t.lock);
            accounted = kind < t.flags.size() && (t.flags[kind] & (kKernelObject | kAccounted));
        }
        if (accounted) {
            origin = platform::CaptureOrigin(); // outside the lock: it may take a while
        }
    }
    std::lock_guard<std::mutex> g(t.lock);
    // A 32-bit id space less the reserved values; a full table is not reachable
    // in practice, but the search must end.
    if (t.entries.size() >= 0x7FFFFF00u) {
        SetLastError(ERROR_TOO_MANY_OPEN_FILES);
        return nullptr;
    }
    uint32_t id = t.next;
    // The id wraps from 0xFFFFFFFF to 0, which is reserved, so the search goes on at 1. A closed
    // id is not reused until the counter comes round again.
    while (Reserved(id) || t.entries.count(id)) {
        ++id;
    }
    t.next = id + 1;
    t.entries.emplace(id, Entry{kind, std::move(object), accounted ? period : 0, origin});
    return FromId(id);
}

// The caller shares ownership, so the object outlives a Close on another thread.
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
            // Erasing under the lock lets only one of two racing closes reach the object; the
            // other gets ERROR_INVALID_HANDLE.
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
    return kind != kAnyKind && kind < t.flags.size() && (t.flags[kind] & kKernelObject);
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

// Adds to *count rather than setting it. Period 0 marks entries that are not accounted for, so
// asking for it finds nothing.
std::string KeptHandles(uint64_t period, uint64_t* count) {
    struct Kept {
        Kind kind;
        std::shared_ptr<Object> object;
        platform::Origin origin;
    };
    // These copies keep the objects alive once the lock is dropped. KindName takes the same
    // non-recursive mutex, so calling it inside the block above would deadlock.
    std::vector<Kept> kept;
    Table& t = TheTable();
    {
        std::lock_guard<std::mutex> g(t.lock);
        for (const auto& [id, e] : t.entries) {
            if (period && e.period == period) {
                kept.push_back({e.kind, e.object, e.origin});
            }
        }
    }
    std::string lines;
    for (const Kept& k : kept) { // Describe may take other locks: not under the table's
        std::string what = KindName(k.kind);
        const std::string name = k.object->Describe();
        if (!name.empty()) {
            what += " " + name;
        }
        lines += platform::DescribeTaken(what + " opened", k.origin);
    }
    *count += kept.size();
    return lines;
}

// The handle stays open and usable, but KeptHandles no longer reports it. An unknown handle is
// ignored without setting an error.
void HoldForProcess(HANDLE h) {
    Table& t = TheTable();
    std::lock_guard<std::mutex> g(t.lock);
    auto it = t.entries.find(ToId(h));
    if (it != t.entries.end()) {
        it->second.period = 0;
    }
}

} // namespace vast::handles

BOOL WINAPI CloseHandle(HANDLE hObject) {
    // A module, registry key, printer, search or heap is no kernel object;
    // closing one here would bypass FreeLibrary, RegCloseKey and the rest.
    const vast::handles::Kind kind = vast::handles::KindOf(hObject);
    // An unknown handle has kind kAnyKind and stops here; passed on to Close, that value would
    // match every kind.
    if (!vast::handles::IsKernelKind(kind)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Passing the kind makes Close refuse if the id has meanwhile gone to an object of another
    // kind.
    return vast::handles::Close(hObject, kind);
}
