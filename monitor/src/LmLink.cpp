/*
 * Ties a port to the status manager, a library loaded at run time, through one link record per
 * printer, and keeps a queue of the jobs sent on the port. Reconciling compares the printers
 * installed on the port with its links, connects the missing ones and drops the others. A
 * connected link has a notification thread that waits for the manager's events and can take its
 * own link down. The port lock guards the link list, the current link and the sent queue, and
 * nested calls enter it again; the link lock, where needed, is taken before it. Sent jobs borrow
 * their link's printer handle and fall back to one opened by name.
 */
#include "LmLink.h"

#include <cstring>

#include "LmDevice.h"
#include "LmEntry.h"
#include "LmPort.h"
#include "LmThreads.h"
#include "LmUtil.h"
#include "LmVariables.h"
#include "vast/bytes.h"

namespace {

constexpr WCHAR kMonitorPrintersKey[] = u"SOFTWARE\\ORVEN_P2\\Status Monitor\\Printers";
constexpr WCHAR kDefaultMonitorName[] = u"Status Monitor Language Monitor for ORVEN TQ-X8050";
constexpr WCHAR kClientName[] = u"\\\\.\\trlmon";
// The order of these names is the order of the four events handed over with them in
// LmNotificationThread, so the two have to change together.
constexpr char kNotifyNames[] = "Port;PrinterName;TerminateManager;PrinterExtStatus";
// 4 bytes for the first word and two names of 128 UTF-16 characters: 4 + 256 + 256 = 516.
// PortValueNamesPort reads at these offsets.
constexpr DWORD kPortValueSize = 516;
constexpr DWORD kPrinterNameValueSize = 520;

// A missing export leaves the slot null, so an entry point has to be tested before it is called.
template <class T> void Bind(HMODULE m, const char* name, T& slot) {
    slot = reinterpret_cast<T>(GetProcAddress(m, name));
}

// Binds the first `count` entry points, in the link's order.
void BindEntryPoints(LmManagerLink* l, int count) {
    HMODULE m = l->library;
    int n = 0;
    // Each call uses up one position even when it binds nothing, so the sequence below fixes what
    // a count means. A count of 10 ends with KillNotificationEvent and leaves the two callback
    // slots as they were.
    auto step = [&](auto& slot, const char* name) {
        if (n++ < count) {
            Bind(m, name, slot);
        }
    };
    step(l->OpenManagerExW, "OpenManagerExW");
    step(l->CloseManager, "CloseManager");
    step(l->GetPrinterStatusA, "GetPrinterStatusA");
    step(l->GetPrinterStatusW, "GetPrinterStatusW");
    step(l->SetReqPrinterStatusEventA, "SetReqPrinterStatusEventA");
    step(l->ResSetPrinterStatus, "ResSetPrinterStatus");
    step(l->UpdatePrinterStatusA, "UpdatePrinterStatusA");
    step(l->SetNotificationEventA, "SetNotificationEventA");
    step(l->SetNotificationEventExA, "SetNotificationEventExA");
    step(l->KillNotificationEvent, "KillNotificationEvent");
    step(l->SetNotificationCallbackExA, "SetNotificationCallbackExA");
    step(l->KillNotificationCallback, "KillNotificationCallback");
}

// The status monitor's Port value names this port: the first name begins
// with the port's name and the second is empty. An empty value (first word
// 0) names no port.
bool PortValueEmpty(const BYTE* v) {
    return vast::load_le32(v) == 0;
}
bool PortValueNamesPort(const BYTE* v, LmPort* port) {
    // One character more than the value holds, and zeroed, so that a name filling all 128
    // characters still ends in a NUL.
    WCHAR first[129] = {}, second[129] = {};
    for (int i = 0; i < 128; ++i) {
        first[i] = WCHAR(vast::load_le16(v + 4 + 2 * i));
        second[i] = WCHAR(vast::load_le16(v + 4 + 256 + 2 * i));
    }
    size_t n = LmLengthW(port->name);
    // Only the first n characters are compared: for a port "LPT1:" n is 5, and whatever follows
    // those five characters in the value is ignored. A port name longer than 128 characters cannot
    // match.
    return n <= 128 && LmLengthW(first) >= n && LmEqualNoCaseNW(first, port->name, n) &&
           second[0] == 0;
}

bool ReadPortValue(LmManagerLink* l, BYTE* v) {
    DWORD got = 0;
    // The manager's calls return 0 for success. An unbound entry point counts as a failed read.
    return l->GetPrinterStatusW &&
           l->GetPrinterStatusW(l->manager, u"Port", v, kPortValueSize, &got) == 0;
}

bool ReadTerminate(LmManagerLink* l, DWORD* value) {
    BYTE b[4] = {};
    DWORD got = 0;
    // A nonzero result is a failure, and then *value is left untouched, so callers look at it only
    // after a true return.
    if (!l->GetPrinterStatusA || l->GetPrinterStatusA(l->manager, "TerminateManager", b, 4, &got)) {
        return false;
    }
    *value = vast::load_le32(b);
    return true;
}

// Checks Port and TerminateManager of a freshly opened manager; false when
// the link is to be refused.
bool AcceptManager(LmManagerLink* l, LmPort* port) {
    BYTE v[kPortValueSize] = {};
    DWORD terminate = 0;
    bool portOk = ReadPortValue(l, v);
    bool termOk = ReadTerminate(l, &terminate);
    // The flag belongs to the port, not to this link: once set, LmConnectStatusManager refuses
    // further printers and the loop of LmReconnectStatusManager stops.
    if (termOk && terminate) {
        LmSetFlag(port, LM_PF_MANAGER_TERMINATED);
    }
    // Both reads have to succeed. An empty Port value is accepted, as it ties the manager to no
    // other port.
    return portOk && termOk && !terminate && (PortValueEmpty(v) || PortValueNamesPort(v, port));
}

// Walking the address of each next pointer lets an empty list and a filled one take the same path.
// LmConnectStatusManager calls this with the port lock already held, so the lock must allow nested
// entry.
void AppendLink(LmPort* port, LmManagerLink* l) {
    LmEnterLock(port);
    LmManagerLink** tail = &port->links.Ref();
    while (*tail) {
        tail = &(*tail)->next;
    }
    *tail = l;
    LmLeaveLock(port);
}

// CloseManager is code inside the library, so the manager is closed before the library is
// unloaded. Events, printer and thread handles are not touched here; TeardownLink closes those
// first.
void FreeLinkRecord(LmManagerLink* l) {
    if (l->manager && l->CloseManager) {
        l->CloseManager(l->manager);
    }
    if (l->library) {
        FreeLibrary(l->library);
    }
    LmFree(l->printerName);
    LmFree(l);
}

// "<prefix><printer name>" into a buffer of 600 characters; false when too long.
bool EventName(WCHAR* out, LPCWSTR format, LPCWSTR printer) {
    // The longest prefix used has 19 characters, so 500 + 19 + the NUL = 520 fits the
    // 600-character buffer.
    if (!printer || LmLengthW(printer) > 500) {
        return false;
    }
    wsprintfW(out, format, printer);
    return true;
}

// An event created here is auto-reset and starts unsignalled; an existing one keeps the mode its
// creator chose. Either way the caller owns the handle and closes it.
HANDLE OpenOrCreateEvent(LPCWSTR name) {
    HANDLE e = OpenEventW(EVENT_ALL_ACCESS, FALSE, name);
    return e ? e : CreateEventW(nullptr, FALSE, FALSE, name);
}

// Stops the port's poll thread and waits for it (before any lock is taken).
void StopPollThread(LmPort* port) {
    // The flag is set when OnJobEvent started the job watch. That thread is left running, as it
    // follows the waiting jobs and not this link.
    if (!port->jobWatchByNotification) {
        LmStopWorkerThread(port, 0);
    }
}

} // namespace

// Asks for the size first, then for the jobs. An empty queue, a failed allocation and a queue that
// outgrew the buffer between the two calls all give false, so false does not prove that the queue
// is empty.
bool LmLinkHasUnfinishedJob(LmManagerLink* link) {
    if (!link->printer) {
        return false;
    }
    DWORD needed = 0, count = 0;
    EnumJobsW(link->printer, 0, 0xFFFFFFFFu, 1, nullptr, 0, &needed, &count);
    if (!needed) {
        return false;
    }
    auto* buffer = static_cast<BYTE*>(LmAlloc(needed));
    bool unfinished = false;
    if (buffer && EnumJobsW(link->printer, 0, 0xFFFFFFFFu, 1, buffer, needed, &needed, &count)) {
        const auto* jobs = reinterpret_cast<const JOB_INFO_1W*>(buffer);
        for (DWORD i = 0; i < count; ++i) {
            // A job is unfinished when it has none of the done bits; one such job is enough.
            unfinished |= (jobs[i].Status & LmJobDoneMask()) == 0;
        }
    }
    LmFree(buffer);
    return unfinished;
}

// A link may stay listed without a library or manager, waiting for a reconnect, so being in the
// list does not make it live. Null is allowed and gives false.
bool LmLinkIsLive(const LmManagerLink* link) {
    return link && link->library && link->manager;
}

bool LmCurrentLinkIsLive(LmPort* port) {
    // LmDisconnectStatusManager clears currentLink under this lock and may free the link
    // afterwards, so the pointer is followed only while the lock is held.
    LmEnterLock(port);
    bool live = LmLinkIsLive(port->currentLink);
    LmLeaveLock(port);
    return live;
}

// The result is good only while the caller keeps the port lock; after that the link's own thread
// may drop and free it.
LmManagerLink* LmFindLinkByName(LPCWSTR name, LmPort* port) {
    LmAssertLocked(port);
    if (!name) {
        return nullptr;
    }
    for (LmManagerLink* l = port->links; l; l = l->next) {
        if (l->printerName && LmEqualNoCaseW(l->printerName, name)) {
            return l;
        }
    }
    return nullptr;
}

// The id is stored before the notification thread is resumed, so a running thread can already be
// found by it.
LmManagerLink* LmFindLinkByThread(DWORD threadId, LmPort* port) {
    LmAssertLocked(port);
    for (LmManagerLink* l = port->links; l; l = l->next) {
        if (l->threadId == threadId) {
            return l;
        }
    }
    return nullptr;
}

// False means the driver could not be read or has no model row, and then no link is made for the
// printer. The link's mask is written only on success.
bool LmCheckStatusDriver(LPCWSTR printerName, LmManagerLink* link) {
    WCHAR driver[257];
    if (!LmReadPrinterDriver(printerName, driver, sizeof(driver))) {
        return false;
    }
    const LmModelRow* row = LmModelForDriver(driver);
    if (!row) {
        return false;
    }
    link->mask = row->mask;
    return true;
}

// Leaves an empty list behind, so a second call does nothing.
void LmFreePrinterList(LmPrinterList* list) {
    for (DWORD i = 0; i < list->count; ++i) {
        LmFree(list->items[i].name);
    }
    LmFree(list->items);
    list->items = nullptr;
    list->count = 0;
}

namespace {
// Builds a new array one entry longer and swaps it in only when both allocations succeeded; on
// failure the old list stays whole. The name is copied, so the caller may free its own buffer.
bool AddName(LmPrinterList* list, LPCWSTR name, DWORD attributes) {
    auto* items =
        static_cast<LmPrinterOnPort*>(LmAlloc(sizeof(LmPrinterOnPort) * (size_t(list->count) + 1)));
    LPWSTR copy = LmDupStringW(name);
    if (!items || !copy) {
        LmFree(items);
        LmFree(copy);
        return false;
    }
    if (list->count) {
        std::memcpy(items, list->items, sizeof(LmPrinterOnPort) * list->count);
    }
    items[list->count] = {copy, attributes};
    LmFree(list->items);
    list->items = items;
    ++list->count;
    return true;
}

// PRINTER_INFO_2 of an open printer (heap block), or null.
PRINTER_INFO_2W* PrinterInfo2(HANDLE printer) {
    DWORD needed = 0;
    GetPrinterW(printer, 2, nullptr, 0, &needed);
    if (!needed) {
        return nullptr;
    }
    auto* info = static_cast<PRINTER_INFO_2W*>(LmAlloc(needed));
    if (info && !GetPrinterW(printer, 2, reinterpret_cast<LPBYTE>(info), needed, &needed)) {
        LmFree(info);
        return nullptr;
    }
    // The strings of the structure lie in the same block, so one LmFree releases them all and
    // their pointers end with it.
    return info;
}

// The monitor name of a printer's driver (heap copy), or null.
LPWSTR DriverMonitorName(HANDLE printer) {
    DWORD needed = 0;
    GetPrinterDriverW(printer, nullptr, 3, nullptr, 0, &needed);
    if (!needed) {
        return nullptr;
    }
    auto* info = static_cast<DRIVER_INFO_3W*>(LmAlloc(needed));
    LPWSTR name = nullptr;
    if (info &&
        GetPrinterDriverW(printer, nullptr, 3, reinterpret_cast<LPBYTE>(info), needed, &needed)) {
        // Copied because the name lies inside the block freed below. A driver without a monitor
        // gives an empty string, so null is left to mean that the driver could not be read or
        // memory ran out.
        name = LmDupStringW(info->pMonitorName ? info->pMonitorName : u"");
    }
    LmFree(info);
    return name;
}
} // namespace

// Works in two passes: the first finds the port's own printer, lists it first and learns its
// driver's monitor; the second adds the other printers on the port whose driver names the same
// monitor. FALSE means the enumeration failed, while TRUE can come with an empty list. The caller
// frees the list with LmFreePrinterList.
BOOL LmListPrintersOnPort(LmPort* port, LmPrinterList* out) {
    out->items = nullptr;
    out->count = 0;
    DWORD needed = 0, count = 0;
    EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 5, nullptr, 0, &needed, &count);
    auto* buffer = needed ? static_cast<BYTE*>(LmAlloc(needed)) : nullptr;
    if (needed && (!buffer || !EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 5, buffer, needed,
                                             &needed, &count))) {
        LmFree(buffer);
        return FALSE;
    }
    const auto* printers = reinterpret_cast<const PRINTER_INFO_5W*>(buffer);
    LPWSTR own = LmDupPrinterName(port);
    // The monitor of the port's own printer's driver.
    LPWSTR monitor = nullptr;
    bool ownListed = false;
    for (DWORD i = 0; own && i < count; ++i) {
        if (!LmEqualNoCaseW(printers[i].pPrinterName, own)) {
            continue;
        }
        HANDLE h = nullptr;
        if (OpenPrinterW(printers[i].pPrinterName, &h, nullptr)) {
            monitor = DriverMonitorName(h);
            if (printers[i].pPortName && !lstrcmpW(printers[i].pPortName, port->name)) {
                PRINTER_INFO_2W* info = PrinterInfo2(h);
                // Stays false when the entry could not be added, so the second pass gets another
                // try at this printer. Without level 2 data the attributes are 0, which
                // LmReconcileLinks reads as not bidirectional.
                ownListed = AddName(out, printers[i].pPrinterName, info ? info->Attributes : 0);
                LmFree(info);
            }
            ClosePrinter(h);
        }
        break;
    }
    // The default stands in when the port's own printer is not found, cannot be opened or has a
    // driver without a monitor.
    LPCWSTR monitorName = monitor && *monitor ? monitor : kDefaultMonitorName;
    for (DWORD i = 0; i < count; ++i) {
        const PRINTER_INFO_5W& p = printers[i];
        if (ownListed && LmEqualNoCaseW(p.pPrinterName, own)) {
            continue;
        }
        if (!p.pPortName || LmIsSharePort(p.pPortName)) {
            continue;
        }
        HANDLE h = nullptr;
        if (!OpenPrinterW(p.pPrinterName, &h, nullptr)) {
            continue;
        }
        PRINTER_INFO_2W* info = PrinterInfo2(h);
        LPWSTR driverMonitor = DriverMonitorName(h);
        // The whole port string has to match, so a printer pooled on "LPT1:,LPT2:" is not listed
        // for "LPT1:". A printer with any of these fields missing is left out.
        if (info && info->pPortName && !lstrcmpW(info->pPortName, port->name) &&
            info->pPrintProcessor && info->pDriverName && driverMonitor &&
            !lstrcmpW(driverMonitor, monitorName)) {
            AddName(out, p.pPrinterName, info->Attributes);
        }
        LmFree(driverMonitor);
        LmFree(info);
        ClosePrinter(h);
    }
    LmFree(monitor);
    LmFree(own);
    LmFree(buffer);
    return TRUE;
}

BOOL LmListMonitorPrinters(LmPrinterList* out) {
    out->items = nullptr;
    out->count = 0;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kMonitorPrintersKey, 0, KEY_READ, &key) !=
        ERROR_SUCCESS) {
        return FALSE;
    }
    WCHAR name[513];
    for (DWORD i = 0;; ++i) {
        // Reset on each round because RegEnumKeyExW replaces it with the length of the name it
        // found.
        DWORD n = 513;
        LONG rc = RegEnumKeyExW(key, i, name, &n, nullptr, nullptr, nullptr, nullptr);
        if (rc == ERROR_NO_MORE_ITEMS) {
            break;
        }
        if (rc != ERROR_SUCCESS) {
            continue;
        }
        HKEY sub = nullptr;
        WCHAR path[600];
        // At most 512 characters of name + 17 of suffix + the NUL = 530, within the 600 of the
        // path.
        wsprintfW(path, u"%s\\Status Variables", name);
        // A subkey counts as a printer only when it has this child key; other subkeys are passed
        // over. No attributes are known here, hence 0.
        if (RegOpenKeyExW(key, path, 0, KEY_READ, &sub) == ERROR_SUCCESS) {
            RegCloseKey(sub);
            AddName(out, name, 0);
        }
    }
    RegCloseKey(key);
    return TRUE;
}

// The registered names are compared with the printer's driver name, not with the printer name
// passed in. A printer that cannot be opened counts as not registered.
bool LmIsRegisteredWithMonitor(LPCWSTR printerName) {
    LmPrinterList names;
    if (!LmListMonitorPrinters(&names)) {
        return false;
    }
    bool registered = false;
    HANDLE h = nullptr;
    if (names.count && OpenPrinterW(const_cast<LPWSTR>(printerName), &h, nullptr)) {
        if (PRINTER_INFO_2W* info = PrinterInfo2(h)) {
            LPCWSTR driver = info->pDriverName;
            for (DWORD i = 0; driver && i < names.count && !registered; ++i) {
                // Two spellings match: the full driver name, or the name without its six-character
                // prefix. A driver "<prefix>X" is thus found under the key "X", and the length
                // test keeps the bare prefix from matching an empty rest.
                registered = LmEqualNoCaseW(driver, names.items[i].name) ||
                             (LmEqualNoCaseNW(driver, u"ORVEN ", 6) && LmLengthW(driver) > 6 &&
                              LmEqualNoCaseW(driver + 6, names.items[i].name));
            }
            LmFree(info);
        }
        ClosePrinter(h);
    }
    LmFreePrinterList(&names);
    return registered;
}

// Fills in only what is missing, so a later call tries a failed open again.
void LmOpenLinkPrinter(LmManagerLink* link) {
    if (!link->readyEvent) {
        link->readyEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    }
    if (!link->printer && !OpenPrinterW(link->printerName, &link->printer, nullptr)) {
        link->printer = nullptr;
    }
    // Signalled whether or not the printer opened: it tells that the attempt is over, not that a
    // handle exists.
    if (link->readyEvent) {
        SetEvent(link->readyEvent);
    }
}

// On success the thread owns the start record and frees it; on failure it is freed here and the
// link stays without a thread.
BOOL LmStartNotificationThread(LmPort* port, LmManagerLink* link) {
    auto* start = LmAllocRecord<LmNotifyStart>();
    if (!start) {
        return FALSE;
    }
    start->port = port;
    start->link = link;
    DWORD id = 0;
    // Counted before the thread exists, because the thread takes itself off the count as its last
    // act and could otherwise do so first.
    port->notificationThreads.fetch_add(1);
    // Created suspended so that threadId and thread are stored before it runs;
    // LmDisconnectStatusManager compares the id to tell whether a link's own thread is calling.
    HANDLE t = CreateThread(nullptr, 0x4000, LmNotificationThread, start, CREATE_SUSPENDED, &id);
    if (!t) {
        port->notificationThreads.fetch_sub(1);
        LmFree(start);
        return FALSE;
    }
    link->threadId = id;
    link->thread = t;
    ResumeThread(t);
    return TRUE;
}

// The caller holds the link lock. Null means refused or out of memory; a returned link may still
// lack a manager, so LmLinkIsLive has to be asked. Once the port lock is free the link's thread
// may drop it, which is why LmReconcileLinks looks it up again by name.
LmManagerLink* LmConnectStatusManager(LPCWSTR printerName, LmPort* port, BOOL replay) {
    LmAssertLinkLock(port);
    if (LmIsSharePortKind(port) || LmHasFlag(port, LM_PF_MANAGER_TERMINATED) || !printerName) {
        return nullptr;
    }
    auto* l = LmAllocRecord<LmManagerLink>();
    if (!l) {
        return nullptr;
    }
    if (!LmCheckStatusDriver(printerName, l) || !(l->printerName = LmDupStringW(printerName))) {
        LmFree(l);
        return nullptr;
    }
    // An unregistered printer or a failed load leaves the entry points unbound, and the test below
    // then keeps the link without a manager. Each link loads the library for itself, which
    // balances the FreeLibrary in FreeLinkRecord.
    if (LmIsRegisteredWithMonitor(printerName)) {
        l->library = LoadLibraryW(u"QZTLNK.DLL");
        if (l->library) {
            BindEntryPoints(l, 12);
        }
    }
    // The link is set up whole before it joins the port's list: from then
    // on other threads use it, and a notification thread may drop it.
    HANDLE manager = nullptr;
    if (!l->OpenManagerExW || l->OpenManagerExW(printerName, kClientName, 1, &manager) != 0 ||
        !manager) {
        // Kept without a manager: a later reconnect can complete it.
        LmOpenLinkPrinter(l);
        AppendLink(port, l);
        return l;
    }
    l->manager = manager;
    // The link has no events, printer handle, thread or place in the list yet, so freeing the
    // record is enough.
    if (!AcceptManager(l, port)) {
        FreeLinkRecord(l);
        return nullptr;
    }
    LmOpenLinkPrinter(l);
    // Has to exist before the thread starts, which waits on it. It is manual-reset, so a stop
    // request given while the thread is busy is still there at its next wait.
    l->stopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // Joined, given every kept value and its thread in one step under the
    // port lock: no publication falls between, and no disconnect.
    LmEnterLock(port);
    AppendLink(port, l);
    if (replay) {
        LmReplayVariables(port, l);
    }
    LmStartNotificationThread(port, l);
    LmLeaveLock(port);
    LmPostPortStatus(port);
    return l;
}

// Completes the links that were kept without a manager. 0 is returned only for share ports; 1 does
// not tell whether a manager was reached.
BOOL LmReconnectStatusManager(LmPort* port) {
    if (LmIsSharePortKind(port)) {
        return 0;
    }
    LmEnterLinkLock(port);
    LmEnterLock(port);
    LmManagerLink* l = port->links;
    // The flag is tested on each round, since AcceptManager may set it for one link and the
    // remaining ones are then left alone.
    while (l && !LmHasFlag(port, LM_PF_MANAGER_TERMINATED)) {
        // Taken before any work on the link, because a refused link is freed by the disconnect
        // below.
        LmManagerLink* next = l->next;
        if (l->manager) {
            l = next;
            continue;
        }
        if (!l->library && LmIsRegisteredWithMonitor(l->printerName)) {
            l->library = LoadLibraryW(u"QZTLNK.DLL");
            if (!l->library) {
                l = next;
                continue;
            }
            BindEntryPoints(l, 10);
        }
        HANDLE manager = nullptr;
        if (l->OpenManagerExW && l->GetPrinterStatusA &&
            l->OpenManagerExW(l->printerName, kClientName, 1, &manager) == 0 && manager) {
            l->manager = manager;
            LmSetErrorVariables(port, 0);
            LmResetDisplayVariables(port, 0);
            if (!AcceptManager(l, port)) {
                LmDisconnectStatusManager(l, port);
            } else {
                LmReplayVariables(port, l);
                // A link that LmConnectStatusManager kept without a manager was given no stop
                // event.
                if (!l->stopEvent) {
                    l->stopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
                }
                LmStartNotificationThread(port, l);
                LmPostPortStatus(port);
            }
        }
        l = next;
    }
    LmLeaveLock(port);
    LmLeaveLinkLock(port);
    return 1;
}

namespace {
// Frees an unlinked link and everything it holds.
void TeardownLink(LmPort* port, LmManagerLink* link) {
    // The link must already be out of the port's list. The callback is removed while the manager
    // is open, and FreeLinkRecord then closes the manager and unloads the library. Closing the
    // thread handle does not end the thread, so a notification thread can run this for its own
    // link.
    LmMapPortStatus(port, link, nullptr);
    if (link->thread) {
        CloseHandle(link->thread);
    }
    if (link->readyEvent) {
        CloseHandle(link->readyEvent);
    }
    if (link->stopEvent) {
        CloseHandle(link->stopEvent);
    }
    if (link->printer) {
        ClosePrinter(link->printer);
    }
    if (link->KillNotificationCallback && link->manager && link->callback) {
        link->KillNotificationCallback(link->manager, link->callback);
    }
    FreeLinkRecord(link);
}
} // namespace

// Returns 0 when the link is no longer listed. Until it is found the pointer is only compared,
// never followed, so a caller may pass one that another thread has freed meanwhile. 1 means the
// link was freed here or handed to its thread.
BOOL LmDisconnectStatusManager(LmManagerLink* link, LmPort* port) {
    LmEnterLock(port);
    LmManagerLink** at = &port->links.Ref();
    while (*at && *at != link) {
        at = &(*at)->next;
    }
    if (!*at) {
        LmLeaveLock(port);
        return 0;
    }
    *at = link->next;
    // Every pointer the port keeps to the link is cleared in the same locked step that unlinks it,
    // so no later lookup can reach it.
    if (port->currentLink == link) {
        port->currentLink = nullptr;
    }
    for (LmSentJob* e = port->sentHead; e; e = e->next) {
        if (e->link == link) {
            e->link = nullptr; // the entry outlives its link
        }
    }
    // A notification thread still running frees its own link when it ends,
    // so that nobody has to wait for it here.
    bool handOff = link->thread && !link->threadDone && link->threadId != GetCurrentThreadId();
    // The link is freed here when it has no thread, when the thread has set threadDone, or when
    // the thread itself is calling. Otherwise detached is set under the lock in which NotifyEnd
    // reads it, so exactly one side frees the link.
    if (handOff) {
        link->detached = TRUE;
        if (link->stopEvent) {
            SetEvent(link->stopEvent);
        }
    }
    LmLeaveLock(port);
    if (!handOff) {
        TeardownLink(port, link);
    }
    return 1;
}

// Marks each link whose printer is still on the port, connecting the missing ones, then drops the
// unmarked links and clears the marks. The result is 1 in every case.
BOOL LmReconcileLinks(LmPort* port) {
    // One reconciliation at a time: two at once would each connect a
    // printer the other is connecting, and one would clear the seen marks
    // the other's drop step relies on.
    LmEnterLinkLock(port);
    LmPrinterList list;
    // A failed enumeration leaves the links as they are; taking it for an empty list would drop
    // them all.
    if (!LmListPrintersOnPort(port, &list)) {
        LmLeaveLinkLock(port);
        return 1;
    }
    for (DWORD i = 0; i < list.count; ++i) {
        const bool bidi = (list.items[i].attributes & PRINTER_ATTRIBUTE_ENABLE_BIDI) != 0;
        LmEnterLock(port);
        const bool linked = LmFindLinkByName(list.items[i].name, port) != nullptr;
        LmLeaveLock(port);
        if (!linked) {
            // A printer without bidirectional support gets no replay of the kept values here, and
            // its link is flagged against publishing below.
            LmConnectStatusManager(list.items[i].name, port, bidi);
        }
        // Marked under the lock by name: a notification thread may have
        // dropped the link since.
        LmEnterLock(port);
        if (LmManagerLink* l = LmFindLinkByName(list.items[i].name, port)) {
            l->flags =
                bidi ? (l->flags & ~DWORD(LM_LINK_NO_PUBLISH)) : (l->flags | LM_LINK_NO_PUBLISH);
            l->flags |= LM_LINK_SEEN;
        }
        LmLeaveLock(port);
    }
    LmFreePrinterList(&list);
    // The search starts again from the head each time because the lock is let go before the
    // disconnect. With A seen, B unseen and C seen, the first round drops B and the second finds
    // nothing. If B's own thread was faster, the disconnect merely returns 0.
    for (;;) {
        LmEnterLock(port);
        LmManagerLink* drop = port->links;
        while (drop && (drop->flags & LM_LINK_SEEN)) {
            drop = drop->next;
        }
        LmLeaveLock(port);
        if (!drop) {
            break;
        }
        LmDisconnectStatusManager(drop, port);
    }
    LmEnterLock(port);
    for (LmManagerLink* l = port->links; l; l = l->next) {
        l->flags &= ~DWORD(LM_LINK_SEEN);
    }
    // When no link carries the port's printer name, the first link's name takes its place. The old
    // name is freed only once the copy exists.
    if (port->links && !LmFindLinkByName(port->printerName, port)) {
        if (LPWSTR copy = LmDupStringW(port->links->printerName)) {
            LmFree(port->printerName);
            port->printerName = copy;
        }
    }
    LmLeaveLock(port);
    LmLeaveLinkLock(port);
    return 1;
}

// --- The notification thread -----------------------------------------------------------

namespace {

// Close leaves out notification, which is given back to the manager through KillNotificationEvent.
// Closed handles are set to null, so Close can run again and copes with events that were never
// created.
struct NotifyHandles {
    HANDLE a = nullptr, b = nullptr, c = nullptr, d = nullptr;
    HANDLE delPrn = nullptr, start = nullptr, job = nullptr;
    HANDLE notification = nullptr;

    void Close() {
        for (HANDLE* h : {&a, &b, &c, &d, &delPrn, &start, &job}) {
            if (*h) {
                CloseHandle(*h);
                *h = nullptr;
            }
        }
    }
};

void NotifyEnd(LmPort* port) {
    port->notificationThreads.fetch_sub(1); // the thread's last touch of the port
}

// The thread's last look at its link: a link handed over by a disconnect
// is freed here.
void NotifyEnd(LmPort* port, LmManagerLink* link) {
    LmEnterLock(port);
    // Read into a local and paired with threadDone in one locked step: if detached is not set, a
    // disconnect may free the link as soon as the lock is released.
    bool detached = link->detached;
    link->threadDone = TRUE;
    LmLeaveLock(port);
    if (detached) {
        TeardownLink(port, link);
    }
    NotifyEnd(port);
}

// The printer's job changed: read the status when nothing else watches the port.
void OnJobEvent(LmPort* port, LmManagerLink* link) {
    // A first look without the mutex avoids listing the queue when a job or a worker thread is
    // already busy with the port. The flags are tested again once the mutex is held, as they may
    // have changed during the wait.
    if (LmHasFlag(port, LM_PF_JOB_ACTIVE) || LmHasFlag(port, LM_PF_THREAD_RUNNING)) {
        return;
    }
    if (!LmLinkHasUnfinishedJob(link)) {
        return;
    }
    bool held = LmTakePortMutex(port);
    if (held && !LmHasFlag(port, LM_PF_JOB_ACTIVE) && !LmHasFlag(port, LM_PF_THREAD_RUNNING)) {
        LmRefreshDeviceStatus(port);
        // A printer in error with jobs waiting is watched until they are done.
        if (port->lastSeverity == 1 && !port->jobWatchByNotification &&
            LmStartJobWatchThread(port)) {
            // Keeps later job events from starting a second watch, and makes StopPollThread leave
            // this one alone.
            port->jobWatchByNotification = TRUE;
        }
    }
    if (held) {
        LmReleasePortMutex(port);
    }
}

} // namespace

// Registers four events with the manager, checks the current values once, then waits until
// something ends the link. Each way out has to go through one of the NotifyEnd forms, or the
// port's thread count would never fall.
DWORD WINAPI LmNotificationThread(LPVOID param) {
    auto* start = static_cast<LmNotifyStart*>(param);
    LmPort* port = start->port;
    LmManagerLink* link = start->link;
    LmFree(start);
    // These entry points are called further down without another test, so the thread ends at once
    // if one is missing.
    if (LmIsSharePortKind(port) || !link->SetNotificationEventExA || !link->GetPrinterStatusA ||
        !link->KillNotificationEvent) {
        NotifyEnd(port, link);
        return 0;
    }
    NotifyHandles h;
    WCHAR name[600];
    h.a = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    h.b = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    h.c = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    h.d = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (EventName(name, u"QZTMPWD:DEL_PRN:%s", link->printerName)) {
        h.delPrn = CreateEventW(nullptr, FALSE, FALSE, name);
    }
    h.start = OpenOrCreateEvent(u"Global\\QZTMSDB:START_STATUS");
    if (EventName(name, u"Global\\PWDJOBEVENT:%s", link->printerName)) {
        h.job = OpenOrCreateEvent(name);
    }
    if (!h.a || !h.b || !h.c || !h.d || !h.delPrn || !h.start || !h.job) {
        h.Close();
        NotifyEnd(port, link);
        return 0;
    }
    HANDLE events[4] = {h.a, h.b, h.c, h.d};
    if (link->SetNotificationEventExA(link->manager, 4, kNotifyNames, events, &h.notification) !=
        0) {
        // The manager may have filled in a handle although it reported failure, so it is given
        // back.
        if (h.notification) {
            link->KillNotificationEvent(link->manager, h.notification);
        }
        h.Close();
        NotifyEnd(port, link);
        return 0;
    }
    // Short is an end that leaves the link listed, Disconnect takes it down from here, and Stopped
    // means a disconnect elsewhere has already unlinked it.
    enum Exit { Short, Disconnect, Stopped } exit = Short;
    bool killOnShort = true;
    BYTE value[kPrinterNameValueSize];
    // Initial checks.
    {
        // The events report changes only from now on. A mismatch that already exists is therefore
        // raised by signalling the matching event by hand, and the loop below handles it like a
        // later change.
        bool ok = ReadPortValue(link, value);
        if (ok && !PortValueEmpty(value) && !PortValueNamesPort(value, port)) {
            SetEvent(h.a);
        }
        DWORD got = 0;
        ok =
            ok && link->GetPrinterStatusW &&
            link->GetPrinterStatusW(link->manager, u"PrinterName", value, sizeof(value), &got) == 0;
        if (ok) {
            // The last of the 260 characters is forced to NUL, so a name filling the whole value
            // still ends inside the buffer.
            value[sizeof(value) - 2] = value[sizeof(value) - 1] = 0;
            if (!LmEqualNoCaseW(reinterpret_cast<LPCWSTR>(value), link->printerName)) {
                SetEvent(h.b);
            }
        }
        DWORD terminate = 0;
        ok = ok && ReadTerminate(link, &terminate);
        if (ok && terminate) {
            LmSetFlag(port, LM_PF_MANAGER_TERMINATED);
            SetEvent(h.c);
        }
        if (!ok) {
            goto done;
        }
    }
    for (;;) {
        // Built anew on each round because a rename replaces h.delPrn. When several are signalled
        // the lowest index wins, so the closing of the port comes before all else. The branches
        // below test these positions by number.
        HANDLE wait[9] = {port->closeEvent, h.a, h.b, h.c, h.delPrn, h.start, h.job, h.d,
                          link->stopEvent};
        DWORD rc = WaitForMultipleObjects(9, wait, FALSE, INFINITE);
        if (rc == WAIT_OBJECT_0 + 1) {
            if (!ReadPortValue(link, value)) {
                break;
            }
            static const DWORD kZero[3] = {0, 0, 0};
            LmSetSpoolerPortStatus(port, kZero);
            if (!PortValueEmpty(value) && !PortValueNamesPort(value, port)) {
                exit = Disconnect;
                break;
            }
            ResetEvent(h.a);
        } else if (rc == WAIT_OBJECT_0 + 2) {
            DWORD got = 0;
            if (!link->GetPrinterStatusW ||
                link->GetPrinterStatusW(link->manager, u"PrinterName", value, sizeof(value),
                                        &got) != 0) {
                break;
            }
            value[sizeof(value) - 2] = value[sizeof(value) - 1] = 0;
            auto* newName = reinterpret_cast<LPCWSTR>(value);
            // An empty or unchanged name is ignored. When the copy cannot be made the link keeps
            // its old name.
            if (link->printerName && *newName && !LmEqualNoCaseW(newName, link->printerName)) {
                LPWSTR copy = LmDupStringW(newName);
                if (copy) {
                    // Other threads compare this name in LmFindLinkByName under the port lock, so
                    // it is swapped under the same lock.
                    LmEnterLock(port);
                    LmFree(link->printerName);
                    link->printerName = copy;
                    LmLeaveLock(port);
                }
                ResetEvent(h.b);
                // The name of this event contains the printer's name, so it is opened again after
                // a rename. Without it a deletion could not be noticed, and the link is given up.
                CloseHandle(h.delPrn);
                h.delPrn = EventName(name, u"QZTMPWD:DEL_PRN:%s", link->printerName)
                               ? CreateEventW(nullptr, FALSE, FALSE, name)
                               : nullptr;
                if (!h.delPrn) {
                    exit = Disconnect;
                    break;
                }
            } else {
                ResetEvent(h.b);
            }
        } else if (rc == WAIT_OBJECT_0 + 3) {
            LmSetFlag(port, LM_PF_MANAGER_TERMINATED);
            exit = Disconnect;
            break;
        } else if (rc == WAIT_OBJECT_0 + 4) {
            exit = Disconnect;
            break;
        } else if (rc == WAIT_OBJECT_0 + 5) {
            LmEnterLock(port);
            if (link->CloseManager && link->manager) {
                link->CloseManager(link->manager);
            }
            // Null tells the code after the loop to skip KillNotificationEvent, and keeps
            // FreeLinkRecord from closing the manager twice.
            link->manager = nullptr;
            LmLeaveLock(port);
            ResetEvent(h.start);
            exit = Disconnect;
            break;
        } else if (rc == WAIT_OBJECT_0 + 6) {
            OnJobEvent(port, link);
            ResetEvent(h.job);
        } else if (rc == WAIT_OBJECT_0 + 7) {
            LmWakeUp(port); // the status monitor asks for polling
        } else if (rc == WAIT_OBJECT_0 + 8) {
            exit = Stopped;
            break;
        } else {
            killOnShort = rc != WAIT_OBJECT_0; // port closing: the port's close disconnects
            break;
        }
    }
done:
    if (exit == Disconnect) {
        StopPollThread(port); // before the lock: the poll thread may need it to end
        LmEnterLock(port);
        // The registration is removed while the manager is still open, as the disconnect below
        // closes it. The lock is held across both steps so that no other thread can free the link
        // in between.
        if (link->manager) {
            link->KillNotificationEvent(link->manager, h.notification);
        }
        h.Close();
        // Freed here, unless a disconnect elsewhere handed it over already.
        bool freed = LmDisconnectStatusManager(link, port);
        LmLeaveLock(port);
        // The link is gone here, so only the port may still be touched. If it was not freed,
        // another disconnect had detached it, and the NotifyEnd at the bottom frees it.
        if (freed) {
            NotifyEnd(port);
            return 0;
        }
    } else {
        if (killOnShort && link->manager) {
            link->KillNotificationEvent(link->manager, h.notification);
        }
        if (exit == Short) {
            StopPollThread(port);
        }
        h.Close();
    }
    // After a short end the link stays in the list with threadDone set, and a later
    // LmDisconnectStatusManager frees it directly. After a stop this call frees the detached link.
    NotifyEnd(port, link);
    return 0;
}

// --- Sent jobs ----------------------------------------------------------------------

LmSentJob* LmPushSentJob(DWORD jobId, LmPort* port) {
    // Appends to the tail, so jobs leave in the order they were sent. The list owns the entry; its
    // link is only borrowed and is set to null when that link is disconnected.
    auto* e = LmAllocRecord<LmSentJob>();
    if (!e) {
        return nullptr;
    }
    e->jobId = jobId;
    LmEnterLock(port);
    e->link = port->currentLink;
    if (port->sentTail) {
        port->sentTail->next = e;
    } else {
        port->sentHead = e;
    }
    port->sentTail = e;
    LmLeaveLock(port);
    return e;
}

// Removes the oldest entry, first marking its job as ejected unless that was done before. The lock
// is held throughout, so a disconnect cannot take away the link's printer handle during the
// marking. 0 means the queue was empty.
BOOL LmPopSentJob(LmPort* port) {
    LmEnterLock(port);
    LmSentJob* e = port->sentHead;
    if (!e) {
        LmLeaveLock(port);
        return 0;
    }
    port->sentHead = e->next;
    // The tail would otherwise still point to the entry freed below, and the next push would write
    // through it.
    if (!port->sentHead) {
        port->sentTail = nullptr;
    }
    if (!(e->flags & LM_SENT_EJECTED)) {
        HANDLE printer = LmJobPrinterHandle(port, e);
        if (printer) {
            LmMarkJobEjected(printer, e->jobId, 0, nullptr, e);
            LmReleaseJobPrinterHandle(port, e, printer);
        }
    }
    LmLeaveLock(port);
    LmFree(e);
    return 1;
}

// Only frees the entries: unlike LmPopSentJob it marks no job as ejected. The caller holds the
// port lock.
void LmFreeSentJobs(LmPort* port) {
    LmAssertLocked(port);
    while (LmSentJob* e = port->sentHead) {
        port->sentHead = e->next;
        LmFree(e);
    }
    port->sentTail = nullptr;
}

void LmSetSentJobName(const char* id, int which, LmPort* port) {
    LmEnterLock(port);
    // The name goes to the newest entry, so it has to be set after that job's push and before the
    // next one. With an empty queue nothing happens.
    if (LmSentJob* e = port->sentTail) {
        char* to = which == 1 ? e->name1 : e->name2;
        std::strncpy(to, id, kLmJobIdChars);
        // strncpy writes no NUL when the id fills all its characters, so the end is set by hand; a
        // longer id is cut.
        to[kLmJobIdChars] = 0;
    }
    LmLeaveLock(port);
}

LmSentJob* LmFindSentJobByName(const char* name, int which, LmPort* port) {
    LmAssertLocked(port);
    for (LmSentJob* e = port->sentHead; e; e = e->next) {
        const char* n = which == 1 ? e->name1 : e->name2;
        // Entries whose name was never set are skipped, so a search for an empty name finds
        // nothing. Of several equal names the oldest is returned, and it stays valid only under
        // the caller's lock.
        if (n[0] && std::strcmp(n, name) == 0) {
            return e;
        }
    }
    return nullptr;
}

// With an entry its own link is used, without one the port's current link. If that gives no
// handle, the port's printer is opened by name and the handle belongs to the caller. Hand it back
// through LmReleaseJobPrinterHandle with the same entry, which tells the two cases apart; null
// needs no release.
HANDLE LmJobPrinterHandle(LmPort* port, LmSentJob* entry) {
    LmEnterLock(port);
    HANDLE link = entry && entry->link          ? entry->link->printer
                  : !entry && port->currentLink ? port->currentLink->printer
                                                : nullptr;
    LmLeaveLock(port);
    if (link) {
        return link;
    }
    HANDLE h = nullptr;
    LPWSTR name = LmDupPrinterName(port);
    if (!name || !OpenPrinterW(name, &h, nullptr)) {
        h = nullptr;
    }
    LmFree(name);
    return h;
}

void LmReleaseJobPrinterHandle(LmPort* port, LmSentJob* entry, HANDLE printer) {
    LmEnterLock(port);
    bool linkHandle = (entry && entry->link && entry->link->printer == printer) ||
                      (!entry && port->currentLink && port->currentLink->printer == printer);
    LmLeaveLock(port);
    // A handle equal to the link's own is shared and stays open; only one opened for the caller is
    // closed.
    if (!linkHandle) {
        ClosePrinter(printer);
    }
}

namespace {
bool LookUpJobLocked(LmPort* port, DWORD* status) {
    LmManagerLink* link = port->currentLink;
    HANDLE h = link ? link->printer : nullptr;
    bool owned = false;
    if (!h) {
        if (!port->printerName || !OpenPrinterW(port->printerName, &h, nullptr)) {
            return false;
        }
        // Only a handle opened here is closed at the end; the link's handle stays open for later
        // calls.
        owned = true;
    }
    BYTE buffer[1024];
    DWORD needed = 0;
    BOOL ok = GetJobW(h, port->jobId, 1, buffer, sizeof(buffer), &needed);
    if (!ok && GetLastError() == ERROR_INVALID_HANDLE && link && !owned) {
        // A stale handle of the link is opened again.
        ClosePrinter(link->printer);
        link->printer = nullptr;
        if (OpenPrinterW(link->printerName, &link->printer, nullptr)) {
            h = link->printer;
            ok = GetJobW(h, port->jobId, 1, buffer, sizeof(buffer), &needed);
        }
    }
    BYTE* big = nullptr;
    // The stack buffer is tried first. If the job needs 1,500 bytes, say, the call fails with that
    // size in needed and is repeated with a heap block.
    if (!ok && needed > sizeof(buffer) && GetLastError() == ERROR_INSUFFICIENT_BUFFER) {
        big = static_cast<BYTE*>(LmAlloc(needed));
        ok = big && GetJobW(h, port->jobId, 1, big, needed, &needed);
    }
    if (ok) {
        *status = reinterpret_cast<const JOB_INFO_1W*>(big ? big : buffer)->Status;
    }
    LmFree(big);
    if (owned) {
        ClosePrinter(h);
    }
    // *status is written only when this is true.
    return ok != FALSE;
}
} // namespace

bool LmLookUpJob(LmPort* port, DWORD* status) {
    LmEnterLock(port);
    bool found = LookUpJobLocked(port, status);
    LmLeaveLock(port);
    return found;
}

BOOL LmUpdatePausedBit(LmPort* port) {
    DWORD status = 0;
    // When the job cannot be looked up the paused bit keeps its last state.
    if (!LmLookUpJob(port, &status)) {
        return FALSE;
    }
    // A paused job counts only while the port has a job active; otherwise the bit is cleared.
    bool paused = (status & JOB_STATUS_PAUSED) && LmHasFlag(port, LM_PF_JOB_ACTIVE);
    return LmSetJobStatusBits(port, 2, paused);
}

bool LmJobStillQueued(LmPort* port) {
    DWORD status = 0;
    // False also covers a printer that could not be opened, so it does not prove that the job has
    // left the queue.
    return LmLookUpJob(port, &status);
}
