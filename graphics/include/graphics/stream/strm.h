// The job stream: the one way out of the graphics library for a job.
//
// Its output mode says where bytes go: the spooler (printer mode), the page
// store (store mode), a print file, or the spooler and a copy file at once.
// Writes are buffered in 2,048 bytes; a larger write flushes the buffer and
// goes out directly. A failed file write asks the user (OK retries, Cancel
// fails the write).
//
// The page store keeps recorded pages for later replay in a temporary file:
// the concatenation of the stored pages' data, each page its recorded
// command stream with typed page records between the commands. A page
// record is {u16 type, u16 body length, u32 distance from this record to
// the page's next record (0 in its last), body}, little-endian. An index
// entry per page holds its data's start and end and its first record (-1
// without one); a directory entry per page holds what the job engine keeps
// for it.
#pragma once

#include "graphics/temp/tmp.h"
#include "win32.h"

#define JOBSTREAM_BUFFER_SIZE 2048u

// Output modes.
#define OUTMODE_CLOSED       0
#define OUTMODE_PRINTER      1
#define OUTMODE_STORE        2
#define OUTMODE_FILE         3
#define OUTMODE_PRINTER_FILE 4
#define OUTMODE_FILE_ONLY    5

// Page record types and their body lengths.
#define STOREREC_PAGE_START  0
#define STOREREC_SHOW_PAGE   1
#define STOREREC_END_PAGE    2
#define STOREREC_AXIS        3
// Body 0: a booklet page's annotation (its drawing between DRVESC_ANNOTATION
// begin and end) starts and ends, so that a side shows one (replay.h).
#define STOREREC_ANNOTATION_BEGIN 4
#define STOREREC_ANNOTATION_END   5
#define STOREREC_HEADER_SIZE 8u
#define STOREREC_NONE        0xFFFFFFFFu // first record of a page without one

// Results of store_NextRecord.
#define STORE_RECORD   0
#define STORE_PAGE_END 3

// Cursor states.
#define STORECURSOR_IDLE    0
#define STORECURSOR_READING 1
#define STORECURSOR_WRITING 2

// A growable array of fixed-size entries.
typedef struct _STOREARRAY {
    WORD capacity;
    WORD entrySize;
    WORD step;
    BYTE* entries;
} STOREARRAY;

// Where a stored page's data lies in the store file.
typedef struct _STOREINDEX {
    DWORD start;
    DWORD end;
    DWORD firstRecord; // STOREREC_NONE without one
} STOREINDEX;
static_assert(sizeof(STOREINDEX) == 12);

typedef struct _STOREHEADER {
    WORD type;
    WORD length;
    DWORD distance;
} STOREHEADER;
static_assert(sizeof(STOREHEADER) == STOREREC_HEADER_SIZE);

typedef struct _STORECURSOR {
    DWORD state;
    DWORD first;    // first record of the page (writing)
    DWORD previous; // last record written (writing)
    DWORD next;     // next record, or the end (reading)
    DWORD end;      // end of the page's data (reading)
    DWORD position; // read position, or the file size expected after a write
    DWORD body;     // end of the body of the record just read (reading)
} STORECURSOR;

typedef struct _JOBSTREAM {
    WORD mode;
    HANDLE printer; // where bytes go with WritePrinter; null when none
    WORD firstPage;
    WORD storedPages;
    STOREARRAY directory;
    DWORD fill;
    BYTE buffer[JOBSTREAM_BUFFER_SIZE];
    TMPFILE store;
    HMODULE resources;
    HANDLE printFile; // INVALID_HANDLE_VALUE when none
    UINT errorId;     // resource string of the write-error text; 0: none
    STOREARRAY index;
    STORECURSOR cursor;
    struct _ENGINECTX* engine; // the job's drawing engine (eng.h); null when none
    LONG allocations;          // blocks CD_MALLOC handed out and CD_FREE has not taken back
} JOBSTREAM;

// Stream operations: 0 (or a count) on success, -1 on failure, -1 for a
// null stream.
JOBSTREAM* strm_Create(HMODULE resources);
void strm_Destroy(JOBSTREAM* stream);
// Printer mode on the handle; leftovers of earlier jobs are cleaned up
// first. A null handle leaves the stream closed (-1).
int strm_Open(JOBSTREAM* stream, HANDLE printer);
// A separate RAW spool job on the same printer, written in printer mode.
int strm_OpenRawJob(JOBSTREAM* stream, HANDLE printer, LPCWSTR outputName, LPCWSTR documentName);
int strm_SetMode(JOBSTREAM* stream, WORD mode);
int strm_Write(JOBSTREAM* stream, DWORD count, const void* bytes);
int strm_Flush(JOBSTREAM* stream);
// Opens (create: anew) a print file, at its end: *endOffset; file mode.
int strm_OpenFile(JOBSTREAM* stream, LPCWSTR path, DWORD* endOffset, BOOL create);
int strm_CloseFile(JOBSTREAM* stream, DWORD* endOffset);
// Only in printer mode: a new copy file beside the printer output.
int strm_OpenCopyFile(JOBSTREAM* stream, LPCWSTR path);
int strm_CloseCopyFile(JOBSTREAM* stream);
// Closes a print or copy file, flushes and lets go of the printer handle.
int strm_Close(JOBSTREAM* stream);
int strm_EndRawJob(JOBSTREAM* stream);
BOOL strm_IsOpen(const JOBSTREAM* stream);
// The write-error box of the stream: the answer.
int strm_AskWriteError(const JOBSTREAM* stream);

// The page store.
int store_Open(JOBSTREAM* stream, WORD firstPage, WORD entrySize, WORD capacity);
int store_Close(JOBSTREAM* stream);
int store_BeginPage(JOBSTREAM* stream, WORD page);
int store_EndPage(JOBSTREAM* stream);
int store_WriteRecord(JOBSTREAM* stream, WORD type, WORD length, const void* body);
int store_WriteBytes(JOBSTREAM* stream, DWORD count, const void* bytes);
int store_PutDirectory(JOBSTREAM* stream, WORD page, WORD size, const void* entry);
int store_GetDirectory(JOBSTREAM* stream, WORD page, WORD size, void* entry);
int store_SelectPage(JOBSTREAM* stream, WORD page);
// Bytes read up to the next record or the page's end (0 there), or -1.
int store_ReadPageData(JOBSTREAM* stream, DWORD count, void* buffer);
// STORE_RECORD with the header read, STORE_PAGE_END at the page's end, -1.
int store_NextRecord(JOBSTREAM* stream, STOREHEADER* header);
int store_ReadRecordBody(JOBSTREAM* stream, DWORD length, void* buffer);
BOOL store_HasFile(const JOBSTREAM* stream);
// The page's index entry (for readers of the store).
int store_GetIndex(const JOBSTREAM* stream, WORD page, STOREINDEX* entry);
