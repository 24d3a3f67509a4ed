// Answers to the device-capability queries (the DC_ indexes): a table maps
// each supported index to a handler that answers from the driver data file,
// the devmode and device data, the paper list and the spooler's forms. An
// index outside the table answers -1.
#pragma once

#include "common/ddd/ddd.h"
#include "win32.h"

// What the caller has ready (bits of a handler's flags).
#define CAP_HAVE_SET     0x0001 // the driver data set
#define CAP_HAVE_DEVMODE 0x0002 // a whole DRVDEVMODEEX
#define CAP_HAVE_DEVDATA 0x0004 // a whole DEVDATA
#define CAP_HAVE_ALL     0x0007

#define CAP_FAILED       (-1)

// A handler: (printer, index, output or null, flags, devmode, device data,
// set) -> a count or a value; -1 when not supported or failed, also when the
// flags lack what it needs or a devmode item it needs cannot be read.
typedef LONG (*CAPHANDLER)(HANDLE printer, WORD index, void* output, WORD flags, void* devmode,
                           void* devData, DDDSET* set);

typedef struct _CAPENTRY {
    DWORD index;
    CAPHANDLER handler;
} CAPENTRY;

// The table, ended by a {0, null} row.
const CAPENTRY* cap_GetTable(void);
// Looks the index up and calls its handler; -1 for an index outside the
// table.
LONG cap_Query(HANDLE printer, WORD index, void* output, WORD flags, void* devmode, void* devData,
               DDDSET* set);

// An entry of the capability paper table, built from the data file's papers
// when the set has no paper list. Sizes in 0.1 mm.
#define CAP_PAPER_NAME_CHARS 64
typedef struct _CAPPAPER {
    WORD code; // paper code, a spooler form's number, 256 for the custom size
    WCHAR name[CAP_PAPER_NAME_CHARS];
    DWORD width;
    DWORD height;
} CAPPAPER;
static_assert(sizeof(CAPPAPER) == 140);
static_assert(offsetof(CAPPAPER, width) == 132);

// The entry count; with a buffer (room for that count) fills the entries and
// returns how many were filled. The custom size (code 256) only with
// includeCustom.
DWORD ddd_BuildCapPaperTable(HANDLE printer, void* devmode, void* devData, CAPPAPER* buffer,
                             BOOL includeCustom, DDDSET* set);
// The option count of item 14 (the resolutions); with a buffer two 32-bit
// values per option: the low and the high 16 bits of its value.
DWORD ddd_GetResolutionList(DDDSET* set, DWORD* buffer);

// A bin: its value and name (24 characters and a terminator).
#define CAP_BIN_NAME_CHARS 24
typedef struct _CAPBIN {
    WORD value;
    WCHAR name[CAP_BIN_NAME_CHARS + 1];
} CAPBIN;

// An option of item 13 or 265: its name (a new string), value and flags
// (bit 0: the value is also an option of the other item).
typedef struct _CAPOPTION {
    LPWSTR name;
    WORD value;
    WORD flags;
} CAPOPTION;

// The bins the constraint rules allow, in list order (a new array, global
// heap); FALSE on failure.
BOOL ddd_GetAvailableBins(DDDSET* set, HANDLE printer, void* devmode, void* devData, WORD* count,
                          CAPBIN** bins);
// The options of item 13 or 265; FALSE for another item or on failure.
BOOL ddd_GetOptionList(DDDSET* set, WORD funcId, WORD* count, CAPOPTION** options);
// Sets flag bit 0 in each entry of a whose value occurs in b.
void ddd_MarkMatchingOptions(CAPOPTION* a, const CAPOPTION* b, WORD countA, WORD countB);
void ddd_FreeOptionList(WORD count, CAPOPTION* options);
