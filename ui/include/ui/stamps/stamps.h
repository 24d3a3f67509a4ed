// The names of a user's stamps for the stamp lists of the pages. The store
// itself (keys, built-in stamps, records) is common/printer/stamp.h's.
#pragma once

#include "common/ddd/ddd.h"
#include "common/printer/stamp.h"
#include "win32.h"

#define STAMP_BUFFER_SMALL 12 // the list does not fit the caller's buffer

// The names of the stored stamps as a double-zero-terminated list. Only
// 832-byte REG_BINARY values are stamps; each name is read from its record,
// at most 32 characters, and ends there. At most 32 names. *size (bytes) in:
// the buffer's room; out: the room the whole list needs. *count: the names.
// STAMP_OK; STAMP_BUFFER_SMALL when the list does not fit or no buffer is
// given; STAMP_REGISTRY on a registry error. Without a stamp key, the
// built-in names (stamp_ListBuiltinNames).
WORD stamp_EnumUserStamps(HANDLE printer, LPWSTR buffer, DWORD* count, DWORD* size, DDDSET* set);
// The six built-in names likewise: STAMP_OK and count 6 when they fit,
// STAMP_BUFFER_SMALL when not; without a buffer STAMP_OK and the size only.
WORD stamp_ListBuiltinNames(LPWSTR buffer, DWORD* count, DWORD* size);

// ---- The stamp store (results STAMP_*) -------------------------------------

// The built-in of that name: STAMP_OK and the record, STAMP_NO_KEY when the
// name is not a built-in, STAMP_FAILED for null arguments.
WORD stamp_FindBuiltin(LPCWSTR name, STAMPREC* record);
// The stored stamp of that name (or, with builtinOnly, the built-in); no
// name, or a built-in name not found, gives the default stamp. STAMP_OK,
// STAMP_FAILED (a named stamp not stored), STAMP_NO_KEY, STAMP_REGISTRY.
WORD stamp_Get(HANDLE printer, LPCWSTR name, STAMPREC* record, BOOL builtinOnly, DDDSET* set);
// Stores the record under its own name. STAMP_OK, STAMP_LIMIT, STAMP_NO_KEY,
// STAMP_REGISTRY, STAMP_WRITE_FAILED, STAMP_FAILED.
WORD stamp_Write(HANDLE printer, const STAMPREC* record, DDDSET* set);
// STAMP_OK, STAMP_BUILTIN_NAME, STAMP_NO_KEY, STAMP_DELETE_FAILED, STAMP_FAILED.
WORD stamp_Delete(HANDLE printer, LPCWSTR name, DDDSET* set);
// The stored stamp of the record's name against the record: STAMP_OK
// equal, STAMP_NOT_STORED, STAMP_DIFFERS, STAMP_NO_KEY, STAMP_REGISTRY,
// STAMP_FAILED. Quality, scale and path are not compared.
WORD stamp_Compare(HANDLE printer, const STAMPREC* record, DDDSET* set);

#define STAMP_NOT_STORED    6
#define STAMP_DIFFERS       7
#define STAMP_WRITE_FAILED  10
#define STAMP_DELETE_FAILED 11

// The process token is in the built-in Administrators group.
BOOL os_IsAdministrator(void);

// ---- The chosen stamp as document settings ---------------------------------

struct _PAGECTX;
// A zeroed record filled from the eleven stamp settings; FALSE when one
// cannot be read.
BOOL stamp_FromSettings(const BYTE* devmode, const BYTE* devData, STAMPREC* record);
// Mode 0: no stamp chosen (the default stamp's look, empty name and text);
// 1: the stored or built-in stamp of that name; 2: built-ins only. 0 done,
// -3 the stamp cannot be had, -1 a setting could not be written.
int stamp_ToSettings(HANDLE printer, DDDSET* set, BYTE* devmode, BYTE* devData, int mode,
                     LPCWSTR name);
// The consistency check of the chosen stamp against the store (page
// initialisation and a favourite applied): offers to store an unknown
// stamp, or to overwrite or reload a stored one that differs.
void stamp_CheckCurrent(struct _PAGECTX* context, HWND window);
