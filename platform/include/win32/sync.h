// Synchronisation and threads: critical sections, mutexes, events, threads,
// waits and interlocked operations.
//
// Mutexes, events and threads are handle-table objects; named mutexes and
// events share one in-process name table (names are case-sensitive and taken
// as written, "Global\" prefix included). A named object lives while a handle
// to it is open. Time-outs of waits follow the platform clock (win32/time.h).
#pragma once

#include "win32/base.h"
#include "win32/handle.h"

typedef struct _SECURITY_ATTRIBUTES {
    DWORD nLength;
    LPVOID lpSecurityDescriptor;
    BOOL bInheritHandle;
} SECURITY_ATTRIBUTES, *PSECURITY_ATTRIBUTES, *LPSECURITY_ATTRIBUTES;

// The lock object lives behind LockSemaphore; the other fields are kept as
// Windows keeps them (OwningThread holds the owner's thread id).
typedef struct _RTL_CRITICAL_SECTION {
    PVOID DebugInfo;
    LONG LockCount;
    LONG RecursionCount;
    HANDLE OwningThread;
    HANDLE LockSemaphore;
    ULONG_PTR SpinCount;
} RTL_CRITICAL_SECTION, CRITICAL_SECTION, *PCRITICAL_SECTION, *LPCRITICAL_SECTION;
static_assert(sizeof(CRITICAL_SECTION) == 40);

VAST_EXPORT void WINAPI InitializeCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
VAST_EXPORT BOOL WINAPI InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION lpCriticalSection,
                                                              DWORD dwSpinCount);
VAST_EXPORT void WINAPI EnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
VAST_EXPORT BOOL WINAPI TryEnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
VAST_EXPORT void WINAPI LeaveCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
VAST_EXPORT void WINAPI DeleteCriticalSection(LPCRITICAL_SECTION lpCriticalSection);

#define WAIT_OBJECT_0            0x00000000u
#define WAIT_ABANDONED           0x00000080u
#define WAIT_ABANDONED_0         0x00000080u
#define WAIT_TIMEOUT             0x00000102u
#define WAIT_FAILED              0xFFFFFFFFu
#define MAXIMUM_WAIT_OBJECTS     64

#define SYNCHRONIZE              0x00100000u
#define STANDARD_RIGHTS_REQUIRED 0x000F0000u
#define EVENT_MODIFY_STATE       0x0002u
#define EVENT_ALL_ACCESS         0x001F0003u
#define MUTEX_MODIFY_STATE       0x0001u
#define MUTEX_ALL_ACCESS         0x001F0001u

#ifndef ERROR_NOT_OWNER
#define ERROR_NOT_OWNER 288L
#endif

// Mutexes are owned by a thread and may be re-acquired by their owner; a
// mutex whose owner ends without releasing it is abandoned: the next wait
// that gets it answers WAIT_ABANDONED_0 + i.
VAST_EXPORT HANDLE WINAPI CreateMutexW(LPSECURITY_ATTRIBUTES lpMutexAttributes, BOOL bInitialOwner,
                                       LPCWSTR lpName);
VAST_EXPORT HANDLE WINAPI CreateMutexA(LPSECURITY_ATTRIBUTES lpMutexAttributes, BOOL bInitialOwner,
                                       LPCSTR lpName);
VAST_EXPORT HANDLE WINAPI OpenMutexW(DWORD dwDesiredAccess, BOOL bInheritHandle, LPCWSTR lpName);
// FALSE with ERROR_NOT_OWNER when the calling thread does not own it.
VAST_EXPORT BOOL WINAPI ReleaseMutex(HANDLE hMutex);

// Creating an event or mutex under a name that exists opens the existing one
// and sets ERROR_ALREADY_EXISTS (else the last error is 0); a name held by an
// object of the other kind fails with ERROR_INVALID_HANDLE. Opening a missing
// name fails with ERROR_FILE_NOT_FOUND.
VAST_EXPORT HANDLE WINAPI CreateEventW(LPSECURITY_ATTRIBUTES lpEventAttributes, BOOL bManualReset,
                                       BOOL bInitialState, LPCWSTR lpName);
VAST_EXPORT HANDLE WINAPI CreateEventA(LPSECURITY_ATTRIBUTES lpEventAttributes, BOOL bManualReset,
                                       BOOL bInitialState, LPCSTR lpName);
VAST_EXPORT HANDLE WINAPI OpenEventW(DWORD dwDesiredAccess, BOOL bInheritHandle, LPCWSTR lpName);
VAST_EXPORT BOOL WINAPI SetEvent(HANDLE hEvent);
VAST_EXPORT BOOL WINAPI ResetEvent(HANDLE hEvent);
// Releases the threads waiting at the time of the call (one for an
// auto-reset event) and leaves the event unsignalled.
VAST_EXPORT BOOL WINAPI PulseEvent(HANDLE hEvent);

// Waits on events, mutexes and threads (a thread is signalled once it ended).
VAST_EXPORT DWORD WINAPI WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds);
// Wait-any answers WAIT_OBJECT_0 + the lowest index that is signalled;
// wait-all acquires all objects at once. WAIT_FAILED with
// ERROR_INVALID_PARAMETER for 0 or more than MAXIMUM_WAIT_OBJECTS handles.
VAST_EXPORT DWORD WINAPI WaitForMultipleObjects(DWORD nCount, const HANDLE* lpHandles,
                                                BOOL bWaitAll, DWORD dwMilliseconds);

// Threads.
typedef DWORD(WINAPI* LPTHREAD_START_ROUTINE)(LPVOID lpThreadParameter);
#define CREATE_SUSPENDED             0x00000004u
#define STILL_ACTIVE                 259u
#define THREAD_PRIORITY_LOWEST       (-2)
#define THREAD_PRIORITY_BELOW_NORMAL (-1)
#define THREAD_PRIORITY_NORMAL       0
#define THREAD_PRIORITY_ABOVE_NORMAL 1
#define THREAD_PRIORITY_HIGHEST      2

// The stack size is a minimum: small requests get the host's default stack.
VAST_EXPORT HANDLE WINAPI CreateThread(LPSECURITY_ATTRIBUTES lpThreadAttributes, SIZE_T dwStackSize,
                                       LPTHREAD_START_ROUTINE lpStartAddress, LPVOID lpParameter,
                                       DWORD dwCreationFlags, LPDWORD lpThreadId);
VAST_EXPORT DWORD WINAPI ResumeThread(HANDLE hThread);
// Ends the calling thread (its C++ objects are unwound) with the exit code.
VAST_EXPORT __attribute__((noreturn)) void WINAPI ExitThread(DWORD dwExitCode);
VAST_EXPORT BOOL WINAPI GetExitCodeThread(HANDLE hThread, LPDWORD lpExitCode);
VAST_EXPORT DWORD WINAPI GetCurrentThreadId(void);
VAST_EXPORT DWORD WINAPI GetCurrentProcessId(void);
// The pseudo handle (HANDLE)-2 that stands for the calling thread in
// SetThreadPriority and GetThreadPriority.
VAST_EXPORT HANDLE WINAPI GetCurrentThread(void);
// Priorities are recorded, not applied.
VAST_EXPORT BOOL WINAPI SetThreadPriority(HANDLE hThread, int nPriority);
VAST_EXPORT int WINAPI GetThreadPriority(HANDLE hThread);

// Interlocked operations on 32-bit values and pointers (sequentially
// consistent); each returns what Windows returns.
inline LONG InterlockedIncrement(LONG volatile* p) {
    return __atomic_add_fetch(p, 1, __ATOMIC_SEQ_CST);
}
inline LONG InterlockedDecrement(LONG volatile* p) {
    return __atomic_sub_fetch(p, 1, __ATOMIC_SEQ_CST);
}
inline LONG InterlockedExchange(LONG volatile* p, LONG v) {
    return __atomic_exchange_n(p, v, __ATOMIC_SEQ_CST);
}
inline LONG InterlockedExchangeAdd(LONG volatile* p, LONG v) {
    return __atomic_fetch_add(p, v, __ATOMIC_SEQ_CST);
}
inline LONG InterlockedCompareExchange(LONG volatile* p, LONG exchange, LONG comparand) {
    __atomic_compare_exchange_n(p, &comparand, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
    return comparand;
}
inline PVOID InterlockedExchangePointer(PVOID volatile* p, PVOID v) {
    return __atomic_exchange_n(p, v, __ATOMIC_SEQ_CST);
}
inline PVOID InterlockedCompareExchangePointer(PVOID volatile* p, PVOID exchange, PVOID comparand) {
    __atomic_compare_exchange_n(p, &comparand, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
    return comparand;
}
