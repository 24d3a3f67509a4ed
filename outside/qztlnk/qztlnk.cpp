/*
 * Keeps a store of named byte values per printer and sets Win32 events when they are written.
 * Opening a manager creates the printer's entry on first use and ties the new handle to its
 * upper-cased name; later reads, writes and registrations go from handle to key to printer. Client
 * updates, resets to a first value and the test setter meet in one routine that stores the value
 * and walks the registrations. One mutex covers the whole store, and client calls that touch it
 * pass through a guard that can answer with a scripted failure instead.
 */
#include "qztlnk.h"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "vast/handles.h"
#include "vast/platform_testing_monitor.h"

namespace {

using Bytes = std::vector<BYTE>;

// Folds only a to z, so "Printer A" and "printer a" share the key "PRINTER A", while names that
// differ in the case of an accented letter stay two printers.
std::u16string Upper(const std::u16string& s) {
    std::u16string u = s;
    for (auto& c : u) {
        if (c >= u'a' && c <= u'z') {
            c = char16_t(c - 32);
        }
    }
    return u;
}

// A last name counts only when it is not empty: "A;B" and "A;B;" both give two names, but "A;;B"
// gives three with an empty one between. Null gives none.
std::vector<std::string> SplitNames(LPCSTR names) {
    std::vector<std::string> out;
    std::string cur;
    for (const char* p = names; p && *p; ++p) {
        if (*p == ';') {
            out.push_back(cur);
            cur.clear();
        } else {
            cur += *p;
        }
    }
    if (!cur.empty()) {
        out.push_back(cur);
    }
    return out;
}

// The event handles are borrowed: nothing here duplicates or closes them, so the caller must keep
// them open while the registration stands.
struct Registration {
    HANDLE manager;
    std::vector<std::string> names;
    std::vector<HANDLE> events; // one per name; or one event for all (request events)
    bool anyWrite = false;      // SetReqPrinterStatusEventA: set on every write
};

// Only UpdatePrinterStatusA adds to updates and history. Resets and test writes change vars alone,
// so the record of what clients sent outlives the current value.
struct Printer {
    // Spelled as first given; empty marks an entry that PrinterOf has just created.
    std::u16string name;
    std::map<std::string, Bytes> vars;
    std::map<std::string, DWORD> updates;
    std::map<std::string, std::vector<Bytes>> history; // values as UpdatePrinterStatusA gave them
};

struct Store {
    std::mutex lock;
    std::map<std::u16string, Printer> printers; // by upper-cased name
    std::map<HANDLE, std::u16string> managers;  // manager -> printer key
    std::map<HANDLE, Registration> registrations;
    struct Failure {
        LONG result;
        DWORD times; // calls still to fail
        DWORD pass;  // calls to answer normally first
    };
    std::map<std::string, Failure> failures; // by function
    // Starts at 1 so that no id is null. QztTestReset does not rewind it, so an id from before a
    // reset does not match a later registration.
    uintptr_t nextNotification = 1;
};

// Allocated once and not deleted, so the store and its mutex are still there for calls made while
// static objects are being destroyed.
Store& S() {
    static Store* s = new Store;
    return *s;
}

// Carries no state: it only backs a handle in the platform's table, and the handle's value is the
// key into Store::managers.
struct ManagerObject : vast::handles::Object {};

vast::handles::Kind ManagerKind() {
    static vast::handles::Kind k = vast::handles::RegisterKind("status monitor manager");
    return k;
}

// An empty result means that the variable has no first value; ResSetPrinterStatus takes it as the
// sign to remove the variable.
Bytes DefaultValue(const std::string& name, const std::u16string& printer) {
    if (name == "Port") {
        return Bytes(516, 0);
    }
    if (name == "TerminateManager") {
        return Bytes(4, 0);
    }
    if (name == "PrinterName") {
        Bytes b(520, 0);
        // 520 bytes hold 260 UTF-16 units; stopping at 259 keeps the last one zero as terminator.
        // Each unit is stored low byte first, so 'P' becomes 50 00.
        for (size_t i = 0; i < printer.size() && i < 259; ++i) {
            b[2 * i] = BYTE(printer[i]);
            b[2 * i + 1] = BYTE(printer[i] >> 8);
        }
        return b;
    }
    return {};
}

// Creates the printer when it is unknown. The reference stays good while other printers are added,
// because std::map does not move its elements.
Printer& PrinterOf(Store& s, const std::u16string& name) {
    auto& p = s.printers[Upper(name)];
    if (p.name.empty()) {
        p.name = name;
        for (const char* v : {"Port", "PrinterName", "TerminateManager"}) {
            p.vars[v] = DefaultValue(v, name);
        }
    }
    return p;
}

// A scripted failure of a function, if one is due (store lock held).
bool Failing(Store& s, const char* function, LONG& result) {
    auto it = s.failures.find(function);
    // Scripting a function with times 0 therefore fails nothing, and it cancels an earlier script,
    // since the new entry replaces the old one.
    if (it == s.failures.end() || it->second.times == 0) {
        return false;
    }
    // The normal calls are used up first: with pass 2 and times 1, two calls run, the third fails
    // and the entry is erased, so the fourth runs again.
    if (it->second.pass) {
        --it->second.pass;
        return false;
    }
    result = it->second.result;
    if (--it->second.times == 0) {
        s.failures.erase(it);
    }
    return true;
}

// Runs an export's body under the store's lock, unless a scripted failure
// of the export is due.
template <class Body> LONG Guarded(const char* function, Body body) {
    // The mutex is not recursive, so a body must not call another guarded export. The script is
    // consulted before the body checks its arguments, so a call with bad arguments uses up a count
    // too.
    Store& s = S();
    std::lock_guard<std::mutex> g(s.lock);
    LONG r;
    if (Failing(s, function, r)) {
        return r;
    }
    return body(s);
}

// Looks the handle up by value only, so a closed or unknown one gives null instead of being
// followed.
Printer* ManagerPrinter(Store& s, HANDLE manager) {
    auto it = s.managers.find(manager);
    if (it == s.managers.end()) {
        return nullptr;
    }
    auto p = s.printers.find(it->second);
    return p == s.printers.end() ? nullptr : &p->second;
}

// Stores a value and sets the events registered for it (store lock held),
// except those of the manager that wrote it: a client hears of the changes
// others make, not of its own.
void Write(Store& s, Printer& p, const std::string& name, Bytes value, HANDLE writer = nullptr) {
    // Must be worked out before the value is moved in. A variable that did not exist counts as
    // changed, even when the new value is empty.
    bool changed = p.vars.find(name) == p.vars.end() || p.vars[name] != value;
    p.vars[name] = std::move(value);
    std::u16string key = Upper(p.name);
    for (auto& [id, r] : s.registrations) {
        auto m = s.managers.find(r.manager);
        // A null writer, as from QztTestSetVariable, excludes nobody. Other managers of the same
        // printer are still told when one of them writes.
        if (m == s.managers.end() || m->second != key || (writer && r.manager == writer)) {
            continue;
        }
        for (size_t i = 0; i < r.names.size(); ++i) {
            if (r.names[i] == name && (changed || r.anyWrite)) {
                // A request registration has one event for all its names, so its index is always
                // 0; otherwise the event sits at the position of its name.
                SetEvent(r.events[r.anyWrite ? 0 : i]);
            }
        }
    }
}

// The size is reported before the buffer is checked, so a null buffer serves as a size query:
// "TerminateManager" gives QZT_MORE_DATA with *needed at 4. Nothing is copied in part, and *needed
// is left alone when there is no value.
LONG Read(Store& s, HANDLE manager, const std::string& name, LPVOID buffer, DWORD size,
          LPDWORD needed) {
    Printer* p = ManagerPrinter(s, manager);
    if (!p) {
        return QZT_NO_VALUE;
    }
    auto it = p->vars.find(name);
    if (it == p->vars.end()) {
        return QZT_NO_VALUE;
    }
    if (needed) {
        *needed = DWORD(it->second.size());
    }
    if (!buffer || size < it->second.size()) {
        return QZT_MORE_DATA;
    }
    std::copy(it->second.begin(), it->second.end(), static_cast<BYTE*>(buffer));
    return QZT_OK;
}

// Each unit outside ASCII becomes '?', one for one; null gives an empty name.
std::string Narrow(LPCWSTR w) {
    std::string out;
    for (; w && *w; ++w) {
        out += *w < 0x80 ? char(*w) : '?';
    }
    return out;
}

} // namespace

LONG WINAPI OpenManagerExW(LPCWSTR printerName, LPCWSTR /*clientName*/, DWORD /*flags*/,
                           PHANDLE manager) {
    return Guarded("OpenManagerExW", [&](Store& s) -> LONG {
        if (!printerName || !*printerName || !manager) {
            return QZT_BAD_ARGUMENT;
        }
        // The printer and its first variables remain in the store even if no handle can be made
        // below.
        Printer& p = PrinterOf(s, printerName);
        HANDLE h = vast::handles::Insert(ManagerKind(), std::make_shared<ManagerObject>());
        if (!h) {
            return QZT_BAD_ARGUMENT;
        }
        s.managers[h] = Upper(p.name);
        *manager = h;
        return QZT_OK;
    });
}

LONG WINAPI CloseManager(HANDLE manager) {
    return Guarded("CloseManager", [&](Store& s) -> LONG {
        if (!s.managers.erase(manager)) {
            return QZT_NO_VALUE;
        }
        // Registrations refer to their manager by handle value, so they go with it and cannot pass
        // to a later manager with the same value. The printer and its variables stay for other
        // clients.
        for (auto it = s.registrations.begin(); it != s.registrations.end();) {
            it = it->second.manager == manager ? s.registrations.erase(it) : std::next(it);
        }
        vast::handles::Close(manager, ManagerKind());
        return QZT_OK;
    });
}

LONG WINAPI GetPrinterStatusA(HANDLE manager, LPCSTR name, LPVOID buffer, DWORD size,
                              LPDWORD needed) {
    return Guarded("GetPrinterStatusA", [&](Store& s) -> LONG {
        return name ? Read(s, manager, name, buffer, size, needed) : QZT_BAD_ARGUMENT;
    });
}

LONG WINAPI GetPrinterStatusW(HANDLE manager, LPCWSTR name, LPVOID buffer, DWORD size,
                              LPDWORD needed) {
    return Guarded("GetPrinterStatusW", [&](Store& s) -> LONG {
        return name ? Read(s, manager, Narrow(name), buffer, size, needed) : QZT_BAD_ARGUMENT;
    });
}

LONG WINAPI UpdatePrinterStatusA(HANDLE manager, LPCSTR name, LPCVOID data, DWORD size) {
    return Guarded("UpdatePrinterStatusA", [&](Store& s) -> LONG {
        Printer* p = ManagerPrinter(s, manager);
        // An unknown manager is reported ahead of a bad argument. Null data is accepted with size
        // 0 and stores an empty value.
        if (!p || !name || (!data && size)) {
            return p ? QZT_BAD_ARGUMENT : QZT_NO_VALUE;
        }
        const BYTE* b = static_cast<const BYTE*>(data);
        // Counted and recorded even when the value equals the current one, although ordinary
        // notification events are then not set.
        ++p->updates[name];
        p->history[name].emplace_back(b, b + size);
        Write(s, *p, name, Bytes(b, b + size), manager);
        return QZT_OK;
    });
}

LONG WINAPI ResSetPrinterStatus(HANDLE manager, LPCSTR name) {
    return Guarded("ResSetPrinterStatus", [&](Store& s) -> LONG {
        Printer* p = ManagerPrinter(s, manager);
        if (!p || !name) {
            return QZT_NO_VALUE;
        }
        // "Port" goes back to 516 zero bytes through Write, whereas a name such as "IconState" has
        // no first value and is erased.
        Bytes first = DefaultValue(name, p->name);
        if (first.empty()) {
            p->vars.erase(name);
        } else {
            Write(s, *p, name, first, manager);
        }
        return QZT_OK;
    });
}

// The event is set even when another writer repeats the same value. The caller gets no id to kill
// the registration with, so it lasts until the manager closes or the store is reset.
LONG WINAPI SetReqPrinterStatusEventA(HANDLE manager, LPCSTR names, HANDLE event) {
    return Guarded("SetReqPrinterStatusEventA", [&](Store& s) -> LONG {
        if (!ManagerPrinter(s, manager) || !event) {
            return QZT_BAD_ARGUMENT;
        }
        HANDLE id = reinterpret_cast<HANDLE>(s.nextNotification++);
        s.registrations[id] = Registration{manager, SplitNames(names), {event}, true};
        return QZT_OK;
    });
}

// Takes no lock, as the function it calls does. A scripted failure must therefore name
// SetNotificationEventExA to reach this path, and a name that splits in two at ';' is refused
// because the count is 1.
LONG WINAPI SetNotificationEventA(HANDLE manager, LPCSTR name, HANDLE event, PHANDLE notification) {
    HANDLE events[1] = {event};
    return SetNotificationEventExA(manager, 1, name, events, notification);
}

LONG WINAPI SetNotificationEventExA(HANDLE manager, DWORD count, LPCSTR names, const HANDLE* events,
                                    PHANDLE notification) {
    return Guarded("SetNotificationEventExA", [&](Store& s) -> LONG {
        auto list = SplitNames(names);
        // Write picks an event by the position of its name, so both lists must be equally long.
        if (!ManagerPrinter(s, manager) || !events || !notification || list.size() != count) {
            return QZT_BAD_ARGUMENT;
        }
        HANDLE id = reinterpret_cast<HANDLE>(s.nextNotification++);
        s.registrations[id] =
            Registration{manager, list, std::vector<HANDLE>(events, events + count)};
        *notification = id;
        return QZT_OK;
    });
}

LONG WINAPI KillNotificationEvent(HANDLE manager, HANDLE notification) {
    return Guarded("KillNotificationEvent", [&](Store& s) -> LONG {
        auto it = s.registrations.find(notification);
        // An id is honoured only with the manager that registered it.
        if (it == s.registrations.end() || it->second.manager != manager) {
            return QZT_NO_VALUE;
        }
        s.registrations.erase(it);
        return QZT_OK;
    });
}

LONG WINAPI SetNotificationCallbackExA(HANDLE, DWORD, LPCSTR, QZT_CALLBACK, LPVOID, PHANDLE) {
    return QZT_BAD_ARGUMENT; // callbacks are not offered by this store
}

LONG WINAPI KillNotificationCallback(HANDLE, HANDLE) {
    return QZT_NO_VALUE;
}

// --- For tests ------------------------------------------------------------------

void WINAPI QztTestReset(void) {
    Store& s = S();
    std::lock_guard<std::mutex> g(s.lock);
    // Handles are closed before the map is cleared, because the map is the store's only list of
    // them.
    for (auto& [m, p] : s.managers) {
        vast::handles::Close(m, ManagerKind());
    }
    s.managers.clear();
    s.printers.clear();
    s.registrations.clear();
    s.failures.clear();
}

// Creates the printer if needed, so a test can set values before any client opens it.
void WINAPI QztTestSetVariable(LPCWSTR printer, LPCSTR name, LPCVOID data, DWORD size) {
    Store& s = S();
    std::lock_guard<std::mutex> g(s.lock);
    const BYTE* b = static_cast<const BYTE*>(data);
    Write(s, PrinterOf(s, printer), name, Bytes(b, b + size));
}

BOOL WINAPI QztTestGetVariable(LPCWSTR printer, LPCSTR name, LPVOID buffer, DWORD size,
                               LPDWORD needed) {
    Store& s = S();
    std::lock_guard<std::mutex> g(s.lock);
    // A plain lookup, not PrinterOf, so that asking about a printer does not create it.
    auto p = s.printers.find(Upper(printer));
    if (p == s.printers.end()) {
        return FALSE;
    }
    auto it = p->second.vars.find(name);
    if (it == p->second.vars.end()) {
        return FALSE;
    }
    if (needed) {
        *needed = DWORD(it->second.size());
    }
    if (buffer) {
        // Unlike Read, this copies what fits and still returns TRUE; compare *needed with the size
        // to notice a cut value.
        std::copy_n(it->second.begin(), std::min<size_t>(size, it->second.size()),
                    static_cast<BYTE*>(buffer));
    }
    return TRUE;
}

BOOL WINAPI QztTestUpdateHistory(LPCWSTR printer, LPCSTR name, DWORD index, LPVOID buffer,
                                 DWORD size, LPDWORD needed) {
    Store& s = S();
    std::lock_guard<std::mutex> g(s.lock);
    auto p = s.printers.find(Upper(printer));
    if (p == s.printers.end() || !name) {
        return FALSE;
    }
    auto h = p->second.history.find(name);
    if (h == p->second.history.end() || index >= h->second.size()) {
        return FALSE;
    }
    const Bytes& v = h->second[index];
    if (needed) {
        *needed = DWORD(v.size());
    }
    if (buffer) {
        std::copy_n(v.begin(), std::min<size_t>(size, v.size()), static_cast<BYTE*>(buffer));
    }
    return TRUE;
}

DWORD WINAPI QztTestUpdateCount(LPCWSTR printer, LPCSTR name) {
    Store& s = S();
    std::lock_guard<std::mutex> g(s.lock);
    auto p = s.printers.find(Upper(printer));
    if (p == s.printers.end()) {
        return 0;
    }
    DWORD n = 0;
    for (const auto& [v, count] : p->second.updates) {
        // With a null name the counts are summed: two updates of "IconState" and one of "Port"
        // give 3.
        if (!name || v == name) {
            n += count;
        }
    }
    return n;
}

void WINAPI QztTestFailCall(LPCSTR function, LONG result, DWORD times) {
    QztTestFailCallAfter(function, 0, result, times);
}

void WINAPI QztTestFailCallAfter(LPCSTR function, DWORD pass, LONG result, DWORD times) {
    Store& s = S();
    std::lock_guard<std::mutex> g(s.lock);
    s.failures[function] = {result, times, pass};
}

// Acts on the platform's export lookup and not on the store, so it needs no lock and QztTestReset
// does not undo it.
void WINAPI QztTestDropExport(LPCSTR function) {
    vast::testing::HideExport(u"QZTLNK.DLL", function);
}

DWORD WINAPI QztTestOpenManagers(LPCWSTR printer) {
    Store& s = S();
    std::lock_guard<std::mutex> g(s.lock);
    DWORD n = 0;
    for (const auto& [m, p] : s.managers) {
        n += p == Upper(printer);
    }
    return n;
}

DWORD WINAPI QztTestRegistrations(LPCWSTR printer) {
    Store& s = S();
    std::lock_guard<std::mutex> g(s.lock);
    DWORD n = 0;
    for (const auto& [id, r] : s.registrations) {
        // A registration does not hold its printer, so it is found through the manager.
        auto m = s.managers.find(r.manager);
        n += m != s.managers.end() && m->second == Upper(printer);
    }
    return n;
}
