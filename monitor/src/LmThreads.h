// What the port's watching threads share with the job path: the job-done
// status mask, the count of the spooler's unfinished jobs and the tick timer.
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
