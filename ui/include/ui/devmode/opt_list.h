// The option list of one setting: its kind, value type and entries (value,
// name, icon, palette), built from the setting's handler or the driver data
// file and read by the pages through the opt_* accessors, which all accept
// a null list. Also the typed-value readers the lists use.
#pragma once

#include "win32.h"
#include "common/ddd/ddd.h"

// Kinds of a list.
#define OPTKIND_SWITCH 1 // two choices, on and off
#define OPTKIND_LIST   2 // a list of choices
#define OPTKIND_SINGLE 3 // a single value
#define OPTKIND_RANGE  4 // minimum, maximum, step
#define OPTKIND_RANGE6 6 // maximum, minimum, unit (the third has no value)

typedef struct _OPTENTRY {
    ULONG_PTR value;  // the value, or for value type 6 an owned string
    LPWSTR name;      // owned
    HICON icon;       // destroyed with the list
    HPALETTE palette; // of an 8-bit icon image, not owned by the list
} OPTENTRY;

typedef struct _OPTLIST {
    WORD funcId;
    LPWSTR name; // owned
    WORD kind;
    SHORT valueType;
    LONG count;
    OPTENTRY* entries;
} OPTLIST;

// Allocates the list and gives it the kind, count and name of the setting
// (from its handler's description, else the data file). Null when the
// setting is unknown to both; *status gets the data file's status.
OPTLIST* opt_BuildForItem(DDDSET* set, WORD funcId, HMODULE resources, WORD* status);
// Fills the list's entries; FALSE when an entry cannot be read (the entries
// made so far stay in the list for opt_Free).
BOOL opt_FillItems(OPTLIST* list, DDDSET* set, HMODULE resources);
// Both of the above; the list is freed on failure.
OPTLIST* opt_Create(DDDSET* set, WORD funcId, HMODULE resources, WORD* status);
// Frees the name, the entries' names and string values, destroys the
// icons, frees the list. TRUE.
BOOL opt_Free(OPTLIST* list);

LPCWSTR opt_GetName(const OPTLIST* list);
WORD opt_GetType(const OPTLIST* list); // 0 for none
void opt_SetType(OPTLIST* list, WORD kind);
LONG opt_GetCount(const OPTLIST* list);                   // -1 for none
const OPTENTRY* opt_GetItem(const OPTLIST* list, LONG n); // null outside 0..count-1
LPCWSTR opt_GetItemName(const OPTLIST* list, LONG n);
HICON opt_GetItemIcon(const OPTLIST* list, LONG n);
HPALETTE opt_GetItemPalette(const OPTLIST* list, LONG n);
// The first entry whose name begins with the text; -1 when none.
LONG opt_FindItemByName(const OPTLIST* list, LPCWSTR name);

// Typed values: 32-bit for types 1, 4, 5, 10; 16-bit for 2 (signed) and 3;
// a byte for 8; 0 for other types or a null pointer.
LONG item_ReadByType(WORD type, const void* value);
DWORD item_ReadByTypeUnsigned(WORD type, const void* value);
// The value into the low bits of a pointer-sized word whose other bits are
// kept: 16 bits for types 1 to 5 and 10, 8 for type 8. FALSE otherwise.
BOOL item_ReadByTypeLow(WORD type, const void* value, ULONG_PTR* word);
// Decimal text of a typed value ("%d"; types 4 and 5 "%ld"), type 6 the
// string itself; null for other types. `chars` is the buffer's room.
LPWSTR item_FormatByType(WORD type, const void* value, LPWSTR buffer, int chars);

// The attribute word of a FuncID in the model's configuration-file settings
// (the list itself, then the groups of the switches that are on); 0 and
// FALSE when it is not listed.
BOOL item_GetAttr(WORD funcId, const struct _MODELSETTINGS* settings, WORD* flags);
// Bit 1 (value 2) of that word: the setting is kept as the administrator set it.
BOOL item_IsAttrSet(WORD funcId, const struct _MODELSETTINGS* settings);
