/*
 * Keeps one record per open port and carries that port's I/O to the port monitor beneath.
 * LmOpenPortEx builds the record, links it into the list under the global lock and copies the port
 * monitor's function table into it; LmClosePort stops the port's threads and takes the record
 * apart again. In between, the spooler's handle is turned back into a record, and wrappers for
 * start, write, read and control call the copied table and turn its errors into flags on the
 * record. The port lock guards short accesses to fields, the recursive port mutex covers I/O, and
 * the link lock comes before the port lock, not inside it.
 */
#include "LmPort.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "LmDevice.h"
#include "LmEntry.h"
#include "LmJob.h"
#include "LmLink.h"
#include "LmReplies.h"
#include "LmThreads.h"
#include "LmUtil.h"
#include "LmVariables.h"
#include "vast/handles.h"

namespace {

LmPort* g_ports = nullptr; // guarded by the global lock

// The spooler's handle of a port is an id of the platform's handle table.
struct PortHandleObject : vast::handles::Object {
    // Borrowed, not owned: LmDestroyPort closes the id before it frees the record.
    LmPort* port;
    explicit PortHandleObject(LmPort* p) : port(p) {}
};

// The kind is registered on first use; the function-local static makes that happen once even when
// threads arrive together. Insert, Get and Close have to pass this same kind.
vast::handles::Kind PortHandleKind() {
    static vast::handles::Kind k = vast::handles::RegisterKind("language monitor port");
    return k;
}

constexpr WCHAR kMonitorKey[] = u"SOFTWARE\\ORVEN_P2\\Status Monitor\\Printers";
// Ends in a backslash because LmReadPrinterDriver appends the printer's name directly.
constexpr WCHAR kPrintersKey[] = u"System\\CurrentControlSet\\control\\Print\\Printers\\";

bool IsUsb(LmPort* port) {
    return (port->kind & LM_KIND_STATUS) != 0;
}

} // namespace

// --- Records and the port list --------------------------------------------------

LmPort* LmPortListHead() {
    return g_ports;
}

// Compares addresses and reads nothing through the argument, so it can be asked about a record
// that is already gone. The caller holds the global lock during the walk.
bool LmIsListedPort(const LmPort* port) {
    for (LmPort* p = g_ports; p; p = p->next) {
        if (p == port) {
            return true;
        }
    }
    return false;
}

// Null for an id that yields no port object, and for a record whose magic does not match. The
// result is a bare pointer: nothing here keeps the record alive, so LmClosePort checks the list as
// well.
LmPort* LmPortFromHandle(HANDLE handle) {
    auto o = vast::handles::Get<PortHandleObject>(handle, PortHandleKind());
    return o && o->port && o->port->magic == kLmPortMagic ? o->port : nullptr;
}

LmPort* LmFindPort(LmPort* head, LPCWSTR name) {
    for (LmPort* p = head; p; p = p->next) {
        if (LmEqualNoCaseW(p->name, name)) {
            return p;
        }
    }
    return nullptr;
}

// A null port means the global lock. Both locks are critical sections, so the thread that holds
// one may enter it again, as long as it leaves as many times.
void LmEnterLock(LmPort* port) {
    if (!port) {
        EnterCriticalSection(&g_LmGlobalLock);
        ++g_LmGlobalLockCount;
        return;
    }
    EnterCriticalSection(&port->cs);
    // The owner is stored at the outermost entry alone. Two nested entries take the count 0, 1, 2
    // and store the id once; the second leave brings it back to 0 and clears the id.
    if (port->csCount++ == 0) {
        port->csOwner.store(GetCurrentThreadId(), std::memory_order_relaxed);
    }
}

void LmLeaveLock(LmPort* port) {
    if (!port) {
        --g_LmGlobalLockCount;
        LeaveCriticalSection(&g_LmGlobalLock);
        return;
    }
    // Count and owner change while the section is still held; after LeaveCriticalSection this
    // could wipe the id the next holder has just stored.
    if (--port->csCount == 0) {
        port->csOwner.store(0, std::memory_order_relaxed);
    }
    LeaveCriticalSection(&port->cs);
}

// The link lock is the outer one: LmDestroyPort holds it and takes the port lock inside. Taking
// them the other way round could deadlock two threads, so a debug build aborts on it.
void LmEnterLinkLock(LmPort* port) {
#ifndef NDEBUG
    if (LmHoldsLock(port)) {
        std::fprintf(stderr, "language monitor: port %p link lock taken under the port lock\n",
                     static_cast<const void*>(port));
        std::abort();
    }
#endif
    EnterCriticalSection(&port->linkCs);
    if (port->linkCsCount++ == 0) {
        port->linkCsOwner.store(GetCurrentThreadId(), std::memory_order_relaxed);
    }
}

void LmLeaveLinkLock(LmPort* port) {
    if (--port->linkCsCount == 0) {
        port->linkCsOwner.store(0, std::memory_order_relaxed);
    }
    LeaveCriticalSection(&port->linkCs);
}

#ifndef NDEBUG
void LmAssertLinkLock(const LmPort* port) {
    if (port->linkCsOwner.load(std::memory_order_relaxed) != GetCurrentThreadId()) {
        std::fprintf(stderr, "language monitor: port %p links changed without the link lock\n",
                     static_cast<const void*>(port));
        std::abort();
    }
}
#endif

// Relaxed order is enough: a thread compares the owner with its own id, and that id is stored and
// cleared by the thread itself.
bool LmHoldsLock(const LmPort* port) {
    return port->csOwner.load(std::memory_order_relaxed) == GetCurrentThreadId();
}

#ifndef NDEBUG
void LmCheckGuard(const LmPort* port, LmGuard guard) {
    // A solitary port is still being built or already being taken apart, so neither guard is
    // demanded of the code working on it.
    if (port->solitary.load(std::memory_order_relaxed)) {
        return;
    }
    if (guard == LmGuard::Lock) {
        LmAssertLocked(port);
    } else {
        LmAssertPortMutex(port);
    }
}

void LmAssertLocked(const LmPort* port) {
    if (!LmHoldsLock(port)) {
        std::fprintf(stderr, "language monitor: port %p used without its lock\n",
                     static_cast<const void*>(port));
        std::abort();
    }
}

void LmAssertPortMutex(const LmPort* port) {
    // Share ports pass without a check because LmTakePortMutex grants them the mutex without
    // taking it, so no owner is ever recorded.
    if (!LmIsSharePortKind(port) &&
        port->mutexOwner.load(std::memory_order_relaxed) != GetCurrentThreadId()) {
        std::fprintf(stderr, "language monitor: port %p used without its mutex\n",
                     static_cast<const void*>(port));
        std::abort();
    }
}
#endif

namespace {
// The mutex is recursive: the depth counts the holder's acquisitions. An
// abandoned mutex comes with the depth its last holder left.
void NoteMutexTaken(LmPort* port, bool abandoned) {
    if (abandoned) {
        // Without the reset, a holder that ended at depth 2 would make this acquisition number 3:
        // the dead thread would stay recorded as owner and the depth would not return to 0.
        port->mutexDepth = 0;
    }
    if (port->mutexDepth++ == 0) {
        port->mutexOwner.store(GetCurrentThreadId(), std::memory_order_relaxed);
    }
}
} // namespace

// True means the caller owns the mutex and owes one LmReleasePortMutex; false, on a timeout or a
// failed wait, means there is nothing to release. An abandoned mutex counts as taken, since
// Windows hands over ownership with that result too.
bool LmTakePortMutex(LmPort* port, DWORD ms) {
    if (LmIsSharePortKind(port)) {
        return true;
    }
    DWORD rc = WaitForSingleObject(port->mutex, ms);
    if (rc != WAIT_OBJECT_0 && rc != WAIT_ABANDONED) {
        return false;
    }
    NoteMutexTaken(port, rc == WAIT_ABANDONED);
    return true;
}

// Does not return without the mutex: an attempt that times out or fails is simply repeated.
void LmWaitPortMutex(LmPort* port) {
    while (!LmTakePortMutex(port)) {
    }
}

// Gives up as soon as the event is signalled. The mutex stands first in the array, and the wait
// reports the lowest signalled index, so when both are ready the mutex is taken and the result is
// true.
bool LmTakePortMutexOr(LmPort* port, HANDLE event, DWORD ms) {
    if (LmIsSharePortKind(port)) {
        return true;
    }
    HANDLE handles[2] = {port->mutex, event};
    DWORD rc = WaitForMultipleObjects(2, handles, FALSE, ms);
    if (rc != WAIT_OBJECT_0 && rc != WAIT_ABANDONED_0) {
        return false;
    }
    NoteMutexTaken(port, rc == WAIT_ABANDONED_0);
    return true;
}

void LmReleasePortMutex(LmPort* port) {
    if (LmIsSharePortKind(port)) {
        return;
    }
    // Depth and owner are settled before ReleaseMutex, because from then on another thread may be
    // writing them.
    if (--port->mutexDepth == 0) {
        port->mutexOwner.store(0, std::memory_order_relaxed);
    }
    ReleaseMutex(port->mutex);
}

bool LmJobOwnsPort(const LmPort* port) {
    LmAssertPortMutex(port);
    return LmHasFlag(port, LM_PF_JOB_ACTIVE | LM_PF_PASS_THROUGH);
}

namespace {
// Counted per thread, so LmPortWrite can tell the thread working for the job from others. A
// counter rather than a flag lets scopes nest: the inner one's end must not end the outer one.
thread_local int t_jobCalls = 0;
} // namespace

LmJobCallScope::LmJobCallScope() {
    ++t_jobCalls;
}
LmJobCallScope::~LmJobCallScope() {
    --t_jobCalls;
}
bool LmInJobCall() {
    return t_jobCalls > 0;
}

// A snapshot: once the lock is left, the queue may change before the caller acts on the answer.
bool LmHasSentJobs(LmPort* port) {
    LmEnterLock(port);
    bool any = port->sentHead != nullptr;
    LmLeaveLock(port);
    return any;
}

// Copies under the port lock so that the caller can use the name without holding it. The caller
// releases the copy with LmFree and has to expect null.
LPWSTR LmDupPrinterName(LmPort* port) {
    LmEnterLock(port);
    LPWSTR copy = LmDupStringW(port->printerName);
    LmLeaveLock(port);
    return copy;
}

// The caller holds the global lock, as the record is appended to the shared list. On failure
// whatever was made is undone and null comes back, with the list untouched.
LmPort* LmCreatePort(LPCWSTR portName, LPCWSTR printerName) {
    size_t nameLength = LmLengthW(portName);
    // Record and name share one allocation, so the name goes when the block is freed. For "COM1:"
    // that is the record plus 6 WCHARs, five characters and the terminator.
    DWORD size = DWORD(sizeof(LmPort) + (nameLength + 1) * sizeof(WCHAR));
    void* block = LmAlloc(size);
    if (!block) {
        return nullptr;
    }
    LmPort* port = new (block) LmPort();
    port->solitary = TRUE; // until it is built
    port->magic = kLmPortMagic;
    port->size = size;
    port->name = reinterpret_cast<LPWSTR>(static_cast<BYTE*>(block) + sizeof(LmPort));
    // Copies the characters without a terminator; the zero behind them has to come from the
    // allocated block.
    std::memcpy(port->name, portName, nameLength * sizeof(WCHAR));
    if (printerName && *printerName) {
        port->printerName = LmDupStringW(printerName);
    }
    port->flags = 0;
    port->hasSingleByteTick = FALSE;
    InitializeCriticalSection(&port->cs);
    InitializeCriticalSection(&port->linkCs);
    port->mutex = CreateMutexW(nullptr, FALSE, nullptr);
    // Manual-reset, so once LmClosePort sets it, it stays signalled for later waits as well.
    port->closeEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    port->threadEnded = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    port->variables = LmCreateVariableTable();
    port->parser = LmAllocRecord<LmReplyParser>();
    port->jobInfo = LmAllocRecord<LmJobInfoList>();
    if (!port->mutex || !port->closeEvent || !port->threadEnded || !port->variables ||
        !port->parser || !port->jobInfo) {
        LmFreeVariableTable(port->variables);
        LmFree(port->parser);
        LmFree(port->jobInfo);
        LmFree(port->printerName);
        for (HANDLE h : {port->mutex, port->closeEvent, port->threadEnded}) {
            if (h) {
                CloseHandle(h);
            }
        }
        DeleteCriticalSection(&port->cs);
        DeleteCriticalSection(&port->linkCs);
        // The record was made with placement new in a raw block, so its destructor is called by
        // hand before the block is freed.
        port->~LmPort();
        LmFree(block);
        return nullptr;
    }
    // Walks the addresses of the next pointers, so an empty list needs no case of its own and the
    // ports stay in the order they were opened.
    LmPort** tail = &g_ports;
    while (*tail) {
        tail = &(*tail)->next;
    }
    *tail = port;
    // The setup runs under the port lock because helpers such as LmMatchDriverModel assert it.
    LmEnterLock(port);
    LmResetReplyParser(port, port->parser, TRUE);
    LmSetErrorVariables(port, 1);
    LmResetJobStatus(port);
    LmResetDisplayVariables(port, 1);
    port->modelMask = {0, 0};
    LmMatchDriverModel(port->printerName, port);
    LmLeaveLock(port);
    LmResetJobScan(port);
    // Comes last: from here on the debug checks demand the proper guard for the port's fields.
    port->solitary = FALSE;
    return port;
}

// The caller holds the global lock. A pointer that is not in the list gives FALSE and is not
// touched. Otherwise the order matters: unlink, end the links and threads, and only then free what
// those threads use.
BOOL LmDestroyPort(LmPort* port) {
    LmPort** at = &g_ports;
    while (*at && *at != port) {
        at = &(*at)->next;
    }
    if (!*at) {
        return FALSE;
    }
    *at = port->next;
    // The links' notification threads end before anything they use goes.
    LmEnterLinkLock(port);
    // Takes the head afresh in each round, since the disconnect removes and frees it. The port
    // lock covers just the read of the head and is left before the call.
    for (;;) {
        LmEnterLock(port);
        LmManagerLink* link = port->links;
        LmLeaveLock(port);
        if (!link) {
            break;
        }
        LmDisconnectStatusManager(link, port);
    }
    LmLeaveLinkLock(port);
    // Waits for threads that were handed their link to free. The link lock is already released,
    // but both callers still hold the global lock, so a notification thread must be able to end
    // without needing that one.
    while (port->notificationThreads.load() > 0) {
        Sleep(10);
    }
    // A poll or job-watch thread still running ends before its port is freed.
    LmStopWorkerThread(port, 0);
    LmJoinWorkerThread(port);
    port->solitary = TRUE; // no thread of its own is left
    LmEnterLock(port);
    LmResetReplyParser(port, port->parser, TRUE);
    LmFree(port->parser);
    LmFreeJobInfoQueue(port);
    LmFree(port->jobInfo);
    LmFreeVariableTable(port->variables);
    LmFree(port->printerName);
    LmFree(port->keptLine);
    LmFreeSentJobs(port);
    LmLeaveLock(port);
    LmFree(port->pending);
    LmFreeDocInfo(port);
    CloseHandle(port->mutex);
    CloseHandle(port->closeEvent);
    DeleteCriticalSection(&port->cs);
    DeleteCriticalSection(&port->linkCs);
    CloseHandle(port->threadEnded);
    // No handle exists yet when LmOpenPortEx gives up halfway and calls in here.
    if (port->handle) {
        vast::handles::Close(port->handle, PortHandleKind());
    }
    port->magic = 0;
    port->~LmPort();
    LmFree(port);
    return TRUE;
}

// --- Classification and mode ------------------------------------------------------

bool LmIsUsbPort(LPCWSTR name) {
    // Accepts any name beginning with QKUSB, or USB followed by a number from 1 to 128, in either
    // case of letters. "USB001" gives 1 and passes, "USB129" is refused, and "USB1:" is too short
    // at 5 characters.
    if (!name) {
        return false;
    }
    if (LmEqualNoCaseNW(name, u"QKUSB", 5) && LmLengthW(name) >= 5) {
        return true;
    }
    if (LmLengthW(name) < 6 || !LmEqualNoCaseNW(name, u"USB", 3)) {
        return false;
    }
    DWORD n = 0;
    size_t i = 3;
    // The bound on n stops a long run of digits before it can overflow: "USB99999" leaves the loop
    // at 9999, which the range test then refuses.
    for (; name[i] >= u'0' && name[i] <= u'9' && n <= 1000; ++i) {
        n = n * 10 + DWORD(name[i] - u'0');
    }
    return i > 3 && n >= 1 && n <= 128;
}

bool LmIsComPort(LPCWSTR name) {
    // One digit from 1 to 9 must follow COM and the rest is not looked at: "COM1:" and "COM10:"
    // pass, "COM0:" does not.
    return name && LmLengthW(name) >= 4 && LmEqualNoCaseNW(name, u"COM", 3) && name[3] >= u'1' &&
           name[3] <= u'9';
}

bool LmIsSharePort(LPCWSTR name) {
    if (!name || name[0] != u'\\' || name[1] != u'\\') {
        return false;
    }
    int more = 0;
    for (LPCWSTR p = name + 2; *p; ++p) {
        more += *p == u'\\';
    }
    // Exactly one backslash may follow the leading pair: \\server\queue passes, while \\server has
    // none and \\server\a\b has two.
    return more == 1;
}

void LmClassifyPort(LmPort* port) {
    if (LmIsUsbPort(port->name)) {
        port->kind = LM_KIND_ANY | LM_KIND_USB;
    } else if (LmIsComPort(port->name)) {
        port->kind = LM_KIND_ANY | LM_KIND_SERIAL;
    } else if (LmIsSharePort(port->name)) {
        port->kind = LM_KIND_ANY | LM_KIND_SHARE;
    } else {
        port->kind = LM_KIND_ANY | LM_KIND_OTHER;
    }
}

BOOL LmReadMyPortMode(DWORD* mode) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kMonitorKey, 0, KEY_READ, &key) != ERROR_SUCCESS) {
        return FALSE;
    }
    DWORD type = 0, value = 0, size = sizeof(value);
    LONG rc = RegQueryValueExW(key, u"MyPortMode", nullptr, &type, reinterpret_cast<BYTE*>(&value),
                               &size);
    RegCloseKey(key);
    // A stored zero counts as no setting, as do a wrong type and a wrong size; the caller's
    // variable is then left as it was.
    if (rc != ERROR_SUCCESS || type != REG_DWORD || size != sizeof(value) || value == 0) {
        return FALSE;
    }
    *mode = value;
    return TRUE;
}

// The registry value wins. Without one, an earlier mode is kept and an unset mode becomes 1, so
// the mode is not zero afterwards.
void LmLoadPortMode(LmPort* port) {
    DWORD mode = 0;
    if (LmReadMyPortMode(&mode)) {
        port->portMode = mode;
    } else if (port->portMode == 0) {
        port->portMode = 1;
    }
}

BOOL LmReadPrinterDriver(LPCWSTR printerName, WCHAR* buffer, DWORD bytes) {
    if (!printerName || bytes < sizeof(WCHAR)) {
        return FALSE;
    }
    WCHAR path[512];
    size_t base = LmLengthW(kPrintersKey), n = LmLengthW(printerName);
    // The prefix has 48 characters, so with the terminator a printer name of up to 463 characters
    // fits; a longer one is refused rather than cut.
    if (base + n + 1 > sizeof(path) / sizeof(path[0])) {
        return FALSE;
    }
    std::memcpy(path, kPrintersKey, base * sizeof(WCHAR));
    for (size_t i = 0; i < n; ++i) {
        // A backslash would split the registry path into further keys, so the spooler stores such
        // names with commas: \\server\laser is looked up as ,,server,laser.
        path[base + i] = printerName[i] == u'\\' ? u',' : printerName[i];
    }
    path[base + n] = 0;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &key) != ERROR_SUCCESS) {
        return FALSE;
    }
    // One WCHAR is held back because a registry string may come without its terminator. With the
    // 514-byte buffer of LmMatchDriverModel at most 512 bytes are read, and the zero lands at
    // index 256 at the latest.
    DWORD type = 0, size = bytes - sizeof(WCHAR);
    LONG rc = RegQueryValueExW(key, u"Printer Driver", nullptr, &type,
                               reinterpret_cast<BYTE*>(buffer), &size);
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS || type != REG_SZ) {
        return FALSE;
    }
    buffer[size / sizeof(WCHAR)] = 0;
    return TRUE;
}

// When no driver name can be read, or no row matches it, the mask keeps its earlier value. The
// caller holds the port lock.
void LmMatchDriverModel(LPCWSTR printerName, LmPort* port) {
    LmAssertLocked(port);
    WCHAR driver[257];
    if (!LmReadPrinterDriver(printerName, driver, sizeof(driver))) {
        return;
    }
    if (const LmModelRow* row = LmModelForDriver(driver)) {
        port->driverModelMask = row->mask;
    }
}

bool LmFullHandling(LmPort* port) {
    LmAssertLocked(port);
    // With the option set, a known model on a status port is not enough: the link of the printer
    // whose job is being sent must be live too.
    return LmIsStatusPort(port) && port->knownModel &&
           (!LmHasOption(1, 1, port) || LmCurrentLinkIsLive(port));
}

// The flag on the entry keeps the spooler from being told twice. Without an entry the command goes
// out on each call. The result is 1 even if SetJobW fails, so it says nothing about the spooler's
// answer.
BOOL LmMarkJobEjected(HANDLE printer, DWORD jobId, DWORD level, LPBYTE info, LmSentJob* entry) {
    if (entry && (entry->flags & LM_SENT_EJECTED)) {
        return 1;
    }
    SetJobW(printer, jobId, level, info, JOB_CONTROL_LAST_PAGE_EJECTED);
    // The entry may belong to another job than the one just marked; flagging it then would
    // suppress its own command later.
    if (entry && entry->jobId == jobId) {
        entry->flags |= LM_SENT_EJECTED;
    }
    return 1;
}

// --- The underlying port ----------------------------------------------------------

BOOL LmPortStartDoc(LmPort* port, LPWSTR printer, DWORD jobId, DWORD level, LPBYTE docInfo) {
    LmAssertPortMutex(port);
    if (!port->monitor.pfnStartDocPort) {
        SetLastError(ERROR_INVALID_FUNCTION);
        return FALSE;
    }
    if (LmIsSerialPortKind(port)) {
        Sleep(100);
    }
    BOOL ok = port->monitor.pfnStartDocPort(port->portHandle, printer, jobId, level, docInfo);
    if (ok && port->channelLost) {
        // A connection opened anew reads nothing of a reply the old one cut,
        // and gets nothing of the job bytes the old one did not take.
        DWORD error = GetLastError();
        port->channelLost = FALSE;
        LmForgetHeldReply(port);
        LmDropPendingBytes(port);
        SetLastError(error);
    }
    if (IsUsb(port)) {
        // The port monitor's error is put back after the timeouts are set, so the caller sees why
        // the start failed and not what the later call left.
        DWORD error = GetLastError();
        if (port->monitor.pfnSetPortTimeOuts) {
            // Under the COMMTIMEOUTS rules these read values return at once with what has arrived,
            // or wait up to 10 ms for a first byte. A write may take 10 seconds in total.
            COMMTIMEOUTS t{0xFFFFFFFFu, 0xFFFFFFFFu, 10, 0, 10000};
            port->monitor.pfnSetPortTimeOuts(port->portHandle, &t, 0);
        }
        SetLastError(error);
    }
    return ok;
}

void LmSetPortReadTimeouts(LmPort* port) {
    if (!port->monitor.pfnSetPortTimeOuts) {
        return;
    }
    // A read ends after a gap of 10 ms between bytes, or after 100 ms in total whatever its size
    // (0 per byte plus 100). The zeros for writing mean no write timeout.
    COMMTIMEOUTS t{10, 0, 100, 0, 0};
    port->monitor.pfnSetPortTimeOuts(port->portHandle, &t, 0);
}

BOOL LmPortWrite(LmPort* port, const BYTE* data, DWORD length, DWORD* written) {
    LmAssertPortMutex(port);
    *written = 0;
    if (!LmInJobCall() && LmJobOwnsPort(port)) {
        // Bytes of anyone else would land inside the job's data.
#ifndef NDEBUG
        std::fprintf(stderr, "language monitor: port %p written beside its job\n",
                     static_cast<const void*>(port));
        std::abort();
#endif
        SetLastError(ERROR_BUSY);
        return FALSE;
    }
    port->lastWriteError = 0;
    port->writeFailed = FALSE;
    // With accounting on and no free receive buffer nothing is sent, yet the result is TRUE with a
    // count of 0 and writeFailed set. Callers must therefore go by the count, not by the result
    // alone.
    if (LmAccounting(port) && !LmHasFreeReceiveBuffer(port)) {
        port->writeActivity = FALSE;
        port->writeFailed = TRUE;
        return TRUE;
    }
    if (!port->monitor.pfnWritePort) {
        SetLastError(ERROR_INVALID_FUNCTION);
        return FALSE;
    }
    BOOL ok =
        port->monitor.pfnWritePort(port->portHandle, const_cast<BYTE*>(data), length, written);
    // Saved at once and restored at the end, because the calls in between may change the thread's
    // last error.
    DWORD error = GetLastError();
    if (*written > length) {
        *written = length; // never trust a count past what was offered
    }
    // Timeouts and cancels leave the connection standing. Any other failure marks it lost, and the
    // next successful LmPortStartDoc then drops the held reply and the pending bytes.
    if (!ok && error != ERROR_TIMEOUT && error != ERROR_CANCELLED &&
        error != ERROR_PRINT_CANCELLED) {
        port->channelLost = TRUE; // the port monitor connects again at the next opening
        port->channelError = error;
    }
    if (IsUsb(port) && !ok) {
        port->lastWriteError = error;
        port->writeFailed = TRUE;
        // A cancelled write during an active job also releases the job's queue, unless the flag
        // for a missing device ID is set.
        if (LmIsXpOrLater() && error == ERROR_CANCELLED && LmHasFlag(port, LM_PF_JOB_ACTIVE) &&
            !LmHasFlag(port, LM_PF_NO_DEVICE_ID)) {
            LmReleaseJobQueue(port, 0);
        }
    }
    // A timed-out write counts as activity even with no byte taken. While the mark stands,
    // LmPortControl does not ask for the device ID.
    if (LmAccounting(port) && LmHasFlag(port, LM_PF_JOB_ACTIVE) &&
        (*written > 0 || (!ok && error == ERROR_TIMEOUT))) {
        port->writeActivity = TRUE;
        // Without a live link the free space is reckoned here: 4096 bytes written take 4096 off
        // the counter. With a live link the counter is left alone.
        if (!LmCurrentLinkIsLive(port)) {
            port->receiveBufferCounter -= LONG(*written);
        }
    }
    SetLastError(error);
    return ok;
}

BOOL LmPortRead(LmPort* port, BYTE* buffer, DWORD size, DWORD* read) {
    LmAssertPortMutex(port);
    *read = 0;
    if (!port->monitor.pfnReadPort) {
        SetLastError(ERROR_INVALID_FUNCTION);
        return FALSE;
    }
    BOOL ok = port->monitor.pfnReadPort(port->portHandle, buffer, size, read);
    // An empty first read, failed or not, is tried once more straight away, and the second result
    // is the one that counts.
    if (*read == 0) {
        ok = port->monitor.pfnReadPort(port->portHandle, buffer, size, read);
    }
    // A failed read brought nothing: the read-back loops end on it. A read
    // that timed out, or failed with ERROR_GEN_FAILURE (a USB port's answer
    // when the printer has nothing to say yet), leaves the reply in
    // progress as it is: its rest comes with a later read. Any other
    // failure broke the read channel (a dropped connection loses what was
    // on its way): the reply it cut is forgotten, or its rest would be
    // joined to what the printer says next.
    if (!ok || *read > size) {
        *read = ok ? size : 0;
    }
    if (!ok) {
        DWORD error = GetLastError();
        if (error != ERROR_TIMEOUT && error != ERROR_GEN_FAILURE) {
            LmForgetHeldReply(port);
        }
        SetLastError(error);
    }
    return ok;
}

BOOL LmPortEndDoc(LmPort* port) {
    if (!port->monitor.pfnEndDocPort) {
        SetLastError(ERROR_INVALID_FUNCTION);
        return FALSE;
    }
    BOOL ok = port->monitor.pfnEndDocPort(port->portHandle);
    if (LmIsSerialPortKind(port)) {
        DWORD error = GetLastError();
        Sleep(100);
        SetLastError(error);
    }
    return ok;
}

// Runs under the port lock, as LmPortControl's calls to the port monitor do, so the close cannot
// overlap one of them.
BOOL LmPortClose(LmPort* port) {
    LmEnterLock(port);
    BOOL ok = port->monitor.pfnClosePort ? port->monitor.pfnClosePort(port->portHandle) : FALSE;
    LmLeaveLock(port);
    return ok;
}

BOOL LmPortControl(LmPort* port, DWORD control, LPWSTR valueName, LPWSTR in, DWORD inSize,
                   LPWSTR out, DWORD outSize, DWORD* returned) {
    DWORD dummy = 0;
    if (!returned) {
        returned = &dummy;
    }
    if (control == IOCTL_PAR_QUERY_DEVICE_ID) {
        // The skipped query reports success with a length of 1 and leaves the output buffer
        // unwritten; deviceIdSkipped is how a caller tells this from a real answer.
        if (LmAccounting(port) && port->writeActivity) {
            *returned = 1;
            port->deviceIdSkipped = TRUE;
            return TRUE;
        }
        port->deviceIdSkipped = FALSE;
        if (LmAccounting(port)) {
            Sleep(200);
        }
    }
    LmEnterLock(port);
    if (!port->monitor.pfnGetPrinterDataFromPort) {
        LmLeaveLock(port);
        SetLastError(ERROR_INVALID_FUNCTION);
        return FALSE;
    }
    if (control == 7 || control == 0x160008u) {
        // Cancels never reach the port monitor.
        if (control == 0x160008u && IsUsb(port) && in && inSize >= 1 &&
            reinterpret_cast<const BYTE*>(in)[0] == 1) {
            port->cancelSent = TRUE;
        }
        // For PostScript or language kind 1 the printer is sent a closing trailer before the job
        // queue is released.
        if (port->postScript || port->languageKind == 1) {
            char trailer[1024];
            DWORD n = LmBuildCancelTrailer(trailer, port);
            LmSendWithRetry(port, reinterpret_cast<BYTE*>(trailer), n, nullptr, TRUE);
        }
        LmReleaseJobQueue(port, 1);
        LmLeaveLock(port);
        // A handled cancel still ends as FALSE, so this error code is what tells it from a failed
        // control call.
        SetLastError(ERROR_PRINT_CANCELLED);
        return FALSE;
    }
    BOOL ok;
    if (control == IOCTL_PAR_QUERY_DEVICE_ID && IsUsb(port) && port->name &&
        LmEqualNoCaseNW(port->name, u"QKUSB", 5)) {
        // The USB print class answers the device ID behind its 2-byte length.
        auto* buffer = static_cast<BYTE*>(LmAlloc(size_t(outSize) + 2));
        DWORD got = 0;
        ok = buffer && port->monitor.pfnGetPrinterDataFromPort(
                           port->portHandle, IOCTL_USBPRINT_GET_1284_ID, valueName, in, inSize,
                           reinterpret_cast<LPWSTR>(buffer), outSize + 2, &got);
        // Two bytes are the length prefix, so fewer than three means there is no ID behind it.
        if (ok && got < 3) {
            ok = FALSE;
            SetLastError(ERROR_INVALID_DATA);
        }
        if (ok) {
            // Drops the prefix and keeps within the caller's buffer: 52 bytes received give 50. No
            // terminator is added, so the caller has to use the returned length.
            DWORD n = got - 2 < outSize ? got - 2 : outSize;
            std::memcpy(out, buffer + 2, n);
            *returned = n;
        }
        LmFree(buffer);
    } else {
        ok = port->monitor.pfnGetPrinterDataFromPort(port->portHandle, control, valueName, in,
                                                     inSize, out, outSize, returned);
        if (ok && *returned > outSize) {
            *returned = outSize;
        }
    }
    DWORD error = GetLastError();
    LmLeaveLock(port);
    SetLastError(error);
    return ok;
}

// Opens a placeholder document unless the port is open already. The caller hands the value of
// opened to LmCloseForStatus, so that a document somebody else started is not ended.
// LmPortStartDoc wants the port mutex held.
BOOL LmOpenForStatus(LmPort* port, bool* opened) {
    *opened = false;
    if (LmHasFlag(port, LM_PF_PORT_OPEN)) {
        return TRUE;
    }
    WCHAR doc[] = u"TRLMON Doc";
    DOC_INFO_3W info{doc, nullptr, nullptr, 0};
    LPWSTR printer = LmDupPrinterName(port);
    BOOL ok = LmPortStartDoc(port, printer, 0xFFFFFFFFu, 3, reinterpret_cast<LPBYTE>(&info));
    LmFree(printer);
    if (!ok) {
        return FALSE;
    }
    LmSetFlag(port, LM_PF_PORT_OPEN);
    *opened = true;
    return TRUE;
}

void LmCloseForStatus(LmPort* port, bool opened) {
    // The open flag is cleared only when the end succeeds; after a failure the port still counts
    // as open, and the next opening does nothing.
    if (opened && LmPortEndDoc(port)) {
        LmClearFlag(port, LM_PF_PORT_OPEN);
    }
}

BOOL LmOpenForJob(LmPort* port) {
    if (LmHasFlag(port, LM_PF_PORT_OPEN)) {
        return TRUE;
    }
    DOC_INFO_2W info{};
    LPBYTE doc = nullptr;
    // The structure borrows its strings from the kept document info and lives on the stack for
    // this one call. Without kept info the port monitor gets a null document.
    if (port->docInfo) {
        info = {port->docInfo->docName, port->docInfo->outputFile, port->docInfo->datatype,
                port->docInfo->mode, port->docInfo->jobId};
        doc = reinterpret_cast<LPBYTE>(&info);
    }
    LPWSTR printer = LmDupPrinterName(port);
    BOOL ok = LmPortStartDoc(port, printer, port->jobId, port->docLevel, doc);
    LmFree(printer);
    if (!ok) {
        return FALSE;
    }
    // USB ports got their timeouts in LmPortStartDoc; setting these as well would replace them.
    if (!IsUsb(port)) {
        LmSetPortReadTimeouts(port);
    }
    LmSetFlag(port, LM_PF_PORT_OPEN);
    return TRUE;
}

void LmSignalMonitorClose(LmPort* port) {
    LPWSTR printer = LmDupPrinterName(port);
    WCHAR name[600];
    // The prefix has 15 characters, so a name of 500 makes 516 with the terminator and fits the
    // 600 of the buffer. A longer name sends no signal.
    if (printer && LmLengthW(printer) <= 500) {
        wsprintfW(name, u"Global\\LMCLOSE:%s", printer);
        // The event is opened, not created: if no process has made it, nobody is listening and
        // nothing happens.
        if (HANDLE e = OpenEventW(EVENT_MODIFY_STATE, FALSE, name)) {
            SetEvent(e);
            CloseHandle(e);
        }
    }
    LmFree(printer);
}

// --- Port functions of the monitor's table -------------------------------------------

BOOL WINAPI LmOpenPortEx(HANDLE hMonitor, HANDLE hMonitorPort, LPWSTR pPortName,
                         LPWSTR pPrinterName, PHANDLE pHandle, LPMONITOR2 pMonitor2) {
    if (!pPortName || !pHandle || !pMonitor2 || !pMonitor2->pfnOpenPort) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (lstrcmpW(pPortName, u"NExx:") == 0) {
        SetLastError(ERROR_INVALID_PRINT_MONITOR);
        return FALSE;
    }
    // Held for the whole opening, so two callers with the same name cannot both find it free. The
    // second one gets ERROR_BUSY.
    LmEnterLock(nullptr);
    if (LmFindPort(g_ports, pPortName)) {
        LmLeaveLock(nullptr);
        SetLastError(ERROR_BUSY);
        return FALSE;
    }
    LmPort* port = LmCreatePort(pPortName, pPrinterName);
    if (!port) {
        LmLeaveLock(nullptr);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    if (!pMonitor2->pfnOpenPort(hMonitorPort, pPortName, &port->portHandle)) {
        // Saved first, since taking the record apart makes calls that may replace the error the
        // spooler should see.
        DWORD error = GetLastError();
        LmDestroyPort(port);
        LmLeaveLock(nullptr);
        SetLastError(error);
        return FALSE;
    }
    port->monitorInit = hMonitor ? *static_cast<PMONITORINIT*>(hMonitor) : nullptr;
    port->handle =
        vast::handles::Insert(PortHandleKind(), std::make_shared<PortHandleObject>(port));
    if (!port->handle) {
        DWORD error = GetLastError();
        // LmDestroyPort does not close the port monitor's handle, so that has to happen here. The
        // function comes from the caller's table, as the record's copy is not filled yet.
        pMonitor2->pfnClosePort(port->portHandle);
        LmDestroyPort(port);
        LmLeaveLock(nullptr);
        SetLastError(error);
        return FALSE;
    }
    // Only the part of the table the port monitor filled is taken.
    DWORD size = pMonitor2->cbSize < sizeof(MONITOR2) ? pMonitor2->cbSize : DWORD(sizeof(MONITOR2));
    // Entries beyond a shorter table keep their initial values, which is why the wrappers test a
    // function pointer before they call it.
    std::memcpy(&port->monitor, pMonitor2, size);
    port->monitor.cbSize = sizeof(MONITOR2);
    LmClassifyPort(port);
    LmSetPrinterExtStatus(port);
    LmSetPrinterStatus(port, 1);
    *pHandle = port->handle;
    LmLeaveLock(nullptr);
    return TRUE;
}

BOOL WINAPI LmClosePort(HANDLE hPort) {
    if (!hPort) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    LmEnterLock(nullptr);
    LmPort* port = LmPortFromHandle(hPort);
    // A handle that no longer leads to a listed port is answered with TRUE, so closing it again
    // does no harm.
    bool listed = port && LmIsListedPort(port);
    LmLeaveLock(nullptr);
    if (!listed) {
        return TRUE;
    }
    LmSetFlag(port, LM_PF_CLOSING);
    LmEnterLock(port);
    const bool duplexOption = LmHasOption(1, 1, port);
    LmLeaveLock(port);
    // With jobs still queued and the option off, the status monitor's event is set and its owner
    // gets one second before the queue is released.
    if (LmHasSentJobs(port)) {
        if (!duplexOption) {
            LmSignalMonitorClose(port);
            Sleep(1000);
        }
        // Under the mutex, as every release of the queue: it reads the
        // job's fields, which a job still in progress writes under it.
        LmPortMutexHold mutex(port);
        LmReleaseJobQueue(port, 1);
    }
    LmStopWorkerThread(port, 0);
    SetEvent(port->closeEvent);
    LmPortClose(port);
    LmReconcileLinks(port);
    LmClearPrinterExtStatus(port);
    Sleep(300);
    // Taken just for the final step, so other ports can be opened during the waits above. Until
    // then the record stays listed, and opening this name again gives ERROR_BUSY.
    LmEnterLock(nullptr);
    LmDestroyPort(port);
    LmLeaveLock(nullptr);
    return TRUE;
}

BOOL WINAPI LmReadPort(HANDLE hPort, LPBYTE pBuffer, DWORD cbBuffer, LPDWORD pcbRead) {
    LmPort* port = LmPortFromHandle(hPort);
    // A null buffer is accepted for a read of zero bytes; the count pointer is required in any
    // case.
    if (!port || !pcbRead || (!pBuffer && cbBuffer)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *pcbRead = 0;
    LmWaitPortMutex(port); // the read is I/O on the port: never beside another's
    bool opened = false;
    // Whatever kept the port from opening, the caller is told ERROR_BUSY.
    if (!LmOpenForStatus(port, &opened)) {
        LmReleasePortMutex(port);
        SetLastError(ERROR_BUSY);
        return FALSE;
    }
    BOOL ok = LmPortRead(port, pBuffer, cbBuffer, pcbRead);
    // Kept across the close and the release, either of which may change the last error that
    // belongs to the read.
    DWORD error = GetLastError();
    LmCloseForStatus(port, opened);
    LmReleasePortMutex(port);
    SetLastError(error);
    return ok;
}
