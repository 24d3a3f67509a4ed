// The registry: a tree of keys with typed values under the predefined roots.
//
// Key and value names compare without case and keep the case they were
// created with. Subkeys enumerate in case-insensitive order of their names
// (each code unit upper-cased, then compared by value, as Windows orders its
// key index); values enumerate in the order they were first set, and deleting
// one moves the later ones down by one. HKEY_CLASSES_ROOT is a view of
// HKEY_LOCAL_MACHINE\SOFTWARE\Classes; HKEY_CURRENT_USER and HKEY_USERS are
// separate trees.
//
// The tree lives in <sandbox root>/system/registry.txt and is written
// through after every change (a temporary file renamed over the old one, so
// a crash leaves either the old or the new tree). It is read again when the
// sandbox root changes. The file is UTF-8 text, one record per line:
//   VAST-REGISTRY 1                      first line
//   K <key path>                         a key, e.g. K HKEY_CURRENT_USER\Software\X
//   V <type> <data> <value name>         a value of the key above it
// <type> is decimal, <data> the value's bytes in hexadecimal ("-" when
// empty); the value name runs to the end of the line ("" is the default
// value). In key paths and value names '%', CR, LF and other control
// characters are written as %XX (UTF-8 bytes). A file that does not parse is
// left aside as registry.txt.bad and the tree starts from the defaults.
#pragma once

#include "win32/base.h"
#include "win32/error.h"
#include "win32/sync.h"

typedef DWORD REGSAM;
typedef LONG LSTATUS;

#define HKEY_CLASSES_ROOT       ((HKEY)(ULONG_PTR)0x80000000u)
#define HKEY_CURRENT_USER       ((HKEY)(ULONG_PTR)0x80000001u)
#define HKEY_LOCAL_MACHINE      ((HKEY)(ULONG_PTR)0x80000002u)
#define HKEY_USERS              ((HKEY)(ULONG_PTR)0x80000003u)
#define HKEY_CURRENT_CONFIG     ((HKEY)(ULONG_PTR)0x80000005u)

#define REG_NONE                0u
#define REG_SZ                  1u
#define REG_EXPAND_SZ           2u
#define REG_BINARY              3u
#define REG_DWORD               4u
#define REG_DWORD_LITTLE_ENDIAN 4u
#define REG_DWORD_BIG_ENDIAN    5u
#define REG_LINK                6u
#define REG_MULTI_SZ            7u
#define REG_QWORD               11u

#define REG_OPTION_RESERVED     0x00000000u
#define REG_OPTION_NON_VOLATILE 0x00000000u
#define REG_OPTION_VOLATILE     0x00000001u

#define REG_CREATED_NEW_KEY     0x00000001u
#define REG_OPENED_EXISTING_KEY 0x00000002u

// Standard access rights (shared with other areas; defined once).
#ifndef DELETE
#define DELETE 0x00010000u
#endif
#ifndef READ_CONTROL
#define READ_CONTROL 0x00020000u
#endif
#ifndef WRITE_DAC
#define WRITE_DAC 0x00040000u
#endif
#ifndef WRITE_OWNER
#define WRITE_OWNER 0x00080000u
#endif
#ifndef SYNCHRONIZE
#define SYNCHRONIZE 0x00100000u
#endif
#ifndef STANDARD_RIGHTS_REQUIRED
#define STANDARD_RIGHTS_REQUIRED 0x000F0000u
#endif
#ifndef STANDARD_RIGHTS_READ
#define STANDARD_RIGHTS_READ READ_CONTROL
#endif
#ifndef STANDARD_RIGHTS_WRITE
#define STANDARD_RIGHTS_WRITE READ_CONTROL
#endif
#ifndef STANDARD_RIGHTS_EXECUTE
#define STANDARD_RIGHTS_EXECUTE READ_CONTROL
#endif
#ifndef STANDARD_RIGHTS_ALL
#define STANDARD_RIGHTS_ALL 0x001F0000u
#endif
#ifndef MAXIMUM_ALLOWED
#define MAXIMUM_ALLOWED 0x02000000u
#endif
#ifndef GENERIC_READ
#define GENERIC_READ 0x80000000u
#endif
#ifndef GENERIC_WRITE
#define GENERIC_WRITE 0x40000000u
#endif
#ifndef GENERIC_EXECUTE
#define GENERIC_EXECUTE 0x20000000u
#endif
#ifndef GENERIC_ALL
#define GENERIC_ALL 0x10000000u
#endif

#define KEY_QUERY_VALUE        0x0001u
#define KEY_SET_VALUE          0x0002u
#define KEY_CREATE_SUB_KEY     0x0004u
#define KEY_ENUMERATE_SUB_KEYS 0x0008u
#define KEY_NOTIFY             0x0010u
#define KEY_CREATE_LINK        0x0020u
#define KEY_WOW64_64KEY        0x0100u
#define KEY_WOW64_32KEY        0x0200u
#define KEY_READ               0x00020019u
#define KEY_WRITE              0x00020006u
#define KEY_EXECUTE            0x00020019u
#define KEY_ALL_ACCESS         0x000F003Fu

#ifndef ERROR_NOACCESS
#define ERROR_NOACCESS 998L
#endif

// Opens a subkey (null or "" opens the key itself again). ERROR_FILE_NOT_FOUND
// when it does not exist; ERROR_ACCESS_DENIED when write access is asked for a
// root that tests made read-only.
VAST_EXPORT LSTATUS WINAPI RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD ulOptions,
                                         REGSAM samDesired, PHKEY phkResult);
// Opens a subkey, creating it and any missing keys on the way;
// *lpdwDisposition tells REG_CREATED_NEW_KEY or REG_OPENED_EXISTING_KEY.
VAST_EXPORT LSTATUS WINAPI RegCreateKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD Reserved,
                                           LPWSTR lpClass, DWORD dwOptions, REGSAM samDesired,
                                           const SECURITY_ATTRIBUTES* lpSecurityAttributes,
                                           PHKEY phkResult, LPDWORD lpdwDisposition);
VAST_EXPORT LSTATUS WINAPI RegCloseKey(HKEY hKey);
// Stores the bytes as given (texts should include their terminator).
VAST_EXPORT LSTATUS WINAPI RegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD Reserved,
                                          DWORD dwType, const BYTE* lpData, DWORD cbData);
// Without lpData: the size in *lpcbData. With a buffer smaller than the value:
// ERROR_MORE_DATA and the size needed in *lpcbData (nothing copied). Texts
// come back as stored, with no terminator added.
VAST_EXPORT LSTATUS WINAPI RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, LPDWORD lpReserved,
                                            LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData);
// *lpcchName: in, the room in characters with the terminator; out, the
// length without it. ERROR_MORE_DATA when the name does not fit,
// ERROR_NO_MORE_ITEMS past the last subkey.
VAST_EXPORT LSTATUS WINAPI RegEnumKeyExW(HKEY hKey, DWORD dwIndex, LPWSTR lpName, LPDWORD lpcchName,
                                         LPDWORD lpReserved, LPWSTR lpClass, LPDWORD lpcchClass,
                                         PFILETIME lpftLastWriteTime);
VAST_EXPORT LSTATUS WINAPI RegEnumValueW(HKEY hKey, DWORD dwIndex, LPWSTR lpValueName,
                                         LPDWORD lpcchValueName, LPDWORD lpReserved, LPDWORD lpType,
                                         LPBYTE lpData, LPDWORD lpcbData);
// Deletes a subkey that has no subkeys of its own (ERROR_ACCESS_DENIED
// otherwise). Handles open on it then answer ERROR_KEY_DELETED.
VAST_EXPORT LSTATUS WINAPI RegDeleteKeyW(HKEY hKey, LPCWSTR lpSubKey);
VAST_EXPORT LSTATUS WINAPI RegDeleteValueW(HKEY hKey, LPCWSTR lpValueName);
// Counts and longest lengths (characters without terminator, data in bytes).
VAST_EXPORT LSTATUS WINAPI RegQueryInfoKeyW(HKEY hKey, LPWSTR lpClass, LPDWORD lpcchClass,
                                            LPDWORD lpReserved, LPDWORD lpcSubKeys,
                                            LPDWORD lpcbMaxSubKeyLen, LPDWORD lpcbMaxClassLen,
                                            LPDWORD lpcValues, LPDWORD lpcbMaxValueNameLen,
                                            LPDWORD lpcbMaxValueLen, LPDWORD lpcbSecurityDescriptor,
                                            PFILETIME lpftLastWriteTime);
