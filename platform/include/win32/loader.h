// Dynamic loading, module names and string tables.
//
// Library names. A Windows library name maps to one of our shared objects:
// take the base name of the path (after the last '\' or '/'), lower-case it
// (ASCII) and drop its extension, whatever it is (".dll", ".vrb", ...); the
// code file is "lib<stem>.so" ("C:\Drivers\QZTLNK.DLL" -> "libqztlnk.so"). A
// base name that already ends in ".so" is taken as it stands, so that a name
// from GetModuleFileNameW loads the same module again. The system libraries
// kernel32, kernelbase, user32, advapi32, gdi32, ntdll, winspool.drv,
// shell32, ole32, crypt32 and ieframe.dll are this platform library itself,
// from whatever folder they are named. So are two with a character of their
// own, each a module of its own: the HTML Help control "hhctrl.ocx", whose
// ordinal 15 is HtmlHelpW, and the print-settings module "printui.dll" (and
// its language file "printui.dll.mui"), whose string 15380 is the title
// "Printing Preferences".
// Folders searched: a name with a folder ("C:\drv\x.dll", ".\x.dll") is
// looked for in that folder only (mapped like any Windows path), and a
// missing file fails with ERROR_MOD_NOT_FOUND; a bare name in each folder of
// the environment variable VAST_LIBRARY_PATH (colon-separated), then in the
// folder of the platform library.
// In each folder "lib<stem>.so" is taken first; failing that a string file,
// "lib<stem>.so.strings", "<stem>.strings" or "<name with its extension>.strings"
// ("vastres.vrb.strings"), is a resource-only library: it has strings but no
// code and loads as data whatever the flags. A module is one host file
// however it is reached (a link to it elsewhere reaches the same module);
// loading a module that is loaded already returns the same handle and counts
// a reference. A module that exports an entry
// point (BOOL DllMain(HINSTANCE, DWORD reason, LPVOID); failing that, the
// same shape named DllEntryPoint or DllInitialize) is called with
// DLL_PROCESS_ATTACH once loaded (FALSE fails the load with
// ERROR_DLL_INIT_FAILED) and DLL_PROCESS_DETACH before it is unloaded.
// LOAD_LIBRARY_AS_DATAFILE and LOAD_LIBRARY_AS_IMAGE_RESOURCE load no code:
// the module has only its strings. Errors: ERROR_MOD_NOT_FOUND,
// ERROR_PROC_NOT_FOUND, ERROR_BAD_FORMAT (a malformed string file).
//
// Module handles are handle-table ids.
//
// Module file names (GetModuleFileNameW): the Windows form of the path the
// module was first found by when it lies in the sandbox
// ("<root>/c/drv/libx.so" -> "C:\drv\libx.so"; "<root>/unc/srv/share/libx.so"
// -> "\\srv\share\libx.so"), else the absolute host path with its slashes
// ("/opt/vast/lib/libx.so"), which lies in a folder host paths may name
// (vast/host.h) and so is taken as it stands. Callers that split off the
// folder accept '\' and '/' alike.
//
// String tables. A module's strings live in a UTF-8 text file beside it
// ("<module file>.strings", e.g. "libvastui.so.strings"; for a resource-only
// library the string file is the module). Format, one entry a line:
//     # comment            (a line whose first character is '#')
//     <id>=<text>          (id: decimal 0..65535; text: the rest of the line)
// Blank lines are skipped; a CR before the line end and a UTF-8 byte order
// mark at the start are ignored. Escapes in the text: \\ \n \r \t and \uXXXX
// (one UTF-16 code unit, four hex digits). An unknown escape, a bad id or a
// repeated id makes the whole file malformed.
#pragma once

#include "win32/base.h"

#define DONT_RESOLVE_DLL_REFERENCES                  0x00000001u
#define LOAD_LIBRARY_AS_DATAFILE                     0x00000002u
#define LOAD_WITH_ALTERED_SEARCH_PATH                0x00000008u
#define LOAD_LIBRARY_AS_IMAGE_RESOURCE               0x00000020u
#define LOAD_LIBRARY_AS_DATAFILE_EXCLUSIVE           0x00000040u

#define GET_MODULE_HANDLE_EX_FLAG_PIN                0x00000001u
#define GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT 0x00000002u
#define GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS       0x00000004u

#define DLL_PROCESS_DETACH                           0
#define DLL_PROCESS_ATTACH                           1
#define DLL_THREAD_ATTACH                            2
#define DLL_THREAD_DETACH                            3

#ifndef ERROR_BAD_EXE_FORMAT
#define ERROR_BAD_EXE_FORMAT 193L
#endif
#ifndef ERROR_DLL_INIT_FAILED
#define ERROR_DLL_INIT_FAILED 1114L
#endif

VAST_EXPORT HMODULE WINAPI LoadLibraryW(LPCWSTR lpLibFileName);
VAST_EXPORT HMODULE WINAPI LoadLibraryA(LPCSTR lpLibFileName);
// hFile must be NULL. DONT_RESOLVE_DLL_REFERENCES and
// LOAD_WITH_ALTERED_SEARCH_PATH are accepted and change nothing.
VAST_EXPORT HMODULE WINAPI LoadLibraryExW(LPCWSTR lpLibFileName, HANDLE hFile, DWORD dwFlags);
VAST_EXPORT HMODULE WINAPI LoadLibraryExA(LPCSTR lpLibFileName, HANDLE hFile, DWORD dwFlags);
// Exports by name, and only the module's own (not what the libraries it
// links export); by ordinal only those of hhctrl.ocx above. Other ordinals
// and resource-only modules give ERROR_PROC_NOT_FOUND.
VAST_EXPORT FARPROC WINAPI GetProcAddress(HMODULE hModule, LPCSTR lpProcName);
VAST_EXPORT BOOL WINAPI FreeLibrary(HMODULE hLibModule);
// A loaded module by name (same name rule, no reference counted); NULL: the
// program itself.
VAST_EXPORT HMODULE WINAPI GetModuleHandleW(LPCWSTR lpModuleName);
VAST_EXPORT HMODULE WINAPI GetModuleHandleA(LPCSTR lpModuleName);
// With GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, lpModuleName is an address
// inside the module (how a library finds its own handle).
VAST_EXPORT BOOL WINAPI GetModuleHandleExW(DWORD dwFlags, LPCWSTR lpModuleName, HMODULE* phModule);
// Copies at most nSize - 1 characters and the terminator; a cut name answers
// nSize with ERROR_INSUFFICIENT_BUFFER. NULL: the program's file.
VAST_EXPORT DWORD WINAPI GetModuleFileNameW(HMODULE hModule, LPWSTR lpFilename, DWORD nSize);
VAST_EXPORT DWORD WINAPI GetModuleFileNameA(HMODULE hModule, LPSTR lpFilename, DWORD nSize);
VAST_EXPORT BOOL WINAPI DisableThreadLibraryCalls(HMODULE hLibModule);

// Copies at most cchBufferMax - 1 characters of string uID and a terminator
// and answers the count. With cchBufferMax 0, lpBuffer receives a read-only
// pointer to the string (valid while the module is loaded) and the answer is
// its length. 0 (ERROR_RESOURCE_NAME_NOT_FOUND) for a missing or empty string.
VAST_EXPORT int WINAPI LoadStringW(HINSTANCE hInstance, UINT uID, LPWSTR lpBuffer,
                                   int cchBufferMax);
VAST_EXPORT int WINAPI LoadStringA(HINSTANCE hInstance, UINT uID, LPSTR lpBuffer, int cchBufferMax);
