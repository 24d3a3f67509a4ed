// Memory: the global and local allocators and private heaps.
//
// Global and local blocks never move: an HGLOBAL/HLOCAL is the block's address
// for fixed and moveable blocks alike, so GlobalLock returns the handle and
// GlobalHandle the pointer. A moveable block may still move in GlobalReAlloc
// (the new handle is returned); a fixed block only resizes in place.
// Tests can make an allocation fail (vast/platform_testing.h).
#pragma once

#include "win32/base.h"

#define GMEM_FIXED                 0x0000u
#define GMEM_MOVEABLE              0x0002u
#define GMEM_NOCOMPACT             0x0010u
#define GMEM_NODISCARD             0x0020u
#define GMEM_ZEROINIT              0x0040u
#define GMEM_MODIFY                0x0080u
#define GMEM_DISCARDABLE           0x0100u
#define GMEM_SHARE                 0x2000u
#define GMEM_DDESHARE              0x2000u
#define GPTR                       (GMEM_FIXED | GMEM_ZEROINIT)
#define GHND                       (GMEM_MOVEABLE | GMEM_ZEROINIT)

#define LMEM_FIXED                 0x0000u
#define LMEM_MOVEABLE              0x0002u
#define LMEM_ZEROINIT              0x0040u
#define LMEM_MODIFY                0x0080u
#define LPTR                       (LMEM_FIXED | LMEM_ZEROINIT)
#define LHND                       (LMEM_MOVEABLE | LMEM_ZEROINIT)

#define HEAP_NO_SERIALIZE          0x00000001u
#define HEAP_GENERATE_EXCEPTIONS   0x00000004u
#define HEAP_ZERO_MEMORY           0x00000008u
#define HEAP_REALLOC_IN_PLACE_ONLY 0x00000010u

#ifndef ERROR_NOT_LOCKED
#define ERROR_NOT_LOCKED 158L
#endif
#ifndef ERROR_INVALID_ADDRESS
#define ERROR_INVALID_ADDRESS 487L
#endif

// A block of dwBytes (0 is allowed); NULL with ERROR_NOT_ENOUGH_MEMORY.
VAST_EXPORT HGLOBAL WINAPI GlobalAlloc(UINT uFlags, SIZE_T dwBytes);
// Resizes a block (GMEM_ZEROINIT zeroes the growth; GMEM_MODIFY changes only
// flags and keeps the block). NULL on failure, the old block staying valid.
VAST_EXPORT HGLOBAL WINAPI GlobalReAlloc(HGLOBAL hMem, SIZE_T dwBytes, UINT uFlags);
// NULL on success; the handle (ERROR_INVALID_HANDLE) when it is not a block.
VAST_EXPORT HGLOBAL WINAPI GlobalFree(HGLOBAL hMem);
// The requested size of a block; 0 (ERROR_INVALID_HANDLE) for a bad handle.
VAST_EXPORT SIZE_T WINAPI GlobalSize(HGLOBAL hMem);
// The handle of the block that starts at pMem; NULL (ERROR_INVALID_HANDLE)
// when pMem does not start a global block.
VAST_EXPORT HGLOBAL WINAPI GlobalHandle(LPCVOID pMem);
VAST_EXPORT LPVOID WINAPI GlobalLock(HGLOBAL hMem);
// TRUE while the block stays locked; FALSE with NO_ERROR once unlocked, or
// ERROR_NOT_LOCKED when it was not locked.
VAST_EXPORT BOOL WINAPI GlobalUnlock(HGLOBAL hMem);
VAST_EXPORT UINT WINAPI GlobalFlags(HGLOBAL hMem);

VAST_EXPORT HLOCAL WINAPI LocalAlloc(UINT uFlags, SIZE_T uBytes);
VAST_EXPORT HLOCAL WINAPI LocalReAlloc(HLOCAL hMem, SIZE_T uBytes, UINT uFlags);
VAST_EXPORT HLOCAL WINAPI LocalFree(HLOCAL hMem);
VAST_EXPORT SIZE_T WINAPI LocalSize(HLOCAL hMem);
VAST_EXPORT LPVOID WINAPI LocalLock(HLOCAL hMem);
VAST_EXPORT BOOL WINAPI LocalUnlock(HLOCAL hMem);

// Private heaps. A heap handle is a handle-table id; HeapDestroy frees every
// block still allocated from the heap. The sizes are ignored (heaps grow).
VAST_EXPORT HANDLE WINAPI HeapCreate(DWORD flOptions, SIZE_T dwInitialSize, SIZE_T dwMaximumSize);
VAST_EXPORT BOOL WINAPI HeapDestroy(HANDLE hHeap);
VAST_EXPORT HANDLE WINAPI GetProcessHeap(void);
VAST_EXPORT LPVOID WINAPI HeapAlloc(HANDLE hHeap, DWORD dwFlags, SIZE_T dwBytes);
VAST_EXPORT LPVOID WINAPI HeapReAlloc(HANDLE hHeap, DWORD dwFlags, LPVOID lpMem, SIZE_T dwBytes);
// Freeing NULL succeeds; a block of another heap fails (ERROR_INVALID_PARAMETER).
VAST_EXPORT BOOL WINAPI HeapFree(HANDLE hHeap, DWORD dwFlags, LPVOID lpMem);
// (SIZE_T)-1 for a block not of this heap.
VAST_EXPORT SIZE_T WINAPI HeapSize(HANDLE hHeap, DWORD dwFlags, LPCVOID lpMem);
