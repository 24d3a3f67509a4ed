// The driver's own files and temporary names, and read-only mapping of the
// driver data file. Every wrapper accepts INVALID_HANDLE_VALUE (-1) and
// fails quietly; none shows an error box.
#pragma once

#include "win32.h"

// file_Open flags.
#define FILE_OPEN_CREATE   0x1u // CREATE_ALWAYS, else OPEN_ALWAYS
#define FILE_OPEN_READONLY 0x2u // GENERIC_READ only, else read and write

#define FILE_TEMP_PREFIX   u"QKP"

// CreateFileW with no sharing and normal attributes; -1 for a null name or
// failure.
HANDLE file_Open(LPCWSTR name, DWORD flags);
// TRUE when the handle is not -1 and closes.
BOOL file_Close(HANDLE file);
// n = 0 succeeds without a call; FALSE for -1 or a null buffer; *count is 0
// on failure.
BOOL file_Read(HANDLE file, void* buffer, DWORD n, DWORD* count);
BOOL file_Write(HANDLE file, const void* buffer, DWORD n, DWORD* count);
// The new position, or (DWORD)-1.
DWORD file_SeekFromStart(HANDLE file, LONG offset);
DWORD file_SeekFromEnd(HANDLE file, LONG offset);
BOOL file_Delete(LPCWSTR name);
// Maps the whole file read-only; both handles are closed at once and the
// view stays until UnmapViewOfFile. *view and *viewCopy both receive it.
// FALSE on any failure (an empty file cannot be mapped).
BOOL file_MapView(LPCWSTR name, const void** view, const void** viewCopy, DWORD* size);
// TRUE when the path exists or CreateDirectoryW makes it.
BOOL file_EnsureDirectory(LPCWSTR path);
// Read and write, sharing reads and writes, OPEN_ALWAYS, at its end; -1 on
// failure.
HANDLE file_OpenAppend(LPCWSTR name);
// A new unique temporary file (created empty) in the temporary path, else
// the Windows, system or current directory; name holds MAX_PATH characters.
// FALSE (and an empty name) for a null buffer or when no directory gives a
// name: there is no shared fallback name.
BOOL file_MakeTempName(LPWSTR name, LPCWSTR prefix);
BOOL file_MakeTempNameDefault(LPWSTR name);
// The interface library's name for cfg_GetFileSize: the file's size in
// bytes, 0 when it cannot be opened.
DWORD file_GetSize(LPCWSTR path);
// TRUE for a name GetTempFileNameW makes with a three-letter prefix
// ("<prefix><1 to 4 hex digits>.tmp", any case) in the temporary folder or
// one of the folders temporary names fall back to: the Windows, system or
// current directory. The folder is compared as written, so a path that
// climbs with ".." or names the folder another way is not one.
BOOL tmp_IsTempName(LPCWSTR path, LPCWSTR prefix);
