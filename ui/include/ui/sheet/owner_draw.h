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
