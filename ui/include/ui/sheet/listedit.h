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

// Message 2532's search: from the current option index of the setting
// (*current, -1 when the value is not in its list) the next index whose
// value state is 0, 4 or 9, wrapping from the last to the first, at most
// `count` steps (*next; the current index when none other is allowed).
// FALSE when the record's setting has no option list.
BOOL ctl_NextAllowedValue(HWND page, WORD settingId, const CTRLINFO* record, LONG count,
                          LONG* current, LONG* next);

// ---- List and combo boxes (kinds 1 and 2) -------------------------------
// Each step answers 0 on failure.

// Refills the control: by the fill callback, the values (mode 1) or the
// settings (mode 2); the combo's edit part shows its value.
BOOL ctl_ListRefill(PAGECTX* context, const CTRLINFO* record, const LISTFMT* format);
// One item per value of the current setting whose value state is neither
// 1 nor 6 (item data: the option index); selects the current value.
BOOL ctl_FillValues(PAGECTX* context, const CTRLINFO* record, const LISTFMT* format);
// One item per setting whose state is neither 1 nor 6 (item data: the
// setting index); string 391 alone when none is listed.
BOOL ctl_FillList(PAGECTX* context, const CTRLINFO* record, const LISTFMT* format);
// The selection became final (LBN_SELCHANGE, CBN_SELENDOK).
BOOL ctl_ListSelChange(PAGECTX* context, const CTRLINFO* record, const LISTFMT* format);
// Steps the clicked setting to its next listable value.
BOOL ctl_ListDoubleClick(PAGECTX* context, const CTRLINFO* record, const LISTFMT* format);
// WM_COMMAND of a list or combo by notification code.
BOOL ctl_ListCommand(PAGECTX* context, const CTRLINFO* record, const LISTFMT* format,
                     UINT code);
// The option index whose text is the text: the start index when its own
// text equals it, else the first whose text cut at its last carriage
// return does; -1 when none.
LONG ctl_FindValueByText(LONG start, PAGECTX* context, const CTRLINFO* record, LPCWSTR text);

// A colour value of a list with colour swatches.
typedef struct _VALUECOLOR {
    PAGECTX* context;
    const CTRLINFO* record;
    LONG settingIndex;
    LONG optionIndex;
} VALUECOLOR;
BOOL ctl_GetValueColor(const VALUECOLOR* which, COLORREF* color);

// ---- Edit boxes (kind 4) ------------------------------------------------

// What ctl_EditRead reads: the value in stored form (free text: a new
// text the caller frees with GlobalFree, in the form it is stored).
typedef struct _EDITREAD {
    PAGECTX* context;
    const CTRLINFO* record;
    BOOL full;
    LONG value;
    LPWSTR text;
} EDITREAD;
// Reads the edit's text into its stored form: 1 read, 2 refused (the range
// message was shown, the stored value shown again), 3 a disabled control,
// -1 failure.
LONG ctl_EditRead(EDITREAD* read, const EDITFMT* format);
// EN_CHANGE: keeps the text within its byte limit, commits free text at
// once, and runs the check at once for a free text with format flag 0x400.
LONG ctl_EditValueChanged(PAGECTX* context, const CTRLINFO* record, const EDITFMT* format);
// Shows the range message of the edit's rule set (once at a time).
void ctl_ShowRangeMessage(PAGECTX* context, const CTRLINFO* record, const EDITFMT* format);

// The edit part's activation (also of a combo's edit part): the text
// limit, the value shown, the scratch copy kept.
BOOL ctl_EditActivate(PAGECTX* context, const CTRLINFO* record, const EDITFMT* format);
// Frees the control's scratch record (and with it the sheet's copy of its
// format).
void ctl_FreeEditScratch(PAGECTX* context, const CTRLINFO* record);
// Frees the records left in a sheet's list of edit copies (its first
// scratch list) at the sheet's end: a dialog whose edits made a copy again
// while they went (the focus leaving them) never hears of it again.
void ctl_FreeEditScratchList(struct _UILIST* list);
