// Profile (INI) files: sections and keys.
//
// A file is read once and kept; the copy is read again when the file is
// deleted, renamed, replaced or changed on disk (its identity, size or
// modification time differ). A file that starts with a UTF-16LE byte-order
// mark is UTF-16LE, one that starts with the UTF-8 mark is UTF-8, any other is
// in the ANSI code page (as Windows reads them). A file name without a folder
// is looked for in the Windows folder. Section and key names compare without
// case; the first section and the first key of a name count. Blanks around
// names and values are dropped, and one pair of matching quotes (" or ')
// around a value. Lines that start with ';' are comments; lines before the
// first section header are ignored.
//
// Lists (section names, key names, a section's lines) come as texts each
// ending in a zero with one more zero after the last. When a list does not
// fit, it is cut, still ends in two zeros, and the result is nSize - 2. A
// single value that does not fit is cut to nSize - 1 characters and the result
// is nSize - 1.
#pragma once

#include "win32/base.h"

// lpAppName null: the section names; lpKeyName null: the section's key names;
// otherwise the key's value, or lpDefault (null: "", trailing blanks dropped)
// when the file, section or key is missing.
VAST_EXPORT DWORD WINAPI GetPrivateProfileStringW(LPCWSTR lpAppName, LPCWSTR lpKeyName,
                                                  LPCWSTR lpDefault, LPWSTR lpReturnedString,
                                                  DWORD nSize, LPCWSTR lpFileName);
// The key's value read as a decimal number (or hexadecimal after "0x"), with
// an optional sign, up to the first other character (no digits: 0); nDefault
// when the key is missing.
VAST_EXPORT UINT WINAPI GetPrivateProfileIntW(LPCWSTR lpAppName, LPCWSTR lpKeyName, INT nDefault,
                                              LPCWSTR lpFileName);
// The section's lines in file order, "key=value" with the blanks around both
// dropped, lines without '=' as they stand.
VAST_EXPORT DWORD WINAPI GetPrivateProfileSectionW(LPCWSTR lpAppName, LPWSTR lpReturnedString,
                                                   DWORD nSize, LPCWSTR lpFileName);
VAST_EXPORT DWORD WINAPI GetPrivateProfileSectionNamesW(LPWSTR lpszReturnBuffer, DWORD nSize,
                                                        LPCWSTR lpFileName);

// Writes lpKeyName=lpString into the section (both names without case; the
// first of a name counts): an existing key keeps its place and spelling, a
// new key goes after the section's last line, a new section at the end of
// the file. lpString null deletes the key, lpKeyName null the section. The
// file keeps its encoding (UTF-16LE or UTF-8 with their byte-order mark, else
// ANSI); a missing file is created in ANSI, so a Unicode file is made by
// writing its byte-order mark first. Lines end in CR LF. The whole file is
// rewritten through a temporary file at every call. FALSE (last error set)
// when lpAppName is null with a key or string, or the file cannot be
// written; lpAppName, lpKeyName and lpString all null is TRUE.
VAST_EXPORT BOOL WINAPI WritePrivateProfileStringW(LPCWSTR lpAppName, LPCWSTR lpKeyName,
                                                   LPCWSTR lpString, LPCWSTR lpFileName);
