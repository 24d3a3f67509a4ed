// The annotation page's font: the font attribute settings written from a
// face name, the administrator's lock of the annotation font, and the two
// sample fonts of the bold and italic check boxes (also used by the stamp
// dialogs).
#pragma once

#include "ui/sheet/sheet_ctx.h"
#include "win32.h"

// The two font attribute sets: 1 the stamp's (face 305, 312-319), 2 the
// annotation's (face 358, 365-372).
#define FONT_SET_STAMP      1
#define FONT_SET_ANNOTATION 2

struct _PAGECTX;
// Writes the attributes of the font named by the set's face setting into the
// set's settings; *ids receives a new array (LocalAlloc) of the written ids
// and *count their number. 1 done, 0 failed (nothing returned).
int font_ApplyToSettings(struct _PAGECTX* context, WORD** ids, DWORD* count, BYTE* devmode,
                         BYTE* devData, int set);
// Composes the annotation's font record (setting 357, what the overlay
// prints with) from the face (358), its size in points (359; 0 or unreadable
// 10), bold (360: weight 700) and italic (361). FALSE when it cannot be
// written.
BOOL anno_ComposeFont(BYTE* devmode, BYTE* devData);
// 1 the annotation font is locked for this sheet, 0 not, -1 cannot tell.
int anno_IsFontLocked(struct _PAGECTX* context);
// Shows the control disabled when the font is locked.
void anno_LockControl(struct _PAGECTX* context, HWND control);
// Creates the bold and the bold-italic sample fonts in the UI state's two
// slots and gives them to the two controls (WM_SETFONT). FALSE on failure.
BOOL anno_CreateSampleFonts(HWND window, UISTATE* ui, const LONG controlIds[2]);
// Deletes them again.
void anno_DeleteSampleFonts(UISTATE* ui);
// HKEY_LOCAL_MACHINE\SOFTWARE takes a value write from this user.
BOOL os_CanWriteHKLMSoftware(void);
