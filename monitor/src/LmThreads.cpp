#include "LmThreads.h"

#include "LmCommands.h"
#include "LmDevice.h"
#include "LmEntry.h"
#include "LmJob.h"
#include "LmLink.h"
#include "LmPort.h"
#include "LmReplies.h"
#include "LmUtil.h"
#include "LmVariables.h"
#include "vast/bytes.h"

namespace {
DWORD g_jobDoneMask = 0;
} // namespace

void LmSetJobDoneMask() {
    g_jobDoneMask = JOB_STATUS_PAUSED | JOB_STATUS_DELETING | JOB_STATUS_PRINTING |
                    JOB_STATUS_PRINTED | JOB_STATUS_DELETED;
    if (LmIsXpOrLater()) {
        g_jobDoneMask |= JOB_STATUS_COMPLETE;
    }
}

DWORD LmJobDoneMask() {
    if (!g_jobDoneMask) {
        LmSetJobDoneMask();
    }
    return g_jobDoneMask;
}

namespace {
DWORD CountLocked(LmPort* port) {
    HANDLE h = port->currentLink ? port->currentLink->printer : nullptr;
    bool owned = false;
    if (!h) {
        if (!port->printerName || !OpenPrinterW(port->printerName, &h, nullptr)) {
            return 0;
        }
        owned = true;
    }
    DWORD unfinished = 0;
    for (int attempt = 0; attempt < 3; ++attempt) {
        DWORD needed = 0, count = 0;
        EnumJobsW(h, 0, 0xFFFFFFFFu, 1, nullptr, 0, &needed, &count);
        if (!needed) {
            break; // no jobs
        }
        auto* buffer = static_cast<BYTE*>(LmAlloc(needed));
        bool ok = buffer && EnumJobsW(h, 0, 0xFFFFFFFFu, 1, buffer, needed, &needed, &count);
        if (ok) {
            const auto* jobs = reinterpret_cast<const JOB_INFO_1W*>(buffer);
            for (DWORD i = 0; i < count; ++i) {
                unfinished += (jobs[i].Status & LmJobDoneMask()) == 0;
            }
        }
        LmFree(buffer);
        if (ok) {
            break;
        }
    }
    if (owned) {
        ClosePrinter(h);
    }
    return unfinished;
}
} // namespace

DWORD LmCountUnfinishedJobs(LmPort* port) {
    LmEnterLock(port); // the link's handle stays open meanwhile
    DWORD n = CountLocked(port);
    LmLeaveLock(port);
    return n;
}

DWORD LmTimer(DWORD* stamp, BOOL set, DWORD interval) {
    if (set) {
        DWORD now = GetTickCount();
        *stamp = now ? now : 1;
        return 1;
    }
    if (!*stamp) {
        return 0;
    }
    return GetTickCount() - *stamp >= interval ? 1 : 0;
}

// --- Thread start and end ----------------------------------------------------------------

namespace {

bool HasLinks(LmPort* port) {
    LmEnterLock(port);
    bool any = port->links != nullptr;
    LmLeaveLock(port);
    return any;
}

bool JobActive(LmPort* port) {
    return LmHasFlag(port, LM_PF_JOB_ACTIVE);
}

DWORD StartWorker(LmPort* port, LPTHREAD_START_ROUTINE procedure) {
    if (!(port->kind & (LM_KIND_STATUS | LM_KIND_SERIAL))) {
        return 0;
    }
    // The last thread, when it has ended, is waited for as it returns.
    // Looked at under the lock, where a thread is marked running as it is
    // started: two starts at once (a Wake Up whose mutex wait timed out
    // beside a job's start) must not take the other's new thread for the
    // ended one and wait for it for ever.
    LmEnterLock(port);
    HANDLE ended = nullptr;
    if (!LmHasFlag(port, LM_PF_THREAD_RUNNING)) {
        ended = port->workerThread;
        port->workerThread = nullptr;
    }
    LmLeaveLock(port);
    if (ended) {
        WaitForSingleObject(ended, INFINITE);
        CloseHandle(ended);
    }
    LmEnterLock(port);
    if (LmHasFlag(port, LM_PF_THREAD_RUNNING) || port->workerThread) {
        LmLeaveLock(port);
        return 0;
    }
    HANDLE stop = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (!stop) {
        LmLeaveLock(port);
        return 0;
    }
    LmSetFlag(port, LM_PF_POLL_REQUESTED | LM_PF_THREAD_RUNNING);
    port->stopEvent = stop;
    port->jobWatchRunning = procedure == LmJobWatchThread;
    ResetEvent(port->threadEnded);
    HANDLE thread = CreateThread(nullptr, 0x4000, procedure, port, 0, nullptr);
    if (!thread) {
        LmClearFlag(port, LM_PF_POLL_REQUESTED | LM_PF_THREAD_RUNNING);
        port->stopEvent = nullptr;
        port->jobWatchRunning = FALSE;
        CloseHandle(stop);
        SetEvent(port->threadEnded);
        LmLeaveLock(port);
        return 0;
    }
    SetThreadPriority(thread,
                      LmAccounting(port) ? THREAD_PRIORITY_BELOW_NORMAL : THREAD_PRIORITY_LOWEST);
    // Kept (not closed at once) so that the port record outlives the thread.
    port->workerThread = thread;
    LmLeaveLock(port);
    return 1;
}

// The thread's last touch of the port's thread state: the flags, its stop
// event and the thread-ended event change together; then the port mutex is
// released when the thread holds it.
void FinishWorker(LmPort* port, HANDLE stop, bool held) {
    LmEnterLock(port);
    LmClearFlag(port, LM_PF_POLL_REQUESTED | LM_PF_THREAD_RUNNING);
    port->stopEvent = nullptr;
    port->jobWatchRunning = FALSE;
    port->jobWatchByNotification = FALSE;
    SetEvent(port->threadEnded);
    LmLeaveLock(port);
    CloseHandle(stop);
    if (held) {
        LmReleasePortMutex(port);
    }
}

// The port mutex or the stop event, whichever comes first (30,000 ms at
// most); true when the mutex was taken.
bool TakeMutexOrStop(LmPort* port, HANDLE stop) {
    return LmTakePortMutexOr(port, stop, 30000);
}

// Idle, checked again under the port mutex, so that a job starting at this
// moment finds either a running thread or none at all. Without the mutex
// (the wait timed out) the port does not count as idle: the thread must not
// end polling under a StartDocPort that holds the mutex.
bool IdleUnderMutex(LmPort* port, bool* held) {
    if (!LmIsPollIdle(port)) {
        return false;
    }
    *held = LmTakePortMutex(port);
    if (*held && LmIsPollIdle(port)) {
        return true;
    }
    if (*held) {
        LmReleasePortMutex(port);
    }
    *held = false;
    return false;
}

} // namespace

DWORD LmStartPollThread(LmPort* port) {
    return StartWorker(port, LmPollThread);
}

DWORD LmStartJobWatchThread(LmPort* port) {
    return StartWorker(port, LmJobWatchThread);
}

void LmStopWorkerThread(LmPort* port, DWORD ms) {
    LmEnterLock(port);
    bool running = LmHasFlag(port, LM_PF_THREAD_RUNNING);
    LmClearFlag(port, LM_PF_POLL_REQUESTED);
    if (running && port->stopEvent) {
        SetEvent(port->stopEvent);
    }
    LmLeaveLock(port);
    if (!running) {
        return;
    }
    if (ms) {
        WaitForSingleObject(port->threadEnded, ms);
        return;
    }
    while (LmHasFlag(port, LM_PF_THREAD_RUNNING)) {
        WaitForSingleObject(port->threadEnded, 500);
    }
}

void LmJoinWorkerThread(LmPort* port) {
    LmEnterLock(port);
    HANDLE thread = port->workerThread;
    port->workerThread = nullptr;
    LmLeaveLock(port);
    if (thread) {
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
    }
}

// --- The poll thread ---------------------------------------------------------------------

DWORD LmPollWait(LmPort* port, DWORD elapsed) {
    if (JobActive(port)) {
        return elapsed >= 3000 ? 0 : 3000 - elapsed;
    }
    return LmHasSentJobs(port) ? 3000 : 4000;
}

DWORD WINAPI LmPollThread(LPVOID param) {
    auto* port = static_cast<LmPort*>(param);
    LmEnterLock(port);
    HANDLE stop = port->stopEvent;
    LmLeaveLock(port);
    port->reconcileCounter = 0;
    LmSetPollingBit(TRUE, port);
    bool held = false;
    // A port idle already ends at the first round, under the mutex.
    for (;;) {
        if (LmHasFlag(port, LM_PF_POLL_REQUESTED)) {
            if (IdleUnderMutex(port, &held)) {
                break;
            }
            // The links follow the printers on the port: on the first round
            // and every third after it.
            if (port->reconcileCounter == 0) {
                LmReconcileLinks(port);
            }
            port->reconcileCounter = (port->reconcileCounter + 1) % 3;
        }
        if (!HasLinks(port) || !LmHasFlag(port, LM_PF_POLL_REQUESTED)) {
            // Polling ends under the mutex only, a closing port's too: the
            // end resets what the port's I/O uses.
            held = LmTakePortMutex(port);
            if (!held) {
                continue;
            }
            if (HasLinks(port) && LmHasFlag(port, LM_PF_POLL_REQUESTED) && !LmIsPollIdle(port)) {
                if (held) {
                    LmReleasePortMutex(port);
                }
                held = false;
                continue;
            }
            break;
        }
        if (!TakeMutexOrStop(port, stop)) {
            continue; // stopped or timed out: the next round decides
        }
        held = !LmIsSharePortKind(port);
        LmReconnectStatusManager(port);
        if (JobActive(port)) {
            LmUpdatePausedBit(port);
        }
        if (!JobActive(port) && !LmHasSentJobs(port) && port->jobStarted) {
            port->jobStarted = FALSE;
            port->writeActivity = FALSE;
        }
        const bool idle = LmIsPollIdle(port);
        if (!idle) {
            if (HasLinks(port) || LmHasSentJobs(port)) {
                LmPollOnce(port);
            }
            // A printer that went quiet while the spooler dropped the job
            // leaves no job waiting for a confirmation.
            if (LmHasFlag(port, LM_PF_NO_DEVICE_ID) && LmHasSentJobs(port) &&
                !LmJobStillQueued(port)) {
                LmReleaseJobQueue(port, 0);
            }
            if (!JobActive(port) && !LmHasSentJobs(port) && port->jobStarted) {
                if (LmIsStatusPort(port)) {
                    port->ustatusOffNeeded = TRUE;
                }
                port->jobStarted = FALSE;
                port->writeActivity = FALSE;
            }
        }
        DWORD before = GetTickCount();
        if (held) {
            LmReleasePortMutex(port);
        }
        held = false;
        DWORD after = GetTickCount();
        const bool requested = LmHasFlag(port, LM_PF_POLL_REQUESTED);
        if (!(requested && idle) && requested && HasLinks(port)) {
            WaitForSingleObject(stop, LmPollWait(port, after - before));
        }
    }
    const bool requested = LmHasFlag(port, LM_PF_POLL_REQUESTED);
    // EndDocPort leaves the job bytes the printer did not take to this
    // thread: they are offered for 60 s before polling ends (not through a
    // lost connection, which takes nothing until the port is opened anew).
    // A job that owns the port by now sends them itself, ahead of its own.
    for (DWORD start = GetTickCount(); held && port->pendingLength && !port->channelLost &&
                                       !LmHasFlag(port, LM_PF_CLOSING) && !LmJobOwnsPort(port) &&
                                       GetTickCount() - start < 60000;) {
        LmSendWithRetry(port, nullptr, 0, nullptr, FALSE);
    }
    LmEndPolling(port);
    if (!HasLinks(port) && requested) {
        LmSetPrinterExtStatus(port);
        LmSetPrinterStatus(port, 0);
        LmSetErrorVariables(port, 0);
    }
    // A job that owns the port keeps its queue entry, its pending bytes and
    // its marks: its EndDocPort confirms it, as it does without a thread.
    if (!held || !LmJobOwnsPort(port)) {
        LmResetPortStatus(port);
    }
    FinishWorker(port, stop, held);
    return 0;
}

bool LmIsPollIdle(LmPort* port) {
    if (port->stopPolling) {
        if (JobActive(port)) {
            port->stopPolling = FALSE; // a job owns the port: ignored
            port->ustatusOffNeeded = FALSE;
            return false;
        }
        if (LmHasSentJobs(port) && LmIsStatusPort(port)) {
            port->ustatusOffNeeded = TRUE;
        }
        port->wakeUp = FALSE;
        port->jobStarted = FALSE;
        return true;
    }
    return !port->wakeUp && !port->jobStarted;
}

bool LmOpenForPoll(LmPort* port) {
    if (LmHasFlag(port, LM_PF_PORT_OPEN) || !LmIsStatusPort(port)) {
        return true;
    }
    bool opened = false;
    if (!LmOpenForStatus(port, &opened)) {
        return false;
    }
    port->openedByPoll = opened;
    return true;
}

void LmPollOnce(LmPort* port) {
    port->openedByPoll = FALSE;
    // After a write that moved a single byte of a longer buffer the printer
    // is left alone for 20 s.
    if (port->hasSingleByteTick && GetTickCount() - port->singleByteTick < 20000) {
    } else {
        port->hasSingleByteTick = FALSE;
        if (LmIsStatusPort(port)) {
            LmOpenForPoll(port);
            LmRefreshDeviceStatus(port);
        }
    }
    if (port->pendingLength && !LmJobOwnsPort(port) &&
        !LmHasFlag(port, LM_PF_CANCEL_IN_PROGRESS)) {
        LmOpenForPoll(port);
        const bool lend = LmIsStatusPort(port) && !LmAccounting(port);
        const BOOL activity = port->writeActivity;
        if (lend) {
            port->portMode |= 2;
            port->writeActivity = TRUE;
        }
        LmSendWithRetry(port, nullptr, 0, nullptr, 0);
        if (lend) {
            port->portMode &= ~2u;
            port->writeActivity = activity;
        }
    }
    if (LmHasSentJobs(port) || JobActive(port)) {
        LmOpenForPoll(port);
        LmReadPjlReplies(port, 1);
        if (port->readBackCountdown > 0) {
            --port->readBackCountdown;
        }
    }
    if (port->openedByPoll) {
        if (LmPortEndDoc(port)) {
            LmClearFlag(port, LM_PF_PORT_OPEN);
        }
        port->openedByPoll = FALSE;
    }
}

void LmReleasePendingConfirmations(LmPort* port) {
    LmEnterLock(port);
    for (LmSentJob* e = port->sentHead; e; e = e->next) {
        if (HANDLE printer = LmJobPrinterHandle(port, e)) {
            LmMarkJobEjected(printer, e->jobId, 0, nullptr, e);
            LmReleaseJobPrinterHandle(port, e, printer);
        }
    }
    BYTE zero[4] = {};
    LmSetVariable(port, "PrinterQueue", zero, sizeof(zero), TRUE);
    LmStatusVariable* printing = LmLookupVariable("PrintingJobInfo2", port->variables, port);
    auto* block =
        printing && port->sentHead ? static_cast<BYTE*>(LmAlloc(kLmPrintingJobInfoSize)) : nullptr;
    if (block) {
        // The end of the oldest job, announced as the printer would.
        LmFreeJobInfoQueue(port);
        vast::store_le32(block + kLmJobIdOffset, port->sentHead->jobId);
        LmFree(printing->data);
        printing->data = block;
        printing->retain = LM_RECORD_STARTED | LM_RECORD_ENDED;
        printing->changed = 1;
    }
    LmPublishVariables(port);
    LmLeaveLock(port);
}

void LmEndPolling(LmPort* port) {
    // The job that owns the port is confirmed by its own EndDocPort.
    if (port->stopPolling && !LmJobOwnsPort(port) && LmHasSentJobs(port)) {
        LmReleasePendingConfirmations(port);
    }
    if (port->ustatusOffNeeded) {
        if (!LmHasFlag(port, LM_PF_CLOSING)) {
            LmSendUstatusOff(port);
        }
        port->ustatusOffNeeded = FALSE;
    }
    LmSetPollingBit(FALSE, port);
    port->stopPolling = FALSE;
    port->wakeUp = FALSE;
    port->jobStarted = FALSE;
    port->ustatusOffNeeded = FALSE;
}

BOOL LmSendUstatusOff(LmPort* port) {
    static const char kOff[] = "\x1B%-12345X@PJL USTATUSOFF\r\n\x1B%-12345X";
    static_assert(sizeof(kOff) - 1 == 35);
    // Inside a job it would switch the status reports off in the middle of
    // its data: the job's own header switches them on again anyway.
    if (!LmHasFlag(port, LM_PF_MODEL_SEEN) || LmJobOwnsPort(port)) {
        return FALSE;
    }
    BYTE status[12] = {};
    LmReadVariable(port, "PrinterStatus", status, sizeof(status));
    if ((vast::load_le32(status + 4) & 0x100) || (vast::load_le32(status + 8) & (0x200 | 0x1000))) {
        return FALSE;
    }
    bool opened = false;
    if (!LmOpenForStatus(port, &opened)) {
        return FALSE;
    }
    if (!LmIsStatusPort(port) && opened) {
        LmSetPortReadTimeouts(port);
    }
    // Job bytes still pending go first; when they cannot go, USTATUSOFF is
    // not sent and they stay (only USTATUSOFF's own rest is dropped).
    BOOL sent = FALSE;
    if (!port->pendingLength || LmSendWithRetry(port, nullptr, 0, nullptr, FALSE)) {
        sent = LmSendWithRetry(port, reinterpret_cast<const BYTE*>(kOff), sizeof(kOff) - 1, nullptr,
                               FALSE);
        LmDropPendingBytes(port);
    }
    LmCloseForStatus(port, opened);
    return sent;
}

void LmSetPollingBit(BOOL on, LmPort* port) {
    LmReconcileLinks(port);
    LmSetPrinterExtStatusBits(port, 0x10, on);
}

LONG LmWakeUp(LmPort* port) {
    // Under the mutex: a poll thread that is just ending finishes first.
    bool held = LmTakePortMutex(port);
    LONG result = -19;
    if (!port->wakeUp) {
        port->wakeUp = TRUE;
        LmStartPollThread(port);
        if (port->kind & LM_KIND_OTHER) {
            LmReconcileLinks(port);
            port->wakeUp = FALSE;
        }
        result = 0;
    }
    if (held) {
        LmReleasePortMutex(port);
    }
    return result;
}

// --- The job-watch thread ---------------------------------------------------------------

namespace {
bool AnyLinkHasUnfinishedJob(LmPort* port) {
    LmEnterLock(port);
    bool any = false;
    for (LmManagerLink* l = port->links; l && !any; l = l->next) {
        if (!l->printer) {
            LmOpenLinkPrinter(l);
        }
        any = LmLinkHasUnfinishedJob(l);
    }
    LmLeaveLock(port);
    return any;
}
} // namespace

DWORD WINAPI LmJobWatchThread(LPVOID param) {
    auto* port = static_cast<LmPort*>(param);
    LmEnterLock(port);
    HANDLE stop = port->stopEvent;
    LmLeaveLock(port);
    port->jobWatchStopRequested = FALSE;
    LmSetPollingBit(TRUE, port);
    bool held = false;
    for (;;) {
        WaitForSingleObject(stop, 3000);
        if (port->stopPolling) {
            if (JobActive(port)) {
                port->ustatusOffNeeded = FALSE;
            } else {
                port->jobWatchStopRequested = TRUE;
            }
            port->stopPolling = FALSE;
            break; // the status monitor asked to stop watching
        }
        if (!LmHasFlag(port, LM_PF_POLL_REQUESTED) || JobActive(port)) {
            break;
        }
        if (!AnyLinkHasUnfinishedJob(port)) {
            break;
        }
        if (LmIsSharePortKind(port) || !TakeMutexOrStop(port, stop)) {
            continue;
        }
        held = true;
        if (!LmHasFlag(port, LM_PF_POLL_REQUESTED) || JobActive(port)) {
            break;
        }
        LmReconnectStatusManager(port);
        LmRefreshDeviceStatus(port);
        LmReleasePortMutex(port);
        held = false;
    }
    if (!held && !LmIsSharePortKind(port)) {
        held = LmTakePortMutex(port);
    }
    LmSetPollingBit(FALSE, port);
    FinishWorker(port, stop, held && !LmIsSharePortKind(port));
    return DWORD(-1);
}
