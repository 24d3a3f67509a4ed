// The item catalogue: where every item lives, its value type and size, and
// where known its default and value range.
//
// The catalogue is read-only data, one row per FuncID in ascending order. It
// is compiled into the common library (lookups, group lists, defaults) and
// into the item-access library vastaux, which reads and writes the buffers by
// it. docs/items.md tells how it is organised and how to add an item.
#pragma once

#include "win32/base.h"
#include "common/items/funcid.h"
#include "common/items/devmode.h"

// The buffer an item lives in.
#define ITEMBUF_PUBLIC    0 // public DEVMODEW part of the devmode
#define ITEMBUF_PRIVATE   1 // private part of the devmode
#define ITEMBUF_EXTENSION 2 // extension of the DRVDEVMODEEX
#define ITEMBUF_DEVDATA   3 // device data

// How an item is stored.
#define ITEMKIND_FIELD 0 // a field of its own: size bytes at offset
#define ITEMKIND_BIT   1 // bit `aux` of the 32-bit flags word at offset; reads 0 or 1
#define ITEMKIND_PAIR                                                                              \
    2 // 32-bit view of two 16-bit fields: low word at offset,
      // high word at `aux`; it occupies no bytes of its own
#define ITEMKIND_ANSI                                                                              \
    3 // a byte text in the ANSI code page; reported as type 6
      // so that a read gives a pointer to it

// Where an item's default comes from.
#define ITEMDEFAULT_DATAFILE 0 // the driver data file (no built-in default)
#define ITEMDEFAULT_CONSTANT 1 // the built-in constant defaultValue
#define ITEMDEFAULT_COMPUTED                                                                       \
    2 // computed by the item's built-in handler; defaultValue
      // is the value it gives when nothing else decides
      // (0 for strings and records: empty)

// Flags.
#define ITEMF_LISTED 0x01 // in its group's built-in item list (filled with defaults)
#define ITEMF_RANGE  0x02 // minValue and maxValue hold the valid range

// The 12 groups of the built-in item tables, with the storage kind of each:
// 0 the devmode, 1 the extension, 2 the device data.
#define ITEMGROUP_COUNT   12
#define ITEMSTORE_DEVMODE 0
#define ITEMSTORE_EXT     1
#define ITEMSTORE_DEVDATA 2

typedef struct _ITEMDEF {
    WORD funcId;
    BYTE buffer; // ITEMBUF_*
    BYTE kind;   // ITEMKIND_*
    WORD type;   // ITEMTYPE_*
    // Byte offset: for the public and private parts from the devmode's start,
    // for the extension from the extension's start, for the device data from
    // its start.
    WORD offset;
    WORD size;        // bytes the item occupies (the flags word for a bit item)
    WORD aux;         // bit number or high-word offset (see ITEMKIND_*)
    BYTE group;       // group id 0-11 of the built-in item tables
    BYTE defaultKind; // ITEMDEFAULT_*
    BYTE flags;       // ITEMF_*
    BYTE reserved;
    LONG defaultValue;
    LONG minValue;
    LONG maxValue;
} ITEMDEF;

// An inclusive FuncID range of a group's item list.
typedef struct _ITEMRANGE {
    WORD first;
    WORD last;
} ITEMRANGE;

// The catalogue row of a FuncID, or null when there is no such item.
const ITEMDEF* item_FindDef(WORD funcId);
// Rows in ascending FuncID order.
DWORD item_DefCount(void);
const ITEMDEF* item_DefAt(DWORD index);

// The built-in item list of a group (0-11), in its stored order, as FuncID
// ranges: TRUE with the ranges, their count, the number of items and the
// storage kind (ITEMSTORE_*); FALSE for another group.
BOOL item_GetGroupList(DWORD group, const ITEMRANGE** ranges, DWORD* rangeCount, DWORD* itemCount,
                       DWORD* storeKind);

// Byte offset of an item's buffer inside the buffer the driver passes for it:
// 0 for the devmode parts and the device data, 1,576 for the extension
// (which follows the DRVDEVMODE), and the size of that buffer.
DWORD item_BufferBase(BYTE buffer);
DWORD item_BufferSize(BYTE buffer);

// An entry of the item layout table that the favourites file and its
// comparison walk (16 bytes as they hold it): the item's type, its byte
// offset from the start of its buffer (the devmode for the public and
// private parts, the extension, the device data) and its size, as the item
// library reads it; a bit item names its flags word. Reserved words are 0.
typedef struct _ITEMLAYOUT {
    WORD funcId;
    WORD type;
    WORD reserved1[2];
    WORD offset;
    WORD reserved2;
    WORD size;
    WORD reserved3;
} ITEMLAYOUT;

// The layout entry of a FuncID; FALSE (entry zeroed) when it is no item.
BOOL item_GetLayout(WORD funcId, ITEMLAYOUT* entry);
