// Stamps (texts printed over each page) kept in the current user's registry
// under the printer's per-user key, and the six built-in stamps whose texts
// and fonts come from the resource file.
//
// Keys (HKEY_CURRENT_USER, below the per-user key of common/printer/usr.h):
//   Stamps          one REG_BINARY value per stamp, named by the stamp's name,
//                   data the 832-byte STAMPREC; at most 32 stamps, the
//                   built-in ones included. On first use it is seeded from
//                   the machine-wide default tree (HKEY_LOCAL_MACHINE, data
//                   file string table 30 + "Stamps") when that exists, else
//                   with the six built-in stamps.
//   Stamps\Others   "Stamp Version", REG_SZ "0.01" stored as its four
//                   characters (8 bytes) without terminator.
#pragma once

#include "common/ddd/ddd.h"
#include "win32.h"

#define STAMP_RECORD_SIZE   832
#define STAMP_NAME_CHARS    33 // with the terminator
#define STAMP_TEXT_CHARS    65
#define STAMP_MAX_COUNT     32
#define STAMP_BUILTIN_COUNT 6

// Results (16-bit codes).
#define STAMP_OK            1
#define STAMP_NAME_TAKEN    2
#define STAMP_BUILTIN_NAME  3
#define STAMP_LIMIT         4  // 32 stamps stored
#define STAMP_NO_KEY        8  // the stamp key is unavailable
#define STAMP_REGISTRY      9  // a registry error while walking the stamps
#define STAMP_INIT_FAILED   10 // the keys could not be initialised
#define STAMP_TAKEN_TEXT    15 // mode 1: taken by a stamp with a text
#define STAMP_TAKEN_NOTEXT  16 // mode 2: taken by a stamp without a text
#define STAMP_BUILTIN_MODE1 17 // mode 1: a built-in name
#define STAMP_FAILED        99 // bad argument, no printer id or path, not found, no memory

// Selectors of the key paths.
#define STAMP_KEY_STAMPS 0 // "Stamps"
#define STAMP_KEY_OTHERS 1 // "Stamps\Others"

// The stamp record (registry format). The numbers at 196-212 and 308 belong
// to the stamp pages and the stamp drawing; the built-in stamps set them as
// commented.
typedef struct _STAMPREC {
    WCHAR name[STAMP_NAME_CHARS]; // 0
    WCHAR text[STAMP_TEXT_CHARS]; // 66
    DWORD value196;               // 13311 (0x33FF)
    WORD value200;                // 1
    WORD zero202;
    DWORD value204; // 0 or 1
    WORD value208;  // 0, 1 or 2
    WORD value210;  // 514 or 769
    DWORD value212; // 0
    LOGFONTW font;  // 216
    WORD value308;  // 1000
    BYTE zero310[522];
} STAMPREC;
static_assert(sizeof(STAMPREC) == STAMP_RECORD_SIZE);
static_assert(offsetof(STAMPREC, text) == 66);
static_assert(offsetof(STAMPREC, value196) == 196);
static_assert(offsetof(STAMPREC, value200) == 200);
static_assert(offsetof(STAMPREC, value204) == 204);
static_assert(offsetof(STAMPREC, value208) == 208);
static_assert(offsetof(STAMPREC, value210) == 210);
static_assert(offsetof(STAMPREC, value212) == 212);
static_assert(offsetof(STAMPREC, font) == 216);
static_assert(offsetof(STAMPREC, value308) == 308);
static_assert(offsetof(STAMPREC, zero310) == 310);

// The user's key path of a selector (a buffer of USR_KEY_CHARS characters);
// a printer without an id gets one. FALSE for another selector, when no id
// can be had or the base path is missing.
BOOL stamp_BuildKeyPath(HANDLE printer, DDDSET* set, LPWSTR path, int selector);
// The machine-wide default path of a selector as a new string (global
// heap). STAMP_OK, or STAMP_FAILED.
WORD stamp_BuildDefaultPath(DDDSET* set, LPWSTR* path, int selector);
// Opens the user's "Stamps" key, seeding it on first use. STAMP_OK (the key
// in *key, closed by the caller), STAMP_NO_KEY or STAMP_FAILED.
WORD stamp_OpenKey(HKEY* key, HANDLE printer, DDDSET* set);
// Creates both user keys with the version value and the six built-in
// stamps. STAMP_OK (the open "Stamps" key in *key), STAMP_INIT_FAILED (no
// key left behind) or STAMP_FAILED.
WORD stamp_CreateKeys(HKEY* key, HANDLE printer, DDDSET* set);
// One stored stamp met by stamp_WalkRecords: the value's name and its record
// (name and text terminated within their fields). FALSE ends the walk.
typedef BOOL (*STAMPVISIT)(void* context, LPCWSTR valueName, const STAMPREC* record);
// Walks the stamps of an open "Stamps" key. Only REG_BINARY values of exactly
// STAMP_RECORD_SIZE bytes are stamps; any other value (a shorter or longer
// binary, a value name longer than 65 characters, another type) is passed
// over, so one damaged value neither hides the others nor counts against the
// limit. *count: the stamps met (the one that ended the walk included);
// visit may be null. STAMP_OK, or STAMP_REGISTRY on any error but the end.
WORD stamp_WalkRecords(HKEY key, WORD* count, STAMPVISIT visit, void* context);
// The same with a callable taking (LPCWSTR valueName, const STAMPREC&) and
// answering whether to go on.
template <class Visit> WORD stamp_Walk(HKEY key, WORD* count, Visit&& visit) {
    return stamp_WalkRecords(
        key, count,
        [](void* context, LPCWSTR valueName, const STAMPREC* record) -> BOOL {
            return (*static_cast<Visit*>(context))(valueName, *record) ? TRUE : FALSE;
        },
        &visit);
}

// The number of stamps (832-byte REG_BINARY values) under "Stamps". STAMP_OK,
// STAMP_REGISTRY, the code of stamp_OpenKey, or STAMP_FAILED for a null
// out-pointer.
WORD stamp_Count(HANDLE printer, WORD* count, DDDSET* set);
// Whether a stored stamp's own name equals the name (case-sensitive):
// STAMP_OK found, STAMP_BUILTIN_NAME, STAMP_NO_KEY, STAMP_REGISTRY, or
// STAMP_FAILED (not found, null name, out of memory).
WORD stamp_Find(HANDLE printer, LPCWSTR name, DDDSET* set);
// Checks a name before a stamp is stored under it. Mode 1: a bitmap stamp
// is stored, 2: a text stamp, 0: a test only. A null name gives STAMP_OK.
WORD stamp_CheckName(HANDLE printer, LPCWSTR name, DDDSET* set, int mode);
// The name equals, case-sensitively, one of the six built-in names.
BOOL stamp_IsBuiltinName(LPCWSTR name);
// Row 0-5 of the built-in table; FALSE for another row or null record.
BOOL stamp_LoadBuiltin(STAMPREC* record, int row);
BOOL stamp_LoadFont(LOGFONTW* font, int row);
// The default stamp: the look a stamp setting has when no stamp is named or
// the named one is not found. FALSE for a null record.
BOOL stamp_LoadDefault(STAMPREC* record);
// The default stamp font (also the default of the 92-byte font items).
BOOL stamp_LoadDefaultFont(LOGFONTW* font);
// Copies every value and, recursively, every subkey of source into
// destination. FALSE at the first failure.
BOOL reg_CopyTree(HKEY destination, HKEY source);

// The interface library's names of three of them.
WORD stamp_CreateDefaults(HKEY* key, HANDLE printer, DDDSET* set);
WORD stamp_GetDefaultTreePath(DDDSET* set, LPWSTR* path, int selector);
WORD stamp_Read(HANDLE printer, LPCWSTR name, DDDSET* set);
