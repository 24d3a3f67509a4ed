// Profile (INI) files: read-only access to sections and keys.
//
// Files are read at every call. A file that starts with a UTF-16LE byte-order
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
