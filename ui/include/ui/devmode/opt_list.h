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
    // The names the setting's handler lists (the user's stamps of setting
    // 298): NUL-separated, double-zero-terminated, owned; kept from the
    // build for the entries.
    LPWSTR nameTable;
    WORD nameCount;
} OPTLIST;

// Allocates the list and gives it the kind, count and name of the setting
// (from its handler's description, else the data file). Null when the
// setting is unknown to both; *status gets the data file's status. The
// stamp list (298) lists the built-in stamps here; opt_CreateFor lists the
// printer user's own. The font face settings (305 the stamp's, 358 the
// annotation's) list the display's TrueType faces without the vertical
// ("@") ones, then the model's device fonts not among them, each name its
// own value (text).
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

// What the entry texts of some lists depend on: the working devmode and
// device data (the user-defined papers, the saved user size, the paper
// sources' custom sizes), the measurement flags of the sheet (PAPER_UNIT_*
// of dm_paper.h) and the printer (whose user's stamps setting 298 lists).
typedef struct _OPTCONTEXT {
    HANDLE printer;
    void* devmode;
    void* devData;
    DWORD unit;
} OPTCONTEXT;

// opt_Create for a sheet: the list of setting 298 holds the printer user's
// stamps (after its first entry), and the paper lists show their sizes
// (opt_SetDevmodeTexts). A null context builds as opt_Create does.
OPTLIST* opt_CreateFor(DDDSET* set, WORD funcId, HMODULE resources, const OPTCONTEXT* context,
                       WORD* status);
// The entry texts that depend on the devmode. For the paper sources' paper
// lists (262, 6145-6159, 6220-6234) each user-defined paper's entry becomes
// its name (the slot's default name when empty) with its size, and the
// first entry of value 275 its own name with the source's custom size. For
// 1824, and 8 and 1883 when the model has no paper list, first the user
// size's entry (256) gets the saved user size (items 1863 and 1864), then
// the same. Sizes are framed by paper_FormatCustomSizeText in the context's
// unit; a missing resource string leaves the entry's name. TRUE when every
// text was made or left as it is, and for other lists or without a
// devmode; FALSE when a size or name cannot be read.
BOOL opt_SetDevmodeTexts(OPTLIST* list, DDDSET* set, HMODULE resources, const OPTCONTEXT* context);
