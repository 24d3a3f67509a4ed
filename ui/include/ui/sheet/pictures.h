// Picture controls of the pages: the subclassed static controls that show
// a bitmap set chosen from the current settings (value pictures, layout
// and binding icons, the driver data's picture sets, the colour sample,
// the model picture), the loading and drawing of resource bitmaps, and the
// composite preview's settings.
#pragma once

#include "ui/sheet/controls.h"
#include "ui/sheet/dispatch.h"
#include "ui/sheet/sheet_ctx.h"
#include "win32.h"

// Backgrounds a picture is drawn over.
#define PIC_BACK_NONE    0
#define PIC_BACK_BLACK   1
#define PIC_BACK_FACE    2 // the button-face colour
#define PIC_BACK_PATTERN 3 // colour 0x808000, painted with the 8 x 8 pattern bitmap 374

// A picture control's record, kept as the control's "RDQ_BITMAPTBL"
// property; a control record of the picture kind points to it as its
// extra data.
typedef struct _RDQ_BITMAPTBL {
    LONG controlId;
    WNDPROC paint;      // the record's own procedure, or null
    DWORD bitmapId;     // shown when there is no procedure
    DWORD actionId;     // posted to the page with message 2532 on a click; 0 none
    DWORD transparent;  // drawn with the magenta key colour left out
    DWORD background;   // PIC_BACK_*
    DWORD erase;        // the off-screen copy is redrawn on WM_ERASEBKGND
} RDQ_BITMAPTBL;

// One layer of a bitmap set: drawn at (x, y) of the control; a set ends
// with a null bitmap.
typedef struct _PICLAYER {
    HBITMAP bitmap;
    LONG x;
    LONG y;
} PICLAYER;

// The composite preview's settings, in the order they are read. A field
// whose setting does not apply keeps its fallback (see pvw_ReadSettings).
typedef struct _PVWSTATE {
    LONG s294, s7, s18, s16, s270, s1313, s295, s264, s1337, s321, s296, s1285, s297, s320,
        s341, s445, s8, s322, s446, s437, s441;
    LONG thirdFlag; // setting 465 = 2 on models with capability 0xFFFF002D, else 1328
    LONG s332, s458, s339, s1330, s448, s449, s450, s404, s1340, s405, s406;
    LONG annotation;  // the first of settings 1296-1301 that is on, else 0
    LONG orientation; // 1 or 2, from settings 7 and 295
} PVWSTATE;

// The picture kind's handler in the page framework.
LONG pic_OnControlMessage(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                          const CTRLINFO* record, const void* extra);

// A resource bitmap as a device bitmap for the window's display: 0 done, 2
// no memory, 5 no such bitmap, 6 failure. An 8-bit or 256-colour image
// comes with a palette of its colour table (created into *palette when it
// is null, else used).
LONG bmp_LoadBitmap(HMODULE module, HWND window, DWORD bitmapId, HPALETTE* palette,
                    HBITMAP* bitmap);

// The preview settings over the page's working pair: 0 read; 2 without a
// devmode, record, driver data or memory; 4 when a read failed.
LONG pvw_ReadSettings(const BYTE* devmode, HWND page, PVWSTATE* state);
