// Conversions between wide strings and code pages (UTF-8 included), bounded
// string lengths and copies, and number parsing.
//
// New buffers come from the global heap, zero-filled; the caller frees them
// with GlobalFree. Conversions never split a character: a double-byte
// character (lead and trail byte) or a UTF-8 sequence is written whole or
// not at all when a buffer runs short.
#pragma once

#include "win32.h"

// 65001 (UTF-8) as it is; another code page that GetCPInfo accepts as it is
// (0 becomes the ANSI code page); anything else the ANSI code page.
UINT str_ValidCodePage(UINT codePage);

// Whole-string conversions through a valid code page into a new buffer.
// *length excludes the terminator for str_ToMultiByte (bytes) and includes it
// for str_ToWide (characters). FALSE (and *out null) on failure.
BOOL str_ToMultiByte(LPCWSTR wide, LPSTR* out, int* length, UINT codePage);
BOOL str_ToWide(LPCSTR text, LPWSTR* out, int* length, UINT codePage);

// Converts character by character. With size 0 returns the bytes needed
// including the terminator. Otherwise converts the characters that fit,
// terminates and returns the bytes written including the terminator (the
// needed count when everything fits); 0 for a negative size or, with a
// positive size, a missing buffer.
int str_WideToMbCount(UINT codePage, LPCWSTR wide, LPSTR buffer, int size);
LPSTR str_ToMultiByteNew(UINT codePage, LPCWSTR wide);

// Counts the characters of a multibyte string (a lead byte with its trail
// byte counts once; a wide result that needs a surrogate pair counts two),
// converting them when a buffer of `characters` wide characters is given.
// Returns the characters including the terminator (written, when a buffer is
// given); 0 for a null string or a buffer with no room.
int str_MbToWideCount(UINT codePage, LPCSTR text, LPWSTR buffer, int characters);
LPWSTR str_ToWideNew(UINT codePage, LPCSTR text, int* count);

// The same for UTF-8; *size receives the bytes including the terminator.
int str_WideToUtf8Count(LPCWSTR wide, LPSTR buffer, int size);
LPSTR str_ToUtf8(LPCWSTR wide, int* size);
LPSTR str_AnsiToUtf8(LPCSTR text, int* size);

// ANSI text into a caller buffer of n wide characters, the last always 0.
// n <= 0 means the text's length plus 1: the caller then vouches that the
// buffer holds that many characters. FALSE for null arguments.
BOOL str_AnsiToWideBuf(LPWSTR buffer, LPCSTR text, int characters);
// Its converter: returns the bytes written including the terminator.
int str_AnsiToWideN(LPWSTR buffer, LPCSTR text, int characters);

// Copies at most n - 1 characters and zero-fills the rest of the n.
void str_CopyN(LPWSTR buffer, LPCWSTR wide, int n);

// Lengths bounded by n (0 for a null text).
int str_WLenMax(LPCWSTR wide, int n);
int str_LenMax(LPCSTR text, int n);

// A new copy of a text; null for a null text or when out of memory.
LPWSTR str_Duplicate(LPCWSTR wide);
// A new copy of at most n characters of a text (fewer when it ends before),
// always terminated; an empty text for a null text or n <= 0. Null when out
// of memory.
LPWSTR str_DuplicateN(LPCWSTR wide, int n);
// The two texts are equal character for character; FALSE when either is
// null.
BOOL str_Equal(LPCWSTR a, LPCWSTR b);
// The same, with the ASCII letters compared without case.
BOOL str_EqualNoCase(LPCWSTR a, LPCWSTR b);

// "0x"/"0X" followed by at least one hexadecimal digit (either case), or
// decimal digits; TRUE only when the whole text matches. The value
// accumulates in 32 bits without an overflow check.
BOOL str_ParseNumber(LPCWSTR text, DWORD* value);
