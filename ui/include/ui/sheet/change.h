// Changing a setting from a control: the constraint-checked change with its
// checks, resolutions and commit, the derived settings, and the page's
// defaults.
#pragma once

#include "common/ddd/cst.h"
#include "ui/sheet/controls.h"
#include "ui/sheet/dispatch.h"

// Results of ctl_ChangeValue.
#define CTL_CHANGED   1
#define CTL_REFUSED   2
#define CTL_UNCHANGED 3

// Changes the setting of a record's value entry: 1 changed (*changed a new
// zero-terminated list of every setting changed, GlobalFree), 2 refused or
// cancelled, 3 the value equals the current one, -1 failure.
LONG ctl_ChangeValue(PAGECTX* context, const CTRLINFO* record, RTENTRY* entry, WORD type,
                     const void* value, WORD** changed);

// The constraint-checked change (mode 0 a control, 1 the defaults action;
// a null value runs the check without a new value): 1 failure, 3 nothing
// else changed, 4 changed (*changed the list), 9 passed, 10 cancelled by
// the user, 11 a conflict.
WORD cnf_SetValueChecked(HWND page, const DWORD* caps, int mode, DDDSET* set, void* devmode,
                         void* devData, WORD settingId, WORD type, const void* value,
                         WORD** changed, CSTSTATE* state);

// Resets the settings of the page's records that have a control and may be
// reset to their defaults; *ids a new zero-terminated list of those done
// (GlobalFree), *count their number. FALSE on failure.
BOOL page_ResetToDefaults(PAGECTX* context, const CTRLINFO* records, DWORD count, WORD** ids,
                          DWORD* done);

// ---- The steps of the constraint-checked change -------------------------

#include "ui/util/cnf.h"

// Check flags of a setting: the alternate flags when a new value is given
// and they lack flag 2 (CNF_RESOLVE_ALT_PLAIN), else the check flags.
// A setting without a row has 4 and alternate 2.
#define CNF_RESOLVE_ALT_PLAIN 0x02
#define CNF_RESOLVE_EDIT      0x08 // the check needs the edit that shows the setting
typedef struct _RESOLVEKIND {
    WORD id;
    WORD flags;
    WORD alternate;
} RESOLVEKIND;
// The table, ended by a row of setting id 0.
const RESOLVEKIND* cnf_GetResolveKindTable(void);
WORD cnf_GetResolveKind(WORD settingId, BOOL withValue);

// 3 the new value equals the current one (not for settings 263 and 266),
// 9 go on, 1 the current value cannot be read.
WORD cnf_PreCheck(const CHECKCTX* context, const VALUECHANGE* change);
// Check, resolution and commit: 1, 3, 4 (*changed a new zero-terminated
// list of every setting changed, sized to it, GlobalFree), 10 or 11; a
// result of 2 on the way becomes 1.
WORD cnf_ChangeValue(HWND page, const CHECKCTX* context, const VALUECHANGE* change, int mode,
                     WORD** changed, CSTSTATE* state);
// The edit record (kind 4) of the page's control set that shows the
// setting: in mode 1 any edit listing it, else one whose current setting
// it is. Fills range's controlFlags (RANGE_NO_EDIT when there is none)
// and decimals; the record or null.
const CTRLINFO* cnf_FindControlOfItem(HWND page, WORD settingId, int mode, RANGEINFO* range);
// The check of the flags (cnf_CheckByKind), after noting the sheet's unit
// and the edit that shows the setting for flag 8.
WORD cnf_Check(HWND page, const CHECKCTX* context, const VALUECHANGE* change, WORD flags, int mode,
               WORD* resolveType, RANGEINFO* range);
// Resolution types: 1 automatic, 2 the range message (then 3, or 1 without
// a range), 3 the notice of string 427 (then 10), 4 automatic and then the
// paper-fit check; any other 3.
WORD cnf_Resolve(HWND page, const CHECKCTX* context, const VALUECHANGE* change, WORD type,
                 const RANGEINFO* range, const RESOLVEINFO* info, const CSTSTATE* state);
// Writes the value (when given), the state's rule lists and the value
// entries of info, adding each id to the list (inline room
// CST_ROOM_CHANGED): 4 changed, 3 nothing, 1 a failed write or rule.
WORD cnf_Commit(const CHECKCTX* context, const VALUECHANGE* change, const CSTSTATE* state,
                const RESOLVEINFO* info, WORD** changed, WORD* changedCount);
// After a change of setting 7 or 295: the binding code 267 (from 295, 7,
// 325) and the staple and punch codes 320 (from 326) and 341 (from 344),
// with the change's value in place of the stored one. 4 written (the ids
// added), 3 another setting, 1 a failed read or write.
WORD cnf_UpdateDerived(const CHECKCTX* context, const VALUECHANGE* change, WORD** changed,
                       WORD* changedCount);
// Frees the two texts, each entry's value and the entries, and clears the
// record. Every one is a GlobalAlloc block of its own; the value block of a
// type 6 entry holds the string pointer and, after it, the string itself.
void cnf_FreeResolveInfo(RESOLVEINFO* info);

// The setting's default through the constraint-checked change (mode 1);
// TRUE when it counts as done.
BOOL ctl_SetItemDefault(HWND page, const DWORD* caps, DDDSET* set, void* devmode, void* devData,
                        WORD settingId);
// A new copy (GlobalFree) of a value entry of type 2 holding value; FALSE
// and no copy for any other type.
BOOL val_CloneWithValue(const VALENTRY* entry, ULONG_PTR value, VALENTRY** copy);
