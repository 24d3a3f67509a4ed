// The paper and layout sub-dialogs (paper feed, output options, booklet,
// binding margin and offset pages) and the page-number list edit of the
// finishing dialogs: their own control handlers and the routines behind
// them. Their control sets and dialog procedures are in page_sets.h.
#pragma once

#include "ui/sheet/controls.h"
#include "ui/sheet/dispatch.h"

// ---- Paper and layout sub-dialogs ------------------------------------------

// The papers the paper-feed dialog may offer: general table 34 of the
// driver data (16-bit paper codes) as a new list of 32-bit values
// (GlobalFree) in *list, its length in *count. 0 when there is no driver
// data, the table is missing or empty, or memory runs out: no list means
// no restriction.
BOOL paper_GetAllowedList(HWND window, DWORD* count, DWORD** list);

// Picture ids of the paper-feed picture.
#define PAPER_FEED_NONE (-3)
// The feed picture for paper, orientation and settings 328 and 437; with
// the model's capability flag 32 (altFeed) the alternative pair. -3 for
// none.
LONG paper_FeedPictureId(DWORD paper, DWORD orientation, DWORD s328, DWORD s437, BOOL altFeed);

// The offset picture of control 1645 or 1646 for the value of setting 382
// (0..4) and of setting 437; *iconId the picture id. 1 chosen; 1 with no
// id when the value is not one of 0..4 or beyond the option count; 3 a
// setting unread; 6 without the settings or option list.
LONG paper_OffsetPictureId(HWND page, LONG controlId, WORD* iconId);

LONG ctl_AllowedPaperComboProc(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                               const CTRLINFO* record, const void* extra);
LONG ctl_FeedPictureProc(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                         const CTRLINFO* record, const void* extra);
LONG ctl_PaperPictureProc(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                          const CTRLINFO* record, const void* extra);
LONG ctl_DuplexNoteProc(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                        const CTRLINFO* record, const void* extra);
LONG ctl_LayoutPictureProc(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                           const CTRLINFO* record, const void* extra);
LONG page_SplitModeProc(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                        const CTRLINFO* record, const void* extra);
// The booklet's sheets (1531): the binding icon its settings choose
// (ui_SetSettingIcon), set as the dialog shows and on every refresh.
LONG ctl_BookletPictureProc(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                            const CTRLINFO* record, const void* extra);
LONG ctl_ModelChoiceProc(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                         const CTRLINFO* record, const void* extra);
LONG ctl_CapacityTextProc(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                          const CTRLINFO* record, const void* extra);
LONG page_OffsetModeProc(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                         const CTRLINFO* record, const void* extra);
LONG ctl_OffsetPictureProc(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                           const CTRLINFO* record, const void* extra);

// ---- The page-number list edit ---------------------------------------------

// Up to 20 page numbers, typed separated by commas, kept in the 20
// settings of the edit's record (1834 to 1853).
#define PLIST_COUNT 20
#define PLIST_LIMIT 99 // characters of the edit

// Parse results.
#define PLIST_OK         0
#define PLIST_FAILED     (-1)  // a control without a range
#define PLIST_BAD_TEXT   (-10) // characters the rule refuses, or no number at all
#define PLIST_OUT_RANGE  (-20) // a number outside the range, or longer than 9 bytes
#define PLIST_TWICE      (-30) // a number typed twice (model variant 1)
#define PLIST_TOO_MANY   (-40) // more than the capacity

// The text of the page numbers stored in the settings ids[count]: the
// numbers joined by ",", leading zeros skipped, ending at the first 0 after
// a number (a new text; null when a setting cannot be read).
LPWSTR plist_FormatNumbers(const BYTE* devmode, const BYTE* devData, const WORD* ids,
                           DWORD count);
// Parses the text into values[capacity] (0 where no number is): PLIST_*.
// An empty text is 0 with every value 0. Model variant 1 refuses a number
// typed twice, variant 2 sorts the values.
LONG plist_Parse(PAGECTX* context, const CTRLINFO* record, LPCWSTR text, DWORD* values,
                 DWORD capacity, const EDITFMT* format);
// Writes the values to the record's settings in order; FALSE at the first
// failed write.
BOOL plist_Store(HWND window, const CTRLINFO* record, const DWORD* values, DWORD count);
// Puts the text of the stored numbers into the edit; FALSE on failure.
BOOL plist_Show(const EDITFMT* format, const CTRLINFO* record, HWND window, DWORD count);
// The edit's text stored: 1 stored, 2 refused with a message, 3 nothing to
// do (edit disabled), -1 failure.
LONG plist_Commit(PAGECTX* context, const CTRLINFO* record, const EDITFMT* format);

LONG ctl_PageListEditProc(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                          const CTRLINFO* record, const void* extra);
