// The language monitor's records: the per-port record LmPort and what hangs
// off it (status variables, status-monitor links, sent jobs, the reply
// parser state). Every record comes zero-filled from the monitor's private
// heap; the layer that creates a record frees it.
#pragma once

#include <atomic>
#include <cstddef>
#include <type_traits>

#include "win32.h"

// --- Model masks ----------------------------------------------------------------
// A 64-bit capability mask in two halves; a row mask of all ones stands for
// every model.
struct LmModelMask {
    DWORD low;
    DWORD high;
};

inline constexpr LmModelMask kLmAllModels = {0xFFFFFFFFu, 0xFFFFFFFFu};
// The supported model (the model table's only row).
inline constexpr LmModelMask kLmSupportedModel = {0, 1};

inline void LmSetModelMask(LmModelMask& m, LmModelMask v) {
    m = v;
}
// True when the masks share a set bit in either half.
inline bool LmModelMaskMeets(LmModelMask a, LmModelMask b) {
    return (a.low & b.low) || (a.high & b.high);
}
inline bool LmModelMaskDiffers(LmModelMask a, LmModelMask b) {
    return a.low != b.low || a.high != b.high;
}
// A row mask matches a port's mask when it is all ones or meets it.
inline bool LmModelMaskMatches(LmModelMask row, LmModelMask port) {
    return (row.low == 0xFFFFFFFFu && row.high == 0xFFFFFFFFu) || LmModelMaskMeets(row, port);
}

// --- Status variables ---------------------------------------------------------------
// Publish types.
enum : DWORD {
    LM_PUBLISH_NEVER = 0,
    LM_PUBLISH_ALL_LINKS = 1,
    LM_PUBLISH_JOB_OWNERS = 2,
    LM_PUBLISH_PER_QUEUED_JOB = 5,
    LM_PUBLISH_CURRENT_LINK = 6,
    LM_PUBLISH_PRINTER_STATUS = 8,
    LM_PUBLISH_MODEL_LINKS = 9,
};
// Retain flags.
enum : DWORD {
    LM_RETAIN_REPLAY = 0x1,    // replayed to a newly linked printer
    LM_RETAIN_KEEP = 0x2,      // the data block is kept after publication
    LM_RETAIN_JOBINFO = 0x100, // the value is a job-info record
    LM_RETAIN_JOBEND = 0x200,  // the job-info record announces the end of its job
};

struct LmStatusVariable {
    const char* name; // null ends the table
    LmModelMask mask;
    BYTE* data; // owned; null = no value yet
    LONG size;  // fixed size in bytes, or -1 for a counted value
    DWORD elementSize;
    DWORD publishType;
    DWORD changed;
    DWORD refreshGroups;
    DWORD retain;
};

inline constexpr int kLmVariableRows = 54;

// --- Status-monitor links -------------------------------------------------------------
typedef LONG(WINAPI* LmOpenManagerExW)(LPCWSTR, LPCWSTR, DWORD, PHANDLE);
typedef LONG(WINAPI* LmCloseManager)(HANDLE);
typedef LONG(WINAPI* LmGetPrinterStatusA)(HANDLE, LPCSTR, LPVOID, DWORD, LPDWORD);
typedef LONG(WINAPI* LmGetPrinterStatusW)(HANDLE, LPCWSTR, LPVOID, DWORD, LPDWORD);
typedef LONG(WINAPI* LmSetReqPrinterStatusEventA)(HANDLE, LPCSTR, HANDLE);
typedef LONG(WINAPI* LmResSetPrinterStatus)(HANDLE, LPCSTR);
typedef LONG(WINAPI* LmUpdatePrinterStatusA)(HANDLE, LPCSTR, LPCVOID, DWORD);
typedef LONG(WINAPI* LmSetNotificationEventA)(HANDLE, LPCSTR, HANDLE, PHANDLE);
typedef LONG(WINAPI* LmSetNotificationEventExA)(HANDLE, DWORD, LPCSTR, const HANDLE*, PHANDLE);
typedef LONG(WINAPI* LmKillNotificationEvent)(HANDLE, HANDLE);
typedef LONG(WINAPI* LmSetNotificationCallbackExA)(HANDLE, DWORD, LPCSTR, void*, LPVOID, PHANDLE);
typedef LONG(WINAPI* LmKillNotificationCallback)(HANDLE, HANDLE);

enum : DWORD {
    LM_LINK_SENT = 0x1,       // sent mark of the per-queued-job publication
    LM_LINK_NO_PUBLISH = 0x2, // the printer's bidirectional support is off
    LM_LINK_SEEN = 0x10000,   // seen by the current reconciliation
};

struct LmManagerLink {
    LPWSTR printerName;
    HMODULE library;
    HANDLE manager;
    HANDLE printer;
    LmOpenManagerExW OpenManagerExW;
    LmCloseManager CloseManager;
    LmGetPrinterStatusA GetPrinterStatusA;
    LmGetPrinterStatusW GetPrinterStatusW;
    LmSetReqPrinterStatusEventA SetReqPrinterStatusEventA;
    LmResSetPrinterStatus ResSetPrinterStatus;
    LmUpdatePrinterStatusA UpdatePrinterStatusA;
    LmSetNotificationEventA SetNotificationEventA;
    LmSetNotificationEventExA SetNotificationEventExA;
    LmKillNotificationEvent KillNotificationEvent;
    LmSetNotificationCallbackExA SetNotificationCallbackExA;
    LmKillNotificationCallback KillNotificationCallback;
    DWORD threadId;
    HANDLE thread; // the notification thread, kept so that it can be waited for
    HANDLE stopEvent;
    HANDLE readyEvent;
    HANDLE callback; // never set: no callback is registered
    DWORD flags;
    LmModelMask mask;
    BOOL detached;   // unlinked while its notification thread ran: the thread frees it
    BOOL threadDone; // the notification thread has passed its last look at the link
    LmManagerLink* next;
};

// --- Sent jobs ---------------------------------------------------------------------
enum : DWORD {
    LM_SENT_INFO_SENT = 0x1,
    LM_SENT_DONE = 0x8,
    LM_SENT_EJECTED = 0x10, // JOB_CONTROL_LAST_PAGE_EJECTED already sent
};

inline constexpr int kLmJobIdChars = 80;

struct LmSentJob {
    DWORD jobId;
    char name1[kLmJobIdChars + 1];
    char name2[kLmJobIdChars + 1];
    LmManagerLink* link;
    DWORD flags;
    LmSentJob* next;
};

// --- Replies --------------------------------------------------------------------------
// A pending job-information record (a PrintingJobInfo2 value waiting its turn).
struct LmJobInfoRecord {
    BYTE* data;
    DWORD retain;
    LmJobInfoRecord* next;
};
struct LmJobInfoList {
    LmJobInfoRecord* first;
};

enum : DWORD {
    LM_PARSER_BETWEEN = 5,
    LM_PARSER_INSIDE = 6,
};

// Flags of a job record in the reply parser; they become the retain flags
// of PrintingJobInfo2 when the record is placed.
enum : DWORD {
    LM_RECORD_PENDING = 0x2,   // pending job-information records exist (kept data)
    LM_RECORD_STARTED = 0x100, // a job-info record (the printer reported START)
    LM_RECORD_ENDED = 0x200,   // the printer reported END
};

// What kept reply text waits for: the byte that can move the parser on.
enum : DWORD {
    LM_WAIT_ANY = 0,       // any text: parse again
    LM_WAIT_LINE = 1,      // a line end (LF or form feed)
    LM_WAIT_FORM_FEED = 2, // the reply's form feed (a handler that needs the whole reply)
    LM_WAIT_NOTHING = 3,   // no text: only an unchanged pass gives the reply up
};

// Reply text is counted as one stream of the bytes the port has read: the
// text the parser holds is known by where it starts in that stream and its
// length, so that "unchanged" is a comparison of two numbers.
struct LmReplyParser {
    ULONGLONG heldAt; // the last reply text left incomplete: its stream offset
    DWORD heldLength;
    BOOL holding;
    const void* row; // the matched row of the reply-header table
    DWORD state;
    BOOL skipping; // skipping to the form feed
    DWORD mode;    // bit 0 while an INQUIRE reply is dispatched
    DWORD trayCounter;
    DWORD trayMask; // the tray mask being collected over lines of a reply
    DWORD trayKind; // which mask is being collected (0 none)
    BYTE* record;   // the job record of a job reply
    DWORD recordSize;
    DWORD recordFlags;
    BOOL repeat;
    BOOL stuck; // the last step stopped at a whole line it cannot take
};

// --- The stored DOC_INFO of a job ----------------------------------------------------
struct LmDocInfo {
    DWORD level; // 1 or 2
    LPWSTR docName;
    LPWSTR outputFile;
    LPWSTR datatype;
    DWORD mode;
    DWORD jobId;
};

// --- LM_ values --------------------------------------------------------------------------
struct LmInputTrayRecord {
    LONG index;
    LONG capacityClass;
    LONG capacityVariant;
    LONG mediaType;
    LONG unused10000;
    LONG feedDimension;
    LONG crossDimension;
    LONG direction;
};
static_assert(sizeof(LmInputTrayRecord) == 32);

struct LmValueArea {
    DWORD getTime;
    BOOL filled; // GetTime holds a stamp
    char sysName[32];
    DWORD memoryKB;
    DWORD memoryMB;
    WORD hardDisk;
    WORD ramDisk;
    WORD duplexModule;
    WORD finisher;
    DWORD trayCount;
    LmInputTrayRecord trays[5];
};

// --- Guarded fields -------------------------------------------------------------------------
// A field of LmPort that one of the port's locks guards. Every read and
// write goes through it: debug builds stop the process when the calling
// thread does not hold the guard (LmCheckGuard); release builds check
// nothing and keep only the value and the port's address.
struct LmPort;
enum class LmGuard {
    Lock,  // the port's critical section
    Mutex, // the port mutex (share ports, which never take it, pass)
};
#ifndef NDEBUG
void LmCheckGuard(const LmPort* port, LmGuard guard);
#endif

template <class T, LmGuard G> class LmGuarded {
  public:
    explicit LmGuarded(const LmPort* port) : port_(port), value_() {}
    LmGuarded(const LmGuarded&) = delete;
    LmGuarded& operator=(const LmGuarded&) = delete;

    operator T() const { return Get(); }
    T Get() const {
        Check();
        return value_;
    }
    // The field itself, for a caller that hands it on by reference.
    T& Ref() {
        Check();
        return value_;
    }
    auto operator->() {
        Check();
        if constexpr (std::is_pointer_v<T>) {
            return value_;
        } else {
            return &value_;
        }
    }
    LmGuarded& operator=(const T& v) {
        Check();
        value_ = v;
        return *this;
    }
    T operator++() { return Ref() += 1; }
    T operator--() { return Ref() -= 1; }
    T operator++(int) { return Ref()++; }
    T operator--(int) { return Ref()--; }
    template <class U> T operator+=(const U& v) { return Ref() += v; }
    template <class U> T operator-=(const U& v) { return Ref() -= v; }
    template <class U> T operator|=(const U& v) { return Ref() |= v; }
    template <class U> T operator&=(const U& v) { return Ref() &= v; }

  private:
    void Check() const {
#ifndef NDEBUG
        LmCheckGuard(port_, G);
#endif
    }
    const LmPort* port_;
    T value_;
};

// An array field: its elements through a pointer to the first.
template <class E, size_t N, LmGuard G> class LmGuarded<E[N], G> {
  public:
    explicit LmGuarded(const LmPort* port) : port_(port), value_() {}
    LmGuarded(const LmGuarded&) = delete;
    LmGuarded& operator=(const LmGuarded&) = delete;

    operator E*() { return Data(); }
    operator const E*() const { return Data(); }
    E* Data() {
        Check();
        return value_;
    }
    const E* Data() const {
        Check();
        return value_;
    }
    static constexpr size_t Size() { return sizeof(E) * N; }

  private:
    void Check() const {
#ifndef NDEBUG
        LmCheckGuard(port_, G);
#endif
    }
    const LmPort* port_;
    E value_[N];
};

template <class T> using LmLocked = LmGuarded<T, LmGuard::Lock>;
template <class T> using LmMutexed = LmGuarded<T, LmGuard::Mutex>;

// --- The port record ----------------------------------------------------------------------
inline constexpr DWORD kLmPortMagic = 0x4F50;

// Port kinds.
enum : DWORD {
    LM_KIND_ANY = 0x1,
    LM_KIND_USB = 0x2 | 0x4, // status-capable
    LM_KIND_STATUS = 0x2,
    LM_KIND_SERIAL = 0x10,
    LM_KIND_OTHER = 0x20,
    LM_KIND_SHARE = 0x40,
};

// Port flags (LmPort::flags), read and written across threads.
enum : LONG {
    LM_PF_JOB_ACTIVE = 0x1,
    LM_PF_POLL_REQUESTED = 0x2,
    LM_PF_THREAD_RUNNING = 0x4,
    LM_PF_HEADER_PENDING = 0x8,
    LM_PF_DATA_STARTED = 0x10,
    LM_PF_PORT_OPEN = 0x20, // the underlying port is open
    LM_PF_CANCEL_REQUESTED = 0x40,
    LM_PF_CANCEL_IN_PROGRESS = 0x80, // the job-end wait of a cancelled job
    LM_PF_JOB_DELETING = 0x100,
    LM_PF_QUEUE_RELEASED = 0x200,
    LM_PF_JOB_VANISHED = 0x400,
    LM_PF_MANAGER_TERMINATED = 0x800,
    LM_PF_CLOSING = 0x1000,
    LM_PF_NO_DEVICE_ID = 0x2000, // the last status read got no device ID
    LM_PF_MODEL_SEEN = 0x4000,   // the printer has been recognised
    LM_PF_PASS_THROUGH = 0x8000, // a job the monitor passes on untouched
    LM_PF_BUSY = 0x10000,        // a job or a ToolBox session owns the port
    LM_PF_CANCELLED = 0x20000,   // the spooler job was deleted by a release
};

// Who guards what. Each field of LmPort belongs to one group:
// - Fixed: set while the port opens, before its handle is handed out, and
//   only read afterwards.
// - Atomic: words that threads read and write without a lock (std::atomic).
// - Port lock: the port's critical section (LmEnterLock(port)); short data
//   updates, never held while waiting for the port mutex. The fields are
//   LmLocked: debug builds check the lock at every read and write.
// - Port mutex: the owner of I/O on the underlying port (LmTakePortMutex,
//   LmWaitPortMutex); a caller whose wait timed out does no I/O and touches
//   none of these fields. Share ports never take the mutex (no worker thread
//   runs on them). The fields are LmMutexed: debug builds check the mutex at
//   every read and write (on ports other than shares).
//   Both checks pass while the record is solitary: being built before its
//   handle is handed out, or being freed after its threads have ended.
// - Job: the fields of the job being sent, written by the spooler's calls of
//   the job (StartDocPort, WritePort, EndDocPort, which the spooler makes one
//   after another) while they hold the port mutex, and read under the port
//   mutex by the commands and the poll thread. They are LmMutexed too.
struct LmPort {
    // --- Fixed ---------------------------------------------------------------
    DWORD magic;
    DWORD size;
    LmPort* next; // the port list: the global lock
    LPWSTR name;
    HANDLE handle;     // the port handle the spooler holds
    HANDLE portHandle; // the underlying port monitor's port
    DWORD kind;
    MONITOR2 monitor; // the port monitor's table
    PMONITORINIT monitorInit;
    HANDLE mutex;
    HANDLE closeEvent;
    HANDLE threadEnded;
    CRITICAL_SECTION cs;
    // The link lock (LmEnterLinkLock): one reconciliation of the port's
    // links at a time. It is taken before the port lock and never while
    // that is held.
    CRITICAL_SECTION linkCs;
    LmStatusVariable* variables; // the table; its rows: port lock
    LmReplyParser* parser;       // the record; its state: port mutex (the reader)
    LmJobInfoList* jobInfo;      // the list head; its records: port lock

    // --- Atomic ----------------------------------------------------------------
    std::atomic<LONG> flags;
    std::atomic<DWORD> portMode; // bit 1: printer-buffer accounting
    std::atomic<BOOL> writeActivity;
    std::atomic<BOOL> cancelSent; // a USB cancel went out: the next status read tries three times
    // Poll-thread controls.
    std::atomic<BOOL> stopPolling;
    std::atomic<BOOL> wakeUp;
    std::atomic<BOOL> jobStarted;
    std::atomic<BOOL> ustatusOffNeeded;
    std::atomic<DWORD> reconcileCounter;
    std::atomic<BOOL> jobWatchRunning;
    std::atomic<BOOL> jobWatchStopRequested;
    std::atomic<BOOL> jobWatchByNotification;
    // Commands.
    std::atomic<BOOL> queryInProgress;
    std::atomic<BOOL> toolBoxSession; // a ToolBox session owns the port (it is busy)
    std::atomic<DWORD> serviceTagStatus;
    std::atomic<DWORD> displayLangStatus;
    std::atomic<BOOL> jobOver;
    std::atomic<BOOL> jobEnded; // the last job's EndDocPort has run
    std::atomic<DWORD> lastSeverity;
    std::atomic<LONG> notificationThreads;
    // The holders of the two locks, for the debug checks.
    std::atomic<DWORD> csOwner;
    std::atomic<DWORD> mutexOwner;
    std::atomic<DWORD> linkCsOwner;
    // In one thread's hands: being built, or freed after its threads ended.
    std::atomic<BOOL> solitary;

    // --- Port lock ---------------------------------------------------------------
    LONG csCount;
    LONG linkCsCount; // the link lock's own
    LmLocked<LPWSTR> printerName{this};
    LmLocked<LmManagerLink*> links{this};
    LmLocked<LmManagerLink*> currentLink{this};
    LmLocked<LmSentJob*> sentHead{this};
    LmLocked<LmSentJob*> sentTail{this};
    LmLocked<DWORD> lastPageNumber{this};
    LmLocked<HANDLE> stopEvent{this};
    LmLocked<HANDLE> workerThread{this}; // the poll or job-watch thread, waited for before the record goes
    // What the last status reads found.
    LmLocked<LmModelMask> modelMask{this};
    LmLocked<LmModelMask> driverModelMask{this};
    LmLocked<BOOL> knownModel{this};
    LmLocked<BOOL> lastStatusReadOk{this};
    LmLocked<LmValueArea> lm{this};
    LmLocked<BOOL> inState194345{this};
    LmLocked<BOOL> trayShort{this};
    LmLocked<DWORD> idleReports{this};
    LmLocked<BOOL> bufferOk{this};
    LmLocked<BYTE> rxBlockKB{this};
    LmLocked<BYTE> rxFreeBlocks{this};
    LmLocked<DWORD> rxFreeBytes{this};
    LmLocked<char[8]> serviceTag{this};
    LmLocked<WORD> displayLang{this};
    LmLocked<DWORD> releasedJobs{this};
    LmLocked<BOOL> jobsReleased{this};

    // --- Port mutex ------------------------------------------------------------
    LONG mutexDepth;
    LmMutexed<BYTE*> pending{this}; // job bytes the port did not take yet
    LmMutexed<DWORD> pendingLength{this};
    LmMutexed<BOOL> hasSingleByteTick{this};
    LmMutexed<DWORD> singleByteTick{this};
    LmMutexed<DWORD> lastWriteError{this};
    LmMutexed<BOOL> writeFailed{this};
    LmMutexed<LONG> receiveBufferCounter{this};
    LmMutexed<BYTE[kLmJobIdChars + 1]> last80{this};
    LmMutexed<DWORD> last80Length{this};
    LmMutexed<BOOL> usbPartialPending{this};
    LmMutexed<DWORD> usbPartialRemaining{this};
    LmMutexed<BOOL> openedByPoll{this};
    LmMutexed<BOOL> deviceIdSkipped{this};
    LmMutexed<BYTE> readBackCountdown{this};
    // The reply text kept between reads: an incomplete reply, where it
    // starts in the read stream (which ends after it), what it waits for
    // (LM_WAIT_*), and how much of it the parser last went over.
    LmMutexed<char*> keptLine{this};
    LmMutexed<DWORD> keptLength{this};
    LmMutexed<DWORD> keptCapacity{this};
    LmMutexed<ULONGLONG> keptAt{this};
    LmMutexed<DWORD> keptWait{this};
    LmMutexed<DWORD> keptParsed{this};
    LmMutexed<BOOL> channelLost{this};   // a write lost the connection: the next opening forgets kept text
    LmMutexed<DWORD> channelError{this}; // the error of the write that lost it

    // --- Job -----------------------------------------------------------------------
    LmMutexed<DWORD> jobId{this};
    LmMutexed<DWORD> docLevel{this};
    LmMutexed<LmDocInfo*> docInfo{this};
    LmMutexed<BOOL> jobFullHandling{this}; // decided once, at the job's StartDocPort
    LmMutexed<char[kLmJobIdChars + 1]> jobIdText{this};
    LmMutexed<LONG> languageKind{this}; // 0 unknown, 1 PostScript, 2 PCL XL or KRNV, -1 other
    LmMutexed<char[kLmJobIdChars + 1]> trailerId{this};
    LmMutexed<BOOL> languageSeen{this};
    LmMutexed<BOOL> beganWithUel{this};
    LmMutexed<BOOL> jcidCaptured{this};
    LmMutexed<BOOL> postScript{this};
    LmMutexed<BOOL> cancelTrailerBuilding{this};
    LmMutexed<BOOL> headerSent{this}; // the job's header went out
    LmMutexed<BOOL> firstWriteDone{this};
    LmMutexed<DWORD> owedMarks{this};
    LmMutexed<BOOL> psCancelMark{this};
    LmMutexed<DWORD> lastJobEndTick{this};
    LmMutexed<DWORD> endOfJobTimer{this};
    // The port name follows the record.
};

// Flag access.
inline bool LmHasFlag(const LmPort* p, LONG f) {
    return (p->flags.load() & f) != 0;
}
inline void LmSetFlag(LmPort* p, LONG f) {
    p->flags.fetch_or(f);
}
inline void LmClearFlag(LmPort* p, LONG f) {
    p->flags.fetch_and(~f);
}
inline bool LmIsStatusPort(const LmPort* p) {
    return (p->kind & LM_KIND_STATUS) != 0;
}
inline bool LmIsSharePortKind(const LmPort* p) {
    return (p->kind & LM_KIND_SHARE) != 0;
}
inline bool LmIsSerialPortKind(const LmPort* p) {
    return (p->kind & LM_KIND_SERIAL) != 0;
}
inline bool LmAccounting(const LmPort* p) {
    return (p->portMode & 2) != 0;
}
