// The attribute walk behind pjl_BuildJobAttributes: the bounded text it
// writes into, its context (one output's record, the model's data files and
// capabilities, the job-language library while the walk runs) and the steps
// the graphics library and the tests reach one by one.
#pragma once

#include "common/ddd/ddd.h"
#include "common/ddd/ddd_services.h"
#include "pjl_attr.h"
#include "win32.h"

// A bounded text under construction: every append fails (-1) rather than
// write past the allocation.
typedef struct _PJLTEXT {
    char* data;
    DWORD capacity;
    DWORD length;
} PJLTEXT;

int pjl_AppendBytes(PJLTEXT* text, const char* bytes, DWORD count);
// A wide text in UTF-8.
int pjl_AppendText(PJLTEXT* text, LPCWSTR wide);
// An ANSI text in UTF-8; -340 when it cannot be converted.
int pjl_CopyValue(PJLTEXT* text, const char* ansi);

// What the attribute walk of one header carries: the output's record, the
// model's data files and capabilities, and the job-language library, loaded
// on its first use in the header and released by pjl_ReleaseLibrary when
// the walk ends.
typedef struct _PJLATTRCTX {
    PJLJOBATTRCTX* job;
    DDDFILE* main;
    DDDFILE* chained;
    DWORD capabilities[DDD_CAP_WORDS];
    HMODULE library;
} PJLATTRCTX;

// Sets a walk context up for one output's record: FALSE without the record,
// its devmode or device data or the main data file.
BOOL pjl_BeginWalk(PJLATTRCTX* ctx, DDDFILE* main, DDDFILE* chained, PJLJOBATTRCTX* job);
void pjl_ReleaseLibrary(PJLATTRCTX* ctx);

BOOL pjl_HasCap(const PJLATTRCTX* ctx, DWORD test);
// An item of the record's devmode and device data: its number (0 when it
// cannot be read), or its text when it ends inside its field (else null).
DWORD pjl_ItemValue(PJLATTRCTX* ctx, WORD funcId);
LPCWSTR pjl_ItemString(PJLATTRCTX* ctx, WORD funcId);
// Reads one item for a writer or a condition: 1 with its type, size and
// value, -410 when the item library does not know it, else -210.
int pjl_ReadItem(PJLATTRCTX* ctx, WORD funcId, WORD* type, DWORD* size, ULONG_PTR* value);

// A job attribute record's conditions against the job's items, joined by
// their connectors: 1 the record applies, 0 it does not, or a negative
// code (-160 unknown comparison, -170/-175 a type or comparison that
// cannot be compared, -210/-410 an item that cannot be read, -230 a size
// that does not suit its type, -420 an item of another type, -450 an
// unknown connector).
int pjl_EvalConditions(PJLATTRCTX* ctx, const DDDCONDLIST* list);

// The key text followed by the value of a FuncID (its own formatting, or
// the generic one by the item's type): the length appended, 0 when the
// value is empty (nothing is written), or a negative code.
int pjl_FormatAttr(PJLATTRCTX* ctx, LPCWSTR keyword, WORD funcId, PJLTEXT* text);

// The job-language library: an outside library named by the data file
// (file entry 3) that composes the N-up, host-address, job-owner and
// host-name attributes. Each entry point fills an ANSI text into the
// buffer it is given and returns non-zero on success.
#define PJL_LIBRARY_FILE 3
typedef BOOL(WINAPI* PJL_NUPFN)(WORD layout, LPSTR text, DWORD* size, DWORD* word);
typedef BOOL(WINAPI* PJL_HOSTADDRESSFN)(LPSTR text, DWORD* size, DWORD* word);
typedef BOOL(WINAPI* PJL_OWNERFROMINPUTFN)(WORD mode, LPCSTR owner, WORD layout, WORD tray, LPSTR text,
                                           DWORD* size, DWORD* word);
typedef BOOL(WINAPI* PJL_OWNERFROMUSERFN)(WORD mode, WORD layout, WORD tray, LPSTR text, DWORD* size,
                                          DWORD* word);
typedef BOOL(WINAPI* PJL_HOSTNAMEFN)(DWORD kind, LPSTR text, DWORD* size, void* reserved, DWORD* word);

// The library's lines at the built-in attributes' place, each ended by LF:
// the N-up line (capability bit 2), the host-address line (bit 3), the job
// owner (FuncID 5203 = 1) and the host name (bit 21). Their total length,
// or -510 when the library, an entry point or a call fails (a missing
// host address only drops its line), or an item read's code.
int pjl_WriteLibraryLines(PJLTEXT* text, PJLATTRCTX* ctx);
// The paper-source code handed to the owner call: 1 with *code set, or an
// item read's code.
int pjl_GetTrayCode(PJLATTRCTX* ctx, WORD* code);

// The header text of one output into a bounded text: its length or a
// negative code (-310 when the text is full). pjl_BuildJobAttributes is
// this over a slot's text area.
LONG pjl_WriteJobHeader(PJLATTRCTX* ctx, PJLTEXT* text);
