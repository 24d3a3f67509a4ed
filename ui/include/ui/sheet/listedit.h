// List, combo and edit controls: the kind handlers of the controls that
// carry most settings of the pages, the edit's reading, checking and
// showing of values, and the stepping of a list's value by a picture click.
#pragma once

#include "ui/sheet/controls.h"
#include "ui/sheet/dispatch.h"

// Kind handlers (kinds 1, 2 and 4).
LONG ctl_ComboProc(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                   const CTRLINFO* record, const void* extra);
LONG ctl_ListProc(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                  const CTRLINFO* record, const void* extra);
LONG ctl_EditProc(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                  const CTRLINFO* record, const void* extra);

// The sheet's own copy of an edit's format (created at first use, kept
// with the control's scratch record): what a page adjusts at run time.
EDITFMT* ctl_GetSheetEditFormat(PAGECTX* context, const CTRLINFO* record,
                                const EDITFMT* format);

// The edit check: 3 a disabled control, 2 refused, -1 failure, else the
// change's result (1 changed, 3 equal to the stored value).
LONG ctl_EditCheck(PAGECTX* context, UINT message, const CTRLINFO* record, const EDITFMT* format,
                   BOOL full);
// Reads and parses the edit's text without unit or scale conversion: 0
// accepted (numeric: *value the number; free text: *text a new buffer the
// caller frees with GlobalFree), -2 refused (numeric: one above the range's
// highest in its shown form), -1 failure.
LONG ctl_ReadEditValue(PAGECTX* context, const CTRLINFO* record, LONG* value, LPWSTR* text,
                       const EDITFMT* format, BOOL full);
// Shows the stored value in the control; FALSE on failure.
BOOL ctl_ShowEditValue(PAGECTX* context, const CTRLINFO* record, const EDITFMT* format);
// Length settings between stored (0.1 mm) and shown form (direction 1 shown
// to stored, 2 stored to shown); adjusts the decimals of the (per-sheet)
// format. 1 for a length setting, 0 when the value passes unchanged.
LONG units_ItemToDisplay(HWND page, int direction, WORD settingId, WORD type, const void* value,
                         LONG* out, EDITFMT* format);

// Message 2532: steps the record's setting to its next allowed value.
// 1 done or nothing to do, 0 not possible.
LONG ctl_CycleValue(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                    const CTRLINFO* record);
