// The printer's web page: the maker's web tool for a local bidirectional
// printer, else the address the device-query library finds; and the
// settings that name the custom media types.
//
// The device-query library is outside the system ("QKMOBQ_*" exports, named
// by file entry 6 of the driver data, or entry 24 with capability flag
// -65476, in the driver's folder). Its entry points as the driver calls
// them (all answers 0 on success but QKMOBQ_OpenDevice, which gives a
// device handle or null):
//   HANDLE QKMOBQ_OpenDevice(LPCSTR entry7, LPCSTR entry8, DWORD reserved)
//   LONG QKMOBQ_SetAttribute(HANDLE, LPCSTR name, const void* value)
//        ("_QKMOBQ_LangId", "_QKMOBQ_Mode", "_QKMOBQ_SNMPVersion": a DWORD;
//         "_QKMOBQ_EWSTryAddress", "_QKMOBQ_CommunityName": an ANSI text)
//   LONG QKMOBQ_SelectDevice(HANDLE, HWND, LPCSTR port, LPCSTR model,
//                            LPCSTR stringTable37)
//   LONG QKMOBQ_GetValueString(HANDLE, LPCSTR key, LPCSTR* value)
//        (the text stays the device's until its next call or its close)
//   LONG QKMOBQ_CloseDevice(HANDLE)
#pragma once

#include "common/ddd/cst.h"
#include "common/ddd/ddd.h"
#include "win32.h"

#define DEV_QUERY_INFO 1 // the printer's information
#define DEV_QUERY_PAGE 2 // its web page
#define DEV_TEXT_CHARS 256 // answers must be shorter

// "LPT1:".."LPT3:" with capability flag -65471, "USB...", and "QKUSB..."
// with flag -65477.
BOOL dev_IsStatusPort(DDDSET* set, LPCWSTR port);
BOOL dev_IsLocalBidiPrinter(HANDLE printer, DDDSET* set);

// The texts a device query is opened with, each in the ANSI code page and
// owned (GlobalAlloc).
typedef struct _DEVQUERYPARAMS {
    LPSTR port;
    LPSTR model;
    LPSTR device;
    LPSTR library; // the driver's folder and the library's file name
    LPSTR entry7;
    LPSTR entry8;
    LPSTR table37; // element 0 of string table 37
    BOOL snmpVersion;   // capability flag -65476: send setting 8214
    BOOL communityName; // capability flag -65487: send setting 8212
} DEVQUERYPARAMS;
BOOL dev_BuildQueryParams(DDDSET* set, LPCWSTR port, LPCWSTR model, LPCWSTR device,
                          DEVQUERYPARAMS* params);
void dev_FreeQueryParams(DEVQUERYPARAMS* params);

// An open device of the library, which stays loaded while it is open.
typedef struct _DEVQUERY DEVQUERY;
// The first call's library path is the only one ever loaded: a later call
// naming another fails without loading anything. Null when the library, an
// entry point or a required step fails (the device is closed then).
// Settings 8214 and 8212 are read from `settings`.
DEVQUERY* dev_OpenDeviceQuery(const DEVQUERYPARAMS* params, const CSTCONTEXT* settings,
                              HWND window, DWORD mode, LPCWSTR tryAddress);
void dev_CloseDeviceQuery(DEVQUERY* query);
// 1 with the answer to the key in out (room characters, at least
// DEV_TEXT_CHARS) when it is shorter than DEV_TEXT_CHARS characters; else 0.
LONG dev_ReadValue(DEVQUERY* query, LPCWSTR key, LPWSTR out, DWORD room);
// The printer's network address through a page-mode query (closed again);
// 1 when read.
LONG dev_GetNetworkAddress(HWND window, const CSTCONTEXT* settings, LPCWSTR port, LPCWSTR model,
                           LPCWSTR device, LPCWSTR tryAddress, LPWSTR out, DWORD room);

// TRUE with the tool's path when the web tool is installed for the model
// (HKEY_LOCAL_MACHINE, key strings 9600 and 9601 followed by the model
// name of at most 99 characters, value named by string 9602).
BOOL dev_GetWebToolPath(LPCWSTR model, LPWSTR path, DWORD room);
// Starts the tool: "\"path\" /L:" and the printer name. 1 when it started.
LONG dev_StartWebTool(LPCWSTR path, LPCWSTR printerName);
// 1 when the tool or the page was opened, else 0.
LONG dev_OpenWebPage(HWND window);

// 1 with the setting holding the name of custom media code 13-17 (6401 to
// 6405), else 0.
LONG dev_GetCustomMediaNameId(DWORD mediaCode, WORD* settingId);
