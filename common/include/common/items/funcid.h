// Item identifiers (FuncIDs) and item value types.
//
// Every setting of the driver is an item named by a 16-bit FuncID and kept in
// the devmode, its extension or the printer's device data. Only the ids that
// code names directly get a constant here; the full list of items, with their
// place, type and default, is the item catalogue (common/item_catalogue.h).
#pragma once

#include "win32/base.h"

// Public DEVMODEW fields.
#define FUNCID_DEVICE_NAME    1
#define FUNCID_SPEC_VERSION   2
#define FUNCID_DRIVER_VERSION 3 // dmDriverVersion
#define FUNCID_SIZE           4
#define FUNCID_DRIVER_EXTRA   5
#define FUNCID_FIELDS         6
#define FUNCID_ORIENTATION    7
#define FUNCID_PAPER_SIZE     8
#define FUNCID_PAPER_LENGTH   9
#define FUNCID_PAPER_WIDTH    10
#define FUNCID_SCALE          11
#define FUNCID_COPIES         12
#define FUNCID_DEFAULT_SOURCE 13
#define FUNCID_RESOLUTION     14 // x resolution in the low word, y in the high word
#define FUNCID_COLOR          15
#define FUNCID_DUPLEX         16
#define FUNCID_TT_OPTION      17
#define FUNCID_COLLATE        18
#define FUNCID_FORM_NAME      19
#define FUNCID_PRINT_QUALITY  20 // dmPrintQuality, the x resolution
#define FUNCID_Y_RESOLUTION   21
#define FUNCID_ICM_METHOD     22
#define FUNCID_ICM_INTENT     23
#define FUNCID_MEDIA_TYPE     24
#define FUNCID_DITHER_TYPE    25

// Private devmode part.
#define FUNCID_DDM_VERSION 257 // devmode layout version
#define FUNCID_DRV_VERSION 258 // driver version of the private part
#define FUNCID_MODEL_NAME  259
#define FUNCID_COLOR_MODE  270 // 1 = black and white

// Devmode extension.
#define FUNCID_EXT_VERSION 1793

// Device data.
#define FUNCID_OPTION_HICAPACITYTRAY 4097
#define FUNCID_OPTION_DUPLEX         4103
#define FUNCID_OPTION_MEMORYSELECT   4355
#define FUNCID_PAPER_SETTING         4356
#define FUNCID_OPTION_INTRAY         4357
#define FUNCID_PAPER_SWITCH_8K16K    4358
#define FUNCID_OPTION_FINISHER       4359
#define FUNCID_MODEL_CODE            5137
#define FUNCID_SPECIAL1              5153
#define FUNCID_ACCOUNT_MODE          5163
#define FUNCID_POPUP_USER            5165
#define FUNCID_DEVDATA_SIZE          8202
#define FUNCID_DEVDATA_LAYOUT        8203
#define FUNCID_DEVDATA_VERSION       8204

// Ids answered by the driver itself, without the item-access library.
#define FUNCID_LOCAL_ZERO  36905 // type 1, value 0
#define FUNCID_LOCAL_THREE 36913 // type 3, value 3

// Pseudo ids of the driver data queries and constraint rules (not items).
// The query ids select a record type directly, keyed by the value given.
#define FUNCID_RULE_SELF   0x8000 // a rule's own item
#define FUNCID_CUR_PAPER   0x8001 // type 10 paper
#define FUNCID_CUR_SOURCE  0x8002 // type 5 input source
#define FUNCID_DDD_SOURCE2 0x8003 // type 6 input source
#define FUNCID_DDD_T19     0x800B // type 19

// Current versions and sizes written into the version items.
#define DDM_VERSION_CURRENT    21048 // 0x5238: items 3, 257, 1793, 8204
#define DEVDATA_CURRENT_LAYOUT 4096  // items 258, 8203

// Item value types: the 16-bit code reported on reading and passed on writing.
#define ITEMTYPE_INT32  1  // signed 32-bit
#define ITEMTYPE_INT16  2  // signed 16-bit
#define ITEMTYPE_UINT16 3  // unsigned 16-bit
#define ITEMTYPE_LONG   4  // signed 32-bit (long)
#define ITEMTYPE_DWORD  5  // unsigned 32-bit: flags or codes
#define ITEMTYPE_STRING 6  // wide string with terminator, inside the buffer
#define ITEMTYPE_FLOAT  7  // 32-bit float (no item is stored this way)
#define ITEMTYPE_BYTE   8  // unsigned byte
#define ITEMTYPE_REC92  9  // 92-byte record inside the buffer (stamp font)
#define ITEMTYPE_INT32B 10 // signed 32-bit

#define ITEM_REC92_SIZE 92
