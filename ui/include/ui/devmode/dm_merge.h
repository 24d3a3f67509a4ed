// Devmode checks, the printer's default devmode and the merge of a
// caller's devmode into it.
//
// A devmode handed in from outside is never used as it is: the printer's
// default devmode is built and the caller's merged into it field by field,
// keeping only what this driver and model support and what the caller
// marked as set. Working devmodes are full DRVDEVMODEEX buffers (5,552
// bytes) and device data full DEVDATA buffers; a caller's devmode is read
// only up to its own dmSize + dmDriverExtra (it is copied first) and is
// never written.
#pragma once

#include "common/ddd/ddd.h"
#include "win32.h"

// Check modes: 2 the full check, 16 the quick check of the capability
// queries.
#define DMCHECK_FULL  2
#define DMCHECK_QUICK 16

// TRUE when the item's value in the devmode is acceptable: by the item's
// handler, else by the data file (a record for the value exists). The
// devmode and device data are full buffers.
BOOL dm_CheckItem(DDDSET* set, WORD funcId, void* devmode, void* devData, DWORD mode);
// TRUE when a value taken from outside may stand: the public fields the
// merge checks by dm_CheckItem, an item whose data file gives a range by
// that range, one that lists its options by those options, any other value
// as it is.
BOOL dm_CheckMergedValue(DDDSET* set, WORD funcId, void* devmode, void* devData);
// The lowest and highest value of a feature's first two options (read at
// their own width and sign); FALSE when the data file has no such options.
BOOL dm_GetOptionBounds(DDDSET* set, WORD funcId, LONG bounds[2]);
// A setting's number as its range compares it: a 16-bit unsigned setting
// whose range reaches below zero keeps its negative values in two's
// complement (the colour adjustments) and is read signed.
LONG dm_RangeNumber(WORD type, DWORD value, LONG lowest);
// Items 2, 4, 5, 258 and 259 pass the full check: the devmode is this
// driver's and this model's.
BOOL dm_CheckHeader(DDDSET* set, void* devmode, void* devData);
// Items 2, 4, 5 and 258 pass without driver data (GDI's question whether a
// job's devmode can print). The devmode is a caller's.
BOOL dm_CheckHeaderForQuery(const void* devmode);

// The printer's default devmode into output (a DRVDEVMODEEX): its stored
// devmode (or the data-file defaults) converted to the current layout, with
// the configuration file's settings. *size receives 1,576. The printer's
// PRINTER_INFO_2 with pDevMode pointing at output (free it with
// GlobalFree), or null.
PRINTER_INFO_2W* dm_GetPrinterDefault(HANDLE printer, DDDSET* set, void* output, LONG* size,
                                      BOOL* converted);

// Merges a caller's devmode into the working devmode; TRUE on success. The
// traced form dumps both and, with the administrator's settings in force,
// maps the input's administered items first (in a copy of the input).
BOOL dm_Merge(void* devData, DDDSET* set, void* working, const void* input, HANDLE printer,
              DWORD mode, BOOL admin);
BOOL dm_MergePlain(DDDSET* set, void* working, const void* input, void* devData, HANDLE printer,
                   DWORD mode);
BOOL dm_MergeTraced(DDDSET* set, void* working, const void* input, void* devData, HANDLE printer,
                    DWORD mode);

// The devmode GDI keeps for a new device context (a DRVDEVMODEEX): the
// printer's default with the input merged (traced, full checks) and the
// resolution limited. 1, or -1 when the default or the merge fails.
int dm_BuildGdiDevmode(void* output, HANDLE printer, DDDSET* set, void* devData,
                       const void* input);

// Lowers the resolution (items 20 and 21) so that the longer paper side is
// at most 28,000 dots. TRUE when lowered; FALSE when it need not or cannot.
BOOL dm_LimitResolution(void* devmode);
// The size of the global memory block a pointer starts (GlobalAlloc's
// answer, or a locked movable block's); 0 for null or an address inside a
// block.
SIZE_T dm_GetGlobalSize(const void* p);
