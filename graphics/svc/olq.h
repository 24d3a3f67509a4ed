// The secure-marking client: an optional marking product prints a deterrent
// pattern on the models that support it. Its library is found through the
// registry and loaded with the loader functions of "KERNEL32"; its entry
// points are looked up by name at each call. Shared by the graphics and the
// interface library.
#pragma once

#include <cstddef>

#include "win32.h"

#define OLQ_KEY        u"SOFTWARE\\Ambe Kessa\\Ombrel Basic"
#define OLQ_PATH_VALUE u"DRVIFInstallPath"
#define OLQ_PRINTERS   u"PRINTERS"

// Results.
#define OLQ_OK            1
#define OLQ_CONFLICT      4
#define OLQ_ERR_ARG       (-1)
#define OLQ_ERR_ID        (-4)
#define OLQ_ERR_MEMORY    (-5)
#define OLQ_ERR_ITEM      (-6)
#define OLQ_ERR_TEXT      (-7)
#define OLQ_ERR_LANGUAGE  (-8)
#define OLQ_ERR_KIND      (-9)
#define OLQ_ERR_HANDLE    (-10)
#define OLQ_ERR_OUTPUT    (-11)
#define OLQ_ERR_EMPTY     (-100)
#define OLQ_ERR_LIBRARY   (-101)

// The numbering the library's ids use.
#define OLQ_ID_NUMBERING 21048

typedef struct _OLQHANDLE {
    HANDLE library; // the library's handle
    DWORD outputs;  // set by olq_ApplySettings
} OLQHANDLE;

// One id of the library with the driver's value (12 bytes).
typedef struct _OLQID {
    DWORD size; // 12
    DWORD value;
    WORD funcId;
    WORD reserved;
} OLQID;
static_assert(sizeof(OLQID) == 12);

typedef struct _OLQIDLIST {
    DWORD count;
    OLQID* entries;
} OLQIDLIST;

// The interface library's marking settings.
typedef struct _OLQSETTINGS {
    DWORD size;
    void* blob;
    DWORD word3;
    DWORD word4;
} OLQSETTINGS;

// The job information record (800 bytes, ANSI texts).
#define OLQ_JOBINFO_SIZE 800
typedef struct _OLQJOBINFO {
    DWORD size; // 800
    DWORD time; // seconds since 1970
    char text1[16];
    char text2[256];
    char text3[260];
    char text4[260];
} OLQJOBINFO;
static_assert(sizeof(OLQJOBINFO) == OLQ_JOBINFO_SIZE);
static_assert(offsetof(OLQJOBINFO, text2) == 24 && offsetof(OLQJOBINFO, text3) == 280 &&
              offsetof(OLQJOBINFO, text4) == 540);

#define OLQ_CONFLICT_TEXT  "An unexpected error occured.\nChanges on Deterrent Effect settings will be discarded."
#define OLQ_CONFLICT_TITLE "Warning"

int olq_IsEnabledForPrinter(const DWORD* capabilities, LPCWSTR modelName);
int olq_CreateHandle(LPCWSTR printerName, LPCWSTR modelName, DWORD reserved, OLQHANDLE** handle);
int olq_ReleaseHandle(OLQHANDLE* handle);
int olq_ApplySettings(OLQHANDLE* handle, const OLQSETTINGS* settings, DWORD* outputs);
int olq_GetIdList(OLQHANDLE* handle, void* devmode, void* devData, OLQIDLIST** list);
int olq_CheckConflict(HWND owner, OLQHANDLE* handle, OLQIDLIST* list, const OLQSETTINGS* settings);
int olq_SetDriverSettings(OLQHANDLE* handle, OLQIDLIST* list);
int olq_AddOutput(OLQHANDLE* handle, DWORD index, LPCWSTR text1, LPCWSTR text2, DWORD value);
int olq_SetJobInfo(OLQHANDLE* handle, DWORD kind, LPCWSTR text1, LPCWSTR text2, LPCWSTR text3,
                   LPCWSTR text4);
int olq_FreeIdList(OLQIDLIST* list);
// Cuts an ANSI text to fit `width` bytes with its terminator, never leaving
// half of a double-byte character.
void olq_CutText(const char* text, char* field, size_t width);
