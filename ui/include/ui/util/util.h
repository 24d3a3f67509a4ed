// Small services of the interface library that several of its parts use:
// the current user's name, the formatter of resource texts with the
// driver's positional % directives, lengths between 0.1 mm and 0.01
// inch, bounded appends, the shared documents folder of the driver, a
// file-age test, the stamp colour table and two control helpers.
#pragma once

#include <string>

#include "common/ddd/ddd.h"
#include "common/ddd/ddd_services.h"
#include "win32.h"

// The user's name into a buffer of *size characters: GetUserNameW's answer
// unless the caller runs as the local system account ("System", "SYSTEM");
// then "DefaultUserName" of the Winlogon key, else "UnknownUser". The
// result is always terminated within the buffer; a Winlogon name that does
// not fit with its terminator counts as unreadable. *size becomes the
// length with the terminator. FALSE for null arguments or a zero size.
BOOL os_GetUserName(LPWSTR buffer, DWORD* size);

// One argument of ui_FormatV: a string (%s) or a number (%d), by the
// directive that takes it.
typedef ULONG_PTR UIFMTARG;

// Formats `format` into `output`: literal text; "%%" one percent sign; %s
// and %d the next argument as a string or a number, %1s .. %9d argument
// 1-9 by position; %S and %D take their argument and print nothing. A
// directive without a digit takes the argument after as many as there
// are directives before it. Only the first 19 segments are parsed; the
// rest of the format is literal. With a maximum (characters, terminator
// included; 0: none) a segment that would not fit is left out whole. A
// directive past the arguments prints as written. The output is always
// terminated; the result is its length.
int ui_FormatV(LPWSTR output, int maximum, LPCWSTR format, const UIFMTARG* args, int count);

namespace ui_detail {
inline UIFMTARG FormatArg(LPCWSTR text) { return reinterpret_cast<UIFMTARG>(text); }
inline UIFMTARG FormatArg(LPWSTR text) { return reinterpret_cast<UIFMTARG>(text); }
inline UIFMTARG FormatArg(long long number) { return static_cast<UIFMTARG>(number); }
inline UIFMTARG FormatArg(int number) { return static_cast<UIFMTARG>(static_cast<long long>(number)); }
inline UIFMTARG FormatArg(DWORD number) { return static_cast<UIFMTARG>(number); }
} // namespace ui_detail

template <typename... Args>
int ui_Format(LPWSTR output, int maximum, LPCWSTR format, Args... args) {
    const UIFMTARG list[sizeof...(Args) + 1] = {ui_detail::FormatArg(args)..., 0};
    return ui_FormatV(output, maximum, format, list, int(sizeof...(Args)));
}

// 0.1 mm to 0.01 inch, rounded half away from zero; *nextDigit (when
// given) the following decimal digit of the unrounded value + 0.05.
LONG units_MmToInch(LONG tenthMm, LONG* nextDigit);
// 0.01 inch to 0.1 mm, rounded half away from zero.
LONG units_InchToMm(LONG hundredthInch);
// value / 100 and value % 100 (with oneDecimal: its tens digit). TRUE.
BOOL units_SplitHundredths(BOOL oneDecimal, LONG value, LONG* whole, LONG* fraction);

// Appends text behind the buffer's string within `capacity` characters
// (terminator included); a buffer that is already full is terminated at its
// last character.
void str_AppendBounded(LPWSTR buffer, int capacity, LPCWSTR text);
// The text begins with the prefix (an empty prefix begins every text); FALSE
// when either is null.
BOOL str_BeginsWith(LPCWSTR text, LPCWSTR prefix);
// A resource string of the module whole, whatever its length (empty when
// it cannot be loaded).
std::u16string ui_LoadWholeString(HMODULE module, UINT id);

// The shared documents folder (CSIDL_COMMON_DOCUMENTS); kind is how
// SHGetFolderPathW takes it: SHGFP_TYPE_CURRENT (its place now) or
// SHGFP_TYPE_DEFAULT. FALSE for another kind, when the shell has no such
// folder, or when the path with its terminator does not fit.
BOOL os_GetCommonDocumentsPath(int kind, LPWSTR buffer, int capacity);
// The driver's folder below the shared documents folder (string 9374),
// kind 1-3 one of its subfolders (strings 9377-9379); kind 0 the folder
// itself. FALSE for another kind or when the path does not fit.
BOOL os_GetUserDataFolder(int kind, LPWSTR buffer, int capacity);

// TRUE when the file exists and was last written at least `seconds` ago (a
// last-write time in the future is not).
BOOL file_IsOlderThan(LPCWSTR path, DWORD seconds);

// Stamp colours: number 1-8 (position -1) or position 0-7 to a COLORREF;
// 8 (the user's own colour) has none. FALSE when not found.
BOOL ui_ColorFromIndex(int number, COLORREF* color, int position);
// The model's colour class (data file number 5): -1 without a set or
// number, 2 for 2, else 1.
int ui_GetColorClass(DDDSET* set);
// The model's colour capability, from its colour class: -1 unknown, 2
// when the class is 1, else 1.
int ui_GetColorCapability(DDDSET* set);
// One capability of the model, from the capability words the sheet keeps
// (ddd_GetCapabilities); id 0xFFFF0000 + n names bit n (a negative id such
// as -65486 read as its 32 bits).
BOOL uis_HasModelFlag(const DWORD caps[DDD_CAP_WORDS], DWORD id);
// -3: a control without a current setting.
BOOL ctl_IsSpecialValue(LONG value);
// The picture of a 16-bit finishing value (0 when none or an argument is
// missing).
DWORD ctl_PictureForValue(const void* control, const void* record, const void* extra,
                          const WORD* value);

// The item layout groups 0-11 (the item catalogue's built-in lists): the
// group's base (0 devmode, 1 extension, 2 device data); FALSE past group
// 11. And the FuncID of an entry, 0 past the group's last entry or group.
BOOL item_GetGroupBase(DWORD group, DWORD* base);
WORD item_GetGroupItem(DWORD group, DWORD entry);

// The model configuration file's text of a key in the model's section; a new
// string, null when empty or unreadable.
LPWSTR cfg_ReadKeyText(LPCWSTR model, LPCWSTR path, LPCWSTR key);
// The "COMMENT" text of the model's section (the about box shows it); a new
// string, null when empty or unreadable.
LPWSTR cfg_GetComment(LPCWSTR model, LPCWSTR path);
// The resource module.
HMODULE ui_GetResourceModule(void);
// On Windows 6.0 or later, the protected-mode answer of "ieframe.dll";
// FALSE earlier or without the library or its entry.
BOOL os_IsIEProtectedMode(void);
// With capability 43, whether the sign-in component can be created (it is
// released at once). FALSE only for missing arguments.
BOOL os_ProbeSignInComponent(DDDSET* set, BOOL* present);

// Entry `entry` of layout group `group` with its type, offset and size (see
// item_GetLayout; the offset counts from the group's base). FALSE (entry
// zeroed) past the group's last entry or past group 11.
BOOL item_GetGroupEntry(DWORD group, DWORD entry, struct _ITEMLAYOUT* layout);
