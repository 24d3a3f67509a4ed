// The colour pages: the colour tab (template 2231, or 2561 on models with
// colour capability 2) and the three pages of its sub-sheet (colour
// adjustment, colour balance, colour profiles). Their control sets and
// dialog procedures are declared in ui/sheet/page_sets.h; these are the
// records' own handlers.
#pragma once

#include "ui/sheet/controls.h"
#include "ui/sheet/dispatch.h"

// Control ids the handlers name.
#define COLOUR_ID_SUBSETTING   1224 // list of setting 390 or 23, as setting 293 chooses
#define COLOUR_ID_SUBPICTURE   2235
#define COLOUR_ID_DEFAULTS     1090
#define COLOUR_ID_BALANCE_ON   1227 // check box of setting 1315
#define COLOUR_ID_TONER        1228 // list of setting 391
#define COLOUR_ID_GRID         2607 // the colour-balance grid
#define COLOUR_ID_PROFILE1     1081
#define COLOUR_ID_PROFILE2     1082
#define COLOUR_ID_PROFILE1_FILE 1000
#define COLOUR_ID_PROFILE2_FILE 1001

// The colour-balance grid: 3 level rows of 7 cells, each cell placed where
// its (invisible) placeholder control lies; row r's cells are the ids
// COLOUR_GRID_CELL(r, 0) .. (r, 6), counting down.
#define COLOUR_GRID_ROWS  3
#define COLOUR_GRID_CELLS 7
#define COLOUR_GRID_CELL(row, cell) (1242 + 7 * (row) - (cell))

// Page 3 (2231): list 1224 shows setting 390 when 293 is 2, 23 when it is
// 3, else it is hidden on the empty setting 36921.
LONG ctl_ColourSubSettingComboProc(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                                   const CTRLINFO* record, const void* extra);
// Picture 2235: the picture of setting 390 when 293 is 2, else none.
LONG ctl_ColourSubSettingPictureProc(PAGECTX* context, UINT message, WPARAM wParam,
                                     LPARAM lParam, const CTRLINFO* record, const void* extra);
// The defaults button, shown and enabled at activation unless the job type
// (334) is 5.
LONG ctl_ColourDefaultsButtonProc(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                                  const CTRLINFO* record, const void* extra);
// A control of one adjustment group {set 0, set 1, set 2, plain}: the set
// that setting 272 names while adjustment (1314) is on, else the plain one.
LONG ctl_AdjustmentGroupProc(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                             const CTRLINFO* record, const void* extra);
// Window procedure of the adjustment pictures: the record's bitmap
// stretched over the whole control (mirrored for a right-to-left language).
LRESULT CALLBACK pic_StretchedBitmapProc(HWND control, UINT message, WPARAM wParam,
                                         LPARAM lParam);

// Page 26: a level row's edit or up-down shows the toner's (391) setting of
// its row with the toner list's display state.
LONG ctl_BalanceRowProc(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                        const CTRLINFO* record, const void* extra);
// The grid (control 2607), a picture control that paints itself with
// pic_BalanceGridWndProc, again at activation and refresh: a row's cells up
// to the first level its value marks in the toner's row colour, every other
// cell white; all white while the balance is off, its check box disabled or
// the sheet read-only.
LONG ctl_BalanceGridProc(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                         const CTRLINFO* record, const void* extra);
LRESULT CALLBACK pic_BalanceGridWndProc(HWND control, UINT message, WPARAM wParam,
                                        LPARAM lParam);
// The colour of a grid cell for a toner (0-3), a row (0-2) and the row's
// value: the row colour (COLORREF) when the cell lies at or before the
// first level the value marks, else white.
COLORREF colour_BalanceCellColour(DWORD toner, DWORD row, DWORD cell, DWORD value);

// Page 27: the two profile lists ("none" or the chosen file; the second
// also "as the first"), their labels and the defaults button.
LONG ctl_FirstProfileComboProc(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                               const CTRLINFO* record, const void* extra);
LONG ctl_SecondProfileComboProc(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                                const CTRLINFO* record, const void* extra);
LONG ctl_ProfileLabelProc(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                          const CTRLINFO* record, const void* extra);
LONG ctl_ProfileDefaultsButtonProc(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                                   const CTRLINFO* record, const void* extra);

// 1 when the file is a monitor or scanner RGB profile; else the reason is
// shown (message 381 for a file that cannot be opened, 388 otherwise, with
// the file's name) and 0. A path without an ANSI form of at most 128 bytes
// counts as unusable.
LONG prof_CheckFile(HWND window, HMODULE module, LPCWSTR path);
// The open-file dialogs' callbacks: a usable file becomes the first
// profile (1303 = 1, 1832 the path) or the second (1304 = 1, 1305 = 0, 1833
// the path), and the action's result is 1. FALSE for an unusable file
// (its message shown, *message cleared) or a failed write.
BOOL prof_OnFirstFileChosen(LPCWSTR path, PAGECTX* context, WORD fileOffset,
                            WORD extensionOffset, LONG* message);
BOOL prof_OnSecondFileChosen(LPCWSTR path, PAGECTX* context, WORD fileOffset,
                             WORD extensionOffset, LONG* message);
