// Port records, the port list, locks, port classification, the port mode
// and the wrappers through which all I/O on the underlying port passes.
#pragma once

#include "LmRecords.h"

// --- Records and the port list --------------------------------------------------
// A new record appended to the port list, or null (out of memory).
LmPort* LmCreatePort(LPCWSTR portName, LPCWSTR printerName);
// Unlinks and frees a record: TRUE; FALSE when it is not in the list.
BOOL LmDestroyPort(LmPort* port);
// A record by name (without regard to case), or null.
LmPort* LmFindPort(LmPort* head, LPCWSTR name);
LmPort* LmPortListHead();
// True when the record is in the port list.
bool LmIsListedPort(const LmPort* port);
// The record behind a port handle the spooler holds, or null.
LmPort* LmPortFromHandle(HANDLE handle);

// The port's critical section, or the global one for a null port (the
// record's groups and their guards are listed with LmPort).
void LmEnterLock(LmPort* port);
void LmLeaveLock(LmPort* port);
// Debug builds stop the process when the calling thread does not hold the
// port's critical section (LmAssertLocked) or its mutex (LmAssertPortMutex;
// share ports never take it); release builds check nothing.
#ifdef NDEBUG
inline void LmAssertLocked(const LmPort*) {}
inline void LmAssertPortMutex(const LmPort*) {}
#else
void LmAssertLocked(const LmPort* port);
void LmAssertPortMutex(const LmPort* port);
#endif
bool LmHoldsLock(const LmPort* port);

// The link lock: one change of the port's set of links at a time
// (reconciliation, reconnection, the job's own connect). Taken before the
// port lock, never under it (debug builds check both).
void LmEnterLinkLock(LmPort* port);
void LmLeaveLinkLock(LmPort* port);
#ifdef NDEBUG
inline void LmAssertLinkLock(const LmPort*) {}
#else
void LmAssertLinkLock(const LmPort* port);
#endif

// The port mutex (all I/O on the underlying port). True when the caller may
// go on as its holder: it was taken, or the port is a share port, which
// never takes it. False when the wait timed out (nothing to release).
bool LmTakePortMutex(LmPort* port, DWORD ms = 30000);
// Waits for the port mutex in rounds of 30,000 ms until it has it: for the
// job's own calls, which must do their I/O.
void LmWaitPortMutex(LmPort* port);
// The port mutex or `event`, whichever comes first (at most ms): true when
// the mutex was taken.
bool LmTakePortMutexOr(LmPort* port, HANDLE event, DWORD ms);
void LmReleasePortMutex(LmPort* port);

// The port mutex of a call that must do its I/O: waited for (in rounds)
// at construction, released by Release or at the end of the scope; Take
// waits for it again after a Release.
class LmPortMutexHold {
  public:
    explicit LmPortMutexHold(LmPort* port) : port_(port) { Take(); }
    ~LmPortMutexHold() { Release(); }
    LmPortMutexHold(const LmPortMutexHold&) = delete;
    LmPortMutexHold& operator=(const LmPortMutexHold&) = delete;
    void Take() {
        if (!held_) {
            LmWaitPortMutex(port_);
            held_ = true;
        }
    }
    void Release() {
        if (held_) {
            LmReleasePortMutex(port_);
            held_ = false;
        }
    }

  private:
    LmPort* port_;
    bool held_ = false;
};

// A job owns the port from its StartDocPort to its EndDocPort: while it
// does, nothing but the job's own calls writes to the port. Both ends of the
// ownership change under the port mutex, so the answer, asked under the
// mutex (debug builds check that), holds until the caller releases it; every
// other writer (the queries, the ToolBox and refresh commands, the poll
// thread's status switch and its flush of pending bytes) asks it there and
// refuses or leaves its write for later.
bool LmJobOwnsPort(const LmPort* port);
// Marks the calling thread as doing the job's own I/O for the scope: the
// spooler's calls of the job, and a cancel of it. LmPortWrite refuses any
// other write while a job owns the port (debug builds stop the process: it
// is a writer that did not ask).
class LmJobCallScope {
  public:
    LmJobCallScope();
    ~LmJobCallScope();
    LmJobCallScope(const LmJobCallScope&) = delete;
    LmJobCallScope& operator=(const LmJobCallScope&) = delete;
};
bool LmInJobCall();

// Whether sent jobs await the printer's confirmation (read under the lock).
bool LmHasSentJobs(LmPort* port);
// A heap copy of the port's printer name, taken under the lock (a job that
// names another printer replaces it); null when there is none.
LPWSTR LmDupPrinterName(LmPort* port);

// --- Classification and mode ------------------------------------------------------
void LmClassifyPort(LmPort* port);
bool LmIsUsbPort(LPCWSTR name);
bool LmIsComPort(LPCWSTR name);
bool LmIsSharePort(LPCWSTR name);
// The registry value MyPortMode; FALSE when absent or 0.
BOOL LmReadMyPortMode(DWORD* mode);
void LmLoadPortMode(LmPort* port);
// The printer's "Printer Driver" registry value; FALSE when it cannot be read.
BOOL LmReadPrinterDriver(LPCWSTR printerName, WCHAR* buffer, DWORD bytes);
// Sets the port's driver model mask from the printer's driver name.
void LmMatchDriverModel(LPCWSTR printerName, LmPort* port);
// A port under full handling gets jobs wrapped and status read.
bool LmFullHandling(LmPort* port);

// With an entry already marked: nothing. Otherwise SetJobW with
// JOB_CONTROL_LAST_PAGE_EJECTED, and the entry is marked when it is the job's.
BOOL LmMarkJobEjected(HANDLE printer, DWORD jobId, DWORD level, LPBYTE info, LmSentJob* entry);

// --- The underlying port ----------------------------------------------------------
BOOL LmPortStartDoc(LmPort* port, LPWSTR printer, DWORD jobId, DWORD level, LPBYTE docInfo);
BOOL LmPortWrite(LmPort* port, const BYTE* data, DWORD length, DWORD* written);
BOOL LmPortRead(LmPort* port, BYTE* buffer, DWORD size, DWORD* read);
BOOL LmPortEndDoc(LmPort* port);
BOOL LmPortClose(LmPort* port);
BOOL LmPortControl(LmPort* port, DWORD control, LPWSTR valueName, LPWSTR in, DWORD inSize,
                   LPWSTR out, DWORD outSize, DWORD* returned);
void LmSetPortReadTimeouts(LmPort* port);
// The monitor's own opening of the port for status I/O (job 0xFFFFFFFF,
// level 3, "TRLMON Doc"). *opened tells whether this call opened it; close
// with LmCloseForStatus, which ends only what was opened here.
BOOL LmOpenForStatus(LmPort* port, bool* opened);
void LmCloseForStatus(LmPort* port, bool opened);
// Opens the underlying port with the job's stored arguments when it is not open.
BOOL LmOpenForJob(LmPort* port);
// Signals the status monitor's event "Global\LMCLOSE:<printer>" when it exists.
void LmSignalMonitorClose(LmPort* port);

// --- Port functions of the monitor's table -------------------------------------------
BOOL WINAPI LmOpenPortEx(HANDLE hMonitor, HANDLE hMonitorPort, LPWSTR pPortName,
                         LPWSTR pPrinterName, PHANDLE pHandle, LPMONITOR2 pMonitor2);
BOOL WINAPI LmClosePort(HANDLE hPort);
BOOL WINAPI LmReadPort(HANDLE hPort, LPBYTE pBuffer, DWORD cbBuffer, LPDWORD pcbRead);
