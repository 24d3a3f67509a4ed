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
