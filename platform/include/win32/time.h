// Time: one clock behind Sleep, the tick counts, the system and local time
// and the time-outs of waits. Tests can set it and speed it up (see
// vast/platform_testing.h); untouched, it is the host's clock.
#pragma once

#include "win32/base.h"

#ifndef VAST_HAVE_LARGE_INTEGER
#define VAST_HAVE_LARGE_INTEGER
typedef union _LARGE_INTEGER {
    struct {
        DWORD LowPart;
        LONG HighPart;
    };
    struct {
        DWORD LowPart;
        LONG HighPart;
    } u;
    LONGLONG QuadPart;
} LARGE_INTEGER, *PLARGE_INTEGER;
typedef union _ULARGE_INTEGER {
    struct {
        DWORD LowPart;
        DWORD HighPart;
    };
    struct {
        DWORD LowPart;
        DWORD HighPart;
    } u;
    ULONGLONG QuadPart;
} ULARGE_INTEGER, *PULARGE_INTEGER;
static_assert(sizeof(LARGE_INTEGER) == 8 && sizeof(ULARGE_INTEGER) == 8);
#endif

// Suspends the thread for the given milliseconds of the clock (a sped-up clock
// returns sooner in real time). Sleep(0) yields.
VAST_EXPORT void WINAPI Sleep(DWORD dwMilliseconds);

// Milliseconds since an arbitrary start; the 32-bit count wraps after 49.7 days.
VAST_EXPORT DWORD WINAPI GetTickCount(void);
VAST_EXPORT ULONGLONG WINAPI GetTickCount64(void);

// A counter in 100-ns units of the same clock (frequency 10,000,000).
VAST_EXPORT BOOL WINAPI QueryPerformanceCounter(LARGE_INTEGER* lpPerformanceCount);
VAST_EXPORT BOOL WINAPI QueryPerformanceFrequency(LARGE_INTEGER* lpFrequency);

VAST_EXPORT void WINAPI GetSystemTime(LPSYSTEMTIME lpSystemTime);
VAST_EXPORT void WINAPI GetLocalTime(LPSYSTEMTIME lpSystemTime);
VAST_EXPORT void WINAPI GetSystemTimeAsFileTime(LPFILETIME lpSystemTimeAsFileTime);

// Conversions between file times (100-ns units since 1601-01-01 UTC) and
// calendar fields. SystemTimeToFileTime rejects out-of-range fields
// (ERROR_INVALID_PARAMETER) and ignores wDayOfWeek; FileTimeToSystemTime
// rejects times at or above 0x8000000000000000.
VAST_EXPORT BOOL WINAPI FileTimeToSystemTime(const FILETIME* lpFileTime, LPSYSTEMTIME lpSystemTime);
VAST_EXPORT BOOL WINAPI SystemTimeToFileTime(const SYSTEMTIME* lpSystemTime, LPFILETIME lpFileTime);
VAST_EXPORT BOOL WINAPI FileTimeToLocalFileTime(const FILETIME* lpFileTime,
                                                LPFILETIME lpLocalFileTime);
VAST_EXPORT BOOL WINAPI LocalFileTimeToFileTime(const FILETIME* lpLocalFileTime,
                                                LPFILETIME lpFileTime);
// -1, 0 or 1 as the first time is earlier, equal or later.
VAST_EXPORT LONG WINAPI CompareFileTime(const FILETIME* lpFileTime1, const FILETIME* lpFileTime2);
