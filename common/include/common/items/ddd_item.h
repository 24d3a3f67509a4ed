// Items of the driver (FuncIDs) on top of the driver data file: the built-in
// item tables and their handlers, the default value of an item, filling a
// whole devmode and device data with defaults, and the value-type helpers.
#pragma once

#include "win32.h"
#include "common/ddd/ddd.h"
#include "common/items/item_catalogue.h"

// Operations a handler answers (bits of its mask).
#define HDL_OP_DEFAULT  0x01 // produce the default value
#define HDL_OP_CHECK    0x02 // full check of a value
#define HDL_OP_DESCRIBE 0x04 // name, value type and entry count for a control
#define HDL_OP_ENTRY    0x08 // entry n of the description
#define HDL_OP_QUICK    0x10 // quick check of a value
#define HDL_OP_ALL      0xFFFF

// Storage kinds of the item groups (the catalogue's ITEMSTORE_*).
#define ITEMGROUP_DEVMODE   ITEMSTORE_DEVMODE
#define ITEMGROUP_EXTENSION ITEMSTORE_EXT
#define ITEMGROUP_DEVDATA   ITEMSTORE_DEVDATA

// Results of ddd_GetItemDefaultEx.
#define ITEMDEF_FOUND    1
#define ITEMDEF_NORECORD 2
#define ITEMDEF_FAILED   (-1)

// Context of a handler call. Operation 1 fills type, value and size; the
// value slot holds a scalar in its low bytes, or for types 6 and 9 the
// address of a new global block (released with ddd_FreeItemDefault).
// Operations 2 and 16 check the value check points at: a 32-bit slot that
// holds a number zero-extended, or for type 6 the string itself. Operations
// 4 and 8 fill name, entryValue and entryType.
typedef struct _ITEMVALUE {
    const void* check;
    WORD* type;
    ULONG_PTR* value;
    DWORD* size;
    void* devmode;
    void* devData;
    LPCWSTR deviceName;
    // Control descriptions (operations 4 and 8).
    LPWSTR name;   // out: entry name
    int nameChars; // room in name
    ULONG_PTR* entryValue;
    WORD* entryType;
    WORD* entryCount;
    WORD entryIndex;   // operation 8: the entry asked for
    int selector;      // which of three values a numeric entry gives (0, 1, 2)
    LPCWSTR nameTable; // caller's NUL-separated names (298, 305, 358)
    WORD nameCount;
    DWORD baseId; // added to resource string ids of entry names
} ITEMVALUE;

typedef int (*HDLPROC)(DDDSET* set, DWORD operation, WORD funcId, ITEMVALUE* context);

typedef struct _HDLCONST {
    WORD kindFlags; // bit 0: constant
    WORD valueType;
    DWORD size; // 0xFFFFFFFF: by type
    DWORD value;
    DWORD reserved;
} HDLCONST;

typedef struct _HDLDESC {
    const HDLCONST* constant;
    HDLPROC routine;
    DWORD mask;
} HDLDESC;

typedef struct _ITEMDESC {
    WORD funcId;
    WORD reserved;
    const HDLDESC* handler;
} ITEMDESC;

// The item list of a group (0-11): TRUE with its count, storage kind and
// entries in stored order.
BOOL ddd_FindItemTable(WORD group, WORD* count, WORD* kind, const ITEMDESC** items);
// The item entry of a FuncID, or null when it is not an item.
const ITEMDESC* ddd_FindItemEntry(WORD funcId);
BOOL hdl_HasHandlerFlag(const ITEMDESC* entry, DWORD operation);
// Asks an item's handler for an operation; 0 when it gives nothing.
int hdl_Call(DDDSET* set, DWORD operation, WORD funcId, ITEMVALUE* context);
// Two values, each read at its item type's width (types 2 and 3: 16 bits,
// 8: a byte, others 32): *result is 1 when both are 1, else 2. TRUE.
BOOL hdl_CheckTwoValues(WORD typeA, WORD typeB, ULONG_PTR valueA, ULONG_PTR valueB, int* result);

// The data-file default of an item with the program's rules: a new block
// with the value (a string's characters with terminator) and its type and
// size. Reader error codes.
int ddd_GetItemDefault(DDDFILE* main, DDDFILE* chained, WORD funcId, void** value, BYTE* type,
                       DWORD* size);
// The default of an item from its handler or the data file, with the model
// settings' override. ITEMDEF_FOUND, ITEMDEF_NORECORD or ITEMDEF_FAILED.
int ddd_GetItemDefaultEx(DDDSET* set, WORD funcId, WORD* type, DWORD* size, ULONG_PTR* value,
                         void* devData = nullptr, LPCWSTR deviceName = nullptr);
void ddd_FreeItemDefault(WORD funcId, ULONG_PTR* value, WORD type);
// Writes an item's default; 1 also when it has none, else the write's result.
int ddd_SetItemDefault(DDDSET* set, void* devmode, void* devData, WORD funcId);
// Zero-fills and fills a DRVDEVMODEEX (5,552 bytes) and a DEVDATA (5,432
// bytes), each optional, with the defaults of every listed item, group by
// group. An item without a default stays zero; a failed write ends its group
// and makes the call return FALSE. TRUE when every default was written.
BOOL ddd_FillDefaults(DDDSET* set, void* devmodeEx, void* devData, LPCWSTR deviceName);

// Value-type helpers.
DWORD item_GetTypeSize(WORD type, DWORD size, const void* value);
BOOL item_CopyByType(WORD type, void* slot, const void* value);
// 0 equal, 1 value greater, -1 smaller, 2 not comparable.
int item_CompareByType(WORD type, const void* value, const void* slot);
// A size of 0xFFFFFFFF is replaced by item_GetTypeSize. TRUE when written.
BOOL item_SetValueSized(WORD funcId, void* devmode, void* devData, DWORD size, WORD type,
                        const void* value);

// The public dmFields mask for a request (1 devmode default, 2 capability
// query); FALSE when the operating-system class has no column.
BOOL dm_GetSupportedFields(DDDSET* set, DWORD* mask, DWORD request);
