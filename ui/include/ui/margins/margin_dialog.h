// The paper margins dialog (page 28): its dialog state and handlers. The
// control set and the dialog procedure are in ui/sheet/page_sets.h.
#pragma once

#include "ui/sheet/dispatch.h"

// The dialog state of the page's sheet, built again (WM_INITDIALOG) or
// freed; FALSE when it cannot be built.
BOOL mdlg_Create(PAGECTX* context);
void mdlg_Free(HWND window);
// Position of a paper in the list entries (whichList 1) or the data-file
// entries (0).
BOOL mdlg_FindEntry(const void* state, WORD paper, int whichList, DWORD* index);
// One side of the selected paper's entry into its setting.
BOOL mdlg_ShowSide(const void* state, PAGECTX* context, int whichList, WORD setting);
// Side 0..3 ({left, top, right, bottom}), or all four (4), of a quadruple
// into the margin settings 1825, 1827, 1826, 1828.
BOOL mdlg_WriteQuad(const LONG quad[4], PAGECTX* context, int side);
// A margin setting's value into the selected paper's list entry.
BOOL mdlg_CopyBack(void* state, PAGECTX* context, WORD setting);
// 0 without range or entries, -2 outside the side's range, 1 fits, -1 the
// margins leave no room on the paper.
LONG mdlg_CheckCandidate(PAGECTX* context, LONG value, DWORD index, const void* state, int side);
// Message 700 with the setting's name and the range in the shown unit.
void mdlg_ShowRangeError(PAGECTX* context, WORD setting, LONG scale, int decimals, LONG minimum,
                         LONG maximum);

LONG page_MarginDialogProc(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                           const CTRLINFO* record, const void* extra);
LONG ctl_MarginPaperListProc(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                             const CTRLINFO* record, const void* extra);
LONG ctl_MarginEditProc(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                        const CTRLINFO* record, const void* extra);
LONG ctl_MarginSpinProc(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                        const CTRLINFO* record, const void* extra);
LONG ctl_MarginUnitRadioProc(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                             const CTRLINFO* record, const void* extra);
// The side pictures (1661-1664) by the orientation.
LONG ctl_MarginSidePictureProc(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                               const CTRLINFO* record, const void* extra);
LONG ctl_MarginDefaultsButtonProc(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                                  const CTRLINFO* record, const void* extra);
// PSN_APPLY of the page: the margins into the store, then the sheet's own
// apply.
LONG page_MarginApplyHook(HWND page, UINT message, WPARAM wParam, LPARAM lParam, LONG pageIndex,
                          PAGECALL* call);
