// Base types, constants and macros of the Win32 stand-in.
//
// Widths follow Windows (LLP64 for the integer types the driver stores in
// files and parameter blocks): DWORD and ULONG are 32 bits, LONG is a signed
// 32-bit value, WCHAR is a UTF-16 code unit. Pointer-sized types are 64 bits.
#pragma once

#include <cstddef>
#include <cstdint>

// C linkage keeps the symbol name unmangled, so a lookup by plain name, as GetProcAddress does,
// can find it. VAST_API only sets visibility: names stay mangled, which is what lets a function
// such as act::Choose be overloaded.
#define VAST_EXPORT extern "C" __attribute__((visibility("default")))
#define VAST_API    __attribute__((visibility("default")))

// Calling conventions carry no meaning on x86-64 Linux.
#define WINAPI
#define APIENTRY
#define CALLBACK
#define __stdcall
#define __cdecl

// An int, not a bool: any nonzero value counts as true, so test against FALSE or zero rather than
// comparing with TRUE.
typedef int BOOL;
typedef uint8_t BYTE;
typedef uint8_t BOOLEAN;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef uint32_t ULONG;
typedef uint32_t UINT;
// Built on int32_t because plain long is 64 bits on x86-64 Linux.
typedef int32_t LONG;
typedef int32_t INT;
typedef int16_t SHORT;
typedef uint16_t USHORT;
typedef int64_t LONGLONG;
typedef uint64_t ULONGLONG;
typedef uint64_t DWORD64;
typedef int32_t INT32;
typedef uint32_t UINT32;
typedef int64_t INT64;
typedef uint64_t UINT64;
typedef float FLOAT;
typedef char CHAR;
typedef unsigned char UCHAR;
// wchar_t is 4 bytes on Linux, so wide text uses char16_t and literals are written u"..." instead
// of L"...".
typedef char16_t WCHAR;
typedef intptr_t INT_PTR;
typedef uintptr_t UINT_PTR;
typedef intptr_t LONG_PTR;
typedef uintptr_t ULONG_PTR;
typedef uintptr_t DWORD_PTR;
typedef size_t SIZE_T;
typedef LONG_PTR LRESULT;
typedef UINT_PTR WPARAM;
typedef LONG_PTR LPARAM;
// Signed, so failure codes, which have the top bit set, compare below zero.
typedef LONG HRESULT;
typedef WORD LANGID;
typedef DWORD LCID;
typedef DWORD LCTYPE;
typedef WORD ATOM;

typedef void VOID;
typedef void* PVOID;
typedef void* LPVOID;
typedef const void* LPCVOID;
typedef BOOL* PBOOL;
typedef BOOL* LPBOOL;
typedef BYTE* PBYTE;
typedef BYTE* LPBYTE;
typedef WORD* PWORD;
typedef WORD* LPWORD;
typedef DWORD* PDWORD;
typedef DWORD* LPDWORD;
typedef LONG* PLONG;
typedef LONG* LPLONG;
typedef ULONG* PULONG;
typedef INT* LPINT;
typedef CHAR* PCHAR;
typedef CHAR* LPSTR;
typedef CHAR* PSTR;
typedef const CHAR* LPCSTR;
typedef const CHAR* PCSTR;
typedef WCHAR* PWCHAR;
typedef WCHAR* LPWSTR;
typedef WCHAR* PWSTR;
typedef const WCHAR* LPCWSTR;
typedef const WCHAR* PCWSTR;

// Handles are opaque pointers. Handles that the driver stores in 32-bit
// fields are small integer ids from a handle table (see HandleTable), never
// addresses.
typedef void* HANDLE;
typedef HANDLE* PHANDLE;
typedef HANDLE* LPHANDLE;
// Each name gets its own struct, so passing an HWND where an HDC is expected fails to compile. Any
// of them still converts implicitly to HANDLE, a void*; the way back needs a cast.
#define VAST_DECLARE_HANDLE(name)                                                                  \
    struct name##__ {                                                                              \
        int unused;                                                                                \
    };                                                                                             \
    typedef struct name##__* name
VAST_DECLARE_HANDLE(HINSTANCE);
VAST_DECLARE_HANDLE(HKEY);
VAST_DECLARE_HANDLE(HWND);
VAST_DECLARE_HANDLE(HDC);
typedef HINSTANCE HMODULE;
typedef HANDLE HGLOBAL;
typedef HANDLE HLOCAL;
typedef HKEY* PHKEY;
// Carries no real signature: cast it to the function's true type before calling.
typedef void (*FARPROC)();

#define TRUE                 1
#define FALSE                0
// All bits set, so a null check does not catch it.
#define INVALID_HANDLE_VALUE ((HANDLE)(LONG_PTR)-1)
#define MAX_PATH             260
#define INFINITE             0xFFFFFFFFu

// The result is unsigned: a packed coordinate of -5 comes out as 65531 until it is cast to SHORT.
#define LOWORD(l)            ((WORD)(((DWORD_PTR)(l)) & 0xffff))
// Takes bits 16 to 31 even of a 64-bit value: 0x12345678 gives 0x1234.
#define HIWORD(l)            ((WORD)((((DWORD_PTR)(l)) >> 16) & 0xffff))
#define LOBYTE(w)            ((BYTE)(((DWORD_PTR)(w)) & 0xff))
#define HIBYTE(w)            ((BYTE)((((DWORD_PTR)(w)) >> 8) & 0xff))
// `a` is the low half. The high half is widened to DWORD before the shift so that its top bit does
// not land in the sign bit of an int: MAKELONG(0x5678, 0x9ABC) has the bits 0x9ABC5678, a negative
// LONG.
#define MAKELONG(a, b)                                                                             \
    ((LONG)(((WORD)(((DWORD_PTR)(a)) & 0xffff)) | ((DWORD)((WORD)(((DWORD_PTR)(b)) & 0xffff)))     \
                                                      << 16))
// Low byte first: MAKEWORD(0x34, 0x12) is 0x1234.
#define MAKEWORD(a, b)                                                                             \
    ((WORD)(((BYTE)(((DWORD_PTR)(a)) & 0xff)) | ((WORD)((BYTE)(((DWORD_PTR)(b)) & 0xff))) << 8))

typedef struct _RECT {
    LONG left, top, right, bottom;
} RECT, *PRECT, *LPRECT, RECTL, *PRECTL;
typedef struct _POINT {
    LONG x, y;
} POINT, *PPOINT, *LPPOINT, POINTL, *PPOINTL;
typedef struct _SIZE {
    LONG cx, cy;
} SIZE, *PSIZE, SIZEL, *PSIZEL;
// Only 4-byte aligned; build the 64-bit value as high << 32 | low instead of casting the pointer.
typedef struct _FILETIME {
    DWORD dwLowDateTime, dwHighDateTime;
} FILETIME, *PFILETIME, *LPFILETIME;
typedef struct _SYSTEMTIME {
    WORD wYear, wMonth, wDayOfWeek, wDay, wHour, wMinute, wSecond, wMilliseconds;
} SYSTEMTIME, *PSYSTEMTIME, *LPSYSTEMTIME;

// Stops the build if a width drifts, since stored structures depend on these sizes.
static_assert(sizeof(WCHAR) == 2 && sizeof(DWORD) == 4 && sizeof(LONG) == 4 && sizeof(BOOL) == 4);
static_assert(sizeof(RECT) == 16 && sizeof(SYSTEMTIME) == 16 && sizeof(FILETIME) == 8);
