// Owner-drawn list and combo items, and the sheet's list of double-buffered
// pictures.
#pragma once

#include "ui/sheet/controls.h"
#include "ui/sheet/dispatch.h"
#include "ui/sheet/sheet_ctx.h"
#include "win32.h"

// The picture list record of a picture control: its off-screen copy.
typedef struct _PICENTRY {
    LONG controlId;
    HDC dc;
    HBITMAP bitmap;
    DWORD values[2]; // redraw and erase requests
    struct _PICENTRY* next;
} PICENTRY;

PICENTRY* uis_FindPicture(HWND control);
BOOL uis_AddPicture(HWND control, HDC dc, HBITMAP bitmap, DWORD redraw, DWORD erase);
BOOL uis_DeletePicture(UISTATE* ui, LONG controlId);

// The list of a sheet's UI state (`pictures`) holds one record per picture
// control id: uis_AddPicture takes the device context and bitmap (a record
// already held for the control id gives up its own first); on FALSE they
// stay the caller's. uis_DeletePicture deletes the record's two objects;
// uis_FreePictures deletes every record's, for the sheet's end.
void uis_FreePictures(UISTATE* ui);

// Owner drawing of a list or combo item (ODA_DRAWENTIRE or ODA_SELECT of a
// valid item): the background by the item's state, its picture by the
// list's picture flags (read with the list flags as one word, LIST_PIC_*)
// and its text. `picture` is the item's icon (HICON; value-state and
// on/off pictures) or its colour (COLORREF; swatches); `combo` draws with
// the combo box's colours; a draw callback, when given, draws in place of
// the text. Pixel sizes are for 96 dots an inch, scaled by the context's
// resolution. FALSE when nothing was drawn.
// Sets a list's tab stops (dialog units of the list's dialog, up to four,
// increasing): LB_SETTABSTOPS for a list that draws its own rows, and a
// property of the list that ctl_DrawListItem expands an owner-drawn item's
// tabs with. FALSE for no list or stops it cannot keep.
BOOL ctl_SetListTabStops(HWND list, int count, const int* stops);
BOOL ctl_DrawListItem(PAGECTX* context, const CTRLINFO* record, const LISTFMT* format,
                      const DRAWITEMSTRUCT* draw, BOOL combo, LISTCALLBACK callback,
                      LPCWSTR text, ULONG_PTR picture);
// WM_DRAWITEM of a list or combo record: reads the item's text (at most
// 128 characters) and data (the option index in a list of values, the
// setting index in a list of settings), finds its picture among the icons
// the list loaded, and draws it with ctl_DrawListItem.
BOOL ctl_DrawOwnerItem(PAGECTX* context, const CTRLINFO* record, const LISTFMT* format,
                       const DRAWITEMSTRUCT* draw);

// Pixel offsets of the item drawing at 96 dots an inch.
#define OD_TEXT_X_PLAIN   4  // text of an item without a picture
#define OD_TEXT_X_PICTURE 20 // text of an item with a picture
#define OD_TEXT_X_ICON    27 // added for an icon of the icon callback
#define OD_ICON_INDENT    6  // the picture of a list with icon-callback icons
#define OD_ICON_SHIFT     16 // the icon-callback icon behind a value-state picture

// Icon ids of the pictures of the items.
#define OD_ICON_STATE_WARN  859 // value states 2 and 10 to 13
#define OD_ICON_STATE_STOP  384 // value states 3 and 5
#define OD_ICON_OFF         252 // on/off pictures: the value 0
#define OD_ICON_ON          253 // any other value
