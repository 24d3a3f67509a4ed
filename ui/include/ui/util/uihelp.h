// Helpers the pages, dialogs and checks share: resource texts and message
// boxes, number texts and their parsing, stored and shown values, text in
// the ANSI code page, model and sheet queries, window helpers, fonts, the
// derived-item operations, devmode comparison and the host test that tells
// whether a sheet runs in the shell's per-user Printing Preferences.
//
// Every text, list or buffer a helper hands out ("a new ...") is a
// GlobalAlloc block the caller frees with GlobalFree. Appending within a
// room is str_AppendBounded (ui/util/util.h).
#pragma once

#include <vector>

#include "common/ddd/ddd.h"
#include "ui/sheet/sheet_ctx.h"
#include "ui/util/util.h"
#include "win32.h"

// ---- Resource texts and message boxes ----------------------------------

// String id of the resource module formatted with ui_FormatV into a new
// text of `room` characters (ui_LoadFormat: the resource module, 256).
// FALSE, and no text, when the string cannot be loaded or the formatted
// text fills the room (length >= room - 1).
BOOL ui_LoadFormatEx(HMODULE module, UINT id, DWORD room, LPWSTR* text, const UIFMTARG* args,
                     int count);
BOOL ui_LoadFormat(UINT id, LPWSTR* text, const UIFMTARG* args, int count);

// Ids of ui_MessageBoxRes that name no string.
#define UI_NO_STRING (-3)
// The caption of a box raised from a sheet: the sheet's own name. Given
// as the caption id of ui_MessageBoxRes, it becomes ui_SheetCaptionId of
// the box's owner.
#define UI_SHEET_CAPTION        265 // "Printing Preferences": the document sheet's
#define UI_DEVICE_SHEET_CAPTION 266 // "Printer Properties": the device sheet's
// The window property that marks a page or sub-dialog of a sheet with the
// sheet's kind (SHEET_KIND_*); set as the page is set up, removed as it goes.
#define UI_SHEET_KIND_PROPERTY u"VastSheetKind"
// The caption string of the boxes of a sheet of `kind` (SHEET_KIND_*):
// UI_DEVICE_SHEET_CAPTION for the device sheet, else UI_SHEET_CAPTION.
LONG ui_SheetKindCaptionId(WORD kind);
// The caption string of a box owned by `owner`: that of the sheet the
// nearest marked window names, going up from `owner` through its parents
// and owners (the sheet's frame names the sheet its pages belong to);
// UI_SHEET_CAPTION when no window names one.
LONG ui_SheetCaptionId(HWND owner);
// A box with texts from the resource module (ids) or given; -3: no id.
// UI_SHEET_CAPTION as the caption id names the owner's sheet
// (ui_SheetCaptionId).
// The button pressed; -1 when the caption string cannot be loaded or no
// text is given (a text string that cannot be loaded is an empty text).
int ui_MessageBoxRes(HWND owner, LONG captionId, LPCWSTR caption, UINT flags, LONG textId,
                     LPCWSTR text);

// ---- Number texts ------------------------------------------------------

// Flags of ui_FormatFixed.
#define UI_FIXED_SIGNED_FLAG 0x01  // (the flags word of ui_FormatRangeText)
#define UI_FIXED_MAKE        0x40  // must be set, else no text is made
#define UI_FIXED_TRIM_ZERO   0x100 // a zero fraction prints the integer only
// value / 10^decimals with the decimal sign (string 9241) as a new text;
// with isSigned the value is read as a signed number. Null when flag 0x40
// is missing, decimals is not 1-9, the sign cannot be loaded or memory
// runs out.
LPWSTR ui_FormatFixed(DWORD value, int decimals, BOOL isSigned, DWORD flags);
// decimals > 0: ui_FormatFixed with the flags; 0: the value's text by
// value type (flags names the type, item_FormatByType) in a new text of
// 24 characters. FALSE when no text is made.
BOOL ui_FormatValue(LPWSTR* text, int decimals, BOOL isSigned, DWORD flags, DWORD value);
// "lowest .. highest unit" from string 730, the unit string 461 (unit 1,
// inch) or 460 (millimetre), none for UI_UNIT_NONE (a count or a
// percentage); a new text, null when any part fails.
#define UI_UNIT_NONE 0xFFFF
LPWSTR ui_FormatRangeText(LONG lowest, LONG highest, int decimals, WORD unit);
// "+"/"-", then 1-10 decimal digits and nothing else, at most 4294967295
// (-2147483648 negative); the digits times the sign as a 32-bit word.
BOOL ui_ParseInt(LPCWSTR text, DWORD* value);

// ---- Stored and shown values -------------------------------------------

#define UI_TO_STORED 1
#define UI_TO_SHOWN  2
// Converts a value of a setting between its stored and shown forms (tenths
// for 268, 269, 311, 324, 1856; power-of-two codes for 392-403). FALSE and
// the value unchanged for another setting, a bad direction, or a shown
// code whose stored value does not fit 32 bits.
BOOL ui_ConvertItemValue(int direction, WORD funcId, WORD type, LONG value, LONG* out);
// 0.1 mm to 0.01 inch; settings 268, 269, 324 clamped to -19..19.
LONG units_ToInchForItem(WORD funcId, LONG tenthMm);
// The decimals a length setting shows with (inch: unit 1); FALSE when the
// setting is not a length.
BOOL units_GetDecimals(WORD funcId, WORD unit, int* decimals);
// Field 0-3 of a margin quadruple, or all four with index 4.
#define UI_QUAD_ALL 4
BOOL ui_SetQuad(LONG quad[4], int index, const LONG* values);
BOOL ui_GetQuad(const LONG quad[4], int index, LONG* values);

// ---- Text in the ANSI code page ----------------------------------------

// New converted copies in the system code page; null on failure.
LPSTR ui_ToAnsi(LPCWSTR text);
LPWSTR ui_ToWide(LPCSTR text);
// A new ANSI copy only when every character has an exact form (no
// best-fit, no substitute); *bytes its length without the terminator.
BOOL ui_ToAnsiStrict(LPCWSTR text, LPSTR* ansi, DWORD* bytes);
// Bytes of an ANSI text, a lead byte counting two.
DWORD ui_AnsiByteLength(LPCSTR text);
// A new copy of the text cut to at most `limit` ANSI bytes, never inside
// a double-byte character; *cut tells whether it was cut. Null when the
// text has a character without an ANSI form or memory runs out.
LPWSTR ui_TruncateAnsi(LPCWSTR text, DWORD limit, BOOL* cut);
// Keeps an edit control (type 4) or a combo box's edit (type 1) within
// `limit` ANSI bytes. 0: the text fits (an edit's undo buffer is emptied;
// *text, when asked, a new copy); 2: it was cut and written back; 1: it
// has a character without an ANSI form: the caller's previous text is
// written back when it fits, else an edit's last change is undone. The
// caret goes to `limit` for 1 and 2. -1 for another type or no memory.
#define UI_LIMIT_COMBO 1
#define UI_LIMIT_EDIT  4
int ui_LimitTextBytes(HWND control, int type, DWORD limit, LPCWSTR previous, LPWSTR* text);
// Removes from an ANSI text every character of the set (double-byte
// characters compared whole). The new length in bytes.
DWORD ui_RemoveChars(LPSTR text, LPCSTR set);
// The text between the first `first` and the last `last` into out (room
// characters), its length in *length. FALSE for a text of at most one
// character, without either character, with `last` before `first`, or
// when it does not fit.
BOOL ui_ExtractDelimited(LPCWSTR text, WCHAR first, WCHAR last, LPWSTR out, DWORD room,
                         DWORD* length);
// Cuts a text at its last "(" and then at its last "[".
void ui_CutAtBracket(LPWSTR text);
// The part of a path after its last backslash (the path without one).
LPCWSTR ui_FileNamePart(LPCWSTR path);

// ---- Model and sheet queries -------------------------------------------

// Sizes shown in inch (capability 34 and the sheet's locale unit 1), and
// in inch with one decimal (capability 35).
BOOL uis_GetMeasureFlags(const UISTATE* ui, BOOL* inch, BOOL* oneDecimal);
// 0 without capability mask 0x8000000, else 2 with capability 38, else 1.
int uis_GetModelVariant(const UISTATE* ui);
// 3 with capability 47, else 2 when device item 4359 is 3 or 4, else 1.
int uis_GetColorClass(const UISTATE* ui, BYTE* devData);
// -1 on error; 1 when the model is monochrome or setting 270 is 1; else 2.
int ui_GetColorMode(DDDSET* set, BYTE* devmode, BYTE* devData);
// A setting of the page context's working devmode and device data
// (item_GetValue); TRUE when read.
BOOL pctx_GetValue(const struct _PAGECTX* context, WORD funcId, WORD* type, DWORD* size,
                   ULONG_PTR* value);
// The size of a paper code for the pages (a user-defined code from its
// slot's settings, another from its paper record) is paper_GetSize
// (common/ddd/cst.h), and of a user-defined code alone paper_GetCustomSize.

// ---- Window helpers ----------------------------------------------------

// PSM_CHANGED for the page when the sheet's Apply button exists and shows.
void ui_NotifyChanged(HWND page);
// n scaled by the device context's pixels per logical inch over 96.
int ui_ScaleForDpi(HDC dc, int n, BOOL horizontal);
// Right-to-left layout for the page's sheet frame and its tab controls.
void ui_MirrorSheet(HWND page);
// TRUE when the current directory can be changed to the folder (it is
// restored).
BOOL ui_CanEnterDirectory(LPCWSTR folder);
// Creates each folder along a path, then the path itself; TRUE when the
// path exists as a folder afterwards.
BOOL ui_CreateDirectoryPath(LPCWSTR path);
// TRUE when HKEY_LOCAL_MACHINE takes a value ("WriteCheck", removed again).
BOOL os_CanWriteHKLM(void);
// Sets icon `iconId` of the driver's own module (else of its resource
// module) on a static control; 0 set, 0xFFFF when the window, module or
// icon is missing.
DWORD ui_SetIconById(HWND control, WORD iconId);
// The icon id a page callback gives for a control, or FALSE for none.
typedef BOOL (*UIICONCALLBACK)(HWND page, LONG controlId, WORD* iconId);
// On activation (-200) or the refresh message 2524 sets the icon the
// callback names on the control. TRUE when an icon was set.
#define UI_NOTIFY_ACTIVATE (-200)
#define UI_MSG_REFRESH     2524
BOOL ctl_RefreshByCallback(HWND page, LONG code, LONG controlId, UIICONCALLBACK callback);

// ---- Composed captions -------------------------------------------------

// A caption: the name with the prefix's mnemonic (the character after the
// marker of string 5188) moved onto it, the middle text, the prefix (only
// when no mnemonic moved) and the suffix; into out (room characters).
// FALSE when nothing fits or an argument is missing.
BOOL ui_ComposeValueText(HMODULE module, LPWSTR out, DWORD room, LPCWSTR name, LONG prefixId,
                         LONG suffixId, LPCWSTR middle);
// The same with the name of the setting's driver-data record.
BOOL ui_ComposeModelValueText(HMODULE module, DDDSET* set, LPWSTR out, DWORD room, WORD funcId,
                              LONG prefixId, LONG suffixId, LPCWSTR middle);
// The same with the name from a resource string (-3: no caption).
BOOL ui_ComposeCaptionFromString(HMODULE module, LPWSTR out, DWORD room, LONG nameId,
                                 LONG prefixId, LONG suffixId, LPCWSTR middle);

// ---- Preferences host --------------------------------------------------

// Who hosts a sheet: 0 the shell, no matching title; 1 not tested; 2, 3, 4
// the shell's Printing Preferences (string 751, a built-in title, the
// system's print-settings module's title). Flag 0x10: test the title even
// on Windows XP and later.
#define UI_HOST_TEST_ALWAYS 0x10
#define UI_HOST_NO_MATCH    0
#define UI_HOST_NOT_TESTED  1
#define UI_HOST_STRING      2
#define UI_HOST_BUILT_IN    3
#define UI_HOST_PRINT_UI    4
LONG ui_DetectPreferencesHost(HWND page, LPCWSTR printerName, DWORD flags);
// The title holds the pattern; when the printer name holds it too, the
// title must hold it again after its first occurrence.
BOOL ui_TitleContains(LPCWSTR title, LPCWSTR pattern, LPCWSTR printerName);
// String 15380 of the system's print-settings module.
BOOL ui_GetPrintUiTitle(LPWSTR out, DWORD room);
// "MultiUILanguageID" of HKEY_CURRENT_USER "Control Panel\Desktop".
BOOL ui_GetUiLanguageId(LPWSTR out, DWORD room);

// ---- Derived items and devmode comparison ------------------------------

// Derived-item operations (on a working devmode and device data).
BOOL dm_DeriveItem273(DDDSET* set, BYTE* devmode, BYTE* devData);
BOOL dm_SyncSourceFromDriver(DDDSET* set, BYTE* devmode, BYTE* devData);
BOOL dm_SyncSourceToDriver(DDDSET* set, BYTE* devmode, BYTE* devData);
BOOL dm_SetScaleBit(DDDSET* set, BYTE* devmode);
BOOL dm_SetCustomSizeBits(DDDSET* set, BYTE* devmode);
BOOL ddd_CheckClassAndMode334(DDDSET* set, BYTE* devmode);
BOOL ddd_IsDeviceClass3or4(DDDSET* set);
BOOL paper_IsCustomSizeId(WORD funcId);
// Two devmodes hold the same settings.
BOOL fav_SettingsEqual(DDDSET* set, const BYTE* devmodeA, const BYTE* devmodeB, const BYTE* devData);
BOOL fav_IsLayoutItem(WORD funcId);

// ---- Text rules of edit fields -----------------------------------------

// The characters an edit field takes, as four lists of resource string ids
// (each ended by 0; a null list sets no rule): allowed single-byte ranges,
// allowed double-byte ranges, forbidden single-byte characters, forbidden
// double-byte characters; and the message shown for a text that breaks the
// rule. The strings hold byte values in hexadecimal, separated by commas or
// blanks: single-byte ranges are pairs {lowest, highest}, double-byte
// ranges pairs of big-endian codes, forbidden double-byte characters
// big-endian codes; a zero byte ends a list (an empty list allows nothing).
typedef struct _TEXTRULE {
    const WORD* singleRanges;
    const WORD* doubleRanges;
    const WORD* singleForbidden;
    const WORD* doubleForbidden;
    LONG messageId;
} TEXTRULE;

// The bytes of a rule's list: its strings joined (each followed by ","),
// parsed as hexadecimal numbers, closed with four zero bytes.
std::vector<BYTE> ui_ReadRuleList(HMODULE module, const WORD* ids);

// Flags of ui_ValidateText.
#define UI_TEXT_SIGN          0x01  // look at a leading sign (strings 9239, 9240)
#define UI_TEXT_DROP_SIGN     0x10  // ... and drop it
#define UI_TEXT_REFUSE_SIGN   0x20  // ... or refuse the text
#define UI_TEXT_DECIMAL       0x40  // one decimal sign (9241) is removed
#define UI_TEXT_NOT_BLANK     0x100 // a text of blanks only is refused
#define UI_TEXT_EMPTY_OK      0x200 // an empty text is valid; decimals not limited
// TRUE when the text converts strictly to the ANSI code page and every
// character keeps the rule (after the number form is normalised).
BOOL ui_ValidateText(LPCWSTR text, const TEXTRULE* rule, DWORD flags, int decimalLimit);

// ---- Fonts -------------------------------------------------------------

// One TrueType family of the display: a copy of its name and of the
// enumeration's logical font with the height cleared.
typedef struct _UIFONTNODE {
    struct _UIFONTNODE* next;
    LPWSTR name;
    LOGFONTW logFont;
} UIFONTNODE;
// Device-font names are slots of 32 characters: a name of 32 characters has
// no terminator of its own (the block holds 33 characters per name).
#define UI_DEVICE_FONT_CHARS 32
typedef struct _UIFONTLIST {
    DWORD count; // families
    UIFONTNODE* first;
    WORD deviceCount;
    WCHAR (*deviceNames)[UI_DEVICE_FONT_CHARS];
} UIFONTLIST;
// The display's TrueType families in enumeration order, then the model's
// device-font names in record order (one equal to the name before it left
// out). Null, and nothing kept, on any failure.
UIFONTLIST* ui_EnumFonts(DDDSET* set);
// Frees the nodes, names and the list, and clears the pointer.
void ui_FreeFonts(UIFONTLIST** list);
// The family of that name (case ignored), or null.
const UIFONTNODE* ui_FindFontFamily(const UIFONTLIST* list, LPCWSTR name);
// The TrueType face of a device font record: its first alias, else string
// 733 for a record named as string 731, 734 for 732, else the default face
// (string 735). out holds 33 characters. FALSE when nothing is known.
BOOL ui_MapFontName(HMODULE module, const DDDREC* record, LPWSTR out);
// How ui_FindFont found the font of a setting.
#define UI_FONT_NOT_FOUND 0
#define UI_FONT_LISTED    1 // the setting's own name
#define UI_FONT_DEFAULT   2 // the default face: no device font of that name
#define UI_FONT_ALIAS     3 // the TrueType face of the device font of that name
#define UI_FONT_FALLBACK  4 // the default face: that alias is not installed
// The family for the font named by a setting (a text, or a logical font's
// face) with its character set and pitch and family; null when none.
const UIFONTNODE* ui_FindFont(HMODULE module, DDDSET* set, BYTE* devmode, BYTE* devData,
                              const UIFONTLIST* list, WORD funcId, DWORD* howFound,
                              BYTE* charSet, BYTE* pitchAndFamily);

// Asks for a control (or an area of the page) to be painted again, as
// InvalidateRect does, and counts the request: ui_GetRepaintCount answers
// how many the pages made since the process started (every thread), what
// a change costs in repaints beside its refreshes (page_GetRefreshCount).
BOOL ui_RequestRepaint(HWND window, const RECT* rect, BOOL erase);
ULONGLONG ui_GetRepaintCount(void);
