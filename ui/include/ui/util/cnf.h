// Applying the value entries a conflict resolution carries: the settings a
// special-items check decided to change along with the user's change.
#pragma once

#include "common/ddd/cst.h"
#include "win32.h"

// Results shared with the value-change pipeline.
#define CNF_ERROR     1
#define CNF_UNCHANGED 3 // nothing to do
#define CNF_CHANGED   4 // settings changed

// One value entry: the setting, its item type, the size of the value in
// bytes and the value (for type 6 a pointer to the string pointer).
typedef struct _RESOLVEENTRY {
    WORD funcId;
    WORD type;
    DWORD size;
    const void* value;
} RESOLVEENTRY;

// Writes each entry in order through item_SetFromValue and adds its id to
// the changed-id list (cst_AddId, inline room CST_ROOM_CHANGED). 4 when
// there was at least one entry, 3 for none; a failed write stops the walk
// with the write's error code, except that a code equal to 3 or 4 (which
// would read as a success) gives 1; 1 for missing arguments or when the
// list cannot grow. Entries written before a failure stay written.
WORD cnf_ApplyValueList(const CSTCONTEXT* context, WORD** changed, WORD* changedCount,
                        const RESOLVEENTRY* entries, DWORD count);

// ---- Checks of a proposed change and their resolution -------------------

struct _UISTATE;

// The settings a check works on, and what its messages need.
typedef struct _CHECKCTX {
    DDDSET* set;
    void* devmode; // a whole DRVDEVMODEEX
    void* devData; // a whole DEVDATA
    HANDLE printer;
    HMODULE module; // the resource module
    const struct _UISTATE* ui;
} CHECKCTX;

// One proposed change; for type 6 value points to the string pointer.
typedef struct _VALUECHANGE {
    WORD funcId;
    WORD type;
    const void* value;
} VALUECHANGE;

// Results of the checks (shared with the change path).
#define CNF_DECLINED  8
#define CNF_GO_ON     9
#define CNF_CANCELLED 10
#define CNF_CONFLICT  11
#define CNF_FIT_SPLIT 13
#define CNF_FIT_WHOLE 14

// Control flags of a range check (what shows the setting).
#define RANGE_CONVERTED 0x01 // the edit shows a converted value
#define RANGE_LENGTH    0x02 // the edit shows a length in the user's unit
#define RANGE_NO_EDIT   0x04 // no edit control shows the setting

// What the range check leaves for the range message; the caller fills
// controlFlags, unit and decimals before the check.
typedef struct _RANGEINFO {
    WCHAR title[128]; // empty: the setting's name
    LONG lowest;
    LONG highest;
    WORD type;
    BOOL whole;
    LONG divisor;
    DWORD controlFlags; // RANGE_*
    WORD unit;          // 1 inch
    DWORD decimals;
} RANGEINFO;

// Extra material of a special-items check for the resolution. The texts,
// the entry array and each entry's value are global blocks the record owns
// (for type 6 the value block holds the string pointer and the string).
typedef struct _RESOLVEINFO {
    LPWSTR conflictText; // appended to the conflicting settings
    LPWSTR changeText;   // appended to the settings that will change
    DWORD count;
    RESOLVEENTRY* entries;
} RESOLVEINFO;

// Check kinds (bits of the resolve-kind table's flags).
#define CNF_KIND_RULES    0x04
#define CNF_KIND_RANGE    0x08
#define CNF_KIND_STAMPS   0x10
#define CNF_KIND_SPECIAL  0x20
#define CNF_KIND_FIT      0x40
#define CNF_KIND_DERIVED  0x80

// 9, 3, 11 (the resolution type in *resolveType) or 1.
WORD cnf_CheckByKind(const CHECKCTX* context, const VALUECHANGE* change, WORD kind,
                     WORD* resolveType, RANGEINFO* range);
// 9 equal to the current value, 10 different, 1 unreadable.
WORD cnf_CheckItemValue(const CHECKCTX* context, const VALUECHANGE* change);
// 0 the resolution may run (info filled or empty), 1 or 2 it must not.
WORD cnf_CheckSpecialItems(const CHECKCTX* context, const VALUECHANGE* change,
                           RESOLVEINFO* info);
WORD cnf_AutoResolve(HWND page, const CHECKCTX* context, const VALUECHANGE* change,
                     LPCWSTR extraConflict, LPCWSTR extraChange, const CSTSTATE* state);
WORD cnf_CheckPaperFit(HWND page, const CHECKCTX* context, const VALUECHANGE* change);
// 0 fits or does not apply, 13, 14 (*related a new zero-terminated list,
// GlobalFree), 1.
WORD cnf_CheckCustomPaperFit(const CHECKCTX* context, const VALUECHANGE* change, WORD** related);
// which 1: the first list (rule records of type 7), 0: the second (type 8).
WORD cnf_ApplyConstraintList(int which, const CHECKCTX* context, WORD** changed,
                             WORD* changedCount, const WORD* entries, WORD count);
WORD cnf_WarnChanged(HWND page, const CHECKCTX* context, const VALUECHANGE* change,
                     const CSTSTATE* state);
// 0 go on, 8 declined, 1 error; count 0: ids is zero-terminated.
WORD cnf_ConfirmChanges(HWND page, const CHECKCTX* context, const WORD* ids, DWORD count);
void cnf_ShowConflictWarning(HWND page, const CHECKCTX* context, LONG divisor, BOOL whole,
                             WORD settingId, LPCWSTR title, WORD type, LONG lowest, LONG highest);
BOOL cnf_SyncItem266(const CHECKCTX* context);

// Text options of the setting lists.
#define CNF_TEXT_SIZES 0x01 // name the custom size range of input sources
// The lines of a list of settings with their current values, formatted into
// the frame string (-3: the lines alone); a new text (GlobalFree), an empty
// text for an empty list, null on failure.
LPWSTR cnf_FormatValueText(const CHECKCTX* context, const WORD* ids, LONG frameId, DWORD options);
// The paper-fit message of a form (16, 17 with the change; 18, 19 the
// related list only); a new text or null.
LPWSTR cnf_FormatConflictText(const CHECKCTX* context, int form, const VALUECHANGE* change,
                              const WORD* related, DWORD options);
// 0 a monitor or scanner RGB profile; -1 .. -7 as the header check fails.
LONG ui_CheckIccProfile(LPCSTR path);

#ifdef __cplusplus
// A changed-id list kept on its inline room until it grows (cst_AddId puts
// it on the global heap beyond CST_ROOM_CHANGED ids); freed with the list.
struct CnfChangedList {
    WORD room[CST_ROOM_CHANGED] = {};
    WORD* ids = room;
    WORD count = 0;

    CnfChangedList() = default;
    CnfChangedList(const CnfChangedList&) = delete;
    CnfChangedList& operator=(const CnfChangedList&) = delete;
    ~CnfChangedList() {
        if (ids != room) {
            GlobalFree(ids);
        }
    }
    bool Add(WORD id) { return cst_AddId(id, CST_ROOM_CHANGED, &ids, &count) == 0; }
    // The list closed with 0 in a block of its exact size (GlobalFree); null
    // when out of memory.
    WORD* Terminated() const {
        auto* out = static_cast<WORD*>(GlobalAlloc(GPTR, (SIZE_T(count) + 1) * sizeof(WORD)));
        for (WORD i = 0; out && i < count; ++i) {
            out[i] = ids[i];
        }
        return out;
    }
};
#endif
