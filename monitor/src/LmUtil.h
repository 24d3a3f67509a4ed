// Shared helpers of the language monitor: heap blocks, strings, a growable
// byte buffer and the small parsers.
#pragma once

#include <cstddef>

#include "win32.h"

// A zero-filled block of the monitor's private heap, or null.
void* LmAlloc(size_t size);
void LmFree(void* p);
template <class T> T* LmAllocRecord() {
    return static_cast<T*>(LmAlloc(sizeof(T)));
}

// Heap copies of texts (null for null); freed with LmFree.
LPWSTR LmDupStringW(LPCWSTR s);
char* LmDupStringA(const char* s);
// Appends b to the heap text *a (replacing it); FALSE when out of memory.
BOOL LmAppendStringA(char** a, const char* b);

// Heap copy of a wide text in the ANSI code page.
char* LmWideToAnsi(LPCWSTR s);
// Heap copy of UTF-8 bytes as a wide text.
LPWSTR LmUtf8ToWide(const char* s, size_t length);

// Byte difference of the first differing byte of the first n bytes, 0 when equal.
int LmCompareBytes(const void* a, const void* b, size_t n);
// The first occurrence of c in [p, end), or null.
const char* LmFindChar(const char* p, const char* end, char c);
// The leading decimal digits of a text (0 when there are none); stops at
// `end` when given.
DWORD LmParseDecimal(const char* p, const char* end = nullptr);

// A growable byte buffer on the monitor's heap.
struct LmByteBuffer {
    BYTE* data;
    DWORD length;
};
BOOL LmBufferAppend(LmByteBuffer& b, const void* p, DWORD n);
void LmBufferDropFront(LmByteBuffer& b, DWORD n);
void LmBufferFree(LmByteBuffer& b);

// Case-insensitive comparison of wide texts (ASCII and the BMP's simple
// case mapping through the platform); of at most n characters.
bool LmEqualNoCaseW(LPCWSTR a, LPCWSTR b);
bool LmEqualNoCaseNW(LPCWSTR a, LPCWSTR b, size_t n);
size_t LmLengthW(LPCWSTR s);
