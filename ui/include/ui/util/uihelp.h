// Helpers the pages, dialogs and checks share: resource texts and message
// boxes, number texts and their parsing, stored and shown values, text in
// the ANSI code page, model and sheet queries, window helpers, fonts, the
// derived-item operations, devmode comparison and the host test that tells
// whether a sheet runs in the shell's per-user Printing Preferences.
#pragma once

#include "common/ddd/ddd.h"
#include "ui/sheet/sheet_ctx.h"
#include "win32.h"

// Who hosts a sheet: 0 the shell, no matching title; 1 not tested; 2, 3, 4
// the shell's Printing Preferences (string 751, a built-in title, the
// system's print-settings module's title). Flag 0x10: test the title even
// on Windows XP and later.
#define UI_HOST_TEST_ALWAYS 0x10
LONG ui_DetectPreferencesHost(HWND page, LPCWSTR printerName, DWORD flags);

// A caption: the frame string (prefix id) around a name, the suffix string
// and a middle text, into out (room characters). FALSE when nothing fits.
BOOL ui_ComposeValueText(HMODULE module, LPWSTR out, DWORD room, LPCWSTR name, LONG prefixId,
                         LONG suffixId, LPCWSTR middle);

// PSM_CHANGED for the page when the sheet's Apply button exists and shows.
void ui_NotifyChanged(HWND page);
// A box with texts from the resource module (ids) or given; -3: no id.
int ui_MessageBoxRes(HWND owner, LONG captionId, LPCWSTR caption, UINT flags, LONG textId,
                     LPCWSTR text);
// n scaled by the device context's pixels per logical inch over 96.
int ui_ScaleForDpi(HDC dc, int n, BOOL horizontal);

// Derived-item operations (on a working devmode and device data).
BOOL dm_DeriveItem273(DDDSET* set, BYTE* devmode, BYTE* devData);
BOOL dm_SyncSourceFromDriver(DDDSET* set, BYTE* devmode, BYTE* devData);
BOOL dm_SetScaleBit(DDDSET* set, BYTE* devmode);
BOOL dm_SetCustomSizeBits(DDDSET* set, BYTE* devmode);
// Two devmodes hold the same settings.
BOOL fav_SettingsEqual(DDDSET* set, const BYTE* devmodeA, const BYTE* devmodeB, const BYTE* devData);
BOOL fav_IsLayoutItem(WORD funcId);
