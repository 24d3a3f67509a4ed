// The kind handlers of radio buttons, push buttons, check boxes, scroll
// bars, up-down controls, static texts, name parts, track bars, palette
// icons and controls without a value.
#pragma once

#include "ui/sheet/controls.h"
#include "ui/sheet/dispatch.h"

// Extra data of an up-down control (kind 9): its first field is the
// conversion flag of the shown value (ui_ConvertItemValue).
typedef struct _SPINFMT {
    DWORD convert;
} SPINFMT;

// Extra data of a name-part text (kind 11): the control whose current
// setting chooses the record's current setting, CTL_ID_NONE for none.
typedef struct _NAMEPARTFMT {
    LONG selector;
} NAMEPARTFMT;

// Extra data of an open button (type 10): the string id of what is
// opened, -3 the driver-data string 29.
typedef struct _OPENACTION {
    LONG stringId;
} OPENACTION;

LONG ctl_RadioProc(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                   const CTRLINFO* record, const void* extra);
LONG ctl_ButtonProc(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                    const CTRLINFO* record, const void* extra);
LONG ctl_CheckBoxProc(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                      const CTRLINFO* record, const void* extra);
LONG ctl_ScrollProc(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                    const CTRLINFO* record, const void* extra);
LONG ctl_SpinProc(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                  const CTRLINFO* record, const void* extra);
LONG ctl_StaticProc(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                    const CTRLINFO* record, const void* extra);
LONG ctl_FileNameProc(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                      const CTRLINFO* record, const void* extra);
LONG ctl_TrackBarProc(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                      const CTRLINFO* record, const void* extra);
// PM_CONTROL1 writes the record's extra pointer to the pointer-sized
// field at lParam (a DWORD cannot hold a pointer in a 64-bit build).
LONG ctl_PaletteBitmapProc(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                           const CTRLINFO* record, const void* extra);
LONG ctl_EnableOnlyProc(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                        const CTRLINFO* record, const void* extra);

// Runs a push button's action, the action type kept in the context while
// it runs. 1 OK / 2 Cancel / 3 defaults answer their bodies' results; 4
// and 5 the sub-dialog's answer (0 nothing opened); 8 and 9 the file
// dialog: 1 accepted (the name, folder and path settings join the changed
// list and the page is marked for refresh), 2 cancelled, -1 an error; 10
// 1 opened, -1 not. The answers of 4, 5, 8, 9 and 10 are kept as the
// context's action result. Help (6) shows the page's help and answers 0.
LONG ctl_RunButtonAction(PAGECTX* context, const CTRLINFO* record, const BUTTONACTION* action);

// The next value of an up-down click (wParam and lParam of its WM_VSCROLL;
// length: the buddy edit shows a length, its format flag EDIT_LENGTH): 1
// *value the new stored value, clamped to the range; 2 nothing to do
// (*value the current stored value); 0 failure.
LONG ctl_SpinStep(HWND page, PAGECTX* context, WPARAM wParam, LPARAM lParam,
                  const CTRLINFO* record, const void* extra, BOOL length, LONG* value);

// Makes current the record's setting that the selector control's current
// setting names; FALSE when there is none to follow.
BOOL ctl_FollowSelector(PAGECTX* context, const CTRLINFO* record, const NAMEPARTFMT* format);

// The stepping mark of an edit: set while its up-down control changes the
// value, so that the edit's loss of focus runs no check. Kept in the
// sheet context's scratch list 2 as a node {0x10000 | control id, page
// window key, no data}; the palette icons' records there use the plain
// control id as key.
BOOL ctl_IsEditStepping(HWND page, LONG controlId);
void ctl_SetEditStepping(HWND page, LONG controlId, BOOL on);
