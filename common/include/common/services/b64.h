// Base64 (RFC 4648 alphabet, "=" padding, no line breaks) and the scrambled
// Base64 text form used for sensitive job attributes.
//
// Results of the byte-level routines: 0 success, -1 a null pointer, -2 a
// length or capacity of 0 or less, -3 capacity too small, -10 out of memory
// or a negative length.
#pragma once

#include "win32.h"

#define B64_OK           0
#define B64_ERR_NULL     (-1)
#define B64_ERR_LENGTH   (-2)
#define B64_ERR_CAPACITY (-3)
#define B64_ERR_MEMORY   (-10)

// Mode of b64_Convert: 1 encodes; any other mode decodes.
#define B64_MODE_ENCODE 1
#define B64_MODE_DECODE 2

// Characters needed to encode n bytes, plus one for a terminator; -10 for a
// negative n or a size beyond the int range.
int b64_EncodedSize(int n);
// Bytes that n characters can decode to, plus one; -10 for a negative n.
int b64_DecodedSize(int n);

// TRUE for tab, line feed, vertical tab, form feed, carriage return, space.
BOOL b64_IsSpace(int c);

// Encodes length bytes into destination; *outLength receives the number of
// characters written (a terminator follows them but is not counted). The
// capacity must be at least b64_EncodedSize(length).
int b64_Encode(const BYTE* source, int length, char* destination, int* outLength, int capacity);

// Decodes up to length characters or a terminator, skipping white space and
// stopping at "="; characters outside the alphabet are taken leniently (as
// the value 0), never rejected. The capacity must be at least
// ((length + 3) / 4) * 3. *outLength receives the number of bytes written.
int b64_Decode(const char* source, int length, BYTE* destination, int* outLength, int capacity);

// Scramble then encode; decode then unscramble.
int b64_EncodeScrambled(const BYTE* source, int length, char* destination, int* outLength,
                        int capacity);
int b64_DecodeScrambled(const char* source, int length, BYTE* destination, int* outLength,
                        int capacity);

// Mode 1: the text's ANSI bytes scrambled and Base64-encoded; any other
// mode: the reverse. *result receives a new zero-filled wide string from the
// global heap (the caller frees it with GlobalFree). FALSE for a null or
// empty text or any failure (then *result is null).
BOOL b64_Convert(int mode, LPCWSTR text, LPWSTR* result);
