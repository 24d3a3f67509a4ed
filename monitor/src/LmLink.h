// Links to the status monitor: one per printer that uses a port and is
// registered with the status monitor, each with the loaded QZTLNK library, a
// manager handle and a notification thread; and the port's queue of sent
// jobs, which ties each job to the link of its printer.
#pragma once

#include "LmRecords.h"

// The status monitor's library is loaded and its manager open.
bool LmLinkIsLive(const LmManagerLink* link);
// The same for the link of the printer whose job is being sent.
bool LmCurrentLinkIsLive(LmPort* port);
// Whether any job of the link's printer is unfinished (outside the job-done
// mask); false when the spooler cannot be asked.
bool LmLinkHasUnfinishedJob(LmManagerLink* link);

// A new link for a printer (appended to the port's list), or null.
LmManagerLink* LmConnectStatusManager(LPCWSTR printerName, LmPort* port, BOOL replay);
// Retries every link without a manager handle; 1 (0 on a share port).
BOOL LmReconnectStatusManager(LmPort* port);
// Unlinks a link and frees it (1 when it was in the port's list). A link
// whose notification thread still runs elsewhere is handed to that thread,
// which frees it as it ends; nobody waits for it.
BOOL LmDisconnectStatusManager(LmManagerLink* link, LmPort* port);
// Makes the links match the printers on the port.
BOOL LmReconcileLinks(LmPort* port);

struct LmPrinterOnPort {
    LPWSTR name;
    DWORD attributes;
};
struct LmPrinterList {
    LmPrinterOnPort* items;
    DWORD count;
};
BOOL LmListPrintersOnPort(LmPort* port, LmPrinterList* out);
void LmFreePrinterList(LmPrinterList* list);
bool LmIsRegisteredWithMonitor(LPCWSTR printerName);
// The printers registered with the status monitor: names of the subkeys
// that have a "Status Variables" subkey, each at most 512 characters.
BOOL LmListMonitorPrinters(LmPrinterList* out);
bool LmCheckStatusDriver(LPCWSTR printerName, LmManagerLink* link);
LmManagerLink* LmFindLinkByName(LPCWSTR name, LmPort* port);
LmManagerLink* LmFindLinkByThread(DWORD threadId, LmPort* port);
void LmOpenLinkPrinter(LmManagerLink* link);
BOOL LmStartNotificationThread(LmPort* port, LmManagerLink* link);
// What a notification thread is started with (freed by the thread).
struct LmNotifyStart {
    LmPort* port;
    LmManagerLink* link;
};
DWORD WINAPI LmNotificationThread(LPVOID start);

// --- Sent jobs ----------------------------------------------------------------------
LmSentJob* LmPushSentJob(DWORD jobId, LmPort* port);
BOOL LmPopSentJob(LmPort* port);
// Frees every entry without telling the spooler.
void LmFreeSentJobs(LmPort* port);
// Sets the first (1) or second (2) name of the newest entry.
void LmSetSentJobName(const char* id, int which, LmPort* port);
LmSentJob* LmFindSentJobByName(const char* name, int which, LmPort* port);

// A printer handle for marking a job: the entry's or the current link's, else
// one opened for the port's printer; release it with LmReleaseJobPrinterHandle.
HANDLE LmJobPrinterHandle(LmPort* port, LmSentJob* entry);
void LmReleaseJobPrinterHandle(LmPort* port, LmSentJob* entry, HANDLE printer);
// The current job's spooler status (GetJobW level 1); false when the spooler
// does not know the job.
bool LmLookUpJob(LmPort* port, DWORD* status);
BOOL LmUpdatePausedBit(LmPort* port);
bool LmJobStillQueued(LmPort* port);
