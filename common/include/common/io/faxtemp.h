// The temporary files the interface library leaves for direct fax and job
// settings, and which of them the driver may delete.
//
// Each file is recorded under HKEY_CURRENT_USER as a REG_BINARY value
// "DFaxInfo_<n>" (n decimal, from 1) of one of two keys: the direct-fax key
// (<registry base 0>DirectFax\TempFile) and the settings key (<registry
// base 1>TempFile). The record, 532 bytes, little-endian:
//     0  262 wide characters  the file's path (zero-filled after its end)
//   524  u32                  the top-level window that owns the file
//   528  u32                  that window's instance handle
#pragma once

#include "win32.h"

#define FAXTEMP_RECORD_SIZE  532
#define FAXTEMP_PATH_CHARS   262
#define FAXTEMP_WINDOW       524
#define FAXTEMP_INSTANCE     528
#define FAXTEMP_VALUE_PREFIX u"DFaxInfo_"
#define FAXTEMP_DIRECTFAX_KEY u"DirectFax\\TempFile" // after registry base 0
#define FAXTEMP_SETTINGS_KEY  u"TempFile"            // after registry base 1

// A record as the driver handles it: the path always ends within its room.
typedef struct _FAXTEMPREC {
    WCHAR path[FAXTEMP_PATH_CHARS + 1];
    DWORD window;
    DWORD instance;
} FAXTEMPREC;

// TRUE when the value name begins with "DFaxInfo_" (case as written).
BOOL fax_IsInfoValueName(LPCWSTR name);
// The 532 bytes of a record; FALSE when the path does not fit its room.
BOOL fax_PackTempRecord(LPCWSTR path, DWORD window, DWORD instance, BYTE* out);
// A stored value read back; FALSE unless it is exactly 532 bytes with a
// path.
BOOL fax_UnpackTempRecord(const BYTE* data, DWORD size, FAXTEMPREC* record);
// The driver's own temporary files, the only ones it ever deletes by a
// path that came from a devmode or the registry: a temporary name of the
// graphics library ("QKP") or of the interface library ("QKF") in the
// temporary folder or its fallbacks, or one of the interface library's two
// old fixed names in the drive's root.
BOOL fax_IsOwnTempFile(LPCWSTR path);
