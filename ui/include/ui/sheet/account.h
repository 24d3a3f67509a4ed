// The job type and account pages of the device sheet: the tab (page 5),
// its variant on models with the accounting dialog (page 46) and that
// dialog (page 47). The user and code fields follow the job type list and
// the account mode; the mode's second settings belong to the user, so a
// user who may not change the printer's settings still edits them.
#pragma once

#include "ui/sheet/dispatch.h"
#include "ui/sheet/units_ctl.h"

// One row of a field table: in this account mode, with the selector
// setting holding this job type, the field shows this setting.
typedef struct _ACCTFIELDROW {
    BYTE mode;
    WORD selector; // the job type setting of the mode
    WORD jobType;
    WORD field;
} ACCTFIELDROW;

// The user and code field tables (four rows each).
extern const ACCTFIELDROW kAcctUserFields[4];
extern const ACCTFIELDROW kAcctCodeFields[4];

// Picks the field of a job type and mode: PSEUDO_SETTING_CLEAR (no field)
// when no row matches, or for job type 0 on models without capability
// mask 0x1000000; a code field on models with capability mask 0x40000000
// becomes its encoded form (5148 -> 5161, 5152 -> 5160, *encoded TRUE).
// The rule shows the field while list 1061 holds the job type (a field of
// none is never shown). FALSE for missing arguments.
BOOL acct_PickField(const ACCTFIELDROW* table, DWORD rows, WORD* setting, SELECTORSHOW* rule,
                    const UISTATE* ui, WORD jobType, BYTE mode, LONG labelId, BOOL* encoded);
// The account mode (5163, 0 or 1) and the value of the mode's radio
// setting (5164 in mode 0, 5165 in mode 1). FALSE when either cannot be
// read.
BOOL acct_GetModeValue(PAGECTX* context, BYTE* mode, BYTE* value);
// The user field's default text: the logged-on user's name, "UnknownUser"
// when the name breaks the rule, cut to `limit` ANSI bytes without
// splitting a double-byte character. A new text (GlobalFree); null when
// memory runs out.
LPWSTR acct_UserDefault(DWORD limit, const struct _TEXTRULE* rule);

// Own handlers of the pages' controls.
LONG ctl_AccountUserEditProc(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                             const CTRLINFO* record, const void* extra);
LONG ctl_AccountCodeEditProc(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                             const CTRLINFO* record, const void* extra);
LONG ctl_AccountDefaultsButtonProc(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                                   const CTRLINFO* record, const void* extra);
LONG ctl_AdminListCheckProc(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                            const CTRLINFO* record, const void* extra);
LONG ctl_AccountDetailsButtonProc(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                                  const CTRLINFO* record, const void* extra);
LONG ctl_AccountModeFieldProc(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                              const CTRLINFO* record, const void* extra);
LONG page_AccountDetailsProc(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                             const CTRLINFO* record, const void* extra);
