// Raw spool output: the routines the job stream uses for its printer output
// modes. An output handle is a printer handle; null means none.
#pragma once

#include "win32.h"

// Largest slice handed to WritePrinter in one call.
#define SPOOL_SLICE_SIZE 1000000u
#define SPOOL_NAME_CHARS 256

// The given printer handle unchanged: output goes into the document GDI
// already started.
HANDLE spool_OpenPassThrough(HANDLE printer, void* reserved1, void* reserved2, void* reserved3);
// A separate "RAW" spool job on the same printer, its first page started.
// Null for a null printer, or when the printer information, the open, the
// document start or the page start fails (the new handle is then closed).
HANDLE spool_StartRawJob(HANDLE printer, void* reserved1, LPCWSTR documentName, void* reserved2);
BOOL spool_IsOpen(HANDLE output, void* reserved);
// WritePrinter in slices of at most 1,000,000 bytes; a failed or short slice (the
// last too) fails the whole write with *count 0. A size of 0 succeeds with count 0.
BOOL spool_Write(HANDLE output, const void* data, DWORD size, DWORD* count);
// EndPagePrinter, EndDocPrinter and ClosePrinter, all three called; TRUE only
// when all succeed; FALSE for null.
BOOL spool_EndRawJob(HANDLE output, void* reserved);
