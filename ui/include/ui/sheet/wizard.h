// The three-step wizard pages and the custom-size page's edit pair.
#pragma once

#include "ui/sheet/controls.h"
#include "ui/sheet/dispatch.h"
#include "ui/sheet/sheet_ctx.h"
#include "win32.h"

// The setting that holds the wizard's step: 1 to 3 while a page is shown,
// 0 once it finished.
#define WIZ_STEP_SETTING 1887

// Banner bitmaps behind the step titles.
#define WIZ_BANNER_CURRENT 5654
#define WIZ_BANNER_TO_COME 5655
#define WIZ_BANNER_DONE    5656

// Control ids the pages' code reaches.
#define WIZ_ID_NOTES       4978 // page 58: the read-only text of setting 1886
#define SIZE_ID_WIDTH      3791 // page 55: the custom width (setting 1863)
#define SIZE_ID_LENGTH     3792 // page 55: the custom length (setting 1864)

// The dialog procedures of the custom-size page (55) and of the three
// wizard pages (56 to 58).
INT_PTR CALLBACK dlg_Page55Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK dlg_Page56Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK dlg_Page57Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK dlg_Page58Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Sets setting 1887 to the step through the constraint-checked change after
// evaluating its rules with that value: 1 set, 0 failed.
LONG wiz_SetStep(HWND page, PAGECTX* context, WORD step);
// Moves a text control down by half the room its text leaves free in it
// (word-broken in its client width, with its own font) and makes it that
// much shorter, so the text sits in the middle of where it was.
void wiz_CentreTextVertically(HWND page, LONG controlId);
// Lays a title control over a banner control: at the banner's top, 3
// pixels in from its left edge, as high as the bitmap and 21 pixels
// narrower. A bitmap that cannot be loaded leaves the title alone.
void wiz_PlaceTitleOnBanner(HWND page, LONG titleId, LONG bannerId, DWORD bitmapId);

// Slot handlers the wizard pages put in place of the sub-sheet class's:
// set-up (1), activation (2), finish (8), destroy (21) and static colours
// (29).
LONG wiz_OnInitDialog(HWND page, UINT message, WPARAM wParam, LPARAM lParam, LONG pageIndex,
                      PAGECALL* call);
LONG wiz_OnSetActive(HWND page, UINT message, WPARAM wParam, LPARAM lParam, LONG pageIndex,
                     PAGECALL* call);
LONG wiz_OnWizFinish(HWND page, UINT message, WPARAM wParam, LPARAM lParam, LONG pageIndex,
                     PAGECALL* call);
LONG wiz_OnDestroy(HWND page, UINT message, WPARAM wParam, LPARAM lParam, LONG pageIndex,
                   PAGECALL* call);
LONG wiz_OnCtlColorStatic(HWND page, UINT message, WPARAM wParam, LPARAM lParam,
                          LONG pageIndex, PAGECALL* call);

// Record handlers of the wizard pages: a banner (the picture kind's
// handler, and after each paint of the banner the window below it, the
// title, drawn again), the read-only text with its scroll bar shown only
// while its content does not fit, and a record without a window.
LONG wiz_BannerProc(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                    const CTRLINFO* record, const void* extra);
LONG wiz_ScrollTextProc(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                        const CTRLINFO* record, const void* extra);
LONG ctl_NoWindowProc(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                      const CTRLINFO* record, const void* extra);

// Shows or hides a control's vertical scroll bar by whether its content
// fits (the scroll range below the page size hides it).
void wiz_FitScrollBar(HWND control);

// ---- The custom-size page (55) -----------------------------------------

// The size check of the width and length edits (3791, 3792): 1 accepted
// (or not checked: on 2526 only the edit that has the focus is checked), 2
// refused with a warning (the length below the width: string 379 when the
// width was edited, 377 when the length was; the margins no longer fit:
// 728) or another size check running, -1 failure. context->message tells
// the event.
LONG sum_OnSizeEdit(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                    const CTRLINFO* record, const void* extra);
// The edits' own handler: every message goes to the edit's kind handler;
// after the edit lost the focus the paper size's rules are evaluated and
// their result shown through the constraint-checked change.
LONG sum_OnSizeCommand(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                       const CTRLINFO* record, const void* extra);
// The edit check the pair's format carries: sum_OnSizeEdit for the event
// running (2 refuses the value).
LONG sum_SizeEditCheck(PAGECTX* context, const CTRLINFO* record, LONG value, BOOL full);
// In the inch display a value outside the record's range becomes the nearer
// bound; a setting with a list of values keeps the value (the change
// refuses one it does not list). The value in stored form.
LONG sum_ClampSize(PAGECTX* context, const CTRLINFO* record, LONG value);
