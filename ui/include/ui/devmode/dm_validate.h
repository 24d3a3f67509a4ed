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
// One pass over the items of the twelve groups with the rules of their
// current values (ui gives the printer): 1 consistent, 2 a conflict to
// resolve (*lastConflict names it), -1 error. A conflict reported for the
// same item twice running enters the table; when the table's items are the
// only conflicts left, the first is shown ("DDMID = 0x<id>" and string 389,
// caption "Default Set Err") and the pass gives -1. *text, when set, is
// freed where a repeated conflict is passed over.
int dm_ValidateDefaults(HMODULE module, const struct _UISTATE* ui, DDDSET* set, void* devmode,
                        void* devData, LPWSTR* text, HWND owner, DMREPEAT* table,
                        WORD* lastConflict);
// Corrects a devmode that came from outside: an unknown paper becomes the
// model's default, the item rules are applied, the finishing codes 267,
// 320 and 341 follow their positions, item 334 falls back to 0 where the
// configuration does not keep it. 4 settings changed and *text (a new
// text) lists them, framed by the string frameId (-3: the lines alone)
// with the text options (CNF_TEXT_*); 3 nothing to report; 1 error; 0 or 2
// the finisher rule fails (nothing is listed or applied).
int dm_ReconcileSettings(BOOL matchForms, HMODULE module, HANDLE printer, DDDSET* set,
                         void* devmode, void* devData, LONG frameId, DWORD options, LPWSTR* text,
                         const struct _UISTATE* ui);
// 11 the custom paper does not fit (*text the warning, a new text at its
// own length), 12 it fits, 1 otherwise.
int dm_CheckCustomPaperWarning(HMODULE module, const struct _UISTATE* ui, DDDSET* set,
                               void* devmode, void* devData, DWORD option, LPWSTR* text);
BOOL dm_CheckFinisherRule(DDDSET* set, void* devmode, void* devData);
