// Files, folders and paths.
//
// Windows paths map into the sandbox through vast::HostPath ("C:\dir\f" is
// <root>/c/dir/f); a path starting with '/' is a host path used as it is.
// Relative paths are taken against the current directory, which starts as
// "C:\". Below the sandbox root, names match without regard to ASCII case, as
// on Windows: an existing "Setup.INI" is found as "setup.ini".
// Sharing modes, security attributes and most flags are accepted and
// ignored. Tests can inject short or failing writes and failing opens
// (vast/platform_testing.h).
#pragma once

#include "win32/base.h"
#include "win32/handle.h"
#include "win32/sync.h"
#include "win32/time.h"

#define GENERIC_READ               0x80000000u
#define GENERIC_WRITE              0x40000000u
#define GENERIC_EXECUTE            0x20000000u
#define GENERIC_ALL                0x10000000u
#define FILE_READ_DATA             0x0001u
#define FILE_WRITE_DATA            0x0002u
#define FILE_APPEND_DATA           0x0004u

#define FILE_SHARE_READ            0x00000001u
#define FILE_SHARE_WRITE           0x00000002u
#define FILE_SHARE_DELETE          0x00000004u

#define CREATE_NEW                 1u
#define CREATE_ALWAYS              2u
#define OPEN_EXISTING              3u
#define OPEN_ALWAYS                4u
#define TRUNCATE_EXISTING          5u

#define FILE_ATTRIBUTE_READONLY    0x00000001u
#define FILE_ATTRIBUTE_HIDDEN      0x00000002u
#define FILE_ATTRIBUTE_SYSTEM      0x00000004u
#define FILE_ATTRIBUTE_DIRECTORY   0x00000010u
#define FILE_ATTRIBUTE_ARCHIVE     0x00000020u
#define FILE_ATTRIBUTE_NORMAL      0x00000080u
#define FILE_ATTRIBUTE_TEMPORARY   0x00000100u
#define INVALID_FILE_ATTRIBUTES    ((DWORD)-1)
#define FILE_FLAG_WRITE_THROUGH    0x80000000u
#define FILE_FLAG_OVERLAPPED       0x40000000u
#define FILE_FLAG_NO_BUFFERING     0x20000000u
#define FILE_FLAG_RANDOM_ACCESS    0x10000000u
#define FILE_FLAG_SEQUENTIAL_SCAN  0x08000000u
#define FILE_FLAG_DELETE_ON_CLOSE  0x04000000u
#define FILE_FLAG_BACKUP_SEMANTICS 0x02000000u

#define FILE_BEGIN                 0u
#define FILE_CURRENT               1u
#define FILE_END                   2u
#define INVALID_SET_FILE_POINTER   ((DWORD)-1)
#define INVALID_FILE_SIZE          ((DWORD)0xFFFFFFFF)

#define MOVEFILE_REPLACE_EXISTING  0x00000001u
#define MOVEFILE_COPY_ALLOWED      0x00000002u
#define MOVEFILE_WRITE_THROUGH     0x00000008u

#ifndef ERROR_NEGATIVE_SEEK
#define ERROR_NEGATIVE_SEEK 131L
#endif
#ifndef ERROR_DIR_NOT_EMPTY
#define ERROR_DIR_NOT_EMPTY 145L
#endif
#ifndef ERROR_BUFFER_OVERFLOW
#define ERROR_BUFFER_OVERFLOW 111L
#endif
#ifndef ERROR_FILENAME_EXCED_RANGE
#define ERROR_FILENAME_EXCED_RANGE 206L
#endif
#ifndef ERROR_NOT_SAME_DEVICE
#define ERROR_NOT_SAME_DEVICE 17L
#endif
#ifndef ERROR_DIRECTORY
#define ERROR_DIRECTORY 267L
#endif

typedef struct _OVERLAPPED OVERLAPPED, *LPOVERLAPPED; // never used: I/O is synchronous

typedef struct _WIN32_FIND_DATAW {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    DWORD dwReserved0;
    DWORD dwReserved1;
    WCHAR cFileName[MAX_PATH];
    WCHAR cAlternateFileName[14];
} WIN32_FIND_DATAW, *PWIN32_FIND_DATAW, *LPWIN32_FIND_DATAW;
static_assert(sizeof(WIN32_FIND_DATAW) == 592);

// Dispositions answer as on Windows: CREATE_NEW on an existing file fails
// with ERROR_FILE_EXISTS; OPEN_EXISTING and TRUNCATE_EXISTING on a missing
// file with ERROR_FILE_NOT_FOUND (ERROR_PATH_NOT_FOUND when its folder is
// missing); CREATE_ALWAYS and OPEN_ALWAYS succeed and leave
// ERROR_ALREADY_EXISTS when the file was there (else 0). Folders cannot be
// opened (ERROR_ACCESS_DENIED). INVALID_HANDLE_VALUE on failure.
VAST_EXPORT HANDLE WINAPI CreateFileW(LPCWSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                                      LPSECURITY_ATTRIBUTES lpSecurityAttributes,
                                      DWORD dwCreationDisposition, DWORD dwFlagsAndAttributes,
                                      HANDLE hTemplateFile);
VAST_EXPORT HANDLE WINAPI CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                                      LPSECURITY_ATTRIBUTES lpSecurityAttributes,
                                      DWORD dwCreationDisposition, DWORD dwFlagsAndAttributes,
                                      HANDLE hTemplateFile);
// Reading at the end succeeds with 0 bytes. lpOverlapped must be NULL.
VAST_EXPORT BOOL WINAPI ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead,
                                 LPDWORD lpNumberOfBytesRead, LPOVERLAPPED lpOverlapped);
VAST_EXPORT BOOL WINAPI WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite,
                                  LPDWORD lpNumberOfBytesWritten, LPOVERLAPPED lpOverlapped);
VAST_EXPORT DWORD WINAPI SetFilePointer(HANDLE hFile, LONG lDistanceToMove,
                                        PLONG lpDistanceToMoveHigh, DWORD dwMoveMethod);
VAST_EXPORT BOOL WINAPI SetFilePointerEx(HANDLE hFile, LARGE_INTEGER liDistanceToMove,
                                         PLARGE_INTEGER lpNewFilePointer, DWORD dwMoveMethod);
VAST_EXPORT BOOL WINAPI SetEndOfFile(HANDLE hFile);
VAST_EXPORT DWORD WINAPI GetFileSize(HANDLE hFile, LPDWORD lpFileSizeHigh);
VAST_EXPORT BOOL WINAPI GetFileSizeEx(HANDLE hFile, PLARGE_INTEGER lpFileSize);
VAST_EXPORT BOOL WINAPI GetFileTime(HANDLE hFile, LPFILETIME lpCreationTime,
                                    LPFILETIME lpLastAccessTime, LPFILETIME lpLastWriteTime);
VAST_EXPORT BOOL WINAPI FlushFileBuffers(HANDLE hFile);

typedef struct _BY_HANDLE_FILE_INFORMATION {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD dwVolumeSerialNumber;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    DWORD nNumberOfLinks;
    DWORD nFileIndexHigh;
    DWORD nFileIndexLow;
} BY_HANDLE_FILE_INFORMATION, *PBY_HANDLE_FILE_INFORMATION, *LPBY_HANDLE_FILE_INFORMATION;
// The volume serial number and file index are the host's device and inode.
VAST_EXPORT BOOL WINAPI GetFileInformationByHandle(HANDLE hFile,
                                                   LPBY_HANDLE_FILE_INFORMATION lpFileInformation);

VAST_EXPORT BOOL WINAPI DeleteFileW(LPCWSTR lpFileName);
VAST_EXPORT BOOL WINAPI DeleteFileA(LPCSTR lpFileName);
// Without MOVEFILE_REPLACE_EXISTING an existing target fails with
// ERROR_ALREADY_EXISTS; across file systems the file is copied when
// MOVEFILE_COPY_ALLOWED is given.
VAST_EXPORT BOOL WINAPI MoveFileW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName);
VAST_EXPORT BOOL WINAPI MoveFileExW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName,
                                    DWORD dwFlags);
// bFailIfExists: an existing target fails with ERROR_FILE_EXISTS.
VAST_EXPORT BOOL WINAPI CopyFileW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName,
                                  BOOL bFailIfExists);
// ERROR_ALREADY_EXISTS when it exists, ERROR_PATH_NOT_FOUND when its parent
// does not.
VAST_EXPORT BOOL WINAPI CreateDirectoryW(LPCWSTR lpPathName,
                                         LPSECURITY_ATTRIBUTES lpSecurityAttributes);
VAST_EXPORT BOOL WINAPI CreateDirectoryA(LPCSTR lpPathName,
                                         LPSECURITY_ATTRIBUTES lpSecurityAttributes);
VAST_EXPORT BOOL WINAPI RemoveDirectoryW(LPCWSTR lpPathName);
// FILE_ATTRIBUTE_DIRECTORY, else FILE_ATTRIBUTE_NORMAL, plus
// FILE_ATTRIBUTE_READONLY for a file the user cannot write;
// INVALID_FILE_ATTRIBUTES when missing.
VAST_EXPORT DWORD WINAPI GetFileAttributesW(LPCWSTR lpFileName);
VAST_EXPORT DWORD WINAPI GetFileAttributesA(LPCSTR lpFileName);

// Searches one folder; the last path component may hold '*' and '?' (matched
// without regard to case; "*.*" matches every name). Entries come sorted by
// upper-cased name, "." and ".." first for a pattern that matches them below a
// drive's root. No match: ERROR_FILE_NOT_FOUND; missing folder:
// ERROR_PATH_NOT_FOUND; the end: ERROR_NO_MORE_FILES.
VAST_EXPORT HANDLE WINAPI FindFirstFileW(LPCWSTR lpFileName, LPWIN32_FIND_DATAW lpFindFileData);
VAST_EXPORT BOOL WINAPI FindNextFileW(HANDLE hFindFile, LPWIN32_FIND_DATAW lpFindFileData);
VAST_EXPORT BOOL WINAPI FindClose(HANDLE hFindFile);

// The temp folder, "C:\Windows\Temp\" by default (created on first use).
// Answers the length without the terminator, or the size needed including it
// when the buffer is too small.
VAST_EXPORT DWORD WINAPI GetTempPathW(DWORD nBufferLength, LPWSTR lpBuffer);
VAST_EXPORT DWORD WINAPI GetTempPathA(DWORD nBufferLength, LPSTR lpBuffer);
// Builds "<path>\<prefix up to 3 chars><hex number>.TMP" into lpTempFileName
// (MAX_PATH characters). With uUnique 0 the number is chosen so that no file
// of that name exists and the empty file is created; otherwise the low 16
// bits of uUnique are used and nothing is created or checked. Answers the
// number, 0 on failure (ERROR_DIRECTORY: missing folder; ERROR_FILE_EXISTS:
// every number taken; ERROR_BUFFER_OVERFLOW: name too long).
VAST_EXPORT UINT WINAPI GetTempFileNameW(LPCWSTR lpPathName, LPCWSTR lpPrefixString, UINT uUnique,
                                         LPWSTR lpTempFileName);
VAST_EXPORT UINT WINAPI GetTempFileNameA(LPCSTR lpPathName, LPCSTR lpPrefixString, UINT uUnique,
                                         LPSTR lpTempFileName);

// The current directory (a Windows path, "C:\" at start) and the full form of
// a path against it ("." and ".." resolved). Buffer rules as GetTempPathW.
VAST_EXPORT DWORD WINAPI GetCurrentDirectoryW(DWORD nBufferLength, LPWSTR lpBuffer);
VAST_EXPORT BOOL WINAPI SetCurrentDirectoryW(LPCWSTR lpPathName);
// The file system keeps no 8.3 names, so the short form of an existing
// path is the path itself. ERROR_FILE_NOT_FOUND (or ERROR_PATH_NOT_FOUND)
// when it does not exist; buffer rules as GetTempPathW.
VAST_EXPORT DWORD WINAPI GetShortPathNameW(LPCWSTR lpszLongPath, LPWSTR lpszShortPath,
                                           DWORD cchBuffer);
VAST_EXPORT DWORD WINAPI GetFullPathNameW(LPCWSTR lpFileName, DWORD nBufferLength, LPWSTR lpBuffer,
                                          LPWSTR* lpFilePart);

// File mappings. A mapping keeps its own reference to the file, so the file
// handle may be closed while the mapping lives. Read-only (PAGE_READONLY /
// FILE_MAP_READ) and read-write (PAGE_READWRITE / FILE_MAP_WRITE) views of a
// whole file or a part of it; a mapping of an empty file fails with
// ERROR_FILE_INVALID, as on Windows. Views are private to the process.
#define PAGE_READONLY       0x02u
#define PAGE_READWRITE      0x04u
#define FILE_MAP_WRITE      0x0002u
#define FILE_MAP_READ       0x0004u
#define FILE_MAP_ALL_ACCESS 0x000F001Fu
VAST_EXPORT HANDLE WINAPI CreateFileMappingW(HANDLE hFile, void* lpAttributes, DWORD flProtect,
                                             DWORD dwMaximumSizeHigh, DWORD dwMaximumSizeLow,
                                             LPCWSTR lpName);
VAST_EXPORT LPVOID WINAPI MapViewOfFile(HANDLE hFileMappingObject, DWORD dwDesiredAccess,
                                        DWORD dwFileOffsetHigh, DWORD dwFileOffsetLow,
                                        SIZE_T dwNumberOfBytesToMap);
VAST_EXPORT BOOL WINAPI UnmapViewOfFile(LPCVOID lpBaseAddress);

// Debugger output: the text goes to standard error when VAST_DEBUG_OUTPUT is
// set in the environment, and nowhere otherwise.
VAST_EXPORT void WINAPI OutputDebugStringW(LPCWSTR lpOutputString);
VAST_EXPORT void WINAPI OutputDebugStringA(LPCSTR lpOutputString);
