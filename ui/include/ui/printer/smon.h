// The status monitor: the per-printer registration in the user's registry
// and the launch of the program.
#pragma once

#include "common/ddd/ddd.h"
#include "win32.h"

typedef struct _SMONREGINFO SMONREGINFO;

BOOL smon_BuildRegInfo(HANDLE printer, DDDSET* set, const BYTE* devmode, const BYTE* devData,
                       SMONREGINFO** info);
// Adds n to the record's reference counter.
void smon_AddReference(SMONREGINFO* info, LONG n);
BOOL smon_WriteRegInfo(HANDLE printer, DDDSET* set, const SMONREGINFO* info);
void smon_FreeRegInfo(SMONREGINFO* info);
void smon_DecrementRefCount(HANDLE printer, DDDSET* set);
LONG smon_Launch(HANDLE printer, HWND window, BOOL unregister);
