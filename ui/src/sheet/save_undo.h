// What a sheet's save may overwrite, kept as it was before the save writes:
// every value of the printer's per-user key, and the chunked blobs and
// single values of the printer's data the save names. A save writes
// several stores one after the other (the user's settings record and its
// secret, the extended settings, the device data); when one write fails,
// sheet_UndoRestore puts every kept store back, so the next job reads the
// settings of before whole instead of some of each save.
#pragma once

#include "common/ddd/ddd.h"
#include "win32.h"

typedef struct _SAVEUNDO SAVEUNDO;

// Keeps the values of the printer's per-user key (none when the printer
// has no id yet). Null when the key's values cannot be read or there is no
// memory: the save must not start then.
SAVEUNDO* sheet_UndoBegin(HANDLE printer, DDDSET* set);
// Keeps a chunked blob of the printer's data (its chunks "<prefix>n" and
// its size value `sizeName`), or that there is none. FALSE when it cannot
// be read.
BOOL sheet_UndoKeepBlob(SAVEUNDO* undo, HANDLE printer, LPCWSTR prefix, LPCWSTR sizeName);
// Keeps one printer-data value of `key`, or that there is none.
BOOL sheet_UndoKeepValue(SAVEUNDO* undo, HANDLE printer, LPCWSTR key, LPCWSTR name);
// Puts every kept store back where it now differs: the per-user key's
// values as they were (values the save added are deleted), each blob and
// value as it was. TRUE when all went back.
BOOL sheet_UndoRestore(SAVEUNDO* undo);
// Frees the record (null is fine), wiping what it kept first.
void sheet_UndoEnd(SAVEUNDO* undo);
