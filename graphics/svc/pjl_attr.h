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
    DWORD copyNumber;            // the document monitor's; the lines do not use it
    // Filled by the walk for the job text table: the offsets in the text of
    // the booklet attribute's line and of the side-two line (0: none), where
    // the graphics library rewrites them once the job's pages are known.
    DWORD values[2];
    // The side-two start and the booklet side count the lines carry: the
    // graphics library's own header knows them, a text made before the job
    // leaves them 0 (a five-wide 0, blanks) for the rewrite.
    WORD side2Start;
    WORD bookletValue;
    // In and out: set once the devmode's note (FuncID 329) was written, so
    // that later outputs built from the same record leave it out.
    DWORD noteSent;
} PJLJOBATTRCTX;

// The job text slot's values in PJLJOBATTRCTX.values.
#define PJLVALUE_BOOKLET_OFFSET 0
#define PJLVALUE_SIDE2_OFFSET   1

// Bytes of one job attribute text slot for the model, its u32 length word
// included, with room for a document name of 260 characters (the most a
// job's name keeps) in every place it may stand; negative on failure.
LONG pjl_GetHeaderSize(DDDFILE* main, DDDFILE* chained);
// Writes the job header of one output (its UEL, job mode, code set,
// comments, side-two line and the data file's attributes) into `text`, at
// most `capacity` bytes (a slot's text area: its width less the length
// word): their length, or a negative code; a text that does not fit fails
// with -310 and nothing is written past `capacity`.
LONG pjl_BuildJobAttributes(DDDFILE* main, DDDFILE* chained, PJLJOBATTRCTX* ctx, LPSTR text,
                            DWORD capacity);
