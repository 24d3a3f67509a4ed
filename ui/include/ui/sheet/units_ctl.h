// Length units on the pages: range labels, unit labels, the unit radio
// pair, and the rule that shows a control while another control has a given
// setting and value.
#pragma once

#include "ui/sheet/controls.h"
#include "ui/sheet/dispatch.h"

// Own handlers of kind-10 range and unit labels and of the unit radio pair.
// A range label's prefix string (the mnemonic hint) is its record's
// labelFrame; the unit pair's extra data is a RADIOGROUP of two ids
// {millimetre button, inch button}.
LONG ctl_RangeLabelProc(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                        const CTRLINFO* record, const void* extra);
LONG ctl_UnitLabelProc(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                       const CTRLINFO* record, const void* extra);
LONG ctl_UnitRadioProc(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                       const CTRLINFO* record, const void* extra);

// The range text of a length setting in the shown unit (0 millimetre, 1
// inch): lowest and highest in shown form (0.1 mm lengths are converted to
// 0.01 inch for unit 1; the user papers' width and length snap to 0.1 inch
// when the sheet of the page shows inches with one decimal), with the
// setting's decimals and the unit name. 1 when a text was made into out
// (room characters), else 0.
LONG units_FormatRange(HWND page, WORD settingId, LONG highest, LONG lowest, WORD unit,
                       LPWSTR out, DWORD room);
// Sets the unit name (string 460 for unit 0, 461 for unit 1, at most 32
// characters) as the text of each control of the list, ended by 0. FALSE
// when the name cannot be loaded.
BOOL units_SetUnitTexts(HWND page, WORD unit, const LONG* controlIds);

// Shows a control only while the selector control's current value entry
// is the given setting (and, with compare 1, holds the given value).
typedef struct _SELECTORSHOW {
    LONG selectorId; // control id of the selector on the same page
    WORD settingId;  // the setting the selector must have current
    DWORD compare;   // 1: the value must match as well
    ULONG_PTR value; // compared by the entry's value type (a text: its pointer)
    LONG labelId;    // shown and hidden with the control; CTL_ID_NONE: none
} SELECTORSHOW;
// *shown: TRUE without a selector entry. FALSE when the selector control
// is not a record of the page.
BOOL ctl_IsShownBySelector(PAGECTX* context, HWND page, const CTRLINFO* record,
                           const SELECTORSHOW* rule, BOOL* shown);
// Shown: SW_SHOW and enabled; else hidden and disabled; the label alike.
BOOL ctl_ShowBySelector(PAGECTX* context, HWND page, const CTRLINFO* record,
                        const SELECTORSHOW* rule);

// Builds a setting's cached option list and the constraint states of its
// values again (after the list's contents changed), keeping the uses its
// pages hold. FALSE when the setting has no cached list or the new list
// cannot be built (the setting then has no cached list and no value states;
// a page refresh shows it without values).
BOOL ctl_ReloadOptionList(HWND page, WORD settingId);
