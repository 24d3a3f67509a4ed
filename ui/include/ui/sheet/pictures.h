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

// ---- Picture controls ----------------------------------------------------

// The window property that holds a control's RDQ_BITMAPTBL.
#define PIC_PROPERTY u"RDQ_BITMAPTBL"

// Installs pic_ControlProc on the control (the old procedure is kept once
// per sheet): 0 done, 6 when the page or the control is missing.
LONG pic_Subclass(HWND page, LONG controlId);
LRESULT CALLBACK pic_ControlProc(HWND control, UINT message, WPARAM wParam, LPARAM lParam);
// 0 after invalidating the picture, 6 when the window or control is missing.
LONG pic_Invalidate(HWND page, LONG controlId);

// ---- Bitmaps -------------------------------------------------------------

// A packed DIB (info header, masks, colour table, bits) as a device bitmap:
// 0 done, 2 no memory, 6 failure. An 8-bit image, or one with 256 palette
// entries, is converted through a palette of its colour table, created
// into *palette when that is null (the caller deletes it), else used.
LONG bmp_FromDib(HMODULE module, HWND window, const void* dib, HPALETTE* palette,
                 HBITMAP* bitmap);
// A palette of the DIB's colour table; null for an image without one.
HPALETTE bmp_CreatePalette(const void* dib);
// A new bitmap holding the bitmap mirrored left to right, or null.
HBITMAP bmp_MakeMirrored(HBITMAP bitmap);
// Draws the set (ended by a null bitmap) into the rectangle of the DC: the
// background of its kind first (PIC_BACK_*; the pattern from the module's
// bitmap 374), then each entry at its (x, y); with `transparent` every
// magenta (0xFF00FF) pixel lets the background show. With `offscreen` the
// set is composed in a memory bitmap and copied at once. The palette, when
// given, is selected and realised first. 0 done, 6 failure.
LONG bmp_DrawSet(HMODULE module, HWND window, HDC dc, const RECT* rect, const PICLAYER* set,
                 HPALETTE palette, BOOL offscreen, BOOL transparent, DWORD background);
// Deletes the bitmaps of a set and frees it (null is ignored).
void bmp_FreeSet(PICLAYER* set);
// A one-entry set of a resource bitmap at (0, 0): 0, 2, 5 or 6 as
// bmp_LoadBitmap.
LONG bmp_LoadSet(HMODULE module, HWND window, DWORD bitmapId, HPALETTE* palette,
                 PICLAYER** set);

// The driver data's picture set of control 1187 or 1310: the bitmap of each
// bitmap-rule record (type 9) whose conditions hold, at its x and y (for
// 1310 only conditions on device options count; for 1187 all but FuncID
// 4114 when the capability word has 0x100000). 0 (the set may be empty),
// 2 no memory, 6 bad arguments.
LONG pic_GetDriverSet(SHEETCTX* sheet, HWND window, LONG controlId, PICLAYER** set,
                      HPALETTE* palette);

// ---- Value pictures --------------------------------------------------------

// A {value, bitmap id} row: the first id when setting 7 is 1, the second
// otherwise (the same id twice for tables of one id per value).
typedef struct _PICVALUE {
    LONG value;
    DWORD portrait;
    DWORD landscape;
} PICVALUE;

// The table of a value-picture member (1 to 13; member 1 by the model flag
// 0x80000000 of caps): its rows into *count; null for another member.
const PICVALUE* pic_GetMemberTable(int member, const DWORD* caps, DWORD* count);
// The bitmap id of the picture control's current value in the table; 0 for
// none. The control's record is found through the page's control set (its
// page index asked with message 2529); member 6's table is taken only
// while the record's current setting is 390 (pass requireSetting 390).
DWORD pic_ValuePicture(SHEETCTX* sheet, HWND page, LONG controlId, const PICVALUE* table,
                       DWORD count, WORD requireSetting = 0);
// The window procedures of the value-picture members: a picture record of
// the page tables names one as its paint procedure.
LRESULT CALLBACK pic_ValueProc1(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK pic_ValueProc2(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK pic_ValueProc3(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK pic_ValueProc4(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK pic_ValueProc5(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK pic_ValueProc6(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK pic_ValueProc7(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK pic_ValueProc8(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK pic_ValueProc9(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK pic_ValueProc10(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK pic_ValueProc11(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK pic_ValueProc12(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK pic_ValueProc13(HWND, UINT, WPARAM, LPARAM);

// Layout icon of control 1199 or 1205 for a layout value and orientation
// kind: 1 with *iconId, 0 for none.
LONG ui_GetLayoutIconId(LONG layout, LONG orientation, LONG controlId, WORD* iconId);
// Binding icon for the control and the two values: 1 with *iconId.
LONG ui_GetBindingIconId(LONG controlId, LONG first, LONG second, WORD* iconId);
// The colour-mode picture of settings 270, 271, 390 and 293 (and whether
// the colour-mode list offers the value 2): its bitmap id, 0 for none.
DWORD pic_ColorModeBitmapId(LONG mode, LONG s271, LONG s390, LONG s293, BOOL offersTwo);

// ---- Preview and sample ----------------------------------------------------

// The preview's layout picture of the state: its bitmap id, 0 for none.
DWORD pvw_LayoutPicture(const PVWSTATE* state);
// The colour sample (bitmap 373, adjusted by the colour settings of the
// page's working pair) as a one-entry set in *set with its palette in
// *palette (both the caller's): 0, or an error as bmp_LoadBitmap.
LONG pvw_DrawColorSample(HMODULE module, HWND window, HWND page, LONG controlId,
                         const BYTE* devmode, PICLAYER** set, HPALETTE* palette);

// ---- Settings icons and layers ---------------------------------------------

// The layout (1199, 1205) or binding icon of the current settings set on the
// control with STM_SETICON: 0 set, 1 no icon, 3 a setting unread, 5 the
// icon cannot be loaded (6 no page or control).
LONG ui_SetSettingIcon(HMODULE module, HWND page, LONG controlId);
// The layers of the layout picture for the page's settings into *layers (a
// set ended by a null bitmap, the caller's): 0, 1 bad arguments, 2 no
// memory, 3 a setting unread, 5 a bitmap failed (the others kept), 6 no
// control or settings.
LONG pic_BuildLayerList(HMODULE module, HWND page, LONG controlId, HPALETTE palette,
                        PICLAYER** layers);
// The layout picture control's procedure: paints the layers of the page's
// settings (pic_BuildLayerList) over the button face.
LRESULT CALLBACK pic_LayerPictureProc(HWND, UINT, WPARAM, LPARAM);
// The composite preview's own handler (a picture control record's
// handler): the picture handler first; then, on PSN_SETACTIVE and the
// refresh message, the sheet's preview tips are made (once) and follow the
// preview settings over the control's icons.
LONG pic_PreviewControlProc(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                            const CTRLINFO* record, const void* extra);
// A row of a layer table.
typedef struct _PICLAYERROW {
    DWORD bitmapId; // 0: no layer
    BYTE x, y;
    BYTE module; // 1 or 3 the caller's module, else the resource module
    BYTE reserved;
} PICLAYERROW;
// Layer table 0 to 7 (A to H) and its row count.
const PICLAYERROW* pic_GetLayerTable(int table, DWORD* count);
// The five indexes of the layer tables for the settings 7, 328, 8, 342,
// 343, 437, 1329 and 445 (0x7FFF: the table is skipped).
void pic_LayerIndexes(const LONG settings[8], DWORD indexes[5]);

// ---- The stamp preview -------------------------------------------------------

// Handler of the stamp preview controls (1451 on the stamp page, 1453 on
// the text-stamp dialogs, 1470 on the bitmap-stamp dialogs): subclasses the
// control with pic_StampPreviewWndProc and redraws it on activation and
// refresh.
LONG ctl_StampPreviewProc(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                          const CTRLINFO* record, const void* extra);
// Paints the page picture with the stamp the page's working settings
// describe, laid out as it prints.
LRESULT CALLBACK pic_StampPreviewWndProc(HWND control, UINT message, WPARAM wParam,
                                         LPARAM lParam);
// The preview's 16 colours: the seven fixed stamp colours, the stamp's own
// colour, then a lighter twin of each (every channel c / 2 + 128); with grey
// every one turned grey (((R + B) x 85 + G x 86) / 256). The text is drawn
// in entry 7, or in its twin 15 for a transparent stamp.
void pic_StampPalette(COLORREF own, BOOL grey, COLORREF colours[16]);
// The preview of the settings of the control's sheet (the working pair of
// its parent's context) drawn into the DC over the control's client area:
// the page picture centred on the button face, then the stamp.
void pic_DrawStampPreview(HWND control, HDC dc);
