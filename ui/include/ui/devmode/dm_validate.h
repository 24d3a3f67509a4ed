// Whole-settings passes: the defaults validation loop, the reconciliation
// of a devmode that came from outside, the custom-paper warning and the
// finisher rule.
#pragma once

#include "common/ddd/ddd.h"
#include "win32.h"

struct _UISTATE;

#define DM_REPEAT_ENTRIES 100
typedef struct _DMREPEAT {
    WORD id;
    DWORD repeated;
} DMREPEAT;

// A zeroed table of DM_REPEAT_ENTRIES entries (GlobalFree), or null.
DMREPEAT* dm_AllocRepeatTable(void);
// One pass: 1 consistent, 2 a conflict to resolve (*lastConflict names it),
// -1 error (a conflict that keeps coming back has been shown).
int dm_ValidateDefaults(HMODULE module, const struct _UISTATE* ui, DDDSET* set, void* devmode,
                        void* devData, LPWSTR* text, HWND owner, DMREPEAT* table,
                        WORD* lastConflict);
// 4 settings changed and *text lists them, 3 nothing to report, 1 error,
// 0 or 2 the finisher rule fails.
int dm_ReconcileSettings(BOOL matchForms, HMODULE module, HANDLE printer, DDDSET* set,
                         void* devmode, void* devData, DWORD options, LPWSTR* text);
// 11 the custom paper does not fit (*text the warning), 12 it fits, 1 otherwise.
int dm_CheckCustomPaperWarning(HMODULE module, const struct _UISTATE* ui, DDDSET* set,
                               void* devmode, void* devData, DWORD option, LPWSTR* text);
BOOL dm_CheckFinisherRule(DDDSET* set, void* devmode, void* devData);
