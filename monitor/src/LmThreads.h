// The port's watching threads: the poll thread reads the device status and
// the printer's replies while a job runs, sent jobs await the printer's
// confirmation or the status monitor asked for polling; the job-watch thread
// refreshes the status while the spooler holds unfinished jobs for the
// port's printers. At most one of them runs per port, and each ends by itself
// when there is nothing left to watch. Also the job-done status mask, the
// count of the spooler's unfinished jobs and the tick timer.
#pragma once

#include "LmRecords.h"

// JOB_STATUS_PAUSED | DELETING | PRINTING | PRINTED | DELETED, and COMPLETE on
// Windows 5.1 and later: a job with none of these bits is unfinished.
void LmSetJobDoneMask();
DWORD LmJobDoneMask();
// Jobs of the port's printer outside the job-done mask (0 when the spooler
// cannot be asked).
DWORD LmCountUnfinishedJobs(LmPort* port);
// With set: stores the tick count (0 stored as 1), 1. Without: 0 for an
// unset stamp, else 1 once the interval has passed.
DWORD LmTimer(DWORD* stamp, BOOL set, DWORD interval);

// --- Thread start ---------------------------------------------------------------------
// 1 when started; 0 when the port kind allows no thread (only status-capable
// and serial ports have one) or a thread runs already.
DWORD LmStartPollThread(LmPort* port);
DWORD LmStartJobWatchThread(LmPort* port);
DWORD WINAPI LmPollThread(LPVOID port);
DWORD WINAPI LmJobWatchThread(LPVOID port);
// Asks the running thread to end (clears poll thread requested, sets the
// stop event) and waits for it: ms 0 waits until it has ended, else at
// most ms for the thread-ended event.
void LmStopWorkerThread(LmPort* port, DWORD ms);
// Waits until the last worker thread of the port has returned (before the
// record is freed).
void LmJoinWorkerThread(LmPort* port);

// --- The poll round -----------------------------------------------------------------
// One round of I/O: the device status, pending job bytes, the replies.
void LmPollOnce(LmPort* port);
// True when nothing is left to poll for; handles a Stop Polling request.
bool LmIsPollIdle(LmPort* port);
// Confirms queued jobs after Stop Polling, sends USTATUSOFF when needed and
// clears the polling bit and the poll controls.
void LmEndPolling(LmPort* port);
// ESC "%-12345X@PJL USTATUSOFF" CR LF ESC "%-12345X", 35 bytes, when the
// printer has been recognised and can take it; TRUE when it went out.
BOOL LmSendUstatusOff(LmPort* port);
// Reconciles the links, then sets or clears PrinterExtStatus bit 0x10.
void LmSetPollingBit(BOOL on, LmPort* port);
// Opens a status-capable port for the poll when it is not open.
bool LmOpenForPoll(LmPort* port);
// Marks every queued job JOB_CONTROL_LAST_PAGE_EJECTED once and announces
// the end of the oldest to the status monitor.
void LmReleasePendingConfirmations(LmPort* port);
// The wait after a poll round: with a job active 3,000 ms less the ticks
// the round's end took, else 3,000 ms while sent jobs are queued and 4,000
// ms otherwise.
DWORD LmPollWait(LmPort* port, DWORD elapsed);

// "Wake Up": starts polling; 0, or -19 when already awake.
LONG LmWakeUp(LmPort* port);
