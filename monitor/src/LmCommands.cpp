#include "LmCommands.h"

#include "LmPort.h"
#include "LmUtil.h"
#include "LmVariables.h"

namespace {

// One pass of reads until a read returns nothing; the bytes read. A printer
// that never stops talking is left after 1 MiB.
DWORD DrainPass(LmPort* port, BOOL pause) {
    BYTE buffer[1024];
    DWORD size = LmIsStatusPort(port) ? 1024 : 1023;
    DWORD total = 0;
    for (;;) {
        if (pause) {
            Sleep(1100);
        }
        DWORD got = 0;
        LmPortRead(port, buffer, size, &got);
        if (got == 0 || total > (1u << 20)) {
            return total;
        }
        total += got;
    }
}

} // namespace

BOOL LmDrainReplies(BOOL pauseFirst, LmPort* port) {
    bool opened = false;
    if (!LmOpenForStatus(port, &opened)) {
        return FALSE;
    }
    if (DrainPass(port, pauseFirst) > 4500) {
        Sleep(4000);
        DrainPass(port, pauseFirst);
    }
    LmCloseForStatus(port, opened);
    return TRUE;
}

BOOL WINAPI LmGetPrinterDataFromPort(HANDLE hPort, DWORD ControlID, LPWSTR pValueName,
                                     LPWSTR lpInBuffer, DWORD cbInBuffer, LPWSTR lpOutBuffer,
                                     DWORD cbOutBuffer, LPDWORD lpcbReturned) {
    LmPort* port = LmPortFromHandle(hPort);
    if (!port || ControlID == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    bool held = LmTakePortMutex(port);
    auto release = [&] {
        if (held) {
            LmReleasePortMutex(port);
            held = false;
        }
    };
    if (!port->monitor.pfnGetPrinterDataFromPort) {
        release();
        SetLastError(ERROR_INVALID_FUNCTION);
        return FALSE;
    }
    const bool cancel = ControlID == 7 || ControlID == 0x160008u;
    if (cancel) {
        if (LmHasFlag(port, LM_PF_JOB_ACTIVE) && !LmHasFlag(port, LM_PF_JOB_VANISHED)) {
            LmSetJobStatusBits(port, 4, 1);
        }
        LmSetFlag(port, LM_PF_CANCEL_REQUESTED);
    }
    bool opened = false;
    if (!LmOpenForStatus(port, &opened)) {
        DWORD error = GetLastError();
        release();
        SetLastError(error);
        return FALSE;
    }
    if (ControlID == 7 && LmIsStatusPort(port)) {
        // Job data the printer did not take is offered again until it goes.
        DWORD start = GetTickCount();
        bool cleared = false;
        while (port->lastWriteError && port->lastWriteError != ERROR_CANCELLED &&
               !LmHasFlag(port, LM_PF_NO_DEVICE_ID)) {
            if (!cleared && GetTickCount() - start >= 60000) {
                LmSetJobStatusBits(port, 4, 0);
                cleared = true;
            }
            release();
            Sleep(4000);
            held = LmTakePortMutex(port);
            DWORD written = 0;
            LmPortWrite(port, port->last80, port->last80Length, &written);
        }
    }
    BOOL ok = LmPortControl(port, ControlID, pValueName, lpInBuffer, cbInBuffer, lpOutBuffer,
                            cbOutBuffer, lpcbReturned);
    DWORD error = GetLastError();
    if (ControlID == 7 && LmHasFlag(port, LM_PF_JOB_ACTIVE)) {
        Sleep(1000);
    }
    LmCloseForStatus(port, opened);
    release();
    SetLastError(error);
    return ok;
}
