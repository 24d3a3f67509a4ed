// The status monitor: the per-printer registration in the user's registry
// and the launch of the program.
//
// The registration key is HKEY_CURRENT_USER\<key name>\<string 5324>; the
// key name (printer.h, smon_GetKeyName) is kept in the printer's data.
// Values:
//   DeviceAddress     REG_SZ     setting 8213
//   SNMPCNString      REG_SZ     setting 8212
//   DataFileName      REG_SZ     data-file name entry 20
//   WayfareFileName   REG_SZ     data-file name entry 8
//   HelpFileID        REG_SZ     the help file's name without its folder, ",1300"
//   PollingInterval   REG_DWORD  string 5325 as a decimal number
//   ReferenceCounter  REG_DWORD  the document sheets open that registered
//   SNMPVersion       REG_DWORD  setting 8214
//   BidiLink          (read)     a first 16-bit value of 1 shows the link
// REG_SZ values are written with their terminator.
//
// A document sheet registers when it opens and lowers the counter when it
// closes, both only while the status monitor is enabled:
//   open  (after its settings are loaded):  smon_OpenSheet
//   close (first thing when destroyed):     smon_CloseSheet
#pragma once

#include "common/ddd/ddd.h"
#include "win32.h"

#define IDS_SMON_POLLING    5325
#define IDS_SMON_PROGRAM    5326
#define IDS_SMON_LAUNCH_ERR 5327
#define IDS_SMON_CAPTION    265 // the sheet's own name (UI_SHEET_CAPTION)
#define SMON_CAP_NONE       50   // capability bit: the model has no status monitor
#define SMON_FUNCID_ENABLED 5199
#define SMON_HELP_CONTEXT   1300

// Results of smon_QueryValue.
#define SMON_QUERY_OK      1
#define SMON_QUERY_NO_NAME 2 // the printer's data holds no key name
#define SMON_QUERY_MISSING 3 // the key or the value is missing

typedef struct _SMONREGINFO SMONREGINFO;

// Setting 5199 is on and the model lacks capability bit 50.
BOOL smon_IsEnabled(DDDSET* set, BYTE* devmode, BYTE* devData);
// The registration's values of the settings, file names, help file and
// polling interval, with the stored reference counter (0 when none).
BOOL smon_BuildRegInfo(HANDLE printer, DDDSET* set, const BYTE* devmode, const BYTE* devData,
                       SMONREGINFO** info);
// Adds n to the record's reference counter (never below 0).
void smon_AddReference(SMONREGINFO* info, LONG n);
// The record's reference counter.
DWORD smon_GetReferenceCount(const SMONREGINFO* info);
// Writes every value (storing the key name first when the printer has
// none); TRUE when all were written. The strings stop at the first failure.
BOOL smon_WriteRegInfo(HANDLE printer, DDDSET* set, const SMONREGINFO* info);
void smon_FreeRegInfo(SMONREGINFO* info);
// One value of the key into a new buffer (GlobalFree): SMON_QUERY_*.
int smon_QueryValue(HANDLE printer, BYTE** data, DWORD* size, LPCWSTR name);
// Writes one value, creating the key and, when the printer has no key name,
// storing one first. TRUE when written.
BOOL smon_SetValue(HANDLE printer, DDDSET* set, const void* data, DWORD size, DWORD type,
                   LPCWSTR name);
// Lowers ReferenceCounter by one (its low 16 bits; missing counts as 0),
// never below 0.
void smon_DecrementRefCount(HANDLE printer, DDDSET* set);
// Starts the status-monitor program with the printer's name in quotes (and
// " -u" when asked): 1 started; 0 after a warning box owned by the window.
LONG smon_Launch(HANDLE printer, HWND window, BOOL unregister);

// A document sheet opens: when enabled, registers with the counter one
// higher and starts the program. TRUE when it registered.
BOOL smon_OpenSheet(HANDLE printer, DDDSET* set, BYTE* devmode, BYTE* devData, HWND window);
// A document sheet closes: when enabled, lowers the counter.
void smon_CloseSheet(HANDLE printer, DDDSET* set, BYTE* devmode, BYTE* devData);
