// Where the driver library's own module lies and the process-wide module
// state behind the resource file. One copy per driver library, guarded by
// one critical section (many threads of a process use it).
#pragma once

#include "win32.h"

// The library's own string table: the file names of the item-access library
// and of the resource file.
#define IDS_MOD_AUX_LIBRARY   32766
#define IDS_MOD_RESOURCE_FILE 32767

// Records the module (first reference), its file name and directory (from
// GetModuleFileNameW, else the given path) and, when it fits in MAX_PATH,
// the resource file's path. Every call takes a reference. TRUE.
BOOL mod_Init(HMODULE module, LPCWSTR path);
HMODULE mod_GetHandle(void);
// The module directory with its trailing backslash; FALSE when the buffer
// holds fewer than MAX_PATH characters (size in bytes). Always terminated.
BOOL mod_GetDirectory(LPWSTR buffer, DWORD sizeBytes);
// The module's file name (empty before mod_Init). The text is written once,
// by the first mod_Init, and stays until mod_Shutdown.
LPCWSTR mod_GetFileName(void);
// The resource file's path, or null while none could be built (as lasting
// as the file name).
LPCWSTR mod_GetResourcePath(void);
// Drops a reference; at the last forgets the module handle and frees the
// resource file. The result of FreeLibrary, or 0.
BOOL mod_ReleaseResources(void);
// At process detach: forces the count to 1, releases and forgets the module
// state (the next mod_Init starts afresh).
BOOL mod_Shutdown(void);
