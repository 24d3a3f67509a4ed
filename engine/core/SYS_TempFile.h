// Temporary files of the engine. A temp-file manager lives in a pool, keeps
// the temp directory (a Windows or host path ending in a separator) and
// tracks every file it opens in a small slot table. It makes unique names by
// creating the file exclusively, and deletes its temporary files when they are
// closed, and at the latest when the manager is destroyed.
//
// Names: the manager's prefix ("tmpkr_" for job memory, "tmpsif_" for output
// memory), then "data" or eight letters from 'a' to 'm'.
//
// The FILE pointers are the host C run time's; SYS_FileNo and
// SYS_OutputFileNo give host descriptors.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "SYS_Pool.h"

inline constexpr int SYS_TEMP_PATH_MAX = 260; // characters with the terminating zero
inline constexpr int SYS_TEMP_SLOTS = 20;     // slot table size; 19 files open at once at most
inline constexpr int SYS_TEMP_NAME_ATTEMPTS = 100000;
// The stdio buffer of each tracked file. The engine writes image rows, code
// streams and display lists to its files in order and reads them back the
// same way; the C run time's default buffer of one disk block would make that
// a system call every 4 KB.
inline constexpr size_t SYS_TEMP_FILE_BUFFER = 64 * 1024;

struct SYS_TempFileSlot {
    SYS_TempFileSlot* next;
    char path[SYS_TEMP_PATH_MAX];
    int32_t temporary; // created as a temporary file: deleted at close
    int32_t open;
    FILE* file;
    char* buffer; // the file's stdio buffer (SYS_TEMP_FILE_BUFFER bytes), freed after its close
};

struct SYS_TempFileManager {
    SYS_Pool* pool;
    SYS_TempFileSlot* openFiles; // newest first
    char* directory;
    SYS_TempFileSlot* slots; // SYS_TEMP_SLOTS entries
    SYS_TempFileSlot* freeSlots;
    int32_t slotsHandedOut;
    const char* prefix;
    uint32_t randomState; // letters of the random names
};

// --- Managers -------------------------------------------------------------

// Job memory's manager ("tmpkr_"): refused when strlen(directory) + 16 > 260.
SYS_TempFileManager* SYS_TempFileManager_Create(SYS_Pool* pool, const char* directory);
// Output memory's manager ("tmpsif_"): refused when strlen(directory) + 17 > 260.
SYS_TempFileManager* SYS_OutputTempFileManager_Create(SYS_Pool* pool, const char* directory);
// Closes every tracked file once, deletes the temporary ones, frees the
// manager into its pool.
int SYS_TempFileManager_Destroy(SYS_TempFileManager* manager);

// Takes a slot for a file: a freed slot first, else the next table slot while
// fewer than SYS_TEMP_SLOTS - 1 were handed out; null when there is none.
SYS_TempFileSlot* SYS_TempFileManager_TakeSlot(SYS_TempFileManager* manager);

// Operations on one manager (the memory-context functions below forward here).
FILE* SYS_TempFileManager_CreateTempFile(SYS_TempFileManager* manager);
FILE* SYS_TempFileManager_OpenFile(SYS_TempFileManager* manager, const char* name,
                                   const char* mode);
int SYS_TempFileManager_CloseFile(SYS_TempFileManager* manager, FILE* file);
int SYS_TempFileManager_DeleteFile(SYS_TempFileManager* manager, const char* name);
// Writes a fresh unique name (without the directory, at most 16 characters
// with the zero) into nameBuffer and leaves the file on disk empty; 0, or -1
// when no name could be made.
int SYS_TempFileManager_MakeTempName(SYS_TempFileManager* manager, char* nameBuffer);
const char* SYS_TempFileManager_GetDirectory(SYS_TempFileManager* manager);
// Number of files the manager tracks as open (for tests and diagnostics).
int SYS_TempFileManager_OpenCount(const SYS_TempFileManager* manager);
// What a manager still holds: the files it tracks as open, and the slots
// handed out that are neither open nor free again (a failure path that kept
// its slot: the table runs out after 19 of them).
struct SYS_TempFilesHeld {
    int openFiles;
    int lostSlots;
};
void SYS_TempFileManager_Held(const SYS_TempFileManager* manager, SYS_TempFilesHeld* held);

// --- Write seam -------------------------------------------------------------

// Every write of the engine to a file or descriptor (temporary files, code
// streams, the output file, the band output's descriptors) asks the write
// hook first, with the byte count it is about to write. A hook answers 0 to
// let the write go, or an errno value: the write then writes nothing and
// fails as the system call would with that value. Without a hook (the normal
// case) the check is one load of a pointer. Only tests install a hook; it
// holds for every engine in the process.
typedef int (*SYS_WriteHook)(size_t length);
void SYS_SetWriteHook(SYS_WriteHook hook);
// 0, or the errno value the hook fails this write with (errno is set too).
int SYS_WriteRefused(size_t length);
// After a write to `fd` that failed with errno `error`: a write that found
// no room (ENOSPC, EDQUOT, EFBIG) sets the thread's last error to
// ERROR_DISK_FULL, as the platform's own writes do, and notes the file
// (vast::NoteWriteFailure), since the error code names none; the caller's
// report of the failed call then says which disk filled. errno is kept.
void SYS_NoteFailedWrite(int fd, int error);

// --- Open seam --------------------------------------------------------------

// Every file a temp-file manager creates or opens (a temporary file's name
// reserved by creating it, the open of that file, the open of a named file)
// asks the open hook first. A hook answers 0 to let the open go, or an errno
// value: the open then fails as the system call would with that value. Only
// tests install a hook; it holds for every engine in the process.
typedef int (*SYS_OpenHook)();
void SYS_SetOpenHook(SYS_OpenHook hook);
// 0, or the errno value the hook fails this open with (errno is set too).
int SYS_OpenRefused();

// Host path of a Windows or host path (Windows paths map into the sandbox).
std::string SYS_HostPath(const char* path);

// --- Job memory (current manager) -----------------------------------------

FILE* SYS_CreateTempFile(SYS_JobMemory* memory);
FILE* SYS_OpenFile(SYS_JobMemory* memory, const char* name, const char* mode);
int SYS_CloseFile(SYS_JobMemory* memory, FILE* file);
size_t SYS_ReadFile(SYS_JobMemory* memory, void* buffer, size_t size, size_t count, FILE* file);
// The count when every item was written; -1 for a short write or a missing
// file or buffer.
long SYS_WriteFile(SYS_JobMemory* memory, const void* buffer, size_t size, size_t count,
                   FILE* file);
int SYS_SeekFile(SYS_JobMemory* memory, FILE* file, long offset, int origin);
long SYS_TellFile(SYS_JobMemory* memory, FILE* file);
int SYS_FileNo(SYS_JobMemory* memory, FILE* file);
int SYS_DeleteFile(SYS_JobMemory* memory, const char* name);
int SYS_MakeTempName(SYS_JobMemory* memory, char* nameBuffer);
const char* SYS_GetTempDirectory(SYS_JobMemory* memory);
// Plain open and close of a caller-named path (no directory, not tracked).
FILE* SYS_FOpen(SYS_JobMemory* memory, const char* path, const char* mode);
int SYS_FClose(SYS_JobMemory* memory, FILE* file);

// --- Output memory ----------------------------------------------------------

FILE* SYS_OutputCreateTempFile(SYS_OutputMemory* memory);
FILE* SYS_OutputOpenFile(SYS_OutputMemory* memory, const char* name, const char* mode);
int SYS_OutputCloseFile(SYS_OutputMemory* memory, FILE* file);
size_t SYS_OutputReadFile(SYS_OutputMemory* memory, void* buffer, size_t size, size_t count,
                          FILE* file);
// The count when every item was written; -1 for a short write or a missing
// file or buffer (as SYS_WriteFile).
long SYS_OutputWriteFile(SYS_OutputMemory* memory, const void* buffer, size_t size, size_t count,
                         FILE* file);
int SYS_OutputSeekFile(SYS_OutputMemory* memory, FILE* file, long offset, int origin);
long SYS_OutputTellFile(SYS_OutputMemory* memory, FILE* file);
int SYS_OutputFileNo(SYS_OutputMemory* memory, FILE* file);
int SYS_OutputDeleteFile(SYS_OutputMemory* memory, const char* name);
int SYS_OutputMakeTempName(SYS_OutputMemory* memory, char* nameBuffer);
const char* SYS_OutputGetTempDirectory(SYS_OutputMemory* memory);
// Takes a full temporary path (directory and name) again by creating it
// exclusively, as names are made; 0, or the errno value of the failure
// (EEXIST when something else holds the path).
int SYS_OutputReservePath(SYS_OutputMemory* memory, const char* path);
