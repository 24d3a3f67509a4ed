// Item access: reading and writing devmode and device-data items by FuncID.
//
// The item-access library vastaux knows where each item lives; the driver
// loads it by name (aux_Load) and reaches it only through the functions
// below. Buffers are full size, because item access takes no buffer size:
// a devmode argument is a whole DRVDEVMODE (1,576 bytes), or a whole
// DRVDEVMODEEX (5,552 bytes) whenever an extension item (1793 to 1887) may
// be asked for; the device data is a whole 5,432-byte DEVDATA. Either may be
// null when the item does not live there. A devmode that comes from an
// application or the spooler (as short as the 220-byte public part, or with
// a smaller private part) is first copied into a zeroed, full DRVDEVMODEEX;
// only that copy is handed to item access or trc_DumpDevmode.
//
// Value passing:
// - Reads return the value in a slot. Scalars land in its low bytes (read the
//   width of the type); for strings (type 6) and 92-byte records (type 9) the
//   slot receives a pointer into the caller's buffer; nothing is copied.
// - Writes take a pointer to the value: for scalars the value itself (its
//   low bytes, little-endian); for types 6 and 9 the address of a variable
//   that holds the address of the string or record. The size of a string
//   write is in bytes (the field size, or twice the character count plus 2);
//   the string is cut to its field and always terminated.
#pragma once

#include "win32/base.h"
#include "common/items/funcid.h"
#include "common/items/devmode.h"

// Results of item_GetValue and item_SetValue: 0 success; 16 when the
// item-access library or its entry point is missing (or, on reading, the
// library failed with an exception or an out-pointer was null); any other
// value is the library's own failure code (see DMA_ERR_*).
#define ITEM_OK           0
#define ITEM_ERR_NOACCESS 16
// Failure of item_GetApplicable.
#define ITEM_ERR_APPLICABLE 3

// The failure codes of vastaux's entry points (low 16 bits of their result).
#define DMA_OK            0
#define DMA_ERR_UNKNOWN   1 // no item of that FuncID
#define DMA_ERR_NO_BUFFER 2 // the buffer the item lives in was not given
#define DMA_ERR_TYPE      3 // the value type does not fit the item
#define DMA_ERR_ARGUMENT  4 // a null out-pointer or value pointer
#define DMA_ERR_READ_ONLY 5 // the item cannot be written

// Base selector that dma_GetValue reports for types 6 and 9.
#define DMA_BASE_DEVMODE   0
#define DMA_BASE_EXTENSION 1
#define DMA_BASE_DEVDATA   2

// The two entry points of vastaux, bound by name.
// dma_GetValue(FuncID, devmode, device data, out type, out size, out value,
// out base selector): for types 6 and 9 the value is a byte offset from the
// base the selector names.
typedef DWORD (*PFN_DMA_GETVALUE)(DWORD funcId, void* devmode, void* devData, WORD* type,
                                  DWORD* size, DWORD* value, WORD* base);
// dma_SetValue(FuncID, devmode, device data, type, size, pointer to value).
typedef DWORD (*PFN_DMA_SETVALUE)(DWORD funcId, void* devmode, void* devData, DWORD type,
                                  DWORD size, const void* value);
#define DMA_GETVALUE_NAME "dma_GetValue"
#define DMA_SETVALUE_NAME "dma_SetValue"
// The string of the driver library's string table that holds vastaux's file
// name ("vastaux.dll").
#define IDS_AUX_LIBRARY 32766

// Takes one reference on vastaux, loading it from the directory of the
// given driver module on the first reference. TRUE when loaded or when this
// is not the first reference; FALSE when the first load failed or the module
// handle is null. A failed first load is not retried until every reference
// has been released.
BOOL aux_Load(HMODULE driverModule);
// Drops one reference; at zero unloads vastaux and forgets its entry points.
void aux_Release(void);

// Reads one item. Result as above (16-bit). The two locally answered ids
// (FUNCID_LOCAL_ZERO, FUNCID_LOCAL_THREE) work without the library.
WORD item_GetValue(WORD funcId, void* devmode, void* devData, WORD* type, DWORD* size,
                   ULONG_PTR* value);
// Writes one item. Result: the library's (0 success) or 16.
WORD item_SetValue(WORD funcId, void* devmode, void* devData, WORD type, DWORD size,
                   const void* value);

// The item's value as a number (for type 6 the string pointer); 0 on any
// failure, for a null devmode, for an expected type other than 1-6 and 8, and
// when the reported size differs from the expected type's width.
ULONG_PTR item_GetTyped(void* devmode, void* devData, WORD funcId, WORD expectedType);
// The item's value as a number cut to its type's width (8 bits for type 8,
// 16 for types 2 and 3, else 32). FALSE when it cannot be read or is a text
// or a record.
BOOL item_GetNumber(WORD funcId, void* devmode, void* devData, DWORD* value);
// Writes a value passed by value (for type 6 the string's address). -1 when
// the devmode is null, else 0 whatever the write gave.
int item_SetTyped(void* devmode, void* devData, WORD funcId, WORD type, DWORD size,
                  ULONG_PTR value);
// Writes a value passed by value with the size taken from the type: 4 for
// types 1, 4, 5 and 6, 2 for types 2 and 3, 1 for type 8, else 0. Returns the
// result of item_SetValue.
WORD item_SetByType(void* devmode, void* devData, WORD funcId, WORD type, ULONG_PTR value);

// item_GetValue, then the value of an item that does not apply to the current
// colour and output settings is forced (to 0). 0 success; 3 failure.
WORD item_GetApplicable(WORD funcId, void* devmode, void* devData, WORD* type, DWORD* size,
                        ULONG_PTR* value);
// item_GetApplicable into a zeroed slot: the slot (0 for an item that does
// not apply) or -1 on failure. The expected type is not used.
LONG_PTR item_GetEffective(void* devmode, void* devData, WORD funcId, WORD expectedType);

// Maps a FuncID of an older numbering to the current one: 1 and *newId set
// when known, else 0 (*newId untouched).
int item_ConvertOldFuncID(WORD oldId, WORD* newId, WORD numberingVersion);
// The interface library's name for the same mapping, used for the setting
// numbers of the favourites file: TRUE and *funcId set when known.
BOOL item_ConvertOldValue(WORD fileId, WORD* funcId, WORD devmodeVersion);
// The interface library's favourites key of a FuncID: the older number that
// maps to it, searched in the same order as the mapping; TRUE when it has
// one.
BOOL fav_ExportKeyOf(WORD funcId, WORD* key);
