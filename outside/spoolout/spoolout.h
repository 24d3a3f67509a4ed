// The spool-output library's interface.
#pragma once

#include "win32/base.h"

// Writes `length` bytes to the spooler job open on the printer handle,
// repeating WritePrinter until everything went out. TRUE only when all bytes
// were written; *written (may be null) receives the count that went out. On
// failure the last error is WritePrinter's (ERROR_INVALID_HANDLE for a handle
// that is not an open printer).
VAST_EXPORT BOOL WINAPI SO_WriteSpool(HANDLE hPrinter, LPCVOID data, DWORD length, LPDWORD written);

// Only in the test variant (libvastisprn_failing.so):
// After `goodCalls` more calls that work, every call fails with `error`
// having written at most `partialBytes` bytes (a partial write, still a
// failure). SOTEST_Reset makes every call work again.
VAST_EXPORT void WINAPI SOTEST_FailAfter(DWORD goodCalls, DWORD error, DWORD partialBytes);
VAST_EXPORT void WINAPI SOTEST_Reset(void);
// Calls of SO_WriteSpool since loading or the last reset.
VAST_EXPORT DWORD WINAPI SOTEST_CallCount(void);
