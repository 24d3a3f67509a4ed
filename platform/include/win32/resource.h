// Binary resources of modules: finding them by type, name and language,
// and reading their bytes.
//
// A module's resource of type T and name N is the file
//     <module file>.<T>.<N>.bin            language neutral
//     <module file>.<T>.<N>.<L>.bin        language L (a LANGID in decimal)
// beside the module; a resource-only module's file is its string file
// without ".strings" ("vastres.vrb.5.501.bin" is dialog 501 of the resource
// file). An integer type or name (MAKEINTRESOURCEW, or a text "#123") is
// written in decimal; a text name is written upper-cased, since Windows
// compares resource names without regard to case, and only names of letters,
// digits and '_' (at most 64, not all digits) can be found: a name never
// leads out of the module's folder. The bytes are those of the resource as
// Windows keeps it in memory (a dialog is a DLGTEMPLATEEX, a bitmap a packed
// DIB, an icon group a GRPICONDIR); each is read once and kept while the
// module is loaded.
//
// Languages: FindResourceExW takes language L's file, else the neutral one;
// a neutral L (0) takes the neutral file only. FindResourceW takes the
// user's UI language's file, else the neutral one.
#pragma once

#include "win32/base.h"
#include "win32/system.h" // language ids

VAST_DECLARE_HANDLE(HRSRC);

#define IS_INTRESOURCE(r)   ((((ULONG_PTR)(r)) >> 16) == 0)
#define MAKEINTRESOURCEW(i) ((LPWSTR)((ULONG_PTR)((WORD)(i))))
#define MAKEINTRESOURCEA(i) ((LPSTR)((ULONG_PTR)((WORD)(i))))
#define MAKEINTRESOURCE     MAKEINTRESOURCEW

// Resource types.
#define RT_CURSOR       MAKEINTRESOURCEW(1)
#define RT_BITMAP       MAKEINTRESOURCEW(2)
#define RT_ICON         MAKEINTRESOURCEW(3)
#define RT_MENU         MAKEINTRESOURCEW(4)
#define RT_DIALOG       MAKEINTRESOURCEW(5)
#define RT_STRING       MAKEINTRESOURCEW(6)
#define RT_RCDATA       MAKEINTRESOURCEW(10)
#define RT_GROUP_CURSOR MAKEINTRESOURCEW(12)
#define RT_GROUP_ICON   MAKEINTRESOURCEW(14)
#define RT_VERSION      MAKEINTRESOURCEW(16)

#ifndef ERROR_RESOURCE_TYPE_NOT_FOUND
#define ERROR_RESOURCE_TYPE_NOT_FOUND 1813L
#endif
#ifndef ERROR_RESOURCE_LANG_NOT_FOUND
#define ERROR_RESOURCE_LANG_NOT_FOUND 1815L
#endif

// A null module is the program. Not found: ERROR_RESOURCE_NAME_NOT_FOUND
// (ERROR_INVALID_HANDLE for a handle that is no module).
VAST_EXPORT HRSRC WINAPI FindResourceW(HMODULE hModule, LPCWSTR lpName, LPCWSTR lpType);
VAST_EXPORT HRSRC WINAPI FindResourceExW(HMODULE hModule, LPCWSTR lpType, LPCWSTR lpName,
                                         WORD wLanguage);
// The resource's bytes, valid while the module is loaded; null for a
// resource that is not the module's. LockResource hands the pointer back.
VAST_EXPORT HGLOBAL WINAPI LoadResource(HMODULE hModule, HRSRC hResInfo);
VAST_EXPORT LPVOID WINAPI LockResource(HGLOBAL hResData);
// Bytes of the resource; 0 for a resource that is not the module's.
VAST_EXPORT DWORD WINAPI SizeofResource(HMODULE hModule, HRSRC hResInfo);
// Resources live as long as their module: always FALSE, as on Windows.
VAST_EXPORT BOOL WINAPI FreeResource(HGLOBAL hResData);
