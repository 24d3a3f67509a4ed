// Devmode version conversion: any devmode in, the current 1,576-byte
// DRVDEVMODE out. A devmode of this very layout is copied, one of this
// driver's earlier layouts is converted step by step (the two legacy
// families by their field tables, then the rules of the later layouts), and
// anything else (another model, a newer driver, an unknown layout) is
// replaced by the model's defaults.
//
// An input devmode is read only up to its dmSize + dmDriverExtra bytes:
// its bytes are first copied into a zeroed buffer of its own, and a field
// or legacy row beyond them is treated as missing.
#pragma once

#include "common/ddd/ddd.h"
#include "win32.h"

// Results of dm_ConvertVersion.
#define DMCONV_CONVERTED 0
#define DMCONV_COPIED    1
#define DMCONV_DEFAULTS  2
#define DMCONV_ERROR     (-1)

// Results of dm_ConvertCore: the three successes, then the failures.
#define DMCORE_CONVERTED    1
#define DMCORE_COPIED       2
#define DMCORE_DEFAULTS     3
#define DMCORE_SMALL_BUFFER (-1)
#define DMCORE_FAILED       (-2)

// The current layout family starts here; older layouts are the legacy
// families.
#define DM_LAYOUT_FIRST_CURRENT 20483 // 0x5003

// The version fields of a devmode (items 4, 2, 5, 257, 258, 259).
typedef struct _VERSIONSTAMP {
    WORD dmSize;
    WORD dmSpecVersion;
    WORD dmDriverExtra;
    WORD layoutVersion; // item 257
    WORD driverVersion; // item 258
    WCHAR modelName[33];
} VERSIONSTAMP;

// A caller's devmode copied into a zeroed buffer of at least 5,552 bytes
// (so item access may address it as a DRVDEVMODEEX), with the number of
// bytes that really came from the caller.
typedef struct _DMINPUT {
    BYTE* bytes;
    DWORD size;  // bytes of the buffer
    DWORD limit; // dmSize + dmDriverExtra: the caller's bytes
} DMINPUT;

// Copies a caller's devmode by its own dmSize and dmDriverExtra, and never
// more than `available` bytes (a stored value's size). FALSE for a null
// devmode, fewer than the 72 bytes that hold the size fields, or out of
// memory.
BOOL dm_TakeInput(const void* devmode, DMINPUT* input, DWORD available = 0xFFFFFFFFu);
void dm_FreeInput(DMINPUT* input);

// The body of DrvConvertDevMode: mode CDM_CONVERT or CDM_DRIVER_DEFAULT;
// *size is 1,576 afterwards whenever it was given. DMCORE_*.
int dm_ConvertCore(LPCWSTR printerName, DDDSET* set, const void* input, void* output, LONG* size,
                   DWORD mode);
// Writes a 1,576-byte devmode into output. DMCONV_*. The input is read up
// to its own sizes and at most `available` bytes.
int dm_ConvertVersion(const void* input, void* output, LPCWSTR printerName, DDDSET* set,
                      DWORD available = 0xFFFFFFFFu);
// A favourite's stored devmode of `storedSize` bytes into a DRVDEVMODEEX:
// the converted devmode and the stored extension (when copied or converted)
// or the default one. The result of dm_ConvertVersion; -1 when the printer
// or its driver data cannot be read.
int fav_ConvertDevmode(HANDLE printer, const void* stored, DWORD storedSize, void* output);

// The input's stamp (FALSE when an item cannot be read or its dmDriverExtra
// is 68 or less) and the current driver's (from the data-file defaults).
BOOL dm_ReadInputStamp(const DMINPUT* input, VERSIONSTAMP* stamp);
BOOL dm_ReadCurrentStamp(DDDSET* set, VERSIONSTAMP* stamp);
// Both stamps of a conversion: FALSE when either cannot be read.
BOOL dm_ReadVersionStamps(DDDSET* set, const DMINPUT* input, VERSIONSTAMP* inputStamp,
                          VERSIONSTAMP* current);
// Results of dm_CompareVersionStamps.
#define DMSTAMP_FOREIGN     1 // another model or layout, or a newer driver
#define DMSTAMP_SAME        2 // same driver version (same layout when equal)
#define DMSTAMP_OLDER       3 // an older driver of the current layout family
#define DMSTAMP_OLDERLEGACY 4 // an older driver of a legacy layout
int dm_CompareVersionStamps(const VERSIONSTAMP* input, const VERSIONSTAMP* current);

// The later layouts' rules: defaults, the input's parts over them and the
// rules of the stamp's layout version, into output (1,576 bytes). 0, 2 (the
// defaults) or -1.
int dm_UpgradeByRules(LPCWSTR printerName, DDDSET* set, const DMINPUT* input,
                      const VERSIONSTAMP* stamp, void* output);
// The input's parts over a current devmode (output, DRVDEVMODEEX-sized):
// the public part (the smaller of the stamp's and the output's dmSize) and
// the private part (the smaller dmDriverExtra, from each one's dmSize on),
// the output keeping its items 3, 4, 5, 257 and 258. FALSE when the bytes
// copied are fewer than the stamp's dmSize + dmDriverExtra (an input larger
// than the current layout in either part) or lie beyond the caller's bytes.
BOOL dm_CopyParts(const DMINPUT* input, const VERSIONSTAMP* stamp, void* output);
// A legacy devmode into the current layout: the defaults buffer (5,552
// bytes) receives the data-file defaults, the old fields by the family's
// tables and the family's fix-ups. FALSE when the stage fails.
BOOL dm_UpgradeLegacy(const VERSIONSTAMP* inputStamp, const DMINPUT* input,
                      const VERSIONSTAMP* stampCopy, void* defaults, LPCWSTR printerName,
                      DDDSET* set);

// Legacy field tables: a row names the item, its type, the byte offset of
// the old field and, for strings and blobs, its size; FuncID 0 ends a
// table. A family is a list of tables by the layout version they apply
// from, ended by a null row list.
typedef struct _DMLEGACYROW {
    WORD funcId;
    WORD type;
    DWORD offset;
    DWORD size;
} DMLEGACYROW;
typedef struct _DMLEGACYTABLE {
    WORD firstVersion;
    const DMLEGACYROW* rows;
} DMLEGACYTABLE;
typedef struct _DMLEGACYFAMILY {
    WORD firstLayout;
    WORD lastLayout;
    const DMLEGACYTABLE* tables;
} DMLEGACYFAMILY;
// The family whose layout range holds the version; null for none.
const DMLEGACYFAMILY* dm_FindLegacyFamily(WORD layoutVersion);
