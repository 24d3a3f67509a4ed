// The settings list tab (page 13) and the note dialog it opens (page 4):
// a list of settings whose value is chosen in a combo box below it, a
// numeric field shown for one of them, the protected-text pair that must
// not be left empty, the buttons to the note and About dialogs, and the
// page's Defaults button. The Defaults rule (ctl_ResetListedDefaults) is
// shared with the job detail dialogs.
#pragma once

#include "ui/sheet/controls.h"
#include "ui/sheet/dispatch.h"

// Control ids of page 13 that its handlers reach.
#define SLIST_ID_LIST          3300 // the settings (kind 2)
#define SLIST_ID_LIST_LABEL    3301
#define SLIST_ID_VALUES        3303 // the values of the chosen setting (kind 1)
#define SLIST_ID_VALUES_LABEL  3304
#define SLIST_ID_NOTE_1321     3302 // shown only while setting 1321 is chosen
#define SLIST_ID_NUMBER_LABEL  3305
#define SLIST_ID_VALUE_AREA    3309 // hidden while setting 1854 is chosen
#define SLIST_ID_NAME          3310 // the chosen setting's value name (kind 11)
#define SLIST_ID_NUMBER        1010 // setting 11
#define SLIST_ID_NUMBER_SPIN   1760
#define SLIST_ID_NUMBER_RANGE  1185
#define SLIST_ID_PROTECT       3292 // check box, setting 5146
#define SLIST_ID_PROTECT_LABEL 3293
#define SLIST_ID_PROTECT_TEXT  3294 // edit, setting 5147
#define SLIST_ID_DETAILS       3311 // opens page 4
#define SLIST_ID_ABOUT         3312 // opens page 8
#define SLIST_ID_DEFAULTS      1090
// Page 4's note.
#define SLIST_ID_NOTE 1315

// The setting id of the current value entry of list 3300; FALSE (and 0)
// when the list has none.
BOOL page_GetSelectedSetting(PAGECTX* context, WORD* settingId);
// 0 when field 3294 is enabled and empty, 1 otherwise.
LONG page_CheckProtectedText(PAGECTX* context);
// The warning of an empty protected text (message 739 under caption 265).
void page_WarnProtectedText(PAGECTX* context);
// The Defaults rule of a page whose sheet may not change every setting:
// with permission the button's normal Defaults action runs; without it the
// listed settings (ended by 0) are reset to their driver-data defaults and
// the page is marked changed. 1 when a reset failed, else 0 (or the
// action's answer).
LONG ctl_ResetListedDefaults(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                             const CTRLINFO* record, const void* extra, const WORD* ids);
// Reads an edit's text as a whole number (at most the format's character
// count, an optional sign and 1-10 digits): 0 when it parses and equals
// the record's current stored value (*value the number), else 1.
LONG ctl_ReadTypedNumber(const EDITFMT* format, LONG* value, HWND page, const CTRLINFO* record);

// Own handlers of page 13.
LONG ctl_SettingListProc(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                         const CTRLINFO* record, const void* extra);
LONG ctl_SettingValueComboProc(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                               const CTRLINFO* record, const void* extra);
LONG ctl_SettingNumberEditProc(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                               const CTRLINFO* record, const void* extra);
LONG ctl_ProtectedTextEditProc(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                               const CTRLINFO* record, const void* extra);
LONG ctl_SubDialogButtonProc(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                             const CTRLINFO* record, const void* extra);
LONG ctl_AboutButtonProc(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                         const CTRLINFO* record, const void* extra);
LONG ctl_PageDefaultsButtonProc(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                                const CTRLINFO* record, const void* extra);
