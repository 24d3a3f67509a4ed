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
