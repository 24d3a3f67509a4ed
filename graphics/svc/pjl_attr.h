// The PJL job attribute lines of one output, built from the job's settings
// alone (no PDEV): the graphics library writes them into its job header,
// the interface library into the job text table it hands over before the
// job starts. One walk serves both.
#pragma once

#include "common/ddd/ddd.h"
#include "common/items/devmode.h"
#include "win32.h"

// Which fax destinations an output stands for: indices into the send list.
typedef struct _PJLFAXSELECT {
    WORD first;
    WORD last;
    const void* list; // a loaded fax send list (fax_LoadSendList)
} PJLFAXSELECT;

// What one output's attribute lines are built from.
typedef struct _PJLJOBATTRCTX {
    const DRVDEVMODEEX* devmode;
    const DEVDATA* devData;
    DWORD monitorFlag;           // a document-monitor id goes into the lines
    BYTE monitorId[64];
    LPCWSTR documentName;
    DWORD one;                   // always 1
    const PJLFAXSELECT* fax;     // null: not a fax output
    HANDLE printer;
    DWORD copyNumber;
    DWORD values[2];             // filled by the walk for the job text table
} PJLJOBATTRCTX;

// Bytes of one job attribute text slot for the model (its u32 length word
// included); negative on failure.
LONG pjl_GetHeaderSize(DDDFILE* main, DDDFILE* chained);
// Writes the attribute lines of one output into `text` (at most
// `capacity` bytes): their length, or a negative code.
LONG pjl_BuildJobAttributes(DDDFILE* main, DDDFILE* chained, PJLJOBATTRCTX* ctx, LPSTR text,
                            DWORD capacity);
