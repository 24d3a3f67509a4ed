// The trace log: entry and exit lines of the exported functions, free lines
// of the common library and devmode dumps, switched by the section "LOG" of
// vast.cfg in the driver's directory. While tracing is off every trace call
// costs one test of a cached word.
//
// Trace calls never change the traced operation's result: a failure (no
// configuration file, no folder, a line too long) drops the line and makes
// the call return 0, which callers ignore.
#pragma once

#include "win32.h"

// Bits of the "Log" value.
#define TRC_ON            0x00000001u // tracing on; the other bits need it
#define TRC_INOUT         0x00000002u // entry and exit lines of trc_In/trc_Out
#define TRC_MERGE_FIELDS  0x00000004u // the devmode merge's field dumps
#define TRC_MERGE_BITS    0x00000008u // the devmode merge's dmFields bit lists
#define TRC_DUMP_PUBLIC   0x00000010u // dumps list FuncIDs 1-25
#define TRC_DUMP_PRIVATE  0x00000020u // dumps list FuncIDs 257-471
#define TRC_CATEGORY_MASK 0x001F0000u // dump categories
#define TRC_DEBUGGER      0x80000000u // lines go to OutputDebugStringW, no file

// Dump categories of the callers.
#define TRC_CAT_ENABLEPDEV 0x00010000u
#define TRC_CAT_RESETPDEV  0x00020000u
#define TRC_CAT_UI         0x00040000u
#define TRC_CAT_STARTDOC   0x00080000u
#define TRC_CAT_STARTPAGE  0x00100000u

// A line of this many characters or more is dropped whole.
#define TRC_MAX_LINE  514
#define TRC_MAX_DDMID 256

// A new wide string (global heap, 522 bytes, zeroed): module directory +
// "vast.cfg". Null when the directory or the allocation fails.
LPWSTR trc_GetCfgPath(void);
// (Re)reads the settings; always 1. A changed file takes effect here.
int trc_LoadSettings(void);
// The work of trc_LoadSettings: 1 when "Log" was read and the FuncID list
// step succeeded, else 0.
int trc_ReadSettings(void);
// Reads the settings on first use; bit 0 of the Log value.
BOOL trc_IsEnabled(void);

// "IN <<" + name, after a time stamp and the process and thread ids.
// 1 when nothing had to be written or the line was written, else 0.
int trc_In(LPCWSTR name);
// "OUT>>" + the formatted exit text (e.g. L"DrvCopyBits RetValue = %d").
int trc_Out(LPCWSTR format, ...);
// A formatted line without prefix; 1 when tracing is off or it was written.
int trc_Printf(LPCWSTR format, ...);

// Keeps the trace file open across lines (nested); 1 on success or when
// nothing needs opening.
int trc_OpenFile(void);
int trc_CloseFile(void);

// Writes the items of a devmode and device data when the caller's category
// is enabled; always 1. The buffers are full size, as item access needs them
// (common/items/item.h): a devmode a caller received from outside is dumped
// from its full DRVDEVMODEEX copy.
int trc_DumpDevmode(DWORD category, LPCWSTR heading, void* devmode, void* devData);
// One item line; 0 when the item cannot be read.
int trc_DumpItem(WORD funcId, void* devmode, void* devData);

// Internal steps, public for the tests of the trace format.
int trc_WriteLine(LPCWSTR line);
int trc_AppendTime(LPWSTR buffer, int capacity);
int trc_AppendIds(LPWSTR buffer, int capacity);
int trc_LoadDdmidList(void);

// The current settings (for tests and diagnostics).
DWORD trc_GetFlags(void);
int trc_GetDdmidList(WORD* list, int capacity);
