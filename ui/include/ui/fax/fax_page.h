// The fax tab of the document sheet (page 52): its state on activation and
// its phone-book button, which hands the user's data folder to the
// phone-book library beside the driver.
#pragma once

#include "ui/sheet/dispatch.h"
#include "win32.h"

#define FAX_PHONEBOOK_BUTTON 6010
#define FAX_FAXONLY_CONTROL  1090
#define FAX_PHONEBOOK_EXPORT "uiPhonebook"

// uiPhonebook(owner window, registry key name below HKEY_CURRENT_USER whose
// default value holds the user's data folder); its answer is not used.
typedef int(WINAPI* PFN_UIPHONEBOOK)(HWND owner, LPCWSTR keyName);

// PSN_SETACTIVE: 6010 enabled when the phone book is available (setting
// 4125), 1090 enabled for a fax job (setting 334 is 5). 0.
LONG fax_OnPageActive(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                      const CTRLINFO* record, const void* extra);
// A click on 6010 runs the phone book: 1 when the library was called, else
// 0. Other messages go to the push-button handler.
LONG fax_OnPhoneBook(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                     const CTRLINFO* record, const void* extra);
// The phone-book library's file name (resource string 9370) when it is a
// plain file name: no separator, drive or "..". FALSE otherwise.
BOOL fax_GetPhoneBookName(HMODULE module, LPWSTR name, int capacity);
