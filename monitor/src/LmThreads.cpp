#include "LmThreads.h"

#include "LmEntry.h"
#include "LmPort.h"
#include "LmUtil.h"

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
