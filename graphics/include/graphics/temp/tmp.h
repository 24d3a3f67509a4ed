// Temporary files of a job (the page store, the image scratch file).
//
// A TMPFILE tracks the highest position written (its recorded size) and the
// current position, so reads and seeks never go past what was written.
// Sizes and positions are 32-bit: a write that would end past 4 GiB - 1
// fails rather than wrap. A full disk asks the user (OK retries, Cancel makes
// this and every later write of the file fail). OK retries at most
// TMP_WRITE_RETRIES times in a row without a byte getting through; the write
// then fails as after Cancel, so a box that always answers OK (nobody there
// to answer it, a script) cannot keep a job writing forever. A write that
// fails leaves the write's own error (ERROR_DISK_FULL for a full disk) as
// the thread's last error, after the box too, and so does every later write
// of a file given up.
//
// Every file created is listed in the registry, under HKEY_LOCAL_MACHINE,
// key <base>"TempFile\"<full path with '\' turned into '/'>, its default
// value the local creation time "[%04d,%02d/%02d,%02d:%02d:%02d]". A job
// that ends abnormally leaves file and key behind; the clean-up at the next
// job's output opening deletes what it can of them.
#pragma once

#include "common/io/file.h"
#include "win32.h"

// The list's base key until the driver data names one.
#define TMP_DEFAULT_REGISTRY_BASE u"Software\\Ambe Kessa\\QK RDQ Printer Driver\\"
#define TMP_LIST_KEY              u"TempFile\\"
#define TMP_MAX_SIZE              0xFFFFFFFFu
#define TMP_WRITE_RETRIES         5

typedef struct _TMPFILE {
    HMODULE resources; // for the write-error box; may be null
    HANDLE file;       // INVALID_HANDLE_VALUE when none is open
    WCHAR path[MAX_PATH];
    DWORD size;     // highest position written
    DWORD position; // current position
    DWORD usable;   // 1 from creation until the user cancels a failed write
    DWORD error;    // the error of the write the file was given up at, else 0
} TMPFILE;

// No file, handle -1, sizes 0, not usable; with cleanUp, tmp_CleanLeftovers
// first. 0, -1 for a null file.
int tmp_Init(TMPFILE* file, BOOL cleanUp, HMODULE resources);
// Deletes the file it still holds, then creates a new empty temporary file
// and lists it. -1 (path cleared) when no name can be made or the file
// cannot be created.
int tmp_Create(TMPFILE* file);
// Closes and deletes the file and unlists it (only when the delete
// succeeds), then re-initialises the record without clean-up. -1 when the
// close or the delete fails.
int tmp_Delete(TMPFILE* file);
// 1 when a file is open and usable, else -1.
int tmp_IsOpen(const TMPFILE* file);
// Bytes written (count) or -1.
int tmp_Write(TMPFILE* file, const void* bytes, DWORD count);
// Bytes read (count) or -1 when position + count exceeds the recorded size.
int tmp_Read(TMPFILE* file, void* buffer, DWORD count);
// Moves to an offset up to the recorded size: 0, or -1 for an offset past
// it (the position, a 32-bit value, is tmp_GetPosition).
int tmp_Seek(TMPFILE* file, DWORD offset);
int tmp_SeekEnd(TMPFILE* file);
DWORD tmp_GetPosition(const TMPFILE* file);
// The recorded size (0 for a null file).
DWORD tmp_GetSize(const TMPFILE* file);
// Clears the usable flag of an open file.
int tmp_MarkUnusable(TMPFILE* file);

// The registry list. The base path (with its trailing backslash) is process
// wide; null or empty restores the default.
void tmp_SetRegistryBase(LPCWSTR base);
int tmp_Register(LPCWSTR path);
int tmp_Unregister(LPCWSTR path);
// Deletes the listed files that can be deleted and drops their keys, drops
// the keys of files that are gone, and keeps the keys of files in use. Only
// names this library makes are deleted (temporary names "QKP<hex>.tmp" in
// the temporary, Windows, system or current directory, or "c:\qkrdq.tmp");
// a key naming any other path is dropped without touching the file. 0 when
// the list was walked to its end, -1 when there is no list or the registry
// fails.
int tmp_CleanLeftovers(void);
// TRUE for a path tmp_CleanLeftovers may delete.
BOOL tmp_IsOwnName(LPCWSTR path);
// tmp_IsTempName (a temporary name of a prefix) is common/io/file.h's.

// The box shown when a write fails: the answer (IDOK, IDCANCEL).
int tmp_AskWriteError(HMODULE resources, LPCWSTR path);
